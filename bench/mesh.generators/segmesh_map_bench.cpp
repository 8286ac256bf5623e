// One frame of the B-spline mapping of a 256-ring loft of 32 vertices a ring (placing the rings,
// face and vertex normals, the dump into its mesh) beside a plain loop that writes the same
// number of vertices, normals, colours and texture coordinates into a mesh: the price of the
// grid structure over flat arrays.
#include <benchmark/benchmark.h>

#include <cmath>

#include "module/zel_module_param.h"
#include "zel_mesh_segment_meshes.h"

namespace {

constexpr uint64_t rings = 256;
constexpr uint64_t columns = 32;

void fill_rings(zel_2dgrid_mesh& g)
{
  for (uint64_t i = 0; i < rings; i++)
    for (uint64_t j = 0; j < columns; j++) {
      const float a = 6.2831855f * (float)j / (float)columns;
      g.at(i, j).coord = zel_vector3<float>(0.2f * std::cos(a), 0.2f * std::sin(a), 0.0f);
    }
}

void fill_path(zel_mesh<float>& path)
{
  for (uint64_t k = 0; k < 64; k++) {
    const float a = 6.2831855f * (float)k / 64.0f;
    path.data->vertices[k] = zel_vector3<float>(3.0f * std::cos(a), 0.5f * std::sin(3.0f * a), 3.0f * std::sin(a));
  }
}

void mapping_frame(benchmark::State& state)
{
  zel_2dgrid_mesh loft;
  fill_rings(loft);
  zel_mesh<float> path;
  fill_path(path);
  module_segmesh_map_bspline m;
  zel_module_param_list in, out;
  m.declare_params(in, out);
  m.init();
  m.seg_mesh_in->set(loft, 0);
  m.bspline_vertices_mesh->set(&path, 0);
  m.length->set(8.0f, 0);
  for (auto _ : state) {
    m.run();
    benchmark::DoNotOptimize(m.mesh->data->vertices.elements);
  }
  state.counters["vertices"] = (double)m.mesh->data->vertices.used;
  state.counters["faces"] = (double)m.mesh->data->faces.used;
  m.on_delete();
  loft.cleanup();
}

void plain_loop(benchmark::State& state)
{
  zel_mesh<float> mesh;
  zel_mesh_data<float>* d = mesh.data;
  const uint64_t n = rings * columns;
  for (auto _ : state) {
    d->vertices.set_used(0);
    d->vertex_normals.set_used(0);
    d->vertex_colors.set_used(0);
    d->vertex_tex_coords.set_used(0);
    for (uint64_t k = 0; k < n; k++) {
      const float f = (float)k;
      d->vertices[k] = zel_vector3<float>(f, 0.5f * f, 0.25f * f);
      d->vertex_normals[k] = zel_vector3<float>(0.0f, 1.0f, 0.0f);
      d->vertex_colors[k] = zel_color<float>{0.5f, 0.5f, 0.5f, 1.0f};
      d->vertex_tex_coords[k] = zel_tex_coord2f{f, 0.0f};
    }
    benchmark::DoNotOptimize(d->vertices.elements);
  }
  state.counters["vertices"] = (double)d->vertices.used;
}

}  // namespace

BENCHMARK(mapping_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(plain_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
