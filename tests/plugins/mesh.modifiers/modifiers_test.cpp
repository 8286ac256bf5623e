// The mesh modifiers driven one by one: the conventions every mesh-publishing module shares
// (idle runs, borrowed arrays, ownership, an untouched input), the arithmetic against the numpy
// model, and the inputs that used to read or write out of bounds.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <map>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "mesh_test_support.h"

using namespace mesh_test;

namespace {

// Which arrays of the output mesh a module hands on from its input without copying.
enum array_bit : unsigned {
  b_vertices = 1,
  b_normals = 2,
  b_colors = 4,
  b_texcoords = 8,
  b_faces = 16,
  b_face_normals = 32,
  b_tangents = 64,
  b_face_centers = 128,
};

struct publisher_row {
  uint64_t slot;
  const char* name;
  unsigned borrowed;
  std::function<void(driven&)> configure;
};

const unsigned position_only = b_normals | b_colors | b_texcoords | b_faces | b_tangents;

std::vector<publisher_row> publishers()
{
  return {
      {translate, "translate", position_only, [](driven& d) { d.set_float("translation", {1, 2, 3}); }},
      {scale, "scale", position_only, [](driven& d) { d.set_float("scale", {2, 0.5f, -1}); }},
      {wraparound, "wraparound", position_only, [](driven& d) { d.set_float("translation", {0.5f, 0, 0}); }},
      {vortex, "vortex", position_only,
       [](driven& d) {
         d.set_float("amount", {1, 1, 1});
         d.set_float("area", {2, 0, 0});
       }},
      {scale_normalize, "scale_normalize", position_only, [](driven&) {}},
      {mirror, "mirror", b_colors | b_texcoords, [](driven& d) { d.set_int("axis", 1); }},
      {quat_rotate, "quat_rotate", 0, [](driven& d) { d.set_quaternion("quat_in", 0, 0, 0.7071f, 0.7071f); }},
      {rotate_around_vertex, "rotate_around_vertex", b_colors | b_texcoords | b_faces | b_tangents,
       [](driven& d) { d.set_quaternion("quat_in", 0, 0.6f, 0, 0.8f); }},
      {noise, "noise", 0, [](driven& d) { d.set_float("noise_amount", {0.1f, 0.2f, 0.3f}); }},
      {distance_sort, "distance_sort", 0, [](driven& d) { d.set_float("distance_to", {0, 0, 0}); }},
      {tangents_color, "tangents_color", b_vertices | b_normals | b_texcoords | b_faces | b_tangents,
       [](driven&) {}},
  };
}

// The bytes of every array of a mesh, to see that nothing wrote into it.
std::vector<unsigned char> bytes_of(const mesh_t& m)
{
  std::vector<unsigned char> b;
  auto add = [&b](const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    b.insert(b.end(), c, c + n);
  };
  const zel_mesh_data<float>& d = *m.data;
  add(d.vertices.elements, d.vertices.used * sizeof(vec3));
  add(d.vertex_normals.elements, d.vertex_normals.used * sizeof(vec3));
  add(d.vertex_colors.elements, d.vertex_colors.used * sizeof(zel_color<float>));
  add(d.vertex_tex_coords.elements, d.vertex_tex_coords.used * sizeof(zel_tex_coord2f));
  add(d.faces.elements, d.faces.used * sizeof(zel_face3));
  add(d.vertex_tangents.elements, d.vertex_tangents.used * sizeof(zel_quaternion<float>));
  return b;
}

template <class T>
void expect_borrowed(const zel_array<T>& out, const zel_array<T>& in, bool borrowed, const char* what)
{
  if (borrowed) {
    EXPECT_TRUE(out.is_volatile) << what;
    EXPECT_EQ(out.elements, in.elements) << what;
    EXPECT_EQ(out.allocated, in.used) << what;
    EXPECT_EQ(out.used, in.used) << what;
  } else if (in.elements) {
    EXPECT_NE(out.elements, in.elements) << what;
    EXPECT_FALSE(out.is_volatile) << what;
  }
}

}  // namespace

TEST(mesh_modifiers_publishing, idle_runs_borrowed_arrays_and_an_untouched_input)
{
  for (const publisher_row& r : publishers()) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<mesh_t> input = fixture_mesh();
    const std::vector<unsigned char> before = bytes_of(*input);
    {
      driven d(r.slot);
      r.configure(d);
      d.feed(input.get());
      d.run();
      mesh_t* out = d.out_mesh();
      ASSERT_NE(out, nullptr);
      EXPECT_NE(out, input.get());
      // The tangent module follows only the input's timestamp and leaves the count alone.
      if (r.slot != tangents_color) {
        EXPECT_EQ(d.module->param_updates, 0);
      }
      const int64_t stamp = out->timestamp;

      // Nothing changed: the same mesh, the same timestamp, no work.
      for (int i = 0; i < 3; i++) d.run();
      EXPECT_EQ(d.out_mesh(), out);
      EXPECT_EQ(out->timestamp, stamp);

      // A new timestamp on the input is a new mesh: recomputed and published again.
      input->timestamp++;
      d.run();
      EXPECT_EQ(out->timestamp, stamp + 1);

      const zel_mesh_data<float>& o = *out->data;
      const zel_mesh_data<float>& in = *input->data;
      expect_borrowed(o.vertices, in.vertices, r.borrowed & b_vertices, "vertices");
      expect_borrowed(o.vertex_normals, in.vertex_normals, r.borrowed & b_normals, "normals");
      expect_borrowed(o.vertex_colors, in.vertex_colors, r.borrowed & b_colors, "colours");
      expect_borrowed(o.vertex_tex_coords, in.vertex_tex_coords, r.borrowed & b_texcoords, "texture coordinates");
      expect_borrowed(o.faces, in.faces, r.borrowed & b_faces, "faces");
      expect_borrowed(o.vertex_tangents, in.vertex_tangents, r.borrowed & b_tangents, "tangents");
      EXPECT_EQ(o.face_normals.used, 0u);
      EXPECT_EQ(o.face_centers.used, 0u);
    }
    // The module and its mesh are gone; the input is whole (ASan reads every byte).
    EXPECT_TRUE(bytes_of(*input) == before);
  }
}

TEST(mesh_modifiers_publishing, without_a_mesh_every_output_stays)
{
  for (const publisher_row& r : publishers()) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<mesh_t> input = fixture_mesh();
    driven d(r.slot);
    r.configure(d);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    d.run();  // nothing on the input yet
    EXPECT_EQ(d.out_mesh(), nullptr);
    d.feed(input.get());
    d.run();
    mesh_t* out = d.out_mesh();
    const int64_t stamp = out->timestamp;
    // The source went away: its pointer stays behind on the input, which is no longer valid.
    d.cut();
    input->data->vertices.push_back(vec3(1, 1, 1));
    input->timestamp++;
    d.module->param_updates++;
    d.run();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.out_mesh(), out);
    EXPECT_EQ(out->timestamp, stamp);
  }
}

TEST(mesh_modifiers_publishing, a_borrowed_array_frees_the_storage_it_owned_before_once)
{
  // The output's colours are owned by the module first (the tangents go there), then a
  // module that borrows is shown the same arrays: here the translate output, whose vertex array
  // stays its own while normals go from empty to borrowed.
  std::unique_ptr<mesh_t> input = fixture_mesh();
  driven d(translate);
  d.feed(input.get());
  d.run();
  mesh_t* out = d.out_mesh();
  EXPECT_EQ(out->data->vertex_normals.elements, input->data->vertex_normals.elements);
  // The producer reallocates its normals (and, as producers do, changes the timestamp).
  for (int i = 0; i < 100; i++) input->data->vertex_normals.push_back(vec3(0, 0, 1));
  input->timestamp++;
  d.run();
  EXPECT_EQ(out->data->vertex_normals.elements, input->data->vertex_normals.elements);
  EXPECT_EQ(out->data->vertex_normals.allocated, 110u);
  EXPECT_EQ(out->data->vertex_normals.used, 110u);
}

// ---- against the numpy model ----

class mesh_modifiers_model : public testing::Test {
 protected:
  std::unique_ptr<mesh_t> input = fixture_mesh();

  std::vector<std::string> ask(const std::string& op) { return model(mesh_line(*input) + op + "\n"); }

  // Runs a module on the fixture and compares its output vertices with the model's line.
  void check_vertices(driven& d, const std::string& op, int64_t max_ulps = 0, float abs_tol = 0.0f)
  {
    d.feed(input.get());
    d.run();
    const std::vector<std::string> lines = ask(op);
    ASSERT_GE(lines.size(), 1u) << op;
    const zel_array<vec3>& v = d.out_mesh()->data->vertices;
    expect_floats(floats_of(lines[0]), &v.elements[0].x, 3 * v.used, max_ulps, abs_tol, op);
  }
};

std::string h3(float x, float y, float z) { return hex(x) + " " + hex(y) + " " + hex(z); }
std::string h4(float x, float y, float z, float w) { return h3(x, y, z) + " " + hex(w); }

TEST_F(mesh_modifiers_model, vertex_rules)
{
  {
    driven d(translate);
    d.set_float("translation", {1, 2, 3});
    check_vertices(d, "translate " + h3(1, 2, 3));
  }
  {
    driven d(scale);
    d.set_float("scale", {2, -0.5f, 0.3f});
    check_vertices(d, "scale " + h3(2, -0.5f, 0.3f));
  }
  {
    driven d(wraparound);
    d.set_float("translation", {0.5f, -0.75f, 0.2f});
    d.set_float("edge_min", {-1, -1, -0.5f});
    d.set_float("edge_max", {1, 0.5f, 1.25f});
    check_vertices(d, "wrap " + h3(0.5f, -0.75f, 0.2f) + " " + h3(-1, -1, -0.5f) + " " + h3(1, 0.5f, 1.25f));
  }
  {
    driven d(vortex);
    d.set_float("amount", {1.5f, 0.5f, -0.7f});
    d.set_float("area", {2.2f, 9, 9});
    check_vertices(d, "vortex " + h3(1.5f, 0.5f, -0.7f) + " " + h3(2.2f, 9, 9));
  }
  {
    driven d(scale_normalize);
    check_vertices(d, "normscale");
  }
}

TEST_F(mesh_modifiers_model, scale_starts_at_zero_and_collapses_the_mesh)
{
  driven d(scale);
  d.feed(input.get());
  d.run();
  const zel_array<vec3>& v = d.out_mesh()->data->vertices;
  ASSERT_EQ(v.used, 10u);
  for (uint64_t i = 0; i < v.used; i++) EXPECT_TRUE(v.elements[i].x == 0 && v.elements[i].y == 0 && v.elements[i].z == 0);
}

TEST(mesh_modifiers_cases, wrap_around_and_vortex_examples)
{
  struct row {
    float x, translation, lo, hi, expected;
  };
  const row rows[] = {
      {0.8f, 0.5f, -1, 1, -0.7f}, {-1.5f, 0, -1, 1, 0.5f}, {0.1f, 0, 0.25f, 1.25f, 1.1f},
      {1.4f, 0, 0.25f, 1.25f, 0.4f}, {0.3f, 0, -1, 1, 0.3f},
      // A box of no width puts a coordinate beyond it at its edge.
      {3.0f, 0, 2, 2, 2.0f}, {-3.0f, 0, 2, 2, 2.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.x);
    std::unique_ptr<mesh_t> m = mesh_of_vertices({vec3(r.x, 0, 0)});
    driven d(wraparound);
    d.set_float("translation", {r.translation, 0, 0});
    d.set_float("edge_min", {r.lo, -1, -1});
    d.set_float("edge_max", {r.hi, 1, 1});
    d.feed(m.get());
    d.run();
    EXPECT_NEAR(d.out_mesh()->data->vertices.elements[0].x, r.expected, 1e-6f);
  }

  std::unique_ptr<mesh_t> m = mesh_of_vertices({vec3(1, 0, 0), vec3(3, 0, 0), vec3(0, 0, 0), vec3(0.5f, 0.5f, 0)});
  {
    driven d(vortex);  // amount and area zero: nothing moves
    d.feed(m.get());
    d.run();
    const vec3* v = d.out_mesh()->data->vertices.elements;
    EXPECT_EQ(v[0].x, 1.0f);
    EXPECT_EQ(v[1].x, 3.0f);
  }
  driven d(vortex);
  d.set_float("amount", {1, 1, 1});
  d.set_float("area", {2, 0, 0});
  d.feed(m.get());
  d.run();
  const vec3* v = d.out_mesh()->data->vertices.elements;
  EXPECT_EQ(v[0].x, 2.0f);
  EXPECT_EQ(v[1].x, 3.0f);
  // The centre has no direction: it stays where it is, finite.
  EXPECT_EQ(v[2].x, 0.0f);
  EXPECT_EQ(v[2].y, 0.0f);
  EXPECT_EQ(v[2].z, 0.0f);
  EXPECT_TRUE(std::isfinite(v[3].x) && std::isfinite(v[3].y));
}

TEST(mesh_modifiers_cases, scale_normalize_keeps_the_origin_in_the_box)
{
  std::unique_ptr<mesh_t> m = mesh_of_vertices({vec3(2, 2, 2), vec3(3, 3, 3), vec3(2.5f, 2, 3)});
  driven d(scale_normalize);
  d.feed(m.get());
  d.run();
  const zel_array<vec3>& v = d.out_mesh()->data->vertices;
  for (uint64_t i = 0; i < v.used; i++) {
    EXPECT_GE(v.elements[i].x, 2.0f / 3.0f - 1e-6f);
    EXPECT_LE(v.elements[i].z, 1.0f);
  }
  EXPECT_EQ(v.elements[1].x, 1.0f);
  std::unique_ptr<mesh_t> origin = mesh_of_vertices({vec3(0, 0, 0)});
  driven o(scale_normalize);
  o.feed(origin.get());
  o.run();
  EXPECT_EQ(o.out_mesh()->data->vertices.elements[0].x, 0.0f);
}

TEST_F(mesh_modifiers_model, mirror_flips_one_axis_and_the_winding)
{
  for (int axis : {0, 1, 2}) {
    SCOPED_TRACE(axis);
    driven d(mirror);
    d.set_int("axis", axis);
    d.feed(input.get());
    d.run();
    const std::vector<std::string> lines = ask("mirror " + std::to_string(axis));
    ASSERT_EQ(lines.size(), 4u);
    const zel_mesh_data<float>& o = *d.out_mesh()->data;
    expect_floats(floats_of(lines[0]), &o.vertices.elements[0].x, 3 * o.vertices.used, 0);
    expect_floats(floats_of(lines[1]), &o.vertex_normals.elements[0].x, 3 * o.vertex_normals.used, 0);
    expect_floats(floats_of(lines[2]), &o.vertex_tangents.elements[0].x, 4 * o.vertex_tangents.used, 0);
    std::string faces;
    for (uint64_t i = 0; i < o.faces.used; i++)
      faces += (i ? " " : "") + std::to_string(o.faces.elements[i].a) + " " + std::to_string(o.faces.elements[i].b) +
               " " + std::to_string(o.faces.elements[i].c);
    EXPECT_EQ(faces, lines[3]);
  }
}

TEST_F(mesh_modifiers_model, quat_rotate_no_then_yes_returns_to_the_start)
{
  const float q[4] = {0.2f, -0.4f, 0.5f, 0.7f};
  driven forward(quat_rotate);
  forward.set_quaternion("quat_in", q[0], q[1], q[2], q[3]);
  forward.feed(input.get());
  forward.run();
  const std::vector<std::string> yes = ask("quat " + h4(q[0], q[1], q[2], q[3]) + " 0");
  ASSERT_EQ(yes.size(), 2u);
  const zel_mesh_data<float>& o = *forward.out_mesh()->data;
  expect_floats(floats_of(yes[0]), &o.vertices.elements[0].x, 3 * o.vertices.used, 4, 1e-6f);
  expect_floats(floats_of(yes[1]), &o.vertex_normals.elements[0].x, 3 * o.vertex_normals.used, 4, 1e-6f);

  driven back(quat_rotate);
  back.set_quaternion("quat_in", q[0], q[1], q[2], q[3]);
  back.set_int("invert_rotation", 1);
  back.feed(forward.out_mesh());
  back.run();
  const zel_mesh_data<float>& b = *back.out_mesh()->data;
  ASSERT_EQ(b.vertices.used, 10u);
  for (uint64_t i = 0; i < b.vertices.used; i++) {
    EXPECT_NEAR(b.vertices.elements[i].x, input->data->vertices.elements[i].x, 1e-5f);
    EXPECT_NEAR(b.vertices.elements[i].y, input->data->vertices.elements[i].y, 1e-5f);
    EXPECT_NEAR(b.vertices.elements[i].z, input->data->vertices.elements[i].z, 1e-5f);
  }
  // Copies, not rotated and not borrowed: tangents, colours, texture coordinates and faces.
  EXPECT_EQ(std::memcmp(b.vertex_tangents.elements, input->data->vertex_tangents.elements, 10 * sizeof(zel_quaternion<float>)), 0);
  EXPECT_EQ(b.faces.used, 8u);
}

TEST(mesh_modifiers_cases, quat_rotate_by_zero_copies_and_follows_a_shrinking_tangent_count)
{
  std::unique_ptr<mesh_t> m = fixture_mesh();
  driven d(quat_rotate);
  d.set_quaternion("quat_in", 0, 0, 0, 0);
  d.feed(m.get());
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  EXPECT_EQ(std::memcmp(o.vertices.elements, m->data->vertices.elements, 10 * sizeof(vec3)), 0);
  EXPECT_EQ(o.vertex_tangents.used, 10u);
  m->data->vertex_tangents.set_used(4);
  m->timestamp++;
  d.run();
  EXPECT_EQ(o.vertex_tangents.used, 4u);
}

TEST_F(mesh_modifiers_model, rotation_about_a_vertex_by_its_wrapped_pivot)
{
  struct row {
    float id;
    int pivot;
  };
  for (const row& r : {row{-1, 5}, row{12.7f, 2}, row{3, 3}, row{NAN, 0}, row{1e30f, 7}, row{-1e30f, 8}}) {
    SCOPED_TRACE(r.id);
    driven d(rotate_around_vertex);
    d.set_quaternion("quat_in", 0.1f, 0.6f, -0.2f, 0.8f);
    d.set_float("vertex_rot_id", {r.id});
    d.set_float("offset_pos", {0.25f, -1, 2});
    d.feed(input.get());
    d.run();
    // Saturated ids: 2^31 - 1 mod 10 = 7 and (2^64 - 2^31) mod 10 = 8.
    const std::vector<std::string> lines =
        ask("around " + h4(0.1f, 0.6f, -0.2f, 0.8f) + " " + std::to_string(r.pivot) + " " + h3(0.25f, -1, 2));
    ASSERT_EQ(lines.size(), 2u);
    const zel_mesh_data<float>& o = *d.out_mesh()->data;
    expect_floats(floats_of(lines[0]), &o.vertices.elements[0].x, 3 * o.vertices.used, 0);
    expect_floats(floats_of(lines[1]), &o.vertex_normals.elements[0].x, 3 * o.vertex_normals.used, 0);
  }
}

TEST(mesh_modifiers_cases, rotation_about_a_vertex_keeps_its_borrowed_arrays_on_a_new_quaternion)
{
  std::unique_ptr<mesh_t> m = fixture_mesh();
  driven d(rotate_around_vertex);
  d.feed(m.get());
  d.run();
  mesh_t* out = d.out_mesh();
  EXPECT_EQ(out->data->faces.elements, m->data->faces.elements);
  // The input's faces move (the producer would also change its timestamp, but here only the
  // rotation changes): the output keeps the faces of its last borrowing.
  zel_face3* old_faces = m->data->faces.elements;
  d.set_quaternion("quat_in", 0, 0, 1, 0);
  d.run();
  EXPECT_EQ(out->data->faces.elements, old_faces);
  EXPECT_EQ(out->data->vertices.used, 10u);
}

TEST_F(mesh_modifiers_model, both_tangent_modules)
{
  const std::vector<std::string> lines = ask("tangents");
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<float> expected = floats_of(lines[0]);

  // With tangents on the input, compute_tangents hands on the input's own array.
  driven own(compute_tangents);
  own.feed(input.get());
  own.run();
  zel_module_param_quaternion_array* t = own.output_param<ZEL_PARAM_QUATERNION_ARRAY>("tangents");
  EXPECT_EQ(t->value_current[0].array, &input->data->vertex_tangents);

  std::unique_ptr<mesh_t> bare = fixture_mesh();
  bare->data->vertex_tangents.set_used(0);
  driven d(compute_tangents);
  d.feed(bare.get());
  d.run();
  zel_array<zel_quaternion<float>>* computed = d.output_param<ZEL_PARAM_QUATERNION_ARRAY>("tangents")->value_current[0].array;
  ASSERT_NE(computed, &bare->data->vertex_tangents);
  ASSERT_EQ(computed->used, 10u);
  expect_floats(expected, &computed->elements[0].x, 40, 0);

  driven c(tangents_color);
  c.feed(input.get());
  c.run();
  const zel_array<zel_color<float>>& colors = c.out_mesh()->data->vertex_colors;
  ASSERT_EQ(colors.used, 10u);
  expect_floats(expected, &colors.elements[0].r, 40, 0);
}

TEST(mesh_modifiers_cases, tangents_of_a_face_without_texture_area_are_none)
{
  std::unique_ptr<mesh_t> m = mesh_of_vertices({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)});
  for (int i = 0; i < 3; i++) {
    m->data->vertex_tex_coords.push_back(zel_tex_coord2f{0.5f, 0.5f});
    m->data->vertex_normals.push_back(vec3(0, 0, 1));
  }
  m->data->faces.push_back(zel_face3{0, 1, 2});
  driven d(compute_tangents);
  d.feed(m.get());
  d.run();
  const zel_array<zel_quaternion<float>>* t = d.output_param<ZEL_PARAM_QUATERNION_ARRAY>("tangents")->value_current[0].array;
  ASSERT_EQ(t->used, 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(t->elements[i].x, 0.0f);
    EXPECT_EQ(t->elements[i].w, 1.0f);
  }
}

TEST_F(mesh_modifiers_model, attachment_and_vertex_picker)
{
  // The example: a quarter turn about z carries x onto the normal.
  std::unique_ptr<mesh_t> m = mesh_of_vertices({vec3(0, 0, 0), vec3(1, 0, 0)});
  m->data->vertex_normals.push_back(vec3(0, 1, 0));
  m->data->vertex_normals.push_back(vec3(0, 1, 0));
  driven a(attach_picker);
  a.set_float("id_b", {1});
  a.feed(m.get());
  a.run();
  std::vector<float> r = a.out_floats("rotation", 4);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_NEAR(r[2], 0.7071f, 1e-4f);
  EXPECT_NEAR(r[3], 0.7071f, 1e-4f);

  // The fixture against the model.
  driven f(attach_picker);
  f.set_float("id_a", {2});
  f.set_float("id_b", {-3});
  f.feed(input.get());
  f.run();
  const std::vector<std::string> lines = ask("attach 2 7");
  ASSERT_EQ(lines.size(), 1u);
  r = f.out_floats("rotation", 4);
  expect_floats(floats_of(lines[0]), r.data(), 4, 8, 2e-6f);
  const std::vector<float> p = f.out_floats("position", 3);
  EXPECT_EQ(p[0], input->data->vertices.elements[2].x);

  // Past the normals: defaults. The same vertex twice: position there, no rotation.
  f.set_float("id_a", {10});
  f.run();
  EXPECT_EQ(f.out_floats("rotation", 4), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(f.out_floats("position", 3), (std::vector<float>{0, 0, 0}));
  f.set_float("id_a", {4});
  f.set_float("id_b", {4});
  f.run();
  EXPECT_EQ(f.out_floats("rotation", 4), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(f.out_floats("position", 3)[1], input->data->vertices.elements[4].y);

  // The vertex picker's index rule.
  driven v(vertex_picker);
  v.feed(input.get());
  struct row {
    float id;
    int vertex;  // -1: defaults
  };
  for (const row& c : {row{-1, 9}, row{2.9f, 2}, row{10, -1}, row{-11, -1}, row{-10, 0}, row{NAN, 0}, row{INFINITY, -1}}) {
    SCOPED_TRACE(c.id);
    v.set_float("id", {c.id});
    v.run();
    EXPECT_EQ(v.out_mesh("passthru"), input.get());
    const std::vector<float> got = v.out_floats("vertex", 3);
    const std::vector<float> color = v.out_floats("color", 4);
    if (c.vertex < 0) {
      EXPECT_EQ(got, (std::vector<float>{0, 0, 0}));
      EXPECT_EQ(color, (std::vector<float>{0, 0, 0, 0}));
    } else {
      EXPECT_EQ(got[0], input->data->vertices.elements[c.vertex].x);
      EXPECT_EQ(color[0], input->data->vertex_colors.elements[c.vertex].r);
      EXPECT_EQ(v.out_floats("texcoords", 3)[1], input->data->vertex_tex_coords.elements[c.vertex].t);
    }
  }
  // A mesh without colours leaves the colour where it was.
  std::unique_ptr<mesh_t> plain = fixture_mesh();
  plain->data->vertex_colors.set_used(0);
  v.feed(plain.get());
  v.set_float("id", {1});
  v.run();
  EXPECT_EQ(v.out_floats("color", 4)[0], input->data->vertex_colors.elements[0].r);
}

TEST_F(mesh_modifiers_model, distance_sort_orders_back_to_front)
{
  std::unique_ptr<mesh_t> m = mesh_of_vertices({vec3(0, 0, 0), vec3(5, 0, 0), vec3(2, 0, 0)});
  driven d(distance_sort);
  d.feed(m.get());
  d.run();
  const zel_array<vec3>& v = d.out_mesh()->data->vertices;
  ASSERT_EQ(v.used, 3u);
  EXPECT_EQ(v.elements[0].x, 5.0f);
  EXPECT_EQ(v.elements[1].x, 2.0f);
  EXPECT_EQ(v.elements[2].x, 0.0f);
  zel_array<float>* ids = d.output_param<ZEL_PARAM_FLOAT_ARRAY>("original_ids")->value_current[0].array;
  ASSERT_EQ(ids->used, 3u);
  EXPECT_EQ(ids->elements[0], 0.0f);
  EXPECT_EQ(ids->elements[1], 2.0f);
  EXPECT_EQ(ids->elements[2], 1.0f);

  driven f(distance_sort);
  f.set_float("distance_to", {0.5f, -0.25f, 1});
  f.feed(input.get());
  f.run();
  const std::vector<std::string> lines = ask("sort " + h3(0.5f, -0.25f, 1));
  ASSERT_EQ(lines.size(), 2u);
  const zel_array<vec3>& fv = f.out_mesh()->data->vertices;
  expect_floats(floats_of(lines[0]), &fv.elements[0].x, 3 * fv.used, 0);
  zel_array<float>* fids = f.output_param<ZEL_PARAM_FLOAT_ARRAY>("original_ids")->value_current[0].array;
  std::string order;
  for (uint64_t i = 0; i < fids->used; i++) order += (i ? " " : "") + std::to_string((int)fids->elements[i]);
  EXPECT_EQ(order, lines[1]);
  // The count falls from 10 to 4.
  input->data->vertices.set_used(4);
  input->timestamp++;
  f.run();
  EXPECT_EQ(fv.used, 4u);
  EXPECT_EQ(fids->used, 4u);
  // Nothing to sort: nothing published, the count of updates kept.
  input->data->vertices.set_used(0);
  input->timestamp++;
  const int64_t stamp = f.out_mesh()->timestamp;
  f.run();
  EXPECT_EQ(f.out_mesh()->timestamp, stamp);
}

TEST(mesh_modifiers_cases, noise_structure_and_stable_offsets)
{
  std::unique_ptr<mesh_t> m = fixture_mesh(4);  // 2 faces
  driven d(noise);
  d.set_float("noise_amount", {1, 1, 1});
  d.feed(m.get());
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  ASSERT_EQ(o.vertices.used, 6u);
  ASSERT_EQ(o.faces.used, 2u);
  EXPECT_EQ(o.vertex_normals.used, 6u);
  EXPECT_EQ(o.vertex_tex_coords.used, 6u);
  EXPECT_EQ(o.vertex_colors.used, 0u);
  EXPECT_EQ(o.vertex_tangents.used, 0u);
  for (uint32_t i = 0; i < 2; i++) {
    EXPECT_EQ(o.faces.elements[i].a, 3 * i);
    EXPECT_EQ(o.faces.elements[i].b, 3 * i + 1);
    EXPECT_EQ(o.faces.elements[i].c, 3 * i + 2);
  }
  std::vector<vec3> offsets;
  for (uint32_t j = 0; j < 6; j++) {
    const vec3& in = m->data->vertices.elements[m->data->faces.elements[j / 3].a + j % 3];
    const vec3 off(o.vertices.elements[j].x - in.x, o.vertices.elements[j].y - in.y, o.vertices.elements[j].z - in.z);
    EXPECT_GE(off.x, -0.5f - 1e-6f);
    EXPECT_LE(off.x, 0.499f + 1e-6f);
    offsets.push_back(off);
    EXPECT_EQ(o.vertex_normals.elements[j].x, m->data->vertex_normals.elements[m->data->faces.elements[j / 3].a + j % 3].x);
  }
  // One offset per face: the three corners of a face move alike.
  EXPECT_NEAR(offsets[0].x, offsets[1].x, 1e-6f);
  EXPECT_NEAR(offsets[3].y, offsets[5].y, 1e-6f);
  const std::vector<vec3> first(o.vertices.elements, o.vertices.elements + 6);
  // A new timestamp with the same face count keeps the offsets.
  m->timestamp++;
  d.run();
  for (int j = 0; j < 6; j++) EXPECT_EQ(o.vertices.elements[j].x, first[j].x);
  // A face count falling from 10 to 5 gives 5 faces and keeps them from then on.
  std::unique_ptr<mesh_t> big = fixture_mesh(12);
  d.feed(big.get());
  d.run();
  EXPECT_EQ(o.faces.used, 10u);
  big->data->faces.set_used(5);
  big->timestamp++;
  d.run();
  EXPECT_EQ(o.faces.used, 5u);
  const std::vector<vec3> five(o.vertices.elements, o.vertices.elements + 15);
  big->timestamp++;
  d.run();
  for (int j = 0; j < 15; j++) EXPECT_EQ(o.vertices.elements[j].y, five[j].y);
}

TEST(mesh_modifiers_cases, float3_arrays_dummy_and_outputs_that_point_into_the_input)
{
  std::unique_ptr<mesh_t> m = fixture_mesh();
  m->data->calculate_face_centers();
  driven f(to_float3_arrays);
  const char* names[4] = {"vertices", "vertex_normals", "face_normals", "face_centers"};
  zel_array<vec3>* before = f.output_param<ZEL_PARAM_FLOAT3_ARRAY>(names[0])->value_current[0].array;
  for (const char* n : names) {
    EXPECT_EQ(f.output_param<ZEL_PARAM_FLOAT3_ARRAY>(n)->value_current[0].array, before) << n;
    EXPECT_EQ(before->used, 0u);
  }
  f.feed(m.get());
  f.run();
  zel_array<vec3>* expected[4] = {&m->data->vertices, &m->data->vertex_normals, &m->data->face_normals,
                                  &m->data->face_centers};
  for (int i = 0; i < 4; i++) EXPECT_EQ(f.output_param<ZEL_PARAM_FLOAT3_ARRAY>(names[i])->value_current[0].array, expected[i]);

  driven d(dummy);
  d.feed(m.get());
  d.run();
  EXPECT_EQ(d.out_mesh(), m.get());
  d.cut();
  std::unique_ptr<mesh_t> other = fixture_mesh();
  d.mesh_in()->value_current[0] = other.get();
  d.run();
  EXPECT_EQ(d.out_mesh(), m.get());
}

// ---- inputs that used to reach out of bounds ----

TEST(mesh_modifiers_faults, a_face_corner_past_the_vertices_adds_nothing)
{
  std::unique_ptr<mesh_t> m = fixture_mesh(4);
  m->data->faces.set_used(0);
  m->data->faces.push_back(zel_face3{0, 1, 99});
  m->data->faces.push_back(zel_face3{1, 2, 3});
  m->data->vertex_tangents.set_used(0);
  for (uint64_t slot : {compute_tangents, tangents_color}) {
    driven d(slot);
    d.feed(m.get());
    d.run();  // ASan: nothing written at 99
  }
  std::unique_ptr<mesh_t> good = fixture_mesh(4);
  good->data->faces.set_used(0);
  good->data->faces.push_back(zel_face3{1, 2, 3});
  good->data->vertex_tangents.set_used(0);
  driven a(compute_tangents), b(compute_tangents);
  a.feed(m.get());
  a.run();
  b.feed(good.get());
  b.run();
  const auto* ta = a.output_param<ZEL_PARAM_QUATERNION_ARRAY>("tangents")->value_current[0].array;
  const auto* tb = b.output_param<ZEL_PARAM_QUATERNION_ARRAY>("tangents")->value_current[0].array;
  ASSERT_EQ(ta->used, 4u);
  EXPECT_EQ(std::memcmp(ta->elements, tb->elements, 4 * sizeof(zel_quaternion<float>)), 0);

  driven n(noise);
  n.feed(m.get());
  n.run();
  EXPECT_EQ(n.out_mesh()->data->faces.used, 1u);
  EXPECT_EQ(n.out_mesh()->data->vertices.used, 3u);

  // Normals and texture coordinates shorter than the vertices read as nothing.
  m->data->vertex_normals.set_used(2);
  m->data->vertex_tex_coords.set_used(1);
  m->timestamp++;
  n.run();
  EXPECT_EQ(n.out_mesh()->data->vertex_normals.used, 3u);
  a.run();
}

namespace {

struct sort_job {
  driven* module;
};

void* run_sort(void* job)
{
  static_cast<sort_job*>(job)->module->run();
  return nullptr;
}

}  // namespace

TEST(mesh_modifiers_faults, every_middle_pivot_the_largest_sorts_on_a_small_stack)
{
  // Distances laid out so that the middle of every part is its largest distance: each partition
  // then peels off one vertex, and a quicksort that recursed into the left part would go as deep
  // as the vertex count. Such an input costs quadratic time whatever the recursion, so instead of
  // a million vertices on the default stack it is 16000 on a 256 KiB stack, which a recursion of
  // that depth overflows.
  const int64_t n = 16000;
  std::vector<int64_t> rank(n);
  {
    // Backwards: the largest value sits in the middle of [0, last], and the partition's one swap
    // moves it to the end, leaving [0, last - 1] for the next step.
    std::vector<int64_t> pos(n);
    for (int64_t i = 0; i < n; i++) pos[i] = i;
    int64_t last = n - 1;
    for (int64_t value = n - 1; value >= 0; value--, last--) {
      const int64_t mid = last / 2;
      rank[pos[mid]] = value;
      std::swap(pos[mid], pos[last]);
    }
  }
  std::unique_ptr<mesh_t> m(new mesh_t);
  m->data->vertices.allocate(n - 1);
  for (int64_t i = 0; i < n; i++) m->data->vertices.elements[i] = vec3((float)rank[i], 0, 0);
  driven d(distance_sort);
  d.feed(m.get());

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  sort_job job{&d};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run_sort, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);

  const zel_array<vec3>& v = d.out_mesh()->data->vertices;
  ASSERT_EQ(v.used, (uint64_t)n);
  for (int64_t k = 0; k < n; k++)
    if (v.elements[k].x != (float)(n - 1 - k)) {
      ADD_FAILURE() << "at " << k << ": " << v.elements[k].x;
      break;
    }
}

TEST(mesh_modifiers_faults, the_four_texts_byte_for_byte)
{
  struct row {
    uint64_t slot;
    std::string out;
  };
  const std::string stars(82, '*');
  const row rows[] = {
      {translate, "error in zel_module_mesh_translate: mesh_in is invalid\n"},
      {quat_rotate, "error in zel_module_mesh_quat_rotate: mesh_in is invalid\n"},
      {scale, stars + "\nERROR in plugins/src/mesh.modifiers/module_mesh_scale#79, virtual void "
                      "module_mesh_scale::run():    mesh is invalid\n"},
      {mirror, stars + "\nERROR in plugins/src/mesh.modifiers/module_mesh_mirror#83, virtual void "
                       "module_mesh_mirror::run():    mesh_in is invalid\n\n"},
      {vortex, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.slot);
    driven d(r.slot);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    d.run();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, r.out);
    // The banner ends with the call stack on standard error.
    if (r.slot == scale || r.slot == mirror) {
      EXPECT_EQ(err.rfind("BACKTRACE", 0), 0u) << err;
    }
  }
}

// ---- the mesh limits ----

namespace {

// A mesh of three vertices and `faces` faces over them.
std::unique_ptr<mesh_t> faces_mesh(uint32_t faces)
{
  std::unique_ptr<mesh_t> m = fixture_mesh(3);
  for (uint32_t i = 1; i < faces; i++) m->data->faces.push_back(zel_face3{0, 1, 2});
  m->timestamp = 2000 + faces;
  return m;
}

struct limited_row {
  uint64_t slot;
  const char* name;
  bool per_face;  // three output vertices a face of the input, else one a vertex
  std::function<void(driven&)> configure;
  bool steps = false;  // a simulation that goes on with the mesh it has on every run
};

std::vector<limited_row> limited_modules()
{
  std::vector<limited_row> rows;
  for (const publisher_row& r : publishers()) rows.push_back({r.slot, r.name, r.slot == noise, r.configure});
  rows.push_back({2, "vertex_move", false, [](driven& d) { d.set_float("offset", {0, 1, 0}); }});
  rows.push_back({6, "inflate", false, [](driven&) {}, true});
  rows.push_back({7, "randistort", false, [](driven& d) { d.set_int("distort_vertices", 1); }});
  return rows;
}

// Whether an output array is as it was: an owned one holds the same elements; a borrowed one
// still points at what it borrowed, or has let it go.
struct array_state {
  bool borrowed;
  const void* elements;
  std::vector<unsigned char> bytes;
};

template <class T>
array_state state_of(const zel_array<T>& a)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.elements);
  return {a.is_volatile != 0, a.elements,
          a.is_volatile || !p ? std::vector<unsigned char>() : std::vector<unsigned char>(p, p + a.used * sizeof(T))};
}

std::vector<array_state> states_of(const mesh_t& m)
{
  const zel_mesh_data<float>& d = *m.data;
  return {state_of(d.vertices), state_of(d.vertex_normals), state_of(d.vertex_colors), state_of(d.vertex_tex_coords),
          state_of(d.faces), state_of(d.vertex_tangents)};
}

}  // namespace

// A modifier's output counts against the vertex limit of one mesh like a generated one: an
// input whose output would pass mesh_vertices is refused with the message, the output shown
// stays (its own arrays as they were; what it borrowed from the earlier input is let go), and
// an input just within is taken.
TEST(mesh_modifiers_limits, an_output_beyond_the_vertex_limit_of_a_mesh_is_refused)
{
  const uint32_t limit = (uint32_t)zel_limits::mesh_vertices.value;
  const std::unique_ptr<mesh_t> vertices_beyond = fixture_mesh(limit + 1), vertices_within = fixture_mesh(limit);
  const std::unique_ptr<mesh_t> faces_beyond = faces_mesh(limit / 3 + 1), faces_within = faces_mesh(limit / 3);
  vertices_beyond->timestamp = 3001;
  vertices_within->timestamp = 3002;
  for (const limited_row& r : limited_modules()) {
    SCOPED_TRACE(r.name);
    const std::unique_ptr<mesh_t> small = fixture_mesh(10);
    driven d(r.slot);
    r.configure(d);
    d.feed(small.get());
    d.run();
    mesh_t* out = d.out_mesh();
    ASSERT_NE(out, nullptr);
    const int64_t stamp = out->timestamp;
    const std::vector<array_state> before = states_of(*out);

    d.feed(r.per_face ? faces_beyond.get() : vertices_beyond.get());
    d.run();
    const uint64_t asked = r.per_face ? 3 * (limit / 3 + 1) : limit + 1;
    EXPECT_EQ(zel_test::str(d.module->message), "module||ERROR!! The mesh's vertices asks for " + std::to_string(asked) +
                                          ", beyond the limit mesh_vertices (524288)");
    ASSERT_EQ(d.out_mesh(), out);
    const std::vector<array_state> after = states_of(*out);
    bool let_go = false;
    for (size_t i = 0; i < before.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(after[i].borrowed, before[i].borrowed);
      if (before[i].borrowed) {
        // The earlier input is another mesh, whose storage the module cannot vouch for.
        let_go = let_go || before[i].elements;
        EXPECT_EQ(after[i].elements, nullptr);
      } else {
        EXPECT_TRUE(after[i].bytes == before[i].bytes);
      }
    }
    EXPECT_EQ(out->timestamp, let_go ? stamp + 1 : stamp);
    // Refused once: the same input does not ask again.
    d.run();
    if (!r.steps) {
      EXPECT_EQ(out->timestamp, let_go ? stamp + 1 : stamp);
    }

    d.feed(r.per_face ? faces_within.get() : vertices_within.get());
    d.run();
    ASSERT_EQ(d.out_mesh(), out);
    EXPECT_GT(out->timestamp, stamp);
    EXPECT_EQ(out->data->vertices.used, r.per_face ? 3 * (limit / 3) : limit);
  }
}

namespace {

// n noise modifiers one after the other on `input`, all of one state.
struct noise_chain {
  zel_module_engine_info info;
  std::vector<std::unique_ptr<driven>> modules;
  noise_chain(mesh_t* input, int n)
  {
    for (int i = 0; i < n; i++) {
      modules.emplace_back(new driven(noise));
      modules.back()->module->engine_info = &info;
    }
    modules[0]->feed(input);
  }
  void run()
  {
    for (size_t i = 0; i < modules.size(); i++) {
      if (i > 0) {
        mesh_t* before = modules[i - 1]->out_mesh();
        if (before) modules[i]->feed(before);
      }
      modules[i]->run();
    }
  }
};

}  // namespace

// The modifiers of one state share its vertices and memory: a chain of noise modifiers, each
// within the limit of one mesh, stops where the state's vertices run out, and a modifier that
// goes gives its share back.
TEST(mesh_modifiers_limits, chained_copies_stay_within_the_state)
{
  const std::unique_ptr<mesh_t> input = faces_mesh(100000);
  noise_chain chain(input.get(), 5);
  chain.run();
  zel_state_budget* budget = chain.info.budget();
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(chain.modules[i]->out_mesh(), nullptr) << i;
    EXPECT_EQ(chain.modules[i]->out_mesh()->data->vertices.used, 300000u) << i;
  }
  EXPECT_EQ(chain.modules[3]->out_mesh(), nullptr);
  EXPECT_EQ(zel_test::str(chain.modules[3]->module->message),
            "module||ERROR!! The state's vertices with this mesh asks for 1200000, beyond the limit "
            "state_mesh_vertices (1048576)");
  EXPECT_EQ(chain.modules[4]->out_mesh(), nullptr);
  EXPECT_EQ(budget->used(zel_state_budget::vertices), 900000u);
  // Each holds its vertices, normals, texture coordinates, faces and offsets.
  const uint64_t each = 300000 * (12 + 12 + 8) + 100000 * 12 + 100000 * 12;
  EXPECT_EQ(budget->used(zel_state_budget::memory), 3 * each);

  chain.modules[2].reset();
  chain.modules.erase(chain.modules.begin() + 2);
  EXPECT_EQ(budget->used(zel_state_budget::vertices), 600000u);
  EXPECT_EQ(budget->used(zel_state_budget::memory), 2 * each);
  chain.modules[2]->module->param_updates++;
  chain.run();
  ASSERT_NE(chain.modules[2]->out_mesh(), nullptr);
  EXPECT_EQ(budget->used(zel_state_budget::vertices), 900000u);
}

// A refused recompute must not leave the output pointing at storage its input has freed: a
// producer that grows its mesh in place reallocates the arrays the output borrowed.
TEST(mesh_modifiers_limits, a_refused_output_lets_go_of_storage_its_input_freed)
{
  const std::unique_ptr<mesh_t> input = fixture_mesh(10);
  driven d(translate);
  d.set_float("translation", {1, 0, 0});
  d.feed(input.get());
  d.run();
  mesh_t* out = d.out_mesh();
  ASSERT_EQ(out->data->vertex_normals.elements, input->data->vertex_normals.elements);
  const int64_t stamp = out->timestamp;
  const vec3 first = out->data->vertices.elements[0];

  zel_mesh_data<float>& grown = *input->data;
  for (uint32_t i = 0; i < zel_limits::mesh_vertices.value; i++) {
    grown.vertices.push_back(vec3(0, 0, 0));
    grown.vertex_normals.push_back(vec3(0, 1, 0));
  }
  input->timestamp++;
  d.run();
  EXPECT_NE(zel_test::str(d.module->message).find("beyond the limit mesh_vertices"), std::string::npos);
  const zel_mesh_data<float>& o = *out->data;
  EXPECT_EQ(o.vertices.used, 10u);
  EXPECT_EQ(o.vertices.elements[0].x, first.x);
  // Normals moved with the growth: let go. Colours did not: still borrowed, and still there.
  EXPECT_EQ(o.vertex_normals.elements, nullptr);
  EXPECT_EQ(o.vertex_normals.used, 0u);
  EXPECT_EQ(o.vertex_colors.elements, input->data->vertex_colors.elements);
  EXPECT_EQ(o.vertex_colors.used, 10u);
  EXPECT_EQ(out->timestamp, stamp + 1) << "published again, so consumers let go too";

  // The rotation about a vertex borrows again only for a new input. Refused a new input while
  // the state was full, it let its borrowed arrays go; once there is room, a new rotation of
  // that same input borrows them again.
  const std::unique_ptr<mesh_t> shown = fixture_mesh(10), second = fixture_mesh(12);
  second->timestamp = shown->timestamp + 1;
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  driven r(rotate_around_vertex);
  r.module->engine_info = &info;
  r.feed(shown.get());
  r.run();
  ASSERT_TRUE(budget->take(zel_limits::state_mesh_vertices.value - 10, zel_state_budget::vertices));
  r.feed(second.get());
  r.run();
  EXPECT_NE(zel_test::str(r.module->message).find("state_mesh_vertices"), std::string::npos);
  ASSERT_EQ(r.out_mesh()->data->faces.elements, nullptr);
  budget->give(zel_limits::state_mesh_vertices.value - 10, zel_state_budget::vertices);
  r.set_quaternion("quat_in", 0, 0, 1, 0);
  r.run();
  EXPECT_EQ(r.out_mesh()->data->vertices.used, 12u);
  EXPECT_EQ(r.out_mesh()->data->faces.elements, second->data->faces.elements);
}

// The tangents of compute_tangents are its own array, held in the state's memory.
TEST(mesh_modifiers_limits, computed_tangents_hold_the_state_memory)
{
  const std::unique_ptr<mesh_t> input = fixture_mesh(1000);
  input->data->vertex_tangents.clear();
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  ASSERT_TRUE(budget->take(zel_limits::state_memory_bytes.value - 1000 * 16 + 1));
  driven d(compute_tangents);
  d.module->engine_info = &info;
  d.feed(input.get());
  d.run();
  EXPECT_EQ(zel_test::str(d.module->message), "module||ERROR!! The state's memory with these tangents asks for 536870913, "
                                    "beyond the limit state_memory_bytes (536870912)");
  budget->give(1);
  input->timestamp++;
  d.run();
  zel_module_param_quaternion_array* out = d.output_param<ZEL_PARAM_QUATERNION_ARRAY>("tangents");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->value_current[0].array, nullptr);
  EXPECT_EQ(out->value_current[0].array->used, 1000u);
  EXPECT_EQ(budget->used(zel_state_budget::memory), zel_limits::state_memory_bytes.value);
  budget->give(zel_limits::state_memory_bytes.value - 1000 * 16);
}
