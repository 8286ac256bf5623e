// Generators inside a graph made through the registry, as a state uses them: a blob bitmap shown
// through bitmap2texture and a concentric circles texture, both on a textured rectangle on the
// output screen, frames running while the workers compute.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gl_module_test.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"
#include "zel_texture/zel_texture.h"

namespace {

// Each row ties a library name to its create, delete and count functions, in that order. The
// number of rows is passed as a literal 4 where the graph is built, so adding a library here means
// raising that number too.
const zel_module_library libraries[] = {
    {"opengl", zel_module_opengl_cm, zel_module_opengl_dm, zel_module_opengl_nm},
    {"render.basic", zel_module_render_basic_cm, zel_module_render_basic_dm, zel_module_render_basic_nm},
    {"texture", zel_module_texture_cm, zel_module_texture_dm, zel_module_texture_nm},
    {"bitmap.generators", zel_module_bitmap_generators_cm, zel_module_bitmap_generators_dm,
     zel_module_bitmap_generators_nm},
};

// Copies the picture with its rows in reverse order, so that it can be compared with texels read
// back from GL. In a picture 32 rows high, source row 0 lands in row 31 and source row 31 in row
// 0. It assumes four bytes per pixel and rows without padding.
std::vector<unsigned char> flipped(const zel_bitmap& b)
{
  std::vector<unsigned char> r(b.width * b.height * 4);
  const size_t row = b.width * 4;
  for (size_t y = 0; y < b.height; y++) std::copy(b.data + y * row, b.data + (y + 1) * row, r.begin() + (b.height - 1 - y) * row);
  return r;
}

class bitmap_generators_graph_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(64, 64);
  }
};

TEST_F(bitmap_generators_graph_gl, pictures_reach_the_screen_as_bitmap_and_as_texture)
{
  struct chain {
    const char* generator;
    const char* texture_component;
    const char* texture_output;
  };
  // The blob goes through bitmap2texture, so its texture is read from b2t. The circles component
  // has a texture output of its own, so there gen serves as both generator and texture component.
  for (const chain& c : {chain{"bitmaps;generators;blob", "b2t", "texture"},
                         chain{"texture;particles;concentric_circles", "gen", "texture"}}) {
    zel_test::registry_graph g(libraries, 4);
    ASSERT_NE(g.create("outputs;screen", "screen0"), nullptr);
    ASSERT_NE(g.create("renderers;basic;textured_rectangle", "shown"), nullptr);
    ASSERT_NE(g.create(c.generator, "gen"), nullptr) << c.generator;
    ASSERT_GE(g.connect("screen0", "screen", "shown", "render_out"), 0);
    if (std::string(c.texture_component) == "b2t") {
      ASSERT_NE(g.create("texture;loaders;bitmap2texture", "b2t"), nullptr);
      ASSERT_GE(g.connect("b2t", "bitmap", "gen", "bitmap"), 0);
    }
    ASSERT_GE(g.connect("shown", "texture_in", c.texture_component, c.texture_output), 0);
    // The value is a position in the size enum, counted from 0: 8x8, 16x16, 32x32. Hence the width
    // of 32 expected below.
    ASSERT_TRUE(g.set("gen", "size", "2"));
    EXPECT_TRUE(g.module("gen")->loading_done);

    // No ASSERT may stand between here and the matching GetCapturedStdout, since its early return
    // would leave the capture open.
    testing::internal::CaptureStdout();
    auto* bitmap = static_cast<zel_module_param_bitmap*>(g.out("gen", "bitmap")->module_param);
    auto* texture = static_cast<zel_module_param_texture*>(g.out(c.texture_component, c.texture_output)->module_param);
    bool shown = false;
    for (int frame = 0; frame < 20000 && !shown; frame++) {
      g.frame();
      // The order matters: each pointer is tested before it is followed, because the outputs may
      // still be empty while the worker computes.
      shown = bitmap->value_current && bitmap->value_current[0].valid && texture->valid && texture->value_current &&
              texture->value_current[0] && texture->value_current[0]->valid;
      if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    g.frame();  // bitmap2texture uploads in the frame after the publish at the latest
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown) << c.generator;
    const zel_bitmap& b = bitmap->value_current[0];
    EXPECT_EQ(b.width, 32u);
    const std::vector<unsigned char> texels = zel_gl_read_texture(
        GL_TEXTURE_2D, texture->value_current[0]->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
    // Vector equality also compares lengths, so a texture of another size than the bitmap fails
    // here too.
    EXPECT_EQ(texels, flipped(b)) << c.generator;
    EXPECT_TRUE(mirror_holds());
  }
}

}  // namespace
