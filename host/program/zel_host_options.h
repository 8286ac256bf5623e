// Command line of the stand-in host program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One scheduled OnAction call.
struct zel_host_action_event {
  double time = 0.0;     // seconds from the start of the run
  int64_t code = 0;      // action code
  bool has_param = false;
  int32_t param = 0;     // the int32 the parameter points to (load preset)
  std::string text;      // as written on the command line, for messages
};

struct zel_host_options {
  std::string plugin;
  int64_t frames = 0;             // number of frames to render (from --frames or --seconds)
  double seconds = 0.0;           // --seconds given: a real-time run also ends when they are over
  double fps = 30.0;
  bool realtime = false;
  int width = 1280;
  int height = 720;
  std::string audio;              // empty: the synthesised beat
  int block = 512;                // wave values per AudioData call
  std::string out = "zelu-host-out";
  int64_t every = -1;             // write every Nth frame; -1: once a second; 0: none
  std::vector<zel_host_action_event> actions;  // sorted by time, stable
  std::string addon_path;         // empty: the plug-in's folder
  std::string library_path;       // empty: the built-in default
  bool keep_loaded = false;       // do not dlclose the plug-in at the end
  bool verbose = false;           // the plug-in reports its states' errors (ZELU_VERBOSE=1)
  int64_t memory_every = 0;       // print the resident memory every Nth frame; 0: never
  bool audio_length = false;      // only print how long the --audio file lasts
  bool help = false;
};

// Limits of the accepted values (a run must fit in memory and in a GL viewport).
constexpr int zel_host_max_size = 8192;
constexpr int64_t zel_host_max_frames = 10000000;
constexpr double zel_host_max_fps = 1000.0;

// Parses argv into opts. Returns false with a one-line reason in error.
bool zel_host_parse_options(int argc, const char* const* argv, zel_host_options& opts, std::string& error);

// "WxH" with 1 <= W, H <= zel_host_max_size.
bool zel_host_parse_size(const std::string& text, int& width, int& height, std::string& error);

// "t:action,..." where action is next, previous (prev), random (randomizer), preset=N or code=N.
// The result is sorted by time; actions of equal time keep their order.
bool zel_host_parse_actions(const std::string& text, std::vector<zel_host_action_event>& out, std::string& error);

// Numbers in the C locale, whatever the process locale is.
bool zel_host_parse_double(const std::string& text, double& value);
bool zel_host_parse_int64(const std::string& text, int64_t& value);
std::string zel_host_format_fixed(double value, int decimals);

const char* zel_host_usage();
