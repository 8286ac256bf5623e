/*
 * Declares one interpolator class per kind of value behind a common interface, and the list that
 * owns them and keeps at most one for each engine parameter. Targets come in through
 * set_target_value, which creates an interpolator on demand, and run then advances them all.
 */
#pragma once
// Smooth value changes: every frame each running interpolator moves its parameter a fraction of
// the remaining way towards its target (spherical for quaternions).
#include <cstdint>
#include <list>
#include <map>

#include "foundation/zel_string.h"

class zel_engine_param;
class zel_module;
class zel_module_param_abs;

class zel_module_param_interpolation_abs {
public:
  zel_module_param_interpolation_abs(zel_engine_param* p);
  virtual ~zel_module_param_interpolation_abs() {}
  // Aims at the value that mp currently suggests.
  virtual int set(zel_module_param_abs* mp, int unused, float speed) = 0;
  // Aims at a number read from text; index picks the element and is ignored by the single float.
  virtual int set(zel_string text, int index, float speed) = 0;
  // Writes one step to the parameter and returns true while further steps are needed. module_param
  // must not be null.
  virtual bool interpolate(float dtime) = 0;

  // These three are borrowed. param is also the key in the list, so the interpolator has to be
  // removed before the parameter is destroyed.
  zel_engine_param* param;
  zel_module_param_abs* module_param;
  zel_module* module;
};

class zel_module_param_interpolation_float : public zel_module_param_interpolation_abs {
public:
  zel_module_param_interpolation_float(zel_engine_param* p);
  int set(zel_module_param_abs* mp, int unused, float speed) override;
  int set(zel_string text, int index, float speed) override;
  bool interpolate(float dtime) override;

  // Steps since the last set; interpolate gives up beyond 5000.
  int32_t step_count = 0;
  double value = 0;
  float target = 0;
  // Multiplied by dtime to give the share of the remaining way covered in a step; at 0 nothing
  // moves.
  float speed = 0;
};

// float3 (N = 3) and float4 (N = 4).
template <int N> class zel_module_param_interpolation_floatn : public zel_module_param_interpolation_abs {
public:
  zel_module_param_interpolation_floatn(zel_engine_param* p);
  int set(zel_module_param_abs* mp, int unused, float speed) override;
  int set(zel_string text, int index, float speed) override;
  bool interpolate(float dtime) override;

  float value = 0;
  float target[N] = {};
  float speed = 0;
};

class zel_module_param_interpolation_float3 : public zel_module_param_interpolation_floatn<3> {
public:
  using zel_module_param_interpolation_floatn<3>::zel_module_param_interpolation_floatn;
};

class zel_module_param_interpolation_float4 : public zel_module_param_interpolation_floatn<4> {
public:
  using zel_module_param_interpolation_floatn<4>::zel_module_param_interpolation_floatn;
};

class zel_module_param_interpolation_quaternion : public zel_module_param_interpolation_abs {
public:
  zel_module_param_interpolation_quaternion(zel_engine_param* p);
  int set(zel_module_param_abs* mp, int unused, float speed) override;
  int set(zel_string text, int index, float speed) override;
  bool interpolate(float dtime) override;

  float target[4] = {};
  float speed = 0;
};

class zel_module_param_interpolation_list {
public:
  zel_module_param_interpolation_list() {}
  ~zel_module_param_interpolation_list();
  // A copy would delete the same interpolators a second time.
  zel_module_param_interpolation_list(const zel_module_param_interpolation_list&) = delete;
  zel_module_param_interpolation_list& operator=(const zel_module_param_interpolation_list&) = delete;

  // Owning list, in the order run steps them; interpolator_map must hold the same set.
  std::list<zel_module_param_interpolation_abs*> interpolators;
  std::map<zel_engine_param*, zel_module_param_interpolation_abs*> interpolator_map;
  // Parameters whose interpolators go at the next run; may contain duplicates.
  std::list<zel_engine_param*> remove_list;

  zel_module_param_interpolation_abs* add(zel_engine_param* p);
  void set_target_value(zel_engine_param* p, zel_string text, int index, float speed);
  int schedule_remove(zel_engine_param* p);
  int remove(zel_engine_param* p);
  void run(float dtime);
};
