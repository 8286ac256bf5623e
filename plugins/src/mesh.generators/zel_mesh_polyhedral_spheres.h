// Spheres made by splitting the triangles of a regular solid into four, again and again: from
// the octahedron (every triangle its own three vertices) and from the icosahedron (equal corners
// welded into shared vertices with averaged face normals).
#ifndef ZEL_MESH_POLYHEDRAL_SPHERES_H
#define ZEL_MESH_POLYHEDRAL_SPHERES_H

#include <cstdint>
#include <vector>

#include "zel_mesh_basic_solids.h"

namespace zel_polyhedron {

struct point {
  float x, y, z;
};
struct triangle {
  point a, b, c;
};
// The working form of a build: a count and that many triangles, allocated with malloc.
struct triangle_list {
  int32_t count;
  triangle* triangles;
};

// The octahedron the octahedron sphere starts from (8 triangles), filled at load time.
extern triangle octahedron[8];
extern const triangle_list oct;

// The 20 icosahedron triangles with every coordinate multiplied by scale.
void icosahedron(float scale, triangle out[20]);

// level - 1 passes of four-way splitting from base (none below level 2); a midpoint made in
// pass p (from 1) is pushed out to the unit sphere while p < normalization_level. Returns a
// list of the caller's to free with release(), base itself when there are no passes, or a
// list with count -1 when the storage cannot be had.
triangle_list subdivide(const triangle_list& base, int32_t level, int32_t normalization_level);
void release(const triangle_list& base, triangle_list& list);

// Welds equal corners: index k of corner k (a, b, c of every triangle in order) names the first
// earlier corner with equal x, y and z (0 and -0 equal, a value that is not a number equal to
// nothing). Appends the distinct corners to points. Expected time linear in the corner count.
void weld(const triangle* triangles, uint64_t count, std::vector<uint32_t>& index, std::vector<point>& points);

}  // namespace zel_polyhedron

class module_mesh_sphere_octahedron : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* subdivision_level = nullptr;
  zel_module_param_float* max_normalization_level = nullptr;
  int32_t last_subdivision_level = 0;
  int32_t last_normalization_level = 0;
  bool built = false;
};

class module_mesh_sphere_icosahedron : public module_mesh_generator_base {
 public:
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;

  zel_module_param_float* subdivision_level = nullptr;
  zel_module_param_float* max_normalization_level = nullptr;
  zel_module_param_float* initial_ico_scale = nullptr;
  int32_t last_subdivision_level = 0;
  int32_t last_normalization_level = 0;
};

#endif
