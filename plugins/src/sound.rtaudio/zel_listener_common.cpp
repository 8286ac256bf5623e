/*
 * Sets up the parameters of a sound listener module and carries its results to the outputs.
 * declare creates the parameters with neutral defaults and gives the wave and spectrum outputs
 * zeroed arrays, which the object owns until release. Array data takes two steps: storage hands
 * out a writable buffer, and a publish call then sets the array on its parameter. Levels and
 * octaves are single floats and are set directly.
 */
#include "zel_listener_common.h"

#include <cstring>

namespace {

using zel_params::create;

// Returns a record with zel_sound_block_frames zeroed floats. The caller owns it and gives it back
// through zel_listener_free_array.
zel_float_array new_zero_array()
{
  zel_array<float>* a = new zel_array<float>;
  // Until value takes the pointer nothing else holds the record, so a throwing allocate would leak
  // it without this handler.
  try
  {
    a->allocate(zel_sound_block_frames - 1);
  }
  catch (...)
  {
    delete a;
    throw;
  }
  // Clears one float more than the number passed to allocate, so the two expressions must be
  // changed together.
  std::memset(a->elements, 0, zel_sound_block_frames * sizeof(float));
  zel_float_array value;
  value.array = a;
  return value;
}

// Indexed by octave, 0 being the bass. The same eight names are spelled out in out_param_spec;
// raising zel_sound_octave_count alone would leave null names at the end of both tables.
const char* const octave_l_names[zel_sound_octave_count] = {"octaves_l_0", "octaves_l_1", "octaves_l_2",
                                                             "octaves_l_3", "octaves_l_4", "octaves_l_5",
                                                             "octaves_l_6", "octaves_l_7"};
const char* const octave_r_names[zel_sound_octave_count] = {"octaves_r_0", "octaves_r_1", "octaves_r_2",
                                                             "octaves_r_3", "octaves_r_4", "octaves_r_5",
                                                             "octaves_r_6", "octaves_r_7"};

// A null parameter is skipped, so the publish methods can call this without checking each pointer
// themselves.
void set_float(zel_module_param_float* p, float v)
{
  if (p != nullptr)
  {
    p->set(v, 0);
  }
}

void set_array(zel_module_param_float_array* p, const zel_float_array& v)
{
  if (p != nullptr)
  {
    p->set(v, 0);
  }
}

}  // namespace

void zel_listener_free_array(zel_float_array& a)
{
  // The record's destructor frees the storage unless it is borrowed.
  delete a.array;
  // With the pointer cleared, a second call only deletes null, which does nothing. That lets
  // release run in declare and again in the destructor.
  a.array = nullptr;
  a.extra = 0;
}

zel_listener_outputs::~zel_listener_outputs()
{
  release();
}

// The parameter names inside the two spec strings are the ones declare passes to create, so a
// renamed or added parameter has to be changed in both places.
void zel_listener_outputs::describe(zel_module_info* info)
{
  info->identifier = "sound;input_visualization_listener||system;sound;zel_listener";
  info->description = "Simple fft runs at 86.13 fps\nHQ fft runs at 43.07 fps\nThe octaves are 0 = bass, 7 = treble";
  info->in_param_spec =
      "quality:enum?normal_only|high_only|both&help=`If you don't need both FFT's to run,\ndisable either of them "
      "here. It's a\nsomewhat CPU-intensive task to do\nthe FFT for both every frame. \nDefault is to only "
      "run\nthe normal one.`,multiplier:float";
  info->out_param_spec =
      "vu:complex{vu_l:float,vu_r:float},octaves:complex{left:complex{octaves_l_0:float,octaves_l_1:float,"
      "octaves_l_2:float,octaves_l_3:float,octaves_l_4:float,octaves_l_5:float,octaves_l_6:float,octaves_l_7:"
      "float},right:complex{octaves_r_0:float,octaves_r_1:float,octaves_r_2:float,octaves_r_3:float,octaves_r_4:"
      "float,octaves_r_5:float,octaves_r_6:float,octaves_r_7:float}},wave:float_array,normal:complex{spectrum:"
      "float_array},hq:complex{spectrum_hq:float_array}";
  info->component_class = "output";
  info->output = 1;
}

void zel_listener_outputs::declare(zel_module_param_list& in, zel_module_param_list& out)
{
  quality = create<ZEL_PARAM_INT>(in, "quality");
  quality->set(0, 0);  // normal_only
  multiplier_in = create<ZEL_PARAM_FLOAT>(in, "multiplier");
  multiplier_in->set(1.0f, 0);

  vu_l = create<ZEL_PARAM_FLOAT>(out, "vu_l");
  vu_l->set(0.0f, 0);
  vu_r = create<ZEL_PARAM_FLOAT>(out, "vu_r");
  vu_r->set(0.0f, 0);
  for (std::size_t b = 0; b < zel_sound_octave_count; ++b)
  {
    octaves_l[b] = create<ZEL_PARAM_FLOAT>(out, octave_l_names[b]);
    octaves_l[b]->set(0.0f, 0);
  }
  for (std::size_t b = 0; b < zel_sound_octave_count; ++b)
  {
    octaves_r[b] = create<ZEL_PARAM_FLOAT>(out, octave_r_names[b]);
    octaves_r[b]->set(0.0f, 0);
  }

  // A second declaration (there is none in the engine) must not leak the first arrays.
  release();
  wave = create<ZEL_PARAM_FLOAT_ARRAY>(out, "wave");
  // The object keeps its own handle next to the parameter: storage writes through it, the publish
  // methods set it again, and release frees it.
  own_wave = new_zero_array();
  wave->set(own_wave, 0);
  spectrum = create<ZEL_PARAM_FLOAT_ARRAY>(out, "spectrum");
  own_spectrum = new_zero_array();
  spectrum->set(own_spectrum, 0);
  spectrum_hq = create<ZEL_PARAM_FLOAT_ARRAY>(out, "spectrum_hq");
  own_spectrum_hq = new_zero_array();
  spectrum_hq->set(own_spectrum_hq, 0);
}

void zel_listener_outputs::release()
{
  zel_listener_free_array(own_wave);
  zel_listener_free_array(own_spectrum);
  zel_listener_free_array(own_spectrum_hq);
}

// Falls back to 1.0, the default set in declare, while the parameter or its value is absent, so a
// caller can multiply by the result without a check.
float zel_listener_outputs::multiplier() const
{
  return (multiplier_in != nullptr && multiplier_in->value_current != nullptr) ? multiplier_in->value_current[0]
                                                                                : 1.0f;
}

// Gives the caller a buffer to fill for one of the own arrays. If the record has been released, a
// new zeroed one takes its place, and a is updated so that the object owns it.
float* zel_listener_outputs::storage(zel_float_array& a)
{
  if (a.array == nullptr)
  {
    a = new_zero_array();
  }
  a.array->allocate(zel_sound_block_frames - 1);
  // Read only after allocate, so the pointer belongs to the storage as that call left it.
  return a.array->elements;
}

void zel_listener_outputs::publish_wave()
{
  set_array(wave, own_wave);
}

void zel_listener_outputs::publish_spectrum()
{
  set_array(spectrum, own_spectrum);
  set_array(spectrum_hq, own_spectrum);
}

void zel_listener_outputs::publish_levels(float left, float right)
{
  set_float(vu_l, left);
  set_float(vu_r, right);
}

// Takes a single set of zel_sound_octave_count levels and feeds both sides from it. The left
// outputs are set first, because the right ones are then read back from them.
void zel_listener_outputs::publish_octaves(const float* left)
{
  for (std::size_t b = 0; b < zel_sound_octave_count; ++b)
  {
    set_float(octaves_l[b], left[b]);
  }
  for (std::size_t b = 0; b < zel_sound_octave_count; ++b)
  {
    // A left output without a parameter or a value leaves its right counterpart unchanged.
    if (octaves_l[b] != nullptr && octaves_l[b]->value_current != nullptr)
    {
      set_float(octaves_r[b], octaves_l[b]->value_current[0]);
    }
  }
}
