// The library's entry functions, what each modifier says of itself, its parameters in the order
// they are made, and the pass-through that all six share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "modifiers_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_particlesystem_modifiers.h"

using namespace modifiers_test;
using zel_test::str;

namespace {

// The valid indices are 0 to 5. Creating with 6, the first one past the end, must give null, just
// as a far larger index does.
TEST(particlesystem_modifiers_library, counts_six_and_creates_nothing_past_them)
{
  EXPECT_EQ(zel_module_particlesystem_modifiers_nm(nullptr), 6u);
  EXPECT_EQ(zel_module_particlesystem_modifiers_cm(6, nullptr), nullptr);
  EXPECT_EQ(zel_module_particlesystem_modifiers_cm(99, nullptr), nullptr);
  zel_module* m = zel_module_particlesystem_modifiers_cm(4, nullptr);
  ASSERT_NE(m, nullptr);
  zel_module_particlesystem_modifiers_dm(m, 6);  // out of range: left alone
  zel_module_particlesystem_modifiers_dm(nullptr, 4);
  // The module is released here with its own index. Had the call with index 6 already released it,
  // this would be a second delete.
  zel_module_particlesystem_modifiers_dm(m, 4);
}

// Expected texts for one modifier. They are compared whole, so any change in wording, grouping or
// order of a specification has to be repeated here.
struct description {
  uint64_t index;
  const char* identifier;
  const char* text;
  const char* in_spec;
};

// The noise and multiply modifiers share this specification, although they treat sizes
// differently.
const char* const size_spec = "in_particlesystem:particlesystem,strength:float?min=0,size_type:enum?multiply|add";

TEST(particlesystem_modifiers_library, describe_themselves_in_their_own_words)
{
  // Neighbouring string literals join into one, so the breaks inside names such as time_source are
  // only line wrapping.
  const description table[] = {
      {0, "particlesystems;modifiers;basic_wind_deformer",
       "Applies \"wind\" to particles.\nMoving all particles in one direction.",
       "in_particlesystem:particlesystem,wind:float3"},
      {1, "particlesystems;modifiers;size_noise", "Makes particles randomly differ in size.", size_spec},
      {2, "particlesystems;modifiers;basic_gravity", "",
       "in_particlesystem:particlesystem,basic_parameters:complex{center:float3,amount:float3,friction:float3,time_"
       "source:enum?sequencer|real},mass_calculations:complex{mass_type:enum?individual|uniform,uniform_mass:float}"},
      {3, "particlesystems;modifiers;floor", "Stops particles when they reach either of the walls",
       "in_particlesystem:particlesystem,axis:complex{x:complex{x_floor:enum?no|yes,x_bounce:enum?no|yes,x_loss:"
       "float},y:complex{y_floor:enum?no|yes,y_bounce:enum?no|yes,y_loss:float},z:complex{z_floor:enum?no|yes,z_"
       "bounce:enum?no|yes,z_loss:float},refraction:enum?no|yes,refraction_amount:float3},floor:float3"},
      {4, "particlesystems;modifiers;particle_fluid_deformer", "",
       "in_particlesystem:particlesystem,actor:float3,strength:float,draw_velocity:enum?no|yes"},
      {5, "particlesystems;modifiers;size_mult", "Makes particles differ in size.", size_spec},
  };
  for (const description& d : table) {
    SCOPED_TRACE(d.identifier);
    modifier m(d.index);
    const zel_module_info& info = m.driver.info;
    EXPECT_EQ(str(info.identifier), d.identifier);
    EXPECT_EQ(str(info.description), d.text);
    EXPECT_EQ(str(info.in_param_spec), d.in_spec);
    EXPECT_EQ(str(info.out_param_spec), "particlesystem:particlesystem");
    EXPECT_EQ(str(info.component_class), "particlesystem");
    // Constructing the modifier is enough for this flag to be set; no frame has run yet.
    EXPECT_TRUE(m.driver.module->loading_done);
    ASSERT_EQ(m.driver.out.params.size(), 1u);
    EXPECT_EQ(str(m.driver.out.params[0]->name), "particlesystem");
    EXPECT_EQ(m.driver.out.params[0]->type, ZEL_PARAM_PARTICLESYSTEM);
  }
}

// One expected input. An empty list says that the module declares the input but leaves it without
// a value, and so not valid.
struct declared {
  const char* name;
  int type;
  std::vector<float> first;  // empty: no value written
};

// Compares a module's declared inputs one by one, in order, with the expected list. It works on a
// bare module, so it also has to do the clean-up that ends the module's life.
void expect_declared(uint64_t index, const std::vector<declared>& expected)
{
  // The module's own lists, before the component gives unset inputs their first values.
  zel_module* m = zel_module_particlesystem_modifiers_cm(index, nullptr);
  zel_module_param_list in, out;
  m->declare_params(in, out);
  // Stops the test on a wrong count, since the loop below indexes both lists by position.
  ASSERT_EQ(in.params.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    zel_module_param_abs* p = in.params[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(str(p->name), expected[i].name);
    EXPECT_EQ(p->type, expected[i].type);
    EXPECT_FALSE(p->required);
    EXPECT_FALSE(p->critical);
    // The valid flag has to agree with whether a first value was written: the floor switches start
    // valid at 0, while mass_type starts invalid.
    EXPECT_EQ(p->valid, !expected[i].first.empty());
    for (size_t k = 0; k < expected[i].first.size(); ++k) {
      // Integers are converted to float so that one expected list can serve all three value types.
      // The order of the case labels does not matter, but a new type with first values needs a
      // case, or it would be read as 0.
      float v = 0;
      switch (p->type) {
        case ZEL_PARAM_INT: v = (float)static_cast<zel_module_param_int*>(p)->value_suggestion[k]; break;
        case ZEL_PARAM_FLOAT: v = static_cast<zel_module_param_float*>(p)->value_suggestion[k]; break;
        case ZEL_PARAM_FLOAT3: v = static_cast<zel_module_param_float3*>(p)->value_suggestion[k]; break;
      }
      EXPECT_EQ(v, expected[i].first[k]) << k;
    }
  }
  // on_delete comes before the module is destroyed, since it is a call on the live object.
  m->on_delete();
  zel_module_particlesystem_modifiers_dm(m, index);
}

// The order declared here is separate from the order in the specification texts, so both have to
// be kept up.
TEST(particlesystem_modifiers_library, parameters_in_the_order_they_are_made)
{
  const declared input = {"in_particlesystem", ZEL_PARAM_PARTICLESYSTEM, {}};
  const std::vector<declared> size_params = {
      input, {"strength", ZEL_PARAM_FLOAT, {1}}, {"size_type", ZEL_PARAM_INT, {}}};
  expect_declared(size_mult, size_params);
  expect_declared(size_noise, size_params);
  expect_declared(wind, {input, {"wind", ZEL_PARAM_FLOAT3, {0, 0, 0}}});
  // Gravity makes mass_type first, although its specification starts with center and puts the mass
  // inputs last.
  expect_declared(gravity, {input,
                            {"mass_type", ZEL_PARAM_INT, {}},
                            {"time_source", ZEL_PARAM_INT, {}},
                            {"uniform_mass", ZEL_PARAM_FLOAT, {0.1f}},
                            {"center", ZEL_PARAM_FLOAT3, {0, 0, 0}},
                            {"amount", ZEL_PARAM_FLOAT3, {0, 1, 0}},
                            {"friction", ZEL_PARAM_FLOAT3, {1.5f, 1.5f, 1.5f}}});
  // The floor makes its inputs by kind, with the three switches before the three bounces and
  // losses, while its specification groups them by axis.
  expect_declared(floor_walls, {input,
                                {"x_floor", ZEL_PARAM_INT, {0}},
                                {"y_floor", ZEL_PARAM_INT, {0}},
                                {"z_floor", ZEL_PARAM_INT, {0}},
                                {"x_bounce", ZEL_PARAM_INT, {0}},
                                {"y_bounce", ZEL_PARAM_INT, {0}},
                                {"z_bounce", ZEL_PARAM_INT, {0}},
                                {"x_loss", ZEL_PARAM_FLOAT, {5}},
                                {"y_loss", ZEL_PARAM_FLOAT, {5}},
                                {"z_loss", ZEL_PARAM_FLOAT, {5}},
                                {"refraction", ZEL_PARAM_INT, {0}},
                                {"refraction_amount", ZEL_PARAM_FLOAT3, {0, 0, 0}},
                                {"floor", ZEL_PARAM_FLOAT3, {0, 0, 0}}});
  // The actor has no first value, so a bare module starts with that input invalid; the strength
  // starts at 20.
  expect_declared(fluid, {input,
                          {"actor", ZEL_PARAM_FLOAT3, {}},
                          {"strength", ZEL_PARAM_FLOAT, {20}},
                          {"draw_velocity", ZEL_PARAM_INT, {}}});
}

// A modifier that merely skipped its work would leave the last frame's value standing, and
// consumers would take it for a new one.
TEST(particlesystem_modifiers_library, an_invalid_input_clears_the_output_in_the_same_frame)
{
  for (uint64_t index = 0; index < 6; ++index) {
    SCOPED_TRACE(index);
    modifier m(index);
    particles p(4);
    m.feed(p);
    m.run(0.02f);
    // The output has to be published first, or the check after the cut would prove nothing.
    ASSERT_TRUE(m.published());
    m.cut();
    m.run(0.02f);
    EXPECT_FALSE(m.published());
    // A valid input without a value counts the same.
    modifier fresh(index);
    fresh.input()->valid = true;
    delete[] fresh.input()->value_current;
    // The pointer is nulled after the delete so that the module finds no value, rather than a
    // freed one, behind a flag that says valid.
    fresh.input()->value_current = nullptr;
    // The output is filled by hand, because a fresh module has published nothing and the clearing
    // could not be seen.
    fresh.output()->set(p.value(), 0);
    fresh.run(0.02f);
    EXPECT_FALSE(fresh.published());
  }
}

// The same modifier runs three times with a changing timestamp, so a value kept from an earlier
// frame would be caught.
TEST(particlesystem_modifiers_library, a_valid_input_goes_on_with_the_same_timestamp_and_array)
{
  for (uint64_t index = 0; index < 6; ++index) {
    SCOPED_TRACE(index);
    modifier m(index);
    particles p(4);
    for (int32_t stamp : {3, 4, 9}) {
      p.timestamp = stamp;
      m.feed(p);
      m.run(0.02f);
      ASSERT_TRUE(m.published());
      EXPECT_TRUE(m.output()->locally_set);
      EXPECT_EQ(m.output()->value_current[0].timestamp, stamp);
      // The output must point to the very array that was fed in, since the modifiers work in
      // place.
      EXPECT_EQ(m.output()->value_current[0].particles, &p.array);
      // The suggestion has to carry the same stamp and array as the current value; updating one
      // without the other fails here.
      EXPECT_EQ(m.output()->value_suggestion[0].timestamp, stamp);
      EXPECT_EQ(m.output()->value_suggestion[0].particles, &p.array);
    }
  }
}

// With no particles there is nothing to scatter, so neither random source may move and no pool may
// be filled. Otherwise an empty frame would shift the random values of later ones.
TEST(particlesystem_modifiers_library, an_empty_array_passes_unchanged_and_draws_nothing)
{
  for (uint64_t index = 0; index < 6; ++index) {
    SCOPED_TRACE(index);
    modifier m(index);
    particles p(0);
    // Both names are set on every modifier, although wind and y_floor each belong to just one of
    // them.
    m.set("wind", {1, 1, 1});
    m.set("y_floor", {1});
    m.feed(p);
    std::srand(11);
    const int first = std::rand();
    // Seeding again puts rand() back before its first value. If the run drew one, the next call
    // would give the second value instead of first.
    std::srand(11);
    mt_state before{};
    // The size noise has a generator of its own that the rand() check cannot see, so its whole
    // state is copied by value before the run.
    if (index == size_noise) before = *m.as<module_particlesystem_modifier_size_noise>()->random;
    m.run(0.02f);
    ASSERT_TRUE(m.published());
    EXPECT_EQ(m.output()->value_current[0].particles, &p.array);
    EXPECT_EQ(p.array.used, 0u);
    EXPECT_EQ(std::rand(), first) << "rand() was not called";
    if (index == size_noise) {
      const mt_state& after = *m.as<module_particlesystem_modifier_size_noise>()->random;
      // The remaining count and the state words are both compared, because a draw may change only
      // the count.
      EXPECT_EQ(after.remaining, before.remaining);
      EXPECT_EQ(0, std::memcmp(after.words, before.words, sizeof after.words));
      EXPECT_EQ(m.as<module_particlesystem_modifier_size_noise>()->pool.used, 0u);
    }
    if (index == floor_walls) {
      EXPECT_EQ(m.as<module_particlesystem_modifier_floor>()->pool.used, 0u);
    }
  }
}

// Looks the modifiers up by identifier in the full module list, so it fails if the library is not
// registered there, even when its entry functions work.
TEST(particlesystem_modifiers_library, the_registry_offers_all_six)
{
  zel_module_list_abs* list = zel_module_list_factory_create();
  for (const char* id :
       {"particlesystems;modifiers;basic_wind_deformer", "particlesystems;modifiers;size_noise",
        "particlesystems;modifiers;basic_gravity", "particlesystems;modifiers;floor",
        "particlesystems;modifiers;particle_fluid_deformer", "particlesystems;modifiers;size_mult"})
    EXPECT_TRUE(list->find(zel_string(id))) << id;
  zel_module_list_factory_destroy(list);
}

}  // namespace
