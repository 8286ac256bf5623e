// What the math tests share: a math module driven as its component drives it (found by its
// identifier, so that tests do not depend on row numbers), typed access to its parameters, and
// exact comparison of floats.
#ifndef ZEL_TEST_MATH_SUPPORT_H
#define ZEL_TEST_MATH_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "module_driver.h"
#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(math);

namespace math_test {

using zel_test::bits;
using zel_test::str;

// The library's row whose identifier is the given one; the row count when there is none.
inline uint64_t row_of(const std::string& identifier)
{
  const uint64_t n = zel_module_math_nm(nullptr);
  for (uint64_t i = 0; i < n; i++) {
    zel_module* m = zel_module_math_cm(i, nullptr);
    zel_module_info info;
    m->module_info(&info);
    zel_module_math_dm(m, i);
    if (str(info.identifier) == identifier) return i;
  }
  return n;
}

class math_module : public module_driver {
 public:
  explicit math_module(const std::string& identifier)
      : module_driver(zel_module_math_cm, zel_module_math_dm, row_of(identifier))
  {
  }

  void run() { module->run(); }

  // Element i of a number output (int outputs widened).
  float out_value(const std::string& name, int i = 0) const
  {
    zel_module_param_abs* p = out_param(name);
    return p ? number(p, i) : NAN;
  }
  float in_value(const std::string& name, int i = 0) const
  {
    zel_module_param_abs* p = in_param(name);
    return p ? number(p, i) : NAN;
  }

  static float number(zel_module_param_abs* p, int i)
  {
    switch (p->type) {
      case ZEL_PARAM_INT: {
        auto* q = static_cast<zel_module_param_int*>(p);
        return q->value_current ? (float)q->value_current[i] : NAN;
      }
      case ZEL_PARAM_FLOAT: return elem(static_cast<zel_module_param_float*>(p), i);
      case ZEL_PARAM_FLOAT3: return elem(static_cast<zel_module_param_float3*>(p), i);
      case ZEL_PARAM_FLOAT4: return elem(static_cast<zel_module_param_float4*>(p), i);
      case ZEL_PARAM_QUATERNION: return elem(static_cast<zel_module_param_quaternion*>(p), i);
      default: return NAN;
    }
  }

 private:
  template <class P>
  static float elem(P* p, int i)
  {
    return p->value_current ? p->value_current[i] : NAN;
  }
};

// Equal to the bit, any not-a-number equal to any other.
inline ::testing::AssertionResult same_float(float expected, float actual)
{
  if ((std::isnan(expected) && std::isnan(actual)) || bits(expected) == bits(actual))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << " (" << zel_test::hex(expected) << "), got "
                                       << actual << " (" << zel_test::hex(actual) << ")";
}

}  // namespace math_test

#endif
