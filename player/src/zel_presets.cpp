/*
 * Pure lookups on text and lists, with no shared state; the index search falls back on the name
 * function when no path matches exactly.
 */
#include "zel_presets.h"

std::string zel_preset_name(const std::string& file_name)
{
  const size_t slash = file_name.rfind('/');
  const size_t dot = file_name.rfind('.');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // In a/b.c/d the last dot (3) lies before the last slash (5), so it belongs to a folder.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file_name.substr(start);
  if (dot < start) return file_name.substr(start);
  return file_name.substr(start, dot - start);
}

unsigned int zel_preset_index(const std::vector<std::string>& preset_files, const std::vector<std::string>& presets,
                              const std::string& current_file)
{
  for (size_t i = 0; i < preset_files.size(); ++i)
    if (preset_files[i] == current_file) return static_cast<unsigned int>(i);
  if (!current_file.empty()) {
    const std::string name = zel_preset_name(current_file);
    for (size_t i = 0; i < presets.size(); ++i)
      if (presets[i] == name) return static_cast<unsigned int>(i);
  }
  // One past the last preset: check before indexing.
  return static_cast<unsigned int>(presets.size());
}
