// Frames of the particle renderers, each beside its reference in the same run:
// - the simple renderer with 100,000 particles on each of its three paths (camera-facing quads,
//   immediate points, attribute arrays through the point-sprite program), beside one glDrawArrays
//   of the same positions straight from the particle array (stride 124);
// - the extended renderer (pack, buffer update, draw) on the same particles, half of them alive,
//   beside the simple renderer's attribute-array path;
// - sparks over 300 particles beside the centre renderer on the same particles.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "module/zel_module_param.h"
#include "module/zel_particle.h"
#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_gl_state/zel_gl_state.h"
#include "core/zel_module_engine_info.h"
#include "zel_particlesystem_render_center.h"
#include "zel_particlesystem_render_ext.h"
#include "zel_particlesystem_render_simple.h"
#include "zel_particlesystem_render_sparks.h"
#include "zel_texture/zel_texture.h"
#include "zel_white_texture.h"

// Times whole frames of particle modules drawing the same fixed data, and prints how they compare.
// Each module is made by index with zel_module_particlesystem_render_cm, has its parameters
// declared and then set, draws in the timed loop, and goes back to
// zel_module_particlesystem_render_dm with the same index. The particle arrays are function
// statics shared by the benchmarks, so they must stay unchanged and outlive the modules that point
// at them. The reporter gathers the times by benchmark name and compares them once all runs are
// over.
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_render);

namespace {

constexpr int particle_count = 100000;

// Fills the array on the first call only. Callers fetch it before their timed loop, so the fill is
// never measured.
zel_particle_array& particles()
{
  static zel_particle_array a;
  if (a.used == 0) {
    for (int i = 0; i < particle_count; i++) {
      zel_particle<float> p;
      // Fields not set below stay zero, so every run draws the same data.
      std::memset(static_cast<void*>(&p), 0, sizeof(p));
      // x and y run from -1 to 0.998; particle 1 gets x = 37 / 500 - 1 = -0.926. The positions
      // repeat every 1000 particles, so each point is drawn 100 times over.
      p.pos.x = (float)((i * 37) % 1000) / 500.0f - 1.0f;
      p.pos.y = (float)((i * 91) % 1000) / 500.0f - 1.0f;
      p.pos.z = -0.5f - (float)(i % 100) / 200.0f;
      p.color.r = p.color.g = p.color.b = p.color.a = 1.0f;
      p.size = 0.01f;
      p.lifetime = 2.0f;
      p.time = (float)(i % 200) / 100.0f;  // half of them alive
      // The reciprocal of the lifetime of 2; change the two together.
      p.one_div_lifetime = 0.5f;
      a[(uint64_t)i] = p;
    }
  }
  return a;
}

// Owns one simple renderer and its parameter lists. The destructor body runs before the members
// are destroyed, so the lists outlive the module.
struct renderer {
  module_particlesystem_render* m;
  std::unique_ptr<zel_module_param_list> in{new zel_module_param_list};
  zel_module_param_list out;
  renderer(int render_type, int size_lifespan_type)
  {
    m = static_cast<module_particlesystem_render*>(zel_module_particlesystem_render_cm(0, nullptr));
    m->declare_params(*in, out);
    // An edit links the program and declares its inputs, as a state's program text does.
    m->param_set_notify(zel_string("vertex_program"));
    // The old input list is dropped and a new one declared before any value is set. Values set
    // earlier would go to the discarded parameters.
    if (m->redeclare_in) {
      in.reset(new zel_module_param_list);
      m->redeclare_in_params(*in);
      m->redeclare_in = false;
    }
    zel_particlesystem<float> v;
    v.particles = &particles();
    m->particlesystem->set(v, 0);
    m->texture->set(&white(), 0);
    m->render_type->set(render_type, 0);
    m->size_lifespan_type->set(size_lifespan_type, 0);
  }
  ~renderer() { zel_module_particlesystem_render_dm(m, 0); }
};

void BM_simple_renderer(benchmark::State& state)
{
  static const char* const labels[] = {"quads", "immediate points", "attribute arrays"};
  const int path = (int)state.range(0);
  // Path 0 gives the pair (0, 0), path 1 gives (1, 0) and path 2 gives (1, 1): the second value
  // matters here only once the first is 1.
  renderer r(path == 0 ? 0 : 1, path == 2 ? 1 : 0);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    r.m->output(nullptr);
    // Waits until GL has finished drawing; without it the loop could time little more than queuing
    // the commands.
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * particle_count);
  state.SetLabel(labels[path]);
}
// UseRealTime counts wall time, including waiting for GL, and adds "/real_time" to the name, which
// the reporter's lookups rely on.
BENCHMARK(BM_simple_renderer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_draw_arrays_reference(benchmark::State& state)
{
  zel_particle_array& a = particles();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The pointer is an address in client memory, which holds only while no buffer is bound to
    // GL_ARRAY_BUFFER. The stride steps over the rest of each particle.
    glVertexPointer(3, GL_FLOAT, sizeof(zel_particle<float>), &a.elements[0].pos);
    glDrawArrays(GL_POINTS, 0, particle_count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * particle_count);
  state.SetLabel("glDrawArrays, stride 124");
}
BENCHMARK(BM_draw_arrays_reference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_extended_renderer(benchmark::State& state)
{
  auto* m = static_cast<module_particlesystem_render_ext*>(zel_module_particlesystem_render_cm(3, nullptr));
  std::unique_ptr<zel_module_param_list> in(new zel_module_param_list);
  zel_module_param_list out;
  m->declare_params(*in, out);
  m->param_set_notify(zel_string("vertex_program"));
  if (m->redeclare_in) {
    in.reset(new zel_module_param_list);
    m->redeclare_in_params(*in);
    m->redeclare_in = false;
  }
  zel_particlesystem<float> v;
  v.particles = &particles();
  m->particlesystem->set(v, 0);
  m->texture->set(&white(), 0);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    // Run is inside the timed loop with output, so the frame includes the work done before
    // drawing.
    m->run();
    m->output(nullptr);
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * particle_count);
  state.SetLabel("extended, half alive");
  m->on_delete();
  zel_module_particlesystem_render_dm(m, 3);
}
BENCHMARK(BM_extended_renderer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first 300 particles, spread so that sparks find partners.
zel_particle_array& few_particles()
{
  static zel_particle_array a;
  if (a.used == 0)
    for (uint64_t i = 0; i < 300; i++) {
      zel_particle<float> p = particles().elements[i];
      // Makes a grid of 20 columns and 15 rows: particle 45 is in column 5, row 2, at x = -0.5, y
      // = -0.66. Neighbours lie 0.1 apart in x and 0.12 in y, both below the proximity_level of
      // 0.15 set for sparks.
      p.pos.x = (float)(i % 20) * 0.1f - 1.0f;
      p.pos.y = (float)(i / 20) * 0.12f - 0.9f;
      p.pos.z = 0.0f;
      a[i] = p;
    }
  return a;
}

void BM_sparks_and_centre(benchmark::State& state)
{
  const bool sparks = state.range(0) == 1;
  // The index must be the same at creation and destruction, and it decides which cast below is
  // valid.
  const uint64_t index = sparks ? 2 : 1;
  zel_module* m = zel_module_particlesystem_render_cm(index, nullptr);
  zel_module_engine_info info;
  info.dtime = 0.02f;
  // The module holds a pointer to this local, so it has to be destroyed before the function
  // returns.
  m->engine_info = &info;
  zel_module_param_list in, out;
  m->declare_params(in, out);
  zel_particlesystem<float> v;
  v.particles = &few_particles();
  // Relies on both modules declaring their particle system as the first input; the static_cast
  // would not notice another order.
  static_cast<zel_module_param_particlesystem*>(in.params[0])->set(v, 0);
  zel_array<float> wave;
  for (uint64_t i = 0; i < 512; i++) wave[i] = (float)(i % 7) * 0.1f;
  zel_float_array values;
  values.array = &wave;
  if (sparks) {
    auto* s = static_cast<module_particlesystem_render_sparks*>(m);
    s->float_array_in->set(values, 0);
    s->proximity_level->set(0.15f, 0);
  } else {
    static_cast<module_particlesystem_render_c*>(m)->texture->set(&white(), 0);
  }
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    m->output(nullptr);
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 300);
  state.SetLabel(sparks ? "sparks, 300 particles" : "centre, 300 particles");
  zel_module_particlesystem_render_dm(m, index);
}
BENCHMARK(BM_sparks_and_centre)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the normal console output and adds comparison lines at the end.
class comparing_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    // Aggregates and runs without iterations are left out. With repetitions, the last one replaces
    // those before it. The times are in each benchmark's own unit, so the "ms" printed below
    // depends on kMillisecond at every registration.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const auto extended = times_.find("BM_extended_renderer/real_time");
    const auto arrays = times_.find("BM_simple_renderer/2/real_time");
    // A benchmark filtered out on the command line has no entry, and its comparison is then
    // skipped.
    if (extended != times_.end() && arrays != times_.end() && arrays->second > 0)
      std::printf("100000 particles, half alive: extended %.3f ms per frame vs simple attribute arrays %.3f ms\n",
                  extended->second, arrays->second);
    const auto centre = times_.find("BM_sparks_and_centre/0/real_time");
    const auto sparks = times_.find("BM_sparks_and_centre/1/real_time");
    if (centre != times_.end() && sparks != times_.end() && centre->second > 0)
      std::printf("300 particles: sparks %.3f ms per frame vs centre quads %.3f ms\n", sparks->second,
                  centre->second);
    const auto reference = times_.find("BM_draw_arrays_reference/real_time");
    // Leaves early without a usable divisor, so comparisons that don't need the reference belong
    // above this line.
    if (reference == times_.end() || reference->second <= 0) return;
    static const char* const names[] = {"quads", "immediate points", "attribute arrays"};
    for (int i = 0; i < 3; i++) {
      const auto t = times_.find("BM_simple_renderer/" + std::to_string(i) + "/real_time");
      if (t == times_.end()) continue;
      // The factor is the renderer's time over the reference's: 6 ms against 2 ms prints x3.0.
      std::printf("100000 particles, %s: %.3f ms per frame vs one glDrawArrays %.3f ms (x%.1f)\n", names[i],
                  t->second, reference->second, t->second / reference->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  // The viewport matches the 64 by 64 passed before it; change both together.
  return zel_bench_gl_main(argc, argv, "particlesystem_render_bench", 64, 64, &reporter, [] { zel_gl_state::instance.viewport_set(0, 0, 64, 64); });
}
