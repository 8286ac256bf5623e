// The sky box's face sampling against the reference model, and where the faces look in a
// 2048 x 1024 panorama.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "skybox_test_support.h"
#include "zel_skybox_faces.h"

namespace {

using namespace skybox_test;

std::vector<uint8_t> build_faces(const std::vector<uint8_t>& panorama, int w, int h)
{
  std::vector<uint32_t> words(static_cast<size_t>(w) * h);
  std::memcpy(words.data(), panorama.data(), panorama.size());
  zel_skybox_source source{words.data(), w, h};
  std::vector<uint8_t> faces(6 * zel_skybox_face_bytes);
  for (int f = 0; f < 6; ++f) zel_skybox_build_face(source, f, &faces[f * zel_skybox_face_bytes]);
  return faces;
}

TEST(SkyboxFaces, FacesFollowTheModelForPowerOfTwoAndOtherWidths)
{
  struct size {
    int w, h;
  } sizes[] = {{2048, 1024}, {1000, 500}, {3, 2}};
  for (const size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    const std::vector<uint8_t> panorama = coded_panorama(s.w, s.h);
    const std::vector<uint8_t> faces = build_faces(panorama, s.w, s.h);
    const std::vector<uint8_t> model = model_faces(panorama, s.w, s.h, 4);
    ASSERT_EQ(model.size(), model_size);
    for (int f = 0; f < 6; ++f)
      EXPECT_TRUE(face_near_model(&faces[f * zel_skybox_face_bytes], model, f)) << "face " << f;
  }
}

TEST(SkyboxFaces, FaceCentresLookWhereTheirDirectionsPoint)
{
  const std::vector<uint8_t> faces = build_faces(coded_panorama(2048, 1024), 2048, 1024);
  // +X: the middle row around column 0 (just right of it: a small positive y).
  EXPECT_LE(column_of(face_pixel(faces, 0, 256, 256)), 1);
  EXPECT_NEAR(row_of(face_pixel(faces, 0, 256, 256)), 511, 1);
  // ... and the columns just left of 0 are the panorama's last ones.
  EXPECT_GE(column_of(face_pixel(faces, 0, 250, 256)), 2040);
  // -X: around column 1024.
  EXPECT_NEAR(column_of(face_pixel(faces, 2, 256, 256)), 1024, 1);
  // Face 4 looks at the top rows, face 5 at the bottom rows.
  EXPECT_LT(row_of(face_pixel(faces, 4, 256, 200)), 100);
  EXPECT_GT(row_of(face_pixel(faces, 5, 256, 200)), 924);
  // The reciprocal square root is within a part in a million of the exact one.
  for (float x : {0.5f, 1.0f, 2.0f, 3.0f, 1e-3f, 1234.5f})
    EXPECT_NEAR(zel_skybox_rsqrt(x) * std::sqrt(x), 1.0f, 1e-6f) << x;
}

}  // namespace
