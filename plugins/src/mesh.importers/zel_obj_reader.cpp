#include "zel_obj_reader.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/zel_string.h"
#include "foundation/zel_string_helper.h"

namespace {

// Fields split on single blanks: adjacent blanks give an empty field, tabs are not separators.
void split(std::string_view text, char separator, std::vector<std::string_view>& fields)
{
  fields.clear();
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string_view field(const std::vector<std::string_view>& fields, size_t i)
{
  return i < fields.size() ? fields[i] : std::string_view();
}

// strtod and strtol as the C locale reads them.
float number(std::string_view text) { return static_cast<float>(zel_string_helper::s2d(zel_string(std::string(text).c_str()))); }
int64_t index_of(std::string_view text) { return zel_string_helper::s2i(zel_string(std::string(text).c_str())); }

struct corner {
  int64_t vertex = 0, texture = 0, normal = 0;
  bool has_texture = false, has_normal = false;
};

corner parse_corner(std::string_view text, std::vector<std::string_view>& parts)
{
  split(text, '/', parts);
  corner c;
  c.vertex = index_of(field(parts, 0));
  c.has_texture = !field(parts, 1).empty();
  c.has_normal = !field(parts, 2).empty();
  c.texture = index_of(field(parts, 1));
  c.normal = index_of(field(parts, 2));
  return c;
}

template <class T>
T lookup(const std::vector<T>& list, int64_t one_based)
{
  const int64_t i = one_based - 1;
  return i >= 0 && static_cast<uint64_t>(i) < list.size() ? list[static_cast<size_t>(i)] : T{};
}

template <class T>
void store(zel_array<T>& array, const std::vector<T>& values)
{
  array.set_used(0);
  for (const T& v : values) array.push_back(v);
}

}  // namespace

void zel_obj_read(const zel_obj_line_source& lines, const zel_obj_options& options, zel_mesh_data<float>& mesh)
{
  typedef zel_vector3<float> vec3;
  std::vector<vec3> positions, normals, vertices, vertex_normals;
  std::vector<zel_tex_coord2f> pairs, second_pairs, tex_coords;
  std::vector<zel_face3> faces;
  std::vector<int64_t> shared_faces;  // index - 1 of each corner, three a face, checked at the end
  bool texture_lines = false, normal_lines = false;
  int tex_per_vertex = 0;  // texture pairs a vertex, fixed by the first face that writes any

  std::string line;
  std::vector<std::string_view> fields, parts;
  while (lines(line)) {
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    split(text, ' ', fields);
    const std::string_view key = fields[0];
    if (key == "v") {
      positions.push_back(vec3(number(field(fields, 1)), number(field(fields, 2)), number(field(fields, 3))));
    } else if (key == "vt" && options.per_corner) {
      pairs.push_back(zel_tex_coord2f{number(field(fields, 1)), number(field(fields, 2))});
      texture_lines = true;
    } else if (key == "vt2" && options.per_corner && options.robj) {
      second_pairs.push_back(zel_tex_coord2f{number(field(fields, 1)), number(field(fields, 2))});
      texture_lines = true;
    } else if (key == "vn" && options.per_corner) {
      normals.push_back(vec3(number(field(fields, 1)), number(field(fields, 2)), number(field(fields, 3))));
      normal_lines = true;
    } else if (key == "f") {
      const corner c1 = parse_corner(field(fields, 1), parts);
      const corner c2 = parse_corner(field(fields, 2), parts);
      const corner c3 = parse_corner(field(fields, 3), parts);
      if (!options.per_corner) {
        // The corner order is reversed against the file.
        shared_faces.push_back(c3.vertex - 1);
        shared_faces.push_back(c2.vertex - 1);
        shared_faces.push_back(c1.vertex - 1);
        continue;
      }
      // A face naming a position past those read so far is left out.
      const corner* corners[3] = {&c3, &c2, &c1};  // vertices H, H + 1, H + 2
      bool known = true;
      for (const corner* c : corners)
        known = known && static_cast<uint64_t>(std::max<int64_t>(c->vertex - 1, 0)) < positions.size();
      if (!known) continue;
      const size_t h = vertices.size();
      for (const corner* c : corners) vertices.push_back(positions[static_cast<size_t>(std::max<int64_t>(c->vertex - 1, 0))]);
      if (texture_lines && c1.has_texture) {
        if (tex_per_vertex == 0) tex_per_vertex = options.robj && normal_lines ? 2 : 1;
        tex_coords.resize((h + 3) * tex_per_vertex, zel_tex_coord2f{0.0f, 0.0f});
        for (int k = 0; k < 3; ++k) {
          const corner* c = corners[k];
          tex_coords[(h + k) * tex_per_vertex] = lookup(pairs, c->texture);
          if (tex_per_vertex == 2) tex_coords[(h + k) * 2 + 1] = lookup(second_pairs, c->texture);
        }
      }
      if (normal_lines && c1.has_normal) {
        vertex_normals.resize(h + 3, vec3(0.0f, 0.0f, 0.0f));
        for (int k = 0; k < 3; ++k) vertex_normals[h + k] = lookup(normals, corners[k]->normal);
      }
      faces.push_back(zel_face3{static_cast<uint32_t>(h + 2), static_cast<uint32_t>(h + 1), static_cast<uint32_t>(h)});
    }
  }

  if (!options.per_corner) {
    vertices = positions;
    // Checked once every vertex is known; taken unsigned, so 0 and negative indices fall out.
    for (size_t f = 0; f + 2 < shared_faces.size(); f += 3) {
      bool inside = true;
      for (int k = 0; k < 3; ++k)
        inside = inside && shared_faces[f + k] >= 0 && static_cast<uint64_t>(shared_faces[f + k]) < vertices.size() &&
                 shared_faces[f + k] <= UINT32_MAX;
      if (inside)
        faces.push_back(zel_face3{static_cast<uint32_t>(shared_faces[f]), static_cast<uint32_t>(shared_faces[f + 1]),
                                  static_cast<uint32_t>(shared_faces[f + 2])});
    }
  } else {
    // No unwritten entries: the arrays cover every vertex once anything was written.
    if (!tex_coords.empty()) tex_coords.resize(vertices.size() * tex_per_vertex, zel_tex_coord2f{0.0f, 0.0f});
    if (!vertex_normals.empty()) vertex_normals.resize(vertices.size(), vec3(0.0f, 0.0f, 0.0f));
  }

  if (options.center && !vertices.empty()) {
    vec3 lo = vertices[0], hi = vertices[0];
    for (const vec3& v : vertices) {
      lo.x = std::min(lo.x, v.x), lo.y = std::min(lo.y, v.y), lo.z = std::min(lo.z, v.z);
      hi.x = std::max(hi.x, v.x), hi.y = std::max(hi.y, v.y), hi.z = std::max(hi.z, v.z);
    }
    auto offset = [](float min, float max) {
      return static_cast<float>(0.5 * (static_cast<double>(min) - max) - static_cast<double>(min));
    };
    const vec3 o(offset(lo.x, hi.x), offset(lo.y, hi.y), offset(lo.z, hi.z));
    for (vec3& v : vertices) v = vec3(v.x + o.x, v.y + o.y, v.z + o.z);
  }

  store(mesh.vertices, vertices);
  store(mesh.vertex_normals, vertex_normals);
  store(mesh.vertex_tex_coords, tex_coords);
  store(mesh.faces, faces);
}

zel_obj_line_source zel_obj_memory_lines(const std::string& text, size_t piece)
{
  auto at = std::make_shared<size_t>(0);
  const size_t limit = piece > 1 ? piece - 1 : 1;
  return [text, at, limit](std::string& line) {
    if (*at >= text.size()) return false;
    size_t end = text.find('\n', *at);
    end = end == std::string::npos ? text.size() : end + 1;
    end = std::min(end, *at + limit);
    line.assign(text, *at, end - *at);
    *at = end;
    return true;
  };
}
