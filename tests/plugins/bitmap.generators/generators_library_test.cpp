// The library's entry functions and what each slot says about itself.
#include <gtest/gtest.h>

#include <string>

#include "generator_test_support.h"

using zel_test::str;

// Valid indices run from 0 to 6, so 7 is the first one past the end and ~0ull the largest
// possible. Creating with either must give null, and deleting null must be harmless.
TEST(bitmap_generators_library, counts_seven_and_refuses_other_indices)
{
  EXPECT_EQ(zel_module_bitmap_generators_nm(nullptr), 7u);
  EXPECT_EQ(zel_module_bitmap_generators_cm(7, nullptr), nullptr);
  EXPECT_EQ(zel_module_bitmap_generators_cm(~0ull, nullptr), nullptr);
  zel_module_bitmap_generators_dm(nullptr, 0);
  zel_module* m = zel_module_bitmap_generators_cm(0, nullptr);
  zel_module_bitmap_generators_dm(m, 7);  // ignored: the module stays alive
  // Only this call, with the index the module was created under, releases it. Had the call with 7
  // deleted it, this one would be a second delete.
  zel_module_bitmap_generators_dm(m, 0);
}

TEST(bitmap_generators_library, every_slot_describes_itself)
{
  struct row {
    int slot;
    const char* identifier;
    const char* component_class;
    const char* out_spec;
  };
  // Where a slot answers to two names, its identifier holds both, joined by "||". The registry
  // test further down looks such names up singly.
  const row rows[] = {
      {0, "bitmaps;generators;blob||bitmaps;generators;particles;blob", "bitmap", "bitmap:bitmap"},
      {1, "texture;particles;blob", "texture", "texture:texture"},
      {2, "bitmaps;generators;concentric_circles||bitmaps;generators;particles;concentric_circles", "bitmap",
       "bitmap:bitmap"},
      {3, "texture;particles;concentric_circles", "texture", "texture:texture"},
      {4, "bitmaps;generators;plasma", "bitmap", "bitmap:bitmap"},
      {5, "bitmaps;generators;subplasma", "bitmap", "bitmap:bitmap"},
      {6, "bitmaps;generators;perlin_noise", "bitmap", "bitmap:bitmap"},
  };
  for (const row& r : rows) {
    zel_module* m = zel_module_bitmap_generators_cm((uint64_t)r.slot, nullptr);
    // Stops the test on null, since the next step calls through the pointer.
    ASSERT_NE(m, nullptr) << r.slot;
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), r.identifier) << r.slot;
    EXPECT_EQ(str(info.component_class), r.component_class) << r.slot;
    EXPECT_EQ(str(info.out_param_spec), r.out_spec) << r.slot;
    EXPECT_EQ(info.output, 0);
    EXPECT_FALSE(info.tunnel);
    zel_module_bitmap_generators_dm(m, (uint64_t)r.slot);
  }
}

TEST(bitmap_generators_library, descriptions_and_input_specs)
{
  struct row {
    int slot;
    const char* description;
    const char* in_spec;
  };
  // Adjacent literals join without a separator, so a break may fall inside an option, as between
  // default_controller= and controller_col. The position of an entry in an enum list is its value:
  // 8x8 is 0 and 2048x2048 is 8.
  const char* blob_spec =
      "settings:complex{arms:float,attenuation:float,star_flower:float,angle:float,color:float4?default_controller="
      "controller_col,alpha:enum?no|yes},size:enum?8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024|"
      "2048x2048";
  const char* circles_spec =
      "settings:complex{frequency:float?min=0.0,attenuation:float?default_controller=controller_slider&min=0.0,"
      "color:float4?default_controller=controller_col,alpha:enum?no|yes},size:enum?8x8|16x16|32x32|64x64|128x128|"
      "256x256|512x512|1024x1024|2048x2048";
  // The bitmap slot and the texture slot of a pair must report the same description and inputs;
  // they differ in their outputs, which the test above checks.
  const row rows[] = {
      {0, "Generates blobs,stars or leaf\ndepending on parameters.\nPlay with the params :)", blob_spec},
      {1, "Generates blobs,stars or leaf\ndepending on parameters.\nPlay with the params :)", blob_spec},
      {2, "Generates a texture with concentric circles.", circles_spec},
      {3, "Generates a texture with concentric circles.", circles_spec},
  };
  for (const row& r : rows) {
    zel_module* m = zel_module_bitmap_generators_cm((uint64_t)r.slot, nullptr);
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.description), r.description) << r.slot;
    EXPECT_EQ(str(info.in_param_spec), r.in_spec) << r.slot;
    // The module is used here without a graph or connected inputs, and must still initialise and
    // then report that it can run.
    EXPECT_TRUE(m->init());
    EXPECT_TRUE(m->can_run());
    zel_module_bitmap_generators_dm(m, (uint64_t)r.slot);
  }
}

TEST(bitmap_generators_library, inputs_in_creation_order_with_defaults)
{
  {
    gen_test::generator g(gen_test::blob);
    // Creation order differs from the order in the spec string: size and alpha come third and
    // fourth here but last in the spec. Names and types are matched by position, so both arrays
    // must be changed together.
    const char* names[] = {"arms", "attenuation", "size", "alpha", "color", "star_flower", "angle"};
    const int types[] = {6, 6, 0, 0, 7, 6, 6};
    // An ASSERT rather than an EXPECT, because the loop below indexes params up to 6 and would
    // read past the end of a shorter list.
    ASSERT_EQ(g.in.params.size(), 7u);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(str(g.in.params[i]->name), names[i]);
      EXPECT_EQ(g.in.params[i]->type, types[i]);
    }
    EXPECT_FLOAT_EQ(g.input<ZEL_PARAM_FLOAT>("attenuation")->value_current[0], 0.1f);
    // Entry 4 of the size enum, counted from 0, is 128x128.
    EXPECT_EQ(g.input<ZEL_PARAM_INT>("size")->value_current[0], 4);
    EXPECT_EQ(g.out.params.size(), 1u);
    EXPECT_EQ(str(g.out.params[0]->name), "bitmap");
    EXPECT_TRUE(g.module->loading_done);
    // No frame has run yet, so the bitmap output already has an element to read, but it is empty
    // and not marked valid.
    EXPECT_EQ(g.published().width, 0u);
    EXPECT_FALSE(g.published().valid);
  }
  {
    gen_test::generator g(gen_test::circles);
    // The last input, angle, is created although the spec string for circles does not mention it.
    const char* names[] = {"frequency", "attenuation", "size", "alpha", "color", "angle"};
    ASSERT_EQ(g.in.params.size(), 6u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(str(g.in.params[i]->name), names[i]);
    EXPECT_FLOAT_EQ(g.input<ZEL_PARAM_FLOAT>("frequency")->value_current[0], 1.0f);
    EXPECT_FLOAT_EQ(g.input<ZEL_PARAM_FLOAT>("attenuation")->value_current[0], 2.0f);
    EXPECT_FLOAT_EQ(g.input<ZEL_PARAM_FLOAT4>("color")->value_current[3], 1.0f);
    EXPECT_TRUE(g.module->loading_done);
  }
}

TEST(bitmap_generators_library, the_registry_lists_all_seven)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // Eight names cover seven slots, because slot 0 is looked up under both of its identifiers.
  for (const char* id : {"bitmaps;generators;blob", "bitmaps;generators;particles;blob", "texture;particles;blob",
                         "bitmaps;generators;concentric_circles", "texture;particles;concentric_circles",
                         "bitmaps;generators;plasma", "bitmaps;generators;subplasma",
                         "bitmaps;generators;perlin_noise"})
    EXPECT_TRUE(registry->find(zel_string(id))) << id;
  // The checks above are EXPECTs, so a missing name does not skip this release of the registry.
  zel_module_list_factory_destroy(registry);
}
