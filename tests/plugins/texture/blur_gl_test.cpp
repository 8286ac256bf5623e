// The blur on a real GL context against a numpy model of its separable 11-tap filter, and its
// buffers' life: sizes, engine stop and start, an unconnected or unusable source.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "core/zel_module_engine_info.h"
#include "gl_module_test.h"
#include "module_driver.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"
#include "zel_texture_blur.h"

namespace {

// Runs the blur module alone, without an engine: a driver creates it from the texture library,
// sets its inputs by name, and the tests call run(), stop() and start() themselves. Each run may
// first resize the two buffers and then draws passes between them, and texture_out names the
// buffer that holds the result. Tests therefore check three things together: the number of passes
// drawn, which buffer the output names, and the size or pixels read back from GL. The last test
// adds a state budget and follows the bytes charged to it.
constexpr uint64_t blur_slot = 13;

struct blur_rig {
  // Must stay the first member: the three below are initialised from it, in order of declaration.
  // The cast to the blur holds only while blur_slot is the blur's index in the texture library.
  module_driver driver{zel_module_texture_cm, zel_module_texture_dm, blur_slot};
  module_texture_effect_blur* blur = static_cast<module_texture_effect_blur*>(driver.module);
  zel_module_param_texture* source_in = driver.in_as<ZEL_PARAM_TEXTURE>("glow_source");
  zel_module_param_texture* out = driver.out_as<ZEL_PARAM_TEXTURE>("texture_out");

  void connect(zel_texture* source)
  {
    source_in->set(source, 0);
    // No engine makes the connection here, so the flag is set by hand; without it the blur treats
    // the source as absent.
    source_in->connected = true;
  }
  zel_texture* output() const { return out->value_current[0]; }
};

// A float RGBA texture of the given pixels, row 0 first.
struct float_source {
  zel_texture texture;
  float_source(std::vector<float>& pixels, int width, int height)
  {
    texture.init_opengl_texture_2d();
    texture.upload_ram_bitmap_2d(pixels.data(), width, height, false, GL_RGBA32F_ARB, GL_RGBA, false);
  }
};

// Three floats a texel, row after row, with alpha left out: channel c of texel (x, y) in a 64 wide
// buffer is at (y * 64 + x) * 3 + c.
std::vector<float> rgb_of(zel_texture* t)
{
  return zel_gl_read_texture_float(GL_TEXTURE_2D, t->texture_info->gl_name, GL_TEXTURE_2D, GL_RGB);
}

class blur_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(64, 64);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
  }
};

TEST_F(blur_gl, the_program_links_and_the_defaults_are_as_declared)
{
  blur_rig r;
  EXPECT_TRUE(r.blur->program_linked());
  EXPECT_EQ(r.blur->width(), 256);
  EXPECT_EQ(r.blur->height(), 256);
  EXPECT_EQ(r.output(), r.blur->buffer_a()) << "buffer A until the first frame";
  EXPECT_TRUE(r.out->valid);
  // Asks GL what it really allocated, not what the module believes it requested.
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, r.blur->buffer_a()->texture_info->gl_name, GL_TEXTURE_2D,
                                     GL_TEXTURE_INTERNAL_FORMAT),
            GL_RGB16F_ARB);
}

// Each tap on a texel centre: 64 x 64 buffers, start_value 10, so the first pair steps one texel
// and the second four.
TEST_F(blur_gl, the_passes_match_a_separable_convolution_with_mirrored_edges)
{
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(20240613);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> pixels(64 * 64 * 4);
  for (float& v : pixels) v = unit(random);
  float_source source(pixels, 64, 64);
  for (int passes : {0, 1}) {
    blur_rig r;
    // Option 5 makes 64 x 64 buffers, the size of the source, so texels map one to one.
    r.driver.set("texture_size", {5});
    r.driver.set("start_value", {10});
    r.driver.set("attenuation", {0.8});
    r.driver.set("passes", {(double)passes});
    r.connect(&source.texture);
    r.blur->run();
    // Passes come in pairs: setting 0 draws one pair, setting 1 draws two. The count is even
    // either way, so the result ends in buffer B.
    EXPECT_EQ(r.blur->passes_drawn(), passes ? 4 : 2);
    ASSERT_EQ(r.output(), r.blur->buffer_b());
    EXPECT_EQ(r.blur->width(), 64);
    const std::vector<float> got = rgb_of(r.output());
    ASSERT_EQ(got.size(), 64u * 64u * 3u);

    std::ostringstream input;
    // The model reads a header of width, height, passes and attenuation, then 16384 numbers, four
    // a pixel. It answers with 64 rows of 192 numbers, RGB only.
    input << "64 64 " << passes << " 0.8\n";
    for (float v : pixels) input << v << "\n";
    const std::vector<std::string> rows =
        zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/blur_model.py", input.str());
    ASSERT_EQ(rows.size(), 64u);
    // Keeping the largest difference gives one figure per setting instead of up to 12288 separate
    // failures.
    double worst = 0.0;
    for (size_t y = 0; y < 64; ++y) {
      const std::vector<std::string> values = zel_test::split(rows[y]);
      ASSERT_EQ(values.size(), 64u * 3u);
      for (size_t i = 0; i < values.size(); ++i)
        worst = std::max(worst, std::fabs(std::stod(values[i]) - got[y * 64 * 3 + i]));
    }
    // The margin leaves room for the rounding of 16-bit float buffers and of the six digits the
    // stream prints for each input.
    EXPECT_LT(worst, 2e-3) << "passes " << passes;
  }
}

TEST_F(blur_gl, start_value_zero_scales_a_constant_source_by_the_weights_sum_per_pass)
{
  std::vector<float> pixels(16 * 16 * 4, 0.25f);
  float_source source(pixels, 16, 16);
  for (int passes : {0, 1}) {
    blur_rig r;
    r.driver.set("texture_size", {7});
    r.driver.set("start_value", {0});
    r.driver.set("attenuation", {0.9});
    r.driver.set("passes", {(double)passes});
    r.connect(&source.texture);
    r.blur->run();
    // The eleven weights add up to 1.0573156, not 1, so a flat colour changes by this factor,
    // about 0.9516, in each pass. From 0.25, two passes give about 0.2264 and four about 0.2050.
    const double per_pass = 1.0573156 * 0.9;
    const double want = 0.25 * std::pow(per_pass, passes ? 4 : 2);
    for (float v : rgb_of(r.output())) ASSERT_NEAR(v, want, 1e-3) << passes;
  }
}

TEST_F(blur_gl, the_size_follows_the_options_and_the_viewport)
{
  blur_rig r;
  std::vector<float> pixels(4 * 4 * 4, 0.5f);
  float_source source(pixels, 4, 4);
  r.connect(&source.texture);
  gs->viewport_set(0, 0, 1024, 768);
  r.driver.set("texture_size", {12});
  r.blur->run();
  EXPECT_EQ(r.blur->width(), 256);
  // The height is the telling check: 1024 / 4 gives 256, which is also the default width, while
  // 768 / 4 gives 192 against a default of 256.
  EXPECT_EQ(r.blur->height(), 192);
  const GLuint b = r.blur->buffer_b()->texture_info->gl_name;
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, b, GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), 192);
  gs->viewport_set(0, 0, 64, 64);
  // The option is unchanged, yet the run follows the viewport: 64 / 4 is 16.
  r.blur->run();
  EXPECT_EQ(r.blur->width(), 16);
  // Outside the blur's options: the size stays.
  r.driver.set("texture_size", {14});
  r.blur->run();
  EXPECT_EQ(r.blur->width(), 16);
  r.driver.set("texture_size", {-3});
  r.blur->run();
  EXPECT_EQ(r.blur->width(), 16);
}

TEST_F(blur_gl, after_stop_and_start_the_buffers_come_back_at_the_last_size)
{
  blur_rig r;
  std::vector<float> pixels(4 * 4 * 4, 0.5f);
  float_source source(pixels, 4, 4);
  r.connect(&source.texture);
  // Option 6 gives 32, which differs from the default 256, so the later checks show that the size
  // outlived the stop.
  r.driver.set("texture_size", {6});
  r.blur->run();
  r.blur->stop();
  EXPECT_EQ(r.blur->buffer_a(), nullptr);
  EXPECT_FALSE(r.out->valid) << "no buffer to name";
  EXPECT_FALSE(r.blur->program_linked());
  r.blur->start();
  EXPECT_TRUE(r.blur->program_linked());
  r.blur->run();
  ASSERT_NE(r.blur->buffer_a(), nullptr);
  EXPECT_EQ(r.blur->width(), 32);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, r.blur->buffer_a()->texture_info->gl_name, GL_TEXTURE_2D,
                                     GL_TEXTURE_WIDTH),
            32);
  EXPECT_EQ(r.output(), r.blur->buffer_b());
  EXPECT_TRUE(r.out->valid);
  // Re-created while the source cannot be used: the output names the new buffer A.
  r.blur->stop();
  r.blur->start();
  // Stands for a source that goes bad just as the buffers are made anew: no pass fills buffer B,
  // so the output has to fall back to buffer A and not keep a pointer to a buffer that stop()
  // released.
  r.source_in->valid = false;
  r.blur->run();
  EXPECT_TRUE(r.out->valid);
  EXPECT_EQ(r.output(), r.blur->buffer_a());
  r.source_in->valid = true;
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, source.texture.texture_info->gl_name, GL_TEXTURE_WRAP_S),
            GL_MIRRORED_REPEAT);
  EXPECT_TRUE(mirror_holds());
}

TEST_F(blur_gl, an_unconnected_or_unusable_source_draws_nothing)
{
  blur_rig r;
  r.blur->run();
  EXPECT_EQ(r.blur->passes_drawn(), 0);
  EXPECT_FALSE(r.blur->loading_done) << "not even loading done";

  // Connected but not bindable (a surface before its first capture): no pass, the output stays.
  zel_texture not_yet;
  r.connect(&not_yet);
  r.blur->run();
  EXPECT_EQ(r.blur->passes_drawn(), 0);
  EXPECT_EQ(r.output(), r.blur->buffer_a());
  EXPECT_FALSE(r.blur->loading_done);

  // A bad source leaves the output valid; it is stop() that clears the flag, because then there is
  // no buffer left.
  r.source_in->valid = false;
  r.blur->run();
  EXPECT_EQ(r.blur->passes_drawn(), 0);
  EXPECT_TRUE(r.out->valid) << "the output is never withdrawn";
}

}  // namespace

// Its two float buffers are held in the state's memory: a size beyond picture_pixels, or one the
// state cannot hold, is refused with the message, once, and the buffers stay as they are; a size
// just within is made; the charge goes with the module.
TEST_F(blur_gl, its_buffers_are_bounded_and_charged_to_the_state)
{
  // Lives outside the inner block, so it outlasts the blur that points to it and the budget can
  // still be read at the end.
  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  {
    blur_rig r;
    // Set before the first run, so the buffers that run makes are charged.
    r.blur->engine_info = &info;
    std::vector<float> pixels(4 * 4 * 4, 0.5f);
    float_source source(pixels, 4, 4);
    r.connect(&source.texture);
    gs->viewport_set(0, 0, 1024, 768);
    r.driver.set("texture_size", {12});  // a quarter of the viewport
    r.blur->run();
    ASSERT_EQ(r.blur->width(), 256);
    // Two buffers at 8 bytes a texel: 786432 bytes.
    EXPECT_EQ(budget->bytes_used(), 2u * 256u * 192u * 8u);

    // Twice a viewport of 6000 x 3000.
    gs->viewport_set(0, 0, 6000, 3000);
    r.driver.set("texture_size", {13});
    r.blur->run();
    EXPECT_EQ(zel_test::str(r.blur->message),
              "module||ERROR!! The blur's pixels asks for 72000000, beyond the limit picture_pixels (33554432)");
    EXPECT_EQ(r.blur->width(), 256) << "the buffers stay";

    gs->viewport_set(0, 0, 1024, 768);
    // Twice 1024 x 768 is 3145728 pixels, well within the pixel limit, and needs 50331648 bytes.
    // This refusal can therefore come only from the memory.
    const uint64_t twice = 2u * 2048u * 1536u * 8u;
    // Leaves room for the new buffers less one byte. The request is others + twice = 536870913,
    // one over the limit; the 786432 bytes of the present buffers are not in that sum, since the
    // new ones would replace them.
    const uint64_t others = memory - twice + 1;
    ASSERT_TRUE(budget->take(others));
    r.blur->message = zel_string();
    r.blur->run();
    EXPECT_EQ(zel_test::str(r.blur->message),
              "module||ERROR!! The state's memory with this blur asks for 536870913, beyond the limit "
              "state_memory_bytes (536870912)");
    EXPECT_EQ(r.blur->width(), 256);
    // The same refused request again, with the message emptied first, so that a second report
    // would show.
    r.blur->message = zel_string();
    r.blur->run();
    EXPECT_EQ(zel_test::str(r.blur->message), "") << "said once";

    // Returning the one byte makes the sum exactly the limit, which is still accepted.
    budget->give(1);
    r.blur->run();
    EXPECT_EQ(r.blur->width(), 2048) << "just within";
    EXPECT_EQ(budget->bytes_used(), memory);
    // Takes back the rest of the test's own share, so only the blur's charge is left for
    // on_delete() to return.
    budget->give(others - 1);
    r.blur->on_delete();
    EXPECT_EQ(budget->bytes_used(), 0u);
  }
}
