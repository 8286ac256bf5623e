#include "zel_texture_visual_fader.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "core/zel_module_engine_info.h"
#include "zel_texture_common.h"

using namespace zel_texture_lib;

namespace {

const unsigned char blue[4] = {0, 0, 255, 255};
const unsigned char black[4] = {0, 0, 0, 255};
const unsigned char red[4] = {255, 0, 0, 255};

// A 2 x 2 checkerboard in memory order, row 0 first: first, second / second, first.
void fill_checker(unsigned char* pixels, const unsigned char* first, const unsigned char* second)
{
  std::memcpy(pixels + 0, first, 4);
  std::memcpy(pixels + 4, second, 4);
  std::memcpy(pixels + 8, second, 4);
  std::memcpy(pixels + 12, first, 4);
}

void describe_bitmap(zel_bitmap& bitmap, unsigned char* pixels)
{
  bitmap.bytes_per_pixel = 4;
  bitmap.format = GL_RGBA;
  bitmap.width = 2;
  bitmap.height = 2;
  bitmap.data = pixels;
  bitmap.valid = true;
}

}  // namespace

module_texture_visual_fader::module_texture_visual_fader()
{
  std::memset(pixels_a, 0, sizeof pixels_a);
  std::memset(pixels_b, 0, sizeof pixels_b);
}

// The pixel buffers are members, so they go with the module; the textures release their GL
// names in their own destructors (B before A, by member order).
module_texture_visual_fader::~module_texture_visual_fader() = default;

void module_texture_visual_fader::module_info(zel_module_info* info)
{
  info->identifier = "system;visual_fader";
  info->component_class = "system";
  info->in_param_spec = "texture_a_in:texture,texture_b_in:texture,fade_pos_in:float";
  info->out_param_spec = "texture_a_out:texture,texture_b_out:texture,fade_pos_out:float";
  // Nothing to wait for: a fader state never waits for this module while it loads.
  loading_done = true;
}

void module_texture_visual_fader::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  texture_a_in = create<ZEL_PARAM_TEXTURE>(in, "texture_a_in");
  texture_b_in = create<ZEL_PARAM_TEXTURE>(in, "texture_b_in");
  // Declared but not listed in the parameter-specification string: reached by name only.
  fade_pos_from_engine = create<ZEL_PARAM_FLOAT>(in, "fade_pos_from_engine");
  fade_pos_in = create<ZEL_PARAM_FLOAT>(in, "fade_pos_in");
  fade_pos_out = create<ZEL_PARAM_FLOAT>(out, "fade_pos_out");
  texture_a_out = create<ZEL_PARAM_TEXTURE>(out, "texture_a_out");
  texture_b_out = create<ZEL_PARAM_TEXTURE>(out, "texture_b_out");
  publish(fade_pos_out, 0.0f);

  fill_checker(pixels_a, blue, black);
  fill_checker(pixels_b, black, red);
  describe_bitmap(bitmap_a, pixels_a);
  describe_bitmap(bitmap_b, pixels_b);

  texture_a.init_opengl_texture_2d();
  texture_a.upload_ram_bitmap_2d(&bitmap_a, false, true);
  texture_b.init_opengl_texture_2d();
  texture_b.upload_ram_bitmap_2d(&bitmap_b, false, true);
  publish(texture_a_out, &texture_a);
  publish(texture_b_out, &texture_b);
}

void module_texture_visual_fader::output(zel_module_param_abs*)
{
  // The two texture outputs change together or not at all.
  bool a_usable = false, b_usable = false;
  zel_texture* a = texture_input(texture_a_in, &a_usable);
  zel_texture* b = texture_input(texture_b_in, &b_usable);
  if (a_usable && b_usable) {
    publish(texture_a_out, a);
    publish(texture_b_out, b);
  }

  const float from_engine = float_input(fade_pos_from_engine);
  float position;
  // A NaN compares unequal to everything, so it takes the module's own clock like 0 does.
  if (from_engine != 0.0f && !std::isnan(from_engine)) {
    position = float_input(fade_pos_in);
  } else {
    const float real_time = engine_info ? engine_info->real_vtime : 0.0f;
    position = std::fmod(real_time, 1.0f);
  }
  publish(fade_pos_out, position);
}
