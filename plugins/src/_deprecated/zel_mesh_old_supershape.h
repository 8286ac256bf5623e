// The hidden old supershape generator of older states: a surface whose every vertex sits on a
// grid of a latitude phi and a longitude theta, at the product of two superformula radii (group
// x for phi, group y for theta). It outputs the mesh; it draws nothing.
#ifndef ZEL_MESH_OLD_SUPERSHAPE_H
#define ZEL_MESH_OLD_SUPERSHAPE_H

#include <cstdint>

#include "module/zel_mesh.h"
#include "module/zel_mesh_budget.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

// One group of inputs, in their declaration order.
struct zel_supershape_group {
  float num_segments, start, stop, a, b, n1, n2, n3, m;
};

namespace zel_supershape {

// A segment count is capped here before it becomes an integer, which keeps a rebuild's
// memory bounded (about 270 MB at the cap) whatever a state sets.
constexpr float max_segments = 2048.0f;

// The superformula radius at angle alpha (radians), in double precision.
double radius(double alpha, const zel_supershape_group& g);

// The number of latitude rows for x_num_segments: truncated toward zero, capped; 0 below 1
// and for a value that is not a number.
int32_t row_count(float num_segments);

// Empties the mesh data and fills vertices, normals, colours and faces. False (and every array
// emptied) when the storage cannot be had.
bool build(const zel_supershape_group& x, const zel_supershape_group& y, zel_mesh_data<float>* data);

}  // namespace zel_supershape

class zel_module_mesh_old_supershape : public zel_module {
 public:
  static constexpr int input_count = 18;

  // The mesh is released by on_delete; a module deleted without it gives it back here.
  ~zel_module_mesh_old_supershape() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  // x_num_segments .. x_m, then y_num_segments .. y_m.
  zel_module_param_float* inputs[input_count] = {};
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh<float>* mesh = nullptr;
  zel_mesh_shares mesh_shares;  // the mesh's vertices and storage in the state's budget
  bool rebuild = false;
  int32_t remembered_updates = -1;

 private:
  zel_supershape_group group(int first) const;
};

#endif
