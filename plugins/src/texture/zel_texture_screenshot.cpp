#include "zel_texture_screenshot.h"

#include <GL/glew.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "core/zel_module_engine_info.h"
#include "zel_texture_common.h"
#include "zelfst/zel_data_path.h"

using namespace zel_texture_lib;

namespace {

constexpr double near_plane = 0.01;
constexpr double far_plane = 2000.0;

// The frustum matrix (column-major) of the given extents, with near 0.01 and far 2000.
void frustum(double left, double right, double bottom, double top, float* m)
{
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = (float)(2.0 * near_plane / (right - left));
  m[5] = (float)(2.0 * near_plane / (top - bottom));
  m[8] = (float)((right + left) / (right - left));
  m[9] = (float)((top + bottom) / (top - bottom));
  m[10] = (float)(-(far_plane + near_plane) / (far_plane - near_plane));
  m[11] = -1.0f;
  m[14] = (float)(-2.0 * far_plane * near_plane / (far_plane - near_plane));
}

void report(const char* what, const char* name)
{
  std::printf("screenshot_hires: %s%s%s\n", what, name ? ": " : "", name ? name : "");
  std::fflush(stdout);
}

std::string screenshots_folder() { return std::string(zel_data_path::instance.data_path.zero_add()) + "screenshots"; }

bool ends_with(const std::string& s, const char* end)
{
  const size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The files of captures: "multi_<time>_entire_rgba.tga" (a counter may follow the time) when
// finished, and "multi_<time>_entire_rgba.tga.<process>-<n>.part" while being written.
bool capture_file(const std::string& name, bool* partial)
{
  if (name.rfind("multi_", 0) != 0) return false;
  *partial = ends_with(name, ".part");
  return *partial || ends_with(name, "_entire_rgba.tga");
}

}  // namespace

module_texture_screenshot_hires::~module_texture_screenshot_hires() { release(); }

uint64_t module_texture_screenshot_hires::sweep_captures(const std::string& folder)
{
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  uint64_t held = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    bool partial = false;
    if (!capture_file(name, &partial)) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (partial) {
      // Nobody holds the lock of a file whose capture ended with its process. One being created
      // may not be locked yet: its capture finds it unlinked once it has the lock, and makes
      // another.
      const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const bool left = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (left) unlink(path.c_str());
        close(fd);
        if (left) continue;
      }
    }
    held += (uint64_t)st.st_size;
  }
  closedir(dir);
  return held;
}

// A capture that ends before its last tile leaves no file and holds nothing.
void module_texture_screenshot_hires::abandon_capture()
{
  if (part_file) {
    std::fclose(part_file);
    part_file = nullptr;
  }
  if (!part_name.empty()) std::remove(part_name.c_str());
  part_name.clear();
  std::free(band_pixels);
  band_pixels = nullptr;
  band_share.release();
  if (capture_budget) capture_budget->give_capture();
  capture_budget = nullptr;
  capturing = 0;
}

void module_texture_screenshot_hires::release()
{
  abandon_capture();
  delete capture_texture;
  capture_texture = nullptr;
  std::free(tile_pixels);
  tile_pixels = nullptr;
}

void module_texture_screenshot_hires::stop() { abandon_capture(); }

void module_texture_screenshot_hires::on_delete() { release(); }

void module_texture_screenshot_hires::module_info(zel_module_info* info)
{
  info->identifier = "texture;capture;screenshot_hires";
  info->component_class = "texture";
  info->in_param_spec =
      "render_in:render,start_capture:enum?NO|YES,parameters:complex{image_width:float?nc=1,image_height:float?nc=1},"
      "fov:float";
  info->out_param_spec = "render_out:render";
}

void module_texture_screenshot_hires::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  start_capture = create<ZEL_PARAM_INT>(in, "start_capture");
  set_default(start_capture, {0});
  fov = create<ZEL_PARAM_FLOAT>(in, "fov");
  set_default(fov, {90.0f});
  image_width = create<ZEL_PARAM_FLOAT>(in, "image_width");
  set_default(image_width, {512.0f});
  image_height = create<ZEL_PARAM_FLOAT>(in, "image_height");
  set_default(image_height, {512.0f});
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");
  render_in->run_activate_offscreen = true;
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");

  gl_state = &zel_gl_state::instance;
  if (!capture_texture) capture_texture = new zel_texture();
  capture_texture->init_color_depth_buffer(tile_side, tile_side, false, true, 0);
  for (float& v : saved_projection) v = 0.0f;
  tiles_x = 32;
  tiles_y = 32;
  capturing = 0;
  if (!tile_pixels) tile_pixels = static_cast<unsigned char*>(std::malloc(tile_bytes));
  // What captures that ended with their process left is removed as soon as one can start again.
  sweep_captures(screenshots_folder());
}

// One row of tiles of the grid set for the next capture in the state's memory, or *refusal says
// why not. The whole picture is never in memory, so its size is bounded by the disk alone.
bool module_texture_screenshot_hires::capture_allowed(uint64_t bytes, zel_string* refusal)
{
  if (!band_share.hold(engine_info ? engine_info->budget() : nullptr, bytes)) {
    *refusal = band_share.refusal("The state's memory with this screenshot", bytes);
    return false;
  }
  return true;
}

// The picture's file, with the captures' files already in the folder, within
// screenshot_folder_bytes, and on a disk that keeps screenshot_disk_margin_bytes free after it.
bool module_texture_screenshot_hires::file_allowed(const std::string& folder, uint64_t file_bytes, zel_string* refusal)
{
  const uint64_t held = sweep_captures(folder);
  uint64_t total = 0;
  if (__builtin_add_overflow(held, file_bytes, &total)) total = UINT64_MAX;
  if (total > zel_limits::screenshot_folder_bytes.value) {
    *refusal = zel_limit_refusal("The screenshots folder with this capture", total, zel_limits::screenshot_folder_bytes);
    return false;
  }
  uint64_t free_bytes = free_space_for_tests;
  if (free_bytes == 0) {
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) != 0) return true;  // creating the file will tell
    free_bytes = (uint64_t)fs.f_bavail * (uint64_t)fs.f_frsize;
  }
  const uint64_t margin = zel_limits::screenshot_disk_margin_bytes.value;
  if (free_bytes < margin || free_bytes - margin < file_bytes) {
    const std::string text = "module||ERROR!! The screenshot asks for " + std::to_string(file_bytes) +
                             " bytes of the disk, beyond its free space less the limit " +
                             zel_limits::screenshot_disk_margin_bytes.name + " (" + std::to_string(margin) +
                             "): " + std::to_string(free_bytes) + " bytes are free";
    *refusal = zel_string(text.c_str());
    return false;
  }
  return true;
}

void module_texture_screenshot_hires::refuse(const zel_string& refusal)
{
  message = refusal;
  report(refusal.zero_add() + std::strlen("module||"), nullptr);
}

double module_texture_screenshot_hires::half_width(float fov_degrees)
{
  double f = fov_degrees;
  if (!(f >= 1.0)) f = 1.0;  // NaN too
  if (f > 180.0) f = 180.0;
  return -0.005 * std::tan(M_PI - f * M_PI / 360.0);
}

void module_texture_screenshot_hires::tga_header(uint64_t x, uint64_t y, unsigned char header[18])
{
  std::memset(header, 0, 18);
  header[2] = 2;
  header[13] = (unsigned char)(((x * tile_side) & 0xFE00) >> 8);
  header[15] = (unsigned char)(((y * tile_side) & 0xFE00) >> 8);
  header[16] = 32;
}

bool module_texture_screenshot_hires::activate_offscreen()
{
  const double aspect = gl_state->viewport_aspect;
  const double half_x = half_width(fov && fov->value_current ? fov->value_current[0] : 90.0f);

  if (int_input(start_capture) != 0) {
    start_capture->set(0, 0);
    if (begin_capture()) {
      tile_x = 0;
      tile_y = 0;
      step_x = 2.0 * half_x / (double)image_tiles_x;
      step_y = 2.0 * half_x / (double)image_tiles_y;
      capture_texture->begin_capture_to_buffer();
    }
  } else if (capturing) {
    capture_texture->begin_capture_to_buffer();
  }
  // The picture is undistorted: while capturing, the y extent is the x extent.
  const double half_y = capturing ? half_x : half_x / aspect;

  gl_state->matrix_get_v(0, saved_projection);
  gl_state->matrix_mode(1);
  gl_state->matrix_load_identity();
  gl_state->matrix_mode(0);
  gl_state->matrix_load_identity();
  float m[16];
  if (capturing) {
    frustum((double)tile_x * step_x - half_x, (double)(tile_x + 1) * step_x - half_x,
            (double)tile_y * step_y - half_y, (double)(tile_y + 1) * step_y - half_y, m);
    gl_state->matrix_mult_f(m);
    const int depth_mask = gl_state->depth_mask_get(), depth_test = gl_state->depth_test_get();
    gl_state->depth_mask_set(1);
    gl_state->depth_test_set(1);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_state->depth_mask_set(depth_mask);
    gl_state->depth_test_set(depth_test);
  } else {
    frustum(-half_x, half_x, -half_y, half_y, m);
    gl_state->matrix_mult_f(m);
  }
  return true;
}

void module_texture_screenshot_hires::deactivate_offscreen()
{
  gl_state->matrix_mode(0);
  gl_state->matrix_load_identity();
  gl_state->matrix_mult_f(saved_projection);
  if (!capturing) return;

  GLint pack_alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, tile_side, tile_side, GL_BGRA, GL_UNSIGNED_BYTE, tile_pixels);
  glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
  const size_t row_bytes = (size_t)tile_side * 4;
  for (size_t r = 0; r < (size_t)tile_side; ++r) {
    const size_t at = (r * image_tiles_x + tile_x) * row_bytes;
    std::memcpy(band_pixels + at, tile_pixels + r * row_bytes, row_bytes);
  }
  capture_texture->end_capture_to_buffer();
  if (++tile_x == image_tiles_x) {
    tile_x = 0;
    tile_y++;
    append_band();
  }
  if (capturing && tile_y == image_tiles_y) finish_file();
}

// A capture starts over from its first tile, into a file of its own: the state's one capture,
// the memory for one row of tiles, room for the picture in the folder and on the disk, the
// temporary file and its header, or a report and no capture.
bool module_texture_screenshot_hires::begin_capture()
{
  abandon_capture();
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  if (budget) {
    if (!budget->take_capture()) {
      refuse(zel_limit_refusal("The state's screenshot captures", budget->captures_used() + 1,
                               zel_limits::state_screenshot_captures));
      return false;
    }
    capture_budget = budget;
  }
  size_t bytes = 0;
  if (__builtin_mul_overflow((size_t)tiles_x, (size_t)tile_bytes, &bytes)) bytes = SIZE_MAX;
  zel_string refusal;
  if (!capture_allowed(bytes, &refusal)) {
    refuse(refusal);
    abandon_capture();
    return false;
  }
  if (tiles_x == 0 || tiles_y == 0 || !tile_pixels || bytes == SIZE_MAX ||
      !(band_pixels = static_cast<unsigned char*>(std::malloc(bytes)))) {
    report("ERROR! Not enough memory for the picture, no capture", nullptr);
    abandon_capture();
    return false;
  }
  uint64_t file_bytes = 0;
  if (__builtin_mul_overflow((uint64_t)bytes, tiles_y, &file_bytes) || __builtin_add_overflow(file_bytes, 18, &file_bytes))
    file_bytes = UINT64_MAX;
  const std::string folder = screenshots_folder();
  if (!file_allowed(folder, file_bytes, &refusal)) {
    refuse(refusal);
    abandon_capture();
    return false;
  }
  image_tiles_x = tiles_x;
  image_tiles_y = tiles_y;

  // Unique among the captures of this process and of others at the same time; locked while it is
  // written, so that a sweep tells it from one whose process ended.
  static std::atomic<unsigned long> captures{0};
  for (int attempt = 0; attempt < 100 && !part_file; ++attempt) {
    char name[4096];
    std::snprintf(name, sizeof name, "%s/multi_%ld_entire_rgba.tga.%ld-%lu.part", folder.c_str(),
                  (long)std::time(nullptr), (long)getpid(), captures.fetch_add(1, std::memory_order_relaxed));
    part_name = name;
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    struct stat st;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);  // swept before it was locked: another name
      continue;
    }
    part_file = fdopen(fd, "wb");
    if (!part_file) {
      close(fd);
      unlink(name);
      break;
    }
  }
  if (!part_file) {
    report("ERROR! Cannot create the screenshot file", part_name.c_str());
    part_name.clear();
    abandon_capture();
    return false;
  }
  unsigned char header[18];
  tga_header(image_tiles_x, image_tiles_y, header);
  // Each write goes to the disk at once, so that a full disk ends the capture when it happens.
  if (std::fwrite(header, 1, sizeof header, part_file) != sizeof header || std::fflush(part_file) != 0) {
    report("ERROR! Cannot write the whole screenshot file", part_name.c_str());
    abandon_capture();
    return false;
  }
  capturing = 1;
  return true;
}

// The finished row of tiles: 512 picture rows, bottom first, after the rows below them.
void module_texture_screenshot_hires::append_band()
{
  const size_t bytes = (size_t)image_tiles_x * tile_bytes;
  if (std::fwrite(band_pixels, 1, bytes, part_file) != bytes || std::fflush(part_file) != 0) {
    report("ERROR! Cannot write the whole screenshot file", part_name.c_str());
    abandon_capture();
  }
}

// After the last row of tiles the file gets its name, with the time it was finished: a name no
// other file has, reserved before the file takes it, so that no picture replaces another (a
// second one in the same second gets a counter after the time). The file is renamed while it is
// still locked, so a sweep never takes it for a leftover.
void module_texture_screenshot_hires::finish_file()
{
  if (std::fflush(part_file) != 0) {
    report("ERROR! Cannot write the whole screenshot file", part_name.c_str());
    abandon_capture();
    return;
  }
  const std::string folder = screenshots_folder();
  const long now = (long)std::time(nullptr);
  std::string name;
  for (int k = 1; k <= 1000 && name.empty(); ++k) {
    char candidate[4096];
    if (k == 1)
      std::snprintf(candidate, sizeof candidate, "%s/multi_%ld_entire_rgba.tga", folder.c_str(), now);
    else
      std::snprintf(candidate, sizeof candidate, "%s/multi_%ld_%d_entire_rgba.tga", folder.c_str(), now, k);
    const int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      name = candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (name.empty() || std::rename(part_name.c_str(), name.c_str()) != 0) {
    report("ERROR! Cannot create the screenshot file", name.empty() ? folder.c_str() : name.c_str());
    if (!name.empty()) std::remove(name.c_str());
    abandon_capture();
    return;
  }
  part_name.clear();
  const bool closed = std::fclose(part_file) == 0;
  part_file = nullptr;
  if (!closed) {
    report("ERROR! Cannot write the whole screenshot file", name.c_str());
    std::remove(name.c_str());
    abandon_capture();
    return;
  }
  last_file_ = name;
  abandon_capture();  // nothing left to remove; gives back the memory
}

void module_texture_screenshot_hires::output(zel_module_param_abs*)
{
  const int value = render_in && render_in->value_current ? render_in->value_current[0] : 0;
  render_out->set(value, 0);
}
