// Command lines from outside: any bytes, split into lines, go through the interpreter of an
// engine with a small graph, followed by frames. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_test_support.h"

using namespace core_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  engine_fixture f;
  f.registry.add_float_module("test;float", {"a", "b"}, {"x"});
  f.start();
  add_component(f.engine, "test;float", "c1");
  add_component(f.engine, "test;float", "c2");
  connect(f.engine, "c2", "a", "c1", "x");
  connect(f.engine, "screen0", "f0", "c2", "x");

  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const char ch = static_cast<char>(data[i]);
    if (ch == '\n') {
      f.in.add_raw(zs(line));
      line.clear();
    } else {
      line.push_back(ch);
    }
  }
  if (!line.empty()) f.in.add_raw(zs(line));

  for (int frame = 0; frame < 4; ++frame) {
    f.engine.process_message_queue(&f.in, &f.out, false, false, 0.01f);
    f.clock.advance(0.02);
    f.engine.render();
    f.out.clear();
  }
  return 0;
}
