// The basic renderer on real GL: the vertex buffer's layout and refreshes read back from GL,
// pixels of the three drawing paths, the GL state it leaves, and meshes that would make GL read
// past its buffers.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_render_test_support.h"

using namespace mesh_render_test;

namespace {

// Draws small meshes with the basic renderer in a live GL context and checks what reached GL. A
// test hands a mesh, and perhaps a texture, cloud or particles, to a basic_renderer, calls
// frame(), then reads back buffers, pixels through at(), GL state or recorded calls. Changes to a
// mesh reach the renderer through its timestamp, so a test that edits arrays in place bumps it
// before the next frame. GL's current colour and the drawn pixels outlast a frame, so tests set
// the colour where it matters and clear() before judging a second drawing.
class basic_gl_test : public mesh_render_gl_test {};

// 4 vertices, 2 faces, normals and texture coordinates, no colours.
std::unique_ptr<mesh_t> example_mesh() { return square(0.5f); }

// Moves the vertices in z, which alters the buffer's bytes but not the x and y positions. The
// timestamp step is what tells the renderer that the arrays have changed.
void change_vertices(mesh_t* mesh, float dz)
{
  for (uint64_t i = 0; i < mesh->data->vertices.used; i++) mesh->data->vertices.elements[i].z += dz;
  mesh->timestamp++;
}

}  // namespace

TEST_F(basic_gl_test, vertex_buffer_layout)
{
  basic_renderer r;
  auto mesh = example_mesh();
  r.set_mesh(mesh.get());
  r.frame();
  EXPECT_EQ(r.message(), "module||ok");
  EXPECT_EQ(r.render_out(), 1);
  const GLuint vb = r.m->vertex_buffer;
  ASSERT_NE(vb, 0u);
  // Normals take bytes 0 to 47, texture coordinates 48 to 79 and positions 80 to 127. The buffer
  // is ten bytes longer than those 128.
  EXPECT_EQ(buffer_param(vb, GL_BUFFER_SIZE_ARB), 4 * 12 + 4 * 8 + 4 * 12 + 10);
  EXPECT_EQ(buffer_param(vb, GL_BUFFER_USAGE_ARB), GL_DYNAMIC_DRAW_ARB);
  EXPECT_EQ(r.m->normal_offset, 0u);
  EXPECT_EQ(r.m->tex_coord_offset, 48u);
  EXPECT_EQ(r.m->vertex_offset, 80u);
  EXPECT_EQ(buffer_bytes(vb, 0, 48), bytes_of(mesh->data->vertex_normals));
  EXPECT_EQ(buffer_bytes(vb, 48, 32), bytes_of(mesh->data->vertex_tex_coords));
  EXPECT_EQ(buffer_bytes(vb, 80, 48), bytes_of(mesh->data->vertices));
  // The element buffer holds the faces.
  std::vector<uint32_t> faces(6);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, r.m->element_buffer);
  glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 24, faces.data());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(basic_gl_test, dynamic_buffers_follow_the_timestamp_static_ones_do_not)
{
  basic_renderer r;
  auto mesh = example_mesh();
  r.set_mesh(mesh.get());
  r.frame();
  change_vertices(mesh.get(), 0.25f);
  r.frame();
  // The region at byte 80 holds the positions, so this shows that the second frame sent the moved
  // ones.
  EXPECT_EQ(buffer_bytes(r.m->vertex_buffer, 80, 48), bytes_of(mesh->data->vertices));
  EXPECT_EQ(r.m->timestamp, mesh->timestamp);

  r.option("use_display_list", 1);
  r.frame();
  // Read again after the frame, because the changed option may have led to a new buffer under
  // another name.
  const GLuint vb = r.m->vertex_buffer;
  EXPECT_EQ(buffer_param(vb, GL_BUFFER_USAGE_ARB), GL_STATIC_DRAW_ARB);
  // This copy of the static buffer already includes the first move. After the second move the
  // buffer must still equal it, and the refresh count must stand still.
  const std::vector<unsigned char> kept = buffer_bytes(vb, 80, 48);
  EXPECT_EQ(kept, bytes_of(mesh->data->vertices));
  const int32_t refreshes = r.m->refresh_count;
  change_vertices(mesh.get(), 0.25f);
  r.frame();
  EXPECT_EQ(buffer_bytes(vb, 80, 48), kept);
  EXPECT_EQ(r.m->refresh_count, refreshes);
}

// A surface whose faces change while the counts stay (the metaballs do this from frame to frame)
// is drawn with its new faces, not with those the buffers were built from.
TEST_F(basic_gl_test, new_faces_at_equal_counts_are_drawn)
{
  basic_renderer r;
  // Both faces are the same lower right triangle, so the upper left half stays dark while the face
  // count is already two.
  auto mesh = make_mesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 1, 2}}, {}, {}, {});
  r.set_mesh(mesh.get());
  glColor4f(1, 1, 1, 1);
  r.frame();
  EXPECT_TRUE(lit(at(0.5f, -0.5f)));
  EXPECT_FALSE(lit(at(-0.5f, 0.5f)));
  const GLuint vb = r.m->vertex_buffer, eb = r.m->element_buffer;

  mesh->data->faces.elements[1] = zel_face3{0, 2, 3};
  mesh->timestamp++;
  clear();
  r.frame();
  // The same buffer names show that the new faces were written into the existing buffers rather
  // than into rebuilt ones.
  EXPECT_EQ(r.m->vertex_buffer, vb);
  EXPECT_EQ(r.m->element_buffer, eb);
  std::vector<uint32_t> faces(6);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, eb);
  glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 24, faces.data());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(lit(at(-0.5f, 0.5f)));

  // Unchanged faces are not sent again: a mark written into the element buffer stays.
  const std::vector<uint32_t> mark = {3, 2, 1, 3, 2, 1};
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, eb);
  glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 24, mark.data());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  // The timestamp moves although the faces do not, so the refresh runs and has to notice for
  // itself that they are unchanged. Had it sent them again, the mark would be overwritten.
  mesh->timestamp++;
  r.frame();
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, eb);
  glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 24, faces.data());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  EXPECT_EQ(faces, mark);

  // A corner beyond the vertices still goes up as (0, 0, 0).
  mesh->data->faces.elements[1] = zel_face3{0, 2, 7};
  mesh->timestamp++;
  clear();
  r.frame();
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, eb);
  glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 24, faces.data());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 2, 0, 0, 0}));
  EXPECT_FALSE(lit(at(-0.5f, 0.5f)));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(basic_gl_test, texture_coordinates_take_part_in_the_first_101_refreshes_only)
{
  basic_renderer r;
  r.option("ignore_uvs_in_vbo_updates", 1);
  auto mesh = example_mesh();
  r.set_mesh(mesh.get());
  r.frame();  // builds
  // Gives the texture coordinates a value not used before and moves the vertices, then calls run()
  // directly. Distinct values make it visible which refresh last wrote the texture coordinates.
  auto refresh = [&](float s) {
    for (uint64_t i = 0; i < 4; i++) mesh->data->vertex_tex_coords.elements[i].s = s;
    change_vertices(mesh.get(), 0.001f);
    r.m->run();
  };
  // The building frame does not count as a refresh, so these calls bring the count to exactly 101,
  // and the last of them still sends s = 101.
  for (int i = 1; i <= 101; i++) refresh((float)i);
  EXPECT_EQ(r.m->refresh_count, 101);
  const std::vector<unsigned char> uvs = buffer_bytes(r.m->vertex_buffer, 48, 32);
  EXPECT_EQ(uvs, bytes_of(mesh->data->vertex_tex_coords));
  // Refresh 102 still counts and still sends the positions, but the texture coordinates in the
  // buffer stay at s = 101 instead of 500.
  refresh(500.0f);
  EXPECT_EQ(r.m->refresh_count, 102);
  EXPECT_EQ(buffer_bytes(r.m->vertex_buffer, 48, 32), uvs);
  EXPECT_EQ(buffer_bytes(r.m->vertex_buffer, 80, 48), bytes_of(mesh->data->vertices));
  // Rebuilding does not start the count again.
  r.m->stop();
  r.frame();
  // The count carries on past the rebuild, so 600 is not sent; a count started again from zero
  // would have let it through.
  refresh(600.0f);
  EXPECT_NE(buffer_bytes(r.m->vertex_buffer, 48, 32), bytes_of(mesh->data->vertex_tex_coords));
}

TEST_F(basic_gl_test, stop_deletes_the_buffers_and_output_builds_new_ones)
{
  basic_renderer r;
  auto mesh = example_mesh();
  r.set_mesh(mesh.get());
  r.frame();
  // The names are saved first because stop() sets the renderer's fields to 0, and GL has to be
  // asked about the old ones.
  const GLuint vb = r.m->vertex_buffer, eb = r.m->element_buffer;
  r.m->stop();
  EXPECT_EQ(r.m->vertex_buffer, 0u);
  EXPECT_EQ(r.m->element_buffer, 0u);
  EXPECT_FALSE(glIsBufferARB(vb));
  EXPECT_FALSE(glIsBufferARB(eb));
  r.m->stop();  // nothing left to delete
  r.frame();
  ASSERT_NE(r.m->vertex_buffer, 0u);
  ASSERT_NE(r.m->element_buffer, 0u);
  // The new names are not compared with the old, since GL may hand out a deleted name again.
  EXPECT_TRUE(glIsBufferARB(r.m->vertex_buffer));
  EXPECT_TRUE(glIsBufferARB(r.m->element_buffer));
  EXPECT_EQ(r.render_out(), 1);
}

TEST_F(basic_gl_test, two_pairs_a_vertex_make_four_component_coordinates)
{
  for (int pairs : {1, 2}) {
    SCOPED_TRACE(pairs);
    basic_renderer r;
    auto mesh = example_mesh();
    std::vector<zel_tex_coord2f> uvs;
    // Still four vertices, so pairs = 2 supplies eight coordinate pairs, which the renderer must
    // take as two for each vertex.
    for (int i = 0; i < 4 * pairs; i++) uvs.push_back({(float)i, 0});
    fill(mesh->data->vertex_tex_coords, uvs);
    r.set_mesh(mesh.get());
    gl_recorder::start();
    r.frame();
    gl_recorder::stop();
    ASSERT_EQ(gl_recorder::count("glTexCoordPointer"), 1u);
    const gl_recorder::call* c = nullptr;
    // The count asserted above guarantees that the search finds its call, so c is not null below.
    // Arguments 0 and 3 of glTexCoordPointer are the component count and the pointer, here a byte
    // offset into the bound buffer: 4 normals of 12 bytes give 48.
    for (const gl_recorder::call& k : gl_recorder::calls())
      if (k.name == "glTexCoordPointer") c = &k;
    EXPECT_EQ(c->args[0].value, pairs == 2 ? 4 : 2);
    EXPECT_EQ(c->args[3].value, 48);  // the region's offset
    EXPECT_EQ(gl_recorder::count("glDrawElements"), 1u);
  }
}

TEST_F(basic_gl_test, a_textured_vertex_coloured_triangle)
{
  basic_renderer r;
  // One oversized triangle that covers the whole view, with the same colour at its three corners,
  // so the pixel read at the centre does not depend on interpolation.
  auto mesh = make_mesh({{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}}, {{0, 1, 2}}, {},
                        {{0, 0}, {1, 0}, {0, 1}}, {{1, 0.5f, 1, 1}, {1, 0.5f, 1, 1}, {1, 0.5f, 1, 1}});
  auto texture = one_colour_texture({200, 255, 100, 255});
  r.set_mesh(mesh.get());
  r.set_texture(texture.get());
  r.option("vertex_colors", 1);
  r.frame();
  const rgba p = at(0, 0);
  EXPECT_NEAR(p[0], 200, 1);
  // Texture times vertex colour: 255 * 0.5 = 127.5, while red and blue are multiplied by 1. The
  // tolerance of 1 allows for rounding.
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_NEAR(p[2], 100, 1);
  // Without vertex colours the texture alone shows (the current colour is white).
  clear();
  r.option("use_vertex_colors", 0);
  // Drawing from a colour array leaves GL's current colour undefined, so it is set again before a
  // frame that relies on it.
  glColor4f(1, 1, 1, 1);
  r.frame();
  EXPECT_NEAR(at(0, 0)[1], 255, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(basic_gl_test, the_gl_state_it_leaves)
{
  basic_renderer r;
  auto mesh = example_mesh();
  auto texture = one_colour_texture({255, 255, 255, 255});
  zel_particle_array particles;
  // allocate() takes the index that must become usable, not a count: 0 makes room for elements[0].
  particles.allocate(0);
  particles.elements[0] = particle({0, 0, 0}, {0, 0, 0}, {0.25f, 0.5f, 0.75f}, 1.0f, 0.0f, 2.0f);
  r.set_mesh(mesh.get());
  r.set_texture(texture.get());
  r.set_particles(&particles);
  r.option("vertex_colors", 1);
  // Taken before the frame, so that the later comparison shows pushes and pops on the texture
  // matrix stack to be balanced.
  const GLint texture_depth = zel_gl_get_int(GL_TEXTURE_STACK_DEPTH);
  r.frame();
  EXPECT_EQ(r.render_out(), 1);
  EXPECT_EQ(zel_gl_get_int(GL_ARRAY_BUFFER_BINDING_ARB), 0);
  EXPECT_EQ(zel_gl_get_int(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), 0);
  for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY})
    EXPECT_FALSE(glIsEnabled(array)) << array;
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_STACK_DEPTH), texture_depth);
  // The textured particle path leaves the texture matrix current, so code that draws next has to
  // choose its own matrix mode.
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_TEXTURE);
  const std::vector<GLfloat> colour = zel_gl_get_floats(GL_CURRENT_COLOR, 4);
  // The particle's colour stays behind as the current colour, with alpha 1 because its time is 0.
  EXPECT_EQ(colour, (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // The single path without a texture leaves the matrix mode as it found it.
  basic_renderer single;
  single.set_mesh(mesh.get());
  glMatrixMode(GL_PROJECTION);
  single.frame();
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_PROJECTION);
  glMatrixMode(GL_MODELVIEW);
  // The cloud path leaves the model view current.
  auto cloud = make_mesh({{0, 0, 0}}, {});
  single.set_cloud(cloud.get());
  // Set to something other than the model view again, so that finding the model view afterwards
  // proves the renderer selected it.
  glMatrixMode(GL_PROJECTION);
  single.frame();
  EXPECT_EQ(zel_gl_get_int(GL_MATRIX_MODE), GL_MODELVIEW);
}

TEST_F(basic_gl_test, cloud_copies_at_every_cloud_vertex_scaled_by_colour)
{
  basic_renderer r;
  auto mesh = square(0.1f);
  // The second vertex has 3 in red and green. Once colours set the size, its copy grows from 0.1
  // to 0.3 either side of x = 0.5, spanning 0.2 to 0.8, while the first keeps its size.
  auto cloud = make_mesh({{-0.5f, 0, 0}, {0.5f, 0, 0}}, {}, {}, {}, {{1, 1, 1, 1}, {3, 3, 1, 1}});
  r.set_mesh(mesh.get());
  r.set_cloud(cloud.get());
  glColor4f(1, 1, 1, 1);
  r.frame();
  EXPECT_EQ(r.render_out(), 1);
  EXPECT_TRUE(lit(at(-0.5f, 0)));
  EXPECT_TRUE(lit(at(0.5f, 0)));
  EXPECT_FALSE(lit(at(0, 0)));
  EXPECT_FALSE(lit(at(0.75f, 0)));  // beyond the unscaled copy
  clear();
  r.option("particles_size_from_color", 1);
  r.frame();
  EXPECT_TRUE(lit(at(0.75f, 0)));   // the copy scaled by 3 reaches 0.8
  EXPECT_TRUE(lit(at(0.5f, 0.25f)));
  EXPECT_FALSE(lit(at(-0.75f, 0)));  // the one scaled by 1 does not
  EXPECT_FALSE(lit(at(-0.5f, 0.25f)));
}

TEST_F(basic_gl_test, particles)
{
  // A triangle right of and above its origin: a rotation shows as a move of the lit corner.
  auto mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // One case: the particle, the size-centre option, points that must show the particle's colour,
  // points that must stay dark, and the alpha expected both in the particle and in the pixels.
  struct row {
    const char* what;
    zel_particle<float> p;
    int size_center;
    std::vector<std::array<float, 2>> lit_at, dark_at;
    float alpha;
  };
  // Size is multiplied by the life that remains: 0.5 at time 1 of 2 gives legs of 0.25, so (0.1,
  // 0.1) is inside and (0.4, 0.05) outside. With the size centre on, the distance from the origin
  // replaces the size: in the last row 0.5 is used and 9 ignored. That copy is drawn at the
  // origin, not at the particle's position, as the lit point (0.1, 0.1) and the dark point (0.6,
  // 0.1) show.
  const std::vector<row> rows = {
      {"time 0: full size, alpha 1", particle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 0.0f, 2.0f), 0,
       {{0.1f, 0.1f}, {0.4f, 0.05f}}, {{0.6f, 0.1f}, {-0.1f, -0.1f}}, 1.0f},
      {"half its life: half size", particle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 1.0f, 2.0f), 0, {{0.1f, 0.1f}},
       {{0.4f, 0.05f}}, 0.5f},
      {"time = lifetime: nothing", particle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 2.0f, 2.0f), 0, {},
       {{0.05f, 0.05f}, {0.1f, 0.1f}}, 0.0f},
      {"zero quaternion: unrotated",
       particle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 0.0f, 2.0f, zel_quaternion<float>(0, 0, 0, 0)), 0,
       {{0.1f, 0.1f}}, {{-0.1f, -0.1f}}, 1.0f},
      {"half a turn about z",
       particle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 0.0f, 2.0f, zel_quaternion<float>(0, 0, 1, 0)), 0,
       {{-0.1f, -0.1f}}, {{0.1f, 0.1f}}, 1.0f},
      {"moved: placed at its position", particle({-0.5f, -0.5f, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 0.0f, 2.0f), 0,
       {{-0.4f, -0.4f}}, {{0.1f, 0.1f}}, 1.0f},
      {"size centre at its origin: scale 0", particle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f, 0.0f, 2.0f), 1, {},
       {{0.05f, 0.05f}, {0.1f, 0.1f}}, 1.0f},
      {"size centre: scaled by the distance travelled",
       particle({0.5f, 0, 0}, {0, 0, 0}, {0, 1, 0}, 9.0f, 0.0f, 2.0f), 1, {{0.1f, 0.1f}, {0.4f, 0.05f}},
       {{0.6f, 0.1f}}, 1.0f},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.what);
    clear();
    basic_renderer r;
    zel_particle_array particles;
    particles.allocate(0);
    particles.elements[0] = t.p;
    r.set_mesh(mesh.get());
    r.set_particles(&particles);
    r.option("particles_size_center", t.size_center);
    r.frame();
    EXPECT_EQ(r.render_out(), 1);
    // The renderer writes the faded alpha back into the caller's particle. The particle helper
    // starts alpha at -7, as the cloud test below shows, so even the expected 1 must have been
    // written.
    EXPECT_FLOAT_EQ(particles.elements[0].color.a, t.alpha);
    // The pixel's alpha is the particle's, rounded to a byte: 0.5 * 255 = 127.5 becomes 128.
    for (auto& p : t.lit_at) EXPECT_EQ(at(p[0], p[1]), (rgba{0, 255, 0, (int)std::lround(t.alpha * 255)})) << p[0] << "," << p[1];
    for (auto& p : t.dark_at) EXPECT_FALSE(lit(at(p[0], p[1]))) << p[0] << "," << p[1];
  }
}

TEST_F(basic_gl_test, the_cloud_wins_over_particles)
{
  basic_renderer r;
  auto mesh = square(0.1f);
  auto cloud = make_mesh({{0.5f, 0.5f, 0}}, {});
  zel_particle_array particles;
  particles.allocate(0);
  // Placed in the opposite corner from the cloud's vertex, so the lit pixels tell which of the two
  // paths ran.
  particles.elements[0] = particle({-0.5f, -0.5f, 0}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.0f, 2.0f);
  r.set_mesh(mesh.get());
  r.set_cloud(cloud.get());
  r.set_particles(&particles);
  glColor4f(1, 1, 1, 1);
  r.frame();
  EXPECT_TRUE(lit(at(0.5f, 0.5f)));
  EXPECT_FALSE(lit(at(-0.5f, -0.5f)));
  EXPECT_FLOAT_EQ(particles.elements[0].color.a, -7.0f);  // not touched
}

TEST_F(basic_gl_test, a_particle_system_without_an_array)
{
  basic_renderer r;
  auto mesh = square(0.5f);
  auto texture = one_colour_texture({255, 255, 255, 255});
  r.set_mesh(mesh.get());
  r.set_texture(texture.get());
  // Particles are connected but carry no array. The renderer must draw nothing and report 0,
  // rather than fall back to drawing the mesh once.
  r.set_particles(nullptr);
  r.option("vertex_colors", 1);
  const GLint depth = zel_gl_get_int(GL_TEXTURE_STACK_DEPTH);
  r.frame();
  EXPECT_EQ(r.render_out(), 0);
  EXPECT_FALSE(lit(at(0, 0)));
  // Texture and vertex colours were requested, so this early way out must also leave the matrix
  // stack and the enabled states as they were.
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_STACK_DEPTH), depth);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(basic_gl_test, colours_added_at_equal_counts_rebuild_the_buffers)
{
  basic_renderer r;
  auto mesh = example_mesh();
  r.set_mesh(mesh.get());
  glColor4f(1, 1, 1, 1);
  r.frame();
  EXPECT_EQ(at(0, 0), (rgba{255, 255, 255, 255}));
  const GLint size_before = buffer_param(r.m->vertex_buffer, GL_BUFFER_SIZE_ARB);
  // Vertex and face counts stay the same, so comparing those alone would miss that the buffer now
  // needs another region.
  fill(mesh->data->vertex_colors, std::vector<zel_color<float>>(4, zel_color<float>{1, 0, 0, 1}));
  mesh->timestamp++;
  clear();
  r.frame();
  EXPECT_EQ(buffer_param(r.m->vertex_buffer, GL_BUFFER_SIZE_ARB), size_before + 4 * 16);
  // The colours go between texture coordinates and positions: they start at 48 + 32 = 80, and
  // their 4 * 16 = 64 bytes push the positions to 144.
  EXPECT_EQ(r.m->color_offset, 80u);
  EXPECT_EQ(r.m->vertex_offset, 144u);
  EXPECT_EQ(buffer_bytes(r.m->vertex_buffer, 144, 48), bytes_of(mesh->data->vertices));
  EXPECT_EQ(at(0, 0), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(basic_gl_test, short_arrays_and_a_corner_beyond_the_vertices)
{
  basic_renderer r;
  // One normal, one coordinate pair and one colour for four vertices: reading four of them would
  // run past the arrays, so the renderer has to leave such arrays out.
  auto mesh = make_mesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 99}},
                        {{0, 0, 1}}, {{0, 0}}, {{1, 0, 0, 1}});
  r.set_mesh(mesh.get());
  glColor4f(1, 1, 1, 1);
  gl_recorder::start();
  r.frame();
  gl_recorder::stop();
  EXPECT_EQ(gl_recorder::count("glTexCoordPointer"), 0u);
  EXPECT_EQ(r.render_out(), 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // The face with corner 99 went up as (0, 0, 0): only the lower right half is drawn, in the
  // current colour (the one colour was not used for four vertices).
  std::vector<uint32_t> faces(6);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, r.m->element_buffer);
  glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 24, faces.data());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 2, 0, 0, 0}));
  EXPECT_EQ(at(0.5f, -0.5f), (rgba{255, 255, 255, 255}));
  EXPECT_FALSE(lit(at(-0.5f, 0.5f)));
  // The mesh's own faces are left as they were.
  EXPECT_EQ(mesh->data->faces.elements[1].c, 99u);
}

TEST_F(basic_gl_test, deleting_without_stop_frees_the_buffers)
{
  // Kept outside the inner scope so that GL can be asked about the names once the renderer is
  // gone.
  GLuint vb = 0, eb = 0;
  auto mesh = example_mesh();
  {
    basic_renderer r;
    r.set_mesh(mesh.get());
    r.frame();
    vb = r.m->vertex_buffer;
    eb = r.m->element_buffer;
    // Confirms that the buffer exists while the renderer lives, without which the checks after the
    // scope would prove nothing.
    ASSERT_TRUE(glIsBufferARB(vb));
  }
  EXPECT_FALSE(glIsBufferARB(vb));
  EXPECT_FALSE(glIsBufferARB(eb));
}
