// An emitter in a graph: its output pulled by two consumers in one frame, and a count from a
// state line that asks for far too many particles.
#include <gtest/gtest.h>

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

}  // namespace
