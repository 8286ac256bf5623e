// The emitters driven as their component drives them, with an engine info of the test's own, and
// the reference models run over the same settings.
#ifndef ZEL_TESTS_GENERATORS_TEST_SUPPORT_H
#define ZEL_TESTS_GENERATORS_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "module/zel_particle.h"
#include "module_driver.h"
#include "zel_module_test_support.h"

ZEL_MODULE_LIBRARY_DECLARE(particlesystem_generators);

namespace generators_test {

// One emitter with its own clock: dtime and real_dtime are set per run.
class emitter {
 public:
  module_driver driver;
  zel_module_engine_info info;

  explicit emitter(uint64_t index)
      : driver(zel_module_particlesystem_generators_cm, zel_module_particlesystem_generators_dm, index)
  {
    driver.module->engine_info = &info;
  }
  ~emitter() { driver.module->on_delete(); }

  void set(const std::string& name, std::initializer_list<double> values) { driver.set(name, values); }
  void run(float dt, float real_dt = 0.0f)
  {
    info.dtime = dt;
    info.real_dtime = real_dt;
    driver.module->run();
  }
  zel_module_param_particlesystem* output() const { return driver.out_as<ZEL_PARAM_PARTICLESYSTEM>("particlesystem"); }
  bool published() const { return output()->valid; }
  int32_t timestamp() const { return output()->value_current[0].timestamp; }
  zel_particle_array* array() const { return output()->value_current[0].particles; }
  zel_particle<float>& slot(uint64_t i) const { return array()->elements[i]; }
};

// A mesh of the given vertices, owned by the test.
inline std::unique_ptr<zel_mesh<float>> mesh_of(const std::vector<zel_vector3<float>>& vertices)
{
  std::unique_ptr<zel_mesh<float>> mesh(new zel_mesh<float>);
  for (size_t i = 0; i < vertices.size(); ++i) mesh->data->vertices[i] = vertices[i];
  return mesh;
}

inline void connect_mesh(emitter& e, zel_mesh<float>* mesh, bool valid = true)
{
  zel_module_param_mesh* in = e.driver.in_as<ZEL_PARAM_MESH>("mesh_in");
  in->set(mesh, 0);
  in->valid = valid;
}

inline std::string model_path(const char* name) { return std::string(ZEL_TEST_SOURCE_DIR) + "/" + name; }

}  // namespace generators_test

#endif
