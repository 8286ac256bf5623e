#include "graph/zel_engine_param.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "foundation/zel_text.h"
#include "graph/zel_alias_walk.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_graph_host.h"
#include "graph/zel_graph_types.h"
#include "graph/zel_module_param_interpolation.h"
#include "graph/zel_param_spec.h"
#include "module/zel_module.h"

// Frees a real record and cuts the channel record's link back to it.
static void free_record(zel_engine_param_connection* r) {
  if (r->channel_connection && r->channel_connection->engine_connection == r)
    r->channel_connection->engine_connection = nullptr;
  delete r;
}

zel_engine_param::zel_engine_param() {}

zel_engine_param::~zel_engine_param() {
  zel_comp* comp = component();
  if (comp && comp->engine) {
    // Nothing may go on acting on a parameter that is gone.
    if (zel_module_param_interpolation_list* l = comp->engine->get_interpolation_list()) l->remove(this);
    comp->engine->engine_param_destroying(this);
  }
  // Owners disconnect and unalias before they destroy a parameter; whatever is still linked is
  // let go here so that no record, channel connection or alias is left pointing at it.
  bool has_real = false, has_alias = false;
  for (zel_engine_param_connection* r : connections) (r->alias_connection ? has_alias : has_real) = true;
  if (has_real) disconnect();
  if (has_alias) unalias();
  if (alias && alias_parent && alias_parent != this) {
    if (zel_engine_param_connection* link = alias_parent->get_conn_by_dest(this)) {
      if (link->alias_connection) {
        alias_parent->delete_conn(link);
        delete link;
      }
    }
  }
  for (zel_engine_param_connection* r : connections) {
    if (!r->alias_connection) {
      zel_engine_param* other = r->src == this ? r->dest : r->src;
      if (other && other != this) other->delete_conn(r);
    }
    free_record(r);
  }
  connections.clear();
  if (!alias) release_text_float_array(false);
}

zel_comp* zel_engine_param::component() const { return owner ? owner->component : nullptr; }

zel_engine_param* zel_engine_param::real() {
  zel_engine_param* p = this;
  // The chain is short; the bound guards against a corrupt loop.
  for (int i = 0; i < 1024 && p->alias && p->alias_owner && p->alias_owner != p; i++) p = p->alias_owner;
  return p;
}

int zel_engine_param::connect(zel_engine_param* src) {
  if (!src) return -1;
  zel_engine_param* dr = alias ? alias_owner : this;
  zel_engine_param* sr = src->alias ? src->alias_owner : src;
  // Connections run from an output to an input that has a channel.
  if (!dr || !sr || !dr->channel || !sr->owner || sr->owner->io != 1) return -1;
  clean_up_module_param(dr->module_param);
  zel_channel_connection_info* ci = dr->channel->connect(sr);
  if (!ci) return -1;
  zel_engine_param_connection_info info;
  info.local_order = (int32_t)dr->channel->connections.size() - 1;
  info.order = (int32_t)connections.size();
  info.connection_count = 0;
  info.src = src;
  info.dest = this;
  info.channel_connection = ci;
  int r = connect_far_abs(&info, -2, nullptr);
  if (!ci->engine_connection) {
    // Routing found no way to record the connection: the channel must not keep a connection
    // that no record describes.
    dr->channel->disconnect(sr);
    dr->channel->update_connections_order();
  }
  return r;
}

int zel_engine_param::connect_abs(zel_engine_param* src, zel_channel_connection_info* ci, int local_order,
                                  int position) {
  if (!src) return 0;
  for (zel_engine_param_connection* r : connections)
    if (!r->alias_connection && r->src == src && r->dest == this) return 0;
  zel_engine_param_connection* r = new zel_engine_param_connection;
  r->alias_connection = false;
  r->owner = this;
  r->local_order = local_order;
  r->src = src;
  r->dest = this;
  r->channel_connection = ci;
  if (ci) ci->engine_connection = r;
  src->connections.push_back(r);
  int count = (int)connections.size();
  if (position == -1 || count == 0) {
    connections.insert(connections.begin(), r);
  } else if (position == -2 || position >= count) {
    connections.push_back(r);
  } else if (position >= 0) {
    zel_engine_param_connection* at = connections[position];
    if (at->local_order == position || at->local_order == -1)
      connections.insert(connections.begin() + position + 1, r);
    else
      connections.insert(connections.begin() + position, r);
  } else {
    connections.push_back(r);
  }
  zel_engine_param* top = alias_owner ? alias_owner : this;
  std::vector<int> v;
  top->rebuild_orders(&v);
  if (top->channel) top->channel->connections_order(&v);
  return local_order;
}

int zel_engine_param::disconnect(zel_engine_param* src, bool channel_too) {
  if (!src) return channel_too ? -1 : 1;
  zel_engine_param_connection* r = nullptr;
  for (zel_engine_param_connection* c : connections)
    if (!c->alias_connection && c->src == src && c->dest == this) {
      r = c;
      break;
    }
  if (channel_too) {
    // Only the parameter that holds the record may drop the channel connection with it.
    if (!r) return -1;
    zel_engine_param* dr = alias ? alias_owner : this;
    zel_engine_param* sr = src->alias ? src->alias_owner : src;
    if (!dr || !dr->channel || !dr->channel->disconnect(sr)) return -1;
    src->delete_conn(r);
    delete_conn(r);
    free_record(r);
    dr->channel->update_connections_order();
    return 1;
  }
  if (r) {
    src->delete_conn(r);
    delete_conn(r);
    free_record(r);
  }
  return 1;
}

// Cuts the real connections of this parameter and of every alias above it, and removes the
// aliases above each alias, with an explicit stack; each level works on a copy of its records,
// as an earlier step may free later ones.
int zel_engine_param::disconnect() {
  struct frame {
    zel_engine_param* param;
    std::vector<zel_engine_param_connection*> records;
    size_t next;
    zel_engine_param* pending;  // alias whose own walk is running; unaliased after it
  };
  std::vector<frame> stack;
  stack.push_back({this, connections, 0, nullptr});
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.pending) {
      zel_engine_param* d = f.pending;
      f.pending = nullptr;
      d->unalias();
      continue;
    }
    if (f.next >= f.records.size()) {
      stack.pop_back();
      continue;
    }
    zel_engine_param_connection* c = f.records[f.next++];
    if (std::find(f.param->connections.begin(), f.param->connections.end(), c) == f.param->connections.end()) continue;
    if (c->alias_connection) {
      zel_engine_param* d = c->dest;
      f.pending = d;
      stack.push_back({d, d->connections, 0, nullptr});  // f is not used after this
    } else {
      c->dest->disconnect(c->src, true);
    }
  }
  return 1;
}

int zel_engine_param::delete_conn(zel_engine_param_connection* r) {
  auto it = std::find(connections.begin(), connections.end(), r);
  if (it == connections.end()) return 0;
  connections.erase(it);
  return 1;
}

zel_engine_param_connection* zel_engine_param::get_conn_by_src(zel_engine_param* p) {
  for (zel_engine_param_connection* c : connections)
    if (c->src == p) return c;
  return nullptr;
}

zel_engine_param_connection* zel_engine_param::get_conn_by_dest(zel_engine_param* p) {
  for (zel_engine_param_connection* c : connections)
    if (c->dest == p) return c;
  return nullptr;
}

void zel_engine_param::rebuild_orders(std::vector<int>* v) {
  zel_walk_alias_tree(
      this, false,
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        if (c->alias_connection) return zel_alias_step{c->dest && c->dest != p, false};
        if (c->dest == p) v->push_back(c->local_order);
        return zel_alias_step{false, false};
      },
      [](zel_engine_param*, zel_engine_param_connection*, long) {});
}

void zel_engine_param::release_text_float_array(bool only_when_held, bool give_back) {
  if (!text_float_array) return;
  zel_gp<12>* p = module_param && module_param->type == 12 ? zel_gp_cast<12>(module_param) : nullptr;
  bool held = p && p->value_current && p->value_current[0].array == text_float_array;
  if (only_when_held && !held) return;
  if (held) p->value_current[0].array = nullptr;
  if (!text_float_array->is_volatile) text_float_array->clear();
  delete text_float_array;
  text_float_array = nullptr;
  if (p && give_back) p->charge_float_array(0);
}

void zel_engine_param::clean_up_module_param(zel_module_param_abs* mp, bool give_back) {
  if (!mp) return;
  zel_engine_param* r = real();
  if (mp->valid && !mp->locally_set) {
    if (mp->type == 12 && r->module_param == mp) r->release_text_float_array(true, give_back);
    mp->valid = false;
    mp->locally_set = false;
  }
}

// ---------------------------------------------------------------------------------------------
// The list.

zel_engine_param_list::zel_engine_param_list(int io_, zel_comp* component_) : io(io_), component(component_) {}

zel_engine_param_list::~zel_engine_param_list() {
  // Taken first to last, from the back of a reversed list so that each removal is cheap.
  std::reverse(params.begin(), params.end());
  while (!params.empty()) {
    zel_engine_param* p = params.back();
    p->disconnect();
    p->unalias();
    // unalias may have removed further parameters of this list (aliases of its own aliases).
    auto it = std::find(params.rbegin(), params.rend(), p);
    if (it != params.rend()) params.erase(std::next(it).base());
    // A parameter is in the map only under its own name (aliases are renamed in both places).
    auto m = name_map.find(p->name);
    if (m != name_map.end() && m->second == p) name_map.erase(m);
    delete p;
  }
  name_map.clear();
}

void zel_engine_param_list::init(zel_module_param_list* l) {
  module_param_list = l;
  if (!l) return;
  // One reading of the parameter string serves every parameter of the list.
  zel_param_spec_index spec_index(component ? (io == 1 ? component->out_param_spec : component->in_param_spec)
                                            : zel_string());
  for (size_t i = 0; i < l->params.size(); i++) {
    zel_module_param_abs* mp = l->params[i];
    zel_engine_param* p = new zel_engine_param;
    name_map[mp->name] = p;
    params.push_back(p);
    p->alias_owner = p;
    p->module_param = mp;
    p->module = component ? component->module : nullptr;
    p->name = mp->name;
    p->owner = this;
    p->spec = spec_index.find(mp->name);
    p->required = mp->required;
    p->critical = mp->critical;
  }
}

zel_engine_param* zel_engine_param_list::get_by_name(zel_string name) {
  auto it = name_map.find(name);
  return it == name_map.end() ? nullptr : it->second;
}

zel_string zel_engine_param_list::get_name_by_param(zel_engine_param* p) {
  for (auto& e : name_map)
    if (e.second == p) return e.first;
  return zel_string();
}

int zel_engine_param_list::order(zel_string param_name, zel_string text) {
  zel_engine_param* p = get_by_name(param_name);
  if (!p) return -2;
  std::vector<zel_string> parts;
  zel_string comma(",");
  explode(text, comma, parts, 0);
  size_t n = p->connections.size();
  // The indices must name every record exactly once; anything else changes nothing.
  if (parts.size() != n) return 0;
  std::vector<char> seen(n, 0);
  std::vector<zel_engine_param_connection*> picked;
  for (zel_string& part : parts) {
    std::string s;
    for (size_t i = 0; i < part.size(); i++) s.push_back(part[i]);
    char* end = nullptr;
    errno = 0;
    long k = strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || errno || k < 0 || (size_t)k >= n || seen[k]) return 0;
    seen[k] = 1;
    picked.push_back(p->connections[k]);
  }
  p->connections.swap(picked);
  zel_engine_param* top = p->alias_owner ? p->alias_owner : p;
  std::vector<int> v;
  top->rebuild_orders(&v);
  if (top->channel) top->channel->connections_order(&v);
  return 1;
}

void zel_engine_param_list::delete_param(zel_engine_param* p) {
  if (!p) return;
  auto m = name_map.find(p->name);
  if (m != name_map.end() && m->second == p) name_map.erase(m);
  // From the back: aliases are appended, and a chain is removed from its newest end.
  auto it = std::find(params.rbegin(), params.rend(), p);
  if (it != params.rend()) params.erase(std::next(it).base());
  delete p;
}

zel_string zel_engine_param_list::single_param_spec(zel_string name, int start) {
  if (!component) return zel_string();
  return zel_single_param_spec(io == 1 ? component->out_param_spec : component->in_param_spec, name, start);
}
