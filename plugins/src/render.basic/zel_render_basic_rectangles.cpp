/*
 * Draws two kinds of rectangle in immediate-mode GL, one textured and one filled with an optional
 * outline. In both, declare_params creates the inputs with their starting values, and output reads
 * them, sets up the matrices, draws the corners and puts back the matrices it changed. The
 * textured one places itself with direct GL calls between push and pop, and takes camera-facing
 * corners from the matrix cache through billboard_corners. The filled one does its placing through
 * that cache instead.
 */
#include "zel_render_basic_rectangles.h"

#include <cmath>
#include <cstring>

#include "zel_texture/zel_texture.h"

using namespace zel_render_basic;

namespace {
// GL refuses a line width that is not positive (and raises an error); such a width leaves the
// current one in force.
void line_width_when_valid(float width)
{
  if (width > 0.0f && std::isfinite(width)) glLineWidth(width);
}
}  // namespace

// ---- textured rectangle ----

void module_render_basic_textured_rectangle::module_info(zel_module_info* info)
{
  info->identifier = "renderers;basic;textured_rectangle||renderers;examples;simple_with_texture";
  info->description =
      "Renders a textured rectangle.\n"
      "It has the following featurs:\n"
      "- facing camera (billboard)\n"
      "- variable texture aspect ratio\n"
      "- colors in center and 4 corners";
  info->in_param_spec =
      "spatial:complex{position:float3,size:float,angle:float,x_aspect_ratio:float,tex_coord_a:float3,"
      "tex_coord_b:float3,facing_camera:enum?no|yes&nc=1},color:complex{global_alpha:float,"
      "color_multiplier:float4?default_controller=controller_col,color_center:float4?default_controller="
      "controller_col,color_a:float4?default_controller=controller_col,color_b:float4?default_controller="
      "controller_col,color_c:float4?default_controller=controller_col,color_d:float4?default_controller="
      "controller_col},texture_in:texture";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_render_basic_textured_rectangle::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  global_alpha = create<ZEL_PARAM_FLOAT>(in, "global_alpha");
  global_alpha->set(1.0f, 0);
  facing_camera = create<ZEL_PARAM_INT>(in, "facing_camera");
  facing_camera->set(0, 0);
  x_aspect_ratio = create<ZEL_PARAM_FLOAT>(in, "x_aspect_ratio");
  x_aspect_ratio->set(1.0f, 0);
  size = create<ZEL_PARAM_FLOAT>(in, "size");
  size->set(1.0f, 0);
  texture_in = create<ZEL_PARAM_TEXTURE>(in, "texture_in", true, true);
  angle = create<ZEL_PARAM_FLOAT>(in, "angle");
  angle->set(0.0f, 0);
  // Holds the addresses of the members, so that the loop can store each new parameter in its own
  // field. The two arrays have to stay in the same order.
  zel_module_param_float4** colors[6] = {&color_multiplier, &color_center, &color_a, &color_b, &color_c, &color_d};
  const char* color_names[6] = {"color_multiplier", "color_center", "color_a", "color_b", "color_c", "color_d"};
  for (int i = 0; i < 6; i++) {
    *colors[i] = create<ZEL_PARAM_FLOAT4>(in, color_names[i]);
    // White is neutral, because vertex multiplies color_multiplier into each point's colour: 1 *
    // 0.5 stays 0.5, while a multiplier of 0.5 would make it 0.25.
    set_values(*colors[i], {1.0f, 1.0f, 1.0f, 1.0f});
  }
  tex_coord_a = create<ZEL_PARAM_FLOAT3>(in, "tex_coord_a");
  set_values(tex_coord_a, {0.0f, 0.0f, 0.0f});
  tex_coord_b = create<ZEL_PARAM_FLOAT3>(in, "tex_coord_b");
  set_values(tex_coord_b, {1.0f, 1.0f, 0.0f});
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  set_values(position, {0.0f, 0.0f, 0.0f});
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

// Sends one point of the fan. Colour and texture coordinate come before glVertex3f because GL
// gives a vertex the values current at that call. output must have filled multiplier by then,
// global alpha included.
void module_render_basic_textured_rectangle::vertex(zel_texture* texture, const float* color, float s, float t,
                                                     float x, float y, float z)
{
  glColor4f(multiplier[0] * color[0], multiplier[1] * color[1], multiplier[2] * color[2], multiplier[3] * color[3]);
  texture->texcoord2f(s, t);
  glVertex3f(x, y, z);
}

// Combines the directions of the projection and of the upstream model view into m, then sends two
// half-corners through it. Were m the identity, u would be (-0.5, 0.5, 0) and w (0.5, 0.5, 0), so
// the corners -2u, 2w, 2u, -2w would be (1, -1), (1, 1), (-1, 1), (-1, -1), the square of the flat
// rectangle. Opposite corners differ only in sign, so two vectors are enough.
void module_render_basic_textured_rectangle::billboard_corners(zel_gl_state* gl, zel_matrix<float>* m,
                                                                zel_vector3<float>* u, zel_vector3<float>* w)
{
  // The upstream orientation, without its translation.
  zel_matrix<float> v;
  gl->matrix_get_v(1, v.m);
  // The matrices are stored column by column: 12 to 14 hold the translation and 3, 7 and 11 the
  // bottom row. With both cleared only the 3 x 3 rotation and scale part is left.
  v[3] = v[7] = v[11] = 0.0f;
  v[12] = v[13] = v[14] = 0.0f;
  v[15] = 1.0f;

  gl->matrix_mode(0);
  // Comparing depths tells whether the push gained a level. Without one there is nothing to pop,
  // and a pop would take away an outer projection.
  const int depth_before = gl->matrix_stack_depth[0];
  gl->matrix_push();
  const bool pushed = gl->matrix_stack_depth[0] > depth_before;

  // The projection's axes, each of unit length.
  zel_matrix<float> r;
  for (int i = 0; i < 16; i++) r[i] = 0.0f;
  for (int c = 0; c < 3; c++) {
    zel_vector3<float> axis(gl->current_matrix[0][4 * c], gl->current_matrix[0][4 * c + 1],
                            gl->current_matrix[0][4 * c + 2]);
    // Unit length takes the lens scaling out and keeps the direction and sign: a column (0.75, 0,
    // 0) becomes (1, 0, 0), and a perspective's third column, negative in z, becomes (0, 0, -1).
    axis.normalize();
    r[4 * c] = axis.x;
    r[4 * c + 1] = axis.y;
    r[4 * c + 2] = axis.z;
  }
  r[15] = 1.0f;
  for (int c = 0; c < 3; c++) {
    zel_vector3<float> axis(v[4 * c], v[4 * c + 1], v[4 * c + 2]);
    axis.normalize();
    v[4 * c] = axis.x;
    v[4 * c + 1] = axis.y;
    v[4 * c + 2] = axis.z;
  }

  if (pushed) {
    // Builds r * v on the pushed level. The result has to be read before the pop, which brings the
    // real projection back.
    gl->matrix_load_identity();
    gl->matrix_mult_f(r.m);
    gl->matrix_mult_f(v.m);
    gl->matrix_get_v(0, m->m);
    gl->matrix_pop();
  } else {
    // The projection stack is full: the same product, worked out beside the cache so that
    // neither its projection nor GL's has to be given up.
    zel_gl_state::matrix_product(m->m, v.m, r.m);
  }
  // The caller pops the model view with a plain glPopMatrix, which acts on the selected stack, so
  // the projection must not stay selected.
  gl->matrix_mode(1);

  *u = m->multiply_vector(zel_vector3<float>(-0.5f, 0.5f, 0.0f));
  *w = m->multiply_vector(zel_vector3<float>(0.5f, 0.5f, 0.0f));
}

void module_render_basic_textured_rectangle::output(zel_module_param_abs*)
{
  zel_texture* texture =
      (texture_in && texture_in->valid && texture_in->value_current) ? texture_in->value_current[0] : nullptr;
  if (!texture || !texture->valid) {
    set_render(render_out, 0);
    return;
  }

  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  if (texture->transform_obj) texture->transform_obj->transform();

  float pos[3];
  floats(position, pos, 3);
  const float s = first(size, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // GL applies the last call to the points first: they are scaled, then turned about z, then
  // moved. angle counts turns, so 0.25 gives 90 degrees.
  glTranslatef(pos[0], pos[1], pos[2]);
  glRotatef(first(angle, 0.0f) * 360.0f, 0.0f, 0.0f, 1.0f);
  glScalef(s * first(x_aspect_ratio, 0.0f), s, s);

  texture->bind();

  floats(color_multiplier, multiplier, 4);
  multiplier[3] *= first(global_alpha, 0.0f);
  float ta[3], tb[3];
  floats(tex_coord_a, ta, 3);
  floats(tex_coord_b, tb, 3);
  corner_a[0] = ta[0];
  corner_a[1] = ta[1];
  corner_b[0] = tb[0];
  corner_b[1] = tb[1];
  const float* A = corner_a;
  const float* B = corner_b;
  // Texture coordinate of the centre point, midway between the two corners: 0.2 and 0.8 give 0.3 +
  // 0.2 = 0.5.
  const float cs = (B[0] - A[0]) * 0.5f + A[0];
  const float ct = (B[1] - A[1]) * 0.5f + A[1];

  float k_center[4], k_a[4], k_b[4], k_c[4], k_d[4];
  floats(color_center, k_center, 4);
  floats(color_a, k_a, 4);
  floats(color_b, k_b, 4);
  floats(color_c, k_c, 4);
  floats(color_d, k_d, 4);

  if (first(facing_camera, 0) == 0) {
    // The fan goes round the centre, and its first corner comes again at the end to close the
    // fourth triangle.
    glBegin(GL_TRIANGLE_FAN);
    vertex(texture, k_center, cs, ct, 0.0f, 0.0f, 0.0f);
    vertex(texture, k_a, A[0], A[1], -1.0f, -1.0f, 0.0f);
    vertex(texture, k_b, A[0], B[1], -1.0f, 1.0f, 0.0f);
    vertex(texture, k_c, B[0], B[1], 1.0f, 1.0f, 0.0f);
    vertex(texture, k_d, B[0], A[1], 1.0f, -1.0f, 0.0f);
    vertex(texture, k_a, A[0], A[1], -1.0f, -1.0f, 0.0f);
    glEnd();
  } else {
    // Has to run before glBegin, as GL accepts no matrix calls between glBegin and glEnd. The
    // translate, rotate and scale above went straight to GL, so the cache read here still holds
    // the upstream model view.
    billboard_corners(&zel_gl_state::instance, &billboard, &half_u, &half_w);
    const zel_vector3<float>& u = half_u;
    const zel_vector3<float>& w = half_w;
    glBegin(GL_TRIANGLE_FAN);
    vertex(texture, k_center, cs, ct, 0.0f, 0.0f, 0.0f);
    vertex(texture, k_a, A[0], B[1], -2.0f * u.x, -2.0f * u.y, -2.0f * u.z);
    vertex(texture, k_b, A[0], A[1], 2.0f * w.x, 2.0f * w.y, 2.0f * w.z);
    vertex(texture, k_c, B[0], A[1], 2.0f * u.x, 2.0f * u.y, 2.0f * u.z);
    vertex(texture, k_d, B[0], B[1], -2.0f * w.x, -2.0f * w.y, -2.0f * w.z);
    vertex(texture, k_a, A[0], B[1], -2.0f * u.x, -2.0f * u.y, -2.0f * u.z);
    glEnd();
  }

  texture->_bind();
  // The model view is still the selected stack, so it is popped first and the texture matrix
  // second. The model view mode is selected again for whatever draws next.
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  set_render(render_out, 1);
}

// ---- colored rectangle ----

void module_render_basic_colored_rectangle::module_info(zel_module_info* info)
{
  info->identifier = "renderers;basic;colored_rectangle||renderers;examples;simple";
  info->description =
      "Renders a filled rectangle\n"
      "with optional border.\n"
      "Supports size (x+y), rotating around an axis,\n"
      "position and color (rgba).";
  info->in_param_spec =
      "spatial:complex{position:float3,angle:float,rotation_axis:float3,size:float3},border:complex{border_enable:"
      "enum?no|yes,border_width:float,border_color:float4?default_controller=controller_col},color:float4?"
      "default_controller=controller_col";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_render_basic_colored_rectangle::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  set_values(position, {0.0f, 0.0f, 0.0f});
  size = create<ZEL_PARAM_FLOAT3>(in, "size");
  set_values(size, {1.0f, 0.3f});
  angle = create<ZEL_PARAM_FLOAT>(in, "angle");
  angle->set(0.0f, 0);
  border_enable = create<ZEL_PARAM_INT>(in, "border_enable");
  border_enable->set(0, 0);
  border_width = create<ZEL_PARAM_FLOAT>(in, "border_width");
  border_width->set(1.5f, 0);
  border_color = create<ZEL_PARAM_FLOAT4>(in, "border_color");
  set_values(border_color, {0.0f, 0.0f, 0.0f, 1.0f});
  rotation_axis = create<ZEL_PARAM_FLOAT3>(in, "rotation_axis");
  set_values(rotation_axis, {1.0f, 1.0f, 0.0f});
  color = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_values(color, {1.0f, 1.0f, 1.0f, 1.0f});
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  gl_state = &zel_gl_state::instance;
}

void module_render_basic_colored_rectangle::output(zel_module_param_abs*)
{
  zel_gl_state* gl = gl_state ? gl_state : &zel_gl_state::instance;
  // A copy is kept instead of a push, so no level of the matrix stack is used. It has to be taken
  // before the translate below, and matrix_restore puts it back at the end.
  gl->matrix_get_v(1, saved_modelview.m);
  gl->matrix_mode(1);

  float pos[3], axis[3], sz[3], col[4];
  floats(position, pos, 3);
  floats(rotation_axis, axis, 3);
  floats(size, sz, 3);
  floats(color, col, 4);
  gl->matrix_translate_f(pos[0], pos[1], pos[2]);
  // A zero axis turns nothing (the cache's rotation treats it as GL does).
  gl->matrix_rotate_f(first(angle, 0.0f) * 360.0f, axis[0], axis[1], axis[2]);
  gl->matrix_scale_f(sz[0], sz[1], sz[2]);

  glColor4f(col[0], col[1], col[2], col[3]);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-1.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(1.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glEnd();

  if (first(border_enable, 0) != 0) {
    float bc[4];
    floats(border_color, bc, 4);
    glEnable(GL_LINE_SMOOTH);
    line_width_when_valid(first(border_width, 0.0f));
    // The strip repeats its first corner to close the outline. It shares the fill's matrix, but
    // its width is in pixels and does not grow with size.
    glBegin(GL_LINE_STRIP);
    glColor4f(bc[0], bc[1], bc[2], bc[3]);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glEnd();
  }

  gl->matrix_restore(saved_modelview.m);
  set_render(render_out, 1);
  loading_done = true;
}
