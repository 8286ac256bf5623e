#include "zel_system_state_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/zel_engine.h"
#include "core/zel_module_engine_info.h"
#include "foundation/zel_text.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

using namespace zel_system;

namespace {

// A package entry copied out to a temporary file, which goes again when this record does (the
// nested engine has read what it needs of it by then, or keeps it open).
class extracted_package {
 public:
  ~extracted_package()
  {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

  enum outcome { extracted, not_a_package, unreadable };

  // unreadable when the entry cannot be read (the package's file system refuses an entry the
  // state's memory cannot hold) or the copy cannot be written. Nothing is written before the
  // entry has shown the archive tag, and it is written out a block at a time from the handle's
  // one copy.
  outcome extract(zelf& package, const zel_string& name)
  {
    zelf_handle* entry = package.f_open(zel_string(name).zero_add(), "r");
    if (!entry) return unreadable;
    char block[65536];
    uint64_t got = package.f_read(block, 4, entry);
    if (got != 4 || std::memcmp(block, "ZELz", 4) != 0) {
      package.f_close(entry);
      return not_a_package;
    }
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && folder[0] == '/' ? folder : "/tmp") + "/zelu-nested-XXXXXX.zel";
    const int fd = mkstemps(&pattern[0], 4);
    bool ok = fd >= 0;
    if (ok) path_ = pattern;
    while (ok && got > 0) {
      uint64_t written = 0;
      while (ok && written < got) {
        const ssize_t n = write(fd, block + written, got - written);
        ok = n > 0;
        if (ok) written += static_cast<uint64_t>(n);
      }
      got = package.f_read(block, sizeof block, entry);
    }
    package.f_close(entry);
    if (fd >= 0 && close(fd) != 0) ok = false;
    return ok ? extracted : unreadable;
  }

 private:
  std::string path_;
};

// The files that the loaders drawing an engine draw are found through the engine itself: a
// list on the render thread would have to be thread-local, and such an object (the thread is
// the host's) keeps the plug-in mapped after the host unloads it.
bool being_drawn(const zel_enclosing_state* chain, const zel_string& name)
{
  for (; chain; chain = chain->outer)
    if (chain->file == name) return true;
  return false;
}

int nesting_depth(const zel_enclosing_state* chain)
{
  int depth = 0;
  for (; chain; chain = chain->outer) ++depth;
  return depth;
}

}  // namespace

void module_render_state::module_info(zel_module_info* info)
{
  info->identifier = "renderers;state_loader||system;state_loader";
  info->description = "";
  info->in_param_spec = "filename:resource";
  info->out_param_spec = "render_out:render";
  info->component_class = component_class;
}

void module_render_state::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  publish(render_out, 0);
  filename = create<ZEL_PARAM_RESOURCE>(in, "filename");
  filename->check_free();
  publish(filename, zel_string(""));
  loaded_filename = "";
  nested = nullptr;
}

// The nested engines of one top-level state are counted in its budget: a loader holds one
// slot from its first nested engine until it goes.
bool module_render_state::take_engine_slot(const zel_string& name)
{
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  if (engine_slot || !budget) return true;
  if (!budget->take_engine()) {
    message = zel_limit_refusal("The nested engines of this state", budget->engines_used() + 1,
                                zel_limits::nested_engines) + ": " + name;
    return false;
  }
  engine_slot = budget;
  return true;
}

void module_render_state::release_engine_slot()
{
  if (engine_slot) engine_slot->give_engine();
  engine_slot = nullptr;
}

void module_render_state::dispose()
{
  if (!nested) return;
  nested->engine->stop();
  delete nested->engine;
  nested->engine = nullptr;
  delete nested;  // cmd_out, then cmd_in: members go in reverse order
  nested = nullptr;
}

void module_render_state::run()
{
  const zel_string name = (filename && filename->value_current) ? filename->value_current[0] : zel_string();
  if (name == loaded_filename) return;
  if (!verify_filesuffix(name, "zel")) {
    message = "module||ERROR!! File not .zel!";
    return;
  }
  if (!zelf::is_safe_name(name)) {
    message = zel_string("module||ERROR!! The state must lie inside the data folder: ") + name;
    return;
  }
  const zel_enclosing_state* enclosing = engine_info ? engine_info->enclosing : nullptr;
  if (being_drawn(enclosing, name)) {
    message = zel_string("module||ERROR!! The state would draw itself: ") + name;
    return;
  }
  if (nesting_depth(enclosing) >= max_nesting) {
    message = zel_string("module||ERROR!! States nested too deep: ") + name;
    return;
  }
  zel_module_list_abs* registry = engine_info ? engine_info->module_list : nullptr;
  if (!registry) {
    message = "module||ERROR!! No module registry to build the nested state with";
    return;
  }
  if (!take_engine_slot(name)) {
    loaded_filename = name;  // asked once; the state drawn so far stays
    return;
  }

  loaded_filename = name;
  dispose();
  // The per-user data folder's file; a state loaded from a package that carries a file of that
  // name draws the carried copy when the data folder has none (so a bundled state can nest a
  // state of its own wherever it is installed).
  zelf* package = engine_info ? engine_info->filesystem : nullptr;
  extracted_package copy;
  bool no_package = false;
  zel_string path = zel_data_path::instance.data_path + loaded_filename;
  struct stat st;
  if (stat(zel_string(path).zero_add(), &st) != 0 && package && package->is_archive() &&
      package->is_file(loaded_filename)) {
    const extracted_package::outcome got = copy.extract(*package, loaded_filename);
    if (got == extracted_package::unreadable) {
      message = zel_string("module||ERROR!! Could not read the state from the package: ") + name;
      return;
    }
    // An entry that is no package is a state file that cannot be read, as the engine tells it.
    no_package = got == extracted_package::not_a_package;
    if (!no_package) path = zel_string(copy.path().c_str());
  }

  nested_state* fresh = new nested_state;
  fresh->engine = new zel_engine(registry);
  fresh->drawing.file = loaded_filename;
  fresh->drawing.outer = enclosing;
  fresh->engine->engine_info.enclosing = &fresh->drawing;
  fresh->engine->get_engine_info()->shared_budget = engine_slot;
  fresh->engine->set_no_send_client_time(true);
  fresh->engine->start();
  zel_module_param_abs* silent = fresh->engine->get_in_param_by_name(zel_string("screen0"), zel_string("opengl_silent"));
  if (!silent || silent->type != ZEL_PARAM_INT) {
    message = "module||ERROR!! The nested state has no screen0 with an opengl_silent input";
    fresh->engine->stop();
    delete fresh->engine;
    delete fresh;
    return;
  }
  // As its default too: loading clears the engine, and clearing returns a kept component's
  // inputs to their defaults, so the screen is silent before the state's first line runs.
  zel_module_param_int* silent_flag = static_cast<zel_module_param_int*>(silent);
  silent_flag->set(1, 0);
  silent_flag->set_current_as_default();

  zel_string error;
  if (no_package) {
    message = zel_string("module||Could not read the state file: ") + loaded_filename;
  } else if (fresh->engine->load_state(path, &error) != 0) {
    // A carried copy is named as the state names it, not by its temporary file.
    if (!copy.path().empty()) error = str_replace(path, loaded_filename, error, 0, -1);
    message = zel_string("module||") + error;
  }
  nested = fresh;
}

void module_render_state::output(zel_module_param_abs*)
{
  if (!nested) return;
  nested->engine->process_frame_commands(&nested->cmd_in, &nested->cmd_out, 120.0f);
  // The queue owns its records: clearing deletes the nested engine's replies.
  nested->cmd_out.clear();
  nested->engine->render();
  publish(render_out, 1);
}

void module_render_state::on_delete()
{
  dispose();
  release_engine_slot();
}

module_render_state::~module_render_state()
{
  dispose();
  release_engine_slot();
}
