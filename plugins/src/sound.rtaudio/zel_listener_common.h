#ifndef ZEL_SOUND_LISTENER_COMMON_H
#define ZEL_SOUND_LISTENER_COMMON_H

// What the two sound listeners share: the same description, parameters and outputs, and the
// three arrays each listener owns and publishes. The listeners differ only in where the
// analysis comes from (the host's wave through the engine, or the shared capture stream).

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_sound_analysis.h"

class zel_listener_outputs
{
public:
  zel_listener_outputs() = default;
  zel_listener_outputs(const zel_listener_outputs&) = delete;
  zel_listener_outputs& operator=(const zel_listener_outputs&) = delete;
  // Frees the own arrays if release() has not.
  ~zel_listener_outputs();

  static void describe(zel_module_info* info);

  // Creates the inputs and outputs with their first values and the three own arrays of 512
  // zeros, each the first value of its output.
  void declare(zel_module_param_list& in, zel_module_param_list& out);

  // Frees the three own arrays (their storage unless it is borrowed, then the record).
  void release();

  // The multiplier's current value (1.0 until it has one).
  float multiplier() const;

  // The 512 floats of an own array, for writing. The listener owns these arrays, so making
  // sure they hold 512 entries (a reader may have shrunk the used count) is its to do.
  float* wave_storage() { return storage(own_wave); }
  float* spectrum_storage() { return storage(own_spectrum); }

  // Publishes the own wave array; the own spectrum array as spectrum and spectrum_hq.
  void publish_wave();
  void publish_spectrum();
  void publish_levels(float left, float right);
  // octaves_l_b from the given bands, then octaves_r_b from octaves_l_b's current value.
  void publish_octaves(const float* left);

  // The own arrays, for tests and the listeners' own bookkeeping.
  const zel_float_array& wave_array() const { return own_wave; }
  const zel_float_array& spectrum_array() const { return own_spectrum; }
  const zel_float_array& spectrum_hq_array() const { return own_spectrum_hq; }

  zel_module_param_int* quality = nullptr;
  zel_module_param_float* multiplier_in = nullptr;
  zel_module_param_float* vu_l = nullptr;
  zel_module_param_float* vu_r = nullptr;
  zel_module_param_float* octaves_l[zel_sound_octave_count] = {};
  zel_module_param_float* octaves_r[zel_sound_octave_count] = {};
  zel_module_param_float_array* wave = nullptr;
  zel_module_param_float_array* spectrum = nullptr;
  zel_module_param_float_array* spectrum_hq = nullptr;

private:
  static float* storage(zel_float_array& a);

  zel_float_array own_wave;
  zel_float_array own_spectrum;
  zel_float_array own_spectrum_hq;
};

// Frees one array made for a float-array value and clears the value.
void zel_listener_free_array(zel_float_array& a);

#endif
