// Metaballs: the marching-cubes tables, the ball motion against a numpy model, the flood fill
// against a scan of every voxel, the enclosed volume of one ball and the module's inputs.
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/zel_module_engine_info.h"
#include "mesh_generators_test_support.h"
#include "zel_mesh_metaballs.h"

using namespace mesh_test;

namespace {

typedef std::array<double, 3> vec3;

vec3 sub(const vec3& a, const vec3& b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

vec3 cross(const vec3& a, const vec3& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const vec3& a, const vec3& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Callers treat each coordinate as 0 or 1, so a corner is also its own offset within a unit cube.
vec3 corner(int c)
{
  const float* v = CMarchingCubes::m_CubeVertices[c];
  return {v[0], v[1], v[2]};
}

// Corner values are just 1 and 0 in these tests, so the middle stands in for the crossing point on
// an edge.
vec3 edge_middle(int e)
{
  const vec3 a = corner(CMarchingCubes::m_CubeEdges[e][0]), b = corner(CMarchingCubes::m_CubeEdges[e][1]);
  return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Gradient at p of the trilinear blend of corner values 1 (inside) and 0 (outside).
vec3 trilinear_gradient(int c, const vec3& p)
{
  vec3 g = {0, 0, 0};
  for (int k = 0; k < 8; k++) {
    // Bit k of c says that corner k is inside. A corner outside has the value 0 and adds nothing
    // to the slope.
    if (!(c >> k & 1)) continue;
    const vec3 q = corner(k);
    // Each weight falls from 1 at the corner to 0 at the opposite side. For corner (1, 0, 1) and p
    // = (0.5, 0, 0.5) the weights are 0.5, 1 and 0.5, so the corner adds 0.5, -0.25 and 0.5 to the
    // gradient.
    const double wx = q[0] ? p[0] : 1 - p[0], wy = q[1] ? p[1] : 1 - p[1], wz = q[2] ? p[2] : 1 - p[2];
    g[0] += (q[0] ? 1 : -1) * wy * wz;
    g[1] += wx * (q[1] ? 1 : -1) * wz;
    g[2] += wx * wy * (q[2] ? 1 : -1);
  }
  return g;
}

// A field object bound to a mesh of its own.
struct field {
  // Declared before balls, so it is destroyed after them and the pointers set below stay valid for
  // as long as balls exists.
  zel_mesh<float> mesh;
  CMetaballs balls;
  field()
  {
    // The balls write straight into the arrays of this mesh, which is why the tests can read
    // f.mesh after Render without any copy.
    balls.m_pVertices = &mesh.data->vertices;
    balls.m_pNormals = &mesh.data->vertex_normals;
    balls.m_pTexCoords = &mesh.data->vertex_tex_coords;
    balls.m_pFaces = &mesh.data->faces;
    CMarchingCubes::BuildTables();
  }
};

// Spells a triangle as text with its nine coordinates in corner order. Two lines are equal only if
// the coordinates, the winding and the first corner all agree.
std::string triangle_line(const zel_mesh<float>& mesh, const zel_face3& f)
{
  std::string s = "t";
  for (uint32_t k : {f.a, f.b, f.c}) {
    const zel_vector3<float>& v = mesh.data->vertices.elements[k];
    s += hexes({v.x, v.y, v.z});
  }
  return s;
}

}  // namespace

// Checks each of the 256 inside/outside patterns of a cube by geometry alone: which edges a row
// may use, and which way its triangles face.
TEST(metaballs_tables, every_row_uses_exactly_its_crossing_edges)
{
  int total = 0;
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    const int* row = CMarchingCubes::m_CubeTriangles[c];
    int n = 0;
    while (n < 16 && row[n] != -1) n++;
    // A row is a list of edge numbers, three to a triangle and at most five triangles, so one -1
    // is left of the 16 entries even in the longest row.
    ASSERT_EQ(n % 3, 0);
    ASSERT_LE(n, 15);
    for (int i = n; i < 16; i++) ASSERT_EQ(row[i], -1);
    std::set<int> used(row, row + n), crossing;
    for (int e = 0; e < 12; e++) {
      const int a = CMarchingCubes::m_CubeEdges[e][0], b = CMarchingCubes::m_CubeEdges[e][1];
      // The surface cuts an edge when exactly one of its ends is inside. For c = 1 only corner 0
      // is inside, so the edges that meet there cross: 0, 3 and 8.
      if ((c >> a & 1) != (c >> b & 1)) crossing.insert(e);
    }
    EXPECT_EQ(used, crossing);
    for (int t = 0; t < n; t += 3) {
      const vec3 a = edge_middle(row[t]), b = edge_middle(row[t + 1]), d = edge_middle(row[t + 2]);
      // The cross product takes its direction from the order of the three edges, so a triangle
      // listed the wrong way round changes the sign tested below.
      const vec3 normal = cross(sub(b, a), sub(d, a));
      const vec3 centre = {(a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3, (a[2] + b[2] + d[2]) / 3};
      // Outward is where the blend falls: against its gradient.
      EXPECT_LT(dot(normal, trilinear_gradient(c, centre)), 0.0) << "triangle " << t / 3;
    }
    total += n / 3;
  }
  // The set comparison can't see how edges are joined: six crossing edges may form two separate
  // triangles or one hexagon of four. The sum over all rows catches a change of that kind.
  EXPECT_EQ(total, 820);
}

TEST(metaballs_tables, the_fixed_rows)
{
  // These rows pin the exact order of the indices, which the set comparison loses. Rows 1 and 254
  // are complements: they cut the same edges, but 3, 0, 8 turns into 8, 0, 3 because inside and
  // outside have changed places.
  const std::map<int, std::vector<int>> rows = {
      {0, {}},
      {255, {}},
      {1, {3, 0, 8}},
      {2, {9, 0, 1}},
      {3, {3, 1, 8, 1, 9, 8}},
      {4, {11, 1, 2}},
      {8, {2, 3, 10}},
      {15, {11, 9, 8, 10, 11, 8}},
      {16, {8, 4, 7}},
      {128, {10, 7, 6}},
      {254, {8, 0, 3}},
  };
  for (const auto& [c, want] : rows) {
    std::vector<int> got;
    for (int i = 0; i < 16 && CMarchingCubes::m_CubeTriangles[c][i] != -1; i++)
      got.push_back(CMarchingCubes::m_CubeTriangles[c][i]);
    EXPECT_EQ(got, want) << c;
  }
}

TEST(metaballs_tables, neighbours_follow_the_faces_that_cross)
{
  CMarchingCubes::BuildTables();
  EXPECT_EQ(CMarchingCubes::m_CubeNeighbors[0], 0);
  EXPECT_EQ(CMarchingCubes::m_CubeNeighbors[255], 0);
  EXPECT_EQ(CMarchingCubes::m_CubeNeighbors[0x01], 0x02 | 0x08 | 0x20);  // corner 0: x-1, y-1, z-1
  EXPECT_EQ(CMarchingCubes::m_CubeNeighbors[0x40], 0x01 | 0x04 | 0x10);  // corner 6: x+1, y+1, z+1
  // The y-1 face has all four corners inside and the y+1 face has none, so the surface crosses
  // neither. That leaves the two x bits and the two z bits.
  EXPECT_EQ(CMarchingCubes::m_CubeNeighbors[0x0f], 0x01 | 0x02 | 0x10 | 0x20);  // the y-1 face inside
  // Swapping inside and outside leaves the same faces crossed, so a pattern and its complement
  // must agree.
  for (int c = 0; c < 256; c++) EXPECT_EQ(CMarchingCubes::m_CubeNeighbors[c], CMarchingCubes::m_CubeNeighbors[255 - c]);
}

TEST(metaballs, motion_equals_the_model)
{
  const unsigned seed = 77;
  const int grid = 20;
  const int frames = 200;
  const float dt = 0.05f;
  const std::vector<std::string> lines = python_model(
      std::string(ZEL_TEST_SOURCE_DIR) + "/metaballs_model.py",
      "update " + std::to_string(seed) + " " + std::to_string(grid) + " " + std::to_string(frames) + hexes({dt}) + "\n");
  // One line for each of the 12 balls in each frame, in the order in which the loops below read
  // them.
  ASSERT_EQ(lines.size(), (size_t)frames * 12);
  // The model follows the same generator from the same seed, so the draws must come in the same
  // order. Seeding just before the balls are made keeps earlier draws out of the sequence.
  std::srand(seed);
  CMetaballs balls;  // no mesh: its timestamp would be one more draw
  ASSERT_TRUE(balls.SetGridSize(grid));
  // The balls must stay one voxel inside the cube from -1 to 1. With a grid of 20 a voxel is 0.1
  // wide, which gives -0.9 to 0.9.
  const float lo = balls.m_fVoxelSize - 1.0f, hi = 1.0f - balls.m_fVoxelSize;
  size_t next = 0;
  for (int frame = 0; frame < frames; frame++) {
    balls.Update(dt);
    for (int k = 0; k < 12; k++) {
      const std::vector<std::string> w = split(lines[next++]);
      ASSERT_EQ(std::stoi(w[1]), frame);
      const SBall& b = balls.m_Balls[k];
      const float got[10] = {b.p[0], b.p[1], b.p[2], b.v[0], b.v[1], b.v[2], b.a[0], b.a[1], b.a[2], b.t};
      // The values start at the fourth word of a line. They are compared as hex text, so even a
      // difference in the last bit fails.
      for (int i = 0; i < 10; i++)
        ASSERT_EQ(hex(got[i]), w[3 + i]) << "frame " << frame << " ball " << k << " value " << i;
      for (int i = 0; i < 3; i++) {
        ASSERT_GE(b.p[i], lo);
        ASSERT_LE(b.p[i], hi);
      }
    }
  }
}

TEST(metaballs, the_flood_fill_finds_what_a_full_scan_finds)
{
  for (int grid : {20, 64}) {
    SCOPED_TRACE(grid);
    std::srand(2024);
    field f;
    ASSERT_TRUE(f.balls.SetGridSize(grid));
    // Sixty steps of 0.05 carry the balls 3 time units away from their starting state before the
    // surface is made.
    for (int i = 0; i < 60; i++) f.balls.Update(0.05f);
    f.balls.Render();
    ASSERT_TRUE(well_formed(&f.mesh));
    // Without a lower bound, an empty mesh and an empty scan would agree and the comparison would
    // prove nothing.
    ASSERT_GT(f.mesh.data->faces.used, 100u);
    EXPECT_EQ(f.mesh.data->vertex_normals.used, f.mesh.data->vertices.used);
    EXPECT_EQ(f.mesh.data->vertex_tex_coords.used, f.mesh.data->vertices.used);

    std::string input = "scan " + std::to_string(grid) + hexes({f.balls.m_fLevel}) + "\n";
    for (int k = 0; k < f.balls.m_nNumBalls; k++) {
      const SBall& b = f.balls.m_Balls[k];
      input += "ball" + hexes({b.p[0], b.p[1], b.p[2], b.m}) + "\n";
    }
    // The model gets the triangle table from the code itself, so a difference below comes from the
    // voxels visited or the points computed and not from two differing tables.
    for (int c = 0; c < 256; c++) {
      input += "row " + std::to_string(c);
      for (int i = 0; i < 16; i++) input += " " + std::to_string(CMarchingCubes::m_CubeTriangles[c][i]);
      input += "\n";
    }
    std::vector<std::string> want = python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/metaballs_model.py", input);
    ASSERT_FALSE(want.empty());
    std::vector<std::string> got;
    for (uint64_t i = 0; i < f.mesh.data->faces.used; i++) got.push_back(triangle_line(f.mesh, f.mesh.data->faces.elements[i]));
    // The fill meets voxels in another order than the scan, so both lists are sorted. Duplicates
    // stay in, and a triangle made twice still fails.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got.size(), want.size());
    // Compared as a plain truth value, so a mismatch doesn't print both lists. The size check
    // above gives the counts.
    EXPECT_TRUE(got == want);
  }
}

TEST(metaballs, one_ball_encloses_its_sphere)
{
  field f;
  ASSERT_TRUE(f.balls.SetGridSize(128));
  f.balls.m_nNumBalls = 1;
  SBall& b = f.balls.m_Balls[0];
  // The centre is off the grid points on all three axes: a voxel is 0.015625 wide here and none of
  // the values is a multiple of it.
  b.p[0] = 0.013f;
  b.p[1] = -0.021f;
  b.p[2] = 0.007f;
  f.balls.Render();
  ASSERT_TRUE(well_formed(&f.mesh));
  double volume = 0.0;
  const auto& d = *f.mesh.data;
  for (uint64_t i = 0; i < d.faces.used; i++) {
    const zel_face3& t = d.faces.elements[i];
    auto at = [&](uint32_t k) {
      const zel_vector3<float>& v = d.vertices.elements[k];
      return vec3{v.x, v.y, v.z};
    };
    // Each triangle spans a tetrahedron with the origin, and this adds its signed volume. Over a
    // closed surface the parts outside cancel and the enclosed volume remains, positive only if
    // the triangles face outward.
    volume += dot(at(t.a), cross(at(t.b), at(t.c))) / 6.0;
  }
  // The radius expected from the untouched m and m_fLevel is 0.1, and its cube is 0.001. The
  // volume is then about 0.00419, with 5 percent allowed for the flat triangles.
  const double sphere = 4.0 / 3.0 * M_PI * 0.001;
  EXPECT_NEAR(volume, sphere, 0.05 * sphere);
  // The normals point away from the ball.
  for (uint64_t k = 0; k < d.vertices.used; k++) {
    const zel_vector3<float>& v = d.vertices.elements[k];
    const zel_vector3<float>& n = d.vertex_normals.elements[k];
    ASSERT_GT((v.x - b.p[0]) * n.x + (v.y - b.p[1]) * n.y + (v.z - b.p[2]) * n.z, 0.0f);
  }
}

TEST(metaballs, a_ball_inside_its_voxel_walks_down_and_a_visited_one_adds_nothing)
{
  field f;
  ASSERT_TRUE(f.balls.SetGridSize(20));
  f.balls.m_nNumBalls = 2;
  // Two strong balls in the same place: the voxel is wholly inside, and the second finds it visited.
  for (int k = 0; k < 2; k++) {
    SBall& b = f.balls.m_Balls[k];
    b.p[0] = b.p[1] = b.p[2] = 0.0f;
    b.m = 20.0f;
  }
  f.balls.Render();
  // If the second ball started a fill of its own in the visited voxels, this count would hold the
  // same triangles twice.
  const uint64_t two = f.mesh.data->faces.used;
  ASSERT_GT(two, 0u);
  f.balls.m_nNumBalls = 1;
  // One ball of 40 is meant to give the same field as two of 20 in one place, so the surface must
  // have as many triangles. Equality also needs the second Render to replace the faces of the
  // first.
  f.balls.m_Balls[0].m = 40.0f;
  f.balls.Render();
  EXPECT_EQ(f.mesh.data->faces.used, two);
}

TEST(metaballs, balls_outside_the_grid_are_skipped)
{
  field f;
  ASSERT_TRUE(f.balls.SetGridSize(20));
  f.balls.m_nNumBalls = 3;
  // One bad coordinate is enough to skip a ball; the other two axes keep the values they started
  // with.
  f.balls.m_Balls[0].p[0] = 5.0f;
  f.balls.m_Balls[1].p[2] = NAN;
  f.balls.m_Balls[2].p[1] = -1e30f;
  f.balls.Render();
  EXPECT_EQ(f.mesh.data->faces.used, 0u);
  // Converting NaN or 1e30 to an int is undefined in C++, so these must be turned away before the
  // conversion. The answer for them is -1, which is no grid point.
  EXPECT_EQ(f.balls.ConvertWorldCoordinateToGridPoint(NAN), -1);
  EXPECT_EQ(f.balls.ConvertWorldCoordinateToGridPoint(-1.2f), -1);
  EXPECT_EQ(f.balls.ConvertWorldCoordinateToGridPoint(1e30f), -1);
  // Points are rounded to the nearest one. With voxels of 0.1, 0.04 lies 10.4 voxels from -1 and
  // gives 10, while 0.06 lies 10.6 away and gives 11.
  EXPECT_EQ(f.balls.ConvertWorldCoordinateToGridPoint(0.04f), 10);
  EXPECT_EQ(f.balls.ConvertWorldCoordinateToGridPoint(0.06f), 11);
}

namespace {

struct run_env {
  // Declared before info, which may refer to it, and before m, so the module is destroyed while
  // its engine info still exists. A shared info must be kept alive by the caller instead.
  zel_module_engine_info own_info;
  zel_module_engine_info& info;
  std::unique_ptr<driven_module> m;
  // A module of its own state, or one more of the state whose engine info is given.
  explicit run_env(zel_module_engine_info* shared = nullptr)
      : info(shared ? *shared : own_info), m(generator(20, false))
  {
    // Must be set before init, which already asks the state's budget for the default grid.
    m->module->engine_info = &info;
    m->module->declare_params(m->in, m->out);
    m->module->module_info(&m->info);
    m->module->init();
  }
  module_mesh_metaballs* module() { return m->as<module_mesh_metaballs>(); }
  void frame(float dt)
  {
    // With a shared info this changes the time step for all modules of that state, so each frame
    // sets it again before run.
    info.dtime = dt;
    m->module->run();
  }
};

}  // namespace

TEST(metaballs_module, a_still_frame_keeps_the_mesh)
{
  run_env e;
  // Nothing has been built yet, and a step of zero doesn't start it, so no mesh is published.
  e.frame(0.0f);
  EXPECT_EQ(published(*e.m), nullptr);
  e.frame(0.04f);
  zel_mesh<float>* mesh = published(*e.m);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(well_formed(mesh));
  const int64_t stamp = mesh->timestamp;
  const uint64_t faces = mesh->data->faces.used;
  const float x = e.module()->metaballs.m_Balls[0].p[0];
  // NaN belongs here because each ordered comparison with it is false: a check for dt <= 0 alone
  // would let it through and spoil the positions.
  for (float dt : {0.0f, -0.5f, NAN}) {
    e.frame(dt);
    EXPECT_EQ(mesh->timestamp, stamp);
    EXPECT_EQ(mesh->data->faces.used, faces);
    EXPECT_EQ(e.module()->metaballs.m_Balls[0].p[0], x);
  }
  e.frame(0.04f);
  // The same mesh object is filled again, so the pointer taken earlier still sees the new stamp.
  // Exactly one step also shows that the still frames left no change pending.
  EXPECT_EQ(mesh->timestamp, stamp + 1);
}

TEST(metaballs_module, grid_sizes)
{
  struct grid_case {
    float value;
    int grid;
  };
  // Fractions are cut off, so 20.7 gives 20 and 1.9 gives 1. The result is held between 1 and 128,
  // and NaN falls back to 20.
  for (const grid_case& c : {grid_case{20.7f, 20}, grid_case{32.0f, 32}, grid_case{NAN, 20}, grid_case{10000.0f, 128},
                             grid_case{0.0f, 1}, grid_case{-3.0f, 1}, grid_case{1.9f, 1}, grid_case{2.0f, 2}}) {
    SCOPED_TRACE(c.value);
    run_env e;
    EXPECT_EQ(e.module()->grid_size_in_use, 20);
    e.m->set_float("grid_size", {c.value});
    e.frame(0.05f);
    EXPECT_EQ(e.module()->grid_size_in_use, c.grid);
    EXPECT_EQ(e.module()->metaballs.m_nGridSize, c.grid);
    EXPECT_EQ(e.module()->metaballs.m_fVoxelSize, 2.0f / (float)c.grid);
    zel_mesh<float>* mesh = published(*e.m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(well_formed(mesh));
    // Grids of 1 or 2 may be too coarse to catch any surface, so for them only a well-formed mesh
    // is asked for.
    if (c.grid >= 20) {
      EXPECT_GT(mesh->data->faces.used, 0u);
    }
    e.frame(0.05f);
    EXPECT_TRUE(well_formed(published(*e.m)));
  }
}

TEST(metaballs_module, a_finer_grid_gives_a_denser_mesh)
{
  run_env e;
  e.frame(0.05f);
  const uint64_t coarse = published(*e.m)->data->faces.used;
  e.m->set_float("grid_size", {32.0f});
  e.frame(0.05f);
  EXPECT_EQ(e.module()->metaballs.m_fVoxelSize, 0.0625f);
  // The balls also move between the two frames, so the test asks for more faces and not for a
  // fixed ratio.
  EXPECT_GT(published(*e.m)->data->faces.used, coarse);
}

TEST(metaballs_module, a_grid_that_cannot_be_had_keeps_the_old_one)
{
  CMetaballs balls;
  ASSERT_TRUE(balls.SetGridSize(16));
  // Comparing the address shows that a refused size leaves the old allocation in place and doesn't
  // free it and make another.
  float* energy = balls.m_pfGridEnergy;
  EXPECT_FALSE(balls.SetGridSize(0));
  EXPECT_FALSE(balls.SetGridSize(100000));
  EXPECT_EQ(balls.m_nGridSize, 16);
  EXPECT_EQ(balls.m_pfGridEnergy, energy);
}

// The grids of one state's metaballs hold its cells: a grid that would take the state past
// state_metaball_cells is refused and the module goes on with the grid it had; a grid just
// within is taken, and a module that goes gives its cells and memory back.
TEST(metaballs_module, the_grids_of_one_state_stay_within_its_cells)
{
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  // Held by pointer so that it can be destroyed halfway through while b goes on. The shared info
  // is declared first and outlives both.
  std::unique_ptr<run_env> a(new run_env(&info));
  run_env b(&info);
  EXPECT_EQ(budget->used(zel_state_budget::metaball_cells), 2u * 20 * 20 * 20);
  a->m->set_float("grid_size", {100.0f});
  a->frame(0.05f);
  EXPECT_EQ(a->module()->grid_size_in_use, 100);
  b.frame(0.05f);
  zel_mesh<float>* mesh = published(*b.m);
  ASSERT_NE(mesh, nullptr);
  const uint64_t faces = mesh->data->faces.used;
  const uint64_t memory = budget->used(zel_state_budget::memory);

  struct ask {
    float grid;
    int in_use;
    const char* message;
  };
  // The first ask is 128 * 128 * 128 = 2097152 cells on top of the 1000000 of the other module.
  // The 8000 cells b already holds are not in the sum, since the new grid would replace them.
  const ask asks[] = {
      {128.0f, 20,
       "module||ERROR!! The state's metaball cells with this grid asks for 3097152, beyond the limit "
       "state_metaball_cells (2097152)"},
      {100.0f, 100, nullptr},  // 1000000 + 1000000 cells: just within
  };
  for (const ask& c : asks) {
    SCOPED_TRACE(c.grid);
    // Cleared before each ask, so the text read below can only come from this frame.
    b.m->module->message = zel_string("");
    b.m->set_float("grid_size", {c.grid});
    b.frame(0.05f);
    EXPECT_EQ(b.module()->grid_size_in_use, c.in_use);
    EXPECT_EQ(b.module()->metaballs.m_nGridSize, c.in_use);
    EXPECT_EQ(std::string(b.m->module->message.zero_add()), c.message ? c.message : "");
    EXPECT_EQ(published(*b.m), mesh);
    EXPECT_TRUE(well_formed(mesh));
    if (c.message) {
      EXPECT_EQ(budget->used(zel_state_budget::memory), memory) << "the refused grid holds nothing";
      // The balls have moved since the count was taken, so half of it serves as a loose lower
      // bound.
      EXPECT_GT(mesh->data->faces.used, faces / 2) << "the old grid goes on making the surface";
    }
  }
  EXPECT_EQ(budget->used(zel_state_budget::metaball_cells), 2000000u);
  a.reset();
  EXPECT_EQ(budget->used(zel_state_budget::metaball_cells), 1000000u);
  // With the other module gone, this grid takes exactly the limit of 2097152 cells, so the limit
  // itself is still allowed.
  b.m->set_float("grid_size", {128.0f});
  b.frame(0.05f);
  EXPECT_EQ(b.module()->grid_size_in_use, 128);
  EXPECT_EQ(budget->used(zel_state_budget::metaball_cells), 128u * 128 * 128);
  // A grid of 128 cells a side has 129 points a side. The charge is five bytes for each point and
  // one for each cell, 12830597 in all.
  EXPECT_EQ(budget->used(zel_state_budget::memory), 129u * 129 * 129 * 5 + 128u * 128 * 128);
}

// A grid refused while other work holds the state's room is asked for again once that room is
// given back, with no new input: pictures decoding hold its memory for a while, another module
// its cells. Meanwhile the module shows no surface and says why once.
TEST(metaballs_module, a_grid_refused_for_want_of_room_is_made_once_room_comes_back)
{
  const uint64_t memory = zel_limits::state_memory_bytes.value, cells = zel_limits::state_metaball_cells.value;
  struct holder_case {
    const char* name;
    zel_budget_share holder;
    uint64_t amount;
    std::string message;
  } cases[] = {
      {"pictures decoding", zel_budget_share(zel_state_budget::pictures_decoding), memory,
       "module||ERROR!! The state's memory with this grid asks for " + std::to_string(memory + 21 * 21 * 21 * 5 + 8000) +
           ", beyond the limit state_memory_bytes (" + std::to_string(memory) + ") (" + std::to_string(memory) +
           " bytes of it held by pictures decoding)"},
      {"another grid", zel_budget_share(zel_state_budget::metaball_cells), cells,
       "module||ERROR!! The state's metaball cells with this grid asks for " + std::to_string(cells + 8000) +
           ", beyond the limit state_metaball_cells (" + std::to_string(cells) + ")"},
  };
  for (holder_case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    // The holder takes the whole limit, so even the default grid of 20 doesn't fit: it needs 8000
    // cells and 21 * 21 * 21 * 5 + 8000 = 54305 bytes.
    ASSERT_TRUE(c.holder.hold(budget, c.amount));
    run_env e(&info);
    // The refusal comes during init, when there is no earlier grid to fall back on, so the size in
    // use is 0.
    EXPECT_EQ(e.module()->grid_size_in_use, 0);
    EXPECT_EQ(std::string(e.m->module->message.zero_add()), c.message);
    for (int f = 0; f < 3; f++) {
      // Emptied before each frame, so a message said again would show up here.
      e.m->module->message = zel_string("");
      e.frame(0.05f);
      EXPECT_EQ(e.module()->grid_size_in_use, 0);
      EXPECT_EQ(std::string(e.m->module->message.zero_add()), "") << "said once";
      zel_mesh<float>* mesh = published(*e.m);
      // Before any grid exists the module may publish no mesh or an empty one, and both count as
      // showing no surface.
      if (mesh) {
        EXPECT_EQ(mesh->data->faces.used, 0u);
      }
    }
    c.holder.release();
    // The grid_size input isn't touched, so the module has to ask again by itself.
    e.frame(0.05f);
    EXPECT_EQ(e.module()->grid_size_in_use, 20);
    EXPECT_EQ(e.module()->metaballs.m_nGridSize, 20);
    zel_mesh<float>* mesh = published(*e.m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT(mesh->data->faces.used, 0u);
    EXPECT_EQ(budget->used(zel_state_budget::metaball_cells), 8000u);
    EXPECT_EQ(budget->bytes_used(), 21u * 21 * 21 * 5 + 8000);
  }
}
