/*
 * Writes frames as PNG files and builds the contact sheet in memory. For the sheet, the caller
 * asks next_sample_kept() about each sampled frame and passes it to add() on true. That order
 * matters: next_sample_kept() creates the row, while add() and set_label() ignore a state that has
 * none. Rows hold scaled-down candidates that are thinned as they pile up, and compose() picks a
 * few per row and copies them below the label.
 */
#include "zel_host_image.h"
#include "zel_host_text.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Carries libpng's message from the error callback across the long jump to zel_host_write_png,
// which owns it.
struct png_failure {
  std::string message;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
  if (failure) failure->message = message ? message : "libpng error";
  // libpng requires its error handler not to return; this lands at the setjmp in
  // zel_host_write_png, which cleans up.
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool zel_host_write_png(const std::string& path, const zel_host_image& image, std::string& error) {
  // The row pointers and libpng's reads rely on rgb holding exactly width * height * 3 bytes, 12
  // for a 2x2 image.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
    error = "no image to write to " + path;
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_failure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    if (png) png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    error = "cannot write " + path + ": out of memory";
    return false;
  }
  // The row table is built before setjmp because a long jump must not skip the destructor of an
  // object created after it.
  std::vector<png_const_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; y++) rows[static_cast<size_t>(y)] = image.pixel(0, y);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "cannot write " + path + ": " + failure.message;
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 3);  // frames are many: speed over the last few percent of size
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(image.height));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  // Buffered data may fail to reach the disk only at the flush or the close, so both count. fclose
  // stands first in the && so that it runs even after a failed flush.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

zel_host_image zel_host_downscale(const zel_host_image& source, int w, int h) {
  zel_host_image out(std::max(1, w), std::max(1, h));
  // An empty source gives a black image of the target size.
  if (source.width <= 0 || source.height <= 0) return out;
  for (int y = 0; y < out.height; y++) {
    // Neighbouring spans share their bounds, so shrinking counts each source pixel once: 5 rows to
    // 2 gives spans 0..2 and 2..5, ends excluded. The 64-bit product avoids overflow.
    int y0 = static_cast<int>(static_cast<int64_t>(y) * source.height / out.height);
    int y1 = static_cast<int>(static_cast<int64_t>(y + 1) * source.height / out.height);
    // When enlarging, a span can be empty (2 rows to 4: the first is 0..0); it is widened to one
    // pixel, which also keeps count above zero.
    y1 = std::max(y1, y0 + 1);
    for (int x = 0; x < out.width; x++) {
      int x0 = static_cast<int>(static_cast<int64_t>(x) * source.width / out.width);
      int x1 = static_cast<int>(static_cast<int64_t>(x + 1) * source.width / out.width);
      x1 = std::max(x1, x0 + 1);
      uint64_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; sy++) {
        const uint8_t* p = source.pixel(x0, sy);
        for (int sx = x0; sx < x1; sx++, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      uint64_t count = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
      uint8_t* q = out.pixel(x, y);
      // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
      for (int c = 0; c < 3; c++) q[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

zel_host_contact_sheet::zel_host_contact_sheet(int frame_width, int frame_height) {
  frame_width = std::max(1, frame_width);
  frame_height = std::max(1, frame_height);
  cell_w_ = std::min(frame_width, max_cell_width);
  // Keeps the aspect ratio: 1280x720 gives 240x135. A very wide frame could round to 0, hence the
  // minimum of 1.
  cell_h_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(frame_height) * cell_w_ / frame_width)));
}

// The pointer refers into states_ and holds only until a row is appended. Null means the state has
// no row and none was asked for, or the rows have run out.
zel_host_contact_sheet::state_row* zel_host_contact_sheet::find(int64_t state, bool create) {
  for (auto& row : states_)
    if (row.state == state) return &row;
  if (!create) return nullptr;
  if (static_cast<int>(states_.size()) >= max_rows) return nullptr;
  states_.push_back(state_row());
  states_.back().state = state;
  return &states_.back();
}

bool zel_host_contact_sheet::wants_settled_frame(int64_t state) const {
  for (const auto& row : states_)
    if (row.state == state) return !row.settled;
  return static_cast<int>(states_.size()) < max_rows;
}

bool zel_host_contact_sheet::next_sample_kept(int64_t state, bool settled) {
  state_row* row = find(state, true);
  if (!row) {
    // The set counts a dropped state once, however many of its frames arrive.
    dropped_.insert(state);
    return false;
  }
  // A fading frame is refused once the row is settled, and it does not advance the sample count.
  if (!settled && row->settled) return false;
  if (settled && !row->settled) {
    // The frames taken while the state faded in give way to the first one that shows it alone.
    row->candidates.clear();
    row->seen = 0;
    row->stride = 1;
    row->settled = true;
  }
  bool keep = row->seen % row->stride == 0;
  row->seen++;
  return keep;
}

void zel_host_contact_sheet::add(int64_t state, const zel_host_image& frame) {
  state_row* row = find(state, false);
  if (!row) return;
  // Scaling down before storing bounds the memory of a row by the cell size, not the frame size.
  row->candidates.push_back(zel_host_downscale(frame, cell_w_, cell_h_));
  if (static_cast<int>(row->candidates.size()) > max_candidates) {
    // Keep every other candidate and sample half as often from now on, so the kept frames stay
    // evenly spread over the whole time the state was shown.
    std::vector<zel_host_image> thinned;
    // With a limit of 8, samples 0 to 8 thin to 0, 2, 4, 6 and 8 at the first overflow. The stride
    // becomes 2 and the next sample kept is 10, so the spacing continues unbroken.
    for (size_t i = 0; i < row->candidates.size(); i += 2) thinned.push_back(std::move(row->candidates[i]));
    row->candidates = std::move(thinned);
    row->stride *= 2;
  }
}

void zel_host_contact_sheet::set_label(int64_t state, const std::string& name) {
  state_row* row = find(state, false);
  if (row) row->label = name;
}

std::vector<int> zel_host_contact_sheet::pick(int n) {
  std::vector<int> picks;
  if (n <= 0) return picks;
  if (n <= columns) {
    for (int i = 0; i < n; i++) picks.push_back(i);
    return picks;
  }
  // For 8 candidates and 4 columns the picks are 0, 2, 5 and 7.
  for (int i = 0; i < columns; i++)
    picks.push_back(static_cast<int>(std::lround(static_cast<double>(i) * (n - 1) / (columns - 1))));
  return picks;
}

zel_host_image zel_host_contact_sheet::compose() const {
  // this-> is needed because the new local already hides the method rows() in its own initialiser.
  int rows = std::max(1, this->rows());
  zel_host_image sheet(sheet_width(cell_w_), sheet_height(cell_h_, rows), background);
  for (size_t r = 0; r < states_.size(); r++) {
    const int top = row_top(cell_h_, static_cast<int>(r));
    if (!states_[r].label.empty()) zel_host_draw_text(sheet, gap + 2, top + 2, label_height - 4, states_[r].label, label_grey);
    const auto& candidates = states_[r].candidates;
    std::vector<int> picks = pick(static_cast<int>(candidates.size()));
    for (size_t c = 0; c < picks.size(); c++) {
      const zel_host_image& cell = candidates[static_cast<size_t>(picks[c])];
      int ox = gap + static_cast<int>(c) * (cell_w_ + gap);
      int oy = top + label_height;
      // add() scaled every candidate to the cell size, so whole rows can be copied without a
      // bounds check.
      for (int y = 0; y < cell_h_; y++)
        std::memcpy(sheet.pixel(ox, oy + y), cell.pixel(0, y), static_cast<size_t>(cell_w_) * 3);
    }
  }
  return sheet;
}
