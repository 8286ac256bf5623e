// Text helpers on arbitrary bytes: every call must end, stay inside its buffers, and keep the
// invariants that callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <vector>

#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"

namespace {

zel_string bytes(const uint8_t* data, size_t n)
{
  zel_string s;
  for (size_t i = 0; i < n; ++i) s.chars[s.chars.used] = static_cast<char>(data[i]);
  return s;
}

void check(bool ok)
{
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 3) return 0;
  // First byte: length of the delimiter / search text; second: length of the replacement.
  const uint8_t h0 = data[0], h1 = data[1];
  const size_t d = h0 % 4, r = h1 % 4;
  data += 2;
  size -= 2;
  if (d + r > size) return 0;
  const zel_string delim = bytes(data, d);
  const zel_string repl = bytes(data + d, r);
  zel_string text = bytes(data + d + r, size - d - r);

  std::vector<zel_string> v;
  zel_avector<zel_string> av;
  std::list<zel_string> l;
  const int nv = explode(text, delim, v, 0);
  const int na = explode(text, delim, av, 0);
  explode(text, delim, l, 0);
  check(v.size() >= 1 && av.size() >= 1);
  check(nv == na || text.size() == 0);
  explode(text, delim, v, 2);
  check(v.size() <= 2);
  (void)implode(v, delim);
  (void)implode(av, delim);

  const zel_string replaced = str_replace(delim, repl, text, 0, -1);
  // Each match of the original text is replaced at most once.
  check(replaced.size() <= text.size() * (repl.size() + 1) + 1);
  (void)str_replace(delim, repl, text, 3, 5);
  (void)str_replace_char_pad(delim, repl, text, text, 0, -1);
  (void)str_pad(text, repl, h0 % 40, h1 & 1, h1 & 2);
  zel_string name = text;
  (void)verify_filesuffix(name, "png");

  const zel_string decoded = base64_decode(text);
  check(decoded.size() <= text.size());
  (void)base64_encode(text);
  (void)zel_vector3_helper::from_string<float>(text);
  (void)zel_string_helper::s2i(text);
  zel_string cut = text;
  (void)cut.substr(static_cast<int>(h0) - 128, static_cast<int>(h1) - 128 + (h0 & 1) * 1000);
  (void)text.find(delim, h1 % 8);
  return 0;
}
