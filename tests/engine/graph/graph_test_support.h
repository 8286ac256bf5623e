#pragma once
// Test modules, a test registry and a small engine stand-in that drives the component graph the
// way the engine does: components by name with macro parents, output components prepared once
// a frame, the end-of-frame reset, deletion that empties both parameter lists.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zel_string.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_host.h"
#include "graph/zel_graph_types.h"
#include "graph/zel_line_sink.h"
#include "graph/zel_module_param_interpolation.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"

namespace gt {

inline std::string str(const zel_string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) r.push_back(s[i]);
  return r;
}
inline zel_string zs(const std::string& s) { return zel_string(s.c_str()); }

// What every test module counts.
struct counters {
  int run = 0, output = 0, start = 0, stop = 0, activate = 0, deactivate = 0, on_delete = 0, init = 0;
};

// A module built from closures: the tests say what it declares and does.
class test_module : public zel_module {
public:
  zel_string id, in_spec, out_spec, cls = zel_string("parameters");
  bool tunnel = false;
  int output_flag = 0;
  bool init_result = true;
  bool activate_result = true;
  counters c;
  std::vector<std::string>* log = nullptr;  // shared draw / run log
  std::string tag;
  std::function<void(test_module*, zel_module_param_list&, zel_module_param_list&)> declare;
  std::function<void(test_module*, zel_module_param_list&)> redeclare_in;
  std::function<void(test_module*, zel_module_param_list&)> redeclare_out;
  std::function<void(test_module*)> on_run;
  std::function<void(test_module*, zel_module_param_abs*)> on_output;
  std::vector<zel_module_param_abs*> ins, outs;

  void module_info(zel_module_info* info) override {
    info->identifier = id;
    info->in_param_spec = in_spec;
    info->out_param_spec = out_spec;
    info->component_class = cls;
    info->tunnel = tunnel;
    info->output = output_flag;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override {
    // Most modules are ready once they have declared; a loader clears this in its declare.
    loading_done = true;
    if (declare) declare(this, in, out);
  }
  void redeclare_in_params(zel_module_param_list& in) override {
    ins.clear();
    if (redeclare_in) redeclare_in(this, in);
  }
  void redeclare_out_params(zel_module_param_list& out) override {
    outs.clear();
    if (redeclare_out) redeclare_out(this, out);
  }
  bool init() override {
    c.init++;
    return init_result;
  }
  bool activate_offscreen() override {
    c.activate++;
    return activate_result;
  }
  void deactivate_offscreen() override { c.deactivate++; }
  void run() override {
    c.run++;
    if (log) log->push_back(tag + ".run");
    if (on_run) on_run(this);
  }
  void output(zel_module_param_abs* p) override {
    c.output++;
    if (on_output) on_output(this, p);
  }
  void start() override { c.start++; }
  void stop() override { c.stop++; }
  void on_delete() override { c.on_delete++; }
};

// Registry of test modules made by factories.
class test_registry : public zel_module_list_abs {
public:
  std::map<std::string, std::function<test_module*()>> factories;
  int live = 0;

  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool) override { return new std::vector<zel_module_info*>; }
  zel_module* load_module_by_name(zel_string identifier) override {
    auto it = factories.find(str(identifier));
    if (it == factories.end()) return nullptr;
    test_module* m = it->second();
    m->module_index = 0;
    m->identifier = identifier;
    if (m->id.size() == 0) m->id = identifier;
    live++;
    return m;
  }
  void unload_module(zel_module* m) override {
    if (!m) return;
    live--;
    delete m;
  }
  bool find(const zel_string& identifier) override { return factories.count(str(identifier)) != 0; }
  void print_help() override {}
};

// Collects dump lines.
class line_queue : public zel_line_sink {
public:
  std::vector<std::string> lines;
  void add_line(const zel_string& line) override { lines.push_back(str(line)); }
};

// The engine stand-in.
class test_engine : public zel_graph_host {
public:
  test_registry registry;
  int info_state = 0;
  float elapsed = 0;
  bool output_only = false;
  bool post_render_reset = true;
  zel_module_param_interpolation_list interpolation;
  std::vector<zel_comp*> components;
  std::map<std::string, zel_comp*> by_name;
  std::vector<zel_comp*> outputs;
  std::vector<zel_engine_param*> destroyed;  // every engine parameter reported as destroyed

  test_engine() {}
  ~test_engine() override {
    while (!components.empty()) remove(components.back()->name);
  }

  zel_module_list_abs* get_module_list() override { return &registry; }
  int get_engine_info_state() override { return info_state; }
  float get_frame_elapsed_time() override { return elapsed; }
  bool get_render_hint_module_output_only() override { return output_only; }
  zel_module_param_interpolation_list* get_interpolation_list() override { return &interpolation; }
  void engine_param_destroying(zel_engine_param* p) override { destroyed.push_back(p); }

  // Adds a component as the engine does: name, engine, parent from the dotted name.
  zel_comp* add(const std::string& name) {
    if (by_name.count(name)) return nullptr;
    zel_comp* c = new zel_comp;
    c->engine = this;
    c->name = zs(name);
    components.push_back(c);
    by_name[name] = c;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      auto it = by_name.find(name.substr(0, dot));
      if (it != by_name.end()) {
        c->parent = it->second;
        it->second->children.push_back(c);
      }
    }
    return c;
  }

  // Creates a component of a module; sinks join the output list.
  zel_comp* create(const std::string& module, const std::string& name) {
    zel_comp* c = add(name);
    if (!c) return nullptr;
    c->module_identifier = zs(module);
    c->load_module(zs(module), nullptr);
    if (c->module_info->output) outputs.push_back(c);
    return c;
  }

  // A macro: a component without a module.
  zel_comp* macro(const std::string& name) {
    zel_comp* c = add(name);
    if (c) c->component_class = zel_string("macro");
    return c;
  }

  zel_comp* get(const std::string& name) {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  }

  test_module* mod(const std::string& name) {
    zel_comp* c = get(name);
    return c ? static_cast<test_module*>(c->module) : nullptr;
  }

  zel_engine_param* in(const std::string& comp, const std::string& param) {
    zel_comp* c = get(comp);
    return c ? c->in_parameters->get_by_name(zs(param)) : nullptr;
  }
  zel_engine_param* out(const std::string& comp, const std::string& param) {
    zel_comp* c = get(comp);
    return c ? c->out_parameters->get_by_name(zs(param)) : nullptr;
  }

  // "param_connect dest_comp dest_param src_comp src_param"
  int connect(const std::string& dc, const std::string& dp, const std::string& sc, const std::string& sp) {
    zel_engine_param* d = in(dc, dp);
    zel_engine_param* s = out(sc, sp);
    if (!d || !s) return -100;
    return d->connect(s);
  }

  // One frame of the graph as the engine renders it.
  void frame() {
    for (zel_comp* c : outputs) c->prepare();
    if (post_render_reset)
      for (zel_comp* c : components) c->ran_since_reset = false;
    for (zel_comp* c : components) c->frame_state = 0;
  }

  // Deletes a component as the engine does.
  void remove(const zel_string& zname) {
    std::string name = str(zname);
    zel_comp* c = get(name);
    if (!c) return;
    for (zel_engine_param* p : c->in_parameters->params) interpolation.remove(p);
    c->in_parameters->unalias_aliased();
    c->out_parameters->unalias_aliased();
    c->unload_module();
    for (auto it = outputs.begin(); it != outputs.end();)
      it = *it == c ? outputs.erase(it) : it + 1;
    for (auto it = components.begin(); it != components.end();)
      it = *it == c ? components.erase(it) : it + 1;
    by_name.erase(name);
    delete c;
  }

  // Applies one dumped line ("param_alias", "param_connect", "param_set", "ps64", "pflag").
  bool replay(const std::string& line, const std::string& name_for_placeholder = "");
};

// Splits at single blanks.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::string cur;
  for (char ch : line) {
    if (ch == ' ') {
      w.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  w.push_back(cur);
  return w;
}

// Runs Debian's python3 with a script and returns what it printed.
std::string python(const std::string& script);

// Standard test modules.
void register_standard_modules(test_engine& e);

}  // namespace gt
