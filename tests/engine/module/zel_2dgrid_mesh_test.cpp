// The grid mesh: on-demand growth, face lists that survive it, normals, the dump into an ordinary
// mesh, cleanup, and the read that leaves a producer's storage alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "module/zel_2dgrid_mesh.h"

namespace {

typedef zel_vector3<float> vec;

struct counts {
  uint64_t allocated, used, growth_step;
  bool operator==(const counts& o) const
  {
    return allocated == o.allocated && used == o.used && growth_step == o.growth_step;
  }
};

template <class T>
counts of(const zel_avector_nd<T>& a)
{
  return counts{a.allocated, a.used, a.growth_step};
}

// Rows of the given lengths; vertex (i, j) at (j, i, 0.5 j).
void fill(zel_2dgrid_mesh& g, const std::vector<uint64_t>& lengths, float shift = 0.0f)
{
  for (uint64_t i = 0; i < lengths.size(); i++)
    for (uint64_t j = 0; j < lengths[i]; j++) {
      zel_grid_vertex& v = g.at(i, j);
      v.coord = vec((float)j + shift, (float)i, 0.5f * (float)j);
      v.color = zel_color<float>{0.1f * (float)j, 0.2f, 0.3f, 1.0f};
      v.tex_coord[0] = (float)i;
      v.tex_coord[1] = (float)j;
    }
}

// Two triangles between row 0 and row 1 per column pair.
void band(zel_2dgrid_mesh& g, uint64_t columns)
{
  for (uint64_t j = 1; j < columns; j++) {
    g.add_face(1, j, 1, j - 1, 0, j - 1);
    g.add_face(0, j - 1, 0, j, 1, j);
  }
}

std::vector<unsigned long> list_of(const zel_grid_vertex& v)
{
  return std::vector<unsigned long>(v.face_indices.elements, v.face_indices.elements + v.face_indices.used);
}

}  // namespace

TEST(grid_mesh, access_at_5_of_an_empty_array)
{
  zel_avector_nd<zel_grid_vertex> row;
  zel_grid_vertex& v = row[5];
  EXPECT_EQ(row.allocated, 6u);
  EXPECT_EQ(row.used, 6u);
  EXPECT_EQ(row.growth_step, 2u);
  EXPECT_EQ(&v, &row.elements[5]);
  for (uint64_t i = 0; i < 6; i++) {
    const zel_grid_vertex& e = row.elements[i];
    EXPECT_EQ(e.mesh_index, 0u);
    EXPECT_EQ(e.color.a, 1.0f);
    EXPECT_EQ(e.coord.x, 0.0f);
    EXPECT_EQ(e.face_indices.used, 0u);
  }
  row.clear();

  zel_avector_nd<int> seq;
  std::vector<uint64_t> allocated;
  for (int i = 0; i < 8; i++) {
    seq[(uint64_t)i] = i;
    allocated.push_back(seq.allocated);
  }
  EXPECT_EQ(allocated, (std::vector<uint64_t>{1, 3, 3, 7, 7, 7, 7, 15}));
  seq.clear();
}

TEST(grid_mesh, face_lists_and_normals_survive_growth)
{
  zel_2dgrid_mesh g;
  fill(g, {3, 3});
  band(g, 3);
  g.calculate_face_normals();
  g.calculate_vertex_normals();
  std::vector<std::vector<unsigned long>> lists;
  std::vector<vec> normals;
  for (uint64_t i = 0; i < 2; i++)
    for (uint64_t j = 0; j < 3; j++) {
      lists.push_back(list_of(*g.vertex(i, j)));
      normals.push_back(g.vertex(i, j)->normal);
    }
  EXPECT_EQ(lists[0], (std::vector<unsigned long>{0, 1}));
  EXPECT_EQ(lists[4], (std::vector<unsigned long>{0, 1, 2}));

  g.at(0, 40);  // row 0 moves into larger storage
  g.at(30, 0);  // and so does the row array
  g.vertex(0, 40)->coord = vec(9.0f, 9.0f, 9.0f);
  g.calculate_face_normals();
  g.calculate_vertex_normals();
  size_t k = 0;
  for (uint64_t i = 0; i < 2; i++)
    for (uint64_t j = 0; j < 3; j++, k++) {
      EXPECT_EQ(list_of(*g.vertex(i, j)), lists[k]) << i << " " << j;
      EXPECT_EQ(g.vertex(i, j)->normal.x, normals[k].x);
      EXPECT_EQ(g.vertex(i, j)->normal.y, normals[k].y);
      EXPECT_EQ(g.vertex(i, j)->normal.z, normals[k].z);
    }
  // A vertex in no face has no normal to speak of: zero, not numbers that are not numbers.
  EXPECT_EQ(g.vertex(0, 40)->normal.x, 0.0f);
  EXPECT_EQ(g.vertex(0, 40)->normal.z, 0.0f);
  g.cleanup();
}

TEST(grid_mesh, a_corner_named_twice_counts_twice)
{
  zel_2dgrid_mesh g;
  fill(g, {2, 2});
  g.add_face(0, 0, 0, 1, 1, 0);
  g.add_face(1, 1, 1, 1, 0, 1);  // no area: its normal is zero
  g.add_face(0, 0, 1, 0, 0, 0);
  EXPECT_EQ(list_of(*g.vertex(1, 1)), (std::vector<unsigned long>{1, 1}));
  EXPECT_EQ(list_of(*g.vertex(0, 0)), (std::vector<unsigned long>{0, 2, 2}));
  g.calculate_face_normals();
  EXPECT_EQ(g.face(1)->normal.x, 0.0f);
  EXPECT_EQ(g.face(1)->normal.y, 0.0f);
  // (B - A) x (C - A) for A (0,0,0), B (1,0,0.5), C (0,1,0): (-0.5, 0, 1) made unit length.
  const float r = 1.0f / std::sqrt(1.25f);
  EXPECT_FLOAT_EQ(g.face(0)->normal.x, -0.5f * r);
  EXPECT_FLOAT_EQ(g.face(0)->normal.z, 1.0f * r);
  g.calculate_vertex_normals();
  EXPECT_TRUE(std::isfinite(g.vertex(1, 1)->normal.x));
  g.cleanup();
}

TEST(grid_mesh, dump_of_rows_of_3_and_5)
{
  zel_2dgrid_mesh g;
  fill(g, {3, 5});
  band(g, 3);
  g.add_face(1, 4, 1, 3, 0, 2);
  g.calculate_face_normals();
  g.calculate_vertex_normals();
  zel_mesh<float> mesh;
  const int64_t stamp = mesh.timestamp;
  g.dump_zel_mesh(&mesh);
  const zel_mesh_data<float>& d = *mesh.data;
  ASSERT_EQ(d.vertices.used, 8u);
  EXPECT_EQ(d.vertex_normals.used, 8u);
  EXPECT_EQ(d.vertex_colors.used, 8u);
  EXPECT_EQ(d.vertex_tex_coords.used, 8u);
  EXPECT_EQ(mesh.timestamp, stamp);
  for (uint64_t j = 0; j < 3; j++) EXPECT_EQ(g.vertex(0, j)->mesh_index, j);
  for (uint64_t j = 0; j < 5; j++) EXPECT_EQ(g.vertex(1, j)->mesh_index, 3 + j);
  EXPECT_EQ(d.vertices.elements[7].x, 4.0f);
  EXPECT_EQ(d.vertices.elements[7].y, 1.0f);
  EXPECT_EQ(d.vertex_tex_coords.elements[7].s, 1.0f);
  EXPECT_EQ(d.vertex_tex_coords.elements[7].t, 4.0f);
  ASSERT_EQ(d.faces.used, 5u);
  EXPECT_EQ(d.faces.elements[0].a, 4u);  // (1, 1)
  EXPECT_EQ(d.faces.elements[0].b, 3u);  // (1, 0)
  EXPECT_EQ(d.faces.elements[0].c, 0u);  // (0, 0)
  EXPECT_EQ(d.faces.elements[4].a, 7u);
  EXPECT_EQ(d.faces.elements[4].b, 6u);
  EXPECT_EQ(d.faces.elements[4].c, 2u);
  EXPECT_EQ(d.face_normals.used, 0u);
  EXPECT_EQ(d.face_centers.used, 0u);

  // Moved vertices, the same faces: every per-vertex array follows, the faces stay equal.
  fill(g, {3, 5}, 10.0f);
  g.calculate_face_normals();
  g.calculate_vertex_normals();
  g.dump_zel_mesh(&mesh);
  EXPECT_EQ(d.vertices.elements[7].x, 14.0f);
  EXPECT_EQ(d.vertex_normals.elements[7].x, g.vertex(1, 4)->normal.x);
  ASSERT_EQ(d.faces.used, 5u);
  EXPECT_EQ(d.faces.elements[4].a, 7u);

  // A smaller grid: exactly its vertices remain.
  zel_2dgrid_mesh small;
  fill(small, {2, 2});
  small.dump_zel_mesh(&mesh);
  EXPECT_EQ(d.vertices.used, 4u);
  EXPECT_EQ(d.vertex_normals.used, 4u);
  EXPECT_EQ(d.vertex_colors.used, 4u);
  EXPECT_EQ(d.vertex_tex_coords.used, 4u);
  EXPECT_EQ(d.faces.used, 0u);
  g.cleanup();
  small.cleanup();
}

// Rows of 4, 4 then rows of 2, 6 with the same number of faces: the mesh's faces follow the new
// numbering instead of keeping indices that now name other vertices.
TEST(grid_mesh, equal_face_counts_after_renumbering_rewrite_the_faces)
{
  zel_2dgrid_mesh g;
  fill(g, {4, 4});
  g.add_face(1, 3, 0, 3, 0, 2);
  zel_mesh<float> mesh;
  g.dump_zel_mesh(&mesh);
  EXPECT_EQ(mesh.data->faces.elements[0].a, 7u);
  g.vertices.elements[0].used = 2;  // the producer shortens row 0 ...
  fill(g, {2, 6});                   // ... and lengthens row 1
  g.clear_faces();
  g.add_face(1, 5, 1, 4, 0, 1);
  g.dump_zel_mesh(&mesh);
  ASSERT_EQ(mesh.data->faces.used, 1u);
  EXPECT_EQ(mesh.data->faces.elements[0].a, 7u);
  EXPECT_EQ(mesh.data->faces.elements[0].b, 6u);
  EXPECT_EQ(mesh.data->faces.elements[0].c, 1u);
  EXPECT_EQ(mesh.data->vertices.elements[7].x, 5.0f);
  g.cleanup();
}

TEST(grid_mesh, faces_past_a_shortened_row_are_left_out)
{
  zel_2dgrid_mesh g;
  fill(g, {3, 3});
  band(g, 3);
  g.add_face(0, 0, 0, 1, 1, 0);
  g.vertices.elements[1].used = 1;  // cut without touching the faces
  g.calculate_face_normals();
  g.calculate_vertex_normals();
  zel_mesh<float> mesh;
  g.dump_zel_mesh(&mesh);
  EXPECT_EQ(mesh.data->vertices.used, 4u);
  for (uint64_t k = 0; k < mesh.data->faces.used; k++) {
    const zel_face3& f = mesh.data->faces.elements[k];
    EXPECT_LT(f.a, 4u);
    EXPECT_LT(f.b, 4u);
    EXPECT_LT(f.c, 4u);
  }
  EXPECT_EQ(mesh.data->faces.used, 1u);  // only the last face has all its corners
  g.cleanup();
}

TEST(grid_mesh, cleanup_and_reuse)
{
  zel_2dgrid_mesh empty;
  empty.cleanup();
  EXPECT_EQ(of(empty.vertices), (counts{0, 0, 1}));
  EXPECT_EQ(of(empty.faces), (counts{0, 0, 1}));
  EXPECT_EQ(empty.vertices.elements, nullptr);

  zel_2dgrid_mesh g;
  for (int round = 0; round < 3; round++) {
    fill(g, {5, 7, 9, 11});
    band(g, 5);
    // Rows cut off by the producer keep their storage, also when the row array grows past them,
    // and cleanup frees them with the rest (the leak checker of the sanitizer build watches).
    g.vertices.used = 2;
    g.at(40, 3);
    EXPECT_EQ(g.row_length(3), 11u);
    g.vertices.elements[1].used = 2;
    g.at(1, 100);
    g.cleanup();
    EXPECT_EQ(of(g.vertices), (counts{0, 0, 1}));
    EXPECT_EQ(of(g.faces), (counts{0, 0, 1}));
    EXPECT_EQ(g.row_count(), 0u);
  }
  g.at(0, 0);
  EXPECT_EQ(of(g.vertices), (counts{1, 1, 2}));
  EXPECT_EQ(of(g.vertices.elements[0]), (counts{1, 1, 2}));
  g.cleanup();
}

TEST(grid_mesh, the_read_never_changes_a_producers_counts)
{
  zel_2dgrid_mesh producer;
  fill(producer, {4, 6, 2});
  band(producer, 4);
  producer.vertices.elements[2].used = 1;
  std::vector<counts> before = {of(producer.vertices), of(producer.faces)};
  for (uint64_t i = 0; i < 3; i++) before.push_back(of(producer.vertices.elements[i]));

  const zel_2dgrid_mesh copy = producer;  // what a segment mesh parameter holds
  zel_2dgrid_mesh consumer = producer;
  EXPECT_EQ(copy.row_count(), 3u);
  EXPECT_EQ(copy.row_length(1), 6u);
  EXPECT_EQ(copy.row_length(2), 1u);
  EXPECT_EQ(copy.row_length(3), 0u);
  EXPECT_EQ(copy.row_length(1000), 0u);
  EXPECT_NE(copy.vertex(1, 5), nullptr);
  EXPECT_EQ(copy.vertex(1, 6), nullptr);
  EXPECT_EQ(copy.vertex(2, 1), nullptr);  // behind the producer's cut
  EXPECT_EQ(copy.vertex(7, 0), nullptr);
  EXPECT_EQ(copy.face_count(), 6u);
  EXPECT_EQ(copy.face(6), nullptr);
  EXPECT_EQ(copy.vertex(1, 5)->coord.x, 5.0f);
  consumer.calculate_face_normals();
  consumer.calculate_vertex_normals();
  zel_mesh<float> mesh;
  consumer.dump_zel_mesh(&mesh);
  EXPECT_EQ(mesh.data->vertices.used, 11u);

  std::vector<counts> after = {of(producer.vertices), of(producer.faces)};
  for (uint64_t i = 0; i < 3; i++) after.push_back(of(producer.vertices.elements[i]));
  EXPECT_EQ(after, before);
  // The consumer's results are in the shared vertices.
  EXPECT_EQ(producer.vertex(1, 5)->mesh_index, 9u);
  producer.cleanup();
}
