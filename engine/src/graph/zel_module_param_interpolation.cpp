/*
 * Eases float, vector and quaternion parameters towards a target over successive frames. The set
 * overloads store a target and a speed; interpolate blends value_suggestion towards that target,
 * writes the result back and reports whether more steps are needed. The list's run drives all
 * interpolators once per call and queues the finished ones, which the next run deletes before it
 * steps the rest.
 */
#include "graph/zel_module_param_interpolation.h"

#include <algorithm>
#include <cmath>

#include "graph/zel_engine_param.h"
#include "graph/zel_graph_number.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"

// The module and module parameter pointers are copied once here, so an interpolator does not
// notice if p is later given another module parameter.
zel_module_param_interpolation_abs::zel_module_param_interpolation_abs(zel_engine_param* p)
    : param(p), module_param(p ? p->module_param : nullptr), module(p ? p->module : nullptr) {}

// The value arrays of an interpolated parameter (created when absent).
template <int ID> static zel_gp<ID>* arrays(zel_module_param_abs* mp) {
  zel_gp<ID>* p = zel_gp_cast<ID>(mp);
  p->check_free();
  return p;
}

// ---------------------------------------------------------------------------------------------
// float

zel_module_param_interpolation_float::zel_module_param_interpolation_float(zel_engine_param* p)
    : zel_module_param_interpolation_abs(p) {
  // A target that no command gave is the current value: the parameter stays where it is.
  if (module_param) target = arrays<6>(module_param)->value_suggestion[0];
}

// Takes the parameter's present suggestion as the target; with a null mp the old target stays and
// only the speed and the step budget are renewed.
int zel_module_param_interpolation_float::set(zel_module_param_abs* mp, int, float s) {
  speed = s;
  step_count = 0;
  if (mp) target = arrays<6>(mp)->value_suggestion[0];
  return 1;
}

int zel_module_param_interpolation_float::set(zel_string text, int, float s) {
  speed = s;
  // A new target gets the full step budget again.
  step_count = 0;
  target = (float)zel_graph_parse_double(text);
  return 1;
}

// Each step covers a share of the remaining distance, so the motion slows as it nears the target.
// From 0 to 10 with dtime 0.1 and speed 2 the share is 0.2, giving 2, then 3.6, then 4.88.
bool zel_module_param_interpolation_float::interpolate(float dtime) {
  zel_gp<6>* p = arrays<6>(module_param);
  float product = dtime * speed;
  // Capped at 1 so that a long frame lands on the target instead of overshooting it.
  double a = std::min((double)product, 1.0);
  double v = (1.0 - a) * (double)p->value_suggestion[0] + a * (double)target;
  value = v;
  p->value_suggestion[0] = (float)v;
  // A held parameter keeps its current value while the suggestion goes on moving.
  if (p->hold == 0) p->value_current[0] = (float)v;
  step_count = step_count + 1;
  // Ends a motion that never gets close enough, for example one with speed 0 and a distant target.
  if (step_count > 5000) return false;
  return std::fabs((double)target - v) >= 9.999999747378752e-06;
}

// ---------------------------------------------------------------------------------------------
// float3, float4

template <int N> struct floatn_id;
// Maps the element count to the parameter type id. Type 16 also has four floats but needs the
// spherical blend, so it has its own class.
template <> struct floatn_id<3> { enum { id = 2 }; };
template <> struct floatn_id<4> { enum { id = 7 }; };

template <int N>
zel_module_param_interpolation_floatn<N>::zel_module_param_interpolation_floatn(zel_engine_param* p)
    : zel_module_param_interpolation_abs(p) {
  if (module_param) {
    auto* a = arrays<floatn_id<N>::id>(module_param);
    for (int i = 0; i < N; i++) target[i] = a->value_suggestion[i];
  }
}

template <int N> int zel_module_param_interpolation_floatn<N>::set(zel_module_param_abs* mp, int, float s) {
  speed = s;
  if (mp) {
    auto* a = arrays<floatn_id<N>::id>(mp);
    for (int i = 0; i < N; i++) target[i] = a->value_suggestion[i];
  }
  return 1;
}

// Sets one element per call; the others keep their earlier targets, at first the values found by
// the constructor. The speed is shared, so the last call decides it for all elements, even when
// its index is out of range.
template <int N> int zel_module_param_interpolation_floatn<N>::set(zel_string text, int index, float s) {
  speed = s;
  // Parts beyond the value's elements have no room in the target.
  if (index >= 0 && index < N) target[index] = (float)zel_graph_parse_double(text);
  return 1;
}

template <int N> bool zel_module_param_interpolation_floatn<N>::interpolate(float dtime) {
  auto* p = arrays<floatn_id<N>::id>(module_param);
  float a = std::min(dtime * speed, 1.0f);
  int done = 0;
  for (int i = 0; i < N; i++) {
    float v = p->value_suggestion[i] * (1.0f - a) + target[i] * a;
    value = v;
    p->value_suggestion[i] = v;
    if (p->hold == 0) p->value_current[i] = v;
    if (std::fabs((double)target[i] - (double)v) < 1e-6) done++;
  }
  // One element still outside the tolerance keeps the whole vector running.
  return done != N;
}

template class zel_module_param_interpolation_floatn<3>;
template class zel_module_param_interpolation_floatn<4>;

// ---------------------------------------------------------------------------------------------
// quaternion

zel_module_param_interpolation_quaternion::zel_module_param_interpolation_quaternion(zel_engine_param* p)
    : zel_module_param_interpolation_abs(p) {
  if (module_param) {
    auto* a = arrays<16>(module_param);
    for (int i = 0; i < 4; i++) target[i] = a->value_suggestion[i];
  }
}

int zel_module_param_interpolation_quaternion::set(zel_module_param_abs* mp, int, float s) {
  speed = s;
  if (mp) {
    auto* a = arrays<16>(mp);
    for (int i = 0; i < 4; i++) target[i] = a->value_suggestion[i];
  }
  return 1;
}

int zel_module_param_interpolation_quaternion::set(zel_string text, int index, float s) {
  speed = s;
  if (index >= 0 && index < 4) target[index] = (float)zel_graph_parse_double(text);
  return 1;
}

// Spherical blend from the present suggestion q to the target t, with the same capped share a as
// the other types.
bool zel_module_param_interpolation_quaternion::interpolate(float dtime) {
  auto* p = arrays<16>(module_param);
  float a = std::min(speed * dtime, 1.0f);
  float q[4], t[4];
  for (int i = 0; i < 4; i++) {
    q[i] = p->value_suggestion[i];
    t[i] = target[i];
  }
  float c = q[0] * t[0] + q[1] * t[1] + q[2] * t[2] + q[3] * t[3];
  // q and -q are the same rotation, so a negative dot product means the other sign of t is nearer.
  // Only the local copy is flipped; target keeps its sign.
  if (c < 0) {
    c = -c;
    for (int i = 0; i < 4; i++) t[i] = -t[i];
  }
  double w0, w1;
  // For nearly equal rotations sin(omega) approaches 0 and the division breaks down, so plain
  // linear weights are used. This also keeps a dot product rounded above 1 away from acos. At a
  // right angle with a = 0.5, both spherical weights are about 0.707.
  if ((double)c < 0.9999900000002526) {
    double omega = std::acos((double)c);
    double s = std::sin(omega);
    w0 = std::sin((1.0 - (double)a) * omega) / s;
    w1 = std::sin((double)a * omega) / s;
  } else {
    w0 = 1.0 - (double)a;
    w1 = (double)a;
  }
  float r[4];
  for (int i = 0; i < 4; i++) r[i] = (float)(w0 * (double)q[i] + w1 * (double)t[i]);
  // Linear weights and rounding leave the length slightly off 1; a zero result is left alone to
  // avoid dividing by it.
  float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  if (len > 0)
    for (int i = 0; i < 4; i++) r[i] = r[i] / len;
  // Progress is measured against the previous value, not the target: after a sign flip the value
  // settles at -target, and its distance to target would never shrink.
  bool moving = false;
  for (int i = 0; i < 4; i++) {
    if (std::fabs((double)r[i] - (double)q[i]) >= 1e-6) moving = true;
    p->value_suggestion[i] = r[i];
    if (p->hold == 0) p->value_current[i] = r[i];
  }
  return moving;
}

// ---------------------------------------------------------------------------------------------
// The list

zel_module_param_interpolation_list::~zel_module_param_interpolation_list() {
  // Only this list owns the interpolators; the map holds the same pointers.
  for (zel_module_param_interpolation_abs* i : interpolators) delete i;
  interpolators.clear();
  interpolator_map.clear();
  remove_list.clear();
}

// Returns the interpolator already running for p, with its target untouched, or creates one. Null
// means p has no module parameter or its type is not 6, 2, 7 or 16.
zel_module_param_interpolation_abs* zel_module_param_interpolation_list::add(zel_engine_param* p) {
  if (!p || !p->module_param) return nullptr;
  int type = p->module_param->type;
  if (type != 6 && type != 2 && type != 7 && type != 16) return nullptr;
  auto it = interpolator_map.find(p);
  if (it != interpolator_map.end()) return it->second;
  zel_module_param_interpolation_abs* i = nullptr;
  switch (type) {
    case 6: i = new zel_module_param_interpolation_float(p); break;
    case 2: i = new zel_module_param_interpolation_float3(p); break;
    case 7: i = new zel_module_param_interpolation_float4(p); break;
    default: i = new zel_module_param_interpolation_quaternion(p); break;
  }
  interpolator_map[p] = i;
  interpolators.push_back(i);
  return i;
}

void zel_module_param_interpolation_list::set_target_value(zel_engine_param* p, zel_string text, int index,
                                                            float speed) {
  auto it = interpolator_map.find(p);
  zel_module_param_interpolation_abs* i = it != interpolator_map.end() ? it->second : add(p);
  if (!i) return;
  i->set(text, index, speed);
}

// Defers the removal to the start of the next run. Queuing a parameter twice is harmless, since
// remove ignores one it no longer finds.
int zel_module_param_interpolation_list::schedule_remove(zel_engine_param* p) {
  if (interpolator_map.count(p)) remove_list.push_back(p);
  return 1;
}

// Deletes the interpolator at once, so it must not be called from within the stepping loop of run.
int zel_module_param_interpolation_list::remove(zel_engine_param* p) {
  auto it = interpolator_map.find(p);
  if (it != interpolator_map.end()) {
    zel_module_param_interpolation_abs* i = it->second;
    interpolators.remove(i);
    interpolator_map.erase(it);
    delete i;
  }
  // A parameter that is gone must not stay on the list either: its address may be reused.
  remove_list.remove(p);
  return 1;
}

void zel_module_param_interpolation_list::run(float dtime) {
  // remove also edits remove_list, so the pending entries are moved to a local list before they
  // are walked.
  std::list<zel_engine_param*> ending;
  ending.swap(remove_list);
  for (zel_engine_param* p : ending) remove(p);
  for (zel_module_param_interpolation_abs* i : interpolators) {
    if (i->interpolate(dtime)) {
      if (i->module) i->module->param_updates++;
      if (i->module_param) i->module_param->updates++;
    } else {
      // Removing here would erase the node the loop stands on, so the parameter is only queued.
      remove_list.push_back(i->param);
    }
  }
}
