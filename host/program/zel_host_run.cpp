#include "zel_host_run.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zel_host_addon.h"
#include "zel_host_audio.h"
#include "zel_host_image.h"
#include "zel_host_window.h"

namespace {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void complain(const std::string& line) {
  std::fprintf(stderr, "zelu_host: %s\n", line.c_str());
  std::fflush(stderr);
}

double monotonic_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleep_until(double when) {
  double now = monotonic_seconds();
  if (when <= now) return;
  double wait = when - now;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(wait);
  ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool make_folders(const std::string& path, std::string& error) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    pos = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot create the folder " + partial + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the output folder " + path + " is not a folder";
    return false;
  }
  return true;
}

std::string absolute_or_given(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

std::string folder_of(const std::string& file) {
  std::string full = absolute_or_given(file);
  size_t slash = full.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return full.substr(0, slash);
}

std::string action_name(const zel_host_action_event& a) {
  switch (a.code) {
    case ZEL_ACTION_NEXT_PRESET:
      return "next";
    case ZEL_ACTION_PREV_PRESET:
      return "previous";
    case ZEL_ACTION_LOAD_PRESET:
      return a.has_param ? "preset " + std::to_string(a.param) : "load preset, no parameter";
    case ZEL_ACTION_TOGGLE_RANDOMIZER:
      return "randomizer";
    default:
      return "code " + std::to_string(a.code);
  }
}

// What a preset index stands for. An index outside the list means that no state of the list is
// shown: the add-on keeps a state that failed to load in its preset list but cannot show it.
std::string preset_label(int64_t preset, const std::vector<std::string>& presets) {
  if (preset >= 0 && preset < static_cast<int64_t>(presets.size())) return presets[static_cast<size_t>(preset)];
  if (presets.empty()) return "no state shown: the add-on lists no presets";
  if (presets.size() == 1) return presets[0] + ": failed to load, not shown";
  return "no state shown: every preset failed to load";
}

// Requests that start a switch, which the add-on ignores while the switch before it lasts.
bool starts_a_switch(const zel_host_action_event& a) {
  return a.code == ZEL_ACTION_NEXT_PRESET || a.code == ZEL_ACTION_PREV_PRESET || a.code == ZEL_ACTION_LOAD_PRESET;
}

std::string frame_file(const std::string& out, int64_t frame) {
  char name[64];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
  return out + "/" + name;
}

// The process's resident memory in kB (the VmRSS line of /proc/self/status); -1 when unknown.
long long resident_kb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) break;
  std::fclose(status);
  return kb;
}

std::string hex(unsigned int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

}  // namespace

int zel_host_run(const zel_host_options& opts, const char* default_library_path) {
  // Everything the add-on may keep a pointer to lives until the process ends.
  static std::string library_path;
  static std::string addon_path;
  static addon_callbacks_handle handle;
  static visualisation_props props;
  static const char host_name[] = "zelu_host";

  library_path = absolute_or_given(opts.library_path.empty() ? std::string(default_library_path) : opts.library_path);
  addon_path = opts.addon_path.empty() ? folder_of(opts.plugin) : absolute_or_given(opts.addon_path);
  if (addon_path.size() + 1 > ZEL_HOST_SETTING_MAX) {
    complain("the add-on folder " + addon_path + " is too long for the host setting (" +
             std::to_string(ZEL_HOST_SETTING_MAX - 1) + " bytes at most)");
    return zel_host_exit_usage;
  }

  // Audio first: a bad file is reported before anything is loaded.
  std::unique_ptr<zel_host_audio_source> audio;
  if (opts.audio.empty()) {
    audio = std::make_unique<zel_host_beat_source>();
  } else {
    std::string error;
    audio = zel_host_open_sound_file(opts.audio, error);
    if (!audio) {
      complain(error);
      return zel_host_exit_audio;
    }
  }

  std::string error;
  if (!make_folders(opts.out, error)) {
    complain(error);
    return zel_host_exit_output;
  }

  // The helper library answers "__addonpath__" from here.
  setenv(ZEL_HOST_ENV_ADDON_PATH, addon_path.c_str(), 1);
  // The plug-in then also prints its states' error replies and its log lines on standard error.
  if (opts.verbose) setenv("ZELU_VERBOSE", "1", 1);

  zel_host_window window;
  if (!window.open(opts.width, opts.height, error)) {
    complain(error);
    return zel_host_exit_display;
  }
  say("GL: " + window.renderer() + ", " + window.version());

  zel_host_addon addon;
  if (!zel_host_load_addon(opts.plugin, addon, error)) {
    complain(error);
    return zel_host_exit_addon;
  }
  std::string warning;
  if (!zel_host_fill_table(addon, error, warning)) {
    complain(error);
    zel_host_unload_addon(addon);
    return zel_host_exit_addon;
  }
  if (!warning.empty()) complain("warning: " + warning);

  std::memset(&handle, 0, sizeof handle);
  handle.library_path = library_path.c_str();
  handle.host_magic = ZEL_HOST_HANDLE_MAGIC;
  handle.host_private = nullptr;
  std::memset(&props, 0, sizeof props);
  props.device = nullptr;
  props.x = 0;
  props.y = 0;
  props.width = opts.width;
  props.height = opts.height;
  props.pixel_ratio = 1.0f;
  props.name = host_name;

  say("add-on: " + opts.plugin);
  say("host library path: " + library_path);
  say("add-on path (__addonpath__): " + addon_path);
  int32_t status = addon.create(&handle, &props);
  if (status != ZEL_ADDON_STATUS_OK) {
    complain("ADDON_Create returned " + std::to_string(status) + " (" + std::to_string(ZEL_ADDON_STATUS_OK) +
             " means running); giving up");
    if (!opts.keep_loaded) zel_host_unload_addon(addon);
    return zel_host_exit_create;
  }
  say("ADDON_Create returned 3; ADDON_GetStatus " + std::to_string(addon.get_status()) + ", ADDON_HasSettings " +
      (addon.has_settings() ? "true" : "false"));

  visualisation_info info;
  info.wants_spectrum = -1;
  info.sync_delay = -1;
  addon.table.GetInfo(&info);
  say("GetInfo: " + std::to_string(info.wants_spectrum) + ", " + std::to_string(info.sync_delay));
  char** sub_modules = nullptr;
  unsigned int sub_count = addon.table.GetSubModules(&sub_modules);
  if (sub_count) say("GetSubModules returned " + std::to_string(sub_count) + " (not used)");
  if (addon.table.IsLocked()) say("IsLocked: true");

  const int rate = audio->sample_rate();
  addon.table.Start(1, rate, 32, audio->name().c_str());
  say("audio: " + audio->name() + ", " + std::to_string(rate) + " Hz mono, blocks of " + std::to_string(opts.block));

  std::string problem;
  std::vector<std::string> presets = zel_host_take_presets(addon.table.GetPresets, problem);
  if (!problem.empty()) complain("warning: " + problem);
  {
    std::string list;
    for (size_t i = 0; i < presets.size() && i < 64; i++) list += (i ? ", " : "") + std::to_string(i) + " " + presets[i];
    if (presets.size() > 64) list += ", ...";
    say("presets (" + std::to_string(presets.size()) + "): " + list);
  }

  const bool wants_spectrum = info.wants_spectrum != 0;
  const size_t block = static_cast<size_t>(opts.block);
  std::vector<float> wave(block), spectrum(block / 2);
  int64_t next_block = 0;
  size_t next_action = 0;
  const int64_t thumb_step = std::max<int64_t>(1, std::llround(opts.fps / 5.0));
  zel_host_contact_sheet sheet(opts.width, opts.height);
  int64_t frames_written = 0, first_written = -1, last_written = -1;
  int64_t frames_with_gl_error = 0, first_gl_error_frame = -1;
  unsigned int first_gl_error = 0;
  int64_t last_preset = -1;
  // A preset change may start the add-on's cross-fade from the state before, which runs on the
  // real clock: the contact sheet takes a state's frames once that much real time has passed
  // since the change, measured from the start of the frame before (the first state is shown alone).
  // Until then frames are paced to the clock from the change on, so that the fade takes no more of
  // the run than it does on a screen: frames rendered faster than real time would otherwise pass
  // over a state's whole share while the state before still fades out. Only when that share is
  // shown: frames are written, or the sheet has no frame of the state shown alone yet (a run that
  // writes no frame and comes back to states already on the sheet does not wait).
  const double fade_seconds = zel_host_contact_sheet::fade_seconds;
  double change_time = 0.0, change_t = 0.0, previous_frame_start = 0.0, first_frame_t = 0.0, previous_t = -1.0;
  bool fading = false, pacing = false;
  bool held_by_fade = false;  // the actions due wait for a cross-fade to end
  int64_t changes = 0, paced_changes = 0;
  bool output_failed = false;
  bool audio_end_told = false;
  const double start = monotonic_seconds();
  int64_t frame = 0;

  for (; frame < opts.frames; frame++) {
    const double frame_start = monotonic_seconds();
    const double t = opts.realtime ? frame_start - start : static_cast<double>(frame) / opts.fps;
    // A real-time run of so many seconds lasts that long, however few frames fit in it (audio
    // played along with it would have ended).
    if (opts.realtime && opts.seconds > 0.0 && frame > 0 && t >= opts.seconds) break;
    const std::string when = "t=" + zel_host_format_fixed(t, 3) + " s frame " + std::to_string(frame);
    if (frame == 0) first_frame_t = t;

    // Actions due by now, in schedule order. The add-on's first frame loads its states and picks
    // the one it starts on, and before it there is nothing a request could switch from: actions
    // due then are kept for the next frame. In a real-time run a request that would start a
    // switch while the cross-fade of the change before it may still run is held (with the
    // actions after it) until the fade is over and the state shown has been sampled alone, and
    // such requests go one a frame: the add-on would ignore them, and the state switched to would
    // get no frame of its own on the contact sheet. A run on virtual time sends every action at
    // its frame, so that runs repeat.
    while (frame > 0 && next_action < opts.actions.size() && opts.actions[next_action].time <= t) {
      const zel_host_action_event& a = opts.actions[next_action];
      if (opts.realtime && fading && starts_a_switch(a)) {
        held_by_fade = true;
        break;
      }
      next_action++;
      int32_t param = a.param;
      bool result = addon.table.OnAction(a.code, a.has_param ? &param : nullptr);
      const bool kept = frame == 1 && a.time <= first_frame_t;
      const bool waited = !kept && a.time <= previous_t;  // due by the frame before
      const std::string due = " (due at t=" + zel_host_format_fixed(a.time, 3) + " s, ";
      say(when + ": OnAction(" + std::to_string(a.code) + ", " + action_name(a) + ") -> " + (result ? "true" : "false") +
          (kept     ? due + "kept until the add-on's first frame had run)"
           : !waited ? std::string()
           : held_by_fade ? due + "held until the cross-fade before it was over)"
                          : due + "held a frame behind the request before it)"));
      // The switch it may start shows in GetPreset after this frame's Render.
      if (opts.realtime && starts_a_switch(a)) break;
    }
    if (next_action == opts.actions.size() || opts.actions[next_action].time > t) held_by_fade = false;

    previous_t = t;

    // Audio up to now: every block that has started by this frame's time. A real-time run that
    // fell far behind drops the oldest blocks instead of flooding the add-on.
    const int64_t now_sample = static_cast<int64_t>(std::floor(t * rate));
    int64_t due = now_sample / static_cast<int64_t>(block) + 1 - next_block;
    const int64_t max_blocks_per_frame = 64;
    while (due > max_blocks_per_frame) {
      audio->read(wave.data(), block);
      next_block++;
      due--;
    }
    for (; due > 0; due--) {
      audio->read(wave.data(), block);
      next_block++;
      if (wants_spectrum) {
        zel_host_spectrum(wave.data(), block, spectrum.data());
        addon.table.AudioData(wave.data(), static_cast<int32_t>(block), spectrum.data(),
                              static_cast<int32_t>(spectrum.size()));
      } else {
        addon.table.AudioData(wave.data(), static_cast<int32_t>(block), nullptr, 0);
      }
    }
    if (audio->finished() && !audio_end_told) {
      say(when + ": end of the audio; silence from here on");
      audio_end_told = true;
    }

    window.pump_events();
    window.take_gl_error();  // nothing of the host's own may be blamed on the add-on
    addon.table.Render();
    unsigned int gl_error = window.take_gl_error();
    if (gl_error) {
      if (!frames_with_gl_error) {
        first_gl_error = gl_error;
        first_gl_error_frame = frame;
      }
      frames_with_gl_error++;
    }

    const int64_t preset = addon.table.GetPreset();
    if (preset != last_preset) {
      say(when + ": preset " + std::to_string(preset) + " (" + preset_label(preset, presets) + ")");
      fading = last_preset != -1;
      pacing = fading && ((!output_failed && opts.every > 0) || sheet.wants_settled_frame(preset));
      if (fading) changes++;
      if (pacing) paced_changes++;
      change_time = monotonic_seconds();
      change_t = t;
      last_preset = preset;
    }
    if (fading && frame > 0 && previous_frame_start >= change_time + fade_seconds) fading = pacing = false;
    previous_frame_start = frame_start;

    const bool write_frame = !output_failed && opts.every > 0 && frame % opts.every == 0;
    // The first frame of a state shown alone is taken at once: its share may end soon after.
    const bool sample = (frame % thumb_step == 0 || (!fading && sheet.wants_settled_frame(preset))) &&
                        sheet.next_sample_kept(preset, !fading);
    if (write_frame || sample) {
      zel_host_image image;
      if (!window.read_back(image)) {
        complain("cannot read the frame back from GL (frame " + std::to_string(frame) + ")");
      } else {
        if (write_frame) {
          std::string path = frame_file(opts.out, frame);
          if (zel_host_write_png(path, image, error)) {
            frames_written++;
            if (first_written < 0) first_written = frame;
            last_written = frame;
          } else {
            complain(error);
            output_failed = true;
          }
        }
        if (sample) {
          sheet.add(preset, image);
          sheet.set_label(preset, preset_label(preset, presets));
        }
      }
    }
    window.swap();
    if (opts.memory_every > 0 && frame % opts.memory_every == 0) {
      const long long kb = resident_kb();
      say(when + ": VmRSS " + (kb >= 0 ? std::to_string(kb) + " kB" : std::string("unknown")));
    }
    if (output_failed) {
      frame++;
      break;
    }
    if (opts.realtime)
      sleep_until(start + static_cast<double>(frame + 1) / opts.fps);
    else if (pacing)
      sleep_until(change_time + static_cast<double>(frame + 1) / opts.fps - change_t);
  }

  if (next_action < opts.actions.size())
    say(std::to_string(opts.actions.size() - next_action) + " action(s) fell after the end of the run and were not sent");

  std::vector<std::string> end_presets = zel_host_take_presets(addon.table.GetPresets, problem);
  if (!problem.empty()) complain("warning: " + problem);
  if (end_presets != presets) say("note: the preset list changed during the run");
  addon.stop();
  addon.destroy();
  if (!opts.keep_loaded) zel_host_unload_addon(addon);

  if (frames_with_gl_error)
    say("note: the add-on left a GL error after " + std::to_string(frames_with_gl_error) + " of " +
        std::to_string(frame) + " frames (first " + hex(first_gl_error) + " at frame " +
        std::to_string(first_gl_error_frame) + ")");

  const std::string sheet_path = opts.out + "/contact-sheet.png";
  zel_host_image composed = sheet.compose();
  if (!zel_host_write_png(sheet_path, composed, error)) {
    complain(error);
    output_failed = true;
  }
  const double took = monotonic_seconds() - start;
  say("rendered " + std::to_string(frame) + " frames in " + zel_host_format_fixed(took, 1) + " s");
  if (changes)
    say("paced to the clock after " + std::to_string(paced_changes) + " of " + std::to_string(changes) +
        " preset change(s)");
  if (frames_written)
    say("frames: " + std::to_string(frames_written) + " PNG files in " + opts.out + " (" +
        frame_file(opts.out, first_written).substr(opts.out.size() + 1) + " to " +
        frame_file(opts.out, last_written).substr(opts.out.size() + 1) + ")");
  else
    say("frames: none written");
  if (!output_failed)
    say("contact sheet: " + sheet_path + " (" + std::to_string(composed.width) + "x" + std::to_string(composed.height) +
        ", " + std::to_string(sheet.rows()) + " state(s))");
  if (sheet.states_dropped())
    say("note: " + std::to_string(sheet.states_dropped()) + " state(s) beyond the first " +
        std::to_string(zel_host_contact_sheet::max_rows) + " are not on the contact sheet");
  return output_failed ? zel_host_exit_output : zel_host_exit_ok;
}
