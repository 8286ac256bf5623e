// The float-array modules: one element of an array, a weighted average over a range of it, and
// a ring that records one float a frame and publishes it in place as an array.
#ifndef ZEL_MATH_ARRAYS_H
#define ZEL_MATH_ARRAYS_H

#include <cstdint>

#include "zel_math_common.h"

// The element at which (truncated toward zero); nothing is published while the input holds no
// array or which is negative, not-a-number or not below the used count.
class module_float_array_pick : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float_array* float_in = nullptr;
  zel_module_param_float* which = nullptr;
  zel_module_param_float* result_float = nullptr;
};

// The mean over the positions start .. end, in units of elements: element i covers [i, i + 1)
// and weighs as much of that as lies inside [start, end] and inside the array. A range of no
// weight publishes nothing.
class module_float_array_average : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float_array* float_in = nullptr;
  zel_module_param_float* start = nullptr;
  zel_module_param_float* end = nullptr;
  zel_module_param_float* result_float = nullptr;
};

// A history of float_in, one entry a frame, in a ring of 2^(size + 1) entries. The ring is
// published in place with one more element, which stays 0.
class module_float_array_memory_buffer : public zel_module {
 public:
  static constexpr int largest_size_index = 11;

  ~module_float_array_memory_buffer() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_array<float> ring;
  zel_float_array published;  // points at ring from declare_params on
  int size_index = -1;  // none until declare_params
  uint64_t ring_size = 0;
  uint64_t write_position = 0;

  zel_module_param_float* float_in = nullptr;
  zel_module_param_int* size = nullptr;
  zel_module_param_float_array* result_array = nullptr;
  zel_module_param_float* cur_index = nullptr;

 private:
  // Makes the ring hold ring_size + 1 elements, all 0, and writes from position 0 again.
  void restart(int index);
};

#endif
