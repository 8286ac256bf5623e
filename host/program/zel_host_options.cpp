/*
 * Turns the command line into a zel_host_options, using the number, size and action parsers that
 * come first. zel_host_parse_options reads the arguments left to right into a local copy, then
 * checks how they combine and derives the frame count. The caller's options are assigned only on
 * success, and the other public parsers leave their results alone on failure in the same way.
 * Numbers go through from_chars and to_chars, which ignore the locale, so a decimal point is read
 * and written the same on every system.
 */
#include "zel_host_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "zel_host_api.h"

bool zel_host_parse_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars does not accept a leading plus, so it is skipped here. A lone "+" leaves an empty
  // range, which from_chars rejects.
  if (*begin == '+') begin++;
  double v = 0.0;
  auto result = std::from_chars(begin, end, v, std::chars_format::fixed);
  // The whole text must be used up: in fixed format "1e3" stops at the e and fails. from_chars
  // does accept "inf" and "nan", hence the isfinite test.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool zel_host_parse_int64(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') begin++;
  int64_t v = 0;
  auto result = std::from_chars(begin, end, v, 10);
  // Trailing characters ("12x") and values beyond 64 bits are both refused, and value keeps what
  // it had.
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = v;
  return true;
}

std::string zel_host_format_fixed(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A value too long for the buffer, such as 1e100 with its 101 digits, gives "?".
  if (result.ec != std::errc()) return "?";
  // to_chars writes no terminating zero, so the string is built from the two pointers.
  return std::string(buffer, result.ptr);
}

bool zel_host_parse_size(const std::string& text, int& width, int& height, std::string& error) {
  size_t x = text.find('x');
  int64_t w = 0, h = 0;
  // The npos test has to come first, as npos + 1 would wrap to 0. The plus signs, which the number
  // parser lets through, are refused last, when both halves are known to be non-empty. "1x2x3"
  // fails because "2x3" is not a number.
  if (x == std::string::npos || !zel_host_parse_int64(text.substr(0, x), w) ||
      !zel_host_parse_int64(text.substr(x + 1), h) || text[0] == '+' || text[x + 1] == '+') {
    error = "size \"" + text + "\" is not of the form WIDTHxHEIGHT";
    return false;
  }
  // The range is checked in 64 bits before the casts, so a huge number cannot be cut down to a
  // valid size.
  if (w < 1 || h < 1 || w > zel_host_max_size || h > zel_host_max_size) {
    error = "size \"" + text + "\": width and height must be between 1 and " + std::to_string(zel_host_max_size);
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

namespace {

bool parse_one_action(const std::string& item, zel_host_action_event& event, std::string& error) {
  // The first colon splits the item: "2.5:preset=3" becomes time 2.5, the load-preset code and
  // parameter 3.
  size_t colon = item.find(':');
  if (colon == std::string::npos) {
    error = "action \"" + item + "\" is not of the form TIME:ACTION";
    return false;
  }
  std::string time_text = item.substr(0, colon);
  std::string action = item.substr(colon + 1);
  double t = 0.0;
  if (!zel_host_parse_double(time_text, t) || t < 0.0 || t > 1e9) {
    error = "action \"" + item + "\": the time must be a number of seconds >= 0";
    return false;
  }
  event = zel_host_action_event();
  event.time = t;
  event.text = item;
  if (action == "next") {
    event.code = ZEL_ACTION_NEXT_PRESET;
  } else if (action == "previous" || action == "prev") {
    event.code = ZEL_ACTION_PREV_PRESET;
  } else if (action == "random" || action == "randomizer") {
    // 7 is the length of "preset="; a shorter action compares as different, without an exception.
    event.code = ZEL_ACTION_TOGGLE_RANDOMIZER;
  } else if (action.compare(0, 7, "preset=") == 0) {
    int64_t index = 0;
    // Negative indices pass as long as they fit 32 bits; the check precedes the cast to int32_t,
    // so no index is truncated.
    if (!zel_host_parse_int64(action.substr(7), index) || index < INT32_MIN || index > INT32_MAX) {
      error = "action \"" + item + "\": preset=N needs a 32-bit integer index";
      return false;
    }
    event.code = ZEL_ACTION_LOAD_PRESET;
    event.has_param = true;
    event.param = static_cast<int32_t>(index);
  } else if (action.compare(0, 5, "code=") == 0) {
    int64_t code = 0;
    if (!zel_host_parse_int64(action.substr(5), code)) {
      error = "action \"" + item + "\": code=N needs an integer action code";
      return false;
    }
    event.code = code;  // sent with a null parameter
  } else {
    error = "action \"" + item + "\": unknown action (next, previous, random, preset=N, code=N)";
    return false;
  }
  return true;
}

}  // namespace

bool zel_host_parse_actions(const std::string& text, std::vector<zel_host_action_event>& out, std::string& error) {
  std::vector<zel_host_action_event> events;
  size_t start = 0;
  // With <=, a trailing comma yields one more, empty item, so "1:next," is an error. A wholly
  // empty text goes through once and gives an empty list.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    if (item.empty()) {
      if (!text.empty()) {
        error = "empty item in the action list \"" + text + "\"";
        return false;
      }
    } else {
      zel_host_action_event event;
      if (!parse_one_action(item, event, error)) return false;
      events.push_back(event);
    }
    start = comma + 1;
  }
  // The stable sort keeps the typed order of actions with equal times: "2:next,1:random,2:prev"
  // runs as random, next, prev.
  std::stable_sort(events.begin(), events.end(),
                   [](const zel_host_action_event& a, const zel_host_action_event& b) { return a.time < b.time; });
  out = std::move(events);
  return true;
}

// Returns static text the caller must not free. The defaults, limits and exit codes are written
// out by hand, so a change to the parser has to be repeated here.
const char* zel_host_usage() {
  return "usage: zelu_host --plugin FILE [options]\n"
         "Loads a visualisation add-on, gives it a GL window, feeds it audio and actions, and writes\n"
         "its frames as PNG files plus one contact sheet.\n"
         "  --plugin FILE        the add-on (shared library) to load\n"
         "  --frames N           frames to render (default: 10 seconds' worth)\n"
         "  --seconds S          seconds to render, at --fps frames a second\n"
         "  --fps F              frame rate of the run (default 30)\n"
         "  --realtime           frame times from the clock instead of a fixed virtual step\n"
         "  --size WxH           viewport and window size (default 1280x720)\n"
         "  --audio FILE         WAV, Ogg, FLAC... through libsndfile (default: a synthesised 120 BPM beat)\n"
         "  --block N            wave values per AudioData call, a power of two, 64..4096 (default 512)\n"
         "  --out DIR            where frames and the contact sheet go (default zelu-host-out)\n"
         "  --every N            write every Nth frame as a PNG file (default: one a second; 0: none)\n"
         "  --actions LIST       \"t:action,...\", t in seconds; action: next, previous, random,\n"
         "                       preset=N (load preset N), code=N (raw action code, null parameter)\n"
         "  --addon-path DIR     the add-on's folder, as the host setting __addonpath__\n"
         "                       (default: the folder of --plugin)\n"
         "  --library-path DIR   the host library folder passed to the add-on (holds\n"
         "                       library.ymra.addon/); default: the build's stand-in helper,\n"
         "                       or once installed the one installed with this program\n"
         "  --keep-loaded        do not unload the add-on at the end\n"
         "  --memory-every N     print the process's resident memory (VmRSS) every Nth frame\n"
         "  --verbose            the add-on also reports its states' error replies and log lines\n"
         "                       on standard error (sets ZELU_VERBOSE=1)\n"
         "  --audio-length       print how many seconds the --audio file lasts and exit\n"
         "                       (no --plugin needed)\n"
         "  --help               this text\n"
         "Exit codes: 0 done, 1 output not written, 2 bad command line, 3 add-on not loadable or\n"
         "incomplete, 4 ADDON_Create failed, 5 no display or GL context, 6 audio file not readable.\n";
}

// Returns true with opts filled, or false with a message in error and opts unchanged. When an
// option is repeated, the last one wins.
bool zel_host_parse_options(int argc, const char* const* argv, zel_host_options& opts, std::string& error) {
  zel_host_options o;
  bool have_frames = false, have_seconds = false;
  // Stays in force when neither --frames nor --seconds is given; at 30 frames a second it makes
  // 300 frames.
  double seconds = 10.0;
  int64_t frames = 0;
  for (int i = 1; i < argc; i++) {
    // A null entry is read as an empty argument and then refused as unknown.
    std::string arg = argv[i] ? argv[i] : "";
    std::string value;
    bool has_inline = false;
    if (arg.compare(0, 2, "--") == 0) {
      // Only the first '=' splits, so "--actions=1:preset=3" keeps "1:preset=3" whole as its
      // value.
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_inline = true;
      }
    }
    // For options without a value: "--verbose=1" is refused rather than read as "--verbose".
    auto flag = [&](void) {
      if (has_inline) {
        error = "option " + arg + " takes no value";
        return false;
      }
      return true;
    };
    auto need = [&](void) {
      if (has_inline) return true;
      if (i + 1 >= argc || !argv[i + 1]) {
        error = "option " + arg + " needs a value";
        return false;
      }
      // Advancing i consumes the value, so the loop does not take it for an option. The next
      // argument is used whatever it looks like: "--every -1" reaches the range check of --every.
      value = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      if (!flag()) return false;
      o.help = true;
    } else if (arg == "--realtime") {
      if (!flag()) return false;
      o.realtime = true;
    } else if (arg == "--keep-loaded") {
      if (!flag()) return false;
      o.keep_loaded = true;
    } else if (arg == "--verbose") {
      if (!flag()) return false;
      o.verbose = true;
    } else if (arg == "--audio-length") {
      if (!flag()) return false;
      o.audio_length = true;
    } else if (arg == "--plugin") {
      if (!need()) return false;
      // An inline value may be empty ("--plugin="), which need() accepts, so options that take a
      // name test for it themselves.
      if (value.empty()) {
        error = "--plugin needs a file name";
        return false;
      }
      o.plugin = value;
    } else if (arg == "--frames") {
      if (!need()) return false;
      if (!zel_host_parse_int64(value, frames) || frames < 1 || frames > zel_host_max_frames) {
        error = "--frames needs a whole number between 1 and " + std::to_string(zel_host_max_frames);
        return false;
      }
      have_frames = true;
    } else if (arg == "--seconds") {
      if (!need()) return false;
      if (!zel_host_parse_double(value, seconds) || seconds <= 0.0 || seconds > 1e6) {
        error = "--seconds needs a number of seconds above 0";
        return false;
      }
      have_seconds = true;
    } else if (arg == "--fps") {
      if (!need()) return false;
      // Parsing straight into o is fine even for a value then refused, because o is dropped on
      // failure.
      if (!zel_host_parse_double(value, o.fps) || o.fps <= 0.0 || o.fps > zel_host_max_fps) {
        error = "--fps needs a frame rate above 0 and at most 1000";
        return false;
      }
    } else if (arg == "--size") {
      if (!need()) return false;
      if (!zel_host_parse_size(value, o.width, o.height, error)) return false;
    } else if (arg == "--audio") {
      if (!need()) return false;
      if (value.empty()) {
        error = "--audio needs a file name";
        return false;
      }
      o.audio = value;
    } else if (arg == "--block") {
      if (!need()) return false;
      int64_t b = 0;
      // A power of two has a single bit set: 512 & 511 is 0, while 96 & 95 is 64.
      // zel_host_spectrum fills its output only for such lengths.
      if (!zel_host_parse_int64(value, b) || b < 64 || b > ZEL_HOST_AUDIO_MAX_VALUES || (b & (b - 1)) != 0) {
        error = "--block needs a power of two between 64 and " + std::to_string(ZEL_HOST_AUDIO_MAX_VALUES);
        return false;
      }
      o.block = static_cast<int>(b);
    } else if (arg == "--out") {
      if (!need()) return false;
      if (value.empty()) {
        error = "--out needs a folder name";
        return false;
      }
      o.out = value;
    } else if (arg == "--every") {
      if (!need()) return false;
      // 0 is a valid choice meaning no frame files. Negative numbers must be refused, since a
      // negative every marks the option as not given further down.
      if (!zel_host_parse_int64(value, o.every) || o.every < 0 || o.every > zel_host_max_frames) {
        error = "--every needs a whole number >= 0";
        return false;
      }
    } else if (arg == "--memory-every") {
      if (!need()) return false;
      if (!zel_host_parse_int64(value, o.memory_every) || o.memory_every < 1 || o.memory_every > zel_host_max_frames) {
        error = "--memory-every needs a whole number of frames >= 1";
        return false;
      }
    } else if (arg == "--actions") {
      if (!need()) return false;
      // A second --actions replaces the earlier list; the two are not merged.
      if (!zel_host_parse_actions(value, o.actions, error)) return false;
    } else if (arg == "--addon-path") {
      if (!need()) return false;
      if (value.empty() || value.size() + 1 > ZEL_HOST_SETTING_MAX) {
        error = "--addon-path needs a folder name shorter than " + std::to_string(ZEL_HOST_SETTING_MAX) + " bytes";
        return false;
      }
      o.addon_path = value;
    } else if (arg == "--library-path") {
      if (!need()) return false;
      if (value.empty() || value.size() > 4000) {
        error = "--library-path needs a folder name";
        return false;
      }
      o.library_path = value;
    } else {
      error = "unknown argument \"" + arg + "\" (see --help)";
      return false;
    }
  }
  // Help is handled after the loop, so a bad argument elsewhere on the line is still an error, but
  // --plugin is not required.
  if (o.help) {
    opts = o;
    return true;
  }
  // This returns before the --plugin check and the frame count, neither of which is needed to
  // measure a sound file.
  if (o.audio_length) {
    if (o.audio.empty()) {
      error = "--audio-length needs --audio FILE";
      return false;
    }
    opts = o;
    return true;
  }
  if (o.plugin.empty()) {
    error = "no add-on given: --plugin FILE is required";
    return false;
  }
  if (have_frames && have_seconds) {
    error = "give either --frames or --seconds, not both";
    return false;
  }
  if (have_frames) {
    o.frames = frames;
  } else {
    // Computed after the loop because --fps may follow --seconds. 2 seconds at 29.97 is 59.94,
    // rounded to 60 frames. The limits on both options keep the product at 1e9 or less, well
    // within llround's range.
    double f = std::llround(seconds * o.fps);
    if (f > static_cast<double>(zel_host_max_frames)) {
      error = "--seconds at this --fps gives more than " + std::to_string(zel_host_max_frames) + " frames";
      return false;
    }
    // A very short run still renders one frame: 0.01 seconds at 30 frames a second rounds to 0 and
    // is raised to 1.
    o.frames = std::max<int64_t>(1, static_cast<int64_t>(f));
    // o.seconds is set only for an explicit --seconds, so the default length leaves it as it was.
    if (have_seconds) o.seconds = seconds;
  }
  // Without --every, one frame a second is written: every 30th at 30 frames a second. At 0.2 the
  // rounding gives 0, which would mean none, so the minimum is 1.
  if (o.every < 0) o.every = std::max<int64_t>(1, std::llround(o.fps));
  opts = o;
  return true;
}
