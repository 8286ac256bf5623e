// A keyframe curve sampled into a table, so that a module that looks its curve up every frame
// pays for the sequence evaluations only when the curve changes.
#ifndef ZEL_SEQUENCE_ZEL_SEQUENCE_TABLE_H
#define ZEL_SEQUENCE_ZEL_SEQUENCE_TABLE_H

#include <cstdint>

#include "module/zel_module_param.h"
#include "sequence/zel_sequence.h"

// The table size the curve modules use.
constexpr uint64_t zel_sequence_table_size = 8192;

// Resets the sequence and stores the results of count successive execute(step) calls: entry k
// holds the value at time (k + 1) x step.
void zel_sequence_fill_table(zel_sequence& sequence, float step, float* table, uint64_t count);

// The entry for position (0 .. 1 covers the table): round(position x 8192), halves away from
// zero, kept within 0 .. 8191; a position that is not a number reads entry 0.
uint64_t zel_sequence_table_index(float position);

// A sequence input of a shape module sampled over its first second: a private copy of the
// parameter's sequence and 8192 values of it, one execute(1/8192) each after a reset.
class zel_sampled_sequence {
 public:
  zel_sequence sequence;
  float table[zel_sequence_table_size] = {};
  bool filled = false;

  // Copies and samples the parameter's sequence on the first call and whenever the
  // parameter's updates counter is non-zero, which it then sets back to 0. Without a value
  // the parameter leaves the private copy as it is.
  void refresh(zel_module_param_sequence* param);
  float at(float position) const { return table[zel_sequence_table_index(position)]; }
};

#endif
