/*
 * Reads the system's monotonic clock as double seconds and defines the shared default instance.
 */
#include "core/zel_engine_clock.h"

#include <time.h>

zel_engine_monotonic_clock zel_engine_monotonic_clock::instance;

double zel_engine_monotonic_clock::now()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
