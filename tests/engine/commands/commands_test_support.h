#pragma once
// An engine on a registry of small test modules (GL-free screen included), driven one command
// line at a time, with the graph's invariants checked after every line, and the reply lines
// made readable by decoding their base64 words with a decoder of the test's own.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/zel_engine.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_graph_invariants.h"

namespace commands_test {

inline std::string str(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

inline zel_string zs(const std::string& s)
{
  zel_string r;
  for (char c : s) r.push_back(c);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Base64 of RFC 4648, written here from the RFC so that the engine's own coder is not its own
// judge. decode is strict: anything but canonical text is reported.

inline std::string b64(const std::string& in)
{
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    out += a[v & 63];
  }
  if (in.size() - i == 1) {
    unsigned v = (unsigned char)in[i] << 16;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    out += "=";
  }
  return out;
}

inline bool unb64(const std::string& in, std::string& out)
{
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out.clear();
  if (in.size() % 4 != 0) return false;
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return false;
      v[k] = value(c);
      if (v[k] < 0) return false;
    }
    const unsigned n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    out += static_cast<char>(n >> 16 & 255);
    if (pad < 2) out += static_cast<char>(n >> 8 & 255);
    if (pad < 1) out += static_cast<char>(n & 255);
  }
  return true;
}

inline std::vector<std::string> words_of(const std::string& line)
{
  std::vector<std::string> w;
  std::string cur;
  for (char c : line) {
    if (c == ' ') {
      w.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  w.push_back(cur);
  return w;
}

inline std::string join(const std::vector<std::string>& w)
{
  std::string r;
  for (size_t i = 0; i < w.size(); ++i) r += (i ? " " : "") + w[i];
  return r;
}

// The line with each of the given words replaced by "{" + its decoded text + "}".
inline std::string decode_words(const std::string& line, std::vector<size_t> which)
{
  std::vector<std::string> w = words_of(line);
  std::string trouble;
  for (size_t i : which) {
    std::string text;
    if (i >= w.size())
      trouble += " <no word " + std::to_string(i) + ">";
    else if (!unb64(w[i], text))
      trouble += " <bad base64 in word " + std::to_string(i) + ">";
    else
      w[i] = "{" + text + "}";
  }
  return trouble.empty() ? join(w) : line + trouble;
}

inline bool ends_with(const std::string& s, const std::string& tail)
{
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A reply line with each of its base64 words shown as "{text}".
inline std::string readable(const std::string& line)
{
  const std::vector<std::string> w = words_of(line);
  const std::string& k = w[0];
  if (k == "alert_fail" && w.size() == 4)
    return w[1] == "[component_create]" ? decode_words(line, {3}) : decode_words(line, {1, 3});
  if (k == "invalid_command" && w.size() == 3 && w[1] == "wrong_number_of_arguments") return decode_words(line, {2});
  if ((k == "param_get_ok" || k == "pg64_ok") && w.size() >= 4) return decode_words(line, {3});
  if (k == "c_msg" && w.size() == 3) return decode_words(line, {2});
  if (ends_with(k, "_add") && w.size() == 3) return decode_words(line, {2});
  return line;
}

// ---------------------------------------------------------------------------------------------
// Test modules

class test_module : public zel_module {
 public:
  zel_string id, base_id, in_spec, out_spec, cls = zel_string("parameters");
  int output_flag = 0;
  bool loads_at_once = true;
  int runs = 0;
  std::vector<std::string> notified;
  std::function<void(test_module*, zel_module_param_list&, zel_module_param_list&)> declare;
  std::function<void(test_module*)> on_run;
  std::vector<zel_module_param_abs*> ins, outs;

  void module_info(zel_module_info* info) override
  {
    info->identifier = id;
    info->base_identifier = base_id;
    info->in_param_spec = in_spec;
    info->out_param_spec = out_spec;
    info->component_class = cls;
    info->output = output_flag;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override
  {
    loading_done = loads_at_once;
    if (declare) declare(this, in, out);
  }
  void param_set_notify(const zel_string& name) override { notified.push_back(str(name)); }
  void run() override
  {
    ++runs;
    if (on_run) on_run(this);
  }
};

inline float get_float(zel_module_param_abs* p)
{
  auto* f = zel_gp_cast<6>(p);
  return f && f->value_current ? f->value_current[0] : -12345.0f;
}

inline void set_float(zel_module_param_abs* p, float v) { zel_gp_cast<6>(p)->set(v, 0); }

// Modules:
//   test;float   inputs a (default 0.25), b; output x = a + b               class "parameters"
//   test;vec     inputs v3 float3, v4 float4, q quaternion, n int; output o3 float3
//   test;text    inputs s string, r resource; output so string (a copy of s)
//   test;render  input in render (many connections); output r render      class "renderer"
//   test;sink    an output component with one float input f               class "sink"
//   test;based   as test;float, recorded under the base identifier "test;float"
//   test;slow    as test;float, never done loading
//   outputs;screen  GL-free sink: render input "render", float inputs f0, f1, f2
class test_registry : public zel_module_list_abs {
 public:
  std::map<std::string, std::function<test_module*()>> factories;
  int live = 0;

  static test_module* float_module()
  {
    test_module* m = new test_module;
    m->in_spec = zs("a:float,b:float");
    m->out_spec = zs("x:float");
    m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
      self->ins.push_back(in.create(ZEL_PARAM_FLOAT, "a"));
      set_float(self->ins.back(), 0.25f);
      self->ins.push_back(in.create(ZEL_PARAM_FLOAT, "b"));
      self->outs.push_back(out.create(ZEL_PARAM_FLOAT, "x"));
    };
    m->on_run = [](test_module* self) { set_float(self->outs[0], get_float(self->ins[0]) + get_float(self->ins[1])); };
    return m;
  }

  test_registry()
  {
    factories["outputs;screen"] = []() {
      test_module* m = new test_module;
      m->cls = zs("screen");
      m->output_flag = 1;
      m->in_spec = zs("render:render,f0:float,f1:float,f2:float");
      m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list&) {
        self->ins.push_back(in.create(ZEL_PARAM_RENDER, "render"));
        for (const char* n : {"f0", "f1", "f2"}) self->ins.push_back(in.create(ZEL_PARAM_FLOAT, n));
      };
      return m;
    };
    factories["test;float"] = &float_module;
    factories["test;based"] = []() {
      test_module* m = float_module();
      m->base_id = zs("test;float");
      return m;
    };
    factories["test;slow"] = []() {
      test_module* m = float_module();
      m->loads_at_once = false;
      return m;
    };
    factories["test;vec"] = []() {
      test_module* m = new test_module;
      m->in_spec = zs("v3:float3,v4:float4,q:quaternion,n:int");
      m->out_spec = zs("o3:float3");
      m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
        self->ins.push_back(in.create(ZEL_PARAM_FLOAT3, "v3"));
        self->ins.push_back(in.create(ZEL_PARAM_FLOAT4, "v4"));
        self->ins.push_back(in.create(ZEL_PARAM_QUATERNION, "q"));
        self->ins.push_back(in.create(ZEL_PARAM_INT, "n"));
        self->outs.push_back(out.create(ZEL_PARAM_FLOAT3, "o3"));
      };
      return m;
    };
    factories["test;text"] = []() {
      test_module* m = new test_module;
      m->in_spec = zs("s:string,r:resource");
      m->out_spec = zs("so:string");
      m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
        self->ins.push_back(in.create(ZEL_PARAM_STRING, "s"));
        self->ins.push_back(in.create(ZEL_PARAM_RESOURCE, "r"));
        self->outs.push_back(out.create(ZEL_PARAM_STRING, "so"));
      };
      return m;
    };
    factories["test;render"] = []() {
      test_module* m = new test_module;
      m->cls = zs("renderer");
      m->in_spec = zs("in:render");
      m->out_spec = zs("r:render");
      m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list& out) {
        self->ins.push_back(in.create(ZEL_PARAM_RENDER, "in"));
        self->outs.push_back(out.create(ZEL_PARAM_RENDER, "r"));
      };
      return m;
    };
    factories["test;sink"] = []() {
      test_module* m = new test_module;
      m->cls = zs("sink");
      m->output_flag = 1;
      m->in_spec = zs("f:float");
      m->declare = [](test_module* self, zel_module_param_list& in, zel_module_param_list&) {
        self->ins.push_back(in.create(ZEL_PARAM_FLOAT, "f"));
      };
      return m;
    };
  }

  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool) override { return new std::vector<zel_module_info*>; }
  zel_module* load_module_by_name(zel_string identifier) override
  {
    auto it = factories.find(str(identifier));
    if (it == factories.end()) return nullptr;
    test_module* m = it->second();
    m->identifier = identifier;
    if (m->id.size() == 0) m->id = identifier;
    ++live;
    return m;
  }
  void unload_module(zel_module* m) override
  {
    if (!m) return;
    --live;
    delete m;
  }
  bool find(const zel_string& identifier) override { return factories.count(str(identifier)) != 0; }
  void print_help() override {}
};

// ---------------------------------------------------------------------------------------------
// The engine's own bookkeeping around the graph: one component per name, the name map, the
// creation list and the output list agree, and the macro links form a tree.
inline std::string check_engine(zel_engine& e)
{
  std::set<zel_comp*> live(e.components.begin(), e.components.end());
  if (live.size() != e.components.size()) return "a component twice in the creation list";
  if (e.components_by_name.size() != e.components.size()) return "name map and creation list differ in size";
  for (const auto& entry : e.components_by_name) {
    zel_comp* c = entry.second;
    if (!c || !live.count(c)) return "name map entry " + str(entry.first) + " names no listed component";
    if (!(c->name == entry.first)) return "component " + str(c->name) + " filed under " + str(entry.first);
  }
  for (zel_comp* c : e.components) {
    zel_comp* p = dynamic_cast<zel_comp*>(c->parent);
    if (c->parent && (!p || !live.count(p))) return "component " + str(c->name) + " in a macro that is gone";
    if (p && std::count(p->children.begin(), p->children.end(), c) != 1)
      return "component " + str(c->name) + " not once among its macro's members";
    for (zel_comp* child : c->children)
      if (!live.count(child)) return "component " + str(c->name) + " has a member that is gone";
    const zel_comp_abs* up = c->parent;
    for (size_t i = 0; up; ++i, up = up->parent)
      if (up == c || i > e.components.size()) return "component " + str(c->name) + " lies inside itself";
    for (zel_channel* ch : c->channels)
      for (zel_channel_connection_info* ci : ch->connections)
        if (!live.count(ci->source_component)) return "a channel of " + str(c->name) + " reads a component that is gone";
  }
  std::set<zel_comp*> outs;
  for (uint64_t i = 0; i < e.outputs.used; ++i) {
    zel_comp* o = e.outputs.elements[i];
    if (!live.count(o) || !outs.insert(o).second) return "output list holds a component that is gone, or one twice";
  }
  return zel_graph_check::check(e.components);
}

// An engine on the test registry and a manual clock, started.
struct engine_fixture {
  test_registry registry;
  zel_engine_manual_clock clock;
  zel_engine engine{&registry, &clock};
  zel_command_queue in, out;
  std::string fault;  // the first invariant fault found after a command, with the command

  engine_fixture()
  {
    clock.time = 100.0;
    engine.set_no_send_client_time(true);
    engine.start();
  }

  // One line through one interpreter run; the raw replies.
  std::vector<std::string> raw(const std::string& line)
  {
    out.clear();
    in.add_raw(zs(line));
    engine.process_message_queue(&in, &out, false, false, 0.0f);
    std::vector<std::string> r;
    for (zel_command_s* c : out.command_list) r.push_back(str(c->raw_line));
    out.clear();
    const std::string e = check_engine(engine);
    if (!e.empty() && fault.empty()) fault = "after \"" + line + "\": " + e;
    return r;
  }

  // One line; the replies made readable.
  std::vector<std::string> run(const std::string& line)
  {
    std::vector<std::string> r = raw(line);
    for (std::string& l : r) l = readable(l);
    return r;
  }

  // Several lines, each in its own run; every reply, readable.
  std::vector<std::string> run_all(const std::vector<std::string>& lines)
  {
    std::vector<std::string> all;
    for (const std::string& l : lines)
      for (std::string& r : run(l)) all.push_back(r);
    return all;
  }

  void frame(double seconds)
  {
    clock.advance(seconds);
    engine.render();
    const std::string e = check_engine(engine);
    if (!e.empty() && fault.empty()) fault = "after a frame: " + e;
  }

  zel_comp* comp(const std::string& name) { return engine.get_component_by_name(zs(name)); }
  zel_engine_param* in_param(const std::string& c, const std::string& p)
  {
    zel_comp* x = comp(c);
    return x && x->in_parameters ? x->in_parameters->get_by_name(zs(p)) : nullptr;
  }
  zel_engine_param* out_param(const std::string& c, const std::string& p)
  {
    zel_comp* x = comp(c);
    return x && x->out_parameters ? x->out_parameters->get_by_name(zs(p)) : nullptr;
  }
  test_module* module(const std::string& name) { return static_cast<test_module*>(engine.get_module_by_name(zs(name))); }
  // Every component name in name order.
  std::vector<std::string> names()
  {
    std::vector<std::string> r;
    for (const auto& e : engine.components_by_name) r.push_back(str(e.first));
    return r;
  }
};

// One row of a transcript: a command line and the replies it must get, readable.
struct step {
  std::string line;
  std::vector<std::string> replies;
};

}  // namespace commands_test
