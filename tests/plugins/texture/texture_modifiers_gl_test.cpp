// translate, scale, rotate, tex_parameters and the dummy on a real GL context: the texture matrix
// their chains build, what they leave of the input texture, and the sampling settings read back.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gl_module_test.h"
#include "zel_builtin_modules.h"
#include "zel_module_test_support.h"
#include "zel_texture_modifiers.h"

namespace {

// Runs the texture modules by hand: a test sets inputs, calls run and looks at the output
// parameter or at the state of the GL texture. source_texture plays the part of the loader that
// feeds them. For the transforms, texture_matrix applies an output's transform to an identity
// matrix, and the result is compared with the matrix that gl_reference gets from plain GL calls.
// Modules in a chain are run from the source onwards, because each takes the texture that the one
// before has published. For tex_parameters the settings are read back from the GL texture itself.
enum { translate_slot = 9, scale_slot = 10, rotate_slot = 11, parameter_slot = 12, dummy_slot = 18 };

typedef zel_test::driven_module driven;

// The module comes with its parameters already declared. The tests that pass false as a fourth
// argument to driven call declare_params themselves.
std::unique_ptr<driven> make(uint64_t slot)
{
  return std::unique_ptr<driven>(new driven(zel_module_texture_cm, zel_module_texture_dm, slot));
}

// A texture as a loader makes it: its own 2D (or cube-map) GL texture and the neutral transform.
struct source_texture {
  zel_texture texture;
  // Needs a current GL context, so it can be made only inside a test body of the fixture.
  explicit source_texture(GLenum target = GL_TEXTURE_2D)
  {
    // Two by two RGBA pixels: red, green, blue and white.
    const unsigned char pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    if (target == GL_TEXTURE_CUBE_MAP) {
      texture.init_opengl_texture_cubemap();
      // One row of six RGBA pixels, one for each face of the cube, 24 bytes in all. The contents
      // do not matter, as only the sampling settings of the cube map are tested.
      unsigned char strip[6 * 4] = {};
      texture.upload_ram_bitmap_cube(strip, 6, 1, false, 4, GL_RGBA, false);
    } else {
      texture.init_opengl_texture_2d();
      // The cast drops const to fit the parameter's type.
      texture.upload_ram_bitmap_2d((void*)pixels, 2, 2, false, 4, GL_RGBA, false);
    }
  }
};

// The texture matrix that drawing with texture sets up: its transform applied to an identity.
matrix16 texture_matrix(zel_texture* texture)
{
  glMatrixMode(GL_TEXTURE);
  // The caller's texture matrix is kept on the stack, and the result has to be read before the pop
  // throws it away.
  glPushMatrix();
  glLoadIdentity();
  texture->transform_obj->transform();
  matrix16 m = gl_matrix(GL_TEXTURE_MATRIX);
  glPopMatrix();
  // The matrix mode is left at GL_MODELVIEW, whatever it was before the call.
  glMatrixMode(GL_MODELVIEW);
  return m;
}

zel_texture* output_texture(driven& m, const char* name)
{
  // Gives null for a parameter that does not exist as well as for one that is not valid. valid is
  // asked first, because value_current can be null while nothing has been published.
  auto* out = m.output_param<ZEL_PARAM_TEXTURE>(name);
  return out && out->valid ? out->value_current[0] : nullptr;
}

class texture_modifiers_gl : public gl_module_test {};

// The type is kept as a bare number, so a row fails if a parameter changes its type and also if a
// type changes its number.
struct declared {
  const char* name;
  int type;
};

TEST_F(texture_modifiers_gl, every_module_declares_its_parameters_in_order)
{
  // loaded is the value of loading_done straight after declare_params. It is false for the slots
  // with a file name input, which still have to try a load, and true for the others, which have
  // nothing to wait for.
  struct row {
    uint64_t slot;
    std::vector<declared> in, out;
    bool loaded;
  } rows[] = {
      {0, {{"filename", 17}, {"reload", 0}}, {{"bitmap", 10}, {"texture", 5}}, false},
      {1, {{"filename", 17}, {"reload", 0}}, {{"bitmap", 10}, {"texture", 5}}, false},
      {2, {{"filename", 17}}, {{"bitmap", 10}, {"texture", 5}}, false},
      {5, {{"filename_rgb", 17}, {"filename_alpha", 17}}, {{"bitmap", 10}, {"texture", 5}}, false},
      {6, {{"bitmap", 10}, {"mipmaps", 0}}, {{"texture", 5}}, true},
      {7, {{"filename", 17}, {"reload", 0}}, {{"bitmap", 10}, {"texture", 5}}, false},
      {9, {{"texture_in", 5}, {"translation_vector", 2}}, {{"texture_translate_out", 5}}, true},
      {10, {{"texture_in", 5}, {"scale_vector", 2}}, {{"texture_scale_out", 5}}, true},
      {11, {{"texture_in", 5}, {"rotation_axis", 2}, {"rotation_angle", 6}}, {{"texture_rotate_out", 5}}, true},
      {12,
       {{"texture_in", 5},
        {"wrap_s", 0},
        {"wrap_t", 0},
        {"min_filter", 0},
        {"mag_filter", 0},
        {"anisotropic_filtering", 0},
        {"border_color", 7}},
       {{"texture_rotate_out", 5}},
       true},
      {18, {{"texture_in", 5}}, {{"texture_out", 5}}, true},
  };
  for (const row& r : rows) {
    // The false keeps the helper from declaring the parameters, so the call below is the one that
    // fills the two lists.
    driven m(zel_module_texture_cm, zel_module_texture_dm, r.slot, false);
    m.module->declare_params(m.in, m.out);
    EXPECT_EQ(m.module->loading_done, r.loaded) << r.slot;
    // The sizes have to agree before the loops below index both lists with the same i.
    ASSERT_EQ(m.in.params.size(), r.in.size()) << r.slot;
    ASSERT_EQ(m.out.params.size(), r.out.size()) << r.slot;
    for (size_t i = 0; i < r.in.size(); ++i) {
      EXPECT_EQ(zel_test::str(m.in.params[i]->name), r.in[i].name) << r.slot;
      EXPECT_EQ(m.in.params[i]->type, r.in[i].type) << r.in[i].name;
      EXPECT_FALSE(m.in.params[i]->required);
      EXPECT_FALSE(m.in.params[i]->critical);
    }
    for (size_t i = 0; i < r.out.size(); ++i) {
      EXPECT_EQ(zel_test::str(m.out.params[i]->name), r.out[i].name) << r.slot;
      EXPECT_EQ(m.out.params[i]->type, r.out[i].type) << r.out[i].name;
    }
  }
  // Defaults that declare_params writes.
  driven rotate(zel_module_texture_cm, zel_module_texture_dm, rotate_slot);
  auto* axis = rotate.input<ZEL_PARAM_FLOAT3>("rotation_axis");
  EXPECT_TRUE(axis->valid);
  // Index 2 is z: the default axis turns the picture in its own plane, so setting the angle alone
  // is enough.
  EXPECT_EQ(axis->value_current[2], 1.0f);
  driven scale(zel_module_texture_cm, zel_module_texture_dm, scale_slot);
  EXPECT_EQ(scale.input<ZEL_PARAM_FLOAT3>("scale_vector")->value_current[0], 1.0f);
  driven png(zel_module_texture_cm, zel_module_texture_dm, 1, false);
  png.module->declare_params(png.in, png.out);
  EXPECT_TRUE(png.input<ZEL_PARAM_RESOURCE>("filename")->valid);
  // The name is valid but empty, so a loader cannot use valid to learn whether it has a file to
  // load.
  EXPECT_EQ(png.input<ZEL_PARAM_RESOURCE>("filename")->value_current[0].size(), 0u);
  EXPECT_EQ(png.input<ZEL_PARAM_INT>("reload")->value_current, nullptr) << "no default: reads 0";
  EXPECT_TRUE(png.output_param<ZEL_PARAM_BITMAP>("bitmap")->valid);
  // Two levels of valid: the bitmap parameter can be read from the start, but its record holds no
  // picture yet. The texture parameter itself stays invalid until there is a texture.
  EXPECT_FALSE(png.output_param<ZEL_PARAM_BITMAP>("bitmap")->value_current[0].valid);
  EXPECT_FALSE(png.output_param<ZEL_PARAM_TEXTURE>("texture")->valid);
  driven upload(zel_module_texture_cm, zel_module_texture_dm, 6, false);
  upload.module->declare_params(upload.in, upload.out);
  auto* mipmaps = upload.input<ZEL_PARAM_INT>("mipmaps");
  ASSERT_NE(mipmaps->value_current, nullptr);
  // Option 0 stands for yes, so a zero here switches mipmaps on.
  EXPECT_EQ(mipmaps->value_current[0], 0) << "yes";
  EXPECT_TRUE(mipmaps->valid);
  EXPECT_TRUE(mipmaps->locally_set);
}

TEST_F(texture_modifiers_gl, each_transform_adds_its_operation_to_the_texture_matrix)
{
  // The angle counts in full turns: 0.25 times 360 gives the 90 degrees of the reference. The
  // references are made by real GL calls, so the table has to be built while the context is
  // current.
  struct row {
    uint64_t slot;
    const char* out;
    const char* input;
    std::vector<float> value;
    matrix16 expected;
  } rows[] = {
      {translate_slot, "texture_translate_out", "translation_vector", {0.5f, 0.0f, 0.0f},
       gl_reference([] { glTranslatef(0.5f, 0.0f, 0.0f); })},
      {scale_slot, "texture_scale_out", "scale_vector", {2.0f, 3.0f, 1.0f},
       gl_reference([] { glScalef(2.0f, 3.0f, 1.0f); })},
      {rotate_slot, "texture_rotate_out", "rotation_angle", {0.25f},
       gl_reference([] { glRotatef(90.0f, 0.0f, 0.0f, 1.0f); })},
  };
  for (const row& r : rows) {
    source_texture source;
    auto m = make(r.slot);
    EXPECT_TRUE(m->module->loading_done);
    m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
    m->set_float(r.input, r.value);
    m->module->run();
    zel_texture* out = output_texture(*m, r.out);
    ASSERT_NE(out, nullptr) << r.out;
    // The output is an object of its own with its own transform, but it names the same GL texture
    // as the input. No pixels are copied, and deleting one must not delete the GL texture under
    // the other.
    EXPECT_NE(out, &source.texture);
    EXPECT_TRUE(out->valid);
    EXPECT_EQ(out->texture_info->gl_name, source.texture.texture_info->gl_name);
    EXPECT_EQ(out->texture_info->gl_target, (GLuint)GL_TEXTURE_2D);
    EXPECT_EQ(out->texture_info->size_x, 2.0f);
    EXPECT_TRUE(matrices_near(texture_matrix(out), r.expected)) << r.out;
    // Other modules may read the same source, so the operation may be added to the output only.
    EXPECT_TRUE(matrices_near(texture_matrix(&source.texture), identity16())) << "the input is unchanged";
  }
}

// Leaves the vectors and the angle as declare_params set them. No movement, a scale of 1 and no
// rotation must each give the identity matrix.
TEST_F(texture_modifiers_gl, the_defaults_change_nothing)
{
  for (uint64_t slot : {(uint64_t)translate_slot, (uint64_t)scale_slot, (uint64_t)rotate_slot}) {
    source_texture source;
    auto m = make(slot);
    m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
    m->module->run();
    ASSERT_EQ(m->out.params.size(), 1u);
    // Each of these slots has a single output with a name of its own, so it is taken by index.
    zel_texture* out = static_cast<zel_module_param_texture*>(m->out.params[0])->value_current[0];
    EXPECT_TRUE(matrices_near(texture_matrix(out), identity16())) << slot;
  }
}

TEST_F(texture_modifiers_gl, a_scale_after_a_translate_applies_the_translate_first)
{
  source_texture source;
  auto translate = make(translate_slot);
  auto scale = make(scale_slot);
  translate->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
  translate->set_float("translation_vector", {0.25f, -0.5f, 0.0f});
  translate->module->run();
  // translate has to run before this line, as its output has no texture to hand over until then.
  scale->input<ZEL_PARAM_TEXTURE>("texture_in")->set(output_texture(*translate, "texture_translate_out"), 0);
  scale->set_float("scale_vector", {2.0f, 4.0f, 1.0f});
  scale->module->run();
  zel_texture* out = output_texture(*scale, "texture_scale_out");
  ASSERT_NE(out, nullptr);
  // GL multiplies each call on the right, so the matrix is translate times scale and a coordinate
  // is scaled before it is moved: (1, 1) becomes (2, 4) and then (2.25, 3.5). The other order of
  // calls would give (2.5, 2).
  EXPECT_TRUE(matrices_near(texture_matrix(out), gl_reference([] {
                              glTranslatef(0.25f, -0.5f, 0.0f);
                              glScalef(2.0f, 4.0f, 1.0f);
                            })));
}

// Covers a module that makes its own output texture and one that hands its input on. The first run
// publishes, so that the second has something to withdraw.
TEST_F(texture_modifiers_gl, an_input_that_is_not_valid_withdraws_the_output)
{
  for (uint64_t slot : {(uint64_t)translate_slot, (uint64_t)parameter_slot}) {
    source_texture source;
    auto m = make(slot);
    auto* in = m->input<ZEL_PARAM_TEXTURE>("texture_in");
    in->set(&source.texture, 0);
    m->module->run();
    auto* out = static_cast<zel_module_param_texture*>(m->out.params[0]);
    EXPECT_TRUE(out->valid);
    in->valid = false;
    m->module->run();
    EXPECT_FALSE(out->valid) << slot;
  }
}

TEST_F(texture_modifiers_gl, deleting_a_transform_leaves_the_input_texture)
{
  source_texture source;
  // Kept outside the block, so that the GL name can be asked for after the module is gone.
  const GLuint name = source.texture.texture_info->gl_name;
  {
    auto m = make(rotate_slot);
    m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
    m->module->run();
    ASSERT_NE(output_texture(*m, "texture_rotate_out"), nullptr);
  }  // on_delete, then the destroy function
  EXPECT_TRUE(glIsTexture(name));
  // glIsTexture speaks for the GL name alone. bind shows that the source object can still be used
  // as well.
  EXPECT_TRUE(source.texture.bind());
  source.texture._bind();
  EXPECT_TRUE(matrices_near(texture_matrix(&source.texture), identity16()));
}

// A transform calls the one it is built on, so a ring of them would never come to an end when
// drawn. The check has to be made in run, before the output is published.
TEST_F(texture_modifiers_gl, a_loop_of_transforms_is_refused)
{
  source_texture source;
  auto a = make(translate_slot);
  auto b = make(scale_slot);
  auto* a_in = a->input<ZEL_PARAM_TEXTURE>("texture_in");
  a_in->set(&source.texture, 0);
  a->module->run();
  b->input<ZEL_PARAM_TEXTURE>("texture_in")->set(output_texture(*a, "texture_translate_out"), 0);
  b->module->run();
  zel_texture* b_out = output_texture(*b, "texture_scale_out");
  ASSERT_NE(b_out, nullptr);

  // a now takes b's output, which already holds a's transform.
  a_in->set(b_out, 0);
  a->module->run();
  // a finds its own transform in the chain of the new input and withdraws its output instead of
  // closing the ring.
  EXPECT_EQ(output_texture(*a, "texture_translate_out"), nullptr);
  b->module->run();
  // b keeps its output, because its input was set by hand to a's texture and that parameter is
  // still valid.
  ASSERT_NE(output_texture(*b, "texture_scale_out"), nullptr);
  EXPECT_TRUE(all_finite(texture_matrix(b_out))) << "drawing ends";

  // A module fed its own output.
  auto c = make(rotate_slot);
  c->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
  c->module->run();
  // The shortest ring: c's input becomes the very texture that c has published.
  zel_texture* c_out = output_texture(*c, "texture_rotate_out");
  c->input<ZEL_PARAM_TEXTURE>("texture_in")->set(c_out, 0);
  c->module->run();
  EXPECT_EQ(output_texture(*c, "texture_rotate_out"), nullptr);

  // The loop broken, the output comes back.
  a_in->set(&source.texture, 0);
  a->module->run();
  EXPECT_NE(output_texture(*a, "texture_translate_out"), nullptr);
}

// The pointer itself is passed on, so a change made through the output is a change of the input.
TEST_F(texture_modifiers_gl, the_dummy_hands_the_same_texture_on)
{
  source_texture source;
  auto m = make(dummy_slot);
  EXPECT_TRUE(m->module->loading_done);
  auto* in = m->input<ZEL_PARAM_TEXTURE>("texture_in");
  auto* out = m->output_param<ZEL_PARAM_TEXTURE>("texture_out");
  // A first run without any input must leave the output invalid.
  m->module->run();
  EXPECT_FALSE(out->valid);
  in->set(&source.texture, 0);
  m->module->run();
  ASSERT_TRUE(out->valid);
  EXPECT_EQ(out->value_current[0], &source.texture);
  // Unlike the transforms and tex_parameters, the dummy does not withdraw its output, so the
  // output points at the old texture for as long as no new one comes. That texture has to live on.
  in->valid = false;
  m->module->run();
  EXPECT_TRUE(out->valid) << "the output keeps its last value";
  EXPECT_EQ(out->value_current[0], &source.texture);
}

// ---- tex_parameters ----

struct parameter_row {
  int wrap_s, wrap_t, min_filter, mag_filter;
  GLint want_wrap_s, want_wrap_t, want_min, want_mag;
};

// The first six rows use every option the module knows at least once. The order matters: the rows
// run on one module and one texture, and the last two expect the values that the sixth has left.
const parameter_row parameter_rows[] = {
    {0, 0, 0, 0, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST},
    {1, 2, 1, 1, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
    {3, 4, 2, 0, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {2, 1, 3, 1, GL_CLAMP_TO_EDGE, GL_CLAMP, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {4, 3, 4, 0, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {0, 0, 5, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    // Options outside the tables leave the settings of the row before.
    {5, -1, 6, 2, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    {1000000, 7, -3, -1, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

TEST_F(texture_modifiers_gl, tex_parameters_sets_the_options_on_the_inputs_own_target)
{
  // A cube map has settings of its own, so calls made on GL_TEXTURE_2D by mistake would not show
  // up in the values read back from it.
  for (GLenum target : {(GLenum)GL_TEXTURE_2D, (GLenum)GL_TEXTURE_CUBE_MAP}) {
    source_texture source(target);
    const GLuint name = source.texture.texture_info->gl_name;
    auto m = make(parameter_slot);
    EXPECT_TRUE(m->module->loading_done);
    m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
    auto* out = m->output_param<ZEL_PARAM_TEXTURE>("texture_rotate_out");
    for (const parameter_row& r : parameter_rows) {
      m->set_int("wrap_s", r.wrap_s);
      m->set_int("wrap_t", r.wrap_t);
      m->set_int("min_filter", r.min_filter);
      m->set_int("mag_filter", r.mag_filter);
      m->set_float("border_color", {0.25f, 0.5f, 0.75f, 1.0f});
      // Tells the module that its inputs have changed. run applies the options and counts this
      // down to 0.
      m->module->param_updates = 1;
      m->module->run();
      EXPECT_EQ(m->module->param_updates, 0);
      ASSERT_TRUE(out->valid);
      // The texture is handed on as it is, so the settings also hold for others that use the same
      // GL texture.
      EXPECT_EQ(out->value_current[0], &source.texture);
      EXPECT_EQ(zel_gl_texture_param_int(target, name, GL_TEXTURE_WRAP_S), r.want_wrap_s) << r.wrap_s;
      EXPECT_EQ(zel_gl_texture_param_int(target, name, GL_TEXTURE_WRAP_T), r.want_wrap_t) << r.wrap_t;
      EXPECT_EQ(zel_gl_texture_param_int(target, name, GL_TEXTURE_MIN_FILTER), r.want_min) << r.min_filter;
      EXPECT_EQ(zel_gl_texture_param_int(target, name, GL_TEXTURE_MAG_FILTER), r.want_mag) << r.mag_filter;
    }
    GLfloat border[4] = {};
    // glGetTexParameterfv reads whatever is bound to the target, so the texture is bound here and
    // released afterwards.
    glBindTexture(target, name);
    glGetTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(target, 0);
    // The four values are exact in binary floating point, so they can be compared without a
    // tolerance.
    EXPECT_EQ(border[0], 0.25f);
    EXPECT_EQ(border[1], 0.5f);
    EXPECT_EQ(border[2], 0.75f);
    EXPECT_EQ(border[3], 1.0f);
  }
}

TEST_F(texture_modifiers_gl, tex_parameters_applies_once_per_change_and_again_after_start)
{
  source_texture source;
  const GLuint name = source.texture.texture_info->gl_name;
  auto m = make(parameter_slot);
  m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
  m->module->param_updates = 1;
  m->module->run();
  // No filter was set, so the default option 0 applies, which is GL_NEAREST.
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  // Someone else changes the texture; without a change of the module's inputs nothing is redone.
  glBindTexture(GL_TEXTURE_2D, name);
  // LINEAR serves as a marker: it survives a run that does nothing and is overwritten by one that
  // applies the options.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  m->module->run();
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  // start makes the next run apply the options again although param_updates is still 0.
  m->module->start();
  m->module->run();
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
}

TEST_F(texture_modifiers_gl, tex_parameters_waits_while_the_texture_cannot_be_bound)
{
  source_texture source;
  const GLuint name = source.texture.texture_info->gl_name;
  // Another texture bound: nothing may land on it.
  source_texture bystander;
  const GLuint other = bystander.texture.texture_info->gl_name;
  auto m = make(parameter_slot);
  m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
  m->set_int("min_filter", 1);
  m->module->param_updates = 2;
  // Makes bind fail, while the bystander stays bound to the same target. A glTexParameteri made
  // without a successful bind would then change the bystander.
  source.texture.valid = false;
  glBindTexture(GL_TEXTURE_2D, other);
  // A value that differs from the GL_LINEAR of option 1, so a setting that went to the wrong
  // texture can be seen.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  m->module->run();
  EXPECT_EQ(m->module->param_updates, 2) << "kept for later";
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, other, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
  source.texture.valid = true;
  m->module->run();
  // The waiting change is applied by the first run that can bind. Each such run takes one off the
  // count, so 2 becomes 1.
  EXPECT_EQ(m->module->param_updates, 1);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
}

TEST_F(texture_modifiers_gl, anisotropy_is_the_maximum_or_one)
{
  if (!GLEW_EXT_texture_filter_anisotropic) GTEST_SKIP() << "no anisotropic filtering here";
  GLfloat maximum = 0.0f;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
  // With a maximum of 1 the two options would read back the same and the test would prove nothing.
  ASSERT_GT(maximum, 1.0f);
  source_texture source;
  const GLuint name = source.texture.texture_info->gl_name;
  auto m = make(parameter_slot);
  m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
  // On, off and on again, so that the step back to 1 is tested too and not just the first setting.
  for (int option : {1, 0, 1}) {
    m->set_int("anisotropic_filtering", option);
    m->module->run();
    EXPECT_EQ(zel_gl_texture_param_float(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_ANISOTROPY_EXT),
              option ? maximum : 1.0f);
  }
}

// Run in a process of its own with the extension switched off (MESA_EXTENSION_OVERRIDE): the
// fixture's check for GL errors fails if an anisotropy query or setting is made without it.
TEST_F(texture_modifiers_gl, without_the_extension_no_anisotropy_is_touched)
{
  if (!std::getenv("MESA_EXTENSION_OVERRIDE")) GTEST_SKIP() << "runs with the extension switched off";
  // The variable alone does not prove that the driver obeyed it, so the extension is checked as
  // well.
  ASSERT_FALSE(GLEW_EXT_texture_filter_anisotropic);
  source_texture source;
  const GLuint name = source.texture.texture_info->gl_name;
  auto m = make(parameter_slot);
  m->input<ZEL_PARAM_TEXTURE>("texture_in")->set(&source.texture, 0);
  m->set_int("anisotropic_filtering", 1);
  // A second setting shows that the missing extension costs only the anisotropy: the wrap mode
  // must still arrive.
  m->set_int("wrap_s", 2);
  m->module->run();
  // GL keeps an error until it is read, so one raised anywhere in run would still be found here.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
}

}  // namespace
