// The four deformers driven one by one: their cases against the float32 numpy model, what they
// keep between runs, what they borrow, and the inputs that used to read or write past arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "mesh_test_support.h"

using namespace mesh_test;

namespace {

// Each value goes to the constructor of driven and picks the module a test runs. The underlying
// type is uint64_t so that the last two tests can keep the values in plain uint64_t arrays and
// loop over them.
enum deformer_slot : uint64_t { vertex_move = 2, inflate = 6, randistort = 7, rain_down = 12 };

// The components of a vector array, also of an empty one.
const float* comps(const zel_array<vec3>& a) { return reinterpret_cast<const float*>(a.elements); }

// Writes a mesh as the single text line the model reads: vertex count and components, normal count
// and components, then the face count and the corner indices in decimal. Normals carry their own
// count because it may differ from the vertex count, as for octahedron(), which has none.
// Tangents, colours and texture coordinates are not sent, so the model cannot check them.
std::string deformer_mesh_line(const mesh_t& m)
{
  const zel_mesh_data<float>& d = *m.data;
  std::ostringstream s;
  s << "mesh " << d.vertices.used << hexes(comps(d.vertices), 3 * d.vertices.used);
  s << " " << d.vertex_normals.used << hexes(comps(d.vertex_normals), 3 * d.vertex_normals.used);
  s << " " << d.faces.used;
  for (uint64_t i = 0; i < d.faces.used; i++)
    s << " " << d.faces.elements[i].a << " " << d.faces.elements[i].b << " " << d.faces.elements[i].c;
  return s.str() + "\n";
}

// Sends the mesh line followed by one operation line and returns the reply as lines. How many
// lines come back depends on the operation: "move", "inflate" and "distort" give two, "rain" gives
// one per run, so callers assert the size before they index it.
std::vector<std::string> ask(const mesh_t& m, const std::string& op)
{
  return zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/deformers_model.py",
                                deformer_mesh_line(m) + op + "\n");
}

// Each value gets a space in front, so the result can be appended directly to an operation name or
// to another argument list.
std::string hex_args(std::initializer_list<float> values)
{
  std::string s;
  for (float v : values) s += " " + hex(v);
  return s;
}

// A w × h sheet in the xz plane, slightly bumped in y, normals up, two faces a cell.
std::unique_ptr<mesh_t> sheet(uint32_t w, uint32_t h, float spacing = 1.0f, bool bumps = true)
{
  std::unique_ptr<mesh_t> m(new mesh_t);
  zel_mesh_data<float>& d = *m->data;
  for (uint32_t j = 0; j < h; j++)
    for (uint32_t i = 0; i < w; i++) {
      // The bump depends only on i and j, so every run builds the same sheet, and its height stays
      // within 0.1 either way. Without bumps y is exactly 0, which the tests with closed-form
      // expectations rely on.
      const float y = bumps ? 0.1f * std::sin((float)(i * 3 + j * 7)) : 0.0f;
      d.vertices.push_back(vec3((float)i * spacing, y, (float)j * spacing));
      d.vertex_normals.push_back(vec3(0, 1, 0));
    }
  // Written as j + 1 < h because h is unsigned: h - 1 would wrap round for an empty sheet.
  for (uint32_t j = 0; j + 1 < h; j++)
    for (uint32_t i = 0; i + 1 < w; i++) {
      const uint32_t a = j * w + i;
      // With w = 7 the first cell gives (0, 7, 1) and (1, 7, 8). The edges of the first run along
      // +z and then +x, whose cross product is +y, so the winding agrees with the normals pushed
      // above.
      d.faces.push_back(zel_face3{a, a + w, a + 1});
      d.faces.push_back(zel_face3{a + 1, a + w, a + w + 1});
    }
  m->timestamp = 50;
  return m;
}

// Eight faces around the origin, all wound so that their cross products point outwards: face (0,
// 2, 4) gives (1, 1, 1) at size 1. The enclosed volume is 4/3 · size³. No normals are pushed, so
// any that appear in an output were made by the module.
std::unique_ptr<mesh_t> octahedron(float size = 1.0f)
{
  std::unique_ptr<mesh_t> m(new mesh_t);
  zel_mesh_data<float>& d = *m->data;
  const vec3 v[6] = {vec3(size, 0, 0), vec3(-size, 0, 0), vec3(0, size, 0),
                     vec3(0, -size, 0), vec3(0, 0, size), vec3(0, 0, -size)};
  for (const vec3& p : v) d.vertices.push_back(p);
  const zel_face3 f[8] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const zel_face3& x : f) d.faces.push_back(x);
  m->timestamp = 900;
  return m;
}

// Three vertices: the base at the origin, one neighbour 0.5 away, one 2 away; a fourth vertex
// only the far one reaches.
std::unique_ptr<mesh_t> falloff_mesh()
{
  std::unique_ptr<mesh_t> m =
      mesh_of_vertices({vec3(0, 0, 0), vec3(0.5f, 0, 0), vec3(0, 0, 2), vec3(5, 0, 0)});
  zel_mesh_data<float>& d = *m->data;
  for (int i = 0; i < 4; i++) d.vertex_normals.push_back(vec3(0, 0, 1));
  d.faces.push_back(zel_face3{0, 1, 2});
  // Vertex 3 shares this face with 1 and 2 but has no face in common with 0, so a walk that starts
  // at 0 can reach it only by way of those two.
  d.faces.push_back(zel_face3{1, 3, 2});
  return m;
}

vec3 at(const zel_array<vec3>& a, uint64_t i) { return a.elements[i]; }

// Compares exactly, without a tolerance, so an expected value has to be computed with the same
// float operations as the module's, or be exactly representable.
void expect_vec(const vec3& want, const vec3& got, const std::string& what)
{
  EXPECT_EQ(want.x, got.x) << what;
  EXPECT_EQ(want.y, got.y) << what;
  EXPECT_EQ(want.z, got.z) << what;
}

// True when the output refers to the input's own storage instead of a copy: same pointer, same
// count, and marked is_volatile. The mark matters for empty arrays too, where equal pointers alone
// would prove little.
template <class T>
bool borrows(const zel_array<T>& out, const zel_array<T>& in)
{
  return out.is_volatile && out.elements == in.elements && out.used == in.used;
}

}  // namespace

// ---- vertex move ----

TEST(mesh_vertex_move, the_falloff_cases)
{
  struct row {
    const char* name;
    float index, range;
    vec3 offset;
    std::vector<vec3> moves;  // by how much each vertex moves
  };
  const vec3 up(0, 1, 0);
  // The weight falls linearly as 1 - distance / range: with range 1 the neighbour at 0.5 moves by
  // 0.5 and the one at 2 stays put. With range 0 the base and the vertices sharing a face with it
  // move in full. From vertex 3 that leaves out vertex 0, while vertex 2 lies in both faces and so
  // takes everything along.
  const row rows[] = {
      {"neighbours at 0.5 and 2 with falloff 1", 0, 1, up, {vec3(0, 1, 0), vec3(0, 0.5f, 0), vec3(), vec3()}},
      {"falloff 0: the base and its direct neighbours", 0, 0, up, {up, up, up, vec3()}},
      {"index -3: the last vertex", -3, 0, up, {vec3(), up, up, up}},
      {"index past the count: the last vertex", 99, 0, up, {vec3(), up, up, up}},
      {"index 2.7: vertex 2", 2.7f, 0, up, {up, up, up, up}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Mesh and module are built anew for each row, so nothing the module keeps between runs can
    // carry over from one case to the next.
    std::unique_ptr<mesh_t> in = falloff_mesh();
    driven d(vertex_move);
    d.set_float("index", {r.index});
    d.set_float("offset", {r.offset.x, r.offset.y, r.offset.z});
    d.set_float("falloff_range", {r.range});
    d.feed(in.get());
    d.run();
    mesh_t* out = d.out_mesh();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->data->vertices.used, 4u);
    for (uint64_t i = 0; i < 4; i++) {
      const vec3 p = at(in->data->vertices, i), m = r.moves[i];
      expect_vec(vec3(p.x + m.x, p.y + m.y, p.z + m.z), at(out->data->vertices, i), "vertex " + std::to_string(i));
    }
    // Against the recursive walk of the model: positions and recomputed normals.
    const std::vector<std::string> want =
        ask(*in, "move" + hex_args({r.index, r.offset.x, r.offset.y, r.offset.z, r.range}));
    ASSERT_EQ(want.size(), 2u);
    expect_floats(floats_of(want[0]), comps(out->data->vertices), 12, 0, 0, "vertices");
    expect_floats(floats_of(want[1]), comps(out->data->vertex_normals), 12, 0, 0, "normals");
  }
}

TEST(mesh_vertex_move, the_near_neighbours_normals_are_recomputed_and_the_far_ones_too)
{
  std::unique_ptr<mesh_t> in = falloff_mesh();
  driven d(vertex_move);
  d.set_float("offset", {0, 1, 0});
  d.set_float("falloff_range", {1});
  d.feed(in.get());
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  // Face (0, 1, 2) tilted by the moves of 0 and 1: its normal, made unit, for vertex 0.
  const vec3 p0 = at(o.vertices, 0), p1 = at(o.vertices, 1), p2 = at(o.vertices, 2);
  // The moved corners are (0, 1, 0), (0.5, 0.5, 0) and (0, 0, 2), so the edges are (0.5, -0.5, 0)
  // and (0, -1, 2). Their cross product is (-1, -1, -0.5) with length 1.5, which makes the unit
  // normal (-2/3, -2/3, -1/3).
  const vec3 e1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), e2(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
  vec3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
  n.normalize();
  // Vertex 0 belongs to one face only, so its normal is that face's normal with nothing averaged
  // in.
  expect_vec(n, at(o.vertex_normals, 0), "base normal");
  EXPECT_NE(at(o.vertex_normals, 2).z, 1.0f);  // the far vertex was visited
}

TEST(mesh_vertex_move, a_bumped_sheet_against_the_model)
{
  std::unique_ptr<mesh_t> in = sheet(7, 6);
  driven d(vertex_move);
  // Vertex 17 of a sheet 7 wide is column 3 of row 2, an inner vertex. The range of 2.5 covers its
  // surroundings but not the corners of the sheet, so moved and unmoved vertices both occur.
  d.set_float("index", {17});
  d.set_float("offset", {0.3f, 1.0f, -0.2f});
  d.set_float("falloff_range", {2.5f});
  d.feed(in.get());
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  const std::vector<std::string> want = ask(*in, "move" + hex_args({17, 0.3f, 1.0f, -0.2f, 2.5f}));
  ASSERT_EQ(want.size(), 2u);
  expect_floats(floats_of(want[0]), comps(o.vertices), 3 * o.vertices.used, 0, 0, "vertices");
  expect_floats(floats_of(want[1]), comps(o.vertex_normals), 3 * o.vertex_normals.used, 0, 0, "normals");
}

TEST(mesh_vertex_move, unchanged_inputs_do_no_work)
{
  std::unique_ptr<mesh_t> in = falloff_mesh();
  driven d(vertex_move);
  d.set_float("offset", {0, 1, 0});
  d.feed(in.get());
  d.run();
  mesh_t* out = d.out_mesh();
  // The output timestamp serves as a work counter: it goes up by one for each recomputation and
  // stays the same when a run finds nothing changed.
  const int64_t stamp = out->timestamp;
  for (int i = 0; i < 3; i++) d.run();
  EXPECT_EQ(d.out_mesh(), out);
  EXPECT_EQ(out->timestamp, stamp);
  // Not a number compares as equal: it does not make every run recompute.
  d.set_float("falloff_range", {std::nanf("")});
  d.run();
  // Taken after the first run with the new range, so the check concerns only whether a second run
  // with the same NaN computes again.
  const int64_t after_nan = out->timestamp;
  d.run();
  EXPECT_EQ(out->timestamp, after_nan);
  d.set_float("offset", {0, 2, 0});
  d.run();
  EXPECT_EQ(out->timestamp, after_nan + 1);
  // Only the timestamp changes here, not the vertices: a new stamp on the input is enough to make
  // the module recompute.
  in->timestamp++;
  d.run();
  EXPECT_EQ(out->timestamp, after_nan + 2);
}

// A walk that calls itself once per vertex could nest up to 262144 levels deep here, which is why
// the size matters. The sheet is flat, so the expected heights follow from a formula and the model
// is not asked.
TEST(mesh_vertex_move, a_512_by_512_sheet_with_a_covering_falloff_on_the_default_stack)
{
  std::unique_ptr<mesh_t> in = sheet(512, 512, 1.0f, false);
  driven d(vertex_move);
  d.set_float("index", {0});
  d.set_float("offset", {0, 1, 0});
  // The farthest corner lies 511 · √2, about 722.7, from vertex 0. That is within 800, so every
  // vertex gets a weight above zero.
  d.set_float("falloff_range", {800});
  d.feed(in.get());
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  ASSERT_EQ(o.vertices.used, 512u * 512u);
  module_mesh_deformers_mesh_vertex_move* m = d.as<module_mesh_deformers_mesh_vertex_move>();
  // One entry for each vertex: the walk reached them all and recorded none twice.
  EXPECT_EQ(m->moved.size(), 512u * 512u);
  EXPECT_EQ(at(o.vertices, 0).y, 1.0f);
  const vec3 far = at(in->data->vertices, 512u * 512u - 1);
  // Vertex 0 sits at the origin, so the norm of the far corner is its distance from the base. Its
  // height comes to about 1 - 722.7 / 800 = 0.097.
  EXPECT_FLOAT_EQ(at(o.vertices, 512u * 512u - 1).y, 1.0f - far.norm() / 800.0f);
}

// ---- random normal distortion ----

namespace {

// The table the module draws after srand(seed): x, y, z of each vertex in turn.
std::vector<float> table_after(unsigned seed, uint64_t n)
{
  // This reseeds the global generator and draws from it, so it must not be called between a test's
  // own srand and the run that is to draw the table.
  std::srand(seed);
  std::vector<float> t;
  // The product is formed in double and only then narrowed to float, and the draws go in x, y, z
  // order. Both matter because the result is compared for exact equality. Values run from 0 to
  // 0.999.
  for (uint64_t i = 0; i < 3 * n; i++) t.push_back((float)((double)(std::rand() % 1000) * 0.001));
  return t;
}

// The settings always end in 1 1, also for rows that leave the vertices alone. Those rows just do
// not compare the second line of the reply.
std::string distort_op(vec3 f, float vf, const std::vector<float>& table)
{
  std::string s = "distort" + hex_args({f.x, f.y, f.z, vf}) + " 1 1";
  for (float v : table) s += " " + hex(v);
  return s;
}

}  // namespace

TEST(mesh_normal_randistort, factors_against_the_model)
{
  struct row {
    vec3 factor;
    float vertex_factor;
    int vertices;
  };
  const row rows[] = {{vec3(0, 0, 0), 1, 0}, {vec3(1, 1, 1), 1, 0}, {vec3(0.25f, 0.5f, 1.5f), 2, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.factor.x);
    std::unique_ptr<mesh_t> in = fixture_mesh(12);
    driven d(randistort);
    d.set_float("distortion_factor", {r.factor.x, r.factor.y, r.factor.z});
    d.set_float("vertex_distortion_factor", {r.vertex_factor});
    d.set_int("distort_vertices", r.vertices);
    d.feed(in.get());
    // Seeded directly before the run because the module draws its table inside it. Any other rand
    // call in between would shift the sequence away from table_after(31, 12).
    std::srand(31);
    d.run();
    const zel_mesh_data<float>& o = *d.out_mesh()->data;
    const std::vector<std::string> want = ask(*in, distort_op(r.factor, r.vertex_factor, table_after(31, 12)));
    ASSERT_EQ(want.size(), 2u);
    ASSERT_EQ(o.vertex_normals.used, 12u);
    // An array the module writes must be its own copy, since writing into a borrowed one would
    // change the input mesh. The arrays it leaves alone are borrowed, as checked below.
    EXPECT_FALSE(o.vertex_normals.is_volatile);
    expect_floats(floats_of(want[0]), comps(o.vertex_normals), 36, 0, 0, "normals");
    ASSERT_EQ(o.vertices.used, 12u);
    if (r.vertices) {
      EXPECT_FALSE(o.vertices.is_volatile);
      expect_floats(floats_of(want[1]), comps(o.vertices), 36, 0, 0, "vertices");
    } else {
      EXPECT_TRUE(borrows(o.vertices, in->data->vertices));
    }
    EXPECT_TRUE(borrows(o.vertex_tex_coords, in->data->vertex_tex_coords));
    EXPECT_TRUE(borrows(o.vertex_tangents, in->data->vertex_tangents));
    EXPECT_TRUE(borrows(o.vertex_colors, in->data->vertex_colors));
    EXPECT_TRUE(borrows(o.faces, in->data->faces));
  }
}

TEST(mesh_normal_randistort, the_random_table_stays_until_the_vertex_count_changes)
{
  std::unique_ptr<mesh_t> in = fixture_mesh(8);
  driven d(randistort);
  d.set_float("distortion_factor", {1, 1, 1});
  d.feed(in.get());
  std::srand(5);
  d.run();
  module_mesh_deformers_random_normal_distort* m = d.as<module_mesh_deformers_random_normal_distort>();
  // Copied out, 8 vertices times 3 floats, so that the later comparison is against the old values
  // and not against memory the module may have rewritten.
  const std::vector<float> first(comps(m->random_table), comps(m->random_table) + 24);
  EXPECT_EQ(first, table_after(5, 8));
  // A different seed makes an unwanted redraw visible. The new factor and timestamp force a
  // recomputation, yet the vertex count is still 8, so the table has to stay.
  std::srand(6);
  d.set_float("distortion_factor", {0.5f, 0.5f, 0.5f});
  in->timestamp++;
  d.run();
  EXPECT_EQ(std::vector<float>(comps(m->random_table), comps(m->random_table) + 24), first);
  std::unique_ptr<mesh_t> other = fixture_mesh(9);
  d.feed(other.get());
  std::srand(6);
  d.run();
  ASSERT_EQ(m->random_table.used, 9u);
  EXPECT_EQ(std::vector<float>(comps(m->random_table), comps(m->random_table) + 27),
            table_after(6, 9));
}

TEST(mesh_normal_randistort, the_switches_act_at_once)
{
  std::unique_ptr<mesh_t> in = fixture_mesh(6);
  driven d(randistort);
  d.set_float("distortion_factor", {0.5f, 0.5f, 0.5f});
  d.feed(in.get());
  d.run();
  // Taken once and read after every later run: the checks rely on the module reusing the same
  // output mesh and data object.
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  EXPECT_FALSE(o.vertex_normals.is_volatile);
  EXPECT_TRUE(borrows(o.vertices, in->data->vertices));
  const int64_t stamp = d.out_mesh()->timestamp;
  d.run();
  EXPECT_EQ(d.out_mesh()->timestamp, stamp);

  // The input's timestamp stays as it was, so the step of one in the output stamp comes from the
  // switch alone.
  d.set_int("distort_vertices", 1);
  d.run();
  EXPECT_EQ(d.out_mesh()->timestamp, stamp + 1);
  EXPECT_FALSE(o.vertices.is_volatile);
  ASSERT_EQ(o.vertices.used, 6u);
  EXPECT_NE(o.vertices.elements[0].x, in->data->vertices.elements[0].x);

  // Turning the switch off has to replace the module's own normals by a borrowed array again, not
  // leave the distorted ones in place.
  d.set_int("distort_normals", 0);
  d.run();
  EXPECT_EQ(d.out_mesh()->timestamp, stamp + 2);
  EXPECT_TRUE(borrows(o.vertex_normals, in->data->vertex_normals));
  // Normals past the vertices keep their values.
  d.set_int("distort_normals", 1);
  // A seventh normal on a mesh of six vertices. The random table is sized by the vertices, so
  // there is no entry for it and it must be copied unchanged.
  in->data->vertex_normals.push_back(vec3(0.6f, 0.8f, 0));
  in->timestamp++;
  d.run();
  ASSERT_EQ(o.vertex_normals.used, 7u);
  expect_vec(vec3(0.6f, 0.8f, 0), at(o.vertex_normals, 6), "normal past the vertices");
}

// ---- inflate ----

TEST(mesh_inflate, an_octahedron_over_20_runs_against_the_model)
{
  std::unique_ptr<mesh_t> in = octahedron();
  driven d(inflate);
  const float step = 0.05f, gas_factor = 0.7f, k = 2.0f, damping = 0.9f, weight = 0.01f, floor_y = -1.05f;
  d.set_float("step_size", {step});
  d.set_float("gas_expansion_factor", {gas_factor});
  d.set_float("grid_stiffness_factor", {k});
  d.set_float("damping_factor", {damping});
  d.set_float("material_weight", {weight});
  d.set_float("lower_boundary", {floor_y});
  d.feed(in.get());
  std::vector<float> volumes;
  // The first run on a new input sets gas_amount to the measured volume, so a value set before it
  // would be overwritten. Hence one run on its own, and the raised amount after it.
  d.run();
  volumes.push_back(d.output_param<ZEL_PARAM_FLOAT>("volume_out")->value_current[0]);
  const float gas = volumes[0] * 1.3f;
  d.set_float("gas_amount", {gas});
  // Starts at 1 because the run above was the first of the 20 that the model is asked for.
  for (int i = 1; i < 20; i++) {
    d.run();
    volumes.push_back(d.output_param<ZEL_PARAM_FLOAT>("volume_out")->value_current[0]);
  }
  const std::vector<std::string> want =
      ask(*in, "inflate" + hex_args({step, gas_factor, k, damping, weight, floor_y, gas}) + " 20");
  ASSERT_EQ(want.size(), 2u);
  expect_floats(floats_of(want[0]), volumes.data(), 20, 4, 1e-6f, "volumes");
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  ASSERT_EQ(o.vertices.used, 6u);
  expect_floats(floats_of(want[1]), comps(o.vertices), 18, 4, 1e-6f, "vertices");
  // Absolute values make the comparison hold whichever sign the volume has.
  EXPECT_GT(std::fabs(volumes[19]), std::fabs(volumes[0]));  // the gas pushed it out
  ASSERT_EQ(o.vertex_normals.used, 6u);
}

TEST(mesh_inflate, a_new_input_sets_the_gas_amount_to_its_volume)
{
  std::unique_ptr<mesh_t> a = octahedron(1.0f), b = octahedron(2.0f);
  // octahedron() gives every mesh the stamp 900, so b gets another one to be distinct from a by
  // timestamp as well as by address.
  b->timestamp = a->timestamp + 1;
  driven d(inflate);
  d.feed(a.get());
  d.run();
  const float va = d.output_param<ZEL_PARAM_FLOAT>("volume_out")->value_current[0];
  // Eight corner tetrahedra of volume 1/6 each make 4/3.
  EXPECT_NEAR(std::fabs(va), 4.0f / 3.0f, 1e-5);
  EXPECT_EQ(d.input<ZEL_PARAM_FLOAT>("gas_amount")->value_current[0], va);
  EXPECT_EQ(d.input<ZEL_PARAM_FLOAT>("gas_amount")->value_suggestion[0], va);
  // At the measured volume and rest lengths nothing moves.
  for (uint64_t i = 0; i < 6; i++) expect_vec(at(a->data->vertices, i), at(d.out_mesh()->data->vertices, i), "still");
  d.feed(b.get());
  d.run();
  const float vb = d.output_param<ZEL_PARAM_FLOAT>("volume_out")->value_current[0];
  // Twice the size gives 2³ = 8 times the volume, about 10.67. The tolerance is wider than for the
  // first mesh because the number is larger.
  EXPECT_NEAR(vb, va * 8.0f, 1e-4);
  EXPECT_EQ(d.input<ZEL_PARAM_FLOAT>("gas_amount")->value_current[0], vb);
}

TEST(mesh_inflate, the_floor_stops_a_sinking_mesh)
{
  std::unique_ptr<mesh_t> in = octahedron();
  driven d(inflate);
  d.set_float("material_weight", {2.0f});
  d.set_float("lower_boundary", {-1.5f});
  d.feed(in.get());
  // The lowest vertex starts at -1 and has to sink by 0.5. After enough runs the height must equal
  // the boundary exactly, which shows that it is clamped and does not merely come close.
  for (int i = 0; i < 300; i++) d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  float lowest = 1e9f;
  for (uint64_t i = 0; i < o.vertices.used; i++) lowest = std::min(lowest, at(o.vertices, i).y);
  EXPECT_EQ(lowest, -1.5f);
}

TEST(mesh_inflate, a_flat_open_mesh_stays_finite)
{
  // It encloses nothing, so there is no pressure to divide out; the floor lifts it whole.
  std::unique_ptr<mesh_t> in = sheet(5, 5, 1.0f, false);
  driven d(inflate);
  // The boundary lies above the whole sheet, which is at y = 0, so each vertex is raised by the
  // same amount. Edge lengths do not change, and x and z must therefore stay exactly as they were.
  d.set_float("lower_boundary", {0.25f});
  d.feed(in.get());
  for (int i = 0; i < 50; i++) d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  for (uint64_t i = 0; i < o.vertices.used; i++) {
    EXPECT_EQ(at(o.vertices, i).x, at(in->data->vertices, i).x);
    EXPECT_EQ(at(o.vertices, i).y, 0.25f);
    EXPECT_EQ(at(o.vertices, i).z, at(in->data->vertices, i).z);
    EXPECT_TRUE(std::isfinite(at(o.vertex_normals, i).y));
  }
  EXPECT_EQ(d.output_param<ZEL_PARAM_FLOAT>("volume_out")->value_current[0], 0.0f);
}

// ---- rain down ----

namespace {

// A driven rain module with a fixed frame time in place of a running engine. The module holds only
// a pointer to engine, so the struct has to stay alive for as long as runs are made.
struct raining : driven {
  zel_module_engine_info engine;
  explicit raining(float dtime) : driven(rain_down)
  {
    engine.dtime = dtime;
    module->engine_info = &engine;
  }
};

}  // namespace

TEST(mesh_rain_down, two_faces_give_six_loose_vertices)
{
  std::unique_ptr<mesh_t> in = fixture_mesh(4);
  raining d(0.02f);
  d.set_float("start", {1});
  d.feed(in.get());
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  // Every face corner gets a vertex of its own so that the triangles can fall apart: 2 faces times
  // 3 corners make 6, and the output faces simply number them 0 to 5.
  ASSERT_EQ(o.vertices.used, 6u);
  ASSERT_EQ(o.faces.used, 2u);
  EXPECT_EQ(o.faces.elements[0].a, 0u);
  EXPECT_EQ(o.faces.elements[0].b, 1u);
  EXPECT_EQ(o.faces.elements[0].c, 2u);
  EXPECT_EQ(o.faces.elements[1].a, 3u);
  EXPECT_EQ(o.faces.elements[1].b, 4u);
  EXPECT_EQ(o.faces.elements[1].c, 5u);
  EXPECT_EQ(o.vertex_normals.used, 6u);
  EXPECT_EQ(o.vertex_tex_coords.used, 6u);
  // Output vertex 5 is the last corner of the second face, which is vertex 3 in the input. This
  // checks that attributes are looked up through the face indices and not copied in order.
  expect_vec(at(in->data->vertex_normals, 3), at(o.vertex_normals, 5), "normal of corner 3");
  EXPECT_EQ(o.vertex_colors.used, 0u);
  EXPECT_EQ(o.vertex_tangents.used, 0u);
}

TEST(mesh_rain_down, start_0_passes_the_input_through)
{
  std::unique_ptr<mesh_t> in = fixture_mesh(6);
  raining d(0.02f);
  d.feed(in.get());
  d.run();
  mesh_t* out = d.out_mesh();
  ASSERT_NE(out, nullptr);
  // In pass-through the stamp is taken over from the input, not counted up by the module.
  EXPECT_EQ(out->timestamp, in->timestamp);
  const zel_mesh_data<float>& o = *out->data;
  EXPECT_TRUE(borrows(o.vertices, in->data->vertices));
  EXPECT_TRUE(borrows(o.vertex_normals, in->data->vertex_normals));
  EXPECT_TRUE(borrows(o.vertex_tex_coords, in->data->vertex_tex_coords));
  EXPECT_TRUE(borrows(o.vertex_tangents, in->data->vertex_tangents));
  EXPECT_TRUE(borrows(o.vertex_colors, in->data->vertex_colors));
  EXPECT_TRUE(borrows(o.faces, in->data->faces));
}

TEST(mesh_rain_down, the_fall_against_the_model)
{
  std::unique_ptr<mesh_t> in = fixture_mesh(7);
  const float dt = 0.02f, fluffiness = 0.3f, floor_y = -1.0f;
  raining d(dt);
  d.set_float("start", {1.5f});
  d.set_float("landing_fluffiness", {fluffiness});
  d.set_float("floor_level", {floor_y});
  d.feed(in.get());
  // The speed gained in each run: start times 2 times the frame time, here 1.5 · 2 · 0.02 = 0.06.
  const float a = 1.5f * 2.0f * dt;
  const std::vector<std::string> want = ask(*in, "rain" + hex_args({floor_y, fluffiness, a}) + " 30");
  ASSERT_EQ(want.size(), 30u);
  // Each run builds on the heights and speeds left by the one before, so run number n is compared
  // with line n of the reply. Only y is compared.
  for (int run = 0; run < 30; run++) {
    d.run();
    const zel_mesh_data<float>& o = *d.out_mesh()->data;
    std::vector<float> ys;
    for (uint64_t i = 0; i < o.vertices.used; i++) ys.push_back(at(o.vertices, i).y);
    expect_floats(floats_of(want[run]), ys.data(), ys.size(), 1, 0, "run " + std::to_string(run));
  }
}

TEST(mesh_rain_down, no_fluffiness_never_goes_below_the_floor)
{
  std::unique_ptr<mesh_t> in = sheet(6, 6);
  raining d(0.05f);
  d.set_float("start", {2});
  d.set_float("landing_fluffiness", {0});
  d.set_float("explosion_factor", {3});
  d.set_float("floor_level", {-0.25f});
  d.feed(in.get());
  for (int run = 0; run < 200; run++) {
    d.run();
    const zel_mesh_data<float>& o = *d.out_mesh()->data;
    // Checked after every run, because a dip below the floor could be gone again by the end. The
    // assert stops at the first failure instead of reporting every vertex of 200 runs.
    for (uint64_t i = 0; i < o.vertices.used; i++) ASSERT_GE(at(o.vertices, i).y, -0.25f) << run;
  }
}

TEST(mesh_rain_down, colours_are_dropped_and_a_reallocating_input_is_harmless)
{
  std::unique_ptr<mesh_t> in = fixture_mesh(8);
  raining d(0.02f);
  d.feed(in.get());
  d.run();  // pass-through: the colours are borrowed
  ASSERT_TRUE(borrows(d.out_mesh()->data->vertex_colors, in->data->vertex_colors));
  // At the switch from pass-through to rain the output still borrows the input's colours and
  // tangents. They must be let go here, since they no longer match the loose vertices.
  d.set_float("start", {1});
  d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  EXPECT_EQ(o.vertex_colors.used, 0u);
  EXPECT_FALSE(o.vertex_colors.is_volatile);
  EXPECT_EQ(o.vertex_tangents.used, 0u);
  EXPECT_FALSE(o.vertex_tangents.is_volatile);
  // The producer frees and regrows its colours while the rain goes on.
  in->data->vertex_colors.clear();
  // Growing from empty to 40 entries is meant to move the storage, so an output that still held
  // the old pointer would read freed memory in the sum below. The red value of 1 would also show
  // up in that sum if the new colours leaked through.
  for (int i = 0; i < 40; i++) in->data->vertex_colors.push_back(zel_color<float>{1, 0, 0, 1});
  in->data->vertex_tangents.clear();
  in->timestamp++;
  for (int i = 0; i < 3; i++) d.run();
  float sum = 0;
  for (uint64_t i = 0; i < o.vertex_colors.used; i++) sum += o.vertex_colors.elements[i].r;
  EXPECT_EQ(sum, 0.0f);
}

// A rain whose loose triangles would pass the vertex limit of one mesh is refused when it
// begins: the module goes on showing its input as it is (never stepping the input's own
// vertices), until start falls and rises again with an input just within.
TEST(mesh_rain_down, a_rain_beyond_the_vertex_limit_shows_the_input_as_it_is)
{
  const uint32_t limit = (uint32_t)zel_limits::mesh_vertices.value;
  // Builds many faces cheaply by repeating the same triangle over three vertices. The loop starts
  // at 1 because fixture_mesh(3) already has one face, and the face count doubles as a distinct
  // timestamp.
  auto faces_mesh = [](uint32_t faces) {
    std::unique_ptr<mesh_t> m = fixture_mesh(3);
    for (uint32_t i = 1; i < faces; i++) m->data->faces.push_back(zel_face3{0, 1, 2});
    m->timestamp = faces;
    return m;
  };
  // With the limit at 524288, limit / 3 is 174762 faces or 524286 loose vertices, which fits. One
  // face more needs 524289, the number in the message below.
  const std::unique_ptr<mesh_t> beyond = faces_mesh(limit / 3 + 1), within = faces_mesh(limit / 3);
  // Values are copied before any run because the output shares the input's storage in
  // pass-through: a step applied to the output would silently change the input as well.
  const std::vector<vec3> untouched(beyond->data->vertices.elements, beyond->data->vertices.elements + 3);
  raining d(0.02f);
  d.feed(beyond.get());
  d.run();
  d.set_float("start", {1});
  d.run();
  EXPECT_EQ(zel_test::str(d.module->message),
            "module||ERROR!! The mesh's vertices asks for 524289, beyond the limit mesh_vertices (524288)");
  for (int i = 0; i < 3; i++) d.run();
  const zel_mesh_data<float>& o = *d.out_mesh()->data;
  EXPECT_TRUE(borrows(o.vertices, beyond->data->vertices));
  EXPECT_TRUE(borrows(o.faces, beyond->data->faces));
  for (int k = 0; k < 3; k++) expect_vec(untouched[k], at(beyond->data->vertices, k), "input vertex");

  // A run with start at 0 has to come in between, since a rain begins only when start rises.
  // Setting it straight on with the new mesh would not test a fresh beginning.
  d.set_float("start", {0});
  d.feed(within.get());
  d.run();
  d.set_float("start", {1});
  d.run();
  EXPECT_EQ(o.vertices.used, 3u * (limit / 3));
  EXPECT_FALSE(o.vertices.is_volatile);
}

// ---- inputs that used to reach past the arrays ----

TEST(mesh_deformers, a_face_corner_past_the_vertices_is_left_out)
{
  const uint64_t slots[] = {vertex_move, inflate, randistort, rain_down};
  for (uint64_t slot : slots) {
    SCOPED_TRACE(slot);
    std::unique_ptr<mesh_t> in = fixture_mesh(10);
    // Valid indices end at 9. The bad corner comes last in one face and first in the other, so a
    // check of only one position would not be enough.
    in->data->faces.push_back(zel_face3{0, 1, 99});
    in->data->faces.push_back(zel_face3{99, 2, 3});
    // Declared before the module so that it is destroyed after it, as the module keeps a pointer
    // to it.
    zel_module_engine_info engine;
    engine.dtime = 0.02f;
    driven m(slot);
    m.module->engine_info = &engine;
    if (slot == vertex_move) {
      // The wide range and the nonzero offset make the walk spread over the mesh, so it actually
      // meets the faces with the bad corner.
      m.set_float("falloff_range", {100});
      m.set_float("offset", {0, 1, 0});
    }
    if (slot == rain_down) m.set_float("start", {1});
    m.feed(in.get());
    for (int i = 0; i < 3; i++) m.run();
    const zel_mesh_data<float>& o = *m.out_mesh()->data;
    if (slot == rain_down) {
      // fixture_mesh(10) has 8 faces of its own, so the two added ones are dropped whole and 8 · 3
      // = 24 vertices remain.
      EXPECT_EQ(o.faces.used, 8u);
      EXPECT_EQ(o.vertices.used, 24u);
    } else {
      EXPECT_EQ(o.vertices.used, 10u);
    }
  }
}

TEST(mesh_deformers, tangents_follow_a_shrinking_input)
{
  const uint64_t slots[] = {vertex_move, inflate};
  for (uint64_t slot : slots) {
    SCOPED_TRACE(slot);
    std::unique_ptr<mesh_t> big = fixture_mesh(10), small = fixture_mesh(4);
    small->timestamp = 2000;
    driven d(slot);
    d.feed(big.get());
    d.run();
    EXPECT_EQ(d.out_mesh()->data->vertex_tangents.used, 10u);
    d.feed(small.get());
    d.run();
    const zel_mesh_data<float>& o = *d.out_mesh()->data;
    // The count has to come down from 10 to 4 with the new input. Left at 10, the array would hold
    // six tangents for vertices that no longer exist.
    EXPECT_EQ(o.vertex_tangents.used, 4u);
    EXPECT_EQ(o.vertices.used, 4u);
    EXPECT_EQ(o.vertex_colors.used, 4u);
  }
}
