// Helpers of the mesh.render tests: meshes and particle systems built by hand, a one-colour
// texture, and the GL fixture with identity matrices, filled polygons and a small framebuffer.
#ifndef ZEL_TEST_MESH_RENDER_SUPPORT_H
#define ZEL_TEST_MESH_RENDER_SUPPORT_H

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_call_recorder.h"
#include "gl_module_test.h"
#include "module/zel_mesh.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"
#include "zel_mesh_render_basic.h"
#include "zel_mesh_render_billboards.h"
#include "zel_mesh_render_face_id.h"
#include "zel_mesh_render_points.h"
#include "zel_mesh_render_zsort.h"
#include "zel_module_test_support.h"
#include "zel_texture/zel_texture.h"

// Builds the inputs of the renderers and reads back what they leave in GL. Meshes are filled array
// by array from plain vectors, and the fixture puts the state cache gs and the framebuffer into a
// known state before each test. basic_renderer wraps a driver for slot 0: its setters hand over
// raw pointers, frame() runs and then draws, and the result is read from the output value and the
// message. The caller keeps ownership of meshes, textures and particle arrays, so they must
// outlive the frames that read them. The buffer helpers leave GL_ARRAY_BUFFER_ARB bound to 0.
ZEL_MODULE_LIBRARY_DECLARE(mesh_render);

namespace mesh_render_test {

typedef zel_mesh<float> mesh_t;
typedef zel_vector3<float> vec3;

// Replaces the contents of a with values. The copy is bytewise, so T must be a type that can be
// copied that way.
template <class T>
void fill(zel_array<T>& a, const std::vector<T>& values)
{
  a.set_used(0);
  if (values.empty()) return;
  // allocate takes the highest index, not the count: four values need allocate(3). For an empty
  // list size() - 1 would wrap to a huge number, which the return above prevents.
  a.allocate(values.size() - 1);
  std::memcpy(a.elements, values.data(), values.size() * sizeof(T));
}

// A mesh of the given arrays (empty ones left empty).
inline std::unique_ptr<mesh_t> make_mesh(const std::vector<vec3>& vertices, const std::vector<zel_face3>& faces,
                                         const std::vector<vec3>& normals = {},
                                         const std::vector<zel_tex_coord2f>& uvs = {},
                                         const std::vector<zel_color<float>>& colors = {})
{
  std::unique_ptr<mesh_t> m(new mesh_t);
  fill(m->data->vertices, vertices);
  fill(m->data->faces, faces);
  fill(m->data->vertex_normals, normals);
  fill(m->data->vertex_tex_coords, uvs);
  fill(m->data->vertex_colors, colors);
  return m;
}

// A square of half side h around (cx, cy) at depth 0, two faces, normals to +z, uvs 0..1.
inline std::unique_ptr<mesh_t> square(float h, float cx = 0.0f, float cy = 0.0f)
{
  // Corners run counter-clockwise from the lower left: h = 0.5 at the origin gives (-0.5, -0.5) to
  // (0.5, 0.5). The two faces share the diagonal from corner 0 to corner 2.
  return make_mesh({{cx - h, cy - h, 0}, {cx + h, cy - h, 0}, {cx + h, cy + h, 0}, {cx - h, cy + h, 0}},
                   {{0, 1, 2}, {0, 2, 3}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                   {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
}

// lifetime must not be 0, because its reciprocal is stored too: a lifetime of 4 gives 0.25.
inline zel_particle<float> particle(vec3 pos, vec3 orig, std::array<float, 3> rgb, float size, float time,
                                    float lifetime, zel_quaternion<float> rotation = zel_quaternion<float>(0, 0, 0, 1))
{
  zel_particle<float> p;
  // Zeroes the fields not assigned below as well as the padding, so it has to come before the
  // assignments.
  std::memset(static_cast<void*>(&p), 0, sizeof(p));
  p.pos = pos;
  p.orig_pos = orig;
  // The caller chooses just the three colour parts; alpha is fixed at -7, outside the usual 0 to
  // 1.
  p.color = zel_color<float>{rgb[0], rgb[1], rgb[2], -7.0f};
  p.rotation = rotation;
  p.size = size;
  p.orig_size = size;
  p.time = time;
  p.lifetime = lifetime;
  p.one_div_lifetime = 1.0f / lifetime;
  return p;
}

// A 2 x 2 texture of one RGBA colour.
inline std::unique_ptr<zel_texture> one_colour_texture(std::array<unsigned char, 4> rgba)
{
  std::unique_ptr<zel_texture> t(new zel_texture);
  std::vector<unsigned char> pixels;
  // Four copies of the colour make the 16 bytes that a 2 x 2 RGBA upload reads.
  for (int i = 0; i < 4; i++) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  t->init_opengl_texture_2d();
  t->upload_ram_bitmap_2d(pixels.data(), 2, 2, false, 4, GL_RGBA, false);
  return t;
}

typedef std::array<int, 4> rgba;

class mesh_render_gl_test : public gl_module_test {
 protected:
  int fb = 32;  // framebuffer side; a fixture may change it before SetUp

  void SetUp() override
  {
    // The base set-up comes first, since the lines below already use gs and the context.
    gl_module_test::SetUp();
    use_framebuffer(fb, fb);
    gs->polygon_mode_set(0, 2);
    gs->polygon_mode_set(1, 2);
    gs->blend_set(0);
    gs->depth_test_set(0);
    // Mode 1 comes last so that it is the current matrix mode when the test body starts.
    for (int m : {0, 2, 1}) {
      gs->matrix_mode(m);
      gs->matrix_load_identity();
    }
    clear();
    // glGetError hands out one recorded error per call, so it is repeated until none is left and a
    // test sees only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
  }

  static void clear()
  {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // The pixel under clip-space point (x, y).
  rgba at(float x, float y) { return pixel((int)((x + 1.0f) * 0.5f * fb), (int)((y + 1.0f) * 0.5f * fb)); }
  // Alpha is ignored: the cleared background and opaque black both count as unlit.
  static bool lit(const rgba& p) { return p[0] + p[1] + p[2] > 0; }
};

// The basic renderer driven as its component drives it.
struct basic_renderer {
  // Must stay declared before m, whose initializer uses it; members are initialized in order of
  // declaration.
  zel_test::driven_module d{zel_module_mesh_render_cm, zel_module_mesh_render_dm, 0};
  module_mesh_render* m = d.as<module_mesh_render>();

  void set_mesh(mesh_t* mesh) { m->mesh_in->set(mesh, 0); }
  void set_cloud(mesh_t* mesh) { m->particle_cloud->set(mesh, 0); }
  void set_texture(zel_texture* t) { m->tex_a->set(t, 0); }
  void set_particles(zel_particle_array* a)
  {
    zel_particlesystem<float> ps;
    // Only the pointer is stored, so the array stays the caller's.
    ps.particles = a;
    m->particles_in->set(ps, 0);
  }
  void option(const std::string& name, int v) { d.set_int(name, v); }
  void frame()
  {
    m->run();
    m->output(m->render_out);
  }
  int render_out() { return m->render_out->value_current[0]; }
  std::string message() { return zel_test::str(m->message); }
};

// The bytes of a buffer object.
inline std::vector<unsigned char> buffer_bytes(GLuint name, GLintptr offset, GLsizeiptr size)
{
  // Starts out as zeros. A range beyond the end of the buffer is a GL error and leaves them in
  // place.
  std::vector<unsigned char> out((size_t)size);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
  glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, size, out.data());
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return out;
}
template <class T>
std::vector<unsigned char> bytes_of(const zel_array<T>& a)
{
  // Covers the used elements and not spare capacity, so the result can be compared directly with
  // buffer_bytes.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.elements);
  return std::vector<unsigned char>(p, p + a.used * sizeof(T));
}
inline GLint buffer_param(GLuint name, GLenum pname)
{
  // Stays -1 if the query fails, a value no successful size or usage query returns.
  GLint v = -1;
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
  glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, pname, &v);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return v;
}

}  // namespace mesh_render_test

#endif
