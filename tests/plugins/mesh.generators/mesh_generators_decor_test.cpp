// The kaleidoscope, the star and the thorn against reference models.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/zel_module_engine_info.h"
#include "mesh_generators_test_support.h"
#include "zel_mesh_decorative.h"

using namespace mesh_test;

namespace {
constexpr int max_ulps = 4;
}

TEST(mesh_generators_kaleidoscope, matches_the_disc_model)
{
  for (float h : {0.0f, 1.0f, -0.5f}) {
    SCOPED_TRACE(h);
    std::unique_ptr<driven_module> m(generator(18));
    m->set_float("hemispheric", {h});
    m->param(m->in, "hemispheric")->updates++;
    zel_mesh<float>* mesh = m->as<module_mesh_kaleidoscope>()->mesh;
    const int64_t before = mesh->timestamp;
    m->module->run();
    ASSERT_EQ(published(*m, "mesh_out"), mesh);
    EXPECT_EQ(mesh->timestamp, before + 96);
    const zel_mesh_data<float>& d = *mesh->data;
    ASSERT_EQ(d.vertices.used, 9216u);
    ASSERT_EQ(d.vertex_tex_coords.used, 9216u);
    ASSERT_EQ(d.faces.used, 3072u);
    EXPECT_EQ(d.vertex_normals.used, 0u);
    EXPECT_EQ(d.vertex_colors.used, 0u);
    EXPECT_TRUE(well_formed(mesh));
    // The hidden kaleidoscope's model of the same disc: "s t x y z" per corner.
    const std::vector<std::string> lines =
        python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/../_deprecated/kaleido_model.py", hex(h) + "\n");
    ASSERT_EQ(lines.size(), 9216u);
    for (uint64_t k = 0; k < 9216; k++) {
      const std::vector<std::string> w = split(lines[k]);
      const float want[5] = {std::stof(w[0]), std::stof(w[1]), std::stof(w[2]), std::stof(w[3]), std::stof(w[4])};
      const float got[5] = {d.vertex_tex_coords.elements[k].s, d.vertex_tex_coords.elements[k].t,
                            d.vertices.elements[k].x, d.vertices.elements[k].y, d.vertices.elements[k].z};
      // Texture coordinates exactly. numpy's float32 cosine may differ from the C library's by a
      // unit, and at the rim z = h sqrt|1 - r^2| magnifies that: z is compared through z^2.
      ASSERT_EQ(got[0], want[0]) << k;
      ASSERT_EQ(got[1], want[1]) << k;
      ASSERT_NEAR(got[2], want[2], 2e-6) << k;
      ASSERT_NEAR(got[3], want[3], 2e-6) << k;
      ASSERT_NEAR((double)got[4] * got[4], (double)want[4] * want[4], 4e-7 * h * h + 1e-12) << k;
    }
    for (uint64_t f = 0; f < 3072; f++) {
      ASSERT_EQ(d.faces.elements[f].a, 3 * f);
      ASSERT_EQ(d.faces.elements[f].c, 3 * f + 2);
    }
  }
}

TEST(mesh_generators_kaleidoscope, mirrors_and_bulges)
{
  std::unique_ptr<driven_module> m(generator(18));
  m->set_float("hemispheric", {1});
  m->param(m->in, "hemispheric")->updates++;
  m->module->run();
  const zel_mesh_data<float>& d = *published(*m, "mesh_out")->data;
  // Ring 0, sector 0, the first cell: A at the centre, B one step out.
  EXPECT_EQ(d.vertex_tex_coords.elements[0].s, 1.0f);
  EXPECT_EQ(d.vertices.elements[0].z, 1.0f);
  // Ring 0 ends at texture 0 and ring 1 starts at 0: the cell of ring 0 at m = 4 and ring 1 at m = 1.
  const uint64_t ring = 16 * 16 * 6;
  EXPECT_EQ(d.vertex_tex_coords.elements[3 * 6 + 1].s, 0.0f);  // B of ring 0's outermost cell
  EXPECT_EQ(d.vertex_tex_coords.elements[ring + 0].s, 0.0f);  // A of ring 1's innermost cell
  // The rim: B of the outermost cell of ring 5.
  EXPECT_NEAR(d.vertices.elements[5 * ring + 3 * 6 + 1].z, 0.0f, 1e-3f);
}

TEST(mesh_generators_kaleidoscope, builds_first_then_only_when_hemispheric_is_set)
{
  std::unique_ptr<driven_module> m(generator(18));
  m->module->run();
  zel_mesh<float>* mesh = published(*m, "mesh_out");
  ASSERT_NE(mesh, nullptr);
  const int64_t stamp = mesh->timestamp;
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp);
  m->set_float("hemispheric", {0.5f});
  m->param(m->in, "hemispheric")->updates++;
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp + 96);
  EXPECT_EQ(m->param(m->in, "hemispheric")->updates, 0u);
}

TEST(mesh_generators_thorn, matches_the_model)
{
  std::unique_ptr<driven_module> m(generator(25));
  EXPECT_FALSE(m->module->loading_done);
  m->module->run();
  EXPECT_TRUE(m->module->loading_done);
  zel_mesh<float>* mesh = published(*m, "mesh_result");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 7440u);
  EXPECT_EQ(mesh->data->faces.used, 2480u);
  EXPECT_EQ(mesh->data->vertex_tex_coords.used, 0u);
  EXPECT_TRUE(well_formed(mesh));
  EXPECT_EQ(compare_with_model(mesh, model("decor_model.py", "thorn\n"), "vncf", max_ulps), "");
  const int64_t stamp = mesh->timestamp;
  m->module->run();  // built once
  EXPECT_EQ(mesh->timestamp, stamp);
}

TEST(mesh_generators_star, two_frames_match_the_model)
{
  struct frame {
    float dt, vt;
  };
  const frame frames[] = {{1.0f / 30, 1.0f}, {0.7f, 1.7f}};
  for (unsigned seed : {3u, 2024u}) {
    SCOPED_TRACE(seed);
    zel_module_engine_info info;
    std::unique_ptr<driven_module> m(generator(19));
    m->module->engine_info = &info;
    std::srand(seed);
    std::string command = "star " + std::to_string(seed) + "\n";
    int64_t last = 0;
    for (size_t i = 0; i < 2; i++) {
      info.dtime = frames[i].dt;
      info.vtime = frames[i].vt;
      m->module->run();
      command += "frame" + hexes({frames[i].dt, frames[i].vt}) + "\n";
      zel_mesh<float>* mesh = published(*m);
      ASSERT_NE(mesh, nullptr);
      if (i) {
        EXPECT_EQ(mesh->timestamp, last + 1);
      }
      last = mesh->timestamp;
      EXPECT_EQ(mesh->data->vertices.used, 2100u);
      EXPECT_EQ(mesh->data->faces.used, 0u);
      EXPECT_TRUE(well_formed(mesh));
      EXPECT_EQ(compare_with_model(mesh, model("decor_model.py", command), "vc", max_ulps), "");
    }
    EXPECT_EQ(m->as<module_mesh_star>()->worms.used, 100u);
  }
}

TEST(mesh_generators_star, no_time_step_keeps_the_points)
{
  zel_module_engine_info info;
  info.dtime = 0.5f;
  info.vtime = 2;
  std::unique_ptr<driven_module> m(generator(19));
  m->module->engine_info = &info;
  m->module->run();
  const std::string points = dump(published(*m), "v");
  const int64_t stamp = published(*m)->timestamp;
  info.dtime = 0;
  info.vtime = 3;
  m->module->run();
  EXPECT_EQ(dump(published(*m), "v"), points);
  EXPECT_EQ(published(*m)->timestamp, stamp + 1);
}
