// The sky box module on a real GL context with its six workers: the loading phase, the published
// faces, the box seen from inside, rebuilds, refusals and the life cycle around running builds.
#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "gl_module_test.h"
#include "jpeg/zel_jpeg.h"
#include "zelfst/zelf.h"
#include "module_driver.h"
#include "skybox_test_support.h"
#include "zel_render_skybox.h"

ZEL_MODULE_LIBRARY_DECLARE(render_skybox);

namespace {

using namespace skybox_test;

const char* const outputs[6] = {"positive_x", "negative_x", "positive_y", "negative_y", "positive_z", "negative_z"};
const int output_face[6] = {0, 2, 4, 5, 3, 1};

struct panorama {
  std::vector<uint8_t> pixels;
  zel_bitmap bitmap;
  panorama(std::vector<uint8_t> p, int w, int h, int bpp, int timestamp) : pixels(std::move(p))
  {
    bitmap.bytes_per_pixel = bpp;
    bitmap.format = bpp == 4 ? GL_RGBA : GL_RGB;
    bitmap.width = static_cast<uint64_t>(w);
    bitmap.height = static_cast<uint64_t>(h);
    bitmap.data = pixels.data();
    bitmap.valid = true;
    bitmap.timestamp = timestamp;
  }
};

class skybox : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    driver.reset(new module_driver(zel_module_render_skybox_cm, zel_module_render_skybox_dm, 0));
    ASSERT_NE(driver->module, nullptr);
    box = static_cast<module_render_skybox*>(driver->module);
  }
  void TearDown() override
  {
    driver.reset();
    gl_module_test::TearDown();
  }
  void give(const zel_bitmap& b) { driver->in_as<ZEL_PARAM_BITMAP>("bitmap")->set(b, 0); }
  // Runs frames until the module reports that it has loaded (bounded).
  bool run_until_loaded(double seconds = 30.0)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      box->run();
      if (box->loading_done) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Runs frames until no build is running any more (bounded).
  bool run_until_idle(double seconds = 30.0)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      box->run();
      if (!box->build_running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  zel_bitmap face_output(int face)
  {
    for (int k = 0; k < 6; ++k)
      if (output_face[k] == face) return driver->out_as<ZEL_PARAM_BITMAP>(outputs[k])->value_current[0];
    return zel_bitmap();
  }
  int render_out() { return driver->out_as<ZEL_PARAM_RENDER>("render_out")->value_current[0]; }
  std::vector<uint8_t> published_faces()
  {
    std::vector<uint8_t> faces(6 * zel_skybox_face_bytes);
    for (int f = 0; f < 6; ++f) std::memcpy(&faces[f * zel_skybox_face_bytes], face_output(f).data, zel_skybox_face_bytes);
    return faces;
  }

  std::unique_ptr<module_driver> driver;
  module_render_skybox* box = nullptr;
};

TEST_F(skybox, describes_itself_and_the_library_holds_one_module)
{
  EXPECT_EQ(std::string(driver->info.identifier.zero_add()), "renderers;ostrad;skybox");
  EXPECT_EQ(std::string(driver->info.in_param_spec.zero_add()), "bitmap:bitmap");
  EXPECT_EQ(std::string(driver->info.out_param_spec.zero_add()),
            "render_out:render,bitmaps:complex{positive_x:bitmap,negative_x:bitmap,positive_y:bitmap,"
            "negative_y:bitmap,positive_z:bitmap,negative_z:bitmap}");
  EXPECT_EQ(std::string(driver->info.component_class.zero_add()), "render");
  EXPECT_EQ(zel_module_render_skybox_nm(nullptr), 1u);
  EXPECT_EQ(zel_module_render_skybox_cm(1, nullptr), nullptr);
  zel_module_render_skybox_dm(nullptr, 0);
  const char* names[] = {"positive_x", "negative_x", "positive_y", "negative_y", "positive_z", "negative_z", "render_out"};
  ASSERT_EQ(driver->out.params.size(), 7u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(std::string(driver->out.params.elements[k]->name.zero_add()), names[k]);
  EXPECT_FALSE(box->loading_done);
}

TEST_F(skybox, the_box_waits_for_all_six_faces_then_publishes_and_draws)
{
  use_framebuffer(64, 64);
  panorama p(coded_panorama(2048, 1024), 2048, 1024, 4, 7);
  std::atomic<bool> hold{true};
  box->worker_hook = [&](int) {
    while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  give(p.bitmap);
  box->run();
  EXPECT_TRUE(box->build_running());
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  driver->pull();
  EXPECT_EQ(render_out(), 0);
  EXPECT_EQ(pixel(32, 32), (std::array<int, 4>{0, 0, 0, 255})) << "nothing drawn while building";
  box->run();
  EXPECT_FALSE(box->loading_done);
  hold = false;
  ASSERT_TRUE(run_until_loaded());

  const std::vector<uint8_t> model = model_faces(p.pixels, 2048, 1024, 4);
  ASSERT_EQ(model.size(), model_size);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const zel_bitmap b = face_output(f);
    EXPECT_EQ(b.width, 512u);
    EXPECT_EQ(b.height, 512u);
    EXPECT_EQ(b.bytes_per_pixel, 4);
    EXPECT_EQ(b.format, GL_RGBA);
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.timestamp, 1);
    ASSERT_NE(b.data, nullptr);
    EXPECT_TRUE(face_near_model(b.data, model, f));
  }
  // The same input timestamp starts nothing more.
  for (int i = 0; i < 5; ++i) box->run();
  EXPECT_EQ(box->builds_started(), 1);
  driver->pull();
  EXPECT_EQ(render_out(), 1);
}

// From the box's centre, looking along each axis, the screen's centre shows the centre of one
// face: the texels around (255.5, 255.5), as linear filtering mixes them. The frame is 65 pixels
// wide, so its centre pixel looks exactly along the axis.
TEST_F(skybox, seen_from_inside_each_axis_shows_its_face)
{
  use_framebuffer(65, 65);
  // Colours smooth all round (also across the column wrap and at the poles, where the columns
  // meet), so the four texels around a face's centre are alike: red and blue turn with the column,
  // fading to grey at the poles; green grows from the top row to the bottom one.
  std::vector<uint8_t> pixels(256 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* q = &pixels[(y * 256 + x) * 4];
      const double a = 2.0 * M_PI * x / 256.0, pole = std::sin(M_PI * (y + 0.5) / 128.0);
      q[0] = static_cast<uint8_t>(128.0 + 100.0 * std::cos(a) * pole);
      q[1] = static_cast<uint8_t>(200.0 * y / 127.0);
      q[2] = static_cast<uint8_t>(128.0 + 100.0 * std::sin(a) * pole);
      q[3] = 255;
    }
  panorama p(pixels, 256, 128, 4, 1);
  give(p.bitmap);
  ASSERT_TRUE(run_until_loaded());
  // Filled polygons, as an output screen leaves them.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

  struct view {
    float dx, dy, dz, ux, uy, uz;
    int face;
  } views[] = {
      {0, 0, 1, 0, 1, 0, 0}, {-1, 0, 0, 0, 1, 0, 1}, {0, 0, -1, 0, 1, 0, 2},
      {1, 0, 0, 0, 1, 0, 3}, {0, -1, 0, 0, 0, 1, 4}, {0, 1, 0, 0, 0, 1, 5},
  };
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  for (const view& v : views) {
    SCOPED_TRACE(v.face);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.0, 1.0, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 0, v.dx, v.dy, v.dz, v.ux, v.uy, v.uz);
    glClear(GL_COLOR_BUFFER_BIT);
    driver->pull();
    const std::array<int, 4> seen = pixel(32, 32);
    const zel_bitmap face = face_output(v.face);
    for (int c = 0; c < 3; ++c) {
      int sum = 0;
      for (int j = 255; j <= 256; ++j)
        for (int i = 255; i <= 256; ++i) sum += face.data[j * 2048 + i * 4 + c];
      EXPECT_NEAR(seen[c], sum / 4.0, 3.0) << "channel " << c << " face " << v.face;
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(skybox, a_three_byte_panorama_is_widened_and_sampled)
{
  CJPEGTest jpeg;
  zel_string error;
  zelf plain;
  ASSERT_EQ(jpeg.LoadJPEG(zel_string("/usr/share/xplanet/images/earth.jpg"), error, &plain), 1) << error.zero_add();
  const int w = jpeg.GetResX(), h = jpeg.GetResY();
  panorama p(std::vector<uint8_t>(jpeg.Pixels, jpeg.Pixels + static_cast<size_t>(w) * h * 3), w, h, 3, 3);
  give(p.bitmap);
  ASSERT_TRUE(run_until_loaded());
  const std::vector<uint8_t> model = model_faces(p.pixels, w, h, 3);
  ASSERT_EQ(model.size(), model_size);
  for (int f = 0; f < 6; ++f) EXPECT_TRUE(face_near_model(face_output(f).data, model, f)) << f;
}

TEST_F(skybox, bitmaps_it_cannot_sample_are_refused_without_holding_the_state)
{
  struct row {
    int bpp, w, h;
  } rows[] = {{2, 16, 8}, {4, 0, 8}, {4, 16, 0}, {0x8814, 16, 8}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.bpp);
    driver.reset(new module_driver(zel_module_render_skybox_cm, zel_module_render_skybox_dm, 0));
    box = static_cast<module_render_skybox*>(driver->module);
    panorama p(std::vector<uint8_t>(64 * 64 * 16, 9), r.w, r.h, r.bpp, 5);
    give(p.bitmap);
    box->run();
    EXPECT_TRUE(box->loading_done);
    EXPECT_FALSE(box->build_running());
    EXPECT_EQ(box->builds_started(), 0);
    EXPECT_NE(std::string(box->message.zero_add()).find("module||ERROR"), std::string::npos);
    driver->pull();
    EXPECT_EQ(render_out(), 0) << "nothing built: nothing drawn";
  }
}

TEST_F(skybox, a_new_panorama_after_the_first_build_is_built_uploaded_and_published)
{
  panorama first(coded_panorama(512, 256), 512, 256, 4, 1);
  give(first.bitmap);
  ASSERT_TRUE(run_until_loaded());
  const unsigned char* first_face0 = face_output(0).data;
  std::vector<uint8_t> second_pixels(512 * 256 * 4, 0);
  for (size_t n = 0; n < second_pixels.size(); n += 4) second_pixels[n + 1] = 200;
  panorama second(second_pixels, 512, 256, 4, 2);
  give(second.bitmap);
  box->run();
  ASSERT_TRUE(run_until_idle());
  EXPECT_EQ(box->builds_started(), 2);
  for (int f = 0; f < 6; ++f) {
    const zel_bitmap b = face_output(f);
    EXPECT_EQ(b.timestamp, 2) << f;
    EXPECT_EQ(b.data[1], 200) << f;
  }
  EXPECT_NE(face_output(0).data, first_face0);
  // Texture 0 holds the new face (uploaded with its rows reversed).
  std::vector<uint8_t> read(zel_skybox_face_bytes);
  ASSERT_TRUE(box->texture(0).bind());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
  box->texture(0)._bind();
  EXPECT_EQ(read[1], 200);
  EXPECT_EQ(read[0], 0);
}

// What the render thread does to a running build: the producer rewrites its pixels, a new input
// arrives, the engine stops and starts, the component is deleted.
TEST_F(skybox, running_builds_survive_producers_stops_new_inputs_and_deletion)
{
  std::vector<uint8_t> original = coded_panorama(512, 256);
  panorama p(original, 512, 256, 4, 1);
  std::atomic<int> delay_ms{20};
  box->worker_hook = [&](int) { std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load())); };

  // The producer rewrites its pixels while the workers run: they read their own copy.
  give(p.bitmap);
  box->run();
  std::memset(p.pixels.data(), 0xff, p.pixels.size());
  ASSERT_TRUE(run_until_loaded());
  {
    std::vector<uint32_t> words(512 * 256);
    std::memcpy(words.data(), original.data(), original.size());
    std::vector<uint8_t> expected(zel_skybox_face_bytes);
    zel_skybox_build_face(zel_skybox_source{words.data(), 512, 256}, 3, expected.data());
    EXPECT_EQ(std::memcmp(face_output(3).data, expected.data(), zel_skybox_face_bytes), 0);
  }

  // A new input during a build: the running build is published first, then the new one is made.
  panorama q(coded_panorama(300, 150), 300, 150, 4, 2);
  give(q.bitmap);
  box->run();
  panorama r(std::vector<uint8_t>(64 * 32 * 4, 77), 64, 32, 4, 3);
  give(r.bitmap);
  box->run();
  ASSERT_TRUE(run_until_idle());
  box->run();
  ASSERT_TRUE(run_until_idle());
  EXPECT_EQ(box->builds_started(), 3);
  EXPECT_EQ(face_output(0).data[0], 77);

  // A stop during the first build of a fresh module, then a start: it builds again.
  driver.reset(new module_driver(zel_module_render_skybox_cm, zel_module_render_skybox_dm, 0));
  box = static_cast<module_render_skybox*>(driver->module);
  box->worker_hook = [&](int) { std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load())); };
  give(q.bitmap);
  box->run();
  box->stop();
  EXPECT_FALSE(box->build_running());
  EXPECT_FALSE(box->loading_done);
  box->start();
  ASSERT_TRUE(run_until_loaded());
  EXPECT_EQ(box->builds_started(), 2);

  // Deleted while its workers run: they are joined and every buffer freed.
  delay_ms = 50;
  panorama s(coded_panorama(128, 64), 128, 64, 4, 9);
  give(s.bitmap);
  box->run();
  EXPECT_TRUE(box->build_running());
  driver->module->on_delete();
  driver.reset();
}

}  // namespace
