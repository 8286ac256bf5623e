// Panoramas for the sky box tests and the Python reference model of its faces.
#ifndef ZEL_TESTS_SKYBOX_TEST_SUPPORT_H
#define ZEL_TESTS_SKYBOX_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zel_skybox_faces.h"

namespace skybox_test {

// A 4-byte panorama whose bytes tell where they are: column low and high byte, row low and high.
inline std::vector<uint8_t> coded_panorama(int w, int h)
{
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(x & 255);
      q[1] = static_cast<uint8_t>(x >> 8);
      q[2] = static_cast<uint8_t>(y & 255);
      q[3] = static_cast<uint8_t>(y >> 8);
    }
  return p;
}

inline int column_of(const uint8_t* pixel) { return pixel[0] + 256 * pixel[1]; }
inline int row_of(const uint8_t* pixel) { return pixel[2] + 256 * pixel[3]; }
inline const uint8_t* face_pixel(const std::vector<uint8_t>& faces, int face, int i, int j)
{
  return &faces[static_cast<size_t>(face) * zel_skybox_face_bytes + static_cast<size_t>(j) * 2048 + i * 4];
}

// The six faces the model gives for a panorama of `bpp` (3 or 4) bytes a pixel, followed by a byte
// a pixel that marks where a sampling coordinate sits on a whole number (see the model).
inline std::vector<uint8_t> model_faces(const std::vector<uint8_t>& source, int w, int h, int bpp)
{
  const char* home = std::getenv("HOME");
  const std::string dir = home ? home : "/tmp";
  const std::string in = dir + "/skybox_source.raw", out = dir + "/skybox_faces.raw";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(source.data()), source.size());
  const char* python = std::getenv("ZEL_PYTHON");
  const std::string command = std::string(python ? python : ZEL_PYTHON) + " " + ZEL_TEST_SOURCE_DIR +
                              "/skybox_model.py " + in + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                              std::to_string(bpp) + " " + out;
  std::vector<uint8_t> faces;
  if (std::system(command.c_str()) != 0) return faces;
  std::ifstream f(out, std::ios::binary);
  faces.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return faces;
}

inline constexpr size_t model_size = 6 * zel_skybox_face_bytes + 6 * 512 * 512;

// Bytes of face `f` against the model's: at most 1 apart (the module's reciprocal square root is
// an estimate refined once; the model's is exact), except at the marked whole-number coordinates.
inline ::testing::AssertionResult face_near_model(const uint8_t* face, const std::vector<uint8_t>& model, int f)
{
  if (model.size() != model_size) return ::testing::AssertionFailure() << "no model";
  const uint8_t* expected = &model[f * zel_skybox_face_bytes];
  const uint8_t* edge = &model[6 * zel_skybox_face_bytes + static_cast<size_t>(f) * 512 * 512];
  size_t worst = 0, skipped = 0;
  int worst_diff = 0;
  for (size_t n = 0; n < zel_skybox_face_bytes; ++n) {
    if (edge[n / 4]) {
      skipped++;
      continue;
    }
    const int d = std::abs(static_cast<int>(face[n]) - static_cast<int>(expected[n]));
    if (d > worst_diff) {
      worst_diff = d;
      worst = n;
    }
  }
  if (skipped > zel_skybox_face_bytes / 50) return ::testing::AssertionFailure() << skipped << " bytes on edges";
  if (worst_diff <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "byte " << worst << " (pixel " << (worst % 2048) / 4 << ", "
                                       << worst / 2048 << ") differs by " << worst_diff;
}

}  // namespace skybox_test

#endif
