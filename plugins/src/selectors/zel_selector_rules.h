// The index rules every selector shares: the nearest input under the three wrap modes, and the
// two inputs around the index for the blends.
#ifndef ZEL_SELECTOR_RULES_H
#define ZEL_SELECTOR_RULES_H

enum { ZEL_SELECTOR_NONE_ZERO = 0, ZEL_SELECTOR_NONE_FREEZE = 1, ZEL_SELECTOR_WRAP = 2 };

// The nearest input to index x among inputs 0 .. last_index under wrap. Returns false for a
// wrap outside 0 .. 2 (no new choice; position untouched). Otherwise sets position and chosen,
// chosen -1 meaning none. With no inputs (last_index below 0) the choice is always none; an
// index that is not a number never chooses outside the list.
bool zel_selector_snap(float x, int last_index, int wrap, float& position, int& chosen);

// The two inputs around index x for the blends. lower and upper are input numbers; an input
// number outside 0 .. last_index stands for the zero value (the flags say which side).
struct zel_selector_neighbours {
  float position = 0.0f;
  int truncated_position = 0;
  int lower = 0;
  int upper = 1;
  int lower_input = 0;  // the input read for the lower value, -1 for zero
  int upper_input = 0;  // the input read for the upper value, -1 for zero
};

// Fills n for wrap 0 .. 2 and returns true; false (n untouched) for any other wrap and when
// there is no input.
bool zel_selector_around(float x, int last_index, int wrap, zel_selector_neighbours& n);

// The entry of an 8192-entry curve table for the fraction (position - lower) / (upper - lower),
// kept inside the table.
long zel_selector_table_index(float position, int lower, int upper);

#endif
