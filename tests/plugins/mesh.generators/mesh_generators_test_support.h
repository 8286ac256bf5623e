// Shared by the mesh generator tests: the library in the module test helpers, a checker for every
// mesh the library publishes, and the reference model runner.
#ifndef ZEL_TESTS_MESH_GENERATORS_TEST_SUPPORT_H
#define ZEL_TESTS_MESH_GENERATORS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_generators);

namespace mesh_test {

using namespace zel_test;

inline driven_module* generator(uint64_t index, bool set_up = true)
{
  return new driven_module(zel_module_mesh_generators_cm, zel_module_mesh_generators_dm, index, set_up);
}

inline zel_mesh<float>* published(driven_module& m, const std::string& name = "mesh")
{
  zel_module_param_mesh* out = m.output_param<ZEL_PARAM_MESH>(name);
  return out && out->valid && out->value_current ? out->value_current[0] : nullptr;
}

template <class T>
bool finite_bits(const T* p, size_t n_floats)
{
  const float* f = reinterpret_cast<const float*>(p);
  for (size_t i = 0; i < n_floats; i++)
    if (!std::isfinite(f[i])) return false;
  return true;
}

// A well-formed mesh: every face index below the vertex count, every number within the used
// counts finite, every used count within its storage.
inline ::testing::AssertionResult well_formed(const zel_mesh<float>* mesh)
{
  if (!mesh) return ::testing::AssertionFailure() << "no mesh";
  const zel_mesh_data<float>& d = *mesh->data;
  const uint64_t nv = d.vertices.used;
#define ZEL_CHECK_ARRAY(a, floats)                                                                       \
  if (d.a.used > d.a.allocated) return ::testing::AssertionFailure() << #a " used past its storage";    \
  for (uint64_t i = 0; i < d.a.used; i++)                                                                \
    if (!finite_bits(&d.a.elements[i], floats)) return ::testing::AssertionFailure() << #a " " << i << " not finite";
  ZEL_CHECK_ARRAY(vertices, 3)
  ZEL_CHECK_ARRAY(vertex_normals, 3)
  ZEL_CHECK_ARRAY(vertex_colors, 4)
  ZEL_CHECK_ARRAY(vertex_tex_coords, 2)
  ZEL_CHECK_ARRAY(face_normals, 3)
  ZEL_CHECK_ARRAY(face_centers, 3)
#undef ZEL_CHECK_ARRAY
  if (d.faces.used > d.faces.allocated) return ::testing::AssertionFailure() << "faces used past their storage";
  for (uint64_t i = 0; i < d.faces.used; i++) {
    const zel_face3& f = d.faces.elements[i];
    if (f.a >= nv || f.b >= nv || f.c >= nv)
      return ::testing::AssertionFailure() << "face " << i << " (" << f.a << ", " << f.b << ", " << f.c
                                           << ") past " << nv << " vertices";
  }
  return ::testing::AssertionSuccess();
}

inline std::string model(const std::string& script, const std::string& input)
{
  std::vector<std::string> lines = python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/" + script, input);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// The lines "v k x y z", "n ...", "c ...", "t ...", "f k a b c" for the mesh's used elements, in
// the form the models print (hex bits for numbers), for whole-mesh comparisons.
inline std::string dump(const zel_mesh<float>* mesh, const std::string& arrays = "vnctf")
{
  const zel_mesh_data<float>& d = *mesh->data;
  std::vector<std::string> v, n, c, t, f;
  std::string out;
  auto line = [](const char* tag, uint64_t k, std::initializer_list<float> xs) {
    std::string s = std::string(tag) + " " + std::to_string(k);
    for (float x : xs) s += " " + hex(x);
    return s + "\n";
  };
  // Models print arrays interleaved by element; a sort of both sides makes the order irrelevant.
  std::vector<std::string> all;
  if (arrays.find('v') != std::string::npos)
    for (uint64_t k = 0; k < d.vertices.used; k++) {
      const auto& e = d.vertices.elements[k];
      all.push_back(line("v", k, {e.x, e.y, e.z}));
    }
  if (arrays.find('n') != std::string::npos)
    for (uint64_t k = 0; k < d.vertex_normals.used; k++) {
      const auto& e = d.vertex_normals.elements[k];
      all.push_back(line("n", k, {e.x, e.y, e.z}));
    }
  if (arrays.find('c') != std::string::npos)
    for (uint64_t k = 0; k < d.vertex_colors.used; k++) {
      const auto& e = d.vertex_colors.elements[k];
      all.push_back(line("c", k, {e.r, e.g, e.b, e.a}));
    }
  if (arrays.find('t') != std::string::npos)
    for (uint64_t k = 0; k < d.vertex_tex_coords.used; k++) {
      const auto& e = d.vertex_tex_coords.elements[k];
      all.push_back(line("t", k, {e.s, e.t}));
    }
  if (arrays.find('f') != std::string::npos)
    for (uint64_t k = 0; k < d.faces.used; k++) {
      const auto& e = d.faces.elements[k];
      all.push_back("f " + std::to_string(k) + " " + std::to_string(e.a) + " " + std::to_string(e.b) + " " +
                    std::to_string(e.c) + "\n");
    }
  std::sort(all.begin(), all.end());
  for (const std::string& s : all) out += s;
  return out;
}

// The model's lines, sorted the same way (only the tags in arrays).
inline std::string sorted_model(const std::string& text, const std::string& arrays = "vnctf")
{
  std::vector<std::string> all;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string l = text.substr(start, end - start);
    if (!l.empty() && arrays.find(l[0]) != std::string::npos) all.push_back(l + "\n");
    start = end + 1;
  }
  std::sort(all.begin(), all.end());
  std::string out;
  for (const std::string& s : all) out += s;
  return out;
}

}  // namespace mesh_test

#endif

namespace mesh_test {

// "" when the two texts have the same lines, else the first line where they part.
inline std::string first_difference(const std::string& got, const std::string& want)
{
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  if (i == got.size() && i == want.size()) return "";
  const size_t line_start = got.rfind('\n', i == 0 ? 0 : i - 1);
  const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  const std::string g = got.substr(from, got.find('\n', from) - from);
  const std::string w = want.substr(from, want.find('\n', from) - from);
  return "got \"" + g + "\", want \"" + w + "\" (" + std::to_string(got.size()) + " against " +
         std::to_string(want.size()) + " bytes)";
}

}  // namespace mesh_test

namespace mesh_test {

inline int64_t ordered(float f)
{
  const int32_t b = (int32_t)bits(f);
  return b < 0 ? (int64_t)INT32_MIN - b : b;
}

// Within max_ulps units in the last place, or both within a tiny absolute distance of each other
// (components that cancel to about zero have no meaningful last place).
inline bool close(float a, float b, int max_ulps)
{
  if (std::fabs(a - b) <= 1e-7f) return true;
  const int64_t d = ordered(a) - ordered(b);
  return (d < 0 ? -d : d) <= max_ulps;
}

// Compares the arrays named by tags (v vertices, n normals, c colours, t texture coordinates,
// f faces) with the model's lines: the same used counts, numbers within max_ulps. "" when they
// agree, else the first disagreement.
inline std::string compare_with_model(const zel_mesh<float>* mesh, const std::string& text, const std::string& tags,
                                      int max_ulps)
{
  const zel_mesh_data<float>& d = *mesh->data;
  std::map<char, uint64_t> counts;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = split(line);
    if (w.size() < 2 || w[0].size() != 1 || tags.find(w[0][0]) == std::string::npos) continue;
    const char tag = w[0][0];
    const uint64_t k = std::stoull(w[1]);
    counts[tag]++;
    std::vector<float> got;
    if (tag == 'f') {
      if (k >= d.faces.used) return "face " + std::to_string(k) + " missing";
      const zel_face3& f = d.faces.elements[k];
      if (std::to_string(f.a) != w[2] || std::to_string(f.b) != w[3] || std::to_string(f.c) != w[4])
        return "face " + std::to_string(k) + " differs: " + line;
      continue;
    }
    auto take = [&](const auto& array, auto getter) -> bool {
      if (k >= array.used) return false;
      got = getter(array.elements[k]);
      return true;
    };
    bool ok = false;
    if (tag == 'v') ok = take(d.vertices, [](const zel_vector3<float>& e) { return std::vector<float>{e.x, e.y, e.z}; });
    if (tag == 'n')
      ok = take(d.vertex_normals, [](const zel_vector3<float>& e) { return std::vector<float>{e.x, e.y, e.z}; });
    if (tag == 'c')
      ok = take(d.vertex_colors, [](const zel_color<float>& e) { return std::vector<float>{e.r, e.g, e.b, e.a}; });
    if (tag == 't')
      ok = take(d.vertex_tex_coords, [](const zel_tex_coord2f& e) { return std::vector<float>{e.s, e.t}; });
    if (!ok) return std::string(1, tag) + " " + std::to_string(k) + " missing";
    for (size_t i = 0; i < got.size() && i + 2 < w.size(); i++) {
      const float want = from_hex(w[i + 2]);
      if (!close(got[i], want, max_ulps))
        return line + ": component " + std::to_string(i) + " is " + hex(got[i]) + " (" + std::to_string(got[i]) +
               " against " + std::to_string(want) + ")";
    }
  }
  const std::map<char, uint64_t> used = {{'v', d.vertices.used},
                                         {'n', d.vertex_normals.used},
                                         {'c', d.vertex_colors.used},
                                         {'t', d.vertex_tex_coords.used},
                                         {'f', d.faces.used}};
  for (char tag : tags)
    if (counts[tag] != used.at(tag))
      return std::string(1, tag) + ": the model has " + std::to_string(counts[tag]) + ", the mesh " +
             std::to_string(used.at(tag));
  return "";
}

}  // namespace mesh_test

namespace mesh_test {

// The hex bits of each value, each after a space: the models' input form.
inline std::string hexes(std::initializer_list<float> values)
{
  std::string s;
  for (float v : values) s += " " + hex(v);
  return s;
}

}  // namespace mesh_test
