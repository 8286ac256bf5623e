// Shared by the render.basic and _deprecated tests: their libraries in the module test helpers.
#ifndef ZEL_TESTS_BASIC_TEST_SUPPORT_H
#define ZEL_TESTS_BASIC_TEST_SUPPORT_H

#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(render_basic);
ZEL_MODULE_LIBRARY_DECLARE(_deprecated);
ZEL_MODULE_LIBRARY_DECLARE(opengl);

namespace basic_test {

using namespace zel_test;

inline driven_module* render_basic(uint64_t index, bool set_up = true)
{
  return new driven_module(zel_module_render_basic_cm, zel_module_render_basic_dm, index, set_up);
}
inline driven_module* deprecated(uint64_t index, bool set_up = true)
{
  return new driven_module(zel_module__deprecated_cm, zel_module__deprecated_dm, index, set_up);
}

// The libraries these tests register: the output screen beside the two under test.
inline const zel_module_library* library_table(size_t* count)
{
  static const zel_module_library table[] = {
      {"opengl", zel_module_opengl_cm, zel_module_opengl_dm, zel_module_opengl_nm},
      {"render.basic", zel_module_render_basic_cm, zel_module_render_basic_dm, zel_module_render_basic_nm},
      {"_deprecated", zel_module__deprecated_cm, zel_module__deprecated_dm, zel_module__deprecated_nm},
  };
  *count = sizeof(table) / sizeof(table[0]);
  return table;
}

// Components of the three libraries, made through the registry.
class graph : public zel_test::registry_graph {
 public:
  graph() : zel_test::registry_graph(table(), table_size()) {}

 private:
  static const zel_module_library* table()
  {
    size_t n;
    return library_table(&n);
  }
  static size_t table_size()
  {
    size_t n;
    library_table(&n);
    return n;
  }
};

}  // namespace basic_test

#endif
