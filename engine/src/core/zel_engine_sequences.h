// What the engine needs of its parameter sequence list and of its sequence pool. The engine
// holds one of each through these interfaces; the defaults are empty (no sequences, an empty
// pool that never plays) until the sequence classes take their place through
// zel_engine_abs::set_sequence_list and set_sequence_pool.
#ifndef ZEL_CORE_ZEL_ENGINE_SEQUENCES_H
#define ZEL_CORE_ZEL_ENGINE_SEQUENCES_H

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_string.h"

class zel_comp;
class zel_engine_param;

class zel_engine_sequence_list_abs {
 public:
  virtual ~zel_engine_sequence_list_abs() = default;
  // The engine that owns the list; given at the engine's first start.
  virtual void set_engine(void* /*engine*/) {}
  // Moves every parameter sequence and master channel by dtime.
  virtual void run(float /*dtime*/, float /*blend*/) {}
  // The "pseq_p_ok init" lines of the client report.
  virtual void get_sequences(zel_command_queue* /*queue*/) {}
  // The text of the parameter's sequence, "" when it has none.
  virtual zel_string dump_param(zel_engine_param* /*parameter*/) { return zel_string(); }
  // Makes the parameter's sequence from its text, when it has none yet. Empty, or the refusal
  // ("<what> asks for ..., beyond the limit ...") when the state has no room for its keys.
  virtual zel_string inject_param(zel_engine_param* /*parameter*/, zel_comp* /*component*/, zel_string /*text*/)
  {
    return zel_string();
  }
  // Drops the parameter's sequence, when it has one.
  virtual void remove_param_sequence(zel_engine_param* /*parameter*/) {}
  virtual void clear_master_sequences() {}
};

class zel_engine_sequence_pool_abs {
 public:
  virtual ~zel_engine_sequence_pool_abs() = default;
  virtual void set_engine(void* /*engine*/) {}
  virtual void run(float /*dtime*/, bool /*unused*/) {}
  virtual float get_time() { return 0.0f; }
  virtual int get_state() { return 0; }  // 0 stopped, 1 playing
  // Destroys every list of the pool.
  virtual void clear() {}
  // Drops the parameter's sequences from every list of the pool.
  virtual void remove_param_sequence(zel_engine_param* /*parameter*/) {}
  // Appends the pool's lines of the state script (its lists and their sequences).
  virtual void dump_to_command_list(zel_command_queue& /*queue*/) {}
};

#endif
