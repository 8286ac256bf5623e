// The stand-ins a graph benchmark runs components with: a registry that makes its modules through
// one function (the rest answer as a registry that knows every name), and a host that serves that
// registry to a playing engine at time 0.
#ifndef ZEL_BENCH_GRAPH_STUBS_H
#define ZEL_BENCH_GRAPH_STUBS_H

#include <vector>

#include "graph/zel_graph_host.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"

class bench_registry : public zel_module_list_abs {
public:
  void init() override {}
  void destroy() override {}
  std::vector<zel_module_info*>* get_module_list(bool) override { return new std::vector<zel_module_info*>; }
  void unload_module(zel_module* m) override { delete m; }
  bool find(const zel_string&) override { return true; }
  void print_help() override {}
};

template <class registry_type>
class bench_host : public zel_graph_host {
public:
  registry_type reg;
  zel_module_list_abs* get_module_list() override { return &reg; }
  int get_engine_info_state() override { return 1; }
  float get_frame_elapsed_time() override { return 0; }
  bool get_render_hint_module_output_only() override { return false; }
};

#endif
