// The simple renderer driven as its component drives it, with a second declaration of its inputs
// after a program edit, and particle arrays built for it.
#ifndef ZEL_TESTS_PARTICLESYSTEM_RENDER_SUPPORT_H
#define ZEL_TESTS_PARTICLESYSTEM_RENDER_SUPPORT_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "module/zel_particle.h"
#include "zel_module_test_support.h"
#include "zel_particlesystem_render_simple.h"

ZEL_MODULE_LIBRARY_DECLARE(particlesystem_render);

namespace render_test {

using zel_test::str;

class renderer {
 public:
  module_particlesystem_render* m;
  std::unique_ptr<zel_module_param_list> in{new zel_module_param_list};
  zel_module_param_list out;
  int declarations = 1;

  renderer()
  {
    m = static_cast<module_particlesystem_render*>(zel_module_particlesystem_render_cm(0, nullptr));
    m->declare_params(*in, out);
  }
  ~renderer() { zel_module_particlesystem_render_dm(m, 0); }
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  // What the engine does when the module raised its redeclare flag: a new input list.
  void redeclare_if_asked()
  {
    if (!m->redeclare_in) return;
    m->redeclare_in = false;
    std::unique_ptr<zel_module_param_list> fresh(new zel_module_param_list);
    m->redeclare_in_params(*fresh);
    in.swap(fresh);
    declarations++;
  }

  zel_module_param_abs* input(const std::string& name)
  {
    for (uint64_t i = 0; i < in->params.size(); i++)
      if (str(in->params[i]->name) == name) return in->params[i];
    return nullptr;
  }
  std::vector<std::string> input_names()
  {
    std::vector<std::string> names;
    for (uint64_t i = 0; i < in->params.size(); i++) names.push_back(str(in->params[i]->name));
    return names;
  }

  // A program text edited as the engine does it: the value, then the notification.
  void edit(const char* name, const std::string& text)
  {
    zel_module_param_string* p = static_cast<zel_module_param_string*>(input(name));
    p->set(zel_string(text.c_str()), 0);
    m->param_set_notify(zel_string(name));
  }
  // A sequence edited by the engine: the value and its update counter.
  void set_sequence(zel_module_param_sequence* p, const zel_sequence& s)
  {
    p->set(s, 0);
    p->updates++;
  }

  void set_particles(zel_particle_array* array)
  {
    zel_particlesystem<float> v;
    v.timestamp = 1;
    v.particles = array;
    m->particlesystem->set(v, 0);
  }
  void set_texture(zel_texture* t) { m->texture->set(t, 0); }
  int render_out() const { return m->render_out->value_current[0]; }
};

inline zel_particle<float> particle(float x, float y, float z, float size, float time = 0.0f, float lifetime = 1.0f)
{
  zel_particle<float> p;
  std::memset(static_cast<void*>(&p), 0, sizeof(p));
  p.pos.x = x;
  p.pos.y = y;
  p.pos.z = z;
  p.color.r = p.color.g = p.color.b = p.color.a = 1.0f;
  p.size = size;
  p.time = time;
  p.lifetime = lifetime;
  p.one_div_lifetime = lifetime != 0.0f ? 1.0f / lifetime : 0.0f;
  return p;
}

inline void fill(zel_particle_array& a, const std::vector<zel_particle<float>>& ps)
{
  for (size_t i = 0; i < ps.size(); i++) a[i] = ps[i];
}

// 0 at time 0 rising linearly to 1 at time 1, then 1.
inline zel_sequence ramp(float from = 0.0f, float to = 1.0f)
{
  zel_sequence s;
  s.items[0].value = from;
  s.items[0].delay = 1.0f;
  s.items[0].interpolation = ZEL_SEQUENCE_LINEAR;
  s.items[1].value = to;
  s.items[1].delay = 1.0f;
  s.items[1].interpolation = ZEL_SEQUENCE_HOLD;
  return s;
}

inline zel_sequence constant(float value)
{
  zel_sequence s;
  s.items[0].value = value;
  s.items[1].value = value;
  return s;
}

}  // namespace render_test

#endif
