// Random vertices, the cloud plane and the plane world: against numpy and ctypes models where the
// numbers are fixed, by their geometry where they are not.
#include <cmath>
#include <cstdlib>

#include "foundation/zel_mersenne_twister.h"
#include "mesh_generators_test_support.h"
#include "zel_mesh_points_planes.h"

using namespace mesh_test;

namespace {

std::string points_model(const std::string& input)
{
  return model("points_model.py", input);
}

zel_mesh<float>* run_and_publish(driven_module& m, const char* out = "mesh")
{
  m.module->run();
  return published(m, out);
}

}  // namespace

TEST(mesh_generators_points, the_generator_draws_numpys_sequence)
{
  for (uint32_t seed : {1u, 0u, 2147483647u}) {
    SCOPED_TRACE(seed);
    const std::vector<std::string> want =
        python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/points_model.py", "mt " + std::to_string(seed) + " 2000");
    ASSERT_EQ(want.size(), 2000u);
    mt_state s;
    mts_seed32(&s, seed);
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(std::to_string(mts_lrand(&s)), want[i]) << i;
  }
}

TEST(mesh_generators_points, random_vertices_against_the_model)
{
  std::unique_ptr<driven_module> m(generator(1));
  m->set_float("rand_seed", {7.9f});  // truncated to 7
  m->set_float("scaling", {2.0f, 0.5f, 3.0f});
  zel_mesh<float>* mesh = run_and_publish(*m);
  ASSERT_NE(mesh, nullptr);
  const std::string want100 = points_model("points 7 100 2 0.5 3");
  EXPECT_EQ(compare_with_model(mesh, want100, "v", 0), "");
  EXPECT_TRUE(well_formed(mesh));
  EXPECT_EQ(mesh->data->faces.used, 0u);
  EXPECT_EQ(mesh->data->vertex_colors.used, 0u);

  // 50 points: the first 50 of the 100, exactly 50 of them.
  const int64_t stamp = mesh->timestamp;
  m->set_float("num_points", {50.0f});
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp + 1);
  EXPECT_EQ(compare_with_model(mesh, points_model("points 7 50 2 0.5 3"), "v", 0), "");

  // Nothing changed: no rebuild.
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp + 1);

  // 0 points: an empty mesh, still published anew.
  m->set_float("num_points", {0.0f});
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp + 2);
  EXPECT_EQ(mesh->data->vertices.used, 0u);
}

TEST(mesh_generators_points, random_vertices_defaults_and_awkward_values)
{
  std::unique_ptr<driven_module> a(generator(1)), b(generator(1));
  zel_mesh<float>* ma = run_and_publish(*a);
  zel_mesh<float>* mb = run_and_publish(*b);
  ASSERT_NE(ma, nullptr);
  EXPECT_EQ(compare_with_model(ma, points_model("points 0 100 1 1 1"), "v", 0), "");
  EXPECT_EQ(dump(ma, "v"), dump(mb, "v"));  // two instances driven alike draw alike

  struct seed_case {
    float value;
    uint32_t seed;
  };
  const seed_case seeds[] = {{1e12f, 2147483647u}, {-1e12f, 0x80000000u}, {NAN, 0u}, {-3.7f, 0xfffffffdu}};
  for (const seed_case& c : seeds) {
    SCOPED_TRACE(c.value);
    a->set_float("rand_seed", {c.value});
    a->set_float("num_points", {3.0f});
    a->module->run();
    EXPECT_EQ(compare_with_model(ma, points_model("points " + std::to_string(c.seed) + " 3 1 1 1"), "v", 0), "");
  }
  for (float n : {NAN, -5.0f, 1e30f}) {
    a->set_float("num_points", {n});
    a->module->run();
    EXPECT_LE(ma->data->vertices.used, (uint64_t)module_mesh_vertices_rand_points::max_points);
    EXPECT_TRUE(well_formed(ma));
  }
  a->set_float("num_points", {10.0f});
  a->set_float("scaling", {0.0f, 0.0f, 0.0f});
  a->module->run();
  for (uint64_t i = 0; i < ma->data->vertices.used; i++) {
    EXPECT_EQ(ma->data->vertices.elements[i].x, 0.0f);
    EXPECT_EQ(ma->data->vertices.elements[i].z, 0.0f);
  }
}

TEST(mesh_generators_points, cloud_plane_against_the_ctypes_model)
{
  std::unique_ptr<driven_module> m(generator(23));
  EXPECT_FALSE(m->module->loading_done);
  std::srand(12345);
  zel_mesh<float>* mesh = run_and_publish(*m, "mesh_result");
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(m->module->loading_done);
  EXPECT_EQ(mesh->data->vertices.used, 2500u);
  EXPECT_EQ(mesh->data->faces.used, 4704u);
  const std::string want = model("points_model.py", "cloud 12345");
  EXPECT_EQ(compare_with_model(mesh, want, "vctf", 0), "");
  EXPECT_EQ(compare_with_model(mesh, want, "n", 2), "");
  EXPECT_TRUE(well_formed(mesh));
  ASSERT_EQ(mesh->data->face_centers.used, 4704u);
  const zel_face3& f = mesh->data->faces.elements[10];
  const zel_vector3<float>* v = mesh->data->vertices.elements;
  EXPECT_EQ(mesh->data->face_centers.elements[10].x, v[f.a].x + v[f.b].x + v[f.c].x);

  // A second run changes nothing.
  const int64_t stamp = mesh->timestamp;
  const std::string before = dump(mesh);
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp);
  EXPECT_EQ(dump(mesh), before);
}

// ---- plane world ----

namespace {

// A path mesh of n vertices that the plane world follows; its timestamp names its content.
struct path_mesh {
  zel_mesh<float> mesh;
  void set(uint64_t n, float phase, bool vertical = false)
  {
    mesh.data->vertices.set_used(0);
    for (uint64_t i = 0; i < n; i++) {
      const float a = 6.2831855f * (float)i / (float)n + phase;
      mesh.data->vertices[i] = vertical ? zel_vector3<float>(0.0f, (float)i, 0.0f)
                                        : zel_vector3<float>(3.0f * std::cos(a), 0.5f * std::sin(3.0f * a),
                                                             2.0f * std::sin(a));
    }
    mesh.timestamp++;
  }
};

void connect(driven_module& m, zel_mesh<float>* mesh)
{
  m.input<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(mesh, 0);
}

float length3(const zel_vector3<float>& a, const zel_vector3<float>& b)
{
  const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return (float)std::sqrt(x * x + y * y + z * z);
}

// Squares of side 0.016, each a step further along the path than the previous one, whose plane
// is perpendicular to that step (the first square's step starts at the origin); "" when every
// square is so.
std::string check_squares(const zel_mesh<float>* mesh)
{
  const zel_vector3<float>* v = mesh->data->vertices.elements;
  const uint64_t squares = mesh->data->vertices.used / 4 - 1;
  zel_vector3<float> previous(0.0f, 0.0f, 0.0f);
  for (uint64_t k = 1; k <= squares; k++) {
    const zel_vector3<float>* c = v + 4 * k;
    for (int i = 0; i < 4; i++)
      if (!std::isfinite(c[i].x) || !std::isfinite(c[i].y) || !std::isfinite(c[i].z))
        return "square " + std::to_string(k) + " not finite";
    const zel_vector3<float> centre((c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f, (c[0].z + c[2].z) * 0.5f);
    for (int i = 0; i < 4; i++) {
      const float side = length3(c[i], c[(i + 1) % 4]);
      if (std::fabs(side - 0.016f) > 2e-5f) return "square " + std::to_string(k) + " side " + std::to_string(side);
    }
    double d[3] = {centre.x - previous.x, centre.y - previous.y, centre.z - previous.z};
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (dl < 1e-5) return "square " + std::to_string(k) + " on top of the previous one";
    {
      for (int e = 1; e <= 3; e += 2) {
        const double edge[3] = {c[e].x - c[0].x, c[e].y - c[0].y, c[e].z - c[0].z};
        const double dot = (edge[0] * d[0] + edge[1] * d[1] + edge[2] * d[2]) / dl / 0.016;
        if (std::fabs(dot) > 2e-3) return "square " + std::to_string(k) + " not perpendicular: " + std::to_string(dot);
      }
    }
    previous = centre;
  }
  return "";
}

}  // namespace

TEST(mesh_generators_points, plane_world_squares_along_the_path)
{
  std::unique_ptr<driven_module> m(generator(24));
  m->module->run();  // no input yet: nothing to build, but the state may finish loading
  EXPECT_TRUE(m->module->loading_done);
  EXPECT_EQ(published(*m, "mesh_result"), nullptr);

  path_mesh path;
  path.set(3, 0.0f);
  connect(*m, &path.mesh);
  zel_mesh<float>* mesh = run_and_publish(*m, "mesh_result");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 244u);
  EXPECT_EQ(mesh->data->faces.used, 120u);
  EXPECT_EQ(mesh->timestamp, path.mesh.timestamp);
  EXPECT_TRUE(well_formed(mesh));
  EXPECT_EQ(check_squares(mesh), "");
  EXPECT_EQ(mesh->data->vertex_colors.elements[5].a, 0.5f);
  EXPECT_EQ(mesh->data->vertex_tex_coords.elements[6].s, 1.0f);
  EXPECT_EQ(mesh->data->vertex_tex_coords.elements[6].t, 1.0f);

  // The same timestamp: no rebuild, even with the vertices edited in place.
  const std::string before = dump(mesh);
  path.mesh.data->vertices.elements[0].x += 1.0f;
  m->module->run();
  EXPECT_EQ(dump(mesh), before);

  path.set(800, 0.0f);
  m->module->run();
  EXPECT_EQ(mesh->data->vertices.used, 4u * 10001);
  EXPECT_EQ(mesh->data->faces.used, 20000u);
  EXPECT_TRUE(well_formed(mesh));
  EXPECT_EQ(check_squares(mesh), "");

  path.set(4, 0.0f);  // back to a borrowed list
  m->module->run();
  EXPECT_EQ(mesh->data->vertices.used, 4u * 81);
  EXPECT_TRUE(well_formed(mesh));

  path.set(0, 0.0f);
  m->module->run();
  EXPECT_TRUE(well_formed(mesh));
}

// Each build moves along the spline by 1 + N. Left to grow, the position of a 500-point path
// that changes every frame passes 2^20 after about 2,000 builds, where a float no longer takes
// steps of 0.05 and the squares collapse onto each other. A build of 10,000 squares costs a few
// milliseconds, so the test runs a few hundred changing builds and then puts the spline where
// 5,000 builds would have taken it.
TEST(mesh_generators_points, plane_world_stays_on_its_path_for_thousands_of_builds)
{
  std::unique_ptr<driven_module> m(generator(24));
  auto* world = m->as<module_mesh_planeworld>();
  path_mesh path;
  connect(*m, &path.mesh);
  for (int build = 0; build < 150; build++) {
    path.set(500, 0.0001f * (float)build);
    m->module->run();
    ASSERT_LT(world->spline.real_pos, 2.0f * 500 + 2.0f) << build;
  }
  zel_mesh<float>* mesh = published(*m, "mesh_result");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(check_squares(mesh), "");
  world->spline.real_pos = 5000.0f * 501.0f;
  for (int build = 0; build < 3; build++) {
    path.set(500, 0.5f + 0.0001f * (float)build);
    m->module->run();
  }
  EXPECT_EQ(mesh->data->vertices.used, 4u * 10001);
  EXPECT_TRUE(well_formed(mesh));
  EXPECT_EQ(check_squares(mesh), "");
  EXPECT_LT(world->spline.real_pos, 2.0f * 500 + 2.0f);
}

TEST(mesh_generators_points, plane_world_on_a_vertical_or_repeated_path_stays_finite)
{
  std::unique_ptr<driven_module> m(generator(24));
  path_mesh path;
  connect(*m, &path.mesh);
  path.set(6, 0.0f, true);
  zel_mesh<float>* mesh = run_and_publish(*m, "mesh_result");
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(well_formed(mesh));
  path.mesh.data->vertices.set_used(0);
  for (int i = 0; i < 5; i++) path.mesh.data->vertices[i] = zel_vector3<float>(1.0f, 2.0f, 3.0f);
  path.mesh.timestamp++;
  m->module->run();
  EXPECT_TRUE(well_formed(mesh));
  EXPECT_EQ(mesh->data->vertices.used, 4u * 101);
}
