// The renderers that draw from client memory on real GL: the depth-sorted renderer's order
// (pixels of blended quads, the recorded draw, the sort of large meshes), the line and dot
// renderers' colours and restored state, and the face-id renderer's numbers with the bitmap font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mesh_render_test_support.h"
#include "zel_mesh_modifiers.h"
#include "zelfst/zelf.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_modifiers);

using namespace mesh_render_test;
using zel_test::str;

namespace {

// Pairs a module made by index with a pointer of its own type. The index and M must name the same
// renderer; the tests use 1 for the depth sort, 2 for lines, 3 for dots and 4 for face ids.
template <class M>
struct driven {
  // Has to come before m, because the constructor fills m from it.
  zel_test::driven_module d;
  M* m;
  explicit driven(uint64_t index) : d(zel_module_mesh_render_cm, zel_module_mesh_render_dm, index), m(d.as<M>()) {}
  void draw() { m->output(m->render_out); }
  zel_module_param_render* out() { return m->render_out; }
};

// gs->blend_func takes positions in blend_factor_table and not GL constants. A factor that is not
// in the table gives 0, the same result as the first entry.
int blend_index(GLenum factor)
{
  for (int i = 0; i < zel_gl_state::blend_factor_count; i++)
    if (zel_gl_state::blend_factor_table[i] == factor) return i;
  return 0;
}

// A quad over most of clip space at depth z in one colour (as vertex colours).
void add_quad(std::vector<vec3>& v, std::vector<zel_face3>& f, std::vector<zel_color<float>>& c, float z,
              zel_color<float> colour)
{
  // Index of the quad's first corner, so that several quads can share one mesh. For the second
  // quad b is 4 and its faces are {4, 5, 6} and {4, 6, 7}.
  const uint32_t b = (uint32_t)v.size();
  for (vec3 p : {vec3(-0.8f, -0.8f, z), vec3(0.8f, -0.8f, z), vec3(0.8f, 0.8f, z), vec3(-0.8f, 0.8f, z)}) {
    v.push_back(p);
    c.push_back(colour);
  }
  // Two triangles along the same diagonal. Each call adds two faces, so quad q owns faces 2q and
  // 2q + 1, which the shrinking-mesh test relies on.
  f.push_back({b, b + 1, b + 2});
  f.push_back({b, b + 2, b + 3});
}

class client_gl_test : public mesh_render_gl_test {};

}  // namespace

// ---- depth sort ----

TEST_F(client_gl_test, half_transparent_quads_blend_far_then_near_whatever_their_order)
{
  // Both colours have alpha 0.5, so the result depends on which one is drawn last. That makes the
  // drawing order visible in a single pixel.
  const zel_color<float> far_red{1, 0, 0, 0.5f}, near_green{0, 1, 0, 0.5f};
  for (bool near_first : {true, false}) {
    SCOPED_TRACE(near_first);
    std::vector<vec3> v;
    std::vector<zel_face3> f;
    std::vector<zel_color<float>> c;
    if (near_first) add_quad(v, f, c, -0.5f, near_green);
    add_quad(v, f, c, 0.5f, far_red);
    if (!near_first) add_quad(v, f, c, -0.5f, near_green);
    auto mesh = make_mesh(v, f, {}, {}, c);
    driven<module_mesh_render_zsort> r(1);
    r.m->mesh_in->set(mesh.get(), 0);
    clear();
    gs->blend_set(1);
    // With this function each quad gives half its own colour plus half of what is already there.
    gs->blend_func(blend_index(GL_SRC_ALPHA), blend_index(GL_ONE_MINUS_SRC_ALPHA));
    r.draw();
    gs->blend_set(0);
    EXPECT_EQ(r.out()->value_current[0], 1);
    const rgba p = at(0, 0);
    // Red first gives 0.5, and green on top halves it to 0.25, which is 64, and adds 0.5 green,
    // which is 128. The wrong order would swap the two numbers.
    EXPECT_NEAR(p[0], 64, 1);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(mesh->data->face_centers.used, 0u);  // the input is not written
  }
}

TEST_F(client_gl_test, a_shrinking_mesh_draws_its_new_face_count)
{
  std::vector<vec3> v;
  std::vector<zel_face3> f;
  std::vector<zel_color<float>> c;
  // The colours collected in c are not handed to make_mesh; add_quad just needs somewhere to put
  // them.
  for (int q = 0; q < 5; q++) add_quad(v, f, c, 0.1f * q, {1, 1, 1, 1});
  auto mesh = make_mesh(v, f);
  driven<module_mesh_render_zsort> r(1);
  r.m->mesh_in->set(mesh.get(), 0);
  // This first draw makes the renderer size its arrays for all ten faces, so that the next one has
  // something to shrink.
  r.draw();
  // Keeps the first four faces, which are the quads at z = 0 and z = 0.1. The vertices and the
  // timestamp stay as they are, so the new count has to be noticed without a timestamp change.
  mesh->data->faces.used = 4;
  gl_recorder::start();
  r.draw();
  gl_recorder::stop();
  ASSERT_EQ(gl_recorder::count("glDrawElements"), 1u);
  for (const gl_recorder::call& k : gl_recorder::calls())
    if (k.name == "glDrawElements") {
      // The second argument is the index count: 4 faces * 3 corners.
      EXPECT_EQ(k.args[1].value, 12);
    }
  EXPECT_EQ(r.m->sorted_faces.size(), 4u);
  // In depth order: the quads at 0.1 (faces 2, 3) before the one at 0 (faces 0, 1).
  EXPECT_EQ(r.m->sort_array[0].face, 2);
  // Faces of equal depth keep their order in the face list, 2 before 3 and 0 before 1, so face 1
  // comes last.
  EXPECT_EQ(r.m->sort_array[3].face, 1);
}

TEST_F(client_gl_test, no_texture_leaves_the_texture_stack_alone)
{
  auto mesh = square(0.5f);
  driven<module_mesh_render_zsort> r(1);
  r.m->mesh_in->set(mesh.get(), 0);
  // Read before the first draw and used for both halves of the test: the stack has to be at this
  // depth again with and without a texture.
  const GLint depth = zel_gl_get_int(GL_TEXTURE_STACK_DEPTH);
  const GLint mode = zel_gl_get_int(GL_MATRIX_MODE);
  gl_recorder::start();
  r.draw();
  gl_recorder::stop();
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_STACK_DEPTH), depth);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), mode);
  // Equal values before and after would also result from a push and a pop. The recording shows
  // that neither a push nor a mode change was made.
  EXPECT_EQ(gl_recorder::count("glPushMatrix") + gl_recorder::count("glMatrixMode"), 0u);
  // With a texture: pushed and popped, the mode left at GL_TEXTURE.
  auto texture = one_colour_texture({255, 255, 255, 255});
  r.m->tex_a->set(texture.get(), 0);
  r.draw();
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_STACK_DEPTH), depth);
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_TEXTURE);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(client_gl_test, a_moving_mesh_is_sorted_by_its_new_positions)
{
  // Two triangles at depths 0 and 0.2, moved along z by the translate modifier every frame; the
  // translated mesh has no face centres, so the renderer sums the corners itself, every frame.
  auto source = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0.2f}, {1, 0, 0.2f}, {0, 1, 0.2f}},
                          {{0, 1, 2}, {3, 4, 5}});
  zel_test::driven_module move(zel_module_mesh_modifiers_cm, zel_module_mesh_modifiers_dm, 3);
  move.input<ZEL_PARAM_MESH>("mesh_in")->set(source.get(), 0);
  driven<module_mesh_render_zsort> r(1);
  for (int frame = 1; frame <= 3; frame++) {
    SCOPED_TRACE(frame);
    // The modifier starts from the unmoved source each time, so the offsets do not add up: frame 2
    // means 1.0 and not 1.5.
    move.set_float("translation", {0, 0, 0.5f * frame});
    move.module->run();
    // Fetched again after each run rather than kept, so the test does not depend on the modifier
    // handing out the same mesh every frame.
    mesh_t* moved = move.output_param<ZEL_PARAM_MESH>("mesh_out")->value_current[0];
    r.m->mesh_in->set(moved, 0);
    r.draw();
    ASSERT_EQ(r.m->sort_array.size(), 2u);
    EXPECT_EQ(r.m->sort_array[0].face, 1);
    // The depth is the sum of the three corner z values, not their mean; leaving out the division
    // does not change the order. In frame 1 the sums are 3 * 0.7 = 2.1 and 3 * 0.5 = 1.5.
    EXPECT_FLOAT_EQ((float)r.m->sort_array[0].depth, 3 * (0.2f + 0.5f * frame));
    EXPECT_FLOAT_EQ((float)r.m->sort_array[1].depth, 3 * (0.5f * frame));
    EXPECT_EQ(moved->data->face_centers.used, 0u);
  }
}

TEST_F(client_gl_test, centres_that_do_not_fit_the_faces_are_not_used)
{
  auto mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0.2f}, {1, 0, 0.2f}, {0, 1, 0.2f}},
                        {{0, 1, 2}, {3, 4, 5}});
  // Stale centres that would order the faces the other way, one more than there are faces.
  fill(mesh->data->face_centers, std::vector<vec3>{{0, 0, 9}, {0, 0, -9}, {0, 0, 5}});
  driven<module_mesh_render_zsort> r(1);
  r.m->mesh_in->set(mesh.get(), 0);
  r.draw();
  ASSERT_EQ(r.m->sort_array.size(), 2u);
  // By the corners, face 1 has the sum 0.6 and face 0 has 0, so face 1 is drawn first. The stale
  // centres, 9 and -9, would have put face 0 first.
  EXPECT_EQ(r.m->sort_array[0].face, 1);
  // Still three: the renderer has not replaced the mesh's centres with its own.
  EXPECT_EQ(mesh->data->face_centers.used, 3u);
  // Centres that do fit are the mesh's own: used as they are.
  mesh->data->face_centers.used = 2;
  r.draw();
  EXPECT_EQ(r.m->sort_array[0].face, 0);
}

TEST_F(client_gl_test, large_meshes_in_depth_order_either_way)
{
  // Large enough for a sort with quadratic time or deep recursion to show. Input already in order,
  // or exactly reversed, is the classic bad case for a simple quicksort.
  const uint32_t n = 200000;
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending);
    std::vector<vec3> v;
    std::vector<zel_face3> f;
    v.reserve(3 * n);
    for (uint32_t i = 0; i < n; i++) {
      // Depths run up to 0.2 in steps of 1e-6, far above what a float can tell apart at that size,
      // so no two faces tie and the expected order is unique.
      const float z = (ascending ? (float)i : (float)(n - i)) * 1e-6f;
      v.push_back({0, 0, z});
      v.push_back({0.001f, 0, z});
      v.push_back({0, 0.001f, z});
      f.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    auto mesh = make_mesh(v, f);
    driven<module_mesh_render_zsort> r(1);
    r.m->mesh_in->set(mesh.get(), 0);
    r.draw();
    ASSERT_EQ(r.m->sorted_faces.size(), (size_t)n);
    // The greatest z goes first. Ascending depths therefore put the last face, n - 1, at the
    // front, and descending ones put face 0 there.
    EXPECT_EQ(r.m->sort_array.front().face, ascending ? (int32_t)(n - 1) : 0);
    EXPECT_EQ(r.m->sort_array.back().face, ascending ? 0 : (int32_t)(n - 1));
  }
}

TEST_F(client_gl_test, short_arrays_and_a_corner_beyond_the_vertices_in_the_sort)
{
  auto mesh = make_mesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 99}}, {{0, 0, 1}},
                        {{0, 0}}, {{1, 0, 0, 1}});
  driven<module_mesh_render_zsort> r(1);
  r.m->mesh_in->set(mesh.get(), 0);
  // The single vertex colour cannot serve four vertices, so the renderer falls back on the current
  // colour. Setting white here makes that visible, as the mesh's colour is red.
  glColor4f(1, 1, 1, 1);
  r.draw();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  ASSERT_EQ(r.m->sorted_faces.size(), 1u);  // the face naming vertex 99 is left out
  // This point lies in the lower right triangle, which is face 0. The upper left point checked
  // next could only be covered by the face that was left out.
  EXPECT_EQ(at(0.5f, -0.5f), (rgba{255, 255, 255, 255}));
  EXPECT_FALSE(lit(at(-0.5f, 0.5f)));
  EXPECT_FALSE(r.m->color_array);
}

TEST_F(client_gl_test, sources_that_went_away_are_not_read)
{
  auto mesh = square(0.5f);
  auto texture = one_colour_texture({255, 0, 0, 255});
  // Runs the depth sort, line, dot and face-id renderers through the same steps, using inputs
  // looked up by name.
  for (uint64_t index : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(index);
    zel_test::driven_module d(zel_module_mesh_render_cm, zel_module_mesh_render_dm, index);
    auto gone_mesh = square(0.5f);
    std::unique_ptr<zel_texture> gone_texture(new zel_texture);
    d.input<ZEL_PARAM_MESH>("mesh_in")->set(gone_mesh.get(), 0);
    d.input<ZEL_PARAM_MESH>("mesh_in")->valid = false;
    // Null for a renderer without such an input, which then only gets the mesh half of the test.
    if (auto* t = d.input<ZEL_PARAM_TEXTURE>("tex_a")) {
      t->set(gone_texture.get(), 0);
      t->valid = false;
    }
    gone_mesh.reset();
    gone_texture.reset();
    d.draw();  // ASan: nothing freed is read
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
}

// ---- lines ----

TEST_F(client_gl_test, spokes_from_the_origin_in_the_centre_colour)
{
  driven<module_mesh_render_line> r(2);
  auto mesh = make_mesh({{0.8f, 0.03f, 0}, {-0.03f, 0.8f, 0}}, {});
  r.m->mesh_in->set(mesh.get(), 0);
  r.d.set_int("each_to_center", 1);
  r.d.set_float("center_color", {0, 0.5f, 0, 1});
  // Added to center_color channel by channel: 0.5 + 0.5 gives full green at the origin.
  r.d.set_float("center_color_add", {0, 0.5f, 0, 0});
  r.d.set_float("line_width", {3});
  r.draw();
  EXPECT_EQ(r.out()->value_current[0], 1);
  // Samples halfway along each spoke. The point checked after the loop lies between them and would
  // light up if the two vertices were joined or filled.
  for (auto p : {at(0.4f, 0.03f), at(-0.03f, 0.4f)}) {
    EXPECT_EQ(p[0], 0);
    EXPECT_GT(p[1], 100);
    EXPECT_EQ(p[2], 0);
  }
  EXPECT_FALSE(lit(at(0.4f, 0.4f)));
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));  // stays on, as the strip renderers leave it
}

TEST_F(client_gl_test, an_override_colour_is_base_plus_add)
{
  driven<module_mesh_render_line> r(2);
  // Two vertices and no faces: the renderer draws the line from the vertex list alone.
  auto mesh = make_mesh({{-0.8f, 0.03f, 0}, {0.8f, 0.03f, 0}}, {}, {}, {}, {{0, 0, 1, 1}, {0, 0, 1, 1}});
  r.m->mesh_in->set(mesh.get(), 0);
  r.d.set_float("line_width", {3});
  r.draw();
  EXPECT_GT(at(0, 0.03f)[2], 100);  // the mesh's own colour
  clear();
  r.d.set_int("override_base_color", 1);
  r.d.set_float("base_color", {0.5f, 0, 0, 1});
  r.d.set_float("base_color_add", {0.25f, 0, 0, 0});
  r.draw();
  const rgba p = at(0, 0.03f);
  // 0.5 + 0.25 = 0.75, and 0.75 * 255 = 191.25. Blue has to be 0 as well, which shows that the
  // override replaces the mesh's colour rather than mixing with it.
  EXPECT_NEAR(p[0], 191, 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
}

TEST_F(client_gl_test, the_line_width_comes_back)
{
  auto mesh = make_mesh({{0, 0, 0}, {1, 0, 0}}, {});
  for (bool with_mesh : {true, false}) {
    driven<module_mesh_render_line> r(2);
    if (with_mesh) r.m->mesh_in->set(mesh.get(), 0);
    r.d.set_float("line_width", {5});
    // Neither the GL default of 1 nor the module's own 5, so only a true restore gives this value
    // back.
    glLineWidth(2.5f);
    gl_recorder::start();
    r.draw();
    gl_recorder::stop();
    EXPECT_EQ(zel_gl_get_floats(GL_LINE_WIDTH, 1)[0], 2.5f);
    // One call to set the width and one to put it back, and the same two without a mesh.
    EXPECT_EQ(gl_recorder::count("glLineWidth"), 2u);
    // Without a mesh the line renderer leaves render_out unset, unlike the dot renderer further
    // down.
    EXPECT_EQ(r.out()->value_current != nullptr, with_mesh);
    // The width belongs to the GL context and outlives the module, so it is put back by hand.
    glLineWidth(1.0f);
  }
}

// ---- dots ----

TEST_F(client_gl_test, dots_at_their_size_and_the_point_size_restored)
{
  auto mesh = make_mesh({{0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}}, {});
  for (bool with_mesh : {true, false}) {
    SCOPED_TRACE(with_mesh);
    clear();
    driven<module_mesh_render_dots> r(3);
    if (with_mesh) r.m->mesh_in->set(mesh.get(), 0);
    r.d.set_float("dot_size", {4});
    r.d.set_float("base_color", {0, 0, 1, 1});
    // Set through gs and not with glPointSize, because the state object keeps its own value. Both
    // that value and GL's are compared after the draw.
    gs->point_size_set(2.0f);
    gl_recorder::start();
    r.draw();
    gl_recorder::stop();
    // Keeps the point size calls in order with their arguments, so the comparison also rules out
    // any extra call in between.
    const std::vector<std::string> sizes = [] {
      std::vector<std::string> s;
      for (const gl_recorder::call& c : gl_recorder::calls())
        if (c.name == "glPointSize") s.push_back(c.text());
      return s;
    }();
    EXPECT_EQ(sizes, (std::vector<std::string>{"glPointSize(4)", "glPointSize(2)"}));
    EXPECT_EQ(gs->point_size_get(), 2.0f);
    EXPECT_EQ(zel_gl_get_floats(GL_POINT_SIZE, 1)[0], 2.0f);
    // Holds with and without a mesh: this renderer reports success even when it had no points to
    // draw.
    EXPECT_EQ(r.out()->value_current[0], 1);
    EXPECT_EQ(at(0.5f, 0.5f)[2] > 0, with_mesh);
    EXPECT_EQ(at(-0.5f, -0.5f)[2] > 0, with_mesh);
  }
  gs->point_size_set(1.0f);
}

// ---- face ids and the font ----

namespace {

// Joined without a separator, so the folder macro has to end in a slash.
std::string tree_font() { return std::string(ZEL_TREE_FONT_FOLDER) + "font-ascii.png"; }

// The starting values lie beyond any pixel, so the first lit one sets all four edges. If count is
// 0 the edges mean nothing and must not be compared.
struct lit_box {
  int count = 0, left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
};

class font_gl_test : public mesh_render_gl_test {
 protected:
  // gtest runs the constructor before SetUp, so the base SetUp already finds the size of 128 that
  // the pixel bounds below are worked out for.
  font_gl_test() { fb = 128; }
  void SetUp() override
  {
    // A static member, so it has to be set before a test creates the face-id module, whose font is
    // expected to be loaded right after construction.
    module_mesh_render_face_id::font_folder = ZEL_TREE_FONT_FOLDER;
    mesh_render_gl_test::SetUp();
  }
  // Lit pixels (any colour channel above 0) in the clip-space box.
  lit_box lit_in(float x0, float y0, float x1, float y1, rgba* colour = nullptr)
  {
    std::vector<unsigned char> p = zel_gl_read_pixels(0, 0, fb, fb);
    lit_box b;
    for (int y = 0; y < fb; y++)
      for (int x = 0; x < fb; x++) {
        // Tests the pixel's centre: column 64 of 128 gives 64.5 / 128 * 2 - 1, about 0.008. GL
        // returns the bottom row first, so y grows upwards as in clip space.
        const float cx = (x + 0.5f) / fb * 2 - 1, cy = (y + 0.5f) / fb * 2 - 1;
        if (cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
        const unsigned char* q = &p[4 * (y * fb + x)];
        if (q[0] + q[1] + q[2] == 0) continue;
        // Overwritten by each lit pixel, so the caller gets the last one in scan order. It stays
        // untouched when nothing is lit.
        if (colour) *colour = rgba{q[0], q[1], q[2], q[3]};
        b.count++;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.bottom = std::min(b.bottom, y);
        b.top = std::max(b.top, y);
      }
    return b;
  }
};

}  // namespace

TEST_F(font_gl_test, digits_in_the_current_colour_and_centred_by_alignment)
{
  zelf fs;
  zel_font font;
  ASSERT_TRUE(font.load(zel_string(tree_font().c_str()), &fs));
  glColor4f(0, 1, 0, 1);
  // Returns the position after the last character. Each one advances by the size, so ten take 10 *
  // 0.18 = 1.8 and the line ends at -0.9 + 1.8 = 0.9.
  zel_vector3<float> end = font.print(zel_vector3<float>(-0.9f, 0, 0), zel_string("0123456789"), 0.18f, zel_string());
  EXPECT_FLOAT_EQ(end.x, 0.9f);
  rgba colour{};
  lit_box b = lit_in(-1, -1, 1, 1, &colour);
  ASSERT_GT(b.count, 50);
  EXPECT_EQ(colour[0], 0);  // alpha is the glyph's coverage
  EXPECT_EQ(colour[1], 255);
  EXPECT_EQ(colour[2], 0);
  // Inside the line's box: x from -0.9 to 0.9, y from 0 to 0.18 (pixels 6 to 121, 64 to 75).
  EXPECT_GE(b.left, 6);
  EXPECT_LE(b.right, 121);
  EXPECT_GE(b.bottom, 64);
  EXPECT_LE(b.top, 75);
  // A character cell is about 11.5 pixels wide. The first one starts at pixel 6.4 and the last at
  // about 110, so these bounds show that both end digits were drawn.
  EXPECT_LT(b.left, 14);  // "0" starts near the line's start
  EXPECT_GT(b.right, 113);

  clear();
  // Half of the line's width of 1.8 is taken off the start, so printing at x = 0 begins at -0.9
  // and has to light the same columns as before.
  font.alignment = 0.5f;
  font.print(zel_vector3<float>(0, 0, 0), zel_string("0123456789"), 0.18f, zel_string());
  lit_box centred = lit_in(-1, -1, 1, 1);
  EXPECT_EQ(centred.left, b.left);
  EXPECT_EQ(centred.right, b.right);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(font_gl_test, a_missing_font_prints_one_error_and_draws_nothing)
{
  zelf fs;
  zel_font font;
  std::string out, err;
  // Starts as true so that the false checked below can only come from load().
  bool loaded = true;
  zel_capture_output([&] { loaded = font.load(zel_string("/nonexistent/font-ascii.png"), &fs); }, &out, &err);
  EXPECT_FALSE(loaded);
  // Counts line ends over both streams together, so a second message fails the test wherever it is
  // printed.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n') + std::count(err.begin(), err.end(), '\n'), 1) << out << err;
  EXPECT_NE(out.find("/nonexistent/font-ascii.png"), std::string::npos);
  gl_recorder::start();
  font.print(zel_vector3<float>(0, 0, 0), zel_string("12"), 0.5f, zel_string());
  gl_recorder::stop();
  EXPECT_TRUE(gl_recorder::calls().empty());
  EXPECT_EQ(lit_in(-1, -1, 1, 1).count, 0);
}

TEST_F(font_gl_test, numbers_up_to_max_id_at_the_inside_vertices)
{
  driven<module_mesh_render_face_id> r(4);
  // Stops here if the font is missing; otherwise the dark boxes above the limit would pass for the
  // wrong reason.
  ASSERT_TRUE(r.m->font->loaded());
  // Six vertices in a row, all inside the box; number 4 is the first above the limit.
  std::vector<vec3> v;
  for (int i = 0; i < 6; i++) v.push_back({-0.9f + 0.3f * i, 0, 0});
  auto mesh = make_mesh(v, {});
  r.m->mesh_in->set(mesh.get(), 0);
  r.d.set_float("font_size", {20});  // 0.14 clip units a character
  r.d.set_float("max_id", {3});
  r.d.set_float("base_color", {1, 1, 0, 1});
  r.draw();
  for (int i = 0; i < 6; i++) {
    const float x = -0.9f + 0.3f * i;
    // The limit itself is still numbered: max_id 3 shows 0, 1, 2 and 3. The vertices are 0.3 apart
    // and a digit takes 0.14, so no box catches its neighbour's number.
    EXPECT_EQ(lit_in(x, 0, x + 0.14f, 0.14f).count > 0, i <= 3) << i;
  }
  EXPECT_EQ(r.out()->value_current[0], 1);
  // No limit: all six.
  clear();
  r.d.set_float("max_id", {-1});
  r.draw();
  // Vertex 5 sits at -0.9 + 5 * 0.3 = 0.6. It was dark under the limit, and the screen was cleared
  // in between.
  EXPECT_GT(lit_in(0.6f, 0, 0.74f, 0.14f).count, 0);
}

TEST_F(font_gl_test, a_vertex_on_a_box_face_is_not_numbered)
{
  driven<module_mesh_render_face_id> r(4);
  auto mesh = make_mesh({{0.5f, 0, 0}, {-0.5f, 0, 0}}, {});
  r.m->mesh_in->set(mesh.get(), 0);
  r.d.set_float("font_size", {20});
  // Puts the first vertex exactly on the box's face at x = 0.5. Only vertices strictly inside are
  // numbered, so it is left out while the one at -0.5 is shown.
  r.d.set_float("max_box", {0.5f, 1, 1});
  r.draw();
  EXPECT_EQ(lit_in(0.45f, -0.1f, 1, 0.2f).count, 0);
  EXPECT_GT(lit_in(-0.5f, 0, -0.36f, 0.14f).count, 0);
}
