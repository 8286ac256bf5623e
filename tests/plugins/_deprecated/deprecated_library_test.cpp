// The _deprecated library without GL: entry functions, descriptions and parameters, hidden
// registration, the old supershape against a Python reference model, and the kaleidoscope's
// disc against another.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "basic_test_support.h"
#include "zel_kaleido_star.h"
#include "zel_mesh_old_supershape.h"

using namespace basic_test;

namespace {
// The two Python reference models are found here, beside the tests, by expect_model_mesh and the
// disc test.
const std::string model_dir = ZEL_TEST_SOURCE_DIR;
}

// Walks through the library's three entry functions: count, create by index, delete by the same
// index. A new module has not finished loading and its update counter already stands at 1, so the
// first pull sees a pending change.
TEST(deprecated_library, entry_functions)
{
  EXPECT_EQ(zel_module__deprecated_nm(nullptr), 4u);
  for (uint64_t i = 0; i < 4; i++) {
    zel_module* m = zel_module__deprecated_cm(i, nullptr);
    ASSERT_NE(m, nullptr) << i;
    EXPECT_FALSE(m->loading_done);
    EXPECT_EQ(m->param_updates, 1);
    EXPECT_FALSE(m->redeclare_in);
    EXPECT_FALSE(m->redeclare_out);
    EXPECT_EQ(m->engine_info, nullptr);
    zel_module__deprecated_dm(m, 4);  // not an index of the library: left alone
    // This call does the freeing. Had the call above with index 4 also freed the module, it would
    // be deleted twice here.
    zel_module__deprecated_dm(m, i);
  }
  // Index 4 is one past the last module: creating gives null, and deleting null under a valid
  // index must do nothing.
  EXPECT_EQ(zel_module__deprecated_cm(4, nullptr), nullptr);
  zel_module__deprecated_dm(nullptr, 1);
}

// The leading "!" of each identifier is no part of the key a module is looked up by:
// registered_hidden finds the same four without it, and expects them to be absent from the list
// that leaves hidden modules out.
TEST(deprecated_library, descriptions)
{
  struct expected {
    uint64_t index;
    const char* identifier;
    // Null skips the comparison in the loop. The supershape's input spec is long, so its beginning
    // is compared separately below.
    const char* in_spec;
    const char* out_spec;
    const char* component_class;
    bool tunnel;
  };
  const expected cases[] = {
      {0, "!renderers;opengl_modifiers;depth_test", "render_in:render,status:enum?DISABLED|ENABLED",
       "render_out:render", "render", true},
      {1, "!renderers;opengl_modifiers;depth_mask", "render_in:render,status:enum?DISABLED|ENABLED",
       "render_out:render", "render", true},
      {2, "!mesh;solid;mesh_supershape", nullptr, "mesh:mesh", "mesh", false},
      {3, "!renderers;ostrad;kaleidoscope", "texture_a:texture,hemispheric:float", "render_out:render", "render",
       false},
  };
  for (const expected& e : cases) {
    std::unique_ptr<driven_module> m(deprecated(e.index));
    EXPECT_EQ(str(m->info.identifier), e.identifier);
    if (e.in_spec) {
      EXPECT_EQ(str(m->info.in_param_spec), e.in_spec);
    }
    EXPECT_EQ(str(m->info.out_param_spec), e.out_spec);
    EXPECT_EQ(str(m->info.component_class), e.component_class);
    EXPECT_EQ(m->info.tunnel, e.tunnel) << e.identifier;
    EXPECT_EQ(m->info.output, 0);
    EXPECT_TRUE(m->module->loading_done) << e.identifier;
  }
  std::unique_ptr<driven_module> mask(deprecated(1));
  EXPECT_EQ(str(mask->info.description),
            "Enables/Disables depth buffer writing.\nSee the help text for depth_test for more info.");
  std::unique_ptr<driven_module> test(deprecated(0));
  const std::string d = str(test->info.description);
  // The length passed to substr has to match the literal: 33 characters, a line break and 28 more
  // make 62. The texts are compared letter for letter, so an edit to a description has to be
  // repeated here.
  EXPECT_EQ(d.substr(0, 62), "Enables or disables depth testing\nfor all below in this chain.");
  EXPECT_NE(d.find("have satadding blend mode). However"), std::string::npos);
  EXPECT_NE(d.find("\n|||\nIf you have faces that are semi-transarent,\n"), std::string::npos);
  EXPECT_EQ(d.substr(d.size() - 10), "renderer.\n");
  std::unique_ptr<driven_module> supershape(deprecated(2));
  EXPECT_EQ(supershape->info.description.size(), 0u);
  EXPECT_EQ(str(supershape->info.in_param_spec).substr(0, 92),
            "x:complex{x_num_segments:float?min=2,x_start:float?muin=-1.570794&muax=1.570794,x_stop:float");
  std::unique_ptr<driven_module> kaleido(deprecated(3));
  EXPECT_EQ(kaleido->info.description.size(), 0u);
}

// Passing false to deprecated() leaves declaring and init to the test, so the values seen are
// those declare_params itself sets, before a run can change them.
TEST(deprecated_library, parameters)
{
  for (uint64_t index : {0u, 1u}) {
    std::unique_ptr<driven_module> m(deprecated(index, false));
    m->module->declare_params(m->in, m->out);
    // Parameters are declared in a different order from the spec string: status comes first here,
    // while the spec names render_in first. The kaleidoscope below likewise declares hemispheric
    // before texture_a. Code that goes by index must use the declared order.
    ASSERT_EQ(m->in.params.size(), 2u);
    EXPECT_EQ(str(m->in.params[0]->name), "status");
    EXPECT_EQ(m->in.params[0]->type, ZEL_PARAM_INT);
    EXPECT_FALSE(m->in.params[0]->valid);  // reads as 0, DISABLED, once the component zeroes it
    EXPECT_FALSE(m->in.params[0]->run_activate_offscreen);
    EXPECT_EQ(str(m->in.params[1]->name), "render_in");
    EXPECT_EQ(m->in.params[1]->type, ZEL_PARAM_RENDER);
    EXPECT_TRUE(m->in.params[1]->run_activate_offscreen);
    ASSERT_EQ(m->out.params.size(), 1u);
    EXPECT_EQ(str(m->out.params[0]->name), "render_out");
    EXPECT_FALSE(m->out.params[0]->valid);
    for (zel_module_param_abs* p : {m->in.params[0], m->in.params[1], m->out.params[0]}) {
      EXPECT_FALSE(p->required);
      EXPECT_FALSE(p->critical);
    }
  }
  {
    std::unique_ptr<driven_module> m(deprecated(3, false));
    m->module->declare_params(m->in, m->out);
    ASSERT_EQ(m->in.params.size(), 2u);
    EXPECT_EQ(str(m->in.params[0]->name), "hemispheric");
    EXPECT_EQ(static_cast<zel_module_param_float*>(m->in.params[0])->value_current[0], 0.0f);
    EXPECT_EQ(str(m->in.params[1]->name), "texture_a");
    EXPECT_EQ(m->in.params[1]->type, ZEL_PARAM_TEXTURE);
    EXPECT_FALSE(m->in.params[1]->valid);
    EXPECT_EQ(m->render_out(), 0);
    EXPECT_FALSE(m->as<zel_module_kaleido_star>()->list_built);
  }
  {
    std::unique_ptr<driven_module> m(deprecated(2, false));
    auto* s = m->as<zel_module_mesh_old_supershape>();
    m->module->declare_params(m->in, m->out);
    const char* names[18] = {"x_num_segments", "x_start", "x_stop", "x_a", "x_b", "x_n1", "x_n2", "x_n3", "x_m",
                             "y_num_segments", "y_start", "y_stop", "y_a", "y_b", "y_n1", "y_n2", "y_n3", "y_m"};
    // These are the values of default_x() and default_y() further down, x group first. The worked
    // example and the module test both count on them agreeing, so change them together.
    const float defaults[18] = {15, -1.5707964f, 1.5707964f, 1, 1, 0.7f, 0.3f, 0.2f, 2,
                                15, -3.1415927f, 3.1415927f, 1, 1, 100, 100, 100, 3};
    ASSERT_EQ(m->in.params.size(), 18u);
    for (int i = 0; i < 18; i++) {
      auto* p = static_cast<zel_module_param_float*>(m->in.params[i]);
      EXPECT_EQ(str(p->name), names[i]);
      EXPECT_EQ(p->type, ZEL_PARAM_FLOAT);
      EXPECT_EQ(p->value_current[0], defaults[i]) << names[i];
      EXPECT_EQ(p->value_suggestion[0], defaults[i]);
      EXPECT_TRUE(p->valid);
      EXPECT_TRUE(p->locally_set);
      EXPECT_FALSE(p->required);
    }
    ASSERT_EQ(m->out.params.size(), 1u);
    EXPECT_EQ(str(m->out.params[0]->name), "mesh");
    EXPECT_EQ(m->out.params[0]->type, ZEL_PARAM_MESH);
    // The output counts as valid although its pointer is still null, so a reader of this parameter
    // cannot take valid to mean that there is a mesh.
    EXPECT_TRUE(m->out.params[0]->valid);
    EXPECT_EQ(static_cast<zel_module_param_mesh*>(m->out.params[0])->value_current[0], nullptr);
    EXPECT_TRUE(s->rebuild);
    // The counter starts at 1, so -1 cannot match it before the first run.
    EXPECT_EQ(s->remembered_updates, -1);
    EXPECT_EQ(s->mesh, nullptr);
  }
}

// Registers the library alone, so that the list sizes below count its modules and no others.
TEST(deprecated_library, registered_hidden)
{
  const zel_module_library table[] = {
      {"_deprecated", zel_module__deprecated_cm, zel_module__deprecated_dm, zel_module__deprecated_nm}};
  zel_module_list registry(table, 1);
  registry.init();
  for (const char* key : {"renderers;opengl_modifiers;depth_test", "renderers;opengl_modifiers;depth_mask",
                          "mesh;solid;mesh_supershape", "renderers;ostrad;kaleidoscope"}) {
    EXPECT_TRUE(registry.find(key)) << key;
    zel_module* m = registry.load_module_by_name(key);
    ASSERT_NE(m, nullptr) << key;
    registry.unload_module(m);
  }
  // The caller owns the returned vector but not the infos it points to, hence a unique_ptr around
  // the vector alone. The false asks for the list without hidden modules, the true below for all
  // of them.
  std::unique_ptr<std::vector<zel_module_info*>> shown(registry.get_module_list(false));
  EXPECT_EQ(shown->size(), 0u);
  std::unique_ptr<std::vector<zel_module_info*>> all(registry.get_module_list(true));
  EXPECT_EQ(all->size(), 4u);
  registry.destroy();
}

// ---- old supershape ----

namespace {

// The fields are filled by position, in the order group_line writes them: segments, start, stop,
// a, b, n1, n2, n3, m.
zel_supershape_group default_x()
{
  return {15, -1.5707964f, 1.5707964f, 1, 1, 0.7f, 0.3f, 0.2f, 2};
}
zel_supershape_group default_y()
{
  return {15, -3.1415927f, 3.1415927f, 1, 1, 100, 100, 100, 3};
}

// One input line for the model: the group's name and its nine values. They go as hex rather than
// decimal text so that the model computes from exactly the same floats; a rounded digit would
// break the bit-for-bit comparison.
std::string group_line(const char* name, const zel_supershape_group& g)
{
  std::string s = name;
  for (float v : {g.num_segments, g.start, g.stop, g.a, g.b, g.n1, g.n2, g.n3, g.m}) s += " " + hex(v);
  return s + "\n";
}

// The built mesh equals the model's, bit for bit.
void expect_model_mesh(const zel_supershape_group& x, const zel_supershape_group& y, const char* label)
{
  zel_mesh<float> mesh;
  ASSERT_TRUE(zel_supershape::build(x, y, mesh.data));
  const zel_mesh_data<float>& d = *mesh.data;
  // The model answers with a "counts" line, then a line for each vertex, each normal and each
  // face, in that order. The index named line runs on through the three loops below, so their
  // order must follow the model's output.
  const std::vector<std::string> lines =
      python_model(model_dir + "/supershape_model.py", group_line("x", x) + group_line("y", y));
  ASSERT_FALSE(lines.empty()) << label << ": the model did not run";
  const std::vector<std::string> counts = split(lines[0]);
  ASSERT_EQ(counts[0], "counts");
  ASSERT_EQ(d.vertices.size(), std::stoull(counts[1])) << label;
  ASSERT_EQ(d.faces.size(), std::stoull(counts[2])) << label;
  // The loops index normals and colours by counts taken from the vertices, so equal sizes are
  // asserted before anything is read.
  ASSERT_EQ(d.vertex_normals.size(), d.vertices.size());
  ASSERT_EQ(d.vertex_colors.size(), d.vertices.size());
  EXPECT_EQ(d.vertex_tex_coords.size(), 0u);
  EXPECT_EQ(d.face_normals.size(), 0u);
  EXPECT_EQ(d.vertex_tangents.size(), 0u);
  EXPECT_EQ(d.face_centers.size(), 0u);
  size_t line = 1;
  for (uint64_t k = 0; k < d.vertices.size(); k++, line++) {
    const std::vector<std::string> w = split(lines[line]);
    // The second word of a "v" or "n" line is not compared; the coordinates are words 2 to 4. Face
    // lines carry their indices in words 1 to 3.
    const zel_vector3<float>& v = d.vertices.elements[k];
    ASSERT_EQ(w[0], "v");
    ASSERT_EQ(hex(v.x) + hex(v.y) + hex(v.z), w[2] + w[3] + w[4]) << label << " vertex " << k;
    const zel_color<float>& c = d.vertex_colors.elements[k];
    // The model prints no colours: every vertex is expected to be opaque white.
    ASSERT_TRUE(c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1);
  }
  for (uint64_t k = 0; k < d.vertex_normals.size(); k++, line++) {
    const std::vector<std::string> w = split(lines[line]);
    const zel_vector3<float>& v = d.vertex_normals.elements[k];
    ASSERT_EQ(w[0], "n");
    ASSERT_EQ(hex(v.x) + hex(v.y) + hex(v.z), w[2] + w[3] + w[4]) << label << " normal " << k;
  }
  for (uint64_t k = 0; k < d.faces.size(); k++, line++) {
    const std::vector<std::string> w = split(lines[line]);
    const zel_face3& f = d.faces.elements[k];
    ASSERT_EQ(w[0], "f");
    ASSERT_EQ(std::to_string(f.a) + " " + std::to_string(f.b) + " " + std::to_string(f.c), w[1] + " " + w[2] + " " + w[3])
        << label << " face " << k;
  }
}

}  // namespace

// The x segment count n sets both sizes: n rows of n + 1 vertices, and 2 * n * (n - 1) faces. With
// n = 15 that is 15 * 16 = 240 vertices and 2 * 15 * 14 = 420 faces. The y count does not enter
// into it.
TEST(deprecated_supershape, worked_example_with_the_defaults)
{
  zel_mesh<float> mesh;
  ASSERT_TRUE(zel_supershape::build(default_x(), default_y(), mesh.data));
  const zel_mesh_data<float>& d = *mesh.data;
  ASSERT_EQ(d.vertices.size(), 240u);
  ASSERT_EQ(d.faces.size(), 420u);
  const zel_vector3<float> v0 = d.vertices.elements[0];
  EXPECT_NEAR(v0.x, 0.0f, 1e-6);
  EXPECT_NEAR(v0.y, 0.0f, 1e-6);
  // Here phi is -pi/2 and theta is -pi, and z is the y group's radius times sin(phi) = -1. With m
  // = 3 the angle inside the radius is 3 * pi / 4, whose sine and cosine both have size 2^-0.5. To
  // the power 100 each gives 2^-50, their sum is 2^-49, and the power -1/100 makes that 2^0.49.
  EXPECT_NEAR(v0.z, -std::pow(2.0, 0.49), 1e-6);
  EXPECT_NEAR(v0.z, -1.404445f, 1e-6);
  const zel_vector3<float> v16 = d.vertices.elements[16];
  EXPECT_NEAR(v16.x, -0.122325f, 1e-6);
  EXPECT_NEAR(v16.y, 0.0f, 1e-6);
  // Vertex 16 opens row 1, one step of pi/15 on, at phi = -78 degrees: 1.404445 * sin(-78 degrees)
  // = -1.373754. Theta is still -pi, which makes x negative.
  EXPECT_NEAR(v16.z, -1.373754f, 1e-6);
  // Two triangles per quad. With A = 15 * row + column, B = A + 15, and C and D the same two in
  // the next column, they are {A, B, C} and {C, B, D}. Row 0, column 0 gives A = 0, B = 15, C = 1,
  // D = 16.
  const uint32_t first[4][3] = {{0, 15, 1}, {1, 15, 16}, {1, 16, 2}, {2, 16, 17}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(d.faces.elements[i].a, first[i][0]);
    EXPECT_EQ(d.faces.elements[i].b, first[i][1]);
    EXPECT_EQ(d.faces.elements[i].c, first[i][2]);
  }
  // The last quad, row 13 and column 14, closes the ring by going back to column 0: A = 13 * 15 +
  // 14 = 209 and B = 224, but C = 13 * 15 = 195 and D = 14 * 15 = 210.
  EXPECT_EQ(d.faces.elements[418].a, 209u);
  EXPECT_EQ(d.faces.elements[418].b, 224u);
  EXPECT_EQ(d.faces.elements[418].c, 195u);
  EXPECT_EQ(d.faces.elements[419].a, 195u);
  EXPECT_EQ(d.faces.elements[419].b, 224u);
  EXPECT_EQ(d.faces.elements[419].c, 210u);
  // Vertices 225 .. 239 are in no face and keep their positions as normals.
  std::set<uint32_t> used;
  for (uint64_t i = 0; i < d.faces.size(); i++) {
    used.insert(d.faces.elements[i].a);
    used.insert(d.faces.elements[i].b);
    used.insert(d.faces.elements[i].c);
  }
  // The set is sorted, so its last element is the highest index in use: 15 * 15 - 1 = 224.
  EXPECT_EQ(*used.rbegin(), 224u);
  for (uint32_t k = 225; k < 240; k++) {
    EXPECT_EQ(used.count(k), 0u);
    EXPECT_EQ(bits(d.vertex_normals.elements[k].x), bits(d.vertices.elements[k].x));
    EXPECT_EQ(bits(d.vertex_normals.elements[k].z), bits(d.vertices.elements[k].z));
  }
}

// The groups x and y are carried from case to case, so each case first resets whichever group the
// one before it changed. A new case has to do the same, or it tests a mixture.
TEST(deprecated_supershape, matches_the_reference_model)
{
  expect_model_mesh(default_x(), default_y(), "defaults");
  zel_supershape_group x = default_x(), y = default_y();
  x.num_segments = 15.5f;  // 15 rows, the range divided by 15.5
  expect_model_mesh(x, y, "15.5 segments");
  x = default_x();
  std::swap(x.start, x.stop);  // the same mesh as in order
  expect_model_mesh(x, y, "swapped range");
  x = default_x();
  // A row keeps its 16 vertices because x decides that number; y only sets the theta step. Fifteen
  // steps of 1/30 of the range reach its middle.
  y.num_segments = 30;  // rows of 16 vertices over half the theta range
  expect_model_mesh(x, y, "y over 30");
  y = default_y();
  x.num_segments = 1.5f;  // one row of two vertices, no faces
  expect_model_mesh(x, y, "one row");
  x = default_x();
  x.num_segments = 9;
  x.m = 5;
  x.n1 = 1.5f;
  y.m = 7;
  y.n1 = 0.25f;
  y.n2 = 1.75f;
  y.n3 = 1.75f;
  y.a = 1.25f;
  expect_model_mesh(x, y, "other shape");
}

// A count is cut down to a whole number and held within 0 to 2048: 1.99 gives 1, 0.5 gives 0,
// 2048.5 gives 2048. NaN counts as 0. Converting NaN or 1e30 to an integer is undefined in C++, so
// row_count has to deal with such values before a cast.
TEST(deprecated_supershape, segment_counts)
{
  struct row_case {
    float segments;
    int32_t rows;
  };
  const row_case cases[] = {{15, 15},     {15.5f, 15},   {1.99f, 1},         {1, 1},
                            {0.5f, 0},    {0, 0},        {-3, 0},            {-1e30f, 0},
                            {NAN, 0},     {2048, 2048},  {2048.5f, 2048},    {1e9f, 2048},
                            {INFINITY, 2048}, {-INFINITY, 0}};
  for (const row_case& c : cases) EXPECT_EQ(zel_supershape::row_count(c.segments), c.rows) << c.segments;

  zel_mesh<float> mesh;
  zel_supershape_group x = default_x(), y = default_y();
  for (float s : {0.5f, 0.0f, -2.0f, NAN, -INFINITY}) {
    x.num_segments = s;
    // No rows is a success with an empty mesh; false is the answer when storage runs out, as
    // tested further down.
    ASSERT_TRUE(zel_supershape::build(x, y, mesh.data));
    EXPECT_EQ(mesh.data->vertices.size(), 0u) << s;
    EXPECT_EQ(mesh.data->faces.size(), 0u) << s;
  }
  // theta step of 1/0: every vertex but the first of each row is not finite; the build completes.
  x = default_x();
  y.num_segments = 0;
  ASSERT_TRUE(zel_supershape::build(x, y, mesh.data));
  ASSERT_EQ(mesh.data->vertices.size(), 240u);
  // Index 16 is the first vertex of row 1 and 17 the second, the first one that the theta step
  // reaches.
  EXPECT_TRUE(std::isfinite(mesh.data->vertices.elements[16].z));
  EXPECT_FALSE(std::isfinite(mesh.data->vertices.elements[17].x) && std::isfinite(mesh.data->vertices.elements[17].y));
}

// Only x is huge; y still has 15 segments, yet rows are 2049 vertices long, since x sets the row
// length too. Without the cap the mesh would grow with the square of the input.
TEST(deprecated_supershape, a_huge_count_is_capped)
{
  zel_mesh<float> mesh;
  zel_supershape_group x = default_x(), y = default_y();
  x.num_segments = 1e12f;
  ASSERT_TRUE(zel_supershape::build(x, y, mesh.data));
  EXPECT_EQ(mesh.data->vertices.size(), 2048u * 2049u);
  EXPECT_EQ(mesh.data->faces.size(), 2u * 2048u * 2047u);
  // The rows still cover the range as at 2048 segments: the last row is one step short of the end.
  const zel_vector3<float> last = mesh.data->vertices.elements[2047u * 2049u];
  const float phi = 1.5707964f - 3.1415927f / 2048.0f;
  // Dividing by the y radius at theta = -pi leaves sin(phi), very nearly 1 here. Were the step
  // taken from 1e12 instead of the capped count, all rows would crowd at the start of the range
  // and this would be near -1.
  EXPECT_NEAR(last.z / zel_supershape::radius(-3.1415927, y), std::sin(phi), 1e-3);
}

// A build that runs out of storage must leave all its arrays empty, not just the one that could
// not grow, so that no face can point at a vertex that is not there. The first build fills the
// mesh, which shows that old content goes too.
TEST(deprecated_supershape, storage_that_cannot_be_had_leaves_an_empty_mesh)
{
  zel_mesh<float> mesh;
  ASSERT_TRUE(zel_supershape::build(default_x(), default_y(), mesh.data));
  // A growth step this large asks for more bytes than exist: the array refuses to grow.
  mesh.data->vertex_colors.clear();
  // The colours were cleared just before, because an array that still had room for 240 of them
  // would have no need to grow and the failure would not happen.
  mesh.data->vertex_colors.growth_step = ~0ull / 2;
  EXPECT_FALSE(zel_supershape::build(default_x(), default_y(), mesh.data));
  EXPECT_EQ(mesh.data->vertices.size(), 0u);
  EXPECT_EQ(mesh.data->vertex_normals.size(), 0u);
  EXPECT_EQ(mesh.data->vertex_colors.size(), 0u);
  EXPECT_EQ(mesh.data->faces.size(), 0u);

  // The module says so and still publishes its (empty) mesh.
  std::unique_ptr<driven_module> m(deprecated(2));
  auto* s = m->as<zel_module_mesh_old_supershape>();
  // This time the faces fail, in the module's own mesh, which init has made but no run has filled
  // yet.
  s->mesh->data->faces.growth_step = ~0ull / 2;
  s->run();
  EXPECT_EQ(str(s->message), "module||not enough memory for the supershape mesh");
  EXPECT_EQ(s->mesh->data->vertices.size(), 0u);
  // The output points to the emptied mesh rather than to null.
  EXPECT_EQ(m->output_param<ZEL_PARAM_MESH>("mesh")->value_current[0], s->mesh);
}

TEST(deprecated_supershape, module_rebuilds_only_after_a_change)
{
  std::unique_ptr<driven_module> m(deprecated(2));
  auto* s = m->as<zel_module_mesh_old_supershape>();
  ASSERT_NE(s->mesh, nullptr);  // made by init
  zel_module_param_mesh* out = m->output_param<ZEL_PARAM_MESH>("mesh");
  s->run();
  ASSERT_EQ(out->value_current[0], s->mesh);
  EXPECT_EQ(out->value_suggestion[0], s->mesh);
  EXPECT_TRUE(out->valid);
  EXPECT_EQ(s->mesh->data->vertices.size(), 240u);
  EXPECT_EQ(s->mesh->data->faces.size(), 420u);
  EXPECT_FALSE(s->rebuild);
  // With rebuild cleared and the current counter remembered, the second run below can tell that
  // nothing has changed.
  EXPECT_EQ(s->remembered_updates, s->param_updates);
  // A rebuild takes a new timestamp, so an unchanged one shows that the second run did not build
  // again.
  const int64_t stamp = s->mesh->timestamp;
  const zel_vector3<float> v5 = s->mesh->data->vertices.elements[5];

  s->run();  // nothing changed: same mesh, same content, same timestamp
  EXPECT_EQ(out->value_current[0], s->mesh);
  EXPECT_EQ(s->mesh->timestamp, stamp);
  EXPECT_EQ(bits(s->mesh->data->vertices.elements[5].x), bits(v5.x));

  // x_m 3: the next run rebuilds, with a fresh timestamp from rand.
  std::srand(12345);
  const int first_rand = std::rand();
  // Seeding again with the same number makes the next rand() return first_rand once more. The
  // timestamp matches only if it is the first number drawn from here on, so neither set_float nor
  // the build may call rand() before it.
  std::srand(12345);
  m->set_float("x_m", {3.0f});
  s->run();
  EXPECT_EQ(s->mesh->timestamp, first_rand);
  // Vertex 5 lies in row 0, where cos(phi) is almost 0 and x with it. A comparison with a
  // tolerance would miss the change; the bits show it.
  EXPECT_NE(bits(s->mesh->data->vertices.elements[5].x), bits(v5.x));

  // Fewer than one segment: an empty mesh, still published.
  m->set_float("x_num_segments", {0.5f});
  s->run();
  EXPECT_EQ(s->mesh->data->vertices.size(), 0u);
  EXPECT_EQ(s->mesh->data->faces.size(), 0u);
  EXPECT_EQ(out->value_current[0], s->mesh);

  // on_delete is called by hand to see that it clears the pointer; the flag set afterwards records
  // on the driver that this has been done.
  s->on_delete();
  EXPECT_EQ(s->mesh, nullptr);
  m->deleted = true;
}

// A run without a mesh must leave rebuild set. If it cleared the flag, the first run after init
// could take the mesh for up to date and publish it empty.
TEST(deprecated_supershape, run_before_init_publishes_nothing_new)
{
  std::unique_ptr<driven_module> m(deprecated(2, false));
  auto* s = m->as<zel_module_mesh_old_supershape>();
  m->module->declare_params(m->in, m->out);
  s->run();
  EXPECT_EQ(m->output_param<ZEL_PARAM_MESH>("mesh")->value_current[0], nullptr);
  EXPECT_TRUE(s->rebuild);  // the first run after init still builds
  ASSERT_TRUE(s->init());
  s->run();
  EXPECT_EQ(s->mesh->data->vertices.size(), 240u);
}

// ---- kaleidoscope disc ----

TEST(deprecated_kaleidoscope, disc_matches_the_reference_model)
{
  // Flat, a full dome, and a shallower bowl on the other side of the plane. The disc comes as
  // loose triangles, three corners each: 3072 * 3 = 9216 calls, and the model prints one line of
  // s, t, x, y, z for each, in the same order.
  for (float h : {0.0f, 1.0f, -0.75f}) {
    std::vector<std::array<float, 5>> corners;
    zel_kaleido::disc(h, [&](float s, float t, float x, float y, float z) { corners.push_back({s, t, x, y, z}); });
    ASSERT_EQ(corners.size(), 9216u);
    ASSERT_EQ((size_t)zel_kaleido::vertex_count, corners.size());
    const std::vector<std::string> lines = python_model(model_dir + "/kaleido_model.py", hex(h) + "\n");
    ASSERT_EQ(lines.size(), corners.size()) << "the model did not run";
    for (size_t i = 0; i < corners.size(); i++) {
      const std::vector<std::string> w = split(lines[i]);
      ASSERT_EQ(corners[i][0], std::strtof(w[0].c_str(), nullptr)) << i;  // s and t exactly
      ASSERT_EQ(corners[i][1], std::strtof(w[1].c_str(), nullptr)) << i;
      for (int k = 2; k < 4; k++) ASSERT_NEAR(corners[i][k], std::strtod(w[k].c_str(), nullptr), 2e-6) << i;
      // At the rim z is the root of a difference of nearly equal numbers: compare its square.
      const double z = std::strtod(w[4].c_str(), nullptr);
      // The allowance scales with h * h because z scales with h. With h = 1, at the rim where z
      // should be 0, a corner passes up to about sqrt(4e-7) = 0.0006, an error that is harmless
      // there but too large for a direct comparison of z.
      ASSERT_NEAR((double)corners[i][4] * corners[i][4], z * z, 4e-7 * h * h + 1e-12) << i;
      // Squaring loses the sign, so a corner on the wrong side would pass the check above; the
      // product catches it, and a zero on either side is accepted.
      ASSERT_GE((double)corners[i][4] * z, 0.0) << i;  // the same side of the plane
    }
    if (h == 0.0f) {
      for (const auto& c : corners) ASSERT_EQ(c[4], 0.0f);
    }
  }
}

// Each ring and sector shows the texture mirrored against its neighbours, so both sides of a
// shared edge have the same coordinate there and no seam appears.
TEST(deprecated_kaleidoscope, texture_mirrors_at_every_boundary)
{
  std::vector<std::array<float, 5>> c;
  zel_kaleido::disc(1.0f, [&](float s, float t, float x, float y, float z) { c.push_back({s, t, x, y, z}); });
  // A cell is one sector of one ring, 32 triangles or 96 corners. Corners come ring by ring and,
  // within a ring, sector by sector: ring 0 sector 1 starts at 96, ring 1 at 16 * 96 = 1536. Six
  // rings make 9216. The slices below depend on that order.
  const size_t per_cell = 96, per_ring = 16 * per_cell;
  auto radius = [](const std::array<float, 5>& v) { return std::sqrt(v[2] * v[2] + v[3] * v[3]); };
  auto angle = [](const std::array<float, 5>& v) { return std::atan2(v[3], v[2]); };
  // Ring 0, sector 0: s runs 1 to 0 outwards, t 1 to 0 counter-clockwise.
  EXPECT_EQ(c[0][0], 1.0f);
  EXPECT_EQ(c[0][1], 1.0f);
  EXPECT_EQ(radius(c[0]), 0.0f);
  EXPECT_FLOAT_EQ(c[0][4], 1.0f);  // the top of the dome
  for (size_t i = 0; i < per_cell; i++) {
    // A ring is 1/6 wide, so s falls from 1 at the centre to 0 at radius 1/6; ring 1 then climbs
    // from 0 back to 1 at radius 1/3.
    EXPECT_NEAR(c[i][0], 1.0f - radius(c[i]) * 6.0f, 1e-5) << i;
    // The centre has no angle (atan2(0, 0) gives 0), so t cannot be worked out from the position
    // there.
    if (radius(c[i]) > 0) {
      // A sector spans pi/8: t is 1 at angle 0 and 0 at pi/8.
      EXPECT_NEAR(c[i][1], 1.0f - angle(c[i]) * 8.0f / (float)M_PI, 1e-4) << i;
    }
  }
  // Ring 1: s runs 0 to 1 outwards.
  for (size_t i = per_ring; i < per_ring + per_cell; i++) EXPECT_NEAR(c[i][0], radius(c[i]) * 6.0f - 1.0f, 1e-5);
  // Sector 1 of ring 0: t runs 0 to 1.
  for (size_t i = per_cell; i < 2 * per_cell; i++)
    if (radius(c[i]) > 0) {
      // Sector 1 starts from the 0 where sector 0 ended and reaches 1 at pi/4.
      EXPECT_NEAR(c[i][1], angle(c[i]) * 8.0f / (float)M_PI - 1.0f, 1e-4) << i;
    }
  // The rim lies on the plane.
  float max_radius = 0;
  for (const auto& v : c) max_radius = std::max(max_radius, radius(v));
  EXPECT_NEAR(max_radius, 1.0f, 1e-6);
  for (const auto& v : c)
    if (std::fabs(radius(v) - 1.0f) < 1e-6f) {
      // The tolerance is wide because a dome is steep at its rim: a radius short by 1e-6 already
      // lifts z by sqrt(2e-6), about 0.0014.
      EXPECT_NEAR(v[4], 0.0f, 2e-3);
    }
}
