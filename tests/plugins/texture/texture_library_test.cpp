// The texture library's entry functions and its place in the registry.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "zel_builtin_modules.h"
#include "zel_texture_loaders.h"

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

struct slot_row {
  uint64_t slot;
  const char* identifier;
  const char* component_class;
  const char* description;
  const char* in_param_spec;
  const char* out_param_spec;
};

const char* const png_description =
    "Loads a PNG image from\ndisk and outputs a \n - ZELu bitmap \n and\n - texture.\nTexture is only loaded when "
    "used.\nThis is to preserve memory.";
const char* const jpeg_description =
    "Loads a JPEG image from\ndisk and outputs a \n- ZELu bitmap \n and\n - texture.\nTexture is only loaded when "
    "used.\nThis is to preserve memory.";
const char* const jpeg_alpha_description =
    "Loads 2 JPEGs from\ndisk and outputs a \n - ZELu bitmap with alpha\nand\n- texture\nAlpha channel from 2nd "
    "jpeg\nsince jpeg's don't have alpha chan.\nTexture is only loaded when used.\nThis is to preserve memory.";
const char* const cubemap_description =
    "Loads a PNG image from\ndisk and outputs a \n - ZELu bitmap \n   and\n - texture.\nTexture is only loaded when "
    "used.\nThis is to preserve memory.";
const char* const tex_parameters_in =
    "texture_in:texture,parameters:complex{wrap_s:enum?repeat|clamp|clamp_to_edge|clamp_to_border|mirrored_repeat,"
    "wrap_t:enum?repeat|clamp|clamp_to_edge|clamp_to_border|mirrored_repeat,border_color:float4,anisotropic_filtering:"
    "enum?no|yes,min_filter:enum?nearest|linear|nearest_mipmap_nearest|linear_mipmap_nearest|nearest_mipmap_linear|"
    "linear_mipmap_linear,mag_filter:enum?nearest|linear}";

const slot_row built_slots[] = {
    {0, "bitmaps;loaders;png_bitm_load", "bitmap", png_description, "filename:resource,reload:enum?no|yes",
     "texture:texture,bitmap:bitmap"},
    {1, "texture;loaders;png_tex_load", "texture", png_description, "filename:resource,reload:enum?no|yes",
     "texture:texture,bitmap:bitmap"},
    {2, "bitmaps;loaders;jpeg_bitm_load", "bitmap", jpeg_description, "filename:resource",
     "texture:texture,bitmap:bitmap"},
    {3, "texture;loaders;jpeg_tex_load", "texture", jpeg_description, "filename:resource",
     "texture:texture,bitmap:bitmap"},
    {4, "bitmaps;loaders;jpeg_bitm_load_alpha", "bitmap", jpeg_alpha_description,
     "filename_rgb:resource,filename_alpha:resource", "texture:texture,bitmap:bitmap"},
    {5, "texture;loaders;jpeg_tex_load_alpha", "texture", jpeg_alpha_description,
     "filename_rgb:resource,filename_alpha:resource", "texture:texture,bitmap:bitmap"},
    {6, "texture;loaders;bitmap2texture", "texture", "", "bitmap:bitmap,mipmaps:enum?yes|no", "texture:texture"},
    {7, "texture;loaders;png_cubemap_load", "texture", cubemap_description, "filename:resource,reload:enum?no|yes",
     "texture:texture"},
    {9, "texture;modifiers;translate", "texture", "", "translation_vector:float3,texture_in:texture",
     "texture_translate_out:texture"},
    {10, "texture;modifiers;scale", "texture", "", "scale_vector:float3,texture_in:texture",
     "texture_scale_out:texture"},
    {11, "texture;modifiers;rotate", "texture", "", "texture_in:texture,rotation_angle:float,rotation_axis:float3",
     "texture_rotate_out:texture"},
    {12, "texture;modifiers;tex_parameters", "texture", "", tex_parameters_in, "texture_rotate_out:texture"},
    {14, "system;visual_fader", "system", "", "texture_a_in:texture,texture_b_in:texture,fade_pos_in:float",
     "texture_a_out:texture,texture_b_out:texture,fade_pos_out:float"},
    {18, "texture;dummies;texture_dummy||dummies;texture_dummy", "texture", "", "texture_in:texture",
     "texture_out:texture"},
};

const uint64_t stand_in_slots[] = {8, 13, 15, 16, 17, 19};

TEST(texture_library, every_built_slot_describes_itself_as_written)
{
  for (const slot_row& r : built_slots) {
    zel_module* m = zel_module_texture_cm(r.slot, nullptr);
    ASSERT_NE(m, nullptr) << r.slot;
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), r.identifier) << r.slot;
    EXPECT_EQ(str(info.component_class), r.component_class) << r.slot;
    EXPECT_EQ(str(info.description), r.description) << r.slot;
    EXPECT_EQ(str(info.in_param_spec), r.in_param_spec) << r.slot;
    EXPECT_EQ(str(info.out_param_spec), r.out_param_spec) << r.slot;
    EXPECT_FALSE(info.tunnel);
    EXPECT_EQ(info.output, 0);
    EXPECT_TRUE(m->can_run()) << r.slot;
    zel_module_texture_dm(m, r.slot);
  }
}

TEST(texture_library, slot_pairs_make_one_class_told_apart_by_the_lowest_bit)
{
  for (uint64_t even : {0u, 2u, 4u}) {
    zel_module* a = zel_module_texture_cm(even, nullptr);
    zel_module* b = zel_module_texture_cm(even + 1, nullptr);
    EXPECT_EQ(typeid(*a), typeid(*b));
    EXPECT_EQ(static_cast<zel_texture_file_loader*>(a)->output_mode, 0);
    EXPECT_EQ(static_cast<zel_texture_file_loader*>(b)->output_mode, 1);
    zel_module_texture_dm(a, even);
    zel_module_texture_dm(b, even + 1);
  }
}

TEST(texture_library, slot_fourteen_is_the_visual_fader)
{
  zel_module* fader = zel_module_texture_cm(14, nullptr);
  ASSERT_NE(fader, nullptr);
  zel_module_info info;
  EXPECT_FALSE(fader->loading_done);
  fader->module_info(&info);
  // Loaded as soon as it has described itself: a fader state never waits for it.
  EXPECT_TRUE(fader->loading_done);
  zel_module_texture_dm(fader, 14);
}

TEST(texture_library, slots_not_built_yet_stand_aside)
{
  for (uint64_t slot : stand_in_slots) {
    zel_module* m = zel_module_texture_cm(slot, nullptr);
    ASSERT_NE(m, nullptr) << slot;
    EXPECT_FALSE(m->can_run()) << slot;
    zel_module_texture_dm(m, slot);
  }
}

TEST(texture_library, registry_offers_the_built_modules_and_silently_leaves_out_the_rest)
{
  testing::internal::CaptureStdout();
  zel_module_list_abs* list = zel_module_list_factory_create();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("returned 0x0"), std::string::npos) << printed;
  zel_module_list* registry = static_cast<zel_module_list*>(list);
  for (const slot_row& r : built_slots) {
    // "||" separates aliases; each is a key of its own.
    std::string aliases = r.identifier;
    for (size_t end; !aliases.empty(); aliases = end == std::string::npos ? "" : aliases.substr(end + 2)) {
      end = aliases.find("||");
      const std::string key = aliases.substr(0, end);
      EXPECT_TRUE(registry->find(zel_string(key.c_str()))) << key;
    }
  }
  for (const char* missing : {"texture;buffers;render_surface_single", "texture;effects;blur",
                              "texture;buffers;render_surface_color_depth_buffer",
                              "texture;buffers;render_surface_color_buffer", "texture;buffers;render_buffer",
                              "texture;capture;screenshot_hires"})
    EXPECT_FALSE(registry->find(zel_string(missing))) << missing;
  zel_module_list_factory_destroy(list);
}

}  // namespace
