// Slots 0 to 2 of the bitmap modifiers: a texture read back into a bitmap every frame, a
// particle system with one coloured particle per pixel, and a copy of a bitmap with random bits
// set, renewed by a persistent worker every 100 seconds.
#ifndef ZEL_PLUGIN_BITMAP_CONVERSIONS_H
#define ZEL_PLUGIN_BITMAP_CONVERSIONS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "module/zel_particle.h"

class module_texture_to_bitmap : public zel_module {
 public:
  ~module_texture_to_bitmap() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

 private:
  zel_module_param_texture* texture_in = nullptr;
  zel_module_param_bitmap* bitmap_out = nullptr;
  zel_bitmap bitmap;
  zel_texture* texture = nullptr;
  // The picture read back, in the state's memory.
  zel_budget_share memory_share{zel_state_budget::memory};
  zel_string last_refusal;  // said once while it stays
};

class module_bitmap_to_particlesystem : public zel_module {
 public:
  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  const zel_particle_array& particles() const { return array; }

  // The two passes over a bitmap; public for the benchmark.
  void layout_pass(const zel_bitmap& b);
  void colour_pass(const zel_bitmap& b);

  // What the particles hold of the state: their count and their storage.
  uint64_t particles_held() const { return count_share.held(); }
  uint64_t bytes_held() const { return memory_share.held(); }

 private:
  bool particles_allowed(uint64_t n);
  void settle_shares();

  zel_module_param_bitmap* bitmap_in = nullptr;
  zel_module_param_float* size_in = nullptr;
  zel_module_param_float* blobsize_in = nullptr;
  zel_module_param_float* random_weight_in = nullptr;
  zel_module_param_particlesystem* particlesystem_out = nullptr;
  const zel_bitmap* seen = nullptr;
  zel_particlesystem<float> system;
  zel_particle_array array;
  int32_t recorded_param_updates = 0;
  bool layout_dirty = true;
  // The particles are a pool of the state like an emitter's, their storage part of its memory.
  zel_budget_share count_share{zel_state_budget::particles};
  zel_budget_share memory_share{zel_state_budget::memory};
  uint64_t refused_count = 0;  // the count last refused, so that a refusal is said once
};

class module_bitmap_add_noise : public zel_module {
 public:
  ~module_bitmap_add_noise() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  static int noise_worker(void* module);

  bool running() const { return running_flag.load(); }
  int passes() const { return pass_count.load(); }
  // The output descriptor, read consistently with the worker's hand-over.
  zel_bitmap output_record();
  // Test seam: the wait between passes (100 s in production).
  std::chrono::milliseconds pass_interval{100000};

 private:
  void stop_worker();
  void release_buffers();
  // Copies the input's pixels for a pass the worker asked for (under the lock).
  void supply_input_locked(const zel_bitmap& b);

  zel_module_param_bitmap* bitmap_in = nullptr;
  zel_module_param_bitmap* bitmap_out = nullptr;
  // Its two output buffers and the input's copy, in the state's memory.
  zel_budget_share memory_share{zel_state_budget::memory};
  zel_string last_refusal;  // said once while it stays
  zel_bitmap input;  // the input's descriptor of this frame
  std::atomic<int32_t> frame_counter{0};
  unsigned char* buffers[2] = {nullptr, nullptr};
  zel_bitmap output;  // data, valid and timestamp are the worker's hand-over, under lock
  std::atomic<bool> running_flag{false};
  std::thread worker_thread;

  std::mutex lock;
  std::condition_variable wake;
  // The input as the worker reads it: a copy made by run() when a pass is asked for.
  unsigned char* input_copy = nullptr;
  bool input_copy_rgba = false;
  bool pass_requested = false;
  bool input_supplied = false;
  std::atomic<int> pass_count{0};
};

#endif
