#pragma once
// An engine on test modules with its sequence pool, driven by command lines, with helpers for
// the state files it reads and writes under the data folder of the test's own HOME.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../core/engine_test_support.h"
#include "graph/zel_channel.h"
#include "pool/zel_sequence_pool.h"
#include "zelfst/zel_data_path.h"

namespace state_test {

using namespace core_test;

inline std::string data_path() { return str(zel_data_path::instance.data_path); }

inline std::string read_text(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string& path, const std::string& text)
{
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) create_directory(path.substr(0, slash).c_str());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Notes are renamed on creation ("n" + a process-wide counter); the rest of a line must match.
inline std::string without_note_names(const std::string& text)
{
  const std::string head = "note_create n";
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, from)) {
    size_t end = at + head.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out += text.substr(from, at - from) + "note_create N";
    from = end;
  }
  return out + text.substr(from);
}

// Test modules: "gen;float" (inputs a, b, n; output o) and "gen;text" (string "text", resource
// "file", float "n"; output o), beside the stand-in screen (inputs render, f0, f1, f2).
inline void add_modules(test_registry& registry)
{
  registry.add_float_module("gen;float", {"a", "b", "n"}, {"o"});
  registry.factories["gen;text"] = []() {
    test_module* m = new test_module;
    m->in_spec = zs("text:string,file:resource,n:float");
    m->out_spec = zs("o:float");
    m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
      self->ins.push_back(in.create(ZEL_PARAM_STRING, "text"));
      self->ins.push_back(in.create(ZEL_PARAM_RESOURCE, "file"));
      self->ins.push_back(in.create(ZEL_PARAM_FLOAT, "n"));
      self->outs.push_back(out.create(ZEL_PARAM_FLOAT, "o"));
    };
    return m;
  };
}

struct state_fixture : engine_fixture {
  state_fixture()
  {
    add_modules(registry);
    if (!dynamic_cast<zel_sequence_pool*>(engine.get_sequence_pool())) engine.set_sequence_pool(new zel_sequence_pool);
    start();
  }
  // Runs the interpreter and frames until the engine has finished loading (at most n rounds).
  std::vector<std::string> settle(int rounds = 10)
  {
    std::vector<std::string> all;
    for (int i = 0; i < rounds; ++i) {
      for (const std::string& l : run({})) all.push_back(l);
      frame(0.02);
      if (engine.get_engine_state() != -1 && engine.get_commands_internal_count()) break;
    }
    for (const std::string& l : run({})) all.push_back(l);
    return all;
  }
  // The state file the engine writes now.
  std::string state_text()
  {
    zel_command_queue q;
    engine.get_state_as_commandlist(q);
    std::string text;
    for (zel_command_s* c : q.command_list) text += str(c->raw_line) + "\n";
    return text;
  }
};

inline std::string b64s(const std::string& s) { return str(base64_encode(zs(s))); }

}  // namespace state_test
