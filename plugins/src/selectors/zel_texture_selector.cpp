/*
 * Passes on one input texture or draws a mix of two neighbours into a square buffer of its own.
 * Each run settles the input count, curve resets, clear colour and buffer size; then snap() hands
 * on a texture directly, or the blend path finds two inputs, reads their levels from the A and B
 * curves and calls draw(). In sequence mode the main curve is read first and its value serves as
 * the position for A and B. The blank texture stands in for unconnected inputs, so it is made
 * before the inputs are declared. stop() frees the program and the render target, which start()
 * makes again, and on_delete() also frees the blank.
 */
#include "zel_texture_selector.h"

#include <GL/glew.h>

#include <cmath>

#include "sequence/zel_sequence_table.h"
#include "zel_selector_rules.h"

using zel_selectors::value;

namespace {

// The corners go through the current fixed-function matrices, which draw() does not set itself.
const char* const vertex_text =
    "varying vec2 texcoord;\nvoid main()\n{\n  texcoord = gl_MultiTexCoord0.st;\n  gl_Position = "
    "gl_ModelViewProjectionMatrix * gl_Vertex;\n}\n";
// Each texture is scaled by its own level and the two are added, with alpha fixed at 1. The levels
// are not normalised: red 1.0 at 0.75 plus red 0.4 at 0.25 gives 0.85. The uniform names must
// match those looked up in link_program().
const char* const fragment_text =
    "uniform sampler2D A_tex;\nuniform sampler2D B_tex;\nuniform float A_mix;\nuniform float B_mix;\nvarying vec2 "
    "texcoord;\nvec4 Acolorvec;\nvec4 Bcolorvec;\nvoid main(void)\n{\n  Acolorvec = texture2D(A_tex, texcoord);\n  "
    "Acolorvec = vec4((Acolorvec[0] * A_mix),(Acolorvec[1] * A_mix),(Acolorvec[2] * A_mix),1.0);\n\n  Bcolorvec = "
    "texture2D(B_tex, texcoord);\n  Bcolorvec = vec4((Bcolorvec[0] * B_mix),(Bcolorvec[1] * B_mix),(Bcolorvec[2] * "
    "B_mix),1.0);\n\n  gl_FragColor = vec4(Acolorvec[0] + Bcolorvec[0],Acolorvec[1] + Bcolorvec[1],Acolorvec[2] + "
    "Bcolorvec[2],1.0);\n}\n";

// 8192 entries have 8191 gaps, so this step puts the last entry at the end of the first second.
constexpr float table_step = 1.0f / 8191.0f;

// A straight line from `from` to `to` over the first second; the second row keeps the delay and
// kind a new sequence gives it.
zel_sequence curve(float from, float to)
{
  zel_sequence s;
  zel_sequence_item& first = s.items.elements[0];
  first.value = from;
  first.delay = 1.0f;
  first.interpolation = ZEL_SEQUENCE_LINEAR;
  s.items.elements[1].value = to;
  return s;
}

// A table index from a fraction times 8192, kept inside the table (not a number gives 0).
int64_t table_index(float scaled)
{
  if (!(scaled > 0.0f)) return 0;
  // A fraction of 1 scales to 8192, one past the last entry.
  if (scaled >= 8191.0f) return 8191;
  return (int64_t)scaled;
}

float unit_clamp(float v)
{
  // Edited curves can leave 0 .. 1, and the shader does not limit the levels itself.
  if (!(v > 0.0f)) return 0.0f;  // not a number too
  return v < 1.0f ? v : 1.0f;
}

unsigned char color_byte(float c)
{
  const float v = c * 255.0f;
  // Bounded before the cast, since converting an out-of-range float to a byte is undefined. The
  // cast truncates: 0.5 becomes 127.
  if (!(v > 0.0f)) return 0;  // not a number too
  if (v >= 255.0f) return 255;
  return (unsigned char)v;
}

void active_texture(GLenum unit)
{
  // The entry point is null where the context has no multitexturing; the work then stays on the
  // single unit.
  if (glActiveTexture) glActiveTexture(unit);
}

void use_program(GLuint name, bool wanted)
{
  if (!wanted) return;
  // Prefers the core entry point and falls back to the ARB one; with neither, the current program
  // stays.
  if (glUseProgram)
    glUseProgram(name);
  else if (glUseProgramObjectARB)
    glUseProgramObjectARB(name);
}

// The active unit and the 2D enables and bindings of units 0 and 1, put back when the run ends:
// uploads, buffer rebuilds and the drawing bind textures on whatever unit is active.
class texture_units_keeper {
 public:
  texture_units_keeper()
  {
    // Set before the loop, because units() depends on it.
    multi_ = glActiveTexture != nullptr;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_);
    for (int u = 0; u < units(); u++) {
      if (multi_) glActiveTexture(GL_TEXTURE0 + u);
      // The enable and the binding belong to the active unit, so each unit is selected before it
      // is read.
      enabled_[u] = glIsEnabled(GL_TEXTURE_2D);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding_[u]);
    }
    // Reading moved the active unit; the run must start on the one the caller left.
    if (multi_) glActiveTexture((GLenum)active_);
  }
  // Runs on every way out of run() after the keeper is made, including the early returns.
  ~texture_units_keeper()
  {
    for (int u = 0; u < units(); u++) {
      if (multi_) glActiveTexture(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_2D, (GLuint)binding_[u]);
      if (enabled_[u])
        glEnable(GL_TEXTURE_2D);
      else
        glDisable(GL_TEXTURE_2D);
    }
    // Comes last, since the loop leaves unit 1 active.
    if (multi_) glActiveTexture((GLenum)active_);
  }
  // A copy would put the state back a second time.
  texture_units_keeper(const texture_units_keeper&) = delete;
  texture_units_keeper& operator=(const texture_units_keeper&) = delete;

 private:
  int units() const { return multi_ ? 2 : 1; }
  bool multi_ = false;
  GLint active_ = GL_TEXTURE0;
  GLboolean enabled_[2] = {GL_FALSE, GL_FALSE};
  GLint binding_[2] = {0, 0};
};

}  // namespace

// Sets the filters and edges in the texture object itself, so they last beyond this call and
// affect other users of the same texture. Null is ignored.
void texture_set_linear_clamp(zel_texture* texture)
{
  if (!texture) return;
  // Read before bind() and put back after _bind(), so the active unit ends as it was.
  const GLboolean was_enabled = glIsEnabled(GL_TEXTURE_2D);
  GLint was_bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &was_bound);
  texture->bind();
  // With level 0 as the highest, the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texture->_bind();
  glBindTexture(GL_TEXTURE_2D, (GLuint)was_bound);
  if (was_enabled)
    glEnable(GL_TEXTURE_2D);
  else
    glDisable(GL_TEXTURE_2D);
}

void zel_selector_curve::refresh()
{
  // The table is sampled again only after a reset, a new parameter or an update of the input;
  // other runs reuse it.
  if (!table_stale && !(sequence && sequence->updates != 0)) return;
  // Without a value on the input, the working curve stays, such as the one a reset just put there.
  if (sequence && sequence->value_current) working = sequence->value_current[0];
  if (sequence) sequence->updates = 0;
  table.resize(zel_sequence_table_size);
  zel_sequence_fill_table(working, table_step, table.data(), table.size());
  table_stale = false;
}

// release() sets the pointers to null, so after on_delete() these deletes do nothing.
module_texture_selector::~module_texture_selector()
{
  // Normally gone with on_delete; a module destroyed without it does not leak them.
  delete render_target;
  delete blank;
}

int module_texture_selector::render_size(int blend_size_value)
{
  if (blend_size_value < 0) blend_size_value = 0;
  if (blend_size_value > 8) blend_size_value = 8;
  // Each step doubles the side: 0 gives 8, 5 gives 256 and 8 gives 2048 pixels.
  return 8 << blend_size_value;
}

void module_texture_selector::link_program()
{
  program.vertex_program = vertex_text;
  program.fragment_program = fragment_text;
  program.link();  // a failure leaves the program unlinked; the quad is then drawn without it
  // Locations hold for one linked program, so they are looked up after each link. OpenGL ignores a
  // uniform set at location -1, so the fallback needs no test when drawing.
  const bool lookup = program.linked && glGetUniformLocationARB;
  a_tex_location = lookup ? glGetUniformLocationARB(program.program, "A_tex") : -1;
  b_tex_location = lookup ? glGetUniformLocationARB(program.program, "B_tex") : -1;
  a_mix_location = lookup ? glGetUniformLocationARB(program.program, "A_mix") : -1;
  b_mix_location = lookup ? glGetUniformLocationARB(program.program, "B_mix") : -1;
}

void module_texture_selector::delete_program()
{
  // Names are deleted only for a linked program; clearing the flag and names below makes a second
  // call harmless.
  if (program.linked) {
    if (glDeleteShader && glDeleteProgram) {
      glDeleteShader(program.vertex_shader);
      glDeleteShader(program.fragment_shader);
      glDeleteProgram(program.program);
    } else if (glDeleteObjectARB) {  // a context below 2.0 made them as ARB objects
      glDeleteObjectARB(program.vertex_shader);
      glDeleteObjectARB(program.fragment_shader);
      glDeleteObjectARB(program.program);
    }
  }
  program.vertex_shader = program.fragment_shader = program.program = 0;
  program.linked = false;
  program.uniform_list.clear();
  program.attribute_list.clear();
}

void module_texture_selector::make_render_target()
{
  // An existing object is kept and only its buffer rebuilt, so pointers already handed out through
  // "result" stay good. applied_blend_size must be set beforehand.
  if (!render_target) render_target = new zel_texture();
  const int size = render_size(applied_blend_size);
  render_target->reinit_color_buffer(size, size, true, true);
  render_target->valid = true;
}

void module_texture_selector::make_blank()
{
  if (!blank) blank = new zel_texture();
  const int size = render_size(applied_blend_size);
  blank->reinit_color_buffer(size, size, true, true);
  // The pixel goes in after the buffer is rebuilt at its new size; bitmap must already be filled
  // in.
  blank->upload_ram_bitmap_2d(&bitmap, true, true);
  blank->valid = true;
}

// Takes the pointer by reference and nulls it, so a repeated call does nothing and later null
// checks hold.
void module_texture_selector::release(zel_texture*& texture)
{
  if (!texture) return;
  texture->deinit_buffer();
  delete texture;
  texture = nullptr;
}

// Creates the parameters without giving them values: declare_params() writes the defaults
// afterwards, while a redeclaration must not overwrite what the engine restores.
void module_texture_selector::create_options(zel_module_param_list& in)
{
  wrap = zel_selectors::create<ZEL_PARAM_INT>(in, "wrap");
  blend_type = zel_selectors::create<ZEL_PARAM_INT>(in, "blend_type");
  main_curve.sequence = zel_selectors::create<ZEL_PARAM_SEQUENCE>(in, "sequence");
  main_curve.reverse = zel_selectors::create<ZEL_PARAM_INT>(in, "reverse");
  main_curve.reset = zel_selectors::create<ZEL_PARAM_INT>(in, "reset_seq_to_default");
  blend_size = zel_selectors::create<ZEL_PARAM_INT>(in, "blend_size");
  clear_color = zel_selectors::create<ZEL_PARAM_FLOAT4>(in, "clear_color");
  a_curve.sequence = zel_selectors::create<ZEL_PARAM_SEQUENCE>(in, "A_sequence");
  a_curve.reverse = zel_selectors::create<ZEL_PARAM_INT>(in, "A_reverse");
  a_curve.reset = zel_selectors::create<ZEL_PARAM_INT>(in, "A_reset_seq_to_default");
  b_curve.sequence = zel_selectors::create<ZEL_PARAM_SEQUENCE>(in, "B_sequence");
  b_curve.reverse = zel_selectors::create<ZEL_PARAM_INT>(in, "B_reverse");
  b_curve.reset = zel_selectors::create<ZEL_PARAM_INT>(in, "B_reset_seq_to_default");
  // New parameters: the tables follow them from the next blend on.
  main_curve.table_stale = a_curve.table_stale = b_curve.table_stale = true;
}

void module_texture_selector::blank_inputs()
{
  // Needs both the fresh input list and the blank, so it follows declare_inputs() or
  // redeclare_inputs().
  for (zel_module_param_texture* p : input_params) p->set(blank, 0);
}

void module_texture_selector::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  last_index = 15;
  // Differs from last_index on purpose of the count check: the first run, finding 2 instead of 15,
  // asks for a list of three inputs.
  requested_last_index = 2;
  inputs_current = false;
  position = 0.0f;
  wrap_mode = 2;
  low = 0;
  high = 1;
  low_input = 0;
  high_input = 1;
  blend_mode = ZEL_TEXTURE_SELECTOR_LINEAR;
  a_level = 1.0f;
  b_level = 0.0f;
  main_curve.default_sequence = curve(0.0f, 1.0f);
  // A falls while B rises, so the default levels add up to 1: a quarter of the way they are 0.75
  // and 0.25.
  a_curve.default_sequence = curve(1.0f, 0.0f);
  b_curve.default_sequence = curve(0.0f, 1.0f);
  for (zel_selector_curve* c : {&main_curve, &a_curve, &b_curve}) {
    c->table_index = 0;
    c->reverse_setting = 0;
  }
  pixel[0] = pixel[1] = pixel[2] = 0;
  pixel[3] = 255;
  bitmap.bytes_per_pixel = 4;
  bitmap.format = GL_RGBA;
  bitmap.width = 1;
  bitmap.height = 1;
  // Points at the member array, so a later colour change only rewrites pixel and uploads again.
  bitmap.data = pixel;
  bitmap.valid = true;
  applied_clear_color[0] = applied_clear_color[1] = applied_clear_color[2] = 0.0f;
  applied_clear_color[3] = 1.0f;
  // Set before the two textures are made, as both take their size from it: 5 gives 256 by 256.
  applied_blend_size = 5;
  make_render_target();
  make_blank();
  link_program();
  loading_done = true;

  declare_inputs(in);
  blank_inputs();
  create_options(in);
  wrap->set(wrap_mode, 0);
  blend_type->set(blend_mode, 0);
  main_curve.sequence->set(main_curve.default_sequence, 0);
  main_curve.reverse->set(0, 0);
  // -1 is idle; 0 would count as a press of the button on the first run.
  main_curve.reset->set(-1, 0);
  blend_size->set(applied_blend_size, 0);
  const float initial_clear[4] = {0.0f, 0.0f, 0.0f, 255.0f};
  for (int j = 0; j < 4; j++) clear_color->set(initial_clear[j], j);
  for (zel_selector_curve* c : {&a_curve, &b_curve}) {
    c->sequence->set(c->default_sequence, 0);
    c->reverse->set(0, 0);
    c->reset->set(-1, 0);
  }
  result = zel_selectors::create<ZEL_PARAM_TEXTURE>(out, "result");
  // Users of "result" get a valid texture before the first draw.
  result->set(render_target, 0);
  inputs_current = true;
}

// Rebuilds just the input side; the textures and "result" carry on, so whatever is connected to
// the output is undisturbed.
void module_texture_selector::redeclare_in_params(zel_module_param_list& in)
{
  loading_done = true;
  link_program();
  redeclare_inputs(in);
  blank_inputs();
  create_options(in);  // the engine restores their values
  inputs_current = true;
}

void module_texture_selector::start()
{
  link_program();
  // stop() released the target; after a plain declaration it already exists and is kept.
  if (!render_target) make_render_target();
}

void module_texture_selector::stop()
{
  // The blank survives a stop, so it can take the target's place in "result" before the target is
  // freed.
  delete_program();
  // Whoever still holds "result" keeps a texture that exists.
  if (result && result->value_current && result->value_current[0] == render_target) result->set(blank, 0);
  release(render_target);
}

void module_texture_selector::on_delete()
{
  if (result) {
    // Cleared before the textures go, so "result" does not point at freed memory.
    result->set(nullptr, 0);
    result->valid = false;
  }
  release(render_target);
  release(blank);
}

bool module_texture_selector::ResetSequence(zel_sequence& working, const zel_sequence& fallback,
                                            zel_module_param_sequence* sequence_param, zel_module_param_int* reset_param)
{
  // A missing parameter or value counts as idle.
  if (value(reset_param, -1) != 0) return false;
  working = fallback;
  if (sequence_param) sequence_param->set(fallback, 0);
  // Back to idle, so that one press resets once.
  if (reset_param) reset_param->set(-1, 0);
  // The caller marks its own curve's table stale on true; this function does not know which curve
  // it was given.
  return true;
}

// Reads the A and B levels for a position between two indexes one apart. At 2.25 between 2 and 3,
// the forward entry is 0.25 * 8192 = 2048 and the reversed one 0.75 * 8192 = 6144.
void module_texture_selector::CalculateMixLevels(float at, int low_index, int high_index)
{
  // Refreshed before at_index(), so the levels come from the current curves.
  a_curve.refresh();
  b_curve.refresh();
  for (zel_selector_curve* c : {&a_curve, &b_curve}) {
    c->reverse_setting = value(c->reverse, c->reverse_setting);
    if (c->reverse_setting == 0)
      c->table_index = table_index((at - (float)low_index) * 8192.0f);
    else if (c->reverse_setting == 1)
      c->table_index = table_index(((float)high_index - at) * 8192.0f);
  }
  a_level = a_curve.at_index();
  b_level = b_curve.at_index();
}

void module_texture_selector::apply_clear_color()
{
  if (!clear_color || !clear_color->value_current) return;
  const float* c = clear_color->value_current;
  bool differs = false;
  for (int j = 0; j < 4; j++)
    if (!(c[j] == applied_clear_color[j])) differs = true;
  // Saves an upload on each run where the colour stands still.
  if (!differs) return;
  for (int j = 0; j < 4; j++) {
    pixel[j] = color_byte(c[j]);
    applied_clear_color[j] = c[j];
  }
  // The same texture object gets the new colour, so inputs and outputs holding it need no update.
  if (blank) blank->upload_ram_bitmap_2d(&bitmap, true, true);
}

void module_texture_selector::apply_blend_size()
{
  // The value comes from state files: kept to the sizes the enum offers.
  int wanted = value(blend_size, applied_blend_size);
  if (wanted < 0) wanted = 0;
  if (wanted > 8) wanted = 8;
  // Rebuilding buffers is left to real changes; a value of 12, held to 8, does not rebuild again
  // on the next run.
  if (wanted == applied_blend_size) return;
  applied_blend_size = wanted;
  // Rebuilt in place: a component still holding the old "result" holds the same, valid texture.
  if (render_target) make_render_target();
  // The blank follows the size too, and make_blank() uploads its colour again.
  if (blank) make_blank();
}

void module_texture_selector::snap()
{
  const float x = index_value();
  const int n = last_index;
  wrap_mode = value(wrap, wrap_mode);
  if (wrap_mode == ZEL_SELECTOR_NONE_ZERO || wrap_mode == ZEL_SELECTOR_NONE_FREEZE) {
    const bool zero = wrap_mode == ZEL_SELECTOR_NONE_ZERO;
    // The two modes differ here only in the position they report, not in the input they choose.
    const double below = zero ? -1.0 : 0.0;
    if (!((double)x >= below)) {  // not a number counts as below
      position = zero ? -0.5f : 0.5f;
    } else {
      const double p = (double)x + 0.5;
      const double top = zero ? n + 1.5 : n + 0.5;
      position = (float)(p < top ? p : top);
    }
    // Rounds half up, then holds to the list: with last_index 2, an index of 1.5 gives 2, 7 gives
    // 2 and -3 gives 0.
    double nearest = std::floor((double)x + 0.5);
    if (!(nearest > 0.0)) nearest = 0.0;  // not a number too
    if (nearest > (double)n) nearest = (double)n;
    // -1 makes input() return null, which leads to the blank.
    snap_choice = n < 0 ? -1 : (int)nearest;
  } else if (wrap_mode == ZEL_SELECTOR_WRAP) {
    int chosen = -1;
    // Any other wrap value keeps the previous snap_choice.
    if (zel_selector_snap(x, n, wrap_mode, position, chosen)) snap_choice = chosen;
  }
  zel_texture* chosen = blank;
  const zel_module_param_texture* p = input(snap_choice);
  // A connected input without a usable texture also gives the blank here, whereas source() refuses
  // it.
  if (p && p->connected && p->valid && p->value_current && p->value_current[0]) chosen = p->value_current[0];
  // Hands on the input's own texture; nothing is drawn or copied.
  if (result) result->set(chosen, 0);
}

// Finds the texture to blend for input k. An input number of -1, the zero side of None_Zero, is
// null in input() and so gives the blank. False tells run() not to draw, and "result" keeps what
// it had.
bool module_texture_selector::source(int k, zel_texture** texture) const
{
  const zel_module_param_texture* p = input(k);
  if (!p || !p->connected) {
    *texture = blank;
    return blank != nullptr;
  }
  // A connected input counts only with a texture in a valid value.
  if (!p->valid || !p->value_current || !p->value_current[0]) return false;
  *texture = p->value_current[0];
  return true;
}

void module_texture_selector::draw(zel_texture* a, zel_texture* b)
{
  // The setup is done before the capture begins, while no drawing is under way.
  texture_set_linear_clamp(a);
  texture_set_linear_clamp(b);
  texture_set_linear_clamp(render_target);
  const float a_mix = unit_clamp(a_level);
  const float b_mix = unit_clamp(b_level);

  render_target->begin_capture_to_buffer();
  loading_done = true;
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  // The quad must replace the target's pixels, not mix with the last frame's.
  glDisable(GL_BLEND);
  active_texture(GL_TEXTURE0);
  a->bind();
  // Replaces the clamped edges set above for the two sources; the render target keeps its clamp.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  active_texture(GL_TEXTURE1);
  b->bind();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  use_program(program.linked ? program.program : 0, program.linked);
  if (glUniform1iARB && glUniform1fARB) {
    // Samplers take unit numbers, not texture names: A was bound on unit 0 and B on unit 1. The
    // program must be in use when uniforms are set.
    glUniform1iARB(a_tex_location, 0);
    glUniform1iARB(b_tex_location, 1);
    glUniform1fARB(a_mix_location, a_mix);
    glUniform1fARB(b_mix_location, b_mix);
  }
  glBegin(GL_QUADS);
  // Texture and vertex corners run the same way, (0, 0) at lower left, so the picture is not
  // flipped.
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
    // Back to fixed-function drawing, so later modules do not inherit this shader.
    use_program(0, true);
  }
  a->_bind();
  b->_bind();
  render_target->end_capture_to_buffer();
  render_target->valid = true;
  // Set on every draw, because an earlier snap, stop or empty list may have put another texture
  // there.
  if (result) result->set(render_target, 0);
}

void module_texture_selector::run()
{
  // Comes first, since a changed count clears inputs_current and the rest must not use the old
  // list.
  count_check();
  // Resets are handled before the check below, so a press works while the inputs are being
  // rebuilt.
  if (ResetSequence(main_curve.working, main_curve.default_sequence, main_curve.sequence, main_curve.reset))
    main_curve.table_stale = true;
  if (ResetSequence(a_curve.working, a_curve.default_sequence, a_curve.sequence, a_curve.reset))
    a_curve.table_stale = true;
  if (ResetSequence(b_curve.working, b_curve.default_sequence, b_curve.sequence, b_curve.reset))
    b_curve.table_stale = true;
  if (!inputs_current) return;

  // Made before the first step that can bind a texture; its destructor cleans up after the returns
  // below.
  texture_units_keeper units;
  apply_clear_color();
  apply_blend_size();

  blend_mode = value(blend_type, blend_mode);
  if (blend_mode == ZEL_TEXTURE_SELECTOR_SNAP) {
    snap();
    return;
  }
  if (blend_mode < 0) return;

  if (last_index < 0) {  // no inputs: nothing to blend
    if (result) result->set(blank, 0);
    return;
  }
  wrap_mode = value(wrap, wrap_mode);
  zel_selector_neighbours around;
  // A wrap outside 0 .. 2 returns false, and the previous position and neighbours are blended
  // again.
  if (zel_selector_around(index_value(), last_index, wrap_mode, around)) {
    position = around.position;
    low = around.lower;
    low_input = around.lower_input;
    // Wrap's last input blends into input 0, which is then the high index too.
    high = wrap_mode == ZEL_SELECTOR_WRAP ? around.upper_input : around.upper;
    high_input = around.upper_input;
  }
  CalculateMixLevels(position, low, high);

  if (blend_mode == ZEL_TEXTURE_SELECTOR_SEQUENCE) {
    main_curve.refresh();
    main_curve.reverse_setting = value(main_curve.reverse, main_curve.reverse_setting);
    if (main_curve.reverse_setting == 0)
      main_curve.table_index = table_index((position - (float)low) * 8192.0f);
    else if (main_curve.reverse_setting == 1)
      main_curve.table_index = table_index(((float)high - position) * 8192.0f);
    // Replaces the levels found above. The main curve's value becomes a position between 0 and 1:
    // a value of 0.25 reads A and B at entry 2048, about 0.75 and 0.25 with the default curves.
    CalculateMixLevels(main_curve.at_index(), 0, 1);
  }

  zel_texture* a = nullptr;
  zel_texture* b = nullptr;
  // If either side has no usable texture, the last result stands.
  if (!source(low_input, &a) || !source(high_input, &b)) return;
  // After stop() the target is null until start() makes it again, and draw() uses it without a
  // check.
  if (!render_target || !render_target->buffer_initialized) return;
  draw(a, b);
}
