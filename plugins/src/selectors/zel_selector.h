// What every selector shares: the inputs "index" and "inputs", the group of inputs of the
// selector's type whose count is itself an input (so the selector rebuilds its own input list
// while the engine runs), and the texts that describe them.
//
// The count check of every run raises the module's re-declare flag when "inputs" changed; the
// selector then selects nothing until the engine has called redeclare_in_params, which builds
// inputs 0 .. last_index (the engine carries values, sequences and connections across by name).
#ifndef ZEL_SELECTOR_H
#define ZEL_SELECTOR_H

#include <string>
#include <vector>

#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_selectors {

constexpr int max_inputs = 16;

using zel_params::create;

// The first element of a parameter's current value, or fallback while it has none.
template <class P, class T>
T value(const P* p, T fallback)
{
  return (p && p->value_current) ? p->value_current[0] : fallback;
}

}  // namespace zel_selectors

// Traits gives the type: type_id, identifier, component_class, group ("float_x"), prefix
// ("float_"), suffix (":float"), out_spec, description_tail, and fresh(param) that writes a
// new input's value.
template <class Traits>
class zel_selector : public zel_module {
 public:
  typedef typename zel_module_param_class<Traits::type_id>::type param_type;

  std::vector<param_type*> input_params;  // input 0 first; the component's list owns them
  int last_index = 15;
  int requested_last_index = 2;
  bool inputs_current = false;
  zel_string inputs_spec;  // empty until the inputs are declared
  float position = 0.0f;
  int wrap_mode = 2;
  zel_module_param_float* index_param = nullptr;
  zel_module_param_int* inputs_param = nullptr;

  void module_info(zel_module_info* info) override
  {
    info->identifier = Traits::identifier;
    const std::string description = std::string("[result] is equal to the\n[") + Traits::group +
                                    "] chosen by [index]\n\nThe number of inputs is\ncontrolled by [inputs]\n\n" +
                                    Traits::description_tail;
    info->description = description.c_str();
    info->in_param_spec = zel_string("index:float,inputs:enum?0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16&nc=1,") +
                          inputs_spec + options_spec();
    info->out_param_spec = Traits::out_spec;
    info->component_class = Traits::component_class;
    info->output = 1;
  }

 protected:
  virtual const char* options_spec() const = 0;

  // "index", "inputs" and all sixteen inputs: a state may set and connect any of them while it
  // loads; the first run trims the list to the count.
  void declare_inputs(zel_module_param_list& in)
  {
    loading_done = true;
    index_param = zel_selectors::create<ZEL_PARAM_FLOAT>(in, "index");
    index_param->set(position, 0);
    inputs_param = zel_selectors::create<ZEL_PARAM_INT>(in, "inputs");
    inputs_param->set(requested_last_index + 1, 0);
    make_inputs(in, zel_selectors::max_inputs - 1);
  }

  // The same on the engine's fresh list, for inputs 0 .. last_index; the engine restores the
  // values of "index" and "inputs".
  void redeclare_inputs(zel_module_param_list& in)
  {
    loading_done = true;
    index_param = zel_selectors::create<ZEL_PARAM_FLOAT>(in, "index");
    inputs_param = zel_selectors::create<ZEL_PARAM_INT>(in, "inputs");
    make_inputs(in, last_index);
  }

  // Reads "inputs"; a new count asks the engine for a re-declaration and holds the selection
  // back until then. The count comes from state files and the protocol: it is kept to what the
  // enum offers, 0 .. 16.
  void count_check()
  {
    int count = zel_selectors::value(inputs_param, requested_last_index + 1);
    if (count < 0) count = 0;
    if (count > zel_selectors::max_inputs) count = zel_selectors::max_inputs;
    requested_last_index = count - 1;
    if (requested_last_index != last_index) {
      inputs_current = false;
      last_index = requested_last_index;
      redeclare_in = true;
    }
  }

  float index_value() const { return zel_selectors::value(index_param, 0.0f); }

  // Input k while the list is current (k within 0 .. last_index), null otherwise.
  param_type* input(int k) const
  {
    if (k < 0 || k > last_index || (size_t)k >= input_params.size()) return nullptr;
    return input_params[(size_t)k];
  }

 private:
  void make_inputs(zel_module_param_list& in, int last)
  {
    input_params.clear();
    std::string spec = std::string(Traits::group) + ":complex{";
    for (int k = 0; k <= last; k++) {
      const std::string name = Traits::prefix + std::to_string(k);
      param_type* p = zel_selectors::create<Traits::type_id>(in, name.c_str());
      Traits::fresh(p);
      input_params.push_back(p);
      spec += (k ? "," : "") + name + Traits::suffix;
    }
    spec += "},";
    inputs_spec = spec.c_str();
  }
};

#endif
