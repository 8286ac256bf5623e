// The parallel loader (its dealing rule and a real run) and several threads reading the entries
// of one archive through one zelf. Labelled "threads": also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zelfst/zel_lzma.h"
#include "zelfst/zelf.h"
#include "zelfst_test_util.h"

namespace {

using zt::temp_dir;
constexpr uint64_t MiB = 1048576;

// A batch takes entries until its running sum goes above 5242880 bytes (5 MiB); the entry that
// crosses the line still belongs to it, and the next entry starts a batch on the next of four
// threads. For 3, 3, 1, 6, 1 MiB: 3 + 3 = 6 closes batch 0, 1 + 6 = 7 closes batch 1, and the last
// 1 falls to thread 2.
TEST(Dealing, Table) {
  struct row {
    const char* what;
    std::vector<uint64_t> sizes;
    std::vector<int> threads;
  } rows[] = {
      {"nothing", {}, {}},
      {"exactly the threshold stays open", {5242880, 1}, {0, 0}},
      {"one byte more closes the batch", {5242881, 1}, {0, 1}},
      {"the closing entry belongs to its batch", {5242880, 1, 1}, {0, 0, 1}},
      {"small entries all on thread 0", {1000, 2000, 3000, 5242880 - 6000}, {0, 0, 0, 0}},
      {"3, 3, 1, 6, 1 MiB", {3 * MiB, 3 * MiB, 1 * MiB, 6 * MiB, 1 * MiB}, {0, 0, 1, 1, 2}},
      {"a fifth batch goes to thread 0", {6 * MiB, 6 * MiB, 6 * MiB, 6 * MiB, 6 * MiB, 1}, {0, 1, 2, 3, 0, 1}},
      {"one large entry alone", {100 * MiB}, {0}},
  };
  for (const row& r : rows) EXPECT_EQ(r.threads, zelf_deal_batches(r.sizes)) << r.what;
}

// The seed fixes the sequence, so every run tests the same bytes. Each byte is the low eight bits
// of one generator output, which leaves LZMA nothing to compress.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Payloads are padded after their stream (the decoder stops at the size the header gives), so
// the compressed sizes reach every thread without encoding tens of megabytes in the test.
struct fixture {
  temp_dir dir;
  // Members are initialised in the order they are declared, so dir must stay above archive, whose
  // path is built from it.
  std::string archive = dir / "p.zel";
  std::vector<std::string> names, datas;

  fixture() {
    // The sizes are picked for the dealing rule: 3 + 3, 1 + 6, 1 + 6 and 6 MiB close four batches,
    // and the last two small entries wrap round to thread 0. A target of 0 means no padding.
    // Changing a number here changes the thread list that the test below expects.
    const uint64_t targets[] = {3 * MiB, 3 * MiB, 1 * MiB, 6 * MiB, 1 * MiB, 6 * MiB, 6 * MiB, 0, 0};
    std::string bytes = "ZELz";
    for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
      std::string data;
      // Entry 8 is empty, odd entries are noise (entry 1 has 51000 bytes), and even ones are a
      // long run of one letter plus 1000 bytes of noise (entry 2 has 601000 bytes). The decoders
      // thus meet poorly packed, well packed and empty data.
      if (i == 8) data = "";
      else if (i % 2) data = random_bytes(50000 + 1000 * i, static_cast<unsigned>(i));
      else data = std::string(200000 * (i + 1), static_cast<char>('a' + i)) + random_bytes(1000, 7);
      std::vector<unsigned char> out(zel_lzma_encode_capacity(data.size()));
      uint64_t n = 0;
      // An EXPECT is used because the ASSERT macros return from the function they stand in, which
      // a constructor does not allow.
      EXPECT_EQ(ZEL_LZMA_OK, zel_lzma_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                             out.data(), out.size(), &n));
      std::string payload(reinterpret_cast<char*>(out.data()), n);
      // Only a payload below its target is resized, as resizing a longer one would cut off part of
      // its stream.
      if (payload.size() < targets[i]) payload.resize(targets[i], '\0');
      const std::string name = "entry" + std::to_string(i);
      // L counts the name, its 0 byte and the payload with its padding, but not its own four
      // bytes. For entry0 at 3 MiB that is 6 + 1 + 3145728 = 3145735.
      const uint32_t L = static_cast<uint32_t>(name.size() + 1 + payload.size());
      // L is stored with the lowest byte first; the shift brings byte k down and the cast drops
      // the rest.
      for (int k = 0; k < 4; ++k) bytes += static_cast<char>(L >> (8 * k));
      bytes += name + std::string(1, '\0') + payload;
      names.push_back(name);
      datas.push_back(data);
    }
    zt::write_file(archive, bytes);
  }
};

TEST(ParallelLoad, HandlesBorrowTheDecodedBytes) {
  fixture fx;
  zelf fs;
  fs.archive_load_all_mt(fx.archive.c_str());
  ASSERT_TRUE(fs.is_archive());
  zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
  ASSERT_EQ(fx.names.size(), files.size());
  std::vector<uint64_t> sizes;
  for (uint64_t i = 0; i < files.size(); ++i) sizes.push_back(files[i].compressed_size);
  // The rule is applied again to the sizes the loader listed. If the padding were lost or the
  // fixture's sizes changed, this list would differ and the test would no longer exercise all the
  // threads.
  const std::vector<int> dealt = zelf_deal_batches(sizes);
  EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 2, 2, 3, 0, 0}), dealt) << "the fixture keeps all four threads busy";

  for (uint64_t i = 0; i < files.size(); ++i) {
    zelf_archive_info& e = files[i];
    if (fx.datas[i].empty()) {
      // Nothing to decode: the entry keeps its compressed bytes and opens as an empty file.
      EXPECT_EQ(nullptr, e.decompressed_data);
      EXPECT_NE(nullptr, e.compressed_data);
      zelf_handle* h = fs.f_open(fx.names[i].c_str(), "r");
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(0u, h->size);
      fs.f_close(h);
      continue;
    }
    ASSERT_NE(nullptr, e.decompressed_data) << i;
    // An entry holds one form of its bytes at a time: once it is decoded, its compressed copy is
    // gone.
    EXPECT_EQ(nullptr, e.compressed_data) << i;
    EXPECT_EQ(fx.datas[i].size(), e.decompressed_size);
    zelf_handle* a = fs.f_open(fx.names[i].c_str(), "r");
    // Two handles on one entry are open together, so the pointer comparisons below show that both
    // use the entry's own buffer and that opening made no copy.
    zelf_handle* b = fs.f_open(fx.names[i].c_str(), "rb");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(static_cast<void*>(e.decompressed_data), a->data);
    EXPECT_EQ(a->data, b->data);
    EXPECT_TRUE(a->data_borrowed);
    EXPECT_EQ(e.decompressed_size, a->size);
    EXPECT_EQ(0, memcmp(a->data, fx.datas[i].data(), a->size));
    fs.f_close(a);
    fs.f_close(b);
    EXPECT_EQ(fx.datas[i].size(), e.decompressed_size) << "closing borrowed handles leaves the entry alone";
    ASSERT_NE(nullptr, e.decompressed_data);
    // The bytes are compared again after both closes, since a close that freed borrowed data would
    // destroy the entry for later opens.
    EXPECT_EQ(0, memcmp(e.decompressed_data, fx.datas[i].data(), e.decompressed_size));
  }
  fs.archive_close();
}

TEST(ParallelLoad, ShortPayloadIsReportedAndTheRestDecoded) {
  temp_dir d;
  std::string bytes = "ZELz";
  auto add = [&](const std::string& name, const std::string& payload) {
    const uint32_t L = static_cast<uint32_t>(name.size() + 1 + payload.size());
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(L >> (8 * i));
    bytes += name + std::string(1, '\0') + payload;
  };
  // The result of the encoder is used without a check here; n gives the number of bytes it wrote,
  // and only those go into the record.
  std::vector<unsigned char> out(zel_lzma_encode_capacity(5) + 100);
  uint64_t n = 0;
  zel_lzma_encode(reinterpret_cast<const unsigned char*>("hello"), 5, out.data(), out.size(), &n);
  // Three bytes are fewer than the header in front of a stream, so the size of the data cannot be
  // read. The entry is placed first to show that its failure does not keep the one after it from
  // being decoded.
  add("short", "abc");
  add("good", std::string(reinterpret_cast<char*>(out.data()), n));
  zt::write_file(d / "s.zel", bytes);
  zelf fs;
  // The capture redirects the process's standard output, so a message printed on a loader thread
  // is caught too.
  testing::internal::CaptureStdout();
  fs.archive_load_all_mt((d / "s.zel").c_str());
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, report.find("LZMA Data Error Getting Uncompressed size"));
  zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
  ASSERT_EQ(2u, files.size());
  // A failed entry keeps its compressed bytes and has no decoded ones, which is also how an entry
  // looks that was loaded but not yet decoded.
  EXPECT_NE(nullptr, files[0].compressed_data);
  EXPECT_EQ(nullptr, files[0].decompressed_data);
  ASSERT_NE(nullptr, files[1].decompressed_data);
  EXPECT_EQ(0, memcmp(files[1].decompressed_data, "hello", 5));
}

TEST(ParallelLoad, MissingArchiveReturnsNormally) {
  temp_dir d;
  zelf fs;
  testing::internal::CaptureStdout();
  fs.archive_load_all_mt((d / "none.zel").c_str());
  // The text is dropped, but the call is needed: it ends the capture, and gtest allows only one at
  // a time.
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs.is_archive());
  EXPECT_EQ(0u, fs.get_archive_files()->size());
}

// Several threads open and read entries of one archive at once, as the render thread and the
// texture loaders do: from the file (the mutex path), from loaded payloads, and borrowed.
class ConcurrentReads : public ::testing::TestWithParam<int> {};

TEST_P(ConcurrentReads, EveryThreadSeesTheRightBytes) {
  temp_dir d;
  const std::string archive = d / "c.zel";
  std::vector<std::string> datas;
  {
    // The writer lives in its own block, so the archive is closed and complete before the reader
    // opens it.
    zelf w;
    w.archive_create(archive.c_str());
    for (int i = 0; i < 12; ++i) {
      // Each entry has its own length, seed and closing run, so bytes served from a neighbouring
      // entry cannot pass the comparison.
      std::string data = random_bytes(20000 + 3000 * i, 500 + i) + std::string(10000, static_cast<char>(i));
      datas.push_back(data);
      w.archive_add_file(zel_string(("e" + std::to_string(i)).c_str()), const_cast<char*>(data.data()),
                         static_cast<uint32_t>(data.size()), zel_string());
    }
    w.archive_close();
  }
  zelf fs;
  switch (GetParam()) {
    case 0: ASSERT_EQ(1, fs.archive_load(archive.c_str(), false)); break;
    case 1: ASSERT_EQ(1, fs.archive_load(archive.c_str(), true)); break;
    default: fs.archive_load_all_mt(archive.c_str()); break;
  }
  // The threads count their failures here and the main thread checks the sum once. An ASSERT
  // inside the lambda would leave only that thread's function, not the test.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is copied because the loop changes it while the threads run. The rest is taken by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < 12; ++k) {
          // Each round visits all 12 entries once, and the factor 5 spreads the starting points:
          // in round 0 the six threads begin at 0, 5, 10, 3, 8 and 1. Thread 2 in round 1 begins
          // at (0 + 10 + 1) % 12 = 11. The threads overlap on the archive while mostly wanting
          // different entries.
          const int i = (k + t * 5 + round) % 12;
          const std::string name = "e" + std::to_string(i);
          if (!fs.is_file(name.c_str())) ++wrong;
          zelf_handle* h = fs.f_open(name.c_str(), "rb");
          if (!h) {
            ++wrong;
            continue;
          }
          std::string got(static_cast<size_t>(fs.f_get_size(h)), 0);
          // A short read and wrong bytes count as one failure, as the second test is skipped when
          // the first fails.
          if (fs.f_read(&got[0], got.size(), h) != got.size() || got != datas[i]) ++wrong;
          fs.f_close(h);
        }
      }
    });
  }
  // All threads must end before the counter is read and before fs and datas go out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

INSTANTIATE_TEST_SUITE_P(Sources, ConcurrentReads, ::testing::Values(0, 1, 2));

}  // namespace
