// The mesh spray emitter: frames against the reference model, its layout run, vertex picking,
// speed types, the banked spawn rate and what it does without a usable mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <set>
#include <sstream>

#include "generators_test_support.h"
#include "zel_particlesystem_generate_mesh.h"

using namespace generators_test;

namespace {

// Drives the mesh emitter run by run with chosen time steps and checks the slots it publishes and
// the state it carries between runs. The first run with a mesh only lays out the slots and later
// ones age and spawn, so many cases run twice before they read. A spawn is recognised by a time of
// exactly 0. The parameterised part feeds the same settings to a Python model and compares every
// frame. The cast here is unchecked and holds only for an emitter made with index 1.
module_particlesystem_generate_mesh* mesh_module(emitter& e)
{
  return static_cast<module_particlesystem_generate_mesh*>(e.driver.module);
}

// One set of inputs for both the emitter and the model. Each entry of dts is one run, the first
// being the layout run; a pps of -1 sets no limit on spawning.
struct mesh_case {
  const char* name;
  double num, pps;
  int pick, speed_type, initial_random;
  std::vector<float> dts;
};

const std::vector<zel_vector3<float>> five = {{1, 0, 0}, {0, 2, 0}, {0, 0, -3}, {1, 1, 1}, {0, 0, 0}};

// Writes the case as the model's JSON input. The numbers after the vertices are fixed and repeat
// those in configure, so both have to change together.
std::string json(const mesh_case& c)
{
  std::ostringstream s;
  // Nine significant digits carry any float through text and back unchanged, which the exact
  // comparison later depends on.
  s.precision(9);
  s << "{\"num\": " << c.num << ", \"pps\": " << c.pps << ", \"pick\": " << c.pick
    << ", \"speed_type\": " << c.speed_type << ", \"initial_random\": " << c.initial_random << ", \"dts\": [";
  for (size_t i = 0; i < c.dts.size(); ++i) s << (i ? ", " : "") << c.dts[i];
  s << "], \"vertices\": [";
  for (size_t i = 0; i < five.size(); ++i)
    s << (i ? ", " : "") << "[" << five[i].x << ", " << five[i].y << ", " << five[i].z << "]";
  s << "], \"speed\": [1.5, 2, -1], \"multiplier\": 1.25, \"speed_random\": 0.4, \"add\": [0.5, 0, -0.25],"
    << " \"center\": [0, 1, 0], \"spread\": [2, 1, 0.5], \"deviation\": [0.1, 0.2, 0.3], \"color\": [1, 0.5, 0.25, 1],"
    << " \"size_base\": 0.2, \"life\": [0.06, 0.04]}";
  return s.str();
}

void configure(emitter& e, const mesh_case& c)
{
  e.set("num_particles", {c.num});
  e.set("particles_per_second", {c.pps});
  e.set("pick_type", {(double)c.pick});
  e.set("speed_type", {(double)c.speed_type});
  e.set("initial_lifetime_random", {(double)c.initial_random});
  e.set("speed_x", {1.5});
  e.set("speed_y", {2});
  e.set("speed_z", {-1});
  e.set("speed_multiplier", {1.25});
  e.set("speed_random_value", {0.4});
  e.set("add_vector", {0.5, 0, -0.25});
  e.set("center", {0, 1, 0});
  e.set("spread", {2, 1, 0.5});
  e.set("random_deviation", {0.1, 0.2, 0.3});
  e.set("color", {1, 0.5, 0.25, 1});
  e.set("particle_size_base", {0.2});
  e.set("particle_lifetime_base", {0.06});
  e.set("particle_lifetime_random_weight", {0.04});
}

class mesh_spray_against_model : public testing::TestWithParam<mesh_case> {};

// Reads the model's output as one header per frame (a word skipped here, the timestamp, the next
// vertex index) followed by one line per slot. The cursor runs through all of it, so a missing or
// extra slot shifts whatever follows. The layout run publishes too, so frame 0 is compared as
// well.
TEST_P(mesh_spray_against_model, matches_frame_by_frame)
{
  const mesh_case& c = GetParam();
  const std::vector<std::string> lines = zel_test::python_model(model_path("mesh_spray_model.py"), json(c));
  ASSERT_FALSE(lines.empty());
  emitter e(1);
  configure(e, c);
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(five);
  connect_mesh(e, mesh.get());

  size_t line = 0;
  for (size_t frame = 0; frame < c.dts.size(); ++frame) {
    e.run(c.dts[frame]);
    ASSERT_TRUE(e.published());
    ASSERT_LT(line, lines.size());
    const std::vector<std::string> head = zel_test::split(lines[line++]);
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(e.timestamp(), std::stoi(head[1]));
    EXPECT_EQ(mesh_module(e)->vertex_index, std::stoull(head[2])) << frame;
    ASSERT_EQ(e.array()->used, (uint64_t)c.num + 1);
    for (uint64_t i = 0; i < e.array()->used; ++i) {
      ASSERT_LT(line, lines.size());
      const std::vector<std::string> w = zel_test::split(lines[line++]);
      ASSERT_EQ(w.size(), 14u);
      const zel_particle<float>& p = e.slot(i);
      const float got[14] = {p.pos.x, p.pos.y,    p.pos.z,          p.speed.x, p.speed.y, p.speed.z, p.size,
                             p.time,  p.lifetime, p.one_div_lifetime, p.color.r, p.color.g, p.color.b, p.color.a};
      // Compared as hex text with no tolerance, so a random draw taken in another order than the
      // model's shows up here.
      for (int k = 0; k < 14; ++k)
        EXPECT_EQ(zel_test::hex(got[k]), w[k]) << "frame " << frame << " slot " << i << " field " << k;
    }
  }
  EXPECT_EQ(line, lines.size());
}

// Lifetimes lie around 0.04 to 0.08 seconds and the runs after the layout add up to 0.12, 0.09 and
// 0.12, long enough for particles to die and spawn again. A rate of 120 over 0.02 seconds gives
// 2.4 particles, so a fraction is carried forward.
INSTANTIATE_TEST_SUITE_P(
    cases, mesh_spray_against_model,
    testing::Values(mesh_case{"random_balanced_random_pick", 9, -1, 1, 0, 1, {0.02f, 0.02f, 0.03f, 0.05f, 0.02f}},
                    mesh_case{"beam_in_sequence_at_a_rate", 7, 120, 0, 2, 0, {0.02f, 0.02f, 0.02f, 0.03f, 0.02f}},
                    mesh_case{"directional_random_pick", 6, 200, 1, 1, 1, {0.02f, 0.04f, 0.04f, 0.04f}}),
    [](const testing::TestParamInfo<mesh_case>& i) { return std::string(i.param.name); });

// Checks the layout run with fixed and with random first lifetimes. The random table holds ten
// numbers per particle plus a closing 0, here 20 * 10 + 1 = 201.
TEST(mesh_spray, the_layout_run_publishes_n_plus_one_slots_with_a_zero_last_one)
{
  for (int initial_random = 0; initial_random <= 1; ++initial_random) {
    SCOPED_TRACE(initial_random);
    emitter e(1);
    e.set("num_particles", {20});
    e.set("initial_lifetime_random", {(double)initial_random});
    std::unique_ptr<zel_mesh<float>> mesh = mesh_of(five);
    connect_mesh(e, mesh.get());
    e.run(0.5f);
    ASSERT_TRUE(e.published());
    EXPECT_EQ(e.timestamp(), 1);
    ASSERT_EQ(e.array()->used, 21u);
    EXPECT_EQ(mesh_module(e)->random_table.used, 201u);
    EXPECT_EQ(mesh_module(e)->random_table.elements[200], 0.0f);
    const unsigned char* last = reinterpret_cast<const unsigned char*>(&e.slot(20));
    for (size_t b = 0; b < sizeof(zel_particle<float>); ++b) ASSERT_EQ(last[b], 0) << b;
    for (uint64_t i = 0; i < 20; ++i) {
      const zel_particle<float>& p = e.slot(i);
      EXPECT_EQ(p.pos.x, 0.0f);  // nothing moved in the layout run
      EXPECT_EQ(p.size, 0.01f);
      EXPECT_EQ(p.color.a, 0.0f);
      EXPECT_EQ(p.rotation.w, 1.0f);
      EXPECT_EQ(p.rotation_dir.w, 1.0f);
      if (initial_random) {
        // Base 2 and weight 1 spread lifetimes half a weight to each side. A time below the
        // lifetime means the particle starts partly through its life.
        EXPECT_GE(p.lifetime, 1.5f);
        EXPECT_LT(p.lifetime, 2.5f);
        EXPECT_GE(p.time, 0.0f);
        EXPECT_LT(p.time, p.lifetime);
      } else {
        // A lifetime of 0.0001 with time 0 is over after a step of 0.01, so the second run can
        // spawn every slot. Many cases below rely on this.
        EXPECT_EQ(p.lifetime, 0.0001f);
        EXPECT_EQ(p.one_div_lifetime, 10000.0f);
        EXPECT_EQ(p.time, 0.0f);
      }
    }
  }
}

// Start positions of the particles spawned in one run, as vertex numbers of the mesh.
std::vector<int> spawned_vertices(emitter& e, const std::vector<zel_vector3<float>>& vertices)
{
  std::vector<int> found;
  // Stops before the last slot: its bytes are all 0, so its time would pass for a fresh spawn.
  for (uint64_t i = 0; i + 1 < e.array()->used; ++i) {
    const zel_particle<float>& p = e.slot(i);
    if (p.time != 0.0f) continue;
    // Exact comparison works while center, spread and random_deviation keep their first values,
    // which leave a vertex unchanged. Two equal vertices would add two numbers for one particle.
    for (size_t v = 0; v < vertices.size(); ++v)
      if (p.orig_pos.x == vertices[v].x && p.orig_pos.y == vertices[v].y && p.orig_pos.z == vertices[v].z)
        found.push_back((int)v);
  }
  return found;
}

const std::vector<zel_vector3<float>> four = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};

TEST(mesh_spray, sequential_picking_walks_every_vertex_including_the_last)
{
  emitter e(1);
  e.set("num_particles", {5});
  e.set("initial_lifetime_random", {0});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  e.run(0.01f);  // all dead now: five spawns in slot order
  EXPECT_EQ(spawned_vertices(e, four), (std::vector<int>{0, 1, 2, 3, 0}));
  EXPECT_EQ(mesh_module(e)->vertex_index, 1u);
}

TEST(mesh_spray, random_picking_reaches_every_vertex)
{
  emitter e(1);
  e.set("num_particles", {200});
  e.set("initial_lifetime_random", {0});
  e.set("pick_type", {1});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  e.run(0.01f);
  const std::vector<int> picked = spawned_vertices(e, four);
  EXPECT_EQ(picked.size(), 200u);
  EXPECT_EQ(std::set<int>(picked.begin(), picked.end()), (std::set<int>{0, 1, 2, 3}));
}

TEST(mesh_spray, fewer_vertices_than_the_index_restart_at_the_first)
{
  emitter e(1);
  e.set("num_particles", {3});
  e.set("initial_lifetime_random", {0});
  // Lifetimes of 0.001 end inside each 0.01 run, so all three slots spawn again when the smaller
  // mesh arrives.
  e.set("particle_lifetime_base", {0.001});
  e.set("particle_lifetime_random_weight", {0});
  std::unique_ptr<zel_mesh<float>> big = mesh_of(four);
  connect_mesh(e, big.get());
  e.run(0.01f);
  e.run(0.01f);  // three spawns: the index is 3
  ASSERT_EQ(mesh_module(e)->vertex_index, 3u);
  std::unique_ptr<zel_mesh<float>> small = mesh_of({{5, 0, 0}, {6, 0, 0}});
  connect_mesh(e, small.get());
  e.run(0.01f);
  // Index 3 lies past a mesh of two vertices, so picking starts over: 0, 1, then round to 0.
  EXPECT_EQ(spawned_vertices(e, {{5, 0, 0}, {6, 0, 0}}), (std::vector<int>{0, 1, 0}));
}

// Expected speed of one particle with multiplier 2, speed (1, 2, 3) and added vector (10, 20, 30).
// Directional gives 2 * (1, 2, 3) = (2, 4, 6). For the beam, vertex (0, 3, 4) has length 5, so its
// direction (0, 0.6, 0.8) times 2 plus the vector gives (10, 21.2, 31.6).
struct speed_case {
  const char* name;
  int type;
  zel_vector3<float> vertex;
  zel_vector3<float> expected;
};

TEST(mesh_spray, speed_types_and_the_added_vector)
{
  // No random spread of the speed scale, so the scale is the multiplier (2).
  const speed_case table[] = {
      {"directional_ignores_the_added_vector", 1, {3, 0, 0}, {2, 4, 6}},
      {"beam_along_the_vertex_plus_the_vector", 2, {0, 3, 4}, {10, 1.2f + 20, 1.6f + 30}},
      {"beam_from_the_origin_is_the_vector", 2, {0, 0, 0}, {10, 20, 30}},
      {"unknown_type_keeps_the_speed", 7, {3, 0, 0}, {0, 0, 0}},
  };
  for (const speed_case& c : table) {
    SCOPED_TRACE(c.name);
    emitter e(1);
    e.set("num_particles", {1});
    e.set("initial_lifetime_random", {0});
    e.set("speed_type", {(double)c.type});
    e.set("speed_multiplier", {2});
    e.set("speed_x", {1});
    e.set("speed_y", {2});
    e.set("speed_z", {3});
    e.set("add_vector", {10, 20, 30});
    std::unique_ptr<zel_mesh<float>> mesh = mesh_of({c.vertex});
    connect_mesh(e, mesh.get());
    e.run(0.01f);
    e.run(0.01f);
    const zel_particle<float>& p = e.slot(0);
    ASSERT_EQ(p.time, 0.0f);
    EXPECT_FLOAT_EQ(p.speed.x, c.expected.x);
    EXPECT_FLOAT_EQ(p.speed.y, c.expected.y);
    EXPECT_FLOAT_EQ(p.speed.z, c.expected.z);
    // The sum is finite only if all three parts are, so this catches a division by the zero length
    // of the origin vertex.
    EXPECT_TRUE(std::isfinite(p.pos.x + p.pos.y + p.pos.z));
  }
  // random_balanced: each axis spans s around a - s / 2 + ..., the added vector included.
  emitter e(1);
  e.set("num_particles", {50});
  e.set("initial_lifetime_random", {0});
  e.set("add_vector", {10, 20, 30});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  e.run(0.01f);
  for (uint64_t i = 0; i < 50; ++i) {
    EXPECT_GE(e.slot(i).speed.x, 9.5f);
    EXPECT_LT(e.slot(i).speed.x, 10.5f);
    EXPECT_GE(e.slot(i).speed.z, 29.5f);
  }
}

TEST(mesh_spray, a_zero_size_base_gives_a_tiny_size)
{
  emitter e(1);
  e.set("num_particles", {2});
  e.set("initial_lifetime_random", {0});
  e.set("particle_size_base", {0});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  e.run(0.01f);
  EXPECT_EQ(e.slot(0).size, 0.0001f);
  EXPECT_EQ(e.slot(0).orig_size, 0.0001f);
}

// Spawns of each run over frames at 60 a second.
std::vector<uint64_t> spawns_per_frame(float rate, int frames)
{
  emitter e(1);
  e.set("num_particles", {10});
  e.set("initial_lifetime_random", {0});
  e.set("particles_per_second", {rate});
  // A lifetime of 100 seconds outlasts all frames, so a slot spawns once at most and the counts
  // reflect the rate alone. Ten slots are just enough for 30 a second over 20 frames.
  e.set("particle_lifetime_base", {100});
  e.set("particle_lifetime_random_weight", {0});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(1.0f / 60);
  std::vector<uint64_t> spawns;
  for (int i = 0; i < frames; ++i) {
    e.run(1.0f / 60);
    uint64_t count = 0;
    for (uint64_t k = 0; k < 10; ++k) count += e.slot(k).time == 0.0f;
    spawns.push_back(count);
  }
  return spawns;
}

TEST(mesh_spray, the_banked_rate)
{
  // 200 frames at 0.5 a second add up to 1.67 particles, so the zeros do not come from too short a
  // run. At 30 a second each frame banks half a particle, and every second frame spends a whole
  // one.
  const std::vector<uint64_t> slow = spawns_per_frame(0.5f, 200);
  EXPECT_EQ(std::count(slow.begin(), slow.end(), 0u), 200) << "a rate below one never spawns";
  EXPECT_EQ(spawns_per_frame(30, 20), (std::vector<uint64_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST(mesh_spray, a_count_change_lays_out_again_keeping_credit_and_vertex)
{
  emitter e(1);
  e.set("num_particles", {10});
  e.set("initial_lifetime_random", {0});
  e.set("particles_per_second", {30});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(1.0f / 60);
  e.run(1.0f / 60);
  e.run(1.0f / 60);  // one spawn: the index moved to 1, the credit is near 0
  e.run(1.0f / 60);  // half a particle banked
  module_particlesystem_generate_mesh* m = mesh_module(e);
  const float credit = m->credit;
  const uint64_t vertex = m->vertex_index;
  ASSERT_EQ(vertex, 1u);
  ASSERT_GT(credit, 0.4f);
  // Lowering the count rebuilds the slots (4 + 1) and the table (4 * 10 + 1), while credit and
  // vertex_index must come through unchanged: the layout run neither adds nor spends credit.
  e.set("num_particles", {4});
  e.run(1.0f / 60);
  EXPECT_EQ(e.array()->used, 5u);
  EXPECT_EQ(m->random_table.used, 41u);
  EXPECT_EQ(m->credit, credit);
  EXPECT_EQ(m->vertex_index, vertex);
  EXPECT_EQ(e.slot(0).lifetime, 0.0001f);
}

TEST(mesh_spray, a_clock_going_back_lays_out_again)
{
  emitter e(1);
  e.set("num_particles", {3});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  // Changed after the first layout, so it acts only on a new one: a lifetime of 0.0001 after the
  // negative step proves that the slots were laid out again.
  e.set("initial_lifetime_random", {0});
  e.run(0.01f);
  e.run(-2.0f);
  EXPECT_EQ(e.timestamp(), 3);
  EXPECT_EQ(e.slot(0).lifetime, 0.0001f);
  EXPECT_EQ(e.slot(0).pos.x, 0.0f);
}

// Covers an input with no value, one connected with its flag false, and a null mesh. Such runs do
// not advance the timestamp, which stays at 1 from the single published run.
TEST(mesh_spray, without_a_usable_mesh_the_output_is_cleared)
{
  emitter e(1);
  e.set("num_particles", {3});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  e.run(0.01f);
  EXPECT_FALSE(e.published()) << "no mesh value at all";
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  ASSERT_TRUE(e.published());
  connect_mesh(e, mesh.get(), false);
  e.run(0.01f);
  EXPECT_FALSE(e.published());
  EXPECT_EQ(e.timestamp(), 1);
  connect_mesh(e, nullptr);
  e.run(0.01f);
  EXPECT_FALSE(e.published());
}

TEST(mesh_spray, a_mesh_without_vertices_still_publishes_and_nothing_moves)
{
  emitter e(1);
  e.set("num_particles", {3});
  std::unique_ptr<zel_mesh<float>> empty = mesh_of({});
  connect_mesh(e, empty.get());
  e.run(0.01f);
  const float time = e.slot(0).time;
  e.run(0.01f);
  e.run(0.01f);
  ASSERT_TRUE(e.published());
  EXPECT_EQ(e.timestamp(), 3);
  EXPECT_EQ(e.slot(0).time, time);
}

TEST(mesh_spray, counts_not_a_number_or_huge_are_limited)
{
  emitter e(1);
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  // Not a number and negative counts both become 0 particles, which leaves the one zero slot. The
  // huge count stops at max_particles, plus that slot.
  e.set("num_particles", {std::nan("")});
  e.run(0.01f);
  ASSERT_TRUE(e.published());
  EXPECT_EQ(e.array()->used, 1u);
  e.set("num_particles", {-4});
  e.run(0.01f);
  EXPECT_EQ(e.array()->used, 1u);
  e.set("num_particles", {1e15});
  e.run(0.0f);
  EXPECT_EQ(e.array()->used, zel_particlesystem_generators::max_particles + 1);
}

}  // namespace

namespace {

TEST(mesh_spray, storage_that_cannot_be_had_clears_the_output_and_retries)
{
  emitter e(1);
  e.set("num_particles", {4});
  std::unique_ptr<zel_mesh<float>> mesh = mesh_of(four);
  connect_mesh(e, mesh.get());
  e.run(0.01f);
  ASSERT_TRUE(e.published());
  module_particlesystem_generate_mesh* m = mesh_module(e);
  e.set("num_particles", {3000});
  m->random_table.growth_step = UINT64_MAX / 2;  // the table cannot grow
  e.run(0.01f);
  EXPECT_FALSE(e.published());
  m->random_table.growth_step = 1;
  // No parameter changes between the failed run and this one, so the emitter must retry by itself.
  e.run(0.01f);
  ASSERT_TRUE(e.published());
  EXPECT_EQ(e.array()->used, 3001u);
  EXPECT_EQ(m->random_table.used, 30001u);
}

}  // namespace
