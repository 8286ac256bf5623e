// The basic mesh renderer on the GL rig, a mesh of 100 000 vertices: a frame with a new timestamp
// (the dynamic buffer refreshed, then drawn) beside the same uploads and glDrawElements issued
// directly, and a frame of a static buffer beside one glDrawElements. Every iteration ends with
// glFinish, so the drawing itself is in the figures. Then the depth-sorted renderer's output of a
// mesh of 50 000 faces beside std::sort of the same 50 000 depth keys plus one glDrawElements from
// client memory.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>
#include <string>

#include "module/zel_mesh.h"
#include "module/zel_module_param.h"
#include "zel_gl_rig_context.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_mesh_render_basic.h"
#include "zel_mesh_render_zsort.h"

namespace {

// Grid dimensions in vertices, not cells: 400 by 250 vertices enclose 399 by 249 cells, which is
// why the loops and divisors in grid() use columns - 1 and rows - 1.
constexpr uint32_t columns = 400, rows = 250;  // 100 000 vertices

// The context is a function static, opened on the first call and shared by the benchmarks. The
// tried flag limits opening to one attempt: after a failure the error is not printed again and
// callers get nullptr, which they turn into SkipWithError.
zel_gl_rig_context* rig()
{
  static zel_gl_rig_context context;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::string error;
    if (!context.open(64, 64, &error)) std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
  return context.is_open() ? &context : nullptr;
}

// Builds a flat sheet at z = 0 that spans -1 to 1 in x and y, so it fills the view under identity
// matrices.
std::unique_ptr<zel_mesh<float>> grid()
{
  std::unique_ptr<zel_mesh<float>> m(new zel_mesh<float>);
  zel_mesh_data<float>& d = *m->data;
  const uint64_t n = (uint64_t)columns * rows;
  // The argument is the highest index, not the count. The loops below write elements 0 to n - 1
  // directly, without push_back, and direct_buffers later takes its sizes from used.
  d.vertices.allocate(n - 1);
  d.vertex_normals.allocate(n - 1);
  d.vertex_tex_coords.allocate(n - 1);
  for (uint32_t r = 0; r < rows; r++)
    for (uint32_t c = 0; c < columns; c++) {
      const uint64_t i = (uint64_t)r * columns + c;
      const float s = (float)c / (columns - 1), t = (float)r / (rows - 1);
      d.vertices.elements[i] = zel_vector3<float>(s * 2 - 1, t * 2 - 1, 0);
      d.vertex_normals.elements[i] = zel_vector3<float>(0, 0, 1);
      d.vertex_tex_coords.elements[i] = zel_tex_coord2f{s, t};
    }
  // Two triangles a cell: 2 * 399 * 249 = 198 702 faces. The fill loops must write exactly this
  // many, since f has no bounds check.
  const uint64_t faces = 2ull * (columns - 1) * (rows - 1);
  d.faces.allocate(faces - 1);
  uint64_t f = 0;
  for (uint32_t r = 0; r + 1 < rows; r++)
    for (uint32_t c = 0; c + 1 < columns; c++) {
      // The corners of one cell: b is right of a, e is one row up, g is diagonal. The first cell
      // has a = 0, b = 1, e = 400, g = 401 and gives faces (0, 1, 401) and (0, 401, 400), both
      // wound counter-clockwise.
      const uint32_t a = r * columns + c, b = a + 1, e = a + columns, g = e + 1;
      d.faces.elements[f++] = zel_face3{a, b, g};
      d.faces.elements[f++] = zel_face3{a, g, e};
    }
  return m;
}

// Drives module_mesh_render without the engine. The mesh is borrowed, so the benchmarks declare it
// before the renderer and it is destroyed after it.
struct renderer {
  module_mesh_render m;
  zel_module_param_list in, out;
  renderer(zel_mesh<float>* mesh, int display_list)
  {
    // Parameters are declared before the two inputs are set through the module's own pointers.
    m.declare_params(in, out);
    m.mesh_in->set(mesh, 0);
    m.use_display_list->set(display_list, 0);
  }
  void frame()
  {
    m.run();
    m.output(m.render_out);
  }
};

void BM_module_new_timestamp_every_frame(benchmark::State& state)
{
  if (!rig()) return state.SkipWithError("no GL context");
  auto mesh = grid();
  renderer r(mesh.get(), 0);
  // An untimed first frame keeps one-time buffer creation out of the measurement.
  r.frame();
  for (auto _ : state) {
    // The new timestamp marks the mesh as changed, though its vertices stay the same; without it
    // the frame would not include the buffer refresh.
    mesh->timestamp++;
    r.frame();
    glFinish();
  }
}
BENCHMARK(BM_module_new_timestamp_every_frame)->Unit(benchmark::kMillisecond);

// The same buffer layout, uploads and draw, written out by hand.
struct direct_buffers {
  GLuint vb = 0, eb = 0;
  uint64_t n = 0, faces = 0;
  zel_mesh_data<float>* d;
  explicit direct_buffers(zel_mesh<float>* mesh) : d(mesh->data)
  {
    n = d->vertices.used;
    faces = d->faces.used;
    glGenBuffersARB(1, &vb);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vb);
    // Reserves storage only; upload() fills it. Each vertex takes 32 bytes in three consecutive
    // blocks: normals (12), texture coordinates (8), positions (12). For 100 000 vertices the
    // blocks start at bytes 0, 1 200 000 and 2 000 000. The offsets in upload() and draw() must
    // change together.
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, n * 32 + 10, nullptr, GL_DYNAMIC_DRAW_ARB);
    upload();
    glGenBuffersARB(1, &eb);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, eb);
    // Twelve bytes a face are three 32-bit indices. They are sent once, because only vertex data
    // is refreshed between frames.
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, faces * 12, d->faces.elements, GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
  ~direct_buffers()
  {
    glDeleteBuffersARB(1, &eb);
    glDeleteBuffersARB(1, &vb);
  }
  void upload()
  {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vb);
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, n * 12, d->vertex_normals.elements);
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, n * 12, n * 8, d->vertex_tex_coords.elements);
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, n * 20, n * 12, d->vertices.elements);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  }
  void draw()
  {
    // The gl*Pointer calls capture the buffer bound at that moment and read their last argument as
    // a byte offset into it, so vb has to be bound first.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vb);
    glNormalPointer(GL_FLOAT, 0, (const void*)0);
    glTexCoordPointer(2, GL_FLOAT, 0, (const void*)(uintptr_t)(n * 12));
    glVertexPointer(3, GL_FLOAT, 0, (const void*)(uintptr_t)(n * 20));
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, eb);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_TRIANGLES, (GLsizei)(3 * faces), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // Leaving the element buffer bound would make a later glDrawElements from client memory, as in
    // BM_std_sort_and_one_draw, treat its pointer as an offset.
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
};

void BM_direct_uploads_and_draw(benchmark::State& state)
{
  if (!rig()) return state.SkipWithError("no GL context");
  auto mesh = grid();
  direct_buffers b(mesh.get());
  for (auto _ : state) {
    b.upload();
    b.draw();
    glFinish();
  }
}
BENCHMARK(BM_direct_uploads_and_draw)->Unit(benchmark::kMillisecond);

void BM_module_static_buffer(benchmark::State& state)
{
  if (!rig()) return state.SkipWithError("no GL context");
  auto mesh = grid();
  // The 1 selects the static buffer. The timestamp is left alone in the loop, so the frames reuse
  // what the first one built.
  renderer r(mesh.get(), 1);
  r.frame();
  for (auto _ : state) {
    r.frame();
    glFinish();
  }
}
BENCHMARK(BM_module_static_buffer)->Unit(benchmark::kMillisecond);

void BM_direct_draw_only(benchmark::State& state)
{
  if (!rig()) return state.SkipWithError("no GL context");
  auto mesh = grid();
  // The constructor has already uploaded the vertices, so the loop times the draw alone.
  direct_buffers b(mesh.get());
  for (auto _ : state) {
    b.draw();
    glFinish();
  }
}
BENCHMARK(BM_direct_draw_only)->Unit(benchmark::kMillisecond);

// 50 000 small triangles at scattered depths.
std::unique_ptr<zel_mesh<float>> scattered(uint32_t faces)
{
  std::unique_ptr<zel_mesh<float>> m(new zel_mesh<float>);
  zel_mesh_data<float>& d = *m->data;
  // Three vertices of its own for each face, none shared. faces must be at least 1, or the
  // subtraction wraps.
  d.vertices.allocate(3 * (uint64_t)faces - 1);
  d.faces.allocate(faces - 1);
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < faces; i++) {
    // The fixed seed gives both sorting benchmarks the same mesh. Unsigned overflow is the
    // intended modulo; the top 24 bits fit a float exactly and scale to 0 up to 1, then to -0.9 up
    // to 0.9.
    seed = seed * 1664525u + 1013904223u;
    const float x = (float)(seed >> 8) / 16777216.0f * 1.8f - 0.9f;
    seed = seed * 1664525u + 1013904223u;
    const float z = (float)(seed >> 8) / 16777216.0f * 1.8f - 0.9f;
    d.vertices.elements[3 * i] = zel_vector3<float>(x, -0.5f, z);
    d.vertices.elements[3 * i + 1] = zel_vector3<float>(x + 0.05f, -0.5f, z);
    d.vertices.elements[3 * i + 2] = zel_vector3<float>(x, 0.5f, z);
    d.faces.elements[i] = zel_face3{3 * i, 3 * i + 1, 3 * i + 2};
  }
  return m;
}

constexpr uint32_t sorted_faces = 50000;

void BM_depth_sorted_output(benchmark::State& state)
{
  if (!rig()) return state.SkipWithError("no GL context");
  auto mesh = scattered(sorted_faces);
  module_mesh_render_zsort m;
  zel_module_param_list in, out;
  m.declare_params(in, out);
  m.mesh_in->set(mesh.get(), 0);
  for (auto _ : state) {
    // Only output() is timed; run() is not called here.
    m.output(m.render_out);
    glFinish();
  }
}
BENCHMARK(BM_depth_sorted_output)->Unit(benchmark::kMillisecond);

void BM_std_sort_and_one_draw(benchmark::State& state)
{
  if (!rig()) return state.SkipWithError("no GL context");
  auto mesh = scattered(sorted_faces);
  const zel_mesh_data<float>& d = *mesh->data;
  std::vector<face_depth_item> keys(sorted_faces);
  std::vector<zel_face3> list(sorted_faces);
  for (auto _ : state) {
    // Keys are rebuilt in face order every iteration; otherwise std::sort would be handed an
    // already sorted array. The sum of the three z values orders faces just as their mean would.
    for (uint32_t i = 0; i < sorted_faces; i++) {
      const zel_vector3<float>* v = &d.vertices.elements[3 * i];
      keys[i] = face_depth_item{(double)(v[0].z + v[1].z + v[2].z), (int32_t)i};
    }
    std::sort(keys.begin(), keys.end(),
              [](const face_depth_item& a, const face_depth_item& b) { return a.depth > b.depth; });
    for (uint32_t i = 0; i < sorted_faces; i++) list[i] = d.faces.elements[keys[i].face];
    // Here the pointer is a client memory address, which holds only while no array buffer is
    // bound.
    glVertexPointer(3, GL_FLOAT, 0, d.vertices.elements);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawElements(GL_TRIANGLES, (GLsizei)(3 * sorted_faces), GL_UNSIGNED_INT, list.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
  }
}
BENCHMARK(BM_std_sort_and_one_draw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
