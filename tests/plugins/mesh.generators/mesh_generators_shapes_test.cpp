// The sequence-driven tube, the torus knot, the distorted plane and the grid: shapes against a
// numpy model, the closed torus knot, and the bounds on awkward counts.
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "mesh_generators_test_support.h"

using namespace mesh_test;

namespace {

// Builds the tube, torus knot, plane and grid modules by slot number, sets their inputs, runs them
// and inspects the published mesh. Curve inputs are made by linear as sequence text, and seq_line
// hands the same end values to the numpy model, so both calls need the same numbers in the same
// order. Where no model is used, the tests rely on geometry, such as shared edges, ring centres
// and exact grid positions, or on expected counts. Several tests run one module twice to see what
// changes in a mesh that is already published.
typedef zel_vector3<float> vec;

// Two linear rows of delay 0.5: v0 at the start, v1 from half a second on.
zel_sequence linear(float v0, float v1)
{
  // Encodes one row: the value is printed as text, turned into base64 and put behind the delay and
  // a second field.
  auto row = [](float v) {
    char text[64];
    // The module receives the value with six decimals while the model gets the float itself, so
    // values with more decimals would make the two disagree. The buffer holds the longest text
    // that %f makes of a float.
    std::snprintf(text, sizeof text, "%f", v);
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in(text), out;
    for (size_t i = 0; i < in.size(); i += 3) {
      // Three bytes are packed into 24 bits, with zeros in place of bytes past the end of the
      // text.
      const uint32_t n = ((uint32_t)(unsigned char)in[i] << 16) |
                         (i + 1 < in.size() ? (uint32_t)(unsigned char)in[i + 1] << 8 : 0) |
                         (i + 2 < in.size() ? (uint32_t)(unsigned char)in[i + 2] : 0);
      // The 24 bits are cut into four groups of six, and an equals sign marks each group without
      // input. A text of 8 characters takes three rounds and gives 12 characters, the last of them
      // padding.
      out += digits[(n >> 18) & 63];
      out += digits[(n >> 12) & 63];
      out += i + 1 < in.size() ? digits[(n >> 6) & 63] : '=';
      out += i + 2 < in.size() ? digits[n & 63] : '=';
    }
    return "0.5;1;" + out;
  };
  zel_sequence s;
  s.set_string(zel_string((row(v0) + "|" + row(v1)).c_str()));
  return s;
}

// Returns void because ASSERT_NE needs that. A wrong name therefore fails the test but ends only
// this helper, not the caller.
void set_sequence(driven_module& m, const std::string& name, const zel_sequence& s)
{
  zel_module_param_sequence* p = m.input<ZEL_PARAM_SEQUENCE>(name);
  ASSERT_NE(p, nullptr) << name;
  p->set(s, 0);
  // The counters of the parameter and of the module are both raised, so the new curve is marked as
  // a change at either level.
  p->updates++;
  m.module->param_updates++;
}

zel_mesh<float>* run(driven_module& m)
{
  m.module->run();
  return published(m);
}

// The model's counterpart to linear: one line with the start and end value.
std::string seq_line(float v0, float v1)
{
  return "seq" + hexes({v0, v1}) + "\n";
}

}  // namespace

// ---- abstract hand ----

TEST(mesh_generators_shapes, abstract_hand_defaults_are_unit_ellipses_around_one)
{
  std::unique_ptr<driven_module> m(generator(9));
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  const zel_mesh_data<float>& d = *mesh->data;
  // 24 vertices and 30 faces fit 6 sectors by 4 stacks with open ends in both directions: 2 * 5 *
  // 3 = 30. A tube closed around its seam would need 36.
  ASSERT_EQ(d.vertices.used, 24u);
  EXPECT_EQ(d.faces.used, 30u);
  // Despite its name the output carries the number of vertices, 24, and not the index 23 of the
  // last one.
  EXPECT_EQ(m->output_param<ZEL_PARAM_FLOAT>("last_vertex_index")->value_current[0], 24.0f);
  EXPECT_EQ(m->output_param<ZEL_PARAM_FLOAT>("last_vertex_index")->value_suggestion[0], 24.0f);
  for (uint64_t k = 0; k < 24; k++) {
    const vec v = d.vertices.elements[k];
    EXPECT_EQ(v.z, 1.0f);
    // With default curves each ring is a unit circle around (1, 1), and since z is 1 everywhere
    // the stacks lie on top of each other.
    EXPECT_NEAR(std::hypot(v.x - 1.0, v.y - 1.0), 1.0, 1e-6) << k;
  }
  EXPECT_TRUE(well_formed(mesh));
}

TEST(mesh_generators_shapes, abstract_hand_with_linear_sequences_matches_the_model)
{
  struct hand_case {
    int sectors, stacks;
    float mx, my, mz, msx, msy;
    std::pair<float, float> seq[5];
  };
  // The first two cases use unequal counts, so swapping sectors and stacks would show. The last is
  // the smallest tube, 2 by 2.
  const hand_case cases[] = {
      {6, 4, 1, 1, 1, 1, 1, {{0, 2}, {1, 3}, {0.25f, 1}, {1, 0.5f}, {2, 1}}},
      {9, 7, 0.5f, 2, -1, 1.5f, 0.75f, {{0, 1}, {1, 0}, {0, 2}, {0.5f, 1.5f}, {1, 2}}},
      {2, 2, 1, 1, 1, 1, 1, {{0, 1}, {0, 1}, {0, 1}, {1, 1}, {1, 1}}},
  };
  // The order of the names must match both the order of seq in the cases and the order in which
  // the model reads its lines.
  const char* names[5] = {"x_shape", "y_shape", "z_shape", "size_shape_x", "size_shape_y"};
  for (const hand_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " x " + std::to_string(c.stacks));
    // Each case gets a new module, so no curve or multiplier carries over.
    std::unique_ptr<driven_module> m(generator(9));
    m->set_float("num_sectors", {(float)c.sectors});
    m->set_float("num_stacks", {(float)c.stacks});
    m->set_float("x_shape_multiplier", {c.mx});
    m->set_float("y_shape_multiplier", {c.my});
    m->set_float("z_shape_multiplier", {c.mz});
    m->set_float("size_shape_x_multiplier", {c.msx});
    m->set_float("size_shape_y_multiplier", {c.msy});
    std::string input = "hand " + std::to_string(c.sectors) + " " + std::to_string(c.stacks) +
                        hexes({c.mx, c.my, c.mz, c.msx, c.msy}) + "\n";
    for (int i = 0; i < 5; i++) {
      set_sequence(*m, names[i], linear(c.seq[i].first, c.seq[i].second));
      input += seq_line(c.seq[i].first, c.seq[i].second);
    }
    zel_mesh<float>* mesh = run(*m);
    ASSERT_NE(mesh, nullptr);
    const std::string want = model("shapes_model.py", input);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(compare_with_model(mesh, want, "vnctf", 0), "");
    // The model also prints its vertex count, for example 63 for 9 sectors by 7 stacks.
    EXPECT_NE(want.find("last " + std::to_string(c.sectors * c.stacks)), std::string::npos);
    EXPECT_TRUE(well_formed(mesh));
  }
}

TEST(mesh_generators_shapes, abstract_hand_counts_of_one_count_as_two)
{
  std::unique_ptr<driven_module> m(generator(9));
  m->set_float("num_sectors", {1});
  // Both 1 and 1.5 end up as two, which gives the smallest possible sheet: 4 vertices and 2 faces.
  m->set_float("num_stacks", {1.5f});
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 4u);
  EXPECT_EQ(mesh->data->faces.used, 2u);
  EXPECT_TRUE(well_formed(mesh));
  // Below one the count is not raised to two. The mesh becomes empty, and the count output has to
  // fall back to 0 with it.
  m->set_float("num_stacks", {0.5f});
  mesh = run(*m);
  EXPECT_EQ(mesh->data->vertices.used, 0u);
  EXPECT_EQ(m->output_param<ZEL_PARAM_FLOAT>("last_vertex_index")->value_current[0], 0.0f);
}

TEST(mesh_generators_shapes, a_zero_size_ring_has_zero_normals)
{
  // Both modules have the same size multipliers, so one loop covers them. With size 0 a ring
  // shrinks to a point that has no outward direction.
  for (uint64_t slot : {9u, 10u}) {
    SCOPED_TRACE(slot);
    std::unique_ptr<driven_module> m(generator(slot));
    m->set_float("size_shape_x_multiplier", {0});
    m->set_float("size_shape_y_multiplier", {0});
    zel_mesh<float>* mesh = run(*m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(well_formed(mesh));
    // Makes sure the loop below has something to check, since it would pass silently on an empty
    // array.
    ASSERT_GT(mesh->data->vertex_normals.used, 0u);
    for (uint64_t k = 0; k < mesh->data->vertex_normals.used; k++) {
      const vec n = mesh->data->vertex_normals.elements[k];
      // The sum of squares is 0 only when the components vanish, and a NaN from dividing by a zero
      // length would fail the comparison.
      EXPECT_EQ(n.x * n.x + n.y * n.y + n.z * n.z, 0.0f) << k;
    }
  }
}

// ---- torus knot ----

TEST(mesh_generators_shapes, torus_knot_2_3_starts_at_1_1_0)
{
  std::unique_ptr<driven_module> m(generator(10));
  m->set_float("p", {2});
  m->set_float("q", {3});
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  const zel_mesh_data<float>& d = *mesh->data;
  ASSERT_EQ(d.vertices.used, 24u);
  // The ring of stack 0 is a unit circle around the curve point: its vertex minus its normal.
  for (uint64_t k = 0; k < 6; k++) {
    // The default ring has radius 1, so the vertex lies exactly one normal away from its centre.
    // Subtracting the normal must give the same point for each of the six sectors.
    const vec v = d.vertices.elements[k], n = d.vertex_normals.elements[k];
    EXPECT_NEAR(v.x - n.x, 1.0f, 1e-6f) << k;
    EXPECT_NEAR(v.y - n.y, 1.0f, 1e-6f) << k;
    EXPECT_NEAR(v.z - n.z, 0.0f, 1e-6f) << k;
  }
}

TEST(mesh_generators_shapes, torus_knot_is_closed_and_consistently_wound)
{
  // Counts with more sectors than stacks and the reverse are both included, besides the smallest
  // ring and stack count of three that closes without doubling edges.
  const std::pair<int, int> sizes[] = {{3, 3}, {6, 4}, {4, 6}, {5, 7}, {12, 9}, {40, 16}};
  for (const auto& s : sizes) {
    const int F = s.first, K = s.second;
    SCOPED_TRACE(std::to_string(F) + " sectors x " + std::to_string(K) + " stacks");
    std::unique_ptr<driven_module> m(generator(10));
    m->set_float("num_sectors", {(float)F});
    m->set_float("num_stacks", {(float)K});
    zel_mesh<float>* mesh = run(*m);
    ASSERT_NE(mesh, nullptr);
    const zel_mesh_data<float>& d = *mesh->data;
    ASSERT_TRUE(well_formed(mesh));
    EXPECT_EQ(d.vertices.used, (uint64_t)(F * K));
    // Here both directions wrap around, so each of the F * K vertices has a quad of its own: 3 by
    // 3 gives 18 faces, where an open sheet would have 8.
    ASSERT_EQ(d.faces.used, (uint64_t)(2 * F * K));
    std::map<std::pair<uint32_t, uint32_t>, int> directed, undirected;
    for (uint64_t i = 0; i < d.faces.used; i++) {
      const zel_face3 f = d.faces.elements[i];
      const uint32_t v[3] = {f.a, f.b, f.c};
      for (int e = 0; e < 3; e++) {
        // The remainder closes the triangle, so the three edges run a to b, b to c and c to a.
        const uint32_t a = v[e], b = v[(e + 1) % 3];
        directed[{a, b}]++;
        // Sorting the two ends puts both directions of an edge under one key, which counts the
        // triangles that touch it.
        undirected[{std::min(a, b), std::max(a, b)}]++;
      }
    }
    // Two triangles on each edge means there is no open border and no edge shared by three. For 3
    // by 3 the 54 triangle sides pair up into 27 edges.
    for (const auto& e : undirected) EXPECT_EQ(e.second, 2) << e.first.first << "-" << e.first.second;
    // When each direction occurs once, the two triangles at an edge run along it in opposite
    // directions, which is what a consistent winding requires.
    for (const auto& e : directed) EXPECT_EQ(e.second, 1) << e.first.first << "->" << e.first.second;
  }
}

TEST(mesh_generators_shapes, torus_knot_normals_point_away_from_the_curve)
{
  std::unique_ptr<driven_module> m(generator(10));
  m->set_float("num_sectors", {12});
  m->set_float("num_stacks", {64});
  m->set_float("phi_offset", {0.3f});
  // The two sizes differ and change along the curve, so the rings are ellipses of varying shape
  // and the check does not rest on the unit circle.
  set_sequence(*m, "size_shape_x", linear(0.1f, 0.3f));
  set_sequence(*m, "size_shape_y", linear(0.2f, 0.1f));
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  const zel_mesh_data<float>& d = *mesh->data;
  // Must equal num_sectors above, because it is both the divisor for the mean and the stride from
  // one ring to the next.
  const uint64_t F = 12;
  for (uint64_t g = 0; g < 64; g++) {
    // The ring's centre is the curve point.
    vec c(0, 0, 0);
    for (uint64_t i = 0; i < F; i++) {
      const vec v = d.vertices.elements[g * F + i];
      // The sectors are spread evenly around the ellipse, so their offsets cancel in the mean and
      // the centre remains.
      c = vec(c.x + v.x / F, c.y + v.y / F, c.z + v.z / F);
    }
    for (uint64_t i = 0; i < F; i++) {
      const vec v = d.vertices.elements[g * F + i], n = d.vertex_normals.elements[g * F + i];
      const float dot = (v.x - c.x) * n.x + (v.y - c.y) * n.y + (v.z - c.z) * n.z;
      const float len = std::sqrt((v.x - c.x) * (v.x - c.x) + (v.y - c.y) * (v.y - c.y) + (v.z - c.z) * (v.z - c.z));
      // The dot product reaches the full distance only if a unit normal points straight along the
      // line from the centre. So the expected normal is this radial direction, even on an ellipse,
      // where the true perpendicular would differ.
      EXPECT_NEAR(dot, len, 1e-4f) << g << " " << i;
      EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    }
  }
}

TEST(mesh_generators_shapes, torus_knot_small_counts)
{
  struct small_case {
    float sectors, stacks;
    uint64_t vertices, faces;
  };
  // A count of 1 is taken as 2, so 1 by 1 gives 4 vertices and 2 * 2 * 2 = 8 faces, and 1 by 3
  // gives 6 and 12. Zero or a negative count in either direction gives an empty mesh, which is
  // still published.
  const small_case cases[] = {{1, 1, 4, 8}, {0, 4, 0, 0}, {4, 0, 0, 0}, {-3, 5, 0, 0}, {1, 3, 6, 12}};
  for (const small_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " x " + std::to_string(c.stacks));
    std::unique_ptr<driven_module> m(generator(10));
    m->set_float("num_sectors", {c.sectors});
    m->set_float("num_stacks", {c.stacks});
    zel_mesh<float>* mesh = run(*m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->data->vertices.used, c.vertices);
    EXPECT_EQ(mesh->data->faces.used, c.faces);
    EXPECT_TRUE(well_formed(mesh));
  }
}

// ---- plane ----

TEST(mesh_generators_shapes, plane_2_by_2_is_a_square)
{
  std::unique_ptr<driven_module> m(generator(15));
  m->set_float("x_res", {2});
  m->set_float("y_res", {2});
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  const zel_mesh_data<float>& d = *mesh->data;
  ASSERT_EQ(d.vertices.used, 4u);
  EXPECT_EQ(d.faces.used, 2u);
  // The second coordinate changes fastest: vertices 0 and 1 share x = -1 and differ in y.
  const vec want[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(d.vertices.elements[k].x, want[k].x);
    EXPECT_EQ(d.vertices.elements[k].y, want[k].y);
    EXPECT_EQ(d.vertices.elements[k].z, 0.0f);
  }
  // The plane carries neither normals nor colours, which is why the model comparison further down
  // leaves them out.
  EXPECT_EQ(d.vertex_normals.used, 0u);
  EXPECT_EQ(d.vertex_colors.used, 0u);
}

TEST(mesh_generators_shapes, plane_matches_the_model)
{
  struct plane_case {
    int rows, columns;
    float mx, mz;
    std::pair<float, float> x, z;
    bool defaults;
  };
  // The case of 7 by 13 would expose swapped rows and columns, since the square ones look alike
  // either way.
  const plane_case cases[] = {
      {2, 2, 1, 1, {0.5f, 0.50298f}, {0.5f, 0.50298f}, true},
      {50, 50, 1, 1, {0.5f, 0.50298f}, {0.5f, 0.50298f}, true},
      {50, 50, 2, -0.5f, {0, 1}, {1, 0.25f}, false},
      {7, 13, 1, 1, {0.25f, 1.5f}, {0.5f, 0}, false},
  };
  for (const plane_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    std::unique_ptr<driven_module> m(generator(15));
    m->set_float("x_res", {(float)c.rows});
    m->set_float("y_res", {(float)c.columns});
    m->set_float("x_shape_multiplier", {c.mx});
    m->set_float("z_shape_multiplier", {c.mz});
    // For the default cases the module keeps its built-in curves and the pairs go only to the
    // model, so they have to repeat the built-in values.
    if (!c.defaults) {
      set_sequence(*m, "x_shape", linear(c.x.first, c.x.second));
      set_sequence(*m, "z_shape", linear(c.z.first, c.z.second));
    }
    zel_mesh<float>* mesh = run(*m);
    ASSERT_NE(mesh, nullptr);
    const std::string input = "plane " + std::to_string(c.rows) + " " + std::to_string(c.columns) +
                              hexes({c.mx, c.mz}) + "\n" + seq_line(c.x.first, c.x.second) +
                              seq_line(c.z.first, c.z.second);
    const std::string want = model("shapes_model.py", input);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(compare_with_model(mesh, want, "vtf", 0), "");
    EXPECT_TRUE(well_formed(mesh));
  }
}

TEST(mesh_generators_shapes, plane_default_sequences_are_the_text)
{
  std::unique_ptr<driven_module> m(generator(15));
  zel_sequence want;
  want.set_string(zel_string("0.5;1.000000;MC41MDAwMDA=|0.5;1.000000;MC41MDI5ODA="));
  // Confirms that the text was parsed into its two rows, so the comparison below is not between
  // two empty sequences.
  ASSERT_EQ(want.items.used, 2u);
  for (const char* name : {"x_shape", "z_shape"}) {
    zel_module_param_sequence* p = m->input<ZEL_PARAM_SEQUENCE>(name);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->valid);
    // Both sides are compared as text written by get_string, so differences in how the source text
    // was formatted do not matter.
    EXPECT_EQ(str(p->value_current[0].get_string()), str(want.get_string()));
    EXPECT_EQ(str(p->value_suggestion[0].get_string()), str(want.get_string()));
  }
}

TEST(mesh_generators_shapes, plane_counts_of_one_stay_within_the_table)
{
  std::unique_ptr<driven_module> m(generator(15));
  m->set_float("x_res", {1});
  m->set_float("y_res", {1});
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  // A count of one is taken as two here as well, which gives the 2 by 2 square.
  EXPECT_EQ(mesh->data->vertices.used, 4u);
  EXPECT_TRUE(well_formed(mesh));
  m->set_float("x_res", {0});
  mesh = run(*m);
  EXPECT_EQ(mesh->data->vertices.used, 0u);
  EXPECT_EQ(mesh->data->faces.used, 0u);
}

// ---- grid ----

TEST(mesh_generators_shapes, grid_sizes)
{
  struct grid_case {
    float size;
    uint32_t side;
  };
  // The side is two to the power of the size with its fraction dropped: 3 and 3.9 both give 8.
  // Negative sizes and NaN are treated like 0, which gives a single vertex.
  const grid_case cases[] = {{0, 1}, {1, 2}, {3, 8}, {5, 32}, {-2, 1}, {NAN, 1}, {3.9f, 8}};
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.size);
    std::unique_ptr<driven_module> m(generator(14));
    m->set_float("power_of_two_size", {c.size});
    zel_mesh<float>* mesh = run(*m);
    ASSERT_NE(mesh, nullptr);
    const zel_mesh_data<float>& d = *mesh->data;
    const uint32_t N = c.side;
    ASSERT_EQ(d.vertices.used, (uint64_t)N * N);
    // N - 1 quads fit along each side, so 8 by 8 vertices give 2 * 7 * 7 = 98 faces and a single
    // vertex gives none.
    EXPECT_EQ(d.faces.used, 2 * (uint64_t)(N - 1) * (N - 1));
    // The step is 1 / N and not 1 / (N - 1), so the last vertex stops short of 0.5, at 0.375 for N
    // = 8. As N is a power of two, these values are exact in float and can be compared for
    // equality.
    const float step = 1.0f / (float)N;
    for (uint32_t z = 0; z < N; z++)
      for (uint32_t x = 0; x < N; x++) {
        const uint64_t k = x + (uint64_t)z * N;
        EXPECT_EQ(d.vertices.elements[k].x, (float)x * step - 0.5f);
        EXPECT_EQ(d.vertices.elements[k].y, 0.0f);
        EXPECT_EQ(d.vertices.elements[k].z, (float)z * step - 0.5f);
        EXPECT_EQ(d.vertex_normals.elements[k].y, 1.0f);
        EXPECT_EQ(d.vertex_tex_coords.elements[k].s, (float)x * step);
        EXPECT_EQ(d.vertex_tex_coords.elements[k].t, (float)z * step);
      }
    if (N == 2) {
      EXPECT_EQ(d.faces.elements[0].a, 0u);
      EXPECT_EQ(d.faces.elements[0].b, 1u);
      EXPECT_EQ(d.faces.elements[0].c, 2u);
      EXPECT_EQ(d.faces.elements[1].a, 1u);
      EXPECT_EQ(d.faces.elements[1].b, 2u);
      EXPECT_EQ(d.faces.elements[1].c, 3u);
    }
    EXPECT_TRUE(well_formed(mesh));
  }
}

TEST(mesh_generators_shapes, grid_5_then_3_leaves_64_vertices_and_98_faces)
{
  std::unique_ptr<driven_module> m(generator(14));
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  // The default size is 5: 32 * 32 = 1024 vertices and 2 * 31 * 31 = 1922 faces.
  EXPECT_EQ(mesh->data->vertices.used, 1024u);
  EXPECT_EQ(mesh->data->faces.used, 1922u);
  const int64_t stamp = mesh->timestamp;
  run(*m);
  // A run without changed inputs must not count as a new mesh.
  EXPECT_EQ(mesh->timestamp, stamp);
  m->set_float("power_of_two_size", {3});
  run(*m);
  EXPECT_EQ(mesh->data->vertices.used, 64u);
  // The vertex arrays have to shrink together, or old normals and texture coordinates would remain
  // behind the 64 vertices.
  EXPECT_EQ(mesh->data->vertex_normals.used, 64u);
  EXPECT_EQ(mesh->data->vertex_tex_coords.used, 64u);
  EXPECT_EQ(mesh->data->faces.used, 98u);
  EXPECT_EQ(mesh->timestamp, stamp + 1);
  EXPECT_TRUE(well_formed(mesh));
}

TEST(mesh_generators_shapes, grid_size_is_clamped_to_eleven_which_is_beyond_the_vertex_limit)
{
  std::unique_ptr<driven_module> m(generator(14));
  // Size 9 gives 262144 vertices, which still fits the limit, and leaves a mesh in place for the
  // refused run below.
  m->set_float("power_of_two_size", {9});
  zel_mesh<float>* mesh = run(*m);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 512u * 512u);
  // 40 is taken as 11, 2048 x 2048 vertices: refused, the mesh shown stays.
  m->set_float("power_of_two_size", {40});
  EXPECT_EQ(run(*m), mesh);
  EXPECT_EQ(mesh->data->vertices.used, 512u * 512u);
  // The number in the message confirms the clamp, as 4194304 is 2048 * 2048 and not a figure
  // derived from 40.
  EXPECT_EQ(std::string(m->module->message.zero_add()),
            "module||ERROR!! The mesh's vertices asks for 4194304, beyond the limit mesh_vertices (524288)");
}
