#pragma once
#include <time.h>

// Monotonic clock in seconds (whole seconds plus nanoseconds * 1e-9), as the timing totals use it.
inline double zel_graph_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
