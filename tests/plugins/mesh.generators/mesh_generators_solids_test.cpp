// Geometry of the basic solids and the polyhedral spheres against reference models and against
// the properties every such mesh has.
#include <cmath>
#include <cstdlib>
#include <set>

#include "mesh_generators_test_support.h"
#include "zel_mesh_polyhedral_spheres.h"

using namespace mesh_test;

namespace {

// Builds slot index after setting the given inputs and compares the arrays with the model.
void expect_model(uint64_t index, const std::vector<std::pair<std::string, std::vector<float>>>& inputs,
                  const std::string& command, const std::string& arrays, const char* label)
{
  SCOPED_TRACE(label);
  // Each call gets its own module, so inputs from one case can't reach the next and an empty input
  // list means the slot's defaults. The same arrays string goes to the model filter and to the
  // dump, which keeps both texts to the same arrays.
  std::unique_ptr<driven_module> m(generator(index));
  for (const auto& i : inputs) m->set_float(i.first, i.second);
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(well_formed(mesh));
  const std::string want = sorted_model(model("solids_model.py", command), arrays);
  // An empty model text stops the case only if the mesh has vertices, since the comparison would
  // then blame the mesh for a script without output. For an empty mesh it may be the right answer.
  ASSERT_FALSE(want.empty() && mesh->data->vertices.used != 0) << "the model did not run";
  EXPECT_EQ(first_difference(dump(mesh, arrays), want), "");
}

}  // namespace

TEST(mesh_generators_solids, box_matches_the_model)
{
  expect_model(5, {}, "box", "vnf", "box");
}

TEST(mesh_generators_solids, sphere_matches_the_model)
{
  // No input is set here, yet the model is told 6 and 4, so this case also pins the slot's default
  // counts. A fractional count such as 13.5 goes to both sides unrounded, and both must reduce it
  // the same way.
  expect_model(6, {}, "sphere" + hexes({6, 4}), "vncf", "defaults");
  expect_model(6, {{"num_sectors", {13.5f}}, {"num_stacks", {9}}}, "sphere" + hexes({13.5f, 9}), "vncf", "13 by 9");
  expect_model(6, {{"num_stacks", {2}}}, "sphere" + hexes({6, 2}), "vncf", "one ring");
  std::unique_ptr<driven_module> m(generator(6));
  m->module->run();
  // Four stacks leave 3 rings between the poles: 3 * 6 + 2 = 20 vertices. The two caps take 6
  // triangles each and the 2 bands between rings take 12 each, so 12 + 24 = 36 faces.
  EXPECT_EQ(published(*m)->data->vertices.used, 20u);
  EXPECT_EQ(published(*m)->data->faces.used, 36u);
}

TEST(mesh_generators_solids, disc_matches_the_model)
{
  expect_model(3, {}, "disc" + hexes({20, 1, 1}), "vctf", "defaults");
  expect_model(3, {{"num_segments", {2.5f}}, {"border_width", {3}}, {"diameter", {0.7f}}},
               "disc" + hexes({2.5f, 3, 0.7f}), "vctf", "2.5 segments");
  std::unique_ptr<driven_module> m(generator(3));
  m->module->run();
  // That is 4 vertices and 2 triangles for each of the 20 default segments.
  EXPECT_EQ(published(*m)->data->vertices.used, 80u);
  EXPECT_EQ(published(*m)->data->faces.used, 40u);
}

TEST(mesh_generators_solids, planes_match_the_model)
{
  expect_model(4, {}, "planes" + hexes({20, 0.05f, 1, 0, 1, 0}), "vnctf", "defaults");
  expect_model(4, {{"num_planes", {2.5f}}, {"normals", {0.5f, 0, 2}}, {"space_between", {0.3f}}},
               "planes" + hexes({2.5f, 0.3f, 1, 0.5f, 0, 2}), "vnctf", "2.5 planes");
}

TEST(mesh_generators_solids, disc_and_planes_with_no_count_publish_an_empty_mesh)
{
  for (uint64_t index : {3u, 4u}) {
    std::unique_ptr<driven_module> m(generator(index));
    // The first run fills the mesh with the defaults, so the second has something to clear. The
    // timestamp must change as well, or a reader that watches it would keep the old geometry.
    m->module->run();
    const int64_t first = published(*m)->timestamp;
    m->set_float(index == 3 ? "num_segments" : "num_planes", {-2});
    m->module->run();
    EXPECT_EQ(published(*m)->data->vertices.used, 0u);
    EXPECT_EQ(published(*m)->data->faces.used, 0u);
    EXPECT_NE(published(*m)->timestamp, first);
  }
}

TEST(mesh_generators_solids, rays_draw_from_the_c_generator)
{
  struct ray_case {
    unsigned seed;
    float count, limit;
  };
  for (const ray_case& c : {ray_case{7, 40, -1}, ray_case{12345, 13.5f, 0.25f}, ray_case{1, 2, 3}}) {
    SCOPED_TRACE(c.seed);
    std::unique_ptr<driven_module> m(generator(2));
    m->set_float("num_rays", {c.count});
    m->set_float("limit_ray_size", {c.limit});
    // The state of std::rand belongs to the whole process, so the seed is set right before the
    // run. A draw in between would shift the sequence away from the one the model derives from the
    // same seed.
    std::srand(c.seed);
    m->module->run();
    zel_mesh<float>* mesh = published(*m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(well_formed(mesh));
    // The centre takes vertices 0 and 1, and each of the other n - 1 rays adds two vertices and
    // one face. A count of 13.5 is cut to 13: 2 + 2 * 12 = 26 vertices and 12 faces.
    const int n = (int)c.count;
    EXPECT_EQ(mesh->data->vertices.used, 2u * n);
    EXPECT_EQ(mesh->data->faces.used, n - 1u);
    // The model writes the rays, vertices 2 and on; the centre is checked here.
    const zel_mesh_data<float>& d = *mesh->data;
    EXPECT_EQ(d.vertices.elements[0].x, 0.0f);
    EXPECT_EQ(d.vertex_colors.elements[0].r, 0.5f);
    EXPECT_EQ(d.vertex_colors.elements[0].a, 1.0f);
    const std::string all = dump(mesh, "vctf");
    std::string rays;
    size_t start = 0;
    // Face lines are kept whole, while other lines are kept only if the index in their second word
    // is 2 or more, which drops the centre. The loop relies on a newline after each dumped line to
    // arrive exactly at the end of the text.
    while (start < all.size()) {
      const size_t end = all.find('\n', start);
      const std::string l = all.substr(start, end - start);
      const std::vector<std::string> w = split(l);
      if (w[0] == "f" || std::stoul(w[1]) >= 2) rays += l + "\n";
      start = end + 1;
    }
    const std::string want =
        sorted_model(model("solids_model.py", "rays " + std::to_string(c.seed) + hexes({c.count, c.limit})));
    EXPECT_EQ(first_difference(sorted_model(rays), want), "");
  }
}

TEST(mesh_generators_solids, rays_at_one_or_below_leave_only_the_centre)
{
  std::unique_ptr<driven_module> m(generator(2));
  m->set_float("num_rays", {1});
  m->module->run();
  EXPECT_EQ(published(*m)->data->faces.used, 0u);
  EXPECT_EQ(published(*m)->data->vertices.used, 0u);
  m->module->run();
  EXPECT_EQ(published(*m)->data->vertices.used, 0u);
  EXPECT_TRUE(well_formed(published(*m)));
}

TEST(mesh_generators_solids, needle)
{
  std::unique_ptr<driven_module> m(generator(0));
  m->set_float("size", {0});
  m->module->run();
  // This reference is read again after the second run, so the module has to refill the same data
  // object instead of publishing a new one.
  const zel_mesh_data<float>& d = *published(*m)->data;
  ASSERT_EQ(d.vertices.used, 5u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(d.vertices.elements[i].x, 0.0f);
    EXPECT_EQ(d.vertex_colors.elements[i].g, 0.0f);
    EXPECT_EQ(d.vertex_colors.elements[i].r, 1.0f);
  }
  m->set_float("size", {2});
  m->module->run();
  // Size 2 over 5 gives a step of 0.4. The expected value is a repeated float sum compared
  // exactly, because adding step by step can round differently from one multiplication.
  EXPECT_EQ(d.vertices.elements[4].x, 0.4f + 0.4f + 0.4f + 0.4f);
  EXPECT_EQ(d.vertex_colors.elements[2].g, 0.4f);
}

// ---- polyhedral spheres ----

namespace {

using zel_polyhedron::point;

float length(const zel_vector3<float>& v)
{
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Every face's right-hand normal points away from the origin.
void expect_outward(const zel_mesh_data<float>& d)
{
  for (uint64_t i = 0; i < d.faces.used; i++) {
    const zel_face3& f = d.faces.elements[i];
    const zel_vector3<float>& a = d.vertices.elements[f.a];
    const zel_vector3<float>& b = d.vertices.elements[f.b];
    const zel_vector3<float>& c = d.vertices.elements[f.c];
    const zel_vector3<float> n = zel_cross(zel_vector3<float>(b.x - a.x, b.y - a.y, b.z - a.z),
                                           zel_vector3<float>(c.x - a.x, c.y - a.y, c.z - a.z));
    // The sum of the corners stands in for the face centre, as dividing by 3 would not change the
    // sign. A face without area gives 0 and fails too. The test only suits shapes that surround
    // the origin.
    const float centre_dot = n.x * (a.x + b.x + c.x) + n.y * (a.y + b.y + c.y) + n.z * (a.z + b.z + c.z);
    ASSERT_GT(centre_dot, 0.0f) << "face " << i;
  }
}

}  // namespace

TEST(mesh_generators_spheres, octahedron_counts_and_shape)
{
  struct level_case {
    float level, normalisation;
    uint64_t faces;
  };
  // Levels below 2 give the bare 8 faces, with 1.9 cut to 1, and each further level multiplies by
  // four: 8, 32, 128, 512. Corners are not shared here, hence three vertices for each face.
  for (const level_case& c : {level_case{0, 0, 8}, level_case{1, 0, 8}, level_case{1.9f, 0, 8},
                              level_case{2, 2, 32}, level_case{2, 0, 32}, level_case{3, 0, 128},
                              level_case{4, 4, 512}}) {
    SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.normalisation));
    std::unique_ptr<driven_module> m(generator(16));
    m->set_float("subdivision_level", {c.level});
    m->set_float("max_normalization_level", {c.normalisation});
    m->module->run();
    const zel_mesh_data<float>& d = *published(*m)->data;
    ASSERT_EQ(d.faces.used, c.faces);
    ASSERT_EQ(d.vertices.used, 3 * c.faces);
    ASSERT_EQ(d.vertex_normals.used, 3 * c.faces);
    EXPECT_TRUE(well_formed(published(*m)));
    expect_outward(d);
    bool some_inside = false;
    for (uint64_t k = 0; k < d.vertices.used; k++) {
      const zel_vector3<float>& v = d.vertices.elements[k];
      const zel_vector3<float>& n = d.vertex_normals.elements[k];
      const float l = length(v);
      // The base corners already have length 1, so levels 0 and 1 pass without normalisation. From
      // level 2 on, midpoints left on their chord fall well inside the sphere, which is what
      // some_inside detects.
      if (c.normalisation >= c.level) {
        EXPECT_NEAR(l, 1.0f, 1e-6f) << k;
      }
      if (l < 0.99f) some_inside = true;
      EXPECT_NEAR(n.x, v.x / l, 1e-6f);
      EXPECT_NEAR(n.y, v.y / l, 1e-6f);
      EXPECT_NEAR(n.z, v.z / l, 1e-6f);
    }
    EXPECT_EQ(some_inside, c.level >= 2 && c.normalisation < c.level);
  }
  // Without normalisation the midpoint of (1, 0, 0) and (0, 0, 1) stays at (0.5, 0, 0.5).
  std::unique_ptr<driven_module> m(generator(16));
  // Only the level is set, so this part also depends on the default normalisation level leaving
  // the first midpoints flat.
  m->set_float("subdivision_level", {2});
  m->module->run();
  const zel_vector3<float> ab = published(*m)->data->vertices.elements[1];  // of the triangle (a, ab, ac)
  EXPECT_EQ(ab.x, 0.5f);
  EXPECT_EQ(ab.y, 0.0f);
  EXPECT_EQ(ab.z, 0.5f);
}

TEST(mesh_generators_spheres, icosahedron_counts_weld_and_normals)
{
  struct level_case {
    float level, normalisation, scale;
    uint64_t vertices, faces;
  };
  // Each pass splits a face into four and welding shares the corners, so level L has 20 * 4^(L-1)
  // faces and 10 * 4^(L-1) + 2 vertices. Level 3 gives 20 * 16 = 320 and 10 * 16 + 2 = 162.
  for (const level_case& c : {level_case{1, 0, 1, 12, 20}, level_case{2, 0, 1, 42, 80},
                              level_case{3, 3, 1, 162, 320}, level_case{4, 2, 2, 642, 1280},
                              level_case{3, 0, -1.5f, 162, 320}}) {
    const bool mirrored = c.scale < 0;  // a point reflection turns every face inward
    SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.normalisation) + " / " + std::to_string(c.scale));
    std::unique_ptr<driven_module> m(generator(17));
    m->set_float("subdivision_level", {c.level});
    m->set_float("max_normalization_level", {c.normalisation});
    m->set_float("initial_ico_scale", {c.scale});
    m->module->run();
    const zel_mesh_data<float>& d = *published(*m)->data;
    ASSERT_EQ(d.vertices.used, c.vertices);
    ASSERT_EQ(d.faces.used, c.faces);
    EXPECT_TRUE(well_formed(published(*m)));
    if (!mirrored) expect_outward(d);
    uint64_t on_unit_sphere = 0;
    for (uint64_t k = 0; k < d.vertices.used; k++) {
      const zel_vector3<float>& v = d.vertices.elements[k];
      const zel_vector3<float>& n = d.vertex_normals.elements[k];
      const float l = length(v);
      // Normals are averaged face normals: outward, and on a round shape close to radial.
      const float along = (n.x * v.x + n.y * v.y + n.z * v.z) / l * (mirrored ? -1.0f : 1.0f);
      // The tight bound needs a nearly round shape. At scale 2 with normalised passes, midpoints
      // can sit at length 1 while the base corners stay near 2, so only a positive component along
      // the radius is asked for.
      EXPECT_GT(along, c.scale == 1 ? 0.98f : 0.0f) << k;
      EXPECT_NEAR(length(n), 1.0f, 1e-6f);
      if (std::fabs(l - 1.0f) < 1e-6f) on_unit_sphere++;
    }
    // With normalisation on every pass, all but the 12 base corners lie on the unit sphere.
    if (c.normalisation >= c.level && c.scale == 1) {
      // The base corners miss length 1 by about 0.0027 at scale 1, far outside the 1e-6 band. Only
      // the case 3 / 3 / 1 gets here, and it expects 162 - 12 = 150.
      EXPECT_EQ(on_unit_sphere, c.vertices - 12);
    }

    // The weld equals a first-occurrence scan of the corner list.
    zel_polyhedron::triangle table[20];
    // base points into table rather than owning triangles, so table has to outlive it. The corners
    // are copied out before release gives back the storage of the list.
    zel_polyhedron::icosahedron(c.scale, table);
    const zel_polyhedron::triangle_list base = {20, table};
    zel_polyhedron::triangle_list list = zel_polyhedron::subdivide(base, (int)c.level, (int)c.normalisation);
    std::vector<point> corners;
    for (int32_t j = 0; j < list.count; j++) {
      corners.push_back(list.triangles[j].a);
      corners.push_back(list.triangles[j].b);
      corners.push_back(list.triangles[j].c);
    }
    zel_polyhedron::release(base, list);
    std::vector<point> distinct;
    std::vector<uint32_t> index;
    for (const point& p : corners) {
      // The next free position doubles as the mark for not found. If no equal point turns up,
      // push_back puts the new one at exactly that position, so the index is right either way.
      uint32_t at = (uint32_t)distinct.size();
      for (uint32_t i = 0; i < distinct.size(); i++)
        if (distinct[i].x == p.x && distinct[i].y == p.y && distinct[i].z == p.z) {
          at = i;
          break;
        }
      if (at == distinct.size()) distinct.push_back(p);
      index.push_back(at);
    }
    ASSERT_EQ(distinct.size(), d.vertices.used);
    for (uint64_t j = 0; j < d.faces.used; j++) {
      const zel_face3& f = d.faces.elements[j];
      ASSERT_EQ(f.a, index[3 * j + 1]) << j;  // faces are (B, A, C)
      ASSERT_EQ(f.b, index[3 * j]) << j;
      ASSERT_EQ(f.c, index[3 * j + 2]) << j;
    }
  }
}

TEST(mesh_generators_spheres, icosahedron_corner_distance_follows_the_scale)
{
  std::unique_ptr<driven_module> m(generator(17));
  m->set_float("initial_ico_scale", {2});
  m->set_float("subdivision_level", {2});
  m->module->run();
  const zel_mesh_data<float>& d = *published(*m)->data;
  // The midpoint of an icosahedron edge lies at about 0.85 of the corner distance, here near 1.71,
  // so the 1.9 limit below separates midpoints from corners.
  EXPECT_NEAR(length(d.vertices.elements[0]), 2.0053f, 1e-3f);
  bool midpoint_inside = false;
  for (uint64_t k = 0; k < d.vertices.used; k++)
    if (length(d.vertices.elements[k]) < 1.9f) midpoint_inside = true;
  EXPECT_TRUE(midpoint_inside);
}

TEST(mesh_generators_spheres, icosahedron_at_scale_0_is_one_finite_vertex)
{
  std::unique_ptr<driven_module> m(generator(17));
  m->set_float("initial_ico_scale", {0});
  m->set_float("subdivision_level", {3});
  m->set_float("max_normalization_level", {3});
  m->module->run();
  const zel_mesh_data<float>& d = *published(*m)->data;
  // Every corner and every midpoint is the origin (a zero midpoint normalises to zero).
  ASSERT_EQ(d.vertices.used, 1u);
  // Welding merges vertices but drops no faces, so all 20 * 16 triangles remain, with every corner
  // at index 0. Their normals add up to zero, which must stay zero instead of becoming NaN through
  // a division by its length.
  EXPECT_EQ(d.faces.used, 320u);
  EXPECT_TRUE(well_formed(published(*m)));
  EXPECT_EQ(d.vertex_normals.elements[0].x, 0.0f);
}

TEST(mesh_generators_spheres, weld_treats_signed_zeros_alike_and_nans_apart)
{
  const float nan = std::nanf("");
  // The corners come in as 0, -0, NaN, NaN, 0 and 3 in x. -0 equals 0 and reuses point 0, while
  // NaN differs even from itself and gets points 1 and 2. Comparing bits would get both wrong.
  const zel_polyhedron::triangle t[2] = {{{0, 1, 2}, {-0.0f, 1, 2}, {nan, 0, 0}}, {{nan, 0, 0}, {0, 1, 2}, {3, 3, 3}}};
  std::vector<uint32_t> index;
  std::vector<point> points;
  zel_polyhedron::weld(t, 2, index, points);
  const std::vector<uint32_t> want = {0, 0, 1, 2, 0, 3};
  EXPECT_EQ(index, want);
  EXPECT_EQ(points.size(), 4u);
}

TEST(mesh_generators_spheres, storage_that_cannot_be_had_keeps_the_published_mesh)
{
  for (uint64_t index : {16u, 17u}) {
    SCOPED_TRACE(index);
    std::unique_ptr<driven_module> m(generator(index));
    m->module->run();
    // Only the face array is made to refuse. A build that had already written vertices before
    // noticing would show up in the vertex count or the timestamp.
    zel_mesh<float>* mesh = published(*m);
    const int64_t stamp = mesh->timestamp;
    const uint64_t vertices = mesh->data->vertices.used, faces = mesh->data->faces.used;
    // A growth step this large asks for more bytes than exist: the array refuses to grow.
    mesh->data->faces.growth_step = ~0ull / 2;
    m->set_float("subdivision_level", {5});
    m->module->run();
    EXPECT_EQ(mesh->timestamp, stamp);
    EXPECT_EQ(mesh->data->vertices.used, vertices);
    EXPECT_EQ(mesh->data->faces.used, faces);
    EXPECT_TRUE(well_formed(mesh));
    EXPECT_EQ(str(m->module->message), "module||not enough memory for the sphere mesh");
  }
}
