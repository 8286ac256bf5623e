// What archive entries cost the state that opens them: each read open is charged its decoded size
// before it decodes and gives it back when it closes, an open the state's memory cannot hold is
// refused with a log line naming the entry and the limit, and a cancelled zelf ends its decodes.
#include "zelfst/zelf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_log.h"
#include "zel_zero_payload.h"
#include "zelfst_test_util.h"

namespace {

using zel_test_packages::archive_record;
using zel_test_packages::zero_payload;
using zt::temp_dir;

constexpr uint64_t MiB = 1u << 20;
const uint64_t limit = zel_limits::state_memory_bytes.value;

// Log lines are copied to standard error, where the tests read them (the setting is read once,
// at the first line logged).
const bool verbose_log = setenv("ZELU_VERBOSE", "1", 1) == 0;

// A package of the given entries (name, payload).
std::string package(const temp_dir& d, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes = "ZELz";
  for (const auto& e : entries) bytes += archive_record(e.first, e.second);
  const std::string path = d / "p.zel";
  zt::write_file(path, bytes);
  return path;
}

struct open_result {
  zelf_handle* handle;
  std::string said;  // what it logged
};

open_result open_logged(zelf& fs, const char* name) {
  testing::internal::CaptureStderr();
  zelf_handle* h = fs.f_open(name, "rb");
  return {h, testing::internal::GetCapturedStderr()};
}

// Opens the entry (of `size` bytes decoded) on a worker and, once its decode is under way, ends it
// with `end`; what the open gave.
template <class End>
zelf_handle* open_ended_by(zelf& fs, const zel_state_budget& budget, const char* entry, uint64_t size, End end) {
  std::atomic<bool> opened{false};
  zelf_handle* got = nullptr;
  std::thread worker([&] {
    got = fs.f_open(entry, "rb");
    opened = true;
  });
  // The charge is taken just before the first byte is decoded.
  while (budget.bytes_used() != size && !opened) std::this_thread::yield();
  end();
  worker.join();
  return got;
}

std::string refusal(const std::string& entry, uint64_t asked) {
  return "The state's memory with the package entry " + entry + " asks for " + std::to_string(asked) +
         ", beyond the limit state_memory_bytes (" + std::to_string(limit) + ")";
}

// The state's other holdings leave room for 3 MiB: each opener is charged its own copy, at the
// size the entry's header gives (and the compressed bytes it fetches from the file while it
// decodes), and refused when that does not fit; every close gives back.
TEST(EntryCharge, EachOpenerIsChargedItsCopyAndGivesItBack) {
  ASSERT_TRUE(verbose_log);
  temp_dir d;
  const std::string text = "component_create a b 0 0\n";
  std::vector<unsigned char> encoded(zel_lzma_encode_capacity(text.size()));
  uint64_t n = 0;
  ASSERT_EQ(ZEL_LZMA_OK, zel_lzma_encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                         encoded.data(), encoded.size(), &n));
  const std::string path = package(d, {{"two.bin", zero_payload(2 * MiB)},
                                       {"four.bin", zero_payload(4 * MiB)},
                                       {"text", std::string(reinterpret_cast<char*>(encoded.data()), n)},
                                       {"empty", zero_payload(0)}});
  for (const bool with_data : {true, false}) {
    SCOPED_TRACE(with_data ? "payloads in memory" : "payloads read from the file");
    zel_state_budget budget;
    const uint64_t others = limit - 3 * MiB;
    ASSERT_TRUE(budget.take(others));
    zelf fs;
    ASSERT_EQ(1, fs.archive_load(path.c_str(), with_data));
    fs.set_budget(&budget);
    const uint64_t fetched_two = with_data ? 0 : zero_payload(2 * MiB).size();
    const uint64_t fetched_four = with_data ? 0 : zero_payload(4 * MiB).size();

    open_result first = open_logged(fs, "two.bin");
    ASSERT_NE(nullptr, first.handle);
    EXPECT_EQ(2 * MiB, static_cast<uint64_t>(fs.f_get_size(first.handle)));
    EXPECT_EQ(others + 2 * MiB, budget.bytes_used());
    EXPECT_EQ("", first.said);

    // A second copy of the same entry does not fit beside the first.
    open_result second = open_logged(fs, "two.bin");
    EXPECT_EQ(nullptr, second.handle);
    EXPECT_NE(std::string::npos, second.said.find(refusal("two.bin", others + 4 * MiB + fetched_two))) << second.said;
    EXPECT_EQ(others + 2 * MiB, budget.bytes_used());

    fs.f_close(first.handle);
    EXPECT_EQ(others, budget.bytes_used());

    open_result four = open_logged(fs, "four.bin");
    EXPECT_EQ(nullptr, four.handle);
    EXPECT_NE(std::string::npos, four.said.find(refusal("four.bin", others + 4 * MiB + fetched_four))) << four.said;
    EXPECT_EQ(others, budget.bytes_used());

    // Small entries are charged at their size; an empty one costs nothing.
    open_result small = open_logged(fs, "text");
    ASSERT_NE(nullptr, small.handle);
    EXPECT_EQ(others + text.size(), budget.bytes_used());
    char* whole = fs.f_gets_entire(small.handle);
    EXPECT_EQ(text, std::string(whole));
    free(whole);
    fs.f_close(small.handle);
    open_result empty = open_logged(fs, "empty");
    ASSERT_NE(nullptr, empty.handle);
    EXPECT_EQ(others, budget.bytes_used());
    fs.f_close(empty.handle);

    // A handle still open when the archive closes keeps its bytes and its charge until it goes.
    open_result kept = open_logged(fs, "two.bin");
    ASSERT_NE(nullptr, kept.handle);
    fs.archive_close();
    EXPECT_EQ(others + 2 * MiB, budget.bytes_used());
    fs.f_close(kept.handle);
    EXPECT_EQ(others, budget.bytes_used());

    budget.give(others);
    EXPECT_EQ(0u, budget.bytes_used());
  }

  // Without a budget only the container's own bound applies.
  zelf free_fs;
  ASSERT_EQ(1, free_fs.archive_load(path.c_str(), true));
  zelf_handle* h = free_fs.f_open("four.bin", "rb");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(4 * MiB, static_cast<uint64_t>(free_fs.f_get_size(h)));
  free_fs.f_close(h);
}

// A cancelled zelf opens no entry; cleared, it opens them again.
TEST(EntryCancel, ACancelledZelfOpensNoEntry) {
  temp_dir d;
  const std::string path = package(d, {{"two.bin", zero_payload(2 * MiB)}});
  zel_state_budget budget;
  zelf fs;
  ASSERT_EQ(1, fs.archive_load(path.c_str(), true));
  fs.set_budget(&budget);
  fs.set_cancelled(true);
  open_result refused = open_logged(fs, "two.bin");
  EXPECT_EQ(nullptr, refused.handle);
  EXPECT_EQ("", refused.said) << "a cancelled read says nothing: its state is going";
  EXPECT_EQ(0u, budget.bytes_used());
  fs.set_cancelled(false);
  zelf_handle* h = fs.f_open("two.bin", "rb");
  ASSERT_NE(nullptr, h);
  fs.f_close(h);
  EXPECT_EQ(0u, budget.bytes_used());
}

// A cancelled zelf ends a load of an archive's index within a few thousand records, however many
// the file lists, and holds nothing of it; cleared, it loads the index whole.
TEST(EntryCancel, ACancelledZelfEndsTheLoadOfAnIndex) {
  temp_dir d;
  std::vector<std::pair<std::string, std::string>> entries(100000, {"", ""});
  const std::string path = package(d, entries);
  zel_state_budget budget;
  zelf fs;
  fs.set_budget(&budget);
  fs.set_cancelled(true);
  EXPECT_EQ(2, fs.archive_load(path.c_str(), false));
  EXPECT_FALSE(fs.is_archive());
  EXPECT_EQ(0u, budget.bytes_used());
  fs.set_cancelled(false);
  ASSERT_EQ(1, fs.archive_load(path.c_str(), false));
  EXPECT_EQ(100000u, fs.get_archive_files()->size());
}

// A decode under way on a worker ends when its zelf is cancelled: the open fails as a read error,
// and what it was charged comes back.
TEST(EntryCancel, ADecodeUnderWayEndsAsAFailedRead) {
  temp_dir d;
  const uint64_t size = 256 * MiB;
  const std::string path = package(d, {{"zeros.bin", zero_payload(size)}});
  zel_state_budget budget;
  zelf fs;
  ASSERT_EQ(1, fs.archive_load(path.c_str(), true));
  fs.set_budget(&budget);
  zelf_handle* got = open_ended_by(fs, budget, "zeros.bin", size, [&] { fs.set_cancelled(true); });
  EXPECT_EQ(nullptr, got) << "a cancelled decode is never served as a file";
  fs.f_close(got);
  EXPECT_EQ(0u, budget.bytes_used());
}

// Closing the archive while a worker decodes one of its entries: the close waits for that open,
// which ends as a failed read, instead of freeing the compressed bytes under it; the zelf's own
// cancel flag is as it was afterwards, and the next archive opens its entries.
TEST(EntryCancel, ClosingTheArchiveEndsTheDecodesUnderWayFirst) {
  temp_dir d;
  const uint64_t size = 256 * MiB;
  const std::string path = package(d, {{"zeros.bin", zero_payload(size)}});
  zel_state_budget budget;
  zelf fs;
  ASSERT_EQ(1, fs.archive_load(path.c_str(), true));
  fs.set_budget(&budget);
  zelf_handle* got = open_ended_by(fs, budget, "zeros.bin", size, [&] { fs.archive_close(); });
  EXPECT_EQ(nullptr, got) << "the open under way ended as a failed read";
  fs.f_close(got);
  EXPECT_EQ(0u, budget.bytes_used());
  EXPECT_FALSE(fs.cancelled());
  ASSERT_EQ(1, fs.archive_load(path.c_str(), true));
  zelf_handle* again = fs.f_open("zeros.bin", "rb");
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(size, static_cast<uint64_t>(fs.f_get_size(again)));
  fs.f_close(again);
}

}  // namespace

// A package's index is charged to the budget set when it is loaded, at a few dozen bytes a record
// however small the records are on disk, and given back when the archive closes; an index that the
// state's memory cannot hold is refused with a log line naming the package and the limit.
TEST(IndexCharge, AnIndexBeyondTheStatesMemoryIsRefused) {
  temp_dir d;
  constexpr uint64_t records = 4000;  // empty names and payloads: 5 bytes each on disk
  std::string bytes = "ZELz";
  for (uint64_t i = 0; i < records; ++i) bytes += archive_record("", "");
  const std::string path = d / "many.zel";
  zt::write_file(path, bytes);

  zel_state_budget budget;
  zelf fs;
  fs.set_budget(&budget);
  ASSERT_EQ(1, fs.archive_load(path.c_str(), false));
  EXPECT_EQ(records, fs.get_archive_files()->size());
  const uint64_t held = budget.bytes_used();
  EXPECT_GE(held, records * sizeof(zelf_archive_info));
  EXPECT_LE(held, 2 * records * sizeof(zelf_archive_info) + 65536) << "the index is kept compact";
  fs.archive_close();
  EXPECT_EQ(0u, budget.bytes_used());

  const uint64_t others = limit - held / 2;
  ASSERT_TRUE(budget.take(others));
  testing::internal::CaptureStderr();
  EXPECT_EQ(2, fs.archive_load(path.c_str(), false));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find("The state's memory with the index of the package " + path + " asks for "))
      << said;
  EXPECT_NE(std::string::npos, said.find(", beyond the limit state_memory_bytes (" + std::to_string(limit) + ")"))
      << said;
  EXPECT_FALSE(fs.is_archive());
  EXPECT_EQ(0u, fs.get_archive_files()->size());
  EXPECT_EQ(others, budget.bytes_used());
  budget.give(others);
}

// A load with data charges the payloads it reads; the parallel loader charges what it decodes up
// front, and leaves compressed an entry the state's memory cannot hold, which an open then
// decodes (or refuses) on its own charge. Everything comes back at the close.
TEST(IndexCharge, PayloadsInMemoryAndDecodedUpFrontAreCharged) {
  temp_dir d;
  const std::string small = zero_payload(1 * MiB), large = zero_payload(8 * MiB);
  const std::string path = package(d, {{"small.bin", small}, {"large.bin", large}});
  zel_state_budget budget;
  const uint64_t others = limit - 4 * MiB;
  ASSERT_TRUE(budget.take(others));
  zelf fs;
  fs.set_budget(&budget);
  fs.archive_load_all_mt(path.c_str());
  zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
  ASSERT_EQ(2u, files.size());
  ASSERT_NE(nullptr, files[0].decompressed_data);
  EXPECT_EQ(nullptr, files[1].decompressed_data) << "8 MiB do not fit in the 4 MiB left";
  EXPECT_NE(nullptr, files[1].compressed_data);
  const uint64_t held = budget.bytes_used() - others;
  EXPECT_GE(held, 1 * MiB + large.size());
  EXPECT_LT(held, 1 * MiB + large.size() + 65536 + 64 * sizeof(zelf_archive_info));
  open_result refused = open_logged(fs, "large.bin");
  EXPECT_EQ(nullptr, refused.handle);
  EXPECT_NE(std::string::npos, refused.said.find("The state's memory with the package entry large.bin asks for "))
      << refused.said;
  fs.archive_close();
  EXPECT_EQ(others, budget.bytes_used());
  budget.give(others);
}
