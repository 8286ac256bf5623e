// What the trails send to GL, captured with GL feedback: the ribbon against the numpy model
// (positions, colours, texture coordinates and, through normal-map texture generation, normals),
// the bundle's strips and ramps; and the mesh arrays a ribbon writes, to the last bit.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "gl_module_test.h"
#include "lines_test_support.h"
#include "zel_gl_feedback.h"

using namespace lines_test;

namespace {

// Half the side of that box, centred on the origin. SetUp builds the projection from it and
// capture() undoes the projection with it, so both must use the same value; geometry beyond 50 on
// an axis would be clipped.
constexpr float view = 50.0f;  // the orthographic box the captures see

struct captured_vertex {
  float pos[3];
  float color[4];
  float tex[4];
};
typedef std::vector<std::vector<captured_vertex>> captured_polygons;

// The polygons drawn by f with positions back in object space (GL_4D_COLOR_TEXTURE records).
template <class F>
captured_polygons capture(F f)
{
  // Room for 1048576 floats. A four-sided polygon takes 2 + 4 * 12 = 50, so the 1023 quads of a
  // full ribbon would need 51150.
  std::vector<GLfloat> buffer(1 << 20);
  // The buffer has to be named before feedback mode is entered, otherwise GL refuses the switch.
  glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  f();
  // Leaving feedback mode returns the number of floats written, which bounds the parsing below.
  const GLint n = glRenderMode(GL_RENDER);
  captured_polygons out;
  GLint i = 0;
  while (i < n) {
    const GLenum token = (GLenum)buffer[i++];
    if (token != GL_POLYGON_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      // The length of another kind of record is not known here, so the position in the buffer is
      // lost and parsing has to stop.
      break;
    }
    const int count = (int)buffer[i++];
    std::vector<captured_vertex> poly;
    for (int k = 0; k < count; k++, i += 12) {
      captured_vertex v;
      // Undoes viewport and projection: window x = 0 gives -50, the middle 0 and the full width
      // +50. This holds only while the modelview matrix is the identity.
      v.pos[0] = (buffer[i] / (zel_gl_test::window_width * 0.5f) - 1.0f) * view;
      v.pos[1] = (buffer[i + 1] / (zel_gl_test::window_height * 0.5f) - 1.0f) * view;
      // glOrtho looks down the negative z axis, so depth 0 is z = +50 and depth 1 is z = -50;
      // hence the minus sign.
      v.pos[2] = -(buffer[i + 2] * 2.0f - 1.0f) * view;
      // Each record is x, y, z, w, then four colour and four texture values; w at i + 3 is
      // skipped.
      for (int c = 0; c < 4; c++) v.color[c] = buffer[i + 4 + c];
      for (int c = 0; c < 4; c++) v.tex[c] = buffer[i + 8 + c];
      poly.push_back(v);
    }
    out.push_back(poly);
  }
  return out;
}

// The polygons drawn by f lit so that each vertex's colour is 0.5 + 0.5 n for its normal n: six
// directional lights along the axes with half a unit of one channel each, negative for the
// negative directions, over an ambient of one half.
template <class F>
captured_polygons capture_normals(F f)
{
  // Restores the lights and enables afterwards, so a later plain capture is not lit.
  glPushAttrib(GL_LIGHTING_BIT | GL_ENABLE_BIT);
  const float zero[4] = {0, 0, 0, 0}, half[4] = {0.5f, 0.5f, 0.5f, 1}, one[4] = {1, 1, 1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, half);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
  // With colour material on, the ribbon's own glColor calls would replace the material set above.
  glDisable(GL_COLOR_MATERIAL);
  // Normals must reach the lighting at the length they were sent, or a wrong length would go
  // unnoticed.
  glDisable(GL_NORMALIZE);
  for (int axis = 0; axis < 3; axis++)
    for (int sign = 0; sign < 2; sign++) {
      const GLenum light = GL_LIGHT0 + axis * 2 + sign;
      float dir[4] = {0, 0, 0, 0}, colour[4] = {0, 0, 0, 1};
      // The fourth component stays 0, which makes the light directional. GL transforms it by the
      // current modelview matrix, the identity from SetUp, so it points along an object axis.
      dir[axis] = sign ? -1.0f : 1.0f;
      // GL clamps the dot product at zero, so each axis needs a second light for negative normals.
      // For n.x = -0.6 the +x light adds nothing and the -x light adds 0.6 * -0.5 = -0.3, so red
      // is 0.5 - 0.3 = 0.2, and 2 * 0.2 - 1 gives back -0.6.
      colour[axis] = sign ? -0.5f : 0.5f;
      glLightfv(light, GL_POSITION, dir);
      glLightfv(light, GL_DIFFUSE, colour);
      glLightfv(light, GL_AMBIENT, zero);
      glLightfv(light, GL_SPECULAR, zero);
      glEnable(light);
    }
  glEnable(GL_LIGHTING);
  captured_polygons out = capture(f);
  glPopAttrib();
  return out;
}

// One vertex the model says a ribbon draws.
struct model_vertex {
  int pair;  // sample index i of its pair
  float pos[3], normal[3], s, t;
};

std::vector<model_vertex> model_ribbon(const std::vector<std::string>& p)
{
  // p i ax ay az bx by bz nax nay naz nbx nby nbz v
  std::vector<model_vertex> out;
  // p[0] is the line's tag. Side 0 reads its position from field 2 and its normal from field 8,
  // side 1 from 5 and 11; both share the v in field 14 as t, and s tells the sides apart.
  const int i = std::atoi(p[1].c_str());
  for (int side = 0; side < 2; side++) {
    model_vertex m;
    m.pair = i;
    for (int c = 0; c < 3; c++) {
      m.pos[c] = from_hex(p[2 + side * 3 + c]);
      m.normal[c] = from_hex(p[8 + side * 3 + c]);
    }
    m.s = (float)side;
    m.t = from_hex(p[14]);
    out.push_back(m);
  }
  return out;
}

float distance(const float* a, const float* b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class lines_drawing : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    // In line or point mode the feedback buffer would hold other tokens, which capture() rejects.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-view, view, -view, view, -view, view);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override
  {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // Texture generation and line smoothing are switched off here so that they cannot leak into
    // the next test; the bundle, for one, leaves GL_LINE_SMOOTH on.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_LINE_SMOOTH);
    gl_module_test::TearDown();
  }
};

// The length asked for is clamped to 0.01 .. 1 and stored; count is the number of samples it
// covers, 1024 * stored rounded down, so 0.001 becomes 0.01 and 10.24 becomes 10.
struct ribbon_case {
  uint64_t offset;
  float length, stored;
  int count;
};

class lines_ribbon : public lines_drawing, public ::testing::WithParamInterface<ribbon_case> {};

TEST_P(lines_ribbon, draws_what_the_model_draws)
{
  const ribbon_case& c = GetParam();
  std::srand(31);
  gravity_strip s;
  std::string commands;
  // The walk also records its commands, which the model replays to arrive at the same history
  // before it answers the ribbon command.
  walk_strip(s, c.offset, &commands);
  ASSERT_EQ(s.offset, c.offset);
  commands += "ribbon " + hex(c.length) + " " + hex(s.width) + "\n";
  const std::vector<std::string> out = zel_test::python_model(model_script(), commands);
  const auto r = tagged(out, "r");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(std::atoi(r[0][1].c_str()), c.count);
  EXPECT_EQ(r[0][2], hex(c.stored));
  std::vector<model_vertex> model;
  for (const auto& p : tagged(out, "p"))
    for (const model_vertex& m : model_ribbon(p)) model.push_back(m);
  // Two pairs are the least that make a quad; with fewer the loops below would compare nothing.
  ASSERT_GE(model.size(), 4u);

  s.length = c.length;
  const captured_polygons plain = capture([&] { s.render(); });
  EXPECT_EQ(s.length, c.stored) << "the clamped length is written back";
  // The second render starts from the clamped length and must draw the same polygons in the same
  // order, because the two captures are matched by index.
  const captured_polygons normals = capture_normals([&] { s.render(); });
  ASSERT_EQ(plain.size(), normals.size());

  const int last = c.count - 1;
  std::set<size_t> hit;
  int bad_positions = 0, bad_colours = 0, bad_tex = 0, bad_normals = 0, long_quads = 0, joins = 0;
  for (size_t q = 0; q < plain.size(); q++) {
    ASSERT_EQ(plain[q].size(), normals[q].size());
    int lo = 1 << 30, hi = -1;
    for (size_t k = 0; k < plain[q].size(); k++) {
      const captured_vertex& v = plain[q][k];
      // Each captured vertex is matched to the nearest one of the model, so the test does not
      // depend on the order in which the ribbon sends its vertices.
      size_t best = 0;
      float best_d = 1e30f;
      for (size_t m = 0; m < model.size(); m++) {
        const float d = distance(v.pos, model[m].pos);
        if (d < best_d) best_d = d, best = m;
      }
      const model_vertex& m = model[best];
      hit.insert(best);
      lo = std::min(lo, m.pair);
      hi = std::max(hi, m.pair);
      // Positions have been through window coordinates and back in float, so they get a wider
      // tolerance than colours and texture coordinates.
      bad_positions += best_d > 2e-3f;
      for (int i = 0; i < 4; i++) bad_colours += std::fabs(v.color[i] - s.color0[i]) > 1e-5f;
      bad_tex += std::fabs(v.tex[0] - m.s) > 1e-6f || std::fabs(v.tex[1] - m.t) > 1e-6f;
      const float* lit = normals[q][k].color;
      // Inverts the 0.5 + 0.5 n of capture_normals().
      const float n[3] = {2 * lit[0] - 1, 2 * lit[1] - 1, 2 * lit[2] - 1};
      bad_normals += distance(n, m.normal) > 1e-4f;
    }
    // Every quad joins neighbouring samples; none the newest with the oldest.
    long_quads += hi - lo > 1;
    joins += lo == 0 && hi == last;
  }
  EXPECT_EQ(hit.size(), model.size()) << "every vertex of the model is drawn";
  EXPECT_EQ(bad_positions, 0);
  EXPECT_EQ(bad_colours, 0);
  EXPECT_EQ(bad_tex, 0);
  EXPECT_EQ(bad_normals, 0);
  EXPECT_EQ(long_quads, 0);
  EXPECT_EQ(joins, 0);
  if (c.length >= 1.0f) {
    EXPECT_EQ(model.size(), 2u * 1024) << "a moving trail draws every sample, the newest too";
  }
}

// Each start of the ring buffer, 0, 100 and 600, is paired with a length above the upper limit, at
// it, between the limits and below the lower one.
INSTANTIATE_TEST_SUITE_P(offsets_and_lengths, lines_ribbon,
                         ::testing::Values(ribbon_case{0, 2.0f, 1.0f, 1024},
                                           ribbon_case{0, 1.0f, 1.0f, 1024},
                                           ribbon_case{0, 0.5f, 0.5f, 512},
                                           ribbon_case{0, 0.001f, 0.01f, 10},
                                           ribbon_case{100, 2.0f, 1.0f, 1024},
                                           ribbon_case{100, 1.0f, 1.0f, 1024},
                                           ribbon_case{100, 0.5f, 0.5f, 512},
                                           ribbon_case{100, 0.001f, 0.01f, 10},
                                           ribbon_case{600, 2.0f, 1.0f, 1024},
                                           ribbon_case{600, 1.0f, 1.0f, 1024},
                                           ribbon_case{600, 0.5f, 0.5f, 512},
                                           ribbon_case{600, 0.001f, 0.01f, 10}));

TEST_F(lines_drawing, a_collapsed_ribbon_draws_no_pair)
{
  std::srand(3);
  gravity_strip s;
  std::string commands;
  walk_strip(s, 100, &commands);
  // The strip has walked a path before this, so an empty capture comes from the reset and not from
  // a missing history.
  s.reset_pos(1, 2, 3);
  const captured_polygons drawn = capture([&] { s.render(); });
  EXPECT_TRUE(drawn.empty());
}

TEST_F(lines_drawing, a_ribbon_without_history_draws_nothing)
{
  gravity_strip s;
  s.init_strip();
  const captured_polygons drawn = capture([&] { s.render(); });
  EXPECT_TRUE(drawn.empty());
}

TEST_F(lines_drawing, the_bundle_draws_40_fading_strips_of_1024_vertices)
{
  std::srand(11);
  gravity_lines g;
  g.init();
  const float c0[4] = {0.2f, 0.4f, 0.6f, 0.5f}, c1[4] = {1.0f, 0.8f, 0.0f, 0.1f};
  for (int i = 0; i < 4; i++) g.color0[i] = c0[i], g.color1[i] = c1[i];
  g.update(0.02f, 2, 1, -1);
  // Flat shading would give both ends of a segment one colour and hide the fade along the strip.
  glShadeModel(GL_SMOOTH);
  const std::vector<fb_primitive> lines = feedback([&] { g.render(); }, 40 * 1024 * 15);
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_EQ(gs->line_width_get(), 1.0f);
  // A strip of 1024 vertices makes 1023 segments, 40920 in all.
  ASSERT_EQ(lines.size(), 40u * 1023);
  int bad_colour = 0, bad_pos = 0;
  for (size_t n = 0; n < lines.size(); n++) {
    // Segments arrive strip after strip: n = 1023 is segment 0 of strip 1.
    const int strip = (int)(n / 1023), segment = (int)(n % 1023);
    // The blend runs from 1/40 on the first strip to 1 on the last, which therefore has the red,
    // green and blue of color1 in full.
    const float x = (float)(strip + 1) / 40.0f;
    for (int e = 0; e < 2; e++) {
      const int j = segment + 1 + e;  // vertex 1 .. 1024
      const fb_vertex& v = lines[n].v[e];
      // Alpha grows along the strip and uses color0 only: vertex 1 has 0.5 / 1024, vertex 1024 the
      // full 0.5.
      const float want[4] = {c0[0] * (1 - x) + c1[0] * x, c0[1] * (1 - x) + c1[1] * x, c0[2] * (1 - x) + c1[2] * x,
                             (float)j / 1024.0f * c0[3]};
      for (int k = 0; k < 4; k++) bad_colour += std::fabs(v.color[k] - want[k]) > 1e-5f;
      // Vertex 1 is the sample at offset and vertex 1024 the one just before it in the ring, the
      // newest.
      const zel_vector3<float>& p = g.history.elements[strip][(j - 1 + g.offset) % 1024];
      const float wx = (p.x / view + 1) * window_width * 0.5f, wy = (p.y / view + 1) * window_height * 0.5f;
      bad_pos += std::fabs(v.x - wx) > 1e-3f || std::fabs(v.y - wy) > 1e-3f;
    }
  }
  EXPECT_EQ(bad_colour, 0);
  EXPECT_EQ(bad_pos, 0);
  EXPECT_EQ(lines.back().v[1].color[3], c0[3]) << "the newest sample carries the full alpha";
}

// ---- mesh arrays ----

struct mesh_arrays {
  // Sized in advance because generate_mesh() writes through bare pointers and is told no capacity;
  // a strip of 1024 samples gives at most 2048 vertices.
  std::vector<zel_face3> faces;
  std::vector<zel_vector3<float>> vertices, normals;
  std::vector<zel_tex_coord2f> tex;
  int32_t vertex_count = 0, face_count = 0;
  // Write cursors into the vectors above, moved on by generate_mesh(). They are declared after the
  // vectors so that data() is valid when the constructor sets them.
  zel_face3* f = nullptr;
  zel_vector3<float>* v = nullptr;
  zel_vector3<float>* n = nullptr;
  zel_tex_coord2f* t = nullptr;
  mesh_arrays()
      : faces(8192), vertices(8192), normals(8192), tex(8192), f(faces.data()), v(vertices.data()),
        n(normals.data()), t(tex.data())
  {
  }
};

// One command line for the model: length, width, the 16 matrix entries in storage order, the up
// vector and the number of vertices already written, from which its face indices start.
std::string mesh_command(float length, float width, const zel_matrix<float>& m, const zel_vector3<float>& up, int vc)
{
  std::string s = "mesh " + hex(length) + " " + hex(width);
  for (int i = 0; i < 16; i++) s += " " + hex(m.m[i]);
  s += " " + hex(up.x) + " " + hex(up.y) + " " + hex(up.z) + " " + std::to_string(vc) + "\n";
  return s;
}

// The arrays written since `first_vertex` / `first_face` against one "mesh" answer of the model.
void expect_mesh_matches(const mesh_arrays& a, int first_vertex, int first_face,
                         const std::vector<std::string>& out, size_t answer)
{
  // Split the answers: each begins with "m" and ends with "e".
  size_t seen = 0, line = 0;
  // seen only counts lines that begin with m, as the first test guards the increment; for answer 1
  // the first such line is passed and the second one stops the loop.
  for (; line < out.size(); line++)
    if (out[line][0] == 'm' && seen++ == answer) break;
  ASSERT_LT(line, out.size());
  int vi = first_vertex, fi = first_face;
  int bad = 0;
  for (line++; line < out.size() && out[line][0] != 'e'; line++) {
    const std::vector<std::string> w = split(out[line]);
    if (w[0] == "v") {
      ASSERT_LT(vi, a.vertex_count);
      const zel_vector3<float>& p = a.vertices[vi];
      const zel_vector3<float>& q = a.normals[vi];
      const zel_tex_coord2f& t = a.tex[vi];
      // Compared as hex text, so a difference in the last bit counts.
      bad += hex(p.x) != w[1] || hex(p.y) != w[2] || hex(p.z) != w[3] || hex(q.x) != w[4] || hex(q.y) != w[5] ||
             hex(q.z) != w[6] || hex(t.s) != w[7] || hex(t.t) != w[8];
      vi++;
    } else if (w[0] == "f") {
      ASSERT_LT(fi, a.face_count);
      const zel_face3& f = a.faces[fi];
      bad += std::to_string(f.a) != w[1] || std::to_string(f.b) != w[2] || std::to_string(f.c) != w[3];
      fi++;
    }
  }
  ASSERT_LT(line, out.size());
  const std::vector<std::string> e = split(out[line]);
  EXPECT_EQ(std::to_string(a.vertex_count), e[1]);
  // The model reports the running total of vertices but only this strip's faces, hence the
  // subtraction here and not above.
  EXPECT_EQ(std::to_string(a.face_count - first_face), e[2]);
  // Reaching the counters shows that the strip wrote nothing beyond what the model listed.
  EXPECT_EQ(vi, a.vertex_count);
  EXPECT_EQ(fi, a.face_count);
  EXPECT_EQ(bad, 0);
}

zel_matrix<float> a_view()
{
  zel_matrix<float> m;
  const float c = std::cos(0.4f), s = std::sin(0.4f);
  // A turn of 0.4 radians about the y axis; the entries not set here keep the identity of the
  // default constructor, and 12 to 14 hold the translation.
  m.m[0] = c, m.m[2] = -s, m.m[8] = s, m.m[10] = c;
  m.m[12] = 0.5f, m.m[13] = -1.0f, m.m[14] = -6.0f;
  return m;
}

TEST(lines_mesh, two_strips_write_what_the_model_writes_with_running_indices)
{
  std::srand(21);
  gravity_strip a, b;
  std::string commands;
  walk_strip(a, 100, &commands);
  const zel_matrix<float> m = a_view();
  const zel_vector3<float> up(1, 0, 0);
  commands += mesh_command(1.0f, a.width, m, up, 0);
  mesh_arrays arrays;
  zel_mesh<float> mesh;
  a.length = 1;
  a.generate_mesh(mesh, arrays.f, arrays.v, arrays.n, arrays.t, &m, &up, arrays.vertex_count, arrays.face_count);
  // Kept before the second call, which advances the same counters by reference.
  const int first_b_vertex = arrays.vertex_count, first_b_face = arrays.face_count;
  // Strip b walks only after the mesh command of a is recorded, since the model replays the
  // commands in order and the second answer must belong to b.
  walk_strip(b, 600, &commands);
  commands += mesh_command(0.5f, b.width, m, up, first_b_vertex);
  b.length = 0.5f;
  b.generate_mesh(mesh, arrays.f, arrays.v, arrays.n, arrays.t, &m, &up, arrays.vertex_count, arrays.face_count);
  EXPECT_EQ(arrays.v - arrays.vertices.data(), arrays.vertex_count) << "cursors move with the counters";
  EXPECT_EQ(arrays.f - arrays.faces.data(), arrays.face_count);
  EXPECT_GT(first_b_vertex, 2000);

  const std::vector<std::string> out = zel_test::python_model(model_script(), commands);
  // The copy has its own vectors and counters, but its cursors still point into the original, so
  // it is only fit for reading. Cutting the counters back makes it look as it did after strip a.
  mesh_arrays first_only = arrays;
  first_only.vertex_count = first_b_vertex;
  first_only.face_count = first_b_face;
  expect_mesh_matches(first_only, 0, 0, out, 0);
  expect_mesh_matches(arrays, first_b_vertex, first_b_face, out, 1);
  // The first three pairs, vertices 0 to 5, close no face, so the first face of b begins at its
  // fourth pair, vertex 6 after those of a.
  EXPECT_EQ(arrays.faces[first_b_face].a, (uint32_t)first_b_vertex + 6) << "indices run on across strips";
}

TEST(lines_mesh, three_pairs_close_no_face_and_four_close_two)
{
  // The reset position counts as a pair too: 2 steps give 3 pairs with 6 vertices, 3 steps give 4
  // pairs with 8.
  for (int steps : {2, 3}) {
    std::srand(4);
    gravity_strip s;
    std::string commands;
    walk_strip(s, 100, &commands);
    s.reset_pos(40, 40, 40);
    commands += "reset " + hex(40.0f) + " " + hex(40.0f) + " " + hex(40.0f) + "\n";
    for (int i = 0; i < steps; i++) {
      // The clocks are zeroed in the strip and, through the command, in the model, so each update
      // starts from the same time on both sides.
      s.time_acc = s.step_time = 0;
      commands += "clock 00000000 00000000\n";
      s.update(0.01f, 0, 0, 0);
      commands += update_command(0.01f, 0, 0, 0, 1, 100);
    }
    const zel_matrix<float> m = a_view();
    const zel_vector3<float> up(0, 1, 0);
    commands += mesh_command(1.0f, s.width, m, up, 0);
    mesh_arrays arrays;
    zel_mesh<float> mesh;
    s.generate_mesh(mesh, arrays.f, arrays.v, arrays.n, arrays.t, &m, &up, arrays.vertex_count, arrays.face_count);
    EXPECT_EQ(arrays.vertex_count, 2 * (steps + 1)) << steps;
    EXPECT_EQ(arrays.face_count, steps == 2 ? 0 : 2) << steps;
    expect_mesh_matches(arrays, 0, 0, zel_test::python_model(model_script(), commands), 0);
  }
}

TEST(lines_mesh, an_up_vector_along_the_path_writes_no_nan)
{
  // A path straight along the transformed up vector has no side direction: those samples are
  // skipped, never written as NaN.
  gravity_strip s;
  s.init_strip();
  s.update(0.0f, 0, 0, 0);
  // Written after the update so that it cannot move them: samples from x = 0 to 10.23 in a
  // straight line along the up vector, which the identity matrix leaves unturned.
  for (int j = 0; j < 1024; j++) s.history.elements[0][j] = zel_vector3<float>((float)j * 0.01f, 0, 0);
  const zel_matrix<float> identity;
  const zel_vector3<float> up(1, 0, 0);
  mesh_arrays arrays;
  zel_mesh<float> mesh;
  s.generate_mesh(mesh, arrays.f, arrays.v, arrays.n, arrays.t, &identity, &up, arrays.vertex_count,
                  arrays.face_count);
  EXPECT_EQ(arrays.vertex_count, 0);
}

}  // namespace
