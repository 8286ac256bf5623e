#ifndef ZEL_TEST_IMAGE_CORPUS_H
#define ZEL_TEST_IMAGE_CORPUS_H

// The image corpus shared by the reader tests: written once per test program by make_corpus.py
// into a temporary folder, with the expected pixels of an independent decoder beside each file.

#include <string>
#include <vector>

// Folder holding png/, jpeg/ and bad/ (no trailing slash). Generated on first use.
const std::string& image_corpus();

std::string corpus_path(const std::string& relative);

// The whole file; empty when it cannot be read.
std::vector<unsigned char> read_bytes(const std::string& path);
bool file_exists(const std::string& path);

// Number of open file descriptors of this process, to see that failed loads close their files.
int open_descriptors();

// What a reader asked its caller to admit, for a test that gives it record_admission as the
// admission's callback and the record as its context: the last picture asked about, how often it
// asked, and the answer it gets.
struct admission_record
{
  unsigned width = 0, height = 0;
  unsigned long long bytes = 0;
  int asked = 0;
  bool grant = true;
};
bool record_admission(void* context, unsigned width, unsigned height, unsigned long long bytes);

// A .zel archive holding the given corpus files under their relative names (e.g. "png/rgb8.png").
// Returns the archive's path.
std::string make_corpus_archive(const std::string& archive_name, const std::vector<std::string>& relative_names);

#endif
