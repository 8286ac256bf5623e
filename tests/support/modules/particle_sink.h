// A consumer of particle systems for graph tests: "test;particle_sink", evaluated every frame,
// records what its input "in" held; and the three functions of a one-module library offering it.
#ifndef ZEL_TESTS_PARTICLE_SINK_H
#define ZEL_TESTS_PARTICLE_SINK_H

#include <vector>

#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_test {

// What a consumer saw of its particle input, frame by frame.
struct sighting {
  bool valid;
  int32_t timestamp;
  zel_particle_array* particles;
};

// "test;particle_sink": evaluated every frame, records its input.
class particle_sink : public zel_module {
 public:
  zel_module_param_particlesystem* in_particles = nullptr;
  std::vector<sighting> seen;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;particle_sink";
    info->in_param_spec = "in:particlesystem";
    info->component_class = "particlesystem";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    loading_done = true;
    in_particles = static_cast<zel_module_param_particlesystem*>(in.create(ZEL_PARAM_PARTICLESYSTEM, "in"));
  }
  void run() override
  {
    const bool valid = in_particles->valid && in_particles->value_current;
    seen.push_back({valid, valid ? in_particles->value_current[0].timestamp : 0,
                    valid ? in_particles->value_current[0].particles : nullptr});
  }
};

inline zel_module* particle_sink_cm(uint64_t index, void*) { return index == 0 ? new particle_sink : nullptr; }
inline void particle_sink_dm(zel_module* m, uint64_t) { delete m; }
inline uint64_t particle_sink_nm(zel_engine_environment*) { return 1; }

}  // namespace zel_test

#endif
