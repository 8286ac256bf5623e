/*
 * Brings values from the outputs of source components into one input parameter of a module. The
 * connect and disconnect calls maintain a list of connection records, and execute() pulls through
 * it in list order: sources are prepared and run, then their results are copied into the input.
 * The channel owns these records while engine-side records point back at them, so that link is
 * cleared before a record is deleted. In a pull, required decides whether an empty list fails,
 * critical whether a failing source does, and hold keeps the input's current value from being
 * overwritten in the element-wise copies.
 */
#include "graph/zel_channel.h"

#include <algorithm>
#include <cstring>

#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_clock.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

// Without a module parameter the type becomes -1; input() is then null too, so connect() refuses
// every source.
zel_channel::zel_channel(zel_module* module_, zel_engine_param* param_, int max_connections_, zel_comp* component_)
    : type(param_ && param_->module_param ? param_->module_param->type : -1),
      max_connections(max_connections_),
      component(component_),
      module(module_),
      param(param_) {
  timer_start = timer_last = zel_graph_now();
}

zel_channel::~zel_channel() {
  for (zel_channel_connection_info* c : connections) {
    // The engine-side record may outlive the channel for a moment (component teardown): it must
    // not point at a freed channel record.
    if (c->engine_connection) c->engine_connection->channel_connection = nullptr;
    delete c;
  }
  connections.clear();
}

zel_module_param_abs* zel_channel::input() const { return param ? param->module_param : nullptr; }

// Returns true when there is nothing to activate. A pull that got true must call deactivate() on
// each way out, while one that got false returns without it.
bool zel_channel::activate() {
  zel_module_param_abs* in = input();
  if (in && in->run_activate_offscreen && module) return module->activate_offscreen();
  return true;
}

void zel_channel::deactivate() {
  zel_module_param_abs* in = input();
  if (in && in->run_activate_offscreen && module) module->deactivate_offscreen();
}

// Allows one connection per source component, so a second output of the same component is refused.
// The returned record still belongs to the channel, and its engine_connection is not filled in
// here.
zel_channel_connection_info* zel_channel::connect(zel_engine_param* source) {
  if (!source || !source->module_param || !input()) return nullptr;
  // The signed comparison makes a maximum of 0 or below refuse every source.
  if ((int64_t)connections.size() >= max_connections) return nullptr;
  if ((int64_t)source->module_param->type != type) return nullptr;
  zel_comp* source_component = source->component();
  if (!source_component) return nullptr;
  for (zel_channel_connection_info* c : connections)
    if (c->source_component == source_component) return nullptr;
  zel_channel_connection_info* ci = new zel_channel_connection_info;
  ci->source_param = source->module_param;
  ci->source_component = source_component;
  connections.push_back(ci);
  source->module_param->connected = true;
  input()->connected = true;
  return ci;
}

int zel_channel::disconnect(zel_engine_param* source) {
  if (!source) return 0;
  for (size_t i = 0; i < connections.size(); i++) {
    zel_channel_connection_info* c = connections[i];
    // Records are matched by module parameter. The loop returns right after the erase, so the
    // shifted indices are not used again.
    if (c->source_param != source->module_param) continue;
    if (source->module_param) source->module_param->connected = false;
    if (input()) {
      input()->connected = false;
      input()->valid = false;
    }
    if (c->engine_connection) c->engine_connection->channel_connection = nullptr;
    delete c;
    connections.erase(connections.begin() + i);
    return 1;
  }
  return 0;
}

// Looks the output up by name on the component, then drops the record that refers to it. Returns 1
// when one was removed, 0 when the component, the name or the connection is not found.
int zel_channel::disconnect(zel_comp* comp, zel_string name) {
  if (connections.empty() || !comp || !comp->out_parameters) return 0;
  zel_engine_param* out = comp->out_parameters->get_by_name(name);
  if (!out) return 0;
  for (size_t i = 0; i < connections.size(); i++) {
    zel_channel_connection_info* c = connections[i];
    if (c->source_param != out->module_param) continue;
    if (c->engine_connection) c->engine_connection->channel_connection = nullptr;
    delete c;
    connections.erase(connections.begin() + i);
    return 1;
  }
  return 0;
}

void zel_channel::disconnect() {
  // The dropped records are released; the engine-side records that pointed at them lose the link.
  for (zel_channel_connection_info* c : connections) {
    if (c->engine_connection) c->engine_connection->channel_connection = nullptr;
    delete c;
  }
  connections.clear();
}

// Erasing a record shifts the later ones down without renumbering them; this call brings
// local_order back in line with the list positions.
void zel_channel::update_connections_order() {
  for (size_t i = 0; i < connections.size(); i++)
    if (connections[i]->engine_connection) connections[i]->engine_connection->local_order = (int32_t)i;
}

// Entry i names the current position of the record that moves to place i: records A, B, C with
// order 2, 0, 1 become C, A, B. Checking finishes before the first write, so a refused order
// returns 0 and changes nothing.
int zel_channel::connections_order(std::vector<int>* order) {
  if (!order || order->size() != connections.size()) return 0;
  // Only an exact permutation of the current positions is accepted.
  std::vector<char> seen(connections.size(), 0);
  for (int o : *order) {
    // The negative test has to come first, since the cast would turn -1 into a huge index. With
    // equal sizes, in-range values without repeats must form a permutation.
    if (o < 0 || (size_t)o >= connections.size() || seen[o]) return 0;
    seen[o] = 1;
  }
  std::vector<zel_channel_connection_info*> reordered;
  reordered.reserve(connections.size());
  for (size_t i = 0; i < order->size(); i++) {
    zel_channel_connection_info* c = connections[(*order)[i]];
    if (c->engine_connection) c->engine_connection->local_order = (int32_t)i;
    reordered.push_back(c);
  }
  connections.swap(reordered);
  return 1;
}

zel_string zel_channel::get_param_name() { return param ? param->name : zel_string(); }

// The number must agree with the input parameter's own type, because execute() casts the input to
// the type its class is built for. Numbers without a case, such as 3 and 15, give null, which the
// caller has to handle.
zel_channel* zel_channel_create(int type, zel_module* m, zel_engine_param* p, int max, zel_comp* c) {
  switch (type) {
    case 0: return new zel_channel_int(m, p, max, c);
    case 1: return new zel_channel_render(m, p, max, c);
    case 2: return new zel_channel_float3(m, p, max, c);
    case 4: return new zel_channel_string(m, p, max, c);
    case 5: return new zel_channel_texture(m, p, max, c);
    case 6: return new zel_channel_float(m, p, max, c);
    case 7: return new zel_channel_float4(m, p, max, c);
    case 8: return new zel_channel_matrix(m, p, max, c);
    case 9: return new zel_channel_mesh(m, p, max, c);
    case 10: return new zel_channel_bitmap(m, p, max, c);
    case 11: return new zel_channel_particlesystem(m, p, max, c);
    case 12: return new zel_channel_float_array(m, p, max, c);
    case 13: return new zel_channel_sequence(m, p, max, c);
    case 14: return new zel_channel_segment_mesh(m, p, max, c);
    case 16: return new zel_channel_quaternion(m, p, max, c);
    case 17: return new zel_channel_resource(m, p, max, c);
    case 18: return new zel_channel_float3_array(m, p, max, c);
    case 19: return new zel_channel_quaternion_array(m, p, max, c);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// The pulls.

namespace {

// Counters of a single-form pull.
enum counter_rule { ON_CHANGE, EVERY_PULL };

// Number of elements that make up one value of a single-form type. The general template has no
// body, so a single-form pull of a type not listed below fails to compile.
template <int ID> struct arity_of;
template <> struct arity_of<0> { enum { n = 1 }; };
template <> struct arity_of<2> { enum { n = 3 }; };
template <> struct arity_of<6> { enum { n = 1 }; };
template <> struct arity_of<7> { enum { n = 4 }; };
template <> struct arity_of<8> { enum { n = 1 }; };
template <> struct arity_of<16> { enum { n = 4 }; };

// Elementwise equality for the number types; a matrix is compared by its bytes only for the
// copy, it raises its counters on every pull anyway.
template <typename T> inline bool same(const T& a, const T& b) { return a == b; }

// Copies one source value into the input (step 5 of a pull). Returns whether the input's
// current value changed.
template <int ID, int N> bool copy_value(zel_module_param_abs* src_abs, zel_module_param_abs* in_abs) {
  zel_gp<ID>* src = zel_gp_cast<ID>(src_abs);
  zel_gp<ID>* in = zel_gp_cast<ID>(in_abs);
  // An unusable source only clears the input's valid flag; the values copied earlier stay in
  // place.
  if (!src->valid || !src->value_current) {
    in->valid = false;
    return false;
  }
  in->check_free();
  bool changed = false;
  // The suggestion follows the source even while the input is held, whereas value_current below
  // does not.
  for (int i = 0; i < N; i++) in->value_suggestion[i] = src->value_current[i];
  if (in->hold == 0) {
    for (int i = 0; i < N; i++) {
      // Must compare before the next line overwrites the old value. Going from 1, 2, 3 to 1, 2, 5
      // reports a change through the last element alone. A floating-point NaN differs from itself,
      // so it counts as a change on every pull.
      if (!same(in->value_current[i], src->value_current[i])) changed = true;
      in->value_current[i] = src->value_current[i];
    }
  }
  in->valid = true;
  return changed;
}

// Matrix elements have no equality of their own; they are copied and never compared.
template <> bool copy_value<8, 1>(zel_module_param_abs* src_abs, zel_module_param_abs* in_abs) {
  zel_gp<8>* src = zel_gp_cast<8>(src_abs);
  zel_gp<8>* in = zel_gp_cast<8>(in_abs);
  if (!src->valid || !src->value_current) {
    in->valid = false;
    return false;
  }
  in->check_free();
  in->value_suggestion[0] = src->value_current[0];
  if (in->hold == 0) in->value_current[0] = src->value_current[0];
  in->valid = true;
  // Does not decide the counting: the matrix channel uses EVERY_PULL, which raises the counters
  // whatever is returned here.
  return true;
}

// A whole-record copy for the two-pass types.
template <int ID> void copy_record(zel_module_param_abs* src_abs, zel_module_param_abs* in_abs) {
  zel_gp<ID>* src = zel_gp_cast<ID>(src_abs);
  zel_gp<ID>* in = zel_gp_cast<ID>(in_abs);
  if (!src->valid || !src->value_current) {
    in->valid = false;
    return;
  }
  // A copy the state's memory has no room for leaves the input as it was.
  if (!in->set_internal(src->value_current[0], 0)) return;
  in->valid = true;
}

// Only the single-form pulls raise the module's counter as well; the two-pass form raises the
// input's alone.
void raise_both(zel_module* module, zel_module_param_abs* in) {
  if (module) module->param_updates++;
  in->updates++;
}

}  // namespace

// The single form: one connection, prepare and run its source, copy.
template <int ID, counter_rule RULE> static bool pull_single(zel_channel* ch, zel_module_param_abs* in) {
  if (ch->connections.empty()) return !ch->param->required;
  if (!ch->activate()) return false;
  // Only the first connection is read, however many the list holds.
  zel_channel_connection_info* c = ch->connections[0];
  bool critical = ch->param->critical;
  // The call stands left of && on purpose: with the operands swapped, a non-critical input would
  // never prepare its source. A failure that is not critical goes on to the run and the copy.
  if (!c->source_component->prepare() && critical) {
    ch->deactivate();
    return false;
  }
  if (!c->source_component->run(c->source_param) && critical) {
    ch->deactivate();
    return false;
  }
  bool changed = copy_value<ID, arity_of<ID>::n>(c->source_param, in);
  // On a held input an ON_CHANGE type raises nothing, while EVERY_PULL still raises both counters.
  if (RULE == EVERY_PULL || (changed && in->hold == 0)) raise_both(ch->module, in);
  ch->deactivate();
  return true;
}

// The two-pass form: prepare every source, then run each and copy its value.
template <int ID, bool COUNT> static bool pull_two_pass(zel_channel* ch, zel_module_param_abs* in) {
  if (ch->connections.empty()) return !ch->param->required;
  if (!ch->activate()) return false;
  bool critical = ch->param->critical;
  // All sources are prepared before the first one runs, so a critical failure here leaves none of
  // them run and the input untouched.
  for (zel_channel_connection_info* c : ch->connections) {
    if (!c->source_component->prepare() && critical) {
      ch->deactivate();
      return false;
    }
  }
  for (zel_channel_connection_info* c : ch->connections) {
    if (!c->source_component->run(c->source_param) && critical) {
      ch->deactivate();
      return false;
    }
    // Each result is copied before the next source runs. If a later critical source fails, the
    // copies already made remain, but the input's counter is not raised.
    copy_record<ID>(c->source_param, in);
  }
  ch->deactivate();
  if (COUNT) in->updates++;
  return true;
}

// Defines execute() for one channel class. The id must be the number under which
// zel_channel_create builds that class, as it selects the casts used in the copy.
#define ZEL_SINGLE(word, id, rule) \
  bool zel_channel_##word::execute() { \
    return pull_single<id, rule>(this, input()); \
  }
ZEL_SINGLE(int, 0, ON_CHANGE)
ZEL_SINGLE(float3, 2, ON_CHANGE)
ZEL_SINGLE(float, 6, ON_CHANGE)
ZEL_SINGLE(float4, 7, ON_CHANGE)
ZEL_SINGLE(matrix, 8, EVERY_PULL)
ZEL_SINGLE(quaternion, 16, ON_CHANGE)
#undef ZEL_SINGLE

#define ZEL_TWO_PASS(word, id, count) \
  bool zel_channel_##word::execute() { \
    return pull_two_pass<id, count>(this, input()); \
  }
ZEL_TWO_PASS(string, 4, true)
ZEL_TWO_PASS(mesh, 9, true)
ZEL_TWO_PASS(bitmap, 10, true)
ZEL_TWO_PASS(particlesystem, 11, true)
ZEL_TWO_PASS(float_array, 12, true)
ZEL_TWO_PASS(sequence, 13, true)
ZEL_TWO_PASS(segment_mesh, 14, false)
ZEL_TWO_PASS(resource, 17, true)
ZEL_TWO_PASS(float3_array, 18, true)
ZEL_TWO_PASS(quaternion_array, 19, true)
#undef ZEL_TWO_PASS

bool zel_channel_texture::execute() {
  if (connections.empty()) return !param->required;
  // Sources are prepared without looking at the result: only a failing run fails the input.
  for (zel_channel_connection_info* c : connections) c->source_component->prepare();
  for (zel_channel_connection_info* c : connections) {
    // Nothing was activated in this pull, so the early return needs no deactivate(). After a
    // failure that is not critical, the copy still takes place if the source is marked valid and
    // has a value.
    if (!c->source_component->run(c->source_param) && param->critical) return false;
    copy_record<5>(c->source_param, input());
  }
  return true;
}

bool zel_channel_render::execute() {
  // time_spent adds up two slices: activation, then the runs together with deactivation. If
  // activation takes 1 unit, preparing 5 and running plus deactivation 3, the sum is 4.
  time_spent = 0;
  timer_start = timer_last = zel_graph_now();
  if (connections.empty()) return !param->required;
  if (!activate()) return false;
  double t = zel_graph_now();
  timer_duration = t - timer_last;
  timer_last = t;
  time_spent += (float)timer_duration;
  for (zel_channel_connection_info* c : connections) {
    // Tunnel sources skip only the preparation; the drawing loop below still runs them.
    if (c->source_component->module_info && c->source_component->module_info->tunnel) continue;
    if (!c->source_component->prepare() && param->critical) {
      deactivate();
      return false;
    }
  }
  // Restarting the timer here keeps the preparation time out of the second slice.
  timer_start = timer_last = zel_graph_now();
  zel_gp<1>* in = zel_gp_cast<1>(input());
  for (zel_channel_connection_info* c : connections) {
    // The sources draw here, in connection order; their results do not fail the input.
    c->source_component->run(c->source_param);
    zel_gp<1>* src = zel_gp_cast<1>(c->source_param);
    // A source without a value is passed over and the input keeps what it had. When several
    // sources have one, the last in connection order ends up in the input.
    if (!src->value_current) continue;
    in->check_free();
    in->value_suggestion[0] = src->value_current[0];
    if (in->hold == 0) in->value_current[0] = src->value_current[0];
  }
  // Comes before the final time reading, so deactivation counts towards time_spent.
  deactivate();
  t = zel_graph_now();
  timer_duration = t - timer_last;
  timer_last = t;
  time_spent += (float)timer_duration;
  return true;
}
