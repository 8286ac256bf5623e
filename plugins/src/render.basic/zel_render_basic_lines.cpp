/*
 * Draws three kinds of line in immediate mode: a two-point line with a colour at each end, and two
 * strips that spread a float array evenly over x from -1 to 1. The strips share one helper and
 * depend on its order: samples reports absent data through render_out, the x positions are brought
 * to the sample count, place pushes a matrix, set_line_width runs before glBegin, and finish
 * closes the primitive and pops that matrix. The oscilloscope plots a sample as height, the colour
 * line as a blend of two colours.
 */
#include "zel_render_basic_lines.h"

#include <GL/glew.h>

#include <cmath>
#include <new>

using namespace zel_render_basic;

// ---- line ----

void module_render_line::module_info(zel_module_info* info)
{
  info->identifier = "renderers;basic;render_line";
  info->description = "Renders a line\nwith width and start/stop color.";
  info->in_param_spec =
      "spatial:complex{point_a:float3,point_b:float3,color_a:float4?default_controller=controller_col,color_b:"
      "float4?default_controller=controller_col,width:float}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_render_line::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  point_a = create<ZEL_PARAM_FLOAT3>(in, "point_a");
  set_values(point_a, {0.0f, 0.0f, 0.0f});
  point_b = create<ZEL_PARAM_FLOAT3>(in, "point_b");
  set_values(point_b, {1.0f, 0.0f, 0.0f});
  color_a = create<ZEL_PARAM_FLOAT4>(in, "color_a");
  set_values(color_a, {1.0f, 1.0f, 1.0f, 1.0f});
  color_b = create<ZEL_PARAM_FLOAT4>(in, "color_b");
  set_values(color_b, {1.0f, 1.0f, 1.0f, 0.0f});
  width = create<ZEL_PARAM_FLOAT>(in, "width");
  width->set(1.0f, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

void module_render_line::output(zel_module_param_abs*)
{
  float a[3], b[3], ca[4], cb[4];
  floats(point_a, a, 3);
  floats(point_b, b, 3);
  floats(color_a, ca, 4);
  floats(color_b, cb, 4);
  glBegin(GL_LINES);
  // GL stores the current colour with each vertex, so each glColor4f must precede its vertex.
  // Under smooth shading the line runs from color_a to color_b, whose default alpha is 0.
  glColor4f(ca[0], ca[1], ca[2], ca[3]);
  glVertex3f(a[0], a[1], a[2]);
  glColor4f(cb[0], cb[1], cb[2], cb[3]);
  glVertex3f(b[0], b[1], b[2]);
  glEnd();
  set_render(render_out, 1);
  loading_done = true;
}

// ---- x positions ----

bool zel_render_basic_x_positions::update(uint64_t n)
{
  // The positions depend on the count alone, so an unchanged count needs no work.
  if (x.size() == n) return true;
  x.set_used(0);
  if (n == 0) return true;
  try {
    x.allocate(n - 1);  // used becomes n
  } catch (const std::bad_alloc&) {
    // The empty array differs from the wanted count, so the next call tries again.
    x.set_used(0);
    return false;
  }
  float* out = x.elements;
  if (n == 1) {
    // 2 / (n - 1) has no value for a single sample; it sits in the middle.
    out[0] = 0.0f;
    return true;
  }
  // The ends land on -1 and 1: for n = 5 the step is 0.5 and the positions are -1, -0.5, 0, 0.5
  // and 1.
  const float step = 2.0f / (float)(n - 1);
  for (uint64_t i = 0; i < n; i++) out[i] = (float)i * step - 1.0f;
  return true;
}

// ---- what both line strips share ----

void zel_render_basic_strip::declare(zel_module_param_list& in, float default_angle)
{
  data_in = create<ZEL_PARAM_FLOAT_ARRAY>(in, "data_in");
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  set_values(position, {0.0f, 0.0f, 0.0f});
  size = create<ZEL_PARAM_FLOAT3>(in, "size");
  // z gets no default here; the strips' vertices have z = 0, so the z scale does not move them.
  set_values(size, {1.0f, 1.0f});
  angle = create<ZEL_PARAM_FLOAT>(in, "angle");
  angle->set(default_angle, 0);
  line_width = create<ZEL_PARAM_FLOAT>(in, "line_width");
  line_width->set(2.0f, 0);
  rotation_axis = create<ZEL_PARAM_FLOAT3>(in, "rotation_axis");
  set_values(rotation_axis, {1.0f, 1.0f, 0.0f});
}

void zel_render_basic_strip::declare_output(zel_module_param_list& out)
{
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

// Returns the input's own array, or nullptr after setting render_out to 0, so a caller can simply
// return. The array may still be empty, which callers handle through sample_count.
zel_array<float>* zel_render_basic_strip::samples()
{
  if (!data_in || !data_in->valid || !data_in->value_current) {
    data = nullptr;
    set_render(render_out, 0);
    return nullptr;
  }
  data = &data_in->value_current[0];
  if (!data->array) {
    set_render(render_out, 0);
    return nullptr;
  }
  return data->array;
}

void zel_render_basic_strip::place()
{
  float pos[3], axis[3], sz[3];
  floats(position, pos, 3);
  floats(rotation_axis, axis, 3);
  floats(size, sz, 3);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glEnable(GL_LINE_SMOOTH);
  // GL applies these calls to a vertex in reverse: scale, rotation, then translation. The angle
  // counts whole turns, so 0.25 becomes 90 degrees.
  glTranslatef(pos[0], pos[1], pos[2]);
  glRotatef(first(angle, 0.0f) * 360.0f, axis[0], axis[1], axis[2]);
  glScalef(sz[0], sz[1], sz[2]);
}

void zel_render_basic_strip::set_line_width()
{
  // GL refuses a width that is not positive (with an error); the current one then stays.
  const float width = first(line_width, 0.0f);
  if (width > 0.0f && std::isfinite(width)) glLineWidth(width);
}

// Must follow place and a glBegin. glEnd comes first because GL rejects glPopMatrix inside a
// primitive.
void zel_render_basic_strip::finish()
{
  glEnd();
  glPopMatrix();
}

namespace {
// Only elements below both counts exist.
uint64_t sample_count(const zel_array<float>* a)
{
  return a->used < a->allocated ? a->used : a->allocated;
}
}  // namespace

// ---- oscilloscope ----

void module_render_basic_oscilloscope::module_info(zel_module_info* info)
{
  info->identifier = "renderers;oscilloscopes;simple_oscilloscope";
  info->in_param_spec =
      "data_in:float_array,spatial:complex{position:float3,angle:float?smooth=2,rotation_axis:float3,size:float3},"
      "color:float4,line_width:float";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_render_basic_oscilloscope::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  strip.declare(in, 0.0f);
  color = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_values(color, {1.0f, 1.0f, 1.0f, 1.0f});
  strip.declare_output(out);
}

void module_render_basic_oscilloscope::output(zel_module_param_abs*)
{
  loading_done = true;
  zel_array<float>* a = strip.samples();
  if (!a) return;
  const uint64_t n = sample_count(a);
  // An empty array counts as rendered: nothing is drawn, yet render_out becomes 1.
  if (n == 0) {
    set_render(strip.render_out, 1);
    return;
  }
  if (!strip.positions.update(n)) {
    set_render(strip.render_out, 0);
    return;
  }
  float col[4];
  floats(color, col, 4);
  // From here on an early return would leave the pushed matrix on the stack, so the checks come
  // before it.
  strip.place();
  glColor4f(col[0], col[1], col[2], col[3]);
  strip.set_line_width();
  glBegin(GL_LINE_STRIP);
  const float* x = strip.positions.x.elements;
  const float* v = a->elements;
  for (uint64_t i = 0; i < n; i++) glVertex2f(x[i], v[i]);
  strip.finish();
  set_render(strip.render_out, 1);
}

// ---- colour line ----

void module_render_basic_simple_colorline::module_info(zel_module_info* info)
{
  info->identifier = "renderers;oscilloscopes;simple_colorline";
  info->in_param_spec =
      "data_in:float_array,spatial:complex{position:float3,angle:float?smooth=2,rotation_axis:float3,size:float3},"
      "color_a:float4,color_b:float4,line_width:float";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_render_basic_simple_colorline::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  // Not loaded until it has drawn data once.
  loading_done = false;
  // Half a turn about the default axis (1, 1, 0) maps (x, 0) to (0, x), so the line stands upright
  // unless the parameters change.
  strip.declare(in, 0.5f);
  color_a = create<ZEL_PARAM_FLOAT4>(in, "color_a");
  set_values(color_a, {1.0f, 1.0f, 1.0f, 1.0f});
  color_b = create<ZEL_PARAM_FLOAT4>(in, "color_b");
  set_values(color_b, {0.5f, 0.5f, 0.0f, 0.0f});
  strip.declare_output(out);
}

void module_render_basic_simple_colorline::output(zel_module_param_abs*)
{
  zel_array<float>* a = strip.samples();
  if (!a) return;
  const uint64_t n = sample_count(a);
  // Unlike in the oscilloscope, an empty array leaves render_out and loading_done as they were.
  if (n == 0) return;
  if (!strip.positions.update(n)) {
    set_render(strip.render_out, 0);
    return;
  }
  float ca[4], cb[4];
  floats(color_a, ca, 4);
  floats(color_b, cb, 4);
  strip.place();
  strip.set_line_width();
  glBegin(GL_LINE_STRIP);
  const float* x = strip.positions.x.elements;
  const float* s = a->elements;
  for (uint64_t i = 0; i < n; i++) {
    // The raw sample is the blend factor: outside 0 .. 1 it extrapolates.
    const float v = s[i];
    const float u = 1.0f - v;
    // A sample of 1 gives color_a and 0 gives color_b; 0.25 with the default colours gives 0.625
    // for red and green, and 0.25 for blue and alpha.
    glColor4f(ca[0] * v + cb[0] * u, ca[1] * v + cb[1] * u, ca[2] * v + cb[2] * u, ca[3] * v + cb[3] * u);
    glVertex2f(x[i], 0.0f);
  }
  strip.finish();
  loading_done = true;
  set_render(strip.render_out, 1);
}
