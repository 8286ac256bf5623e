// What every bitmap generator shares: the bitmap record, two pixel buffers, and the hand-over of
// one worker thread per generation.
//
// run() starts a worker when the parameters changed since the last start and no worker is
// running; the worker fills the buffer it was given, raises the record's timestamp, sets valid
// and stores 2 into worker_state (release) as its last act. run() reads worker_state (acquire),
// joins the worker and only then publishes the record. The buffer the output refers to is never
// written or freed before the next publish, so a consumer may keep reading it until then.
#ifndef ZEL_PLUGIN_BITMAP_GENERATOR_H
#define ZEL_PLUGIN_BITMAP_GENERATOR_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <thread>

#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"

enum {
  ZEL_GENERATOR_IDLE = 0,
  ZEL_GENERATOR_STARTED = 1,
  ZEL_GENERATOR_FINISHED = 2,
  ZEL_GENERATOR_CONSUMED = 3,
};

namespace zel_bitmap_gen {

using zel_params::create;

template <class P, class T>
inline void set_default(P* param, std::initializer_list<T> values)
{
  if (!param) return;
  int i = 0;
  for (const T& v : values) param->set(v, i++);
}

inline float float_input(const zel_module_param_float* p)
{
  return p && p->value_current ? p->value_current[0] : 0.0f;
}

template <class P>
inline float vector_input(const P* p, int index)
{
  return p && p->value_current ? p->value_current[index] : 0.0f;
}

inline int int_input(const zel_module_param_int* p)
{
  return p && p->value_current ? p->value_current[0] : 0;
}

// An enum index limited to the options 0 .. last.
inline int option_input(const zel_module_param_int* p, int last)
{
  const int v = int_input(p);
  return v < 0 ? 0 : (v > last ? last : v);
}

// A float truncated toward zero into int32; NaN gives 0, values beyond the range the nearest end.
inline int32_t truncate_int32(float v)
{
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

// A channel value: truncated toward zero and limited to 0 .. 255. NaN, infinities and values whose
// magnitude reaches 2^63 (where the 64-bit conversion is undefined) give 0.
inline uint32_t channel(double v)
{
  if (!(std::fabs(v) < 9223372036854775808.0)) return 0;
  const int64_t t = (int64_t)v;
  return t < 0 ? 0u : (t > 255 ? 255u : (uint32_t)t);
}

// Red in the lowest byte, so the bytes in memory read R, G, B, A.
inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
  return r | g << 8 | b << 16 | a << 24;
}

}  // namespace zel_bitmap_gen

class zel_bitmap_generator : public zel_module {
 public:
  ~zel_bitmap_generator() override;

  void run() override;
  void on_delete() override;

  // The thread entry: fills the buffer, then hands the record back (module is the generator).
  static void worker(void* module);

  // Called on the worker at its start; null in production. Tests hold a worker with it.
  void (*worker_start_hook)(zel_bitmap_generator* generator, void* context) = nullptr;
  void* worker_start_context = nullptr;
  // Asked before each thread start; true makes the start fail as if the system refused the
  // thread. Null in production.
  bool (*thread_start_refused_hook)(zel_bitmap_generator* generator) = nullptr;

  int state() const { return worker_state.load(std::memory_order_acquire); }
  bool running() const { return worker_running; }
  const zel_bitmap& record() const { return bitmap; }
  int generations_started() const { return started_count; }
  // What the pixel buffers hold of the state's memory.
  uint64_t bytes_held() const { return buffer_share.held(); }

  // The record the worker fills; the render thread reads it only when no worker runs.
  zel_bitmap bitmap;

 protected:
  // last_size: the last option of the class's "size" enum. consume_first: blob and circles
  // publish before they start the next generation, the others start before they publish.
  zel_bitmap_generator(int last_size, bool consume_first, bool loading_at_publish)
      : last_size_(last_size), consume_first_(consume_first), loading_at_publish_(loading_at_publish)
  {
  }

  // After the class's inputs: the "bitmap" output and the protocol fields. A random first
  // timestamp for the classes whose consumers must not mistake their first picture for another.
  void declare_common(zel_module_param_list& out, bool random_timestamp);

  // The pixel kind the inputs ask for: 0 integer (4 bytes a pixel), 1 float (16 bytes).
  virtual int wanted_kind() const { return 0; }
  // Copies the inputs the worker reads; called on the render thread before the start.
  virtual void take_snapshot() = 0;
  // Writes every pixel of bitmap.data (bitmap_size pixels a side); runs on the worker.
  virtual void fill() = 0;
  // After the bitmap output is set in a publish (texture upload and output).
  virtual void published() {}

  void release_buffers();
  void join_worker();

  zel_module_param_int* size_in = nullptr;
  zel_module_param_bitmap* bitmap_out = nullptr;

  int32_t published_timestamp = 0;
  int32_t bitmap_size = 0;
  int bitmap_kind_current = 0;
  unsigned char* published_buffer = nullptr;
  int32_t published_size = 0;
  int published_kind = 0;
  unsigned char* spare_buffer = nullptr;
  int32_t last_param_updates = -1;
  std::atomic<int> worker_state{ZEL_GENERATOR_IDLE};
  bool worker_running = false;
  std::thread worker_thread;
  int started_count = 0;

 private:
  void start_step();
  void consume_step();
  uint64_t buffers_bytes() const;
  void settle_share();

  zel_budget_share buffer_share;  // every pixel buffer held, in the state's memory
  uint64_t refused_bytes = 0;     // the hold last refused, so that a refusal is said once

  int last_size_;
  bool consume_first_;
  bool loading_at_publish_;
};

#endif
