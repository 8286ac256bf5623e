/*
 * Maps a raw index to input numbers, holding no state of its own. zel_selector_snap() rounds to
 * one input, while zel_selector_around() gives the pair on either side, whose position and bounds
 * zel_selector_table_index() turns into a curve table entry. Comparisons are written so that a NaN
 * takes the low branch, and values are bounded before they become integers.
 */
#include "zel_selector_rules.h"

#include <cmath>

bool zel_selector_snap(float x, int last_index, int wrap, float& position, int& chosen)
{
  if (wrap < ZEL_SELECTOR_NONE_ZERO || wrap > ZEL_SELECTOR_WRAP) return false;
  const int n = last_index;
  if (n < 0) {
    chosen = -1;
    return true;
  }
  switch (wrap) {
    case ZEL_SELECTOR_NONE_ZERO: {
      if (!(x >= -1.0f)) {  // not a number counts as below -1
        position = -0.5f;
        chosen = -1;
        return true;
      }
      double p = (double)x + 0.5;
      // Bounded before the cast to int, which a huge index would overflow.
      if (p > n + 1.5) p = n + 1.5;
      position = (float)p;
      // With last_index 2, an index of -0.7 gives p -0.2 and 2.6 gives 3.1: both choose none.
      // Exactly 2.5 gives 3.0 and still chooses input 2.
      if (p < 0.0 || p > n + 1.0) {
        chosen = -1;
        return true;
      }
      const int t = (int)std::trunc(p);
      chosen = t < n ? t : n;
      return true;
    }
    case ZEL_SELECTOR_NONE_FREEZE: {
      if (!(x >= 0.0f)) {  // not a number counts as below 0
        position = 0.5f;
        chosen = 0;
        return true;
      }
      double p = (double)x + 0.5;
      if (p > n + 0.5) p = n + 0.5;
      position = (float)p;
      const int t = (int)std::trunc(p);
      chosen = t < n ? t : n;
      return true;
    }
    default: {
      const double c = n + 1;
      if (!std::isfinite(x)) {  // no remainder: the first input
        position = 0.0f;
        chosen = 0;
        return true;
      }
      // fmod keeps the sign of x, so a negative index is lifted by one full turn: with three
      // inputs, -0.2 becomes 2.8.
      const float p = x >= 0.0f ? (float)std::fmod((double)x, c) : (float)(c + std::fmod((double)x, c));
      position = p;
      if (p > n) {
        // Past the last input the nearer end wins: of three inputs, 2.3 chooses 2 and 2.7 chooses
        // 0.
        chosen = p <= n + 0.5 ? n : 0;
      } else {
        const int t = (int)std::trunc((double)p + 0.5);
        chosen = t < 0 ? 0 : t;
      }
      return true;
    }
  }
}

bool zel_selector_around(float x, int last_index, int wrap, zel_selector_neighbours& r)
{
  const int n = last_index;
  if (n < 0) return false;
  switch (wrap) {
    case ZEL_SELECTOR_NONE_ZERO:
      if (!(x >= -1.0f)) {  // not a number counts as below -1
        r.position = -1.0f;
        r.truncated_position = -1;
      } else {
        r.position = x < (float)(n + 1) ? x : (float)(n + 1);
        r.truncated_position = (int)std::trunc(r.position);
      }
      // Tested on position, because truncation turns -0.25 into 0 and would lose the zero side
      // below input 0.
      if (r.position < 0.0f) {
        r.lower = -1;
        r.lower_input = -1;
        r.upper = 0;
        r.upper_input = 0;
      } else if (r.position > (float)n) {
        r.lower = n;
        r.lower_input = n;
        r.upper = n + 1;
        r.upper_input = -1;
      } else {
        r.lower = r.truncated_position;
        r.lower_input = r.lower;
        r.upper = r.lower + 1;
        r.upper_input = r.upper <= n ? r.upper : -1;
      }
      return true;
    case ZEL_SELECTOR_NONE_FREEZE:
      if (!(x >= 0.0f))  // not a number counts as below 0
        r.position = 0.0f;
      else
        r.position = x < (float)n ? x : (float)n;
      r.truncated_position = (int)std::trunc(r.position);
      // At the last input both neighbours are n, which tells the blends not to divide.
      r.lower = r.truncated_position < n ? r.truncated_position : n;
      r.upper = r.truncated_position < n ? r.truncated_position + 1 : n;
      r.lower_input = r.lower;
      r.upper_input = r.upper;
      return true;
    case ZEL_SELECTOR_WRAP: {
      const double c = n + 1;
      float p;
      if (!std::isfinite(x)) {  // no remainder: the first input
        p = 0.0f;
      } else if (x >= 0.0f) {
        p = (float)std::fmod((double)x, c);
      } else {
        p = (float)(c + std::fmod((double)x, c));
        // An exact multiple such as -3 with three inputs, or a tiny negative rounded to float,
        // lands on c itself and belongs to input 0.
        if (p >= (float)c) p = 0.0f;
      }
      r.position = p;
      r.truncated_position = (int)std::trunc(p);
      r.lower = r.truncated_position % (n + 1);
      r.upper = r.lower + 1;
      r.lower_input = r.lower;
      // upper stays lower + 1 for the fraction, while the value is read from input 0 past the end.
      r.upper_input = r.upper <= n ? r.upper : 0;
      return true;
    }
    default: return false;
  }
}

long zel_selector_table_index(float position, int lower, int upper)
{
  const float v = (position - (float)lower) / (float)(upper - lower) * 8192.0f;
  if (!(v > 0.0f)) return 0;  // not a number too
  // Position 1.25 between 1 and 2 gives entry 2048; a fraction of 1 gives 8192, one past the end,
  // and is held here.
  if (v >= 8191.0f) return 8191;
  return (long)v;
}
