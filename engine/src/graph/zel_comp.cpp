/*
 * Builds a component from its loaded module and evaluates it on demand. Loading has the module
 * declare its parameters, wraps them in engine parameters and gives inputs their channels. In a
 * pull, prepare executes the channels, which prepare and run the source components, and run then
 * executes the module and writes the requested output. Both steps share frame_state, which keeps
 * the module from running again for each consumer and stops cycles. The re-init functions rebuild
 * one parameter side while the component lives on.
 */
#include "graph/zel_comp.h"

#include <cstdio>
#include <map>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_state_budget.h"
#include "graph/zel_channel.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_clock.h"
#include "graph/zel_graph_host.h"
#include "graph/zel_graph_types.h"
#include "graph/zel_param_spec.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_list.h"

zel_comp_abs::zel_comp_abs() { module_info = new zel_module_info; }

zel_comp_abs::~zel_comp_abs() {
  // zel_comp releases these in its own order; this covers whatever is left.
  delete in_parameters;
  delete out_parameters;
  delete module_info;
}

zel_comp::zel_comp() {
  timer_start = timer_last = zel_graph_now();
  // The first argument is the list's direction: -1 for inputs, 1 for outputs. Connecting accepts a
  // source only when its list has direction 1.
  in_parameters = new zel_engine_param_list(-1, this);
  out_parameters = new zel_engine_param_list(1, this);
  in_module_parameters = new zel_module_param_list;
  out_module_parameters = new zel_module_param_list;
}

zel_comp::~zel_comp() {
  // The engine parameter lists go first: emptying them disconnects this component at both ends,
  // which touches the channels and module parameters released below.
  delete in_parameters;
  in_parameters = nullptr;
  delete out_parameters;
  out_parameters = nullptr;
  for (zel_channel* c : channels) delete c;
  channels.clear();
  delete in_module_parameters;
  in_module_parameters = nullptr;
  delete out_module_parameters;
  out_module_parameters = nullptr;
  // The base destructor deletes module_info and both engine parameter lists too, so each pointer
  // released here must be null by then or it would be freed twice.
  delete module_info;
  module_info = nullptr;
  // No component may keep a pointer to this one as its macro.
  for (zel_comp* child : children)
    if (child->parent == this) child->parent = nullptr;
  children.clear();
  // The parent's child list holds plain pointers, and its destructor walks them, so this component
  // has to leave the list before it is gone.
  if (zel_comp* p = dynamic_cast<zel_comp*>(parent)) p->children.remove(this);
  parent = nullptr;
  if (counted_in) counted_in->give(1, zel_state_budget::components);
  counted_in = nullptr;
}

bool zel_comp::load_module(const zel_string& identifier, zel_module_engine_info* info) {
  zel_module_list_abs* registry = engine ? engine->get_module_list() : nullptr;
  module = registry ? registry->load_module_by_name(zel_string(identifier)) : nullptr;
  // Stored before init_module, which hands it to the module and takes the parameters' budget from
  // it.
  engine_info = info;
  if (module) return init_module();
  printf("zel_comp::load_module failed\n");
  fflush(stdout);
  return false;
}

// The order matters. Owners are set before the module declares parameters, the specs are filled
// before the engine lists are initialised because each engine parameter looks up its spec there,
// and the channels come after the input list they walk. The module's own init is last and decides
// the result.
bool zel_comp::init_module() {
  if (!module) return false;
  module->engine_info = engine_info;
  in_module_parameters->owner = param_owner();
  out_module_parameters->owner = param_owner();
  module->declare_params(*in_module_parameters, *out_module_parameters);
  module->module_info(module_info);
  in_param_spec = process_module_param_spec(module_info->in_param_spec);
  out_param_spec = process_module_param_spec(module_info->out_param_spec);
  component_class = module_info->component_class;
  in_parameters->init(in_module_parameters);
  out_parameters->init(out_module_parameters);
  init_channels();
  return module->init();
}

zel_param_owner zel_comp::param_owner() const {
  zel_param_owner owner;
  // Without engine info the budget is null, while the module is still recorded.
  owner.budget = engine_info ? engine_info->budget() : nullptr;
  owner.module = module;
  return owner;
}

// Gives an unset number input its first value: arrays created, current and suggestion written.
template <int ID> static void first_value(zel_module_param_abs* mp, float last) {
  zel_gp<ID>* p = zel_gp_cast<ID>(mp);
  p->check_free();
  // N is the number of values per type: 3 for type 2, 4 for types 7 and 16, otherwise 1. Only the
  // four-value types use last, so type 16 starts as 0, 0, 0, 1 and type 7 as four zeros.
  enum { N = ID == 2 ? 3 : (ID == 7 || ID == 16) ? 4 : 1 };
  for (int i = 0; i < N; i++) {
    p->value_current[i] = 0;
    p->value_suggestion[i] = 0;
  }
  if (N == 4) {
    p->value_current[N - 1] = last;
    p->value_suggestion[N - 1] = last;
  }
  p->valid = true;
  p->locally_set = true;
}

void zel_comp::init_channels() {
  for (zel_engine_param* ep : in_parameters->params) {
    zel_module_param_abs* mp = ep->module_param;
    if (!mp) continue;
    mp->set_current_as_default();
    if (!mp->valid) {
      switch (mp->type) {
        case 0: first_value<0>(mp, 0); break;
        case 1: first_value<1>(mp, 0); break;
        case 6: first_value<6>(mp, 0); break;
        case 2: first_value<2>(mp, 0); break;
        case 7: first_value<7>(mp, 0); break;
        case 16: first_value<16>(mp, 1); break;
        default: break;
      }
    }
    // Type 1 inputs take up to 100 connections, the others one. Types without a channel are
    // skipped, and connect refuses such an input. Channels are stored in input order, which is
    // also the order prepare pulls them in.
    zel_channel* c = zel_channel_create(mp->type, module, ep, mp->type == 1 ? 100 : 1, this);
    if (!c) continue;
    ep->channel = c;
    channels.push_back(c);
  }
}

bool zel_comp::loading_frame_over() {
  // Applies only while the engine info state is -1: once the frame's elapsed time passes 0.4,
  // prepare stops before its next channel.
  return engine && engine->get_engine_info_state() == -1 && engine->get_frame_elapsed_time() > 0.4f;
}

void zel_comp::run_module_timed() {
  double t = zel_graph_now();
  timer_start = timer_last = t;
  module->run();
  t = zel_graph_now();
  timer_duration = t - timer_last;
  timer_last = t;
  time_run += timer_duration;
}

namespace {
// Each level of a pull nests a few calls; a state can chain components without end, so a pull
// deeper than the host allows leaves the rest of the chain for a shallower pull, as a cycle would.
thread_local int pull_depth = 0;
// Counts the level in its constructor and destructor, so every return path of prepare brings the
// depth back down.
struct pull_level {
  pull_level() { ++pull_depth; }
  ~pull_level() { --pull_depth; }
};
}  // namespace

bool zel_comp::prepare() {
  if (frame_state == ZEL_COMP_FAILED) return false;
  if (frame_state != ZEL_COMP_IDLE) return true;
  // Returns before the state changes, so the component stays idle and a shallower pull can still
  // prepare it.
  if (engine && pull_depth >= engine->get_max_pull_depth()) return true;
  pull_level level;
  // Set before any input is pulled. A cycle that comes back here finds a state other than idle and
  // returns at once instead of recursing.
  frame_state = ZEL_COMP_PREPARING;

  // A required input without a connection makes every output invalid until it is connected.
  bool missing_required = false;
  for (zel_channel* c : channels) {
    if (c->param->required && c->connections.empty()) {
      missing_required = true;
      break;
    }
  }
  // While a required input is unconnected, each prepare marks the outputs invalid again.
  // outputs_valid remembers this, so the first prepare after the connection is made sets them
  // valid once, and later ones leave the flags alone.
  if (missing_required || !outputs_valid) {
    zel_avector<zel_module_param_abs*>& outs = out_module_parameters->params;
    for (size_t i = 0; i < outs.size(); i++) outs[i]->valid = !missing_required;
    outputs_valid = !missing_required;
  }

  for (zel_channel* c : channels) {
    if (loading_frame_over()) return false;
    if (!c->execute()) {
      frame_state = ZEL_COMP_FAILED;
      return false;
    }
    time_run += c->time_spent;
  }

  // An output module runs here because run returns immediately for it. With the output-only hint
  // the module is skipped, but the component still becomes prepared.
  if (module && module_info->output) {
    bool output_only = engine && engine->get_render_hint_module_output_only();
    double t = zel_graph_now();
    timer_start = timer_last = t;
    if (!output_only) module->run();
    t = zel_graph_now();
    timer_duration = t - timer_last;
    timer_last = t;
    time_run += timer_duration;
  }
  frame_state = ZEL_COMP_PREPARED;
  return true;
}

bool zel_comp::run(zel_module_param_abs* param) {
  if (module_info->output) return true;
  // A tunnel component pulls its inputs again for each request, so it is put back to idle first.
  // If that pull leads back here, tunnel_repull skips this block and the recursion ends.
  if (module_info->tunnel && !tunnel_repull) {
    frame_state = ZEL_COMP_IDLE;
    tunnel_repull = true;
    prepare();
    tunnel_repull = false;
  }
  if (frame_state == ZEL_COMP_FAILED) return false;
  if (!module) return true;
  // The module runs once per preparation. With two consumers, the first call runs it and moves the
  // state to ran, and the second goes straight to output. Under the output-only hint, a module
  // that has already run since the reset keeps its results. A tunnel returns to idle, ready for
  // the next request.
  if (frame_state == ZEL_COMP_PREPARED) {
    bool output_only = engine && engine->get_render_hint_module_output_only();
    if (!(output_only && ran_since_reset)) {
      run_module_timed();
      ran_since_reset = true;
    }
    frame_state = module_info->tunnel ? ZEL_COMP_IDLE : ZEL_COMP_RAN;
  }
  // Writing the output is timed into time_output, apart from the module's running time in
  // time_run.
  double t = zel_graph_now();
  timer_start = timer_last = t;
  module->output(param);
  t = zel_graph_now();
  timer_duration = t - timer_last;
  timer_last = t;
  time_output += timer_duration;
  return true;
}

bool zel_comp::start() {
  if (module) module->start();
  return true;
}

bool zel_comp::stop() {
  if (module) module->stop();
  return true;
}

// A second call does nothing, as module is null by then. on_delete comes first, while the module
// is still loaded.
void zel_comp::unload_module() {
  if (!module) return;
  module->on_delete();
  zel_module_list_abs* registry = engine ? engine->get_module_list() : nullptr;
  if (registry) registry->unload_module(module);
  module = nullptr;
  // The parameters outlive their module: a refusal from now on tells nobody.
  if (in_module_parameters) in_module_parameters->owner.module = nullptr;
  if (out_module_parameters) out_module_parameters->owner.module = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Channel-level disconnection and re-declaration.

unsigned char zel_comp::disconnect(zel_string input_name, zel_comp_abs* source, zel_string source_name) {
  // Only the first channel with the input's name is tried. The result is 1 if it dropped a
  // connection, and 0 if it did not or no channel matches.
  if (channels.empty()) return 0;
  for (zel_channel* c : channels) {
    if (c->get_param_name() == input_name)
      return c->disconnect(dynamic_cast<zel_comp*>(source), source_name) ? 1 : 0;
  }
  return 0;
}

void zel_comp::disconnect(zel_string input_name) {
  for (zel_channel* c : channels)
    if (c->get_param_name() == input_name) c->disconnect();
}

void zel_comp::re_init_out_params() {
  // Engine parameters point at module parameters and use them while being destroyed, so they go
  // first. Their connections are cut and not restored.
  delete out_parameters;
  out_parameters = nullptr;
  delete out_module_parameters;
  out_module_parameters = new zel_module_param_list;
  out_module_parameters->owner = param_owner();
  if (module) {
    module->redeclare_out_params(*out_module_parameters);
    module->module_info(module_info);
  }
  out_param_spec = process_module_param_spec(module_info->out_param_spec);
  out_parameters = new zel_engine_param_list(1, this);
  out_parameters->init(out_module_parameters);
}

// An input of the new list takes the value its namesake held before the rebuild.
template <typename P, typename V> static void restore_kept_value(P* p, const V& v) {
  p->check_free();
  p->value_current[0] = v;
  p->value_suggestion[0] = v;
  p->valid = p->locally_set = true;
  p->updates++;
}

// Keeps the current values of type 0, 6 and 13 inputs across a redeclaration. They are copied into
// maps by name before the old lists are freed. Connections and other types' values are not carried
// over.
void zel_comp::re_init_in_params() {
  std::map<zel_string, int> ints;
  std::map<zel_string, float> floats;
  std::map<zel_string, zel_sequence> sequences;
  if (in_module_parameters) {
    zel_avector<zel_module_param_abs*>& ps = in_module_parameters->params;
    for (size_t i = 0; i < ps.size(); i++) {
      zel_module_param_abs* mp = ps[i];
      switch (mp->type) {
        case 0:
          if (zel_gp_cast<0>(mp)->value_current) ints[mp->name] = zel_gp_cast<0>(mp)->value_current[0];
          break;
        case 6:
          if (zel_gp_cast<6>(mp)->value_current) floats[mp->name] = zel_gp_cast<6>(mp)->value_current[0];
          break;
        case 13:
          if (zel_gp_cast<13>(mp)->value_current) {
            // emplace leaves an existing key untouched, so the erase lets the last input of a
            // repeated name win, as assignment does for the other two maps.
            sequences.erase(mp->name);
            sequences.emplace(mp->name, zel_gp_cast<13>(mp)->value_current[0]);
          }
          break;
        default: break;
      }
    }
  }
  // Destroying the engine parameters disconnects every input at both ends and removes the
  // aliases built on them; the engine drops their interpolations and sequences on the way.
  delete in_parameters;
  in_parameters = nullptr;
  delete in_module_parameters;
  in_module_parameters = nullptr;
  for (zel_channel* c : channels) delete c;
  channels.clear();

  in_module_parameters = new zel_module_param_list;
  in_module_parameters->owner = param_owner();
  if (module) {
    module->redeclare_in_params(*in_module_parameters);
    module->module_info(module_info);
  }
  in_param_spec = process_module_param_spec(module_info->in_param_spec);
  in_parameters = new zel_engine_param_list(-1, this);
  in_parameters->init(in_module_parameters);
  init_channels();

  // Each new input takes the kept value of its name and type: one map lookup per input.
  zel_avector<zel_module_param_abs*>& ps = in_module_parameters->params;
  // Runs after init_channels, so a kept value replaces the initial zero. Each type has its own
  // map: if an input named speed changes from type 6 to type 0, nothing is found in ints and it
  // keeps its new first value.
  for (size_t i = 0; i < ps.size(); i++) {
    zel_module_param_abs* mp = ps[i];
    switch (mp->type) {
      case 6: {
        auto e = floats.find(mp->name);
        if (e != floats.end()) restore_kept_value(zel_gp_cast<6>(mp), e->second);
        break;
      }
      case 0: {
        auto e = ints.find(mp->name);
        if (e != ints.end()) restore_kept_value(zel_gp_cast<0>(mp), e->second);
        break;
      }
      case 13: {
        auto e = sequences.find(mp->name);
        if (e != sequences.end()) restore_kept_value(zel_gp_cast<13>(mp), e->second);
        break;
      }
      default: break;
    }
  }
}

zel_engine_param* zel_comp_abs::find_in_param(const zel_string& param_name)
{
  return in_parameters ? in_parameters->get_by_name(param_name) : nullptr;
}
