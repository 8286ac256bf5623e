// One selector driven as its component and engine drive it: declare_params, module_info, runs,
// and after a run that asks for it the re-declaration on a fresh input list, with the values
// carried over by name as the engine does it.
#ifndef ZEL_TESTS_SELECTORS_TEST_SUPPORT_H
#define ZEL_TESTS_SELECTORS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(selectors);

namespace sel_test {

// The values are the indices that zel_module_selectors_cm and zel_module_selectors_dm take, so
// they must follow the order of the library's table.
enum { float_sel = 0, float3_sel = 1, float4_sel = 2, quaternion_sel = 3, texture_sel = 4, string_sel = 5 };

inline const zel_module_library& library()
{
  static const zel_module_library l = {"selectors", zel_module_selectors_cm, zel_module_selectors_dm,
                                       zel_module_selectors_nm};
  return l;
}

// Searches in order and returns the first match, or null when the name is absent. The pointer
// belongs to the list and must not be used once that list is replaced.
inline zel_module_param_abs* find(const zel_module_param_list& list, const std::string& name)
{
  for (uint64_t i = 0; i < list.params.size(); i++)
    if (zel_test::str(list.params.elements[i]->name) == name) return list.params.elements[i];
  return nullptr;
}

// The casts are unchecked, so both parameters must already be known to have type id. arity is the
// number of components to copy. A source without values leaves the target at its default.
template <int id>
void copy_value(zel_module_param_abs* to, zel_module_param_abs* from, int arity)
{
  auto* t = static_cast<typename zel_module_param_class<id>::type*>(to);
  auto* f = static_cast<typename zel_module_param_class<id>::type*>(from);
  if (!f->value_current) return;
  for (int i = 0; i < arity; i++) t->set(f->value_current[i], i);
}

// Owns the module and both parameter lists. Values are set by name on the current list, frame()
// runs the module, and results are read from out. Don't hold an input pointer across frame(),
// since a re-declaration replaces the whole input list.
class selector {
 public:
  uint64_t index;
  zel_module* module;
  std::unique_ptr<zel_module_param_list> in{new zel_module_param_list}, out{new zel_module_param_list};
  zel_module_info info;
  // Counts re-declarations only; the first declaration in the constructor is not included.
  int redeclarations = 0;

  // Means "leave the module's own count". It can't be 0 or -1, because zero and negative counts
  // are real test input.
  static constexpr int keep_count = -999999;

  explicit selector(uint64_t i, int inputs = keep_count) : index(i), module(zel_module_selectors_cm(i, nullptr))
  {
    // Has to come before set_int, which looks the input up in this list. A count given here is
    // only stored; the list changes in the first frame().
    module->declare_params(*in, *out);
    module->module_info(&info);
    if (inputs != keep_count) set_int("inputs", inputs);
  }
  ~selector()
  {
    module->on_delete();  // as the component does before the module is destroyed
    // The index must be the one used for creation. The lists are members, so they are destroyed
    // only after the module is gone.
    zel_module_selectors_dm(module, index);
  }
  // A copy would destroy the same module a second time.
  selector(const selector&) = delete;
  selector& operator=(const selector&) = delete;

  template <int id>
  typename zel_module_param_class<id>::type* in_as(const std::string& name)
  {
    // A wrong type gives null just like a missing name, so a test can't read a value through the
    // wrong class.
    zel_module_param_abs* p = find(*in, name);
    return p && p->type == id ? static_cast<typename zel_module_param_class<id>::type*>(p) : nullptr;
  }
  template <int id>
  typename zel_module_param_class<id>::type* result()
  {
    // Unlike in_as, this does not check the type: id must match the selector's result type.
    return static_cast<typename zel_module_param_class<id>::type*>(find(*out, "result"));
  }

  // The module's own writes stand for the engine's: current value and suggestion, the update
  // counters raised.
  void set_floats(const std::string& name, const std::vector<float>& v)
  {
    zel_module_param_abs* p = find(*in, name);
    ASSERT_NE(p, nullptr) << name;
    // The position in v is the component number, so v should not be longer than the parameter has
    // components.
    for (size_t i = 0; i < v.size(); i++) {
      switch (p->type) {
        case ZEL_PARAM_FLOAT: static_cast<zel_module_param_float*>(p)->set(v[i], (int)i); break;
        case ZEL_PARAM_FLOAT3: static_cast<zel_module_param_float3*>(p)->set(v[i], (int)i); break;
        case ZEL_PARAM_FLOAT4: static_cast<zel_module_param_float4*>(p)->set(v[i], (int)i); break;
        case ZEL_PARAM_QUATERNION: static_cast<zel_module_param_quaternion*>(p)->set(v[i], (int)i); break;
        default: FAIL() << name;
      }
    }
    // The counters go up once per call, after all components are written, so a vector counts as
    // one update.
    p->updates++;
    module->param_updates++;
  }
  void set_float(const std::string& name, float v) { set_floats(name, {v}); }
  void set_int(const std::string& name, int v)
  {
    auto* p = in_as<ZEL_PARAM_INT>(name);
    ASSERT_NE(p, nullptr) << name;
    p->set(v, 0);
    p->updates++;
  }
  void set_string(const std::string& name, const std::string& v)
  {
    auto* p = in_as<ZEL_PARAM_STRING>(name);
    ASSERT_NE(p, nullptr) << name;
    p->set(zel_string(v.c_str()), 0);
    p->updates++;
  }
  void set_sequence(const zel_sequence& s, const std::string& name = "sequence")
  {
    auto* p = in_as<ZEL_PARAM_SEQUENCE>(name);
    ASSERT_NE(p, nullptr) << name;
    p->set(s, 0);
    p->updates++;
  }

  // A texture input as a connection delivers it: connected, the value and its valid flag.
  void connect_texture(const std::string& name, zel_texture* t, bool valid = true)
  {
    auto* p = in_as<ZEL_PARAM_TEXTURE>(name);
    ASSERT_NE(p, nullptr) << name;
    p->set(t, 0);
    p->valid = valid;
    p->connected = true;
    p->updates++;
  }

  // One run, then what the engine does when the run asked for new inputs.
  void frame()
  {
    module->run();
    if (module->redeclare_in) redeclare();
  }
  void redeclare()
  {
    // The new list is filled while the old one still exists, because the loop below copies values
    // out of the old one.
    std::unique_ptr<zel_module_param_list> fresh(new zel_module_param_list);
    module->redeclare_in_params(*fresh);
    // Read again so that info describes the new inputs.
    module->module_info(&info);
    for (uint64_t i = 0; i < fresh->params.size(); i++) {
      zel_module_param_abs* p = fresh->params.elements[i];
      zel_module_param_abs* old = find(*in, zel_test::str(p->name));
      // New names, and names whose type changed, keep their fresh defaults. Inputs missing from
      // the new list lose their values: going from 5 to 3 drops float_3 and float_4.
      if (!old || old->type != p->type) continue;
      switch (p->type) {
        case ZEL_PARAM_INT: copy_value<ZEL_PARAM_INT>(p, old, 1); break;
        case ZEL_PARAM_FLOAT: copy_value<ZEL_PARAM_FLOAT>(p, old, 1); break;
        case ZEL_PARAM_FLOAT3: copy_value<ZEL_PARAM_FLOAT3>(p, old, 3); break;
        case ZEL_PARAM_FLOAT4: copy_value<ZEL_PARAM_FLOAT4>(p, old, 4); break;
        case ZEL_PARAM_QUATERNION: copy_value<ZEL_PARAM_QUATERNION>(p, old, 4); break;
        case ZEL_PARAM_STRING: copy_value<ZEL_PARAM_STRING>(p, old, 1); break;
        case ZEL_PARAM_SEQUENCE: copy_value<ZEL_PARAM_SEQUENCE>(p, old, 1); break;
        case ZEL_PARAM_TEXTURE:  // only a connection brings a texture back
          if (old->connected) copy_value<ZEL_PARAM_TEXTURE>(p, old, 1);
          // An unconnected texture input becomes valid again, while a connected one keeps its
          // flag, so a connected invalid input stays invalid.
          p->valid = old->valid || !old->connected;
          break;
        default: break;
      }
      p->connected = old->connected;
      p->updates++;  // the engine restores values from their text
    }
    in = std::move(fresh);
    // Cleared here so that a later frame() re-declares only when a run asks for it again.
    module->redeclare_in = false;
    redeclarations++;
  }

  // Component j of a numeric result.
  float f(int j = 0)
  {
    zel_module_param_abs* p = find(*out, "result");
    switch (p->type) {
      case ZEL_PARAM_FLOAT: return static_cast<zel_module_param_float*>(p)->value_current[j];
      case ZEL_PARAM_FLOAT3: return static_cast<zel_module_param_float3*>(p)->value_current[j];
      case ZEL_PARAM_FLOAT4: return static_cast<zel_module_param_float4*>(p)->value_current[j];
      case ZEL_PARAM_QUATERNION: return static_cast<zel_module_param_quaternion*>(p)->value_current[j];
      // A value no test expects, so calling this on a string or texture result fails the
      // comparison instead of passing as 0.
      default: return -12345.0f;
    }
  }
  std::string s() { return zel_test::str(result<ZEL_PARAM_STRING>()->value_current[0]); }
  std::vector<std::string> input_names()
  {
    std::vector<std::string> r;
    for (uint64_t i = 0; i < in->params.size(); i++) r.push_back(zel_test::str(in->params.elements[i]->name));
    return r;
  }
};

}  // namespace sel_test

#endif
