// File names inside a graph: a chooser that steps through the files below a folder of the
// state's file system, and a resource value turned into a plain string.
#ifndef ZEL_PLUGIN_SYSTEM_FILES_H
#define ZEL_PLUGIN_SYSTEM_FILES_H

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"
#include "zel_system_common.h"

class module_system_file_chooser : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_resource* directory_path = nullptr;
  zel_module_param_resource* filename_result = nullptr;
  zel_module_param_float* filename_count = nullptr;
  zel_module_param_float* file_id = nullptr;

  zel_avector<zel_string> files;  // relative to the file system's base path, byte-sorted
  zel_string listed_directory;
  int32_t last_param_updates = 0;

  void list_directory(const zel_string& directory);
  void list_archive(const zel_string& directory);
};

class module_string_resource_to_string : public zel_module {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

 private:
  zel_module_param_resource* resource_in = nullptr;
  zel_module_param_string* string_out = nullptr;
};

#endif
