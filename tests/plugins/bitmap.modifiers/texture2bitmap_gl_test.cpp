// texture2bitmap on a real GL context: the read-back, the timestamp per frame, and textures that
// must not be read.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "core/zel_module_engine_info.h"
#include "modifiers_test_support.h"
#include "zel_gl_rig.h"
#include "zel_texture/zel_texture.h"

using mod_test::bitmap_of;
using mod_test::modifier;

namespace {

std::vector<unsigned char> picture(int w, int h)
{
  std::vector<unsigned char> p((size_t)w * h * 4);
  for (size_t i = 0; i < p.size(); i++) p[i] = (unsigned char)(i * 5 + i / 7);
  return p;
}

}  // namespace

class texture2bitmap_gl : public zel_gl_test {};

TEST_F(texture2bitmap_gl, a_64_by_32_texture_comes_back_byte_for_byte_every_frame)
{
  std::vector<unsigned char> pixels = picture(64, 32);
  zel_bitmap source = bitmap_of(pixels, 64, 32);
  zel_texture texture;
  texture.init_opengl_texture_2d();
  texture.upload_ram_bitmap_2d(&source, false, false);
  ASSERT_TRUE(texture.valid);

  modifier m(0);
  EXPECT_EQ(zel_test::str(m.info.identifier), "texture;loaders;texture2bitmap");
  EXPECT_EQ(zel_test::str(m.info.description), "transforms a texture into a bitmap (slow!)");
  EXPECT_TRUE(m.module->loading_done);
  EXPECT_FALSE(m.published().valid);
  m.input<ZEL_PARAM_TEXTURE>("texture_in")->set(&texture, 0);
  for (int frame = 1; frame <= 3; frame++) {
    m.module->run();
    const zel_bitmap& b = m.published();
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(b.width, 64u);
    EXPECT_EQ(b.height, 32u);
    EXPECT_EQ(b.bytes_per_pixel, 4);
    EXPECT_EQ(b.format, GL_RGBA);
    EXPECT_EQ(b.timestamp, frame);
    EXPECT_EQ(std::vector<unsigned char>(b.data, b.data + 64 * 32 * 4), pixels);
  }
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  // The input going away keeps the last picture.
  m.input<ZEL_PARAM_TEXTURE>("texture_in")->valid = false;
  m.module->run();
  EXPECT_EQ(m.published().timestamp, 3);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(texture2bitmap_gl, textures_that_do_not_bind_or_are_not_2d_publish_nothing)
{
  // Another module's picture is bound on GL_TEXTURE_2D; it must not come back as ours.
  std::vector<unsigned char> pixels = picture(16, 16);
  zel_bitmap source = bitmap_of(pixels, 16, 16);
  zel_texture other;
  other.init_opengl_texture_2d();
  other.upload_ram_bitmap_2d(&source, false, false);
  ASSERT_TRUE(other.bind());

  zel_texture unbindable;  // no GL name, not valid
  zel_texture cube;
  cube.init_opengl_texture_cubemap();
  for (zel_texture* t : {&unbindable, &cube}) {
    modifier m(0);
    m.input<ZEL_PARAM_TEXTURE>("texture_in")->set(t, 0);
    for (int i = 0; i < 3; i++) m.module->run();
    EXPECT_FALSE(m.published().valid);
    EXPECT_EQ(m.published().timestamp, 0);
    EXPECT_EQ(m.published().data, nullptr);
  }
  other._bind();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The picture read back is charged to the state's memory: a texture whose picture the state cannot
// hold is not read, the module says why and keeps the picture it shows; the charge goes with it.
TEST_F(texture2bitmap_gl, the_picture_read_back_is_charged_to_the_state)
{
  std::vector<unsigned char> small_pixels = picture(16, 16), large_pixels = picture(64, 32);
  zel_bitmap small_source = bitmap_of(small_pixels, 16, 16), large_source = bitmap_of(large_pixels, 64, 32);
  zel_texture small, large;
  small.init_opengl_texture_2d();
  small.upload_ram_bitmap_2d(&small_source, false, false);
  large.init_opengl_texture_2d();
  large.upload_ram_bitmap_2d(&large_source, false, false);
  ASSERT_TRUE(small.valid && large.valid);

  zel_module_engine_info info;
  zel_state_budget* budget = info.budget();
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  {
    modifier m(0);
    m.module->engine_info = &info;
    m.input<ZEL_PARAM_TEXTURE>("texture_in")->set(&small, 0);
    m.module->run();
    ASSERT_TRUE(m.published().valid);
    EXPECT_EQ(budget->bytes_used(), 16u * 16u * 4u);

    // One byte short of the larger picture in place of the smaller.
    const uint64_t others = memory - 64 * 32 * 4 + 1;
    ASSERT_TRUE(budget->take(others));
    m.input<ZEL_PARAM_TEXTURE>("texture_in")->set(&large, 0);
    m.module->run();
    EXPECT_EQ(zel_test::str(m.module->message),
              "module||ERROR!! The state's memory with this picture asks for 536870913, beyond the limit "
              "state_memory_bytes (536870912)");
    EXPECT_EQ(m.published().width, 16u) << "the picture shown stays";
    EXPECT_EQ(std::vector<unsigned char>(m.published().data, m.published().data + 16 * 16 * 4), small_pixels);
    // The engine empties the message every frame: the refusal is not said again while it stays.
    m.module->message = zel_string();
    m.module->run();
    EXPECT_EQ(zel_test::str(m.module->message), "") << "said once";

    budget->give(1);
    m.module->run();
    EXPECT_EQ(m.published().width, 64u) << "just within";
    EXPECT_EQ(budget->bytes_used(), memory);
    budget->give(others - 1);
    m.module->on_delete();
    EXPECT_EQ(budget->bytes_used(), 0u);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
