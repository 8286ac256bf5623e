// An engine on a registry of the system library and GL-free probe modules: a stand-in for
// "outputs;screen", a render link that counts its runs and pulls, a float pass-through, a float
// sink that runs every frame and a module that finishes loading only when told. The state is
// built by command lines; the engine runs on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "core/zel_module_engine_info.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

// Drives a whole engine through text commands, without needing a GL context. The probe table is
// registered beside the system library, so a script can connect real system modules to probes that
// count or expose what reaches them. A test sends commands or loads a state file, moves the clock
// one frame at a time, and then reads results from the probes or the parameters by component name.
// The slow_loading_done flag is shared by the whole test program rather than held per engine, so a
// test that sets it must put it back.
ZEL_MODULE_LIBRARY_DECLARE(system);

namespace system_test {

inline std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

// The cast is unchecked: P must be the class that belongs to the type constant, as in
// zel_module_param_float with ZEL_PARAM_FLOAT.
template <class P>
P* create(zel_module_param_list& list, int type, const char* name)
{
  return static_cast<P*>(list.create(type, name, false, false));
}

// Takes the identifier of the real output module, so engine code that asks for "outputs;screen"
// gets this one. The state loader also looks for opengl_silent on screen0, hence that input,
// although nothing here reads it.
class probe_screen : public zel_module {
 public:
  zel_module_param_render* screen = nullptr;
  zel_module_param_int* opengl_silent = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "outputs;screen";
    info->in_param_spec = "screen:render,opengl_silent:int";
    info->component_class = "screen";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    // There is nothing to load, and a module that never sets this would hold a loaded state at
    // engine state -1.
    loading_done = true;
    screen = create<zel_module_param_render>(in, ZEL_PARAM_RENDER, "screen");
    opengl_silent = create<zel_module_param_int>(in, ZEL_PARAM_INT, "opengl_silent");
  }
};

class probe_link : public zel_module {
 public:
  // Kept apart because run() and output() are separate calls: a test can tell a link that was
  // evaluated from one that was pulled by its consumer.
  int runs = 0, pulls = 0;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "probe;link";
    info->in_param_spec = "render_in:render";
    info->out_param_spec = "render_out:render";
    info->component_class = "render";
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    render_in = create<zel_module_param_render>(in, ZEL_PARAM_RENDER, "render_in");
    render_out = create<zel_module_param_render>(out, ZEL_PARAM_RENDER, "render_out");
  }
  void run() override
  {
    ++runs;
    render_out->set(1, 0);
  }
  void output(zel_module_param_abs*) override { ++pulls; }
};

class probe_float : public zel_module {
 public:
  zel_module_param_float* v = nullptr;
  zel_module_param_float* x = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "probe;float";
    info->in_param_spec = "v:float";
    info->out_param_spec = "x:float";
    info->component_class = "parameters";
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = true;
    v = create<zel_module_param_float>(in, ZEL_PARAM_FLOAT, "v");
    x = create<zel_module_param_float>(out, ZEL_PARAM_FLOAT, "x");
  }
  // An input without a value passes on 0, so x has a value after each run; an input of 2.5 comes
  // out as 2.5.
  void run() override { x->set(v->value_current ? v->value_current[0] : 0.0f, 0); }
};

class probe_sink : public zel_module {
 public:
  zel_module_param_float* in_[4] = {};
  void module_info(zel_module_info* info) override
  {
    info->identifier = "probe;sink";
    info->in_param_spec = "a:float,b:float,c:float,d:float";
    info->component_class = "parameters";
    // Marked as an output so that the engine runs it, and whatever feeds it, with nothing
    // connected behind it.
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    loading_done = true;
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) in_[i] = create<zel_module_param_float>(in, ZEL_PARAM_FLOAT, names[i]);
  }
  // NAN stands for an input without a value: it equals nothing, so a comparison with an expected
  // number fails instead of matching a default 0. The index must be 0 to 3, for a to d.
  float value(int i) const { return in_[i]->value_current ? in_[i]->value_current[0] : NAN; }
};

// Holds its engine in the loading state until slow_loading_done is set.
inline bool slow_loading_done = false;
class probe_slow : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "probe;slow";
    info->component_class = "parameters";
    info->output = 1;
  }
  // The flag is copied on each run, so a change made by the test counts from the next frame, not
  // at once.
  void run() override { loading_done = slow_loading_done; }
};

// The indices run from 0 to one below the count probe_nm returns. A new probe needs both a case
// here and a higher count there.
inline zel_module* probe_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new probe_screen();
    case 1: return new probe_link();
    case 2: return new probe_float();
    case 3: return new probe_sink();
    case 4: return new probe_slow();
    default: return nullptr;
  }
}
inline void probe_dm(zel_module* m, uint64_t) { delete m; }
inline uint64_t probe_nm(zel_engine_environment*) { return 5; }

// The registry in probe_engine is given the length of this table as a plain 2, which must grow
// with it.
inline const zel_module_library probe_libraries[] = {
    {"system", zel_module_system_cm, zel_module_system_dm, zel_module_system_nm},
    {"probe", probe_cm, probe_dm, probe_nm},
};

// A started engine on that registry with a manual clock.
class probe_engine {
 public:
  // The registry and clock are declared before the engine, which holds pointers to both: members
  // are destroyed in reverse order, so the engine goes first.
  zel_module_list registry{probe_libraries, 2};
  zel_engine_manual_clock clock;
  zel_engine engine{&registry, &clock};
  zel_command_queue in, out;

  probe_engine()
  {
    registry.init();
    engine.start();
  }
  // The state is unloaded while the registry still exists, since its modules are handed back
  // there.
  ~probe_engine()
  {
    engine.stop();
    engine.unload_state();
  }

  // Command lines, run at once; the replies are kept in replies.
  std::vector<std::string> replies;
  void commands(const std::vector<std::string>& lines)
  {
    for (const std::string& l : lines) in.add_raw(zel_string(l.c_str()));
    engine.process_message_queue(&in, &out, false, true, 0.0f);
    for (zel_command_s* c : out.command_list) replies.push_back(str(c->raw_line));
    // Without this the next call would copy the old answers into replies again. The replies
    // themselves pile up over calls until a test clears them.
    out.clear();
  }
  void command(const std::string& line) { commands({line}); }

  // Writes the lines as a state file in the data folder and loads it: the engine is then in
  // its loading state until every module has finished loading.
  void load(const std::string& name, const std::vector<std::string>& lines)
  {
    const std::string folder = str(zel_data_path::instance.data_path) + "states";
    create_directory(folder.c_str());
    {
      // The inner block closes the stream, and so flushes the lines to disk, before load_state
      // opens the file.
      std::ofstream f(folder + "/" + name);
      for (const std::string& l : lines) f << l << "\n";
    }
    zel_string error;
    // A failed ASSERT returns from load() only; the calling test goes on unless it checks for
    // fatal failures itself.
    ASSERT_EQ(engine.load_state(zel_string((folder + "/" + name).c_str()), &error), 0) << str(error);
    ASSERT_EQ(engine.get_engine_state(), -1);
  }

  // One frame after the clock moved by step seconds.
  bool frame(double step = 0.1)
  {
    // The clock moves first, so the frame already sees the new time; a step of 0 renders again at
    // the same time.
    clock.advance(step);
    return engine.render();
  }

  zel_module_engine_info& info() { return *engine.get_engine_info(); }

  template <class M>
  M* module(const char* component)
  {
    return static_cast<M*>(engine.get_module_by_name(zel_string(component)));
  }
  // A missing component, parameter or value gives NAN, which fails comparisons instead of crashing
  // the test. The parameter must be a float, as the cast isn't checked.
  float out_float(const char* component, const char* name)
  {
    zel_comp* c = engine.get_component_by_name(zel_string(component));
    zel_engine_param* p = c ? c->out_parameters->get_by_name(zel_string(name)) : nullptr;
    auto* f = p ? static_cast<zel_module_param_float*>(p->module_param) : nullptr;
    return f && f->value_current ? f->value_current[0] : NAN;
  }
  // Hands out the parameter itself, not its value, so a test can look at its other fields or
  // change it.
  zel_module_param_float* in_float(const char* component, const char* name)
  {
    return static_cast<zel_module_param_float*>(engine.get_in_param_by_name(zel_string(component), zel_string(name)));
  }
};

}  // namespace system_test
