// The ribbons, the cloth, ribbon vertices and B-spline vertices against reference models, and
// their rules for degenerate input and rebuilds.
#include <array>
#include <cmath>
#include <functional>

#include "core/zel_module_engine_info.h"
#include "mesh_generators_test_support.h"
#include "zel_mesh_ribbons.h"

using namespace mesh_test;

namespace {

// Allowed deviation for the floating-point values that compare_with_model checks against the
// Python models below, whereas the counts of vertices and faces are checked exactly.
constexpr int max_ulps = 4;

// Filled by position in the cases below, so the order of the fields matters. S, E and U become
// start_point, end_point and up_vector.
struct ribbon_inputs {
  float S[3], E[3], U[3];
  float width, skew_amp, time_amp, vtime;
};

// Sets every field except vtime, which is not a parameter: the caller has to put it into the
// engine info.
void set_vectors(driven_module& m, const ribbon_inputs& r)
{
  m.set_float("start_point", {r.S[0], r.S[1], r.S[2]});
  m.set_float("end_point", {r.E[0], r.E[1], r.E[2]});
  m.set_float("up_vector", {r.U[0], r.U[1], r.U[2]});
  m.set_float("width", {r.width});
  m.set_float("skew_amp", {r.skew_amp});
  m.set_float("time_amp", {r.time_amp});
}

// Only the nine vector components go in here, in the order S, E, U. The callers append the scalars
// themselves because the two ribbon models take different lists.
std::string vector_hexes(const ribbon_inputs& r)
{
  return hexes({r.S[0], r.S[1], r.S[2], r.E[0], r.E[1], r.E[2], r.U[0], r.U[1], r.U[2]});
}

// Along x with up along y and no skew, so the half width can be read directly from a vertex's y.
// The taper test depends on that.
const ribbon_inputs part_case = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.1f, 0, 1, 1.25f};
const ribbon_inputs skewed_case = {{0.2f, -0.3f, 0.5f}, {-1, 2, 0.7f}, {0.3f, 1, 0.2f}, 0.4f, 0.7f, 1.3f, 2.5f};

}  // namespace

TEST(mesh_generators_ribbon, matches_the_model)
{
  for (const ribbon_inputs& r : {part_case, skewed_case}) {
    SCOPED_TRACE(r.skew_amp);
    // Declared before the module that keeps its address, so that it is destroyed after the module.
    zel_module_engine_info info;
    info.vtime = r.vtime;
    std::unique_ptr<driven_module> m(generator(8));
    m->module->engine_info = &info;
    set_vectors(*m, r);
    m->module->run();
    zel_mesh<float>* mesh = published(*m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(well_formed(mesh));
    // 20 groups of four vertices, and 4 faces for each of the 19 gaps between neighbouring groups:
    // 4 * 19 = 76.
    EXPECT_EQ(mesh->data->vertices.used, 80u);
    EXPECT_EQ(mesh->data->faces.used, 76u);
    const std::string want = model(
        "ribbons_model.py", "ribbon" + vector_hexes(r) + hexes({r.width, r.skew_amp, r.time_amp, r.vtime}));
    EXPECT_EQ(compare_with_model(mesh, want, "vnctf", max_ulps), "");
    // The second run has unchanged inputs. The timestamp must still advance by one, and the face
    // count must stay at 76, which shows that the faces are refilled and not appended.
    const int64_t stamp = mesh->timestamp;
    m->module->run();  // every run rebuilds
    EXPECT_EQ(mesh->timestamp, stamp + 1);
    EXPECT_EQ(mesh->data->faces.used, 76u);
  }
}

// Half the width follows 0.1 * sin(k * 0.1570795) over the groups k = 0 to 19. It is 0 at k = 0
// and about 0.1 at k = 10, but still about 0.016 at k = 19, so only the start closes to a point.
TEST(mesh_generators_ribbon, tapers_from_the_start_and_is_widest_at_segment_10)
{
  zel_module_engine_info info;
  std::unique_ptr<driven_module> m(generator(8));
  m->module->engine_info = &info;
  set_vectors(*m, part_case);
  m->module->run();
  const zel_mesh_data<float>& d = *published(*m)->data;
  // With a half width of 0 the whole first group falls onto the start point, here the origin.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(d.vertices.elements[i].x, 0.0f);
    EXPECT_EQ(d.vertices.elements[i].y, 0.0f);
    EXPECT_EQ(d.vertices.elements[i].z, 0.0f);
  }
  float widest = 0;
  // Stays -1 if no group has a positive y, NaN included, so a collapsed ribbon fails the check for
  // group 10.
  int at = -1;
  for (int k = 0; k < 20; k++) {
    const float half = d.vertices.elements[4 * k].y;
    if (half > widest) {
      widest = half;
      at = k;
    }
  }
  EXPECT_EQ(at, 10);
  EXPECT_FLOAT_EQ(widest, 0.1f * std::sin(10 * 0.1570795f));
}

// A fractional segment count is truncated for the number of vertices (20.5 gives 20) but used
// unrounded in the texture coordinates: vertex 3 gets 3 / 20.5, about 0.146, and not 3 / 20 =
// 0.15.
TEST(mesh_generators_ribbon_vertices, matches_the_model_at_20_5_segments)
{
  zel_module_engine_info info;
  info.vtime = 0.75f;
  std::unique_ptr<driven_module> m(generator(29));
  m->module->engine_info = &info;
  set_vectors(*m, skewed_case);
  m->set_float("num_segments", {20.5f});
  m->set_float("particle_scale", {1.5f});
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 20u);
  EXPECT_EQ(mesh->data->faces.used, 0u);
  const ribbon_inputs& r = skewed_case;
  const std::string want = model("ribbons_model.py", "ribbon_vertices" + vector_hexes(r) +
                                                         hexes({r.width, 20.5f, 1.5f, r.skew_amp, r.time_amp, 0.75f}));
  EXPECT_EQ(compare_with_model(mesh, want, "vnct", max_ulps), "");
  EXPECT_FLOAT_EQ(mesh->data->vertex_tex_coords.elements[3].s, 3.0f / 20.5f);
}

// One module is reused, so its arrays already hold 20 entries when the count drops. All four must
// shrink together, or old normals, colours or coordinates would outlast their vertices.
TEST(mesh_generators_ribbon_vertices, a_shorter_row_leaves_nothing_behind)
{
  std::unique_ptr<driven_module> m(generator(29));
  set_vectors(*m, skewed_case);
  m->module->run();
  ASSERT_EQ(published(*m)->data->vertices.used, 20u);
  for (float n : {5.0f, 0.0f, -3.0f, NAN}) {
    m->set_float("num_segments", {n});
    m->module->run();
    const zel_mesh_data<float>& d = *published(*m)->data;
    // The comparison is false for NaN as well as for 0 and -3, so the cast only sees positive
    // values; converting NaN or a negative float to an unsigned integer is undefined.
    const uint64_t want = n > 0 ? (uint64_t)n : 0;
    EXPECT_EQ(d.vertices.used, want) << n;
    EXPECT_EQ(d.vertex_normals.used, want);
    EXPECT_EQ(d.vertex_colors.used, want);
    EXPECT_EQ(d.vertex_tex_coords.used, want);
  }
}

TEST(mesh_generators_ribbons, fresh_modules_with_zero_vectors_give_finite_meshes)
{
  // Several runs, because the cloth carries its positions from one run to the next and a bad value
  // could first show up in a later run.
  for (uint64_t index : {8u, 12u, 29u}) {
    SCOPED_TRACE(index);
    std::unique_ptr<driven_module> m(generator(index));
    for (int run = 0; run < 3; run++) m->module->run();
    EXPECT_TRUE(well_formed(published(*m)));
  }
  // Equal end points and a zero-width ribbon, once the vectors are set.
  std::unique_ptr<driven_module> m(generator(12));
  // Start and end coincide, so the direction between them has zero length, while the up vector is
  // valid.
  m->set_float("start_point", {1, 1, 1});
  m->set_float("end_point", {1, 1, 1});
  m->set_float("up_vector", {0, 1, 0});
  m->set_float("width", {0});
  for (int run = 0; run < 3; run++) m->module->run();
  EXPECT_TRUE(well_formed(published(*m)));
}

// ---- cloth ----

namespace {

// Also filled by position. All fields but vtime become parameters of the cloth module.
struct cloth_setup {
  float S[3], E[3], U[3];
  float width, skew_amp, time_amp, damping, step_size, stiffness, floor_y, vtime;
};

// Returns a module that has not run yet, so a test can still change inputs before the first build.
// The module keeps the address of info: the caller must declare info first and keep it alive as
// long as the module.
std::unique_ptr<driven_module> cloth(const cloth_setup& c, zel_module_engine_info& info)
{
  std::unique_ptr<driven_module> m(generator(12));
  info.vtime = c.vtime;
  m->module->engine_info = &info;
  m->set_float("start_point", {c.S[0], c.S[1], c.S[2]});
  m->set_float("end_point", {c.E[0], c.E[1], c.E[2]});
  m->set_float("up_vector", {c.U[0], c.U[1], c.U[2]});
  m->set_float("width", {c.width});
  m->set_float("skew_amp", {c.skew_amp});
  m->set_float("time_amp", {c.time_amp});
  m->set_float("damping_Factor", {c.damping});
  m->set_float("step_size", {c.step_size});
  m->set_float("stiffness", {c.stiffness});
  m->set_float("floor_y", {c.floor_y});
  return m;
}

// The cloth's shape depends on its earlier frames, so the model gets the whole history: one line
// with the setup, then one line per run with that run's start point.
std::string cloth_command(const cloth_setup& c, const std::vector<std::array<float, 3>>& frames)
{
  std::string s = "cloth" + hexes({c.S[0], c.S[1], c.S[2], c.E[0], c.E[1], c.E[2], c.U[0], c.U[1], c.U[2]}) +
                  hexes({c.width, c.skew_amp, c.time_amp, c.damping, c.step_size, c.stiffness, c.floor_y, c.vtime});
  for (const auto& f : frames) s += "\nframe" + hexes({f[0], f[1], f[2]});
  return s + "\n";
}

const cloth_setup hanging = {{0, 1, 0}, {1, 0.5f, 0.2f}, {0, 1, 0}, 1.5f, 0.5f, 1, 0.5f, 1, 0.8f, -5, 0.3f};

}  // namespace

TEST(mesh_generators_cloth, frames_match_the_model)
{
  zel_module_engine_info info;
  std::unique_ptr<driven_module> m = cloth(hanging, info);
  std::vector<std::array<float, 3>> frames;
  // Two runs at rest, a move of 0.03 that stays below the drag limit of 0.07, a move of about 0.51
  // that exceeds it, and a run at rest after the drag.
  const std::array<float, 3> starts[] = {{0, 1, 0}, {0, 1, 0}, {0.03f, 1, 0}, {0.5f, 1.2f, 0}, {0.5f, 1.2f, 0}};
  for (const auto& s : starts) {
    m->set_float("start_point", {s[0], s[1], s[2]});
    m->module->run();
    // Recorded before the comparison, so the model replays exactly as many frames as the module
    // has run.
    frames.push_back(s);
    SCOPED_TRACE(frames.size());
    zel_mesh<float>* mesh = published(*m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->data->vertices.used, 40u);
    EXPECT_EQ(mesh->data->faces.used, 36u);
    EXPECT_TRUE(well_formed(mesh));
    EXPECT_EQ(compare_with_model(mesh, model("ribbons_model.py", cloth_command(hanging, frames)), "vnf", max_ulps), "");
  }
}

// Only the part of a move beyond 0.07 is passed on to the free vertices: a move of 0.5 shifts them
// by 0.43, a move of 0.05 not at all. The move is along y alone, so x must stay exactly equal.
TEST(mesh_generators_cloth, a_move_beyond_0_07_drags_every_free_vertex)
{
  cloth_setup still = hanging;
  still.step_size = 0;  // positions change only by the drag
  for (float move : {0.05f, 0.5f}) {
    SCOPED_TRACE(move);
    zel_module_engine_info info;
    std::unique_ptr<driven_module> m = cloth(still, info);
    m->module->run();
    const zel_mesh_data<float>& d = *published(*m)->data;
    // A copy, since the next run changes the positions that d refers to.
    std::vector<zel_vector3<float>> before(d.vertices.elements, d.vertices.elements + 40);
    m->set_float("start_point", {still.S[0], still.S[1] + move, still.S[2]});
    m->module->run();
    const float dragged = move > 0.07f ? move - 0.07f : 0.0f;
    for (int i = 4; i < 40; i++) {
      EXPECT_NEAR(d.vertices.elements[i].y - before[i].y, dragged, 1e-6f) << i;
      EXPECT_EQ(d.vertices.elements[i].x, before[i].x);
    }
    // The first four vertices are pinned: they take the new height of the start point in full,
    // whatever the size of the move.
    for (int i = 0; i < 4; i++) EXPECT_EQ(d.vertices.elements[i].y, still.S[1] + move);
  }
}

// The floor at 2 lies above both the start point (y = 1) and the end point (y = 0.5), so it has to
// lift the free vertices from the first run on. The four pinned ones are exempt and left out of
// the check.
TEST(mesh_generators_cloth, floor_holds_every_free_vertex)
{
  cloth_setup low = hanging;
  low.floor_y = 2;  // above the start point
  zel_module_engine_info info;
  std::unique_ptr<driven_module> m = cloth(low, info);
  for (int run = 0; run < 4; run++) {
    m->module->run();
    const zel_mesh_data<float>& d = *published(*m)->data;
    for (int i = 4; i < 40; i++) EXPECT_GE(d.vertices.elements[i].y, 2.0f) << i;
  }
}

TEST(mesh_generators_cloth, reinit_rebuilds_and_reads_no_again)
{
  zel_module_engine_info info;
  std::unique_ptr<driven_module> m = cloth(hanging, info);
  m->module->run();
  const std::string first = dump(published(*m), "v");
  for (int run = 0; run < 3; run++) m->module->run();
  // Makes sure the cloth has really moved on; otherwise the final comparison would hold even if
  // reinit did nothing.
  EXPECT_NE(dump(published(*m), "v"), first);
  m->set_int("reinit", 1);
  m->module->run();
  // Both values must return to 0, so that one request causes one rebuild and the following runs
  // simulate again.
  EXPECT_EQ(m->input<ZEL_PARAM_INT>("reinit")->value_current[0], 0);
  EXPECT_EQ(m->input<ZEL_PARAM_INT>("reinit")->value_suggestion[0], 0);
  EXPECT_EQ(dump(published(*m), "v"), first);
}

// ---- B-spline vertices ----

namespace {

// Owns a source mesh and the module reading it. The source is declared first so that it outlives
// the module, which holds a pointer to it.
struct spline_rig {
  zel_mesh<float> source;
  std::unique_ptr<driven_module> m{generator(13)};
  spline_rig(std::initializer_list<zel_vector3<float>> points)
  {
    uint64_t k = 0;
    for (const auto& p : points) source.data->vertices[k++] = p;
    m->input<ZEL_PARAM_MESH>("source")->set(&source, 0);
  }
  // Null until the module has published for the first time.
  zel_mesh<float>* out() { return published(*m); }
};

// At namespace scope the array behind the list lives as long as the list itself, so every test can
// use it.
const std::initializer_list<zel_vector3<float>> five = {
    {0, 0, 0}, {1, 0.5f, 0}, {2, -0.25f, 1}, {1.5f, 2, -1}, {-0.5f, 1, 0.25f}};

// Writes the density on the first line and then one vertex per line, read from the source as it is
// at the time of the call. The substr drops the leading separator that hexes puts before its first
// value.
std::string spline_command(float density, const zel_mesh<float>& source)
{
  std::string s = "bspline" + hexes({density}) + "\n";
  for (uint64_t k = 0; k < source.data->vertices.used; k++) {
    const auto& p = source.data->vertices.elements[k];
    s += hexes({p.x, p.y, p.z}).substr(1) + "\n";
  }
  return s;
}

}  // namespace

TEST(mesh_generators_bspline_vertices, points_on_the_model_curve)
{
  spline_rig rig(five);
  rig.m->module->run();
  ASSERT_NE(rig.out(), nullptr);
  // The density is truncated to whole points per span, and five source points have four spans: 10
  // * 4 = 40, and below 0.5 gives 0 and 3.7 gives 3 * 4 = 12.
  EXPECT_EQ(rig.out()->data->vertices.used, 40u);
  EXPECT_EQ(compare_with_model(rig.out(), model("ribbons_model.py", spline_command(10, rig.source)), "v", max_ulps),
            "");
  rig.m->set_float("density", {0.5f});
  rig.m->module->run();
  EXPECT_EQ(rig.out()->data->vertices.used, 0u);
  rig.m->set_float("density", {3.7f});
  rig.m->module->run();
  EXPECT_EQ(rig.out()->data->vertices.used, 12u);
  EXPECT_EQ(compare_with_model(rig.out(), model("ribbons_model.py", spline_command(3.7f, rig.source)), "v", max_ulps),
            "");
}

TEST(mesh_generators_bspline_vertices, nothing_without_a_valid_source)
{
  std::unique_ptr<driven_module> m(generator(13));
  m->module->run();
  EXPECT_EQ(published(*m), nullptr);
  spline_rig rig(five);
  rig.m->module->run();
  rig.m->input<ZEL_PARAM_MESH>("source")->valid = false;  // disconnected: the pointer stays
  const int64_t stamp = rig.out()->timestamp;
  // Changing the density would normally cause a rebuild, so the unchanged timestamp shows that the
  // invalid input is what holds it back.
  rig.m->set_float("density", {4});
  rig.m->module->run();
  EXPECT_EQ(rig.out()->timestamp, stamp);
}

// Even a useless density must publish a well-formed mesh. The bound is 4096 points for each of the
// four spans, 16384 in all.
TEST(mesh_generators_bspline_vertices, awkward_densities_stay_bounded)
{
  for (float density : {NAN, -1e30f, -2.0f, 1e30f}) {
    SCOPED_TRACE(density);
    spline_rig rig(five);
    rig.m->set_float("density", {density});
    rig.m->module->run();
    ASSERT_NE(rig.out(), nullptr);
    EXPECT_TRUE(well_formed(rig.out()));
    EXPECT_LE(rig.out()->data->vertices.used, 4096u * 4);
  }
}

// The steps run in order on one rig and build on each other. Source changes are recognised by the
// source's timestamp: raising it is enough for a rebuild even when no vertex differs.
TEST(mesh_generators_bspline_vertices, timestamp_rules)
{
  struct step {
    const char* label;
    std::function<void(spline_rig&)> change;
    bool new_timestamp;
  };
  const step steps[] = {
      {"unchanged", [](spline_rig&) {}, false},
      {"density", [](spline_rig& r) { r.m->set_float("density", {5}); }, true},
      {"unchanged again", [](spline_rig&) {}, false},
      {"new source content", [](spline_rig& r) { r.source.timestamp++; }, true},
      {"a longer source",
       [](spline_rig& r) {
         for (uint64_t k = 5; k < 200; k++) r.source.data->vertices[k] = zel_vector3<float>((float)k, 0, 0);
         r.source.timestamp++;
       },
       true},
  };
  spline_rig rig(five);
  rig.m->module->run();
  int64_t last = rig.out()->timestamp;
  for (const step& s : steps) {
    SCOPED_TRACE(s.label);
    s.change(rig);
    rig.m->module->run();
    EXPECT_EQ(rig.out()->timestamp != last, s.new_timestamp);
    last = rig.out()->timestamp;
  }
  // The density of 5 set in the second step still applies, and 200 source points have 199 spans,
  // which gives 995 vertices.
  EXPECT_EQ(rig.out()->data->vertices.used, 5u * 199);
  EXPECT_TRUE(well_formed(rig.out()));
}
