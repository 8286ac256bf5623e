// The icosahedron sphere's rebuild at levels 5 and 6: the module as built (welding through a
// hash of the exact coordinates) beside a weld by a linear scan of the vertices made so far,
// which is the reference the hash must equal and beat.
#include <benchmark/benchmark.h>

#include <vector>

#include "module/zel_module_param.h"
#include "zel_mesh_polyhedral_spheres.h"

namespace {

using zel_polyhedron::point;

void linear_weld(const zel_polyhedron::triangle_list& list, std::vector<uint32_t>& index, std::vector<point>& points)
{
  index.clear();
  points.clear();
  for (int32_t j = 0; j < list.count; j++) {
    const zel_polyhedron::triangle& t = list.triangles[j];
    for (const point* p : {&t.a, &t.b, &t.c}) {
      uint32_t at = (uint32_t)points.size();
      for (uint32_t i = 0; i < points.size(); i++)
        if (points[i].x == p->x && points[i].y == p->y && points[i].z == p->z) {
          at = i;
          break;
        }
      if (at == points.size()) points.push_back(*p);
      index.push_back(at);
    }
  }
}

// The whole module rebuild: subdivision, hash weld, mesh fill, normals.
void module_rebuild(benchmark::State& state)
{
  module_mesh_sphere_icosahedron m;
  zel_module_param_list in, out;
  m.declare_params(in, out);
  m.init();
  m.subdivision_level->set((float)state.range(0), 0);
  m.max_normalization_level->set((float)state.range(0), 0);
  for (auto _ : state) {
    m.param_updates = 1;
    m.run();
    benchmark::DoNotOptimize(m.mesh->data->vertices.elements);
  }
  state.counters["vertices"] = (double)m.mesh->data->vertices.used;
  m.on_delete();
}

// The weld alone, by hash and by linear scan, over the same corner list.
template <bool hashed>
void weld(benchmark::State& state)
{
  zel_polyhedron::triangle table[20];
  zel_polyhedron::icosahedron(1.0f, table);
  const zel_polyhedron::triangle_list base = {20, table};
  const int level = (int)state.range(0);
  zel_polyhedron::triangle_list list = zel_polyhedron::subdivide(base, level, level);
  std::vector<uint32_t> index;
  std::vector<point> points;
  for (auto _ : state) {
    if (hashed)
      zel_polyhedron::weld(list.triangles, (uint64_t)list.count, index, points);
    else
      linear_weld(list, index, points);
    benchmark::DoNotOptimize(index.data());
  }
  state.counters["vertices"] = (double)points.size();
  zel_polyhedron::release(base, list);
}

}  // namespace

BENCHMARK(module_rebuild)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(weld, true)->Name("weld_hash")->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(weld, false)->Name("weld_linear_scan")->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
