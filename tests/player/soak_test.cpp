// A long run of the real plug-in through the stand-in host, built only with AddressSanitizer:
// 20,000 frames with a switch every two seconds of the host's clock, round and round through every
// bundled state the build packed. No sanitizer report, no leak of ours when the plug-in is
// destroyed, no state error (--verbose shows the error replies), and the process's resident
// memory at the end within 10 % of what it was once every state had been shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host_run_support.h"
#include "player_test_support.h"

namespace {

using namespace player_host;

struct memory_sample {
  long frame;
  long kb;
};

std::vector<memory_sample> memory_samples(const std::string& out)
{
  std::vector<memory_sample> samples;
  for (const std::string& line : lines_of(out)) {
    double t = 0;
    long frame = 0, kb = 0;
    if (std::sscanf(line.c_str(), "t=%lf s frame %ld: VmRSS %ld kB", &t, &frame, &kb) == 3)
      samples.push_back({frame, kb});
  }
  return samples;
}

TEST(soak, twenty_thousand_frames_through_every_state_keep_memory_flat_and_leak_nothing)
{
  const std::vector<std::string> bundled = bundled_state_files();
  ASSERT_FALSE(bundled.empty()) << "no packed states in " << bundled_resources;
  const size_t n = bundled.size();

  // Host time is virtual (frame i at i / 30 s), so the run takes what the frames cost. A `next`
  // every two seconds: the player's fade runs on the real clock and ignores a request while a
  // switch lasts, which a quick frame rate can reach within two seconds of host time; `next`
  // then still goes on from the state shown, so every state comes in turn whatever is ignored.
  const long frames = 20000;
  const double fps = 30.0, every = 2.0;
  std::string actions;
  for (long k = 0; k * every < frames / fps; ++k) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%.2f:next", actions.empty() ? "" : ",", k * every + 0.05);
    actions += item;
  }
  // Freed blocks wait in AddressSanitizer's quarantine (256 MB by default) before they are reused,
  // so resident memory would swing by hundreds of MB with the order of frees; a small quarantine
  // lets it follow the memory in use. The host inherits the setting.
  const char* asan = getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=16").c_str(), 1);
  const std::string out = player_test::temp_folder("soak");
  const long memory_every = static_cast<long>(std::lround(every * fps));
  run_result result = run_host(ZEL_TEST_ADDON, {"--addon-path", ZEL_PLAYER_BUILD_DIR, "--frames", std::to_string(frames),
                                                "--size", "320x240", "--every", "0", "--memory-every",
                                                std::to_string(memory_every), "--actions", actions, "--out", out,
                                                "--verbose"});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  ASSERT_NE(result.out.find("rendered " + std::to_string(frames) + " frames"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("left a GL error"), std::string::npos) << result.out;
  for (const std::string& line : state_error_lines(result.err)) ADD_FAILURE() << line;
  std::printf("%s\n", result.out.substr(result.out.find("rendered ")).c_str());

  // The first full cycle ends at the frame by which every state has been shown.
  std::set<long> seen;
  long cycle_end = -1;
  for (const preset_change& change : preset_changes(result.out)) {
    if (change.preset >= 0 && change.preset < static_cast<long>(n)) seen.insert(change.preset);
    if (seen.size() == n) {
      cycle_end = change.frame + memory_every;  // the last state shown for its two seconds too
      break;
    }
  }
  ASSERT_GE(cycle_end, 0) << "not every state was shown:\n" << result.out;
  const std::vector<memory_sample> samples = memory_samples(result.out);
  ASSERT_FALSE(samples.empty()) << result.out;
  const memory_sample* after_cycle = nullptr;
  for (const memory_sample& s : samples)
    if (s.frame >= cycle_end) {
      after_cycle = &s;
      break;
    }
  ASSERT_NE(after_cycle, nullptr) << "the run ended before a full cycle was over";
  const memory_sample& last = samples.back();
  ASSERT_GT(last.frame, after_cycle->frame);
  long low = after_cycle->kb, high = after_cycle->kb;
  for (const memory_sample& s : samples)
    if (s.frame >= after_cycle->frame) {
      low = std::min(low, s.kb);
      high = std::max(high, s.kb);
    }
  std::printf("resident memory: %ld kB at frame %ld (after the first cycle), %ld kB at frame %ld (between: %ld to "
              "%ld kB)\n",
              after_cycle->kb, after_cycle->frame, last.kb, last.frame, low, high);
  EXPECT_LE(std::abs(static_cast<double>(last.kb - after_cycle->kb)), 0.10 * static_cast<double>(after_cycle->kb))
      << "resident memory went from " << after_cycle->kb << " kB at frame " << after_cycle->frame << " to " << last.kb
      << " kB at frame " << last.frame;
}

}  // namespace
