#include "zel_texture_screenshot.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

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

}  // namespace

module_texture_screenshot_hires::~module_texture_screenshot_hires() { release(); }

void module_texture_screenshot_hires::release()
{
  delete capture_texture;
  capture_texture = nullptr;
  std::free(tile_pixels);
  tile_pixels = nullptr;
  std::free(image_pixels);
  image_pixels = nullptr;
  image_share.release();
  capturing = 0;
}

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
}

// The whole picture of the grid set for the next capture is one picture: within picture_pixels
// and the state's memory, or *refusal says which limit.
bool module_texture_screenshot_hires::capture_allowed(zel_string* refusal)
{
  const uint64_t tile_pixel_count = (uint64_t)tile_side * tile_side;
  uint64_t pixels = 0;
  if (__builtin_mul_overflow(tiles_x, tiles_y, &pixels) || __builtin_mul_overflow(pixels, tile_pixel_count, &pixels))
    pixels = UINT64_MAX;
  if (pixels > zel_limits::picture_pixels.value) {
    *refusal = zel_limit_refusal("The screenshot's pixels", pixels, zel_limits::picture_pixels);
    return false;
  }
  const uint64_t bytes = pixels * 4;
  if (!image_share.hold(engine_info ? engine_info->budget() : nullptr, bytes)) {
    *refusal = image_share.refusal("The state's memory with this screenshot", bytes);
    return false;
  }
  return true;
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
    // The picture is made for this capture only; without the memory there is no capture.
    std::free(image_pixels);
    image_pixels = nullptr;
    size_t tiles = 0, bytes = 0;
    zel_string refusal;
    if (!capture_allowed(&refusal)) {
      message = refusal;
      report(refusal.zero_add() + std::strlen("module||"), nullptr);
      capturing = 0;
    } else if (tiles_x == 0 || tiles_y == 0 || !tile_pixels ||
        __builtin_mul_overflow((size_t)tiles_x, (size_t)tiles_y, &tiles) ||
        __builtin_mul_overflow(tiles, (size_t)tile_bytes, &bytes) ||
        !(image_pixels = static_cast<unsigned char*>(std::malloc(bytes)))) {
      report("ERROR! Not enough memory for the picture, no capture", nullptr);
      capturing = 0;
      image_share.release();
    } else {
      image_tiles_x = tiles_x;
      image_tiles_y = tiles_y;
      capturing = 1;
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
    const size_t at = ((size_t)tile_y * tile_side + r) * image_tiles_x * row_bytes + (size_t)tile_x * row_bytes;
    std::memcpy(image_pixels + at, tile_pixels + r * row_bytes, row_bytes);
  }
  capture_texture->end_capture_to_buffer();
  if (++tile_x == image_tiles_x) {
    tile_x = 0;
    tile_y++;
  }
  if (tile_y == image_tiles_y) {
    capturing = 0;
    write_file();
    std::free(image_pixels);
    image_pixels = nullptr;
    image_share.release();
  }
}

void module_texture_screenshot_hires::write_file()
{
  char name[4096];
  std::snprintf(name, sizeof name, "%sscreenshots/multi_%ld_entire_rgba.tga", zel_data_path::instance.data_path.zero_add(),
                (long)std::time(nullptr));
  FILE* file = std::fopen(name, "wb");
  if (!file) {
    report("ERROR! Cannot create the screenshot file", name);
    return;
  }
  unsigned char header[18];
  tga_header(image_tiles_x, image_tiles_y, header);
  const size_t bytes = (size_t)image_tiles_x * image_tiles_y * tile_bytes;
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  ok = ok && std::fwrite(image_pixels, 1, bytes, file) == bytes;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    report("ERROR! Cannot write the whole screenshot file", name);
    return;
  }
  last_file_ = name;
}

void module_texture_screenshot_hires::output(zel_module_param_abs*)
{
  const int value = render_in && render_in->value_current ? render_in->value_current[0] : 0;
  render_out->set(value, 0);
}
