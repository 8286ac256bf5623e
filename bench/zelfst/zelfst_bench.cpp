// Archive throughput on real files, each figure beside its reference from the same run:
//   encode / decode of a few MiB of /usr/share text and library code through zelf, against
//   `xz --format=lzma` (the same liblzma, dictionary 2 MiB) on the same bytes as one stream; the
//   archive encodes every file on its own and twice (filter mode 2 tries the x86 converter too), so
//   the one-pass figures, per file and on the same single stream as xz, are given as well;
//   archive_load_all_mt against opening every entry one by one, on a small archive (one batch,
//   as state packages are) and on a large one (enough batches for all four threads).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelfst/zel_lzma.h"
#include "zelfst/zelf.h"

namespace {

// name is the path without its leading slash and doubles as the entry name in the archives; bytes
// is the whole content.
struct file {
  std::string name, bytes;
};

// A path that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Walks dir depth first and appends regular files until total reaches limit. total belongs to the
// caller and runs on through the recursion and later calls, so limit is a running sum, not a quota
// for dir. must_contain filters file names only; directories are entered whatever their name. A
// directory that cannot be opened adds nothing.
void collect(const std::string& dir, std::vector<file>& out, size_t& total, size_t limit, const char* must_contain) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting makes the walk pick the same files on every run over the
  // same tree.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    // Checked before a file is read, so the last one may carry total past limit: at 2499999 of
    // 2500000, one more file of up to 8388607 bytes is still taken.
    if (total >= limit) return;
    if (n == "." || n == "..") continue;
    const std::string p = dir + "/" + n;
    struct stat st;
    // lstat does not follow links, so a symbolic link counts below as neither directory nor
    // regular file and is passed over. A library with several linked names is not taken again for
    // each link, and no link can lead the walk into a loop.
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect(p, out, total, limit, must_contain);
    } else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < 8 * 1048576 &&
               (!must_contain || n.find(must_contain) != std::string::npos)) {
      out.push_back({p.substr(1), read_file(p)});
      total += out.back().bytes.size();
    }
  }
}

// A few MiB: text from /usr/share and shared-library code.
const std::vector<file>& small_set() {
  static std::vector<file> files = [] {
    std::vector<file> f;
    // One total runs through all three calls: if the first ends at 2600000, the second adds files
    // until 3000000 is reached and the third until 4500000.
    size_t total = 0;
    collect("/usr/share/perl5", f, total, 2500000, nullptr);
    collect("/usr/share/common-licenses", f, total, 3000000, nullptr);
    collect("/usr/lib/x86_64-linux-gnu", f, total, 4500000, ".so");
    return f;
  }();
  return files;
}

// Tens of MiB of library code: compressed, it spans several 5 MiB batches.
const std::vector<file>& large_set() {
  static std::vector<file> files = [] {
    std::vector<file> f;
    size_t total = 0;
    collect("/usr/lib/x86_64-linux-gnu", f, total, 80000000, ".so");
    return f;
  }();
  return files;
}

size_t total_bytes(const std::vector<file>& files) {
  size_t n = 0;
  for (const file& f : files) n += f.bytes.size();
  return n;
}

// Uses TMPDIR when it is set and not empty, else /tmp. The process id keeps concurrent runs apart,
// while one name gives one path throughout a run, which main relies on for its cleanup.
std::string temp_path(const char* name) {
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp && tmp[0] ? tmp : "/tmp") + "/zelfst-bench-" + std::to_string(getpid()) + "-" + name;
}

void write_file(const std::string& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Joins the small set with nothing between the files, so the length equals
// total_bytes(small_set()).
const std::string& concatenated() {
  static std::string all = [] {
    std::string s;
    for (const file& f : small_set()) s += f.bytes;
    return s;
  }();
  return all;
}

// The small set as an archive, written through zelf once.
const std::string& small_archive() {
  static std::string path = [] {
    std::string p = temp_path("small.zel");
    zelf fs;
    fs.archive_create(p.c_str());
    for (const file& f : small_set())
      fs.archive_add_file(zel_string(f.name.c_str()), const_cast<char*>(f.bytes.data()),
                          static_cast<uint32_t>(f.bytes.size()), zel_string());
    fs.archive_close();
    return p;
  }();
  return path;
}

// The large set as an archive; its entries are encoded on several threads to keep setup short,
// then written as records in order.
const std::string& large_archive() {
  static std::string path = [] {
    const std::vector<file>& files = large_set();
    // Sized before the threads start, so no element moves while they run; each index is written by
    // one thread only, so no lock is needed.
    std::vector<std::string> payloads(files.size());
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when it cannot tell. The clamp turns 0 into 2, leaves 6 as
    // 6 and cuts 64 to 8.
    const unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t) {
      threads.emplace_back([&, t] {
        // With n = 4, thread 1 encodes files 1, 5, 9 and so on. t is captured by value because the
        // loop that starts the threads goes on changing it.
        for (size_t i = t; i < files.size(); i += n) {
          std::vector<unsigned char> out(zel_lzma_encode_capacity(files[i].bytes.size()));
          uint64_t produced = 0;
          zel_lzma_encode(reinterpret_cast<const unsigned char*>(files[i].bytes.data()), files[i].bytes.size(),
                          out.data(), out.size(), &produced);
          payloads[i].assign(reinterpret_cast<char*>(out.data()), produced);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    std::string bytes = "ZELz";
    for (size_t i = 0; i < files.size(); ++i) {
      // The length covers the name, its zero byte and the payload, but not its own four bytes. A
      // 10-byte name with a 300-byte payload gives 311, or 0x137, stored low byte first as 37 01
      // 00 00.
      const uint32_t L = static_cast<uint32_t>(files[i].name.size() + 1 + payloads[i].size());
      for (int k = 0; k < 4; ++k) bytes += static_cast<char>(L >> (8 * k));
      bytes += files[i].name + std::string(1, '\0') + payloads[i];
    }
    std::string p = temp_path("large.zel");
    write_file(p, bytes);
    return p;
  }();
  return path;
}

// Every iteration writes the archive anew at the same path, so the time includes the file output.
// The rate counts input bytes, not archive bytes.
void BM_zelf_encode(benchmark::State& state) {
  const std::string p = temp_path("encode.zel");
  for (auto _ : state) {
    zelf fs;
    fs.archive_create(p.c_str());
    for (const file& f : small_set())
      fs.archive_add_file(zel_string(f.name.c_str()), const_cast<char*>(f.bytes.data()),
                          static_cast<uint32_t>(f.bytes.size()), zel_string());
    fs.archive_close();
  }
  unlink(p.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(small_set())));
}

void BM_lzma_encode_one_pass(benchmark::State& state) {
  std::vector<unsigned char> out;
  for (auto _ : state) {
    for (const file& f : small_set()) {
      // A vector keeps its capacity when it shrinks, so once the largest file has been through,
      // this allocates nothing more.
      out.resize(zel_lzma_encode_capacity(f.bytes.size()));
      uint64_t produced = 0;
      zel_lzma_encode(reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size(), out.data(), out.size(),
                      &produced, ZEL_LZMA_FILTER_NONE);
      benchmark::DoNotOptimize(produced);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(small_set())));
}

// The same single stream that xz gets below, through our codec in one pass: the like-for-like figure.
void BM_lzma_encode_concatenated(benchmark::State& state) {
  const std::string& all = concatenated();
  std::vector<unsigned char> out(zel_lzma_encode_capacity(all.size()));
  for (auto _ : state) {
    uint64_t produced = 0;
    zel_lzma_encode(reinterpret_cast<const unsigned char*>(all.data()), all.size(), out.data(), out.size(), &produced,
                    ZEL_LZMA_FILTER_NONE);
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

// The stream is encoded once, ahead of the loop, so only decoding is timed; the rate counts
// decoded bytes.
void BM_lzma_decode_concatenated(benchmark::State& state) {
  const std::string& all = concatenated();
  std::vector<unsigned char> payload(zel_lzma_encode_capacity(all.size()));
  uint64_t produced = 0;
  zel_lzma_encode(reinterpret_cast<const unsigned char*>(all.data()), all.size(), payload.data(), payload.size(),
                  &produced, ZEL_LZMA_FILTER_NONE);
  for (auto _ : state) {
    // The decoder hands back a buffer that the caller must free, so each iteration also pays for
    // its release.
    unsigned char* out = nullptr;
    uint64_t size = 0;
    zel_lzma_decode(payload.data(), produced, &out, &size);
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

// The reference: xz's classic format with the same dictionary, on the same bytes.
void BM_xz_lzma_encode(benchmark::State& state) {
  const std::string in = temp_path("xz-in");
  write_file(in, concatenated());
  // std::system goes through a shell, so each iteration also pays for starting the shell and xz
  // and for reading the input file.
  const std::string command = "xz --format=lzma --lzma1=preset=6,dict=2MiB -c '" + in + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("xz failed");
  }
  unlink(in.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * concatenated().size()));
}

// Loading and closing the archive are part of the time. Each entry is read in pieces of up to 64
// KiB until f_read returns nothing more.
void BM_zelf_decode(benchmark::State& state) {
  const std::string& p = small_archive();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    zelf fs;
    fs.archive_load(p.c_str(), true);
    for (const file& f : small_set()) {
      zelf_handle* h = fs.f_open(f.name.c_str(), "rb");
      while (fs.f_read(buf.data(), buf.size(), h) > 0) {
      }
      fs.f_close(h);
    }
    fs.archive_close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(small_set())));
}

void BM_xz_lzma_decode(benchmark::State& state) {
  const std::string in = temp_path("xz-in");
  write_file(in, concatenated());
  const std::string packed = in + ".lzma";
  // Packing happens once, before the loop. With -c xz leaves its input in place, so both files are
  // removed at the end.
  if (std::system(("xz --format=lzma --lzma1=preset=6,dict=2MiB -c '" + in + "' > '" + packed + "'").c_str()) != 0)
    state.SkipWithError("xz failed");
  const std::string command = "xz --format=lzma -dc '" + packed + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("xz failed");
  }
  unlink(in.c_str());
  unlink(packed.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * concatenated().size()));
}

// Walks the archive's own file list, so it needs only a loaded zelf. Nothing is read through the
// handle; the cost under comparison lies in the load and the open.
void open_every_entry(zelf& fs) {
  zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
  for (uint64_t i = 0; i < files.size(); ++i) {
    zelf_handle* h = fs.f_open(zel_string(files.elements[i].filename).zero_add(), "rb");
    benchmark::DoNotOptimize(h ? h->data : nullptr);
    fs.f_close(h);
  }
}

// archive and set are passed as functions so that registering a benchmark builds nothing: the
// large set is read and packed only if a benchmark that uses it runs. Calling archive() before the
// loop keeps that setup out of the time.
void BM_load_all_mt(benchmark::State& state, const std::string& (*archive)(), const std::vector<file>& (*set)()) {
  const std::string& p = archive();
  for (auto _ : state) {
    zelf fs;
    fs.archive_load_all_mt(p.c_str());
    open_every_entry(fs);
    fs.archive_close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(set())));
}

void BM_open_each(benchmark::State& state, const std::string& (*archive)(), const std::vector<file>& (*set)()) {
  const std::string& p = archive();
  for (auto _ : state) {
    zelf fs;
    fs.archive_load(p.c_str(), true);
    open_every_entry(fs);
    fs.archive_close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(set())));
}

}  // namespace

// UseRealTime bases the rates on wall time, since this process's own CPU time would miss the work
// done in the xz child processes.
BENCHMARK(BM_zelf_encode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_lzma_encode_one_pass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_lzma_encode_concatenated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_xz_lzma_encode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_zelf_decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_lzma_decode_concatenated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_xz_lzma_decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_load_all_mt, small, small_archive, small_set)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_open_each, small, small_archive, small_set)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_load_all_mt, large, large_archive, large_set)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_open_each, large, large_archive, large_set)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out in place of BENCHMARK_MAIN so that the shared archives can be deleted after the last
// benchmark.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // temp_path is used because small_archive() would build the archive if no benchmark had.
  // Unlinking a path that was never written merely fails.
  unlink(temp_path("small.zel").c_str());
  unlink(temp_path("large.zel").c_str());
  return 0;
}
