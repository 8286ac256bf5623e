// Picture files for the texture loader tests, written once per test program into a temporary
// folder: the image reader corpus (png/, jpeg/, bad/: PIL and djpeg give the expected rows in
// NAME.ref, 8-bit RGB or RGBA, top row first), the cube-map strips (cube/), and the colour and
// night pictures of xplanet-images with their djpeg rows (earth.jpg.ref, night.jpg.ref).
#ifndef ZEL_TEST_TEXTURE_LOADER_FILES_H
#define ZEL_TEST_TEXTURE_LOADER_FILES_H

#include <string>
#include <vector>

namespace loader_files {

// The folder, with a trailing "/". Made at the first call; removed when the program ends.
const std::string& folder();
std::string path(const std::string& relative);

std::vector<unsigned char> read_file(const std::string& path);
// The expected rows of a file (its .ref beside it).
std::vector<unsigned char> expected_rows(const std::string& relative);
// A copy of a file under another name in the folder; the new name's path.
std::string copy_as(const std::string& relative, const std::string& new_relative);
// An archive written by the engine's own writer holding the files under their relative names.
std::string make_archive(const std::string& archive_name, const std::vector<std::string>& relative_names);

std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& rows, size_t row_bytes);
// RGB rows as RGBA with alpha 255.
std::vector<unsigned char> with_opaque_alpha(const std::vector<unsigned char>& rgb);

}  // namespace loader_files

#endif
