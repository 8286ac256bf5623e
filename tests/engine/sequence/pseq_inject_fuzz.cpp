// Parameter sequence texts arrive from state files, pool files and clients: any text must
// inject into rows that play on float, quaternion and other parameters and take row edits
// without touching memory outside the rows or the words, and dumping what was read must
// reach a text that reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "pseq_test_support.h"
#include "sequence/zel_param_sequence.h"

using namespace pseq_test;

namespace {

struct fixture {
  engine_fixture fx;
  zel_comp* comp;
  zel_engine_param* params[4];
  fixture()
  {
    comp = fx.add("c");
    const char* names[4] = {"f", "q", "v3", "s"};
    for (int i = 0; i < 4; ++i) params[i] = in_param(comp, names[i]);
  }
};

fixture& shared()
{
  static fixture* f = new fixture;
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  fixture& fx = shared();
  // The first bytes choose the parameter, the steps and an edit line; the rest is the text.
  uint8_t choice = 0;
  float steps[3] = {0.25f, -0.6f, 5.0f};
  if (size >= 1 + sizeof steps) {
    choice = data[0];
    std::memcpy(steps, data + 1, sizeof steps);
    data += 1 + sizeof steps;
    size -= 1 + sizeof steps;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string edit;
  const size_t newline = text.find('\n');
  if (newline != std::string::npos) {
    edit = text.substr(newline + 1);
    text.resize(newline);
  }

  zel_engine_param* p = fx.params[choice % 4];
  zel_param_sequence s(p->module_param->type, p);
  s.param = p;
  s.comp = fx.comp;
  s.inject(zs(text));
  const size_t rows = s.items.size();
  for (int round = 0; round < 4; ++round)
    for (float step : steps) s.execute(step, (choice & 0x80) ? 0.5f : 1.0f);
  if (s.items.size() != rows) __builtin_trap();

  const zel_string first = s.dump();
  zel_param_sequence again;
  again.inject(first);
  if (again.items.size() != rows) __builtin_trap();
  const zel_string second = again.dump();
  zel_param_sequence third;
  third.inject(second);
  if (!(third.dump() == second)) __builtin_trap();

  if (!edit.empty()) {
    zel_command_queue replies;
    std::unique_ptr<zel_command_s> c(command(edit));
    switch ((choice >> 2) % 3) {
      case 0: s.update_line(&replies, c.get(), zel_string("")); break;
      case 1: s.insert_line(&replies, c.get(), zel_string("seq_pool ")); break;
      default: s.remove_line(&replies, c.get(), zel_string("")); break;
    }
    for (float step : steps) s.execute(step, 1.0f);
    (void)s.dump();
  }
  return 0;
}
