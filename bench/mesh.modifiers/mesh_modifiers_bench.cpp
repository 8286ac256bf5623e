// translate and quat_rotate recomputing a 100 000-vertex mesh, and a run in which nothing
// changed, beside a plain loop that writes the same vertices into storage reserved beforehand.
// Then one inflate step and one rain_down step on a sheet of 20 000 faces, each beside a plain
// copy of the vertex array that step moves.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "module/zel_mesh.h"
#include "module/zel_module_param.h"
#include "zel_mesh_modifiers.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_modifiers);

namespace {

constexpr uint32_t vertex_count = 100000;

std::unique_ptr<zel_mesh<float>> big_mesh()
{
  std::unique_ptr<zel_mesh<float>> m(new zel_mesh<float>);
  zel_mesh_data<float>& d = *m->data;
  for (uint32_t i = 0; i < vertex_count; i++) {
    const float f = (float)i * 0.001f;
    d.vertices.push_back(zel_vector3<float>(std::sin(f), std::cos(f), f));
    d.vertex_normals.push_back(zel_vector3<float>(0, 1, 0));
    d.vertex_colors.push_back(zel_color<float>{1, 1, 1, 1});
    d.vertex_tex_coords.push_back(zel_tex_coord2f{f, f});
    d.vertex_tangents.push_back(zel_quaternion<float>(1, 0, 0, 1));
  }
  for (uint32_t i = 0; i + 2 < vertex_count; i += 3) d.faces.push_back(zel_face3{i, i + 1, i + 2});
  return m;
}

// One module with its parameter lists, its mesh input fed.
struct bench_module {
  uint64_t slot;
  zel_module* module;
  zel_module_param_list in, out;
  bench_module(uint64_t s, zel_mesh<float>* mesh) : slot(s), module(zel_module_mesh_modifiers_cm(s, nullptr))
  {
    module->declare_params(in, out);
    module->init();
    for (uint64_t i = 0; i < in.params.size(); i++) {
      zel_module_param_abs* p = in.params[i];
      if (p->type == ZEL_PARAM_MESH) static_cast<zel_module_param_mesh*>(p)->set(mesh, 0);
      if (p->type == ZEL_PARAM_FLOAT3)
        for (int k = 0; k < 3; k++) static_cast<zel_module_param_float3*>(p)->set(0.5f, k);
    }
  }
  ~bench_module()
  {
    module->on_delete();
    zel_module_mesh_modifiers_dm(module, slot);
  }
};

void recompute(benchmark::State& state, uint64_t slot)
{
  std::unique_ptr<zel_mesh<float>> mesh = big_mesh();
  bench_module m(slot, mesh.get());
  for (auto _ : state) {
    mesh->timestamp++;
    m.module->run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * vertex_count);
}

void BM_translate_recompute(benchmark::State& state) { recompute(state, 3); }
BENCHMARK(BM_translate_recompute);

void BM_quat_rotate_recompute(benchmark::State& state) { recompute(state, 1); }
BENCHMARK(BM_quat_rotate_recompute);

// Nothing changed: the run compares a timestamp and returns.
void BM_translate_idle(benchmark::State& state)
{
  std::unique_ptr<zel_mesh<float>> mesh = big_mesh();
  bench_module m(3, mesh.get());
  m.module->run();
  for (auto _ : state) {
    m.module->run();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_translate_idle);

// Reference: the same vertices written into reserved storage by a bare loop.
void BM_plain_loop_reference(benchmark::State& state)
{
  std::unique_ptr<zel_mesh<float>> mesh = big_mesh();
  const zel_vector3<float>* in = mesh->data->vertices.elements;
  std::vector<zel_vector3<float>> out(vertex_count);
  for (auto _ : state) {
    for (uint32_t i = 0; i < vertex_count; i++)
      out[i] = zel_vector3<float>(in[i].x + 0.5f, in[i].y + 0.5f, in[i].z + 0.5f);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * vertex_count);
}
BENCHMARK(BM_plain_loop_reference);

// ---- the simulated deformers ----

constexpr uint32_t sheet_side = 101;  // 101 x 101 vertices, 2 x 100 x 100 = 20 000 faces

std::unique_ptr<zel_mesh<float>> sheet()
{
  std::unique_ptr<zel_mesh<float>> m(new zel_mesh<float>);
  zel_mesh_data<float>& d = *m->data;
  for (uint32_t j = 0; j < sheet_side; j++)
    for (uint32_t i = 0; i < sheet_side; i++) {
      const float x = (float)i * 0.01f, z = (float)j * 0.01f;
      d.vertices.push_back(zel_vector3<float>(x, 0.2f * std::sin(x * 7.0f) * std::cos(z * 5.0f), z));
      d.vertex_normals.push_back(zel_vector3<float>(0, 1, 0));
      d.vertex_tex_coords.push_back(zel_tex_coord2f{x, z});
    }
  for (uint32_t j = 0; j + 1 < sheet_side; j++)
    for (uint32_t i = 0; i + 1 < sheet_side; i++) {
      const uint32_t a = j * sheet_side + i;
      d.faces.push_back(zel_face3{a, a + sheet_side, a + 1});
      d.faces.push_back(zel_face3{a + 1, a + sheet_side, a + sheet_side + 1});
    }
  return m;
}

void set_input(bench_module& m, const char* name, float value)
{
  for (uint64_t i = 0; i < m.in.params.size(); i++) {
    zel_module_param_abs* p = m.in.params[i];
    if (p->type == ZEL_PARAM_FLOAT && p->name == zel_string(name))
      static_cast<zel_module_param_float*>(p)->set(value, 0);
  }
}

// The array a step moves, copied by a bare loop into storage reserved beforehand.
void copy_pass(benchmark::State& state, const zel_array<zel_vector3<float>>& vertices)
{
  std::vector<zel_vector3<float>> out(vertices.used);
  for (auto _ : state) {
    for (uint64_t i = 0; i < vertices.used; i++) out[i] = vertices.elements[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * vertices.used);
}

void BM_inflate_step(benchmark::State& state)
{
  std::unique_ptr<zel_mesh<float>> mesh = sheet();
  bench_module m(6, mesh.get());
  m.module->run();  // takes the mesh in
  for (auto _ : state) {
    m.module->run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * mesh->data->faces.used);
}
BENCHMARK(BM_inflate_step);

void BM_inflate_copy_reference(benchmark::State& state)
{
  std::unique_ptr<zel_mesh<float>> mesh = sheet();
  copy_pass(state, mesh->data->vertices);
}
BENCHMARK(BM_inflate_copy_reference);

void BM_rain_down_step(benchmark::State& state)
{
  std::unique_ptr<zel_mesh<float>> mesh = sheet();
  bench_module m(12, mesh.get());
  zel_module_engine_info engine;
  engine.dtime = 0.0001f;  // slow enough that most vertices are still falling
  m.module->engine_info = &engine;
  set_input(m, "start", 1.0f);
  set_input(m, "explosion_factor", 1.0f);
  m.module->run();  // the rebuild into loose triangles
  for (auto _ : state) {
    m.module->run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * mesh->data->faces.used);
}
BENCHMARK(BM_rain_down_step);

// Three loose vertices a face: the array the rain moves.
void BM_rain_down_copy_reference(benchmark::State& state)
{
  std::unique_ptr<zel_mesh<float>> mesh = sheet();
  zel_array<zel_vector3<float>> loose;
  const zel_mesh_data<float>& d = *mesh->data;
  for (uint64_t f = 0; f < d.faces.used; f++) {
    loose.push_back(d.vertices.elements[d.faces.elements[f].a]);
    loose.push_back(d.vertices.elements[d.faces.elements[f].b]);
    loose.push_back(d.vertices.elements[d.faces.elements[f].c]);
  }
  copy_pass(state, loose);
}
BENCHMARK(BM_rain_down_copy_reference);

}  // namespace

BENCHMARK_MAIN();
