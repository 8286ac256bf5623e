/*
 * Samples a sequence into a table by even steps and maps positions to entries, refilling after the
 * first time only when the parameter reports a change.
 */
#include "sequence/zel_sequence_table.h"

#include <cmath>

void zel_sequence_fill_table(zel_sequence& sequence, float step, float* table, uint64_t count)
{
  sequence.reset();
  for (uint64_t k = 0; k < count; ++k) table[k] = sequence.execute(step);
}

uint64_t zel_sequence_table_index(float position)
{
  const float x = position * (float)zel_sequence_table_size;
  if (!(x > 0.0f)) return 0;
  const float last = (float)(zel_sequence_table_size - 1);
  if (x >= last) return zel_sequence_table_size - 1;
  return (uint64_t)std::round(x);
}

void zel_sampled_sequence::refresh(zel_module_param_sequence* param)
{
  if (filled && !(param && param->updates != 0)) return;
  if (param) {
    // Assignment brings over the rows alone; the reset in zel_sequence_fill_table() restarts the
    // playback state left from the previous fill.
    if (param->valid && param->value_current) sequence = param->value_current[0];
    param->updates = 0;
  }
  zel_sequence_fill_table(sequence, 1.0f / (float)zel_sequence_table_size, table, zel_sequence_table_size);
  filled = true;
}
