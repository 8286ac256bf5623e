/*
 * Draws living particles as point sprites whose size and colour a GLSL program looks up by age.
 * The three calc methods bake the lifespan sequences into arrays and upload them as 1-D textures
 * when a sequence's update counter is raised. run refreshes those textures and packs the living
 * particles into the vertex bucket, leaving their number in drawn_count. output relies on that
 * number, links the program if its text is new, hands it its inputs and draws. Textures are
 * uploaded in run and during declaration, so a GL context must be current there too.
 */
#include "zel_particlesystem_render_ext.h"

#include <GL/glew.h>

#include <cstdio>

#include "zel_gl_state/zel_gl_state.h"
#include "zel_glsl/zel_glsl_program_edit.h"
#include "zel_particle_program_params.h"
#include "zel_texture/zel_texture.h"

// GLSL 1.20 for gl_PointCoord. The age comes from the vertex's w, and the position is transformed
// with w = 1 (vertex attributes are read-only, so w is not overwritten).
const char* const zel_particle_ext_vertex_program =
    "#version 120\n"
    "uniform float _vx; \nvarying vec4 particle_color;\nuniform sampler1D _lookup_colors; \nuniform sampler1D "
    "_lookup_sizes; \n\nfloat rand(vec2 n)\n{\n  return fract(sin(dot(n.xy, vec2(12.9898, 78.233)))* "
    "43758.5453);\n}\n\nvoid main(void)\n{\n  float tt = gl_Vertex.w;\n  particle_color = texture1D(_lookup_colors, "
    "tt).rgba; \n  gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);\n  float vertDist = "
    "distance(vec3(gl_Position.x,gl_Position.y,gl_Position.z), vec3(0.0,0.0,0.0));\n  float dist_alpha;\n  "
    "dist_alpha = pow(1.0 / vertDist,1.1);\n  gl_PointSize = _vx * 0.05 * dist_alpha * texture1D( _lookup_sizes, tt "
    ").r;\n//  if (gl_PointSize < 1.0) particle_color.a = gl_PointSize;\n}";
// Subtracting and adding l_offset cancel out, so the texture is read at gl_PointCoord itself and
// then multiplied by the colour from the vertex program.
const char* const zel_particle_ext_fragment_program =
    "#version 120\n"
    "uniform sampler2D _tex;\nvarying vec4 particle_color;\nvoid main(void)\n{\nvec2 l_uv=gl_PointCoord;\nconst vec2 "
    "l_offset = vec2(0.5,0.5);\nl_uv-=l_offset;\nl_uv=vec2(vec4(l_uv,0.0,1.0));\nl_uv+=l_offset;\nvec4 a = "
    "texture2D(_tex, l_uv);\ngl_FragColor = vec4(a.r * particle_color.r, a.g * particle_color.g, a.b * "
    "particle_color.b, a.a * particle_color.a );\n}\n";

namespace {

template <int type_id>
typename zel_module_param_class<type_id>::type* create(zel_module_param_list& list, const char* name,
                                                        bool required = false)
{
  return static_cast<typename zel_module_param_class<type_id>::type*>(list.create(type_id, name, required, required));
}

// Entry i is sampled at (i + 1) / 8191, so entry 8190, the last one uploaded, falls on age 1;
// entry 8191 is baked but lies past the end.
const float lookup_step = 1.0f / 8191.0f;

// Float storage, so size factors above 1 survive, and edge clamping, so that an age of 0 or 1
// does not blend in the texel at the other end.
void upload_lookup(zel_texture* t, GLint internal_format, GLenum format, const void* data)
{
  if (!t) return;
  t->valid = true;
  t->bind();
  const GLenum target = t->texture_info->gl_target;
  // Limits the texture to its one image; without it the mipmap filter below would make the texture
  // incomplete, and lookups would not return the baked values.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexImage1D(target, 0, internal_format, module_particlesystem_render_ext::lookup_texels, 0, format, GL_FLOAT,
               data);
  t->_bind();
}

}  // namespace

module_particlesystem_render_ext::~module_particlesystem_render_ext()
{
  free_lookups();
}

// Clears both pointers, so on_delete followed by the destructor does not free the textures twice.
void module_particlesystem_render_ext::free_lookups()
{
  delete size_lookup;
  delete color_lookup;
  size_lookup = color_lookup = nullptr;
}

void module_particlesystem_render_ext::on_delete()
{
  free_lookups();
}

// An edited text is relinked at once, so the attempt that output would make for a loaded state is
// called off.
void module_particlesystem_render_ext::param_set_notify(const zel_string& name)
{
  if (!zel_glsl_is_program_text(name)) return;
  zel_glsl_relink_after_edit(*this, program, vertex_program, fragment_program);
  link_pending = false;
}

void module_particlesystem_render_ext::module_info(zel_module_info* info)
{
  info->identifier = "renderers;particlesystems;render_particlesystem_ext";
  info->in_param_spec =
      zel_string(
          "particlesystem:particlesystem,texture:texture,options:complex{size_lifespan_sequence:sequence,alpha_"
          "lifespan_sequence:sequence,r_lifespan_sequence:sequence,g_lifespan_sequence:sequence,b_lifespan_sequence:"
          "sequence,ignore_particles_at_center:enum?no|yes},vertex_program:string,fragment_program:string") +
      program.get_param_spec();
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_particlesystem_render_ext::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  program.vertex_program = zel_particle_ext_vertex_program;
  program.fragment_program = zel_particle_ext_fragment_program;
  link_pending = true;
  // The textures must exist before redeclare_in_params, whose calc calls upload into them; a
  // repeated declaration keeps the ones it has.
  if (!size_lookup) {
    size_lookup = new zel_texture();
    size_lookup->init_opengl_texture_1d();
  }
  if (!color_lookup) {
    color_lookup = new zel_texture();
    color_lookup->init_opengl_texture_1d();
  }
  loading_done = true;
  redeclare_in_params(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  gl_state = &zel_gl_state::instance;
}

void module_particlesystem_render_ext::redeclare_in_params(zel_module_param_list& in)
{
  loading_done = true;
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "particlesystem", true);
  texture = create<ZEL_PARAM_TEXTURE>(in, "texture", true);
  ignore_particles_at_center = create<ZEL_PARAM_INT>(in, "ignore_particles_at_center");
  size_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "size_lifespan_sequence");
  alpha_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "alpha_lifespan_sequence");
  r_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "r_lifespan_sequence");
  g_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "g_lifespan_sequence");
  b_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "b_lifespan_sequence");
  // New parameters start from the working copies, so a second declaration keeps the sequences last
  // baked.
  size_lifespan_sequence->set(size_working, 0);
  alpha_lifespan_sequence->set(alpha_working, 0);
  r_lifespan_sequence->set(red_working, 0);
  g_lifespan_sequence->set(green_working, 0);
  b_lifespan_sequence->set(blue_working, 0);
  // Raised by hand so that the calc calls below bake and upload straight away.
  size_lifespan_sequence->updates = 1;
  alpha_lifespan_sequence->updates = 1;
  r_lifespan_sequence->updates = 1;
  g_lifespan_sequence->updates = 1;
  b_lifespan_sequence->updates = 1;
  calc_sizes();
  calc_alphas();
  calc_colors();
  fragment_program = create<ZEL_PARAM_STRING>(in, "fragment_program");
  fragment_program->set(program.fragment_program, 0);
  vertex_program = create<ZEL_PARAM_STRING>(in, "vertex_program");
  vertex_program->set(program.vertex_program, 0);
  program.declare_params(in);
}

void module_particlesystem_render_ext::calc_sizes()
{
  if (!size_lifespan_sequence || size_lifespan_sequence->updates == 0) return;
  if (size_lifespan_sequence->value_current) size_working = size_lifespan_sequence->value_current[0];
  size_lifespan_sequence->updates = 0;
  size_working.reset();
  for (int i = 0; i < lookup_entries; i++) size_lookup_array[(uint64_t)i] = size_working.execute(lookup_step);
  upload_sizes();
}

// Alpha and colour share one table, and each refresh uploads all four channels, so whichever runs
// first must fill the other's channels with 1.
void module_particlesystem_render_ext::calc_alphas()
{
  if (!alpha_lifespan_sequence || alpha_lifespan_sequence->updates == 0) return;
  if (alpha_lifespan_sequence->value_current) alpha_working = alpha_lifespan_sequence->value_current[0];
  alpha_lifespan_sequence->updates = 0;
  alpha_working.reset();
  // Indexing creates missing entries and raises used, so the old count tells new entries from
  // existing ones: 0 on the first bake, 8192 later.
  const uint64_t before = color_lookup_array.used;
  for (int i = 0; i < lookup_entries; i++) {
    zel_lookup_color& c = color_lookup_array[(uint64_t)i];
    // Entries made here for the first time start white; the colour refresh writes the rest.
    if ((uint64_t)i >= before) c.r = c.g = c.b = 1.0f;
    c.a = alpha_working.execute(lookup_step);
  }
  upload_colors();
}

void module_particlesystem_render_ext::calc_colors()
{
  zel_module_param_sequence* params[3] = {r_lifespan_sequence, g_lifespan_sequence, b_lifespan_sequence};
  if (!params[0] || !params[1] || !params[2]) return;
  // One raised counter replays all three channels, because the loop below writes them together: a
  // new green sequence also rewinds red and blue.
  if (params[0]->updates == 0 && params[1]->updates == 0 && params[2]->updates == 0) return;
  zel_sequence* working[3] = {&red_working, &green_working, &blue_working};
  for (int c = 0; c < 3; c++) {
    if (params[c]->value_current) *working[c] = params[c]->value_current[0];
    params[c]->updates = 0;
    working[c]->reset();
  }
  const uint64_t before = color_lookup_array.used;
  for (int i = 0; i < lookup_entries; i++) {
    zel_lookup_color& c = color_lookup_array[(uint64_t)i];
    if ((uint64_t)i >= before) c.a = 1.0f;
    c.r = red_working.execute(lookup_step);
    c.g = green_working.execute(lookup_step);
    c.b = blue_working.execute(lookup_step);
  }
  upload_colors();
}

void module_particlesystem_render_ext::upload_sizes()
{
  upload_lookup(size_lookup, GL_R32F, GL_RED, size_lookup_array.elements);
}

void module_particlesystem_render_ext::upload_colors()
{
  upload_lookup(color_lookup, GL_RGBA32F, GL_RGBA, color_lookup_array.elements);
}

void module_particlesystem_render_ext::run()
{
  drawn_count = 0;
  particles_value = (particlesystem && particlesystem->valid && particlesystem->value_current)
                        ? &particlesystem->value_current[0]
                        : nullptr;
  if (!particles_value || !particles_value->particles) return;
  calc_sizes();
  calc_colors();
  calc_alphas();

  zel_particle_array* array = particles_value->particles;
  const uint64_t n = array->elements ? array->used : 0;
  // The index list is simply 0 to n - 1, so it only needs rewriting when the count changes.
  if (n != bucket.indices.used && n > 0) {
    for (uint64_t i = 0; i < n; i++) bucket.indices[i].index = (uint32_t)i;
    bucket.indices.used = n;
  }
  // Indexing at n makes room for entries 0 to n, so the loop can write through elements without
  // growing the arrays under its references.
  bucket.colors[n];
  bucket.vertices[n];
  uint64_t k = 0;
  for (uint64_t i = 0; i < n; i++) {
    const zel_particle<float>& p = array->elements[i];
    // Dead particles are left out and the living ones close up at the front, which lets output
    // draw the first drawn_count points. A NaN time also counts as dead.
    if (!(p.time < p.lifetime)) continue;
    zel_vertex4f& v = bucket.vertices.elements[k];
    v.x = p.pos.x;
    v.y = p.pos.y;
    v.z = p.pos.z;
    // The vertex program takes this w as the age: time 2 with a lifetime of 8 and its reciprocal
    // 0.125 gives 0.25.
    v.w = p.time * p.one_div_lifetime;
    zel_quaternion<float>& c = bucket.colors.elements[k];
    // The colour slot carries the original position and the lifetime; the built-in program takes
    // its colour from the lookup texture instead.
    c.x = p.orig_pos.x;
    c.y = p.orig_pos.y;
    c.z = p.orig_pos.z;
    c.w = p.lifetime;
    k++;
    drawn_count++;
  }
  // A changed index count is not flagged here; output finds it by comparing uploaded_indices and
  // rebuilds the buffers.
  bucket.invalidation |= decltype(bucket)::vertices_changed | decltype(bucket)::colors_changed;
  bucket.update_in_place();
}

void module_particlesystem_render_ext::output(zel_module_param_abs*)
{
  // drawn_count comes from the last run, so with nothing alive this returns before any GL state is
  // touched.
  if (drawn_count == 0) return;
  particles_value = (particlesystem && particlesystem->valid && particlesystem->value_current)
                        ? &particlesystem->value_current[0]
                        : nullptr;
  texture_value = (texture && texture->valid && texture->value_current) ? texture->value_current[0] : nullptr;
  if (!particles_value || !texture_value) {
    render_out->set(0, 0);
    return;
  }
  if (!texture_value->valid) return;
  // The program's own inputs (_vx, the textures) exist only once it is declared again after
  // linking; without that the sprites of a loaded state would stay at size 0. Until then its
  // three samplers all read unit 0, which GL refuses to draw with, so that frame draws nothing.
  if (link_pending && !program.linked && zel_glsl_link_in_state(*this, program).size() == 0) redeclare_in = true;
  // Cleared whatever the outcome, so a program that fails to link is not tried again here each
  // frame.
  link_pending = false;
  zel_glsl_link_waiting(*this, program);
  if (redeclare_in) return;

  const bool transformed = texture_value->transform_obj && texture_value->transform_obj->is_transform();
  if (transformed) {
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    texture_value->transform_obj->transform();
  }
  if (!texture_value->bind()) {
    std::printf("bind failed\n");
    std::fflush(stdout);
  }
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  // glUniform calls act on the program in use, so it has to be made current before set_uniforms.
  if (program.linked) glUseProgram(program.program);
  // The built-in program scales its points by this width: at 1000 pixels, distance 1 and a
  // looked-up size of 1, it gives 1000 x 0.05 = 50 pixels.
  zel_particle_program::set_param<ZEL_PARAM_FLOAT>(program.uniform_map, "_vx", (float)gl_state->viewport_get_width());
  zel_particle_program::set_param<ZEL_PARAM_TEXTURE>(program.uniform_map, "_tex", texture_value);
  zel_particle_program::set_param<ZEL_PARAM_TEXTURE>(program.uniform_map, "_lookup_colors", color_lookup);
  zel_particle_program::set_param<ZEL_PARAM_TEXTURE>(program.uniform_map, "_lookup_sizes", size_lookup);
  if (program.linked) program.set_uniforms();
  glEnable(GL_POINT_SPRITE);
  glEnable(GL_POINT_SMOOTH);

  if (bucket.indices.used > 0) {
    // Buffers are kept while the counts match the last upload. Going from 100 to 120 particles
    // rebuilds them, while a particle that dies in an array of unchanged length only lowers
    // drawn_count.
    const bool reuse = bucket.vertex_buffer && bucket.uploaded_vertices == bucket.vertices.used &&
                       bucket.uploaded_indices == bucket.indices.used && bucket.usage == GL_STREAM_DRAW;
    bool ready = true;
    if (!reuse) {
      bucket.delete_buffers();
      ready = bucket.init_vbo(GL_STREAM_DRAW);
    }
    if (ready) bucket.draw_points(drawn_count);
  }

  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_POINT_SPRITE);
  if (program.linked) {
    program.unset_uniforms();
    glUseProgram(0);
  }
  glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
  texture_value->_bind();
  if (transformed) {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
  }
  gl_state->matrix_mode(1);
  render_out->set(1, 0);
}
