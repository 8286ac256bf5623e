#include "zel_obj_reader.h"

#include <algorithm>
#include <cstdint>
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

namespace {

// The lists of a read, grown only with the guard's leave: what they hold is their capacity.
class read_lists {
 public:
  explicit read_lists(const zel_mesh_read_guard& guard) : guard_(guard) {}

  // Makes room for `more` elements beyond the list's size; false when the guard refuses.
  template <class T>
  bool room(std::vector<T>& list, size_t more)
  {
    const size_t needed = list.size() + more;
    if (needed <= list.capacity()) return true;
    size_t capacity = list.capacity() * 2;
    if (capacity < needed) capacity = needed;
    if (capacity < 64) capacity = 64;
    const uint64_t held = held_ + (capacity - list.capacity()) * sizeof(T);
    if (!guard_.allow_reading(held)) return false;
    list.reserve(capacity);
    held_ = held;
    return true;
  }
  template <class T>
  bool push(std::vector<T>& list, const T& value)
  {
    if (!room(list, 1)) return false;
    list.push_back(value);
    return true;
  }
  // Grows a list to n elements, new ones zero.
  template <class T>
  bool grow_to(std::vector<T>& list, size_t n)
  {
    if (n <= list.size()) return true;
    if (!room(list, n - list.size())) return false;
    list.resize(n, T{});
    return true;
  }

 private:
  const zel_mesh_read_guard& guard_;
  uint64_t held_ = 0;
};

// A corner's index - 1 as a vertex number; one no vertex can have when it is out of range.
uint32_t vertex_number(int64_t one_based)
{
  const int64_t i = one_based - 1;
  return i >= 0 && i < static_cast<int64_t>(UINT32_MAX) ? static_cast<uint32_t>(i) : UINT32_MAX;
}

}  // namespace

bool zel_obj_read(const zel_obj_line_source& lines, const zel_obj_options& options, zel_mesh_data<float>& mesh,
                  const zel_mesh_read_guard& guard)
{
  typedef zel_vector3<float> vec3;
  read_lists lists(guard);
  std::vector<vec3> positions, normals, vertices, vertex_normals;
  std::vector<zel_tex_coord2f> pairs, second_pairs, tex_coords;
  std::vector<zel_face3> faces;  // in the shared layout checked against the vertices at the end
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
      // In the shared layout every position is a vertex of the mesh.
      if (!options.per_corner && !guard.allow_vertices(positions.size() + 1)) return false;
      if (!lists.push(positions, vec3(number(field(fields, 1)), number(field(fields, 2)), number(field(fields, 3)))))
        return false;
    } else if (key == "vt" && options.per_corner) {
      if (!lists.push(pairs, zel_tex_coord2f{number(field(fields, 1)), number(field(fields, 2))})) return false;
      texture_lines = true;
    } else if (key == "vt2" && options.per_corner && options.robj) {
      if (!lists.push(second_pairs, zel_tex_coord2f{number(field(fields, 1)), number(field(fields, 2))})) return false;
      texture_lines = true;
    } else if (key == "vn" && options.per_corner) {
      if (!lists.push(normals, vec3(number(field(fields, 1)), number(field(fields, 2)), number(field(fields, 3)))))
        return false;
      normal_lines = true;
    } else if (key == "f") {
      const corner c1 = parse_corner(field(fields, 1), parts);
      const corner c2 = parse_corner(field(fields, 2), parts);
      const corner c3 = parse_corner(field(fields, 3), parts);
      if (!options.per_corner) {
        if (!guard.allow_faces(faces.size() + 1)) return false;
        // The corner order is reversed against the file.
        if (!lists.push(faces, zel_face3{vertex_number(c3.vertex), vertex_number(c2.vertex), vertex_number(c1.vertex)}))
          return false;
        continue;
      }
      // A face naming a position past those read so far is left out.
      const corner* corners[3] = {&c3, &c2, &c1};  // vertices H, H + 1, H + 2
      bool known = true;
      for (const corner* c : corners)
        known = known && static_cast<uint64_t>(std::max<int64_t>(c->vertex - 1, 0)) < positions.size();
      if (!known) continue;
      const size_t h = vertices.size();
      if (!guard.allow_vertices(h + 3) || !lists.room(vertices, 3) || !lists.room(faces, 1)) return false;
      for (const corner* c : corners) vertices.push_back(positions[static_cast<size_t>(std::max<int64_t>(c->vertex - 1, 0))]);
      if (texture_lines && c1.has_texture) {
        if (tex_per_vertex == 0) tex_per_vertex = options.robj && normal_lines ? 2 : 1;
        if (!lists.grow_to(tex_coords, (h + 3) * tex_per_vertex)) return false;
        for (int k = 0; k < 3; ++k) {
          const corner* c = corners[k];
          tex_coords[(h + k) * tex_per_vertex] = lookup(pairs, c->texture);
          if (tex_per_vertex == 2) tex_coords[(h + k) * 2 + 1] = lookup(second_pairs, c->texture);
        }
      }
      if (normal_lines && c1.has_normal) {
        if (!lists.grow_to(vertex_normals, h + 3)) return false;
        for (int k = 0; k < 3; ++k) vertex_normals[h + k] = lookup(normals, corners[k]->normal);
      }
      faces.push_back(zel_face3{static_cast<uint32_t>(h + 2), static_cast<uint32_t>(h + 1), static_cast<uint32_t>(h)});
    }
  }

  if (!options.per_corner) {
    vertices.swap(positions);
    // Checked once every vertex is known; a number out of range is no vertex's.
    size_t kept = 0;
    for (const zel_face3& f : faces)
      if (f.a < vertices.size() && f.b < vertices.size() && f.c < vertices.size()) faces[kept++] = f;
    faces.resize(kept);
  } else {
    // No unwritten entries: the arrays cover every vertex once anything was written.
    if (!tex_coords.empty() && !lists.grow_to(tex_coords, vertices.size() * tex_per_vertex)) return false;
    if (!vertex_normals.empty() && !lists.grow_to(vertex_normals, vertices.size())) return false;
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

  const uint64_t bytes = vertices.size() * sizeof(vec3) + vertex_normals.size() * sizeof(vec3) +
                         tex_coords.size() * sizeof(zel_tex_coord2f) + faces.size() * sizeof(zel_face3);
  if (!guard.allow_mesh(vertices.size(), bytes)) return false;
  try {
    store(mesh.vertices, vertices);
    store(mesh.vertex_normals, vertex_normals);
    store(mesh.vertex_tex_coords, tex_coords);
    store(mesh.faces, faces);
  } catch (...) {
    // Half the arrays new and half old would not fit together: the mesh goes empty.
    mesh.vertices.set_used(0);
    mesh.vertex_normals.set_used(0);
    mesh.vertex_tex_coords.set_used(0);
    mesh.faces.set_used(0);
    throw;
  }
  return true;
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
