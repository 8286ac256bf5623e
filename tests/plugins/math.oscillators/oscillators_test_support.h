// One math.oscillators module driven as its component drives it, with an engine info whose
// times the test writes frame by frame.
#ifndef ZEL_TESTS_OSCILLATORS_TEST_SUPPORT_H
#define ZEL_TESTS_OSCILLATORS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(math_oscillators);

namespace osc_test {

// The values are the indices passed to the create function and the rows of texts in the library
// test, so all three must change together.
enum { oscillator = 0, float_sequencer = 1, inside_range = 2, pulse_oscillator = 3 };

inline const zel_module_library& library()
{
  static const zel_module_library l = {"math.oscillators", zel_module_math_oscillators_cm,
                                       zel_module_math_oscillators_dm, zel_module_math_oscillators_nm};
  return l;
}

class timed_module : public zel_test::driven_module {
 public:
  // The module holds a pointer to this member, so the object must stay in place for as long as the
  // module runs.
  zel_module_engine_info engine;

  explicit timed_module(uint64_t index)
      : driven_module(zel_module_math_oscillators_cm, zel_module_math_oscillators_dm, index)
  {
    // Possible only after the base constructor, which provides the module. No run may depend on
    // the times before this point.
    module->engine_info = &engine;
  }

  // One frame on both clocks.
  void frame(float real_total, float real_delta, float total, float delta)
  {
    // The two clocks take separate arguments, so a test can give them different times and see
    // which one a module follows.
    engine.real_vtime = real_total;
    engine.real_dtime = real_delta;
    engine.vtime = total;
    engine.dtime = delta;
    module->run();
  }
  // Runs without touching the clocks, which keep their last values.
  void run() { module->run(); }

  float result(const std::string& name) { return output_param<ZEL_PARAM_FLOAT>(name)->value_current[0]; }
  void f(const std::string& name, float v) { set_float(name, {v}); }
  void i(const std::string& name, int v) { set_int(name, v); }
};

}  // namespace osc_test

#endif
