// What a package entry of many zero bytes costs its opener, each figure beside its reference from
// the same run:
//   BM_decode_whole     open and close of a 256 MiB entry through a zelf without a budget: the
//                       decode that every opener used to pay (the reference)
//   BM_refused_open     the same open through a zelf whose state's memory cannot hold the entry:
//                       refused from the entry's header, before a byte is decoded
//   BM_cancel_wait      a worker opens the entry, the zelf is cancelled once the decode is under
//                       way; counter wait_ms is how long the canceller then waits for the worker
//                       (what stopping a state waits for), full_ms the whole decode
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "zel_zero_payload.h"
#include "zelfst/zelf.h"

namespace {

constexpr uint64_t entry_size = 256u << 20;

// The package, written once to a scratch file.
const std::string& package_path()
{
  static const std::string path = [] {
    char name[] = "/tmp/zelu-entry-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    const std::string bytes =
        "ZELz" + zel_test_packages::archive_record("zeros.png", zel_test_packages::zero_payload(entry_size));
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::atexit([] { unlink(package_path().c_str()); });
    return std::string(name);
  }();
  return path;
}

double ms_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_decode_whole(benchmark::State& state)
{
  zelf fs;
  fs.archive_load(package_path().c_str(), true);
  for (auto _ : state) {
    zelf_handle* h = fs.f_open("zeros.png", "rb");
    if (!h) return state.SkipWithError("the entry did not open");
    fs.f_close(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry_size));
}
BENCHMARK(BM_decode_whole)->Unit(benchmark::kMillisecond);

void BM_refused_open(benchmark::State& state)
{
  zel_state_budget budget;
  budget.take(zel_limits::state_memory_bytes.value - entry_size + 1);
  zelf fs;
  fs.archive_load(package_path().c_str(), true);
  fs.set_budget(&budget);
  // Each refusal writes its log line too.
  for (auto _ : state) {
    zelf_handle* h = fs.f_open("zeros.png", "rb");
    if (h) return state.SkipWithError("the entry was not refused");
  }
}
BENCHMARK(BM_refused_open)->Unit(benchmark::kMicrosecond);

void BM_cancel_wait(benchmark::State& state)
{
  zel_state_budget budget;
  zelf fs;
  fs.archive_load(package_path().c_str(), true);
  fs.set_budget(&budget);
  double waited = 0, full = 0;
  for (auto _ : state) {
    fs.set_cancelled(false);
    const auto started = std::chrono::steady_clock::now();
    zelf_handle* h = fs.f_open("zeros.png", "rb");
    full += ms_since(started);
    fs.f_close(h);

    std::atomic<bool> done{false};
    std::thread worker([&] {
      fs.f_close(fs.f_open("zeros.png", "rb"));
      done = true;
    });
    while (budget.bytes_used() == 0 && !done) std::this_thread::yield();
    // A little way into the decode, as a state is stopped while its pictures load.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto cancelled = std::chrono::steady_clock::now();
    fs.set_cancelled(true);
    worker.join();
    waited += ms_since(cancelled);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wait_ms"] = n > 0 ? waited / n : 0;
  state.counters["full_ms"] = n > 0 ? full / n : 0;
}
BENCHMARK(BM_cancel_wait)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
