#pragma once
// An engine on a small test registry (a module of float inputs and a GL-free screen) with the
// sequence pool installed, and helpers for the pool, channel and command tests.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "pool/zel_master_sequence_channel.h"
#include "pool/zel_sequence_pool.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_list.h"
#include "zelfst/zel_data_path.h"

namespace pool_test {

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
inline std::string unb64(const std::string& s) { return str(base64_decode(zs(s))); }

using lines = std::vector<std::string>;

// Float inputs f, g, h and output o; the screen has one render input.
class float_module : public zel_module {
 public:
  bool screen = false;
  void module_info(zel_module_info* info) override
  {
    info->identifier = identifier;
    info->component_class = zel_string(screen ? "screen" : "parameters");
    info->output = screen ? 1 : 0;
    info->in_param_spec = zel_string(screen ? "render:render" : "f:float,g:float,h:float");
    info->out_param_spec = zel_string(screen ? "" : "o:float");
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    if (screen) {
      in.create(ZEL_PARAM_RENDER, "render");
      return;
    }
    for (const char* name : {"f", "g", "h"}) in.create(ZEL_PARAM_FLOAT, name);
    out.create(ZEL_PARAM_FLOAT, "o");
  }
  void run() override {}
};

class registry : public zel_module_list_abs {
 public:
  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool) override { return new std::vector<zel_module_info*>; }
  zel_module* load_module_by_name(zel_string identifier) override
  {
    const std::string id = str(identifier);
    if (id != "outputs;screen" && id != "test;floats") return nullptr;
    float_module* m = new float_module;
    m->screen = id == "outputs;screen";
    m->identifier = identifier;
    return m;
  }
  void unload_module(zel_module* m) override { delete m; }
  bool find(const zel_string& identifier) override
  {
    const std::string id = str(identifier);
    return id == "outputs;screen" || id == "test;floats";
  }
  void print_help() override {}
};

inline zel_command_s* command(const std::string& line) { return zel_command_parse<zel_command_s>(zs(line), false); }

// Every line of a queue, in order; the queue is emptied.
inline lines drain(zel_command_queue& q)
{
  lines out;
  while (zel_command_s* c = q.pop()) {
    out.push_back(str(c->raw_line));
    delete c;
  }
  return out;
}

// A parameter sequence text: linear rows (delay, value), the last one ends the sequence.
inline std::string pseq_text(const std::vector<std::pair<float, float>>& rows)
{
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    char delay[64], value[64];
    std::snprintf(delay, sizeof delay, "%f", rows[i].first);
    std::snprintf(value, sizeof value, "%f", rows[i].second);
    if (i) text += "|";
    text += std::string(delay) + ";1;" + b64(value);
  }
  return text;
}

// A ramp from 0.0 to length over length seconds: the value is the list's time.
inline std::string ramp(float length) { return pseq_text({{length, 0.0f}, {0.0f, length}}); }

// The data tree is made when the program loads, but only below an existing HOME/.local/share;
// a fresh test HOME has none, so make the parents and let the tree be built again.
inline void ensure_data_tree()
{
  const char* home = std::getenv("HOME");
  if (!home || !*home) return;
  const std::string h(home);
  mkdir((h + "/.local").c_str(), 0700);
  mkdir((h + "/.local/share").c_str(), 0700);
  zel_data_path::build_tree(home, "/usr/share/zelu");
}

inline std::string animations_folder()
{
  ensure_data_tree();
  return str(zel_data_path::instance.data_path) + "animations/";
}

inline std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void write_file(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
inline bool file_exists(const std::string& path) { return std::ifstream(path).good(); }

// A started engine with the sequence pool, its own parameter sequence list, and components.
struct engine_fixture {
  registry reg;
  zel_engine_manual_clock clock;
  std::unique_ptr<zel_engine> engine;
  zel_param_sequence_list* list = nullptr;  // the engine's own
  zel_sequence_pool* pool = nullptr;
  zel_command_queue in, out;

  engine_fixture()
  {
    ensure_data_tree();
    clock.time = 50.0;
    engine.reset(new zel_engine(&reg, &clock));
    list = dynamic_cast<zel_param_sequence_list*>(engine->sequence_list.get());
    if (!list) {
      list = new zel_param_sequence_list(nullptr);
      engine->set_sequence_list(list);
    }
    pool = dynamic_cast<zel_sequence_pool*>(engine->get_sequence_pool());
    if (!pool) {
      pool = new zel_sequence_pool;
      engine->set_sequence_pool(pool);
    }
    engine->set_no_send_client_time(true);
    engine->start();
  }

  zel_comp* add(const std::string& name)
  {
    zel_comp* c = new zel_comp;
    c->engine = engine.get();
    c->name = zs(name);
    c->module_identifier = zel_string("test;floats");
    engine->components.push_back(c);
    engine->components_by_name[c->name] = c;
    c->load_module(zel_string("test;floats"), &engine->engine_info);
    return c;
  }
  zel_engine_param* param(const std::string& comp, const std::string& name)
  {
    zel_comp* c = engine->get_component_by_name(zs(comp));
    return c && c->in_parameters ? c->in_parameters->get_by_name(zs(name)) : nullptr;
  }
  // The shown value of a float input.
  float value(const std::string& comp, const std::string& name)
  {
    zel_engine_param* p = param(comp, name);
    auto* f = p ? static_cast<zel_module_param_float*>(p->module_param) : nullptr;
    return f && f->value_suggestion ? f->value_suggestion[0] : -12345.0f;
  }
  void set_value(const std::string& comp, const std::string& name, float v)
  {
    auto* f = static_cast<zel_module_param_float*>(param(comp, name)->module_param);
    f->check_free();
    f->value_current[0] = v;
    f->value_suggestion[0] = v;
  }
  // A pool list named name with a ramp sequence (see ramp()) on each of the given inputs.
  zel_param_sequence_list* ramp_list(const std::string& name, const std::vector<std::pair<std::string, std::string>>& inputs,
                                     float length)
  {
    pool->add(zs(name));
    zel_param_sequence_list* l = pool->get_sequence_list_by_name(zs(name));
    for (const auto& in_ : inputs) {
      zel_comp* c = engine->get_component_by_name(zs(in_.first));
      l->inject_param(param(in_.first, in_.second), static_cast<zel_comp_abs*>(c), zs(ramp(length)));
    }
    return l;
  }
  // One interpreter run of the lines; the replies.
  lines run(const lines& commands)
  {
    for (const std::string& l : commands) in.add_raw(zs(l));
    engine->process_message_queue(&in, &out, false, true, 0.0f);
    return drain(out);
  }
  lines run(const std::string& line) { return run(lines{line}); }
  // The channel of the engine's list under name (made with the pool's channel class).
  zel_master_sequence_channel* channel(const std::string& name)
  {
    auto it = list->master_channel_map.find(zs(name));
    return it == list->master_channel_map.end() ? nullptr : dynamic_cast<zel_master_sequence_channel*>(it->second);
  }
};

// "alert_fail " + base64 of the pool's title + " Error " + base64 of the message.
inline std::string pool_alert(const std::string& message)
{
  return "alert_fail " + b64("\"Sequence Pool\"") + " Error " + b64(message);
}

}  // namespace pool_test
