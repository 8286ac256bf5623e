// Arbitrary bytes as a state file (a package when they begin with the archive tag): loading,
// playing out, saving and loading the saved lines again never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "state_test_support.h"

using namespace state_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const bool package = bytes.compare(0, 4, "ZELz") == 0;
  const std::string file = data_path() + (package ? "prods/fuzz.zel" : "states/fuzz.state");
  write_text(file, bytes);

  zel_command_queue saved;
  {
    state_fixture f;
    zel_string error;
    f.engine.load_state(zs(file), &error);
    f.settle(6);
    f.engine.get_state_as_commandlist(saved);
  }
  {
    state_fixture f;
    zel_string error;
    f.engine.i_load_state(saved, &error, zs("fuzz"));
    f.settle(6);
  }
  std::remove(file.c_str());
  return 0;
}
