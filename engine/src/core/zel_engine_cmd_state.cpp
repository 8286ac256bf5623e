// The interpreter's branches for the state as a whole: loading, saving and packaging it, the
// module and file lists, undo snapshots and shutdown; and the rule that keeps a state script to
// the line kinds a saved state holds.
//
// Names arrive with ";" for "/". A name that is absolute or has a ".." part is never used: no
// file is read or written and nothing is replied.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_files.h"
#include "foundation/zel_log.h"
#include "foundation/zel_text.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

namespace {

// Borrows the bytes of s without copying, so the result may be used only while s lives unchanged.
// An empty string can hold a null element pointer, and "" stands in for it.
std::string_view view(const zel_string& s)
{
  return std::string_view(s.chars.elements ? s.chars.elements : "", s.size());
}

std::string to_std(const zel_string& s) { return std::string(view(s)); }

// Stricter than a test for a ".." path part: two dots in a row anywhere count, so "a..b" is
// refused as well.
bool has_dots(const zel_string& s) { return view(s).find("..") != std::string_view::npos; }

// Callers append relative names straight to this, as in data_path() + "states/", so the folder
// must end with its separator.
zel_string data_path() { return zel_data_path::instance.data_path; }

// The -1 stands for no limit on the number of replacements. Most uses here translate between the
// ";" of command words and the "/" of paths.
zel_string replace_all(const char* search, const char* replacement, const zel_string& subject)
{
  return str_replace(zel_string(search), zel_string(replacement), subject, 0, -1);
}

// Creates the folder a file is to be written into, with every level above it.
void make_parent_folder(const zel_string& file)
{
  // A name without a folder part gives an empty folder, and then nothing is created. The call to
  // zero_add works on a temporary copy, which lives until create_directory has returned.
  const zel_string folder = get_path_from_filename(file);
  if (folder.size() != 0) create_directory(zel_string(folder).zero_add());
}

// Whether a data-folder-relative name is safe and names a regular file inside the data folder
// (also after symbolic links are followed).
bool resource_inside_data_folder(const zel_string& name)
{
  // The name is checked as text first, before it is joined to the data folder and the file system
  // is asked about it.
  if (name.size() == 0 || !zelf::is_safe_name(name)) return false;
  char root[PATH_MAX];
  char file[PATH_MAX];
  const std::string base = to_std(data_path());
  // realpath resolves links and fails for a path that does not exist, so a missing resource ends
  // here with false.
  if (!realpath(base.c_str(), root)) return false;
  if (!realpath((base + to_std(name)).c_str(), file)) return false;
  std::string prefix(root);
  // The closing "/" makes the comparison end at a folder boundary. With root "/srv/data", the file
  // "/srv/database/x" does not start with "/srv/data/" and is refused. A root of "/" already ends
  // with one and is left as it is.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  if (std::string(file).compare(0, prefix.size(), prefix) != 0) return false;
  struct stat st;
  return stat(file, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Which lines a state script may hold

bool zel_engine::state_script_line_allowed(const zel_command_s* command)
{
  // These words are accepted whatever their arguments are; the words tested further down also need
  // a particular second word. The views point at string literals, so the static set never refers
  // to freed text.
  static const std::unordered_set<std::string_view> words = {
      "meta_set", "macro_create", "cpp",      "component_create", "ps64",       "param_set",
      "pflag",    "break",        "param_alias", "param_connect", "note_create", "time_set_loop_point",
      "state_load_done"};
  if (!command) return false;
  const zel_string& word = command->word(0);
  if (words.count(view(word))) return true;
  // For these words only the forms that put data in pass. "seq_pool add" is accepted, for example,
  // while "seq_pool" with some other second word falls through to false and execute skips the
  // line.
  if (word == zel_string("pseq_p")) return command->word_is(1, "inject");
  if (word == zel_string("seq_pool")) return command->word_is(1, "add") || command->word_is(1, "pseq_inject");
  if (word == zel_string("mseq_channel")) return command->word_is(1, "inject");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool zel_engine::cmd_state_load(zel_command_s* command, zel_command_run& run)
{
  if (command->word_count() < 2) return false;
  // The checks below see the name after decoding and after ";" has become "/", which is the form
  // that load_state receives. Checking the encoded word would say nothing about the path.
  const zel_string name = replace_all(";", "/", base64_decode(command->word(1)));
  if (name.size() == 0 || has_dots(name) || !zelf::is_safe_name(name)) return false;

  // The name is what "state_load_done" reports; a load that fails leaves the previous one.
  const zel_string previous_name = state_name;
  // The word is kept in its encoded form, and cmd_state_load_done appends it unchanged to
  // "state_load_ok".
  state_name = command->word(1);
  zel_string error;
  // Zero means success. Any other code restores the old name and sends the loader's error text in
  // an alert.
  const int code = load_state(data_path() + name, &error);
  if (code != 0) {
    state_name = previous_name;
    send_alert(run.reply, command, zel_string("Could not load state. Error message was:|") + error);
  }
  // This reply goes out after a failed load too, following the alert, so a client can't take it as
  // proof of success.
  run.reply->add_raw(zel_string("clear_ok"), true);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool zel_engine::cmd_state_save(zel_command_s* command, zel_command_run& run)
{
  // With an archive as the engine's file system the state belongs to a packaged production, and
  // saving is refused before the name is looked at.
  if (filesystem.is_archive()) {
    send_alert(run.reply, command, zel_string("Can not save a production!"));
    return false;
  }
  if (command->word_count() != 2) return false;
  const zel_string& word = command->word(1);
  // Unlike in cmd_state_load the word is not base64. "sets;intro" becomes "sets/intro" and ends up
  // in "states/sets/intro" below the data folder, written first as "states/sets/intro.saving".
  const zel_string relative = replace_all(";", "/", word);
  if (relative.size() == 0 || has_dots(word) || !zelf::is_safe_name(relative)) return false;

  const zel_string path = data_path() + "states/" + relative;
  const zel_string temporary = path + ".saving";
  make_parent_folder(path);

  // The state is collected as the command lines that would rebuild it. The empty base path lets
  // save_to_file use the full path built above without a second prefix.
  zel_command_queue lines;
  get_state_as_commandlist(lines);
  zelf plain;
  plain.set_base_path(zel_string(""));
  lines.file_system = &plain;
  // Written beside the old file and put in its place once complete, so a failed write never
  // leaves a damaged state behind.
  bool ok = lines.save_to_file(temporary);
  // Both names lie in the same folder, so rename replaces the old state in one step. It runs only
  // after a complete write.
  if (ok) ok = std::rename(zel_string(temporary).zero_add(), zel_string(path).zero_add()) == 0;
  if (!ok) {
    // Clears away a partly written temporary file; the state saved earlier under this name is
    // still there.
    std::remove(zel_string(temporary).zero_add());
    log(zel_string("could not write the state file ") + path, 1, engine_info.state_named());
    send_alert(run.reply, command, zel_string("Could not write the state file: ") + path);
    return false;
  }
  run.reply->add_raw(zel_string("state_save_ok ") + word, true);
  // The new entry is sent in the form of a list reply, so a client can add it without asking for
  // the whole list. Spaces are escaped with a backslash to keep the name one word.
  run.reply->add_raw(zel_string("states_list ") + replace_all(" ", "\\ ", word), true);
  run.reply->add_raw(zel_string("states_list_end"), true);
  return false;
}

// Writes the current state and the resources its components use into one archive. The work goes to
// a ".saving" file that takes the final name at the very end, so an older package stays in place
// when a step fails.
bool zel_engine::cmd_package_export(zel_command_s* command, zel_command_run& run)
{
  if (filesystem.is_archive()) {
    send_alert(run.reply, command, zel_string("Can not save a production!"));
    return false;
  }
  if (command->word_count() != 3) return false;
  // Here ";" is dropped, not turned into "/": "my;pack" becomes "mypack". Subfolders come from the
  // folder word, which is put directly in front of the name and so has to bring its own trailing
  // "/".
  const zel_string name = replace_all(";", "", command->word(1));
  const zel_string& folder = command->word(2);
  if (has_dots(command->word(1)) || has_dots(folder) || name.size() == 0) return false;
  const zel_string relative = folder + name;
  if (!zelf::is_safe_name(relative)) return false;

  const zel_string path = data_path() + relative;
  const zel_string temporary = path + ".saving";
  make_parent_folder(path);

  zelf package;
  package.set_base_path(zel_string(""));
  package.archive_create(zel_string(temporary).zero_add());
  // Doubles as the success flag: while it is empty all steps so far have worked, and later steps
  // test its size before they do anything.
  zel_string failure;
  if (!package.archive_handle) failure = zel_string("Could not create the package file: ") + path;

  // Names already in the archive. Two components that use the same resource lead to one entry.
  std::set<zel_string> packed;
  if (failure.size() == 0) {
    zel_command_queue lines;
    get_state_as_commandlist(lines);
    // With the package as its file system the queue writes the state as an archive entry, not as a
    // file on disk.
    lines.file_system = &package;
    const zel_string entry("_states/_default");
    // A write that reports success but leaves the archive without entries counts as a failure too.
    if (!lines.save_to_file(entry) || package.archive_files.used == 0)
      failure = zel_string("Could not write the state into the package: ") + path;
    packed.insert(entry);
  }

  // One resource: packed once, only from inside the data folder.
  auto add_resource = [&](const zel_string& resource) {
    // After the first failure the remaining calls do nothing, so the message that reaches the
    // client names the first cause.
    if (failure.size() != 0 || packed.count(resource)) return;
    if (!resource_inside_data_folder(resource)) {
      failure = zel_string("Resource missing or outside the data folder: ") + resource;
      return;
    }
    if (package.archive_add_file(resource, nullptr, 0, data_path() + resource) != 0) {
      failure = zel_string("Could not add the resource to the package: ") + resource;
      return;
    }
    packed.insert(resource);
  };

  const zel_string macro_class("macro");
  for (const auto& entry : components_by_name) {
    zel_comp* c = entry.second;
    // Macro components are passed over, for their parameters as well as for a module's resource
    // list.
    if (!c || c->component_class == macro_class) continue;
    if (c->in_parameters) {
      for (zel_engine_param* p : c->in_parameters->params) {
        if (!p || !p->module_param || p->module_param->type != ZEL_PARAM_RESOURCE) continue;
        const zel_string value = p->get_string();
        // A value equal to the parameter's default is not packed, so the package holds just the
        // resources that were chosen.
        if (value != p->get_default_string()) add_resource(value);
      }
    }
    if (c->module) {
      // A module can also list resources that are not the value of any parameter; they are added
      // under the same checks.
      for (uint64_t i = 0; i < c->module->resources.used; ++i) {
        const zel_string& resource = c->module->resources.elements[i];
        std::printf("engine resource add: %s\n", zel_string(resource).zero_add());
        add_resource(resource);
      }
    }
  }
  std::fflush(stdout);

  package.archive_close();
  // The archive is closed before this point, so the file that gets the final name is finished.
  // After an earlier failure the rename is skipped.
  if (failure.size() == 0 && std::rename(zel_string(temporary).zero_add(), zel_string(path).zero_add()) != 0)
    failure = zel_string("Could not write the package file: ") + path;
  if (failure.size() != 0) {
    std::remove(zel_string(temporary).zero_add());
    log(zel_string("package export failed: ") + failure, 1, engine_info.state_named());
    send_alert(run.reply, command, failure);
    return false;
  }
  run.reply->add_raw(zel_string("package_export_ok ") + command->word(1), true);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Lists

bool zel_engine::cmd_get_module_list(zel_command_s*, zel_command_run& run)
{
  if (module_list) {
    std::vector<zel_module_info*>* infos = module_list->get_module_list(false);
    if (infos) {
      for (zel_module_info* info : *infos) {
        // The entry "outputs;screen" is withheld from clients, and null entries are skipped.
        if (!info || info->identifier == zel_string("outputs;screen")) continue;
        run.reply->add_raw(zel_string("module_list ") + info->component_class + " " + info->identifier + " " +
                               base64_encode(info->description + " "),
                           true);
      }
      // Frees the vector handed over by get_module_list; the info objects it points to are not
      // deleted here.
      delete infos;
    }
  }
  run.reply->add_raw(zel_string("module_list_end"), true);
  return false;
}

bool zel_engine::cmd_get_list(zel_command_s* command, zel_command_run& run)
{
  const zel_string& kind = command->word(1);
  zel_string base;
  // Only these four folders can be listed. Any other kind leaves base empty, and the client gets
  // just the closing "_list_end" line.
  if (kind == zel_string("resources") || kind == zel_string("states") || kind == zel_string("prods") ||
      kind == zel_string("visuals"))
    base = data_path() + kind;
  if (base.size() != 0) {
    std::list<zel_string> files;
    get_files_recursive(base, &files, zel_string(""), zel_string(".hidden"), zel_string(".zel_hidden"));
    const zel_string base_escaped = replace_all("/", ";", base) + ";";
    for (const zel_string& file : files) {
      // The folder prefix is cut off while the path still has its slashes. Then "/" turns into ";"
      // and a space into ":20:", so "my file" travels as "my:20:file" and stays one word of the
      // reply.
      zel_string text = str_replace(base, zel_string(""), file, 0, -1);
      text = replace_all("/", ";", text);
      text = replace_all(" ", ":20:", text);
      text = str_replace(base_escaped, zel_string(""), text, 0, -1);
      run.reply->add_raw(kind + "_list " + text, true);
    }
  }
  run.reply->add_raw(kind + "_list_end", true);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Undo snapshots

bool zel_engine::cmd_undo_s(zel_command_s*, zel_command_run&)
{
  // Snapshots come from a client; the oldest go so that the stack stays bounded.
  while (undo_stack.used >= max_undo_snapshots) {
    // The stack owns its snapshots. The oldest, at index 0, is deleted and the others move down
    // one place, which keeps them in order from oldest to newest.
    delete undo_stack.elements[0];
    for (uint64_t i = 1; i < undo_stack.used; ++i) undo_stack.elements[i - 1] = undo_stack.elements[i];
    --undo_stack.used;
  }
  zel_command_queue* snapshot = new zel_command_queue;
  get_state_as_commandlist(*snapshot);
  undo_stack[undo_stack.used] = snapshot;
  return false;
}

bool zel_engine::cmd_undo(zel_command_s*, zel_command_run&)
{
  if (undo_stack.used == 0) return false;
  zel_command_queue* snapshot = undo_stack.elements[undo_stack.used - 1];
  // The snapshot leaves the stack before it is loaded, so from here on this method alone owns it
  // and deletes it below, whether the load succeeds or not. There is no redo.
  undo_stack.elements[undo_stack.used - 1] = nullptr;
  --undo_stack.used;
  zel_string error;
  i_load_state(*snapshot, &error, zel_string("[undefined]"));
  delete snapshot;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void zel_engine::shut_down()
{
  // The engine lives inside a host process: it stops, and the host decides what happens next.
  log(zel_string("shutdown requested: the engine stops"), 1, engine_info.state_named());
  stop();
}

// Returning false lets the interpreter loop carry on; it has no check of its own for a shutdown.
bool zel_engine::cmd_system_shutdown(zel_command_s*, zel_command_run&)
{
  shut_down();
  return false;
}
