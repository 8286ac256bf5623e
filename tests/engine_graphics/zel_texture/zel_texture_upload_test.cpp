// Uploads read back with glGetTexImage: row order, sizes, internal formats, filters and mipmaps,
// odd-width RGB rows, cube faces in the strip order and the refusals of bad strips.
#include <GL/glew.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "module/zel_module_values.h"
#include "zel_gl_rig.h"
#include "zel_texture/zel_texture.h"

namespace {

// The tests create a zel_texture, call the init for its target, upload generated pixels and then
// ask GL, through the texture's gl_name, what was stored. pattern supplies the input, flipped
// builds the expected result of a flipped upload, and name_of links the object to the query
// helpers. Unpack alignment and target enables are context state that outlives one upload, so
// several tests set them first, check them afterwards and return them to their defaults. Refusals
// are seen through captured output and a valid flag that stays false.
class UploadTest : public zel_gl_test {};

// Fills n bytes from a formula, so a failure can be reproduced. 37 is odd and therefore shares no
// factor with 256, so values repeat only after 256 bytes and a shifted or swapped row shows up.
// With seed 1, byte 0 is 11, byte 1 is 48 and byte 7 is 270 & 0xff = 14.
std::vector<unsigned char> pattern(size_t n, unsigned seed = 1) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (unsigned char)((i * 37 + seed * 11) & 0xff);
  return v;
}

// Rows of `row` bytes in reverse order.
std::vector<unsigned char> flipped(const std::vector<unsigned char>& img, size_t row) {
  std::vector<unsigned char> out(img.size());
  // The image size has to be a multiple of row: a partial last row would not be counted, and its
  // bytes in out would stay zero.
  const size_t rows = img.size() / row;
  // For two rows of 9 bytes, r = 0 copies from offset 9 and r = 1 copies from offset 0.
  for (size_t r = 0; r < rows; r++) std::memcpy(&out[r * row], &img[(rows - 1 - r) * row], row);
  return out;
}

GLuint name_of(zel_texture& t) { return t.texture_info->gl_name; }

// Runs the byte upload over odd widths, both flip settings and the one-row and one-column
// extremes. A 6 x 1 image is its own mirror, so its flipped upload must read back unchanged, while
// 1 x 7 RGB has rows of only 3 bytes.
TEST_F(UploadTest, TwoDRowOrderWithAndWithoutFlip) {
  struct row {
    unsigned long w, h;
    int bpp;
    GLenum format;
    bool flip;
  };
  // 3 x 2 and 5 x 3 RGB rows are 9 and 15 bytes long: not a multiple of 4.
  const row rows[] = {{3, 2, 3, GL_RGB, true},   {3, 2, 3, GL_RGB, false},  {5, 3, 3, GL_RGB, true},
                      {7, 5, 3, GL_RGB, false},  {4, 4, 4, GL_RGBA, true},  {3, 3, 4, GL_RGBA, false},
                      {6, 1, 4, GL_BGRA, true},  {1, 7, 3, GL_BGR, true},   {2, 2, 4, GL_RGBA, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " bpp " + std::to_string(r.bpp) +
                 (r.flip ? " flipped" : ""));
    zel_texture t;
    t.init_opengl_texture_2d();
    std::vector<unsigned char> img = pattern(r.w * r.h * r.bpp);
    // The upload receives a writable pointer. Without this copy, a flip done in place would change
    // img and the expectation below with it.
    const std::vector<unsigned char> original = img;
    t.upload_ram_bitmap_2d(img.data(), r.w, r.h, false, r.bpp, r.format, r.flip);
    EXPECT_EQ(img, original);  // the caller's buffer is left alone
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(t.texture_info->size_x, (float)r.w);
    EXPECT_EQ(t.texture_info->size_y, (float)r.h);
    std::vector<unsigned char> back = zel_gl_read_texture(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, r.format);
    // The row length passed to flipped is in bytes, so 3 x 2 RGB is reversed in units of 9.
    EXPECT_EQ(back, r.flip ? flipped(original, r.w * r.bpp) : original);
  }
}

// This overload takes size, pixel size and format from the bitmap, so just the mipmap and flip
// flags remain as arguments.
TEST_F(UploadTest, BitmapUploadUsesTheBitmapsDescription) {
  std::vector<unsigned char> px = pattern(5 * 3 * 4);
  zel_bitmap bitmap;
  bitmap.bytes_per_pixel = 4;
  bitmap.format = GL_RGBA;
  bitmap.width = 5;
  bitmap.height = 3;
  // bitmap.data points into px, so the vector has to stay alive and unresized until the upload is
  // done.
  bitmap.data = px.data();
  zel_texture t;
  t.init_opengl_texture_2d();
  t.upload_ram_bitmap_2d(&bitmap, false, true);
  EXPECT_TRUE(t.valid);
  EXPECT_EQ(t.texture_info->size_x, 5.0f);
  EXPECT_EQ(t.texture_info->size_y, 3.0f);
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_RGBA), flipped(px, 5 * 4));
}

TEST_F(UploadTest, UnpackAlignmentIsRestored) {
  // 8 differs from GL's initial value of 4, so an upload that set the alignment back to a fixed 4
  // would fail here.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  zel_texture t;
  t.init_opengl_texture_2d();
  std::vector<unsigned char> img = pattern(5 * 3 * 3);
  t.upload_ram_bitmap_2d(img.data(), 5, 3, false, 3, GL_RGB, false);
  EXPECT_EQ(zel_gl_get_int(GL_UNPACK_ALIGNMENT), 8);
  // With alignment 8, GL would step 16 bytes between these 15-byte rows. A correct image therefore
  // shows that the upload used a tighter alignment of its own before putting 8 back.
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_RGB), img);
  zel_texture c;
  c.init_opengl_texture_cubemap();
  std::vector<unsigned char> strip = pattern(18 * 3 * 4);
  c.upload_ram_bitmap_cube(strip.data(), 18, 3, false, 4, GL_RGBA, false);
  EXPECT_EQ(zel_gl_get_int(GL_UNPACK_ALIGNMENT), 8);
  zel_texture o;
  o.init_opengl_texture_1d();
  // The 1-D upload needs 5 * 3 = 15 bytes and reads them from the start of the 45-byte image.
  o.upload_ram_bitmap_1d(img.data(), 5, false, 3, GL_RGB);
  EXPECT_EQ(zel_gl_get_int(GL_UNPACK_ALIGNMENT), 8);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Three bytes per pixel are stored as GL_RGB and the other sizes in the table as GL_RGBA, whatever
// the client format is. A one-byte luminance image thus ends up with four components.
TEST_F(UploadTest, InternalFormatFollowsBytesPerPixel) {
  struct row {
    int bpp;
    GLenum format;
    GLint internal;
  };
  const row rows[] = {{4, GL_RGBA, GL_RGBA}, {1, GL_LUMINANCE, GL_RGBA}, {1, GL_RED, GL_RGBA},
                      {3, GL_RGB, GL_RGB},   {2, GL_LUMINANCE_ALPHA, GL_RGBA}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.bpp);
    zel_texture t;
    t.init_opengl_texture_2d();
    std::vector<unsigned char> img = pattern(4 * 4 * r.bpp);
    t.upload_ram_bitmap_2d(img.data(), 4, 4, false, r.bpp, r.format, true);
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
              r.internal);
    // Normalized components mean that the bytes are sampled as 0 to 1 and not as integers.
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_TEXTURE_RED_TYPE),
              GL_UNSIGNED_NORMALIZED);
  }
}

// The float overload takes the internal format where the byte overload takes bytes per pixel. The
// red type check tells real float storage from a silent conversion to normalized bytes.
TEST_F(UploadTest, FloatImagesKeepTheirValues) {
  const unsigned long w = 3, h = 2;
  std::vector<float> img(w * h * 4);
  // The 24 values run from -1.25 to about 1.05, so clamping to 0..1 would be noticed at both ends.
  for (size_t i = 0; i < img.size(); i++) img[i] = 0.1f * (float)i - 1.25f;
  for (bool flip : {false, true}) {
    zel_texture t;
    t.init_opengl_texture_2d();
    t.upload_ram_bitmap_2d(img.data(), w, h, false, GL_RGBA32F_ARB, GL_RGBA, flip);
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
              GL_RGBA32F_ARB);
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_TEXTURE_RED_TYPE), GL_FLOAT);
    std::vector<float> back = zel_gl_read_texture_float(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_RGBA);
    // A shorter result has to stop the test here, because the loops below index back with the size
    // of img.
    ASSERT_EQ(back.size(), img.size());
    for (size_t r = 0; r < h; r++)
      for (size_t i = 0; i < w * 4; i++) {
        // With h = 2 and flip set, row 0 read back must equal source row 1.
        const size_t src_row = flip ? h - 1 - r : r;
        EXPECT_EQ(back[r * w * 4 + i], img[src_row * w * 4 + i]) << flip << " " << r << " " << i;
      }
  }
}

// Follows two textures through uploads in opposite order, because these settings belong to the
// texture object and carry over from one upload to the next. The outcome depends on what earlier
// uploads asked for, not just on the last call.
TEST_F(UploadTest, MipmapAndFilterSettings) {
  GLfloat max_aniso = 0;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_aniso);
  // 1.0 is the initial anisotropy of a texture, so with a maximum of 1 the later comparison could
  // not show that the upload set anything.
  ASSERT_GT(max_aniso, 1.0f);
  std::vector<unsigned char> img = pattern(8 * 8 * 4);

  zel_texture t;
  t.init_opengl_texture_2d();
  t.upload_ram_bitmap_2d(img.data(), 8, 8, true, 4, GL_RGBA, false);
  const GLuint n = name_of(t);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, n, GL_GENERATE_MIPMAP), 1);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, n, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, n, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(zel_gl_texture_param_float(GL_TEXTURE_2D, n, GL_TEXTURE_MAX_ANISOTROPY_EXT), max_aniso);
  // The environment mode belongs to the texture unit and not to the texture object, so it is
  // queried directly instead of through the texture's name.
  GLint env = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_MODULATE);
  // The chain exists: level 3 of an 8 x 8 image is 1 x 1.
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, n, GL_TEXTURE_2D, GL_TEXTURE_WIDTH, 3), 1);

  // A later upload without mipmaps leaves generation on.
  t.upload_ram_bitmap_2d(img.data(), 8, 8, false, 4, GL_RGBA, false);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, n, GL_GENERATE_MIPMAP), 1);
  // A maximum level of 0 limits sampling to the base image, and the minifying filter changes to
  // one that needs no other levels.
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, n, GL_TEXTURE_MAX_LEVEL), 0);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, n, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

  // A second, untouched texture is needed to see generation off, since t has already had it
  // switched on.
  zel_texture u;
  u.init_opengl_texture_2d();
  u.upload_ram_bitmap_2d(img.data(), 8, 8, false, 4, GL_RGBA, false);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name_of(u), GL_TEXTURE_MAX_LEVEL), 0);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name_of(u), GL_GENERATE_MIPMAP), 0);
  // A later upload with mipmaps leaves the maximum level at 0.
  u.upload_ram_bitmap_2d(img.data(), 8, 8, true, 4, GL_RGBA, false);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name_of(u), GL_TEXTURE_MAX_LEVEL), 0);
}

// The enable flag is tested from both starting states, since an upload that always disabled or
// always enabled the target would pass one half. The binding is treated differently: the uploaded
// texture remains current, so callers that need another one have to bind it again.
TEST_F(UploadTest, TwoDLeavesTheTargetAsItFoundIt) {
  std::vector<unsigned char> img = pattern(4 * 4 * 4);
  zel_texture t;
  t.init_opengl_texture_2d();
  glDisable(GL_TEXTURE_2D);
  t.upload_ram_bitmap_2d(img.data(), 4, 4, false, 4, GL_RGBA, false);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_BINDING_2D), (GLint)name_of(t));  // stays bound
  glEnable(GL_TEXTURE_2D);
  t.upload_ram_bitmap_2d(img.data(), 4, 4, false, 4, GL_RGBA, false);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  glDisable(GL_TEXTURE_2D);
}

TEST_F(UploadTest, SizesAreRecordedByTwoDOnly) {
  zel_texture t;
  t.init_opengl_texture_2d();
  // A null pointer allocates storage without supplying pixels. The size is still recorded, and GL
  // reports a level of that width.
  t.upload_ram_bitmap_2d(nullptr, 640, 480, false, 4, GL_RGBA, true);
  EXPECT_EQ(t.texture_info->size_x, 640.0f);
  EXPECT_EQ(t.texture_info->size_y, 480.0f);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 640);

  std::vector<unsigned char> line = pattern(16 * 4);
  zel_texture o;
  // These marker values are written before init and upload, so the checks below show that neither
  // call touches the fields.
  o.texture_info->size_x = 11;
  o.texture_info->size_y = 12;
  o.init_opengl_texture_1d();
  o.upload_ram_bitmap_1d(line.data(), 16, false, 4, GL_RGBA);
  EXPECT_EQ(o.texture_info->size_x, 11.0f);
  EXPECT_EQ(o.texture_info->size_y, 12.0f);

  zel_texture c;
  c.texture_info->size_x = 13;
  c.init_opengl_texture_cubemap();
  std::vector<unsigned char> strip = pattern(12 * 2 * 4);
  c.upload_ram_bitmap_cube(strip.data(), 12, 2, false, 4, GL_RGBA, false);
  EXPECT_EQ(c.texture_info->size_x, 13.0f);
  // size_y was not assigned here, so 0 is its starting value, not the strip's height of 2.
  EXPECT_EQ(c.texture_info->size_y, 0.0f);
}

// Covers RGB and RGBA lines with and without mipmaps, then the float overload, which names its
// internal format explicitly and so can be checked for one exact value.
TEST_F(UploadTest, OneDFormatsAndFilters) {
  struct row {
    int bpp;
    GLenum format;
  };
  for (const row& r : {row{3, GL_RGB}, row{4, GL_RGBA}}) {
    SCOPED_TRACE(r.bpp);
    std::vector<unsigned char> line = pattern(16 * r.bpp);
    for (bool mip : {false, true}) {
      zel_texture t;
      t.init_opengl_texture_1d();
      EXPECT_EQ(t.texture_info->gl_target, (GLuint)GL_TEXTURE_1D);
      t.upload_ram_bitmap_1d(line.data(), 16, mip, r.bpp, r.format);
      EXPECT_TRUE(t.valid);
      const GLuint n = name_of(t);
      EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_1D, n, GL_TEXTURE_1D, GL_TEXTURE_WIDTH), 16);
      const GLint internal = zel_gl_texture_level_int(GL_TEXTURE_1D, n, GL_TEXTURE_1D, GL_TEXTURE_INTERNAL_FORMAT);
      // A generic compressed format: the driver picks a compressed or a plain format of that base.
      if (r.bpp == 3) {
        EXPECT_TRUE(internal == GL_COMPRESSED_RGB || internal == GL_RGB || internal == GL_RGB8) << internal;
      } else {
        EXPECT_TRUE(internal == GL_COMPRESSED_RGBA || internal == GL_RGBA || internal == GL_RGBA8) << internal;
      }
      EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_1D, n, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
      if (mip) {
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_1D, n, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_1D, n, GL_GENERATE_MIPMAP), 1);
      } else {
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_1D, n, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_1D, n, GL_TEXTURE_MAX_LEVEL), 0);
      }
      // Bytes are compared only for a plain format, because texture compression is lossy and need
      // not return the input exactly.
      if (internal == GL_RGB || internal == GL_RGBA || internal == GL_RGB8 || internal == GL_RGBA8) {
        EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_1D, n, GL_TEXTURE_1D, r.format), line);
      }
    }
  }
  // 0.5 has an exact float representation, so comparing for equality is fair.
  std::vector<float> floats(8 * 4, 0.5f);
  zel_texture f;
  f.init_opengl_texture_1d();
  f.upload_ram_bitmap_1d(floats.data(), 8, false, GL_RGBA32F_ARB, GL_RGBA);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_1D, name_of(f), GL_TEXTURE_1D, GL_TEXTURE_INTERNAL_FORMAT),
            GL_RGBA32F_ARB);
  EXPECT_EQ(zel_gl_read_texture_float(GL_TEXTURE_1D, name_of(f), GL_TEXTURE_1D, GL_RGBA), floats);
}

// Maps the squares of a strip, from left to right, to cube faces. The order differs from GL's face
// enums, which start at POSITIVE_X, so a face cannot be found by adding the square's index to the
// first enum. In a 48 x 8 strip, square 2 begins at column 16 and belongs to POSITIVE_X.
const GLenum k_strip_faces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                 GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                 GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};

// Rebuilds the six squares by hand and compares them with the faces GL returns. Rows are expected
// in strip order and mipmap generation on, with the flags passed here as false and true.
TEST_F(UploadTest, CubeFacesComeFromTheStripInOrder) {
  struct row {
    unsigned long w, h;
  };
  // 49 x 8: faces of 8, the last column ignored, rows read with a stride of 49 pixels.
  for (const row& r : {row{48, 8}, row{49, 8}, row{6 * 5, 5}}) {
    SCOPED_TRACE(r.w);
    std::vector<unsigned char> strip = pattern(r.w * r.h * 4, 3);
    zel_texture t;
    t.init_opengl_texture_cubemap();
    glEnable(GL_TEXTURE_CUBE_MAP);
    t.upload_ram_bitmap_cube(strip.data(), r.w, r.h, false, 4, GL_RGBA, true);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));  // disabled even though it was enabled
    EXPECT_TRUE(t.valid);
    const GLuint n = name_of(t);
    const unsigned long face = r.h;
    for (int f = 0; f < 6; f++) {
      // Pixel y * r.w + f * face starts row y of square f. In the 49 x 8 strip, row 1 of square 1
      // starts at pixel 49 + 8 = 57, which is byte 228. Using 48 as the stride would shift each
      // later row.
      std::vector<unsigned char> expected(face * face * 4);
      for (unsigned long y = 0; y < face; y++)
        std::memcpy(&expected[y * face * 4], &strip[(y * r.w + f * face) * 4], face * 4);
      EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_CUBE_MAP, n, k_strip_faces[f], GL_RGBA), expected) << "square " << f;
    }
    EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_CUBE_MAP, n, GL_GENERATE_MIPMAP), 1);
    EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_CUBE_MAP, n, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // Level 1 exists and is half as wide, rounded down as GL does: 8 gives 4 and 5 gives 2.
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_CUBE_MAP, n, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_WIDTH, 1),
              (GLint)(face / 2));
  }
}

// 3072 / 6 is 512, so this large strip has the right shape. Output is captured because refusals
// are printed, and an empty string shows that nothing was reported.
TEST_F(UploadTest, FullSizeCubeStripIsAccepted) {
  std::vector<unsigned char> strip(3072 * 512 * 4, 9);
  zel_texture t;
  t.init_opengl_texture_cubemap();
  std::string out;
  zel_capture_output([&] { t.upload_ram_bitmap_cube(strip.data(), 3072, 512, true, 4, GL_RGBA, false); }, &out,
                     nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_CUBE_MAP, name_of(t), GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                                     GL_TEXTURE_WIDTH),
            512);
}

// The sizes these tests accept and refuse fit the rule w / 6 == h in integer division: 49 / 6 is 8
// and passes, while 3072 / 6 is 512 and not 511, and 47 / 6 is 7 and not 8. The third row has a
// valid shape, so its refusal comes from the 3 bytes per pixel.
TEST_F(UploadTest, BadStripsAreRefusedWithTheirMessages) {
  struct row {
    unsigned long w, h;
    int bpp;
    const char* message;
  };
  const row rows[] = {
      {3072, 511, 4, "zel_texture::upload_ram_bitmap_cube Error: not cubemap, should be aspect 6:1"},
      {47, 8, 4, "zel_texture::upload_ram_bitmap_cube Error: not cubemap, should be aspect 6:1"},
      {48, 8, 3, "RGB cubemaps not implemented\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    std::vector<unsigned char> strip(r.w * r.h * 4, 1);
    zel_texture t;
    t.init_opengl_texture_cubemap();
    glEnable(GL_TEXTURE_CUBE_MAP);
    std::string out;
    zel_capture_output([&] { t.upload_ram_bitmap_cube(strip.data(), r.w, r.h, false, r.bpp, GL_RGBA, false); }, &out,
                       nullptr);
    // The whole output is compared, so the line break is part of the contract: the RGB message
    // ends with one and the aspect message does not.
    EXPECT_EQ(out, r.message);
    EXPECT_FALSE(t.valid);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP));  // no GL call at all
    glDisable(GL_TEXTURE_CUBE_MAP);
    // Width 0 means that no image was ever defined for this face.
    EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_CUBE_MAP, name_of(t), GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                                       GL_TEXTURE_WIDTH),
              0);
  }
}

// Uploads that would make GL read past the caller's rows, or that cannot be sized, are refused
// with a message and change nothing.
TEST_F(UploadTest, UploadsThatWouldOverreadAreRefused) {
  // 64 bytes hold exactly a 4 x 4 RGBA image. In the rows with mismatched pixel sizes, GL would
  // therefore stay inside the buffer even if the refusal failed.
  std::vector<unsigned char> small(64, 5);
  struct row {
    const char* name;
    // Each call does its own init, which lets the "no init" row leave it out.
    std::function<void(zel_texture&)> call;
  };
  const row rows[] = {
      {"rgba format, 1 byte per pixel", [&](zel_texture& t) {
         t.init_opengl_texture_2d();
         // The caller describes 16 bytes, but GL_RGBA would make GL read 64.
         t.upload_ram_bitmap_2d(small.data(), 4, 4, false, 1, GL_RGBA, true);
       }},
      {"rgb format, 2 bytes per pixel", [&](zel_texture& t) {
         t.init_opengl_texture_2d();
         t.upload_ram_bitmap_2d(small.data(), 4, 4, false, 2, GL_RGB, false);
       }},
      {"no bytes per pixel", [&](zel_texture& t) {
         t.init_opengl_texture_2d();
         t.upload_ram_bitmap_2d(small.data(), 4, 4, false, 0, GL_RGBA, true);
       }},
      {"overflowing size", [&](zel_texture& t) {
         t.init_opengl_texture_2d();
         // Each side fits in an int, so checking sides alone is not enough. The product with 4
         // bytes per pixel is just under 2^64, too large for a signed 64-bit size.
         t.upload_ram_bitmap_2d(small.data(), (unsigned long)INT_MAX, (unsigned long)INT_MAX, false, 4, GL_RGBA, true);
       }},
      {"width beyond int", [&](zel_texture& t) {
         t.init_opengl_texture_2d();
         // 2^33 cut down to a 32-bit int would become 0, so the width has to be checked before it
         // is narrowed for GL.
         t.upload_ram_bitmap_2d(small.data(), 1ul << 33, 1, false, 4, GL_RGBA, false);
       }},
      {"no init", [&](zel_texture& t) { t.upload_ram_bitmap_2d(small.data(), 2, 2, false, 4, GL_RGBA, false); }},
      {"1-D rgba from 1 byte", [&](zel_texture& t) {
         t.init_opengl_texture_1d();
         t.upload_ram_bitmap_1d(small.data(), 16, false, 1, GL_RGBA);
       }},
      {"cube from 1 byte pixels", [&](zel_texture& t) {
         t.init_opengl_texture_cubemap();
         // 6 x 1 is a proper strip with faces of one pixel, which leaves the pixel size as the
         // reason for refusal.
         t.upload_ram_bitmap_cube(small.data(), 6, 1, false, 1, GL_RGBA, false);
       }},
      {"cube without data", [&](zel_texture& t) {
         t.init_opengl_texture_cubemap();
         // Unlike the 2-D upload, which accepts null to allocate storage, the cube upload needs
         // pixels to cut into faces.
         t.upload_ram_bitmap_cube(nullptr, 12, 2, false, 4, GL_RGBA, false);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zel_texture t;
    std::string out;
    zel_capture_output([&] { r.call(t); }, &out, nullptr);
    EXPECT_NE(out.find("Error"), std::string::npos) << out;
    EXPECT_FALSE(t.valid);
    // A recorded size here would mean that a 2-D upload had changed the texture before its checks
    // were done.
    EXPECT_EQ(t.texture_info->size_x, 0.0f);
  }
}

// The counterpart of the refusals above: one byte per pixel is accepted when the format also has
// one component.
TEST_F(UploadTest, BytesPerPixelMatchingTheFormatIsAccepted) {
  std::vector<unsigned char> img = pattern(4 * 4);
  zel_texture t;
  t.init_opengl_texture_2d();
  t.upload_ram_bitmap_2d(img.data(), 4, 4, false, 1, GL_LUMINANCE, true);
  EXPECT_TRUE(t.valid);
  // Luminance is copied to red, green and blue, so reading the red channel alone returns the
  // original bytes.
  std::vector<unsigned char> back = zel_gl_read_texture(GL_TEXTURE_2D, name_of(t), GL_TEXTURE_2D, GL_RED);
  EXPECT_EQ(back, flipped(img, 4));
}

}  // namespace
