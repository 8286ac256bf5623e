/*
 * Draws a mesh's vertices as lines in immediate mode or as points from a client-side vertex array.
 * Both output methods save the current line width or point size, apply the input's value if GL
 * would accept it, draw, and put the saved value back. The helpers at the top turn inputs without
 * a value into fixed fallbacks, so the drawing code needs no null checks on colours and sizes.
 */
#include "zel_mesh_render_points.h"

#include <climits>
#include <cmath>

using namespace zel_mesh_render;

namespace {

// Fills all four components in every case; an input without a value gives 0, 0, 0, 0.
void float4(const zel_module_param_float4* p, float* out)
{
  for (int i = 0; i < 4; i++) out[i] = (p && p->value_current) ? p->value_current[i] : 0.0f;
}

float float1(const zel_module_param_float* p, float fallback)
{
  return (p && p->value_current) ? p->value_current[0] : fallback;
}

// GL refuses a size that is not positive (with an error) and keeps its own; so does this.
bool usable_size(float v) { return v > 0.0f && std::isfinite(v); }

}  // namespace

// ---- lines ----

void module_mesh_render_line::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;mesh_line_render";
  info->description =
      "Draws lines between points in a mesh.\nFaces data is ignored.\nIf vertex colors are undefined you\ncan override "
      "the colors - then the\n[base_color_add] parameter is ignored.";
  // The complex groups only nest the names in this spec; declare_params creates each member by its
  // plain name, such as "line_width", so the two have to agree.
  info->in_param_spec =
      "mesh_in:mesh,base_options:complex{line_width:float,override_base_color:enum?no|yes,base_color:float4,base_"
      "color_add:float4},center_options:complex{each_to_center:enum?no|yes,center_color:float4,center_color_add:"
      "float4}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_mesh_render_line::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  override_base_color = create<ZEL_PARAM_INT>(in, "override_base_color");
  override_base_color->set(0, 0);
  line_width = create<ZEL_PARAM_FLOAT>(in, "line_width");
  line_width->set(1.0f, 0);
  base_color = create<ZEL_PARAM_FLOAT4>(in, "base_color");
  set_values(base_color, {1.0f, 1.0f, 1.0f, 1.0f});
  base_color_add = create<ZEL_PARAM_FLOAT4>(in, "base_color_add");
  set_values(base_color_add, {0.0f, 0.0f, 0.0f, 0.0f});
  center_color = create<ZEL_PARAM_FLOAT4>(in, "center_color");
  set_values(center_color, {1.0f, 1.0f, 1.0f, 1.0f});
  center_color_add = create<ZEL_PARAM_FLOAT4>(in, "center_color_add");
  set_values(center_color_add, {0.0f, 0.0f, 0.0f, 0.0f});
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  each_to_center = create<ZEL_PARAM_INT>(in, "each_to_center");
  each_to_center->set(0, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  loading_done = true;
}

void module_mesh_render_line::output(zel_module_param_abs*)
{
  // Read before the width is changed, because both ways out of this method put it back.
  glGetFloatv(GL_LINE_WIDTH, &line_width_before);
  const float width = float1(line_width, 1.0f);
  if (usable_size(width)) glLineWidth(width);
  glEnable(GL_LINE_SMOOTH);

  mesh = mesh_input(mesh_in);
  if (!mesh || !mesh->data) {
    mesh = nullptr;
    glLineWidth(line_width_before);
    return;
  }
  float b[4], ba[4], c[4], ca[4];
  float4(base_color, b);
  float4(base_color_add, ba);
  float4(center_color, c);
  float4(center_color_add, ca);
  // The sums are not clamped here: 0.5 with an addition of 0.25 gives 0.75. The base sum is used
  // only when the override is on, the centre sum only for spokes.
  for (int i = 0; i < 4; i++) {
    b[i] += ba[i];
    c[i] += ca[i];
  }
  const zel_mesh_data<float>& d = *mesh->data;
  const uint64_t n = readable(d.vertices), colours = readable(d.vertex_colors);
  const bool override_colour = int_input(override_base_color) != 0;
  if (int_input(each_to_center) != 0) {
    glBegin(GL_LINES);
    for (uint64_t i = 0; i < n; i++) {
      // Set again for every spoke, since the far end of the previous one may have changed GL's
      // current colour. The spokes start at the mesh's coordinate origin, not at a computed
      // centre.
      glColor4f(c[0], c[1], c[2], c[3]);
      glVertex3f(0.0f, 0.0f, 0.0f);
      if (override_colour) {
        glColor4f(b[0], b[1], b[2], b[3]);
      } else if (i < colours) {
        // A vertex beyond the last vertex colour skips this and keeps the centre colour, so its
        // whole spoke has one colour.
        const zel_color<float>& k = d.vertex_colors.elements[i];
        glColor4f(k.r, k.g, k.b, k.a);
      }
      const zel_vector3<float>& v = d.vertices.elements[i];
      glVertex3f(v.x, v.y, v.z);
    }
  } else {
    // A strip of n vertices has n - 1 segments, so a single vertex draws nothing.
    glBegin(GL_LINE_STRIP);
    // Once is enough, because GL keeps the current colour for all the vertices that follow.
    if (override_colour) glColor4f(b[0], b[1], b[2], b[3]);
    for (uint64_t i = 0; i < n; i++) {
      // Vertices beyond the colour array keep the last colour set: with 3 vertices and 2 colours
      // the third is drawn in the second's colour.
      if (!override_colour && i < colours) {
        const zel_color<float>& k = d.vertex_colors.elements[i];
        glColor4f(k.r, k.g, k.b, k.a);
      }
      const zel_vector3<float>& v = d.vertices.elements[i];
      glVertex3f(v.x, v.y, v.z);
    }
  }
  glEnd();
  glLineWidth(line_width_before);
  set_render(render_out, 1);
}

// ---- dots ----

void module_mesh_render_dots::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;mesh_dot_render";
  info->description = "Renders a dot at each vertex in the mesh.";
  info->in_param_spec = "mesh_in:mesh,base_color:float4,dot_size:float";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_mesh_render_dots::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  base_color = create<ZEL_PARAM_FLOAT4>(in, "base_color");
  set_values(base_color, {1.0f, 1.0f, 1.0f, 1.0f});
  dot_size = create<ZEL_PARAM_FLOAT>(in, "dot_size");
  dot_size->set(1.0f, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  loading_done = true;
  gl_state = &zel_gl_state::instance;
}

void module_mesh_render_dots::output(zel_module_param_abs*)
{
  zel_gl_state* gs = gl_state ? gl_state : &zel_gl_state::instance;
  // Point size is read and written through the zel_gl_state object here, not by direct GL calls as
  // the line width is above.
  point_size_before = gs->point_size_get();
  const float size = float1(dot_size, 1.0f);
  if (usable_size(size)) gs->point_size_set(size);
  glEnable(GL_POINT_SMOOTH);

  mesh = mesh_input(mesh_in);
  // An empty vertex array is treated like a missing mesh, so GL is never given a null array
  // pointer to draw from.
  if (mesh && mesh->data && readable(mesh->data->vertices) > 0) {
    float b[4];
    float4(base_color, b);
    glColor4f(b[0], b[1], b[2], b[3]);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The stride of 12 bytes is three 4-byte floats, so the vertices must lie packed with no
    // padding. The elements must stay in place until glDrawArrays has returned.
    glVertexPointer(3, GL_FLOAT, 12, mesh->data->vertices.elements);
    const uint64_t n = readable(mesh->data->vertices);
    // GLsizei is a signed 32-bit count, so a larger n is cut to INT32_MAX instead of turning
    // negative.
    glDrawArrays(GL_POINTS, 0, (GLsizei)(n < (uint64_t)INT32_MAX ? n : (uint64_t)INT32_MAX));
    glDisableClientState(GL_VERTEX_ARRAY);
  } else {
    mesh = nullptr;
  }
  // Reached with or without a mesh, so the size is put back in both cases; render_out is then set
  // as well, whereas the line renderer leaves it alone when it has no mesh.
  gs->point_size_set(point_size_before);
  set_render(render_out, 1);
}
