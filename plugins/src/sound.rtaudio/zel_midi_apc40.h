#ifndef ZEL_SOUND_MIDI_APC40_H
#define ZEL_SOUND_MIDI_APC40_H

// Every pad, button, knob and fader of an APC40 MIDI controller as a float output (569 of
// them, the knobs and multi-clip pads once for each of the eight track banks). The input picks
// the MIDI port; each run drains the MIDI queue on the render thread.

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_midi_input.h"

#include <cstdint>
#include <string>
#include <vector>

class zel_module_midi_akai_apc_40_controller : public zel_module
{
public:
  static constexpr unsigned int queue_limit = 6144;
  static constexpr int output_count = 569;
  static constexpr int misc_count = 25;

  // Instances ever constructed (also the registry's short-lived ones); never goes down.
  static int num_modules;

  zel_module_midi_akai_apc_40_controller();
  ~zel_module_midi_akai_apc_40_controller() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  void run() override;

  // The fixed description of the outputs.
  static const std::string& out_param_spec();
  // The names of the outputs in the order they are declared.
  static const std::vector<std::string>& output_names();

  zel_midi_input* midi_in = nullptr;
  std::uint32_t current_port = 0;
  std::uint32_t port_count = 0;
  std::int64_t bank = 0;
  unsigned char previous_message[3] = {0, 0, 0};
  // Whether opening current_port failed; a later change in the port count tries it again.
  bool open_failed = false;
  std::string client_name;

  zel_module_param_int* midi_source = nullptr;

  zel_module_param_float* multi_clip_launch[8][8][5] = {};
  zel_module_param_float* tknob[8][8] = {};
  zel_module_param_float* dknob[8][8] = {};
  zel_module_param_float* fader[9] = {};
  zel_module_param_float* clip_launch[8][5] = {};
  zel_module_param_float* track_select[8] = {};
  zel_module_param_float* clip_stop[8] = {};
  zel_module_param_float* activator[8] = {};
  zel_module_param_float* solo[8] = {};
  zel_module_param_float* record_arm[8] = {};
  zel_module_param_float* scene_launch[5] = {};
  zel_module_param_float* stop_all_clips = nullptr;
  zel_module_param_float* knob_dir = nullptr;
  zel_module_param_float* misc[misc_count] = {};

private:
  void open_current();
  void handle(const std::vector<unsigned char>& m);
  void control_change(unsigned int channel, unsigned int controller, unsigned int value);
  void note(unsigned int channel, unsigned int number, float value);

  std::vector<unsigned char> _message;
};

#endif
