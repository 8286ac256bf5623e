// Two bitmaps laid over each other into a new RGBA bitmap on a worker thread of the module's own.
//
// run() starts a blend when an input's timestamp or the parameters changed and no worker runs;
// the job owns copies of both inputs' pixels, taken on the render thread at the start, so a
// producer may free or rewrite its pixels while the worker composes. The worker stores 2 into
// worker_state (release) as its last act; run() reads it (acquire), joins, publishes the new
// result and only then frees the buffer the output referred to before.
#ifndef ZEL_PLUGIN_BITMAP_BLEND_H
#define ZEL_PLUGIN_BITMAP_BLEND_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "zel_bitmap_compose.h"

enum {
  ZEL_BLEND_IDLE = 0,
  ZEL_BLEND_WORKING = 1,
  ZEL_BLEND_DONE = 2,
  ZEL_BLEND_CONSUMED = 3,
};

// The largest target or input side a blend handles.
constexpr uint64_t zel_blend_max_side = 16384;

// The 25 mode names in value order ("blend_normal" ...).
extern const char* const zel_blend_mode_names[BLEND_MODE_COUNT];

class module_bitmap_blend : public zel_module {
 public:
  explicit module_bitmap_blend(int mode);
  ~module_bitmap_blend() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  static void worker(void* module);

  // Called on the worker before it composes; null in production. Tests hold a worker with it.
  void (*worker_start_hook)(module_bitmap_blend* blend, void* context) = nullptr;
  void* worker_start_context = nullptr;

  int state() const { return worker_state.load(std::memory_order_acquire); }
  bool running() const { return running_flag; }
  int blends_started() const { return started_count; }
  const zel_blend_job& current_job() const { return job; }
  // What the result, and a blend in flight with its copies of the inputs, hold of the state.
  uint64_t bytes_held() const { return memory_share.held(); }

 private:
  void release_all();
  void join_worker();
  bool start_blend(const zel_bitmap& a, const zel_bitmap& b);
  void publish();
  bool target_allowed(uint64_t w, uint64_t h, uint64_t bytes);

  zel_module_param_bitmap* in1 = nullptr;
  zel_module_param_bitmap* in2 = nullptr;
  zel_module_param_bitmap* bitmap_out = nullptr;
  zel_module_param_float3* target_size = nullptr;
  zel_module_param_float3* bitm1_ofs = nullptr;
  zel_module_param_float3* bitm2_ofs = nullptr;
  zel_module_param_float* bitm2_opacity = nullptr;
  zel_module_param_int* blend_type = nullptr;
  zel_module_param_int* bitmap_type = nullptr;

  int32_t published_timestamp = 0;
  std::thread worker_thread;
  int32_t recorded_param_updates = -1;
  zel_bitmap result;
  int mode_;
  bool running_flag = false;
  std::atomic<int> worker_state{ZEL_BLEND_IDLE};
  int32_t recorded_in1_timestamp = -1;
  int32_t recorded_in2_timestamp = -1;

  zel_blend_job job;
  // The job's own copies of the inputs' pixels (RGBA) and its target, until the result takes
  // the target over.
  std::unique_ptr<unsigned char[]> job_in1, job_in2, job_target;
  int started_count = 0;
  zel_budget_share memory_share;
  zel_string last_refusal;  // said once, until a blend starts
};

#endif
