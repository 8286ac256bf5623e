// The picture loaders in plain states run by a real engine: a state may read only regular files
// inside its data folder. A real picture named from outside it ("../", an absolute name, even one
// that points into the folder) is not opened and the loader fails as it fails for any file it
// cannot open; a FIFO is refused at once (before, the worker waited in its open for ever and the
// engine's end waited for the worker: the test's time limit catches that); the same picture named
// inside loads.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_folder_names.h"
#include "foundation/zel_base64.h"
#include "library_engine_rig.h"
#include "loader_files.h"
#include "zel_gl_rig.h"
#include "zel_texture/zel_texture.h"
#include "zelfst/zel_data_path.h"

ZEL_MODULE_LIBRARY_DECLARE(texture);

namespace {

using zel_test::library_engine_rig;

const zel_module_library library = {"texture", zel_module_texture_cm, zel_module_texture_dm, zel_module_texture_nm};

std::string data_path()
{
  const std::string data = library_engine_rig::str(zel_data_path::instance.data_path);
  EXPECT_EQ(std::system(("mkdir -p '" + data + "pictures' '" + data + "states'").c_str()), 0);
  return data;
}

// Loads the state and renders until it has loaded and a few frames more, so that a finished
// picture is taken and pulled. Gives "" then, else what went wrong (never loading within a
// bound far above what a load takes). The engine's replies are kept in *replies.
std::string load(library_engine_rig& rig, const std::string& state, std::vector<std::string>* replies)
{
  zel_string error;
  const int code = rig.engine->load_state(zel_string(state.c_str()), &error);
  if (code > 0) return "load_state " + std::to_string(code) + ": " + library_engine_rig::str(error);
  for (int i = 0; i < 20000; ++i) {
    for (const std::string& r : rig.run({})) replies->push_back(r);
    rig.frame();
    if (rig.engine->get_modules_left_to_load() == 0 && rig.engine->get_commands_internal_count()) {
      for (int j = 0; j < 3; ++j) rig.frame();
      for (const std::string& r : rig.run({})) replies->push_back(r);
      return "";
    }
    usleep(1000);
  }
  return "still loading:" + library_engine_rig::str(rig.engine->get_modules_not_loaded());
}

// The "c_msg" replies of component "a", decoded.
std::vector<std::string> messages_of_a(const std::vector<std::string>& replies)
{
  std::vector<std::string> messages;
  const std::string head = "c_msg a ";
  for (const std::string& r : replies)
    if (r.compare(0, head.size(), head) == 0)
      messages.push_back(library_engine_rig::str(base64_decode(zel_string(r.substr(head.size()).c_str()))));
  return messages;
}

// What the loader component "a" gave its sink: a valid bitmap or texture.
bool delivered(library_engine_rig& rig, bool texture)
{
  zel_module_param_abs* p = rig.out_param("a", texture ? "texture" : "bitmap");
  if (!p || !p->valid) return false;
  if (texture) {
    auto* t = static_cast<zel_module_param_texture*>(p);
    return t->value_current && t->value_current[0] && t->value_current[0]->valid;
  }
  auto* b = static_cast<zel_module_param_bitmap*>(p);
  return b->value_current && b->value_current[0].valid && b->value_current[0].data;
}

class texture_loaders_state_gl : public zel_gl_test {};

TEST_F(texture_loaders_state_gl, only_regular_pictures_inside_the_data_folder_are_opened)
{
  namespace fs = std::filesystem;
  const std::string data = data_path();
  // The pictures' own folder lies outside the data folder.
  const std::string outside = loader_files::folder();

  struct loader {
    const char* identifier;
    const char* picture;  // relative to the pictures' folder
    bool texture;         // its sink pulls the texture (else the bitmap)
    bool jpeg;
    bool alpha;           // two names: filename_rgb and filename_alpha
  } loaders[] = {
      {"bitmaps;loaders;png_bitm_load", "png/rgba8.png", false, false, false},
      {"texture;loaders;png_tex_load", "png/rgba8.png", true, false, false},
      {"texture;loaders;png_cubemap_load", "cube/rgba_96x16.png", true, false, false},
      {"bitmaps;loaders;jpeg_bitm_load", "jpeg/baseline.jpg", false, true, false},
      {"bitmaps;loaders;jpeg_bitm_load_alpha", "jpeg/baseline.jpg", false, true, true},
      {"texture;loaders;jpeg_tex_load", "jpeg/baseline.jpg", true, true, false},
      {"texture;loaders;jpeg_tex_load_alpha", "jpeg/baseline.jpg", true, true, true},
  };
  for (const loader& l : loaders) {
    const std::string file = fs::path(l.picture).filename().string();
    fs::copy_file(outside + l.picture, data + "pictures/" + file, fs::copy_options::overwrite_existing);
    const std::vector<zel_test::state_file_name> rows =
        zel_test::data_folder_names(data, "pictures", file, outside, l.picture, l.jpeg ? "jpg" : "png");
    ASSERT_FALSE(rows.empty());
    for (const zel_test::state_file_name& r : rows) {
      SCOPED_TRACE(std::string(l.identifier) + " " + r.name);
      std::string script = std::string("component_create ") + l.identifier + " a 1 0\n";
      if (l.alpha)
        script += "param_set a filename_rgb " + r.name + "\nparam_set a filename_alpha " + r.name + "\n";
      else
        script += "param_set a filename " + r.name + "\n";
      script += l.texture ? "component_create test;texture_probe probe 2 0\nparam_connect probe texture a texture\n"
                          : "component_create test;bitmap_probe probe 2 0\nparam_connect probe bitmap a bitmap\n";
      std::ofstream(data + "states/reads.state") << script;

      std::string printed;
      std::vector<std::string> replies, messages;
      std::string failure;
      bool got = false;
      {
        library_engine_rig rig(library);
        testing::internal::CaptureStdout();
        failure = load(rig, data + "states/reads.state", &replies);
        got = delivered(rig, l.texture);
        printed = testing::internal::GetCapturedStdout();
        // What the module says, sent or still to be sent with the engine's next reply.
        messages = messages_of_a(replies);
        const std::string pending = library_engine_rig::str(rig.module("a")->message);
        if (!pending.empty()) messages.push_back(pending);
      }
      ASSERT_EQ(failure, "");
      EXPECT_EQ(got, r.read);
      // A load starts with "module||ok"; that may be replaced before it is sent.
      if (r.read) {
        for (const std::string& m : messages) EXPECT_EQ(m, "module||ok");
      } else if (l.jpeg) {
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "module||Failed to open file for reading.\n" + r.name);
      } else {
        EXPECT_NE(printed.find("error in png loader when loading " + r.name +
                               ": i_filesystem.fp not valid on line 134"),
                  std::string::npos)
            << printed;
      }
    }
  }
}

}  // namespace
