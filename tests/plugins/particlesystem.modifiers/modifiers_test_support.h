// The particle modifiers driven as their component drives them, fed a particle array that the
// test owns, with an engine info of the test's own.
#ifndef ZEL_TESTS_MODIFIERS_TEST_SUPPORT_H
#define ZEL_TESTS_MODIFIERS_TEST_SUPPORT_H

#include <cstring>
#include <string>

#include "core/zel_module_engine_info.h"
#include "module/zel_particle.h"
#include "module_driver.h"
#include "zel_module_test_support.h"

// Runs one modifier of the particlesystem_modifiers library for a test, with no host around it. A
// particles object holds the array, feed puts a value pointing at that array into the modifier's
// input, and run writes both frame steps into the engine info before it calls the module. The
// modifier works on the array through the pointer, so tests read results straight from the
// particles they fed. Those particles have to outlive each run that uses them.
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_modifiers);

namespace modifiers_test {

enum { wind = 0, size_noise = 1, gravity = 2, floor_walls = 3, fluid = 4, size_mult = 5 };

// Particles as an emitter would publish them: alive, at rest, orig_size = size = 1.
class particles {
 public:
  zel_particle_array array;
  int32_t timestamp = 7;

  explicit particles(uint64_t count)
  {
    if (count == 0) return;
    // allocate takes the highest index, not the count: 50 particles ask for allocate(49). A count
    // of 0 would wrap here, hence the early return.
    array.allocate(count - 1);
    std::memset(static_cast<void*>(array.elements), 0, count * sizeof(zel_particle<float>));
    for (uint64_t i = 0; i < count; ++i) {
      zel_particle<float>& p = array.elements[i];
      p.orig_size = p.size = 1.0f;
      p.lifetime = 2.0f;
      p.time = 0.5f;
    }
  }
  zel_particle<float>& operator[](uint64_t i) { return array.elements[i]; }
  zel_particlesystem<float> value()
  {
    zel_particlesystem<float> v;
    v.timestamp = timestamp;
    v.particles = &array;
    return v;
  }
};

class modifier {
 public:
  module_driver driver;
  zel_module_engine_info info;

  explicit modifier(uint64_t index)
      : driver(zel_module_particlesystem_modifiers_cm, zel_module_particlesystem_modifiers_dm, index)
  {
    // The module keeps a pointer into this object, so the object must stay at its address while
    // the module runs.
    driver.module->engine_info = &info;
  }
  template <class M>
  M* as() const
  {
    // The cast is unchecked: M has to be the class behind the index given to the constructor.
    return static_cast<M*>(driver.module);
  }
  void set(const std::string& name, std::initializer_list<double> values) { driver.set(name, values); }
  zel_module_param_particlesystem* input() const { return driver.in_as<ZEL_PARAM_PARTICLESYSTEM>("in_particlesystem"); }
  zel_module_param_particlesystem* output() const { return driver.out_as<ZEL_PARAM_PARTICLESYSTEM>("particlesystem"); }
  void feed(particles& p) { input()->set(p.value(), 0); }
  void cut() { input()->valid = false; }
  void run(float dt = 0.0f, float real_dt = 0.0f)
  {
    info.dtime = dt;
    info.real_dtime = real_dt;
    driver.module->run();
  }
  bool published() const { return output()->valid; }
};

inline std::string model_path(const char* name) { return std::string(ZEL_TEST_SOURCE_DIR) + "/" + name; }

}  // namespace modifiers_test

#endif
