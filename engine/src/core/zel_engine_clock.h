// Where an engine takes "now" from. The engine reads every clock through one of these, so that
// a test can drive frame steps, the loading budget of a frame and the command time limit
// without sleeping.
#ifndef ZEL_CORE_ZEL_ENGINE_CLOCK_H
#define ZEL_CORE_ZEL_ENGINE_CLOCK_H

class zel_engine_clock {
 public:
  virtual ~zel_engine_clock() = default;
  // Seconds of a monotonic clock (whole seconds plus nanoseconds x 1e-9).
  virtual double now() = 0;
};

// CLOCK_MONOTONIC; the clock of every engine that is given none.
class zel_engine_monotonic_clock : public zel_engine_clock {
 public:
  double now() override;
  static zel_engine_monotonic_clock instance;
};

// A clock that moves only when told to.
class zel_engine_manual_clock : public zel_engine_clock {
 public:
  double time = 0.0;
  double now() override { return time; }
  void advance(double seconds) { time += seconds; }
};

#endif
