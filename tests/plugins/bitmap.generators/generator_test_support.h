// Driving a bitmap generator by hand in tests: frames of run() until a picture is published, a
// gate that holds a worker at its start, and the published bytes.
#ifndef ZEL_TESTS_BITMAP_GENERATOR_SUPPORT_H
#define ZEL_TESTS_BITMAP_GENERATOR_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zel_bitmap_generator.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(bitmap_generators);

namespace gen_test {

enum slot { blob = 0, blob_texture = 1, circles = 2, circles_texture = 3, plasma = 4, subplasma = 5, perlin = 6 };

struct generator : zel_test::driven_module {
  explicit generator(int slot, bool set_up = true)
      : driven_module(zel_module_bitmap_generators_cm, zel_module_bitmap_generators_dm, (uint64_t)slot, set_up)
  {
  }
  zel_bitmap_generator* gen() const { return static_cast<zel_bitmap_generator*>(module); }
  zel_module_param_bitmap* bitmap_out() { return output_param<ZEL_PARAM_BITMAP>("bitmap"); }
  const zel_bitmap& published() { return bitmap_out()->value_current[0]; }

  // Frames until the worker started by now has been consumed (bounded, so a fault fails the test
  // instead of hanging it).
  bool run_until_consumed()
  {
    for (int frame = 0; frame < 200000; frame++) {
      module->run();
      if (!gen()->running() && gen()->state() == ZEL_GENERATOR_CONSUMED) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  }
  // The published pixels as bytes.
  std::vector<unsigned char> bytes()
  {
    const zel_bitmap& b = published();
    const size_t pixel = b.bytes_per_pixel == 0x8814 ? 16 : 4;
    if (!b.data) return {};
    return std::vector<unsigned char>(b.data, b.data + b.width * b.height * pixel);
  }
};

// Holds every worker of a generator at its start until opened.
struct gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;

  void attach(zel_bitmap_generator* g)
  {
    g->worker_start_context = this;
    g->worker_start_hook = [](zel_bitmap_generator*, void* context) {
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

// Bytes equal, except that a byte the model marks as lying within 1e-4 of a rounding edge may
// differ by 1.
inline ::testing::AssertionResult bytes_match(const std::vector<unsigned char>& got, const std::string& hex,
                                              const std::string& edges)
{
  if (hex.size() != got.size() * 2) return ::testing::AssertionFailure() << "size " << got.size() << " vs " << hex.size() / 2;
  int differences = 0;
  std::string first;
  for (size_t i = 0; i < got.size(); i++) {
    const int want = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
    const bool edge = !edges.empty() && edges[i] == '1';
    const int diff = std::abs((int)got[i] - want);
    if (diff == 0 || (edge && diff == 1)) continue;
    if (differences++ == 0)
      first = "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " vs " + std::to_string(want);
  }
  if (differences) return ::testing::AssertionFailure() << differences << " bytes differ, first " << first;
  return ::testing::AssertionSuccess();
}

inline std::string model_path(const char* name) { return std::string(ZEL_TEST_SOURCE_DIR) + "/" + name; }

}  // namespace gen_test

#endif
