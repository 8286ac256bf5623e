/*
 * Draws a particle system either as camera-facing quads in immediate mode or as point sprites, run
 * through a GLSL program once it is linked. output checks the inputs, sets up the texture and
 * picks one of three draw methods: draw_quads, draw_points when the size type is normal, or
 * draw_point_arrays, which gives the program a size, colour and alpha per particle. The calc
 * methods turn the lifespan sequences into tables when their update counters are raised, and the
 * draw methods call them before using a table. Declaration fills the tables once, so they hold
 * values before the first draw.
 */
#include "zel_particlesystem_render_simple.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "zel_gl_state/zel_gl_state.h"
#include "zel_glsl/zel_glsl_program_edit.h"
#include "zel_particle_blobs.h"
#include "zel_particle_program_params.h"
#include "zel_texture/zel_texture.h"

// GLSL 1.20: the first version with gl_PointCoord, and every constant written as a float because
// no version converts an int operand implicitly.
const char* const zel_particle_sprite_vertex_program =
    "#version 120\n"
    "attribute float _s;\nattribute float _a;\nattribute vec3  _c;\nuniform float _vx;\nvarying float "
    "particle_alpha;\nvarying vec3 particle_color;\n\nvoid main(void)\n{\n  particle_alpha = _a;\n  particle_color = "
    "_c;\n  gl_Position = ftransform();\n  float vertDist = distance(vec3(gl_Position.x,gl_Position.y,gl_Position.z), "
    "vec3(0.0,0.0,0.0));\n  float dist_alpha;\n  dist_alpha = pow(1.0 / vertDist,1.1);\n  gl_PointSize = _vx * 0.155 "
    "* dist_alpha * _s;\n  if (gl_PointSize < 1.0) particle_alpha = gl_PointSize;\n}";
// particle_alpha reaches this program already changed for points under one pixel, where the vertex
// program replaces it with the point size.
const char* const zel_particle_sprite_fragment_program =
    "#version 120\n"
    "uniform sampler2D _tex;\nvarying float particle_alpha;\nvarying vec3 particle_color;\nvoid main(void)\n{\nvec2 "
    "l_uv=gl_PointCoord;\nconst vec2 l_offset = vec2(0.5,0.5);\nl_uv-=l_offset;\nl_uv=vec2(vec4(l_uv,0.0,1.0));\nl_"
    "uv+=l_offset;\nvec4 a = texture2D(_tex, l_uv);\ngl_FragColor = vec4(a.r * particle_color.r, a.g * "
    "particle_color.g, a.b * particle_color.b, a.a * particle_alpha);\n}\n";

namespace {

template <int type_id>
typename zel_module_param_class<type_id>::type* create(zel_module_param_list& list, const char* name,
                                                        bool required = false)
{
  return static_cast<typename zel_module_param_class<type_id>::type*>(list.create(type_id, name, required, required));
}

// Quad size without tables: the size shrinks to 0 over the life (an undefined quotient counts as 0).
float fading(float time, float lifetime)
{
  // Time 3 of lifetime 4 leaves 0.25; 0 / 0 counts as just born and gives 1; a positive time over
  // lifetime 0 is infinite and ends at 0.
  float q = time / lifetime;
  if (std::isnan(q)) q = 0.0f;
  const float f = 1.0f - q;
  return f > 0.0f ? f : 0.0f;
}

// Clears raw bytes, so it suits only element types made of plain numbers. With from at or past
// used it does nothing.
template <class T>
void zero_tail(zel_array<T>& a, uint64_t from)
{
  for (uint64_t i = from; i < a.used; i++) std::memset(static_cast<void*>(&a.elements[i]), 0, sizeof(T));
}

// Tests a small box about the origin, each axis strictly within 0.001, not a distance.
bool at_center(const zel_vector3<float>& p)
{
  return std::fabs(p.x) < 0.001f && std::fabs(p.y) < 0.001f && std::fabs(p.z) < 0.001f;
}

}  // namespace

// These three only point at the member arrays; draw_point_arrays fills the arrays and hands the
// values to the program's attributes.
module_particlesystem_render::module_particlesystem_render()
{
  sizes.array = &sizes_array;
  colors.array = &colors_array;
  alphas.array = &alphas_array;
}

// A missing input reads as 0, which is the first choice of each enum: quads, normal sizes, normal
// colours and no skipping at the centre.
int module_particlesystem_render::int_value(const zel_module_param_int* param) const
{
  return (param && param->value_current) ? param->value_current[0] : 0;
}

// A relink on edit takes the place of the attempt output makes for a loaded state, so the pending
// flag is dropped.
void module_particlesystem_render::param_set_notify(const zel_string& name)
{
  if (!zel_glsl_is_program_text(name)) return;
  zel_glsl_relink_after_edit(*this, program, vertex_program, fragment_program);
  link_pending = false;
}

void module_particlesystem_render::module_info(zel_module_info* info)
{
  info->identifier = "renderers;particlesystems;simple";
  // Order matters in the enums: render_type is compared with 1 for point_sprites, and the lifespan
  // types with 0 for normal.
  info->in_param_spec = zel_string(
                            "particlesystem:particlesystem,texture:texture,options:complex{render_type:enum?quads|"
                            "point_sprites,size_lifespan_type:enum?normal|sequence,size_lifespan_sequence:sequence,"
                            "alpha_lifespan_sequence:sequence,color_lifespan_type:enum?normal|sequence,r_lifespan_"
                            "sequence:sequence,g_lifespan_sequence:sequence,b_lifespan_sequence:sequence,ignore_"
                            "particles_at_center:enum?no|yes},shader_params:complex{vertex_program:string,fragment_"
                            "program:string") +
                        program.get_param_spec() + "}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_particlesystem_render::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  // Set before redeclare_in_params, which copies both texts into the string inputs.
  program.vertex_program = zel_particle_sprite_vertex_program;
  program.fragment_program = zel_particle_sprite_fragment_program;
  link_pending = true;
  loading_done = true;
  redeclare_in_params(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  gl_state = &zel_gl_state::instance;
}

void module_particlesystem_render::redeclare_in_params(zel_module_param_list& in)
{
  loading_done = true;
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "particlesystem", true);
  texture = create<ZEL_PARAM_TEXTURE>(in, "texture", true);
  render_type = create<ZEL_PARAM_INT>(in, "render_type");
  size_lifespan_type = create<ZEL_PARAM_INT>(in, "size_lifespan_type");
  color_lifespan_type = create<ZEL_PARAM_INT>(in, "color_lifespan_type");
  ignore_particles_at_center = create<ZEL_PARAM_INT>(in, "ignore_particles_at_center");
  size_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "size_lifespan_sequence");
  alpha_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "alpha_lifespan_sequence");
  r_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "r_lifespan_sequence");
  g_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "g_lifespan_sequence");
  b_lifespan_sequence = create<ZEL_PARAM_SEQUENCE>(in, "b_lifespan_sequence");
  // A parameter declared again starts from the sequence that last filled its table.
  size_lifespan_sequence->set(size_working, 0);
  alpha_lifespan_sequence->set(alpha_working, 0);
  r_lifespan_sequence->set(red_working, 0);
  g_lifespan_sequence->set(green_working, 0);
  b_lifespan_sequence->set(blue_working, 0);
  // Marks each sequence as changed so that the calc calls below fill the tables now.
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

// Cheap to call each frame: refresh returns at once while the update counter is 0.
void module_particlesystem_render::calc_sizes()
{
  zel_particle_lifespan::refresh(size_lifespan_sequence, size_working, size_table);
}

void module_particlesystem_render::calc_alphas()
{
  zel_particle_lifespan::refresh(alpha_lifespan_sequence, alpha_working, alpha_table);
}

void module_particlesystem_render::calc_colors()
{
  zel_module_param_sequence* params[3] = {r_lifespan_sequence, g_lifespan_sequence, b_lifespan_sequence};
  if (!params[0] || !params[1] || !params[2]) return;
  // A change to one channel replays all three. Each working sequence is rewound first, since the
  // last bake left it at its end.
  if (params[0]->updates == 0 && params[1]->updates == 0 && params[2]->updates == 0) return;
  zel_sequence* working[3] = {&red_working, &green_working, &blue_working};
  for (int c = 0; c < 3; c++) {
    if (params[c]->value_current) *working[c] = params[c]->value_current[0];
    params[c]->updates = 0;
    working[c]->reset();
  }
  for (int i = 0; i < zel_particle_lifespan::table_size; i++) {
    red_table[i] = red_working.execute(zel_particle_lifespan::table_step);
    green_table[i] = green_working.execute(zel_particle_lifespan::table_step);
    blue_table[i] = blue_working.execute(zel_particle_lifespan::table_step);
  }
}

void module_particlesystem_render::output(zel_module_param_abs*)
{
  particles_value = (particlesystem && particlesystem->valid && particlesystem->value_current)
                        ? &particlesystem->value_current[0]
                        : nullptr;
  texture_value = (texture && texture->valid && texture->value_current) ? texture->value_current[0] : nullptr;
  if (!particles_value || !texture_value || !particles_value->particles || !texture_value->valid) return;

  zel_particle_array* array = particles_value->particles;
  const uint64_t count = array->elements ? array->used : 0;

  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  if (texture_value->transform_obj) texture_value->transform_obj->transform();
  texture_value->bind();
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

  if (int_value(render_type) == 1) {
    // The program's own inputs (_vx and the arrays) exist only once it is declared again after
    // linking; without that the sprites of a loaded state would stay at size 0.
    if (link_pending && !program.linked && zel_glsl_link_in_state(*this, program).size() == 0) redeclare_in = true;
    // One attempt per new text: the flag drops even when linking fails, so a failing program is
    // not retried here each frame.
    link_pending = false;
    zel_glsl_link_waiting(*this, program);
    // Lets gl_PointSize from the vertex program set the size; otherwise GL would use the fixed
    // glPointSize value.
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (program.linked) glUseProgram(program.program);
    glEnable(GL_POINT_SPRITE);
    glEnable(GL_POINT_SMOOTH);
    if (int_value(size_lifespan_type) == 0)
      draw_points(array->elements, count);
    else
      draw_point_arrays(array->elements, count);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_POINT_SPRITE);
    if (program.linked) {
      program.unset_uniforms();
      glUseProgram(0);
    }
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
  } else {
    draw_quads(array->elements, count);
  }

  texture_value->_bind();
  // draw_quads leaves the model view mode behind through beginBlobs, and popping then would take a
  // matrix off the wrong stack.
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  gl_state->matrix_mode(1);
  render_out->set(1, 0);
}

void module_particlesystem_render::draw_quads(const zel_particle<float>* p, uint64_t count)
{
  const bool tables = int_value(size_lifespan_type) != 0;
  const bool color_tables = int_value(color_lifespan_type) != 0;
  const bool skip_center = int_value(ignore_particles_at_center) != 0;
  beginBlobs(gl_state);
  glBegin(GL_QUADS);
  // The refreshes issue no GL calls of their own, which matters here because GL accepts little
  // besides vertex data between glBegin and glEnd.
  if (tables) {
    calc_sizes();
    calc_alphas();
  }
  // An edited colour sequence reaches the tables whenever they are drawn from.
  if (tables || color_tables) calc_colors();
  for (uint64_t i = 0; i < count; i++) {
    const zel_particle<float>& q = p[i];
    if (!(q.size > 0.0f)) continue;
    if (skip_center && at_center(q.pos)) continue;
    // Half of a lifetime gives entry 4095, since 0.5 x 8191 = 4095.5 is cut off; that entry holds
    // the value at 4096 / 8192 = 0.5.
    const int k = zel_particle_lifespan::table_index(q.time, q.lifetime);
    float r = q.color.r, g = q.color.g, b = q.color.b;
    // Table colours replace the particle's own, while the alpha and size tables multiply its
    // values.
    if (color_tables) {
      r = red_table[k];
      g = green_table[k];
      b = blue_table[k];
    }
    float alpha, size;
    if (!tables) {
      alpha = q.color.a;
      // Size 2 at three quarters of its life is drawn at 2 x 0.25 = 0.5, with its alpha unchanged.
      size = q.size * fading(q.time, q.lifetime);
    } else {
      alpha = q.color.a * alpha_table[k];
      size = q.size * size_table[k];
    }
    glColor4f(r, g, b, alpha);
    drawBlob(q.pos.x, q.pos.y, q.pos.z, size);
  }
  glEnd();
}

void module_particlesystem_render::draw_points(const zel_particle<float>* p, uint64_t count)
{
  const bool color_tables = int_value(color_lifespan_type) != 0;
  if (color_tables) calc_colors();
  glBegin(GL_POINTS);
  for (uint64_t i = 0; i < count; i++) {
    const zel_particle<float>& q = p[i];
    if (!(q.size > 0.0f)) continue;
    const int k = zel_particle_lifespan::table_index(q.time, q.lifetime);
    float r = q.color.r, g = q.color.g, b = q.color.b;
    if (color_tables) {
      r = red_table[k];
      g = green_table[k];
      b = blue_table[k];
    }
    // Here the alpha fades with age instead of the size, as immediate-mode points carry no size of
    // their own.
    glColor4f(r, g, b, q.color.a * fading(q.time, q.lifetime));
    glVertex3f(q.pos.x, q.pos.y, q.pos.z);
  }
  glEnd();
}

void module_particlesystem_render::draw_point_arrays(zel_particle<float>* p, uint64_t count)
{
  const bool color_tables = int_value(color_lifespan_type) != 0;
  // Indexing may lengthen the arrays, so the old counts are kept to tell which entries are new.
  const uint64_t sizes_before = sizes_array.used, colors_before = colors_array.used,
                 alphas_before = alphas_array.used;
  calc_sizes();
  // Makes room for entries 0 to count, so the loop can write through elements without checks.
  sizes_array[count];
  calc_colors();
  colors_array[count];
  calc_alphas();
  alphas_array[count];
  // Entries a particle of lifetime 0 never writes read as 0 rather than as leftover heap.
  zero_tail(sizes_array, sizes_before);
  // Has to come before the loop, which would otherwise have its fresh values wiped.
  zero_tail(colors_array, colors_before);
  zero_tail(alphas_array, alphas_before);
  for (uint64_t i = 0; i < count; i++) {
    const zel_particle<float>& q = p[i];
    if (q.lifetime == 0.0f) continue;
    const int k = zel_particle_lifespan::table_index(q.time, q.lifetime);
    sizes_array.elements[i] = q.size * size_table[k];
    alphas_array.elements[i] = q.color.a * alpha_table[k];
    zel_vector3<float>& c = colors_array.elements[i];
    if (color_tables) {
      c.x = red_table[k];
      c.y = green_table[k];
      c.z = blue_table[k];
    } else {
      c.x = q.color.r;
      c.y = q.color.g;
      c.z = q.color.b;
    }
  }

  sizes.array = &sizes_array;
  colors.array = &colors_array;
  alphas.array = &alphas_array;
  // Read by the built-in vertex program: at width 1000, distance 1 and size 1, a point is 1000 x
  // 0.155 = 155 pixels across.
  zel_particle_program::set_param<ZEL_PARAM_FLOAT>(program.uniform_map, "_vx",
                                                  (float)gl_state->viewport_get_width());
  zel_particle_program::set_param<ZEL_PARAM_FLOAT_ARRAY>(program.attribute_map, "_s", sizes);
  zel_particle_program::set_param<ZEL_PARAM_FLOAT3_ARRAY>(program.attribute_map, "_c", colors);
  zel_particle_program::set_param<ZEL_PARAM_FLOAT_ARRAY>(program.attribute_map, "_a", alphas);
  // Uses what set_param stored, so it follows those calls; output has already made the program
  // current, as glUniform requires.
  if (program.linked) program.set_uniforms();

  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  if (count > 1) {
    glEnableClientState(GL_VERTEX_ARRAY);
    // Positions are read straight from the particles, with a whole particle as the stride. The
    // address is in client memory, which GL accepts only while no buffer is bound to
    // GL_ARRAY_BUFFER.
    glVertexPointer(3, GL_FLOAT, sizeof(zel_particle<float>), &p[0].pos);
    glDrawArrays(GL_POINTS, 0, (GLsizei)(count - 1));
    glDisableClientState(GL_VERTEX_ARRAY);
  }
}
