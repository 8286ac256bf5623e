// The segment mesh modules: the basic shape's ring, the loft's rings and faces (also after
// changes of its counts), the mapping onto a B-spline against a numpy model, and the chain
// through the real registry.
#include <cmath>
#include <cstdlib>

#include "mesh_generators_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_mesh_segment_meshes.h"

using namespace mesh_test;

namespace {

// Drives the ring-shape, loft and B-spline mapping modules and checks the grids and meshes they
// produce. Most tests run a module alone through driven_module and carry grids by hand from a
// producer's output slot 0 to a consumer's input slot 0, so the producer has to run before its
// grid is fed on. The chain struct does this for shape and loft, and mapping_rig does it for
// hand-built rings and a path. Expected values come from closed formulas, from a second module
// built afresh, or from an external numpy script. The last test wires the same modules together by
// name in a registry graph and pulls only its end components.
typedef zel_vector3<float> vec;

// Gives a reference into the module's output slot, not a copy, so a grid held across a later run
// shows whatever that run left there.
const zel_2dgrid_mesh& grid_of(driven_module& m, const char* out)
{
  return m.output_param<ZEL_PARAM_SEGMENT_MESH>(out)->value_current[0];
}

// The channel's part: the producer's current record into the consumer's input.
void feed(driven_module& consumer, const char* in, const zel_2dgrid_mesh& grid)
{
  consumer.input<ZEL_PARAM_SEGMENT_MESH>(in)->set(grid, 0);
}

// Changes slot 0 in place instead of going through set, so the parameter's update counter has to
// be raised by hand.
void set_sequence(driven_module& m, const char* name, const char* text)
{
  zel_module_param_sequence* p = m.input<ZEL_PARAM_SEQUENCE>(name);
  p->value_current[0].set_string(zel_string(text));
  p->updates++;
}

// Copies only the used entries, so spare capacity does not count when two lists are compared.
std::vector<unsigned long> list_of(const zel_grid_vertex& v)
{
  return std::vector<unsigned long>(v.face_indices.elements, v.face_indices.elements + v.face_indices.used);
}

// "" when both grids have the same rows, coordinates, faces and face lists.
std::string same_shape(const zel_2dgrid_mesh& a, const zel_2dgrid_mesh& b)
{
  // Row counts and row lengths are compared before a vertex is read, so neither grid is indexed
  // past its end. The first difference ends the search and names its place.
  if (a.row_count() != b.row_count())
    return "rows " + std::to_string(a.row_count()) + " against " + std::to_string(b.row_count());
  for (uint64_t i = 0; i < a.row_count(); i++) {
    if (a.row_length(i) != b.row_length(i)) return "row " + std::to_string(i) + " length";
    for (uint64_t j = 0; j < a.row_length(i); j++) {
      const zel_grid_vertex &u = *a.vertex(i, j), &v = *b.vertex(i, j);
      // Coordinates must match exactly, and a NaN counts as a difference because it is unequal to
      // itself. Colours are not compared.
      if (u.coord.x != v.coord.x || u.coord.y != v.coord.y || u.coord.z != v.coord.z)
        return "vertex " + std::to_string(i) + " " + std::to_string(j);
      // The order of the face indices matters too: the same faces listed in another order are
      // reported.
      if (list_of(u) != list_of(v)) return "face list of " + std::to_string(i) + " " + std::to_string(j);
    }
  }
  if (a.face_count() != b.face_count())
    return "faces " + std::to_string(a.face_count()) + " against " + std::to_string(b.face_count());
  for (uint64_t k = 0; k < a.face_count(); k++) {
    const zel_2dgrid_face &f = *a.face(k), &g = *b.face(k);
    // Corners are compared position by position, so the same triangle starting at another corner
    // counts as different.
    if (f.a_row != g.a_row || f.a_col != g.a_col || f.b_row != g.b_row || f.b_col != g.b_col ||
        f.c_row != g.c_row || f.c_col != g.c_col)
      return "face " + std::to_string(k);
  }
  return "";
}

struct chain {
  std::unique_ptr<driven_module> shape{generator(28)}, loft{generator(26)};
  void run()
  {
    shape->module->run();
    // The feed sits between the two runs so that the loft works on the ring just made, not on that
    // of an earlier run.
    feed(*loft, "segment_mesh_in", grid_of(*shape, "segment_mesh"));
    loft->module->run();
  }
  const zel_2dgrid_mesh& out() { return grid_of(*loft, "segment_mesh_out"); }
};

}  // namespace

TEST(mesh_generators_segmesh, the_shapes_ring)
{
  std::unique_ptr<driven_module> m(generator(28));
  EXPECT_TRUE(m->output_param<ZEL_PARAM_SEGMENT_MESH>("segment_mesh")->valid);
  m->set_float("sides", {4.0f});
  m->set_float("size", {2.0f});
  // The colours come from std::rand, so the test seeds it here, lets the module draw, then seeds
  // again with the same number and replays the draws.
  std::srand(77);
  m->module->run();
  EXPECT_TRUE(m->module->loading_done);
  const zel_2dgrid_mesh& g = grid_of(*m, "segment_mesh");
  ASSERT_EQ(g.row_count(), 1u);
  ASSERT_EQ(g.row_length(0), 4u);
  // Four sides put the vertices at 0, 90, 180 and 270 degrees with radius 2. The float cosine of a
  // quarter turn is not exactly 0, hence the tolerance on x and y, while z is expected exactly.
  const vec want[4] = {vec(2, 0, 0), vec(0, 2, 0), vec(-2, 0, 0), vec(0, -2, 0)};
  std::srand(77);
  for (uint64_t a = 0; a < 4; a++) {
    const zel_grid_vertex& v = *g.vertex(0, a);
    EXPECT_NEAR(v.coord.x, want[a].x, 1e-6);
    EXPECT_NEAR(v.coord.y, want[a].y, 1e-6);
    EXPECT_EQ(v.coord.z, 0.0f);
    // The draws must be replayed in the module's order, blue, green, red for each vertex in turn.
    // One more or one fewer draw would shift the values that follow. A draw of 1437 gives 437
    // after the remainder and so about 0.437.
    const float b = (float)(std::rand() % 1000) * 0.001f;
    const float gr = (float)(std::rand() % 1000) * 0.001f;
    const float r = (float)(std::rand() % 1000) * 0.001f;
    EXPECT_EQ(v.color.b, b);
    EXPECT_EQ(v.color.g, gr);
    EXPECT_EQ(v.color.r, r);
    EXPECT_EQ(v.color.a, 0.8f);
  }
  EXPECT_EQ(g.face_count(), 0u);

  m->set_float("sides", {4.5f});
  m->module->run();
  ASSERT_EQ(grid_of(*m, "segment_mesh").row_length(0), 5u);
  // A fractional count rounds up for the number of vertices but still divides the full turn as it
  // is. With 4.5 sides the step is 80 degrees, so the fifth vertex lies at 320 degrees and the
  // closing gap is only 40.
  const float angle = 4.0f * (6.2831855f / 4.5f);
  EXPECT_NEAR(grid_of(*m, "segment_mesh").vertex(0, 4)->coord.x, 2.0f * std::cos(angle), 1e-6);
  EXPECT_NEAR(grid_of(*m, "segment_mesh").vertex(0, 4)->coord.y, 2.0f * std::sin(angle), 1e-6);

  // Fewer sides cut the ring: no stale vertices for a loft to pick up.
  m->set_float("sides", {16.0f});
  m->module->run();
  EXPECT_EQ(grid_of(*m, "segment_mesh").row_length(0), 16u);
  m->set_float("sides", {8.0f});
  m->module->run();
  EXPECT_EQ(grid_of(*m, "segment_mesh").row_length(0), 8u);

  // The rectangle builds nothing; awkward counts stay bounded.
  m->set_int("shape_type", 1);
  // Asking for 3 sides here makes the next check meaningful: a rebuild would change the row
  // length, and 8 shows the old ring was left alone.
  m->set_float("sides", {3.0f});
  m->module->run();
  EXPECT_EQ(grid_of(*m, "segment_mesh").row_length(0), 8u);
  m->set_int("shape_type", 0);
  // Zero, a negative number, NaN and a value far beyond the integer range are tried. Only an upper
  // bound is checked, so the exact count for such input is not fixed by this test.
  for (float sides : {0.0f, -3.0f, NAN, 1e30f}) {
    m->set_float("sides", {sides});
    m->module->run();
    EXPECT_LE(grid_of(*m, "segment_mesh").row_length(0), 65536u);
  }
}

TEST(mesh_generators_segmesh, loft_rings_follow_the_sequences)
{
  chain c;
  c.shape->set_float("sides", {4.0f});
  c.shape->set_float("size", {1.0f});
  // x: linear from 0 at time 0 to 1 at time 1; y: 2 throughout; z: the default 1.
  set_sequence(*c.loft, "loft_x", "1;1;MC4wMDAwMDA=|1;1;MS4wMDAwMDA=");
  set_sequence(*c.loft, "loft_y", "1;0;Mi4wMDAwMDA=|1;0;Mi4wMDAwMDA=");
  c.run();
  const zel_2dgrid_mesh& g = c.out();
  // The segment count is not set in this test, so 40 is the loft's own default.
  ASSERT_EQ(g.row_count(), 40u);
  const zel_2dgrid_mesh& ring = grid_of(*c.shape, "segment_mesh");
  // The expected height is built by adding 0.025 once per ring, because the comparison below is
  // exact and i * 0.025f can round differently from a running sum.
  float z = 0.0f;
  for (uint64_t i = 0; i < 40; i++) {
    // Entry k of a table holds the value at time (k + 1) / 8192, read at k = round(i / 40 * 8192).
    const double k = std::round((double)i / 40.0 * 8192.0);
    // The x curve rises linearly from 0 to 1, so its value equals the time of the entry read. Ring
    // 1 gives 204.8, rounded to entry 205, and a factor of 206 / 8192, about 0.02515 instead of
    // 0.025.
    const double sx = (k + 1.0) / 8192.0;
    ASSERT_EQ(g.row_length(i), 4u);
    for (uint64_t j = 0; j < 4; j++) {
      const vec& in = ring.vertex(0, j)->coord;
      const vec& out = g.vertex(i, j)->coord;
      EXPECT_NEAR(out.x, in.x * sx, 1e-6) << i << " " << j;
      EXPECT_NEAR(out.y, in.y * 2.0, 1e-6) << i << " " << j;
      EXPECT_EQ(out.z, z) << i;
      EXPECT_EQ(g.vertex(i, j)->color.a, 1.0f);
    }
    z += 0.025f;
  }
  // The heights start at 0 and advance by 1 / 40, so the last ring stops one step short of 1.
  EXPECT_NEAR(g.vertex(39, 0)->coord.z, 0.975f, 1e-5);
  // 40 rings leave 39 bands of 4 quads with two triangles each, 312 faces.
  EXPECT_EQ(g.face_count(), 2u * 4 * 39);
  // Band 1, column 1: (f, l, f, j - 1, h, j - 1) then (h, j - 1, h, l, f, l).
  const zel_2dgrid_face& f0 = *g.face(0);
  EXPECT_EQ(f0.a_row, 1u);
  EXPECT_EQ(f0.a_col, 1u);
  EXPECT_EQ(f0.c_row, 0u);
  const zel_2dgrid_face& last = *g.face(7);  // the band's closing pair joins column 3 to column 0
  // A band of four columns has 8 faces, so index 7 is the last one of the first band.
  EXPECT_EQ(last.a_col, 3u);
  EXPECT_EQ(last.b_col, 0u);
  EXPECT_EQ(last.c_col, 0u);
}

// One chain lives through the whole list of counts, and after each step its result is compared
// with a chain that has known only the current counts. Rows, faces or face lists left over from an
// earlier step would show up as a difference.
TEST(mesh_generators_segmesh, loft_after_changes_equals_a_fresh_build)
{
  chain c;
  struct step {
    float segments, sides;
  };
  // The steps grow and shrink the rings, then change the sides, then try a fractional count, and
  // finally pass through two empty lofts before building again. The order matters: the colour
  // check at 30 segments needs the step of 20 segments and 8 sides right before it.
  const step steps[] = {{20, 8}, {30, 8}, {10, 8}, {40, 8}, {40, 12}, {40, 5}, {25, 16}, {40.5f, 6}, {0.5f, 6},
                        {-2, 6}, {12, 7}};
  std::vector<zel_color<float>> colours;
  for (const step& s : steps) {
    SCOPED_TRACE(std::to_string(s.segments) + " segments, " + std::to_string(s.sides) + " sides");
    c.shape->set_float("sides", {s.sides});
    c.loft->set_float("segments", {s.segments});
    c.run();
    chain fresh;
    fresh.shape->set_float("sides", {s.sides});
    fresh.loft->set_float("segments", {s.segments});
    fresh.run();
    EXPECT_EQ(same_shape(c.out(), fresh.out()), "");
    // Counts round down, so 40.5 gives 40 rings and 0.5 gives none. Negative counts are sorted out
    // first, since converting them to an unsigned type is undefined.
    const uint64_t rings = s.segments > 0 ? (uint64_t)std::floor(s.segments) : 0;
    EXPECT_EQ(c.out().row_count(), rings);
    // Without the test for zero rings, rings - 1 would wrap around to a huge unsigned number. For
    // 30 rings of 8 sides the count is 2 * 8 * 29 = 464.
    EXPECT_EQ(c.out().face_count(), rings > 0 ? 2 * (uint64_t)std::ceil(s.sides) * (rings - 1) : 0);
    // Rising from 20 to 30 rings keeps the colours of the first 20.
    if (s.segments == 30) {
      for (uint64_t i = 0; i < 20; i++)
        for (uint64_t j = 0; j < 8; j++) {
          // The list was filled row by row in the previous step, whose rows had 8 vertices, so
          // vertex (i, j) sits at i * 8 + j.
          const zel_color<float>& was = colours[i * 8 + j];
          const zel_color<float>& now = c.out().vertex(i, j)->color;
          EXPECT_TRUE(was.r == now.r && was.g == now.g && was.b == now.b) << i << " " << j;
        }
    }
    // The snapshot is renewed only after the comparison above, which still needs the colours of
    // the step before.
    colours.clear();
    for (uint64_t i = 0; i < c.out().row_count(); i++)
      for (uint64_t j = 0; j < c.out().row_length(i); j++) colours.push_back(c.out().vertex(i, j)->color);
    // The dump of the loft is a well-formed mesh.
    zel_2dgrid_mesh copy = c.out();
    zel_mesh<float> mesh;
    // The grid from out() is const, so the normals are worked out on a local copy. This also runs
    // for the steps that give no rings, so an empty grid has to survive it.
    copy.calculate_face_normals();
    copy.calculate_vertex_normals();
    copy.dump_zel_mesh(&mesh);
    EXPECT_TRUE(well_formed(&mesh));
  }
}

TEST(mesh_generators_segmesh, loft_inputs_without_vertices)
{
  // Two kinds of missing input are covered: first no grid was ever fed, then a grid without rows.
  // The second has to give an empty output.
  std::unique_ptr<driven_module> loft(generator(26));
  loft->module->run();  // no valid input
  EXPECT_TRUE(loft->module->loading_done);
  zel_2dgrid_mesh empty;
  feed(*loft, "segment_mesh_in", empty);
  loft->module->run();
  EXPECT_EQ(grid_of(*loft, "segment_mesh_out").face_count(), 0u);
  EXPECT_EQ(grid_of(*loft, "segment_mesh_out").row_count(), 0u);
}

// ---- mapping ----

namespace {

// The leading space lets calls be chained directly behind a count or another vector in the model's
// input line.
std::string hexes3(const vec& v)
{
  return " " + hex(v.x) + " " + hex(v.y) + " " + hex(v.z);
}

// Holds the mapping module together with its two inputs. The module is handed the address of path,
// so the rig has to stay in place while it is in use.
struct mapping_rig {
  std::unique_ptr<driven_module> m{generator(27)};
  zel_2dgrid_mesh rings;
  zel_mesh<float> path;

  // R rings of C vertices on small ellipses, shifted a little per ring.
  void make_rings(uint64_t R, uint64_t C)
  {
    // Clearing first keeps rows and columns of a larger earlier grid from surviving, for instance
    // when 12 rings of 6 are followed by 7 rings of 9.
    rings.cleanup();
    for (uint64_t i = 0; i < R; i++)
      for (uint64_t j = 0; j < C; j++) {
        const float a = 6.2831855f * (float)j / (float)C;
        rings.at(i, j).coord = vec(0.2f * std::cos(a), 0.1f * std::sin(a) + 0.01f * (float)i, 0.0f);
      }
  }
  // n points on a circle of radius 3 in the x-z plane, or straight up the y axis.
  void make_path(uint64_t n, bool vertical = false)
  {
    path.data->vertices.set_used(0);
    for (uint64_t k = 0; k < n; k++) {
      // The first point is not repeated at the end: with 10 points the last lies at 324 degrees,
      // so the path is an open arc.
      const float a = 6.2831855f * (float)k / (float)n;
      path.data->vertices[k] = vertical ? vec(0.0f, (float)k, 0.0f) : vec(3.0f * std::cos(a), 0.0f, 3.0f * std::sin(a));
    }
  }
  // Feeds both inputs again on each call, so changes made to rings or path take effect. The tests
  // keep the first returned pointer and read later results through it.
  zel_mesh<float>* run()
  {
    m->input<ZEL_PARAM_SEGMENT_MESH>("seg_mesh_in")->set(rings, 0);
    m->input<ZEL_PARAM_MESH>("bspline_vertices_mesh")->set(&path, 0);
    m->module->run();
    return published(*m, "mesh_result");
  }
  // Writes the model's input: the two parameters, the path with its count in front, then the ring
  // counts and the vertices row by row. It takes the length of row 0 for all rings, so there must
  // be at least one ring and the rows must be equally long. The b_pos value goes only to the model
  // and has to agree with what the module uses.
  std::string model_input(float b_pos, float length)
  {
    std::string s = hex(b_pos) + " " + hex(length) + "\n" + std::to_string(path.data->vertices.used);
    for (uint64_t k = 0; k < path.data->vertices.used; k++) s += hexes3(path.data->vertices.elements[k]);
    const uint64_t R = rings.row_count(), C = rings.row_length(0);
    s += "\n" + std::to_string(R) + " " + std::to_string(C);
    for (uint64_t i = 0; i < R; i++)
      for (uint64_t j = 0; j < C; j++) s += hexes3(rings.vertex(i, j)->coord);
    return s + "\n";
  }
  ~mapping_rig() { rings.cleanup(); }
};

}  // namespace

TEST(mesh_generators_segmesh, mapping_against_a_numpy_bspline_through_a_circle)
{
  mapping_rig rig;
  rig.m->module->run();  // no inputs yet: still reports that it has loaded
  EXPECT_TRUE(rig.m->module->loading_done);
  rig.make_rings(12, 6);
  rig.make_path(10);
  rig.m->set_float("length", {5.0f});
  zel_mesh<float>* mesh = rig.run();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 72u);
  // 12 rings have 11 gaps, but the faces cover only 10 bands, which is R - 2: 2 * 6 * 10 = 120.
  EXPECT_EQ(mesh->data->faces.used, 2u * 6 * 10);
  EXPECT_TRUE(well_formed(mesh));
  const std::string want = model("segmesh_model.py", rig.model_input(1.0f, 5.0f));
  EXPECT_EQ(compare_with_model(mesh, want, "vf", 2), "");
  EXPECT_EQ(compare_with_model(mesh, want, "n", 8), "");
  EXPECT_EQ(mesh->data->vertex_colors.elements[3].r, 0.5f);

  // A new ring count and ring length: faces for the new shape, no rows of the old one.
  const int64_t stamp = mesh->timestamp;
  rig.make_rings(7, 9);
  rig.run();
  // Reading the old pointer shows that the same mesh was updated in place, and that one run raises
  // its timestamp by exactly one.
  EXPECT_EQ(mesh->timestamp, stamp + 1);
  EXPECT_EQ(mesh->data->vertices.used, 63u);
  EXPECT_EQ(mesh->data->faces.used, 2u * 9 * 5);
  EXPECT_TRUE(well_formed(mesh));
  mapping_rig fresh;
  fresh.make_rings(7, 9);
  fresh.make_path(10);
  fresh.m->set_float("length", {5.0f});
  zel_mesh<float>* fresh_mesh = fresh.run();
  // Connectivity after the change must equal that of a rig that never held the 12 by 6 rings.
  EXPECT_EQ(dump(mesh, "f"), dump(fresh_mesh, "f"));

  // Two rings make no faces, three make the band between rings 0 and 1.
  rig.make_rings(2, 5);
  rig.run();
  EXPECT_EQ(mesh->data->faces.used, 0u);
  rig.make_rings(3, 5);
  rig.run();
  EXPECT_EQ(mesh->data->faces.used, 10u);
  EXPECT_TRUE(well_formed(mesh));
}

TEST(mesh_generators_segmesh, mapping_with_length_0_or_a_vertical_path_stays_finite)
{
  mapping_rig rig;
  rig.make_rings(6, 4);
  rig.make_path(8);
  // Each of these cases takes away a direction the mapping could lean on: no length, a path
  // parallel to the y axis, and a path whose points coincide. Only well-formedness is checked, not
  // positions.
  rig.m->set_float("length", {0.0f});
  zel_mesh<float>* mesh = rig.run();
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(well_formed(mesh));
  rig.m->set_float("length", {2.0f});
  rig.make_path(5, true);
  rig.run();
  EXPECT_TRUE(well_formed(mesh));
  rig.make_path(3);
  for (int i = 0; i < 3; i++) rig.path.data->vertices.elements[i] = vec(1.0f, 1.0f, 1.0f);  // one point, repeated
  rig.run();
  EXPECT_TRUE(well_formed(mesh));

  // A path without vertices publishes nothing new.
  const int64_t stamp = mesh->timestamp;
  rig.make_path(0);
  rig.run();
  EXPECT_EQ(mesh->timestamp, stamp);
}

// ---- through the registry ----

TEST(mesh_generators_segmesh, the_chain_runs_through_the_real_registry)
{
  size_t count = 0;
  const zel_module_library* table = zel_builtin_module_libraries(&count);
  registry_graph graph(table, count);
  ASSERT_NE(graph.create("mesh;segmesh;shape;segmesh_shape_basic", "shape"), nullptr);
  ASSERT_NE(graph.create("mesh;segmesh;segmesh_loft", "loft"), nullptr);
  ASSERT_NE(graph.create("mesh;segmesh;map_segmesh_bspline", "map"), nullptr);
  ASSERT_NE(graph.create("mesh;vertices;random_vertices", "points"), nullptr);
  ASSERT_NE(graph.create("mesh;ostrad;planeworld", "world"), nullptr);
  ASSERT_NE(graph.create("mesh;ostrad;cloud_plane", "cloud"), nullptr);
  // A connection names the consumer and its input first, then the producer and its output, and
  // returns 0 on success.
  ASSERT_EQ(graph.connect("loft", "segment_mesh_in", "shape", "segment_mesh"), 0);
  ASSERT_EQ(graph.connect("map", "seg_mesh_in", "loft", "segment_mesh_out"), 0);
  ASSERT_EQ(graph.connect("map", "bspline_vertices_mesh", "points", "mesh"), 0);
  ASSERT_EQ(graph.connect("world", "bspline_vertices_mesh", "points", "mesh"), 0);
  ASSERT_TRUE(graph.set("shape", "sides", "10"));
  ASSERT_TRUE(graph.set("loft", "segments", "20"));
  ASSERT_TRUE(graph.set("points", "num_points", "30"));
  // Prepares a component and runs it for its first output. A failed prepare skips the run and
  // makes the pull fail.
  auto pull = [](zel_comp* c) { return c->prepare() && c->run(c->out_module_parameters->params[0]); };
  for (int frame = 0; frame < 3; frame++) {
    // Shape, loft and points are not pulled by name. The sizes checked below show that pulling map
    // reaches them through the connections.
    for (const char* name : {"map", "world", "cloud"}) {
      EXPECT_TRUE(pull(graph.by_name[name])) << name;
      EXPECT_TRUE(graph.module(name)->loading_done) << name;
    }
    for (zel_comp* c : graph.components) {
      // Both marks are put back after each frame, so that the next pass pulls the components
      // afresh.
      c->ran_since_reset = false;
      c->frame_state = 0;
    }
  }
  auto* map = static_cast<module_segmesh_map_bspline*>(graph.module("map"));
  ASSERT_NE(map->mesh, nullptr);
  // 20 rings of 10 sides give 200 vertices, and the 18 covered bands give 360 faces.
  EXPECT_EQ(map->mesh->data->vertices.used, 200u);
  EXPECT_EQ(map->mesh->data->faces.used, 2u * 10 * 18);
  EXPECT_TRUE(well_formed(map->mesh));
  auto* world = static_cast<module_mesh_generator_base*>(graph.module("world"));
  EXPECT_EQ(world->mesh->data->vertices.used, 4u * (20 * 30 + 1));
  EXPECT_TRUE(well_formed(world->mesh));
  auto* cloud = static_cast<module_mesh_generator_base*>(graph.module("cloud"));
  EXPECT_EQ(cloud->mesh->data->vertices.used, 2500u);
  EXPECT_TRUE(well_formed(cloud->mesh));
}
