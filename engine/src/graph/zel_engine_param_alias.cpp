// Aliases across macro levels and the routing of connections through them.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/zel_text.h"
#include "graph/zel_alias_walk.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"

namespace {

// Routing walks alias chains and macro levels; odd structures made by alias commands could send
// it round in a circle, so every routing walk is bounded.
const int max_route_depth = 256;
// One counter serves both routing walks: connect_far_abs calls alias_to_level while its own guards
// are still alive, so together they share the 256 levels. Being thread_local, it is not used up by
// a walk on another thread.
thread_local int route_depth = 0;
struct route_guard {
  route_guard() { ++route_depth; }
  ~route_guard() { --route_depth; }
  // The constructor has already counted the current call, so 256 nested calls pass and the 257th
  // is refused; the routing methods then return null or 0.
  bool too_deep() const { return route_depth > max_route_depth; }
};

// Whether a (reduced) component name lies inside a macro: it has a part before its last one.
bool has_parent_part(const zel_string& name) {
  size_t n = name.size();
  for (size_t i = 0; i < n; i++)
    if (const_cast<zel_string&>(name)[i] == '.') return true;
  return false;
}

void reduce(zel_string* a, zel_string* b) { str_remove_equal_prefix(a, b, zel_string(".")); }

zel_string comp_name(zel_engine_param* p) {
  zel_comp* c = p ? p->component() : nullptr;
  return c ? c->name : zel_string();
}

zel_comp* parent_of(zel_engine_param* p) {
  zel_comp* c = p ? p->component() : nullptr;
  return c ? dynamic_cast<zel_comp*>(c->parent) : nullptr;
}

zel_engine_param_connection* first_alias_link(zel_engine_param* p) {
  for (zel_engine_param_connection* c : p->connections)
    if (c->alias_connection) return c;
  return nullptr;
}

// Compares addresses and does not read *c, so it can be asked about a record that has already been
// deleted.
bool holds(zel_engine_param* p, zel_engine_param_connection* c) {
  return std::find(p->connections.begin(), p->connections.end(), c) != p->connections.end();
}

// A position past the end is cut to the size, so 5 in a vector of 2 appends; a negative position
// appends too.
template <typename V> void insert_at(V& v, typename V::value_type x, int position) {
  if (position == 0)
    v.insert(v.begin(), x);
  else if (position > 0)
    v.insert(v.begin() + std::min((size_t)position, v.size()), x);
  else
    v.push_back(x);
}

}  // namespace

// Returns the index of the new link among p's records, or -1 when p is null or this list already
// has the name. The same position places the alias in params and the link in p's records.
int zel_engine_param_list::alias(zel_engine_param* p, zel_string name, int position) {
  if (!p || name_map.count(name)) return -1;
  // If b is made an alias of a, itself an alias of r, b gets alias_owner r but alias_parent a: the
  // fields come from the real parameter, while the chain is kept one step at a time.
  zel_engine_param* real = p->alias_owner ? p->alias_owner : p;
  zel_engine_param* a = new zel_engine_param;
  name_map[name] = a;
  insert_at(params, a, position);
  a->alias_owner = real;
  a->module_param = real->module_param;
  a->module = real->module;
  a->spec = real->spec;
  a->required = real->required;
  a->critical = real->critical;
  a->channel = real->channel;
  a->name = name;
  a->owner = this;
  a->alias_parent = p;
  a->alias = true;
  zel_engine_param_connection* link = new zel_engine_param_connection;
  link->alias_connection = true;
  link->owner = p;
  link->local_order = -1;
  link->src = p;
  link->dest = a;
  insert_at(p->connections, link, position);
  return (int)(std::find(p->connections.begin(), p->connections.end(), link) - p->connections.begin());
}

// Returns 0 for an unknown name, a new name already in use (the old name itself included) or a
// real parameter. The map key and p->name have to change together: lookups use the first, dumps
// write the second.
int zel_engine_param_list::alias_rename(zel_string old_name, zel_string new_name) {
  auto it = name_map.find(old_name);
  if (it == name_map.end() || name_map.count(new_name) || !it->second->alias) return 0;
  zel_engine_param* p = it->second;
  p->name = new_name;
  name_map.erase(it);
  name_map[new_name] = p;
  return 1;
}

// With n at 0 or below the bare name is tried first, then name_1, name_2 and so on; if alias_x and
// alias_x_1 are taken, the result is alias_x_2. A positive n skips the bare name and starts
// counting there.
zel_string zel_engine_param_list::alias_get_unique_name(zel_string name, int n) {
  if (n <= 0) {
    if (!name_map.count(name)) return name;
    n = 1;
  }
  for (;; n++) {
    char num[16];
    snprintf(num, sizeof num, "%d", n);
    zel_string candidate = name + "_" + num;
    if (!name_map.count(candidate)) return candidate;
  }
}

int zel_engine_param_list::remove_param(zel_engine_param* p) {
  // The parent's link goes first, so that the parent keeps no record pointing at p once p is
  // deleted. delete_conn leaves the record itself to the caller, which frees it here.
  if (p->alias && p->alias_parent && p->alias_parent != p) {
    zel_engine_param_connection* link = p->alias_parent->get_conn_by_dest(p);
    if (link && link->alias_connection) {
      p->alias_parent->delete_conn(link);
      delete link;
    }
  }
  p->disconnect();
  p->unalias();
  delete_param(p);
  return 1;
}

int zel_engine_param_list::unalias(zel_string name) {
  zel_engine_param* p = get_by_name(name);
  if (!p) return 0;
  // A real parameter is the one a channel serves: only aliases can be removed by name.
  if (!p->alias) return 0;
  return remove_param(p);
}

void zel_engine_param_list::unalias_aliased() {
  // Removing one parameter changes name_map and can take its aliases along, so the loop runs over
  // a copy and acts on an entry only if the map still gives the same pointer for that name.
  std::map<zel_string, zel_engine_param*> copy = name_map;
  for (auto& e : copy) {
    zel_engine_param* p = get_by_name(e.first);
    if (p && p == e.second) remove_param(p);
  }
  // Parameters that share a name are not all in the map.
  while (!params.empty()) remove_param(params.front());
}

// Removes every alias above this parameter, the deepest first, with an explicit stack (chains can
// be as long as a script makes them). Each level works on a copy of its records, as an earlier
// removal may take later records with it.
int zel_engine_param::unalias() {
  struct frame {
    zel_engine_param* param;
    std::vector<zel_engine_param_connection*> records;
    size_t next;
    zel_engine_param_connection* pending;  // alias link whose alias is being emptied
  };
  std::vector<frame> stack;
  stack.push_back({this, connections, 0, nullptr});
  while (!stack.empty()) {
    frame& f = stack.back();
    // The frame above has been popped, so the alias d has no aliases left. For a chain r, a, b,
    // the frame of a deletes b first, then the frame of r deletes a; the starting parameter itself
    // stays.
    if (f.pending) {
      zel_engine_param_connection* c = f.pending;
      f.pending = nullptr;
      zel_engine_param* d = c->dest;
      f.param->delete_conn(c);
      if (d->owner)
        d->owner->delete_param(d);
      else
        delete d;
      delete c;
      continue;
    }
    if (f.next >= f.records.size()) {
      stack.pop_back();
      continue;
    }
    zel_engine_param_connection* c = f.records[f.next++];
    // The copied record may be freed by now, so holds has to come before the read of
    // c->alias_connection.
    if (!holds(f.param, c) || !c->alias_connection) continue;
    // Set before the push below, because push_back may move the frames and leave f dangling.
    f.pending = c;
    zel_engine_param* d = c->dest;
    stack.push_back({d, d->connections, 0, nullptr});  // f is not used after this
  }
  return 1;
}

// Raises an output parameter, one macro at a time, until its component is at a level where dest
// can be connected. From m.a to b, it makes or reuses an alias on m and returns that alias. Null
// means that no route was found.
zel_engine_param* zel_engine_param::alias_to_level(zel_engine_param* dest) {
  route_guard g;
  if (g.too_deep() || !owner || owner->io != 1 || !dest) return nullptr;
  zel_string s = comp_name(this), d = comp_name(dest);
  reduce(&s, &d);
  if (!has_parent_part(d) && has_parent_part(s)) {
    // An existing alias is reused, so further connections from this output do not add a new alias
    // each time.
    if (zel_engine_param_connection* link = first_alias_link(this)) return link->dest->alias_to_level(dest);
    zel_comp* parent = parent_of(this);
    // A dotted name without its macro cannot be routed.
    if (!parent || !parent->out_parameters) return nullptr;
    zel_engine_param_list* l = parent->out_parameters;
    // Each level adds its own prefix: out becomes alias_out, and one macro further up
    // alias_alias_out.
    zel_string name = l->alias_get_unique_name(zel_string("alias_") + this->name, 0);
    l->alias(this, name, -1);
    zel_engine_param* a = l->get_by_name(name);
    return a ? a->alias_to_level(dest) : nullptr;
  }
  return this;
}

int zel_engine_param::connect_far_abs(zel_engine_param_connection_info* info, int position, zel_engine_param* from) {
  (void)from;
  route_guard g;
  if (g.too_deep() || !info || !info->src || !owner || owner->io != -1) return 0;
  zel_string s = comp_name(info->src), d = comp_name(this);
  reduce(&s, &d);
  // The source is an alias on a macro around the destination, so the route goes inward: info->src
  // is changed to the aliased parameter and the call starts over. An alias without a parent ends
  // in the null check above.
  if (s.size() == 0 && info->src->alias) {
    info->src = info->src->alias_parent;
    return connect_far_abs(info, position, nullptr);
  }
  if (d.size() == 0 && alias) {
    int k = -1;
    if (alias_parent) {
      for (size_t i = 0; i < alias_parent->connections.size(); i++)
        if (alias_parent->connections[i]->dest == this) k = (int)i;
    }
    // The link's index k stands for the place of the old connection. With 4 records, order 1 is
    // below 4 / 2 and gives k - 1, while order 3 keeps k.
    if (info->order < info->connection_count / 2) k = k - 1;
    return alias_parent ? alias_parent->connect_far_abs(info, k, this) : 0;
  }
  if (has_parent_part(d)) {
    for (size_t k = 0; k < connections.size(); k++) {
      zel_engine_param_connection* c = connections[k];
      if (!c->alias_connection) continue;
      // Only the first alias link followed picks the position, by whether it lay at or after the
      // old order (-1) or before it (-2): order 1 with the link at index 2 gives -1, at index 0
      // gives -2. Setting order to -1 makes the levels above keep that choice.
      if (info->order != -1) {
        position = (int)k >= info->order ? -1 : -2;
        info->order = -1;
      }
      return c->dest->connect_far_abs(info, position, this);
    }
    zel_comp* parent = parent_of(this);
    if (!parent || !parent->in_parameters) return 0;
    zel_engine_param_list* l = parent->in_parameters;
    zel_string name = l->alias_get_unique_name(zel_string("alias_") + this->name, 0);
    // Unless the position asks for the end, the new link takes the index the connection had among
    // this parameter's records.
    l->alias(this, name, position == -1 ? -1 : info->order);
    zel_engine_param* a = l->get_by_name(name);
    return a ? a->connect_far_abs(info, position, this) : 0;
  }
  zel_engine_param* src = info->src;
  // The destination needs no more raising at this point, which is what alias_to_level relies on;
  // only the source may still have to leave its macros.
  if (has_parent_part(s)) src = info->src->alias_to_level(this);
  if (!src) return 0;
  // With 2 records, a local_order of 1002 is kept and 1003 becomes 2.
  if (info->local_order > (int)connections.size() + 1000) info->local_order = (int)connections.size();
  return connect_abs(src, info->channel_connection, info->local_order, position);
}

// Adds one info for each real connection found on this parameter or on aliases above it, with top
// standing in for the end that was walked. The infos are made with new and belong to whoever holds
// the list; push_front leaves them in reverse order of the walk.
void zel_engine_param::get_abs_connections(std::list<zel_engine_param_connection_info*>* l, zel_engine_param* top) {
  if (!l) return;
  zel_walk_alias_tree(
      this, true,
      [&](zel_engine_param* p, zel_engine_param_connection* c, long k) {
        if (c->alias_connection) return zel_alias_step{c->dest && c->dest != p, false};
        zel_engine_param_connection_info* info = new zel_engine_param_connection_info;
        info->local_order = c->local_order;
        info->channel_connection = c->channel_connection;
        if (p->owner && p->owner->io == 1) {
          info->src = top;
          info->src_name = c->src->name;
          info->dest = c->dest;
          info->dest_name = top ? top->name : zel_string();
          // The order is always counted on the destination's side, so when walking from an output
          // the record has to be looked up among the destination's records.
          auto& dc = c->dest->connections;
          info->order = (int32_t)(std::find(dc.begin(), dc.end(), c) - dc.begin());
          info->connection_count = (int32_t)dc.size();
        } else {
          info->src = c->src;
          info->src_name = c->src->name;
          info->dest = top;
          info->dest_name = top ? top->name : zel_string();
          info->order = (int32_t)k;
          info->connection_count = (int32_t)p->connections.size();
        }
        l->push_front(info);
        return zel_alias_step{false, false};
      },
      [](zel_engine_param*, zel_engine_param_connection*, long) {});
}

void zel_engine_param_list::get_abs_connections(std::list<zel_engine_param_connection_info*>* l) {
  for (zel_engine_param* p : params) p->get_abs_connections(l, p);
}

// Cuts every connection of this parameter and of the aliases above it and removes those aliases,
// the deepest first, with an explicit stack; each level works on a copy of its records.
void zel_engine_param::disconnect_abs_connections() {
  struct frame {
    zel_engine_param* param;
    std::vector<zel_engine_param_connection*> records;
    size_t next;
    zel_engine_param_connection* pending;  // alias link whose alias is being emptied
  };
  std::vector<frame> stack;
  stack.push_back({this, connections, 0, nullptr});
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.pending) {
      zel_engine_param_connection* c = f.pending;
      f.pending = nullptr;
      zel_engine_param* d = c->dest;
      f.param->delete_conn(c);
      if (d->owner)
        d->owner->delete_param(d);
      else
        delete d;
      delete c;
      continue;
    }
    if (f.next >= f.records.size()) {
      // f refers to the frame being popped, so its parameter is saved first.
      zel_engine_param* done = f.param;
      stack.pop_back();
      done->unalias();
      continue;
    }
    zel_engine_param_connection* c = f.records[f.next++];
    if (!holds(f.param, c)) continue;
    if (c->alias_connection) {
      f.pending = c;
      zel_engine_param* d = c->dest;
      stack.push_back({d, d->connections, 0, nullptr});  // f is not used after this
    } else {
      // The cut is made through the destination, whichever end the walk came from. A record shared
      // by both ends then drops out of this parameter's list as well, and holds skips it if it
      // comes up again.
      c->dest->disconnect(c->src, false);
    }
  }
}

// The aliases removed on the way may be in this same list, hence the copy and the pointer check
// before each call.
void zel_engine_param_list::disconnect_abs_connections() {
  std::map<zel_string, zel_engine_param*> copy = name_map;
  for (auto& e : copy) {
    zel_engine_param* p = get_by_name(e.first);
    if (p && p == e.second) p->disconnect_abs_connections();
  }
}
