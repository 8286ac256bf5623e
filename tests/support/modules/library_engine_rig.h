// A real engine on a manual clock over a registry of one module library under test and a small
// GL-free library of test modules: "outputs;screen" (the engine's output component),
// "test;probe", a float sink that runs every frame and so pulls whatever is connected to it,
// "test;mesh_probe", the same for a mesh,
// "test;curve", a keyframe curve output, "test;constant", a float output, and
// "test;bitmap_probe" and "test;texture_probe", the same sinks for a bitmap and a texture.
// Components are made, set and connected through the engine's command lines.
#ifndef ZEL_TESTS_LIBRARY_ENGINE_RIG_H
#define ZEL_TESTS_LIBRARY_ENGINE_RIG_H

#include <memory>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

namespace zel_test {

class rig_screen : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "outputs;screen";
    info->in_param_spec = "render:render";
    info->component_class = "screen";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    in.create(ZEL_PARAM_RENDER, "render");
    loading_done = true;
  }
};

class rig_probe : public zel_module {
 public:
  zel_module_param_float* value = nullptr;
  std::vector<float> seen;  // value at every run

  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;probe";
    info->in_param_spec = "value:float";
    info->component_class = "output";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    value = static_cast<zel_module_param_float*>(in.create(ZEL_PARAM_FLOAT, "value"));
    loading_done = true;
  }
  void run() override { seen.push_back(value->value_current ? value->value_current[0] : -12345.0f); }
};

// A keyframe curve as an output ("test;curve"), for modules whose curve input is connected.
class rig_curve : public zel_module {
 public:
  zel_module_param_sequence* curve = nullptr;

  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;curve";
    info->out_param_spec = "curve:sequence";
    info->component_class = "parameters";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    curve = static_cast<zel_module_param_sequence*>(out.create(ZEL_PARAM_SEQUENCE, "curve"));
    curve->set(zel_sequence(), 0);
    loading_done = true;
  }
};

// A float output ("test;constant") that holds what the test writes into it.
class rig_constant : public zel_module {
 public:
  zel_module_param_float* value = nullptr;

  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;constant";
    info->out_param_spec = "value:float";
    info->component_class = "parameters";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    value = static_cast<zel_module_param_float*>(out.create(ZEL_PARAM_FLOAT, "value"));
    value->set(0.0f, 0);
    loading_done = true;
  }
};

// A mesh sink ("test;mesh_probe") that runs every frame and so pulls the mesh connected to it.
class rig_mesh_probe : public zel_module {
 public:
  zel_module_param_mesh* mesh = nullptr;

  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;mesh_probe";
    info->in_param_spec = "mesh:mesh";
    info->component_class = "output";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    mesh = static_cast<zel_module_param_mesh*>(in.create(ZEL_PARAM_MESH, "mesh"));
    loading_done = true;
  }
};

// A sink of one input ("test;bitmap_probe", "test;texture_probe") that runs every frame and so
// pulls what is connected to it.
template <int type>
class rig_sink : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = type == ZEL_PARAM_BITMAP ? "test;bitmap_probe" : "test;texture_probe";
    info->in_param_spec = type == ZEL_PARAM_BITMAP ? "bitmap:bitmap" : "texture:texture";
    info->component_class = "output";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    in.create(type, type == ZEL_PARAM_BITMAP ? "bitmap" : "texture");
    loading_done = true;
  }
};

inline zel_module* rig_library_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new rig_screen();
    case 1: return new rig_probe();
    case 2: return new rig_curve();
    case 3: return new rig_constant();
    case 4: return new rig_mesh_probe();
    case 5: return new rig_sink<ZEL_PARAM_BITMAP>();
    case 6: return new rig_sink<ZEL_PARAM_TEXTURE>();
    default: return nullptr;
  }
}
inline void rig_library_dm(zel_module* module, uint64_t index)
{
  if (index <= 6) delete module;
}
inline uint64_t rig_library_nm(zel_engine_environment*) { return 7; }

class library_engine_rig {
 public:
  explicit library_engine_rig(const zel_module_library& library)
      : table_{{"test", rig_library_cm, rig_library_dm, rig_library_nm}, library}, registry(table_, 2)
  {
    registry.init();
    clock.time = 10.0;
    engine.reset(new zel_engine(&registry, &clock));
    engine->start();
  }
  ~library_engine_rig()
  {
    engine.reset();
    registry.destroy();
  }
  library_engine_rig(const library_engine_rig&) = delete;
  library_engine_rig& operator=(const library_engine_rig&) = delete;

  static zel_string zs(const std::string& s) { return zel_string(s.c_str()); }
  static std::string str(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

  // Runs command lines through the interpreter; returns the replies.
  std::vector<std::string> run(const std::vector<std::string>& lines)
  {
    zel_command_queue in, out;
    for (const std::string& l : lines) in.add_raw(zs(l));
    engine->process_message_queue(&in, &out, false, true, 0.0f);
    std::vector<std::string> replies;
    while (zel_command_s* c = out.pop()) {
      replies.push_back(str(c->raw_line));
      delete c;
    }
    return replies;
  }

  // "component_create"; null when the engine refused it.
  zel_comp* add(const std::string& module, const std::string& name)
  {
    run({"component_create " + module + " " + name + " 0 0"});
    return engine->get_component_by_name(zs(name));
  }

  // "param_connect": true when the engine answered that the connection was made.
  bool connect(const std::string& dc, const std::string& dp, const std::string& sc, const std::string& sp)
  {
    const std::string ok = "param_connect_volatile " + dc + " " + dp + " " + sc + " " + sp + " ";
    for (const std::string& r : run({"param_connect " + dc + " " + dp + " " + sc + " " + sp}))
      if (r.compare(0, ok.size(), ok) == 0) return true;
    return false;
  }

  bool frame(double seconds = 0.02)
  {
    clock.advance(seconds);
    return engine->render();
  }

  zel_module* module(const std::string& name) { return engine->get_module_by_name(zs(name)); }
  rig_probe* probe(const std::string& name) { return static_cast<rig_probe*>(module(name)); }

  zel_module_param_abs* in_param(const std::string& comp, const std::string& name)
  {
    return engine->get_in_param_by_name(zs(comp), zs(name));
  }
  zel_module_param_abs* out_param(const std::string& comp, const std::string& name)
  {
    zel_comp* c = engine->get_component_by_name(zs(comp));
    zel_engine_param* p = c && c->out_parameters ? c->out_parameters->get_by_name(zs(name)) : nullptr;
    return p ? p->module_param : nullptr;
  }
  zel_engine_param* in_engine_param(const std::string& comp, const std::string& name)
  {
    zel_comp* c = engine->get_component_by_name(zs(comp));
    return c && c->in_parameters ? c->in_parameters->get_by_name(zs(name)) : nullptr;
  }
  // The first element of a float-typed output; -12345 when there is none.
  float out_float(const std::string& comp, const std::string& name)
  {
    zel_module_param_abs* p = out_param(comp, name);
    if (!p || p->type != ZEL_PARAM_FLOAT) return -12345.0f;
    zel_module_param_float* f = static_cast<zel_module_param_float*>(p);
    return f->value_current ? f->value_current[0] : -12345.0f;
  }

 private:
  zel_module_library table_[2];

 public:
  zel_module_list registry;
  zel_engine_manual_clock clock;
  std::unique_ptr<zel_engine> engine;
};

}  // namespace zel_test

#endif
