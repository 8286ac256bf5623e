// Component records by full dotted name, and the commands that create, delete, regroup,
// rename, place and inspect components.
//
// Macros make the hierarchy through names only: a member is named by its macro's full name, a
// "." and its own name, and all components stand in one name-ordered map. Moving or renaming
// a macro therefore renames everything inside it; every such change is worked out completely
// before anything is touched, so that a refused move leaves the engine as it was and no two
// components ever share a name.
#include <algorithm>
#include <cstdio>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "core/zel_engine.h"
#include "core/zel_engine_cmd_util.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_log.h"
#include "foundation/zel_string_helper.h"
#include "foundation/zel_text.h"
#include "graph/zel_channel.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"

using zel_engine_cmd::begins_with;
using zel_engine_cmd::number_word;

namespace {

const zel_string dot(".");
const zel_string keep("$");

bool is_macro(const zel_comp* c)
{
  static const zel_string macro("macro");
  return c && c->component_class == macro;
}

// Parent path and leaf of a dotted name (the leaf is the last part).
void split_name(const zel_string& name, zel_string& parent_path, zel_string& leaf)
{
  std::vector<zel_string> parts;
  explode(name, dot, parts, 0);
  if (parts.empty()) {
    parent_path = zel_string();
    leaf = zel_string();
    return;
  }
  leaf = parts.back();
  parts.pop_back();
  parent_path = implode(parts, dot);
}

// Whether making candidate the macro of c would put c inside itself: candidate is c or lies,
// through its chain of macros, inside c. The chain is walked at most as far as there are
// components, so a damaged chain cannot loop.
bool lies_inside(const zel_comp_abs* candidate, const zel_comp* c, size_t bound)
{
  for (size_t i = 0; candidate && i <= bound; ++i) {
    if (candidate == c) return true;
    candidate = candidate->parent;
  }
  return false;
}

typedef std::map<zel_string, zel_comp*> name_map;

// One rename worked out in full against a name map: every component it renames with its new
// name, and the macro change.
struct rename_plan {
  zel_comp* component = nullptr;
  std::vector<std::pair<zel_comp*, zel_string>> steps;  // old entries in name order
  std::vector<zel_string> old_names;
  bool macro_changed = false;
  zel_comp* new_parent = nullptr;
  // Why a plan was refused.
  enum { ok, unknown, leaf_taken, into_itself, name_taken } result = ok;
  zel_string taken;  // the clashing name for name_taken
};

// Works out renaming the component named name to new_macro + "." + new_leaf ("$" keeps the
// current macro path or leaf), together with everything inside it when it is a macro.
rename_plan plan_rename(const name_map& names, const zel_string& name, zel_string new_macro, zel_string new_leaf)
{
  rename_plan plan;
  auto self = names.find(name);
  if (self == names.end() || !self->second) {
    plan.result = rename_plan::unknown;
    return plan;
  }
  // A full name equal to the new leaf as given is refused before "$" means anything.
  if (names.count(new_leaf)) {
    plan.result = rename_plan::leaf_taken;
    return plan;
  }
  zel_comp* c = self->second;
  plan.component = c;

  zel_string old_parent_path, old_leaf;
  split_name(name, old_parent_path, old_leaf);
  if (new_macro == keep) new_macro = old_parent_path;
  if (new_leaf == keep) new_leaf = old_leaf;

  plan.macro_changed = !(new_macro == old_parent_path);
  if (plan.macro_changed) {
    // Never into itself or into anything inside it, by name or by its chain of macros.
    if (new_macro == name || begins_with(new_macro, name + dot)) {
      plan.result = rename_plan::into_itself;
      return plan;
    }
    if (new_macro.size() != 0) {
      auto p = names.find(new_macro);
      if (p != names.end()) plan.new_parent = p->second;
    }
    if (lies_inside(plan.new_parent, c, names.size())) {
      plan.result = rename_plan::into_itself;
      return plan;
    }
  }

  std::vector<zel_comp*> moved{c};
  plan.old_names.push_back(name);
  if (is_macro(c)) {
    const zel_string inside = name + dot;
    for (auto it = names.lower_bound(inside); it != names.end() && begins_with(it->first, inside); ++it) {
      moved.push_back(it->second);
      plan.old_names.push_back(it->first);
    }
  }

  const zel_string parent_prefix = old_parent_path + dot;
  std::set<zel_comp*> moving(moved.begin(), moved.end());
  std::set<zel_string> fresh;
  for (size_t i = 0; i < moved.size(); ++i) {
    zel_string n = plan.old_names[i];
    if (old_parent_path.size() != 0) n = str_replace(parent_prefix, zel_string(), n, 1, 0);
    n = str_replace(old_leaf, new_leaf, n, 1, 0);
    if (new_macro.size() != 0) n = new_macro + dot + n;
    // Another component's entry is never overwritten, and no two moved components meet.
    auto holder = names.find(n);
    if ((holder != names.end() && !moving.count(holder->second)) || !fresh.insert(n).second) {
      plan.result = rename_plan::name_taken;
      plan.taken = n;
      return plan;
    }
    plan.steps.emplace_back(moved[i], n);
  }
  return plan;
}

// Carries a plan out on a name map (and, when real, on the components themselves).
void apply_names(name_map& names, const rename_plan& plan)
{
  for (const zel_string& n : plan.old_names) names.erase(n);
  for (const auto& step : plan.steps) names[step.second] = step.first;
}

void apply_plan(name_map& names, const rename_plan& plan)
{
  apply_names(names, plan);
  for (const auto& step : plan.steps) step.first->name = step.second;
  if (!plan.macro_changed) return;
  zel_comp* c = plan.component;
  if (zel_comp* old_parent = dynamic_cast<zel_comp*>(c->parent)) old_parent->children.remove(c);
  c->parent = plan.new_parent;
  if (plan.new_parent) plan.new_parent->children.push_back(c);
}

// Every alias that cutting the connections of a list will destroy: the aliases reached from
// its parameters through alias links, at any depth.
void collect_doomed_aliases(zel_engine_param_list* list, std::set<zel_engine_param*>& doomed)
{
  if (!list) return;
  std::vector<zel_engine_param*> todo(list->params.begin(), list->params.end());
  while (!todo.empty()) {
    zel_engine_param* p = todo.back();
    todo.pop_back();
    for (zel_engine_param_connection* c : p->connections)
      if (c->alias_connection && c->dest && c->dest != p && doomed.insert(c->dest).second) todo.push_back(c->dest);
  }
}

// The nearest parameter down the alias chain that survives the cut.
zel_engine_param* survivor(zel_engine_param* p, const std::set<zel_engine_param*>& doomed)
{
  for (size_t i = 0; p && doomed.count(p) && i <= doomed.size(); ++i) p = p->alias_parent;
  return p && !doomed.count(p) ? p : nullptr;
}

// Drops a channel connection that no engine record describes any more, and brings the
// record orders of that input back in line with its channel.
void drop_unrecorded(zel_channel* channel, zel_channel_connection_info* ci)
{
  auto it = std::find(channel->connections.begin(), channel->connections.end(), ci);
  if (it == channel->connections.end()) return;
  if (ci->source_param) ci->source_param->connected = false;
  if (zel_module_param_abs* input = channel->input()) {
    input->connected = false;
    input->valid = false;
  }
  channel->connections.erase(it);
  delete ci;
  channel->update_connections_order();
  if (zel_engine_param* top = channel->param) {
    std::vector<int> order;
    top->rebuild_orders(&order);
    channel->connections_order(&order);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

zel_comp* zel_engine_abs::add(zel_string name, zel_string* refusal)
{
  if (!started_once) return nullptr;
  if (components_by_name.count(name)) return nullptr;
  // Counted for the top-level state, nested states included, until the component goes.
  zel_state_budget* budget = engine_info.budget();
  if (!budget->take(1, zel_state_budget::components)) {
    if (refusal) {
      const zel_string what = zel_string("The state's components with '") + name + "'";
      *refusal = zel_limit_refusal_text(zel_string(what).zero_add(), budget->used(zel_state_budget::components) + 1,
                                        zel_limits::state_components);
    }
    return nullptr;
  }
  zel_comp* c = new zel_comp;
  c->counted_in = budget;
  c->engine = this;
  c->name = name;
  components.push_back(c);

  std::vector<zel_string> parts;
  explode(name, dot, parts, 0);
  if (parts.size() >= 2) {
    parts.pop_back();
    if (zel_comp* parent = get_component_by_name(implode(parts, dot))) {
      c->parent = parent;
      parent->children.push_back(c);
    }
  }
  components_by_name[name] = c;
  return c;
}

int zel_engine_abs::rename_component(zel_string name, zel_string new_macro, zel_string new_leaf)
{
  const rename_plan plan = plan_rename(components_by_name, name, new_macro, new_leaf);
  if (plan.result != rename_plan::ok) return 0;
  apply_plan(components_by_name, plan);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Commands

void zel_engine::log_component_refusal(const zel_string& refusal)
{
  if (component_refusal_logged) return;
  component_refusal_logged = true;
  log(refusal + " (and any further component of this state)", 1, engine_info.state_named());
}

void zel_engine::send_wrong_number_of_arguments(zel_command_queue* queue, const zel_command_s* command)
{
  if (!queue) return;
  queue->add_raw(zel_string("invalid_command wrong_number_of_arguments ") +
                     base64_encode(command ? command->raw_line : zel_string()),
                 true);
}

bool zel_engine::cmd_component_create(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 5) return false;
  const zel_string& identifier = command->word(1);
  const zel_string& name = command->word(2);
  if (get_component_by_name(name)) {
    run.reply->add_raw(zel_string("alert_fail [component_create] Error ") +
                           base64_encode(zel_string("There is already a component '") + name + "'"),
                       true);
    return false;
  }
  if (!module_list || !module_list->find(identifier)) {
    run.reply->add_raw(zel_string("alert_fail [component_create] Error ") +
                           base64_encode(zel_string("Engine does not know the module '") + identifier + "'"),
                       true);
    return false;
  }
  zel_string refusal;
  zel_comp* c = add(name, &refusal);
  if (!c) {
    if (refusal.size() != 0) {
      run.reply->add_raw(zel_string("alert_fail [component_create] Error ") + base64_encode(refusal), true);
      log_component_refusal(refusal);
    }
    return false;
  }
  c->load_module(identifier, &engine_info);
  c->module_identifier = identifier;
  if (c->module_info && c->module_info->base_identifier.size() != 0)
    c->module_identifier = c->module_info->base_identifier;
  if (c->module_info && c->module_info->output) outputs.push_back(c);
  c->position.x = number_word(command->word(3));
  c->position.y = number_word(command->word(4));

  zel_comp* found = get_component_by_name(name);
  const zel_string cls = found ? found->component_class : zel_string();
  run.reply->add_raw(zel_string("component_create_ok ") + name + " " + cls + " " + command->word(3) + " " +
                         command->word(4) + " " + identifier,
                     true);
  run.reply->add_raw(zel_string("in_param_spec ") + name + " " + c->in_param_spec, true);
  run.reply->add_raw(zel_string("out_param_spec ") + name + " " + c->out_param_spec, true);
  return false;
}

bool zel_engine::cmd_component_delete(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 2) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 2) return false;
  const zel_string& name = command->word(1);
  const name_map snapshot = components_by_name;
  auto first = snapshot.find(name);
  if (first == snapshot.end() || !first->second) {
    send_alert(run.reply, command, zel_string("Error, component '") + name + "' does not exist!");
    return false;
  }

  // The component, and everything named inside it when it is a macro (all names that begin
  // with the macro's name and a ".", wherever other names sort between them).
  std::vector<zel_comp*> taken{first->second};
  if (is_macro(first->second)) {
    const zel_string inside = name + dot;
    for (auto it = snapshot.lower_bound(inside); it != snapshot.end() && begins_with(it->first, inside); ++it)
      if (it->second) taken.push_back(it->second);
  }

  for (zel_comp* c : taken) {
    if (c->in_parameters) {
      for (zel_engine_param* p : c->in_parameters->params) {
        if (p->sequence) {
          sequence_list->remove_param_sequence(p);
          run.reply->add_raw(zel_string("pseq_p_ok remove ") + c->name + " " + p->name, true);
        }
        sequence_pool->remove_param_sequence(p);
        interpolation_list.remove(p);
      }
      c->in_parameters->unalias_aliased();
    }
    if (c->out_parameters) c->out_parameters->unalias_aliased();
    auto entry = components_by_name.find(c->name);
    if (entry != components_by_name.end() && entry->second == c) components_by_name.erase(entry);
    outputs.remove_value(c);
    if (!is_macro(c)) c->unload_module();
  }
  // Out of the creation list in one pass (the others keep their order).
  const std::set<zel_comp*> gone(taken.begin(), taken.end());
  auto in_gone = [&gone](zel_comp* c) { return gone.count(c) != 0; };
  components.erase(std::remove_if(components.begin(), components.end(), in_gone), components.end());
  for (zel_comp* c : taken) delete c;
  run.reply->add_raw(zel_string("component_delete_ok ") + name, true);
  return false;
}

bool zel_engine::cmd_component_assign(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() != 5) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  zel_string target = command->word(1);
  if (!get_component_by_name(target)) target = zel_string();

  // The listed components in list order; names that name no component are passed over, and a
  // component listed twice moves once.
  std::vector<zel_string> names;
  explode(command->word(2), zel_string(","), names, 0);
  std::vector<zel_comp*> listed;
  std::set<zel_comp*> seen;
  for (const zel_string& n : names) {
    zel_comp* c = get_component_by_name(n);
    if (c && seen.insert(c).second) listed.push_back(c);
  }

  for (zel_comp* c : listed) {
    zel_string base = c->name;
    if (c->parent) base = str_replace(c->parent->name + dot, zel_string(), base, 0, -1);
    const zel_string future = target.size() != 0 ? target + dot + base : base;
    if (get_component_by_name(future)) {
      send_alert(run.reply, command, zel_string("Error, there is already a component named ") + target + dot + base);
      return false;
    }
  }

  // The moves as they will happen, one after the other, on a copy of the names: a refused
  // step refuses the whole command before anything has changed.
  {
    name_map simulated = components_by_name;
    std::map<zel_comp*, zel_string> current;
    for (const auto& e : simulated) current[e.second] = e.first;
    for (zel_comp* c : listed) {
      const rename_plan plan = plan_rename(simulated, current[c], target, keep);
      if (plan.result == rename_plan::ok) {
        apply_names(simulated, plan);
        for (const auto& step : plan.steps) current[step.first] = step.second;
        continue;
      }
      zel_string message;
      if (plan.result == rename_plan::into_itself)
        message = zel_string("Error, component '") + c->name +
                  "' can not be moved into itself or into one of its members!";
      else if (plan.result == rename_plan::name_taken)
        message = zel_string("Error, there is already a component named ") + plan.taken;
      else
        message = zel_string("Error, component '") + c->name + "' can not be moved!";
      send_alert(run.reply, command, message);
      return false;
    }
  }

  std::list<zel_engine_param_connection_info*> in_links, out_links;
  std::set<zel_engine_param*> doomed;
  for (zel_comp* c : listed) {
    if (c->in_parameters) c->in_parameters->get_abs_connections(&in_links);
    if (c->out_parameters) c->out_parameters->get_abs_connections(&out_links);
    collect_doomed_aliases(c->in_parameters, doomed);
    collect_doomed_aliases(c->out_parameters, doomed);
  }
  // The far ends of the kept connections may be aliases that the cut below destroys: each
  // record then holds the nearest parameter down its alias chain that stays, from which the
  // routing finds its way up again.
  for (std::list<zel_engine_param_connection_info*>* links : {&in_links, &out_links})
    for (zel_engine_param_connection_info* info : *links) {
      info->src = survivor(info->src, doomed);
      info->dest = survivor(info->dest, doomed);
    }

  const float x = number_word(command->word(3));
  const float y = number_word(command->word(4));
  float first_x = 0.0f, first_y = 0.0f, first_z = 0.0f;
  if (!listed.empty()) {
    first_x = listed.front()->position.x;
    first_y = listed.front()->position.y;
    first_z = listed.front()->position.z;
  }

  for (zel_comp* c : listed) {
    if (c->in_parameters) c->in_parameters->disconnect_abs_connections();
    if (c->out_parameters) c->out_parameters->disconnect_abs_connections();
    rename_component(c->name, target, keep);
    c->position.x = c->position.x - first_x + x;
    c->position.y = c->position.y - first_y + y;
    c->position.z = c->position.z - first_z;
  }

  // Each channel connection is re-made once, through the first record that stands for it.
  std::set<zel_channel_connection_info*> remade;
  std::vector<std::pair<zel_channel*, zel_channel_connection_info*>> kept;
  for (std::list<zel_engine_param_connection_info*>* links : {&in_links, &out_links}) {
    for (zel_engine_param_connection_info* info : *links) {
      zel_channel_connection_info* ci = info->channel_connection;
      if (ci && info->src && info->dest && remade.insert(ci).second) {
        info->dest->connect_far_abs(info, info->order, nullptr);
        zel_engine_param* real_dest = info->dest->real();
        if (real_dest && real_dest->channel) kept.emplace_back(real_dest->channel, ci);
      }
    }
  }
  for (std::list<zel_engine_param_connection_info*>* links : {&in_links, &out_links}) {
    for (zel_engine_param_connection_info* info : *links) delete info;
    links->clear();
  }
  // A connection that found no way across the new macro levels is dropped from its channel
  // too, so that no input keeps reading a source that no record names.
  for (const auto& k : kept)
    if (!k.second->engine_connection) drop_unrecorded(k.first, k.second);

  run.reply->add_raw(zel_string("component_assign_ok ") + target + " " + command->word(2) + " " + command->word(3) +
                         " " + command->word(4),
                     true);
  return false;
}

bool zel_engine::cmd_component_rename(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 3) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 3) return false;
  if (rename_component(command->word(1), keep, command->word(2)) == 1)
    run.reply->add_raw(zel_string("component_rename_ok ") + command->word(1) + " " + command->word(2), true);
  else
    send_alert(run.reply, command, zel_string("Rename failed."));
  return false;
}

bool zel_engine::cmd_component_pos(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 4) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 4) return false;
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  c->position.x = number_word(command->word(2));
  c->position.y = number_word(command->word(3));
  return false;
}

bool zel_engine::cmd_component_size(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 3) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 3) return false;
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  c->size = number_word(command->word(2));
  return false;
}

bool zel_engine::cmd_get_module_status(zel_command_s*, zel_command_run& run)
{
  for (zel_comp* c : components) {
    if (!c || !c->module) continue;
    if (c->module->loading_done) {
      run.reply->add_raw(zel_string("c_msg ") + c->name + " " + base64_encode(zel_string("module||ok")), true);
    } else {
      zel_string notice = zel_string("not loaded: ") + c->name + "\n";
      std::fputs(notice.zero_add(), stdout);
      std::fflush(stdout);
      run.reply->add_raw(zel_string("c_msg ") + c->name + " " + base64_encode(zel_string("module||NOT LOADED")), true);
    }
  }
  return false;
}

bool zel_engine::cmd_component_timing(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 3) {
    send_wrong_number_of_arguments(run.reply, command);
    return false;
  }
  if (command->word_count() != 3) return false;
  zel_comp* c = get_component_by_name(command->word(1));
  if (!c) return false;
  run.reply->add_raw(zel_string("component_timing_ok ") + command->word(2) + " " +
                         zel_string_helper::f2s(static_cast<float>(c->time_run), 12) + " " +
                         zel_string_helper::f2s(static_cast<float>(c->time_output), 12) + " " +
                         zel_string_helper::f2s(last_frame_time, 12),
                     true);
  return false;
}
