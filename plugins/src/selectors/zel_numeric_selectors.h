// The float, float3, float4 and quaternion selectors: one design over the component count. Each
// passes on the input chosen by "index", or a blend of the two inputs around it: linear in the
// index's fraction, or shaped by a keyframe curve sampled into a table. Vector components are
// computed and written one after the other; the quaternion selector blends its four components
// like the float4 selector (no normalisation).
#ifndef ZEL_NUMERIC_SELECTORS_H
#define ZEL_NUMERIC_SELECTORS_H

#include <vector>

#include "sequence/zel_sequence.h"
#include "zel_selector.h"
#include "zel_selector_rules.h"

enum { ZEL_SELECTOR_INTERPOLATION_NONE = 0, ZEL_SELECTOR_LINEAR = 1, ZEL_SELECTOR_SEQUENCE = 2 };

// The curve a selector starts with and springs back to: 0 to 1 as 0.5 (1 - cos(pi t)) over
// the first second.
zel_sequence zel_selector_default_curve();

template <class Traits>
class zel_numeric_selector : public zel_selector<Traits> {
 public:
  typedef zel_selector<Traits> base;
  typedef typename base::param_type param_type;
  static constexpr int K = Traits::components;

  int truncated_position = 0;
  int lower_index = 0;
  int upper_index = 1;
  float lower_value[K] = {};
  float upper_value[K] = {};
  int interpolation_mode = 0;
  int reverse_mode = 2;
  int reset_request = -1;
  zel_sequence default_sequence = zel_selector_default_curve();
  zel_sequence work_sequence;
  std::vector<float> curve_table;  // 8192 entries once sampled
  long table_index = 0;
  bool table_stale = true;  // the table does not hold the "sequence" input's curve

  zel_module_param_int* wrap = nullptr;
  zel_module_param_int* interpolation = nullptr;
  zel_module_param_sequence* sequence = nullptr;
  zel_module_param_int* reverse = nullptr;
  zel_module_param_int* reset_seq_to_default = nullptr;
  param_type* result = nullptr;

  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  void run() override;

  // The neighbours of component j and their values.
  void SetupInterpolation(int component);
  // The curve blend of component j, written to "result".
  void SequenceInterpolation(int component);
  // The reset button of the curve.
  void ResetSequence();

 protected:
  const char* options_spec() const override
  {
    return "options:complex{wrap:enum?None_Zero|None_Freeze|Wrap,interpolation:enum?None|Linear|Sequence,sequence:"
           "sequence,reverse:enum?Off|On|Auto_Normal|Auto_Inverted,reset_seq_to_default:enum?ok}";
  }

 private:
  void create_options(zel_module_param_list& in);
  float input_component(int k, int j) const;
  void write(int j, float v)
  {
    if (result) result->set(v, j);
  }
  void snap(int j);
  void linear(int j);
};

struct zel_selector_float_traits {
  static constexpr int type_id = ZEL_PARAM_FLOAT;
  static constexpr int components = 1;
  static constexpr const char* identifier = "selectors;float_selector";
  static constexpr const char* component_class = "parameters";
  static constexpr const char* group = "float_x";
  static constexpr const char* prefix = "float_";
  static constexpr const char* suffix = ":float";
  static constexpr const char* out_spec = "result:float";
  static constexpr const char* description_tail = "Linear and Sequence\nInterpolation options\nare available in [options]\n\n";
  static constexpr float fresh_value[1] = {0.0f};
  static void fresh(zel_module_param_float* p) { p->set(0.0f, 0); }
};

struct zel_selector_float3_traits {
  static constexpr int type_id = ZEL_PARAM_FLOAT3;
  static constexpr int components = 3;
  static constexpr const char* identifier = "selectors;float3_selector";
  static constexpr const char* component_class = "parameters";
  static constexpr const char* group = "float3_x";
  static constexpr const char* prefix = "float3_";
  static constexpr const char* suffix = ":float3";
  static constexpr const char* out_spec = "result:float3";
  static constexpr const char* description_tail = zel_selector_float_traits::description_tail;
  static constexpr float fresh_value[3] = {0.0f, 0.0f, 0.0f};
  static void fresh(zel_module_param_float3* p)
  {
    for (int j = 0; j < 3; j++) p->set(0.0f, j);
  }
};

struct zel_selector_float4_traits {
  static constexpr int type_id = ZEL_PARAM_FLOAT4;
  static constexpr int components = 4;
  static constexpr const char* identifier = "selectors;float4_selector";
  static constexpr const char* component_class = "parameters";
  static constexpr const char* group = "float4_x";
  static constexpr const char* prefix = "float4_";
  static constexpr const char* suffix = ":float4";
  static constexpr const char* out_spec = "result:float4";
  static constexpr const char* description_tail = zel_selector_float_traits::description_tail;
  static constexpr float fresh_value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  static void fresh(zel_module_param_float4* p)
  {
    for (int j = 0; j < 4; j++) p->set(0.0f, j);
  }
};

struct zel_selector_quaternion_traits {
  static constexpr int type_id = ZEL_PARAM_QUATERNION;
  static constexpr int components = 4;
  static constexpr const char* identifier = "selectors;quaternion_selector";
  static constexpr const char* component_class = "parameters";
  static constexpr const char* group = "quaternion_x";
  static constexpr const char* prefix = "quaternion_";
  static constexpr const char* suffix = ":quaternion";
  static constexpr const char* out_spec = "result:quaternion";
  static constexpr const char* description_tail = zel_selector_float_traits::description_tail;
  static constexpr float fresh_value[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // the identity
  static void fresh(zel_module_param_quaternion* p)
  {
    for (int j = 0; j < 4; j++) p->set(fresh_value[j], j);
  }
};

class module_float_selector : public zel_numeric_selector<zel_selector_float_traits> {};
class module_float3_selector : public zel_numeric_selector<zel_selector_float3_traits> {};
class module_float4_selector : public zel_numeric_selector<zel_selector_float4_traits> {};
class module_quaternion_selector : public zel_numeric_selector<zel_selector_quaternion_traits> {};

#endif
