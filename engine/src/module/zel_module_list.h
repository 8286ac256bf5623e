// The module registry. When it is filled (init) it walks a table of module libraries, asks
// each how many modules it offers, probes every module once for its description and whether
// it can run here, and files each runnable module under each of its identifiers (the
// "||"-separated parts, a leading "!" removed and remembered as hidden). Afterwards engines
// test identifiers (find), make and give back module instances, and list the modules.
//
// Keys are ordered by zel_string's less-than (strcmp, byte order). A registry is filled once
// and read-only afterwards; it must outlive every engine and every module instance it made.
// It has no lock: it is filled on the thread that creates it and then used from the thread
// that runs the engines.
#ifndef ZEL_MODULE_ZEL_MODULE_LIST_H
#define ZEL_MODULE_ZEL_MODULE_LIST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"
#include "module/zel_module.h"

class zel_module_list_abs {
 public:
  std::map<zel_string, void*> plugins_by_key;  // key -> its zel_module_plugin_info (owned)
  std::vector<zel_module_info*> module_infos;  // one description per registered module (owned)
  std::map<zel_string, zel_module_info*> infos_by_key;  // key -> the module's own description

  virtual void init() = 0;
  virtual void destroy() = 0;
  // A new vector of the description copies of every key in key order; the caller deletes the
  // vector, the descriptions stay the registry's.
  virtual std::vector<zel_module_info*>* get_module_list(bool include_hidden) = 0;
  virtual zel_module* load_module_by_name(zel_string identifier) = 0;
  virtual void unload_module(zel_module* module) = 0;
  virtual bool find(const zel_string& identifier) = 0;
  virtual void print_help() = 0;
  // The factory deletes a registry through this base.
  virtual ~zel_module_list_abs() = default;
};

// One entry of a table of module libraries.
struct zel_module_library {
  const char* name;  // as registered, for example "mesh.generators"
  zel_module_create_fn create;
  zel_module_destroy_fn destroy;
  zel_module_count_fn count;
};

// One registered library.
class zelm_sf_info {
 public:
  zel_string name;  // stored between double-quote characters; only error messages show it
  zel_module_create_fn create;
  zel_module_destroy_fn destroy;
  zel_module_count_fn count;

  zelm_sf_info(zel_string name_, zel_module_create_fn create_, zel_module_destroy_fn destroy_,
               zel_module_count_fn count_)
      : name(name_), create(create_), destroy(destroy_), count(count_)
  {
  }
};

// One registry key.
class zel_module_plugin_info {
 public:
  int32_t module_index = 0;
  bool hidden = false;  // written with a leading "!"
  zel_module_info* module_info = nullptr;  // the registry's copy, identifier = this key; owned
  zel_module_create_fn create = nullptr;
  zel_module_destroy_fn destroy = nullptr;

  zel_module_plugin_info() = default;
  zel_module_plugin_info(const zel_module_plugin_info&) = delete;
  zel_module_plugin_info& operator=(const zel_module_plugin_info&) = delete;
  ~zel_module_plugin_info() { delete module_info; }
};

class zel_module_list : public zel_module_list_abs {
 public:
  zel_avector<zelm_sf_info*> libraries;  // registration order; owned

  // The libraries that init() registers, in that order; the table must outlive init(). The
  // plugin configuration directory goes to every count function (entry 0 of the environment).
  zel_module_list(const zel_module_library* table, size_t table_size,
                  const zel_string& plugin_config_dir = default_plugin_config_dir());
  ~zel_module_list() override;
  zel_module_list(const zel_module_list&) = delete;
  zel_module_list& operator=(const zel_module_list&) = delete;

  void init() override;
  void destroy() override;
  std::vector<zel_module_info*>* get_module_list(bool include_hidden) override;
  zel_module* load_module_by_name(zel_string identifier) override;
  void unload_module(zel_module* module) override;
  bool find(const zel_string& identifier) override;
  void print_help() override;

  // The system data folder followed by "/plugin-config/".
  static zel_string default_plugin_config_dir();

  // The keys of the modules that init() left out because they cannot run here (an OpenGL
  // context they need is missing), in the order they were probed.
  const std::vector<zel_string>& left_out() const { return left_out_; }

 private:
  struct zel_module_key {
    zel_string name;
    bool hidden;
  };
  const zel_module_library* table_;
  size_t table_size_;
  zel_string plugin_config_dir_;
  std::vector<zel_string> left_out_;

  // The "||"-separated parts of an identifier, a leading "!" removed and remembered as hidden.
  static std::vector<zel_module_key> keys_of(const zel_string& identifier);

  void register_module(zelm_sf_info* library, uint64_t index, zel_module_info* description);
};

#endif
