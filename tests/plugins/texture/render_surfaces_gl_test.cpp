// The render surfaces on a real GL context: what a capture holds, when the buffers are rebuilt
// and at what size, shared depth, feedback, multisampling, and the state left after a capture.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "gl_module_test.h"
#include "module/zel_module_list.h"
#include "module_driver.h"
#include "zel_module_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_gl_init/zel_gl_init.h"
#include "zel_texture_surfaces.h"

namespace {

// The numbers zel_module_texture_cm takes to create the four surfaces. The parameter table below
// writes the same numbers out, so a changed slot has to be changed in both places.
enum { single_slot = 8, color_depth_slot = 15, color_slot = 16, render_buffer_slot = 17 };

std::unique_ptr<module_driver> make(uint64_t slot)
{
  return std::unique_ptr<module_driver>(new module_driver(zel_module_texture_cm, zel_module_texture_dm, slot));
}

// The cast is unchecked, so it holds only for a driver made with one of the four surface slots.
zel_texture_render_surface* surface(module_driver& d) { return static_cast<zel_texture_render_surface*>(d.module); }

// Gives null when the output is absent, not valid or without a value, so one null check in a test
// covers all three. Tests that want the texture whatever the output's valid flag says read
// value_current themselves.
zel_texture* published(module_driver& d, const char* name)
{
  auto* out = d.out_as<ZEL_PARAM_TEXTURE>(name);
  return out && out->valid && out->value_current ? out->value_current[0] : nullptr;
}

// The loops over all four surfaces use this to share one body although the output names differ.
const char* colour_output(uint64_t slot)
{
  return slot == color_depth_slot || slot == color_slot ? "color_buffer" : "texture_out";
}

// A colour+depth surface of 300 x 200 whose depth texture other surfaces can share.
std::unique_ptr<module_driver> depth_owner()
{
  auto owner = make(color_depth_slot);
  // Option 15 takes the size from size_x and size_y instead of from the table of fixed sizes or
  // the viewport.
  owner->set("texture_size", {15});
  owner->set("size_x", {300});
  owner->set("size_y", {200});
  owner->pull();
  return owner;
}

// Connects depth to d's depth input, as a state line would.
zel_module_param_texture* share_depth(module_driver& d, zel_texture* depth)
{
  auto* depth_in = d.in_as<ZEL_PARAM_TEXTURE>("depth_buffer");
  depth_in->set(depth, 0);
  // Set apart from the value because the flag alone ends the sharing: the shared depth test clears
  // it, leaves the value in place and expects the surface to go back to its own depth texture.
  depth_in->connected = true;
  return depth_in;
}

// Asks GL for the texture as it was allocated, so a test does not depend on the sizes the module
// records in texture_info.
GLint level_int(zel_texture* t, GLenum pname)
{
  return zel_gl_texture_level_int(GL_TEXTURE_2D, t->texture_info->gl_name, GL_TEXTURE_2D, pname);
}

// A quad over the whole target in a colour (the capture leaves identity matrices).
void fill(float r, float g, float b, float a = 1.0f)
{
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
}

// Gives each test a 64 x 64 framebuffer and a blend state in which drawn colours arrive unmixed.
// The base set-up has to come first, since the calls after it need the context and the state cache
// gs.
class render_surfaces_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(64, 64);
    glDisable(GL_BLEND);
    // The cached flag is changed along with the GL state, because the tests later check through
    // mirror_holds() that the two agree.
    gs->blend_enabled = 0;
    // The captures switch blending on: what is drawn replaces what is there.
    gs->blend_func(1, 0);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
  }
};

// One expected parameter: type is compared with the number the module gives it, and input selects
// which of the module's two lists it is looked up in.
struct declared {
  const char* name;
  int type;
  bool input;
};

// Surfaces, blur and screenshot: parameters in the order declare_params creates them.
TEST_F(render_surfaces_gl, parameters_are_declared_in_order)
{
  struct row {
    uint64_t slot;
    std::vector<declared> params;
  } rows[] = {
      {8,
       {{"render_in", 1, true}, {"support_feedback", 0, true}, {"float_texture", 0, true}, {"alpha_channel", 0, true},
        {"clear_color", 7, true}, {"texture_size", 0, true}, {"size_x", 6, true}, {"size_y", 6, true},
        {"texture_out", 5, false}}},
      {15,
       {{"render_in", 1, true}, {"float_texture", 0, true}, {"alpha_channel", 0, true}, {"texture_size", 0, true},
        {"size_x", 6, true}, {"size_y", 6, true}, {"color_buffer", 5, false}, {"depth_buffer", 5, false},
        {"depth_buffer", 5, true}}},
      {16,
       {{"render_in", 1, true}, {"float_texture", 0, true}, {"alpha_channel", 0, true}, {"texture_size", 0, true},
        {"size_x", 6, true}, {"size_y", 6, true}, {"color_buffer", 5, false}}},
      {17,
       {{"render_in", 1, true}, {"float_texture", 0, true}, {"alpha_channel", 0, true}, {"multisample", 0, true},
        {"clear_color", 7, true}, {"texture_size", 0, true}, {"size_x", 6, true}, {"size_y", 6, true},
        {"texture_out", 5, false}}},
      {13,
       {{"glow_source", 5, true}, {"texture_out", 5, false}, {"texture_size", 0, true}, {"passes", 0, true},
        {"start_value", 6, true}, {"attenuation", 6, true}}},
      {19,
       {{"start_capture", 0, true}, {"fov", 6, true}, {"image_width", 6, true}, {"image_height", 6, true},
        {"render_in", 1, true}, {"render_out", 1, false}}},
  };
  for (const row& r : rows) {
    zel_module* m = zel_module_texture_cm(r.slot, nullptr);
    // Fresh lists for each module, so the positions counted below start at 0 for each slot.
    struct {
      zel_module_param_list in, out;
    } lists;
    m->declare_params(lists.in, lists.out);
    size_t in_i = 0, out_i = 0;
    // The table mixes inputs and outputs, but the module keeps them in separate lists, so each
    // direction has its own position. In slot 15 the output depth_buffer is number 1 among the
    // outputs and the input of the same name is number 6 among the inputs.
    for (const declared& d : r.params) {
      zel_module_param_list& list = d.input ? lists.in : lists.out;
      size_t& i = d.input ? in_i : out_i;
      // Asserts rather than expects, since the next lines index the list with i.
      ASSERT_LT(i, list.params.size()) << r.slot << " " << d.name;
      EXPECT_EQ(zel_test::str(list.params[i]->name), d.name) << r.slot;
      EXPECT_EQ(list.params[i]->type, d.type) << r.slot << " " << d.name;
      EXPECT_FALSE(list.params[i]->required);
      i++;
    }
    // The loop finds missing or misplaced parameters; these two counts find any that the module
    // declares beyond the table.
    EXPECT_EQ(in_i, lists.in.params.size()) << r.slot;
    EXPECT_EQ(out_i, lists.out.params.size()) << r.slot;
    // No driver owns this module, so the test ends it itself: on_delete first, then the delete
    // function with the slot it was created from.
    m->on_delete();
    zel_module_texture_dm(m, r.slot);
  }
}

// Follows a surface with untouched inputs from creation through its first capture. The texture
// object exists from the start so that others can connect to it, but its valid flag and
// loading_done change only with the first pull.
TEST_F(render_surfaces_gl, a_fresh_single_surface_is_512_rgba_cleared_to_opaque_black_linear_and_clamped)
{
  auto d = make(single_slot);
  EXPECT_FALSE(d->module->loading_done);
  EXPECT_TRUE(d->render_input()->run_activate_offscreen);
  zel_texture* before = d->out_as<ZEL_PARAM_TEXTURE>("texture_out")->value_current[0];
  ASSERT_NE(before, nullptr);
  EXPECT_FALSE(before->valid) << "published, not valid before the first capture";
  d->pull();
  EXPECT_TRUE(d->module->loading_done);
  zel_texture* t = published(*d, "texture_out");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->valid);
  EXPECT_EQ(level_int(t, GL_TEXTURE_WIDTH), 512);
  EXPECT_EQ(level_int(t, GL_TEXTURE_HEIGHT), 512);
  EXPECT_EQ(level_int(t, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
  const GLuint name = t->texture_info->gl_name;
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  const std::vector<unsigned char> texels = zel_gl_read_texture(GL_TEXTURE_2D, name, GL_TEXTURE_2D, GL_RGBA);
  ASSERT_EQ(texels.size(), 512u * 512u * 4u);
  bool all_cleared = true;
  // Folded into one flag so that a wrong clear is reported once and not for each of the 262144
  // texels.
  for (size_t i = 0; i < texels.size(); i += 4)
    all_cleared &= texels[i] == 0 && texels[i + 1] == 0 && texels[i + 2] == 0 && texels[i + 3] == 255;
  EXPECT_TRUE(all_cleared);
  EXPECT_TRUE(mirror_holds());
}

// Draws one quad over the whole target through each surface and counts the texels it reached. A
// viewport or matrix left at another size would cover only part of the 32 x 32 texture and lower
// the count.
TEST_F(render_surfaces_gl, every_surface_captures_its_chain)
{
  for (uint64_t slot : {(uint64_t)single_slot, (uint64_t)color_depth_slot, (uint64_t)color_slot,
                        (uint64_t)render_buffer_slot}) {
    auto d = make(slot);
    d->set("texture_size", {6});  // 32 x 32
    d->pull([] { fill(1.0f, 0.5f, 0.0f); });
    zel_texture* t = published(*d, colour_output(slot));
    ASSERT_NE(t, nullptr) << slot;
    EXPECT_EQ(surface(*d)->width(), 32);
    const std::vector<unsigned char> texels =
        zel_gl_read_texture(GL_TEXTURE_2D, t->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
    ASSERT_EQ(texels.size(), 32u * 32u * 4u);
    EXPECT_EQ(texels[0], 255) << slot;
    // 0.5 falls on 127.5 of 255, and implementations may round it either way.
    EXPECT_NEAR(texels[1], 128, 1) << slot;
    EXPECT_EQ(texels[2], 0) << slot;
    int covered = 0, last_x = -1, last_y = -1;
    // last_x and last_y serve only the failure message, where they show how far the quad reached:
    // i = 37 is column 5 of row 1.
    for (int i = 0; i < 32 * 32; ++i)
      if (texels[i * 4] == 255) {
        covered++;
        last_x = i % 32;
        last_y = i / 32;
      }
    EXPECT_EQ(covered, 32 * 32) << slot << " " << last_x << " " << last_y;
    // The viewport, the framebuffer and the matrices are back as the cache has them.
    EXPECT_TRUE(mirror_holds()) << slot;
    // Compares the binding GL reports with the cached one, so a capture that restored only one of
    // them is caught.
    EXPECT_EQ(zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), (GLint)gs->framebuffer_bind_get());
  }
}

TEST_F(render_surfaces_gl, sizes_follow_the_option_table)
{
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // Options below 10 ignore the viewport and fit 2048 halved once per step: 3 gives 256 and 9
  // gives 4. Options 10 to 14 take the viewport times 1, 1/2, 1/4, 2 and 4, rounding down, so 1281
  // x 721 halves to 640 x 360. Option 15 drops the fraction and limits each side to 1 up to
  // GL_MAX_TEXTURE_SIZE, with NaN and negative values ending at 1.
  struct row {
    int option;
    int viewport_w, viewport_h;
    float size_x, size_y;
    int want_w, want_h;
  } rows[] = {
      {3, 1280, 720, 0, 0, 256, 256},
      {9, 1280, 720, 0, 0, 4, 4},
      {11, 1280, 720, 0, 0, 640, 360},
      {11, 1281, 721, 0, 0, 640, 360},
      {12, 1024, 768, 0, 0, 256, 192},
      {10, 100, 60, 0, 0, 100, 60},
      {13, 100, 60, 0, 0, 200, 120},
      {14, 100, 60, 0, 0, 400, 240},
      {15, 64, 64, 0.3f, 100.7f, 1, 100},
      {15, 64, 64, 1e9f, 2.0f, max_size, 2},
      {15, 64, 64, std::numeric_limits<float>::quiet_NaN(), -5.0f, 1, 1},
      {-1, 64, 64, 0, 0, 1, 1},   // outside the table: the stored size stays
      {99, 64, 64, 0, 0, 1, 1},
  };
  // One surface goes through all rows, and their order matters: the two options outside the table
  // expect 1 x 1 only because the NaN row before them left that size stored.
  auto d = make(color_slot);
  for (const row& r : rows) {
    // Set before the pull, because the viewport multiples are worked out from the viewport in
    // force when the surface is activated.
    gs->viewport_set(0, 0, r.viewport_w, r.viewport_h);
    d->set("size_x", {r.size_x});
    d->set("size_y", {r.size_y});
    d->set("texture_size", {(double)r.option});
    d->pull();
    EXPECT_EQ(surface(*d)->width(), r.want_w) << r.option << " " << r.viewport_w;
    EXPECT_EQ(surface(*d)->height(), r.want_h) << r.option << " " << r.viewport_w;
    zel_texture* t = d->out_as<ZEL_PARAM_TEXTURE>("color_buffer")->value_current[0];
    EXPECT_EQ(level_int(t, GL_TEXTURE_WIDTH), r.want_w) << r.option;
    EXPECT_EQ(level_int(t, GL_TEXTURE_HEIGHT), r.want_h) << r.option;
  }
}

// The second surface keeps its default size option, so 300 x 200 can only come from the depth
// texture. It must also publish that same GL texture on its own depth_buffer output, which lets a
// chain of surfaces share one depth buffer.
TEST_F(render_surfaces_gl, a_shared_depth_texture_decides_the_size_and_is_passed_on)
{
  auto owner = depth_owner();
  zel_texture* depth = published(*owner, "depth_buffer");
  ASSERT_NE(depth, nullptr);
  const GLuint depth_name = depth->texture_info->gl_name;
  ASSERT_NE(depth_name, 0u);
  EXPECT_EQ(depth->texture_info->size_x, 300.0f);
  EXPECT_EQ(depth->texture_info->size_y, 200.0f);

  auto user = make(color_depth_slot);
  auto* depth_in = share_depth(*user, depth);
  user->pull([] { fill(0, 1, 0); });
  EXPECT_EQ(surface(*user)->width(), 300);
  EXPECT_EQ(surface(*user)->height(), 200);
  zel_texture* user_depth = published(*user, "depth_buffer");
  ASSERT_NE(user_depth, nullptr);
  EXPECT_EQ(user_depth->texture_info->gl_name, depth_name);
  zel_texture* colour = published(*user, "color_buffer");
  ASSERT_NE(colour, nullptr);
  EXPECT_TRUE(colour->valid);

  // Disconnected: its own depth texture again.
  depth_in->connected = false;
  user->pull();
  EXPECT_NE(published(*user, "depth_buffer")->texture_info->gl_name, depth_name);
  // Destroyed while the owner still lives, to show that a surface does not delete a depth texture
  // it only borrowed.
  user.reset();
  EXPECT_TRUE(glIsTexture(depth_name)) << "the shared depth texture stays its owner's";
}

// Changes one input at a time, so each step has a single cause: RGBA8, then RGBA16F, RGB16F and
// RGB8. The output is read again after each pull because a surface with feedback may publish its
// other texture.
TEST_F(render_surfaces_gl, float_texture_rebuilds_and_so_does_a_change_back)
{
  auto d = make(single_slot);
  d->set("texture_size", {7});
  d->pull();
  zel_texture* t = published(*d, "texture_out");
  EXPECT_EQ(level_int(t, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
  d->set("float_texture", {1});
  d->pull();
  t = published(*d, "texture_out");
  EXPECT_EQ(level_int(t, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F_ARB);
  d->set("alpha_channel", {0});
  d->pull();
  EXPECT_EQ(level_int(published(*d, "texture_out"), GL_TEXTURE_INTERNAL_FORMAT), GL_RGB16F_ARB);
  d->set("float_texture", {0});
  d->pull();
  EXPECT_EQ(level_int(published(*d, "texture_out"), GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
}

// Without feedback the same texture object comes back each frame. With it the surface draws into
// one texture while the chain reads the other, so a picture can be built up from its predecessor;
// the second part proves this by moving a white column along.
TEST_F(render_surfaces_gl, feedback_alternates_two_textures_and_accumulates)
{
  auto plain = make(single_slot);
  plain->set("support_feedback", {0});
  plain->pull();
  zel_texture* first = published(*plain, "texture_out");
  plain->pull();
  EXPECT_EQ(published(*plain, "texture_out"), first) << "without feedback always the same texture";

  auto d = make(single_slot);
  d->set("texture_size", {7});  // 16 x 16
  std::vector<zel_texture*> seen;
  for (int frame = 1; frame <= 5; ++frame) {
    // Must be read before the pull, as the pull publishes the texture drawn in this frame.
    zel_texture* previous = published(*d, "texture_out");
    // The chain draws the last picture one texel to the right, then a white first column.
    d->pull([&] {
      // When bind() fails there is no earlier picture to copy, and the frame consists of the white
      // column alone.
      if (previous && previous->bind()) {
        glColor4f(1, 1, 1, 1);
        // Clip space is 2 wide and the target 16 texels, so one texel is 2/16.
        const float shift = 2.0f / 16.0f;
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1 + shift, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1 + shift, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1 + shift, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1 + shift, 1);
        glEnd();
        previous->_bind();
      }
      glColor4f(1, 1, 1, 1);
      glBegin(GL_QUADS);
      glVertex2f(-1, -1);
      glVertex2f(-1 + 2.0f / 16.0f, -1);
      glVertex2f(-1 + 2.0f / 16.0f, 1);
      glVertex2f(-1, 1);
      glEnd();
    });
    zel_texture* now = published(*d, "texture_out");
    ASSERT_NE(now, nullptr);
    seen.push_back(now);
    const std::vector<unsigned char> texels =
        zel_gl_read_texture(GL_TEXTURE_2D, now->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
    ASSERT_EQ(texels.size(), 16u * 16u * 4u);
    for (int x = 0; x < 16; ++x) {
      // Samples the red byte in row 8, about mid-height. Frame 1 whitens column 0; frame 2 moves
      // that to column 1 and paints column 0 again, so after frame 3 columns 0 to 2 are white and
      // the rest black.
      const int red = texels[(8 * 16 + x) * 4];
      EXPECT_EQ(red, x < frame ? 255 : 0) << "frame " << frame << " column " << x;
    }
  }
  // Two textures taking turns give the order A, B, A, B, so neighbours differ and every second one
  // is equal.
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]);
}

// With one sample a texel is either inside the triangle or not, which gives 0 or 255 only. Several
// samples are averaged when they are resolved into the texture, so texels cut by the slanted edges
// take values in between.
TEST_F(render_surfaces_gl, multisampling_gives_intermediate_values_on_an_edge)
{
  for (int samples : {0, 1}) {
    auto d = make(render_buffer_slot);
    d->set("texture_size", {5});  // 64 x 64
    d->set("multisample", {(double)samples});
    d->set("clear_color", {0, 0, 0, 1});
    d->pull([] {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      // The capture has switched blending on by now; off again, coverage is the only thing that
      // can give a grey texel.
      glDisable(GL_BLEND);
      glColor4f(1, 1, 1, 1);
      glBegin(GL_TRIANGLES);
      glVertex2f(-1, -1);
      glVertex2f(1, -0.7f);
      glVertex2f(-0.3f, 1);
      glEnd();
    });
    zel_texture* t = published(*d, "texture_out");
    ASSERT_NE(t, nullptr);
    const std::vector<unsigned char> texels =
        zel_gl_read_texture(GL_TEXTURE_2D, t->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
    int intermediate = 0, white = 0;
    for (size_t i = 0; i < texels.size(); i += 4) {
      if (texels[i] == 255) white++;
      if (texels[i] != 0 && texels[i] != 255) intermediate++;
    }
    // Makes sure the triangle was drawn at all; an empty picture would also have no intermediate
    // values.
    EXPECT_GT(white, 100);
    if (samples)
      EXPECT_GT(intermediate, 10);
    else
      EXPECT_EQ(intermediate, 0);
  }
}

// stop() drops the buffers but keeps the stored size, and start() makes square ones at the stored
// width. A pull with unchanged inputs leaves those squares alone, so 48 x 20 comes back as 48 x 48
// until an input changes.
TEST_F(render_surfaces_gl, after_stop_and_start_the_buffers_are_square)
{
  for (uint64_t slot : {(uint64_t)single_slot, (uint64_t)color_depth_slot, (uint64_t)color_slot,
                        (uint64_t)render_buffer_slot}) {
    auto d = make(slot);
    d->set("texture_size", {15});
    d->set("size_x", {48});
    d->set("size_y", {20});
    d->pull();
    EXPECT_EQ(surface(*d)->height(), 20);
    d->module->stop();
    EXPECT_EQ(surface(*d)->buffer(0), nullptr);
    EXPECT_FALSE(d->out_as<ZEL_PARAM_TEXTURE>(colour_output(slot))->valid) << "no buffer to name";
    EXPECT_FALSE(d->module->activate_offscreen()) << "no buffers: the chain is not drawn";
    d->module->start();
    d->module->start();  // a start without a stop releases what it held
    d->pull();
    zel_texture* t = published(*d, colour_output(slot));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(level_int(t, GL_TEXTURE_WIDTH), 48) << slot;
    EXPECT_EQ(level_int(t, GL_TEXTURE_HEIGHT), 48) << "nothing changed: square at the stored width";
    EXPECT_TRUE(t->valid) << slot;
    // A real change of size: it makes the next pull rebuild the buffers from both size inputs,
    // which ends the square.
    d->set("size_y", {24});
    d->pull();
    EXPECT_EQ(level_int(published(*d, colour_output(slot)), GL_TEXTURE_HEIGHT), 24);
  }
}

// The state's memory holds what the buffers are as they were made: colour (4 bytes a pixel, 8 with
// half floats) and an own depth texture (4), a render buffer's renderbuffers with their samples
// beside the texture they resolve into, the single surface's two buffers with feedback and only
// the one it rebuilds without; a surface on another's depth texture takes that texture's size and
// makes no depth of its own.
TEST_F(render_surfaces_gl, buffers_are_charged_at_the_size_they_are_made)
{
  // Without the multisample extension the row for it is charged as a single sample.
  const uint64_t samples = zel_gl_capabilities_get().framebuffer_multisample ? 4 : 1;
  const uint64_t square = 512 * 512;
  auto owner = depth_owner();
  zel_texture* depth = published(*owner, "depth_buffer");
  ASSERT_NE(depth, nullptr);
  // Worked out, the two single surfaces need 1440000 bytes (2 x 60000 pixels x 12) and 2577152
  // bytes (480000 for the rebuilt buffer plus 2097152 for the 512 x 512 one left from start). The
  // multisampled row gives 5000 x (4 x 12 + 8) = 280000 with four samples, and the shared depth
  // row 240000, as only its colour is charged.
  struct row {
    const char* name;
    uint64_t slot;
    std::vector<std::pair<const char*, double>> inputs;
    bool shared_depth;
    int width, height;
    uint64_t bytes;
  } rows[] = {
      {"single with feedback, float", single_slot, {{"size_x", 300}, {"size_y", 200}, {"float_texture", 1}}, false,
       300, 200, 2 * 300 * 200 * (8 + 4)},
      {"single without feedback", single_slot, {{"size_x", 300}, {"size_y", 200}, {"support_feedback", 0}}, false,
       300, 200, 300 * 200 * (4 + 4) + square * (4 + 4)},
      {"colour", color_slot, {{"size_x", 64}, {"size_y", 16}}, false, 64, 16, 64 * 16 * (4 + 4)},
      {"render buffer", render_buffer_slot, {{"size_x", 100}, {"size_y", 50}}, false, 100, 50,
       100 * 50 * ((4 + 4) + 4)},
      {"multisampled float render buffer", render_buffer_slot,
       {{"size_x", 100}, {"size_y", 50}, {"multisample", 1}, {"float_texture", 1}}, false, 100, 50,
       100 * 50 * (samples * (8 + 4) + 8)},
      {"on a shared depth texture", color_depth_slot, {{"size_x", 32}, {"size_y", 32}}, true, 300, 200, 300 * 200 * 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new info for each row brings a budget that starts at 0, so the figures below belong to
    // this one module.
    zel_module_engine_info info;
    {  // the module goes before the budget is read
      auto d = make(r.slot);
      d->module->engine_info = &info;
      d->module->start();
      const uint64_t count = r.slot == single_slot ? 2 : 1;
      // Per pixel that is 4 bytes of colour and 4 of depth, and for the render buffer 4 more for
      // the texture it resolves into.
      const uint64_t start_bytes = r.slot == render_buffer_slot ? square * 12 : square * 8;
      EXPECT_EQ(surface(*d)->bytes_held(), count * start_bytes) << "the square buffers of start";
      d->set("texture_size", {15});
      for (const auto& input : r.inputs) d->set(input.first, {input.second});
      if (r.shared_depth) share_depth(*d, depth);
      d->pull();
      EXPECT_EQ(surface(*d)->width(), r.width);
      EXPECT_EQ(surface(*d)->height(), r.height);
      EXPECT_EQ(level_int(published(*d, colour_output(r.slot)), GL_TEXTURE_WIDTH), r.width);
      EXPECT_EQ(surface(*d)->bytes_held(), r.bytes);
      EXPECT_EQ(info.budget()->bytes_used(), r.bytes);
      d->module->stop();
      EXPECT_EQ(info.budget()->bytes_used(), 0u) << "stopped, it holds no buffer";
      // start_bytes / square is the bytes per pixel of a first start, 8 or 12. Using it here means
      // a start makes plain 8-bit, single-sample buffers with their own depth, whatever the float,
      // multisample or depth inputs say. The single surface of width 300 thus holds 2 x 300 x 300
      // x 8 bytes.
      d->module->start();
      EXPECT_EQ(surface(*d)->bytes_held(), count * (uint64_t)r.width * (uint64_t)r.width * (start_bytes / square))
          << "started again: squares at the stored width";
    }
    EXPECT_EQ(info.budget()->bytes_used(), 0u);
  }
}

// A size beyond picture_pixels or the state's memory keeps the buffers shown, and is said once:
// a viewport multiple, the size of a shared depth texture, a size the state's memory cannot give
// (built on a later frame once it can), the square of a new start (made at 512 instead, the
// configured size then built on the first activation), and a start with no room at all (no
// buffer, and one is made on a later activation once there is room).
TEST_F(render_surfaces_gl, a_size_beyond_the_limits_keeps_the_buffers_shown)
{
  const uint64_t memory = zel_limits::state_memory_bytes.value;
  // A texture that says it is 8192 x 4097 on the depth input.
  zel_texture big_depth;
  // The refusal comes from the recorded size alone: 8192 x 4097 is 33562624 pixels, one row of
  // 8192 more than the limit of 33554432.
  big_depth.texture_info->gl_name = 1;
  big_depth.texture_info->gl_target = GL_TEXTURE_2D;
  big_depth.texture_info->size_x = 8192;
  big_depth.texture_info->size_y = 4097;

  struct row {
    const char* name;
    uint64_t slot;
    int viewport_w, viewport_h;
    double option;
    bool big_shared_depth;
    // The 2048 x 2048 surface of option 0 needs 33554432 bytes, so the two memory rows leave
    // exactly that much or one byte less. The refused total of 536870913 is others plus the new
    // buffers; the 64 x 64 ones being replaced are not counted in it.
    uint64_t others;      // what the rest of the state holds
    const char* refusal;  // "" when it is built
    int width, height;    // built after the pull
  } rows[] = {
      {"four viewports above 1920 x 1080", color_slot, 2560, 1440, 14, false, 0,
       "The render surface's pixels asks for 58982400, beyond the limit picture_pixels (33554432)", 64, 64},
      {"four viewports of 1920 x 1080", color_slot, 1920, 1080, 14, false, 0, "", 7680, 4320},
      {"a shared depth texture beyond picture_pixels", color_depth_slot, 64, 64, 5, true, 0,
       "The render surface's pixels asks for 33562624, beyond the limit picture_pixels (33554432)", 64, 64},
      {"beyond the state's memory", color_slot, 64, 64, 0, false, memory - 2048 * 2048 * 8 + 1,
       "The state's memory with this render surface asks for 536870913, beyond the limit state_memory_bytes "
       "(536870912)",
       64, 64},
      {"the state's memory", color_slot, 64, 64, 0, false, memory - 2048 * 2048 * 8, "", 2048, 2048},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    uint64_t others = r.others;
    {
      auto d = make(r.slot);
      d->module->engine_info = &info;
      d->set("texture_size", {5});  // 64 x 64
      d->pull();
      zel_texture* shown = published(*d, colour_output(r.slot));
      const GLuint shown_name = shown->texture_info->gl_name;
      const uint64_t held = surface(*d)->bytes_held();
      // Taken only after the 64 x 64 surface has been built, so the budget now holds others plus
      // the bytes in held.
      ASSERT_TRUE(budget->take(r.others));
      gs->viewport_set(0, 0, r.viewport_w, r.viewport_h);
      d->set("texture_size", {r.option});
      if (r.big_shared_depth) share_depth(*d, &big_depth);
      d->pull();
      zel_texture* t = published(*d, colour_output(r.slot));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(level_int(t, GL_TEXTURE_WIDTH), r.width);
      EXPECT_EQ(level_int(t, GL_TEXTURE_HEIGHT), r.height);
      if (*r.refusal) {
        EXPECT_NE(zel_test::str(d->module->message).find(r.refusal), std::string::npos)
            << zel_test::str(d->module->message);
        EXPECT_EQ(t->texture_info->gl_name, shown_name) << "the buffer shown stays";
        EXPECT_EQ(surface(*d)->bytes_held(), held);
        // Emptied so that the next pull, which meets the same refusal, shows whether the message
        // is written a second time.
        d->module->message = zel_string();
        d->pull();
        EXPECT_EQ(zel_test::str(d->module->message), "") << "said once";
        if (r.others) {
          budget->give(1);  // room again: built on the next frame, without any change of its own
          d->pull();
          EXPECT_EQ(level_int(published(*d, colour_output(r.slot)), GL_TEXTURE_WIDTH), 2048);
          // Follows the byte given back above, so the check after the module is gone still
          // compares with what the test itself holds.
          others--;
        }
      } else {
        EXPECT_EQ(zel_test::str(d->module->message), "");
      }
      EXPECT_LE(budget->bytes_used(), memory);
      gs->viewport_set(0, 0, 64, 64);
    }
    // With the module destroyed only the test's own share may remain, so a buffer charged twice or
    // not given back shows up here.
    EXPECT_EQ(budget->bytes_used(), others);
  }

  // A start: the square of a wide surface beyond the state's memory is made at 512 and the
  // surface as configured on the first activation; with not even 512 x 512 free, none is made.
  for (const bool room_for_512 : {true, false}) {
    SCOPED_TRACE(room_for_512 ? "room for 512 x 512" : "no room");
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    auto d = make(color_slot);
    d->module->engine_info = &info;
    d->set("texture_size", {15});
    d->set("size_x", {4096});
    d->set("size_y", {16});
    d->pull();
    ASSERT_EQ(surface(*d)->bytes_held(), 4096u * 16u * 8u);
    d->module->stop();
    // Leaves 2097152 bytes free, exactly one 512 x 512 surface, or only 4096. Either way the 4096
    // x 4096 square that start() would make, at 134217728 bytes, does not fit.
    const uint64_t others = memory - (room_for_512 ? 512 * 512 * 8 : 4096);
    ASSERT_TRUE(budget->take(others));
    d->module->start();
    if (room_for_512) {
      ASSERT_NE(surface(*d)->buffer(0), nullptr);
      EXPECT_EQ(level_int(surface(*d)->buffer(0), GL_TEXTURE_WIDTH), 512) << "not the 4096 x 4096 square";
      EXPECT_EQ(surface(*d)->bytes_held(), 512u * 512u * 8u);
      EXPECT_EQ(zel_test::str(d->module->message), "");
    } else {
      EXPECT_EQ(surface(*d)->buffer(0), nullptr);
      // The figure is for the 512 x 512 surface, the last size tried: 536870912 - 4096 + 2097152 =
      // 538963968.
      const std::string refusal = "The state's memory with this render surface asks for " +
                                  std::to_string(others + 512 * 512 * 8) +
                                  ", beyond the limit state_memory_bytes (536870912)";
      EXPECT_NE(zel_test::str(d->module->message).find(refusal), std::string::npos)
          << zel_test::str(d->module->message);
      EXPECT_FALSE(d->module->activate_offscreen()) << "no buffer: the chain is not drawn";
      // Makes room without calling start() again, so the pull below has to create the missing
      // buffer by itself.
      budget->give(512 * 512 * 8);
    }
    // The configured 4096 x 16 needs 524288 bytes and fits in both cases, although the square of
    // the same width did not.
    d->pull();
    zel_texture* t = published(*d, colour_output(color_slot));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(level_int(t, GL_TEXTURE_WIDTH), 4096);
    EXPECT_EQ(level_int(t, GL_TEXTURE_HEIGHT), 16);
    EXPECT_EQ(surface(*d)->bytes_held(), 4096u * 16u * 8u);
    // The surface has to go before the budget is read, since its own 524288 bytes are still
    // charged until then.
    d.reset();
    EXPECT_EQ(budget->bytes_used(), room_for_512 ? others : others - 512 * 512 * 8);
  }
}

// Checks each surface first with the extension and then without, so the refusal can be put down to
// the flag and to nothing else.
TEST_F(render_surfaces_gl, without_framebuffer_objects_they_cannot_run)
{
  for (uint64_t slot : {(uint64_t)single_slot, (uint64_t)color_depth_slot, (uint64_t)color_slot,
                        (uint64_t)render_buffer_slot}) {
    std::unique_ptr<zel_module> m(zel_module_texture_cm(slot, nullptr));
    EXPECT_TRUE(m->can_run());
    // The GLEW flag is a global of the whole program, so it is put back before anything else runs;
    // a value left at GL_FALSE would make later tests fail.
    const GLboolean saved = __GLEW_EXT_framebuffer_object;
    __GLEW_EXT_framebuffer_object = GL_FALSE;
    std::string out;
    zel_capture_output([&] { EXPECT_FALSE(m->can_run()) << slot; }, &out, nullptr);
    __GLEW_EXT_framebuffer_object = saved;
    EXPECT_NE(out.find("GLEW_EXT_framebuffer_object missing"), std::string::npos) << out;
  }
}

TEST_F(render_surfaces_gl, the_registry_lists_all_twenty_modules_with_framebuffer_objects)
{
  const char* surfaces[] = {"texture;buffers;render_surface_single", "texture;buffers;render_surface_color_depth_buffer",
                            "texture;buffers;render_surface_color_buffer", "texture;buffers;render_buffer"};
  for (bool with_fbo : {true, false}) {
    const GLboolean saved = __GLEW_EXT_framebuffer_object;
    // Cleared only while the list is being created, which is when modules that cannot run are left
    // out. The lookups below run with the real value again.
    if (!with_fbo) __GLEW_EXT_framebuffer_object = GL_FALSE;
    std::string out;
    zel_module_list_abs* list = nullptr;
    zel_capture_output([&] { list = zel_module_list_factory_create(); }, &out, nullptr);
    __GLEW_EXT_framebuffer_object = saved;
    zel_module_list* registry = static_cast<zel_module_list*>(list);
    int texture_modules = 0;
    // The modules are created directly and not through the registry, so their identifiers are
    // known even when the registry has left them out.
    for (uint64_t slot = 0; slot < 20; ++slot) {
      std::unique_ptr<zel_module> m(zel_module_texture_cm(slot, nullptr));
      zel_module_info info;
      m->module_info(&info);
      std::string key = zel_test::str(info.identifier);
      // Keeps the part before "||", the form in which the registry is searched. An identifier
      // without "||" stays whole, as substr then gets npos.
      key = key.substr(0, key.find("||"));
      if (registry->find(zel_string(key.c_str()))) texture_modules++;
    }
    // Only the four surfaces need framebuffer objects, so 16 of the 20 remain without them.
    EXPECT_EQ(texture_modules, with_fbo ? 20 : 16);
    for (const char* s : surfaces) EXPECT_EQ(registry->find(zel_string(s)), with_fbo) << s;
    zel_module_list_factory_destroy(list);
  }
}

}  // namespace
