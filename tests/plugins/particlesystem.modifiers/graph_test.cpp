// Modifiers chained in a graph between an emitter and consumers: the value goes through unchanged,
// the changes are made in the emitter's own array, and a frame without a value is invalid all the
// way down.
#include <gtest/gtest.h>

#include "modifiers_test_support.h"
#include "particle_sink.h"

// Declares the generator library's entry functions, which the table below points to.
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_generators);

using namespace modifiers_test;

namespace {

const zel_module_library libraries[] = {
    {"particlesystem.generators", zel_module_particlesystem_generators_cm, zel_module_particlesystem_generators_dm,
     zel_module_particlesystem_generators_nm},
    {"particlesystem.modifiers", zel_module_particlesystem_modifiers_cm, zel_module_particlesystem_modifiers_dm,
     zel_module_particlesystem_modifiers_nm},
    {"test", zel_test::particle_sink_cm, zel_test::particle_sink_dm, zel_test::particle_sink_nm},
};

// All modules made through make() point to the same info, so setting dtime once reaches the whole
// graph.
class graph : public zel_test::registry_graph {
 public:
  zel_module_engine_info info;
  graph() : zel_test::registry_graph(libraries, 3) {}
  // Gives null when the component cannot be created, which the test asserts on before it connects
  // anything.
  zel_module* make(const std::string& module, const std::string& name)
  {
    zel_comp* c = create(module, name);
    if (!c) return nullptr;
    c->module->engine_info = &info;
    return c->module;
  }
};

// The emitter feeds two sinks, one through gravity, wind and size and one directly. Equal pointers
// and timestamps at both show that the modifiers hand the value on, and the array's contents show
// that they changed it in place.
TEST(particlesystem_modifiers_graph, a_chain_passes_the_emitters_value_and_changes_its_array)
{
  graph g;
  g.info.dtime = 0.02f;
  ASSERT_NE(g.make("particlesystems;generators;basic_spray_emitter", "emit"), nullptr);
  ASSERT_NE(g.make("particlesystems;modifiers;basic_gravity", "gravity"), nullptr);
  ASSERT_NE(g.make("particlesystems;modifiers;basic_wind_deformer", "wind"), nullptr);
  ASSERT_NE(g.make("particlesystems;modifiers;size_mult", "size"), nullptr);
  auto* chained = static_cast<zel_test::particle_sink*>(g.make("test;particle_sink", "chained"));
  auto* direct = static_cast<zel_test::particle_sink*>(g.make("test;particle_sink", "direct"));
  // The arguments are the receiving component and its input, then the source and its output; a
  // negative result means the connection failed.
  ASSERT_GE(g.connect("gravity", "in_particlesystem", "emit", "particlesystem"), 0);
  ASSERT_GE(g.connect("wind", "in_particlesystem", "gravity", "particlesystem"), 0);
  ASSERT_GE(g.connect("size", "in_particlesystem", "wind", "particlesystem"), 0);
  ASSERT_GE(g.connect("chained", "in", "size", "particlesystem"), 0);
  ASSERT_GE(g.connect("direct", "in", "emit", "particlesystem"), 0);
  ASSERT_TRUE(g.set("emit", "num_particles", "20"));
  ASSERT_TRUE(g.set("emit", "speed_type", "1"));
  ASSERT_TRUE(g.set("emit", "particle_size_random_weight", "0"));
  ASSERT_TRUE(g.set("wind", "wind", "100,0,0"));
  // Sizes are multiplied by the strength, so 0 gives a result that no emitted size could hide.
  ASSERT_TRUE(g.set("size", "strength", "0"));
  for (int frame = 0; frame < 3; ++frame) g.frame();

  ASSERT_EQ(chained->seen.size(), 3u);
  ASSERT_EQ(direct->seen.size(), 3u);
  EXPECT_FALSE(chained->seen[0].valid) << "the emitter's first run publishes nothing";
  EXPECT_FALSE(direct->seen[0].valid);
  // Checking starts at the second frame because the first is invalid at both ends. The timestamp
  // then equals the frame's index.
  for (int frame = 1; frame < 3; ++frame) {
    ASSERT_TRUE(chained->seen[frame].valid);
    EXPECT_EQ(chained->seen[frame].timestamp, frame);
    EXPECT_EQ(chained->seen[frame].timestamp, direct->seen[frame].timestamp);
    // Compares addresses, not contents: a modifier that copied the array would fail here.
    EXPECT_EQ(chained->seen[frame].particles, direct->seen[frame].particles);
  }
  // The sinks recorded a pointer, so this reads the emitter's live array as the last frame left
  // it, while the graph still exists.
  const zel_particle_array* a = chained->seen[2].particles;
  ASSERT_EQ(a->used, 20u);
  for (uint64_t i = 0; i < a->used; ++i) {
    EXPECT_EQ(a->elements[i].size, 0.0f) << "sized to 0 in place";
    EXPECT_GT(a->elements[i].pos.x, 1.0f) << "blown along x in place";
  }
}

}  // namespace
