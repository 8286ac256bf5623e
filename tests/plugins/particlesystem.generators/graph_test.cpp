// An emitter in a graph: its output pulled by two consumers in one frame, a count from a state
// line that asks for far too many particles, and emitters that together pass the state's.
#include <gtest/gtest.h>

#include <string>

#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "generators_test_support.h"
#include "particle_sink.h"
#include "zel_particlesystem_generators_common.h"

using namespace generators_test;

namespace {

const zel_module_library libraries[] = {
    {"particlesystem.generators", zel_module_particlesystem_generators_cm, zel_module_particlesystem_generators_dm,
     zel_module_particlesystem_generators_nm},
    {"test", zel_test::particle_sink_cm, zel_test::particle_sink_dm, zel_test::particle_sink_nm},
};

class graph : public zel_test::registry_graph {
 public:
  zel_module_engine_info info;
  graph() : zel_test::registry_graph(libraries, 2) {}
  zel_comp* emitter(const std::string& name)
  {
    zel_comp* c = create("particlesystems;generators;basic_spray_emitter", name);
    if (c) c->module->engine_info = &info;
    return c;
  }
  zel_test::particle_sink* sink(const std::string& name)
  {
    zel_comp* c = create("test;particle_sink", name);
    return c ? static_cast<zel_test::particle_sink*>(c->module) : nullptr;
  }
};

TEST(particlesystem_generators_graph, two_consumers_see_the_same_array_and_timestamp)
{
  graph g;
  g.info.dtime = 0.02f;
  ASSERT_NE(g.emitter("emit"), nullptr);
  zel_test::particle_sink* a = g.sink("a");
  zel_test::particle_sink* b = g.sink("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_GE(g.connect("a", "in", "emit", "particlesystem"), 0);
  ASSERT_GE(g.connect("b", "in", "emit", "particlesystem"), 0);
  ASSERT_TRUE(g.set("emit", "num_particles", "50"));
  for (int frame = 0; frame < 4; ++frame) g.frame();

  ASSERT_EQ(a->seen.size(), 4u);
  ASSERT_EQ(b->seen.size(), 4u);
  EXPECT_FALSE(a->seen[0].valid) << "the first run only resets";
  EXPECT_FALSE(b->seen[0].valid);
  for (int frame = 1; frame < 4; ++frame) {
    ASSERT_TRUE(a->seen[frame].valid);
    ASSERT_TRUE(b->seen[frame].valid);
    EXPECT_EQ(a->seen[frame].timestamp, frame);
    EXPECT_EQ(b->seen[frame].timestamp, frame);
    ASSERT_NE(a->seen[frame].particles, nullptr);
    EXPECT_EQ(a->seen[frame].particles, b->seen[frame].particles);
    EXPECT_EQ(a->seen[frame].particles->used, 50u);
  }
}

TEST(particlesystem_generators_graph, a_huge_count_from_a_state_line_is_capped)
{
  graph g;
  g.info.dtime = 0.0f;
  ASSERT_NE(g.emitter("emit"), nullptr);
  zel_test::particle_sink* a = g.sink("a");
  ASSERT_GE(g.connect("a", "in", "emit", "particlesystem"), 0);
  ASSERT_TRUE(g.set("emit", "num_particles", "1e30"));
  ASSERT_TRUE(g.set("emit", "particles_per_second", "0"));
  g.frame();
  g.frame();
  ASSERT_EQ(a->seen.size(), 2u);
  ASSERT_TRUE(a->seen[1].valid);
  EXPECT_EQ(a->seen[1].particles->used, zel_particlesystem_generators::max_particles);
}

// Every renderer draws each particle every frame: an emitter keeps at most emitter_particles and
// the emitters of a state at most state_particles together. One asked for more keeps what the
// limits give it, and its message names the limit and the input that asked. Each emitter joins
// the state a frame after the one before, so that they take their shares in order.
TEST(particlesystem_generators_graph, emitters_keep_within_the_particle_limits_and_say_so)
{
  const uint64_t emitter = zel_limits::emitter_particles.value, state = zel_limits::state_particles.value;
  ASSERT_EQ(state, 2 * emitter) << "the rows below fill the state with two emitters";
  struct row {
    const char* name;
    uint64_t asked;
    uint64_t kept;
    std::string message;
  };
  const row rows[] = {
      {"first", 10 * emitter, emitter,
       "module||ERROR!! The emitter's particles asks for " + std::to_string(10 * emitter) +
           ", beyond the limit emitter_particles (" + std::to_string(emitter) + ") (from num_particles)"},
      {"second", emitter, emitter, ""},
      {"third", 1, 0,
       "module||ERROR!! The state's particles with this emitter asks for " + std::to_string(state + 1) +
           ", beyond the limit state_particles (" + std::to_string(state) + ") (from num_particles)"},
  };
  graph g;
  g.info.dtime = 0.0f;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_comp* c = g.emitter(r.name);
    ASSERT_NE(c, nullptr);
    zel_test::particle_sink* sink = g.sink(std::string(r.name) + "_sink");
    ASSERT_GE(g.connect(std::string(r.name) + "_sink", "in", r.name, "particlesystem"), 0);
    ASSERT_TRUE(g.set(r.name, "num_particles", std::to_string(r.asked)));
    ASSERT_TRUE(g.set(r.name, "particles_per_second", "0"));
    g.frame();
    g.frame();
    ASSERT_TRUE(sink->seen.back().valid);
    EXPECT_EQ(sink->seen.back().particles->used, r.kept);
    EXPECT_EQ(std::string(c->module->message.zero_add(), c->module->message.size()), r.message);
  }
  EXPECT_EQ(g.info.budget()->used(zel_state_budget::particles), state);
}

}  // namespace
