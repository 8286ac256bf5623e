/*
 * Turns the library table into two maps with the same keys: one leads to an owned record holding
 * the create and destroy functions, the other to the description that all aliases of a module
 * share. init() probes the modules and files them through register_module(). Loading stamps the
 * key and index onto the instance, and unloading uses both to get back to the right destroy
 * function, so instances have to be unloaded before destroy() empties the maps.
 */
#include "module/zel_module_list.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/zel_argvector.h"
#include "foundation/zel_text.h"

#ifndef ZELU_SYSTEM_DATA_PATH
#define ZELU_SYSTEM_DATA_PATH "/usr/share/zelu"
#endif

zel_string zel_module_list::default_plugin_config_dir()
{
  return zel_string(ZELU_SYSTEM_DATA_PATH "/plugin-config/");
}

// A null table counts as having no entries, whatever table_size says.
zel_module_list::zel_module_list(const zel_module_library* table, size_t table_size,
                                 const zel_string& plugin_config_dir)
    : table_(table), table_size_(table ? table_size : 0), plugin_config_dir_(plugin_config_dir)
{
}

zel_module_list::~zel_module_list() { destroy(); }

void zel_module_list::init()
{
  // Filled once.
  if (!infos_by_key.empty() || libraries.used != 0) return;

  zel_engine_environment environment;
  environment.entries.push_back(plugin_config_dir_);

  for (size_t i = 0; i < table_size_; ++i) {
    const zel_module_library& entry = table_[i];
    zel_string quoted = zel_string("\"") + entry.name + "\"";
    libraries.push_back(new zelm_sf_info(quoted, entry.create, entry.destroy, entry.count));
  }

  for (uint64_t l = 0; l < libraries.used; ++l) {
    zelm_sf_info* library = libraries.elements[l];
    const uint64_t count = library->count(&environment);
    for (uint64_t i = 0; i < count; ++i) {
      zel_module* probe = library->create(i, &zel_argvector::instance);
      if (!probe) {
        std::printf("zel_module_list init: Error: trying to load statically linked module \"%s\"\n",
                    library->name.zero_add());
        std::printf("                      Cause: create_new_module returned 0x0 for "
                    "module_index_iterator %" PRIx64 "\n",
                    i);
        std::printf("                      Hint: If you are developing, check to see that "
                    "get_num_modules returns\n");
        std::printf("                            the correct module count!\n");
        // Only this index is skipped; the remaining modules of the library are still probed.
        continue;
      }
      zel_module_info* description = new zel_module_info();
      probe->module_info(description);
      // The answer is kept in a variable because the probe is destroyed before it is used. The
      // probe goes straight back to its library with i, since it carries no key by which
      // unload_module() could find it.
      const bool runs = probe->can_run();
      // The probe never runs.
      library->destroy(probe, i);
      if (!runs) {
        for (const zel_module_key& key : keys_of(description->identifier)) left_out_.push_back(key.name);
        // A module that cannot run never reaches module_infos, so its description is released
        // here; otherwise register_module() takes ownership.
        delete description;
        continue;
      }
      register_module(library, i, description);
    }
  }
}

// For example, "!mesh;cube||mesh;box" gives the key "mesh;cube", hidden, and the key "mesh;box",
// not hidden.
std::vector<zel_module_list::zel_module_key> zel_module_list::keys_of(const zel_string& identifier)
{
  zel_avector<zel_string> parts;
  zel_string separator("||");
  explode(identifier, separator, parts, 0);
  const zel_string hide_mark("!");
  std::vector<zel_module_key> keys;
  for (uint64_t p = 0; p < parts.used; ++p) {
    zel_string& part = parts.elements[p];
    // Only a mark at position 0 hides the key; a "!" further in stays part of the name.
    const bool hidden = part.size() > 0 && part.find(hide_mark, 0) == 0;
    keys.push_back({hidden ? part.substr(1, -1) : part, hidden});
  }
  return keys;
}

void zel_module_list::register_module(zelm_sf_info* library, uint64_t index,
                                      zel_module_info* description)
{
  // Set before the loop so that each copy made below carries it too.
  description->location = "external";
  module_infos.push_back(description);

  for (const zel_module_key& part : keys_of(description->identifier)) {
    const zel_string& key = part.name;
    zel_module_plugin_info* record = new zel_module_plugin_info();
    record->module_index = static_cast<int32_t>(index);
    record->hidden = part.hidden;
    record->create = library->create;
    record->destroy = library->destroy;
    // Each key needs its own copy because the next line narrows the identifier to that one key,
    // while the shared description keeps the full alias list.
    record->module_info = new zel_module_info(*description);
    record->module_info->identifier = key;

    // A later module under the same key replaces the earlier one, whose record is released.
    auto found = plugins_by_key.find(key);
    // Only the record is released. The earlier module's description stays in module_infos until
    // destroy(), as its other aliases may still point to it.
    if (found != plugins_by_key.end()) {
      delete static_cast<zel_module_plugin_info*>(found->second);
      found->second = record;
    } else {
      plugins_by_key[key] = record;
    }
    infos_by_key[key] = description;
  }
}

void zel_module_list::destroy()
{
  for (uint64_t i = 0; i < libraries.used; ++i) delete libraries.elements[i];
  libraries.clear();
  // Descriptions are deleted through module_infos, which holds each one once. infos_by_key may
  // hold the same pointer under several aliases, so deleting through it would free a module with
  // two keys twice.
  for (zel_module_info* description : module_infos) delete description;
  module_infos.clear();
  // The map stores void pointers; the cast is needed for the record's destructor to run and
  // release its description copy.
  for (auto& entry : plugins_by_key) delete static_cast<zel_module_plugin_info*>(entry.second);
  plugins_by_key.clear();
  infos_by_key.clear();
  left_out_.clear();
}

std::vector<zel_module_info*>* zel_module_list::get_module_list(bool include_hidden)
{
  std::vector<zel_module_info*>* list = new std::vector<zel_module_info*>();
  for (auto& entry : plugins_by_key) {
    zel_module_plugin_info* record = static_cast<zel_module_plugin_info*>(entry.second);
    // Hiding is decided per key, so a module with one hidden and one plain alias is still listed
    // under the plain one.
    if (include_hidden || !record->hidden) list->push_back(record->module_info);
  }
  return list;
}

zel_module* zel_module_list::load_module_by_name(zel_string identifier)
{
  auto found = plugins_by_key.find(identifier);
  if (found == plugins_by_key.end()) return nullptr;
  zel_module_plugin_info* record = static_cast<zel_module_plugin_info*>(found->second);
  zel_module* module =
      record->create(static_cast<uint64_t>(static_cast<int64_t>(record->module_index)),
                     &zel_argvector::instance);
  if (!module) return nullptr;
  // unload_module() depends on this index and on the key set next; a caller that changes either
  // breaks the way back to the library.
  module->module_index = record->module_index;
  module->identifier = record->module_info->identifier;
  return module;
}

void zel_module_list::unload_module(zel_module* module)
{
  if (!module) return;
  auto found = plugins_by_key.find(module->identifier);
  // A module whose key is not registered is left alone, not destroyed.
  if (found == plugins_by_key.end()) return;
  zel_module_plugin_info* record = static_cast<zel_module_plugin_info*>(found->second);
  record->destroy(module, static_cast<uint64_t>(static_cast<int64_t>(module->module_index)));
}

bool zel_module_list::find(const zel_string& identifier)
{
  // register_module() writes both maps together, so a key found here also has a record for
  // load_module_by_name(), though the library's create function may still return null.
  return infos_by_key.find(identifier) != infos_by_key.end();
}

void zel_module_list::print_help() {}
