#include "sequence/zel_sequence_table.h"

void zel_sequence_fill_table(zel_sequence& sequence, float step, float* table, uint64_t count)
{
  sequence.reset();
  for (uint64_t k = 0; k < count; ++k) table[k] = sequence.execute(step);
}
