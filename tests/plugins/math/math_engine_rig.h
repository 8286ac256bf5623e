// A real engine on a registry of the math library, the sound library (its listener takes the
// host's audio: the program runs as the media player's plug-in) and two GL-free test modules:
// the engine's output component "outputs;screen" and a float probe that runs once a frame (it
// is an output component) and keeps what reached its input. Components are made, connected and set through
// the engine's command lines; frames are rendered on a manual clock.
#ifndef ZEL_TEST_MATH_ENGINE_RIG_H
#define ZEL_TEST_MATH_ENGINE_RIG_H

#include <memory>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "core/zel_module_engine_info.h"
#include "foundation/zel_argvector.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_module_test_support.h"
#include "zel_sound_library.h"

ZEL_MODULE_LIBRARY_DECLARE(math);

namespace math_test {

class rig_screen : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "outputs;screen";
    info->in_param_spec = "screen:render";
    info->component_class = "screen";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    in.create(ZEL_PARAM_RENDER, "screen");
    loading_done = true;
  }
};

class rig_probe : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;float_probe";
    info->in_param_spec = "value:float,data:float_array";
    info->component_class = "output";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    value = static_cast<zel_module_param_float*>(in.create(ZEL_PARAM_FLOAT, "value"));
    data = static_cast<zel_module_param_float_array*>(in.create(ZEL_PARAM_FLOAT_ARRAY, "data"));
    loading_done = true;
  }
  void run() override
  {
    runs++;
    seen.push_back(value->value_current ? value->value_current[0] : -12345.0f);
  }

  zel_module_param_float* value = nullptr;
  zel_module_param_float_array* data = nullptr;
  int runs = 0;
  std::vector<float> seen;
};

inline zel_module* rig_cm(uint64_t index, void*)
{
  if (index == 0) return new rig_screen();
  if (index == 1) return new rig_probe();
  return nullptr;
}
inline void rig_dm(zel_module* module, uint64_t index)
{
  if (index <= 1) delete module;
}
inline uint64_t rig_nm(zel_engine_environment*)
{
  return 2;
}

// One registry for the whole program: it must outlive every engine.
inline zel_module_list& rig_registry()
{
  static const zel_module_library table[] = {
      {"test", rig_cm, rig_dm, rig_nm},
      {"math", zel_module_math_cm, zel_module_math_dm, zel_module_math_nm},
      {"sound.rtaudio", zel_module_sound_rtaudio_cm, zel_module_sound_rtaudio_dm, zel_module_sound_rtaudio_nm}};
  static zel_module_list* registry = [] {
    zel_argvector::instance.arguments.clear();
    zel_argvector::instance.arguments.push_back(zel_string("-sound_type_media_player"));
    zel_module_list* r = new zel_module_list(table, 3);
    r->init();
    return r;
  }();
  return *registry;
}

class engine_rig {
 public:
  engine_rig() : engine(&rig_registry(), &clock)
  {
    clock.time = 10.0;
    engine.start();
  }

  std::vector<std::string> run(const std::vector<std::string>& lines)
  {
    zel_command_queue in, out;
    for (const std::string& l : lines) in.add_raw(zel_string(l.c_str()));
    engine.process_message_queue(&in, &out, false, true, 0.0f);
    std::vector<std::string> replies;
    while (zel_command_s* c = out.pop()) {
      replies.push_back(zel_test::str(c->raw_line));
      delete c;
    }
    return replies;
  }

  // "component_create"; false when the engine did not answer that it made the component.
  bool add(const std::string& module, const std::string& name)
  {
    const std::string ok = "component_create_ok " + name + " ";
    for (const std::string& r : run({"component_create " + module + " " + name + " 0 0"}))
      if (r.compare(0, ok.size(), ok) == 0) return true;
    return false;
  }

  // "param_connect"; false when the engine did not answer that it made the connection.
  bool connect(const std::string& dc, const std::string& dp, const std::string& sc, const std::string& sp)
  {
    const std::string ok = "param_connect_volatile " + dc + " " + dp + " " + sc + " " + sp + " ";
    for (const std::string& r : run({"param_connect " + dc + " " + dp + " " + sc + " " + sp}))
      if (r.compare(0, ok.size(), ok) == 0) return true;
    return false;
  }

  void set(const std::string& comp, const std::string& param, const std::string& text)
  {
    run({"param_set " + comp + " " + param + " " + text});
  }

  bool frame(double seconds = 0.02)
  {
    clock.advance(seconds);
    return engine.render();
  }

  zel_module* module(const std::string& name) { return engine.get_module_by_name(zel_string(name.c_str())); }
  rig_probe* probe(const std::string& name) { return dynamic_cast<rig_probe*>(module(name)); }

  zel_module_param_abs* out_param(const std::string& comp, const std::string& name)
  {
    zel_comp* c = engine.get_component_by_name(zel_string(comp.c_str()));
    zel_engine_param* p = c && c->out_parameters ? c->out_parameters->get_by_name(zel_string(name.c_str())) : nullptr;
    return p ? p->module_param : nullptr;
  }
  float out_float(const std::string& comp, const std::string& name)
  {
    zel_module_param_abs* p = out_param(comp, name);
    if (!p || p->type != ZEL_PARAM_FLOAT) return -12345.0f;
    auto* f = static_cast<zel_module_param_float*>(p);
    return f->value_current ? f->value_current[0] : -12345.0f;
  }

  // The array an output publishes (null when it has none).
  zel_array<float>* out_array(const std::string& comp, const std::string& name)
  {
    zel_module_param_abs* p = out_param(comp, name);
    if (!p || p->type != ZEL_PARAM_FLOAT_ARRAY) return nullptr;
    auto* a = static_cast<zel_module_param_float_array*>(p);
    return a->value_current ? a->value_current[0].array : nullptr;
  }

  zel_engine_manual_clock clock;
  zel_engine engine;
};

}  // namespace math_test

#endif
