/*
 * Prints the index of each mesh vertex that lies strictly inside a box, as text placed by the
 * vertex's position, up to an optional last index. declare_params loads the bitmap font, which the
 * module owns until its destructor; output reads the box, size, colour and limit anew in each call
 * and walks the vertices in index order.
 */
#include "zel_mesh_render_face_id.h"

#include <cmath>
#include <cstdio>

#include "zelfst/zelf.h"

using namespace zel_mesh_render;

#ifndef ZELU_SYSTEM_DATA_PATH
// Must be a string literal, since font_folder joins it to "/fonts/" by literal concatenation.
#define ZELU_SYSTEM_DATA_PATH "/usr/share/zelu"
#endif

zel_string module_mesh_render_face_id::font_folder(ZELU_SYSTEM_DATA_PATH "/fonts/");

uint64_t zel_mesh_render_id_limit(float max_id)
{
  if (!(max_id > 0.0f)) return 0;  // also a value that is not a number
  // From 2^64 upwards the cast below would be undefined. Under that it cuts the fraction: 2.9
  // gives 2, and 0.5 gives 0, which output takes as no limit.
  if (max_id >= 18446744073709551616.0f) return UINT64_MAX;
  return (uint64_t)max_id;
}

module_mesh_render_face_id::~module_mesh_render_face_id()
{
  delete font;
}

void module_mesh_render_face_id::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;mesh_face_id_render";
  info->description = "";
  info->in_param_spec =
      "mesh_in:mesh,base_color:float4,font_size:float,min_box:float3,max_box:float3,font_align:float,max_id:float";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_mesh_render_face_id::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  base_color = create<ZEL_PARAM_FLOAT4>(in, "base_color");
  set_values(base_color, {1.0f, 1.0f, 1.0f, 1.0f});
  min_box = create<ZEL_PARAM_FLOAT3>(in, "min_box");
  set_values(min_box, {-1.0f, -1.0f, -1.0f});
  max_box = create<ZEL_PARAM_FLOAT3>(in, "max_box");
  set_values(max_box, {1.0f, 1.0f, 1.0f});
  font_size = create<ZEL_PARAM_FLOAT>(in, "font_size");
  font_size->set(1.0f, 0);
  font_align = create<ZEL_PARAM_FLOAT>(in, "font_align");
  max_id = create<ZEL_PARAM_FLOAT>(in, "max_id");
  max_id->set(-1.0f, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(1, 0);
  loading_done = true;
  // Frees the font of an earlier declare_params call; on the first call the pointer is null and
  // delete does nothing.
  delete font;
  font = new zel_font;
  zelf fs;
  font->load(font_folder + "font-ascii.png", &fs);
}

void module_mesh_render_face_id::output(zel_module_param_abs*)
{
  mesh = mesh_input(mesh_in);
  if (!mesh || !mesh->data) {
    mesh = nullptr;
    return;
  }
  // An input without a value reads as 0, so with both corners missing lo equals hi and no vertex
  // passes the box test.
  auto f3 = [](const zel_module_param_float3* p, int i) { return (p && p->value_current) ? p->value_current[i] : 0.0f; };
  auto f1 = [](const zel_module_param_float* p) { return (p && p->value_current) ? p->value_current[0] : 0.0f; };
  const float lo[3] = {f3(min_box, 0), f3(min_box, 1), f3(min_box, 2)};
  const float hi[3] = {f3(max_box, 0), f3(max_box, 1), f3(max_box, 2)};
  const float size = f1(font_size) * 0.007f;
  if (font) font->alignment = f1(font_align);
  float colour[4] = {0, 0, 0, 0};
  if (base_color && base_color->value_current)
    for (int i = 0; i < 4; i++) colour[i] = base_color->value_current[i];
  glColor4f(colour[0], colour[1], colour[2], colour[3]);

  const uint64_t limit = zel_mesh_render_id_limit(f1(max_id));
  const zel_mesh_data<float>& d = *mesh->data;
  const uint64_t n = readable(d.vertices);
  for (uint64_t i = 0; i < n; i++) {
    const zel_vector3<float>& v = d.vertices.elements[i];
    // Strict on both sides: with the default box a vertex at x = 1.0 is left out, as is one with a
    // NaN coordinate.
    if (!(lo[0] < v.x && v.x < hi[0] && lo[1] < v.y && v.y < hi[1] && lo[2] < v.z && v.z < hi[2])) continue;
    // The limit itself is still printed: a max_id of 2 allows 0, 1 and 2. Indices only rise, so no
    // later vertex could qualify.
    if (limit != 0 && i > limit) return;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", (int32_t)(uint32_t)i);
    if (font) font->print(v, zel_string(text), size, zel_string());
  }
  set_render(render_out, 1);
}
