#pragma once
// A registry with one module of typed inputs and a GL-free output screen, and an engine fixture
// that makes components of it, for the parameter sequence, list and command tests.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "sequence/zel_param_sequence_list.h"

namespace pseq_test {

inline std::string str(const zel_string& s)
{
  return std::string(s.chars.elements ? s.chars.elements : "", s.size());
}
inline zel_string zs(const std::string& s)
{
  zel_string r;
  for (char c : s) r.push_back(c);
  return r;
}
inline std::string b64(const std::string& s) { return str(base64_encode(zs(s))); }

// Inputs of every type the sequences treat apart: f, g (float), q (quaternion), v3 (float3),
// v4 (float4), s (string), n (int), seq (keyframe sequence); then more floats named as the
// worked examples name them: angle, fov, param_x, param_y.
class typed_module : public zel_module {
 public:
  bool screen = false;
  int runs = 0;
  void module_info(zel_module_info* info) override
  {
    info->identifier = identifier;
    info->component_class = zel_string(screen ? "screen" : "parameters");
    info->output = screen ? 1 : 0;
    info->in_param_spec = zel_string(screen ? "render:render"
                                            : "f:float,g:float,q:quaternion,v3:float3,v4:float4,s:string,n:int,seq:sequence,"
                                              "angle:float,fov:float,param_x:float,param_y:float");
    info->out_param_spec = zel_string(screen ? "" : "o:float");
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    if (screen) {
      in.create(ZEL_PARAM_RENDER, "render");
      return;
    }
    declare_inputs(in);
    out.create(ZEL_PARAM_FLOAT, "o");
  }
  // Declares the same inputs again (a module that re-declares keeps its names).
  void redeclare_in_params(zel_module_param_list& in) override { declare_inputs(in); }
  void declare_inputs(zel_module_param_list& in)
  {
    in.create(ZEL_PARAM_FLOAT, "f");
    in.create(ZEL_PARAM_FLOAT, "g");
    in.create(ZEL_PARAM_QUATERNION, "q");
    in.create(ZEL_PARAM_FLOAT3, "v3");
    in.create(ZEL_PARAM_FLOAT4, "v4");
    in.create(ZEL_PARAM_STRING, "s");
    in.create(ZEL_PARAM_INT, "n");
    in.create(ZEL_PARAM_SEQUENCE, "seq");
    for (const char* name : {"angle", "fov", "param_x", "param_y"}) in.create(ZEL_PARAM_FLOAT, name);
  }
  void run() override { ++runs; }
};

class registry : public zel_module_list_abs {
 public:
  int live = 0;
  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool) override { return new std::vector<zel_module_info*>; }
  zel_module* load_module_by_name(zel_string identifier) override
  {
    const std::string id = str(identifier);
    if (id != "outputs;screen" && id != "test;typed") return nullptr;
    typed_module* m = new typed_module;
    m->screen = id == "outputs;screen";
    m->identifier = identifier;
    ++live;
    return m;
  }
  void unload_module(zel_module* m) override
  {
    if (!m) return;
    --live;
    delete m;
  }
  bool find(const zel_string& identifier) override
  {
    const std::string id = str(identifier);
    return id == "outputs;screen" || id == "test;typed";
  }
  void print_help() override {}
};

// A component of the typed module, entered in the engine as component creation does.
inline zel_comp* add_component(zel_engine& e, const std::string& name)
{
  zel_comp* c = new zel_comp;
  c->engine = &e;
  c->name = zs(name);
  c->module_identifier = zel_string("test;typed");
  e.components.push_back(c);
  e.components_by_name[c->name] = c;
  c->load_module(zel_string("test;typed"), &e.engine_info);
  return c;
}

inline zel_engine_param* in_param(zel_comp* c, const std::string& name)
{
  return c && c->in_parameters ? c->in_parameters->get_by_name(zs(name)) : nullptr;
}

inline zel_module_param_float* float_of(zel_engine_param* p)
{
  return static_cast<zel_module_param_float*>(p->module_param);
}
inline zel_module_param_quaternion* quat_of(zel_engine_param* p)
{
  return static_cast<zel_module_param_quaternion*>(p->module_param);
}

// Sets a float input's shown and current value as a state line would.
inline void set_float(zel_engine_param* p, float v)
{
  zel_module_param_float* fp = float_of(p);
  fp->check_free();
  fp->value_current[0] = v;
  fp->value_suggestion[0] = v;
}

inline uint32_t bits(float f)
{
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Every line of a queue, in order, and the queue emptied.
inline std::vector<std::string> drain(zel_command_queue& q)
{
  std::vector<std::string> lines;
  while (zel_command_s* c = q.pop()) {
    lines.push_back(str(c->raw_line));
    delete c;
  }
  return lines;
}

inline zel_command_s* command(const std::string& line) { return zel_command_parse<zel_command_s>(zs(line), false); }

// An engine on the test registry, with the sequence list installed; not started unless asked.
struct engine_fixture {
  registry reg;
  zel_engine_manual_clock clock;
  std::unique_ptr<zel_engine> engine;
  zel_param_sequence_list* list = nullptr;  // the engine's own list

  explicit engine_fixture(bool started = false)
  {
    engine.reset(new zel_engine(&reg, &clock));
    list = new zel_param_sequence_list(nullptr);
    engine->set_sequence_list(list);
    if (started) engine->start();
  }
  zel_comp* add(const std::string& name) { return add_component(*engine, name); }
};

}  // namespace pseq_test
