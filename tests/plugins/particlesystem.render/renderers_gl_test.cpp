// The centre, sparks and extended renderers on the GL rig: vertices captured with GL feedback,
// buffer and lookup contents read back from GL, pixels of the extended renderer's sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/zel_module_engine_info.h"
#include "gl_module_test.h"
#include "render_test_support.h"
#include "zel_gl_feedback.h"
#include "zel_particle_blobs.h"
#include "zel_particlesystem_render_center.h"
#include "zel_particlesystem_render_ext.h"
#include "zel_particlesystem_render_sparks.h"
#include "zel_texture/zel_texture.h"

using namespace render_test;

namespace {

// Exercises three particle renderers of one library against a real GL context and checks their
// geometry, buffers, lookup textures and pixels. The driven template creates a module by index,
// declares its parameters and owns its input list, while spark_rig and ext_rig build on it with
// particles and settings. Centre and spark tests capture the primitives of output() through GL
// feedback; the extended renderer needs run() before output(), because run() fills the buffers and
// lookups that output() draws from. The fixture supplies the shared white texture and a cleared 64
// x 64 framebuffer, where a default view coordinate x lands on pixel (x + 1) * 32.
constexpr int W = 64;

// One renderer of the library, declared as its component declares it, with a new input list
// when it asks to be declared again.
template <class M>
class driven {
 public:
  M* m;
  uint64_t index;
  std::unique_ptr<zel_module_param_list> in{new zel_module_param_list};
  zel_module_param_list out;
  zel_module_engine_info info;

  // The index picks which module the library creates and the cast to M is unchecked, so the two
  // must agree: 1, 2 and 3 go with the centre, sparks and extended types below. The module keeps a
  // pointer to info, a member of this object, so a driven must stay where it was built.
  explicit driven(uint64_t i) : index(i)
  {
    m = static_cast<M*>(zel_module_particlesystem_render_cm(i, nullptr));
    m->engine_info = &info;
    m->declare_params(*in, out);
  }
  // on_delete() comes before the library destroys the module, which gets the same index it was
  // created with. Both calls happen in the destructor body, so the parameter lists and info,
  // destroyed after it, still exist while the module shuts down.
  ~driven()
  {
    m->on_delete();
    zel_module_particlesystem_render_dm(m, index);
  }
  // Does nothing unless the module raised its flag, and lowers it first so that a second call is
  // harmless. The old input list is dropped before the new one is declared, so a caller has to set
  // the particles and the texture again afterwards, as ext_rig does.
  void redeclare_if_asked()
  {
    if (!m->redeclare_in) return;
    m->redeclare_in = false;
    in.reset(new zel_module_param_list);
    m->redeclare_in_params(*in);
  }
  // Only the pointer to the array travels in the value. The array must therefore outlive its use
  // by the module, and a test can change particles in place between frames without calling this
  // again.
  void set_particles(zel_particle_array* a)
  {
    zel_particlesystem<float> v;
    v.particles = a;
    m->particlesystem->set(v, 0);
  }
  int render_out() const { return m->render_out->value_current[0]; }
};

// Four texels of four bytes, all 255: opaque white, so neither tint nor transparency in a result
// can come from the texture.
void make_white_texture(zel_texture& t)
{
  t.init_opengl_texture_2d();
  unsigned char px[16];
  for (unsigned char& c : px) c = 255;
  t.upload_ram_bitmap_2d((void*)px, 2, 2, false, 4, GL_RGBA, false);
}

class renderers_gl : public gl_module_test {
 protected:
  // The base setup has to run first, since the lines after it already use gs and GL.
  void SetUp() override
  {
    gl_module_test::SetUp();
    use_framebuffer(W, W);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    clear();
    make_white_texture(white);
  }
  // Clears to zero in all channels, so in a later readback a value above 0 means that something
  // was drawn there.
  static void clear()
  {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  zel_texture white;
};

// ---- centre renderer ----

TEST_F(renderers_gl, centre_quads_reach_from_the_centre_to_each_particle)
{
  // Room for the example's corners: x and y of -2 .. 2 span the framebuffer.
  gs->matrix_mode(0);
  // The outermost corners lie at 1.5, beyond the default -1 .. 1 range, where clipping would
  // change the captured vertices. With 4 units across 64 pixels, one unit is 16 pixels: x = 1.5
  // arrives as (1.5 + 2) * 16 = 56.
  gs->matrix_ortho(-2, 2, -2, 2, -1, 1);
  gs->matrix_mode(1);
  driven<module_particlesystem_render_c> r(1);
  zel_particle_array a;
  fill(a, {particle(1, 1, 0, 1.0f), particle(-1, -1, 0, 0.0f)});  // size 0 is skipped
  r.set_particles(&a);
  r.m->texture->set(&white, 0);
  const std::vector<fb_primitive> prims = feedback([&] { r.m->output(nullptr); });
  EXPECT_EQ(r.render_out(), 1);
  // GL may hand the quad back as two triangles: its distinct corners are what counts.
  std::vector<fb_vertex> corners;
  for (const fb_primitive& prim : prims) {
    ASSERT_EQ(prim.token, (GLenum)GL_POLYGON_TOKEN);
    for (const fb_vertex& v : prim.v) {
      bool seen = false;
      // Corners shared by two triangles come back twice, so a vertex within a thousandth of a
      // pixel of a known corner in both x and y counts as the same one.
      for (const fb_vertex& c : corners) seen |= std::fabs(c.x - v.x) < 1e-3f && std::fabs(c.y - v.y) < 1e-3f;
      if (!seen) corners.push_back(v);
    }
  }
  ASSERT_EQ(corners.size(), 4u);
  // With blobVec0 = (-0.5, 0.5) and blobVec1 = (0.5, 0.5), checked below, the expected corners
  // work out as (0, 1), (0.5, 0.5), (1.5, 0.5) and (0.5, 1.5).
  const float c[3] = {0, 1, 0}, p[3] = {1, 1, 0};
  const float expected[4][2] = {{c[0], c[1]},
                                {p[0] - blobVec1[0], p[1] - blobVec1[1]},
                                {p[0] - blobVec0[0], p[1] - blobVec0[1]},
                                {c[0] + blobVec1[0], c[1] + blobVec1[1]}};
  // Identity camera rotation: the half-diagonals of a unit quad in the view plane.
  EXPECT_FLOAT_EQ(blobVec0[0], -0.5f);
  EXPECT_FLOAT_EQ(blobVec0[1], 0.5f);
  EXPECT_FLOAT_EQ(blobVec1[0], 0.5f);
  EXPECT_FLOAT_EQ(blobVec1[1], 0.5f);
  // The corners are matched in any order, because splitting the quad into triangles may change the
  // sequence in which they arrive.
  for (int k = 0; k < 4; k++) {
    bool found = false;
    for (const fb_vertex& v : corners)
      found |= std::fabs(v.x - (expected[k][0] + 2.0f) * 16.0f) < 1e-3f &&
               std::fabs(v.y - (expected[k][1] + 2.0f) * 16.0f) < 1e-3f;
    EXPECT_TRUE(found) << k;
  }
  EXPECT_TRUE(mirror_holds());
}

TEST_F(renderers_gl, centre_alpha_scales_the_colour_not_the_opacity)
{
  driven<module_particlesystem_render_c> r(1);
  zel_particle_array a;
  fill(a, {particle(0.5f, 0.5f, 0, 0.5f)});
  r.set_particles(&a);
  r.m->texture->set(&white, 0);
  r.m->alpha->set(0.5f, 0);
  r.m->output(nullptr);
  // GL keeps the last colour set after drawing ends, and with a single particle that is its own
  // colour. White times the alpha of 0.5 gives 0.5 in red, green and blue, while the fourth
  // component stays 1.
  const std::vector<GLfloat> colour = zel_gl_get_floats(GL_CURRENT_COLOR, 4);
  EXPECT_FLOAT_EQ(colour[0], 0.5f);
  EXPECT_FLOAT_EQ(colour[1], 0.5f);
  EXPECT_FLOAT_EQ(colour[2], 0.5f);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
  // Without a particle system: render_out 0 and nothing drawn.
  r.m->particlesystem->valid = false;
  EXPECT_TRUE(feedback([&] { r.m->output(nullptr); }).empty());
  EXPECT_EQ(r.render_out(), 0);
}

// ---- sparks ----

struct spark_rig {
  driven<module_particlesystem_render_sparks> r{2};
  zel_particle_array particles;
  zel_array<float> values;
  zel_float_array value;

  // Sets up one deterministic frame: the particles, the values that bend the sparks, the distance
  // limit and the time step. An empty vs still hands over an array, just one without elements.
  spark_rig(const std::vector<zel_particle<float>>& ps, float proximity, const std::vector<float>& vs,
            const std::vector<float>& speeds, float dt = 0.1f)
  {
    fill(particles, ps);
    r.set_particles(&particles);
    for (size_t i = 0; i < vs.size(); i++) values[i] = vs[i];
    // The value points at a member of this rig, so the rig must not be copied or moved while the
    // module uses it.
    value.array = &values;
    r.m->float_array_in->set(value, 0);
    r.m->proximity_level->set(proximity, 0);
    r.info.dtime = dt;
    // Known speeds in place of the drawn ones.
    for (size_t i = 0; i < speeds.size(); i++) {
      // A particle gathers speed * dt each frame, so fixed speeds and energies starting at 0 make
      // the expected numbers exact: speed 2 with dt 0.1 adds 0.2.
      r.m->speeds[i] = speeds[i];
      r.m->energies[i] = 0.0f;
    }
  }
  std::vector<fb_primitive> frame() { return feedback([&] { r.m->output(nullptr); }); }
};

// The strips in a feedback record: a segment that does not start where the last one ended (or
// a reset token) starts a new strip.
std::vector<std::vector<fb_vertex>> strips(const std::vector<fb_primitive>& prims)
{
  std::vector<std::vector<fb_vertex>> out;
  for (const fb_primitive& p : prims) {
    if (p.token != GL_LINE_TOKEN && p.token != GL_LINE_RESET_TOKEN) continue;
    // Exact comparison is enough here, because the end of one segment and the start of the next
    // come from the same vertex. Each strip holds one vertex more than it has segments, so 19
    // segments give 20 vertices.
    const bool joined = !out.empty() && p.token == GL_LINE_TOKEN && out.back().back().x == p.v[0].x &&
                        out.back().back().y == p.v[0].y;
    if (!joined) out.push_back({p.v[0]});
    out.back().push_back(p.v[1]);
  }
  return out;
}

// Lays the particles out 20 to a row, 0.1 apart in x and 0.08 in y, so the closest neighbours stay
// well above the 0.01 limit used with them. 500 particles fill 25 rows, up to y = 0.92.
std::vector<zel_particle<float>> far_apart(int n)
{
  std::vector<zel_particle<float>> ps;
  for (int i = 0; i < n; i++) ps.push_back(particle((float)(i % 20) * 0.1f - 1.0f, (float)(i / 20) * 0.08f - 1.0f, 0, 1));
  return ps;
}

TEST_F(renderers_gl, sparks_take_the_first_300_particles_only)
{
  std::vector<zel_particle<float>> ps = far_apart(500);
  // These two are 0.001 apart, inside the limit of 0.01, and would spark if they were looked at.
  // An empty frame therefore shows that indices from 300 on are left out, and render_out is 1 even
  // though nothing was drawn.
  ps[350] = particle(0.0f, 0.0f, 0.5f, 1);
  ps[351] = particle(0.001f, 0.0f, 0.5f, 1);
  spark_rig s(ps, 0.01f, {0.0f}, std::vector<float>(300, 1.0f));
  EXPECT_TRUE(s.frame().empty());
  EXPECT_EQ(s.r.render_out(), 1);
  EXPECT_EQ(s.r.m->speeds.size(), 300u);
}

TEST_F(renderers_gl, sparks_gather_energy_without_partners)
{
  // A proximity of 0 rules out even a pair 0.001 apart, so no spark resets the energies. They grow
  // linearly, downwards for a negative speed: after three frames 0.6 and -0.3.
  spark_rig s({particle(0, 0, 0, 1), particle(0.001f, 0, 0, 1)}, 0.0f, {0.0f}, {2.0f, -1.0f}, 0.1f);
  for (int f = 1; f <= 3; f++) {
    EXPECT_TRUE(s.frame().empty());
    EXPECT_NEAR(s.r.m->energies[0], 0.2f * f, 1e-6f);
    EXPECT_NEAR(s.r.m->energies[1], -0.1f * f, 1e-6f);
  }
}

TEST_F(renderers_gl, a_close_pair_sparks_once_from_the_higher_towards_the_lower_index)
{
  spark_rig s({particle(-0.5f, 0, 0, 1), particle(0.5f, 0, 0, 1)}, 2.0f, {0.0f}, {2.0f, 1.0f}, 0.1f);
  const std::vector<std::vector<fb_vertex>> got = strips(s.frame());
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 20u);
  EXPECT_NEAR(got[0][0].x, (0.5f + 1.0f) * 32.0f, 1e-3f);           // starts at B
  // The 20 points advance in steps of 1/20 of the way, so the last one is at 19/20 = 0.95, here x
  // = -0.45 or pixel 17.6.
  EXPECT_NEAR(got[0][19].x, (0.5f - 0.95f + 1.0f) * 32.0f, 1e-3f);  // stops 0.95 of the way to A
  // The energies were summed into A's width and then reset.
  EXPECT_FLOAT_EQ(gs->line_width_get(), 0.2f);  // B had not gathered yet
  // The numbers fit a reset to minus half a frame's gain. A gathered 0.2 and ends at -0.1; B is
  // reset to -0.05 during A's turn and then gathers its own 0.1, ending at 0.05.
  EXPECT_NEAR(s.r.m->energies[0], -0.1f, 1e-6f);
  EXPECT_NEAR(s.r.m->energies[1], 0.1f - 0.05f, 1e-6f);
  EXPECT_TRUE(s.r.m->sparked.size() == 0);
}

// The pair is close enough, but its summed energy is below zero, so there is neither a spark nor a
// reset. A sum of exactly zero does draw, as zero_energy_keeps_the_line_width shows.
TEST_F(renderers_gl, a_pair_with_negative_energy_keeps_it)
{
  spark_rig s({particle(-0.5f, 0, 0, 1), particle(0.5f, 0, 0, 1)}, 2.0f, {0.0f}, {-2.0f, -1.0f}, 0.1f);
  EXPECT_TRUE(s.frame().empty());
  EXPECT_NEAR(s.r.m->energies[0], -0.2f, 1e-6f);
  EXPECT_NEAR(s.r.m->energies[1], -0.1f, 1e-6f);
}

TEST_F(renderers_gl, two_sparks_share_the_values_in_turn)
{
  const std::vector<float> values = {0.5f, -1.0f, 2.0f};
  // With a limit of 0.9 only two pairs qualify: 0 and 1 are about 0.78 apart, 2 and 3 exactly 0.6,
  // while 1 and 2 are about 1.14 apart.
  spark_rig s({particle(-0.8f, 0.2f, 0.1f, 1), particle(-0.2f, 0.5f, -0.3f, 1), particle(0.3f, -0.4f, 0.2f, 1),
               particle(0.7f, -0.6f, 0.6f, 1)},
              0.9f, values, {1.0f, 1.0f, 1.0f, 1.0f});
  const std::vector<std::vector<fb_vertex>> got = strips(s.frame());
  ASSERT_EQ(got.size(), 2u);
  const zel_particle_array& p = s.particles;
  // Builds one input line for the Python model: the start point, the end point, the index of the
  // first value, then the values. Nine significant digits carry a float through text without loss.
  auto line = [&](int e, int j, int start) {
    std::ostringstream o;
    o.precision(9);
    o << p.elements[e].pos.x << " " << p.elements[e].pos.y << " " << p.elements[e].pos.z << " " << p.elements[j].pos.x
      << " " << p.elements[j].pos.y << " " << p.elements[j].pos.z << " " << start;
    for (float v : values) o << " " << v;
    return o.str() + "\n";
  };
  // The first spark (0 from 1) uses 20 values from index 0, so the second (2 from 3) starts at 2.
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/spark_model.py", line(1, 0, 0) + line(3, 2, 2));
  ASSERT_EQ(lines.size(), 2u);
  for (int s_i = 0; s_i < 2; s_i++) {
    const std::vector<std::string> w = zel_test::split(lines[s_i]);
    // The model answers with x, y and z for each of the 20 points, hence 60 words; x and y are
    // compared with the captured vertices.
    ASSERT_EQ(w.size(), 60u);
    ASSERT_EQ(got[s_i].size(), 20u);
    for (int l = 0; l < 20; l++) {
      EXPECT_NEAR(got[s_i][l].x, (std::stof(w[3 * l]) + 1.0f) * 32.0f, 2e-3f) << s_i << " " << l;
      EXPECT_NEAR(got[s_i][l].y, (std::stof(w[3 * l + 1]) + 1.0f) * 32.0f, 2e-3f) << s_i << " " << l;
    }
  }
}

TEST_F(renderers_gl, aligned_pairs_and_empty_arrays_give_straight_sparks)
{
  // In the first case a and b share x and z, which leaves no horizontal direction to derive a
  // sideways offset from; in the second there are no values to offset by. Both must give finite
  // points on the straight line.
  struct straight_case {
    const char* name;
    zel_particle<float> a, b;
    std::vector<float> values;
  } cases[] = {{"vertically aligned", particle(0, -0.5f, 0.2f, 1), particle(0, 0.5f, 0.2f, 1), {3.0f}},
               {"empty array", particle(-0.5f, 0, 0, 1), particle(0.5f, 0.2f, 0.5f, 1), {}}};
  for (const straight_case& c : cases) {
    SCOPED_TRACE(c.name);
    spark_rig s({c.a, c.b}, 2.0f, c.values, {1.0f, 1.0f});
    const std::vector<std::vector<fb_vertex>> got = strips(s.frame());
    ASSERT_EQ(got.size(), 1u);
    for (const fb_vertex& v : got[0]) {
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
      // On the straight line from b to a.
      const float t = (v.y / 32.0f - 1.0f - c.b.pos.y) / (c.a.pos.y - c.b.pos.y + 1e-30f);
      if (c.a.pos.y != c.b.pos.y) {
        EXPECT_NEAR(v.x / 32.0f - 1.0f, c.b.pos.x + (c.a.pos.x - c.b.pos.x) * t, 1e-4f);
      }
    }
  }
}

TEST_F(renderers_gl, zero_energy_keeps_the_line_width)
{
  // GL rejects a line width of 0 with an error. A spark whose energies sum to 0 must therefore
  // leave the width alone, which the 2.0 set here makes visible.
  gs->line_width_set(2.0f);
  spark_rig s({particle(-0.5f, 0, 0, 1), particle(0.5f, 0, 0, 1)}, 2.0f, {0.0f}, {0.0f, 0.0f}, 0.1f);
  EXPECT_EQ(strips(s.frame()).size(), 1u);  // drawn, with the previous width
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_FLOAT_EQ(gs->line_width_get(), 2.0f);
  EXPECT_TRUE(mirror_holds());
  // Missing float array: render_out 0.
  s.r.m->float_array_in->valid = false;
  EXPECT_TRUE(s.frame().empty());
  EXPECT_EQ(s.r.render_out(), 0);
}

// ---- extended renderer ----

class ext_rig {
 public:
  driven<module_particlesystem_render_ext> r{3};
  zel_particle_array particles;

  // The order matters: the edit links the program and raises the redeclare flag, the redeclaration
  // replaces the input list, and only then are the particles and the texture set, since earlier
  // values would be lost with the old list.
  explicit ext_rig(zel_texture* texture)
  {
    // The program is linked by an edit, which declares its inputs.
    r.m->vertex_program->set(zel_string(zel_particle_ext_vertex_program), 0);
    r.m->param_set_notify(zel_string("vertex_program"));
    EXPECT_EQ(str(r.m->message), "module||ok");
    r.redeclare_if_asked();
    r.set_particles(&particles);
    r.m->texture->set(texture, 0);
  }
  void frame()
  {
    r.m->run();
    r.m->output(nullptr);
  }
  // The offset is in bytes and the count in floats of 4 bytes. The binding goes back to 0 so that
  // the read leaves no buffer bound for the next draw.
  std::vector<float> buffer_floats(uint64_t offset, uint64_t count)
  {
    std::vector<float> out(count);
    glBindBuffer(GL_ARRAY_BUFFER, r.m->bucket.vertex_buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)(count * 4), out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
  }
  GLint buffer_size(GLenum target, GLuint name)
  {
    GLint size = 0;
    glBindBuffer(target, name);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glBindBuffer(target, 0);
    return size;
  }
};

std::vector<float> lookup(zel_texture* t, GLenum format)
{
  return zel_gl_read_texture_float(GL_TEXTURE_1D, t->texture_info->gl_name, GL_TEXTURE_1D, format);
}

TEST_F(renderers_gl, ext_packs_the_living_particles_first)
{
  ext_rig e(&white);
  std::vector<zel_particle<float>> ps;
  for (int i = 0; i < 10; i++) {
    // The living ones have ages 0, 0.3, 0.6 and 0.9 of a lifetime of 1; the others get time 2,
    // past their end.
    const bool alive = i % 3 == 0;  // 0, 3, 6, 9
    ps.push_back(particle((float)i * 0.15f - 0.7f, 0.0f, -0.5f, 0.3f, alive ? 0.1f * (float)i : 2.0f, 1.0f));
  }
  fill(e.particles, ps);
  e.frame();
  EXPECT_EQ(e.r.m->drawn_count, 4u);
  EXPECT_EQ(e.r.render_out(), 1);
  EXPECT_EQ(e.r.m->bucket.indices.used, 10u);
  // Each vertex is four floats, with x first and the age as a fraction of the lifetime last, so 16
  // floats cover the four living particles.
  const std::vector<float> v = e.buffer_floats(e.r.m->bucket.vertex_offset, 16);
  const int alive[4] = {0, 3, 6, 9};
  for (int k = 0; k < 4; k++) {
    EXPECT_FLOAT_EQ(v[4 * k], ps[alive[k]].pos.x) << k;
    EXPECT_FLOAT_EQ(v[4 * k + 3], ps[alive[k]].time * ps[alive[k]].one_div_lifetime) << k;
  }
  std::vector<uint32_t> indices(10);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.r.m->bucket.index_buffer);
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 40, indices.data());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // The index buffer covers all 10 particles and simply counts up. Because the living are packed
  // at the front, drawing the first drawn_count indices is enough.
  for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(indices[i], i);
  // Four sprites lit, at the living particles' columns.
  std::vector<unsigned char> row = zel_gl_read_pixels(0, 32, W, 1);
  int lit_columns = 0;
  for (int k = 0; k < 4; k++) {
    const int x = (int)((ps[alive[k]].pos.x + 1.0f) * 32.0f);
    lit_columns += row[(size_t)x * 4] > 0;
  }
  EXPECT_EQ(lit_columns, 4);
  const int dead_x = (int)((ps[1].pos.x + 1.0f) * 32.0f);
  EXPECT_EQ(row[(size_t)dead_x * 4], 0);
  EXPECT_EQ(zel_gl_get_int(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(gs->current_matrix_mode, 1);
  EXPECT_TRUE(mirror_holds());

  // Same count: the buffers stay and their data follows the particles.
  const GLuint vertex_name = e.r.m->bucket.vertex_buffer, index_name = e.r.m->bucket.index_buffer;
  e.particles[0].pos.x = 0.25f;
  e.r.m->run();
  EXPECT_FLOAT_EQ(e.buffer_floats(e.r.m->bucket.vertex_offset, 1)[0], 0.25f);
  e.r.m->output(nullptr);
  EXPECT_EQ(e.r.m->bucket.vertex_buffer, vertex_name);
  EXPECT_EQ(e.r.m->bucket.index_buffer, index_name);

  // 10 -> 12 particles: both buffers are made again at the new sizes.
  e.particles[10] = particle(0.5f, 0.5f, -0.5f, 0.3f);
  e.particles[11] = particle(-0.5f, 0.5f, -0.5f, 0.3f);
  e.frame();
  // The old buffers are gone (GL may hand a freed name out again, for one of the new buffers).
  for (GLuint old : {vertex_name, index_name})
    EXPECT_TRUE(!glIsBuffer(old) || old == e.r.m->bucket.vertex_buffer || old == e.r.m->bucket.index_buffer);
  // The two new particles have time 0 and so are alive: 4 + 2 = 6 drawn, while the index buffer
  // grows to 12 entries of 4 bytes, 48 in all.
  EXPECT_EQ(e.r.m->drawn_count, 6u);
  EXPECT_EQ(e.r.m->bucket.uploaded_indices, 12u);
  EXPECT_EQ(e.buffer_size(GL_ELEMENT_ARRAY_BUFFER, e.r.m->bucket.index_buffer), 48);
  EXPECT_EQ(e.buffer_size(GL_ARRAY_BUFFER, e.r.m->bucket.vertex_buffer), 13 * 16 * 2 + 10);

  // All dead: nothing drawn, render_out as it was.
  for (uint64_t i = 0; i < e.particles.used; i++) e.particles[i].time = 5.0f;
  // The 7 is a marker: it survives only if a frame without living particles does not write
  // render_out at all. The clear that follows removes the sprites of earlier frames.
  e.r.m->render_out->set(7, 0);
  clear();
  e.frame();
  EXPECT_EQ(e.r.render_out(), 7);
  EXPECT_EQ(zel_gl_read_pixels(32, 32, 1, 1)[0], 0);
}

TEST_F(renderers_gl, ext_lookups_are_float_textures_of_the_sequences)
{
  ext_rig e(&white);
  std::vector<float> sizes = lookup(e.r.m->size_lookup, GL_RED);
  std::vector<float> colours = lookup(e.r.m->color_lookup, GL_RGBA);
  ASSERT_EQ(sizes.size(), 8191u);
  ASSERT_EQ(colours.size(), 4u * 8191u);
  // ASSERT stops at the first wrong texel instead of reporting thousands of them. No frame has run
  // yet, so the lookups already hold ones once the program is linked.
  for (float s : sizes) ASSERT_EQ(s, 1.0f);
  for (float c : colours) ASSERT_EQ(c, 1.0f);
  EXPECT_EQ(zel_gl_texture_param_int(GL_TEXTURE_1D, e.r.m->size_lookup->texture_info->gl_name, GL_TEXTURE_WRAP_S),
            GL_CLAMP_TO_EDGE);

  e.r.set_particles(&e.particles);
  e.r.m->size_lifespan_sequence->set(ramp(1.0f, 2.0f), 0);
  // The update counter is raised along with the value, as set_sequence does for the simple
  // renderer; the next run() then refills the lookup.
  e.r.m->size_lifespan_sequence->updates = 1;
  e.r.m->alpha_lifespan_sequence->set(constant(0.5f), 0);
  e.r.m->alpha_lifespan_sequence->updates = 1;
  fill(e.particles, {particle(0, 0, -0.5f, 1.0f)});
  e.r.m->run();
  sizes = lookup(e.r.m->size_lookup, GL_RED);
  EXPECT_NEAR(sizes[8190], 2.0f, 1e-3f);
  // Texel 4095 is exactly halfway through 0 .. 8190, so the ramp from 1 to 2 reads 1.5 there.
  EXPECT_NEAR(sizes[4095], 1.5f, 1e-3f);

  // Only green changes in this step. Alpha must still read 0.5 from the earlier edit, and red and
  // blue their initial 1.
  e.r.m->g_lifespan_sequence->set(constant(0.25f), 0);
  e.r.m->g_lifespan_sequence->updates = 1;
  e.r.m->run();
  colours = lookup(e.r.m->color_lookup, GL_RGBA);
  for (int i = 0; i < 8191; i += 1000) {
    EXPECT_EQ(colours[4 * i], 1.0f);
    EXPECT_EQ(colours[4 * i + 1], 0.25f);
    EXPECT_EQ(colours[4 * i + 2], 1.0f);
    EXPECT_EQ(colours[4 * i + 3], 0.5f);
  }
}

TEST_F(renderers_gl, ext_sprites_take_size_and_birth_colour_from_the_lookups)
{
  ext_rig e(&white);
  e.r.m->size_lifespan_sequence->set(constant(4.0f), 0);  // above 1: kept by the float texture
  e.r.m->size_lifespan_sequence->updates = 1;
  e.r.m->r_lifespan_sequence->set(ramp(1.0f, 0.0f), 0);
  e.r.m->r_lifespan_sequence->updates = 1;
  e.r.m->g_lifespan_sequence->set(ramp(0.0f, 1.0f), 0);
  e.r.m->g_lifespan_sequence->updates = 1;
  fill(e.particles, {particle(0, 0, -0.5f, 1.0f, 0.0f, 1.0f)});
  e.frame();
  // Works out as 3.2 * 2^1.1 * 4, about 27.4 pixels. Were the lookup limited to 1, the sprite
  // would be only about 7 pixels wide.
  const float side = 64.0f * 0.05f * std::pow(1.0f / 0.5f, 1.1f) * 4.0f;
  std::vector<unsigned char> row = zel_gl_read_pixels(0, 32, W, 1);
  int lit = 0;
  for (int x = 0; x < W; x++) lit += row[(size_t)x * 4] > 0;
  EXPECT_NEAR(lit, side, 1.0f);
  // Age 0 shows the colour at birth: red, none of the end-of-life green.
  EXPECT_GT(row[32 * 4], 250);
  EXPECT_LT(row[32 * 4 + 1], 3);
}

TEST_F(renderers_gl, ext_says_when_the_texture_does_not_bind_and_draws_on)
{
  // Declared before the rig, so it is destroyed after the module that holds a pointer to it.
  zel_texture nameless;  // valid, but without a GL name: bind answers false
  nameless.valid = true;
  ext_rig e(&nameless);
  fill(e.particles, {particle(0, 0, -0.5f, 1.0f)});
  std::string out;
  zel_capture_output([&] { e.frame(); }, &out, nullptr);
  EXPECT_EQ(out, "bind failed\n");
  EXPECT_EQ(e.r.render_out(), 1);
  nameless.valid = false;
}

}  // namespace

namespace {

// A loaded state links the program in its first frame, before the program's inputs exist.
TEST_F(renderers_gl, ext_first_frame_of_a_loaded_state_waits_for_its_inputs)
{
  // Uses driven directly, because ext_rig would link the program and declare its inputs before the
  // first frame.
  driven<module_particlesystem_render_ext> r{3};
  zel_particle_array particles;
  fill(particles, {particle(0, 0, -0.5f, 1.0f)});
  r.set_particles(&particles);
  r.m->texture->set(&white, 0);
  // glGetError hands out one recorded error per call, so the loop drains leftovers; the check
  // after the frame then speaks for that frame alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  r.m->run();
  r.m->output(nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_TRUE(r.m->redeclare_in);
  EXPECT_EQ(r.render_out(), 0);
  r.redeclare_if_asked();
  // The redeclaration brought a new input list, so the particles and the texture are set a second
  // time before the next frame.
  r.set_particles(&particles);
  r.m->texture->set(&white, 0);
  r.m->run();
  r.m->output(nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(r.render_out(), 1);
  std::vector<unsigned char> row = zel_gl_read_pixels(0, 32, W, 1);
  EXPECT_GT(row[32 * 4], 200) << "the sprite is not drawn once the inputs exist";
}

}  // namespace
