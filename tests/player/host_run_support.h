// Shared by the tests that run the plug-in through the stand-in host: the frames it writes, the
// frame measurements of frame_stats.py, the preset changes it prints, and the reading of the
// sanitizer's leak report.
#ifndef ZEL_TESTS_PLAYER_HOST_RUN_SUPPORT_H
#define ZEL_TESTS_PLAYER_HOST_RUN_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zel_host_api.h"

namespace player_host {

using host_test::lines_of;
using host_test::run;
using host_test::run_result;

inline const std::string stats_script = std::string(ZEL_TEST_SOURCE_DIR) + "/frame_stats.py";

inline std::string frame_name(const std::string& out, long frame)
{
  char name[64];
  std::snprintf(name, sizeof name, "/frame-%06ld.png", frame);
  return out + name;
}

inline std::vector<std::string> python(const std::string& mode, const std::vector<std::string>& files)
{
  std::vector<std::string> args = {ZEL_PYTHON, stats_script, mode};
  args.insert(args.end(), files.begin(), files.end());
  run_result r = run(args);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  return lines_of(r.out);
}

// "t=1.234 s frame 56: preset 3 (name)" lines: frame and preset, in order.
struct preset_change {
  double time;
  long frame;
  long preset;
};

inline std::vector<preset_change> preset_changes(const std::string& out)
{
  std::vector<preset_change> changes;
  for (const std::string& line : lines_of(out)) {
    double t = 0;
    long frame = 0, preset = 0;
    char tail[256];
    if (std::sscanf(line.c_str(), "t=%lf s frame %ld: preset %ld %255s", &t, &frame, &preset, tail) == 4)
      changes.push_back({t, frame, preset});
  }
  return changes;
}

// The packed bundled states of this build: every state file (".zel" package or plain ".state"
// script) under the build's resource folder and its sub-folders, as the player walks it (a folder
// holding ".zel_hidden" is left out), relative to that folder and sorted. Whatever states the
// source tree holds, this is what the plug-in shows. (For the tests that know the build folder.)
#ifdef ZEL_PLAYER_BUILD_DIR
inline const std::string bundled_resources = std::string(ZEL_PLAYER_BUILD_DIR) + "/resources";

inline std::vector<std::string> bundled_state_files()
{
  namespace fs = std::filesystem;
  const fs::path root = fs::path(bundled_resources) / "visuals_player";
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory() && fs::exists(it->path() / ".zel_hidden")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".zel" || ext == ".state"))
      files.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A state's preset name as the plug-in gives it: the file name without folder and extension.
inline std::string preset_name_of(const std::string& file)
{
  return std::filesystem::path(file).stem().string();
}

// Copies the build's whole resource folder (states, and whatever files they read) into
// addon/resources, so that a test can add states of its own beside the bundled ones.
inline void copy_bundled_resources(const std::string& addon)
{
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(addon) / "resources");
  fs::copy(bundled_resources, fs::path(addon) / "resources",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}
#endif

// The host's "presets (N): 0 a, 1 b, ..." line as name -> index; empty when it is missing.
inline std::map<std::string, long> preset_indices(const std::string& out)
{
  std::map<std::string, long> indices;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("presets (", 0) != 0) continue;
    const size_t colon = line.find("): ");
    if (colon == std::string::npos) break;
    std::string rest = line.substr(colon + 3);
    size_t at = 0;
    while (at < rest.size()) {
      size_t comma = rest.find(", ", at);
      if (comma == std::string::npos) comma = rest.size();
      const std::string item = rest.substr(at, comma - at);
      const size_t space = item.find(' ');
      if (space != std::string::npos) indices[item.substr(space + 1)] = std::atol(item.c_str());
      at = comma + 2;
    }
    break;
  }
  return indices;
}

// Lines of the plug-in that name a state it could not use: a failed load, a state its guard
// stopped, and (with --verbose) an engine error reply ("zelu: state <file>: error ...").
inline std::vector<std::string> state_error_lines(const std::string& err)
{
  std::vector<std::string> found;
  for (const std::string& line : lines_of(err))
    if (line.rfind("zelu: state ", 0) == 0 &&
        (line.find(": error") != std::string::npos || line.find(" failed to load") != std::string::npos ||
         line.find(" stopped: ") != std::string::npos))
      found.push_back(line);
  return found;
}

// In a sanitizer build the host's leak report is read here rather than turned into its exit
// code. Runs keep the plug-in loaded unless they test its unloading, so that every frame of ours
// in a report is named by its source file. A leak is ours when its allocation stack passes
// through our code (our sources, the plug-in, the host program: a plug-in that was unloaded
// leaves unnamed frames, but the host's frames below them still show). Mesa's GLX vendor library is unloaded when the host
// closes its display, and what it allocated for GLEW's GLX extension query then looks lost, with
// a stack that holds no frame of ours: that one is tolerated. Any other sanitizer report fails.
inline void expect_no_leak_of_ours(const std::string& err)
{
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "ThreadSanitizer",
                             "LeakSanitizer has encountered a fatal error", "Tracer caught signal"})
    EXPECT_EQ(err.find(report), std::string::npos) << err;
  size_t at = 0;
  while ((at = err.find(" leak of ", at)) != std::string::npos) {
    const size_t end = err.find("\n\n", at);
    const std::string block = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const bool ours = block.find(ZEL_SOURCE_ROOT) != std::string::npos || block.find("libzelu.so") != std::string::npos ||
                      block.find("zelu_host") != std::string::npos;
    EXPECT_FALSE(ours) << "a leak of ours:\n" << block;
    at = end == std::string::npos ? err.size() : end;
  }
}

// The stand-in host on `plugin` with these options (and the helper's call log, when given). The
// plug-in stays loaded unless `keep_loaded` is false; the leak report is checked either way.
inline run_result run_host(const std::string& plugin, const std::vector<std::string>& options,
                           const std::string& log = "", bool keep_loaded = true)
{
  std::vector<std::string> args = {ZEL_HOST_PROGRAM, "--plugin", plugin};
  if (keep_loaded) args.push_back("--keep-loaded");
  args.insert(args.end(), options.begin(), options.end());
  std::vector<std::pair<std::string, std::string>> env;
  if (!log.empty()) env.push_back({ZEL_HOST_ENV_HELPER_LOG, log});
  const char* lsan = getenv("LSAN_OPTIONS");
  env.push_back({"LSAN_OPTIONS", std::string(lsan ? lsan : "") + ":exitcode=0"});
  run_result result = run(args, env);
  // Now and then the leak checker's own tracer dies at exit ("Tracer caught signal 11") after
  // every thread but the main one has gone; the check then gave no answer, so it is asked again
  // once. Twice in a row fails the test.
  if (result.err.find("LeakSanitizer has encountered a fatal error") != std::string::npos) {
    if (!log.empty()) unlink(log.c_str());
    result = run(args, env);
  }
  expect_no_leak_of_ours(result.err);
  return result;
}

}  // namespace player_host

#endif
