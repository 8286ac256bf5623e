// The state list: finding state files, one record and one engine per state, start and stop.
#include <GL/glew.h>

#include "zel_statelist.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/zel_files.h"

namespace {

const char* const hidden_marker = ".zel_hidden";

// name without as many leading characters as base has (empty when name is not longer).
zel_string without_prefix_of(zel_string name, const zel_string& base)
{
  const size_t cut = base.size();
  if (name.size() <= cut) return zel_string();
  return name.substr(static_cast<int>(cut));
}

}  // namespace

zel_statelist::zel_statelist(zel_engine_clock* clock_source)
    : clock(clock_source ? clock_source : &zel_engine_monotonic_clock::instance),
      guard(clock, default_loading_timeout, "/proc/self/statm", [] { glFinish(); })
{
  fade_clock = clock->now();
  guard.start_watchdog();
}

zel_statelist::~zel_statelist()
{
  // The watchdog looks at the engines: it ends before they go.
  guard.stop_watchdog();
  for (auto& record : states) {
    if (!record->engine) continue;
    record->engine->stop();
    delete record->engine;
    record->engine = nullptr;
  }
  for (zel_engine* fader : fader_engines) delete fader;
  fader_engines.clear();
  current_engine = nullptr;
  current_cmd_in = current_cmd_out = nullptr;
  // The queues drop (and free) whatever replies they still hold; the render targets go with
  // the members, after every engine that could have drawn from them.
}

void zel_statelist::init(zel_string data_path, zel_string sound_type_text)
{
  randomizer = true;
  if (fixed_seed) {
    srand(fixed_seed_value);
  } else {
    srand(static_cast<unsigned int>(time(nullptr)) + static_cast<unsigned int>(rand()));
  }
  randomizer_time = static_cast<float>(rand() % 1000) * 0.015f + 10.0f;
  transition_time = 2.0f;
  first_frame = true;
  current_engine = nullptr;
  sound_type = sound_type_text;
  current_cmd_out = nullptr;

  visual_path = data_path;
  const size_t n = visual_path.size();
  if (n > 0 && visual_path[n - 1] != '/') visual_path += "/";
  state_folder = "visuals_player";

  get_files_recursive(visual_path + state_folder, &state_file_list, "", "", hidden_marker);
  rebuild_records(visual_path);
  load_fx_levels_from_user();
}

void zel_statelist::rebuild_records(const zel_string& base)
{
  // Only before the first frame: no record has an engine yet, and none is lost here.
  for (auto& record : states) destroy_engine(record->engine);
  states.clear();
  preload_done = false;
  for (const zel_string& name : state_file_list) {
    auto record = std::make_unique<state_info>();
    record->state_name = name;
    record->relative_name = without_prefix_of(name, base);
    states.push_back(std::move(record));
  }
  selected_state = 0;
}

void zel_statelist::add_visual_path(zel_string folder)
{
  get_files_recursive(folder, &state_file_list, "", "", hidden_marker);
  rebuild_records(folder);
}

void zel_statelist::destroy_engine(zel_engine* engine)
{
  if (!engine) return;
  if (engine == current_engine) {
    current_engine = nullptr;
    current_cmd_in = current_cmd_out = nullptr;
  }
  guard.forget(engine);
  engine->stop();
  delete engine;
}

int zel_statelist::init_current(zel_engine* engine, state_info* record)
{
  if (!record) return 1;
  if (engine) {
    // Stopped at shutdown, or by a shutdown request of its own state: load it again.
    if (record->need_reload || engine->halted) {
      std::puts("reloading state");
      std::fflush(stdout);
      engine->unload_state();
      engine->load_state(record->state_name, nullptr);
      guard.loading_again(engine);
      record->need_reload = false;
      record->warmed = false;
      record->warm_frames = 0;
    }
    engine->reset_time();
    return 0;
  }
  engine = new zel_engine(module_list, clock);
  engine->engine_info.budget()->set_ceiling(&zel_memory_ceiling::process());
  engine->set_no_send_client_time(true);
  // Named before it starts, so that its first lines already say which state they belong to.
  engine->get_engine_info()->state_file = record->state_name;
  engine->start();
  record->engine = engine;
  guard.add_engine(engine);
  record->need_reload = false;  // stop() marks records that were never loaded too
  std::printf("loading state: %s\n", record->state_name.zero_add());
  std::fflush(stdout);
  return engine->load_state(record->state_name, nullptr);
}

void zel_statelist::start()
{
  state_info* record = selected_record();
  if (!current_engine || !record) return;
  current_engine->start();
  current_engine->load_state(record->state_name, nullptr);
  guard.loading_again(current_engine);
  record->warmed = false;
  record->warm_frames = 0;
}

void zel_statelist::stop()
{
  for (auto& record : states) {
    if (record->engine) record->engine->stop();
    record->need_reload = true;
  }
  if (current_engine) {
    current_engine->unload_state();
    current_engine->stop();
  }
}

zel_string zel_statelist::state_loading()
{
  state_info* record = selected_record();
  if (record && transition_time > 0.0f && transition_time < 2.0f) return record->state_name;
  return zel_string();
}

state_info* zel_statelist::selected_record() const
{
  if (states.empty() || selected_state >= states.size()) return nullptr;
  return states[selected_state].get();
}

zel_engine* zel_statelist::selected_engine() const
{
  state_info* record = selected_record();
  return record ? record->engine : nullptr;
}

bool zel_statelist::switch_pending() const
{
  state_info* record = selected_record();
  return record && record->engine != current_engine;
}
