/*
 * Runs Python scripts for tests, fills an engine's registry with small modules built from
 * closures, and replays dumped command lines on a graph. Each factory returns a new test_module
 * with its specification strings and closures already set. Its declare closure pushes the created
 * parameters into ins and outs, and its run closure, where it has one, reads them by index, so the
 * two must agree on the push order. Modules must be registered before a component of that kind is
 * created, and replay needs the components it names to exist already.
 */
#include "graph_test_support.h"

#include <cstdlib>
#include <unistd.h>

#include "foundation/zel_base64.h"

namespace gt {

// Passes the script through a temporary file and collects only standard output. A failed mkstemp
// or popen gives an empty string, and the exit status is not reported, so callers have to judge by
// the text.
std::string python(const std::string& script) {
  const char* py = getenv("ZEL_PYTHON");
  std::string exe = py && *py ? py : ZEL_PYTHON;
  // mkstemp writes the chosen name over the X's, so this has to be a writable array.
  char path[] = "/tmp/zel_graph_pyXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  FILE* f = fdopen(fd, "w");
  fputs(script.c_str(), f);
  // Closing flushes the script to disk before the interpreter opens it, and closes fd as well.
  fclose(f);
  std::string cmd = exe + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the interpreter to end, so the script file is unlinked only after that.
    pclose(p);
  }
  unlink(path);
  return out;
}

// Needs a parameter of type id 6. One without a current value reads as 0, so run closures work on
// unset inputs.
static float getf(zel_module_param_abs* p) {
  auto* f = zel_gp_cast<6>(p);
  return f->value_current ? f->value_current[0] : 0.0f;
}

void register_standard_modules(test_engine& e) {
  auto& f = e.registry.factories;
  f["test;const"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("value:float");
    m->out_spec = zel_string("out:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "value", false, false));
      m->outs.push_back(out.create(6, "out", false, false));
      // Gives the output a value before the first run, so a reader finds 0 there.
      zel_gp_cast<6>(m->outs[0])->set(0.0f, 0);
    };
    m->on_run = [](test_module* m) { zel_gp_cast<6>(m->outs[0])->set(getf(m->ins[0]), 0); };
    return m;
  };
  f["test;add"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("a:float,b:float");
    m->out_spec = zel_string("sum:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "a", false, false));
      m->ins.push_back(in.create(6, "b", false, false));
      m->outs.push_back(out.create(6, "sum", false, false));
      zel_gp_cast<6>(m->outs[0])->set(0.0f, 0);
    };
    m->on_run = [](test_module* m) {
      zel_gp_cast<6>(m->outs[0])->set(getf(m->ins[0]) + getf(m->ins[1]), 0);
    };
    return m;
  };
  f["test;sink"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("in:float,in2:float");
    // A nonzero flag makes test_engine::create add the component to outputs, and frame() prepares
    // just those; other modules run only when something pulls them.
    m->output_flag = 1;
    m->cls = zel_string("screen");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
      m->ins.push_back(in.create(6, "in", false, false));
      m->ins.push_back(in.create(6, "in2", false, false));
    };
    return m;
  };
  f["test;render_sink"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("screen:render");
    m->output_flag = 1;
    m->cls = zel_string("screen");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
      m->ins.push_back(in.create(1, "screen", false, false));
    };
    return m;
  };
  f["test;render"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("render_in:render,x:float");
    m->out_spec = zel_string("render_out:render");
    m->cls = zel_string("render");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(1, "render_in", false, false));
      m->ins.push_back(in.create(6, "x", false, false));
      m->outs.push_back(out.create(1, "render_out", false, false));
      zel_gp_cast<1>(m->outs[0])->set(1, 0);
    };
    return m;
  };
  f["test;tunnel"] = [] {
    auto* m = new test_module;
    m->tunnel = true;
    m->in_spec = zel_string("in:float,render_in:render");
    m->out_spec = zel_string("out:float,render_out:render");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "in", false, false));
      m->ins.push_back(in.create(1, "render_in", false, false));
      m->outs.push_back(out.create(6, "out", false, false));
      m->outs.push_back(out.create(1, "render_out", false, false));
      zel_gp_cast<6>(m->outs[0])->set(0.0f, 0);
      zel_gp_cast<1>(m->outs[1])->set(1, 0);
    };
    // Adding 1 makes a pass through the module visible: 2 at the input gives 3 at the output.
    m->on_run = [](test_module* m) { zel_gp_cast<6>(m->outs[0])->set(getf(m->ins[0]) + 1.0f, 0); };
    return m;
  };
  f["test;req"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("req:float,crit:float,plain:float");
    m->out_spec = zel_string("out:float,out2:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "req", true, false));
      m->ins.push_back(in.create(6, "crit", false, true));
      m->ins.push_back(in.create(6, "plain", false, false));
      m->outs.push_back(out.create(6, "out", false, false));
      m->outs.push_back(out.create(6, "out2", false, false));
      // Two different constants and no run closure, so a reader can tell which output a value came
      // from.
      zel_gp_cast<6>(m->outs[0])->set(5.0f, 0);
      zel_gp_cast<6>(m->outs[1])->set(6.0f, 0);
    };
    return m;
  };
  f["test;slow"] = [] {
    auto* m = new test_module;
    m->in_spec = zel_string("in:float");
    m->out_spec = zel_string("out:float");
    m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list& out) {
      m->ins.push_back(in.create(6, "in", false, false));
      m->outs.push_back(out.create(6, "out", false, false));
      // declare_params sets loading_done before it calls this closure, so the false set here
      // stands.
      m->loading_done = false;
    };
    m->on_run = [](test_module* m) {
      // run() counts before it calls this closure, so runs 1 and 2 leave the module loading and
      // run 3 finishes it.
      if (m->c.run >= 3) m->loading_done = true;
    };
    return m;
  };
}

// Returns false for an unknown command, a wrong word count or a missing component or parameter.
// For the set and flag commands, true means only that the parameter was found.
bool test_engine::replay(const std::string& line, const std::string& placeholder) {
  std::string l = line;
  if (!placeholder.empty()) {
    // Searches from the start after each replacement, so the placeholder must not itself contain
    // "$$name", or the loop would not end.
    for (size_t p; (p = l.find("$$name")) != std::string::npos;) l.replace(p, 6, placeholder);
  }
  std::vector<std::string> w = words(l);
  if (w.empty()) return false;
  if (w[0] == "param_connect" && w.size() >= 5) return connect(w[1], w[2], w[3], w[4]) >= 0;
  // Words are side, host, alias name, aliased component and its parameter. A side of "-1" picks
  // the input lists of both components, anything else the output lists.
  if (w[0] == "param_alias" && w.size() >= 7) {
    zel_comp* host = get(w[3]);
    zel_comp* aliased = get(w[5]);
    if (!host || !aliased) return false;
    zel_engine_param_list* hl = w[2] == "-1" ? host->in_parameters : host->out_parameters;
    zel_engine_param_list* al = w[2] == "-1" ? aliased->in_parameters : aliased->out_parameters;
    zel_engine_param* p = al->get_by_name(zs(w[6]));
    if (!p) return false;
    // alias() refuses a name already in the list, so a taken name first gets a number added.
    zel_string name = hl->alias_get_unique_name(zs(w[4]), 0);
    return hl->alias(p, name, -1) >= 0;
  }
  if (w[0] == "param_set" && w.size() == 4) {
    zel_engine_param* p = in(w[1], w[2]);
    if (!p) return false;
    p->set_string(zs(w[3]));
    return true;
  }
  // Carries values that param_set cannot: a blank in the value would split it into a fifth word
  // and fail the count there.
  if (w[0] == "ps64" && w.size() == 4) {
    zel_engine_param* p = in(w[1], w[2]);
    if (!p) return false;
    p->set_string(base64_decode(zs(w[3])));
    return true;
  }
  if (w[0] == "pflag" && w.size() == 5) {
    zel_engine_param* p = in(w[1], w[2]);
    if (!p) return false;
    p->external_expose = w[4] == "1";
    return true;
  }
  return false;
}

}  // namespace gt
