// The preset list the add-on offers the host: one name per state file, and the way back from the
// host's preset index and the shown state to the list.
#ifndef ZEL_PLAYER_ZEL_PRESETS_H
#define ZEL_PLAYER_ZEL_PRESETS_H

#include <string>
#include <vector>

// The text after the last "/" up to the last "." (to the end when there is no "." after the last
// "/"): .../visuals_player/tunnel.zel gives tunnel, a/b.c/d gives d.
std::string zel_preset_name(const std::string& file_name);

// The index of the shown state's file in the list: an entry naming the same file first, else the
// first entry whose preset name equals the file's preset name, else the number of entries.
unsigned int zel_preset_index(const std::vector<std::string>& preset_files, const std::vector<std::string>& presets,
                              const std::string& current_file);

#endif
