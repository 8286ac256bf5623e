#include "zel_mesh_render_zsort.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "zel_texture/zel_texture.h"

using namespace zel_mesh_render;

void zel_mesh_render_sort_by_depth(face_depth_item* items, uint64_t count)
{
  // std::sort is O(n log n) with a bounded stack on every input, also on faces already in depth
  // order; NaN is made the smallest key first, since it would break the comparison's ordering.
  for (uint64_t i = 0; i < count; i++)
    if (std::isnan(items[i].depth)) items[i].depth = -std::numeric_limits<double>::infinity();
  std::sort(items, items + count, [](const face_depth_item& a, const face_depth_item& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.face < b.face;
  });
}

void module_mesh_render_zsort::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;mesh_transparency_render";
  info->in_param_spec = "tex_a:texture,mesh_in:mesh,vertex_colors:enum?no|yes";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_mesh_render_zsort::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  tex_a = create<ZEL_PARAM_TEXTURE>(in, "tex_a");
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  vertex_colors = create<ZEL_PARAM_INT>(in, "vertex_colors");
  vertex_colors->set(0, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

void module_mesh_render_zsort::output(zel_module_param_abs*)
{
  texture = texture_input(tex_a);
  mesh = mesh_input(mesh_in);
  if (!mesh || !mesh->data || readable(mesh->data->faces) == 0) {
    mesh = nullptr;
    return;
  }
  const zel_mesh_data<float>& d = *mesh->data;
  const uint64_t vn = readable(d.vertices), fn = readable(d.faces);

  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // The third row of K = P x M (column-major: element r + 4c).
  float k[3];
  for (int c = 0; c < 3; c++) {
    float s = 0.0f;
    for (int j = 0; j < 4; j++) s += projection[2 + 4 * j] * modelview[j + 4 * c];
    k[c] = s;
  }

  // The mesh's own centres are used when there is one for every face; otherwise the corner sums
  // are computed here (the input mesh is never written).
  const zel_vector3<float>* c = nullptr;
  if (readable(d.face_centers) == fn) {
    c = d.face_centers.elements;
  } else {
    centres.resize(fn);
    for (uint64_t i = 0; i < fn; i++) {
      const zel_face3& f = d.faces.elements[i];
      if (f.a >= vn || f.b >= vn || f.c >= vn) {
        centres[i] = zel_vector3<float>(0, 0, 0);
        continue;
      }
      const zel_vector3<float>&a = d.vertices.elements[f.a], &b = d.vertices.elements[f.b],
                            &e = d.vertices.elements[f.c];
      centres[i] = zel_vector3<float>(a.x + b.x + e.x, a.y + b.y + e.y, a.z + b.z + e.z);
    }
    c = centres.data();
  }

  // Faces naming a vertex the mesh lacks are left out: GL would read past the vertex array.
  sort_array.clear();
  // Three indices a face must fit in one GLsizei count.
  const uint64_t limit = fn < (uint64_t)(INT32_MAX / 3) ? fn : (uint64_t)(INT32_MAX / 3);
  for (uint64_t i = 0; i < limit; i++) {
    const zel_face3& f = d.faces.elements[i];
    if (f.a >= vn || f.b >= vn || f.c >= vn) continue;
    const float depth = k[0] * c[i].x + k[1] * c[i].y + k[2] * c[i].z;
    sort_array.push_back(face_depth_item{(double)depth, (int32_t)i});
  }
  zel_mesh_render_sort_by_depth(sort_array.data(), sort_array.size());
  sorted_faces.clear();
  for (const face_depth_item& item : sort_array) sorted_faces.push_back(d.faces.elements[item.face]);

  const bool colour_material = int_input(vertex_colors) != 0;
  if (colour_material) glEnable(GL_COLOR_MATERIAL);
  if (texture) {
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    if (texture->transform_obj) texture->transform_obj->transform();
    texture->bind();
  }
  // An optional array is read for every vertex, so it takes part only when it has one for each.
  color_array = readable(d.vertex_colors) >= vn && readable(d.vertex_colors) > 0;
  normal_array = readable(d.vertex_normals) >= vn && readable(d.vertex_normals) > 0;
  tex_coord_array = readable(d.vertex_tex_coords) >= vn && readable(d.vertex_tex_coords) > 0;
  if (color_array) {
    glColorPointer(4, GL_FLOAT, 0, d.vertex_colors.elements);
    glEnableClientState(GL_COLOR_ARRAY);
  }
  if (normal_array) {
    glNormalPointer(GL_FLOAT, 0, d.vertex_normals.elements);
    glEnableClientState(GL_NORMAL_ARRAY);
  }
  if (tex_coord_array) {
    glTexCoordPointer(2, GL_FLOAT, 0, d.vertex_tex_coords.elements);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glVertexPointer(3, GL_FLOAT, 0, d.vertices.elements);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (!sorted_faces.empty())
    glDrawElements(GL_TRIANGLES, (GLsizei)(3 * sorted_faces.size()), GL_UNSIGNED_INT, sorted_faces.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  if (normal_array) glDisableClientState(GL_NORMAL_ARRAY);
  if (tex_coord_array) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (color_array) glDisableClientState(GL_COLOR_ARRAY);

  if (texture) texture->_bind();
  if (colour_material) glDisable(GL_COLOR_MATERIAL);
  if (texture) {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
  }
  set_render(render_out, 1);
}
