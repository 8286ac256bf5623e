/*
 * Puts a light, a material, a texture or texture coordinate generation into GL around a render
 * chain, builds cube maps and reports the viewport size. In the four chain modules
 * activate_offscreen writes state from the current parameter values, and deactivate_offscreen
 * switches it off or writes earlier values back, so the two calls belong in pairs. Material and
 * texture matrix changes go through the shared zel_gl_state cache, while the light and the
 * coordinate generation call GL directly. The viewport and cube map modules wrap no chain and do
 * their work in run. declare_params has to come first, because it creates the parameters the other
 * methods read.
 */
#include "zel_render_gl_light.h"

#include <GL/glu.h>

using namespace zel_render_gl;

// ---- directional light ----

void module_render_gl_light_directional::module_info(zel_module_info* info)
{
  info->identifier = "renderers;opengl_modifiers;light_directional";
  info->description =
      "A light always hitting the triangles\nfrom the same direction given\nin [position]. This module modifies "
      "\none lightsource, you can have 8 lights\n(nested) at the same time depending\non your OpenGL drivers.\n";
  info->in_param_spec =
      "render_in:render,properties:complex{light_id:enum?0|1|2|3|4|5|6|7,enabled:enum?NO|YES,position:float3,"
      "ambient_color:float4?default_controller=controller_col,diffuse_color:float4?default_controller="
      "controller_col,specular_color:float4?default_controller=controller_col}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
  info->tunnel = true;
}

void module_render_gl_light_directional::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  render_in = create_render_in(in);
  light_id = create<ZEL_PARAM_INT>(in, "light_id");
  light_id->set(0, 0);
  enabled = create<ZEL_PARAM_INT>(in, "enabled");
  // The light starts disabled, so a new module changes nothing in GL until enabled is set to
  // another value.
  enabled->set(0, 0);
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  // This position and the three colours below equal GL's own initial values for light 0. The other
  // lights start with black diffuse and specular in GL, so the colours are sent for them too.
  set_values(position, 0.0f, 0.0f, 1.0f);
  ambient_color = create<ZEL_PARAM_FLOAT4>(in, "ambient_color");
  set_values(ambient_color, 0.0f, 0.0f, 0.0f, 1.0f);
  diffuse_color = create<ZEL_PARAM_FLOAT4>(in, "diffuse_color");
  set_values(diffuse_color, 1.0f, 1.0f, 1.0f, 1.0f);
  specular_color = create<ZEL_PARAM_FLOAT4>(in, "specular_color");
  set_values(specular_color, 1.0f, 1.0f, 1.0f, 1.0f);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

GLenum module_render_gl_light_directional::active_light() const
{
  // 0 can stand for "no light" because GL_LIGHT0 is not 0. With enabled 1, light_id 3 gives
  // GL_LIGHT0 + 3, while light_id 8 gives 0.
  if (first(enabled, 0) == 0) return 0;
  // GL has lights 0 to 7 only: another number leaves the light off, as if it were not enabled.
  const int id = first(light_id, 0);
  if (id < 0 || id > 7) return 0;
  return GL_LIGHT0 + id;
}

// Returns true with or without a light, so a disabled light and a lit one give the caller the same
// answer.
bool module_render_gl_light_directional::activate_offscreen()
{
  const GLenum light = active_light();
  if (!light) return true;
  // One scratch buffer serves all four calls, since glLightfv copies the values before it returns.
  // Only three floats are read here; the fourth is set by hand because position is a float3.
  floats(position, scratch, 3);
  scratch[3] = 0.0f;  // directional: GL applies the model view to the direction only
  // GL transforms the position by the model view current at this call, so a camera or transform
  // set up earlier turns the light, and later matrix changes do not move it. The vector points
  // towards the light: the default (0, 0, 1) lights from positive z.
  glLightfv(light, GL_POSITION, scratch);
  floats(ambient_color, scratch, 4);
  glLightfv(light, GL_AMBIENT, scratch);
  floats(diffuse_color, scratch, 4);
  glLightfv(light, GL_DIFFUSE, scratch);
  floats(specular_color, scratch, 4);
  glLightfv(light, GL_SPECULAR, scratch);
  glEnable(light);
  glEnable(GL_LIGHTING);
  return true;
}

void module_render_gl_light_directional::deactivate_offscreen()
{
  const GLenum light = active_light();
  if (!light) return;
  glDisable(light);
  glDisable(GL_LIGHTING);
}

void module_render_gl_light_directional::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- material ----

void module_render_gl_material_param::module_info(zel_module_info* info)
{
  info->identifier = "renderers;opengl_modifiers;material_param";
  info->description = "Modifies the way triangles process\nlight from a lightsource.";
  info->in_param_spec =
      "render_in:render,faces_affected:enum?front_facing|back_facing|front_and_back,properties:complex{"
      "ambient_reflectance:float4?default_controller=controller_col,diffuse_reflectance:float4?default_controller="
      "controller_col,specular_reflectance:float4?default_controller=controller_col,emission_intensity:float4?"
      "default_controller=controller_col,specular_exponent:float?max=128&min=0}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
  info->tunnel = true;
}

void module_render_gl_material_param::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;
  render_in = create_render_in(in);
  faces_affected = create<ZEL_PARAM_INT>(in, "faces_affected");
  // The options follow the order in the spec string: 0 front, 1 back, 2 both. The reflectances,
  // emission and exponent set below are GL's initial material values.
  faces_affected->set(2, 0);
  ambient_reflectance = create<ZEL_PARAM_FLOAT4>(in, "ambient_reflectance");
  set_values(ambient_reflectance, 0.2f, 0.2f, 0.2f, 1.0f);
  diffuse_reflectance = create<ZEL_PARAM_FLOAT4>(in, "diffuse_reflectance");
  set_values(diffuse_reflectance, 0.8f, 0.8f, 0.8f, 1.0f);
  specular_reflectance = create<ZEL_PARAM_FLOAT4>(in, "specular_reflectance");
  set_values(specular_reflectance, 0.0f, 0.0f, 0.0f, 1.0f);
  emission_intensity = create<ZEL_PARAM_FLOAT4>(in, "emission_intensity");
  set_values(emission_intensity, 0.0f, 0.0f, 0.0f, 1.0f);
  specular_exponent = create<ZEL_PARAM_FLOAT>(in, "specular_exponent");
  specular_exponent->set(0.0f, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

// Saves the cached material of the chosen faces, then replaces it through the cache. The saved
// values come from the cache and not from GL, so the restore is right only while material changes
// go through material_set_fv.
bool module_render_gl_material_param::activate_offscreen()
{
  // Cleared before the early return, so that a deactivation after it finds no face to write back.
  face_saved[0] = face_saved[1] = false;
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  const int faces = first(faces_affected, 2);
  // At most 120 (GL's own limit is 128); below 0, or not a number, is 0.
  float exponent = first(specular_exponent, 0.0f);
  if (exponent > 120.0f) exponent = 120.0f;
  // The negated test also catches NaN, for which each comparison is false: NaN passes the line
  // above and becomes 0 here. 128 becomes 120, and -3 becomes 0.
  if (!(exponent >= 0.0f)) exponent = 0.0f;
  // The cache keeps four floats for each property, so the single exponent is padded with zeros.
  const float shininess[4] = {exponent, 0.0f, 0.0f, 0.0f};
  // The order is the cache's property index, 0 to 3, which is passed to material_set_fv as p;
  // index 4 is the shininess. Reordering this list would send colours to the wrong property.
  const zel_module_param_float4* colors[4] = {ambient_reflectance, diffuse_reflectance, specular_reflectance,
                                              emission_intensity};
  for (int face = 0; face < 2; face++) {
    // An option outside 0 to 2 matches neither face, so nothing is saved or changed. Option 1
    // skips face 0 and handles face 1.
    const bool handled = face == 0 ? (faces == 0 || faces == 2) : (faces == 1 || faces == 2);
    if (!handled) continue;
    // All properties of the face are copied before the first one is set; otherwise the restore
    // would write back this module's own values. The cache is indexed by property and then face,
    // saved by face and then property.
    for (int p = 0; p < zel_gl_state::material_property_count; p++)
      std::memcpy(saved[face][p], gs->material_colors[p][face], sizeof(saved[face][p]));
    face_saved[face] = true;
    for (int p = 0; p < 4; p++) {
      float value[4];
      floats(colors[p], value, 4);
      gs->material_set_fv(p, face, value);
    }
    gs->material_set_fv(4, face, shininess);
  }
  return true;
}

// Writes back just the faces the activation replaced, going by face_saved and not by
// faces_affected, so a change of that option in between does no harm. Clearing the flag makes a
// second call do nothing.
void module_render_gl_material_param::deactivate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return;
  for (int face = 0; face < 2; face++) {
    if (!face_saved[face]) continue;
    for (int p = 0; p < zel_gl_state::material_property_count; p++) gs->material_set_fv(p, face, saved[face][p]);
    face_saved[face] = false;
  }
}

void module_render_gl_material_param::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- texture bind (render_out stays 0) ----

void module_render_gl_texture_bind::module_info(zel_module_info* info)
{
  info->identifier = "texture;opengl;texture_bind";
  info->description =
      "Uses OpenGL to bind a texture.\nAll connected to it (unless \nit declares its own textures) \nwill use the "
      "texture \nprovided in the tex_in.";
  info->in_param_spec = "render_in:render,tex_in:texture";
  info->out_param_spec = "render_out:render";
  info->component_class = "texture";
  info->tunnel = true;
  loading_done = true;
}

void module_render_gl_texture_bind::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  gl_state = &zel_gl_state::instance;
  render_in = create_render_in(in);
  render_in->set(0, 0);
  tex_in = create<ZEL_PARAM_TEXTURE>(in, "tex_in");
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

bool module_render_gl_texture_bind::activate_offscreen()
{
  // Cleared first, so that without a usable texture the deactivation returns at once and leaves
  // the matrix stack alone.
  held = nullptr;
  pushed = false;
  if (!tex_in || !tex_in->valid || !tex_in->value_current || !tex_in->value_current[0] || !gl_state) return true;
  // The pointer is kept so that the deactivation works on this same texture even if tex_in has
  // changed by then.
  held = tex_in->value_current[0];
  zel_gl_state* gs = gl_state;
  // The push goes through the cache so that its stack depth and its texture matrix stay GL's; a
  // full stack refuses the push, and then the transform is left out rather than left behind.
  gs->matrix_mode(2);
  // The depth shows whether the push took place: from 1 to 2 it did, and if it is still the same
  // it was refused. Popping after a refused push would remove a matrix that belongs to an outer
  // module.
  const int depth = gs->matrix_stack_depth[2];
  gs->matrix_push();
  pushed = gs->matrix_stack_depth[2] > depth;
  // Runs while the texture matrix is current; the mode goes back to the model view only
  // afterwards, because the chain's own transforms expect it.
  if (pushed && held->transform_obj) held->transform_obj->transform();
  gs->matrix_mode(1);
  held->bind();
  return true;
}

void module_render_gl_texture_bind::deactivate_offscreen()
{
  // held is set only when gl_state is not null, so this test covers the use of gs below as well.
  if (!held) return;
  held->_bind();
  zel_gl_state* gs = gl_state;
  gs->matrix_mode(2);
  if (pushed) gs->matrix_pop();
  gs->matrix_mode(1);
  held = nullptr;
  pushed = false;
}

// ---- texture coordinate generation (render_out stays 0) ----

namespace {

// Option 1 to 5; 0 (OFF) and any other value generate nothing.
GLint texgen_mode(int option)
{
  // The index is the option's place in the enum list of the spec string, so the two must keep the
  // same order. Option 3 gives GL_SPHERE_MAP; -1 or 6 gives 0 and never reaches the table.
  static const GLint modes[6] = {0, GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_SPHERE_MAP, GL_NORMAL_MAP,
                                 GL_REFLECTION_MAP};
  return (option >= 1 && option <= 5) ? modes[option] : 0;
}

// Both tables run s, t, r, matching the options arrays in the two methods below; one index c
// selects the option, the switch and the coordinate.
const GLenum texgen_enable[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
const GLenum texgen_coord[3] = {GL_S, GL_T, GL_R};

}  // namespace

void module_render_gl_texture_coord_gen::module_info(zel_module_info* info)
{
  info->identifier = "texture;opengl;texture_coord_gen";
  info->description = "Uses OpenGL to generate texture\ncoordinates on the fly for\nreflection/normal maps.";
  info->in_param_spec =
      "render_in:render,gen_s:enum?OFF|OBJECT_LINEAR|EYE_LINEAR|SPHERE_MAP|NORMAL_MAP|REFLECTION_MAP,"
      "gen_t:enum?OFF|OBJECT_LINEAR|EYE_LINEAR|SPHERE_MAP|NORMAL_MAP|REFLECTION_MAP,"
      "gen_r:enum?OFF|OBJECT_LINEAR|EYE_LINEAR|SPHERE_MAP|NORMAL_MAP|REFLECTION_MAP,parameter:float4";
  info->out_param_spec = "render_out:render";
  info->component_class = "texture";
  info->tunnel = true;
  loading_done = true;
}

void module_render_gl_texture_coord_gen::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  render_in = create_render_in(in);
  render_in->set(0, 0);
  gen_s = create<ZEL_PARAM_INT>(in, "gen_s");
  gen_s->set(0, 0);
  gen_t = create<ZEL_PARAM_INT>(in, "gen_t");
  gen_t->set(0, 0);
  gen_r = create<ZEL_PARAM_INT>(in, "gen_r");
  gen_r->set(0, 0);
  parameter = create<ZEL_PARAM_FLOAT4>(in, "parameter");
  // The spec string declares this value, but neither method below reads it.
  set_values(parameter, 0.0f, 1.0f, 0.0f, 0.0f);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

bool module_render_gl_texture_coord_gen::activate_offscreen()
{
  const zel_module_param_int* options[3] = {gen_s, gen_t, gen_r};
  for (int c = 0; c < 3; c++) {
    const GLint mode = texgen_mode(first(options[c], 0));
    if (!mode) continue;
    glEnable(texgen_enable[c]);
    // Sphere mapping is no mode of t and r: generation is only switched on for them.
    if (c == 0 || mode != GL_SPHERE_MAP) glTexGeni(texgen_coord[c], GL_TEXTURE_GEN_MODE, mode);
  }
  return true;
}

void module_render_gl_texture_coord_gen::deactivate_offscreen()
{
  const zel_module_param_int* options[3] = {gen_s, gen_t, gen_r};
  for (int c = 0; c < 3; c++)
    if (texgen_mode(first(options[c], 0))) glDisable(texgen_enable[c]);
}

// ---- viewport size ----

void module_render_gl_viewport_size::module_info(zel_module_info* info)
{
  info->identifier = "system;viewport_size";
  info->description = "Gets current viewport size. Hook\nit to the screen or a texture buffer.";
  info->in_param_spec = "";
  info->out_param_spec = "vx:float,vy:float";
  info->component_class = "render";
  info->tunnel = true;
}

void module_render_gl_viewport_size::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;
  vx = create<ZEL_PARAM_FLOAT>(out, "vx");
  vx->set(0.0f, 0);
  vy = create<ZEL_PARAM_FLOAT>(out, "vy");
  vy->set(0.0f, 0);
}

// Reads the viewport anew on each run, so the result is that of whichever target is current at the
// call. gl_state is set in declare_params together with vx and vy, so the null test guards them
// too.
void module_render_gl_viewport_size::run()
{
  if (!gl_state) return;
  vx->set((float)gl_state->viewport_get_width(), 0);
  vy->set((float)gl_state->viewport_get_height(), 0);
}

// ---- cube map from six bitmaps ----

void module_render_gl_build_cubemap_texture::module_info(zel_module_info* info)
{
  info->identifier = "texture;opengl;6bitm2cubemap";
  info->description = "Takes 6 bitmaps and builds a cubemap\ntexture.";
  info->in_param_spec =
      "bitmaps:complex{positive_x:bitmap,negative_x:bitmap,positive_y:bitmap,negative_y:bitmap,positive_z:bitmap,"
      "negative_z:bitmap}";
  info->out_param_spec = "texture_out:texture";
  info->component_class = "texture";
}

void module_render_gl_build_cubemap_texture::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  // This order is shared with the targets table in build: face f is uploaded to targets[f].
  static const char* names[6] = {"positive_x", "negative_x", "positive_y", "negative_y", "positive_z", "negative_z"};
  for (int f = 0; f < 6; f++) faces[f] = create<ZEL_PARAM_BITMAP>(in, names[f]);
  texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture_out");
  // With no recorded bitmaps, the next run with six usable faces builds the cube.
  for (const zel_bitmap*& r : recorded) r = nullptr;
}

namespace {

// Bytes per pixel of the pixel formats a face may have; 0 for any other format.
int format_bytes(int format)
{
  switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
    case GL_BGR:
      return 3;
    case GL_RGBA:
    case GL_BGRA:
      return 4;
    default:
      return 0;
  }
}

// Larger faces are no cube map GL would hold, and their byte counts leave GL's int sizes.
const uint64_t max_face_size = 16384;

}  // namespace

bool module_render_gl_build_cubemap_texture::usable_face(const zel_bitmap& b)
{
  if (!b.valid || !b.data) return false;
  // The size limit keeps byte counts within an int: 16384 x 16384 x 4 is 1073741824, while twice
  // the width and height would give 4294967296.
  if (b.width == 0 || b.width != b.height || b.width > max_face_size) return false;
  const int bytes = format_bytes(b.format);
  // GL_RGB needs 3, so an RGB bitmap that claims 4 bytes per pixel is refused; GL would step
  // through its rows at the wrong distance. An unknown format gives 0 and is refused even if the
  // bitmap also says 0.
  return bytes != 0 && bytes == b.bytes_per_pixel;
}

const zel_bitmap* module_render_gl_build_cubemap_texture::source_of(int face) const
{
  const zel_module_param_bitmap* p = faces[face];
  if (!p || !p->valid || !p->value_current) return nullptr;
  // Returns the address of the parameter's storage and not of the pixels; run compares these
  // addresses to decide on a build.
  return usable_face(p->value_current[0]) ? p->value_current : nullptr;
}

void module_render_gl_build_cubemap_texture::run()
{
  const zel_bitmap* sources[6];
  // Stays true only if all six faces are usable and equally wide. The width loop tests it before
  // each step, so a null source is never read. Widths are enough, since usable_face accepts
  // squares only. Five faces of 256 and one of 128 end in reset.
  bool all = true;
  // Turns false as soon as one source is the one recorded for its face. After a reset all records
  // are null, so any full set of faces builds.
  bool none_unchanged = true;
  for (int f = 0; f < 6; f++) {
    sources[f] = source_of(f);
    if (!sources[f]) all = false;
    if (sources[f] == recorded[f]) none_unchanged = false;
  }
  // The six faces of one cube are of one size.
  for (int f = 1; all && f < 6; f++)
    if (sources[f]->width != sources[0]->width) all = false;

  if (!all) {
    reset();
    return;
  }
  // A build needs six sources that all differ from the recorded ones; a single match keeps the
  // present cube.
  if (none_unchanged) build(sources);
  // Otherwise the cube map built before stays: new pixels in the same bitmaps do not rebuild it.
}

// Expects six non-null, usable sources of one size, as checked by run. The old texture is unloaded
// before the new name is stored, since storing it first would lose the old one.
void module_render_gl_build_cubemap_texture::build(const zel_bitmap* const* sources)
{
  static const GLenum targets[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                    GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                    GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
  for (int f = 0; f < 6; f++) recorded[f] = sources[f];
  texture.unload();  // a name of a cube built before is never leaked

  GLuint name = 0;
  glEnable(GL_TEXTURE_CUBE_MAP);
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_CUBE_MAP, name);
  // Rows are packed: an RGB row that is no multiple of 4 bytes must not be read past its end.
  GLint alignment = 4;
  // The unpack alignment is global GL state, so the value found here is put back after the
  // uploads. An RGB row 5 pixels wide has 15 bytes; with alignment 4 GL would step 16.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int f = 0; f < 6; f++) {
    // The internal format is GL_RGB, so a face's alpha is dropped. The call also makes the smaller
    // mipmap levels of the face.
    const zel_bitmap* b = sources[f];
    gluBuild2DMipmaps(targets[f], GL_RGB, (GLint)b->width, (GLint)b->height, (GLenum)b->format, GL_UNSIGNED_BYTE,
                      b->data);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glDisable(GL_TEXTURE_CUBE_MAP);

  texture.texture_info->gl_name = name;
  texture.texture_info->gl_target = GL_TEXTURE_CUBE_MAP;
  texture.valid = true;
  texture_out->set(&texture, 0);
  // This class sets loading_done here only, so it becomes true with the first cube built.
  loading_done = true;
}

// Forgetting the records matters as much as the unload: when the same six bitmaps become usable
// again, run would otherwise take them as unchanged and build nothing.
void module_render_gl_build_cubemap_texture::reset()
{
  for (const zel_bitmap*& r : recorded) r = nullptr;
  texture.unload();
  texture_out->set(&texture, 0);
}
