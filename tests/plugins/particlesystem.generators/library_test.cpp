// The library's entry functions, what each emitter says of itself, and its parameters in the
// order they are made, with their first values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generators_test_support.h"
#include "zel_builtin_modules.h"

using namespace generators_test;
using zel_test::str;

namespace {

// Checks the plugin library from outside: how modules are created and destroyed by index, what
// each emitter reports through its info, and that the registry finds both by identifier. The
// table-driven parts build a fresh emitter per index and compare it with expected rows, so index 0
// means the point spray and index 1 the mesh spray throughout. No case here calls run; each looks
// at an emitter as it stands after setup. A changed identifier, parameter spec or parameter order
// has to be changed in the tables as well.
TEST(particlesystem_generators_library, counts_two_and_creates_nothing_past_them)
{
  EXPECT_EQ(zel_module_particlesystem_generators_nm(nullptr), 2u);
  EXPECT_EQ(zel_module_particlesystem_generators_cm(2, nullptr), nullptr);
  EXPECT_EQ(zel_module_particlesystem_generators_cm(1000, nullptr), nullptr);
  zel_module* m = zel_module_particlesystem_generators_cm(0, nullptr);
  ASSERT_NE(m, nullptr);
  zel_module_particlesystem_generators_dm(m, 2);  // out of range: left alone
  zel_module_particlesystem_generators_dm(nullptr, 0);
  zel_module_info info;
  // Uses the module after the out-of-range destroy, which must have left it alive; only the
  // matching index 0 below ends its life.
  m->module_info(&info);
  zel_module_particlesystem_generators_dm(m, 0);
}

struct description {
  uint64_t index;
  const char* identifier;
  const char* text;
  const char* in_spec;
};

TEST(particlesystem_generators_library, describe_themselves_in_their_own_words)
{
  // Neighbouring literals are joined with nothing between them, so a break inside a word such as
  // particle_size_base leaves no trace, while a stray space at a break would fail the comparison.
  const description table[] = {
      {0, "particlesystems;generators;basic_spray_emitter",
       "Generates a particlesystem emitting\nfrom one point/vertex.\nWith num_particles you set how many\nparticles "
       "you want. Default is 100,\nbut you usually want a lot more.",
       "num_particles:float?nc=1,particles_per_second:float,spatial:complex{emitter_position:float3,speed:complex{"
       "speed_x:float,speed_y:float,speed_z:float},speed_type:enum?random_balanced|directional,size:complex{particle_"
       "size_base:float,particle_size_random_weight:float},time_source:enum?sequencer|real,particle_rotation_dir:"
       "quaternion,enable_rotation:enum?true|false},appearance:complex{color:float4?default_controller=controller_"
       "col,time:complex{particle_lifetime_base:float,particle_lifetime_random_weight:float}}"},
      {1, "particlesystems;generators;particles_mesh_spray",
       "Uses the vertices of a mesh \nas origins to spray particles.\nThe locations can be picked randomly or\nin "
       "sequence.\n",
       "mesh_in:mesh,num_particles:float,particles_per_second:float,mesh_properties:complex{pick_type:enum?"
       "sequential|random,center:float3,spread:float3,random_deviation:float3},spatial:complex{speed_type:enum?"
       "random_balanced|directional|mesh_beam,speed_multiplier:float,speed_random_value:float,speed:complex{speed_x:"
       "float,speed_y:float,speed_z:float},add_vector:float3,size:complex{particle_size_base:float,particle_size_"
       "random_weight:float}},appearance:complex{color:float4?default_controller=controller_col,time:complex{"
       "particle_lifetime_base:float,particle_lifetime_random_weight:float,initial_lifetime_random:enum?no|yes},"
       "time_source:enum?sequencer|real}"},
  };
  for (const description& d : table) {
    emitter e(d.index);
    const zel_module_info& info = e.driver.info;
    EXPECT_EQ(str(info.identifier), d.identifier);
    EXPECT_EQ(str(info.description), d.text);
    EXPECT_EQ(str(info.in_param_spec), d.in_spec);
    EXPECT_EQ(str(info.out_param_spec), "particlesystem:particlesystem");
    EXPECT_EQ(str(info.component_class), "particlesystem");
    EXPECT_TRUE(e.driver.module->loading_done);
    ASSERT_EQ(e.driver.out.params.size(), 1u);
    EXPECT_EQ(e.driver.out.params[0]->type, ZEL_PARAM_PARTICLESYSTEM);
    EXPECT_FALSE(e.published());
  }
}

// Row for one input parameter. Only the numbers listed in first are compared, so a row may give
// fewer than the parameter holds; mesh_in gives none.
struct declared {
  const char* name;
  int type;
  std::vector<float> first;  // empty: no value written
};

// Walks the emitter's input list and the expected rows side by side, so a parameter made in a
// different place fails even if its name and type exist. Equal sizes are asserted first because
// the loop indexes both lists. Each parameter must also be neither required nor critical.
void expect_declared(uint64_t index, const std::vector<declared>& expected)
{
  emitter e(index);
  zel_module_param_list& in = e.driver.in;
  ASSERT_EQ(in.params.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    zel_module_param_abs* p = in.params[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(str(p->name), expected[i].name);
    EXPECT_EQ(p->type, expected[i].type);
    EXPECT_FALSE(p->required);
    EXPECT_FALSE(p->critical);
    for (size_t k = 0; k < expected[i].first.size(); ++k) {
      float v = 0;
      // Picks the cast from the type the parameter reports, not from the expected one, so a wrong
      // row gives a failed comparison and not a read through the wrong class. A type without a
      // case leaves v at 0.
      switch (p->type) {
        case ZEL_PARAM_INT: v = (float)static_cast<zel_module_param_int*>(p)->value_suggestion[k]; break;
        case ZEL_PARAM_FLOAT: v = static_cast<zel_module_param_float*>(p)->value_suggestion[k]; break;
        case ZEL_PARAM_FLOAT3: v = static_cast<zel_module_param_float3*>(p)->value_suggestion[k]; break;
        case ZEL_PARAM_FLOAT4: v = static_cast<zel_module_param_float4*>(p)->value_suggestion[k]; break;
        case ZEL_PARAM_QUATERNION: v = static_cast<zel_module_param_quaternion*>(p)->value_suggestion[k]; break;
      }
      EXPECT_EQ(v, expected[i].first[k]) << k;
    }
  }
}

TEST(particlesystem_generators_library, basic_spray_parameters_in_order)
{
  // Order of creation, which differs from the order in the parameter spec: the spec starts with
  // num_particles, this list with emitter_position. Enums are integers counting from the first
  // choice, so speed_type 0 is random_balanced. The rotation default {0, 0, 0, 1} is the
  // quaternion for no turn.
  expect_declared(0, {{"emitter_position", ZEL_PARAM_FLOAT3, {0, 0, 0}},
                      {"speed_x", ZEL_PARAM_FLOAT, {1}},
                      {"speed_y", ZEL_PARAM_FLOAT, {1}},
                      {"speed_z", ZEL_PARAM_FLOAT, {1}},
                      {"speed_type", ZEL_PARAM_INT, {0}},
                      {"time_source", ZEL_PARAM_INT, {0}},
                      {"color", ZEL_PARAM_FLOAT4, {1, 1, 1, 1}},
                      {"particles_per_second", ZEL_PARAM_FLOAT, {-1}},
                      {"num_particles", ZEL_PARAM_FLOAT, {100}},
                      {"particle_size_base", ZEL_PARAM_FLOAT, {0.1f}},
                      {"particle_size_random_weight", ZEL_PARAM_FLOAT, {0.01f}},
                      {"particle_lifetime_base", ZEL_PARAM_FLOAT, {2}},
                      {"particle_lifetime_random_weight", ZEL_PARAM_FLOAT, {1}},
                      {"particle_rotation_dir", ZEL_PARAM_QUATERNION, {0, 0, 0, 1}}});
}

TEST(particlesystem_generators_library, mesh_spray_parameters_in_order)
{
  // initial_lifetime_random starts at 1, the second choice (yes), so an untouched emitter gives
  // its particles random ages in the layout run; the mesh tests set it to 0 when they need slots
  // that die at once.
  expect_declared(1, {{"mesh_in", ZEL_PARAM_MESH, {}},
                      {"center", ZEL_PARAM_FLOAT3, {0, 0, 0}},
                      {"spread", ZEL_PARAM_FLOAT3, {1, 1, 1}},
                      {"add_vector", ZEL_PARAM_FLOAT3, {0, 0, 0}},
                      {"random_deviation", ZEL_PARAM_FLOAT3, {0, 0, 0}},
                      {"time_source", ZEL_PARAM_INT, {0}},
                      {"speed_multiplier", ZEL_PARAM_FLOAT, {1}},
                      {"speed_random_value", ZEL_PARAM_FLOAT, {0}},
                      {"speed_x", ZEL_PARAM_FLOAT, {1}},
                      {"speed_y", ZEL_PARAM_FLOAT, {1}},
                      {"speed_z", ZEL_PARAM_FLOAT, {1}},
                      {"speed_type", ZEL_PARAM_INT, {0}},
                      {"pick_type", ZEL_PARAM_INT, {0}},
                      {"particles_per_second", ZEL_PARAM_FLOAT, {-1}},
                      {"color", ZEL_PARAM_FLOAT4, {1, 1, 1, 1}},
                      {"num_particles", ZEL_PARAM_FLOAT, {100}},
                      {"particle_size_base", ZEL_PARAM_FLOAT, {0.1f}},
                      {"particle_size_random_weight", ZEL_PARAM_FLOAT, {0.01f}},
                      {"particle_lifetime_base", ZEL_PARAM_FLOAT, {2}},
                      {"particle_lifetime_random_weight", ZEL_PARAM_FLOAT, {1}},
                      {"initial_lifetime_random", ZEL_PARAM_INT, {1}}});
}

TEST(particlesystem_generators_library, the_registry_offers_both_emitters)
{
  zel_module_list_abs* list = zel_module_list_factory_create();
  // EXPECT and not ASSERT, so a missing emitter still lets the list be handed back below.
  EXPECT_TRUE(list->find(zel_string("particlesystems;generators;basic_spray_emitter")));
  EXPECT_TRUE(list->find(zel_string("particlesystems;generators;particles_mesh_spray")));
  zel_module_list_factory_destroy(list);
}

}  // namespace
