// Drives one module the way its component does, without an engine: the library's create
// function, declare_params, module_info, the first values the component gives unset inputs, then
// per pull activate_offscreen, the chain, deactivate_offscreen and output.
#ifndef ZEL_TEST_MODULE_DRIVER_H
#define ZEL_TEST_MODULE_DRIVER_H

#include <functional>
#include <string>

#include "foundation/zel_argvector.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

class module_driver {
 public:
  module_driver(zel_module_create_fn create, zel_module_destroy_fn destroy, uint64_t index)
      : destroy_(destroy), index_(index)
  {
    module = create(index, &zel_argvector::instance);
    if (!module) return;
    module->declare_params(in, out);
    module->module_info(&info);
    first_values();
  }
  ~module_driver()
  {
    if (module) destroy_(module, index_);
  }
  module_driver(const module_driver&) = delete;
  module_driver& operator=(const module_driver&) = delete;

  zel_module_param_abs* in_param(const std::string& name) const { return find(in, name); }
  zel_module_param_abs* out_param(const std::string& name) const { return find(out, name); }

  template <int type_id>
  typename zel_module_param_class<type_id>::type* in_as(const std::string& name) const
  {
    zel_module_param_abs* p = in_param(name);
    return p && p->type == type_id ? static_cast<typename zel_module_param_class<type_id>::type*>(p) : nullptr;
  }
  template <int type_id>
  typename zel_module_param_class<type_id>::type* out_as(const std::string& name) const
  {
    zel_module_param_abs* p = out_param(name);
    return p && p->type == type_id ? static_cast<typename zel_module_param_class<type_id>::type*>(p) : nullptr;
  }

  // Sets an input as the engine does from a state line (any int, float or vector type).
  void set(const std::string& name, std::initializer_list<double> values)
  {
    zel_module_param_abs* p = in_param(name);
    if (!p) return;
    int i = 0;
    for (double v : values) {
      switch (p->type) {
        case ZEL_PARAM_INT: static_cast<zel_module_param_int*>(p)->set((int)v, i); break;
        case ZEL_PARAM_RENDER: static_cast<zel_module_param_render*>(p)->set((int)v, i); break;
        case ZEL_PARAM_FLOAT: static_cast<zel_module_param_float*>(p)->set((float)v, i); break;
        case ZEL_PARAM_FLOAT3: static_cast<zel_module_param_float3*>(p)->set((float)v, i); break;
        case ZEL_PARAM_FLOAT4: static_cast<zel_module_param_float4*>(p)->set((float)v, i); break;
        case ZEL_PARAM_QUATERNION: static_cast<zel_module_param_quaternion*>(p)->set((float)v, i); break;
        default: return;
      }
      i++;
    }
    module->param_updates++;
  }

  // One pull of render_out by a consumer: the render channel of the module's render input (with
  // the activation around the chain when the input asks for it), then output.
  void pull(const std::function<void()>& chain = [] {})
  {
    zel_module_param_abs* render_in = render_input();
    const bool activate = render_in && render_in->run_activate_offscreen;
    if (activate && !module->activate_offscreen()) return;
    chain();
    if (activate) module->deactivate_offscreen();
    zel_module_param_abs* render_out = out_param("render_out");
    module->output(render_out);
  }

  // The module's render input ("render_in", or "screen" of the output module).
  zel_module_param_abs* render_input() const
  {
    for (uint64_t i = 0; i < in.params.size(); i++)
      if (in.params.elements[i]->type == ZEL_PARAM_RENDER) return in.params.elements[i];
    return nullptr;
  }

  zel_module* module = nullptr;
  zel_module_param_list in, out;
  zel_module_info info;

 private:
  static zel_module_param_abs* find(const zel_module_param_list& list, const std::string& name)
  {
    for (uint64_t i = 0; i < list.params.size(); i++)
      if (std::string(list.params.elements[i]->name.zero_add()) == name) return list.params.elements[i];
    return nullptr;
  }

  template <class P>
  static void zero(zel_module_param_abs* p, int n, float last)
  {
    P* typed = static_cast<P*>(p);
    for (int i = 0; i < n; i++) typed->set(i == n - 1 && n == 4 ? last : 0, i);
  }

  // Values written in declare_params become defaults; unset numbers start at 0 (a quaternion at
  // 0, 0, 0, 1), as the component does it.
  void first_values()
  {
    for (uint64_t i = 0; i < in.params.size(); i++) {
      zel_module_param_abs* p = in.params.elements[i];
      p->set_current_as_default();
      if (p->valid) continue;
      switch (p->type) {
        case ZEL_PARAM_INT: zero<zel_module_param_int>(p, 1, 0); break;
        case ZEL_PARAM_RENDER: zero<zel_module_param_render>(p, 1, 0); break;
        case ZEL_PARAM_FLOAT: zero<zel_module_param_float>(p, 1, 0); break;
        case ZEL_PARAM_FLOAT3: zero<zel_module_param_float3>(p, 3, 0); break;
        case ZEL_PARAM_FLOAT4: zero<zel_module_param_float4>(p, 4, 0); break;
        case ZEL_PARAM_QUATERNION: zero<zel_module_param_quaternion>(p, 4, 1); break;
        default: break;
      }
    }
  }

  zel_module_destroy_fn destroy_;
  uint64_t index_;
};

#endif
