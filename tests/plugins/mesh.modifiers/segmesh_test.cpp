// The segment-mesh converter on grids built with the grid mesh's own routines: the loft-sized
// grid, repeated calls on one grid, and an input that goes away.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/zel_limits.h"
#include "mesh_test_support.h"
#include "module/zel_2dgrid_mesh.h"

using namespace mesh_test;

namespace {

// Checks the module that turns a row-by-column grid into a flat mesh, by feeding it grids and
// pulling its output. A test fills a grid with build_tube or takes one from the loft generator,
// hands it over through feed_grid, and calls pull to run the module's output step. The result is
// then read from out_mesh and compared with the grid the test still holds. That grid shares its
// storage with the module's input: normals and mesh indices written during the conversion show up
// in it. A grid the test built is therefore cleaned up after the last pull.
const uint64_t segmesh_to_mesh = 18;

// rings × sides vertices on a bent tube, each ring closed, faces between neighbouring rings,
// as the loft lays them out.
void build_tube(zel_2dgrid_mesh& g, uint64_t rings, uint64_t sides)
{
  // The grid starts empty and at() makes the vertices as it goes, so the vertices must be laid
  // down before the faces that refer to them.
  for (uint64_t i = 0; i < rings; i++)
    for (uint64_t j = 0; j < sides; j++) {
      const float a = 6.2831855f * (float)j / (float)sides;
      zel_grid_vertex& v = g.at(i, j);
      // The quadratic shift in x bends the tube, so rings differ in more than their height and a
      // mixed-up row shows in the coordinates.
      v.coord = vec3(std::cos(a) + 0.01f * (float)(i * i), std::sin(a), 0.25f * (float)i);
      v.color = zel_color<float>{(float)i / (float)rings, (float)j / (float)sides, 0.5f, 1.0f};
      v.tex_coord[0] = (float)j / (float)sides;
      v.tex_coord[1] = (float)i / (float)rings;
    }
  // Written as i + 1 < rings so that zero rings cannot wrap round as rings - 1 would. A single
  // ring gets no faces, which the limit test uses to make a grid of vertices alone.
  for (uint64_t i = 0; i + 1 < rings; i++)
    for (uint64_t j = 0; j < sides; j++) {
      // Wraps the last column to the first to close the ring: with 16 sides, j = 15 gives k = 0.
      const uint64_t k = (j + 1) % sides;
      g.add_face(i, j, i, k, i + 1, j);
      g.add_face(i, k, i + 1, k, i + 1, j);
    }
}

struct converter : driven {
  converter() : driven(segmesh_to_mesh) {}
  zel_module_param_segment_mesh* grid_in() { return input<ZEL_PARAM_SEGMENT_MESH>("seg_mesh_in"); }
  void feed_grid(const zel_2dgrid_mesh& g) { grid_in()->set(g, 0); }
  void pull() { module->output(output_param<ZEL_PARAM_MESH>("mesh_out")); }
};

// Copies the used elements as raw bytes, so a snapshot survives later pulls that rewrite the
// array. Comparing two snapshots checks the element count as well as the exact bits, with no float
// tolerance.
template <class T>
std::vector<unsigned char> bytes(const zel_array<T>& a)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.elements);
  return std::vector<unsigned char>(p, p + a.used * sizeof(T));
}

}  // namespace

TEST(mesh_segmesh_to_mesh, the_input_is_required)
{
  converter c;
  ASSERT_NE(c.grid_in(), nullptr);
  EXPECT_TRUE(c.grid_in()->required);
  EXPECT_TRUE(c.module->loading_done);
}

TEST(mesh_segmesh_to_mesh, a_loft_of_40_rings_of_16)
{
  zel_2dgrid_mesh grid;
  build_tube(grid, 40, 16);
  converter c;
  c.feed_grid(grid);
  c.pull();
  mesh_t* out = c.out_mesh();
  ASSERT_NE(out, nullptr);
  const zel_mesh_data<float>& o = *out->data;
  ASSERT_EQ(o.vertices.used, 640u);
  EXPECT_EQ(o.vertex_normals.used, 640u);
  EXPECT_EQ(o.vertex_colors.used, 640u);
  EXPECT_EQ(o.vertex_tex_coords.used, 640u);
  // Two triangles for each of 16 sides, between 39 neighbouring pairs of rings: 1248.
  EXPECT_EQ(o.faces.used, 2u * 16u * 39u);
  for (uint64_t k = 0; k < 640; k++) {
    // The mesh is expected in row-major order, so k = 35 is row 2, column 3. The grid vertex's
    // mesh_index must hold that same number.
    const zel_grid_vertex& v = *grid.vertex(k / 16, k % 16);
    EXPECT_EQ(v.mesh_index, k);
    EXPECT_EQ(o.vertices.elements[k].x, v.coord.x);
    EXPECT_EQ(o.vertices.elements[k].y, v.coord.y);
    EXPECT_EQ(o.vertices.elements[k].z, v.coord.z);
    EXPECT_EQ(o.vertex_colors.elements[k].r, v.color.r);
    EXPECT_EQ(o.vertex_tex_coords.elements[k].t, v.tex_coord[1]);
    // The normals were computed into the grid and copied out.
    EXPECT_EQ(o.vertex_normals.elements[k].x, v.normal.x);
    EXPECT_NEAR(v.normal.norm(), 1.0f, 1e-5);
  }
  // Face 163 is the second triangle of side 1 between rings 5 and 6, since a pair of rings takes
  // 32 faces. Its corner b is row 6, column 2, which becomes index 6 * 16 + 2 = 98.
  const zel_2dgrid_face& f = *grid.face(2 * 16 * 5 + 3);
  EXPECT_EQ(o.faces.elements[2 * 16 * 5 + 3].b, f.b_row * 16 + f.b_col);

  // The same conversion done by hand on a second copy of the grid.
  zel_2dgrid_mesh same;
  build_tube(same, 40, 16);
  same.calculate_face_normals();
  same.calculate_vertex_normals();
  mesh_t direct;
  same.dump_zel_mesh(&direct);
  EXPECT_EQ(bytes(o.vertex_normals), bytes(direct.data->vertex_normals));
  EXPECT_EQ(bytes(o.faces), bytes(direct.data->faces));
  same.cleanup();
  grid.cleanup();
}

TEST(mesh_segmesh_to_mesh, two_calls_on_one_grid)
{
  zel_2dgrid_mesh grid;
  build_tube(grid, 5, 6);
  converter c;
  c.feed_grid(grid);
  c.pull();
  mesh_t* out = c.out_mesh();
  const int64_t stamp = out->timestamp;
  const auto v = bytes(out->data->vertices), n = bytes(out->data->vertex_normals), f = bytes(out->data->faces);
  // Pulls again without feeding. The same mesh object must be refilled, not appended to, and
  // normals computed a second time over the grid's earlier ones must come out bit for bit the
  // same. The timestamp still moves by one.
  c.pull();
  EXPECT_EQ(c.out_mesh(), out);
  EXPECT_EQ(out->timestamp, stamp + 1);
  EXPECT_EQ(bytes(out->data->vertices), v);
  EXPECT_EQ(bytes(out->data->vertex_normals), n);
  EXPECT_EQ(bytes(out->data->faces), f);
  grid.cleanup();
}

TEST(mesh_segmesh_to_mesh, an_invalid_input_keeps_the_published_mesh)
{
  zel_2dgrid_mesh grid;
  build_tube(grid, 3, 4);
  converter c;
  c.feed_grid(grid);
  c.pull();
  mesh_t* out = c.out_mesh();
  const int64_t stamp = out->timestamp;
  const auto v = bytes(out->data->vertices);
  EXPECT_NE(c.as<module_mesh_segmesh_to_mesh>()->input, nullptr);
  // Clearing the flag stands for an input that has gone away. The module must drop its input
  // pointer, yet leave the mesh and its timestamp alone, also on a second pull.
  c.grid_in()->valid = false;
  c.pull();
  c.pull();
  EXPECT_EQ(c.out_mesh(), out);
  EXPECT_EQ(out->timestamp, stamp);
  EXPECT_EQ(bytes(out->data->vertices), v);
  EXPECT_EQ(c.as<module_mesh_segmesh_to_mesh>()->input, nullptr);
  grid.cleanup();
}

TEST(mesh_segmesh_to_mesh, a_grid_without_rows_or_faces)
{
  zel_2dgrid_mesh grid;
  build_tube(grid, 3, 4);
  converter c;
  c.feed_grid(grid);
  c.pull();
  EXPECT_EQ(c.out_mesh()->data->faces.used, 16u);
  // The producer drops its faces, then its rows.
  grid.faces.used = 0;
  c.feed_grid(grid);
  c.pull();
  EXPECT_EQ(c.out_mesh()->data->faces.used, 0u);
  EXPECT_EQ(c.out_mesh()->data->vertices.used, 12u);
  grid.vertices.used = 0;
  c.feed_grid(grid);
  c.pull();
  EXPECT_EQ(c.out_mesh()->data->vertices.used, 0u);
  grid.cleanup();
}

TEST(mesh_segmesh_to_mesh, the_shape_and_loft_generators_grid)
{
  zel_test::driven_module shape(zel_module_mesh_generators_cm, zel_module_mesh_generators_dm, 28);
  zel_test::driven_module loft(zel_module_mesh_generators_cm, zel_module_mesh_generators_dm, 26);
  shape.set_float("sides", {16.0f});
  shape.set_float("size", {1.0f});
  loft.set_float("segments", {40.0f});
  // The shape has to run before its output is handed to the loft, and the loft before its grid is
  // read. 16 sides by 40 segments give the same 640 vertices as the hand-built tube.
  shape.module->run();
  loft.input<ZEL_PARAM_SEGMENT_MESH>("segment_mesh_in")
      ->set(shape.output_param<ZEL_PARAM_SEGMENT_MESH>("segment_mesh")->value_current[0], 0);
  loft.module->run();
  // A reference into the loft's output, so the test does not clean it up. The loft is declared
  // before the converter and thus outlives it.
  const zel_2dgrid_mesh& grid = loft.output_param<ZEL_PARAM_SEGMENT_MESH>("segment_mesh_out")->value_current[0];
  ASSERT_EQ(grid.row_count(), 40u);
  converter c;
  c.feed_grid(grid);
  c.pull();
  const zel_mesh_data<float>& o = *c.out_mesh()->data;
  ASSERT_EQ(o.vertices.used, 640u);
  EXPECT_EQ(o.vertex_normals.used, 640u);
  EXPECT_EQ(o.vertex_colors.used, 640u);
  EXPECT_EQ(o.vertex_tex_coords.used, 640u);
  EXPECT_EQ(o.faces.used, 2u * 16u * 39u);
  for (uint64_t k = 0; k < 640; k++) {
    const zel_grid_vertex& v = *grid.vertex(k / 16, k % 16);
    ASSERT_EQ(o.vertices.elements[k].x, v.coord.x) << k;
    ASSERT_EQ(o.vertices.elements[k].z, v.coord.z) << k;
  }
}

// The converted mesh counts against the vertex limit of one mesh: a grid beyond it is refused
// with the message and the mesh shown stays; a grid just within is converted.
TEST(mesh_segmesh_to_mesh, a_grid_beyond_the_vertex_limit_is_refused)
{
  zel_2dgrid_mesh small;
  build_tube(small, 40, 16);
  converter c;
  c.feed_grid(small);
  c.pull();
  mesh_t* out = c.out_mesh();
  ASSERT_NE(out, nullptr);
  const int64_t stamp = out->timestamp;
  const std::vector<unsigned char> shown = bytes(out->data->vertices);

  const uint64_t limit = zel_limits::mesh_vertices.value;
  // The refused length comes first, while the small mesh is still shown, so keeping it can be
  // checked against its bytes. The second pass then shows that a refusal does not block a later
  // conversion.
  for (const uint64_t length : {limit + 1, limit}) {
    SCOPED_TRACE(length);
    zel_2dgrid_mesh row;
    build_tube(row, 1, length);
    // Emptied on each pass; otherwise the refusal's message could still be there when the accepted
    // grid expects none.
    c.module->message = zel_string("");
    c.feed_grid(row);
    c.pull();
    ASSERT_EQ(c.out_mesh(), out);
    if (length > limit) {
      EXPECT_EQ(zel_test::str(c.module->message),
                "module||ERROR!! The mesh's vertices asks for 524289, beyond the limit mesh_vertices (524288)");
      EXPECT_EQ(out->timestamp, stamp);
      EXPECT_TRUE(bytes(out->data->vertices) == shown);
    } else {
      EXPECT_EQ(zel_test::str(c.module->message), "");
      EXPECT_EQ(out->data->vertices.used, limit);
    }
    row.cleanup();
  }
  small.cleanup();
}
