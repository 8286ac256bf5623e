// Driving the bitmap modifiers by hand in tests: a module of a slot, bitmap inputs that the test
// owns, frames of run() until a blend is published, and a gate that holds a blend worker.
#ifndef ZEL_TESTS_BITMAP_MODIFIERS_SUPPORT_H
#define ZEL_TESTS_BITMAP_MODIFIERS_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "zel_bitmap_blend.h"
#include "zel_bitmap_conversions.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(bitmap_modifiers);

namespace mod_test {

struct modifier : zel_test::driven_module {
  explicit modifier(int slot, bool set_up = true)
      : driven_module(zel_module_bitmap_modifiers_cm, zel_module_bitmap_modifiers_dm, (uint64_t)slot, set_up)
  {
  }
  module_bitmap_blend* blend() const { return static_cast<module_bitmap_blend*>(module); }
  zel_module_param_bitmap* bitmap_out() { return output_param<ZEL_PARAM_BITMAP>("bitmap"); }
  const zel_bitmap& published() { return bitmap_out()->value_current[0]; }
  void set_bitmap(const char* name, const zel_bitmap& b) { input<ZEL_PARAM_BITMAP>(name)->set(b, 0); }
  // A parameter value change as the engine reports it.
  void changed() { module->param_updates++; }

  // Frames until the blend started by now has been published (bounded).
  bool run_until_consumed()
  {
    for (int frame = 0; frame < 200000; frame++) {
      module->run();
      if (!blend()->running() && blend()->state() == ZEL_BLEND_CONSUMED) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  }
  std::vector<unsigned char> bytes()
  {
    const zel_bitmap& b = published();
    if (!b.data) return {};
    return std::vector<unsigned char>(b.data, b.data + b.width * b.height * 4);
  }
};

// A bitmap over pixels the test owns.
inline zel_bitmap bitmap_of(std::vector<unsigned char>& pixels, uint64_t w, uint64_t h, int bpp = 4, int32_t ts = 1)
{
  zel_bitmap b;
  b.bytes_per_pixel = bpp;
  b.format = bpp == 3 ? 0x1907 : 0x1908;
  b.width = w;
  b.height = h;
  b.data = pixels.data();
  b.valid = true;
  b.timestamp = ts;
  return b;
}

// Holds every blend worker at its start until opened.
struct gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;

  void attach(module_bitmap_blend* g)
  {
    g->worker_start_context = this;
    g->worker_start_hook = [](module_bitmap_blend*, void* context) {
      gate* self = static_cast<gate*>(context);
      std::unique_lock<std::mutex> lock(self->m);
      self->entered++;
      self->cv.notify_all();
      self->cv.wait(lock, [self] { return self->open; });
    };
  }
  void wait_entered(int count)
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered >= count; });
  }
  void set_open(bool value)
  {
    std::lock_guard<std::mutex> lock(m);
    open = value;
    cv.notify_all();
  }
};

}  // namespace mod_test

#endif
