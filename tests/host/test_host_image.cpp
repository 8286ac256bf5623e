// Frame images of the stand-in host: PNG files (read back by Python's PIL), scaling, contact sheet.
#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "zel_host_image.h"

namespace {

// Gives a frame of one flat colour, so a test can recognise a frame later from any single pixel of
// it.
zel_host_image filled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  zel_host_image image(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      image.pixel(x, y)[0] = r;
      image.pixel(x, y)[1] = g;
      image.pixel(x, y)[2] = b;
    }
  return image;
}

TEST(HostImage, PngFilesReadBackExactlyInPil) {
  std::string folder = host_test::make_temp_folder("png");
  zel_host_image image(7, 3);  // odd width: rows are not 4-byte aligned
  // The largest value is 6*20 + 2*50 + 2*5 = 230, so nothing wraps at 255 and the script can use
  // the same formula without a modulo.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 7; x++)
      for (int c = 0; c < 3; c++) image.pixel(x, y)[c] = static_cast<uint8_t>(x * 20 + y * 50 + c * 5);
  std::string error;
  ASSERT_TRUE(zel_host_write_png(folder + "/a.png", image, error)) << error;
  // A failed assert ends Python with a non-zero exit code, and its message holds the position with
  // the found and the wanted colour.
  const char* script = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.size == (7, 3) and im.mode == 'RGB', (im.size, im.mode)
for y in range(3):
    for x in range(7):
        want = tuple(x*20 + y*50 + c*5 for c in range(3))
        assert im.getpixel((x, y)) == want, (x, y, im.getpixel((x, y)), want)
print("ok")
)PY";
  auto r = host_test::run_python(script, {folder + "/a.png"});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
}

TEST(HostImage, PngWriteFailuresAreReported) {
  std::string error;
  EXPECT_FALSE(zel_host_write_png("/nonexistent-folder/x.png", filled(2, 2, 1, 2, 3), error));
  EXPECT_NE(error.find("cannot write /nonexistent-folder/x.png"), std::string::npos) << error;
  // The folder is a real one here, so the image without pixels is the only possible reason for the
  // failure.
  EXPECT_FALSE(zel_host_write_png(host_test::make_temp_folder("png") + "/empty.png", zel_host_image(), error));
  EXPECT_NE(error.find("no image"), std::string::npos) << error;
}

TEST(HostImage, DownscaleAveragesTheCoveredPixels) {
  zel_host_image src(4, 2);
  // Each channel adds its index to these values. The largest result is 202, so the cast loses
  // nothing.
  const uint8_t values[2][4] = {{0, 10, 100, 200}, {20, 30, 50, 51}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
      for (int c = 0; c < 3; c++) src.pixel(x, y)[c] = static_cast<uint8_t>(values[y][x] + c);
  struct row {
    int w, h;
    // Averages are rounded to the nearest integer: 57.6 becomes 58 and 100.25 becomes 100. The
    // list may be shorter than the output, as in the 8x4 row, where enlarging repeats each source
    // pixel and only the first eight values are compared.
    std::vector<int> red;  // expected red values, rows top-down
  } rows[] = {
      {2, 1, {15, 100}},             // (0+10+20+30)/4, (100+200+50+51)/4 = 100.25
      {4, 2, {0, 10, 100, 200, 20, 30, 50, 51}},
      {1, 1, {58}},                  // 461 / 8 = 57.6
      {3, 1, {10, 20, 100}},         // columns [0,1) [1,2) [2,4)
      {8, 4, {0, 0, 10, 10, 100, 100, 200, 200}},  // first row only checked below
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
    zel_host_image out = zel_host_downscale(src, r.w, r.h);
    ASSERT_EQ(out.width, r.w);
    ASSERT_EQ(out.height, r.h);
    for (size_t i = 0; i < r.red.size(); i++) {
      // Turns the list index into a position row by row: with a width of 4, index 6 is x = 2, y =
      // 1.
      int x = static_cast<int>(i) % r.w, y = static_cast<int>(i) / r.w;
      EXPECT_EQ(out.pixel(x, y)[0], r.red[i]) << x << "," << y;
      // Blue is red plus 2 in each source pixel, so the same must hold for any average of them.
      EXPECT_EQ(out.pixel(x, y)[2], r.red[i] + 2) << x << "," << y;
    }
  }
  // Both sides shrink by 5.33, so neighbouring output pixels cover different numbers of source
  // pixels. A flat colour must survive that uneven division unchanged.
  zel_host_image flat = zel_host_downscale(filled(1280, 720, 9, 99, 199), 240, 135);
  for (int y = 0; y < 135; y += 7)
    for (int x = 0; x < 240; x += 7) ASSERT_EQ(flat.pixel(x, y)[1], 99);
}

// Cells are at most 240 wide, keep the frame's proportions and are not enlarged. 1920x1080 gives
// 240 * 1080 / 1920 = 135, while 1000x1 would give a height of 0.24 and is raised to 1. Height
// alone has no cap: 100x1000 stays as it is.
TEST(HostContactSheet, Geometry) {
  struct row {
    int frame_w, frame_h, cell_w, cell_h;
  } rows[] = {
      {1280, 720, 240, 135}, {160, 120, 160, 120}, {100, 1000, 100, 1000},
      {1000, 1, 240, 1},     {1, 1, 1, 1},         {1920, 1080, 240, 135},
  };
  for (const auto& r : rows) {
    zel_host_contact_sheet sheet(r.frame_w, r.frame_h);
    EXPECT_EQ(sheet.cell_width(), r.cell_w) << r.frame_w << "x" << r.frame_h;
    EXPECT_EQ(sheet.cell_height(), r.cell_h) << r.frame_w << "x" << r.frame_h;
  }
  // Four cells and five gaps of 4 pixels make 4 * 240 + 5 * 4 = 980. Three rows, each with an 18
  // pixel label band, and four gaps make 3 * (18 + 135) + 4 * 4 = 475.
  EXPECT_EQ(zel_host_contact_sheet::sheet_width(240), 980);
  EXPECT_EQ(zel_host_contact_sheet::sheet_height(135, 3), 475);
  zel_host_image empty = zel_host_contact_sheet(1280, 720).compose();
  EXPECT_EQ(empty.width, 980);
  EXPECT_EQ(empty.height, 161) << "no state seen: one empty row";
}

// Up to four candidates are all taken. Beyond that the picks sit at 0, 1/3, 2/3 and 1 of the
// range, rounded: for 8 candidates that is 0, 2.33, 4.67 and 7, giving 0, 2, 5 and 7.
TEST(HostContactSheet, PicksSpreadOverTheCandidates) {
  struct row {
    int n;
    std::vector<int> picks;
  } rows[] = {
      {0, {}}, {1, {0}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}, {5, {0, 1, 3, 4}}, {8, {0, 2, 5, 7}},
  };
  for (const auto& r : rows) EXPECT_EQ(zel_host_contact_sheet::pick(r.n), r.picks) << r.n;
}

// Frames whose green value is their sample number, offered for states in a given order.
TEST(HostContactSheet, RowsFollowFirstAppearanceAndFramesSpreadOverTheState) {
  // Frames narrower than 240 pixels are not scaled, so colours can be compared exactly in the
  // composed sheet.
  zel_host_contact_sheet sheet(40, 30);
  // State 5 comes before the smaller 2, which tells order of appearance from numeric order, and
  // its return must extend its first row rather than open a new one.
  const int64_t order[] = {5, 2, 5, 9};
  int samples_of_5 = 0;
  for (int64_t state : order) {
    for (int i = 0; i < 100; i++) {
      // The sheet is asked about each sample, including those it turns down, and a frame is drawn
      // and added only after it says yes.
      if (!sheet.next_sample_kept(state)) continue;
      // On the second showing of state 5 the green values go on from 100 to 199, so green still
      // grows with time along the row.
      int value = state == 5 ? samples_of_5 + i : i;
      sheet.add(state, filled(40, 30, static_cast<uint8_t>(state), static_cast<uint8_t>(value), 0));
    }
    if (state == 5) samples_of_5 += 100;
  }
  ASSERT_EQ(sheet.rows(), 3);
  zel_host_image composed = sheet.compose();
  ASSERT_EQ(composed.width, 4 * 40 + 5 * 4);
  ASSERT_EQ(composed.height, 3 * (18 + 30) + 4 * 4);
  const int64_t row_states[] = {5, 2, 9};
  for (int r = 0; r < 3; r++) {
    SCOPED_TRACE(r);
    int previous = -1;
    for (int c = 0; c < 4; c++) {
      // This is the centre of a cell. Columns repeat every 40 + 4 = 44 pixels and rows every 18 +
      // 30 + 4 = 52, so row 1, column 2 is read at x = 112, y = 89.
      const uint8_t* p = composed.pixel(4 + c * 44 + 20, 4 + r * 52 + 18 + 15);
      EXPECT_EQ(p[0], row_states[r]);
      EXPECT_GT(static_cast<int>(p[1]), previous) << "later frames to the right";
      previous = p[1];
    }
    // The first frame of the state and one from its last part.
    EXPECT_EQ(composed.pixel(4 + 20, 4 + r * 52 + 18 + 15)[1], 0);
    // State 5 had 200 samples and the others 100. The last cell need not be the very last sample,
    // only one from the later part.
    EXPECT_GE(previous, r == 0 ? 128 : 64);
  }
  // The gap between cells keeps the background.
  EXPECT_EQ(composed.pixel(2, 2)[0], zel_host_contact_sheet::background);
  // x = 45 lies in the gap from 44 to 47 between the first two columns, and y = 28 is level with
  // the cells of the first row.
  EXPECT_EQ(composed.pixel(4 + 40 + 1, 18 + 10)[1], zel_host_contact_sheet::background);
  // No label given: the bands stay background.
  for (int x = 0; x < composed.width; x++) EXPECT_EQ(composed.pixel(x, 4 + 9)[0], zel_host_contact_sheet::background);
}

// A row shows its state once it is fully shown: the frames of its fade-in give way to the first
// settled one, later fade-ins (the state shown again) are passed over, and a state that never
// settled keeps the frames it had.
TEST(HostContactSheet, RowsTakeSettledFramesOnceThereAreAny) {
  struct showing {
    int64_t state;
    int fading, settled;  // samples of each kind, fading first
  };
  // State 1 settles and later fades in a second time, while state 2 never settles, so both the
  // replacing and the keeping of fading frames are covered.
  const showing run[] = {{1, 10, 30}, {2, 10, 0}, {1, 10, 5}};
  zel_host_contact_sheet sheet(40, 30);
  for (const showing& s : run) {
    for (int i = 0; i < s.fading + s.settled; i++) {
      const bool settled = i >= s.fading;
      if (!sheet.next_sample_kept(s.state, settled)) continue;
      // Green 200 marks a fading frame; red counts the state's samples.
      sheet.add(s.state, filled(40, 30, static_cast<uint8_t>(i), settled ? 0 : 200, static_cast<uint8_t>(s.state)));
    }
  }
  ASSERT_EQ(sheet.rows(), 2);
  zel_host_image composed = sheet.compose();
  for (int c = 0; c < 4; c++) {
    SCOPED_TRACE(c);
    const uint8_t* first = composed.pixel(4 + c * 44 + 20, 4 + 18 + 15);
    EXPECT_EQ(first[2], 1);
    EXPECT_EQ(first[1], 0) << "state 1's row holds settled frames only";
    const uint8_t* second = composed.pixel(4 + c * 44 + 20, 4 + 52 + 18 + 15);
    EXPECT_EQ(second[2], 2);
    EXPECT_EQ(second[1], 200) << "state 2 never settled: its fading frames stay";
  }
  // Samples 0 to 9 of the first showing are fading ones, so the first settled sample carries red
  // 10.
  EXPECT_EQ(composed.pixel(4 + 20, 4 + 18 + 15)[0], 10) << "the first settled frame of state 1 leads its row";
}

// Each row's band carries its state's name in light text; a longer name covers more of the band.
TEST(HostContactSheet, RowsAreLabelledWithTheirStateNames) {
  zel_host_contact_sheet sheet(240, 135);
  const char* names[] = {"wave_rosette", "a", "a_much_longer_state_name"};
  for (int64_t state = 0; state < 3; state++) {
    ASSERT_TRUE(sheet.next_sample_kept(state));
    sheet.add(state, filled(240, 135, 0, 0, 0));
    sheet.set_label(state, names[state]);
  }
  zel_host_image composed = sheet.compose();
  int widths[3];
  for (int r = 0; r < 3; r++) {
    // row_top is where the label band starts, with the cells below it, so the scan stays within
    // the text area.
    const int top = zel_host_contact_sheet::row_top(135, r);
    // The rightmost light pixel stands for the width of the text, which is enough to compare the
    // three names.
    int lit = 0, right = 0;
    for (int y = top; y < top + zel_host_contact_sheet::label_height; y++)
      for (int x = 0; x < composed.width; x++)
        if (composed.pixel(x, y)[0] > 128) {
          lit++;
          right = std::max(right, x);
        }
    EXPECT_GT(lit, 10) << "row " << r << " has a label";
    widths[r] = right;
  }
  EXPECT_LT(widths[1], widths[0]);
  EXPECT_LT(widths[0], widths[2]);
}

TEST(HostContactSheet, StatesBeyondTheLimitAreCountedNotKept) {
  zel_host_contact_sheet sheet(8, 8);
  for (int64_t state = 0; state < zel_host_contact_sheet::max_rows + 5; state++) {
    // Each state is offered three times, yet the dropped count below is 5 and not 15, so a refused
    // state counts once however often it returns.
    for (int i = 0; i < 3; i++)
      if (sheet.next_sample_kept(state)) sheet.add(state, filled(8, 8, 1, 1, 1));
  }
  EXPECT_EQ(sheet.rows(), zel_host_contact_sheet::max_rows);
  EXPECT_EQ(sheet.states_dropped(), 5);
  EXPECT_EQ(sheet.compose().height, zel_host_contact_sheet::sheet_height(8, zel_host_contact_sheet::max_rows));
}

}  // namespace
