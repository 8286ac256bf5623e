// Image files for the texture loader tests, written once per test program into a temporary
// folder: the image reader corpus (tests/engine_graphics/image/make_corpus.py: png/, jpeg/, bad/)
// and the cube strips of make_texture_files.py (cube/). Beside every readable NAME there is
// NAME.ref with the rows an independent decoder gives, 8-bit RGB or RGBA, top row first.
#ifndef ZEL_TEST_TEXTURE_FILES_H
#define ZEL_TEST_TEXTURE_FILES_H

#include <string>
#include <vector>

class zel_texture;

// The folder, with a trailing "/". Generated at the first call; removed when the program ends.
const std::string& texture_files();
std::string texture_file(const std::string& relative);

std::vector<unsigned char> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<unsigned char>& bytes);
// The expected rows of a corpus file (its .ref beside it).
std::vector<unsigned char> expected_rows(const std::string& relative);

// A .zel archive in the folder holding the given files under their relative names; its path.
std::string make_archive(const std::string& archive_name, const std::vector<std::string>& relative_names);

// Rows in the opposite order: the loaders upload upside down, so GL's first row is the file's last.
std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& rows, size_t row_bytes);

// Threads of this process (entries of /proc/self/task).
int thread_count();

// Waits until the texture's threaded read has finished (or there is none); false after 60 s.
bool wait_for_read(zel_texture& texture);

#endif
