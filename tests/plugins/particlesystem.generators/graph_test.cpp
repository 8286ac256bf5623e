// An emitter in a graph: its output pulled by two consumers in one frame, and a count from a
// state line that asks for far too many particles.
#include <gtest/gtest.h>

#include "generators_test_support.h"
#include "zel_particlesystem_generators_common.h"

using namespace generators_test;

namespace {

// What a consumer saw of its particle input, frame by frame.
struct sighting {
  bool valid;
  int32_t timestamp;
  zel_particle_array* particles;
};

// "test;particle_sink": evaluated every frame, records its input.
class particle_sink : public zel_module {
 public:
  zel_module_param_particlesystem* in_particles = nullptr;
  std::vector<sighting> seen;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;particle_sink";
    info->in_param_spec = "in:particlesystem";
    info->component_class = "particlesystem";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    loading_done = true;
    in_particles = static_cast<zel_module_param_particlesystem*>(in.create(ZEL_PARAM_PARTICLESYSTEM, "in"));
  }
  void run() override
  {
    const bool valid = in_particles->valid && in_particles->value_current;
    seen.push_back({valid, valid ? in_particles->value_current[0].timestamp : 0,
                    valid ? in_particles->value_current[0].particles : nullptr});
  }
};

zel_module* sink_cm(uint64_t index, void*) { return index == 0 ? new particle_sink : nullptr; }
void sink_dm(zel_module* m, uint64_t) { delete m; }
uint64_t sink_nm(zel_engine_environment*) { return 1; }

const zel_module_library libraries[] = {
    {"particlesystem.generators", zel_module_particlesystem_generators_cm, zel_module_particlesystem_generators_dm,
     zel_module_particlesystem_generators_nm},
    {"test", sink_cm, sink_dm, sink_nm},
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
  particle_sink* sink(const std::string& name)
  {
    zel_comp* c = create("test;particle_sink", name);
    return c ? static_cast<particle_sink*>(c->module) : nullptr;
  }
};

TEST(particlesystem_generators_graph, two_consumers_see_the_same_array_and_timestamp)
{
  graph g;
  g.info.dtime = 0.02f;
  ASSERT_NE(g.emitter("emit"), nullptr);
  particle_sink* a = g.sink("a");
  particle_sink* b = g.sink("b");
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
  particle_sink* a = g.sink("a");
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
