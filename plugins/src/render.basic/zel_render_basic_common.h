// What the render.basic modules share: typed creation of their parameters and reading values
// that may not exist yet (a module can be asked to draw before its channels gave every input a
// value).
#ifndef ZEL_RENDER_BASIC_COMMON_H
#define ZEL_RENDER_BASIC_COMMON_H

#include <initializer_list>

#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace zel_render_basic {

using zel_params::create;

// Writes n values as the parameter's current value and suggestion (its default once the
// component is set up).
template <class P>
void set_values(P* p, std::initializer_list<float> values)
{
  int i = 0;
  for (float v : values) p->set(v, i++);
}

// The first element of a parameter's current value, or fallback while it has none.
template <class P, class T>
T first(const P* p, T fallback)
{
  return (p && p->value_current) ? p->value_current[0] : fallback;
}

// n floats of a float3 or float4 parameter; zeros while it has no value.
template <class P>
void floats(const P* p, float* out, int n)
{
  for (int i = 0; i < n; i++) out[i] = (p && p->value_current) ? p->value_current[i] : 0.0f;
}

inline void set_render(zel_module_param_render* p, int value)
{
  if (p) p->set(value, 0);
}

}  // namespace zel_render_basic

#endif
