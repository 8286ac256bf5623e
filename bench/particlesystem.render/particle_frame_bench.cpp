// What a frame of each particle renderer costs a particle at 320 x 240 and 1280 x 720 (the
// viewport of a 1280 x 720 window), with llvmpipe: the simple renderer on its three paths, the
// extended and the centre renderers, the sparks (at their cap of 300 particles) and the particle
// ribbon of the lines library (at its cap, ribbon_strips). Three layouts:
//   small:  100,000 particles of size 0.01 spread through the view (the cost of the vertices);
//   spread: 10,000 particles of the emitters' default size 0.1 spread through the view;
//   burst:  1,000 particles of size 0.1 all at the emitter, the origin of the screen's identity
//           view, as on the first frame of an emitter that starts them all at once.
// The screen's set-up comes first (identity matrices, alpha blending), and every iteration ends
// with glFinish. Printed: each case's cost a particle and the frame of a state at state_particles
// (each particle drawn once), beside the frame target of one module (0.3 s), and beside one
// glDrawArrays of as many points. With --benchmark_repetitions=N the least of the runs is
// printed: other work on the machine only adds time.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "module/zel_module_param.h"
#include "module/zel_particle.h"
#include "zel_bench_gl_main.h"
#include "zel_gl_rig_context.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_lines_modules.h"
#include "zel_particlesystem_render_center.h"
#include "zel_particlesystem_render_ext.h"
#include "zel_particlesystem_render_simple.h"
#include "zel_particlesystem_render_sparks.h"
#include "zel_texture/zel_texture.h"
#include "zel_white_texture.h"

ZEL_MODULE_LIBRARY_DECLARE(particlesystem_render);

namespace {

constexpr double frame_target_ms = 300.0;

enum renderer_kind { quads, points, arrays, extended, centre, sparks, ribbon, kind_count };
const char* const kind_names[] = {"simple quads",   "simple points", "simple attribute arrays", "extended",
                                  "centre",         "sparks",        "particle ribbon"};
enum layout_kind { small, spread, burst, layout_count };
const char* const layout_names[] = {"small", "spread", "burst"};
const int layout_counts[] = {100000, 10000, 1000};
struct viewport {
  int width, height;
};
const viewport viewports[] = {{320, 240}, {1280, 720}};

int particles_of(int kind, int layout)
{
  if (kind == sparks) return (int)module_particlesystem_render_sparks::max_particles;
  if (kind == ribbon) return (int)zel_lines::max_strips;
  return layout_counts[layout];
}

void fill(zel_particle_array& a, int layout, int n)
{
  a.clear();
  for (int i = 0; i < n; i++) {
    zel_particle<float> p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    if (layout != burst) {
      p.pos.x = (float)((i * 37) % 1000) / 500.0f - 1.0f;
      p.pos.y = (float)((i * 91) % 1000) / 500.0f - 1.0f;
      p.pos.z = -0.5f + (float)(i % 100) / 100.0f;
    }
    p.color.r = p.color.g = p.color.b = p.color.a = 1.0f;
    p.size = layout == small ? 0.01f : 0.1f;
    p.lifetime = 2.0f;
    p.time = 0.5f;
    p.one_div_lifetime = 0.5f;
    a[(uint64_t)i] = p;
  }
}

// What the screen component sets up before a frame.
void screen_frame()
{
  zel_gl_state& gs = zel_gl_state::instance;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gs.matrix_load_identities();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  gs.blend_set(1);
  gs.blend_func(6, 7);
  gs.polygon_mode_set(0, 2);
  gs.polygon_mode_set(1, 2);
  gs.depth_mask_set(0);
  gs.depth_test_set(0);
}

zel_module_param_abs* find(zel_module_param_list& list, const char* name)
{
  for (uint64_t i = 0; i < list.params.size(); ++i)
    if (list.params[i]->name == zel_string(name)) return list.params[i];
  return nullptr;
}

// One renderer module fed with the particles, as the engine drives it.
struct driven {
  int kind;
  uint64_t index;
  zel_module* m = nullptr;
  std::unique_ptr<zel_module_param_list> in{new zel_module_param_list};
  zel_module_param_list out;
  zel_module_engine_info info;
  zel_array<float> wave;
  zel_float_array values;

  driven(int k, zel_particle_array* particles) : kind(k)
  {
    index = kind == ribbon ? 2 : kind == extended ? 3 : kind == sparks ? 2 : kind == centre ? 1 : 0;
    m = kind == ribbon ? zel_module_lines_cm(index, nullptr) : zel_module_particlesystem_render_cm(index, nullptr);
    info.dtime = 0.02f;
    m->engine_info = &info;
    m->declare_params(*in, out);
    // An edit links a program and declares its inputs, as a state's program text does.
    if (kind <= extended) {
      m->param_set_notify(zel_string("vertex_program"));
      if (m->redeclare_in) {
        in.reset(new zel_module_param_list);
        m->redeclare_in_params(*in);
        m->redeclare_in = false;
      }
    }
    m->init();
    zel_particlesystem<float> v;
    v.particles = particles;
    static_cast<zel_module_param_particlesystem*>(find(*in, kind == ribbon ? "in_particlesystem" : "particlesystem"))
        ->set(v, 0);
    if (zel_module_param_abs* t = find(*in, "texture")) static_cast<zel_module_param_texture*>(t)->set(&white(), 0);
    if (kind <= arrays) {
      auto* s = static_cast<module_particlesystem_render*>(m);
      s->render_type->set(kind == quads ? 0 : 1, 0);
      s->size_lifespan_type->set(kind == arrays ? 1 : 0, 0);
    }
    if (kind == sparks) {
      for (uint64_t i = 0; i < 512; i++) wave[i] = (float)(i % 7) * 0.1f;
      values.array = &wave;
      auto* s = static_cast<module_particlesystem_render_sparks*>(m);
      s->float_array_in->set(values, 0);
      s->proximity_level->set(0.15f, 0);
    }
  }
  void frame()
  {
    m->run();
    m->output(find(out, "render_out"));
  }
  ~driven()
  {
    m->on_delete();
    if (kind == ribbon)
      zel_module_lines_dm(m, index);
    else
      zel_module_particlesystem_render_dm(m, index);
  }
};

void set_viewport(int size)
{
  const viewport v = viewports[size];
  glViewport(0, 0, v.width, v.height);
  zel_gl_state::instance.viewport_set(0, 0, v.width, v.height);
}

void BM_renderer(benchmark::State& state)
{
  const int kind = (int)state.range(0), layout = (int)state.range(1), size = (int)state.range(2);
  set_viewport(size);
  const int n = particles_of(kind, layout);
  static zel_particle_array particles;
  fill(particles, layout, n);
  driven d(kind, &particles);
  screen_frame();
  d.frame();  // links programs, makes strips and buffers
  glFinish();
  for (auto _ : state) {
    screen_frame();
    d.frame();
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * n);
  state.SetLabel(std::string(kind_names[kind]) + ", " + layout_names[layout] + ", " +
                 std::to_string(viewports[size].width) + "x" + std::to_string(viewports[size].height));
}
BENCHMARK(BM_renderer)
    ->ArgsProduct({{quads, points, arrays, extended, centre, sparks, ribbon}, {small, spread, burst}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);

// One glDrawArrays of the small layout's points straight from the particle array.
void BM_draw_arrays_reference(benchmark::State& state)
{
  set_viewport((int)state.range(0));
  static zel_particle_array particles;
  fill(particles, small, layout_counts[small]);
  for (auto _ : state) {
    screen_frame();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(zel_particle<float>), &particles.elements[0].pos);
    glDrawArrays(GL_POINTS, 0, layout_counts[small]);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * layout_counts[small]);
}
BENCHMARK(BM_draw_arrays_reference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

class comparing_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        const auto known = times_.find(r.benchmark_name());
        const double t = r.GetAdjustedRealTime();
        if (known == times_.end() || t < known->second) times_[r.benchmark_name()] = t;
      }
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const double state = (double)zel_limits::state_particles.value;
    for (int size = 0; size < 2; size++) {
      const auto reference = times_.find("BM_draw_arrays_reference/" + std::to_string(size) + "/min_time:0.300/real_time");
      const double reference_us = reference == times_.end() ? 0.0 : 1000.0 * reference->second / layout_counts[small];
      for (int kind = 0; kind < kind_count; kind++)
        for (int layout = 0; layout < layout_count; layout++) {
          const auto t = times_.find("BM_renderer/" + std::to_string(kind) + "/" + std::to_string(layout) + "/" +
                                     std::to_string(size) + "/min_time:0.300/real_time");
          if (t == times_.end()) continue;
          const int n = particles_of(kind, layout);
          const double per_particle_us = 1000.0 * t->second / n;
          std::printf("%dx%d, %s, %s: %.2f us a particle (one glDrawArrays point %.3f us); ", viewports[size].width,
                      viewports[size].height, kind_names[kind], layout_names[layout], per_particle_us, reference_us);
          if (kind == sparks || kind == ribbon)
            std::printf("at its cap of %d, %.0f ms a frame", n, t->second);
          else
            std::printf("state_particles (%.0f) in %.0f ms a frame", state, per_particle_us * state / 1000.0);
          std::printf(", beside the target of %.0f ms\n", frame_target_ms);
        }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
  comparing_reporter reporter;
  return zel_bench_gl_main(argc, argv, "particle_frame_bench", 1280, 720, &reporter);
}
