// One frame of the particle ribbon over 1000 particles (every strip stepped and drawn) beside
// immediate-mode drawing of the same vertices from a prepared array; and the mesh ribbon's
// mesh_out for 256 strips beside copying the same number of vertices, normals, texture
// coordinates and faces. Run on a real GL context (a display, or Xvfb, is needed).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "module/zel_particle.h"
#include "zel_gl_rig_context.h"
#include "zel_lines_modules.h"

namespace {

zel_gl_rig_context* gl()
{
  static zel_gl_rig_context* context = [] {
    auto* c = new zel_gl_rig_context;
    std::string error;
    if (!c->open(64, 64, &error)) {
      std::fprintf(stderr, "no GL context: %s\n", error.c_str());
      delete c;
      return (zel_gl_rig_context*)nullptr;
    }
    return c;
  }();
  return context;
}

zel_module_param_abs* find(zel_module_param_list& list, const char* name)
{
  for (uint64_t i = 0; i < list.params.size(); ++i)
    if (list.params[i]->name == zel_string(name)) return list.params[i];
  return nullptr;
}

struct driven {
  zel_module* module;
  zel_module_param_list in, out;
  zel_module_engine_info info;
  uint64_t index;
  explicit driven(uint64_t i) : module(zel_module_lines_cm(i, nullptr)), index(i)
  {
    module->engine_info = &info;
    module->declare_params(in, out);
    module->init();
    info.dtime = 0.02f;
  }
  ~driven()
  {
    module->on_delete();
    zel_module_lines_dm(module, index);
  }
};

struct ribbon_vertex {
  float pos[3], normal[3], tex[2], color[4];
};

// What the particle ribbon draws for 1000 strips of 1024 samples: two vertices a sample.
std::vector<ribbon_vertex> prepared_vertices(size_t n)
{
  std::vector<ribbon_vertex> v(n);
  for (size_t i = 0; i < n; i++) {
    const float f = (float)i * 0.001f;
    v[i] = ribbon_vertex{{f, 1.0f - f, 0.5f}, {0, 0, 1}, {(float)(i & 1), f}, {1, 1, 1, 0.3f}};
  }
  return v;
}

constexpr int particles = 1000;
constexpr int mesh_strips = 256;

void particle_ribbon_frame(benchmark::State& state)
{
  if (!gl()) {
    state.SkipWithError("no GL context");
    return;
  }
  driven d(2);
  zel_particle_array array;
  array.allocate(particles - 1);
  for (int i = 0; i < particles; i++) {
    zel_particle<float>& p = array.elements[i];
    p = zel_particle<float>();
    p.pos = zel_vector3<float>(0.01f * i, 1.0f, -1.0f);
    p.time = 1;
    p.lifetime = 2;
  }
  auto* in = static_cast<zel_module_param_particlesystem*>(find(d.in, "in_particlesystem"));
  zel_particlesystem<float> value;
  value.particles = &array;
  in->set(value, 0);
  zel_module_param_abs* render_out = find(d.out, "render_out");
  d.module->output(render_out);  // makes the strips and pre-runs them
  float t = 0;
  for (auto _ : state) {
    for (int i = 0; i < particles; i++) array.elements[i].pos.y = 1.0f + 0.5f * (float)((i + (int)(t * 100)) % 7);
    t += 0.02f;
    d.module->output(render_out);
    glFinish();
  }
  state.counters["vertices_per_frame"] = 2.0 * 1024 * particles;
}

void prepared_array_draw(benchmark::State& state)
{
  if (!gl()) {
    state.SkipWithError("no GL context");
    return;
  }
  const std::vector<ribbon_vertex> v = prepared_vertices((size_t)2 * 1024 * particles);
  for (auto _ : state) {
    for (int s = 0; s < particles; s++) {
      glBegin(GL_QUAD_STRIP);
      for (size_t i = (size_t)s * 2048; i < (size_t)(s + 1) * 2048; i++) {
        const ribbon_vertex& r = v[i];
        glColor4f(r.color[0], r.color[1], r.color[2], r.color[3]);
        glTexCoord2f(r.tex[0], r.tex[1]);
        glNormal3f(r.normal[0], r.normal[1], r.normal[2]);
        glVertex3f(r.pos[0], r.pos[1], r.pos[2]);
      }
      glEnd();
    }
    glFinish();
  }
  state.counters["vertices_per_frame"] = 2.0 * 1024 * particles;
}

void mesh_ribbon_mesh_out(benchmark::State& state)
{
  if (!gl()) {
    state.SkipWithError("no GL context");
    return;
  }
  driven d(3);
  zel_mesh<float> source;
  source.data->vertices.allocate(mesh_strips - 1);
  for (int i = 0; i < mesh_strips; i++)
    source.data->vertices.elements[i] = zel_vector3<float>(0.1f * i, 0.2f * (i % 5), 1.0f);
  static_cast<zel_module_param_mesh*>(find(d.in, "in_mesh"))->set(&source, 0);
  static_cast<zel_module_param_float*>(find(d.in, "mesh_id_count"))->set((float)mesh_strips, 0);
  static_cast<zel_module_param_matrix*>(find(d.in, "modelview_matrix"))->set(zel_matrix<float>(), 0);
  zel_module_param_abs* mesh_out = find(d.out, "mesh_out");
  d.module->output(mesh_out);
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < mesh_strips; i++) source.data->vertices.elements[i].z = 1.0f + 0.1f * ((i + frame) % 3);
    frame++;
    d.module->output(mesh_out);
    benchmark::DoNotOptimize(static_cast<zel_module_render_gravity_ribbon_mesh*>(d.module)->output_mesh->data);
  }
  state.counters["vertices_per_frame"] = 2.0 * 1024 * mesh_strips;
}

void prepared_array_copy(benchmark::State& state)
{
  const size_t n = (size_t)2 * 1024 * mesh_strips;
  std::vector<zel_vector3<float>> vertices(n), normals(n), out_vertices(n), out_normals(n);
  std::vector<zel_tex_coord2f> tex(n), out_tex(n);
  std::vector<zel_face3> faces(n), out_faces(n);
  for (auto _ : state) {
    std::memcpy(out_vertices.data(), vertices.data(), n * sizeof vertices[0]);
    std::memcpy(out_normals.data(), normals.data(), n * sizeof normals[0]);
    std::memcpy(out_tex.data(), tex.data(), n * sizeof tex[0]);
    std::memcpy(out_faces.data(), faces.data(), n * sizeof faces[0]);
    benchmark::DoNotOptimize(out_vertices.data());
    benchmark::DoNotOptimize(out_faces.data());
    benchmark::ClobberMemory();
  }
  state.counters["vertices_per_frame"] = (double)n;
}

BENCHMARK(particle_ribbon_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(prepared_array_draw)->Unit(benchmark::kMillisecond);
BENCHMARK(mesh_ribbon_mesh_out)->Unit(benchmark::kMillisecond);
BENCHMARK(prepared_array_copy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
