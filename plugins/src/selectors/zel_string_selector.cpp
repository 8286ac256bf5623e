/*
 * Passes on the text of the nearest input. run() checks the count first and selects only while the
 * inputs are current, so "result" keeps its text during a rebuild.
 */
#include "zel_string_selector.h"

#include "zel_selector_rules.h"

void module_string_selector::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  declare_inputs(in);
  wrap = zel_selectors::create<ZEL_PARAM_INT>(in, "wrap");
  wrap->set(wrap_mode, 0);
  result = zel_selectors::create<ZEL_PARAM_STRING>(out, "result");
  result->set(zel_string(), 0);
  inputs_current = true;
}

void module_string_selector::redeclare_in_params(zel_module_param_list& in)
{
  redeclare_inputs(in);
  wrap = zel_selectors::create<ZEL_PARAM_INT>(in, "wrap");
  // Lifts the hold that count_check() placed on selection.
  inputs_current = true;
}

void module_string_selector::run()
{
  count_check();
  if (inputs_current) SelectString();
}

void module_string_selector::SelectString()
{
  wrap_mode = zel_selectors::value(wrap, wrap_mode);
  int pick = -1;
  // A wrap outside 0 .. 2 skips this block, and the last text is sent again.
  if (zel_selector_snap(index_value(), last_index, wrap_mode, position, pick)) {
    const zel_module_param_string* p = input(pick);
    if (p && p->value_current) {
      chosen = pick;
      selected = p->value_current[0];
    } else {
      // chosen keeps the last real input here.
      selected = zel_string();
    }
  }
  if (last_index < 0) selected = zel_string();  // no inputs: nothing to pass on
  if (result) result->set(selected, 0);
}
