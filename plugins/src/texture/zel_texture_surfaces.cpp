#include "zel_texture_surfaces.h"

#include <GL/glew.h>

#include "core/zel_module_engine_info.h"
#include "zel_gl_init/zel_gl_init.h"
#include "zel_texture_common.h"

using namespace zel_texture_lib;

namespace {

const char* const size_enum =
    "texture_size:enum?2048x2048|1024x1024|512x512|256x256|128x128|64x64|32x32|16x16|8x8|4x4|VIEWPORT_SIZE|"
    "VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2|VIEWPORT_SIZEx4|CUSTOM_SIZE&nc=1,size_x:float,size_y:"
    "float";

const char* const single_description =
    "This module captures rendering to a texture\n- color buffer RGBA\n- depth buffer 24-bit\n\nEverything you "
    "render connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nVia "
    "double-buffering, this module supports\nfeedback loops - you can use its own texture\nto draw on itself.\nIt "
    "supports floating point textures\nand optional alpha channel.\nDynamic textures can be very useful!";
const char* const color_depth_description =
    "This module captures rendering to a texture\n- color buffer RGBA\n- depth buffer 24-bit\n\nEverything you "
    "render connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nThis "
    "module can also output depth buffer for\nAnother identical module to use (shared depth\nbuffer, or it can (via "
    "the input) use another\nmodule's depth buffer.\nIt supports floating point textures\nand optional alpha "
    "channel.\nDynamic textures can be very useful!";
const char* const color_description =
    "This module captures rendering to a texture\n- only color buffer\n  thus RGB and optional Alpha\nEverything you "
    "render connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nIt "
    "supports floating point textures andoptional Alpha channel.\nDynamic textures can be very useful!";
const char* const render_buffer_description =
    "This module captures rendering to a texture\n- color buffer RGBA\n- depth buffer 24-bit\n\nEverything you "
    "render connected to this module\nis stored in the texture and can be reused when\nrendering other objects.\nVia "
    "double-buffering, this module supports\nfeedback loops - you can use its own texture\nto draw on itself.\nIt "
    "supports floating point textures, optional\nAlpha channel and optional multisampling.\nDynamic textures can be "
    "very useful!";

// Sampling of a buffer's colour texture: one level, the given filter, clamped to the edge.
void set_sampling(zel_texture* buffer, GLint filter)
{
  if (!buffer->bind()) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  buffer->_bind();
}

// Remembers the input's value and reports whether it changed.
bool follow(int value, int* remembered)
{
  if (value == *remembered) return false;
  *remembered = value;
  return true;
}

}  // namespace

zel_texture_render_surface::~zel_texture_render_surface()
{
  release_buffers();
  if (depth_output) {
    // It only names the buffer's depth texture, which goes with the buffer.
    depth_output->texture_info->gl_name = 0;
    delete depth_output;
  }
}

void zel_texture_render_surface::module_info(zel_module_info* info)
{
  info->component_class = "texture";
  switch (kind_) {
    case single:
      info->identifier = "texture;buffers;render_surface_single";
      info->description = single_description;
      info->in_param_spec = zel_string("render_in:render,options:complex{") + size_enum +
                            ",support_feedback:enum?no|yes,float_texture:enum?no|yes,alpha_channel:enum?no|yes,"
                            "clear_color:float4}";
      info->out_param_spec = "texture_out:texture";
      break;
    case color_depth:
      info->identifier = "texture;buffers;render_surface_color_depth_buffer";
      info->description = color_depth_description;
      info->in_param_spec = zel_string("render_in:render,depth_buffer:texture,options:complex{") + size_enum +
                            ",float_texture:enum?no|yes&nc=1,alpha_channel:enum?no|yes&nc=1}";
      info->out_param_spec = "color_buffer:texture,depth_buffer:texture";
      break;
    case color_only:
      info->identifier = "texture;buffers;render_surface_color_buffer";
      info->description = color_description;
      info->in_param_spec = zel_string("render_in:render,options:complex{") + size_enum +
                            ",float_texture:enum?no|yes&nc=1,alpha_channel:enum?no|yes&nc=1}";
      info->out_param_spec = "color_buffer:texture";
      break;
    case render_buffer_kind:
      info->identifier = "texture;buffers;render_buffer";
      info->description = render_buffer_description;
      info->in_param_spec = zel_string("render_in:render,options:complex{") + size_enum +
                            ",float_texture:enum?no|yes&nc=1,alpha_channel:enum?no|yes&nc=1,multisample:enum?no|yes,"
                            "clear_color:float4}";
      info->out_param_spec = "texture_out:texture";
      break;
  }
}

void zel_texture_render_surface::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");
  render_in->run_activate_offscreen = true;
  if (kind_ == single) {
    support_feedback = create<ZEL_PARAM_INT>(in, "support_feedback");
    set_default(support_feedback, {1});
  }
  float_texture = create<ZEL_PARAM_INT>(in, "float_texture");
  set_default(float_texture, {0});
  alpha_channel = create<ZEL_PARAM_INT>(in, "alpha_channel");
  set_default(alpha_channel, {1});
  if (kind_ == render_buffer_kind) multisample = create<ZEL_PARAM_INT>(in, "multisample");
  if (kind_ == single || kind_ == render_buffer_kind) {
    clear_color = create<ZEL_PARAM_FLOAT4>(in, "clear_color");
    set_default(clear_color, {0.0f, 0.0f, 0.0f, 1.0f});
  }
  texture_size = create<ZEL_PARAM_INT>(in, "texture_size");
  set_default(texture_size, {2});
  size_x = create<ZEL_PARAM_FLOAT>(in, "size_x");
  set_default(size_x, {32.0f});
  size_y = create<ZEL_PARAM_FLOAT>(in, "size_y");
  set_default(size_y, {32.0f});
  if (kind_ == color_depth || kind_ == color_only) {
    color_out = create<ZEL_PARAM_TEXTURE>(out, "color_buffer");
  } else {
    color_out = create<ZEL_PARAM_TEXTURE>(out, "texture_out");
  }
  if (kind_ == color_depth) {
    depth_buffer_out = create<ZEL_PARAM_TEXTURE>(out, "depth_buffer");
    depth_buffer_in = create<ZEL_PARAM_TEXTURE>(in, "depth_buffer");
    if (!depth_output) depth_output = new zel_texture();
  }

  surface_width = 512;
  size_option = -1;
  last_float_texture = 0;
  last_alpha_channel = 1;
  last_support_feedback = 1;
  last_multisample = 0;
  last_depth_name = 0;
  has_second_buffer = true;
  gl_state = &zel_gl_state::instance;
  start();
}

bool zel_texture_render_surface::can_run()
{
  zel_texture probe;
  return probe.has_buffer_support();
}

void zel_texture_render_surface::release_buffers()
{
  for (int i = 0; i < 2; ++i) {
    if (!buffers[i]) continue;
    if (i == 1 && kind_ == single && !has_second_buffer) continue;
    buffers[i]->deinit_buffer();
    delete buffers[i];
    buffers[i] = nullptr;
    buffer_bytes[i] = 0;
  }
  if (buffer_bytes[0] + buffer_bytes[1] == 0) {
    buffer_share.release();
  } else {
    buffer_share.hold(engine_info ? engine_info->budget() : nullptr, buffer_bytes[0] + buffer_bytes[1]);
  }
}

// What one buffer of this kind holds at a size: its colour texture (half floats or bytes) and its
// own depth texture (24 bits in 4 bytes), or for the render buffer its colour and depth
// renderbuffers (4 samples a pixel when multisampled) beside the texture they resolve into.
uint64_t zel_texture_render_surface::bytes_at(int width, int height, bool is_float, bool own_depth,
                                              bool multisampled) const
{
  const uint64_t pixels = (uint64_t)width * (uint64_t)height;
  const uint64_t colour = is_float ? 8 : 4, depth = 4;
  if (kind_ == render_buffer_kind) {
    const uint64_t samples = multisampled && zel_gl_capabilities_get().framebuffer_multisample ? 4 : 1;
    return pixels * (samples * (colour + depth) + colour);
  }
  return pixels * (colour + (own_depth ? depth : 0));
}

// A new buffer is square at the stored width and in the default format until the first
// activation builds it as configured. A square beyond picture_pixels or the state's memory (a
// wide surface may be within them, its square not) is made at 512 instead, and the first
// activation builds as configured; when not even that can be had there is no buffer, and each
// activation tries again.
void zel_texture_render_surface::start()
{
  // declare_params calls start too: buffers still held are released, not leaked.
  release_buffers();
  stopped = false;
  if (kind_ == single) buffer_toggle = false;
  const int count = kind_ == single ? 2 : 1;
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  int side = surface_width;
  uint64_t each = bytes_at(side, side, false, true, false);
  if ((uint64_t)side * (uint64_t)side > zel_limits::picture_pixels.value || !buffer_share.hold(budget, each * count)) {
    // Stored as made, so that the first activation finds the size changed, whatever the option.
    side = surface_width = surface_height = 512;
    each = bytes_at(side, side, false, true, false);
    size_option = -1;
    if (!buffer_share.hold(budget, each * count)) {
      if (!start_refused) message = buffer_share.refusal("The state's memory with this render surface", each * count);
      start_refused = true;
      withdraw(color_out);
      return;
    }
  }
  start_refused = false;
  built_width = built_height = side;
  for (int i = 0; i < count; ++i) {
    zel_texture* buffer = new zel_texture();
    if (kind_ == render_buffer_kind) {
      buffer->init_render_buffer(side, side, false, true, false);
    } else {
      buffer->init_color_depth_buffer(side, side, false, true, 0);
    }
    buffer->valid = false;
    buffers[i] = buffer;
    buffer_bytes[i] = buffer->buffer_initialized ? each : 0;
  }
  buffer_share.hold(budget, buffer_bytes[0] + buffer_bytes[1]);
  publish(color_out, buffers[0]);
}

// While the buffers are gone the outputs name none: consumers must not reach a freed texture
// (start publishes the new buffer).
void zel_texture_render_surface::stop()
{
  release_buffers();
  stopped = true;
  withdraw(color_out);
  withdraw(depth_buffer_out);
}

void zel_texture_render_surface::on_delete()
{
  release_buffers();
  stopped = true;
  withdraw(color_out);
  withdraw(depth_buffer_out);
}

int zel_texture_render_surface::max_side() const
{
  GLint maximum = 0;
  glGetIntegerv(kind_ == render_buffer_kind ? GL_MAX_RENDERBUFFER_SIZE_EXT : GL_MAX_TEXTURE_SIZE, &maximum);
  return maximum > 0 ? maximum : 1;
}

bool zel_texture_render_surface::rebuild_needed()
{
  bool changed = false;
  if (kind_ == single) changed |= follow(int_input(support_feedback), &last_support_feedback);
  changed |= follow(int_input(alpha_channel), &last_alpha_channel);
  changed |= follow(int_input(float_texture), &last_float_texture);
  if (kind_ == render_buffer_kind) changed |= follow(int_input(multisample), &last_multisample);

  if (kind_ == color_depth) {
    bool usable = false;
    zel_texture* depth = texture_input(depth_buffer_in, &usable);
    if (depth_buffer_in->connected && usable && depth) {
      const GLuint name = depth->texture_info->gl_name;
      if (name != last_depth_name) {
        last_depth_name = name;
        changed = true;
      }
    } else {
      if (last_depth_name != 0) changed = true;
      last_depth_name = 0;
    }
  }

  const int option = int_input(texture_size);
  const int viewport_width = gl_state->viewport_get_width();
  const int viewport_height = gl_state->viewport_get_height();
  if (option >= ZEL_TEXTURE_SIZE_VIEWPORT && option <= ZEL_TEXTURE_SIZE_VIEWPORT_X4) {
    const surface_size stored{surface_width, surface_height};
    if (texture_size_changed(option, ZEL_TEXTURE_SIZE_VIEWPORT_X4, stored, 0.0f, 0.0f, viewport_width,
                             viewport_height, max_side()))
      changed = true;
  }
  bool force = false;
  if (option == ZEL_TEXTURE_SIZE_CUSTOM) {
    size_option = ZEL_TEXTURE_SIZE_CUSTOM;
    surface_size wanted;
    texture_size_for_option(option, ZEL_TEXTURE_SIZE_CUSTOM, float_input(size_x), float_input(size_y), 0, 0,
                            max_side(), &wanted);
    if (wanted.width != surface_width || wanted.height != surface_height) {
      surface_width = wanted.width;
      surface_height = wanted.height;
      force = true;
    }
  }
  return force || changed || option != size_option;
}

void zel_texture_render_surface::rebuild_one(zel_texture* buffer)
{
  if (!buffer) return;
  const bool is_float = last_float_texture != 0, alpha = last_alpha_channel != 0;
  switch (kind_) {
    case single:
      buffer->reinit_color_depth_buffer(surface_width, surface_height, is_float, alpha, 0);
      set_sampling(buffer, GL_LINEAR);
      break;
    case color_depth:
      buffer->reinit_color_depth_buffer(surface_width, surface_height, is_float, alpha, last_depth_name);
      break;
    case color_only:
      buffer->reinit_color_depth_buffer(surface_width, surface_height, is_float, alpha, 0);
      break;
    case render_buffer_kind:
      buffer->reinit_render_buffer(surface_width, surface_height, is_float, alpha, last_multisample != 0);
      set_sampling(buffer, GL_NEAREST);
      break;
  }
}

// The size asked for now: within picture_pixels and, with every buffer as it will be (bytes),
// within the state's memory. A refused size leaves the buffers as they are, and is said once.
bool zel_texture_render_surface::size_allowed(uint64_t bytes)
{
  return buffers_allowed(*this, buffer_share, surface_size{surface_width, surface_height}, bytes,
                         "The render surface's pixels", "The state's memory with this render surface", &refused_size);
}

// Whether a rebuild makes buffer index again: the single surface rebuilds its second buffer only
// with feedback, and neither for a feedback value other than no or yes.
bool zel_texture_render_surface::rebuilt(int index) const
{
  if (!buffers[index]) return false;
  if (kind_ != single) return index == 0;
  return last_support_feedback == 1 || (last_support_feedback == 0 && index == 0);
}

void zel_texture_render_surface::rebuild()
{
  const int option = int_input(texture_size);
  const int previous_option = size_option;
  size_option = option;
  // The fixed and viewport options set the size; CUSTOM_SIZE stored it already, and an option
  // outside the table keeps it.
  surface_size size;
  if (texture_size_for_option(option, ZEL_TEXTURE_SIZE_VIEWPORT_X4, 0.0f, 0.0f, gl_state->viewport_get_width(),
                              gl_state->viewport_get_height(), max_side(), &size)) {
    surface_width = size.width;
    surface_height = size.height;
  }
  // A shared depth texture decides the size, and the buffer makes no depth texture of its own.
  const bool shared_depth = kind_ == color_depth && last_depth_name != 0;
  if (shared_depth) {
    bool usable = false;
    zel_texture* depth = texture_input(depth_buffer_in, &usable);
    if (usable && depth) {
      const float w = depth->texture_info->size_x, h = depth->texture_info->size_y;
      if (w != (float)surface_width || h != (float)surface_height) {
        const int limit = max_side();
        surface_width = clamp_side((double)w, limit);
        surface_height = clamp_side((double)h, limit);
      }
    }
  }
  const bool is_float = last_float_texture != 0;
  const uint64_t each = bytes_at(surface_width, surface_height, is_float, !shared_depth, last_multisample != 0);
  uint64_t planned[2];
  for (int i = 0; i < 2; ++i) planned[i] = rebuilt(i) ? each : buffer_bytes[i];
  if (!size_allowed(planned[0] + planned[1])) {
    // Asked again next frame, so that the surface is built once the state's memory allows.
    surface_width = built_width;
    surface_height = built_height;
    size_option = previous_option;
    return;
  }
  built_width = surface_width;
  built_height = surface_height;
  for (int i = 0; i < 2; ++i) {
    if (!rebuilt(i)) continue;
    rebuild_one(buffers[i]);
    // A buffer the driver could not make holds nothing.
    buffer_bytes[i] = buffers[i]->buffer_initialized ? each : 0;
  }
  buffer_share.hold(engine_info ? engine_info->budget() : nullptr, buffer_bytes[0] + buffer_bytes[1]);
}

zel_texture* zel_texture_render_surface::current_target(int feedback) const
{
  if (kind_ == single && buffer_toggle && feedback != 0) return buffers[1];
  return buffers[0];
}

static void use_no_program()
{
  if (GLEW_VERSION_2_0 && glUseProgram) {
    glUseProgram(0);
  } else if (GLEW_ARB_shader_objects && glUseProgramObjectARB) {
    glUseProgramObjectARB(0);
  }
}

bool zel_texture_render_surface::activate_offscreen()
{
  // Without buffers the chain is not drawn at all, rather than onto whatever framebuffer is
  // bound: between stop and start, or while the state's memory could not give any.
  if (!buffers[0] && !stopped && start_refused) start();
  if (!buffers[0]) return false;
  if (rebuild_needed()) rebuild();

  switch (kind_) {
    case single: {
      zel_texture* target = current_target(int_input(support_feedback));
      if (!target) return false;
      target->begin_capture_to_buffer();
      glDepthMask(GL_TRUE);
      glClearColor(vector_input(clear_color, 0), vector_input(clear_color, 1), vector_input(clear_color, 2),
                   vector_input(clear_color, 3));
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glEnable(GL_BLEND);
      use_no_program();
      break;
    }
    case color_depth:
      buffers[0]->begin_capture_to_buffer();
      use_no_program();
      depth_output->texture_info->gl_name = buffers[0]->get_depth_buffer_handle();
      depth_output->texture_info->gl_target = GL_TEXTURE_2D;
      depth_output->texture_info->size_x = (float)surface_width;
      depth_output->texture_info->size_y = (float)surface_height;
      publish(depth_buffer_out, depth_output);
      break;
    case color_only:
      buffers[0]->begin_capture_to_buffer();
      use_no_program();
      break;
    case render_buffer_kind:
      buffers[0]->begin_capture_to_buffer();
      glDepthMask(GL_TRUE);
      glEnable(GL_BLEND);
      use_no_program();
      break;
  }
  loading_done = true;
  return true;
}

void zel_texture_render_surface::deactivate_offscreen()
{
  zel_texture* target = current_target(last_support_feedback);
  if (target) {
    target->end_capture_to_buffer();
    // The colour and render-buffer surfaces are as valid as their set-up left them; start marks
    // a new buffer not valid, so after an engine stop and start a buffer that was set up well
    // becomes valid again with its first capture instead of never.
    if (kind_ == single || kind_ == color_depth) {
      target->valid = true;
    } else {
      target->valid = target->buffer_initialized;
    }
    publish(color_out, target);
  }
  if (kind_ == single) buffer_toggle = !buffer_toggle;
}
