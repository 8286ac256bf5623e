// The texture library's entry functions and its place in the registry.
#include <gtest/gtest.h>

#include <memory>

#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "zel_builtin_modules.h"

namespace {

std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

TEST(texture_library, counts_twenty_slots_whatever_the_environment)
{
  EXPECT_EQ(zel_module_texture_nm(nullptr), 20u);
  zel_engine_environment environment;
  environment.entries.push_back(zel_string("/somewhere/plugin-config/"));
  EXPECT_EQ(zel_module_texture_nm(&environment), 20u);
}

TEST(texture_library, creates_nothing_past_the_last_slot)
{
  EXPECT_EQ(zel_module_texture_cm(20, nullptr), nullptr);
  EXPECT_EQ(zel_module_texture_cm(1000, nullptr), nullptr);
  // The destroy function leaves a module alone when the index is out of range (or null).
  std::unique_ptr<zel_module> survivor(zel_module_texture_cm(14, nullptr));
  ASSERT_NE(survivor, nullptr);
  zel_module_texture_dm(survivor.get(), 20);
  zel_module_texture_dm(nullptr, 14);
  zel_module_info info;
  survivor->module_info(&info);  // still alive
  EXPECT_EQ(str(info.identifier), "system;visual_fader");
}

TEST(texture_library, slot_fourteen_is_the_visual_fader)
{
  zel_module* fader = zel_module_texture_cm(14, nullptr);
  ASSERT_NE(fader, nullptr);
  zel_module_info info;
  EXPECT_FALSE(fader->loading_done);
  fader->module_info(&info);
  EXPECT_EQ(str(info.identifier), "system;visual_fader");
  EXPECT_EQ(str(info.component_class), "system");
  EXPECT_EQ(str(info.description), "");
  EXPECT_EQ(str(info.in_param_spec), "texture_a_in:texture,texture_b_in:texture,fade_pos_in:float");
  EXPECT_EQ(str(info.out_param_spec), "texture_a_out:texture,texture_b_out:texture,fade_pos_out:float");
  EXPECT_FALSE(info.tunnel);
  EXPECT_EQ(info.output, 0);
  // Loaded as soon as it has described itself: a fader state never waits for it.
  EXPECT_TRUE(fader->loading_done);
  EXPECT_TRUE(fader->can_run());
  zel_module_texture_dm(fader, 14);
}

TEST(texture_library, slots_not_built_yet_stand_aside)
{
  for (uint64_t slot = 0; slot < 20; ++slot) {
    if (slot == 14) continue;
    zel_module* m = zel_module_texture_cm(slot, nullptr);
    ASSERT_NE(m, nullptr) << slot;
    EXPECT_FALSE(m->can_run()) << slot;
    zel_module_texture_dm(m, slot);
  }
}

TEST(texture_library, registry_offers_the_fader_and_silently_leaves_out_the_rest)
{
  testing::internal::CaptureStdout();
  zel_module_list_abs* list = zel_module_list_factory_create();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("returned 0x0"), std::string::npos) << printed;
  zel_module_list* registry = static_cast<zel_module_list*>(list);
  EXPECT_TRUE(registry->find(zel_string("system;visual_fader")));
  EXPECT_FALSE(registry->find(zel_string("texture;loaders;png_tex_load")));
  EXPECT_FALSE(registry->find(zel_string("texture;effects;blur")));
  zel_module_list_factory_destroy(list);
}

}  // namespace
