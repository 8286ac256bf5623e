// The texture library's entry functions and its place in the registry.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "zel_builtin_modules.h"
#include "zel_texture_loaders.h"

namespace {

// Checks the texture library through its plain count, create and destroy functions, then through a
// registry that lists its modules. One table holds the expected self-description of every slot;
// the description test compares it field by field, and the registry test takes its lookup keys
// from it. A module made for a slot is handed back to the destroy function with the same slot
// number. No GL context is set up here, so slots 8 and 15 to 17 are expected to refuse to run. The
// helper below copies by explicit length, which lets the checks compare and print ordinary
// strings.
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
  // Valid slots run from 0 to 19, so 20 is the first index out of range and has to give null.
  EXPECT_EQ(zel_module_texture_cm(20, nullptr), nullptr);
  EXPECT_EQ(zel_module_texture_cm(1000, nullptr), nullptr);
  // The destroy function leaves a module alone when the index is out of range (or null).
  std::unique_ptr<zel_module> survivor(zel_module_texture_cm(14, nullptr));
  ASSERT_NE(survivor, nullptr);
  // If index 20 did destroy the module, the module_info call below would use freed memory and the
  // unique_ptr would delete it a second time.
  zel_module_texture_dm(survivor.get(), 20);
  zel_module_texture_dm(nullptr, 14);
  zel_module_info info;
  survivor->module_info(&info);  // still alive
  EXPECT_EQ(str(info.identifier), "system;visual_fader");
}

// Expected self-description of one slot. Rows are matched by their slot field, never by their
// position, because the table is not in slot order.
struct slot_row {
  uint64_t slot;
  const char* identifier;
  const char* component_class;
  const char* description;
  const char* in_param_spec;
  const char* out_param_spec;
};

// Shared by slots 0 and 1. Line breaks and blanks take part in the comparison, so a changed space
// in the module's text fails the test.
const char* const png_description =
    "Loads a PNG image from\ndisk and outputs a \n - ZELu bitmap \n and\n - texture.\nTexture is only loaded when "
    "used.\nThis is to preserve memory.";
const char* const jpeg_description =
    "Loads a JPEG image from\ndisk and outputs a \n- ZELu bitmap \n and\n - texture.\nTexture is only loaded when "
    "used.\nThis is to preserve memory.";
// Shared by slots 4 and 5, the pair that takes two file names, one for colour and one for alpha.
const char* const jpeg_alpha_description =
    "Loads 2 JPEGs from\ndisk and outputs a \n - ZELu bitmap with alpha\nand\n- texture\nAlpha channel from 2nd "
    "jpeg\nsince jpeg's don't have alpha chan.\nTexture is only loaded when used.\nThis is to preserve memory.";
// Differs from png_description only in the blanks before "and", so the two constants cannot be
// merged.
const char* const cubemap_description =
    "Loads a PNG image from\ndisk and outputs a \n - ZELu bitmap \n   and\n - texture.\nTexture is only loaded when "
    "used.\nThis is to preserve memory.";
// A spec lists name:type pairs separated by commas, and complex{...} nests a further list. The
// choices of an enum are separated by bars and chosen by number from 0, so their order matters as
// much as their spelling: for mag_filter, 0 is nearest and 1 is linear.
const char* const tex_parameters_in =
    "texture_in:texture,parameters:complex{wrap_s:enum?repeat|clamp|clamp_to_edge|clamp_to_border|mirrored_repeat,"
    "wrap_t:enum?repeat|clamp|clamp_to_edge|clamp_to_border|mirrored_repeat,border_color:float4,anisotropic_filtering:"
    "enum?no|yes,min_filter:enum?nearest|linear|nearest_mipmap_nearest|linear_mipmap_nearest|nearest_mipmap_linear|"
    "linear_mipmap_linear,mag_filter:enum?nearest|linear}";

const char* const single_description =
    "This module captures rendering to a texture\n- color buffer RGBA\n- depth buffer 24-bit\n\nEverything you render "
    "connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nVia double-"
    "buffering, this module supports\nfeedback loops - you can use its own texture\nto draw on itself.\nIt supports "
    "floating point textures\nand optional alpha channel.\nDynamic textures can be very useful!";
const char* const color_depth_description =
    "This module captures rendering to a texture\n- color buffer RGBA\n- depth buffer 24-bit\n\nEverything you render "
    "connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nThis module "
    "can also output depth buffer for\nAnother identical module to use (shared depth\nbuffer, or it can (via the "
    "input) use another\nmodule's depth buffer.\nIt supports floating point textures\nand optional alpha channel.\n"
    "Dynamic textures can be very useful!";
const char* const color_description =
    "This module captures rendering to a texture\n- only color buffer\n  thus RGB and optional Alpha\nEverything you "
    "render connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nIt "
    "supports floating point textures andoptional Alpha channel.\nDynamic textures can be very useful!";
// Same text as single_description up to the sentence on floating point textures, where this one
// adds multisampling; slot 17 has the matching multisample option and slot 8 has not.
const char* const render_buffer_description =
    "This module captures rendering to a texture\n- color buffer RGBA\n- depth buffer 24-bit\n\nEverything you render "
    "connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nVia double-"
    "buffering, this module supports\nfeedback loops - you can use its own texture\nto draw on itself.\nIt supports "
    "floating point textures, optional\nAlpha channel and optional multisampling.\nDynamic textures can be very "
    "useful!";

// Covers all twenty slots, each once. A new slot needs a row here, and the count of 20 expected
// above has to grow with it. A changed parameter list in a module has to be repeated here
// character for character, including suffixes such as &nc=1.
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
    {8, "texture;buffers;render_surface_single", "texture", single_description,
     "render_in:render,options:complex{texture_size:enum?2048x2048|1024x1024|512x512|256x256|128x128|64x64|32x32|"
     "16x16|8x8|4x4|VIEWPORT_SIZE|VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2|VIEWPORT_SIZEx4|CUSTOM_SIZE&"
     "nc=1,size_x:float,size_y:float,support_feedback:enum?no|yes,float_texture:enum?no|yes,alpha_channel:enum?no|"
     "yes,clear_color:float4}",
     "texture_out:texture"},
    {13, "texture;effects;blur", "texture", "",
     "glow_source:texture,start_value:float,attenuation:float,texture_size:enum?2048x2048|1024x1024|512x512|256x256|"
     "128x128|64x64|32x32|16x16|8x8|4x4|VIEWPORT_SIZE|VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2,passes:"
     "enum?ONE|TWO",
     "texture_out:texture"},
    {15, "texture;buffers;render_surface_color_depth_buffer", "texture", color_depth_description,
     "render_in:render,depth_buffer:texture,options:complex{texture_size:enum?2048x2048|1024x1024|512x512|256x256|"
     "128x128|64x64|32x32|16x16|8x8|4x4|VIEWPORT_SIZE|VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2|"
     "VIEWPORT_SIZEx4|CUSTOM_SIZE&nc=1,size_x:float,size_y:float,float_texture:enum?no|yes&nc=1,alpha_channel:enum?"
     "no|yes&nc=1}",
     "color_buffer:texture,depth_buffer:texture"},
    {16, "texture;buffers;render_surface_color_buffer", "texture", color_description,
     "render_in:render,options:complex{texture_size:enum?2048x2048|1024x1024|512x512|256x256|128x128|64x64|32x32|"
     "16x16|8x8|4x4|VIEWPORT_SIZE|VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2|VIEWPORT_SIZEx4|CUSTOM_SIZE&"
     "nc=1,size_x:float,size_y:float,float_texture:enum?no|yes&nc=1,alpha_channel:enum?no|yes&nc=1}",
     "color_buffer:texture"},
    {17, "texture;buffers;render_buffer", "texture", render_buffer_description,
     "render_in:render,options:complex{texture_size:enum?2048x2048|1024x1024|512x512|256x256|128x128|64x64|32x32|"
     "16x16|8x8|4x4|VIEWPORT_SIZE|VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2|VIEWPORT_SIZEx4|CUSTOM_SIZE&"
     "nc=1,size_x:float,size_y:float,float_texture:enum?no|yes&nc=1,alpha_channel:enum?no|yes&nc=1,multisample:enum?"
     "no|yes,clear_color:float4}",
     "texture_out:texture"},
    {19, "texture;capture;screenshot_hires", "texture", "",
     "render_in:render,start_capture:enum?NO|YES,parameters:complex{image_width:float?nc=1,image_height:float?nc=1},"
     "fov:float",
     "render_out:render"},
};

TEST(texture_library, every_built_slot_describes_itself_as_written)
{
  for (const slot_row& r : built_slots) {
    // A null environment is enough to create any slot. The slot number goes into each failure
    // message, since one loop covers the whole table.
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
    // The render surfaces need framebuffer objects, which a process without GL lacks.
    const bool surface = r.slot == 8 || (r.slot >= 15 && r.slot <= 17);
    // can_run may print why it refuses, so its output is captured and dropped to keep the test log
    // short.
    testing::internal::CaptureStdout();
    EXPECT_EQ(m->can_run(), !surface) << r.slot;
    testing::internal::GetCapturedStdout();
    // Destroyed through the library with the slot it was made for, which is how the destroy
    // function knows the index is in range.
    zel_module_texture_dm(m, r.slot);
  }
}

TEST(texture_library, slot_pairs_make_one_class_told_apart_by_the_lowest_bit)
{
  // Slots 0, 2 and 4 are the bitmap variants, and the slot after each is the texture variant. For
  // slots 2 and 3 both objects have the same dynamic type, with output_mode 0 for the first and 1
  // for the second.
  for (uint64_t even : {0u, 2u, 4u}) {
    zel_module* a = zel_module_texture_cm(even, nullptr);
    zel_module* b = zel_module_texture_cm(even + 1, nullptr);
    // typeid on the dereferenced pointers gives the dynamic class of each module; on the pointers
    // themselves it would compare equal for any two modules.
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
  // Has to be checked before module_info is called, because that call is what turns the flag on.
  EXPECT_FALSE(fader->loading_done);
  fader->module_info(&info);
  // Loaded as soon as it has described itself: a fader state never waits for it.
  EXPECT_TRUE(fader->loading_done);
  zel_module_texture_dm(fader, 14);
}

// Without a GL context there are no framebuffer objects: the four render surfaces say so and are
// left out; every other module is listed.
TEST(texture_library, registry_offers_every_module_that_needs_no_framebuffer_objects)
{
  // The capture has to surround the creation of the list, since the messages checked below are
  // printed while it is being built.
  testing::internal::CaptureStdout();
  zel_module_list_abs* list = zel_module_list_factory_create();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("returned 0x0"), std::string::npos) << printed;
  // The message shows that the render surfaces were tried and turned down for the missing
  // extension, and not simply overlooked.
  EXPECT_NE(printed.find("GLEW_EXT_framebuffer_object missing"), std::string::npos) << printed;
  // find is called on the concrete list type, while the factory hands out and takes back the
  // abstract one, so the original pointer is kept for the destroy call.
  zel_module_list* registry = static_cast<zel_module_list*>(list);
  for (const slot_row& r : built_slots) {
    // The same four slots that refuse can_run in the description test; their absence is checked
    // separately below.
    if (r.slot == 8 || (r.slot >= 15 && r.slot <= 17)) continue;
    // "||" separates aliases; each is a key of its own.
    std::string aliases = r.identifier;
    // Each pass cuts off one alias. For slot 18 the first "||" is at 29, so the key is the first
    // 29 characters and the rest starts at 31; the second pass finds no separator, takes the whole
    // remainder and ends the loop. The body sets end before the step expression reads it.
    for (size_t end; !aliases.empty(); aliases = end == std::string::npos ? "" : aliases.substr(end + 2)) {
      end = aliases.find("||");
      const std::string key = aliases.substr(0, end);
      EXPECT_TRUE(registry->find(zel_string(key.c_str()))) << key;
    }
  }
  // Keys of slots 8, 15, 16 and 17, written out because the loop above skips them. If a surface
  // slot is added, both places and the condition in the description test have to follow.
  for (const char* missing : {"texture;buffers;render_surface_single",
                              "texture;buffers;render_surface_color_depth_buffer",
                              "texture;buffers;render_surface_color_buffer", "texture;buffers;render_buffer"})
    EXPECT_FALSE(registry->find(zel_string(missing))) << missing;
  // The list is released through the factory that made it, after the last lookup.
  zel_module_list_factory_destroy(list);
}

}  // namespace
