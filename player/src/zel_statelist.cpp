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
    : clock(clock_source ? clock_source : &zel_engine_monotonic_clock::instance), guard(clock)
{
  fade_clock = clock->now();
  guard.start_watchdog();
}

zel_statelist::~zel_statelist()
{
  // The watchdog looks at the engines, and the reader charges their budgets: both end before
  // they go.
  guard.stop_watchdog();
  for (auto& record : states) end_read(*record);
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
  for (auto& record : states) destroy_engine(*record);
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

void zel_statelist::end_read(state_info& record)
{
  reader.cancel(record.read);
  record.read.reset();
}

void zel_statelist::destroy_engine(state_info& record)
{
  // A read under way charges the engine's budget: it ends first.
  end_read(record);
  zel_engine* engine = record.engine;
  record.engine = nullptr;
  record.preloading = false;
  if (!engine) return;
  if (engine == current_engine) {
    current_engine = nullptr;
    current_cmd_in = current_cmd_out = nullptr;
  }
  guard.forget(engine);
  engine->stop();
  delete engine;
}

void zel_statelist::start()
{
  // The state shown loads again (the host stopped every state before); one that fails now goes,
  // and the next is brought in.
  for (size_t i = 0; i < states.size(); ++i) {
    if (!current_engine || states[i]->engine != current_engine) continue;
    if (!begin_loading(i, pick_read_wait) && !states.empty() && !current_engine) begin_switch();
    return;
  }
}

void zel_statelist::stop()
{
  for (auto& record : states) {
    // A read under way would load into a stopped engine: it is read again when wanted.
    end_read(*record);
    if (record->engine) record->engine->stop();
    record->need_reload = true;
    record->preloading = false;
  }
  if (current_engine) {
    zel_engine* engine = current_engine;
    run_engine(engine, [engine] {
      engine->unload_state();
      engine->stop();
    });
    guard.released(engine);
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
