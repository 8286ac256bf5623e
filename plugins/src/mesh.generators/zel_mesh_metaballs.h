// Twelve balls wandering inside [-1, 1]^3 and the surface where their summed field reaches a
// threshold, extracted by marching cubes. A flood fill from each ball visits only the voxels the
// surface crosses; the field is computed once per grid point per frame.
#ifndef ZEL_MESH_METABALLS_H
#define ZEL_MESH_METABALLS_H

#include <cstdint>

#include "foundation/zel_state_budget.h"
#include "zel_mesh_generators_common.h"

// The static tables of the method: corners, edges, the triangles of each case and which
// neighbouring voxels the surface of each case continues into.
class CMarchingCubes {
 public:
  static const float m_CubeVertices[8][3];
  static const int m_CubeEdges[12][2];
  static const int m_CubeTriangles[256][16];
  static int m_CubeNeighbors[256];

  static void BuildTables();
};

struct SBall {
  float p[3];  // position
  float v[3];  // velocity
  float a[3];  // target
  float t;     // timer
  float m;     // strength
};

class CMetaballs {
 public:
  static constexpr int max_balls = 32;
  // Larger grids are clamped to this: (g + 1)^3 floats stay a few megabytes.
  static constexpr int max_grid_size = 128;

  CMetaballs();
  ~CMetaballs();
  CMetaballs(const CMetaballs&) = delete;
  CMetaballs& operator=(const CMetaballs&) = delete;

  // false when the grids cannot be had; the old ones are then kept.
  bool SetGridSize(int g);
  void Update(float dt);
  void Render();

  float ComputeEnergy(float x, float y, float z);
  float ComputeGridPointEnergy(int i, int j, int k);
  int ComputeGridVoxel(int x, int y, int z);
  void AddNeighbor(int x, int y, int z);
  void AddNeighborsToList(int c, int x, int y, int z);
  float ConvertGridPointToWorldCoordinate(int i) const { return (float)i * m_fVoxelSize - 1.0f; }
  // -1 for a coordinate below the grid or not a number, which no index can hold.
  int ConvertWorldCoordinateToGridPoint(float w) const
  {
    const float f = (w + 1.0f) / m_fVoxelSize + 0.5f;
    return f >= 0.0f && f < 2147483520.0f ? (int)f : -1;
  }

  zel_array<zel_vector3<float>>* m_pVertices = nullptr;
  zel_array<zel_vector3<float>>* m_pNormals = nullptr;
  zel_array<zel_tex_coord2f>* m_pTexCoords = nullptr;
  zel_array<zel_face3>* m_pFaces = nullptr;

  float m_fLevel = 100.0f;
  int m_nNumBalls = 12;
  SBall m_Balls[max_balls];

  int m_nNumOpenVoxels = 0;
  int m_nMaxOpenVoxels = 8;
  int (*m_pOpenVoxels)[3] = nullptr;

  int m_nGridSize = 0;
  float m_fVoxelSize = 0.0f;
  float* m_pfGridEnergy = nullptr;
  char* m_pnGridPointStatus = nullptr;
  char* m_pnGridVoxelStatus = nullptr;

  int m_nNumVertices = 0;
  int m_nNumIndices = 0;  // triangles made
  int m_nCorner = 0;      // corner of the triangle being written

 private:
  int point_index(int i, int j, int k) const { return i + (m_nGridSize + 1) * (j + k * (m_nGridSize + 1)); }
  int voxel_index(int x, int y, int z) const { return x + m_nGridSize * (y + z * m_nGridSize); }
  void write_corner(uint32_t vertex);
  uint32_t make_vertex(const float* pa, const float* pb, float ea, float eb, int x, int y, int z);
};

class module_mesh_metaballs : public zel_module {
 public:
  ~module_mesh_metaballs() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  CMetaballs metaballs;
  zel_module_param_float* grid_size = nullptr;
  zel_module_param_mesh* mesh_out = nullptr;
  zel_mesh<float>* mesh = nullptr;
  int grid_size_in_use = 20;
  // The last size the state could not give, until the input is set again or the state has room.
  int grid_size_refused = 0;
  // The grid's cells and storage in the state's budget, held while the grid exists.
  zel_budget_share grid_cells{zel_state_budget::metaball_cells};
  zel_budget_share grid_memory{zel_state_budget::memory};

 private:
  // A grid of g voxels a side, held in the state's budget; false keeps the old (with a message
  // when say is true).
  bool use_grid(int g, bool say);
};

#endif
