// Frames as images: PNG files, scaled-down copies and the contact sheet of a run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// 8-bit RGB, rows top-down.
struct zel_host_image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  zel_host_image() = default;
  zel_host_image(int w, int h, uint8_t fill = 0)
      : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, fill) {}
  uint8_t* pixel(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool zel_host_write_png(const std::string& path, const zel_host_image& image, std::string& error);

// Area-average scaling to w x h (each target pixel averages the source pixels it covers).
zel_host_image zel_host_downscale(const zel_host_image& source, int w, int h);

// The contact sheet: one row per state (in the order states first appear), each row a band with the
// state's name over a few frames of that state spread over the time it was shown, on a dark
// background with a gap around cells.
//   cell width  = min(frame width, 240), cell height = max(1, round(frame height * cell width / frame width))
//   sheet width = columns * cell width + (columns + 1) * gap
//   sheet height = rows * (label height + cell height) + (rows + 1) * gap
class zel_host_contact_sheet {
 public:
  static constexpr int columns = 4;
  static constexpr int gap = 4;
  static constexpr int max_cell_width = 240;
  static constexpr int max_rows = 32;
  static constexpr int max_candidates = 8;  // kept per state, thinned as the state goes on
  static constexpr uint8_t background = 24;
  static constexpr int label_height = 18;   // the band above a row's cells
  static constexpr uint8_t label_grey = 230;
  // Real time after a preset change before its state counts as fully shown: the player's
  // cross-fade takes one second.
  static constexpr double fade_seconds = 1.0;

  zel_host_contact_sheet(int frame_width, int frame_height);

  // Counts one sampled frame of `state`; true when the caller should hand it over with add().
  // `settled`: the state is fully shown (no cross-fade from the one before can still run). Once a
  // state has a settled frame, its row holds settled frames only; a state never seen settled
  // keeps the frames it had.
  bool next_sample_kept(int64_t state, bool settled = true);
  void add(int64_t state, const zel_host_image& frame);
  // The name shown in the row's band (the last one given wins).
  void set_label(int64_t state, const std::string& name);
  // True while a frame of `state` shown alone could still change the sheet: its row holds no
  // settled frame yet, or it has no row and the rows have not run out.
  bool wants_settled_frame(int64_t state) const;

  int rows() const { return static_cast<int>(states_.size()); }
  int64_t states_dropped() const { return static_cast<int64_t>(dropped_.size()); }
  int cell_width() const { return cell_w_; }
  int cell_height() const { return cell_h_; }
  static int sheet_width(int cell_width) { return columns * cell_width + (columns + 1) * gap; }
  static int sheet_height(int cell_height, int rows) { return rows * (label_height + cell_height) + (rows + 1) * gap; }
  // Top of row r's label band; its cells start label_height below.
  static int row_top(int cell_height, int r) { return gap + r * (label_height + cell_height + gap); }

  // The sheet; with no rows, one empty row.
  zel_host_image compose() const;

  // Which of n candidates fill the columns: evenly spread, first and last included.
  static std::vector<int> pick(int n);

 private:
  struct state_row {
    int64_t state = 0;
    int64_t seen = 0;
    int64_t stride = 1;
    bool settled = false;  // the candidates are settled frames
    std::string label;
    std::vector<zel_host_image> candidates;
  };
  state_row* find(int64_t state, bool create);

  int cell_w_;
  int cell_h_;
  std::vector<state_row> states_;
  std::set<int64_t> dropped_;  // states seen after the rows ran out
};
