/*
 * Publishes one file name out of a folder by index, and in a second module copies a resource value
 * into a string output. The chooser's run does nothing until param_updates has moved; a new
 * directory that passes the name check goes to list_directory, which reads the disk when the file
 * system has a base path and hands over to list_archive otherwise. Both fill files with names that
 * start at the same root, so run picks from the list without knowing its origin. The list is kept
 * between runs and rebuilt when the directory value changes, not when the folder's contents do.
 */
#include "zel_system_files.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <set>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_files.h"
#include "zelfst/zelf.h"

using namespace zel_system;

namespace {

const char* const hidden_marker = ".zel_hidden";
// Searched for anywhere in a path, so whatever lies at any depth below such a folder is skipped.
const char* const svn_folder = ".svn/";

// The text up to its first zero byte.
zel_string up_to_zero(const zel_string& s)
{
  zel_string r;
  for (size_t i = 0; i < s.size() && s[i] != 0; ++i) r.push_back(s[i]);
  return r;
}

// A null parameter or a null value gives an empty string, which the chooser's run takes as no
// directory to list.
zel_string resource_value(const zel_module_param_resource* p)
{
  return (p && p->value_current) ? p->value_current[0] : zel_string();
}

}  // namespace

// ---- file chooser

void module_system_file_chooser::module_info(zel_module_info* info)
{
  info->identifier = "system;filesystem;file_chooser";
  info->description = "chooses either of the files in a directory\nspecified by path";
  info->in_param_spec = "directory_path:resource?default_controller=controller_edit,file_id:float";
  info->out_param_spec = "filename_result:resource,filename_count:float";
  info->component_class = component_class;
}

void module_system_file_chooser::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  directory_path = create<ZEL_PARAM_RESOURCE>(in, "directory_path");
  publish(directory_path, zel_string("resources"));
  filename_result = create<ZEL_PARAM_RESOURCE>(out, "filename_result");
  publish(filename_result, zel_string(""));
  filename_count = create<ZEL_PARAM_FLOAT>(out, "filename_count");
  publish(filename_count, 0.0f);
  file_id = create<ZEL_PARAM_FLOAT>(in, "file_id");
  publish(file_id, 0.0f);
  last_param_updates = 0;
}

void module_system_file_chooser::list_directory(const zel_string& directory)
{
  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  const zel_string base = fs ? up_to_zero(fs->get_base_path()) : zel_string();
  if (base.size() == 0) {
    // A state read from a package: its files are the archive's entries, never the machine's root.
    list_archive(directory);
    return;
  }
  std::list<zel_string> found;
  get_files_recursive(base + "/" + directory, &found, zel_string(""), zel_string(""), zel_string(hidden_marker));
  files.clear();
  // The extra 1 drops the slash joined on after the base: with base "/data", cut is 6 and
  // "/data/resources/a.png" is stored as "resources/a.png".
  const int cut = static_cast<int>(base.size()) + 1;
  for (zel_string& path : found) {
    if (path.find(zel_string(svn_folder)) >= 0) continue;
    files.push_back(path.substr(cut));
  }
}

void module_system_file_chooser::list_archive(const zel_string& directory)
{
  files.clear();
  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  // The list is already cleared here, so without an archive it stays empty and run publishes
  // nothing new.
  if (!fs || !fs->is_archive()) return;
  zel_avector<zelf_archive_info>* entries = fs->get_archive_files();
  if (!entries) return;

  // The directory must not be empty, because back() on an empty string is undefined; run checks
  // this before listing.
  const std::string dir(directory.zero_add(), directory.size());
  // The closing slash keeps "res" from matching "resources/a.png".
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  std::set<std::string> names;
  for (uint64_t i = 0; i < entries->used; ++i) {
    const std::string name(entries->elements[i].filename, entries->elements[i].filename_length);
    // The size test leaves out an entry for the listed folder itself, and the set merges duplicate
    // entries.
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size()) names.insert(name);
  }
  // As on disk: a folder below the listed one that holds the marker is left out whole.
  auto hidden = [&](const std::string& name) {
    // The search starts behind the prefix, so a marker directly in the listed folder hides
    // nothing. With prefix "res/", the name "res/a/b.png" is tested once, against
    // "res/a/.zel_hidden".
    for (size_t slash = name.find('/', prefix.size()); slash != std::string::npos; slash = name.find('/', slash + 1))
      if (names.count(name.substr(0, slash + 1) + hidden_marker)) return true;
    return false;
  };
  std::vector<std::string> kept;
  for (const std::string& name : names)  // std::set of std::string: byte order
    if (name.find(svn_folder) == std::string::npos && !hidden(name)) kept.push_back(name);
  for (const std::string& name : kept) files.push_back(zel_string(name.c_str()));
}

void module_system_file_chooser::run()
{
  if (param_updates == last_param_updates) return;
  last_param_updates = param_updates;

  const zel_string directory = resource_value(directory_path);
  // A refused directory is not remembered, so it is checked again at the next parameter change.
  if (directory.size() != 0 && !(directory == listed_directory)) {
    if (!zelf::is_safe_name(directory)) {
      // Only folders inside the state's own file system are listed; the old list stays.
      message = zel_string("module||directory_path must stay inside the data folder: ") + directory;
    } else {
      listed_directory = directory;
      list_directory(directory);
    }
  }

  const uint64_t count = files.size();
  // Besides leaving the outputs as they were, this return keeps count - 1 below from wrapping
  // around at zero.
  if (count == 0) return;
  publish(filename_count, static_cast<float>(count));
  // Negative, NaN or past the end: the last file.
  const double id = std::floor(static_cast<double>(float_input(file_id)));
  uint64_t index = count - 1;
  // The range is tested as double because converting a negative, NaN or too large value to an
  // integer is undefined. With 4 files, 2.7 picks index 2, while -0.5 floors to -1 and gets index
  // 3, as 4.0 does.
  if (id >= 0.0 && id < static_cast<double>(count)) index = static_cast<uint64_t>(id);
  publish(filename_result, files[index]);
}

// ---- resource to string

void module_string_resource_to_string::module_info(zel_module_info* info)
{
  info->identifier = "string;converters;res_to_str||string;res_to_str";
  info->description = "converts a resource string to a normal string";
  info->in_param_spec = "resource_in:resource";
  info->out_param_spec = "string_out:string";
  info->component_class = component_class;
}

void module_string_resource_to_string::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  resource_in = create<ZEL_PARAM_RESOURCE>(in, "resource_in");
  publish(resource_in, zel_string(""));
  string_out = create<ZEL_PARAM_STRING>(out, "string_out");
  publish(string_out, zel_string(""));
}

void module_string_resource_to_string::run()
{
  publish(string_out, resource_value(resource_in));
}
