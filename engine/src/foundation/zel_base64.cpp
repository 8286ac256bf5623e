/*
 * Encoding and decoding share one alphabet: the decoder's lookup table is derived from it at
 * compile time, so the two directions cannot disagree. Both work in groups of three bytes to four
 * characters and keep no state between calls.
 */
#include "foundation/zel_base64.h"

#include <array>
#include <cstdint>

namespace {

// Constant tables, so that callers in other static initialisers find them ready.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> make_values()
{
  std::array<uint8_t, 256> v{};
  for (auto& x : v) x = 255;
  for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  // A 0 byte in the text therefore counts as value 0, like "A", not as 255.
  v[0] = 0;
  return v;
}

constexpr std::array<uint8_t, 256> values = make_values();

uint8_t value_of(char c) { return values[static_cast<uint8_t>(c)]; }

}  // namespace

zel_string base64_encode(zel_string bytes)
{
  zel_string result;
  const uint64_t n = bytes.size();
  const char* b = bytes.chars.elements;
  // Indexing at used grows the array by one slot, so each call appends.
  auto put = [&](char c) { result.chars[result.chars.used] = c; };
  for (uint64_t i = 0; i < n; i += 3) {
    const uint8_t b0 = static_cast<uint8_t>(b[i]);
    const uint8_t b1 = i + 1 < n ? static_cast<uint8_t>(b[i + 1]) : 0;
    const uint8_t b2 = i + 2 < n ? static_cast<uint8_t>(b[i + 2]) : 0;
    // Missing bytes count as 0: a lone "M" (77) gives 19 and 16, then padding, so "TQ==".
    put(alphabet[b0 >> 2]);
    put(alphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
    put(i + 1 < n ? alphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=');
    put(i + 2 < n ? alphabet[b2 & 0x3f] : '=');
  }
  return result;
}

zel_string base64_decode(zel_string text)
{
  zel_string result;
  const uint64_t n = text.size();
  const char* t = text.chars.elements;
  for (uint64_t m = 0; m < n; m += 4) {
    // A lone character in the last group completes no byte and yields nothing.
    if (m + 1 >= n) break;
    const unsigned w = value_of(t[m]);
    const unsigned x = value_of(t[m + 1]);
    result.push_back(static_cast<char>(((w << 2) | ((x >> 4) & 0x03)) & 0xff));
    if (m + 2 >= n) continue;
    if (t[m + 2] == '=') return result;
    const unsigned y = value_of(t[m + 2]);
    // The mask drops bits of x already used in the previous byte: in "TWE=", x = 22 and y = 4 give
    // 352 | 1 = 353, cut to 97, "a".
    result.push_back(static_cast<char>(((x << 4) | ((y >> 2) & 0x0f)) & 0xff));
    if (m + 3 >= n) continue;
    if (t[m + 3] == '=') return result;
    const unsigned z = value_of(t[m + 3]);
    result.push_back(static_cast<char>(((y << 6) | z) & 0xff));
  }
  return result;
}
