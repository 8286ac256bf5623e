// The texture selector on a real GL context: its texts and parameters, the blends read back from
// its render target as floats, Snap handing on the input's own texture, the options, the render
// size, stop, start and deletion, and the GL state every run leaves behind.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl_module_test.h"
#include "module/zel_module_values.h"
#include "selectors_test_support.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_selector.h"

using namespace sel_test;
using zel_test::str;

namespace {

typedef std::array<float, 3> rgb;

// The spec text is kept in two pieces because the texture_x group is declared between them. A
// module that has not declared its parameters gives head + options, and later texts are head, the
// group, then options.
const std::string head = "index:float,inputs:enum?0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16&nc=1,";
const std::string options =
    "options:complex{wrap:enum?None_Zero|None_Freeze|Wrap,blend_type:enum?Snap|Linear|Sequence,blend_options:complex{"
    "blend_size:enum?8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024|2048x2048,A_crossfade:complex{A_sequence:"
    "sequence,A_reverse:enum?Off|On,A_reset_seq_to_default:enum?ok?nc=1},B_crossfade:complex{B_sequence:sequence,"
    "B_reverse:enum?Off|On,B_reset_seq_to_default:enum?ok?nc=1},clear_color:float4?default_controller=controller_col},"
    "sequence:sequence,reverse:enum?Off|On,reset_seq_to_default:enum?ok?nc=1}";

// The solid colours of the test's inputs 0, 1 and 2, as bytes.
const unsigned char colours[3][4] = {{200, 40, 0, 255}, {0, 100, 220, 255}, {60, 180, 120, 255}};

// Bytes are divided by 255, as GL reads normalised texels, so 200 is expected back as about 0.784.
rgb colour(int k) { return {colours[k][0] / 255.0f, colours[k][1] / 255.0f, colours[k][2] / 255.0f}; }
// The two weights need not add up to 1. The crossfade test expects 0.5 of one input plus 0.25 of
// the other.
rgb mix(float a, const rgb& x, float b, const rgb& y) { return {a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2]}; }
// Also what the blank texture contributes while clear_color has its default.
const rgb black = {0.0f, 0.0f, 0.0f};

// The state the run must leave as it found it: active unit, 2D enables and bindings of units 0, 1.
struct unit_state {
  GLint active = 0;
  GLboolean enabled[2] = {GL_FALSE, GL_FALSE};
  GLint bound[2] = {0, 0};
  bool operator==(const unit_state& o) const
  {
    return active == o.active && enabled[0] == o.enabled[0] && enabled[1] == o.enabled[1] && bound[0] == o.bound[0] &&
           bound[1] == o.bound[1];
  }
};

// The enable flag and the 2D binding belong to the active unit, so each unit has to be made active
// to be asked.
unit_state units_now()
{
  unit_state s;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
  for (int u = 0; u < 2; u++) {
    glActiveTexture(GL_TEXTURE0 + u);
    s.enabled[u] = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.bound[u]);
  }
  // Puts the active unit back, so that taking the snapshot does not itself change the state being
  // compared.
  glActiveTexture((GLenum)s.active);
  return s;
}

std::string describe(const unit_state& s)
{
  std::ostringstream o;
  // GLboolean is an unsigned char and would be streamed as a character, hence the casts to int.
  o << "active " << s.active << " enabled " << (int)s.enabled[0] << "," << (int)s.enabled[1] << " bound " << s.bound[0]
    << "," << s.bound[1];
  return o.str();
}

// Fixture around one selector. A test calls make(), sets parameters through s, calls frame() to
// run and check the GL state, and then looks at result() for the texture handed on or at shows()
// for what was drawn.
class texture_selector_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    // Filled polygons, as the output screen's activation sets them.
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    for (int k = 0; k < 3; k++) {
      bitmaps[k].bytes_per_pixel = 4;
      bitmaps[k].format = GL_RGBA;
      bitmaps[k].width = 2;
      bitmaps[k].height = 2;
      // The four channel bytes repeat over the 2 x 2 texels. With a solid texture the expected
      // colour does not depend on where or how the blend samples it.
      for (int i = 0; i < 16; i++) pixels[k][i] = colours[k][i % 4];
      // The bitmap points into the fixture's own pixel array, so both have to stay alive together
      // during the upload.
      bitmaps[k].data = pixels[k];
      bitmaps[k].valid = true;
      inputs[k].init_opengl_texture_2d();
      inputs[k].upload_ram_bitmap_2d(&bitmaps[k], false, false);
    }
    // Something on both units that the selector must leave alone.
    glGenTextures(2, bystanders);
    for (int u = 0; u < 2; u++) {
      glActiveTexture(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_2D, bystanders[u]);
    }
    glEnable(GL_TEXTURE_2D);  // unit 1 enabled, unit 0 not; unit 1 stays active
  }
  void TearDown() override
  {
    // The selector goes first, while the input textures it points to and the GL context still
    // exist. The base class is torn down last for the same reason.
    s.reset();
    for (zel_texture& t : inputs) t.unload();
    // Undoes what SetUp left on the units, unit 1's enable included, before the bystander textures
    // are deleted.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, bystanders);
    gl_module_test::TearDown();
  }

  // The selector with three inputs, each connected to its solid texture.
  void make(bool connect = true)
  {
    // A new selector starts with sixteen texture inputs while its inputs parameter says 3, so the
    // first frame has to redeclare once.
    s.reset(new selector(texture_sel));
    ts = static_cast<module_texture_selector*>(s->module);
    s->frame();  // trims to three inputs
    // ASSERT leaves make() but not the calling test. After a failure here the inputs stay
    // unconnected and the test goes on.
    ASSERT_EQ(s->redeclarations, 1);
    if (connect)
      for (int k = 0; k < 3; k++) s->connect_texture("texture_" + std::to_string(k), &inputs[k]);
  }

  // A run with every check of the state it leaves.
  void frame()
  {
    // Taken right before the run, so a difference afterwards can come from the run alone and not
    // from the test's own GL calls.
    const unit_state before = units_now();
    s->frame();
    // Read straight after the run, before the checks below make GL calls of their own that could
    // set or clear the error flag.
    const GLenum error = glGetError();
    EXPECT_EQ(error, (GLenum)GL_NO_ERROR) << std::hex << error;
    EXPECT_TRUE(mirror_holds());
    // The blend draws into the selector's own target, so the framebuffer that gs names must be
    // bound again afterwards.
    EXPECT_EQ(zel_gl_get_int(GL_FRAMEBUFFER_BINDING_EXT), (GLint)gs->framebuffer_handle);
    const unit_state after = units_now();
    EXPECT_TRUE(after == before) << describe(before) << " became " << describe(after);
  }

  // Tests compare this pointer itself: it is the render target after a blend, an input's own
  // texture after Snap, or the blank texture.
  zel_texture* result() { return s->result<ZEL_PARAM_TEXTURE>()->value_current[0]; }

  // The render target's texel at the centre (all texels agree for solid inputs), and its corner.
  std::array<float, 4> texel(bool corner = false)
  {
    // Reads the render target even when result() is some other texture. That lets tests see
    // whether old contents were left alone.
    const zel_texture* t = ts->render_target;
    const int w = (int)t->texture_info->size_x;
    const std::vector<float> f = zel_gl_read_texture_float(GL_TEXTURE_2D, t->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA);
    // Four floats per texel, rows of w texels. For w = 256 the centre starts at (128 * 256 + 128)
    // * 4 = 131584; the corner starts at 0.
    const size_t at = corner ? 0 : ((size_t)(w / 2) * w + w / 2) * 4;
    return {f[at], f[at + 1], f[at + 2], f[at + 3]};
  }

  ::testing::AssertionResult shows(const rgb& expected, float tolerance = 3e-3f)
  {
    // Looking at the corner as well as the centre catches a quad that does not cover the whole
    // target.
    for (bool corner : {false, true}) {
      const std::array<float, 4> t = texel(corner);
      // The comparison is written as a negated "within tolerance" so that a NaN texel fails.
      // Testing for "greater than tolerance" would let it pass.
      for (int c = 0; c < 3; c++)
        if (!(std::fabs(t[c] - expected[c]) <= tolerance))
          return ::testing::AssertionFailure() << "channel " << c << ": " << t[c] << " against " << expected[c];
      // Every expected colour is opaque, whatever the two weights add up to.
      if (!(std::fabs(t[3] - 1.0f) <= 1e-3f)) return ::testing::AssertionFailure() << "alpha " << t[3];
    }
    return ::testing::AssertionSuccess();
  }

  // A blend that paints the target a colour no input has, to see whether a later run draws.
  void paint_marker()
  {
    // Linear with None_Zero: at 2.5 the upper neighbour would be input 3, which does not exist and
    // counts as black. The target gets half of (60, 180, 120), about (0.118, 0.353, 0.235).
    s->set_int("blend_type", 1);
    s->set_int("wrap", 0);
    s->set_float("index", 2.5f);  // half input 2 on black
    frame();
    ASSERT_TRUE(shows(mix(0.5f, colour(2), 0.0f, black)));
  }

  // The selector is given pointers to these, so they must outlive it.
  zel_texture inputs[3];
  zel_bitmap bitmaps[3];
  unsigned char pixels[3][16];
  // Textures bound to units 0 and 1 in SetUp, so that a binding the selector fails to restore
  // shows up as a different name.
  GLuint bystanders[2] = {0, 0};
  std::unique_ptr<selector> s;
  // Points at the module inside s and does not own it, so it dangles once s is reset.
  module_texture_selector* ts = nullptr;
};

}  // namespace

TEST_F(texture_selector_gl, texts_parameters_and_first_values)
{
  zel_module* bare = zel_module_selectors_cm(texture_sel, nullptr);
  zel_module_info first;
  bare->module_info(&first);  // before declare_params: no group yet
  EXPECT_EQ(str(first.identifier), "selectors;texture_selector");
  EXPECT_EQ(str(first.component_class), "texture");
  EXPECT_EQ(first.output, 1);
  EXPECT_EQ(str(first.in_param_spec), head + options);
  EXPECT_EQ(str(first.out_param_spec), "result:texture");
  EXPECT_EQ(str(first.description),
            "[result] is equal to the\n[texture_x] chosen by [index]\n\nThe number of inputs is\ncontrolled by "
            "[inputs]\n\nA variety of blend options\nare available in [options]\n\n");
  // The module goes back through the plugin's own destroy function, with the same selector index
  // it was created with.
  zel_module_selectors_dm(bare, texture_sel);

  make(false);
  std::vector<std::string> expected = {"index", "inputs"};
  for (int k = 0; k < 3; k++) expected.push_back("texture_" + std::to_string(k));
  // Members of a nested group are listed after the plain members of the group around it. In the
  // text sequence stands behind blend_options, yet here it comes before blend_size, and
  // clear_color comes before A_sequence.
  for (const char* o : {"wrap", "blend_type", "sequence", "reverse", "reset_seq_to_default", "blend_size", "clear_color",
                        "A_sequence", "A_reverse", "A_reset_seq_to_default", "B_sequence", "B_reverse",
                        "B_reset_seq_to_default"})
    expected.push_back(o);
  EXPECT_EQ(s->input_names(), expected);
  EXPECT_EQ(str(s->info.in_param_spec),
            head + "texture_x:complex{texture_0:texture,texture_1:texture,texture_2:texture}," + options);

  // This selector has not run a frame, so it still has all sixteen texture inputs.
  selector fresh(texture_sel);
  std::string sixteen = "texture_x:complex{";
  for (int k = 0; k < 16; k++) sixteen += (k ? ",texture_" : "texture_") + std::to_string(k) + ":texture";
  EXPECT_EQ(str(fresh.info.in_param_spec), head + sixteen + "}," + options);
  std::vector<std::string> names = fresh.input_names();
  // Two leading parameters, sixteen textures and the thirteen option names listed above. Entry 2 +
  // 15 = 17 is therefore the last texture.
  ASSERT_EQ(names.size(), 2u + 16u + 13u);
  EXPECT_EQ(names[17], "texture_15");
  auto* f = static_cast<module_texture_selector*>(fresh.module);
  EXPECT_TRUE(f->loading_done);
  EXPECT_TRUE(f->inputs_current);
  EXPECT_EQ(f->last_index, 15);
  EXPECT_EQ(fresh.in_as<ZEL_PARAM_TEXTURE>("texture_9")->value_current[0], f->blank);
  // Three are asked for while sixteen are declared. This gap is what the first run closes by
  // redeclaring.
  EXPECT_EQ(fresh.in_as<ZEL_PARAM_INT>("inputs")->value_current[0], 3);
  // Positions in the enum lists: wrap 2 is Wrap, blend_type 1 is Linear and blend_size 5 is
  // 256x256.
  EXPECT_EQ(fresh.in_as<ZEL_PARAM_INT>("wrap")->value_current[0], 2);
  EXPECT_EQ(fresh.in_as<ZEL_PARAM_INT>("blend_type")->value_current[0], 1);
  EXPECT_EQ(fresh.in_as<ZEL_PARAM_INT>("blend_size")->value_current[0], 5);
  for (const char* n : {"reverse", "A_reverse", "B_reverse"}) EXPECT_EQ(fresh.in_as<ZEL_PARAM_INT>(n)->value_current[0], 0);
  // -1 means that no reset is asked for. The single choice, "ok", has the value 0.
  for (const char* n : {"reset_seq_to_default", "A_reset_seq_to_default", "B_reset_seq_to_default"})
    EXPECT_EQ(fresh.in_as<ZEL_PARAM_INT>(n)->value_current[0], -1);
  const float* clear = fresh.in_as<ZEL_PARAM_FLOAT4>("clear_color")->value_current;
  // The alpha of 255 lies far above 1 and is clamped, so the blank texel below still has an alpha
  // byte of 255.
  EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 255.0f}));
  struct curve_row {
    const char* name;
    float first, second;
  } curves[] = {{"sequence", 0.0f, 1.0f}, {"A_sequence", 1.0f, 0.0f}, {"B_sequence", 0.0f, 1.0f}};
  // A falls from 1 to 0 while B rises from 0 to 1, both in a straight line. At a fraction of 0.25
  // the weights are thus 0.75 and 0.25, the numbers used by most blends in these tests.
  for (const curve_row& c : curves) {
    const zel_sequence& q = fresh.in_as<ZEL_PARAM_SEQUENCE>(c.name)->value_current[0];
    // Stops the test before the two elements are read if the curve does not have them.
    ASSERT_EQ(q.items.used, 2u) << c.name;
    EXPECT_EQ(q.items.elements[0].value, c.first) << c.name;
    EXPECT_EQ(q.items.elements[0].delay, 1.0f);
    EXPECT_EQ(q.items.elements[0].interpolation, 1);
    EXPECT_EQ(q.items.elements[1].value, c.second);
    EXPECT_EQ(q.items.elements[1].delay, 0.5f);
    EXPECT_EQ(q.items.elements[1].interpolation, 0);
  }
  // The output is the render target: 256 x 256 half floats; the blank texture is one pixel.
  EXPECT_EQ(fresh.result<ZEL_PARAM_TEXTURE>()->value_current[0], f->render_target);
  ASSERT_NE(f->render_target, nullptr);
  const GLuint target = f->render_target->texture_info->gl_name;
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, target, GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 256);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, target, GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
            GL_RGBA16F_ARB);
  // Exactly four bytes come back, which also proves that the texture is a single texel.
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, f->blank->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA),
            (std::vector<unsigned char>{0, 0, 0, 255}));
  EXPECT_TRUE(f->program.linked);
  // GL gives -1 for a uniform the linked program does not use, so this shows that both samplers
  // and both weights reach the shader.
  for (GLint location : {f->a_tex_location, f->b_tex_location, f->a_mix_location, f->b_mix_location})
    EXPECT_GE(location, 0);
}

TEST_F(texture_selector_gl, linear_blends_the_two_inputs_around_the_index)
{
  // Wrap 2 goes round: 2.5 lies between inputs 2 and 0, and so does -0.5. Wrap 1 stops at the
  // ends, so 5.0 shows input 2 and -3.0 input 0. Wrap 0 puts black beyond the ends. A whole index
  // shows its input alone.
  struct row {
    int wrap;
    float index;
    rgb expected;
  } rows[] = {
      {2, 0.25f, mix(0.75f, colour(0), 0.25f, colour(1))}, {2, 2.5f, mix(0.5f, colour(2), 0.5f, colour(0))},
      {2, -0.5f, mix(0.5f, colour(2), 0.5f, colour(0))},  {1, 5.0f, colour(2)},
      {0, 2.5f, mix(0.5f, colour(2), 0.5f, black)},       {0, -0.5f, mix(0.5f, colour(0), 0.5f, black)},
      {1, -3.0f, colour(0)},                               {2, 1.0f, colour(1)},
  };
  make();
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "wrap " << r.wrap << " index " << r.index);
    s->set_int("wrap", r.wrap);
    s->set_float("index", r.index);
    frame();
    EXPECT_EQ(result(), ts->render_target);
    EXPECT_TRUE(shows(r.expected));
  }
}

TEST_F(texture_selector_gl, sequence_mode_follows_the_position_curve)
{
  make();
  zel_sequence ease;  // 0 to 1 as 0.5 (1 - cos(pi t)) over the first second
  ease.items.elements[0].value = 0.0f;
  ease.items.elements[0].delay = 1.0f;
  ease.items.elements[0].interpolation = ZEL_SEQUENCE_COSINE;
  s->set_sequence(ease, "sequence");
  s->set_int("blend_type", 2);
  const std::vector<float> fractions = {0.05f, 0.2f, 0.35f, 0.5f, 0.7f, 0.93f};
  std::string input;
  for (float f : fractions) input += std::to_string(f) + "\n";
  // The expected weights come from a Python model, one line per fraction: first the weight of the
  // lower input, then that of the upper.
  const std::vector<std::string> lines = zel_test::python_model(ZEL_TEST_SOURCE_DIR "/texture_blend_model.py", input);
  // Must hold before the loop indexes the lines by fraction.
  ASSERT_EQ(lines.size(), fractions.size());
  for (size_t i = 0; i < fractions.size(); i++) {
    SCOPED_TRACE(fractions[i]);
    const std::vector<std::string> w = zel_test::split(lines[i]);
    s->set_float("index", 1.0f + fractions[i]);  // between inputs 1 and 2
    frame();
    EXPECT_TRUE(shows(mix(std::stof(w[0]), colour(1), std::stof(w[1]), colour(2))));
  }
  // The curve eases: a quarter of the way gives less than a quarter of the high input.
  s->set_float("index", 1.25f);
  // At 0.25 the curve gives 0.5 (1 - cos 45°) = 0.146, so red is 0.146 of input 2's. A straight
  // blend would give 0.25 and fail the bound of 0.2.
  frame();
  EXPECT_LT(texel()[0], 0.2f * colour(2)[0]);  // input 1 has no red
  // Reversed, the main curve is read from the high side.
  s->set_int("reverse", 1);
  frame();
  // Reversed, the fraction 0.25 is read at 1 - 0.25 = 0.75, where the curve gives 0.5 (1 - cos
  // 135°) = 0.8535534.
  EXPECT_TRUE(shows(mix(1.0f - 0.8535534f, colour(1), 0.8535534f, colour(2)), 4e-3f));
}

TEST_F(texture_selector_gl, snap_hands_on_the_inputs_own_texture)
{
  // The index goes to the nearest input, halves upwards: 1.49 gives 1, 1.5 gives 2 and 0.5 gives
  // 1. With Wrap, 2.6 becomes 3 and comes round to 0. The other two modes both stop at the first
  // and last input.
  struct row {
    int wrap;
    float index;
    int input;
  } rows[] = {{2, 1.49f, 1}, {2, 1.5f, 2}, {0, 7.0f, 2}, {0, -5.0f, 0}, {1, -5.0f, 0}, {1, 0.5f, 1}, {2, 2.6f, 0}};
  make();
  // The marker is in the target before Snap is switched on. Finding it there after all the rows
  // proves that Snap neither draws nor rebuilds the target.
  paint_marker();
  const GLuint target = ts->render_target->texture_info->gl_name;
  s->set_int("blend_type", 0);
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "wrap " << r.wrap << " index " << r.index);
    s->set_int("wrap", r.wrap);
    s->set_float("index", r.index);
    frame();
    EXPECT_EQ(result(), &inputs[r.input]);
  }
  EXPECT_EQ(ts->render_target->texture_info->gl_name, target);
  EXPECT_TRUE(shows(mix(0.5f, colour(2), 0.0f, black)));  // untouched

  // A wrap outside the three keeps the last choice.
  s->set_int("wrap", 7);
  // Index 1.0 would pick input 1 under each of the three known modes, so input 0 can only be left
  // over from the last row.
  s->set_float("index", 1.0f);
  frame();
  EXPECT_EQ(result(), &inputs[0]);
  // The blank texture for an input that is not connected, not valid, or holds no texture.
  s->set_int("wrap", 2);
  // The index is still 1.0, so input 1 is the one chosen while its connection goes through the
  // three states.
  s->in_as<ZEL_PARAM_TEXTURE>("texture_1")->connected = false;
  frame();
  EXPECT_EQ(result(), ts->blank);
  s->connect_texture("texture_1", &inputs[1], false);
  frame();
  EXPECT_EQ(result(), ts->blank);
  s->connect_texture("texture_1", nullptr);
  frame();
  EXPECT_EQ(result(), ts->blank);
  s->connect_texture("texture_1", &inputs[1]);
  frame();
  EXPECT_EQ(result(), &inputs[1]);
  // A NaN index must not lead outside the list; under each wrap it selects input 0.
  s->set_float("index", std::numeric_limits<float>::quiet_NaN());
  for (int wrap : {0, 1, 2}) {
    s->set_int("wrap", wrap);
    frame();
    EXPECT_EQ(result(), &inputs[0]) << wrap;
  }
}

TEST_F(texture_selector_gl, an_unconnected_input_shows_the_clear_colour_from_that_frame)
{
  make();
  s->in_as<ZEL_PARAM_TEXTURE>("texture_1")->connected = false;
  s->set_float("index", 0.5f);
  frame();
  // An input without a connection still takes part in the blend through the blank texture, here
  // with its default black.
  EXPECT_TRUE(shows(mix(0.5f, colour(0), 0.5f, black)));
  s->set_floats("clear_color", {1.0f, 0.0f, 0.0f, 1.0f});
  // One frame is enough: the blank texture takes the new colour before the blend samples it.
  frame();
  EXPECT_TRUE(shows(mix(0.5f, colour(0), 0.5f, {1.0f, 0.0f, 0.0f})));
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, ts->blank->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA),
            (std::vector<unsigned char>{255, 0, 0, 255}));
  // Bytes are clamped; not a number gives 0.
  s->set_floats("clear_color", {-3.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 1e30f});
  frame();
  // 0.5 * 255 is 127.5, and the byte is cut to 127, not rounded to 128. -3 is held at 0 and 1e30
  // at 255.
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, ts->blank->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA),
            (std::vector<unsigned char>{0, 127, 0, 255}));
}

TEST_F(texture_selector_gl, crossfade_curves_reset_and_reverse)
{
  make();
  zel_sequence flat;  // A holds 0.5 whatever the fraction
  flat.items.elements[0].value = 0.5f;
  flat.items.elements[1].value = 0.5f;
  s->set_sequence(flat, "A_sequence");
  s->set_float("index", 0.25f);
  frame();
  // The two weights are independent and are not scaled to add up to 1: A gives its flat 0.5 and B
  // still gives 0.25.
  EXPECT_TRUE(shows(mix(0.5f, colour(0), 0.25f, colour(1))));

  // Choosing "ok" restores the curve, sets the parameter back to -1 and draws with the restored
  // curve, all within this one frame.
  s->set_int("A_reset_seq_to_default", 0);
  frame();
  EXPECT_EQ(s->in_as<ZEL_PARAM_INT>("A_reset_seq_to_default")->value_current[0], -1);
  const zel_sequence& back = s->in_as<ZEL_PARAM_SEQUENCE>("A_sequence")->value_current[0];
  EXPECT_EQ(back.items.elements[0].value, 1.0f);
  EXPECT_EQ(back.items.elements[0].interpolation, 1);
  EXPECT_EQ(back.items.elements[1].value, 0.0f);
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.25f, colour(1))));

  // Reversed, input 0's weight rises with the fraction.
  s->set_int("A_reverse", 1);
  frame();
  EXPECT_TRUE(shows(mix(0.25f, colour(0), 0.25f, colour(1))));
  // Reversed, A is read at one minus the fraction. Index 0.25 read it at 0.75 and got 0.25; index
  // 0.75 reads it at 0.25 and gets 0.75. B is not reversed and gives 0.75 as well.
  s->set_float("index", 0.75f);
  frame();
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.75f, colour(1))));
  // The reset also works while the inputs are being rebuilt.
  s->set_int("inputs", 2);
  s->set_int("reset_seq_to_default", 0);
  // Running the module directly stops before the redeclaration that frame() would go on to, so the
  // state in between can be seen. The redeclare() below then completes the change.
  s->module->run();
  EXPECT_FALSE(ts->inputs_current);
  EXPECT_EQ(s->in_as<ZEL_PARAM_INT>("reset_seq_to_default")->value_current[0], -1);
  s->redeclare();
}

TEST_F(texture_selector_gl, blend_size_rebuilds_the_same_textures_and_is_clamped)
{
  make();
  zel_texture* target = ts->render_target;
  zel_texture* blank = ts->blank;
  s->set_float("index", 0.25f);
  // Each step doubles the size from 8, so 7 is 8 * 128 = 1024.
  s->set_int("blend_size", 7);
  frame();
  // The texture objects stay the same and only their contents are rebuilt, so pointers already
  // handed on remain valid.
  EXPECT_EQ(result(), target);
  EXPECT_EQ(ts->render_target, target);
  EXPECT_EQ(ts->blank, blank);
  EXPECT_EQ(target->texture_info->size_x, 1024.0f);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, target->texture_info->gl_name, GL_TEXTURE_2D, GL_TEXTURE_WIDTH),
            1024);
  // The draw needs a viewport as large as the target, so finding 64 x 64 here shows that the
  // earlier one was put back.
  EXPECT_EQ(zel_gl_get_floats(GL_VIEWPORT, 4), (std::vector<GLfloat>{0, 0, 64, 64}));
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.25f, colour(1))));
  EXPECT_EQ(zel_gl_read_texture(GL_TEXTURE_2D, blank->texture_info->gl_name, GL_TEXTURE_2D, GL_RGBA),
            (std::vector<unsigned char>{0, 0, 0, 255}));
  // Values below 0 count as 0 and values above 8 as 8. The smallest int is written as -2147483647
  // - 1 because 2147483648 does not fit an int literal.
  struct row {
    int value, size;
  } rows[] = {{-1, 8}, {9, 2048}, {1000, 2048}, {-2147483647 - 1, 8}, {0, 8}, {3, 64}};
  for (const row& r : rows) {
    s->set_int("blend_size", r.value);
    frame();
    EXPECT_EQ(target->texture_info->size_x, (float)r.size) << r.value;
    EXPECT_EQ(result(), target);
  }
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.25f, colour(1))));
  // Asked directly, without a run: the largest int must be clamped before it is turned into a
  // size.
  EXPECT_EQ(module_texture_selector::render_size(2147483647), 2048);
}

TEST_F(texture_selector_gl, inputs_without_a_texture_are_never_drawn)
{
  make();
  paint_marker();
  s->set_float("index", 0.5f);
  s->set_int("wrap", 2);
  s->connect_texture("texture_1", &inputs[1], false);  // a connection whose source has no value
  frame();
  // Index 0.5 needs inputs 0 and 1. Input 1 is connected but has nothing to show, so the draw is
  // skipped and the marker stays. An input with no connection at all would be blended as blank
  // instead.
  EXPECT_TRUE(shows(mix(0.5f, colour(2), 0.0f, black)));
  s->connect_texture("texture_1", nullptr);  // a valid value without a texture
  frame();
  EXPECT_TRUE(shows(mix(0.5f, colour(2), 0.0f, black)));
  EXPECT_EQ(result(), ts->render_target);
  // Not-a-number indices choose inside the list and draw.
  s->connect_texture("texture_1", &inputs[1]);
  s->set_float("index", std::numeric_limits<float>::quiet_NaN());
  // Every pair of wrap and mode goes through the state checks in frame(). The colour is compared
  // once, after the last pair.
  for (int wrap : {0, 1, 2}) {
    s->set_int("wrap", wrap);
    for (int mode : {1, 2}) {
      s->set_int("blend_type", mode);
      frame();
    }
  }
  EXPECT_TRUE(shows(colour(0)));
  // Negative modes end the frame; any mode above Sequence blends linearly.
  s->set_float("index", 1.0f);
  s->set_int("blend_type", -1);
  frame();
  // Index 1.0 would have drawn input 1, so input 0's colour shows that the target was left as it
  // was.
  EXPECT_TRUE(shows(colour(0)));
  s->set_int("blend_type", 3);
  frame();
  EXPECT_TRUE(shows(colour(1)));
}

TEST_F(texture_selector_gl, no_inputs_give_the_blank_texture)
{
  make();
  s->set_int("inputs", 0);
  frame();
  // One redeclaration came from make() and one from the new count.
  EXPECT_EQ(s->redeclarations, 2);
  for (int mode : {0, 1, 2}) {
    s->set_int("blend_type", mode);
    frame();
    EXPECT_EQ(result(), ts->blank) << mode;
  }
  s->set_int("inputs", -7);
  frame();
  // A negative count is treated as none, and the last index is the count minus one.
  EXPECT_EQ(ts->last_index, -1);
}

TEST_F(texture_selector_gl, stop_start_and_delete)
{
  make();
  // The names are noted before stop(), which clears the program object, so that GL can still be
  // asked about them.
  const GLuint old_program = ts->program.program;
  const GLuint old_vertex = ts->program.vertex_shader;
  const GLuint old_fragment = ts->program.fragment_shader;
  ts->stop();
  // GL keeps a deleted program while it is in use, and a deleted shader while it is attached.
  // These checks therefore also show that nothing holds on to them.
  EXPECT_FALSE(glIsProgram(old_program));
  EXPECT_FALSE(glIsShader(old_vertex));
  EXPECT_FALSE(glIsShader(old_fragment));
  EXPECT_FALSE(ts->program.linked);
  EXPECT_EQ(ts->render_target, nullptr);
  EXPECT_EQ(result(), ts->blank);  // nobody holds a texture that is gone
  s->set_float("index", 0.25f);
  frame();  // no render target: nothing drawn
  EXPECT_EQ(result(), ts->blank);
  ts->start();
  ASSERT_NE(ts->render_target, nullptr);
  EXPECT_TRUE(ts->program.linked);
  frame();
  EXPECT_EQ(result(), ts->render_target);
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.25f, colour(1))));
  EXPECT_EQ(ts->render_target->texture_info->size_x, 256.0f);
  // A size applied before the stop is kept by start.
  s->set_int("blend_size", 4);
  // Applies size 4, 8 * 16 = 128, before the stop. No frame follows the start, so start() itself
  // must build the target at that size.
  frame();
  ts->stop();
  ts->start();
  EXPECT_EQ(ts->render_target->texture_info->size_x, 128.0f);
  // Stop, then delete (the fixture's selector runs on_delete and the destroy function).
  ts->stop();
  // Deleting a selector that is already stopped must not release its objects a second time.
  // TearDown then finds s empty.
  s.reset();
}

TEST_F(texture_selector_gl, redeclarations_do_not_grow_gl_objects)
{
  make();
  std::vector<GLuint> programs, shaders;
  // Each count differs from the one before, starting from 3, so every frame here redeclares. The
  // names are noted before each change.
  for (int count : {4, 2, 5, 3}) {
    programs.push_back(ts->program.program);
    shaders.push_back(ts->program.vertex_shader);
    shaders.push_back(ts->program.fragment_shader);
    s->set_int("inputs", count);
    frame();
  }
  for (int i = 0; i < 3; i++) {
    ts->start();  // relinks too
    programs.push_back(ts->program.program);
  }
  const GLuint now = ts->program.program;
  // A freed name may be handed out again by GL, so an old name equal to the current one is
  // allowed. Any other must be gone.
  for (GLuint p : programs)
    EXPECT_TRUE(p == now || !glIsProgram(p)) << p;
  for (GLuint sh : shaders)
    EXPECT_TRUE(sh == ts->program.vertex_shader || sh == ts->program.fragment_shader || !glIsShader(sh)) << sh;
  // The list has to be emptied at each relink, or it would grow by four every time.
  EXPECT_EQ(ts->program.uniform_list.size(), 4u);
  s->connect_texture("texture_0", &inputs[0]);
  s->connect_texture("texture_1", &inputs[1]);
  s->set_float("index", 0.25f);
  frame();
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.25f, colour(1))));
}

TEST_F(texture_selector_gl, draws_from_the_first_run_when_all_sixteen_are_wanted)
{
  // Built without make(), whose first frame would trim the inputs to three. Sixteen are already
  // declared, so nothing is rebuilt and the very first run can draw.
  s.reset(new selector(texture_sel));
  ts = static_cast<module_texture_selector*>(s->module);
  EXPECT_EQ(result(), ts->render_target);  // empty until drawn
  s->set_int("inputs", 16);
  s->connect_texture("texture_14", &inputs[0]);
  s->connect_texture("texture_15", &inputs[1]);
  s->set_float("index", 14.25f);
  frame();
  EXPECT_EQ(s->redeclarations, 0);
  EXPECT_TRUE(shows(mix(0.75f, colour(0), 0.25f, colour(1))));
  // Wrap is the default, so the upper neighbour of input 15 is input 0, which has no connection
  // here.
  s->set_float("index", 15.5f);  // the last input blends into the first (blank)
  frame();
  EXPECT_TRUE(shows(mix(0.5f, colour(1), 0.5f, black)));
}

TEST_F(texture_selector_gl, connections_survive_a_new_count)
{
  make();
  s->set_int("inputs", 5);
  frame();
  EXPECT_EQ(s->redeclarations, 2);
  // The two added inputs start on the blank texture, while inputs 0 to 2 keep the connections made
  // before the change.
  EXPECT_EQ(s->in_as<ZEL_PARAM_TEXTURE>("texture_4")->value_current[0], ts->blank);
  s->set_float("index", 3.5f);  // between input 3 (blank) and 4 (blank): black
  frame();
  EXPECT_TRUE(shows(black));
  s->set_float("index", 1.5f);
  frame();
  EXPECT_TRUE(shows(mix(0.5f, colour(1), 0.5f, colour(2))));
}
