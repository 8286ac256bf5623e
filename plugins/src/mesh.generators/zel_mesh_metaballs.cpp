/*
 * Moves balls through a cube and builds a triangle mesh around the region where their summed
 * inverse-square field exceeds a level. The module's run settles the grid size, then calls Update
 * to move the balls and Render to rebuild the mesh, whose arrays CMetaballs borrows by pointer.
 * Render walks from a ball to the surface and follows it from voxel to voxel, led by the case
 * number of the voxel just computed. BuildTables, SetGridSize and the four array pointers must be
 * in place before Render can make triangles; init sees to that.
 */
#include "zel_mesh_metaballs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/zel_module_engine_info.h"

using namespace zel_mesh_gen;

// ---- tables ----

const float CMarchingCubes::m_CubeVertices[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                                    {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// The corner with the lower coordinate comes first in each pair, so voxels that share an edge
// interpolate it in the same direction and get the same fraction in make_vertex.
const int CMarchingCubes::m_CubeEdges[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                                {7, 6}, {4, 7}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};

const int CMarchingCubes::m_CubeTriangles[256][16] = {
#include "zel_mesh_cube_triangles.inc"
};

int CMarchingCubes::m_CubeNeighbors[256] = {};

// The surface goes on through a face when some but not all of its four corners are inside. Case 1,
// with just corner 0 inside, splits the masks 0x99, 0x0f and 0x33, which sets bits 1, 3 and 5:
// towards -x, -y and -z. Cases 0 and 255 get 0, so a flood fill stops there.
void CMarchingCubes::BuildTables()
{
  // The corners of each face, as a mask of corner bits, and the neighbour across it.
  static const int face_masks[6] = {0x66, 0x99, 0xf0, 0x0f, 0xcc, 0x33};
  for (int c = 0; c < 256; c++) {
    int bits = 0;
    for (int f = 0; f < 6; f++) {
      const int inside = c & face_masks[f];
      if (inside != 0 && inside != face_masks[f]) bits |= 1 << f;
    }
    m_CubeNeighbors[c] = bits;
  }
}

// ---- field and surface ----

namespace {

// Where RAND_MAX is 2^31 - 1, two_to_minus_31 gives 0 to 1 and two_to_minus_30 gives 0 to 2, which
// callers shift and halve to -0.5 to 0.5.
inline float unit_draw(float scale)
{
  return (float)std::rand() * scale;
}

constexpr float two_to_minus_30 = 1.0f / 1073741824.0f;
constexpr float two_to_minus_31 = 1.0f / 2147483648.0f;

}  // namespace

CMetaballs::CMetaballs()
{
  std::memset(m_Balls, 0, sizeof m_Balls);
  for (int i = 0; i < m_nNumBalls; i++) {
    SBall& b = m_Balls[i];
    for (int k = 0; k < 3; k++) b.a[k] = (unit_draw(two_to_minus_30) - 1.0f) * 0.5f;
    b.t = unit_draw(two_to_minus_31);
    b.m = 1.0f;
  }
  m_pOpenVoxels = new int[m_nMaxOpenVoxels][3];
}

CMetaballs::~CMetaballs()
{
  delete[] m_pfGridEnergy;
  delete[] m_pnGridPointStatus;
  delete[] m_pnGridVoxelStatus;
  delete[] m_pOpenVoxels;
}

// Allocates the three new arrays before releasing the old, so a failure leaves the current grid
// working. For g = 20 there are 21^3 = 9261 points, 8000 voxels and a voxel size of 2 / 20 = 0.1,
// as the cube spans -1 to 1.
bool CMetaballs::SetGridSize(int g)
{
  if (g < 1 || g > max_grid_size) return false;
  const size_t points = (size_t)(g + 1) * (size_t)(g + 1) * (size_t)(g + 1);
  const size_t voxels = (size_t)g * (size_t)g * (size_t)g;
  float* energy = new (std::nothrow) float[points];
  char* point_status = new (std::nothrow) char[points];
  char* voxel_status = new (std::nothrow) char[voxels];
  if (!energy || !point_status || !voxel_status) {
    delete[] energy;
    delete[] point_status;
    delete[] voxel_status;
    return false;
  }
  std::memset(point_status, 0, points);
  std::memset(voxel_status, 0, voxels);
  delete[] m_pfGridEnergy;
  delete[] m_pnGridPointStatus;
  delete[] m_pnGridVoxelStatus;
  m_pfGridEnergy = energy;
  m_pnGridPointStatus = point_status;
  m_pnGridVoxelStatus = voxel_status;
  m_fVoxelSize = 2.0f / (float)g;
  m_nGridSize = g;
  return true;
}

void CMetaballs::Update(float dt)
{
  const int count = m_nNumBalls < 0 ? 0 : (m_nNumBalls > max_balls ? max_balls : m_nNumBalls);
  // Keeps the balls one voxel away from the cube's faces, within -0.9 to 0.9 at g = 20, because
  // grid points on the border are forced to zero energy and would cut into a ball sitting there.
  const float lo = m_fVoxelSize - 1.0f, hi = 1.0f - m_fVoxelSize;
  for (int i = 0; i < count; i++) {
    SBall& b = m_Balls[i];
    for (int k = 0; k < 3; k++) b.p[k] = b.p[k] + b.v[k] * dt;

    b.t -= dt;
    if (b.t < 0.0f) {
      b.t = unit_draw(two_to_minus_31);
      for (int k = 0; k < 3; k++) b.a[k] = (unit_draw(two_to_minus_30) - 1.0f) * 0.5f;
    }

    float d[3];
    for (int k = 0; k < 3; k++) d[k] = b.a[k] - b.p[k];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A ball sitting on its target has no direction to speed up in.
    if (length > 0.0f) {
      const float pull = 0.1f * dt;
      for (int k = 0; k < 3; k++) b.v[k] = b.v[k] + d[k] / length * pull;
    }

    const float speed2 = b.v[0] * b.v[0] + b.v[1] * b.v[1] + b.v[2] * b.v[2];
    // Compares squares to spare a root: 0.04 is the speed limit 0.2 squared.
    if (speed2 > 0.04f) {
      const float scale = 0.2f / std::sqrt(speed2);
      for (int k = 0; k < 3; k++) b.v[k] = b.v[k] * scale;
    }

    for (int k = 0; k < 3; k++) {
      if (b.p[k] < lo) {
        b.p[k] = lo;
        b.v[k] = 0.0f;
      }
      if (b.p[k] > hi) {
        b.p[k] = hi;
        b.v[k] = 0.0f;
      }
    }
  }
}

float CMetaballs::ComputeEnergy(float x, float y, float z)
{
  const int count = m_nNumBalls < 0 ? 0 : (m_nNumBalls > max_balls ? max_balls : m_nNumBalls);
  float energy = 0.0f;
  for (int i = 0; i < count; i++) {
    const SBall& b = m_Balls[i];
    const float dx = x - b.p[0], dy = y - b.p[1], dz = z - b.p[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    // Keeps a point on a ball's centre from dividing by zero; a ball of strength 1 adds at most
    // 10000. At level 100 the surface of such a ball alone lies where 1 / d2 = 100, at a distance
    // of 0.1.
    if (d2 < 0.0001f) d2 = 0.0001f;
    energy += b.m / d2;
  }
  return energy;
}

// Computes a point once and then answers from the cache, as up to eight voxels share it. The cache
// holds for one set of ball positions, so Render clears the status bytes first. Border points are
// 0, below the positive level, which closes the surface inside the grid.
float CMetaballs::ComputeGridPointEnergy(int i, int j, int k)
{
  const int n = point_index(i, j, k);
  if (m_pnGridPointStatus[n] == 1) return m_pfGridEnergy[n];
  if (i == 0 || j == 0 || k == 0 || i == m_nGridSize || j == m_nGridSize || k == m_nGridSize)
    m_pfGridEnergy[n] = 0.0f;
  else
    m_pfGridEnergy[n] = ComputeEnergy(ConvertGridPointToWorldCoordinate(i), ConvertGridPointToWorldCoordinate(j),
                                      ConvertGridPointToWorldCoordinate(k));
  m_pnGridPointStatus[n] = 1;
  return m_pfGridEnergy[n];
}

// Fills corner a, b or c of the triangle in progress. m_nNumIndices moves on after the third
// corner, so it counts whole triangles.
void CMetaballs::write_corner(uint32_t vertex)
{
  zel_face3& f = (*m_pFaces)[(uint64_t)m_nNumIndices];
  if (m_nCorner == 0) f.a = vertex;
  if (m_nCorner == 1) f.b = vertex;
  if (m_nCorner == 2) f.c = vertex;
  if (++m_nCorner == 3) {
    m_nCorner = 0;
    m_nNumIndices++;
  }
}

uint32_t CMetaballs::make_vertex(const float* pa, const float* pb, float ea, float eb, int x, int y, int z)
{
  // Linear interpolation along the edge: energies 50 and 150 with level 100 give t = 0.5. One end
  // must be above the level and the other not, otherwise eb - ea could be 0.
  const float t = (m_fLevel - ea) / (eb - ea);
  const float world[3] = {ConvertGridPointToWorldCoordinate(x), ConvertGridPointToWorldCoordinate(y),
                          ConvertGridPointToWorldCoordinate(z)};
  float p[3];
  for (int k = 0; k < 3; k++) p[k] = (pa[k] * (1.0f - t) + pb[k] * t) * m_fVoxelSize + world[k];

  const int count = m_nNumBalls < 0 ? 0 : (m_nNumBalls > max_balls ? max_balls : m_nNumBalls);
  zel_vector3<float> n(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < count; i++) {
    const SBall& b = m_Balls[i];
    const float dx = p[0] - b.p[0], dy = p[1] - b.p[1], dz = p[2] - b.p[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The gradient of m / d2 is -2 * m * d / d2^2; its negative is summed here, so the normal
    // points out of the surface.
    const float f = 2.0f * b.m / (d2 * d2);
    n.x += dx * f;
    n.y += dy * f;
    n.z += dz * f;
  }
  n = zel_normalized_or_zero(n);

  const uint32_t index = (uint32_t)m_nNumVertices;
  (*m_pVertices)[index] = zel_vector3<float>(p[0], p[1], p[2]);
  (*m_pNormals)[index] = n;
  (*m_pTexCoords)[index] = zel_tex_coord2f{(n.x + 1.0f) / 2.0f, (1.0f - n.y) / 2.0f};
  m_nNumVertices++;
  return index;
}

// Returns the case number that callers use to pick the next voxels. Bit b is set when corner b, in
// the order of m_CubeVertices, is above the level; corners 0 to 3 alone give 1 + 2 + 4 + 8 = 15.
int CMetaballs::ComputeGridVoxel(int x, int y, int z)
{
  float e[8];
  e[0] = ComputeGridPointEnergy(x, y, z);
  e[1] = ComputeGridPointEnergy(x + 1, y, z);
  e[2] = ComputeGridPointEnergy(x + 1, y, z + 1);
  e[3] = ComputeGridPointEnergy(x, y, z + 1);
  e[4] = ComputeGridPointEnergy(x, y + 1, z);
  e[5] = ComputeGridPointEnergy(x + 1, y + 1, z);
  e[6] = ComputeGridPointEnergy(x + 1, y + 1, z + 1);
  e[7] = ComputeGridPointEnergy(x, y + 1, z + 1);

  int c = 0;
  for (int b = 0; b < 8; b++)
    if (e[b] > m_fLevel) c |= 1 << b;

  // Lets the triangles of this voxel share the vertex on an edge. A neighbouring voxel makes its
  // own vertex there.
  int64_t edge_vertex[12];
  for (int k = 0; k < 12; k++) edge_vertex[k] = -1;
  const int* row = CMarchingCubes::m_CubeTriangles[c];
  for (int i = 0; i < 16 && row[i] != -1; i++) {
    const int edge = row[i];
    if (edge_vertex[edge] < 0) {
      const int a = CMarchingCubes::m_CubeEdges[edge][0], b = CMarchingCubes::m_CubeEdges[edge][1];
      edge_vertex[edge] =
          make_vertex(CMarchingCubes::m_CubeVertices[a], CMarchingCubes::m_CubeVertices[b], e[a], e[b], x, y, z);
    }
    write_corner((uint32_t)edge_vertex[edge]);
  }
  m_pnGridVoxelStatus[voxel_index(x, y, z)] = 1;
  return c;
}

// Lists a voxel unless it lies outside the grid, is computed (1) or is already waiting (2).
// Without the mark 2 several neighbours could list the same voxel and its triangles would be made
// more than once.
void CMetaballs::AddNeighbor(int x, int y, int z)
{
  if (x < 0 || y < 0 || z < 0 || x >= m_nGridSize || y >= m_nGridSize || z >= m_nGridSize) return;
  char& state = m_pnGridVoxelStatus[voxel_index(x, y, z)];
  if (state == 1 || state == 2) return;
  if (m_nNumOpenVoxels == m_nMaxOpenVoxels) {
    const int capacity = m_nMaxOpenVoxels * 2;
    int(*grown)[3] = new int[capacity][3];
    std::memcpy(grown, m_pOpenVoxels, sizeof(int[3]) * (size_t)m_nNumOpenVoxels);
    delete[] m_pOpenVoxels;
    m_pOpenVoxels = grown;
    m_nMaxOpenVoxels = capacity;
  }
  m_pOpenVoxels[m_nNumOpenVoxels][0] = x;
  m_pOpenVoxels[m_nNumOpenVoxels][1] = y;
  m_pOpenVoxels[m_nNumOpenVoxels][2] = z;
  m_nNumOpenVoxels++;
  state = 2;
}

void CMetaballs::AddNeighborsToList(int c, int x, int y, int z)
{
  // The bits follow the order of face_masks in BuildTables and have to change together with it.
  // Case 15 has 0x33, so the surface spreads along x and z but not along y.
  const int n = CMarchingCubes::m_CubeNeighbors[c & 255];
  if (n & 0x01) AddNeighbor(x + 1, y, z);
  if (n & 0x02) AddNeighbor(x - 1, y, z);
  if (n & 0x04) AddNeighbor(x, y + 1, z);
  if (n & 0x08) AddNeighbor(x, y - 1, z);
  if (n & 0x10) AddNeighbor(x, y, z + 1);
  if (n & 0x20) AddNeighbor(x, y, z - 1);
}

void CMetaballs::Render()
{
  m_nNumVertices = 0;
  m_nNumIndices = 0;
  m_nCorner = 0;
  m_nNumOpenVoxels = 0;
  if (!m_pVertices || !m_pNormals || !m_pTexCoords || !m_pFaces || m_nGridSize < 1) return;
  m_pVertices->set_used(0);
  m_pNormals->set_used(0);
  m_pTexCoords->set_used(0);
  m_pFaces->set_used(0);
  const int g = m_nGridSize;
  std::memset(m_pnGridPointStatus, 0, (size_t)(g + 1) * (size_t)(g + 1) * (size_t)(g + 1));
  std::memset(m_pnGridVoxelStatus, 0, (size_t)g * (size_t)g * (size_t)g);

  const int count = m_nNumBalls < 0 ? 0 : (m_nNumBalls > max_balls ? max_balls : m_nNumBalls);
  try {
    for (int i = 0; i < count; i++) {
      // The ball's voxel, when it lies in the grid at all.
      int at[3];
      bool inside_grid = true;
      for (int k = 0; k < 3; k++) {
        at[k] = ConvertWorldCoordinateToGridPoint(m_Balls[i].p[k]);
        if (at[k] < 0 || at[k] >= g) inside_grid = false;
      }
      if (!inside_grid) continue;
      // Down from a voxel wholly inside to the first one the surface crosses.
      int x = at[0], y = at[1], z = at[2];
      int c = 0;
      bool visited = false;
      for (;;) {
        // A computed voxel on the way down means an earlier ball already reached this part, as
        // when two balls have merged; going on would make its triangles twice.
        if (z < 0 || m_pnGridVoxelStatus[voxel_index(x, y, z)] == 1) {
          visited = true;
          break;
        }
        c = ComputeGridVoxel(x, y, z);
        if (c != 255) break;
        z--;
      }
      if (visited) continue;
      AddNeighborsToList(c, x, y, z);
      while (m_nNumOpenVoxels > 0) {
        m_nNumOpenVoxels--;
        const int* v = m_pOpenVoxels[m_nNumOpenVoxels];
        // Copied before the calls below, because AddNeighbor may overwrite this popped slot or
        // replace the whole list.
        const int vx = v[0], vy = v[1], vz = v[2];
        c = ComputeGridVoxel(vx, vy, vz);
        AddNeighborsToList(c, vx, vy, vz);
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory part way: keep the whole triangles made so far.
    m_nNumOpenVoxels = 0;
    m_nCorner = 0;
    // The face array may already hold a triangle with one or two corners written; trimming to
    // m_nNumIndices removes it.
    if ((uint64_t)m_nNumIndices < m_pFaces->used) m_pFaces->set_used((uint64_t)m_nNumIndices);
  }
}

// ---- the module ----

module_mesh_metaballs::~module_mesh_metaballs()
{
  delete mesh;
}

void module_mesh_metaballs::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;metaballs";
  info->description = "Generates a metaballs mesh";
  info->in_param_spec = "grid_size:float?nc=1";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_metaballs::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  grid_size = create_float(in, "grid_size", 20.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  loading_done = true;
}

bool module_mesh_metaballs::init()
{
  if (!mesh) mesh = new zel_mesh<float>();
  metaballs.m_pVertices = &mesh->data->vertices;
  metaballs.m_pNormals = &mesh->data->vertex_normals;
  metaballs.m_pTexCoords = &mesh->data->vertex_tex_coords;
  metaballs.m_pFaces = &mesh->data->faces;
  CMarchingCubes::BuildTables();
  if (use_grid(20, true)) {
    grid_size_in_use = 20;
  } else {
    grid_size_in_use = 0;
    grid_size_refused = 20;
  }
  return true;
}

// Reserves cells, then memory, then allocates, and undoes the earlier steps when a later one
// fails. hold takes the new total, not an increment, so passing the earlier amount restores it.
// With 4-byte floats g = 20 needs 8000 cells and 9261 * 5 + 8000 = 54305 bytes.
bool module_mesh_metaballs::use_grid(int g, bool say)
{
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  const uint64_t side = (uint64_t)g, points = (side + 1) * (side + 1) * (side + 1);
  const uint64_t cells = side * side * side;
  // The field and a status byte a grid point, a status byte a voxel.
  const uint64_t bytes = points * (sizeof(float) + 1) + cells;
  const uint64_t cells_before = grid_cells.held(), bytes_before = grid_memory.held();
  if (!grid_cells.hold(budget, cells)) {
    if (say) message = grid_cells.refusal("The state's metaball cells with this grid", cells);
    return false;
  }
  if (!grid_memory.hold(budget, bytes)) {
    if (say) message = grid_memory.refusal("The state's memory with this grid", bytes);
    grid_cells.hold(budget, cells_before);
    return false;
  }
  if (!metaballs.SetGridSize(g)) {
    grid_cells.hold(budget, cells_before);
    grid_memory.hold(budget, bytes_before);
    return false;
  }
  return true;
}

void module_mesh_metaballs::run()
{
  if (!mesh) return;
  // Not a number means the default; the grid is kept between one voxel and the cap.
  float requested = read(grid_size);
  if (!(requested == requested)) requested = 20.0f;
  if (requested < 1.0f) requested = 1.0f;
  if (requested > (float)CMetaballs::max_grid_size) requested = (float)CMetaballs::max_grid_size;
  const int g = (int)std::floor(requested);
  // A refused size is asked again once the input is set anew, or once the state has room for it
  // (memory another piece of work held for a while, a grid another module gave back); its
  // refusal is said once.
  const bool again = param_updates != 0 || grid_cells.retry_due() || grid_memory.retry_due();
  param_updates = 0;
  // A size refused before is asked for again just when again is set, so a full budget is not asked
  // every frame.
  if (g != grid_size_in_use && (g != grid_size_refused || again)) {
    if (use_grid(g, g != grid_size_refused)) {
      grid_size_in_use = g;
      grid_size_refused = 0;
    } else {
      grid_size_refused = g;
    }
  }

  const float dt = engine_info ? engine_info->dtime : 0.0f;
  // The negated test also catches a step that is not a number. Without a positive, finite step
  // nothing is moved, rebuilt or published.
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  metaballs.Update(dt);
  metaballs.Render();
  publish(mesh_out, mesh, true);
}

void module_mesh_metaballs::on_delete()
{
  delete mesh;
  // The null keeps the destructor from deleting the mesh a second time and makes run return at
  // once.
  mesh = nullptr;
  metaballs.m_pVertices = nullptr;
  metaballs.m_pNormals = nullptr;
  metaballs.m_pTexCoords = nullptr;
  metaballs.m_pFaces = nullptr;
}
