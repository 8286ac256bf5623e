/*
 * Bridges C strings, numbers and standard containers to the engine's own types: text is converted
 * on the way in and copied out on the way back. The state list exists from construction on, the
 * module registry only from init, which hands it to the state list before initialising that. Later
 * calls go straight through on the caller's thread; no lock is taken here.
 */
#include "zel_manager.h"

#include "foundation/zel_argvector.h"
#include "zel_builtin_modules.h"
#include "zel_statelist.h"

namespace {

// Copies by pointer and length, so the result outlives the engine string and a zero byte inside
// the text does not cut it short.
std::string to_std(const zel_string& text)
{
  return std::string(text.zero_add(), text.size());
}

}  // namespace

zel_manager::zel_manager(zel_engine_clock* clock) : statelist(new zel_statelist(clock)) {}

zel_manager::~zel_manager()
{
  // The state list was handed the registry's pointer in init, so it has to go while the registry
  // is still alive.
  delete statelist;
  statelist = nullptr;
  if (module_list) zel_module_list_factory_destroy(module_list);
  module_list = nullptr;
}

void zel_manager::init(const char* data_path, const char* sound_type)
{
  // A null data_path gives "/usr/share/zelu/".
  const zel_string path = data_path ? zel_string(data_path) : zel_string("/usr") + "/share/zelu/";
  const zel_string type(sound_type);
  // Before the registry exists: creating it already creates every module once, and the sound
  // library picks its listener by this argument. Added once, however often a manager starts.
  if (type == zel_string("media_player")) {
    const zel_string argument("-sound_type_media_player");
    zel_argvector& arguments = zel_argvector::instance;
    bool present = false;
    for (uint64_t i = 0; i < arguments.arguments.used && !present; ++i)
      present = arguments.arguments.elements[i] == argument;
    // With 3 arguments in use this writes index 3, just past the last, so the earlier ones keep
    // their places.
    if (!present) arguments.arguments[arguments.arguments.used] = argument;
  }
  // The shader library finds its files below the system data folder the player was given.
  if (!module_list) module_list = zel_module_list_create_with_config(zel_plugin_config_dir_of(path));
  // A repeated init keeps the first registry and the config folder derived from the first path;
  // only the state list gets the new path.
  statelist->set_module_list(module_list);
  statelist->init(path, type);
}

void zel_manager::add_visual_path(const char* path)
{
  if (!path) return;
  statelist->add_visual_path(zel_string(path));
}

void zel_manager::start() { statelist->start(); }
void zel_manager::render() { statelist->render(); }
void zel_manager::stop() { statelist->stop(); }
void zel_manager::toggle_randomizer() { statelist->toggle_randomizer(); }
void zel_manager::set_randomizer(bool value) { statelist->set_randomizer(value); }
bool zel_manager::get_randomizer_status() { return statelist->get_randomizer_status(); }
void zel_manager::pick_visual(int index) { statelist->select_visual(index); }
void zel_manager::pick_random_visual() { statelist->random_state(); }
void zel_manager::next_visual() { statelist->next_state(); }
void zel_manager::prev_visual() { statelist->prev_state(); }
std::string zel_manager::visual_loading() { return to_std(statelist->state_loading()); }

std::vector<std::string> zel_manager::get_visual_filenames()
{
  // A fresh copy in the state list's order; later changes to that list do not reach it.
  std::vector<std::string> names;
  for (const zel_string& name : *statelist->get_state_file_list()) names.push_back(to_std(name));
  return names;
}

std::string zel_manager::get_meta_visual_filename() { return to_std(statelist->get_meta_visual_filename()); }
std::string zel_manager::get_meta_visual_name() { return to_std(statelist->get_meta_visual_name()); }
std::string zel_manager::get_meta_visual_creator() { return to_std(statelist->get_meta_visual_creator()); }
std::string zel_manager::get_meta_visual_company() { return to_std(statelist->get_meta_visual_company()); }
float zel_manager::get_fx_level() { return statelist->get_fx_level(); }
void zel_manager::inc_fx_level() { statelist->inc_amp(); }
void zel_manager::dec_fx_level() { statelist->dec_amp(); }
float zel_manager::get_speed() { return statelist->get_speed(); }
void zel_manager::inc_speed() { statelist->inc_speed(); }
void zel_manager::dec_speed() { statelist->dec_speed(); }
// Sets the field directly, so it acts only when the state list next reads it.
void zel_manager::set_option_preload_all(bool value) { statelist->option_preload_all = value; }
void zel_manager::set_sound_freq(const float* values, int count) { statelist->set_sound_freq(values, count); }
void zel_manager::set_sound_wave(const float* values, int count) { statelist->set_sound_wave(values, count); }

int zel_manager::get_engine_num_modules()
{
  zel_engine* engine = statelist->current_engine;
  // Without a current engine the count is 0.
  return engine ? static_cast<int>(engine->get_num_modules()) : 0;
}

bool zel_manager::pick_visual_file(const char* file_name)
{
  // A null name counts as not found and leaves the selection alone.
  if (!file_name) return false;
  return statelist->select_visual_file(zel_string(file_name));
}

// Uses the default null clock. The caller owns the result and ends it with zel_manager_free.
zel_manager* zel_manager_create() { return new zel_manager(); }

// Null is accepted: delete does nothing then.
void zel_manager_free(zel_manager* manager) { delete manager; }
