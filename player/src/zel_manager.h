// The manager: owns the state list and the module registry, initialises both and forwards every
// request of the add-on's entry points to the state list.
#ifndef ZEL_PLAYER_ZEL_MANAGER_H
#define ZEL_PLAYER_ZEL_MANAGER_H

#include "zel_manager_abs.h"

class zel_statelist;
class zel_module_list_abs;
class zel_engine_clock;

class zel_manager : public zel_manager_abs {
 public:
  // clock: the state list's time source (null: the monotonic clock).
  explicit zel_manager(zel_engine_clock* clock = nullptr);
  ~zel_manager() override;

  void init(const char* data_path, const char* sound_type) override;
  void add_visual_path(const char* path) override;
  void start() override;
  void render() override;
  void stop() override;
  void toggle_randomizer() override;
  void set_randomizer(bool value) override;
  bool get_randomizer_status() override;
  void pick_visual(int index) override;
  void pick_random_visual() override;
  void next_visual() override;
  void prev_visual() override;
  std::string visual_loading() override;
  std::vector<std::string> get_visual_filenames() override;
  std::string get_meta_visual_filename() override;
  std::string get_meta_visual_name() override;
  std::string get_meta_visual_creator() override;
  std::string get_meta_visual_company() override;
  float get_fx_level() override;
  void inc_fx_level() override;
  void dec_fx_level() override;
  float get_speed() override;
  void inc_speed() override;
  void dec_speed() override;
  void set_option_preload_all(bool value) override;
  void set_sound_freq(const float* values, int count) override;
  void set_sound_wave(const float* values, int count) override;
  int get_engine_num_modules() override;

  // Selects the state of this file (the load-preset action maps a preset to its state by file
  // name); false when that state is not in the list, for example because it failed to load.
  bool pick_visual_file(const char* file_name);

  zel_statelist* get_statelist() { return statelist; }
  zel_module_list_abs* get_module_list() { return module_list; }

 private:
  zel_statelist* statelist;                   // owned
  zel_module_list_abs* module_list = nullptr; // owned; null until init
};

// Allocation and release of a manager (the add-on exports them as manager_factory and
// manager_destroy). The state list always goes before the registry.
zel_manager* zel_manager_create();
void zel_manager_free(zel_manager* manager);

#endif
