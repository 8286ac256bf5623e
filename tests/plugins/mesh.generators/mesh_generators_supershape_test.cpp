// The superformula solid against a numpy model of its radius and points, and the lightning bolt
// against the numpy generator; both on awkward inputs.
#include <cmath>
#include <sstream>

#include "mesh_generators_test_support.h"
#include "zel_mesh_supershape_lightning.h"

using namespace mesh_test;

namespace {

typedef zel_vector3<float> vec;

// The defaults must equal those of the slot, because one test compares a module given these values
// with a module given none. The long literals are the floats nearest to half pi and pi.
struct shape {
  float segments = 40, x_start = -1.5707963705062866f, x_stop = 1.5707963705062866f;
  float y_start = -3.1415927410125732f, y_stop = 3.1415927410125732f;
  float a = 1, b = 1, n1 = 1, n2 = 1, n3 = 1, m = 1;
};

void apply(driven_module& d, const shape& s)
{
  d.set_float("x_num_segments", {s.segments});
  d.set_float("x_start", {s.x_start});
  d.set_float("x_stop", {s.x_stop});
  d.set_float("y_start", {s.y_start});
  d.set_float("y_stop", {s.y_stop});
  // One set of shape values serves both angles. Only the ranges have separate x and y inputs, and
  // the segment count also applies to both directions.
  d.set_float("x_a", {s.a});
  d.set_float("x_b", {s.b});
  d.set_float("x_n1", {s.n1});
  d.set_float("x_n2", {s.n2});
  d.set_float("x_n3", {s.n3});
  d.set_float("x_m", {s.m});
}

std::string model_input(const shape& s)
{
  // The model reads bare numbers by position, so this order has to stay in step with the script.
  return hexes({s.segments, s.x_start, s.x_stop, s.y_start, s.y_stop, s.a, s.b, s.n1, s.n2, s.n3, s.m}) + "\n";
}

}  // namespace

TEST(mesh_generators_supershape, defaults_follow_the_quarter_angle_radius)
{
  std::unique_ptr<driven_module> m(generator(7));
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  const zel_mesh_data<float>& d = *mesh->data;
  // 40 segments need 41 grid points each way: 41 * 41 = 1681 vertices and 2 * 40 * 40 = 3200
  // triangles. The last column repeats the first at the seam instead of sharing its vertices.
  ASSERT_EQ(d.vertices.used, 1681u);
  EXPECT_EQ(d.vertex_normals.used, 1681u);
  EXPECT_EQ(d.faces.used, 3200u);
  EXPECT_TRUE(well_formed(mesh));
  // R(a) = |cos(a/4)| + |sin(a/4)| with the default shape; angles as the rings and columns step.
  auto R = [](double a) { return std::fabs(std::cos(a / 4)) + std::fabs(std::sin(a / 4)); };
  // Steps and angles are floats added up in the loops, so their rounding follows a grid that is
  // stepped rather than computed from the index. The outer loop walks the longitude p and the
  // inner one the latitude t, which gives index i * 41 + j.
  const float dt = (1.5707963705062866f + 1.5707963705062866f) / 40.0f;
  const float dp = (3.1415927410125732f + 3.1415927410125732f) / 40.0f;
  float p = -3.1415927410125732f;
  for (int i = 0; i <= 40; i++, p += dp) {
    float t = -1.5707963705062866f;
    for (int j = 0; j <= 40; j++, t += dt) {
      const vec v = d.vertices.elements[i * 41 + j];
      const double rt = R(t), rp = R(p);
      EXPECT_NEAR(v.x, std::cos(t) / rt * std::cos(p) / rp, 1e-5) << i << " " << j;
      EXPECT_NEAR(v.y, std::cos(t) / rt * std::sin(p) / rp, 1e-5) << i << " " << j;
      EXPECT_NEAR(v.z, std::sin(t) / rt, 1e-5) << i << " " << j;
    }
  }
}

TEST(mesh_generators_supershape, points_match_the_model)
{
  struct shape_case {
    const char* label;
    shape s;
  };
  // Both ranges are reversed here, while the later test on a swapped range reverses x alone.
  shape swapped;
  std::swap(swapped.x_start, swapped.x_stop);
  std::swap(swapped.y_start, swapped.y_stop);
  shape fractional;
  fractional.segments = 7.5f;
  // The star uses unequal a and b and exponents other than 1, so a mix-up of parameters that the
  // all-ones defaults would hide shows here.
  shape star;
  star.segments = 33;
  star.m = 6;
  star.n1 = 0.5f;
  star.n2 = 1.7f;
  star.n3 = 1.7f;
  star.b = 1.25f;
  shape partial;
  partial.segments = 12.25f;
  partial.x_start = 0.5f;
  partial.x_stop = -0.25f;
  partial.y_start = 1.0f;
  partial.y_stop = 1.0f;  // equal longitudes: every ring is the same
  partial.m = 3;
  const shape_case cases[] = {
      {"defaults", shape()}, {"swapped", swapped}, {"fractional", fractional}, {"star", star}, {"partial", partial}};
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<driven_module> m(generator(7));
    apply(*m, c.s);
    m->module->run();
    zel_mesh<float>* mesh = published(*m);
    ASSERT_NE(mesh, nullptr);
    const std::string want = model("superformula_model.py", model_input(c.s));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(compare_with_model(mesh, want, "v", 0), "");
    // The model's text opens with a tag, the vertex count and the face count. The vertex count is
    // read only to get past it, since the faces are what is checked here.
    std::istringstream in(want);
    std::string tag;
    uint64_t vertices = 0, faces = 0;
    in >> tag >> vertices >> faces;
    EXPECT_EQ(mesh->data->faces.used, faces);
    EXPECT_TRUE(well_formed(mesh));
  }
}

TEST(mesh_generators_supershape, swapped_range_gives_the_same_solid)
{
  std::unique_ptr<driven_module> a(generator(7)), b(generator(7));
  shape s;
  // Module a keeps its defaults and b gets the same values with the x range reversed. Equal dumps
  // ask for the same vertex order and winding, not just the same surface, so the range has to be
  // put in order before the grid is built.
  std::swap(s.x_start, s.x_stop);
  apply(*b, s);
  a->module->run();
  b->module->run();
  EXPECT_EQ(dump(published(*a)), dump(published(*b)));
}

TEST(mesh_generators_supershape, face_and_vertex_normals_point_outward)
{
  shape star;
  star.m = 5;
  star.n1 = 0.8f;
  for (const shape& s : {shape(), star}) {
    std::unique_ptr<driven_module> m(generator(7));
    apply(*m, s);
    m->module->run();
    const zel_mesh_data<float>& d = *published(*m)->data;
    uint64_t checked = 0;
    for (uint64_t i = 0; i < d.faces.used; i++) {
      const zel_face3 f = d.faces.elements[i];
      const vec p = d.vertices.elements[f.a], q = d.vertices.elements[f.b], r = d.vertices.elements[f.c];
      const vec u(q.x - p.x, q.y - p.y, q.z - p.z), w(r.x - p.x, r.y - p.y, r.z - p.z);
      const vec n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
      // This is the length of the cross product, twice the triangle's area. The products are taken
      // in double so that small faces are not lost to float rounding before the threshold decides.
      const double area = std::sqrt((double)n.x * n.x + (double)n.y * n.y + (double)n.z * n.z);
      if (area < 1e-6) continue;  // the triangles that meet at a pole have next to no area
      const vec c((p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3);
      EXPECT_GT(n.x * c.x + n.y * c.y + n.z * c.z, 0.0f) << "face " << i;
      checked++;
    }
    // This keeps the test from passing by skipping. With the defaults about one triangle per
    // column is a sliver at each pole, 80 of 3200, so far more than half must have been checked.
    EXPECT_GT(checked, d.faces.used / 2);
    for (uint64_t k = 0; k < d.vertex_normals.used; k++) {
      const vec v = d.vertices.elements[k], n = d.vertex_normals.elements[k];
      const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
      EXPECT_NEAR(len2, 1.0f, 1e-4f) << k;
      // At a pole the first and last corner of the grid lie only on a sliver triangle whose
      // direction is rounding noise; every other vertex has a face of some size.
      if (v.x * v.x + v.y * v.y < 1e-12f) continue;
      EXPECT_GT(n.x * v.x + n.y * v.y + n.z * v.z, 0.0f) << k;
    }
  }
}

TEST(mesh_generators_supershape, rebuilds_only_on_a_parameter_change)
{
  std::unique_ptr<driven_module> m(generator(7));
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  const int64_t stamp = mesh->timestamp;
  // A frame without a change leaves the mesh alone: a scribble on it stays.
  mesh->data->vertices.elements[0].x = 42.0f;
  m->module->run();
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp);
  EXPECT_EQ(mesh->data->vertices.elements[0].x, 42.0f);
  m->set_float("x_n2", {2});
  m->module->run();
  // The stamp has to rise by exactly one, so a single change may cause only one rebuild. The
  // overwritten vertex must be gone too, which shows that the points were written anew.
  EXPECT_EQ(mesh->timestamp, stamp + 1);
  EXPECT_NE(mesh->data->vertices.elements[0].x, 42.0f);
}

TEST(mesh_generators_supershape, small_and_bad_counts)
{
  struct count_case {
    float segments;
    uint64_t vertices, faces;
  };
  // A count cut to n gives (n + 1)^2 vertices and 2 * n^2 faces, so 1.9 acts as 1 with 4 and 2.
  // Negative counts give nothing, while 0, 0.5 and NaN leave one point. 723 is the largest count
  // that fits: 724 * 724 = 524176, below 524288.
  const count_case cases[] = {{-1, 0, 0}, {-1e30f, 0, 0}, {0, 1, 0}, {0.5f, 1, 0}, {NAN, 1, 0},
                              {1, 4, 2},  {1.9f, 4, 2},  {2, 9, 8}, {723, 724 * 724, 2 * 723 * 723}};
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.segments);
    std::unique_ptr<driven_module> m(generator(7));
    m->set_float("x_num_segments", {c.segments});
    m->module->run();
    zel_mesh<float>* mesh = published(*m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(m->module->message.size(), 0u);
    EXPECT_EQ(mesh->data->vertices.used, c.vertices);
    EXPECT_EQ(mesh->data->faces.used, c.faces);
    EXPECT_TRUE(well_formed(mesh));
  }
}

TEST(mesh_generators_supershape, counts_beyond_the_vertex_limit_are_refused_and_the_mesh_stays)
{
  std::unique_ptr<driven_module> m(generator(7));
  m->set_float("x_num_segments", {2});
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  const int32_t stamp = mesh->timestamp;
  // 725 x 725 vertices, one row past the limit; 5000 is first clamped to 2048 segments.
  for (const auto& c : {std::make_pair(724.0f, "525625"), std::make_pair(5000.0f, "4198401")}) {
    m->set_float("x_num_segments", {c.first});
    m->module->run();
    EXPECT_EQ(std::string(m->module->message.zero_add()), std::string("module||ERROR!! The mesh's vertices asks for ") +
                                                              c.second + ", beyond the limit mesh_vertices (524288)");
    // The message is emptied so that the next round sees only its own text. The 9 vertices below
    // are the 3 x 3 grid of the first run, which a refused count must leave alone.
    m->module->message = zel_string();
    EXPECT_EQ(mesh->timestamp, stamp);
    EXPECT_EQ(mesh->data->vertices.used, 9u);
    EXPECT_TRUE(well_formed(mesh));
  }
}

TEST(mesh_generators_supershape, degenerate_shapes_stay_finite)
{
  // In the superformula, a divides the cosine and n1 divides the exponent, so a zero in either one
  // leads to a division by zero. The flat case has a latitude range of no width, which puts every
  // row of a column on one point.
  shape zero_a;
  zero_a.a = 0;
  shape zero_n1;
  zero_n1.n1 = 0;
  shape flat;
  flat.x_start = flat.x_stop = 0.25f;
  for (const shape& s : {zero_a, zero_n1, flat}) {
    std::unique_ptr<driven_module> m(generator(7));
    apply(*m, s);
    m->module->run();
    EXPECT_TRUE(well_formed(published(*m)));
  }
}

// ---- lightning ----

namespace {

// The vertices climb a helix of radius 1, 0.7 radians and 0.1 in height apart, so no two coincide.
// The normals are horizontal with length 1, which lets the tests use a plain dot product as the
// distance along a normal.
struct source_mesh {
  zel_mesh<float> mesh;
  source_mesh(int n, bool normals = true)
  {
    for (int i = 0; i < n; i++) {
      const float a = 0.7f * (float)i;
      mesh.data->vertices.push_back(vec(std::cos(a), std::sin(a), 0.1f * (float)i));
      if (normals) mesh.data->vertex_normals.push_back(vec(std::cos(a), std::sin(a), 0.0f));
    }
  }
  std::string lines() const
  {
    std::string s;
    const zel_mesh_data<float>& d = *mesh.data;
    for (uint64_t i = 0; i < d.vertices.used; i++) {
      // Normals are read at every vertex index, so this may only be called on a mesh built with
      // normals.
      const vec v = d.vertices.elements[i], n = d.vertex_normals.elements[i];
      s += "sv" + hexes({v.x, v.y, v.z, n.x, n.y, n.z}) + "\n";
    }
    return s;
  }
};

struct bolt_params {
  float lifetime = 1, length = 1, num_points = 20;
  vec scaling{1, 1, 1};
};

// A null source leaves mesh_a unset. The source is shared with the module through a pointer, so
// callers declare it first and it outlives the module.
std::unique_ptr<driven_module> lightning(zel_mesh<float>* source, const bolt_params& p)
{
  std::unique_ptr<driven_module> m(generator(11));
  m->set_float("lifetime", {p.lifetime});
  m->set_float("length", {p.length});
  m->set_float("num_points", {p.num_points});
  m->set_float("scaling", {p.scaling.x, p.scaling.y, p.scaling.z});
  if (source) m->input<ZEL_PARAM_MESH>("mesh_a")->set(source, 0);
  return m;
}

// Runs the frames and prints what the model prints.
std::string frames(driven_module& m, int count)
{
  auto* bolt = m.as<module_mesh_lightning_vertices>();
  std::string s;
  for (int f = 0; f < count; f++) {
    // This has to be read before the run, because the run itself starts the new bolt and resets
    // the counter.
    const bool fresh = bolt->remaining_frames <= 0;
    m.module->run();
    // The run that starts a bolt has already used up one of its frames, so one is added back to
    // print the full lifetime. A bolt of 5 frames leaves 4 in the counter after its first run.
    if (fresh)
      s += "bolt " + std::to_string(f) + " " + std::to_string(bolt->start) + " " +
           std::to_string(bolt->remaining_frames + 1) + hexes({bolt->step.x, bolt->step.y, bolt->step.z}) + "\n";
    const zel_mesh<float>* mesh = published(m);
    if (!mesh) continue;
    for (uint64_t i = 0; i < mesh->data->vertices.used; i++) {
      const vec v = mesh->data->vertices.elements[i];
      s += "p " + std::to_string(f) + " " + std::to_string(i) + hexes({v.x, v.y, v.z}) + "\n";
    }
  }
  return s;
}

}  // namespace

TEST(mesh_generators_lightning, bolts_match_the_numpy_generator)
{
  struct bolt_case {
    const char* label;
    bolt_params p;
    int frames;
  };
  bolt_params defaults;
  bolt_params long_lived;
  long_lived.lifetime = 2.5f;
  long_lived.length = 0.5f;
  long_lived.num_points = 7;
  long_lived.scaling = vec(0.25f, 2, 1);
  bolt_params negative;
  // A lifetime far below zero must still give bolts of some length, and the model has to agree on
  // which.
  negative.lifetime = -100;
  negative.num_points = 3;
  const bolt_case cases[] = {{"defaults", defaults, 40}, {"long lived", long_lived, 60}, {"negative", negative, 12}};
  source_mesh src(7);
  for (const bolt_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<driven_module> m = lightning(&src.mesh, c.p);
    const std::string got = frames(*m, c.frames);
    const std::string input = "params" +
                              hexes({c.p.lifetime, c.p.length, c.p.num_points, c.p.scaling.x, c.p.scaling.y,
                                     c.p.scaling.z}) +
                              "\n" + src.lines() + "frames " + std::to_string(c.frames) + "\n";
    const std::string want = model("lightning_model.py", input);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(first_difference(got, want), "");
    size_t bolts = 0;
    for (size_t at = want.find("bolt"); at != std::string::npos; at = want.find("bolt", at + 1)) bolts++;
    // Three bolts mean at least two restarts within the compared frames, so the choice of a new
    // start and step is covered as well as the jitter. Bolts of 5 frames would begin at frames 0,
    // 5 and 10 of the 12.
    EXPECT_GE(bolts, 3u);
  }
}

TEST(mesh_generators_lightning, zero_scaling_is_a_straight_line)
{
  source_mesh src(5);
  bolt_params p;
  // Zero scaling takes out the jitter, so what is left is the start vertex plus i steps along its
  // normal.
  p.scaling = vec(0, 0, 0);
  p.num_points = 30;
  std::unique_ptr<driven_module> m = lightning(&src.mesh, p);
  m->module->run();
  auto* bolt = m->as<module_mesh_lightning_vertices>();
  const zel_mesh_data<float>& d = *published(*m)->data;
  ASSERT_EQ(d.vertices.used, 30u);
  const vec s = src.mesh.data->vertices.elements[bolt->start];
  const vec n = src.mesh.data->vertex_normals.elements[bolt->start];
  const vec step = bolt->step;
  const float step_len = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
  EXPECT_GT(step_len, 0.0f);
  EXPECT_EQ(d.vertices.elements[0].x, s.x);
  EXPECT_EQ(d.vertices.elements[0].y, s.y);
  EXPECT_EQ(d.vertices.elements[0].z, s.z);
  for (uint64_t i = 1; i < 30; i++) {
    const vec v = d.vertices.elements[i];
    const vec off(v.x - s.x, v.y - s.y, v.z - s.z);
    // Along the normal, i steps out.
    const float along = off.x * n.x + off.y * n.y + off.z * n.z;
    EXPECT_NEAR(along, step_len * (float)i, 1e-5f) << i;
    // Taking away the part along the normal leaves the sideways offset. Its square is compared
    // with 1e-10, which allows a drift of about 1e-5.
    const vec across(off.x - along * n.x, off.y - along * n.y, off.z - along * n.z);
    EXPECT_NEAR(across.x * across.x + across.y * across.y + across.z * across.z, 0.0f, 1e-10f) << i;
  }
}

TEST(mesh_generators_lightning, lifetime_0_gives_bolts_of_5_frames)
{
  source_mesh src(9);
  bolt_params p;
  p.lifetime = 0;
  p.num_points = 4;
  std::unique_ptr<driven_module> m = lightning(&src.mesh, p);
  auto* bolt = m->as<module_mesh_lightning_vertices>();
  for (int f = 0; f < 20; f++) {
    m->module->run();
    // Frame 0 leaves 4, frame 4 leaves 0, and frame 5 starts the next bolt at 4 again.
    EXPECT_EQ(bolt->remaining_frames, 4 - f % 5) << f;
  }
}

TEST(mesh_generators_lightning, num_points_0_and_1)
{
  source_mesh src(6);
  bolt_params p;
  p.num_points = 0;
  std::unique_ptr<driven_module> m = lightning(&src.mesh, p);
  m->module->run();
  // With a usable source and no points, an empty mesh is still published, unlike the case of a
  // missing source, where nothing is.
  ASSERT_NE(published(*m), nullptr);
  EXPECT_EQ(published(*m)->data->vertices.used, 0u);
  auto* bolt = m->as<module_mesh_lightning_vertices>();
  // A bolt started without points takes no step, also once points come.
  EXPECT_EQ(bolt->step.x, 0.0f);
  EXPECT_EQ(bolt->step.y, 0.0f);
  EXPECT_EQ(bolt->step.z, 0.0f);
  m->set_float("num_points", {1});
  m->module->run();
  const zel_mesh_data<float>& d = *published(*m)->data;
  ASSERT_EQ(d.vertices.used, 1u);
  const vec s = src.mesh.data->vertices.elements[bolt->start];
  EXPECT_EQ(d.vertices.elements[0].x, s.x);
  EXPECT_EQ(d.vertices.elements[0].y, s.y);
  EXPECT_EQ(d.vertices.elements[0].z, s.z);
  EXPECT_EQ(d.vertex_colors.elements[0].r, 1.0f);
  EXPECT_TRUE(well_formed(published(*m)));
  m->set_float("num_points", {-5});
  m->module->run();
  EXPECT_EQ(published(*m)->data->vertices.used, 0u);
}

TEST(mesh_generators_lightning, the_timestamp_stays_across_frames)
{
  source_mesh src(6);
  std::unique_ptr<driven_module> m = lightning(&src.mesh, bolt_params());
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  const int64_t stamp = mesh->timestamp;
  // The position is copied by value because the following runs write into the same storage. The
  // stamp stays put even though the points move, so a reader can't use it to notice a new frame.
  const vec before = mesh->data->vertices.elements[5];
  m->module->run();
  m->module->run();
  EXPECT_EQ(mesh->timestamp, stamp);
  EXPECT_NE(mesh->data->vertices.elements[5].x, before.x);  // the jitter changes every frame
}

TEST(mesh_generators_lightning, grown_storage_raises_the_timestamp_once)
{
  source_mesh src(6);
  bolt_params p;
  p.num_points = 2;
  std::unique_ptr<driven_module> m = lightning(&src.mesh, p);
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  const vec* storage = mesh->data->vertices.elements;
  const int64_t stamp = mesh->timestamp;
  m->set_float("num_points", {5000});
  m->module->run();
  // The array may or may not have to move to hold 5000 points, so the expected stamp depends on
  // what happened. The old pointer is only compared as an address, since its memory may be gone
  // after growth.
  const bool moved = mesh->data->vertices.elements != storage;
  EXPECT_EQ(mesh->timestamp, stamp + (moved ? 1 : 0));
  const int64_t after = mesh->timestamp;
  m->module->run();
  EXPECT_EQ(mesh->timestamp, after);
  EXPECT_EQ(mesh->data->vertices.used, 5000u);
}

TEST(mesh_generators_lightning, missing_or_empty_sources_publish_nothing)
{
  std::unique_ptr<driven_module> none = lightning(nullptr, bolt_params());
  none->module->run();
  EXPECT_EQ(published(*none), nullptr);

  zel_mesh<float> empty_mesh;
  std::unique_ptr<driven_module> empty = lightning(&empty_mesh, bolt_params());
  empty->module->run();
  EXPECT_EQ(published(*empty), nullptr);

  source_mesh src(4);
  std::unique_ptr<driven_module> m = lightning(&src.mesh, bolt_params());
  // The source itself is good here, so only the flag on the input can keep the module from
  // publishing.
  m->input<ZEL_PARAM_MESH>("mesh_a")->valid = false;
  m->module->run();
  EXPECT_EQ(published(*m), nullptr);
}

TEST(mesh_generators_lightning, a_source_without_normals_gives_a_zero_step)
{
  // Without normals there is no direction to step in, and the module must not index the empty
  // normal array.
  source_mesh src(5, false);
  std::unique_ptr<driven_module> m = lightning(&src.mesh, bolt_params());
  m->module->run();
  auto* bolt = m->as<module_mesh_lightning_vertices>();
  EXPECT_EQ(bolt->step.x, 0.0f);
  EXPECT_EQ(bolt->step.y, 0.0f);
  EXPECT_EQ(bolt->step.z, 0.0f);
  EXPECT_TRUE(well_formed(published(*m)));
}

TEST(mesh_generators_lightning, the_source_emptied_shrunk_and_grown_between_frames)
{
  source_mesh src(50);
  bolt_params p;
  p.lifetime = 1e30f;  // one bolt for good, unless the source takes its start away
  std::unique_ptr<driven_module> m = lightning(&src.mesh, p);
  auto* bolt = m->as<module_mesh_lightning_vertices>();
  m->module->run();
  EXPECT_GT(bolt->remaining_frames, 1000);
  zel_mesh_data<float>& d = *src.mesh.data;
  for (int round = 0; round < 20; round++) {
    // The sizes empty the source, grow it and shrink it in turn. Twenty rounds make three full
    // passes and then end on 0 and 1.
    const uint64_t sizes[] = {0, 1, 3, 50, 2, 200};
    const uint64_t n = sizes[round % 6];
    // Grown: new vertices with normals; shrunk or emptied: the used counts go down.
    while (d.vertices.used < n) {
      d.vertices.push_back(vec((float)d.vertices.used, 0, 0));
      d.vertex_normals.push_back(vec(0, 0, 1));
    }
    d.vertices.set_used(n);
    d.vertex_normals.set_used(n / 2);  // fewer normals than vertices
    m->module->run();
    // An empty source only has to be survived. Otherwise the start must lie inside the current
    // source, so going from 50 vertices to 2 makes a bolt begun at a higher index choose again,
    // however long its lifetime.
    if (n > 0) {
      EXPECT_LT(bolt->start, n);
      EXPECT_TRUE(well_formed(published(*m)));
    }
  }
}

TEST(mesh_generators_lightning, awkward_numbers_give_bounded_bolts)
{
  source_mesh src(8);
  // NaN and 1e30 have no int value, so they must be caught before a conversion to a whole number.
  // The other values test cutting and negative input.
  const float values[] = {NAN, 1e30f, -1e30f, 2.5f, -0.5f};
  for (float v : values) {
    for (const char* input : {"num_points", "lifetime", "length"}) {
      SCOPED_TRACE(std::string(input) + " = " + std::to_string(v));
      std::unique_ptr<driven_module> m = lightning(&src.mesh, bolt_params());
      m->set_float(input, {v});
      for (int f = 0; f < 3; f++) m->module->run();
      zel_mesh<float>* mesh = published(*m);
      ASSERT_NE(mesh, nullptr);
      // The cap keeps a count such as 1e30 from asking for endless storage.
      EXPECT_LE(mesh->data->vertices.used, 65536u);
      // A length that is not a number or overflows makes the points so; the counts stay sound.
      if (std::string(input) != "length" && std::isfinite(v)) {
        EXPECT_TRUE(well_formed(mesh));
      }
      EXPECT_LT(m->as<module_mesh_lightning_vertices>()->start, 8u);
    }
  }
}
