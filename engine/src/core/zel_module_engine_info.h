// The engine data every module sees through its engine info pointer, and the records the
// engine hands through it: input events and the host's float arrays.
#ifndef ZEL_CORE_ZEL_MODULE_ENGINE_INFO_H
#define ZEL_CORE_ZEL_MODULE_ENGINE_INFO_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"

class zelf;
class zel_module_list_abs;

// One input event of a frame: copied as it is; the engine gives it no meaning.
class zel_engine_input_event {
 public:
  uint64_t words[3] = {0, 0, 0};
  int32_t code = 0;
};

// A float array from the host (the audio wave or spectrum). The engine keeps its address only.
class zel_engine_float_array {
 public:
  zel_avector<float> array;
};

// One link of the chain of state loaders that draw an engine inside another: the state file the
// loader draws, and the link of the loader that draws the engine holding it (null at the top).
// The loader owns its link as long as its nested engine lives.
struct zel_enclosing_state {
  zel_string file;
  const zel_enclosing_state* outer = nullptr;
};

class zel_module_engine_info {
 public:
  static constexpr uint64_t max_input_events = 32;

  zelf* filesystem = nullptr;                  // where modules read their files
  zel_module_list_abs* module_list = nullptr;  // for modules that build nested engines
  // The state loaders that draw this engine, innermost first; null for an engine no loader draws.
  const zel_enclosing_state* enclosing = nullptr;
  // The state file this engine loads, as it was named: set by the engine's owner before the
  // engine starts, and by every load that succeeds. Diagnostics name it (state_named).
  zel_string state_file;
  int32_t state = 0;       // -1 loading, 0 stopped, 1 playing (a rewind shows as 0)
  float amp = 1.0f;        // amplification that sound modules multiply in
  float dtime = 0.0f;      // state-time step of this frame, seconds (negative when going back)
  float vtime = 0.0f;      // state time, seconds
  float real_dtime = 0.0f; // clock step of this frame times the speed
  float real_vtime = 0.0f; // sum of real_dtime
  int32_t request_play = 0;    // modules set 1, the engine clears
  int32_t request_stop = 0;
  int32_t request_rewind = 0;
  float request_set_time = -0.01f;  // above 0 while stopped: the state time is held there
  // A module's request that this engine stop at the start of its next frame (a state can end
  // a presentation, never the host process); the engine clears it.
  int32_t request_shutdown = 0;
  uint64_t num_input_events = 0;    // 0 .. 32
  zel_engine_input_event input_events[max_input_events];
  // Index 0 the host's audio wave, 1 its spectrum, further ones for modules' own arrays.
  // Pointers are not owned. A slot that was never set is null: read through get_float_array.
  zel_avector<zel_engine_float_array*> param_float_arrays;
  // The budget of the top-level state this engine belongs to: a nested engine is given its
  // enclosing state's, so that nesting cannot multiply what one state may hold.
  zel_state_budget* shared_budget = nullptr;

  zel_state_budget* budget() { return shared_budget ? shared_budget : &own_budget; }

  // The state a diagnostic line of this engine or its modules comes from: its state file, or
  // the file the innermost state loader draws; empty when neither is known.
  zel_string state_named() const
  {
    if (state_file.size() != 0) return state_file;
    return enclosing ? enclosing->file : zel_string();
  }

  // A few slots are made up front, all null, so that a writer that grows the list by element
  // access leaves the slots below its own null rather than unset.
  zel_module_engine_info()
  {
    param_float_arrays.allocate(reserved_float_arrays - 1);
    null_from(0);
    param_float_arrays.used = 0;
  }

  // The array at index, or null when the slot is out of range or unset.
  zel_engine_float_array* get_float_array(uint64_t index) const
  {
    if (index >= param_float_arrays.used || !param_float_arrays.elements) return nullptr;
    return param_float_arrays.elements[index];
  }

  // Stores the pointer at index; slots made on the way are null.
  void set_float_array(uint64_t index, zel_engine_float_array* array)
  {
    const uint64_t old_used = param_float_arrays.used;
    param_float_arrays.allocate(index);
    null_from(old_used);
    param_float_arrays.elements[index] = array;
  }

 private:
  static constexpr uint64_t reserved_float_arrays = 8;
  zel_state_budget own_budget;

  // Storage of a pointer array is not initialised when it grows: null every slot from first on.
  void null_from(uint64_t first)
  {
    for (uint64_t i = first; i < param_float_arrays.allocated; ++i) param_float_arrays.elements[i] = nullptr;
  }
};

#endif
