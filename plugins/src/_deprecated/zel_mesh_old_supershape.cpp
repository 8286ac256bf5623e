/*
 * Builds a superformula surface on the CPU from eighteen float inputs and publishes it as a mesh.
 * run() compares the update counter, asks the memory budget, and then has build() refill the
 * arrays of the one mesh that init() created. build() lays out the vertex grid first and then the
 * faces, whose normals overwrite the provisional ones. init() has to come before the first
 * rebuild, since run() skips rebuilding while mesh is null.
 */
#include "zel_mesh_old_supershape.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "module/zel_mesh_geometry.h"

namespace {

// Position matters: input_defaults uses the same indexes, and group() copies nine consecutive
// inputs into the struct's fields, from index 0 for x and 9 for y.
const char* const input_names[zel_module_mesh_old_supershape::input_count] = {
    "x_num_segments", "x_start", "x_stop", "x_a", "x_b", "x_n1", "x_n2", "x_n3", "x_m",
    "y_num_segments", "y_start", "y_stop", "y_a", "y_b", "y_n1", "y_n2", "y_n3", "y_m"};

const float input_defaults[zel_module_mesh_old_supershape::input_count] = {
    15.0f, -1.5707964f, 1.5707964f, 1.0f, 1.0f, 0.7f,   0.3f,   0.2f,   2.0f,
    15.0f, -3.1415927f, 3.1415927f, 1.0f, 1.0f, 100.0f, 100.0f, 100.0f, 3.0f};

// The per-rebuild constants of one group's radius.
struct radius_terms {
  double inv_a, inv_b, exponent, quarter_m, n2, n3;
  explicit radius_terms(const zel_supershape_group& g)
      : inv_a(1.0 / (double)g.a),
        inv_b(1.0 / (double)g.b),
        exponent(-1.0 / (double)g.n1),
        quarter_m((double)g.m * 0.25),
        n2(g.n2),
        n3(g.n3)
  {
  }
  // Computes (|cos(m*alpha/4)/a|^n2 + |sin(m*alpha/4)/b|^n3)^(-1/n1). With the default x group at
  // alpha 0 the terms are 1 and 0, so the radius is 1. The absolute values are needed because pow
  // of a negative base with a fractional exponent is not a number.
  double at(double alpha) const
  {
    const double t1 = std::fabs(inv_a * std::cos(quarter_m * alpha));
    const double t2 = std::fabs(std::sin(quarter_m * alpha) * inv_b);
    return std::pow(std::pow(t1, n2) + std::pow(t2, n3), exponent);
  }
};

// Also resets arrays that build() does not fill, such as texture coordinates and tangents, so
// nothing stays from an earlier mesh.
void empty(zel_mesh_data<float>* d)
{
  d->vertices.set_used(0);
  d->vertex_normals.set_used(0);
  d->vertex_colors.set_used(0);
  d->vertex_tex_coords.set_used(0);
  d->faces.set_used(0);
  d->face_normals.set_used(0);
  d->vertex_tangents.set_used(0);
  d->face_centers.set_used(0);
}

}  // namespace

namespace zel_supershape {

double radius(double alpha, const zel_supershape_group& g)
{
  // Sets up the constants on each call; build() keeps two radius_terms outside its loops instead.
  return radius_terms(g).at(alpha);
}

int32_t row_count(float num_segments)
{
  if (!(num_segments >= 1.0f)) return 0;  // also not a number
  // Converting a float beyond the integer's range is undefined, so the cap, which also catches
  // infinity, comes before the cast.
  if (num_segments > max_segments) num_segments = max_segments;
  return (int32_t)num_segments;
}

bool build(const zel_supershape_group& x, const zel_supershape_group& y, zel_mesh_data<float>* data)
{
  empty(data);
  const int32_t n = row_count(x.num_segments);
  // Too few segments is a valid empty mesh, not a failure; false is kept for missing storage.
  if (n <= 0) return true;

  // Ordering the limits keeps both steps from running backwards, so swapping start and stop gives
  // the same surface.
  const float phi_min = x.start < x.stop ? x.start : x.stop;
  const float phi_max = x.start < x.stop ? x.stop : x.start;
  const float theta_min = y.start < y.stop ? y.start : y.stop;
  const float theta_max = y.start < y.stop ? y.stop : y.start;
  // The divisor is the count as set (15.5 divides by 15.5), capped like the count.
  const float x_divisor = x.num_segments > max_segments ? max_segments : x.num_segments;
  const float d_phi = (phi_max - phi_min) / x_divisor;
  // The y count sets just this step; the number of columns comes from x. With 15 for both, the 16
  // columns span the whole range; with y at 30 they span half of it.
  const float d_theta = (theta_max - theta_min) / y.num_segments;

  // For n = 15 this gives rows of 16, 240 vertices and 420 faces.
  const uint64_t row = (uint64_t)n + 1;
  const uint64_t vertex_total = (uint64_t)n * row;
  const uint64_t face_total = n >= 2 ? 2 * (uint64_t)n * (uint64_t)(n - 1) : 0;
  try {
    data->vertices.allocate(vertex_total - 1);
    data->vertex_normals.allocate(vertex_total - 1);
    data->vertex_colors.allocate(vertex_total - 1);
    // allocate() is given the last index, not the count. With n = 1 there are no faces, and 0 - 1
    // would wrap to a huge unsigned number.
    if (face_total) data->faces.allocate(face_total - 1);
  } catch (const std::bad_alloc&) {
    data->vertices.clear();
    data->vertex_normals.clear();
    data->vertex_colors.clear();
    data->faces.clear();
    empty(data);
    return false;
  }

  zel_vector3<float>* v = data->vertices.elements;
  zel_vector3<float>* normals = data->vertex_normals.elements;
  zel_color<float>* colors = data->vertex_colors.elements;
  const radius_terms rx_terms(x);
  const radius_terms ry_terms(y);

  // Rows start at phi_min and the last lies at phi_min + (n - 1) * d_phi, so phi_max itself gets
  // no row.
  double phi = phi_min;
  for (int32_t i = 0; i < n; i++) {
    const double rx = rx_terms.at(phi);
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    double theta = theta_min;
    for (uint64_t j = 0; j < row; j++) {
      const double ry = ry_terms.at(theta);
      const zel_vector3<float> p((float)(rx * cos_phi * ry * std::cos(theta)),
                                 (float)(rx * cos_phi * ry * std::sin(theta)), (float)(ry * sin_phi));
      const uint64_t k = (uint64_t)i * row + j;
      v[k] = p;
      // A provisional normal; the face loop replaces it for indexes below n * n, and the vertices
      // after those keep it.
      normals[k] = p;
      colors[k] = zel_color<float>{1.0f, 1.0f, 1.0f, 1.0f};
      theta += d_theta;
    }
    phi += d_phi;
  }

  // Face rows step by n through rows of n + 1 vertices, so the triangles run diagonally across
  // the grid and the last n vertices are in no face; every index stays below n * n.
  zel_face3* faces = data->faces.elements;
  uint64_t f = 0;
  const uint32_t un = (uint32_t)n;
  for (uint32_t r = 0; r + 1 < un; r++) {
    for (uint32_t j = 0; j < un; j++) {
      // With n = 15, r = 0 and j = 0 the corners are 0, 15, 1 and 16. At j = 14 the modulo wraps c
      // to 0 and d to 15.
      const uint32_t a = r * un + j;
      const uint32_t b = (r + 1) * un + j;
      const uint32_t c = r * un + (j + 1) % un;
      const uint32_t d = (r + 1) * un + (j + 1) % un;
      const zel_vector3<float> n1 = zel_face_normal(v[a], v[b], v[c]);
      // Normals are overwritten, not averaged: a shared vertex keeps that of the last triangle
      // written, so the loop order shapes the shading.
      normals[c] = n1;
      normals[b] = n1;
      normals[a] = n1;
      faces[f++] = zel_face3{a, b, c};
      const zel_vector3<float> n2 = zel_face_normal(v[c], v[b], v[d]);
      normals[d] = n2;
      normals[b] = n2;
      normals[c] = n2;
      // The order c, b, d winds the same way round the grid cell as a, b, c.
      faces[f++] = zel_face3{c, b, d};
    }
  }
  return true;
}

}  // namespace zel_supershape

zel_module_mesh_old_supershape::~zel_module_mesh_old_supershape()
{
  delete mesh;
}

void zel_module_mesh_old_supershape::module_info(zel_module_info* info)
{
  info->identifier = "!mesh;solid;mesh_supershape";
  info->in_param_spec =
      "x:complex{x_num_segments:float?min=2,x_start:float?muin=-1.570794&muax=1.570794,x_stop:float?muin=-1."
      "570794&muax=1.570794,x_a:float,x_b:float,x_n1:float,x_n2:float,x_n3:float,x_m:float},y:complex{y_num_"
      "segments:float?min=2,y_start:float?muin=-3.14159&muax=3.14159,y_stop:float?muin=-3.14159&muax=3.14159,"
      "y_a:float,y_b:float,y_n1:float,y_n2:float,y_n3:float,y_m:float}";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void zel_module_mesh_old_supershape::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  remembered_updates = -1;
  loading_done = true;
  for (int i = 0; i < input_count; i++) {
    inputs[i] = static_cast<zel_module_param_float*>(in.create(ZEL_PARAM_FLOAT, input_names[i]));
    inputs[i]->set(input_defaults[i], 0);
  }
  mesh_out = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh"));
  mesh_out->set(mesh, 0);
  rebuild = true;
}

bool zel_module_mesh_old_supershape::init()
{
  // A repeated init() keeps the existing mesh, to which mesh_out may already refer.
  if (!mesh) mesh = new zel_mesh<float>();
  return true;
}

zel_supershape_group zel_module_mesh_old_supershape::group(int first) const
{
  float v[9];
  for (int i = 0; i < 9; i++) {
    const zel_module_param_float* p = inputs[first + i];
    // A missing input reads as 0; for the segment count that leads to an empty mesh.
    v[i] = (p && p->value_current) ? p->value_current[0] : 0.0f;
  }
  return zel_supershape_group{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

void zel_module_mesh_old_supershape::run()
{
  if (param_updates != remembered_updates || mesh_shares.retry_due()) rebuild = true;
  if (rebuild && mesh) {
    // Remembered before the budget is asked, so after a refusal the next attempt waits for an
    // input change or for retry_due().
    remembered_updates = param_updates;
    rebuild = false;
    const zel_supershape_group x = group(0);
    const uint64_t n = (uint64_t)zel_supershape::row_count(x.num_segments);
    // Uses the same row count and formulas as build(), so the request matches what is allocated. A
    // refusal leaves the previous mesh data untouched and published.
    if (n > 0 && !zel_mesh_allowed(*this, mesh_shares, n * (n + 1), n >= 2 ? 2 * n * (n - 1) : 0)) {
      if (mesh_out) mesh_out->set(mesh, 0);
      return;
    }
    if (!zel_supershape::build(x, group(9), mesh->data))
      message = "module||not enough memory for the supershape mesh";
    // Renewed after a failed build too, because the arrays have been emptied by then.
    mesh->timestamp = std::rand();
  }
  if (mesh_out) mesh_out->set(mesh, 0);
}

void zel_module_mesh_old_supershape::on_delete()
{
  delete mesh;
  // Cleared so that the destructor does not delete the mesh a second time and a later run() does
  // not rebuild into it.
  mesh = nullptr;
  mesh_shares.release();
}
