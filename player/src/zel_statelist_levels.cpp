// Per-state speed and fx level (with the fx-level files in the home folder) and the hand-over of
// the host's audio to the engine that is shown.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/zel_string_helper.h"
#include "zel_statelist.h"

namespace {

constexpr float speed_max = 16.0f;
constexpr float fx_level_min = 0.1f;
constexpr float fx_level_max = 16.0f;

zel_string home_fx_folder()
{
  const char* home = std::getenv("HOME");
  zel_string folder(home && *home ? home : "");
  folder += "/.zelu_player";
  return folder;
}

void make_folder_once(const zel_string& folder)
{
  if (access(folder.zero_add(), F_OK) != 0) mkdir(folder.zero_add(), 0700);
}

// Copies at most max values and zero-fills the rest up to pad, so no tail of an earlier block
// stays behind a shorter one; slots from pad on keep what they hold. The used count only grows:
// consumers that draw as many samples as the array holds see a steady count. A block without
// values (null pointer, count not positive) leaves values and count alone. The storage is made
// at its full size once, so no block after the first allocates.
void copy_block(zel_engine_float_array& target, const float* values, int count, int max, int pad)
{
  const int n = (!values || count <= 0) ? 0 : (count < max ? count : max);
  if (n == 0) return;
  const int filled = n < pad ? pad : n;
  zel_avector<float>& array = target.array;
  const uint64_t used = array.used;
  if (array.allocated < static_cast<uint64_t>(max)) array.allocate(static_cast<uint64_t>(max - 1));
  std::memcpy(array.elements, values, static_cast<size_t>(n) * sizeof(float));
  for (int i = n; i < filled; ++i) array.elements[i] = 0.0f;
  array.used = used > static_cast<uint64_t>(filled) ? used : static_cast<uint64_t>(filled);
}

}  // namespace

zel_string zel_fx_name(const zel_string& relative_name, const zel_string& state_folder)
{
  zel_string name = relative_name;
  // Records listed from an added folder keep that folder's separator in front.
  size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  zel_string folder_prefix = state_folder + "/";
  const size_t p = folder_prefix.size();
  if (name.size() - start > p) {
    bool match = true;
    for (size_t i = 0; i < p && match; ++i) match = name[start + i] == folder_prefix[i];
    if (match) start += p;
  }
  zel_string result;
  for (size_t i = start; i < name.size(); ++i) {
    const char c = name[i];
    result.push_back(c == '/' ? '_' : c);
  }
  return result;
}

zel_string zel_statelist::fx_level_file(const state_info& record) const
{
  zel_string name = zel_fx_name(record.relative_name, state_folder);
  // A record without a name of its own falls back to its whole file name, never to a file that
  // every such record would share.
  if (name.size() == 0) name = zel_fx_name(record.state_name, state_folder);
  return fx_level_folder + "/" + name + "_fx_level";
}

float zel_statelist::get_speed()
{
  state_info* record = selected_record();
  return record ? record->speed : 1.0f;
}

// Steps go to the selected state's engine: during a switch that is the incoming state, whose
// record the step changes.
void zel_statelist::inc_speed()
{
  state_info* record = selected_record();
  if (!record) return;
  float speed = record->speed * 1.04f;
  if (speed > speed_max) speed = speed_max;
  record->speed = speed;
  if (record->engine) record->engine->set_speed(speed);
}

void zel_statelist::dec_speed()
{
  state_info* record = selected_record();
  if (!record) return;
  float speed = record->speed * 0.96f;
  if (speed < 0.0f) speed = 0.0f;
  record->speed = speed;
  if (record->engine) record->engine->set_speed(speed);
}

float zel_statelist::get_fx_level()
{
  state_info* record = selected_record();
  return record ? record->fx_level : 1.0f;
}

void zel_statelist::write_fx_level(const state_info& record)
{
  const zel_string path = fx_level_file(record);
  FILE* file = std::fopen(path.zero_add(), "w");
  if (!file) return;
  const zel_string text = zel_string_helper::fixed(static_cast<double>(record.fx_level), 6);
  std::fputs(text.zero_add(), file);
  std::fclose(file);
}

void zel_statelist::inc_amp()
{
  state_info* record = selected_record();
  if (!record) return;
  float level = record->fx_level + 0.05f;
  if (level > fx_level_max) level = fx_level_max;
  record->fx_level = level;
  write_fx_level(*record);
  if (record->engine) record->engine->set_amp(level);
}

void zel_statelist::dec_amp()
{
  state_info* record = selected_record();
  if (!record) return;
  float level = record->fx_level - 0.05f;
  if (level < fx_level_min) level = fx_level_min;
  record->fx_level = level;
  write_fx_level(*record);
  if (record->engine) record->engine->set_amp(level);
}

void zel_statelist::set_sound_wave(const float* values, int count)
{
  if (!current_engine) return;
  copy_block(sound_wave, values, count, max_audio_values, min_audio_values);
  current_engine->set_float_array_param(0, &sound_wave);
}

void zel_statelist::set_sound_freq(const float* values, int count)
{
  if (!current_engine) return;
  copy_block(sound_freq, values, count, max_audio_values, min_audio_values);
  current_engine->set_float_array_param(1, &sound_freq);
}

void zel_statelist::load_fx_levels_from_user()
{
  fx_level_folder = home_fx_folder();
  make_folder_once(fx_level_folder);
  for (auto& record : states) {
    const zel_string path = fx_level_file(*record);
    struct stat st;
    if (stat(path.zero_add(), &st) != 0) {
      FILE* file = std::fopen(path.zero_add(), "w");
      if (file) {
        std::fputs("1.0", file);
        std::fclose(file);
      }
      record->fx_level = 1.0f;
      continue;
    }
    FILE* file = std::fopen(path.zero_add(), "r");
    if (!file) continue;
    char line[256];
    std::memset(line, 0, sizeof line);
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (got) record->fx_level = static_cast<float>(zel_string_helper::s2d(zel_string(line)));
  }
}

void zel_statelist::save_fx_levels_from_user()
{
  // The same walk: missing files get "1.0", existing ones are read into the records.
  load_fx_levels_from_user();
}
