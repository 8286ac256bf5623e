// Helpers for module library tests: a module driven the way a component drives it (declare,
// describe, unset inputs zeroed and valid, init; on_delete and the library's destroy function at
// the end), a small graph host over a given library table, and a runner for Python reference
// models (Debian's python3, the one python3-numpy serves).
#ifndef ZEL_TESTS_MODULE_TEST_SUPPORT_H
#define ZEL_TESTS_MODULE_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_host.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

namespace zel_test {


inline std::string str(const zel_string& s)
{
  std::string r;
  for (size_t i = 0; i < s.size(); i++) r.push_back(s[i]);
  return r;
}

// One module instance with its own parameter lists.
class driven_module {
 public:
  zel_module_create_fn create;
  zel_module_destroy_fn destroy;
  uint64_t index;
  zel_module* module = nullptr;
  zel_module_param_list in, out;
  zel_module_info info;
  bool deleted = false;

  driven_module(zel_module_create_fn c, zel_module_destroy_fn d, uint64_t i, bool set_up = true)
      : create(c), destroy(d), index(i)
  {
    module = create(index, nullptr);
    if (module && set_up) {
      module->declare_params(in, out);
      module->module_info(&info);
      zero_unset_inputs();
      module->init();
    }
  }
  ~driven_module()
  {
    if (!module) return;
    if (!deleted) module->on_delete();
    destroy(module, index);
  }
  driven_module(const driven_module&) = delete;
  driven_module& operator=(const driven_module&) = delete;

  template <class M>
  M* as() const
  {
    return static_cast<M*>(module);
  }

  zel_module_param_abs* param(zel_module_param_list& list, const std::string& name)
  {
    for (uint64_t i = 0; i < list.params.size(); i++)
      if (str(list.params[i]->name) == name) return list.params[i];
    return nullptr;
  }
  template <int type_id>
  typename zel_module_param_class<type_id>::type* input(const std::string& name)
  {
    zel_module_param_abs* p = param(in, name);
    return (p && p->type == type_id) ? static_cast<typename zel_module_param_class<type_id>::type*>(p) : nullptr;
  }
  template <int type_id>
  typename zel_module_param_class<type_id>::type* output_param(const std::string& name)
  {
    zel_module_param_abs* p = param(out, name);
    return (p && p->type == type_id) ? static_cast<typename zel_module_param_class<type_id>::type*>(p) : nullptr;
  }

  // A value written by the engine: the module's update counter moves as the channels make it.
  void set_float(const std::string& name, std::vector<float> values)
  {
    zel_module_param_abs* p = param(in, name);
    for (size_t i = 0; i < values.size(); i++) {
      if (p->type == ZEL_PARAM_FLOAT) static_cast<zel_module_param_float*>(p)->set(values[i], (int)i);
      if (p->type == ZEL_PARAM_FLOAT3) static_cast<zel_module_param_float3*>(p)->set(values[i], (int)i);
      if (p->type == ZEL_PARAM_FLOAT4) static_cast<zel_module_param_float4*>(p)->set(values[i], (int)i);
    }
    module->param_updates++;
  }
  void set_int(const std::string& name, int value)
  {
    zel_module_param_abs* p = param(in, name);
    static_cast<zel_module_param_int*>(p)->set(value, 0);
    module->param_updates++;
  }

  void draw() { module->output(out.params.size() ? out.params[0] : nullptr); }
  int render_out() { return output_param<ZEL_PARAM_RENDER>("render_out")->value_current[0]; }

 private:
  // What the component does for inputs left unset: numbers read as zero and are valid.
  void zero_unset_inputs()
  {
    for (uint64_t i = 0; i < in.params.size(); i++) {
      zel_module_param_abs* p = in.params[i];
      if (p->valid) continue;
      switch (p->type) {
        case ZEL_PARAM_INT: static_cast<zel_module_param_int*>(p)->set(0, 0); break;
        case ZEL_PARAM_RENDER: static_cast<zel_module_param_render*>(p)->set(0, 0); break;
        case ZEL_PARAM_FLOAT: static_cast<zel_module_param_float*>(p)->set(0.0f, 0); break;
        case ZEL_PARAM_FLOAT3:
          for (int k = 0; k < 3; k++) static_cast<zel_module_param_float3*>(p)->set(0.0f, k);
          break;
        case ZEL_PARAM_FLOAT4:
          for (int k = 0; k < 4; k++) static_cast<zel_module_param_float4*>(p)->set(0.0f, k);
          break;
        default: break;
      }
    }
  }
};

// Components made through the registry, connected and pulled as the engine does it.
class registry_graph : public zel_graph_host {
 public:
  zel_module_list registry;
  std::vector<zel_comp*> components;
  std::map<std::string, zel_comp*> by_name;
  std::vector<zel_comp*> outputs;

  registry_graph(const zel_module_library* table, size_t count) : registry(table, count) { registry.init(); }
  ~registry_graph() override
  {
    while (!components.empty()) {
      zel_comp* c = components.back();
      components.pop_back();
      c->unload_module();
      delete c;
    }
    registry.destroy();
  }

  zel_module_list_abs* get_module_list() override { return &registry; }
  int get_engine_info_state() override { return 0; }
  float get_frame_elapsed_time() override { return 0.0f; }
  bool get_render_hint_module_output_only() override { return false; }

  zel_comp* create(const std::string& module, const std::string& name)
  {
    zel_comp* c = new zel_comp;
    c->engine = this;
    c->name = zel_string(name.c_str());
    c->module_identifier = zel_string(module.c_str());
    components.push_back(c);
    by_name[name] = c;
    if (!c->load_module(zel_string(module.c_str()), nullptr)) return nullptr;
    if (c->module_info->output) outputs.push_back(c);
    return c;
  }
  zel_module* module(const std::string& name) { return by_name.count(name) ? by_name[name]->module : nullptr; }
  zel_engine_param* in(const std::string& comp, const std::string& param)
  {
    return by_name.count(comp) ? by_name[comp]->in_parameters->get_by_name(zel_string(param.c_str())) : nullptr;
  }
  zel_engine_param* out(const std::string& comp, const std::string& param)
  {
    return by_name.count(comp) ? by_name[comp]->out_parameters->get_by_name(zel_string(param.c_str())) : nullptr;
  }
  // "param_connect dest_comp dest_param src_comp src_param"
  int connect(const std::string& dc, const std::string& dp, const std::string& sc, const std::string& sp)
  {
    zel_engine_param* d = in(dc, dp);
    zel_engine_param* s = out(sc, sp);
    if (!d || !s) return -100;
    return d->connect(s);
  }
  // "param_set comp param text"
  bool set(const std::string& comp, const std::string& param, const std::string& text)
  {
    zel_engine_param* p = in(comp, param);
    if (!p) return false;
    p->set_string(zel_string(text.c_str()));
    return true;
  }
  void frame()
  {
    for (zel_comp* c : outputs) c->prepare();
    for (zel_comp* c : components) {
      c->ran_since_reset = false;
      c->frame_state = 0;
    }
  }

};

// Output lines of a Python reference model (a file in this folder or the caller's), fed `input`.
inline std::vector<std::string> python_model(const std::string& script, const std::string& input)
{
  const char* home = std::getenv("HOME");
  const std::string dir = home ? home : "/tmp";
  // Named by process: test programs that run at the same time do not share the files.
  const std::string tag = std::to_string((long)getpid());
  const std::string in_path = dir + "/zel_model_in." + tag + ".txt";
  const std::string out_path = dir + "/zel_model_out." + tag + ".txt";
  {
    std::ofstream f(in_path);
    f << input;
  }
  const char* python = std::getenv("ZEL_PYTHON");
  const std::string command =
      std::string(python ? python : ZEL_PYTHON) + " " + script + " < " + in_path + " > " + out_path;
  std::vector<std::string> lines;
  const bool ran = std::system(command.c_str()) == 0;
  if (ran) {
    std::ifstream f(out_path);
    std::string line;
    while (std::getline(f, line))
      if (!line.empty()) lines.push_back(line);
  }
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  return lines;
}

inline std::vector<std::string> split(const std::string& line)
{
  std::istringstream s(line);
  std::vector<std::string> w;
  std::string x;
  while (s >> x) w.push_back(x);
  return w;
}

// The bits of a float as 8 hex digits, and back: the models print exact values this way.
inline uint32_t bits(float f)
{
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
inline float from_hex(const std::string& h)
{
  const uint32_t b = (uint32_t)std::strtoul(h.c_str(), nullptr, 16);
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
inline std::string hex(float f)
{
  char t[16];
  std::snprintf(t, sizeof t, "%08x", bits(f));
  return t;
}

}  // namespace zel_test

#endif
