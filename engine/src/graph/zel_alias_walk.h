// Depth-first walk over the alias tree above a parameter, with an explicit stack: a state script
// can alias aliases as often as it likes, and the walks that follow alias links must not spend
// one stack frame per level.
#ifndef ZEL_GRAPH_ZEL_ALIAS_WALK_H
#define ZEL_GRAPH_ZEL_ALIAS_WALK_H

#include <vector>

#include "graph/zel_engine_param.h"

// What a walk does with one connection record of a visited parameter: follow it to its `dest`
// (the alias) or not, and run the after-step for it once the alias's own walk is done (at once
// when it is not followed).
struct zel_alias_step {
  bool descend;
  bool after;
};

// Visits `top` and every alias reached through the records that `step` follows, each
// parameter's records first to last (or last to first with `reverse`), exactly in the order a
// recursive walk would: step(p, record, k) for record k of p, then the followed alias's whole
// walk, then after(p, record, k). The walk only reads the graph.
template <class Step, class After>
void zel_walk_alias_tree(zel_engine_param* top, bool reverse, Step step, After after)
{
  struct frame {
    zel_engine_param* param;
    long next;
    zel_engine_param_connection* pending;  // record whose after-step waits for its alias's walk
    long pending_k;
  };
  std::vector<frame> stack;
  auto enter = [&](zel_engine_param* p) {
    stack.push_back({p, reverse ? static_cast<long>(p->connections.size()) - 1 : 0, nullptr, -1});
  };
  enter(top);
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.pending) {
      zel_engine_param_connection* c = f.pending;
      f.pending = nullptr;
      after(f.param, c, f.pending_k);
      continue;
    }
    const long n = static_cast<long>(f.param->connections.size());
    if (f.next < 0 || f.next >= n) {
      stack.pop_back();
      continue;
    }
    const long k = f.next;
    f.next += reverse ? -1 : 1;
    zel_engine_param_connection* c = f.param->connections[static_cast<size_t>(k)];
    const zel_alias_step s = step(f.param, c, k);
    if (s.descend) {
      if (s.after) {
        f.pending = c;
        f.pending_k = k;
      }
      enter(c->dest);  // f is not used after this
    } else if (s.after) {
      after(f.param, c, k);
    }
  }
}

#endif
