// The state writer: the running state as the command lines that rebuild it. A state file, the
// "_states/_default" entry of a package and an undo snapshot are all this list.
//
// Three sections, cut by "break" lines, because the interpreter runs one section per call:
// components with their values, sequences and flags first (everything later refers to them),
// then the aliases of outputs (they need the macros' members), then notes, input aliases and
// connections, the pool, the master channels and the loop point.
#include <vector>

#include "core/zel_command_sink.h"
#include "core/zel_engine_abs.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_string_helper.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module_param.h"
#include "sequence/zel_param_sequence_list.h"

namespace {

// Copies the records of a scratch list to out, front to back or back to front.
void append_copies(zel_command_queue& from, zel_command_queue& out, bool reversed)
{
  if (reversed) {
    for (auto it = from.command_list.rbegin(); it != from.command_list.rend(); ++it) out.addc(*it, false);
  } else {
    for (zel_command_s* c : from.command_list) out.addc(c, false);
  }
}

bool is_text_type(zel_engine_param* p)
{
  if (!p->module_param) return false;
  const int type = p->module_param->type;
  return type == ZEL_PARAM_STRING || type == ZEL_PARAM_RESOURCE;
}

// The alias lines of one output, collected so that the reversed list recreates its aliases in
// the order they were made: each alias's group (its own aliases first, then its own line) keeps
// its order and the groups go in reverse. Collected group by group in the plain order, an output
// with two aliases would swap them at every save and load.
void collect_output_aliases(zel_comp* component, zel_engine_param* parameter, zel_command_queue& into)
{
  zel_command_queue lines;
  zel_command_queue_sink sink(&lines);
  parameter->dump_aliases(zel_string(), &sink);
  std::vector<std::vector<zel_command_s*>> groups(1);
  for (zel_command_s* line : lines.command_list) {
    groups.back().push_back(line);
    // "param_alias name:spec direction alias_component alias_name aliased_component aliased_parameter"
    if (line->word(5) == component->name && line->word(6) == parameter->name) groups.emplace_back();
  }
  for (auto group = groups.rbegin(); group != groups.rend(); ++group)
    for (zel_command_s* line : *group) into.addc(line, false);
}

}  // namespace

long zel_engine_abs::get_state_as_commandlist(zel_command_queue& out)
{
  zel_command_queue values;
  zel_command_queue output_aliases;
  zel_command_queue connections;
  zel_command_queue_sink connection_sink(&connections);
  const zel_string blank(" ");
  const zel_string macro_class("macro");
  const zel_string screen_name("screen0");

  output_aliases.add_raw(zel_string("break"));
  if (meta_information.size() != 0) values.add_raw(zel_string("meta_set ") + base64_encode(meta_information));

  for (const auto& entry : components_by_name) {
    zel_comp* c = entry.second;
    if (!c) continue;
    const zel_string x = zel_string_helper::f2s(c->position_x);
    const zel_string y = zel_string_helper::f2s(c->position_y);
    if (c->component_class == macro_class) {
      values.add_raw(zel_string("macro_create ") + c->name + blank + x + blank + y + blank +
                     zel_string_helper::f2s(c->macro_size));
    } else {
      if (c->name == screen_name)
        values.add_raw(zel_string("cpp screen0 ") + x + blank + y);
      else
        values.add_raw(zel_string("component_create ") + c->module_identifier + blank + c->name + blank + x + blank + y);
      if (c->in_parameters) c->in_parameters->dump_aliases_and_connections(zel_string(), &connection_sink);
      if (c->out_parameters)
        for (zel_engine_param* p : c->out_parameters->params)
          if (p) collect_output_aliases(c, p, output_aliases);
    }
    if (!c->in_parameters) continue;
    zel_command_queue_sink value_sink(&values);
    for (zel_engine_param* p : c->in_parameters->params) {
      if (!p || (p->channel && !p->channel->connections.empty())) continue;
      const zel_string sequence = p->sequence ? sequence_list->dump_param(p) : zel_string();
      if (sequence.size() != 0) {
        values.add_raw(zel_string("pseq_p inject ") + c->name + blank + p->name + blank + sequence);
      } else if (!p->alias) {
        const zel_string value = p->get_string();
        if (value != p->get_default_string()) {
          if (is_text_type(p))
            values.add_raw(zel_string("ps64 ") + c->name + blank + p->name + blank + base64_encode(value));
          else
            values.add_raw(zel_string("param_set ") + c->name + blank + p->name + blank + value);
        }
      }
      p->dump_pflags(&value_sink);
    }
  }

  for (const auto& entry : notes) connections.add_raw(entry.second.serialize_state());

  append_copies(values, out, false);
  output_aliases.add_raw(zel_string("break"));
  append_copies(output_aliases, out, true);
  append_copies(connections, out, true);

  sequence_pool->dump_to_command_list(out);
  if (auto* list = dynamic_cast<zel_param_sequence_list*>(sequence_list.get()))
    list->dump_master_channels_to_command_list(out);

  if (loop_point > 0.0f) out.add_raw(zel_string("time_set_loop_point ") + zel_string_helper::f2s(loop_point));
  return 0;
}
