// The module interface: every unit of work in a graph is an object of a class derived from
// zel_module, made only by the module libraries. A library offers its modules through three
// plain functions named after it (create _cm, destroy _dm, count _nm; a "." in the library
// name becomes "_"), which the registry calls; see ZEL_MODULE_LIBRARY_DECLARE.
#ifndef ZEL_MODULE_ZEL_MODULE_H
#define ZEL_MODULE_ZEL_MODULE_H

#include <atomic>
#include <cstdint>

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"

class zel_module_param_abs;
class zel_module_param_list;
class zel_module_engine_info;  // the engine data every module sees, owned by the engine

// What a module tells about itself, written by module_info().
class zel_module_info {
 public:
  zel_string location;         // "external" in every description the registry keeps
  zel_string identifier;       // ";"-separated category path; "||" between aliases, "!" hides
  zel_string base_identifier;  // when set, recorded for a component instead of identifier
  zel_string description;      // free text for users
  bool tunnel = false;         // prepared and run on every pull, not once a frame
  zel_string in_param_spec;
  zel_string out_param_spec;
  zel_string component_class;  // "parameters", "mesh", "render", "texture", "screen", ...
  int32_t output = 0;          // non-zero: evaluated every frame whether pulled or not
};

// Handed to every library's count function.
class zel_engine_environment {
 public:
  // Entry 0 is the plugin configuration directory, ending in "/".
  zel_avector<zel_string> entries;
};

class zel_module {
 public:
  int32_t module_index = 0;  // index within its library, given back to its destroy function
  zel_string identifier;     // the registry key it was created under
  zel_module_engine_info* engine_info = nullptr;
  zel_string message;         // "module||ok" or "module||" + error; sent once, then emptied
  int32_t param_updates = 1;  // raised by the input channels; starting at 1 makes the first run see a change
  // Worker threads of a module may set this while the render thread polls it.
  std::atomic<bool> loading_done{false};
  bool redeclare_in = false;
  bool redeclare_out = false;
  zel_avector<zel_string> resources;  // data-path-relative files the module has read
  uint64_t status_screen = 0;

  zel_module() = default;
  zel_module(const zel_module&) = delete;
  zel_module& operator=(const zel_module&) = delete;

  // Virtual operations in their fixed slot order; the destructor comes last.
  virtual void param_set_notify(const zel_string& name);
  virtual void module_info(zel_module_info* info);
  virtual void declare_params(zel_module_param_list& in, zel_module_param_list& out);
  virtual void redeclare_in_params(zel_module_param_list& in);
  virtual void redeclare_out_params(zel_module_param_list& out);
  virtual bool init();
  virtual uint64_t status_screen_get_count();
  virtual zel_string status_screen_get_name(uint64_t index);
  virtual void status_screen_set(uint64_t index);
  virtual void status_screen_draw();
  virtual bool activate_offscreen();
  virtual void deactivate_offscreen();
  virtual bool can_run();
  virtual void run();
  virtual void output(zel_module_param_abs* param);
  virtual void stop();
  virtual void start();
  virtual void on_delete();
  // Libraries delete their modules through a base pointer.
  virtual ~zel_module();
};

// The three functions of a module library.
typedef zel_module* (*zel_module_create_fn)(uint64_t index, void* arguments);
typedef void (*zel_module_destroy_fn)(zel_module* module, uint64_t index);
typedef uint64_t (*zel_module_count_fn)(zel_engine_environment* environment);

// Declares the three functions of library `name` (with "." written as "_"):
//   ZEL_MODULE_LIBRARY_DECLARE(math_oscillators) declares zel_module_math_oscillators_cm,
//   zel_module_math_oscillators_dm and zel_module_math_oscillators_nm.
// The create function's argument is the address of zel_argvector::instance.
#define ZEL_MODULE_LIBRARY_DECLARE(name)                                        \
  zel_module* zel_module_##name##_cm(uint64_t index, void* arguments);          \
  void zel_module_##name##_dm(zel_module* module, uint64_t index);              \
  uint64_t zel_module_##name##_nm(zel_engine_environment* environment)

#endif
