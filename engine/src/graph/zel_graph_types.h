/*
 * Ties each numeric parameter type id to its concrete zel_module_param class at compile time. Code
 * that switches on a parameter's runtime type names the id as a constant, and zel_gp_cast then
 * gives it the typed value arrays.
 */
#pragma once
// The module parameter class of every type id, for code that handles values by type.
#include "module/zel_module_param.h"

// Left undefined on purpose of the lookup: an id without a table entry, such as 15, fails to
// compile.
template <int ID> struct zel_graph_param_of;
// Variadic because the class names contain commas, which the preprocessor would otherwise take as
// argument separators.
#define ZEL_GRAPH_PARAM(id, ...) \
  template <> struct zel_graph_param_of<id> { typedef __VA_ARGS__ type; };
ZEL_GRAPH_PARAM(0, zel_module_param<0, int, 1, 1>)
ZEL_GRAPH_PARAM(1, zel_module_param<1, int, 1, 1>)
ZEL_GRAPH_PARAM(2, zel_module_param<0, float, 3, 1>)
ZEL_GRAPH_PARAM(3, zel_module_param<0, double, 1, 1>)
ZEL_GRAPH_PARAM(4, zel_module_param<0, zel_string, 1, 0>)
ZEL_GRAPH_PARAM(5, zel_module_param<0, zel_texture*, 1, 0>)
ZEL_GRAPH_PARAM(6, zel_module_param<0, float, 1, 1>)
ZEL_GRAPH_PARAM(7, zel_module_param<0, float, 4, 1>)
ZEL_GRAPH_PARAM(8, zel_module_param<0, zel_matrix<float>, 1, 0>)
ZEL_GRAPH_PARAM(9, zel_module_param<0, zel_mesh<float>*, 1, 0>)
ZEL_GRAPH_PARAM(10, zel_module_param<0, zel_bitmap, 1, 0>)
ZEL_GRAPH_PARAM(11, zel_module_param<0, zel_particlesystem<float>, 1, 0>)
ZEL_GRAPH_PARAM(12, zel_module_param<0, zel_float_array, 1, 0>)
ZEL_GRAPH_PARAM(13, zel_module_param<0, zel_sequence, 1, 0>)
ZEL_GRAPH_PARAM(14, zel_module_param<0, zel_2dgrid_mesh, 1, 0>)
ZEL_GRAPH_PARAM(16, zel_module_param<1, float, 4, 1>)
ZEL_GRAPH_PARAM(17, zel_module_param<1, zel_string, 1, 0>)
ZEL_GRAPH_PARAM(18, zel_module_param<0, zel_vector_array<float>, 1, 0>)
ZEL_GRAPH_PARAM(19, zel_module_param<0, zel_quaternion_array<float>, 1, 0>)
#undef ZEL_GRAPH_PARAM

template <int ID> using zel_gp = typename zel_graph_param_of<ID>::type;

// The typed view of a module parameter whose type id is ID.
template <int ID> inline zel_gp<ID>* zel_gp_cast(zel_module_param_abs* p) {
  // Unchecked downcast: the caller must already know that p->type equals ID.
  return static_cast<zel_gp<ID>*>(p);
}
