#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/zel_base64.h"
#include "reference.h"

namespace {

std::string text(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

zel_string bytes(const std::string& s)
{
  zel_string r;
  for (char c : s) r.chars[r.chars.used] = c;
  return r;
}

std::string from_hex(const std::string& hex)
{
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string without_zeros(std::string s)
{
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

}  // namespace

// Random byte strings against Python's base64 module.
TEST(Base64, MatchesPythonOnRandomInputs)
{
  const int seed = 20240611;
  const std::vector<std::string> lines = reference_lines("base64", seed, 3000);
  ASSERT_EQ(lines.size(), 3000u) << "reference script failed";
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string hex, b64;
    in >> hex >> b64;
    const std::string data = hex == "-" ? "" : from_hex(hex);
    if (b64 == "-") b64.clear();
    const zel_string encoded = base64_encode(bytes(data));
    ASSERT_EQ(text(encoded), b64) << "seed " << seed << " input " << hex;
    EXPECT_EQ(encoded.chars.used, b64.size());  // no terminator stored
    // Decoding carries text: the bytes come back with their 0 bytes left out.
    ASSERT_EQ(text(base64_decode(zel_string(b64.c_str()))), without_zeros(data)) << "seed " << seed << " " << b64;
    std::string unpadded = b64;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    ASSERT_EQ(text(base64_decode(zel_string(unpadded.c_str()))), without_zeros(data)) << unpadded;
  }
}

TEST(Base64, LenientDecoding)
{
  struct row {
    std::string input;
    std::string expected;
  };
  const row rows[] = {
      {"", ""},
      {"QQ", "A"},
      {"QUI", "AB"},
      {"QQ==QUI=", "A"},          // the first padding place ends decoding
      {"QUJD", "ABC"},
      {"QU\nJD", "AO\xc9"},        // a line break takes a place: "QU\nJ", then a lone "D"
      {"AAAA", ""},               // three 0 bytes do not survive
      {"AEE=", "A"},
      {std::string("Q\0==", 4), "@"},  // a 0 byte counts as the value 0, like "A"
      {"=QQQ", "\xfd\x04\x10"},   // "=" in the first place is a foreign character (255)
      {"QQQ=", "A\x04"},
      {"Q=QQ", "C\xf4\x10"},      // "=" in the second place is foreign too
      {"QUJ-", "AB\xff"},         // a foreign fourth character makes the third byte 255
      {"-_-_", "\xff\xff\xff"},
      {"QUJDR", "ABC"},           // a lone last character yields nothing
  };
  for (const row& r : rows) EXPECT_EQ(text(base64_decode(bytes(r.input))), r.expected) << r.input;
}

TEST(Base64, EncodesShortInputsAndLeavesArgumentsAlone)
{
  EXPECT_EQ(text(base64_encode(zel_string("A"))), "QQ==");
  EXPECT_EQ(text(base64_encode(zel_string("AB"))), "QUI=");
  EXPECT_EQ(text(base64_encode(zel_string("ABC"))), "QUJD");
  EXPECT_EQ(base64_encode(zel_string()).size(), 0u);
  zel_string s("text value");
  s.zero_add();
  EXPECT_EQ(text(base64_encode(s)), "dGV4dCB2YWx1ZQ==");  // the stored terminator is not encoded
  EXPECT_EQ(s.chars.used, 11u);
}
