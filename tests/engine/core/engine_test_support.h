/*
 * Lets a test drive an engine without graphics: closures supply the module behaviour, a registry
 * makes such modules by name, and free functions wire components and parameters straight into the
 * engine. A factory has to be registered before add_component() asks for its module, and the
 * engine must be started before a graph refers to screen0. In the fixture, run() sends lines
 * through the interpreter and frame() moves the manual clock and renders, both on the same engine,
 * so state set by one is seen by the other.
 */
#pragma once
// Test modules, a registry of them with a GL-free stand-in for "outputs;screen", and helpers
// that build a graph in an engine the way component creation does.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "core_test_support.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

namespace core_test {

// A module built from closures.
class test_module : public zel_module {
 public:
  zel_string id, in_spec, out_spec, cls = zel_string("parameters");
  int output_flag = 0;
  // Copied to loading_done when the parameters are declared. With false the module counts as still
  // loading until a closure or the test sets loading_done.
  bool loads_at_once = true;
  int runs = 0, starts = 0, stops = 0;
  std::vector<std::string> notified;
  std::function<void(test_module*, zel_module_param_list&, zel_module_param_list&)> declare;
  std::function<void(test_module*, zel_module_param_list&)> redeclare_in_fn;
  std::function<void(test_module*, zel_module_param_list&)> redeclare_out_fn;
  std::function<void(test_module*)> on_run;
  std::function<void(test_module*, const std::string&)> on_notify;
  // Parameters in the order the closures created them, so a test's on_run can use ins[0] for the
  // first input.
  std::vector<zel_module_param_abs*> ins, outs;

  void module_info(zel_module_info* info) override
  {
    info->identifier = id;
    info->in_param_spec = in_spec;
    info->out_param_spec = out_spec;
    info->component_class = cls;
    info->output = output_flag;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    // Set before the closure runs, so declare can still override it.
    loading_done = loads_at_once;
    if (declare) declare(this, in, out);
  }
  void redeclare_in_params(zel_module_param_list& in) override
  {
    // Emptied even when no closure is set, so pointers from the earlier declaration are not kept;
    // the closure has to push the new ones.
    ins.clear();
    if (redeclare_in_fn) redeclare_in_fn(this, in);
  }
  void redeclare_out_params(zel_module_param_list& out) override
  {
    outs.clear();
    if (redeclare_out_fn) redeclare_out_fn(this, out);
  }
  void param_set_notify(const zel_string& name) override
  {
    // Recorded before the closure is called, so on_notify finds its own name as the last entry.
    notified.push_back(str(name));
    if (on_notify) on_notify(this, str(name));
  }
  void run() override
  {
    ++runs;
    if (on_run) on_run(this);
  }
  void start() override { ++starts; }
  void stop() override { ++stops; }
};

// Registry of test modules made by factories; "outputs;screen" is a GL-free sink with a render
// input and three float inputs.
class test_registry : public zel_module_list_abs {
 public:
  std::map<std::string, std::function<test_module*()>> factories;
  // Loads minus unloads. It is back at 0 once the engine has returned every module it took.
  int live = 0;
  // Called on every screen module made, so a test can give it behaviour.
  std::function<void(test_module*)> configure_screen;

  test_registry()
  {
    // The factory holds this, so the registry must stay at its address. configure_screen is read
    // when a screen is made, not here, so a test can set it after building the fixture but before
    // start().
    factories["outputs;screen"] = [this]() {
      test_module* m = new test_module;
      m->cls = zel_string("screen");
      m->output_flag = 1;
      m->in_spec = zel_string("render:render, f0:float, f1:float, f2:float");
      m->out_spec = zel_string("");
      m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list&) {
        self->ins.push_back(in.create(ZEL_PARAM_RENDER, "render"));
        // ins[0] is the render input and ins[1] to ins[3] are f0 to f2, the same order as in
        // in_spec.
        for (const char* n : {"f0", "f1", "f2"}) self->ins.push_back(in.create(ZEL_PARAM_FLOAT, n));
      };
      if (configure_screen) configure_screen(m);
      return m;
    };
  }

  // A plain module with float inputs and float outputs named as given.
  void add_float_module(const std::string& identifier, std::vector<std::string> inputs,
                        std::vector<std::string> outputs, std::function<void(test_module*)> extra = nullptr)
  {
    // The name lists are captured by value because the factory is called long after the arguments
    // are gone.
    factories[identifier] = [inputs, outputs, extra]() {
      test_module* m = new test_module;
      std::string ispec, ospec;
      // The comma goes in front of every entry but the first: {"a", "b"} gives "a:float,b:float",
      // and an empty list gives an empty spec.
      for (const std::string& n : inputs) ispec += (ispec.empty() ? "" : ",") + n + ":float";
      for (const std::string& n : outputs) ospec += (ospec.empty() ? "" : ",") + n + ":float";
      m->in_spec = zs(ispec);
      m->out_spec = zs(ospec);
      m->declare = [inputs, outputs](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
        for (const std::string& n : inputs) self->ins.push_back(in.create(ZEL_PARAM_FLOAT, n.c_str()));
        for (const std::string& n : outputs) self->outs.push_back(out.create(ZEL_PARAM_FLOAT, n.c_str()));
      };
      // Runs last, so it can replace anything set above, declare included.
      if (extra) extra(m);
      return m;
    };
  }

  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool) override { return new std::vector<zel_module_info*>; }
  zel_module* load_module_by_name(zel_string identifier) override
  {
    auto it = factories.find(str(identifier));
    if (it == factories.end()) return nullptr;
    test_module* m = it->second();
    m->identifier = identifier;
    // A factory may choose its own id; otherwise module_info() reports the name the module was
    // loaded by.
    if (m->id.size() == 0) m->id = identifier;
    ++live;
    return m;
  }
  void unload_module(zel_module* m) override
  {
    // Null is accepted and leaves the count alone.
    if (!m) return;
    --live;
    delete m;
  }
  bool find(const zel_string& identifier) override { return factories.count(str(identifier)) != 0; }
  void print_help() override {}
};

// Makes the macro named by the part of the name before its last "." the component's parent.
inline void attach_to_macro(zel_engine& e, zel_comp* c, const std::string& name)
{
  // The last dot decides, so "m.n.c" goes below "m.n". The macro must have been added already;
  // without it, or without a dot, the component stays at the top level.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;
  zel_comp* parent = e.get_component_by_name(zs(name.substr(0, dot)));
  if (!parent) return;
  c->parent = parent;
  parent->children.push_back(c);
}

// Adds a component of a module to the engine as component creation does; sinks join the
// output list.
inline zel_comp* add_component(zel_engine& e, const std::string& module, const std::string& name)
{
  zel_comp* c = new zel_comp;
  c->engine = &e;
  c->name = zs(name);
  attach_to_macro(e, c, name);
  c->module_identifier = zs(module);
  e.components.push_back(c);
  e.components_by_name[c->name] = c;
  c->load_module(zs(module), &e.engine_info);
  // The flag comes from the module's own module_info(), so it can be read only after
  // load_module().
  if (c->module_info->output) e.outputs.push_back(c);
  return c;
}

// A macro has no module: its class is set by hand and it never joins the outputs. Add it before
// the components named below it, or they find no parent.
inline zel_comp* add_macro(zel_engine& e, const std::string& name)
{
  zel_comp* c = new zel_comp;
  c->engine = &e;
  c->name = zs(name);
  c->component_class = zel_string("macro");
  attach_to_macro(e, c, name);
  e.components.push_back(c);
  e.components_by_name[c->name] = c;
  return c;
}

inline test_module* module_of(zel_engine& e, const std::string& name)
{
  // The unchecked cast holds because test_registry makes nothing but test_module objects.
  return static_cast<test_module*>(e.get_module_by_name(zs(name)));
}

inline zel_engine_param* in_param(zel_engine& e, const std::string& comp, const std::string& param)
{
  zel_comp* c = e.get_component_by_name(zs(comp));
  return c ? c->in_parameters->get_by_name(zs(param)) : nullptr;
}

inline zel_engine_param* out_param(zel_engine& e, const std::string& comp, const std::string& param)
{
  zel_comp* c = e.get_component_by_name(zs(comp));
  return c ? c->out_parameters->get_by_name(zs(param)) : nullptr;
}

// The receiving end comes first: connect(e, "c2", "a", "c1", "x") feeds output x of c1 into input
// a of c2. It returns -100 if either end is not found, otherwise the engine's own result.
inline int connect(zel_engine& e, const std::string& dc, const std::string& dp, const std::string& sc,
                   const std::string& sp)
{
  zel_engine_param* d = in_param(e, dc, dp);
  zel_engine_param* s = out_param(e, sc, sp);
  return d && s ? d->connect(s) : -100;
}

inline float current_float(zel_module_param_abs* p)
{
  auto* f = zel_gp_cast<6>(p);
  // The odd fallback value makes a wrong parameter type or a missing value fail a comparison
  // instead of reading through null.
  return f && f->value_current ? f->value_current[0] : -12345.0f;
}

inline void set_current_float(zel_module_param_abs* p, float v)
{
  zel_gp_cast<6>(p)->set(v, 0);
}

// The raw lines of a queue, front first.
inline std::vector<std::string> lines_of(zel_command_queue& q)
{
  std::vector<std::string> out;
  for (zel_command_s* c : q.command_list) out.push_back(str(c->raw_line));
  return out;
}

// The lines of a queue without the time reports.
inline std::vector<std::string> lines_without_time(zel_command_queue& q)
{
  std::vector<std::string> out;
  // Searching backwards from position 0 can match only at the start of the line, so both tests are
  // prefix tests.
  for (const std::string& l : lines_of(q))
    if (l.rfind("time_upd ", 0) != 0 && l.rfind("seq_pool time_upd ", 0) != 0) out.push_back(l);
  return out;
}

inline void add_lines(zel_command_queue& q, const std::vector<std::string>& lines, int type = 0)
{
  for (const std::string& l : lines) q.add_raw(zs(l))->type = type;
}

// An engine on a test registry and a manual clock, started.
struct engine_fixture {
  // The registry and the clock are declared before the engine, so they are built first and
  // destroyed last; the engine still hands its modules back to the registry while it is being
  // destroyed.
  test_registry registry;
  zel_engine_manual_clock clock;
  zel_engine engine{&registry, &clock};
  zel_command_queue in, out;

  engine_fixture() { clock.time = 100.0; }
  // Left to the test, so that modules and configure_screen can be set up first, or an engine that
  // never started can be examined.
  void start() { engine.start(); }
  // One interpreter run with the given lines.
  std::vector<std::string> run(const std::vector<std::string>& lines, bool exclusive = false,
                               bool ignore_timing = false, float max_time = 0.0f)
  {
    // Only the replies are cleared. Lines the engine left in the input queue are offered again,
    // and run({}) gives it a pass without new lines, which tests use to move on to the next
    // waiting section.
    out.clear();
    add_lines(in, lines);
    engine.process_message_queue(&in, &out, exclusive, ignore_timing, max_time);
    return lines_without_time(out);
  }
  // One frame after advancing the clock.
  void frame(double seconds)
  {
    // The clock moves first, so this render already sees the step; 0 gives a frame in which no
    // time has passed.
    clock.advance(seconds);
    engine.render();
  }
};

}  // namespace core_test
