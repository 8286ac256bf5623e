// Parameters turned back into the command lines that rebuild them.
#include "foundation/zel_base64.h"
#include "foundation/zel_text.h"
#include "graph/zel_alias_walk.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_number.h"
#include "graph/zel_line_sink.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace {

// A parameter in no list gives an empty name, which inside accepts only when the base is empty
// too.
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
  // An empty base means the whole graph is dumped, so nothing is filtered and rewrite changes no
  // name.
  if (base.size() == 0) return true;
  if (name == base) return true;
  // The added dot keeps siblings out: with base m, the name m.a is inside but m2.a is not.
  return starts_with(name, base + ".");
}

// Members of the dumped macro are named through the placeholder the reader replaces.
zel_string rewrite(const zel_string& name, const zel_string& base) {
  // With base g.m, the name g.m becomes $$name and g.m.a becomes $$name.a, while g.m2 stays as it
  // is.
  if (base.size() == 0) return name;
  if (name == base) return zel_string("$$name");
  zel_string dotted = base + ".";
  if (!starts_with(name, dotted)) return name;
  return zel_string("$$name.") + const_cast<zel_string&>(name).substr((int)dotted.size(), -1);
}

void emit(zel_line_sink* q, const zel_string& line) {
  // Without a queue the walks still run, but their lines are dropped.
  if (q) q->add_line(line);
}

zel_string io_word(zel_engine_param* p) { return zel_graph_format_int(p->owner ? p->owner->io : 0); }

// "param_alias name:spec io alias_comp alias_name aliased_comp aliased_name" with the component
// words as given.
zel_string alias_words(zel_engine_param* aliased, zel_engine_param* a, const zel_string& a_comp,
                       const zel_string& p_comp) {
  // For an input in of component a, aliased as alias_in on macro m with spec f, this gives
  // "alias_in:f -1 m alias_in a in". The io word is taken from the aliased parameter's list.
  return a->name + ":" + a->spec + " " + io_word(aliased) + " " + a_comp + " " + a->name + " " + p_comp + " " +
         aliased->name;
}

}  // namespace

void zel_engine_param::dump_pflags(zel_line_sink* queue) {
  // Zero writes no line, and any other value is written as 1.
  if (external_expose == 0) return;
  emit(queue, zel_string("pflag ") + comp_name(this) + " " + name + " external_expose 1");
}

// The five walks follow alias links with zel_walk_alias_tree, in the order of the recursive
// definitions: an alias is always walked when it is followed at all, except a link to itself.

void zel_engine_param::dump_aliases_and_connections_rc(zel_line_sink* queue) {
  // Writes full component names with no base filter, and ends each line with the record's index k.
  // An alias line is written in the first callback, so it comes before the lines of the alias's
  // own records.
  zel_walk_alias_tree(
      this, true,
      [&](zel_engine_param* p, zel_engine_param_connection* c, long k) {
        if (!c->alias_connection) {
          emit(queue, zel_string("param_connect_ok ") + comp_name(c->dest) + " " + c->dest->name + " " +
                          comp_name(c->src) + " " + c->src->name + " " + zel_graph_format_int((int)k));
          return zel_alias_step{false, false};
        }
        zel_engine_param* a = c->dest;
        emit(queue, zel_string("param_alias_ok ") + alias_words(p, a, comp_name(a), comp_name(p)) + " " +
                        zel_graph_format_int((int)k));
        return zel_alias_step{a != p, false};
      },
      [](zel_engine_param*, zel_engine_param_connection*, long) {});
}

void zel_engine_param::dump_aliases_rc(zel_line_sink* queue) {
  zel_walk_alias_tree(
      this, false,
      [](zel_engine_param* p, zel_engine_param_connection* c, long) {
        if (!c->alias_connection) return zel_alias_step{false, false};
        // The true asks for the second callback, which writes the line. A link to itself is
        // therefore still written, though not followed.
        return zel_alias_step{c->dest != p, true};
      },
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        zel_engine_param* a = c->dest;
        // Here the last word is the link's local_order, not its index; alias() sets that to -1.
        emit(queue, zel_string("param_alias_ok ") + alias_words(p, a, comp_name(a), comp_name(p)) + " " +
                        zel_graph_format_int(c->local_order));
      });
}

void zel_engine_param::dump_aliases(zel_string base, zel_line_sink* queue) {
  zel_walk_alias_tree(
      this, false,
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        // An alias outside the base is neither written nor followed, so whatever lies above it is
        // left out too. With base m, an alias of m.a on m is written, but an alias of that one on
        // a macro around m is not.
        if (!c->alias_connection || !inside(comp_name(c->dest), base)) return zel_alias_step{false, false};
        return zel_alias_step{c->dest != p, true};
      },
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        zel_engine_param* a = c->dest;
        emit(queue, zel_string("param_alias ") +
                        alias_words(p, a, rewrite(comp_name(a), base), rewrite(comp_name(p), base)));
      });
}

void zel_engine_param::dump_aliases_and_connections(zel_string base, zel_line_sink* queue) {
  zel_walk_alias_tree(
      this, true,
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        if (c->alias_connection) {
          if (!inside(comp_name(c->dest), base)) return zel_alias_step{false, false};
          return zel_alias_step{c->dest != p, true};
        }
        // Only the source decides whether a connection is written. A destination outside the base
        // keeps its full name, as rewrite leaves it alone.
        if (inside(comp_name(c->src), base))
          emit(queue, zel_string("param_connect ") + rewrite(comp_name(c->dest), base) + " " + c->dest->name + " " +
                          rewrite(comp_name(c->src), base) + " " + c->src->name);
        return zel_alias_step{false, false};
      },
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        // Reached only for alias links, as the step for a real connection returns false for this
        // callback; that is why the record's kind is not tested again.
        zel_engine_param* a = c->dest;
        emit(queue, zel_string("param_alias ") +
                        alias_words(p, a, rewrite(comp_name(a), base), rewrite(comp_name(p), base)));
      });
}

void zel_engine_param::dump_connections(zel_string base, zel_line_sink* queue) {
  zel_walk_alias_tree(
      this, false,
      [&](zel_engine_param* p, zel_engine_param_connection* c, long) {
        // Aliases get no line here but are still followed, since connections made on the macro's
        // own level hang on them. Connect lines can therefore name an alias, which has to exist
        // before they are replayed.
        if (c->alias_connection) return zel_alias_step{inside(comp_name(c->dest), base) && c->dest != p, false};
        if (inside(comp_name(c->src), base))
          emit(queue, zel_string("param_connect ") + rewrite(comp_name(c->dest), base) + " " + c->dest->name + " " +
                          rewrite(comp_name(c->src), base) + " " + c->src->name);
        return zel_alias_step{false, false};
      },
      [](zel_engine_param*, zel_engine_param_connection*, long) {});
}

// ---------------------------------------------------------------------------------------------

void zel_engine_param_list::dump_param_values(zel_string name, zel_line_sink* queue) {
  for (zel_engine_param* p : params) {
    // A parameter fed by a connected channel gets its value from there, so no command is written
    // for it.
    if (p->channel && !p->channel->connections.empty()) continue;
    zel_string value = p->get_string();
    // An alias shares the module_param of its real parameter, so writing it would set the same
    // value twice.
    if (p->alias) continue;
    zel_string def = p->get_default_string();
    // Values equal to the default are left out, so a rebuilt component has to start from the same
    // defaults.
    if (value.size() == def.size() && value == def) continue;
    int type = p->module_param ? p->module_param->type : -1;
    // These two types go out as ps64 with the value in base64, so that spaces or line breaks in it
    // cannot split the command line. Without a module_param the type is -1 and the plain param_set
    // form is used.
    if (type == 4 || type == 17)
      emit(queue, zel_string("ps64 ") + name + " " + p->name + " " + base64_encode(value));
    else
      emit(queue, zel_string("param_set ") + name + " " + p->name + " " + value);
  }
}

// Like the other list dumps below, this goes through params and not name_map, so lines keep the
// list's order and parameters that share a name are each written.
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
