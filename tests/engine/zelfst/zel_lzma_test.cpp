// The payload codec on its own: round trips in every filter mode, the header it writes, and
// payloads that must be refused whole.
#include "zelfst/zel_lzma.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zelfst_test_util.h"

namespace {

// Tests the payload encoder and decoder through this helper and decode below. A payload is a
// 14-byte header and then the compressed stream: the filter flag in byte 0, the property byte in
// byte 1, the dictionary size in bytes 2 to 5 and the decoded size in bytes 6 to 13, both lowest
// byte first. Round trips check the header and the data; the refusal tests damage a good payload
// and expect a certain error and no output. The remaining tests cover window growth, chunked
// output, cancelling and empty data.
std::vector<unsigned char> encode(const std::string& data, zel_lzma_filter_mode mode = ZEL_LZMA_FILTER_AUTO) {
  std::vector<unsigned char> out(zel_lzma_encode_capacity(data.size()));
  uint64_t produced = 0;
  EXPECT_EQ(ZEL_LZMA_OK, zel_lzma_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                         out.data(), out.size(), &produced, mode));
  out.resize(produced);
  return out;
}

zel_lzma_result decode(const std::vector<unsigned char>& payload, std::string* data) {
  // Values the decoder must replace: if a failed decode left them alone, the checks for null and 0
  // below would catch it.
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  uint64_t size = 99;
  zel_lzma_result r = zel_lzma_decode(payload.data(), payload.size(), &out, &size);
  if (r == ZEL_LZMA_OK) {
    data->assign(reinterpret_cast<char*>(out), size);
  } else {
    EXPECT_EQ(nullptr, out) << "a failed decode must hand out nothing";
    EXPECT_EQ(0u, size);
  }
  // The caller owns the decoded buffer and releases it with free; after a failure it is null,
  // which free accepts.
  free(out);
  return r;
}

// Overwrites the decoded size in the header, lowest byte first, and leaves the stream alone. 40001
// is 0x9C41, so byte 6 becomes 0x41, byte 7 becomes 0x9C and the rest 0.
void set_size(std::vector<unsigned char>& payload, uint64_t size) {
  for (int i = 0; i < 8; ++i) payload[6 + i] = static_cast<unsigned char>(size >> (8 * i));
}

std::string sample(const std::string& kind) {
  if (kind == "empty") return "";
  if (kind == "one byte") return "x";
  if (kind == "text") {
    std::string s;
    // The numbers jump about, 0, 919, 838 and so on, so the lines are alike but not equal.
    for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the state script\n";
    return s;
  }
  if (kind == "random") {
    // The seed is fixed and the generator's output is set by the C++ standard, so each run gets
    // the same bytes.
    std::mt19937 rng(7);
    std::string s(300000, 0);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }
  if (kind == "zeros") return std::string(3 * 1024 * 1024, '\0');
  return zt::read_file("/bin/ls");  // x86 code: the branch converter pays off here
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<const char*, zel_lzma_filter_mode>> {};

TEST_P(RoundTrip, DecodesToTheSameBytes) {
  const std::string data = sample(std::get<0>(GetParam()));
  const zel_lzma_filter_mode mode = std::get<1>(GetParam());
  const std::vector<unsigned char> payload = encode(data, mode);
  ASSERT_GE(payload.size(), ZEL_LZMA_HEADER_SIZE);
  // In automatic mode the encoder may write either flag, so only a mode asked for by name can be
  // checked here.
  if (mode != ZEL_LZMA_FILTER_AUTO) {
    EXPECT_EQ(mode, payload[0]);
  }
  // The property byte is (pb * 5 + lp) * 9 + lc: (2 * 5 + 0) * 9 + 3 = 93, which is 0x5D.
  EXPECT_EQ(0x5D, payload[1]);  // lc 3, lp 0, pb 2
  uint64_t dict = 0, size = 0;
  // Both loops start at the highest byte and shift it up, because the header stores the lowest
  // byte first.
  for (int i = 3; i >= 0; --i) dict = dict << 8 | payload[2 + i];
  for (int i = 7; i >= 0; --i) size = size << 8 | payload[6 + i];
  EXPECT_EQ(ZEL_LZMA_DICTIONARY_SIZE, dict);
  EXPECT_EQ(data.size(), size);
  uint64_t told = 0;
  EXPECT_EQ(ZEL_LZMA_OK, zel_lzma_get_uncompressed_size(payload.data(), payload.size(), &told));
  EXPECT_EQ(data.size(), told);
  std::string back;
  ASSERT_EQ(ZEL_LZMA_OK, decode(payload, &back));
  // Compared as a truth value, so a failure does not print megabytes of sample data.
  EXPECT_TRUE(back == data);
}

INSTANTIATE_TEST_SUITE_P(Samples, RoundTrip,
                         ::testing::Combine(::testing::Values("empty", "one byte", "text", "random", "zeros", "x86"),
                                            ::testing::Values(ZEL_LZMA_FILTER_NONE, ZEL_LZMA_FILTER_X86,
                                                              ZEL_LZMA_FILTER_AUTO)));

TEST(FilterMode, AutoKeepsTheSmallerResult) {
  for (const char* kind : {"text", "x86", "random"}) {
    const std::string data = sample(kind);
    const size_t plain = encode(data, ZEL_LZMA_FILTER_NONE).size();
    const size_t x86 = encode(data, ZEL_LZMA_FILTER_X86).size();
    const std::vector<unsigned char> chosen = encode(data, ZEL_LZMA_FILTER_AUTO);
    EXPECT_EQ(std::min(plain, x86), chosen.size()) << kind;
    // The flag is 1 only if the converter made the payload strictly smaller; on a tie the plain
    // form is expected.
    EXPECT_EQ(x86 < plain ? 1 : 0, chosen[0]) << kind;
  }
  // Machine code is where the converter wins.
  EXPECT_EQ(1, encode(sample("x86"))[0]);
}

TEST(Encode, RefusesWhatDoesNotFit) {
  const std::string data = sample("random");
  std::vector<unsigned char> out(1000);
  // Starts at 7 so that the check for 0 shows the encoder resets it when it refuses.
  uint64_t produced = 7;
  EXPECT_EQ(ZEL_LZMA_OUTPUT_FULL, zel_lzma_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                                  out.data(), out.size(), &produced));
  EXPECT_EQ(0u, produced);
  // 4 GiB is beyond what an entry can hold; the data is never touched.
  const unsigned char byte = 0;
  // Only one byte stands behind this pointer, so the size must be refused before any input is
  // read.
  EXPECT_EQ(ZEL_LZMA_TOO_LARGE, zel_lzma_encode(&byte, 0x100000000ull, out.data(), out.size(), &produced));
  EXPECT_EQ(105u + 65536u, zel_lzma_encode_capacity(100));
}

// One way to spoil a good payload: damage changes a copy in place, and expected tells a header
// refused at once from a stream that fails while decoding.
struct bad_payload {
  const char* what;
  void (*damage)(std::vector<unsigned char>&);
  zel_lzma_result expected;
};

// The sizes 40001 and 39999 rely on the test below encoding exactly 40000 bytes. 13 bytes is one
// short of a header, and 225 is one above the largest property byte, (4 * 5 + 4) * 9 + 8 = 224.
// 0xFFFFFFFF is the largest size the header check lets through, so that case fails only in the
// stream.
const bad_payload bad_payloads[] = {
    {"empty", [](std::vector<unsigned char>& p) { p.clear(); }, ZEL_LZMA_BAD_HEADER},
    {"13 bytes", [](std::vector<unsigned char>& p) { p.resize(13); }, ZEL_LZMA_BAD_HEADER},
    {"filter flag 2", [](std::vector<unsigned char>& p) { p[0] = 2; }, ZEL_LZMA_BAD_HEADER},
    {"property byte 225", [](std::vector<unsigned char>& p) { p[1] = 225; }, ZEL_LZMA_BAD_HEADER},
    {"size 4 GiB", [](std::vector<unsigned char>& p) { set_size(p, 0x100000000ull); }, ZEL_LZMA_BAD_HEADER},
    {"size unknown (all ones)", [](std::vector<unsigned char>& p) { set_size(p, ~0ull); }, ZEL_LZMA_BAD_HEADER},
    {"size one more than the stream", [](std::vector<unsigned char>& p) { set_size(p, 40001); }, ZEL_LZMA_BAD_STREAM},
    {"size one less than the stream", [](std::vector<unsigned char>& p) { set_size(p, 39999); }, ZEL_LZMA_BAD_STREAM},
    {"size just below 4 GiB over a short stream",
     [](std::vector<unsigned char>& p) { set_size(p, 0xFFFFFFFFull); }, ZEL_LZMA_BAD_STREAM},
    {"stream cut in half", [](std::vector<unsigned char>& p) { p.resize(14 + (p.size() - 14) / 2); }, ZEL_LZMA_BAD_STREAM},
    {"stream without its bytes", [](std::vector<unsigned char>& p) { p.resize(14); }, ZEL_LZMA_BAD_STREAM},
    {"first stream byte not 0", [](std::vector<unsigned char>& p) { p[14] = 0xFF; }, ZEL_LZMA_BAD_STREAM},
};

TEST(Decode, DamagedPayloadsGiveNothing) {
  std::string data;
  // The product is unsigned and wraps at 32 bits, which gives varied digits without a random
  // generator.
  for (int i = 0; data.size() < 40000; ++i) data += std::to_string(i * 2654435761u) + ",";
  data.resize(40000);
  const std::vector<unsigned char> good = encode(data);
  for (const bad_payload& b : bad_payloads) {
    // A fresh copy for each case, so that damage does not add up.
    std::vector<unsigned char> p = good;
    b.damage(p);
    std::string back;
    EXPECT_EQ(b.expected, decode(p, &back)) << b.what;
  }
  std::string back;
  EXPECT_EQ(ZEL_LZMA_OK, decode(good, &back));
  EXPECT_TRUE(back == data);
}

// A header may ask for a dictionary of gigabytes; the decoder starts with a small window and
// enlarges it only when the stream, after filling it, refers further back.
TEST(Decode, WindowGrowsOnlyWhenTheStreamNeedsIt) {
  std::mt19937 rng(11);
  std::string block(200000, 0);
  for (char& c : block) c = static_cast<char>(rng());
  const std::string data = block + block + block;  // matches 200000 bytes back
  std::vector<unsigned char> payload = encode(data);
  // Random bytes hardly compress, so one block costs about its own size. Less than two blocks for
  // three means that the copies were stored as references 200000 bytes back.
  ASSERT_LT(payload.size(), 2 * block.size()) << "the repeats were found as far matches";
  // 199999 is one byte short of the distance the matches need, the closest a window can come and
  // still have to grow.
  for (uint64_t window : {uint64_t(4096), uint64_t(65536), uint64_t(199999), ZEL_LZMA_FIRST_WINDOW}) {
    unsigned char* out = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(ZEL_LZMA_OK, zel_lzma_decode(payload.data(), payload.size(), &out, &size, window)) << window;
    EXPECT_EQ(data.size(), size);
    EXPECT_EQ(0, memcmp(out, data.data(), size)) << window;
    free(out);
  }
  // A claimed dictionary of 4 GiB - 1 over the same stream changes nothing.
  payload[2] = payload[3] = payload[4] = payload[5] = 0xFF;
  std::string back;
  EXPECT_EQ(ZEL_LZMA_OK, decode(payload, &back));
  EXPECT_TRUE(back == data);
}

// Output comes a chunk at a time: a stream of several chunks decodes whole, and a cancel flag
// that is set gives nothing, never a part of the data.
TEST(Decode, ChunksAndCancelling) {
  std::mt19937 rng(5);
  std::string block(65536, 0);
  for (char& c : block) c = static_cast<char>(rng());
  std::string data;
  // i is a char, so block + i appends a single byte: each piece is 65537 bytes and ends
  // differently. The total goes past two chunks, so a third is needed.
  for (char i = 0; data.size() < 2 * ZEL_LZMA_DECODE_CHUNK + 12345; ++i) data += block + i;
  const std::vector<unsigned char> payload = encode(data, ZEL_LZMA_FILTER_NONE);
  std::atomic<bool> cancel{false};
  for (const bool cancelled : {false, true}) {
    // The flag is set before the decode starts, so the cancelled pass does not depend on timing.
    cancel = cancelled;
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    uint64_t size = 99;
    const zel_lzma_result r =
        zel_lzma_decode(payload.data(), payload.size(), &out, &size, ZEL_LZMA_FIRST_WINDOW, &cancel);
    if (cancelled) {
      EXPECT_EQ(ZEL_LZMA_CANCELLED, r);
      EXPECT_EQ(nullptr, out);
      EXPECT_EQ(0u, size);
    } else {
      ASSERT_EQ(ZEL_LZMA_OK, r);
      EXPECT_EQ(data.size(), size);
      EXPECT_EQ(0, memcmp(out, data.data(), size));
    }
    free(out);
  }
}

TEST(Decode, SizeZeroIsAnEmptyEntry) {
  std::vector<unsigned char> p = encode("");
  // Starts as "x", so the empty result must come from the decode and not from an untouched string.
  std::string back = "x";
  EXPECT_EQ(ZEL_LZMA_OK, decode(p, &back));
  EXPECT_EQ("", back);
}

}  // namespace
