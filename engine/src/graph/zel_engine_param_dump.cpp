// Parameters turned back into the command lines that rebuild them.
#include "foundation/zel_base64.h"
#include "foundation/zel_text.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_number.h"
#include "graph/zel_line_sink.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace {

zel_string comp_name(zel_engine_param* p) {
  zel_comp* c = p ? p->component() : nullptr;
  return c ? c->name : zel_string();
}

bool starts_with(const zel_string& s, const zel_string& prefix) {
  size_t n = prefix.size();
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (const_cast<zel_string&>(s)[i] != const_cast<zel_string&>(prefix)[i]) return false;
  return true;
}

// A name inside the dumped macro: the base itself or one of its members (base + ".").
bool inside(const zel_string& name, const zel_string& base) {
  if (base.size() == 0) return true;
  if (name == base) return true;
  return starts_with(name, base + ".");
}

// Members of the dumped macro are named through the placeholder the reader replaces.
zel_string rewrite(const zel_string& name, const zel_string& base) {
  if (base.size() == 0) return name;
  if (name == base) return zel_string("$$name");
  zel_string dotted = base + ".";
  if (!starts_with(name, dotted)) return name;
  return zel_string("$$name.") + const_cast<zel_string&>(name).substr((int)dotted.size(), -1);
}

void emit(zel_line_sink* q, const zel_string& line) {
  if (q) q->add_line(line);
}

zel_string io_word(zel_engine_param* p) { return zel_graph_format_int(p->owner ? p->owner->io : 0); }

// "param_alias name:spec io alias_comp alias_name aliased_comp aliased_name" with the component
// words as given.
zel_string alias_words(zel_engine_param* aliased, zel_engine_param* a, const zel_string& a_comp,
                       const zel_string& p_comp) {
  return a->name + ":" + a->spec + " " + io_word(aliased) + " " + a_comp + " " + a->name + " " + p_comp + " " +
         aliased->name;
}

}  // namespace

void zel_engine_param::dump_pflags(zel_line_sink* queue) {
  if (external_expose == 0) return;
  emit(queue, zel_string("pflag ") + comp_name(this) + " " + name + " external_expose 1");
}

void zel_engine_param::dump_aliases_and_connections_rc(zel_line_sink* queue) {
  for (int k = (int)connections.size() - 1; k >= 0; k--) {
    zel_engine_param_connection* c = connections[k];
    if (c->alias_connection) {
      zel_engine_param* a = c->dest;
      emit(queue, zel_string("param_alias_ok ") + alias_words(this, a, comp_name(a), comp_name(this)) + " " +
                      zel_graph_format_int(k));
      if (a != this) a->dump_aliases_and_connections_rc(queue);
    } else {
      emit(queue, zel_string("param_connect_ok ") + comp_name(c->dest) + " " + c->dest->name + " " +
                      comp_name(c->src) + " " + c->src->name + " " + zel_graph_format_int(k));
    }
  }
}

void zel_engine_param::dump_aliases_rc(zel_line_sink* queue) {
  for (size_t k = 0; k < connections.size(); k++) {
    zel_engine_param_connection* c = connections[k];
    if (!c->alias_connection) continue;
    zel_engine_param* a = c->dest;
    if (a != this) a->dump_aliases_rc(queue);
    emit(queue, zel_string("param_alias_ok ") + alias_words(this, a, comp_name(a), comp_name(this)) + " " +
                    zel_graph_format_int(c->local_order));
  }
}

void zel_engine_param::dump_aliases(zel_string base, zel_line_sink* queue) {
  for (size_t k = 0; k < connections.size(); k++) {
    zel_engine_param_connection* c = connections[k];
    if (!c->alias_connection) continue;
    zel_engine_param* a = c->dest;
    if (!inside(comp_name(a), base)) continue;
    if (a != this) a->dump_aliases(zel_string(base), queue);
    emit(queue, zel_string("param_alias ") +
                    alias_words(this, a, rewrite(comp_name(a), base), rewrite(comp_name(this), base)));
  }
}

void zel_engine_param::dump_aliases_and_connections(zel_string base, zel_line_sink* queue) {
  for (int k = (int)connections.size() - 1; k >= 0; k--) {
    zel_engine_param_connection* c = connections[k];
    if (c->alias_connection) {
      zel_engine_param* a = c->dest;
      if (!inside(comp_name(a), base)) continue;
      if (a != this) a->dump_aliases_and_connections(zel_string(base), queue);
      emit(queue, zel_string("param_alias ") +
                      alias_words(this, a, rewrite(comp_name(a), base), rewrite(comp_name(this), base)));
    } else if (inside(comp_name(c->src), base)) {
      emit(queue, zel_string("param_connect ") + rewrite(comp_name(c->dest), base) + " " + c->dest->name + " " +
                      rewrite(comp_name(c->src), base) + " " + c->src->name);
    }
  }
}

void zel_engine_param::dump_connections(zel_string base, zel_line_sink* queue) {
  for (size_t k = 0; k < connections.size(); k++) {
    zel_engine_param_connection* c = connections[k];
    if (c->alias_connection) {
      zel_engine_param* a = c->dest;
      if (inside(comp_name(a), base) && a != this) a->dump_connections(zel_string(base), queue);
    } else if (inside(comp_name(c->src), base)) {
      emit(queue, zel_string("param_connect ") + rewrite(comp_name(c->dest), base) + " " + c->dest->name + " " +
                      rewrite(comp_name(c->src), base) + " " + c->src->name);
    }
  }
}

// ---------------------------------------------------------------------------------------------

void zel_engine_param_list::dump_param_values(zel_string name, zel_line_sink* queue) {
  for (zel_engine_param* p : params) {
    if (p->channel && !p->channel->connections.empty()) continue;
    zel_string value = p->get_string();
    if (p->alias) continue;
    zel_string def = p->get_default_string();
    if (value.size() == def.size() && value == def) continue;
    int type = p->module_param ? p->module_param->type : -1;
    if (type == 4 || type == 17)
      emit(queue, zel_string("ps64 ") + name + " " + p->name + " " + base64_encode(value));
    else
      emit(queue, zel_string("param_set ") + name + " " + p->name + " " + value);
  }
}

void zel_engine_param_list::dump_aliases_and_connections_rc(zel_line_sink* queue) {
  for (zel_engine_param* p : params) p->dump_aliases_and_connections_rc(queue);
}

void zel_engine_param_list::dump_aliases_rc(zel_line_sink* queue) {
  for (zel_engine_param* p : params) p->dump_aliases_rc(queue);
}

void zel_engine_param_list::dump_aliases(zel_string base, zel_line_sink* queue) {
  for (zel_engine_param* p : params) p->dump_aliases(zel_string(base), queue);
}

void zel_engine_param_list::dump_aliases_and_connections(zel_string base, zel_line_sink* queue) {
  for (zel_engine_param* p : params) p->dump_aliases_and_connections(zel_string(base), queue);
}

void zel_engine_param_list::dump_connections(zel_string base, zel_line_sink* queue) {
  for (zel_engine_param* p : params) p->dump_connections(zel_string(base), queue);
}
