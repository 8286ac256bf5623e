/*
 * Blurs a texture by drawing quads between two buffers. declare_params creates the inputs, the
 * buffers and the shader program; each run settles the buffer size, prepares the sampling, then
 * calls draw_pass two or four times, each pass reading what the one before it drew. stop and
 * on_delete drop the buffers and withdraw the output, and the next run with a connected source
 * makes them again, while start links the program anew. The stored size and size_option describe
 * the buffers in use, and every size other than the 1 x 1 fallback goes through size_allowed,
 * which also reserves its memory.
 */
#include "zel_texture_blur.h"

#include <GL/glew.h>

#include "core/zel_module_engine_info.h"
#include "zel_texture_common.h"

using namespace zel_texture_lib;

// The position goes through the fixed-function matrices, so the -1 .. 1 quad of draw_pass fills
// the target exactly when the combined matrix is the identity.
const char* const module_texture_effect_blur::vertex_text =
    "varying vec2 texcoord;\n"
    "void main()\n"
    "{\n"
    "  texcoord = gl_MultiTexCoord0.st;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";

// Eleven taps, k = -5 first; the weights add up to 1.0573156, so a pass brightens slightly.
const char* const module_texture_effect_blur::fragment_text =
    "uniform sampler2D GlowTexture;\n"
    "uniform vec2 texOffset;\n"
    "uniform float attenuation;\n"
    "varying vec2 texcoord;\n"
    "void main()\n"
    "{\n"
    "  vec4 sum = vec4(0.0);\n"
    "  sum += texture2D(GlowTexture, texcoord + -5.0 * texOffset) * 0.0097;\n"
    "  sum += texture2D(GlowTexture, texcoord + -4.0 * texOffset) * 0.0297;\n"
    "  sum += texture2D(GlowTexture, texcoord + -3.0 * texOffset) * 0.0439453;\n"
    "  sum += texture2D(GlowTexture, texcoord + -2.0 * texOffset) * 0.1171875;\n"
    "  sum += texture2D(GlowTexture, texcoord + -1.0 * texOffset) * 0.205078125;\n"
    "  sum += texture2D(GlowTexture, texcoord) * 0.24609375;\n"
    "  sum += texture2D(GlowTexture, texcoord + 1.0 * texOffset) * 0.205078125;\n"
    "  sum += texture2D(GlowTexture, texcoord + 2.0 * texOffset) * 0.1171875;\n"
    "  sum += texture2D(GlowTexture, texcoord + 3.0 * texOffset) * 0.0439453;\n"
    "  sum += texture2D(GlowTexture, texcoord + 4.0 * texOffset) * 0.0297;\n"
    "  sum += texture2D(GlowTexture, texcoord + 5.0 * texOffset) * 0.0097;\n"
    "  gl_FragColor = sum * attenuation;\n"
    "}\n";

namespace {

// The highest choice in the texture_size list, 13. Options 14 and 15 of the shared enum are
// therefore out of range here.
constexpr int last_blur_option = ZEL_TEXTURE_SIZE_VIEWPORT_X2;

bool gl2() { return GLEW_VERSION_2_0 && glUseProgram; }

// Gives -1 when there is no program or no entry point to ask; the uniform setters below skip a
// negative location, so callers need no test of their own.
GLint uniform_location(GLuint program, const char* name)
{
  if (!program) return -1;
  if (gl2()) return glGetUniformLocation(program, name);
  if (glGetUniformLocationARB) return glGetUniformLocationARB(program, name);
  return -1;
}

void use_program(GLuint program)
{
  if (gl2()) {
    glUseProgram(program);
  } else if (glUseProgramObjectARB) {
    glUseProgramObjectARB(program);
  }
}

// Like the other setters, it writes to the program in use, so use_program has to come first.
void uniform_1i(GLint location, int value)
{
  if (location < 0) return;
  if (gl2()) glUniform1i(location, value);
  else if (glUniform1iARB) glUniform1iARB(location, value);
}

void uniform_1f(GLint location, float value)
{
  if (location < 0) return;
  if (gl2()) glUniform1f(location, value);
  else if (glUniform1fARB) glUniform1fARB(location, value);
}

void uniform_2f(GLint location, float a, float b)
{
  if (location < 0) return;
  if (gl2()) glUniform2f(location, a, b);
  else if (glUniform2fARB) glUniform2fARB(location, a, b);
}

// Sampling of a texture the blur reads: one level, linear, clamped to the edge.
void set_sampling(zel_texture* texture)
{
  if (!texture->bind()) return;
  // Level 0 alone is enough to sample from, so a source without mipmaps works. The clamping set
  // below lasts until draw_pass switches the texture it reads to mirrored repeat.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texture->_bind();
}

}  // namespace

// After stop or on_delete both pointers are null, and deleting null does nothing.
module_texture_effect_blur::~module_texture_effect_blur()
{
  delete buffer_a_;
  delete buffer_b_;
  // The zel_glsl member deletes a linked program itself.
}

// The position of an entry in texture_size is its option number: 256x256 is 3 and VIEWPORT_SIZE is
// 10. The order must match the shared size constants.
void module_texture_effect_blur::module_info(zel_module_info* info)
{
  info->identifier = "texture;effects;blur";
  info->component_class = "texture";
  info->in_param_spec =
      "glow_source:texture,start_value:float,attenuation:float,texture_size:enum?2048x2048|1024x1024|512x512|256x256|"
      "128x128|64x64|32x32|16x16|8x8|4x4|VIEWPORT_SIZE|VIEWPORT_SIZE_DIV_2|VIEWPORT_SIZE_DIV_4|VIEWPORT_SIZEx2,passes:"
      "enum?ONE|TWO";
  info->out_param_spec = "texture_out:texture";
}

// At 256 x 256 the request is 2 * 65536 * 8 = 1048576 bytes. The casts come before the
// multiplication so that large sides do not overflow int.
bool module_texture_effect_blur::size_allowed(int w, int h)
{
  // Two float colour buffers, 8 bytes a pixel each.
  return buffers_allowed(*this, buffer_share, surface_size{w, h}, 2 * (uint64_t)w * (uint64_t)h * 8,
                         "The blur's pixels", "The state's memory with this blur", &refused_size);
}

void module_texture_effect_blur::make_buffers()
{
  release_buffers();
  // The old share was given back just above and a refusal adds nothing to it, so the 1 x 1 buffers
  // are not charged. They exist so that callers can use both pointers without a test.
  if (!size_allowed(buffer_width, buffer_height)) buffer_width = buffer_height = 1;
  buffer_a_ = new zel_texture();
  buffer_b_ = new zel_texture();
  buffer_a_->reinit_color_buffer(buffer_width, buffer_height, true, false);
  buffer_b_->reinit_color_buffer(buffer_width, buffer_height, true, false);
}

void module_texture_effect_blur::release_buffers()
{
  // Iterates over the addresses of the members so that each is nulled as well as deleted; a second
  // call then finds nothing to do.
  for (zel_texture** buffer : {&buffer_a_, &buffer_b_}) {
    if (!*buffer) continue;
    (*buffer)->deinit_buffer();
    delete *buffer;
    *buffer = nullptr;
  }
  buffer_share.release();
}

// Uniform locations belong to one link of the program, so they are looked up again after each
// link. If it failed, all three become -1.
void module_texture_effect_blur::link_program()
{
  // A link error is not reported: the passes then copy through fixed-function texturing.
  program.link();
  location_offset = uniform_location(program.linked ? program.program : 0, "texOffset");
  location_texture = uniform_location(program.linked ? program.program : 0, "GlowTexture");
  location_attenuation = uniform_location(program.linked ? program.program : 0, "attenuation");
}

void module_texture_effect_blur::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  glow_source = create<ZEL_PARAM_TEXTURE>(in, "glow_source");
  texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture_out");
  texture_size = create<ZEL_PARAM_INT>(in, "texture_size");
  // Option 3 means 2048 >> 3 = 256, which is why the stored size below is 256 x 256. The default,
  // size_option and those sides have to agree.
  set_default(texture_size, {3});
  size_option = 3;
  passes = create<ZEL_PARAM_INT>(in, "passes");
  set_default(passes, {0});
  start_value = create<ZEL_PARAM_FLOAT>(in, "start_value");
  set_default(start_value, {1.0f});
  attenuation = create<ZEL_PARAM_FLOAT>(in, "attenuation");
  set_default(attenuation, {1.0f});
  gl_state = &zel_gl_state::instance;
  buffer_width = 256;
  buffer_height = 256;
  make_buffers();
  buffer_a_->valid = true;
  buffer_b_->valid = true;
  publish(texture_out, buffer_a_);
  program.vertex_program = vertex_text;
  program.fragment_program = fragment_text;
  link_program();
}

void module_texture_effect_blur::start() { link_program(); }

// While the buffers are gone the output names none: consumers must not reach a freed texture.
void module_texture_effect_blur::stop()
{
  program.release();
  release_buffers();
  withdraw(texture_out);
}

void module_texture_effect_blur::on_delete()
{
  release_buffers();
  withdraw(texture_out);
}

// Draws source over the whole of target. The offsets are the distance between two taps in texture
// coordinates, and one of them is 0, which makes the pass horizontal or vertical. The two textures
// must differ, since reading a texture while drawing into it is undefined in OpenGL.
void module_texture_effect_blur::draw_pass(zel_texture* target, zel_texture* source, float offset_s, float offset_t)
{
  target->begin_capture_to_buffer();
  loading_done = true;
  // Without a linked program the quad is textured by the fixed pipeline, where modulating by white
  // leaves the texels unchanged.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glDisable(GL_BLEND);
  if (GLEW_VERSION_1_3) glActiveTexture(GL_TEXTURE0);
  source->bind();
  // Taps beyond the edge read a mirrored picture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  if (program.linked) {
    use_program(program.program);
    uniform_1i(location_texture, 0);
    uniform_2f(location_offset, offset_s, offset_t);
    // Applied once per pass, so it compounds: 0.5 scales the result by 0.25 after two passes and
    // by 0.0625 after four.
    uniform_1f(location_attenuation, float_input(attenuation));
  }
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-1.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(1.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glEnd();
  if (program.linked) {
    program.unset_uniforms();
    use_program(0);
  }
  source->_bind();
  target->end_capture_to_buffer();
  target->valid = true;
  passes_drawn_++;
}

void module_texture_effect_blur::run()
{
  // Cleared before any return, so a frame that draws nothing reports 0 passes.
  passes_drawn_ = 0;
  if (!glow_source || !glow_source->connected) return;
  if (!buffer_a_) {
    make_buffers();
    size_option = 3;
    // The output names a live buffer again, as after declare_params.
    buffer_a_->valid = true;
    buffer_b_->valid = true;
    publish(texture_out, buffer_a_);
  }

  const int option = int_input(texture_size);
  GLint max_texture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  const surface_size stored{buffer_width, buffer_height};
  const int viewport_width = gl_state->viewport_get_width(), viewport_height = gl_state->viewport_get_height();
  // A fixed option cannot change size by itself, so only the viewport options are compared each
  // frame. Half of an 801 wide viewport is 400 in both calculations, so the size settles instead
  // of being rebuilt every frame.
  const bool viewport_changed = option >= ZEL_TEXTURE_SIZE_VIEWPORT && option <= last_blur_option &&
                                texture_size_changed(option, last_blur_option, stored, 0.0f, 0.0f, viewport_width,
                                                     viewport_height, max_texture);
  if (option != size_option || viewport_changed) {
    // Starts as the stored size because an option out of range leaves it untouched; the buffers
    // are then made again once at the same size and the option is remembered.
    surface_size size{buffer_width, buffer_height};
    texture_size_for_option(option, last_blur_option, 0.0f, 0.0f, viewport_width, viewport_height, max_texture, &size);
    // A size refused keeps the buffers as they are, and is asked again in later frames.
    if (size_allowed(size.width, size.height)) {
      size_option = option;
      buffer_width = size.width;
      buffer_height = size.height;
      buffer_a_->reinit_color_buffer(buffer_width, buffer_height, true, false);
      buffer_b_->reinit_color_buffer(buffer_width, buffer_height, true, false);
    }
  }

  bool usable = false;
  zel_texture* source = texture_input(glow_source, &usable);
  if (!usable || !source || !buffer_a_ || !buffer_b_) return;

  // A source that cannot be bound (a surface before its first capture) draws no pass: the
  // settings and the quad would go to whatever texture is bound.
  if (!source->bind()) return;
  source->_bind();
  set_sampling(source);
  set_sampling(buffer_a_);
  set_sampling(buffer_b_);

  const float start = float_input(start_value);
  // With start 1 and 256 pixels the step is 0.1 / 256, a tenth of a pixel, so the outermost tap
  // lies half a pixel away; in the second pair it lies two pixels away.
  const float sx = 0.1f * start / (float)buffer_width, sy = 0.1f * start / (float)buffer_height;
  draw_pass(buffer_a_, source, sx, 0.0f);
  draw_pass(buffer_b_, buffer_a_, 0.0f, sy);
  if (int_input(passes) != 0) {
    const float sx2 = 0.4f * start / (float)buffer_width, sy2 = 0.4f * start / (float)buffer_height;
    // A can be overwritten here because the vertical pass has already carried its picture into B.
    draw_pass(buffer_a_, buffer_b_, sx2, 0.0f);
    draw_pass(buffer_b_, buffer_a_, 0.0f, sy2);
  }
  // Both paths end in B, and this also replaces A, which was published when the buffers were made.
  publish(texture_out, buffer_b_);
}
