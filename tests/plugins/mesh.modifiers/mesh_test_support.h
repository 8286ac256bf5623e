// Meshes built by hand for the mesh modifier tests, a driven module with a mesh on its input,
// and the bridge to the numpy reference model.
#ifndef ZEL_TEST_MESH_MODIFIERS_SUPPORT_H
#define ZEL_TEST_MESH_MODIFIERS_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "module/zel_mesh.h"
#include "zel_builtin_modules.h"
#include "zel_mesh_modifiers.h"
#include "zel_module_test_support.h"

namespace mesh_test {

using zel_test::hex;
using vec3 = zel_vector3<float>;

// The values are indexes into the library's create function and must follow its order. The list
// has gaps: 2, 6, 7, 12 and 18 have no name here.
enum slot : uint64_t {
  vertex_picker = 0,
  quat_rotate = 1,
  translate = 3,
  to_float3_arrays = 4,
  compute_tangents = 5,
  noise = 8,
  rotate_around_vertex = 9,
  dummy = 10,
  scale = 11,
  attach_picker = 13,
  distance_sort = 14,
  wraparound = 15,
  vortex = 16,
  scale_normalize = 17,
  tangents_color = 19,
  mirror = 20,
};

typedef zel_mesh<float> mesh_t;

// A mesh with every array filled: n vertices, normals, colours, texture coordinates and
// tangents, n - 2 faces (i, i + 1, i + 2).
inline std::unique_ptr<mesh_t> fixture_mesh(uint32_t n = 10)
{
  // The values come from formulas in i, so each call builds the same mesh. Vertex 0 is (0, 1.5,
  // -1). The normals have y of at least 0.5 before normalize(), so none has zero length. The
  // tangents are left unnormalised: the first is (0, -0.2, -0.4, 0.5), about 0.67 long.
  std::unique_ptr<mesh_t> m(new mesh_t);
  zel_mesh_data<float>& d = *m->data;
  for (uint32_t i = 0; i < n; i++) {
    const float f = (float)i;
    d.vertices.push_back(vec3(std::sin(f * 1.3f) * 2.0f, std::cos(f * 0.7f) * 1.5f, f * 0.25f - 1.0f));
    vec3 nv(std::cos(f), 0.5f + 0.1f * f, std::sin(f * 0.3f));
    nv.normalize();
    d.vertex_normals.push_back(nv);
    d.vertex_colors.push_back(zel_color<float>{0.1f * f, 0.2f, 1.0f - 0.05f * f, 0.5f});
    d.vertex_tex_coords.push_back(zel_tex_coord2f{0.1f * f + 0.03f * (float)(i % 3), (float)((i * i) % 7) * 0.13f});
    d.vertex_tangents.push_back(zel_quaternion<float>(0.3f * f, -0.2f, 0.1f * f - 0.4f, 0.5f));
  }
  // Written as i + 2 < n because n - 2 would wrap around for an unsigned n below 2. Ten vertices
  // give 8 faces, the last being (7, 8, 9).
  for (uint32_t i = 0; i + 2 < n; i++) d.faces.push_back(zel_face3{i, i + 1, i + 2});
  m->timestamp = 1000;
  return m;
}

// Fills the vertices alone, for cases with exact positions or for modules that must cope with
// missing normals, faces and the rest.
inline std::unique_ptr<mesh_t> mesh_of_vertices(const std::vector<vec3>& vs)
{
  std::unique_ptr<mesh_t> m(new mesh_t);
  for (const vec3& v : vs) m->data->vertices.push_back(v);
  m->timestamp = 7;
  return m;
}

// One module of the library, driven as its component drives it.
class driven : public zel_test::driven_module {
 public:
  explicit driven(uint64_t slot)
      : zel_test::driven_module(zel_module_mesh_modifiers_cm, zel_module_mesh_modifiers_dm, slot)
  {
  }
  zel_module_param_mesh* mesh_in() { return input<ZEL_PARAM_MESH>("mesh_in"); }
  void feed(mesh_t* m) { mesh_in()->set(m, 0); }
  // What the engine does when the source goes away: the pointer stays, valid is cleared.
  void cut() { mesh_in()->valid = false; }
  void run() { module->run(); }
  // Null covers two cases, no output of that name and an output without a value, so a test should
  // check the result before reading through it.
  mesh_t* out_mesh(const char* name = "mesh_out")
  {
    zel_module_param_mesh* p = output_param<ZEL_PARAM_MESH>(name);
    return p && p->value_current ? p->value_current[0] : nullptr;
  }
  void set_quaternion(const std::string& name, float x, float y, float z, float w)
  {
    zel_module_param_quaternion* p = input<ZEL_PARAM_QUATERNION>(name);
    p->set(x, 0);
    p->set(y, 1);
    p->set(z, 2);
    p->set(w, 3);
    // Raised once after all four components are written, so the module sees one change and not a
    // half-set quaternion.
    module->param_updates++;
  }
  // n must not exceed the size of the type: 3 for float3, 4 for float4 and quaternion. A parameter
  // of another type adds nothing, and the result is empty.
  std::vector<float> out_floats(const char* name, int n)
  {
    zel_module_param_abs* p = param(out, name);
    std::vector<float> r;
    for (int i = 0; i < n; i++) {
      if (p->type == ZEL_PARAM_FLOAT3) r.push_back(static_cast<zel_module_param_float3*>(p)->value_current[i]);
      if (p->type == ZEL_PARAM_FLOAT4) r.push_back(static_cast<zel_module_param_float4*>(p)->value_current[i]);
      if (p->type == ZEL_PARAM_QUATERNION)
        r.push_back(static_cast<zel_module_param_quaternion*>(p)->value_current[i]);
    }
    return r;
  }
};

// ---- the numpy model ----

inline std::string hexes(const float* f, size_t n)
{
  std::string s;
  for (size_t i = 0; i < n; i++) s += " " + hex(f[i]);
  return s;
}

// Each array is written as its count and then its values, floats in hex so that no bits are lost
// and face indexes in decimal. A mesh with one vertex and nothing else gives "mesh 1", three hex
// words and "0 0 0 0". The order is fixed by what the model reads; colours are not sent.
inline std::string mesh_line(const mesh_t& m)
{
  const zel_mesh_data<float>& d = *m.data;
  std::ostringstream s;
  // Reads the vertices as one run of floats, which needs x, y and z to lie next to each other with
  // no padding between elements.
  s << "mesh " << d.vertices.used << hexes(&d.vertices.elements[0].x, 3 * d.vertices.used);
  s << " " << d.vertex_normals.used << hexes(&d.vertex_normals.elements[0].x, 3 * d.vertex_normals.used);
  s << " " << d.vertex_tex_coords.used << hexes(&d.vertex_tex_coords.elements[0].s, 2 * d.vertex_tex_coords.used);
  s << " " << d.faces.used;
  for (uint64_t i = 0; i < d.faces.used; i++)
    s << " " << d.faces.elements[i].a << " " << d.faces.elements[i].b << " " << d.faces.elements[i].c;
  s << " " << d.vertex_tangents.used;
  for (uint64_t i = 0; i < d.vertex_tangents.used; i++) {
    const zel_quaternion<float>& q = d.vertex_tangents.elements[i];
    s << " " << hex(q.x) << " " << hex(q.y) << " " << hex(q.z) << " " << hex(q.w);
  }
  return s.str() + "\n";
}

inline std::vector<std::string> model(const std::string& input)
{
  return zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/mesh_model.py", input);
}

inline std::vector<float> floats_of(const std::string& line)
{
  std::vector<float> r;
  // A lone dash stands for an empty array, which a blank line could not show clearly.
  if (line == "-") return r;
  for (const std::string& w : zel_test::split(line)) r.push_back(zel_test::from_hex(w));
  return r;
}

// Distance in units in the last place (same sign assumed; 0 for equal bits).
inline int64_t ulps(float a, float b)
{
  if (a == b) return 0;
  if (std::isnan(a) || std::isnan(b)) return INT64_MAX;
  const int64_t ia = (int32_t)zel_test::bits(a), ib = (int32_t)zel_test::bits(b);
  // Negative floats have bit patterns that grow away from zero, so they are mirrored to make the
  // integers rise with the value. The smallest negative float becomes -1 and the smallest positive
  // one 1, two steps apart. The 64-bit type keeps the difference from overflowing.
  const int64_t oa = ia < 0 ? INT32_MIN - ia : ia, ob = ib < 0 ? INT32_MIN - ib : ib;
  return oa > ob ? oa - ob : ob - oa;
}

// Each value within `max_ulps` of the model's (0: bit for bit), or within `abs_tol` of it.
inline void expect_floats(const std::vector<float>& expected, const float* actual, size_t n, int64_t max_ulps,
                          float abs_tol = 0.0f, const std::string& what = "")
{
  // Ends this function alone; the calling test goes on. Mismatched elements are reported one by
  // one without stopping, so a run shows all of them.
  ASSERT_EQ(expected.size(), n) << what;
  for (size_t i = 0; i < n; i++) {
    if (ulps(expected[i], actual[i]) <= max_ulps) continue;
    // Needed near zero, where steps are tiny: 1e-7 against a model value of 0 is over 800 million
    // steps away but well within a tolerance of 1e-6. A NaN on either side fails both tests.
    if (abs_tol > 0.0f && std::fabs(expected[i] - actual[i]) <= abs_tol) continue;
    ADD_FAILURE() << what << " element " << i << ": model " << expected[i] << " (" << hex(expected[i]) << "), got "
                  << actual[i] << " (" << hex(actual[i]) << ")";
  }
}

}  // namespace mesh_test

#endif
