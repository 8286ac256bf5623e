#pragma once
// Structural checks of a component graph, for tests that want to run them after every step or
// command. Each check returns an empty text when everything holds, otherwise a description of
// the first fault found.
//
// What is checked, for every engine parameter of every given component:
//   - a real record sits in exactly its src's and its dest's connections, once each; its dest is
//     an input-side parameter and its src an output-side one;
//   - an alias link sits only in its src's connections, has local_order -1, and its dest is an
//     alias whose alias_parent is the link's src and whose alias_owner is the src's alias_owner;
//   - for every real input with a channel: walking its connections depth first through the alias
//     links visits exactly the real records that feed the channel, their local_order values are
//     0, 1, 2, ... in that order, and each is linked both ways with the channel record at the
//     same position (local order equals channel position).
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"

namespace zel_graph_check {

inline std::string name_of(zel_engine_param* p) {
  std::string r;
  zel_comp* c = p ? p->component() : nullptr;
  if (c)
    for (size_t i = 0; i < c->name.size(); i++) r.push_back(c->name[i]);
  r += ":";
  if (p)
    for (size_t i = 0; i < p->name.size(); i++) r.push_back(p->name[i]);
  return r;
}

inline int count_in(const std::vector<zel_engine_param_connection*>& v, zel_engine_param_connection* c) {
  return (int)std::count(v.begin(), v.end(), c);
}

inline void walk(zel_engine_param* p, std::vector<zel_engine_param_connection*>* out, int depth) {
  if (depth > 64) return;
  for (zel_engine_param_connection* c : p->connections) {
    if (c->alias_connection) {
      if (c->dest) walk(c->dest, out, depth + 1);
    } else if (c->dest == p) {
      out->push_back(c);
    }
  }
}

inline std::string check_param(zel_engine_param* p) {
  std::ostringstream err;
  for (zel_engine_param_connection* c : p->connections) {
    if (!c) return "null record on " + name_of(p);
    if (c->alias_connection) {
      if (c->src != p) return "alias link on " + name_of(p) + " whose src is another parameter";
      if (c->local_order != -1) return "alias link with a local order on " + name_of(p);
      if (!c->dest || !c->dest->alias) return "alias link to a non-alias from " + name_of(p);
      if (c->dest->alias_parent != p) return "alias " + name_of(c->dest) + " with another alias_parent";
      if (c->dest->alias_owner != p->alias_owner)
        return "alias " + name_of(c->dest) + " with another alias_owner than " + name_of(p);
      if (count_in(p->connections, c) != 1) return "alias link twice on " + name_of(p);
    } else {
      if (!c->src || !c->dest) return "real record without ends on " + name_of(p);
      if (c->src != p && c->dest != p) return "foreign real record on " + name_of(p);
      if (count_in(c->src->connections, c) != 1 || count_in(c->dest->connections, c) != 1)
        return "real record " + name_of(c->src) + " -> " + name_of(c->dest) + " not once in both lists";
      if (!c->dest->owner || c->dest->owner->io != -1) return "real record into a non-input " + name_of(c->dest);
      if (!c->src->owner || c->src->owner->io != 1) return "real record from a non-output " + name_of(c->src);
    }
  }
  if (p->alias) {
    if (!p->alias_parent) return "alias without parent " + name_of(p);
    int links = 0;
    for (zel_engine_param_connection* c : p->alias_parent->connections)
      if (c->alias_connection && c->dest == p) links++;
    if (links != 1) return "alias " + name_of(p) + " not linked once from its parent";
  }
  if (!p->alias && p->channel) {
    std::vector<zel_engine_param_connection*> reached;
    walk(p, &reached, 0);
    zel_channel* ch = p->channel;
    if (reached.size() != ch->connections.size()) {
      err << name_of(p) << ": " << reached.size() << " records reach the channel, which holds "
          << ch->connections.size() << " connections";
      return err.str();
    }
    for (size_t i = 0; i < reached.size(); i++) {
      if (reached[i]->local_order != (int)i) {
        err << name_of(p) << ": record " << i << " has local order " << reached[i]->local_order;
        return err.str();
      }
      if (reached[i]->channel_connection != ch->connections[i] || ch->connections[i]->engine_connection != reached[i]) {
        err << name_of(p) << ": record " << i << " and channel connection " << i << " are not linked";
        return err.str();
      }
      zel_engine_param* src_real = reached[i]->src->alias_owner ? reached[i]->src->alias_owner : reached[i]->src;
      if (ch->connections[i]->source_param != src_real->module_param) {
        err << name_of(p) << ": channel connection " << i << " reads another source than its record";
        return err.str();
      }
    }
  }
  return std::string();
}

inline std::string check_list(zel_engine_param_list* l) {
  if (!l) return std::string();
  for (zel_engine_param* p : l->params) {
    if (p->owner != l) return "parameter " + name_of(p) + " in a list it does not name as owner";
    std::string e = check_param(p);
    if (!e.empty()) return e;
  }
  for (auto& e : l->name_map)
    if (std::find(l->params.begin(), l->params.end(), e.second) == l->params.end())
      return "name map entry without parameter in list of " + name_of(e.second);
  return std::string();
}

// Checks every parameter of the given components.
template <typename Components> std::string check(const Components& components) {
  for (zel_comp* c : components) {
    std::string e = check_list(c->in_parameters);
    if (e.empty()) e = check_list(c->out_parameters);
    if (!e.empty()) return e;
    for (zel_comp* child : c->children)
      if (child->parent != c) return "child whose parent is another component";
  }
  return std::string();
}

}  // namespace zel_graph_check
