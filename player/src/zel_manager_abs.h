// The interface the add-on's entry points drive: only C strings, bool, int, float, float arrays
// and standard strings and vectors cross it, none of the engine's own types.
#ifndef ZEL_PLAYER_ZEL_MANAGER_ABS_H
#define ZEL_PLAYER_ZEL_MANAGER_ABS_H

#include <string>
#include <vector>

class zel_manager_abs {
 public:
  // The 28 operations in their fixed slot order.
  virtual void init(const char* data_path, const char* sound_type) = 0;
  virtual void add_visual_path(const char* path) = 0;
  virtual void start() = 0;
  virtual void render() = 0;
  virtual void stop() = 0;
  virtual void toggle_randomizer() = 0;
  virtual void set_randomizer(bool value) = 0;
  virtual bool get_randomizer_status() = 0;
  virtual void pick_visual(int index) = 0;
  virtual void pick_random_visual() = 0;
  virtual void next_visual() = 0;
  virtual void prev_visual() = 0;
  virtual std::string visual_loading() = 0;
  virtual std::vector<std::string> get_visual_filenames() = 0;
  virtual std::string get_meta_visual_filename() = 0;
  virtual std::string get_meta_visual_name() = 0;
  virtual std::string get_meta_visual_creator() = 0;
  virtual std::string get_meta_visual_company() = 0;
  virtual float get_fx_level() = 0;
  virtual void inc_fx_level() = 0;
  virtual void dec_fx_level() = 0;
  virtual float get_speed() = 0;
  virtual void inc_speed() = 0;
  virtual void dec_speed() = 0;
  virtual void set_option_preload_all(bool value) = 0;
  virtual void set_sound_freq(const float* values, int count) = 0;
  virtual void set_sound_wave(const float* values, int count) = 0;
  virtual int get_engine_num_modules() = 0;
  // After the 28 slots, so their order is kept; a manager is still ended through
  // manager_destroy.
  virtual ~zel_manager_abs() = default;
};

#endif
