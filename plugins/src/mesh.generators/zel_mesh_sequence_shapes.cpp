/*
 * Builds four meshes from module inputs: a tube of rings placed by sequences, a tube wound along a
 * curve, a plane with distorted texture coordinates and a flat square grid. In each class
 * declare_params creates the inputs and outputs that run uses, so it has to come first. A run
 * leaves early when no input changed, settles the counts, asks mesh_allowed, clears the mesh,
 * reserves storage, fills it by index and only then sets the used counts and publishes. When a
 * reserve throws, the mesh is published without elements instead of half filled.
 */
#include "zel_mesh_sequence_shapes.h"

#include <cmath>
#include <new>

using namespace zel_mesh_gen;

namespace {

typedef zel_vector3<float> vec;

const double two_pi = 6.283185307179586;
const zel_color<float> white{1.0f, 1.0f, 1.0f, 1.0f};

// A count of sectors, stacks or rows. One alone would divide by zero where the shape spreads
// its elements over count - 1 steps, so it counts as the least the inputs declare, 2; below 1
// nothing is built.
int32_t shape_count(const zel_module_param_float* p)
{
  const int32_t n = count_from_float(read(p), max_axis_count);
  // Counts of 0 and below pass through, so callers must test for a positive count before they
  // subtract 1 or divide: 1 becomes 2, but 0 stays 0.
  return n == 1 ? 2 : n;
}

zel_module_param_sequence* create_sequence(zel_module_param_list& list, const char* name)
{
  zel_module_param_sequence* p = create<ZEL_PARAM_SEQUENCE>(list, name);
  p->set(zel_sequence(), 0);
  return p;
}

}  // namespace

// ---- abstract hand ----

void module_mesh_abstract_hand::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_super_banana";
  info->in_param_spec =
      "num_sectors:float?min=2,num_stacks:float?min=2,shape:complex{x_shape:sequence,x_shape_multiplier:float,y_"
      "shape:sequence,y_shape_multiplier:float,z_shape:sequence,z_shape_multiplier:float},size:complex{size_shape_"
      "x:sequence,size_shape_x_multiplier:float,size_shape_y:sequence,size_shape_y_multiplier:float}";
  info->out_param_spec = "mesh:mesh,last_vertex_index:float";
  info->component_class = "mesh";
}

void module_mesh_abstract_hand::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  x_shape = create_sequence(in, "x_shape");
  y_shape = create_sequence(in, "y_shape");
  z_shape = create_sequence(in, "z_shape");
  x_shape_multiplier = create_float(in, "x_shape_multiplier", 1.0f);
  y_shape_multiplier = create_float(in, "y_shape_multiplier", 1.0f);
  z_shape_multiplier = create_float(in, "z_shape_multiplier", 1.0f);
  size_shape_x_multiplier = create_float(in, "size_shape_x_multiplier", 1.0f);
  size_shape_y_multiplier = create_float(in, "size_shape_y_multiplier", 1.0f);
  size_shape_x = create_sequence(in, "size_shape_x");
  size_shape_y = create_sequence(in, "size_shape_y");
  num_sectors = create_float(in, "num_sectors", 6.0f);
  num_stacks = create_float(in, "num_stacks", 4.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  last_vertex_index = create<ZEL_PARAM_FLOAT>(out, "last_vertex_index");
}

// Lays K rings of S vertices, ring after ring, so vertex i of ring j has index j * S + i. The
// ring's centre and its two radii come from the sequences, sampled once a ring.
void module_mesh_abstract_hand::run()
{
  if (!mesh || (param_updates == 0 && !mesh_shares.retry_due())) return;
  // Cleared before the budget test and the build, so a refused or failed build is tried again only
  // after an input changes or mesh_shares reports a retry, not on every run.
  param_updates = 0;
  const int32_t S = shape_count(num_sectors);
  const int32_t K = shape_count(num_stacks);
  // Widened to 64 bits before multiplying, so the product can't overflow a 32-bit integer. The
  // defaults, 6 sectors and 4 stacks, give 24 vertices and 2 * 5 * 3 = 30 faces.
  const uint64_t count = S > 0 && K > 0 ? (uint64_t)S * (uint64_t)K : 0;
  if (!mesh_allowed(count, count ? 2 * (uint64_t)(S - 1) * (uint64_t)(K - 1) : 0, "num_sectors and num_stacks")) return;
  zel_mesh_data<float>* d = mesh->data;
  empty(d);
  x_table.refresh(x_shape);
  y_table.refresh(y_shape);
  z_table.refresh(z_shape);
  size_x_table.refresh(size_shape_x);
  size_y_table.refresh(size_shape_y);
  bool built = false;
  try {
    reserve(d->vertices, count);
    reserve(d->vertex_normals, count);
    reserve(d->vertex_colors, count);
    reserve(d->vertex_tex_coords, count);
    reserve(d->faces, count ? 2 * (uint64_t)(S - 1) * (uint64_t)(K - 1) : 0);
    built = count > 0;
  } catch (const std::bad_alloc&) {
  }
  uint64_t h = 0;
  if (built) {
    const float mx = read(x_shape_multiplier), my = read(y_shape_multiplier), mz = read(z_shape_multiplier);
    const double msx = read(size_shape_x_multiplier), msy = read(size_shape_y_multiplier);
    // Dividing by S - 1 puts the last sector at a full turn, on top of the first. The doubled
    // vertex lets the texture's u be 0 on one side of the seam and 1 on the other; 6 sectors give
    // five sides of 72 degrees.
    const double sector_step = 1.0 / (double)(S - 1);
    uint64_t f = 0;
    for (int32_t j = 0; j < K; j++) {
      // The stack position stops short of 1: 4 stacks sample the sequences at 0, 0.25, 0.5 and
      // 0.75.
      const float s = (float)j / (float)K;
      const vec c(mx * x_table.at(s), my * y_table.at(s), mz * z_table.at(s));
      const double rx = size_x_table.at(s), ry = size_y_table.at(s);
      for (int32_t i = 0; i < S; i++, h++) {
        const double a = two_pi * (double)i * sector_step;
        const vec v((float)(rx * msx * std::cos(a) + (double)c.x), (float)(ry * msy * std::sin(a) + (double)c.y), c.z);
        d->vertices.elements[h] = v;
        // Points from the ring's centre to the vertex with z left at 0, so a radius that changes
        // from ring to ring doesn't tilt it.
        d->vertex_normals.elements[h] = zel_normalized_or_zero(vec(v.x - c.x, v.y - c.y, 0.0f));
        d->vertex_colors.elements[h] = white;
        d->vertex_tex_coords.elements[h] = zel_tex_coord2f{(float)i / (float)(S - 1), s};
        // The first ring and the first sector have no earlier neighbour to form a quad with. With
        // S = 6, vertex 7 completes the first quad with faces (1, 6, 0) and (1, 7, 6).
        if (j >= 1 && i >= 1) {
          const uint32_t k = (uint32_t)h, n = (uint32_t)S;
          d->faces.elements[f++] = zel_face3{k - n, k - 1, k - n - 1};
          d->faces.elements[f++] = zel_face3{k - n, k, k - 1};
        }
      }
    }
    d->vertices.set_used(h);
    d->vertex_normals.set_used(h);
    d->vertex_colors.set_used(h);
    d->vertex_tex_coords.set_used(h);
    d->faces.set_used(f);
  }
  last_vertex_index->set((float)h, 0);
  publish(mesh_out, mesh, true);
}

// ---- torus knot ----

void module_mesh_torus_knot::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_torus_knot";
  info->in_param_spec =
      "num_sectors:float?min=2,num_stacks:float?min=2,p:float,q:float,phi_offset:float,size:complex{size_shape_x:"
      "sequence,size_shape_x_multiplier:float,size_shape_y:sequence,size_shape_y_multiplier:float}";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_torus_knot::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  size_shape_x_multiplier = create_float(in, "size_shape_x_multiplier", 1.0f);
  size_shape_y_multiplier = create_float(in, "size_shape_y_multiplier", 1.0f);
  size_shape_x = create_sequence(in, "size_shape_x");
  size_shape_y = create_sequence(in, "size_shape_y");
  num_sectors = create_float(in, "num_sectors", 6.0f);
  num_stacks = create_float(in, "num_stacks", 4.0f);
  p = create_float(in, "p", 4.0f);
  q = create_float(in, "q", 3.0f);
  phi_offset = create<ZEL_PARAM_FLOAT>(in, "phi_offset");
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
}

void module_mesh_torus_knot::run()
{
  if (!mesh || (param_updates == 0 && !mesh_shares.retry_due())) return;
  param_updates = 0;
  const int32_t F = shape_count(num_sectors);
  const int32_t K = shape_count(num_stacks);
  // A knot of no stacks or sectors is an empty mesh, whose vertices go back to the state.
  const uint64_t knot_vertices = K >= 1 && F >= 1 ? (uint64_t)K * (uint64_t)F : 0;
  // The tube closes both ways, so each vertex accounts for one quad, or two faces: 4 stacks of 6
  // sectors give 24 vertices and 48 faces.
  if (!mesh_allowed(knot_vertices, 2 * knot_vertices, "num_sectors and num_stacks")) return;
  zel_mesh_data<float>* d = mesh->data;
  empty(d);
  size_x_table.refresh(size_shape_x);
  size_y_table.refresh(size_shape_y);
  bool built = false;
  if (K >= 1 && F >= 1) {
    const uint64_t count = (uint64_t)K * (uint64_t)F;
    try {
      reserve(d->vertices, count);
      reserve(d->vertex_normals, count);
      reserve(d->vertex_colors, count);
      reserve(d->faces, 2 * count);
      built = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (built) {
    const double pp = read(p), qq = read(q), phi = read(phi_offset);
    const double msx = read(size_shape_x_multiplier), msy = read(size_shape_y_multiplier);
    uint64_t k = 0;
    for (int32_t g = 0; g < K; g++) {
      const double t = two_pi * (double)g / (double)K;
      const double t_next = two_pi * (double)(g + 1) / (double)K;
      // Swings between 0.5 and 1.5 and scales all three coordinates. With p = 4 and q = 3 the
      // curve goes round the y axis four times while this factor goes through three cycles.
      const double m = (std::sin(qq * t) + 2.0) / 2.0;
      const vec P((float)(m * std::cos(pp * t + phi)), (float)(m * std::cos(qq * t + phi)),
                  (float)(m * std::sin(pp * t + phi)));
      // The next point gives the direction of travel. For the last stack it is the first point
      // again when p and q are whole numbers.
      const vec N((float)(m * std::cos(pp * t_next + phi)), (float)(m * std::cos(qq * t_next + phi)),
                  (float)(m * std::sin(pp * t_next + phi)));
      const vec D(N.x - P.x, N.y - P.y, N.z - P.z);
      const vec Sm(N.x + P.x, N.y + P.y, N.z + P.z);
      // T and B are both perpendicular to the chord D, so the ring stands square to the path. If P
      // and N lie on one line through the origin, the cross product is zero, T and B with it, and
      // the ring shrinks to the point P.
      const vec T = zel_normalized_or_zero(zel_cross(D, Sm));
      const vec B = zel_normalized_or_zero(zel_cross(T, D));
      // The table wraps instead of stopping at its last entry.
      const float e_pos = std::round(8192.0f * ((float)g / (float)K));
      // Four stacks ask for entries 0, 2048, 4096 and 6144. The remainder keeps the index inside
      // the table when a fraction close to 1 rounds up past the end.
      const uint64_t e = (uint64_t)e_pos % zel_sequence_table_size;
      const double rx = size_x_table.table[e], ry = size_y_table.table[e];
      for (int32_t i = 0; i < F; i++, k++) {
        // Divides by F, not F - 1: the faces join the last sector to the first, so no vertex is
        // doubled.
        const double a = two_pi * (double)i / (double)F;
        const float hh = (float)(rx * msx * std::cos(a));
        const float vv = (float)(ry * msy * std::sin(a));
        const vec v(P.x + T.x * vv + B.x * hh, P.y + T.y * vv + B.y * hh, P.z + T.z * vv + B.z * hh);
        d->vertices.elements[k] = v;
        d->vertex_normals.elements[k] = zel_normalized_or_zero(vec(v.x - P.x, v.y - P.y, v.z - P.z));
        d->vertex_colors.elements[k] = white;
      }
    }
    // Every quad between ring g - 1 and ring g (the last ring joins the first) and between
    // sector i - 1 and sector i (the last sector joins the first), wound as the first rings are:
    // a closed tube of 2 K F faces.
    uint64_t f = 0;
    const uint32_t uf = (uint32_t)F, uk = (uint32_t)K;
    for (uint32_t g = 1; g <= uk; g++) {
      // The remainder brings the last ring and the last sector back to 0. With K = 4 and F = 6, g
      // = 4 joins the ring at 18 to the one at 0, and i = 6 joins sector 5 to sector 0.
      const uint32_t r0 = (g - 1) * uf, r1 = (g % uk) * uf;
      for (uint32_t i = 1; i <= uf; i++) {
        const uint32_t i0 = i - 1, i1 = i % uf;
        const uint32_t a = r0 + i0, b = r0 + i1, c = r1 + i0, e = r1 + i1;
        d->faces.elements[f++] = zel_face3{c, a, b};
        d->faces.elements[f++] = zel_face3{e, c, b};
      }
    }
    d->vertices.set_used(k);
    d->vertex_normals.set_used(k);
    d->vertex_colors.set_used(k);
    d->faces.set_used(f);
  }
  publish(mesh_out, mesh, true);
}

// ---- plane with distorted texture coordinates ----

const char* const module_mesh_plane_uv_distort::default_shape = "0.5;1.000000;MC41MDAwMDA=|0.5;1.000000;MC41MDI5ODA=";

// Gives both tables the default sequence before declare_params passes it on as the starting value
// of the inputs.
module_mesh_plane_uv_distort::module_mesh_plane_uv_distort()
{
  x_table.sequence.set_string(zel_string(default_shape));
  z_table.sequence.set_string(zel_string(default_shape));
}

void module_mesh_plane_uv_distort::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;plane_uv_distort";
  info->in_param_spec =
      "x_res:float?min=2,y_res:float?min=2,distortion:complex{x_shape:sequence,x_shape_multiplier:float,z_shape:"
      "sequence,z_shape_multiplier:float}";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_plane_uv_distort::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  x_res = create_float(in, "x_res", 50.0f);
  y_res = create_float(in, "y_res", 50.0f);
  x_shape = create<ZEL_PARAM_SEQUENCE>(in, "x_shape");
  x_shape->set(x_table.sequence, 0);
  z_shape = create<ZEL_PARAM_SEQUENCE>(in, "z_shape");
  z_shape->set(z_table.sequence, 0);
  x_shape_multiplier = create_float(in, "x_shape_multiplier", 1.0f);
  z_shape_multiplier = create_float(in, "z_shape_multiplier", 1.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
}

// Lays R rows of C vertices on a flat square from -1 to 1 in x and y. The sequences move only the
// texture coordinates, not the positions, and no normals or colours are written.
void module_mesh_plane_uv_distort::run()
{
  if (!mesh || (param_updates == 0 && !mesh_shares.retry_due())) return;
  param_updates = 0;
  const int32_t R = shape_count(x_res);
  const int32_t C = shape_count(y_res);
  const uint64_t count = R > 0 && C > 0 ? (uint64_t)R * (uint64_t)C : 0;
  if (!mesh_allowed(count, count ? 2 * (uint64_t)(R - 1) * (uint64_t)(C - 1) : 0)) return;
  zel_mesh_data<float>* d = mesh->data;
  empty(d);
  x_table.refresh(x_shape);
  z_table.refresh(z_shape);
  bool built = false;
  try {
    reserve(d->vertices, count);
    reserve(d->vertex_tex_coords, count);
    reserve(d->faces, count ? 2 * (uint64_t)(R - 1) * (uint64_t)(C - 1) : 0);
    built = count > 0;
  } catch (const std::bad_alloc&) {
  }
  if (built) {
    const float mx = read(x_shape_multiplier), mz = read(z_shape_multiplier);
    uint64_t h = 0, f = 0;
    for (int32_t i = 0; i < R; i++) {
      const float fi = (float)i / (float)(R - 1);
      // A sequence value of 0.5 means no shift, leaving u equal to the row's fraction. A value of
      // 0.75 with multiplier 1 adds 0.25, and the result isn't held within 0 to 1.
      const float u = mx * (x_table.at(fi) - 0.5f) + fi;
      for (int32_t j = 0; j < C; j++, h++) {
        const double b = (double)j / (double)(C - 1);
        const double eb = std::round(b * 8192.0);
        // b reaches 1 in the last column, where the product is 8192; holding it at 8191 stops the
        // index there instead of wrapping it as the torus knot does.
        const uint64_t e = eb > 8191.0 ? 8191 : (uint64_t)eb;
        const float z = z_table.table[e] - 0.5f;
        d->vertices.elements[h] = vec((fi - 0.5f) * 2.0f, (float)((b - 0.5) * 2.0), 0.0f);
        d->vertex_tex_coords.elements[h] = zel_tex_coord2f{u, (float)((double)(mz * z) + b)};
        if (i >= 1 && j >= 1) {
          const uint32_t k = (uint32_t)h, n = (uint32_t)C;
          d->faces.elements[f++] = zel_face3{k - n, k - 1, k - n - 1};
          d->faces.elements[f++] = zel_face3{k - n, k, k - 1};
        }
      }
    }
    d->vertices.set_used(h);
    d->vertex_tex_coords.set_used(h);
    d->faces.set_used(f);
  }
  publish(mesh_out, mesh, true);
}

// ---- grid ----

void module_mesh_grid::module_info(zel_module_info* info)
{
  info->identifier = "mesh;solid;mesh_grid";
  info->in_param_spec = "power_of_two_size:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_grid::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  power_of_two_size = create_float(in, "power_of_two_size", 5.0f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  // Lets the first run build the grid even if no input has been updated yet.
  first_run = true;
}

void module_mesh_grid::run()
{
  if (!mesh || (!first_run && param_updates == 0 && !mesh_shares.retry_due())) return;
  first_run = false;
  param_updates = 0;
  int32_t power = count_from_float(read(power_of_two_size), max_power);
  // Keeps the shift below valid, since shifting by a negative amount is undefined. Power 0 gives a
  // single vertex and no faces; the default 5 gives 32 a side, so 1024 vertices and 1922 faces.
  if (power < 0) power = 0;
  const uint32_t N = 1u << power;
  const float step = 1.0f / (float)N;
  if (!mesh_allowed((uint64_t)N * N, 2 * (uint64_t)(N - 1) * (N - 1))) return;
  zel_mesh_data<float>* d = mesh->data;
  d->vertices.set_used(0);
  d->vertex_normals.set_used(0);
  d->vertex_tex_coords.set_used(0);
  d->faces.set_used(0);
  const uint64_t count = (uint64_t)N * N;
  try {
    reserve(d->vertices, count);
    reserve(d->vertex_normals, count);
    reserve(d->vertex_tex_coords, count);
    reserve(d->faces, 2 * (uint64_t)(N - 1) * (N - 1));
  } catch (const std::bad_alloc&) {
    publish(mesh_out, mesh, true);
    return;
  }
  for (uint32_t x = 0; x < N; x++) {
    for (uint32_t z = 0; z < N; z++) {
      const uint64_t k = x + (uint64_t)z * N;
      // The step is 1 / N, not 1 / (N - 1), so the last vertex falls one step short of 0.5: with N
      // = 32 the positions run from -0.5 to 0.46875 and the texture coordinates from 0 to 0.96875.
      d->vertices.elements[k] = vec((float)x * step - 0.5f, 0.0f, (float)z * step - 0.5f);
      d->vertex_normals.elements[k] = vec(0.0f, 1.0f, 0.0f);
      d->vertex_tex_coords.elements[k] = zel_tex_coord2f{(float)x * step, (float)z * step};
    }
  }
  uint64_t f = 0;
  for (uint32_t a = 1; a < N; a++) {
    for (uint32_t b = 1; b < N; b++) {
      const uint32_t k1 = a + (b - 1) * N, k2 = a + b * N;
      d->faces.elements[f++] = zel_face3{k1 - 1, k1, k2 - 1};
      d->faces.elements[f++] = zel_face3{k1, k2 - 1, k2};
    }
  }
  d->vertices.set_used(count);
  d->vertex_normals.set_used(count);
  d->vertex_tex_coords.set_used(count);
  d->faces.set_used(f);
  publish(mesh_out, mesh, true);
}
