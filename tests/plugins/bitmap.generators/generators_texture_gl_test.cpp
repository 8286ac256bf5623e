// Texture mode on a real GL context, and a bitmap shown through bitmap2texture.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "generator_test_support.h"
#include "zel_bitmap_generators_shapes.h"
#include "zel_gl_rig.h"
#include "zel_texture/zel_texture.h"

// Drives the bitmap generators in texture mode on a real GL context and compares what GL holds,
// read back as RGBA, with the bytes the generator reports. Pictures are made on a worker, so a
// test either runs the module until the result is consumed or parks the worker on a gate. The
// texture object behind the output stays the same while its GL name comes and goes with stop,
// start and upload, which is why tests compare the pointer and the name separately. The last test
// takes the other route, passing a published bitmap to the texture module.
ZEL_MODULE_LIBRARY_DECLARE(texture);

using gen_test::generator;

namespace {

// A null texture reads as name 0, the same value a released texture gives.
GLuint gl_name(zel_texture* t) { return t ? t->texture_info->gl_name : 0; }

// Works on square RGBA pictures only, since one side gives both the row length and the row count.
// With side 32 a row is 128 bytes, and row 0 lands at byte 31 * 128 = 3968.
std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& p, size_t side)
{
  std::vector<unsigned char> r(p.size());
  const size_t row = side * 4;
  for (size_t y = 0; y < side; y++) std::copy(p.begin() + y * row, p.begin() + (y + 1) * row, r.begin() + (side - 1 - y) * row);
  return r;
}

std::vector<unsigned char> read_back(zel_texture* t)
{
  return zel_gl_read_texture(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_2D, GL_RGBA);
}

// Gives null until the output exists, is valid and has a value. The pointer itself is returned, so
// callers can check that the same texture object stays on the output.
zel_texture* texture_output(generator& g)
{
  zel_module_param_texture* p = g.output_param<ZEL_PARAM_TEXTURE>("texture");
  return p && p->valid && p->value_current ? p->value_current[0] : nullptr;
}

}  // namespace

class bitmap_generators_gl : public zel_gl_test {};

TEST_F(bitmap_generators_gl, texture_mode_holds_the_bitmap_modes_pixels_with_rows_flipped)
{
  for (int pair : {gen_test::blob, gen_test::circles}) {
    // Each texture mode sits in the slot right after its bitmap mode, so both run with the same
    // settings and must make the same bytes.
    generator bitmap_mode(pair), texture_mode(pair + 1);
    for (generator* g : {&bitmap_mode, &texture_mode}) {
      g->set_float("attenuation", {0.4f});
      g->set_int("size", 2);
      testing::internal::CaptureStdout();
      ASSERT_TRUE(g->run_until_consumed());
      testing::internal::GetCapturedStdout();
    }
    ASSERT_EQ(texture_mode.out.params.size(), 2u);
    EXPECT_EQ(zel_test::str(texture_mode.out.params[1]->name), "texture");
    zel_texture* t = texture_output(texture_mode);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->valid);
    // The texture generator's own bytes are in bitmap order; only the copy that GL holds has its
    // rows reversed.
    const std::vector<unsigned char> pixels = bitmap_mode.bytes();
    EXPECT_EQ(texture_mode.bytes(), pixels);
    EXPECT_EQ(read_back(t), flip_rows(pixels, 32));
    EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, gl_name(t), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  }
}

TEST_F(bitmap_generators_gl, stop_and_start_upload_a_finished_picture_under_a_new_name)
{
  for (int slot : {gen_test::blob_texture, gen_test::circles_texture}) {
    SCOPED_TRACE(slot);
    generator g(slot);
    zel_texture* t = texture_output(g);
    ASSERT_NE(t, nullptr);
    // The texture has a GL name as soon as the module is created, before any picture exists.
    const GLuint first_name = gl_name(t);
    EXPECT_NE(first_name, 0u);

    // Before the first picture: start only sets the output.
    g.module->stop();
    EXPECT_EQ(gl_name(t), 0u);
    g.module->start();
    EXPECT_EQ(gl_name(t), 0u);
    EXPECT_EQ(texture_output(g), t);

    // The texture was released; the publish gives it a GL name of its own before the upload.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.run_until_consumed());
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Error"), std::string::npos);
    const GLuint second_name = gl_name(t);
    ASSERT_NE(second_name, 0u);
    EXPECT_TRUE(t->valid);
    const std::vector<unsigned char> pixels = flip_rows(g.bytes(), 128);
    EXPECT_EQ(read_back(t), pixels);

    // Hold a name so GL cannot hand the released one out again, then restart.
    GLuint keep = 0;
    glGenTextures(1, &keep);
    g.module->stop();
    EXPECT_EQ(gl_name(t), 0u);
    g.module->start();
    EXPECT_NE(gl_name(t), 0u);
    EXPECT_NE(gl_name(t), second_name);
    // No run comes between start and this read, so start itself has uploaded the picture the
    // generator already held.
    EXPECT_EQ(read_back(t), pixels);
    EXPECT_EQ(texture_output(g), t);
    glDeleteTextures(1, &keep);
  }
}

TEST_F(bitmap_generators_gl, start_while_a_generation_runs_only_sets_the_output)
{
  generator g(gen_test::circles_texture);
  testing::internal::CaptureStdout();
  // A first picture is finished here, so the name staying 0 after the later start comes from the
  // running generation and not from having nothing to upload.
  ASSERT_TRUE(g.run_until_consumed());
  gen_test::gate hold;
  hold.attach(g.gen());
  g.set_float("frequency", {2.0f});
  g.module->run();
  // Waits until the worker is inside the gate; stop and start below are then certain to fall
  // within the generation.
  hold.wait_entered(1);
  zel_texture* t = texture_output(g);
  g.module->stop();
  g.module->start();
  EXPECT_EQ(gl_name(t), 0u);
  EXPECT_EQ(texture_output(g), t);
  // The gate must open before the next wait, or the held generation could never be consumed.
  hold.set_open(true);
  ASSERT_TRUE(g.run_until_consumed());
  testing::internal::GetCapturedStdout();
}

// Texture mode holds its texture's GL size of the state's memory beside its picture: one byte short
// of it the picture is not uploaded and the generator says why; once memory comes back the picture
// it has is uploaded on a later run, though nothing else changed.
TEST_F(bitmap_generators_gl, texture_mode_is_charged_its_gl_size_and_uploads_once_memory_comes_back)
{
  for (int slot : {gen_test::blob_texture, gen_test::circles_texture}) {
    SCOPED_TRACE(slot);
    generator g(slot);
    zel_module_engine_info info;
    g.module->engine_info = &info;
    zel_state_budget* budget = info.budget();
    g.set_int("size", 2);
    const uint64_t gl = zel_texture::gl_bytes(32, 32, 4, true);
    const uint64_t picture = 32 * 32 * 4;  // the published picture the generator holds beside it
    const uint64_t limit = zel_limits::state_memory_bytes.value;
    // Leaves room for the picture and gl - 1 bytes. Adding both charges gives (limit - gl + 1 -
    // picture) + picture + gl = limit + 1, the figure in the expected message.
    ASSERT_TRUE(budget->take(limit - (gl - 1) - picture));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.run_until_consumed());
    testing::internal::GetCapturedStdout();
    zel_texture* t = texture_output(g);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->valid);
    EXPECT_EQ(zel_test::str(g.module->message), "module||ERROR!! The state's memory with this texture asks for " +
                                                    std::to_string(limit + 1) +
                                                    ", beyond the limit state_memory_bytes (536870912)");
    // Emptied so that a message repeated by the next run would show.
    g.module->message = zel_string();
    g.module->run();
    EXPECT_FALSE(t->valid);
    EXPECT_EQ(zel_test::str(g.module->message), "") << "said once";

    // One byte back makes the total exactly the limit, which is still accepted.
    budget->give(1);
    g.module->run();
    EXPECT_TRUE(t->valid) << "just within";
    EXPECT_EQ(read_back(t), flip_rows(g.bytes(), 32));
    EXPECT_EQ(budget->bytes_used(), limit);
    // Returns the rest of what the test took, so only the module's own charges for texture and
    // picture remain.
    budget->give(limit - gl - picture);
    // Called by hand because info is declared after g and is destroyed first; the module must give
    // its bytes back while the budget still exists.
    g.module->on_delete();
    g.deleted = true;
    EXPECT_EQ(budget->bytes_used(), 0u);
  }
}

TEST_F(bitmap_generators_gl, a_blob_bitmap_shows_through_bitmap2texture)
{
  generator g(gen_test::blob);
  g.set_int("size", 3);
  ASSERT_TRUE(g.run_until_consumed());
  zel_test::driven_module b2t(zel_module_texture_cm, zel_module_texture_dm, 6);
  b2t.input<ZEL_PARAM_BITMAP>("bitmap")->set(g.published(), 0);
  // Marks the input as changed for the module; a single run is then enough to fill the output.
  b2t.module->param_updates++;
  b2t.module->run();
  zel_module_param_texture* out = b2t.output_param<ZEL_PARAM_TEXTURE>("texture");
  ASSERT_TRUE(out && out->valid && out->value_current);
  EXPECT_EQ(read_back(out->value_current[0]), flip_rows(g.bytes(), 64));
}
