// A render surface inside a graph made through the registry: the output screen draws a textured
// rectangle whose texture is a surface, and the surface captures a coloured rectangle through the
// offscreen activation of its render input.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl_module_test.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"
#include "zel_texture_surfaces.h"

namespace {

// Builds the same small graph once for each of three surface modules, runs one frame and checks
// the result in two places: the texels of the surface's own texture and the pixels of the
// framebuffer. Every node is made by name from the library table below, so creation, connection
// and option setting all pass through registry_graph. Nodes have to exist before they are
// connected, and the options are set before the only frame is run. The fixture runs the base
// set-up first and then selects a 64 x 64 framebuffer, which fixes where the middle pixel lies.
const zel_module_library libraries[] = {
    {"opengl", zel_module_opengl_cm, zel_module_opengl_dm, zel_module_opengl_nm},
    {"render.basic", zel_module_render_basic_cm, zel_module_render_basic_dm, zel_module_render_basic_nm},
    {"texture", zel_module_texture_cm, zel_module_texture_dm, zel_module_texture_nm},
};

class surfaces_graph_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(64, 64);
  }
};

TEST_F(surfaces_graph_gl, the_screen_shows_what_the_surface_captured)
{
  for (const char* surface_module : {"texture;buffers;render_surface_single", "texture;buffers;render_buffer",
                                     "texture;buffers;render_surface_color_buffer"}) {
    // The 3 has to match the number of entries in libraries. A new graph for each pass lets the
    // node names be used again.
    zel_test::registry_graph g(libraries, 3);
    ASSERT_NE(g.create("outputs;screen", "screen0"), nullptr);
    ASSERT_NE(g.create("renderers;basic;textured_rectangle", "shown"), nullptr);
    ASSERT_NE(g.create(surface_module, "surface"), nullptr) << surface_module;
    ASSERT_NE(g.create("renderers;basic;colored_rectangle", "rect"), nullptr);
    // The variant that has only a colour buffer calls its output color_buffer, the other two call
    // it texture_out.
    const char* colour_out = std::string(surface_module).find("color_buffer") != std::string::npos ? "color_buffer"
                                                                                                   : "texture_out";
    ASSERT_GE(g.connect("screen0", "screen", "shown", "render_out"), 0);
    ASSERT_GE(g.connect("shown", "texture_in", "surface", colour_out), 0);
    ASSERT_GE(g.connect("surface", "render_in", "rect", "render_out"), 0);
    // The value is an index into the texture_size list, counted from 0 at 2048x2048, so 6 selects
    // 32x32.
    ASSERT_TRUE(g.set("surface", "texture_size", "6"));
    ASSERT_TRUE(g.set("rect", "color", "0,1,0,1"));
    ASSERT_TRUE(g.set("rect", "size", "1,1,1"));
    g.frame();

    auto* surface = static_cast<zel_texture_render_surface*>(g.module("surface"));
    EXPECT_TRUE(surface->loading_done);
    EXPECT_EQ(surface->width(), 32);
    auto* out = static_cast<zel_module_param_texture*>(g.out("surface", colour_out)->module_param);
    ASSERT_TRUE(out->valid);
    const std::vector<unsigned char> texels =
        zel_gl_read_texture(GL_TEXTURE_2D, out->value_current[0]->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
    ASSERT_EQ(texels.size(), 32u * 32u * 4u);
    // Texel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112; red is there and green is one byte
    // further.
    EXPECT_EQ(texels[(16 * 32 + 16) * 4 + 0], 0) << surface_module;
    EXPECT_EQ(texels[(16 * 32 + 16) * 4 + 1], 255) << surface_module;
    // The screen's frame shows the captured green in its middle.
    const std::array<int, 4> middle = pixel(32, 32);
    EXPECT_EQ(middle[0], 0) << surface_module;
    EXPECT_GT(middle[1], 200) << surface_module;
    EXPECT_TRUE(mirror_holds()) << surface_module;
  }
}

}  // namespace
