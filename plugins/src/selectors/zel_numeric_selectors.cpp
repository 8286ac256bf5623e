/*
 * Turns an index into a result, one component at a time. run() settles the input count and a
 * pending curve reset, then stops for this frame if the inputs still wait to be redeclared.
 * Otherwise snap() copies the nearest input, or SetupInterpolation() finds two neighbours for
 * linear() or SequenceInterpolation() to blend. These steps pass indexes, values and position
 * through the object's fields, so the setup must come before the blend. A wrap outside its range
 * leaves those fields alone, and the previous neighbours are used again.
 */
#include "zel_numeric_selectors.h"

#include <cmath>

#include "sequence/zel_sequence_table.h"

using zel_selectors::value;

zel_sequence zel_selector_default_curve()
{
  zel_sequence s;
  // Only the first keyframe is written; the value the curve rises to is the one a new sequence
  // already holds in its second.
  zel_sequence_item& first = s.items.elements[0];
  first.value = 0.0f;
  first.delay = 1.0f;
  first.interpolation = ZEL_SEQUENCE_COSINE;
  return s;
}

template <class T>
void zel_numeric_selector<T>::create_options(zel_module_param_list& in)
{
  wrap = zel_selectors::create<ZEL_PARAM_INT>(in, "wrap");
  interpolation = zel_selectors::create<ZEL_PARAM_INT>(in, "interpolation");
  sequence = zel_selectors::create<ZEL_PARAM_SEQUENCE>(in, "sequence");
  reverse = zel_selectors::create<ZEL_PARAM_INT>(in, "reverse");
  reset_seq_to_default = zel_selectors::create<ZEL_PARAM_INT>(in, "reset_seq_to_default");
}

template <class T>
void zel_numeric_selector<T>::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  base::declare_inputs(in);
  create_options(in);
  // The field values go out as the parameters' starting values, so a default is changed in the
  // header, not here.
  wrap->set(base::wrap_mode, 0);
  interpolation->set(interpolation_mode, 0);
  sequence->set(default_sequence, 0);
  reverse->set(reverse_mode, 0);
  reset_seq_to_default->set(reset_request, 0);
  result = zel_selectors::create<T::type_id>(out, "result");
  for (int j = 0; j < K; j++) result->set(T::fresh_value[j], j);
  // The base starts with last_index 15 but asks for 2, so the first count_check() sees a
  // difference and requests the shorter list.
  table_stale = true;
  base::inputs_current = true;
}

template <class T>
void zel_numeric_selector<T>::redeclare_in_params(zel_module_param_list& in)
{
  base::redeclare_inputs(in);
  create_options(in);  // the engine restores their values
  table_stale = true;  // a new "sequence" input
  base::inputs_current = true;
}

template <class T>
float zel_numeric_selector<T>::input_component(int k, int j) const
{
  const param_type* p = base::input(k);
  // A missing parameter or value reads as 0, so callers need no null check.
  return (p && p->value_current) ? p->value_current[j] : 0.0f;
}

template <class T>
void zel_numeric_selector<T>::ResetSequence()
{
  // 0 is a press of the button and -1 is idle.
  reset_request = value(reset_seq_to_default, reset_request);
  if (reset_request != 0) return;
  work_sequence = default_sequence;
  if (sequence) sequence->set(default_sequence, 0);
  // Back to idle, or the next run would reset the curve again and undo later edits.
  if (reset_seq_to_default) reset_seq_to_default->set(-1, 0);
  reset_request = -1;
  table_stale = true;
}

template <class T>
void zel_numeric_selector<T>::snap(int j)
{
  int chosen = -1;
  // Also updates position. On false the component keeps its last value, which is written again.
  if (zel_selector_snap(base::index_value(), base::last_index, base::wrap_mode, base::position, chosen)) {
    lower_index = chosen;
    lower_value[j] = chosen >= 0 ? input_component(chosen, j) : 0.0f;
  }
  write(j, lower_value[j]);
}

template <class T>
void zel_numeric_selector<T>::SetupInterpolation(int j)
{
  zel_selector_neighbours n;
  // run() has already dealt with an empty list, so false here means a wrap outside 0 .. 2.
  if (!zel_selector_around(base::index_value(), base::last_index, base::wrap_mode, n)) return;
  base::position = n.position;
  truncated_position = n.truncated_position;
  lower_index = n.lower;
  upper_index = n.upper;
  // An input number of -1 marks the zero side of None_Zero, just before the first or after the
  // last input.
  lower_value[j] = n.lower_input >= 0 ? input_component(n.lower_input, j) : 0.0f;
  upper_value[j] = n.upper_input >= 0 ? input_component(n.upper_input, j) : 0.0f;
}

template <class T>
void zel_numeric_selector<T>::linear(int j)
{
  const float d = (float)(upper_index - lower_index);
  float v = lower_value[j];
  // In None_Freeze both neighbours are the last input once the index reaches it; d is then 0 and
  // the lower value is taken undivided. Otherwise d is 1: position 1.25 between inputs worth 10
  // and 20 gives 20 * 0.25 + 10 * 0.75 = 12.5.
  if (!(std::fabs((double)d) < 0.00001))
    v = (upper_value[j] * (base::position - (float)lower_index) +
         lower_value[j] * ((float)upper_index - base::position)) / d;
  write(j, v);
}

template <class T>
void zel_numeric_selector<T>::SequenceInterpolation(int j)
{
  // The table follows the "sequence" input: sampled again only when the input reports an
  // update (a command, a connection's pull) or was replaced.
  if (table_stale || (sequence && sequence->updates != 0)) {
    if (sequence && sequence->value_current) work_sequence = sequence->value_current[0];
    // Clearing the count here lets the remaining components of this run reuse the table.
    if (sequence) sequence->updates = 0;
    curve_table.resize(zel_sequence_table_size);
    zel_sequence_fill_table(work_sequence, 1.0f / 8191.0f, curve_table.data(), curve_table.size());
    table_stale = false;
  }
  // With equal neighbours there is no fraction to divide, so the old index stays and the blend
  // below skips the table.
  if (lower_index != upper_index) table_index = zel_selector_table_index(base::position, lower_index, upper_index);
  // At the very ends, position -1 or last_index + 1, the one real neighbour is zeroed too, so the
  // result is exactly 0 even if the curve does not end at 0 or 1.
  if (base::wrap_mode == ZEL_SELECTOR_NONE_ZERO) {
    if (truncated_position == base::last_index + 1) lower_value[j] = 0.0f;
    if (truncated_position == -1) upper_value[j] = 0.0f;
  }
  reverse_mode = value(reverse, reverse_mode);
  if (reverse_mode < 0 || reverse_mode > 3) return;
  // Every reverse option blends the same way.
  float v = lower_value[j];
  if (lower_index != upper_index) {
    const float s = curve_table[(size_t)table_index];
    v = lower_value[j] * (1.0f - s) + upper_value[j] * s;
  }
  write(j, v);
}

template <class T>
void zel_numeric_selector<T>::run()
{
  base::count_check();
  // Comes before the check below, so a press is honoured even while the inputs are being rebuilt.
  ResetSequence();
  if (!base::inputs_current) return;
  base::wrap_mode = value(wrap, base::wrap_mode);
  interpolation_mode = value(interpolation, interpolation_mode);
  // An unknown mode leaves "result" as it was.
  if (interpolation_mode < ZEL_SELECTOR_INTERPOLATION_NONE || interpolation_mode > ZEL_SELECTOR_SEQUENCE) return;
  for (int j = 0; j < K; j++) {
    if (base::last_index < 0) {  // no inputs: nothing to read
      lower_value[j] = 0.0f;
      write(j, 0.0f);
      continue;
    }
    switch (interpolation_mode) {
      case ZEL_SELECTOR_INTERPOLATION_NONE: snap(j); break;
      case ZEL_SELECTOR_LINEAR:
        SetupInterpolation(j);
        linear(j);
        break;
      default:
        SetupInterpolation(j);
        SequenceInterpolation(j);
        break;
    }
  }
}

// The member bodies live in this source file, so each traits type needs its instantiation here to
// link elsewhere.
template class zel_numeric_selector<zel_selector_float_traits>;
template class zel_numeric_selector<zel_selector_float3_traits>;
template class zel_numeric_selector<zel_selector_float4_traits>;
template class zel_numeric_selector<zel_selector_quaternion_traits>;
