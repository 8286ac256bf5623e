// The simple renderer on the GL rig: the camera-facing quad vectors against a numpy model, quads
// and point sprites read back as pixels from a 64 x 64 framebuffer with identity projection (so
// x and y of -1 .. 1 span it), lifespan tables in the drawn colours and sizes, program edits, and
// inputs that are missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "gl_call_recorder.h"
#include "gl_module_test.h"
#include "render_test_support.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_particle_blobs.h"
#include "zel_texture/zel_texture.h"

using namespace render_test;

namespace {

// The side of the square framebuffer in pixels. With identity projection 2 units span it, so one
// unit is 32 pixels.
constexpr int W = 64;

// A 2 x 2 texture of opaque white, which leaves colours unchanged: a pixel read back shows the
// colour that the renderer gave the particle.
void make_white_texture(zel_texture& t)
{
  t.init_opengl_texture_2d();
  // 2 x 2 pixels with 4 bytes each.
  unsigned char px[16];
  for (unsigned char& c : px) c = 255;
  t.upload_ram_bitmap_2d((void*)px, 2, 2, false, 4, GL_RGBA, false);
}

// The lit pixels of the framebuffer: how many, and their bounding box.
struct lit_area {
  int count = 0;
  // An inverted box, so the first lit pixel sets all four edges. With nothing lit the width would
  // be 0 - 64 = -64, so tests look at count before they use the box.
  int x0 = W, y0 = W, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// Scans the columns from from_x up to but not including to_x, over all rows, so that a test can
// look at one particle's part of the picture.
lit_area lit(int from_x = 0, int to_x = W)
{
  std::vector<unsigned char> px = zel_gl_read_pixels(0, 0, W, W);
  lit_area a;
  for (int y = 0; y < W; y++)
    for (int x = from_x; x < to_x; x++) {
      const unsigned char* p = &px[(size_t)(y * W + x) * 4];
      // Alpha is left out of the sum: a pixel drawn in pure black counts as unlit.
      if (p[0] + p[1] + p[2] == 0) continue;
      a.count++;
      a.x0 = std::min(a.x0, x);
      a.x1 = std::max(a.x1, x);
      a.y0 = std::min(a.y0, y);
      a.y1 = std::max(a.y1, y);
    }
  return a;
}

// Each test starts with a bound 64 x 64 framebuffer cleared to black and a white texture ready for
// use. The base SetUp has to run first, because the calls after it need the GL context and the
// state mirror gs.
class simple_renderer_gl : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(W, W);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    clear();
    make_white_texture(white);
  }
  void clear()
  {
    // Black is what lit takes for empty, so tests that draw more than once call clear between the
    // frames.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  zel_texture white;
};

std::string floats_text(const float* m, int n)
{
  std::ostringstream s;
  // Nine significant digits carry a float through text without loss, so the model computes from
  // the same matrices.
  s.precision(9);
  for (int i = 0; i < n; i++) s << m[i] << " ";
  return s.str();
}

// A camera as two steps, applied to identity matrices: first the projection, then the model view.
struct camera_case {
  const char* name;
  void (*projection)(zel_gl_state*);
  void (*model_view)(zel_gl_state*);
};

// For each camera the test keeps the two vectors beginBlobs leaves in blobVec0 and blobVec1, and
// checks that both matrices, their stack depths and the state mirror are as before. The model is
// run once, after the loop, with all cameras in one input.
TEST_F(simple_renderer_gl, blob_vectors_match_the_model_and_leave_the_matrices)
{
  const camera_case cases[] = {
      {"identity", [](zel_gl_state*) {}, [](zel_gl_state*) {}},
      {"ortho and rotation", [](zel_gl_state* s) { s->matrix_ortho(-2, 2, -1, 1, -5, 5); },
       [](zel_gl_state* s) { s->matrix_rotate_f(35.0f, 0.3f, 1.0f, 0.2f); }},
      {"perspective and look-at", [](zel_gl_state* s) { s->matrix_frustum(-1, 1, -0.75, 0.75, 1, 20); },
       [](zel_gl_state* s) {
         s->matrix_glu_lookat(3, 2, 5, 0, 0, 0, 0, 1, 0);
         s->matrix_scale_f(2, 2, 2);
       }},
      {"translated", [](zel_gl_state* s) { s->matrix_frustum(-0.5, 0.5, -0.5, 0.5, 0.5, 10); },
       [](zel_gl_state* s) {
         s->matrix_translate_f(1, -2, -6);
         s->matrix_rotate_f(-70.0f, 1, 0, 0);
       }},
  };
  std::string input;
  std::vector<std::vector<float>> got;
  for (const camera_case& c : cases) {
    gs->matrix_mode(0);
    gs->matrix_load_identity();
    c.projection(gs);
    gs->matrix_mode(1);
    gs->matrix_load_identity();
    c.model_view(gs);
    // Both matrices are copied before beginBlobs, to be the model's input and the values to
    // compare with afterwards.
    const matrix16 p = cache_matrix(0), mv = cache_matrix(1);
    const int depth0 = gs->matrix_stack_depth[0], depth1 = gs->matrix_stack_depth[1];
    input += floats_text(p.data(), 16) + floats_text(mv.data(), 16) + "\n";
    gs->matrix_mode(0);  // beginBlobs leaves model view whatever it found
    beginBlobs(gs);
    // Copied out at once, since the next camera's beginBlobs writes the same two vectors again.
    got.push_back({blobVec0[0], blobVec0[1], blobVec0[2], blobVec1[0], blobVec1[1], blobVec1[2]});
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gs->current_matrix_mode, 1);
    EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    // The cached matrices must come back exactly, hence the tolerance of 0; those read back from
    // GL get the helper's default tolerance.
    EXPECT_TRUE(matrices_near(cache_matrix(0), p, 0.0f));
    EXPECT_TRUE(matrices_near(cache_matrix(1), mv, 0.0f));
    EXPECT_TRUE(matrices_near(gl_matrix(GL_PROJECTION_MATRIX), p));
    EXPECT_TRUE(matrices_near(gl_matrix(GL_MODELVIEW_MATRIX), mv));
    // Equal depths show that each matrix pushed along the way was popped again.
    EXPECT_EQ(gs->matrix_stack_depth[0], depth0);
    EXPECT_EQ(gs->matrix_stack_depth[1], depth1);
    EXPECT_TRUE(mirror_holds());
  }
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/blob_model.py", input);
  // One line per camera, with six numbers each: the three components of the first vector, then of
  // the second.
  ASSERT_EQ(lines.size(), got.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<std::string> w = zel_test::split(lines[i]);
    ASSERT_EQ(w.size(), 6u);
    for (int k = 0; k < 6; k++) EXPECT_NEAR(got[i][k], std::stof(w[k]), 2e-6f) << k;
  }
}

// A size_lifespan_type of 2 is not passed to the renderer: it marks the case that sets render_type
// to 2 and leaves the lifespan type at its default.
struct quad_case {
  const char* name;
  void (*model_view)(zel_gl_state*);
  float size, time;
  int size_lifespan_type;
  float size_factor;  // the constant size sequence
  int side;           // pixels
};

// The side in pixels is the size times 32: 0.5 gives 16. Without size tables the size shrinks with
// age, so half a life gives 8 and a full one 0. With tables the sequence's factor takes the place
// of that fading, so the same half life keeps 16 under the default factor of 1.
TEST_F(simple_renderer_gl, a_quad_covers_the_predicted_square)
{
  auto none = [](zel_gl_state*) {};
  auto rotated = [](zel_gl_state* s) { s->matrix_rotate_f(50.0f, 1.0f, 1.0f, 0.0f); };
  auto spun = [](zel_gl_state* s) { s->matrix_rotate_f(30.0f, 0.0f, 0.0f, 1.0f); };
  const quad_case cases[] = {
      {"plain", none, 0.5f, 0.0f, 0, 1.0f, 16},
      {"camera-facing under a rotated model view", rotated, 0.5f, 0.0f, 0, 1.0f, 16},
      {"rotated about the view axis", spun, 0.5f, 0.0f, 0, 1.0f, 16},
      {"half its life faded", none, 0.5f, 0.5f, 0, 1.0f, 8},
      {"end of life", none, 0.5f, 1.0f, 0, 1.0f, 0},
      {"default sequences keep the size", none, 0.5f, 0.5f, 1, 1.0f, 16},
      {"a size sequence", none, 0.5f, 0.0f, 1, 0.5f, 8},
      {"render type 2 draws quads", none, 0.5f, 0.0f, 2, 1.0f, 16},
  };
  for (const quad_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    gs->matrix_mode(1);
    gs->matrix_load_identity();
    c.model_view(gs);
    renderer r;
    zel_particle_array a;
    fill(a, {particle(0, 0, 0, c.size, c.time)});
    r.set_particles(&a);
    r.set_texture(&white);
    if (c.size_lifespan_type == 2) {
      r.m->render_type->set(2, 0);
    } else {
      r.m->size_lifespan_type->set(c.size_lifespan_type, 0);
    }
    // Set for each case, though only size_lifespan_type 1 draws with it; the other cases show that
    // it is ignored.
    r.set_sequence(r.m->size_lifespan_sequence, constant(c.size_factor));
    r.m->output(nullptr);
    EXPECT_EQ(r.render_out(), 1);
    const lit_area area = lit();
    // Count, width and height together pin an upright, filled square: a quad turned by 30 degrees
    // would have a larger bounding box than its area.
    EXPECT_EQ(area.count, c.side * c.side);
    if (c.side) {
      EXPECT_EQ(area.width(), c.side);
      EXPECT_EQ(area.height(), c.side);
      // Centred on column 32: a side of 16 starts at 32 - 8 = 24.
      EXPECT_EQ(area.x0, 32 - c.side / 2);
    }
    EXPECT_TRUE(mirror_holds());
  }
}

TEST_F(simple_renderer_gl, particles_at_the_centre_can_be_ignored)
{
  struct centre_case {
    float x, y;
    int ignore;
    bool drawn;
  } cases[] = {{0.0005f, -0.0009f, 1, false}, {0.001f, 0.0f, 1, true}, {0.0005f, -0.0009f, 0, true}};
  for (const centre_case& c : cases) {
    clear();
    renderer r;
    zel_particle_array a;
    fill(a, {particle(c.x, c.y, 0, 0.5f), particle(0.5f, 0.5f, 0, 0.0f)});  // size 0 is skipped
    r.set_particles(&a);
    r.set_texture(&white);
    r.m->ignore_particles_at_center->set(c.ignore, 0);
    r.m->output(nullptr);
    // The second particle has size 0, so any lit pixel comes from the first.
    EXPECT_EQ(lit().count > 0, c.drawn) << c.x << " " << c.ignore;
  }
}

TEST_F(simple_renderer_gl, colours_come_from_the_tables_when_asked)
{
  renderer r;
  zel_particle_array a;
  fill(a, {particle(0, 0, 0, 0.5f)});
  r.set_particles(&a);
  r.set_texture(&white);
  r.m->color_lifespan_type->set(1, 0);
  r.m->size_lifespan_type->set(1, 0);
  // Only red is edited; green and blue keep their default factor of 1, which gives (0, 255, 255).
  r.set_sequence(r.m->r_lifespan_sequence, constant(0.0f));
  r.m->output(nullptr);
  std::array<int, 4> c = pixel(32, 32);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(c[2], 255);

  // Sizes without tables: an edited colour sequence still reaches the drawn colours.
  r.m->size_lifespan_type->set(0, 0);
  // Red is still 0 from the earlier edit, so now only blue is left.
  r.set_sequence(r.m->g_lifespan_sequence, constant(0.0f));
  clear();
  r.m->output(nullptr);
  c = pixel(32, 32);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 255);

  // The particle's own colour without colour tables.
  r.m->color_lifespan_type->set(0, 0);
  // Red returns to 255 here: its table still holds 0, but the tables are no longer used.
  a[0].color.g = 0.0f;
  clear();
  r.m->output(nullptr);
  c = pixel(32, 32);
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 255);
}

// The side of the sprite around pixel column cx on row cy.
int sprite_side(int cx, int cy)
{
  // Reads a single row, from which the sprite is followed left and right until the first unlit
  // pixel.
  std::vector<unsigned char> px = zel_gl_read_pixels(0, cy, W, 1);
  int x0 = cx, x1 = cx;
  // The range test comes first, so a sprite touching the border never indexes outside the row.
  auto on = [&](int x) { return x >= 0 && x < W && px[(size_t)x * 4] + px[(size_t)x * 4 + 1] > 0; };
  if (!on(cx)) return 0;
  while (on(x0 - 1)) x0--;
  while (on(x1 + 1)) x1++;
  return x1 - x0 + 1;
}

TEST_F(simple_renderer_gl, point_sprites_are_sized_by_the_built_in_program)
{
  renderer r;
  // The program is linked by an edit (here: the same text again), which declares its inputs.
  r.edit("vertex_program", zel_particle_sprite_vertex_program);
  EXPECT_EQ(str(r.m->message), "module||ok");
  r.redeclare_if_asked();
  // The first declaration was made when the renderer was built, the second by the link.
  EXPECT_EQ(r.declarations, 2);
  // The inputs whose names begin with an underscore do exist, although the description leaves them
  // out.
  ASSERT_NE(r.input("_vx"), nullptr);
  ASSERT_NE(r.input("_s"), nullptr);
  // Names beginning with "_" stay out of the description.
  zel_module_info info;
  r.m->module_info(&info);
  const std::string tail = "fragment_program:string,uniforms:complex{},attributes:complex{}}";
  // Guards the subtraction below, which would wrap if the description were shorter than the tail.
  ASSERT_GE(str(info.in_param_spec).size(), tail.size());
  EXPECT_EQ(str(info.in_param_spec).substr(str(info.in_param_spec).size() - tail.size()), tail);

  zel_particle_array a;
  const float xs[] = {-0.5f, 0.0f, 0.5f};
  const float zs[] = {-0.5f, -0.6f, -0.7f};
  for (int i = 0; i < 3; i++) a[i] = particle(xs[i], 0.0f, zs[i], 0.6f);
  r.set_particles(&a);
  r.set_texture(&white);
  // Render type 1 with size tables on selects the path that draws from arrays.
  r.m->render_type->set(1, 0);
  r.m->size_lifespan_type->set(1, 0);
  r.m->output(nullptr);
  EXPECT_EQ(r.render_out(), 1);
  for (int i = 0; i < 2; i++) {
    const float d = std::sqrt(xs[i] * xs[i] + zs[i] * zs[i]);
    // The size formula of the vertex program, with the distance d from the eye at the origin. The
    // first particle has d = 0.707, which gives about 8.7 pixels; the second has d = 0.6 and gives
    // about 10.4.
    const float side = 64.0f * 0.155f * std::pow(1.0f / d, 1.1f) * 0.6f;
    // From -1 .. 1 to pixel columns: x = -0.5 falls on 16 and x = 0 on 32.
    const int cx = (int)((xs[i] + 1.0f) * 32.0f);
    EXPECT_NEAR(sprite_side(cx, 32), side, 1.0f) << i;
  }
  // The last particle of the array is not drawn on this path.
  EXPECT_EQ(sprite_side(48, 32), 0);
  EXPECT_EQ(lit(44, W).count, 0);
  // The renderer has to leave neither its program nor the point modes switched on for whatever is
  // drawn next.
  EXPECT_EQ(zel_gl_get_int(GL_CURRENT_PROGRAM), 0);
  EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
  EXPECT_TRUE(mirror_holds());

  // An empty array draws nothing on either point path.
  zel_particle_array empty;
  r.set_particles(&empty);
  // Type 0 draws the points one by one, type 1 from the arrays; an empty array has no last
  // particle to leave out.
  for (int type : {0, 1}) {
    clear();
    r.m->size_lifespan_type->set(type, 0);
    r.m->output(nullptr);
    EXPECT_EQ(lit().count, 0);
  }
}

// Here size_lifespan_type stays at its default, which draws each point by itself. Unlike the array
// path, this one draws the last particle too, so a single visible particle would do.
TEST_F(simple_renderer_gl, immediate_points_draw_without_the_arrays)
{
  renderer r;
  zel_particle_array a;
  fill(a, {particle(0, 0, -0.5f, 0.6f), particle(0.5f, 0, -0.5f, 0.0f)});
  r.set_particles(&a);
  r.set_texture(&white);
  r.m->render_type->set(1, 0);
  r.m->output(nullptr);
  EXPECT_EQ(r.render_out(), 1);
  EXPECT_TRUE(r.m->program.linked);  // the first point frame linked the built-in program
  // and asks for the declaration that gives its uniforms and attributes their inputs.
  EXPECT_TRUE(r.m->redeclare_in);
  r.redeclare_if_asked();
  EXPECT_NE(r.input("_vx"), nullptr);
  EXPECT_NE(r.input("_s"), nullptr);
  // The first sprite is about 13 pixels wide around column 32 and ends before column 40, so light
  // beyond that could only come from the second.
  EXPECT_EQ(lit(40, W).count, 0);    // size 0 is skipped
  EXPECT_TRUE(mirror_holds());
}

TEST_F(simple_renderer_gl, a_program_edit_relinks_and_redeclares_once)
{
  renderer r;
  // The fragment colour is the uniform alone, so the pixel read back shows whether the value of
  // the new input reached the program.
  const std::string tinted =
      "#version 120\nuniform vec4 tint;\nvarying float particle_alpha;\nvarying vec3 particle_color;\n"
      "void main(void)\n{\ngl_FragColor = tint;\n}\n";
  r.edit("fragment_program", tinted);
  EXPECT_EQ(str(r.m->message), "module||ok");
  EXPECT_TRUE(r.m->redeclare_in);
  r.redeclare_if_asked();
  // The second call finds the request already answered and does nothing, so the count stays at 2.
  r.redeclare_if_asked();
  EXPECT_EQ(r.declarations, 2);
  // The type behind this cast is asserted just below, before the parameter is used as a float4.
  zel_module_param_float4* tint = static_cast<zel_module_param_float4*>(r.input("tint"));
  ASSERT_NE(tint, nullptr);
  ASSERT_EQ(tint->type, ZEL_PARAM_FLOAT4);
  const float green[4] = {0, 1, 0, 1};
  // set takes the value first and the component second.
  for (int i = 0; i < 4; i++) tint->set(green[i], i);

  zel_particle_array a;
  // Two particles are needed to see one: the array path leaves out the last of them.
  fill(a, {particle(0, 0, -0.5f, 0.6f), particle(0.5f, 0.5f, -0.5f, 0.6f)});
  r.set_particles(&a);
  r.set_texture(&white);
  r.m->render_type->set(1, 0);
  r.m->size_lifespan_type->set(1, 0);
  r.m->output(nullptr);
  std::array<int, 4> c = pixel(32, 32);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(c[2], 0);

  // A broken text: the log behind the message, the inputs as they were, no redeclaration.
  const std::vector<std::string> names = r.input_names();
  r.edit("fragment_program", "#version 120\nvoid main(void) { this is not glsl }\n");
  EXPECT_EQ(str(r.m->message).rfind("module||Fragment program compilation failed.", 0), 0u) << str(r.m->message);
  EXPECT_FALSE(r.m->redeclare_in);
  EXPECT_EQ(r.input_names(), names);
  EXPECT_FALSE(r.m->program.linked);
  // Frames after a failed link draw plain points and do not compile the same texts again.
  clear();
  r.m->output(nullptr);
  // The failed link is not left pending; otherwise each frame would compile the same broken text
  // again.
  EXPECT_FALSE(r.m->link_pending);
  EXPECT_FALSE(r.m->program.linked);
  EXPECT_EQ(r.render_out(), 1);
  EXPECT_EQ(zel_gl_get_int(GL_CURRENT_PROGRAM), 0);
}

// Each case takes away one thing the renderer needs and records the GL calls of a frame. No call
// at all may be made, so the checks have to come before the first change of state.
TEST_F(simple_renderer_gl, missing_inputs_draw_nothing_and_touch_no_gl_state)
{
  zel_texture not_loaded;
  // Never given a GL texture or an upload, so it reports itself as not valid although the pointer
  // is good.
  zel_particle_array a;
  fill(a, {particle(0, 0, 0, 0.5f)});
  struct missing_case {
    const char* name;
    bool particles, texture;
    zel_texture* t;
    bool null_array;
  } cases[] = {{"no particle system", false, true, &white, false},
               {"no texture", true, false, &white, false},
               {"texture not valid", true, true, &not_loaded, false},
               {"no particle array", true, true, &white, true}};
  for (const missing_case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer r;
    r.set_particles(c.null_array ? nullptr : &a);
    r.set_texture(c.t);
    // Cleared after both inputs were set, so that the flag alone is missing and the value is still
    // there.
    if (!c.particles) r.m->particlesystem->valid = false;
    if (!c.texture) r.m->texture->valid = false;
    const std::vector<std::string> calls = gl_recorder::during([&] { r.m->output(nullptr); });
    // The message is built only when the check fails, so front is not called on an empty list.
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_EQ(r.render_out(), 0);
    EXPECT_EQ(lit().count, 0);
  }
  // The same recording of a frame with both inputs does see the drawing.
  renderer r;
  r.set_particles(&a);
  r.set_texture(&white);
  gl_recorder::during([&] { r.m->output(nullptr); });
  // A control for the cases above: if the recorder caught nothing at all, their empty lists would
  // prove nothing.
  EXPECT_GT(gl_recorder::count("glMatrixMode"), 0u);
  EXPECT_GT(gl_recorder::count("glColor4f"), 0u);
  EXPECT_EQ(r.render_out(), 1);
}

}  // namespace
