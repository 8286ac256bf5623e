// A keyframe curve sampled into a table, so that a module that looks its curve up every frame
// pays for the sequence evaluations only when the curve changes.
#ifndef ZEL_SEQUENCE_ZEL_SEQUENCE_TABLE_H
#define ZEL_SEQUENCE_ZEL_SEQUENCE_TABLE_H

#include <cstdint>

#include "sequence/zel_sequence.h"

// The table size the curve modules use.
constexpr uint64_t zel_sequence_table_size = 8192;

// Resets the sequence and stores the results of count successive execute(step) calls: entry k
// holds the value at time (k + 1) x step.
void zel_sequence_fill_table(zel_sequence& sequence, float step, float* table, uint64_t count);

#endif
