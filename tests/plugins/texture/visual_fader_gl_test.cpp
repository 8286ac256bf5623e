// The visual fader on a real GL context: its built-in textures, and how it hands the player's
// textures and fade position to the fader state's graph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_visual_fader.h"

namespace {

// The length comes from size(), not from a terminator, so the comparisons cover the whole name.
std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

// Searches front to back and returns the first match, or null for an unknown name. The casts in
// SetUp keep a null as null, so a renamed parameter shows up there as a null pointer.
zel_module_param_abs* by_name(zel_module_param_list& list, const char* name)
{
  for (uint64_t i = 0; i < list.params.used; ++i)
    if (str(list.params.elements[i]->name) == name) return list.params.elements[i];
  return nullptr;
}

// Builds the fader by its index among the built-in texture modules, lets it fill both parameter
// lists, then keeps typed pointers into them. Tests play the engine's part: they write info and
// the inputs, pull one output through output(), and read the results from the output parameters.
class visual_fader_test : public zel_gl_test {
 protected:
  void SetUp() override
  {
    // The context has to exist before the module, because the fader's built-in textures are GL
    // objects that are already uploaded when SetUp ends.
    zel_gl_test::SetUp();
    fader = static_cast<module_texture_visual_fader*>(zel_module_texture_cm(14, nullptr));
    // A fatal assertion leaves SetUp at once, so the lines below never use a null fader.
    ASSERT_NE(fader, nullptr);
    // The fader holds a pointer to the fixture's own info, so a test moves the clock just by
    // writing info.real_vtime before a pull.
    fader->engine_info = &info;
    fader->declare_params(in, out);
    zel_module_info description;
    fader->module_info(&description);
    // The lookups work only after declare_params has filled the lists. Each static_cast trusts the
    // name to stand for the right type; the first test checks the input types.
    texture_a_in = static_cast<zel_module_param_texture*>(by_name(in, "texture_a_in"));
    texture_b_in = static_cast<zel_module_param_texture*>(by_name(in, "texture_b_in"));
    from_engine = static_cast<zel_module_param_float*>(by_name(in, "fade_pos_from_engine"));
    fade_in = static_cast<zel_module_param_float*>(by_name(in, "fade_pos_in"));
    fade_out = static_cast<zel_module_param_float*>(by_name(out, "fade_pos_out"));
    texture_a_out = static_cast<zel_module_param_texture*>(by_name(out, "texture_a_out"));
    texture_b_out = static_cast<zel_module_param_texture*>(by_name(out, "texture_b_out"));
  }
  void TearDown() override
  {
    // The module goes before the rig's context does, since its textures live in that context.
    zel_module_texture_dm(fader, 14);
    zel_gl_test::TearDown();
  }

  float fade_position() const { return fade_out->value_current[0]; }

  zel_module_engine_info info;
  module_texture_visual_fader* fader = nullptr;
  zel_module_param_list in, out;
  zel_module_param_texture* texture_a_in = nullptr;
  zel_module_param_texture* texture_b_in = nullptr;
  zel_module_param_float* from_engine = nullptr;
  zel_module_param_float* fade_in = nullptr;
  zel_module_param_float* fade_out = nullptr;
  zel_module_param_texture* texture_a_out = nullptr;
  zel_module_param_texture* texture_b_out = nullptr;
};

TEST_F(visual_fader_test, declares_its_parameters_in_order)
{
  const char* inputs[] = {"texture_a_in", "texture_b_in", "fade_pos_from_engine", "fade_pos_in"};
  const int input_types[] = {ZEL_PARAM_TEXTURE, ZEL_PARAM_TEXTURE, ZEL_PARAM_FLOAT, ZEL_PARAM_FLOAT};
  // Fatal, because the loop below indexes four elements.
  ASSERT_EQ(in.params.used, 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(str(in.params.elements[i]->name), inputs[i]);
    EXPECT_EQ(in.params.elements[i]->type, input_types[i]);
    EXPECT_FALSE(in.params.elements[i]->required);
  }
  const char* outputs[] = {"fade_pos_out", "texture_a_out", "texture_b_out"};
  ASSERT_EQ(out.params.used, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(str(out.params.elements[i]->name), outputs[i]);
  // The position already holds a valid 0 before any output has been pulled.
  EXPECT_TRUE(fade_out->valid);
  EXPECT_EQ(fade_position(), 0.0f);
  // Inputs are left without values; the component graph zeroes the float ones.
  EXPECT_EQ(from_engine->value_current, nullptr);
  EXPECT_EQ(fade_in->value_current, nullptr);
}

TEST_F(visual_fader_test, built_in_textures_are_two_checkerboards)
{
  ASSERT_TRUE(texture_a_out->valid);
  ASSERT_TRUE(texture_b_out->valid);
  EXPECT_EQ(texture_a_out->value_current[0], fader->builtin_a());
  EXPECT_EQ(texture_b_out->value_current[0], fader->builtin_b());
  // Uploaded rows last first: GL's row 0 is the bitmap's row 1.
  const std::vector<unsigned char> a = zel_gl_read_texture(GL_TEXTURE_2D, fader->builtin_a()->texture_info->gl_name,
                                                           GL_TEXTURE_2D, GL_RGBA);
  // Four RGBA texels, GL's row 0 first: black, blue, then blue, black. Uploading the rows in the
  // other order would give blue, black, black, blue, so the comparison also fixes the orientation.
  const std::vector<unsigned char> a_expected = {0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 255};
  EXPECT_EQ(a, a_expected);
  const std::vector<unsigned char> b = zel_gl_read_texture(GL_TEXTURE_2D, fader->builtin_b()->texture_info->gl_name,
                                                           GL_TEXTURE_2D, GL_RGBA);
  // Red, black, then black, red: the same pattern as A with the coloured and black texels
  // exchanged.
  const std::vector<unsigned char> b_expected = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255};
  EXPECT_EQ(b, b_expected);
  EXPECT_TRUE(fader->builtin_a()->valid);
  EXPECT_TRUE(fader->builtin_b()->valid);
}

TEST_F(visual_fader_test, without_the_player_the_position_cycles_once_a_second)
{
  struct row {
    float real_time;
  } rows[] = {{0.0f}, {0.25f}, {2.3f}, {17.75f}};
  // The flag input is never set here, so the position is the fractional part of the time: 2.3
  // gives about 0.3 and 17.75 gives 0.75.
  for (const row& r : rows) {
    info.real_vtime = r.real_time;
    fader->output(fade_out);
    EXPECT_FLOAT_EQ(fade_position(), std::fmod(r.real_time, 1.0f)) << r.real_time;
    EXPECT_EQ(texture_a_out->value_current[0], fader->builtin_a());
  }
}

// Values beyond 0 to 1 come through as they are, 1.7 and -0.5 among them, and a flag of 2.0 counts
// as set just like 1.0.
TEST_F(visual_fader_test, the_players_position_is_taken_unclamped)
{
  struct row {
    float from_engine, fade_in, expected;
  } rows[] = {{1.0f, 0.3f, 0.3f}, {1.0f, 1.7f, 1.7f}, {1.0f, -0.5f, -0.5f}, {2.0f, 0.6f, 0.6f}};
  // The module's own clock would give 0.5 at this time, which no row expects, so a position taken
  // from the clock cannot pass.
  info.real_vtime = 5.5f;
  for (const row& r : rows) {
    from_engine->set(r.from_engine, 0);
    fade_in->set(r.fade_in, 0);
    // Pulling a texture output has to refresh the position too; the fade output itself is not
    // asked for.
    fader->output(texture_b_out);
    EXPECT_FLOAT_EQ(fade_position(), r.expected);
  }
}

TEST_F(visual_fader_test, a_zero_or_nan_flag_keeps_the_modules_own_clock)
{
  info.real_vtime = 3.25f;
  fade_in->set(0.9f, 0);
  // NaN compares unequal to zero, so a plain "not equal to 0" test of the flag would switch to the
  // player's 0.9. The expected 0.25 is the fraction of 3.25.
  for (float flag : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    from_engine->set(flag, 0);
    fader->output(fade_out);
    EXPECT_FLOAT_EQ(fade_position(), 0.25f);
  }
}

TEST_F(visual_fader_test, textures_pass_together_or_not_at_all)
{
  // Only the addresses of these two matter, as the outputs are compared by pointer.
  zel_texture outgoing, incoming;
  texture_a_in->set(&outgoing, 0);
  fader->output(texture_a_out);
  EXPECT_EQ(texture_a_out->value_current[0], fader->builtin_a()) << "only A valid: both outputs stay";
  EXPECT_EQ(texture_b_out->value_current[0], fader->builtin_b());

  texture_b_in->set(&incoming, 0);
  // Three pulls in one frame: each runs the whole hand-over with the same result.
  for (zel_module_param_abs* asked : {static_cast<zel_module_param_abs*>(texture_a_out),
                                      static_cast<zel_module_param_abs*>(texture_b_out),
                                      static_cast<zel_module_param_abs*>(fade_out)}) {
    fader->output(asked);
    EXPECT_EQ(texture_a_out->value_current[0], &outgoing);
    EXPECT_EQ(texture_b_out->value_current[0], &incoming);
    // The suggestion slot is checked beside the current value, since the hand-over has to fill
    // both.
    EXPECT_EQ(texture_a_out->value_suggestion[0], &outgoing);
    EXPECT_TRUE(texture_a_out->valid);
  }

  // An input that stops being valid leaves what was last passed on.
  texture_b_in->valid = false;
  // A is still valid here, but without B nothing is handed over: the outputs neither change nor
  // fall back to the checkerboards.
  fader->output(fade_out);
  EXPECT_EQ(texture_a_out->value_current[0], &outgoing);
  EXPECT_EQ(texture_b_out->value_current[0], &incoming);
}

}  // namespace
