// Driving a file loader the way its component does: inputs written as a state line writes them,
// run once a frame until the worker's result has been taken.
#ifndef ZEL_TEST_TEXTURE_LOADER_UTIL_H
#define ZEL_TEST_TEXTURE_LOADER_UTIL_H

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "loader_files.h"
#include "zel_module_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_texture_loaders.h"
#include "zelfst/zelf.h"

// Holds one loader module with the file system and engine info it works on. The member order
// matters: driven is destroyed before info, and info before filesystem, so what the pointers refer
// to outlives the module. loader is a plain pointer got from driven and must not be deleted.
struct loader_rig {
  zelf filesystem;
  zel_module_engine_info info;
  std::unique_ptr<zel_test::driven_module> driven;
  zel_texture_file_loader* loader = nullptr;

  explicit loader_rig(uint64_t slot)
  {
    info.filesystem = &filesystem;
    driven.reset(new zel_test::driven_module(zel_module_texture_cm, zel_module_texture_dm, slot, false));
    loader = driven->as<zel_texture_file_loader>();
    loader->engine_info = &info;
    loader->declare_params(driven->in, driven->out);
    loader->module_info(&driven->info);
  }

  // Without a name this picks "filename" when the module declares it and "filename_rgb" otherwise,
  // so one test body serves both kinds of loader.
  zel_module_param_resource* name_param(const char* name = nullptr)
  {
    return driven->input<ZEL_PARAM_RESOURCE>(name ? name : (driven->param(driven->in, "filename") ? "filename"
                                                                                                  : "filename_rgb"));
  }
  std::string name_value(const char* name = nullptr) { return zel_test::str(name_param(name)->value_current[0]); }
  void set_name(const std::string& value, const char* name = nullptr)
  {
    name_param(name)->set(zel_string(value.c_str()), 0);
  }
  void set_reload(int value) { driven->input<ZEL_PARAM_INT>("reload")->set(value, 0); }
  int reload_value() { return driven->input<ZEL_PARAM_INT>("reload")->value_current[0]; }

  // Frames until no worker runs and its result is taken; false after 30 s.
  bool settle()
  {
    // run() comes before the check, so an input changed since the last frame is seen before the
    // worker is asked about. The 30000 sleeps of at least 1 ms make 30 s the shortest time-out,
    // not an exact one.
    for (int i = 0; i < 30000; ++i) {
      loader->run();
      if (!loader->worker_running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::string message() { return zel_test::str(loader->message); }
  zel_module_param_bitmap* bitmap_out() { return driven->output_param<ZEL_PARAM_BITMAP>("bitmap"); }
  zel_module_param_texture* texture_out() { return driven->output_param<ZEL_PARAM_TEXTURE>("texture"); }
  std::vector<unsigned char> bitmap_bytes()
  {
    const zel_bitmap& b = loader->bitmap();
    // A loader without a picture gives an empty vector, so a test can compare sizes before it
    // looks at pixels.
    if (!b.data) return {};
    // Takes the rows as packed without padding: a 64 x 16 picture of 4 bytes a pixel gives 4096
    // bytes.
    return std::vector<unsigned char>(b.data, b.data + b.width * b.height * b.bytes_per_pixel);
  }
};

#endif
