// Master channel texts and row commands arrive from state files and clients. Any first line is
// injected as a channel text, every further line is taken as the words after "mseq_channel row"
// (the verb decides the operation), with channel steps in between. Nothing may touch memory
// outside the rows or the words, the channel keeps a row and a cursor on a row, and a text that
// dump wrote reads back to itself once its numbers have been through one round.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/zel_string_helper.h"
#include "pool_test_support.h"

using namespace pool_test;

namespace {

struct fixture {
  engine_fixture fx;
  fixture()
  {
    fx.add("cam");
    fx.ramp_list("a", {{"cam", "f"}}, 4.0f);
    fx.ramp_list("b", {{"cam", "g"}}, 0.5f);
    fx.pool->add(zs("empty"));
  }
};

fixture& shared()
{
  static fixture* f = new fixture;
  return *f;
}

void check(const zel_master_sequence_channel& c)
{
  if (c.lines.empty() || c.lines.size() > zel_master_sequence_channel::max_rows) __builtin_trap();
  if (c.line_index < 0 || static_cast<size_t>(c.line_index) >= c.lines.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  fixture& f = shared();
  const std::string input(reinterpret_cast<const char*>(data), size);

  zel_master_sequence_channel ch;
  ch.engine = static_cast<zel_engine_abs*>(f.fx.engine.get());
  zel_command_queue replies;

  size_t start = 0;
  bool first = true;
  float step = 0.25f;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;

    if (first) {
      first = false;
      ch.inject(zs(line));
    } else {
      std::unique_ptr<zel_command_s> c(command("mseq_channel row " + line));
      const std::string verb = str(c->word(2));
      if (verb == "insert") ch.insert_line(&replies, c.get(), zel_string());
      else if (verb == "update") ch.update_line(&replies, c.get(), zel_string());
      else if (verb == "remove") ch.remove_line(&replies, c.get(), zel_string());
      else if (verb == "time_sequence") ch.time_sequence(&replies, c.get(), zel_string());
      else if (verb == "inject") ch.inject(c->word(3));
      else if (verb == "run") step = static_cast<float>(zel_string_helper::s2d(c->word(3)));
      else if (verb == "drop") ch.remove_all_lines_referring_to_sequence_list(f.fx.pool->get_sequence_list_by_name(c->word(3)));
    }
    check(ch);
    if (std::isfinite(step) && std::fabs(step) < 1e6f) ch.run(step);
    check(ch);
    drain(replies);
  }

  // Dump, read back, dump again: after one round the text is stable.
  const zel_string once = ch.dump();
  if (str(once).find(' ') != std::string::npos || str(once).find('\n') != std::string::npos) __builtin_trap();
  zel_master_sequence_channel a, b;
  a.engine = b.engine = ch.engine;
  a.inject(once);
  check(a);
  const zel_string twice = a.dump();
  b.inject(twice);
  if (str(b.dump()) != str(twice)) __builtin_trap();
  if (a.lines.size() != ch.lines.size()) __builtin_trap();
  return 0;
}
