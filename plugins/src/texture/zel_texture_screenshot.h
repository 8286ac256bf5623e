// The tiled high-resolution screenshot ("texture;capture;screenshot_hires"). In a render chain it
// acts like a camera: the chain on render_in is drawn with the module's perspective projection.
// When start_capture is YES it renders the chain once a frame into a 512 x 512 buffer, each frame
// through the frustum of one tile of its grid (32 x 32), and writes the picture (16384 x 16384)
// as an uncompressed 32-bit TGA file into the screenshots folder. The picture (1 GiB) is never
// held whole: each finished row of tiles is appended to a temporary file, which gets its final
// name after the last one. A state runs one capture at a time, and one starts only when its file
// fits the screenshots folder's bound and the disk's free space; the temporary file is locked
// while it is written, so that one left by a process that ended is told apart and removed.
#ifndef ZEL_PLUGIN_TEXTURE_SCREENSHOT_H
#define ZEL_PLUGIN_TEXTURE_SCREENSHOT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/zel_state_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_texture/zel_texture.h"

class module_texture_screenshot_hires : public zel_module {
 public:
  static constexpr int tile_side = 512;
  static constexpr uint64_t tile_bytes = (uint64_t)tile_side * tile_side * 4;

  ~module_texture_screenshot_hires() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void output(zel_module_param_abs* param) override;
  void stop() override;
  void on_delete() override;

  // Tests only: a smaller grid, so that a capture does not take 1024 frames and 1 GiB of disk.
  // Takes effect for the next capture.
  void set_grid_for_tests(uint64_t x, uint64_t y)
  {
    tiles_x = x;
    tiles_y = y;
  }
  bool is_capturing() const { return capturing != 0; }
  // The name of the last file written (empty when none was).
  const std::string& last_file() const { return last_file_; }
  // The temporary file of the capture that runs (empty when none does).
  const std::string& partial_file() const { return part_name; }
  // What the capture holds of its state's memory: one row of tiles.
  uint64_t memory_held() const { return band_share.held(); }
  // Tests only: the free space of the disk as the next capture finds it, instead of asking the
  // file system (0 asks it again).
  void set_free_space_for_tests(uint64_t bytes) { free_space_for_tests = bytes; }

  // Removes the temporary files that captures left in folder when their process ended (a capture
  // locks its file while it runs), and returns the bytes that the captures' files left there
  // hold, finished or not.
  static uint64_t sweep_captures(const std::string& folder);

  // The 18-byte header of a picture of the given grid.
  static void tga_header(uint64_t tiles_x, uint64_t tiles_y, unsigned char header[18]);
  // The extent of the near plane's half width for a field of view, clamped to 1 .. 180 degrees.
  static double half_width(float fov);

 private:
  bool capture_allowed(uint64_t bytes, zel_string* refusal);
  bool file_allowed(const std::string& folder, uint64_t file_bytes, zel_string* refusal);
  void refuse(const zel_string& refusal);
  bool begin_capture();
  void append_band();
  void finish_file();
  void abandon_capture();
  void release();

  zel_module_param_int* start_capture = nullptr;
  zel_module_param_float* fov = nullptr;
  zel_module_param_float* image_width = nullptr;
  zel_module_param_float* image_height = nullptr;
  zel_module_param_render* render_in = nullptr;
  zel_module_param_render* render_out = nullptr;

  zel_gl_state* gl_state = &zel_gl_state::instance;
  zel_texture* capture_texture = nullptr;  // owned
  float saved_projection[16];
  double step_x = 0.0;
  double step_y = 0.0;
  uint64_t tile_y = 0;
  uint64_t tile_x = 0;
  uint64_t tiles_y = 32;
  uint64_t tiles_x = 32;
  uint64_t capturing = 0;
  unsigned char* tile_pixels = nullptr;  // one tile, owned
  unsigned char* band_pixels = nullptr;  // the row of tiles being rendered while a capture runs, owned
  zel_budget_share band_share;           // band_pixels in the state's memory
  uint64_t image_tiles_x = 0;            // the grid of the capture that runs
  uint64_t image_tiles_y = 0;
  FILE* part_file = nullptr;             // the picture so far, bottom rows first
  std::string part_name;
  std::string last_file_;
  zel_state_budget* capture_budget = nullptr;  // the state whose one capture this is, while it runs
  uint64_t free_space_for_tests = 0;
};

#endif
