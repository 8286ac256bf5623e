// compose against an independent numpy model of the mode table, byte for byte, and the placement
// rules (clipping at the right and bottom only, offsets truncated toward zero).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zel_bitmap_compose.h"
#include "zel_module_test_support.h"

namespace {

// in1 byte c of pixel (k, j) is d = j, in2's is s = (k + 64 c) mod 256, so every channel meets
// every (d, s) pair once.
struct pair_job {
  // The job below points into these three vectors, so they must not be resized, and a copied
  // pair_job would still point at the original's pixels.
  std::vector<unsigned char> a, b, target;
  zel_blend_job job;
  pair_job(int mode, float o) : a(256 * 256 * 4), b(256 * 256 * 4), target(256 * 256 * 4)
  {
    for (int j = 0; j < 256; j++)
      for (int k = 0; k < 256; k++)
        for (int c = 0; c < 4; c++) {
          a[(j * 256 + k) * 4 + c] = (unsigned char)j;
          b[(j * 256 + k) * 4 + c] = (unsigned char)((k + 64 * c) % 256);
        }
    job.in1 = {256, 256, a.data()};
    job.in2 = {256, 256, b.data()};
    job.mode = mode;
    job.opacity = o;
    job.width = 256;
    job.height = 256;
    job.target = target.data();
  }
  // Finds the pixel by undoing the shift of in2: k = (s - 64 c) mod 256, with 1024 added so the
  // remainder is never negative. For s = 10 and c = 3, 10 - 192 + 1024 = 842 gives k = 74, and 74
  // + 192 = 266 is 10 again.
  int at(int d, int s, int c) const { return target[(d * 256 + (s - 64 * c + 1024) % 256) * 4 + c]; }
};

// Accepts digits and lowercase letters only, without checking: '7' gives 7 and 'c' gives 12.
int hex(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Kept as text so that the model and std::stof start from the same decimal digits.
const char* const opacities[] = {"1", "0.37", "2"};

}  // namespace

TEST(bitmap_compose, every_mode_matches_the_model_for_all_byte_pairs)
{
  std::string request;
  std::vector<int> modes;
  // Goes one past each end of the modes 0 to 24, so unknown mode numbers are compared with the
  // model too.
  for (int m = -1; m <= 25; m++) modes.push_back(m);
  for (int m : modes)
    for (const char* o : opacities) request += std::to_string(m) + " " + o + "\n";
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/compose_model.py", request);
  // One line per mode and opacity, 27 * 3 = 81, in the order requested; the loops below must keep
  // that order.
  ASSERT_EQ(lines.size(), modes.size() * 3);
  size_t line = 0;
  for (int m : modes) {
    for (const char* o : opacities) {
      const std::string& want = lines[line++];
      // Two hex digits for each of the 65536 pairs, with d as the slow index: d = 1, s = 2 starts
      // at character 516.
      ASSERT_EQ(want.size(), 65536u * 2);
      pair_job p(m, std::stof(o));
      compose(p.job);
      // Counts every mismatch, but only the first three are printed in detail, so a broken mode
      // does not flood the output.
      int differences = 0;
      for (int d = 0; d < 256; d++)
        for (int s = 0; s < 256; s++) {
          const size_t i = (size_t)(d * 256 + s) * 2;
          const int expected = hex(want[i]) * 16 + hex(want[i + 1]);
          for (int c = 0; c < 4; c++)
            if (p.at(d, s, c) != expected && differences++ < 3)
              ADD_FAILURE() << "mode " << m << " o " << o << " d " << d << " s " << s << " channel " << c << ": "
                            << p.at(d, s, c) << " vs " << expected;
        }
      EXPECT_EQ(differences, 0) << "mode " << m << " o " << o;
    }
  }
}

TEST(bitmap_compose, worked_examples)
{
  struct row {
    int mode, d, s;
    float o;
    int want;
  };
  // Results are truncated and wrap instead of saturating: normal at 0.5 takes 255 to 127.5 and
  // stores 127, while normal at opacity 2 takes 255 to 510 and stores its low byte, 254. At
  // opacity 0 the first input comes through unchanged.
  const row rows[] = {
      {BLEND_NORMAL, 255, 0, 0.5f, 127},       {BLEND_SCREEN, 0, 0, 1.0f, 1},
      {BLEND_SOFT_LIGHT, 100, 77, 1.0f, 0},    {BLEND_SOFT_LIGHT, 200, 0, 1.0f, 173},
      {BLEND_PHOENIX, 0, 0, 1.0f, 255},        {BLEND_PHOENIX, 10, 200, 1.0f, 9},
      {BLEND_PHOENIX, 200, 10, 1.0f, 10},      {BLEND_VIVID_LIGHT, 0, 255, 1.0f, 0},
      {BLEND_VIVID_LIGHT, 1, 255, 1.0f, 255},  {BLEND_NORMAL, 0, 255, 2.0f, 254},
      {BLEND_MULTIPLY, 0, 200, 1.0f, 0},       {BLEND_ADD, 0, 200, 0.5f, 100},
      {BLEND_DIFFERENCE, 40, 90, 0.0f, 40},
  };
  for (const row& r : rows) {
    // All four bytes are the same, so the check below also requires alpha to be blended like the
    // colours.
    unsigned char a[4] = {(unsigned char)r.d, (unsigned char)r.d, (unsigned char)r.d, (unsigned char)r.d};
    unsigned char b[4] = {(unsigned char)r.s, (unsigned char)r.s, (unsigned char)r.s, (unsigned char)r.s};
    unsigned char t[4];
    zel_blend_job job;
    job.in1 = {1, 1, a};
    job.in2 = {1, 1, b};
    job.mode = r.mode;
    job.opacity = r.o;
    job.width = job.height = 1;
    job.target = t;
    compose(job);
    for (int c = 0; c < 4; c++) EXPECT_EQ(t[c], r.want) << "mode " << r.mode << " d " << r.d << " s " << r.s;
  }
}

TEST(bitmap_compose, absurd_opacities_store_zero_instead_of_overflowing)
{
  for (float o : {1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(zel_blend_byte(100, 200, o), 0) << o;
  }
  // Large but still within int32_t: 255000000 is stored as its low byte, 192, so zero is kept for
  // values that cannot be converted.
  EXPECT_EQ(zel_blend_byte(0, 255, 1e6f), (unsigned char)((int32_t)255e6f & 255));
}

namespace {

// A w x h input whose pixel (k, j) is (k, j, tag, 255).
std::vector<unsigned char> tagged(int w, int h, int tag)
{
  // Coordinates are stored in the pixels, so a shifted or wrongly strided copy shows up as wrong
  // bytes; the tag tells the two inputs apart.
  std::vector<unsigned char> p((size_t)w * h * 4);
  for (int j = 0; j < h; j++)
    for (int k = 0; k < w; k++) {
      unsigned char* q = &p[((size_t)j * w + k) * 4];
      q[0] = (unsigned char)k;
      q[1] = (unsigned char)j;
      q[2] = (unsigned char)tag;
      q[3] = 255;
    }
  return p;
}

}  // namespace

TEST(bitmap_compose, placement_cuts_at_the_right_and_bottom_and_truncates_offsets)
{
  struct row {
    float ox1, oy1;
    int w1, h1;
    float ox2, oy2;
    int w2, h2;
    int start1_x, start1_y;  // -1: in1 left out
    int start2_x, start2_y;  // -1: in2 left out
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A start of -1 or less on either axis drops the whole input instead of cutting its left or top,
  // and so does a start at 256, the target's width. In the fourth row 10.9 and 3.2 become 10 and
  // 3, and only 6 x 6 pixels of the second input fit at 250.
  const row rows[] = {
      {0, 0, 300, 300, 0, 0, 0, 0, 0, 0, -1, -1},          // cut to the target
      {-1, 0, 300, 300, 0, 0, 0, 0, -1, -1, -1, -1},       // left out
      {-0.5f, -0.5f, 20, 20, 0, 0, 0, 0, 0, 0, -1, -1},    // counts as 0
      {10.9f, 3.2f, 20, 20, 250.0f, 250.0f, 20, 20, 10, 3, 250, 250},
      {0, 0, 10, 10, 5, -3.0f, 20, 20, 0, 0, -1, -1},
      {nan, 2.0f, 10, 10, 1e30f, 0, 10, 10, 0, 2, -1, -1},  // NaN as 0; far away left out
      {0, 0, 10, 10, 256.0f, 0, 10, 10, 0, 0, -1, -1},
  };
  for (const row& r : rows) {
    std::vector<unsigned char> a = tagged(r.w1, r.h1, 1), b = tagged(r.w2, r.h2, 2);
    // Filled with a nonzero byte so that pixels no input covers fail unless compose clears them.
    std::vector<unsigned char> t(256 * 256 * 4, 0xcd);
    zel_blend_job job;
    job.in1 = {(uint64_t)r.w1, (uint64_t)r.h1, a.data()};
    job.in2 = {(uint64_t)r.w2, (uint64_t)r.h2, b.data()};
    job.ofs1[0] = r.ox1;
    job.ofs1[1] = r.oy1;
    job.ofs2[0] = r.ox2;
    job.ofs2[1] = r.oy2;
    job.mode = BLEND_NORMAL;
    job.opacity = 1.0f;
    job.width = job.height = 256;
    job.target = t.data();
    compose(job);
    int wrong = 0;
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++) {
        unsigned char want[4] = {0, 0, 0, 0};
        // A negative start marks an input that is left out. Testing sx is enough because the table
        // sets both starts to -1 together.
        auto inside = [&](int sx, int sy, int w, int h) {
          return sx >= 0 && x >= sx && y >= sy && x < sx + w && y < sy + h;
        };
        if (inside(r.start1_x, r.start1_y, r.w1, r.h1)) {
          want[0] = (unsigned char)(x - r.start1_x);
          want[1] = (unsigned char)(y - r.start1_y);
          want[2] = 1;
          want[3] = 255;
        }
        if (inside(r.start2_x, r.start2_y, r.w2, r.h2)) {
          want[0] = (unsigned char)(x - r.start2_x);
          want[1] = (unsigned char)(y - r.start2_y);
          want[2] = 2;
          want[3] = 255;
        }
        for (int c = 0; c < 4; c++) wrong += t[((size_t)y * 256 + x) * 4 + c] != want[c];
      }
    EXPECT_EQ(wrong, 0) << "offsets " << r.ox1 << "," << r.oy1 << " / " << r.ox2 << "," << r.oy2;
  }
}

TEST(bitmap_compose, an_empty_target_writes_nothing)
{
  unsigned char a[4] = {1, 2, 3, 4};
  zel_blend_job job;
  job.in1 = job.in2 = {1, 1, a};
  job.width = 0;
  job.height = 5;
  // The target is the input's own pixel, so even one stray write at its start would change the
  // byte checked below. The height is 5, so the zero width alone has to stop the work.
  job.target = a;
  compose(job);
  EXPECT_EQ(a[0], 1);
}
