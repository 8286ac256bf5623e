// What the render.opengl modules share: typed creation of their parameters, reading values that
// may not exist yet, the render pass-through of the chain modules, and the bounds of the
// enumeration tables (a state file may set any integer; no value indexes past a table).
#ifndef ZEL_RENDER_GL_COMMON_H
#define ZEL_RENDER_GL_COMMON_H

#include <cmath>

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_gl_state/zel_gl_state.h"

namespace zel_render_gl {

using zel_params::create;

// The declared render input of a chain module: the engine activates the module around its chain.
inline zel_module_param_render* create_render_in(zel_module_param_list& in)
{
  zel_module_param_render* p = create<ZEL_PARAM_RENDER>(in, "render_in");
  p->run_activate_offscreen = true;
  return p;
}

template <class P>
inline void set_values(P* p, float a, float b, float c)
{
  p->set(a, 0);
  p->set(b, 1);
  p->set(c, 2);
}
template <class P>
inline void set_values(P* p, float a, float b, float c, float d)
{
  set_values(p, a, b, c);
  p->set(d, 3);
}

// The first element of a parameter's current value, or fallback while it has none.
template <class P, class T>
inline T first(const P* p, T fallback)
{
  return (p && p->value_current) ? p->value_current[0] : fallback;
}

// n floats of a float3, float4 or quaternion parameter; zeros while it has no value.
template <class P>
inline void floats(const P* p, float* out, int n)
{
  for (int i = 0; i < n; i++) out[i] = (p && p->value_current) ? p->value_current[i] : 0.0f;
}

inline bool finite(const float* v, int n)
{
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The output of every chain module: render_out takes the value of render_in.
inline void pass_render(const zel_module_param_render* in, zel_module_param_render* out)
{
  if (out) out->set(first(in, 0), 0);
}

// The options MODELVIEW, PROJECTION, TEXTURE as the cache's mode indices; -1 for any other value.
inline int matrix_target_mode(int option)
{
  static const int modes[3] = {1, 0, 2};
  return (option >= 0 && option < 3) ? modes[option] : -1;
}

}  // namespace zel_render_gl

#endif
