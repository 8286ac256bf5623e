// The library's table and entry functions, the registry's view of it, the parameters of the two
// renderers, and the mesh checks of the basic renderer (no GL call is reached before them).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mesh_render_test_support.h"
#include "zel_builtin_modules.h"

using namespace mesh_render_test;
using zel_test::str;

namespace {

// Holds the renderers to tables of expected values. The rows of slots pair a module index with the
// texts its module must report, and the first tests walk them through the create and destroy
// functions and the registry. Later tests build modules by index inside a driver and compare the
// order, defaults and start values of their parameters. The face limit and the depth sort are
// plain functions, fed edge values directly. The last tests hand the basic renderer meshes it must
// refuse and read back its message and output value.
struct slot {
  uint64_t index;
  const char* identifier;
  const char* description;
  // Compared as one whole string, so item order, enum choices and complex{} nesting all count.
  // This order is separate from the order of creation: slot 2 starts with mesh_in here, while its
  // parameter list starts with override_base_color.
  const char* in_spec;
  // Expected can_run() of a module that was just created and has had no input set.
  bool runs;
};

// Adjacent literals join without a separator, so a name split over two lines, such as
// particles_size_ and from_color, is still one name in the spec.
const std::vector<slot> slots = {
    {0, "renderers;mesh;mesh_basic_render", "",
     "tex_a:texture,mesh_in:mesh,particles:particlesystem,particle_cloud:mesh,options:complex{vertex_colors:enum?no|yes,"
     "use_display_list:enum?no|yes,use_vertex_colors:enum?no|yes,particles_size_center:enum?no|yes,particles_size_"
     "from_color:enum?no|yes,ignore_uvs_in_vbo_updates:enum?no|yes}",
     true},
    {1, "renderers;mesh;mesh_transparency_render", "", "tex_a:texture,mesh_in:mesh,vertex_colors:enum?no|yes", true},
    {2, "renderers;mesh;mesh_line_render",
     "Draws lines between points in a mesh.\nFaces data is ignored.\nIf vertex colors are undefined you\ncan override "
     "the colors - then the\n[base_color_add] parameter is ignored.",
     "mesh_in:mesh,base_options:complex{line_width:float,override_base_color:enum?no|yes,base_color:float4,base_"
     "color_add:float4},center_options:complex{each_to_center:enum?no|yes,center_color:float4,center_color_add:"
     "float4}",
     true},
    {3, "renderers;mesh;mesh_dot_render", "Renders a dot at each vertex in the mesh.",
     "mesh_in:mesh,base_color:float4,dot_size:float", true},
    {4, "renderers;mesh;mesh_face_id_render", "",
     "mesh_in:mesh,base_color:float4,font_size:float,min_box:float3,max_box:float3,font_align:float,max_id:float",
     true},
    {5, "renderers;mesh;mesh_dot_billboards", "Renders a texture billboard at each vertex in the mesh.",
     // Without GLSL the program is not linked: nothing follows the fragment_program item.
     "mesh_in:mesh,base_color:float4,dot_size:float,use_display_list:enum?no|yes,shader_params:complex{vertex_"
     "program:string,fragment_program:string}",
     true},
};

// Keeps the order of the list, so comparing the result with a vector checks the count, the names
// and the order of creation at once.
std::vector<std::string> names(zel_module_param_list& list)
{
  std::vector<std::string> out;
  for (uint64_t i = 0; i < list.params.size(); i++) out.push_back(str(list.params[i]->name));
  return out;
}

}  // namespace

TEST(mesh_render_library, slot_table)
{
  // The count is a literal and the loop below visits just the rows of slots. A new module
  // therefore needs this number changed and a row added, or its texts go unchecked.
  EXPECT_EQ(zel_module_mesh_render_nm(nullptr), 6u);
  for (const slot& s : slots) {
    SCOPED_TRACE(s.identifier);
    zel_module* m = zel_module_mesh_render_cm(s.index, nullptr);
    // Ends the test on null, because the lines below dereference the module.
    ASSERT_NE(m, nullptr);
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), s.identifier);
    EXPECT_EQ(str(info.description), s.description);
    EXPECT_EQ(str(info.out_param_spec), "render_out:render");
    EXPECT_EQ(str(info.component_class), "render");
    EXPECT_EQ(str(info.in_param_spec), s.in_spec);
    EXPECT_EQ(m->can_run(), s.runs);
    // Destroying needs the index the module was created with; an index outside the library would
    // leave it allocated.
    zel_module_mesh_render_dm(m, s.index);
  }
}

TEST(mesh_render_library, out_of_range_and_null)
{
  // 6 is the first index past the table. UINT64_MAX also covers index arithmetic that wraps, since
  // adding 1 to it gives 0.
  EXPECT_EQ(zel_module_mesh_render_cm(6, nullptr), nullptr);
  EXPECT_EQ(zel_module_mesh_render_cm(UINT64_MAX, nullptr), nullptr);
  zel_module_mesh_render_dm(nullptr, 0);
  zel_module* m = zel_module_mesh_render_cm(0, nullptr);
  zel_module_mesh_render_dm(m, 6);  // not this library's index: left alone
  // Frees the module that the call above had to leave alone. Had index 6 destroyed it, this would
  // be a second delete.
  zel_module_mesh_render_dm(m, 0);
}

TEST(mesh_render_library, the_registry_offers_all_six_renderers)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // A failed EXPECT does not stop the loop, so one run names every identifier the registry lacks.
  for (const slot& s : slots) EXPECT_TRUE(registry->find(zel_string(s.identifier))) << s.identifier;
  zel_module_list_factory_destroy(registry);
}

TEST(mesh_render_library, parameter_order_of_the_client_memory_renderers)
{
  struct row {
    uint64_t index;
    std::vector<std::string> in;
    // Whether render_out already has a value right after creation; where this is false,
    // value_current must be null.
    bool render_out_value;
  };
  for (const row& r : std::vector<row>{
           {1, {"tex_a", "mesh_in", "vertex_colors"}, true},
           {2,
            {"override_base_color", "line_width", "base_color", "base_color_add", "center_color", "center_color_add",
             "mesh_in", "each_to_center"},
            false},
           {3, {"mesh_in", "base_color", "dot_size"}, false},
           {4, {"mesh_in", "base_color", "min_box", "max_box", "font_size", "font_align", "max_id"}, true},
       }) {
    SCOPED_TRACE(r.index);
    zel_test::driven_module d(zel_module_mesh_render_cm, zel_module_mesh_render_dm, r.index);
    EXPECT_EQ(names(d.in), r.in);
    EXPECT_EQ(names(d.out), (std::vector<std::string>{"render_out"}));
    EXPECT_EQ(d.output_param<ZEL_PARAM_RENDER>("render_out")->value_current != nullptr, r.render_out_value);
    EXPECT_TRUE(d.module->loading_done);
  }
}

// The limit is the float cut down to a whole number, so 3.9 gives 3. Negative values and NaN give
// 0, and values too large for 64 bits give UINT64_MAX. A bare cast of such floats is undefined in
// C++, so the function has to handle them before converting.
TEST(mesh_render_library, the_face_id_limit)
{
  struct row {
    float max_id;
    uint64_t limit;
  };
  for (const row& r : std::vector<row>{{-1.0f, 0},
                                       {0.0f, 0},
                                       {0.5f, 0},
                                       {3.0f, 3},
                                       {3.9f, 3},
                                       {1e30f, UINT64_MAX},
                                       {std::numeric_limits<float>::infinity(), UINT64_MAX},
                                       {std::numeric_limits<float>::quiet_NaN(), 0}})
    EXPECT_EQ(zel_mesh_render_id_limit(r.max_id), r.limit) << r.max_id;
}

// The greatest depth comes first, equal depths keep their input order, and NaN goes last. Depths
// 2, 2, 1, 2 give faces 0, 1, 3, 2: the three equal ones in order, then the nearest to zero.
TEST(mesh_render_library, sort_by_depth)
{
  struct row {
    std::vector<double> depths;
    std::vector<int32_t> order;
  };
  for (const row& r : std::vector<row>{{{1, 3, 2}, {1, 2, 0}},
                                       {{2, 2, 1, 2}, {0, 1, 3, 2}},
                                       {{std::nan(""), 1, -1}, {1, 2, 0}},
                                       {{}, {}}}) {
    std::vector<face_depth_item> items;
    // Each face number is the item's starting position, so the sorted faces read as a permutation
    // of the input.
    for (size_t i = 0; i < r.depths.size(); i++) items.push_back({r.depths[i], (int32_t)i});
    // The empty row passes a size of 0 with a data pointer that may be null.
    zel_mesh_render_sort_by_depth(items.data(), items.size());
    std::vector<int32_t> order;
    for (const face_depth_item& item : items) order.push_back(item.face);
    EXPECT_EQ(order, r.order);
  }
}

TEST(mesh_render_library, basic_renderer_parameters)
{
  basic_renderer r;
  EXPECT_EQ(names(r.d.in),
            (std::vector<std::string>{"tex_a", "mesh_in", "particle_cloud", "vertex_colors", "use_vertex_colors",
                                      "use_display_list", "particles_size_center", "particles_size_from_color",
                                      "ignore_uvs_in_vbo_updates", "particles"}));
  EXPECT_EQ(names(r.d.out), (std::vector<std::string>{"render_out"}));
  // The two similarly named options start out different: use_vertex_colors is on and vertex_colors
  // is off.
  EXPECT_EQ(r.d.input<ZEL_PARAM_INT>("use_vertex_colors")->value_current[0], 1);
  EXPECT_EQ(r.d.input<ZEL_PARAM_INT>("vertex_colors")->value_current[0], 0);
  EXPECT_EQ(r.render_out(), 0);
  EXPECT_TRUE(r.m->loading_done);
  EXPECT_EQ(r.m->timestamp, 16777215);
  EXPECT_EQ(r.m->refresh_count, 0);
}

TEST(mesh_render_library, billboard_parameters)
{
  zel_test::driven_module d(zel_module_mesh_render_cm, zel_module_mesh_render_dm, 5);
  EXPECT_EQ(names(d.in), (std::vector<std::string>{"mesh_in", "base_color", "dot_size", "use_display_list",
                                                   "fragment_program", "vertex_program"}));
  auto* m = d.as<module_mesh_render_billboards>();
  // Both program inputs start with the built-in sources, so the module has shaders to use before a
  // graph sets any.
  EXPECT_EQ(str(m->vertex_program->value_current[0]), module_mesh_render_billboards::builtin_vertex_program);
  EXPECT_EQ(str(m->fragment_program->value_current[0]), module_mesh_render_billboards::builtin_fragment_program);
  EXPECT_FLOAT_EQ(m->dot_size->value_current[0], 1.0f);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(m->base_color->value_current[i], 1.0f);
  EXPECT_EQ(names(d.out), (std::vector<std::string>{"render_out"}));
  // Here render_out has no value at all after creation, unlike the basic renderer, whose output
  // starts at 0.
  EXPECT_EQ(d.output_param<ZEL_PARAM_RENDER>("render_out")->value_current, nullptr);
  EXPECT_FALSE(m->program.linked);
  EXPECT_TRUE(m->loading_done);
}

TEST(mesh_render_library, mesh_checks)
{
  mesh_t no_data;
  delete no_data.data;
  // A new mesh comes with its data object, so the test deletes it and clears the pointer to get a
  // mesh without one.
  no_data.data = nullptr;
  // Has data and three vertices, so it gets past the data check and stops at the face check.
  auto no_faces = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
  struct check {
    const char* what;
    mesh_t* mesh;
    const char* message;
  };
  for (const check& c : {check{"unset", nullptr, "module||Can not render: mesh is not set"},
                         check{"no data", &no_data, "module||Can not render: Mesh data is not set"},
                         check{"no faces", no_faces.get(), "module||Can not render: Mesh has no faces"}}) {
    SCOPED_TRACE(c.what);
    basic_renderer r;
    // The unset row leaves mesh_in as creation made it.
    if (c.mesh) r.set_mesh(c.mesh);
    for (int step = 0; step < 2; step++) {
      // Set to 1 before each step, so the 0 expected below must come from the call under test. run
      // and output each have to refuse the mesh and reset the value on their own.
      r.m->render_out->set(1, 0);
      if (step == 0)
        r.m->run();
      else
        r.m->output(r.m->render_out);
      EXPECT_EQ(r.message(), c.message);
      EXPECT_EQ(r.render_out(), 0);
      // A name of 0 means no vertex buffer was made for the refused mesh.
      EXPECT_EQ(r.m->vertex_buffer, 0u);
    }
  }
}

TEST(mesh_render_library, a_mesh_whose_source_went_away_is_not_read)
{
  // The engine clears valid and keeps the pointer when the source goes: the pointer may be freed.
  basic_renderer r;
  auto mesh = square(0.5f);
  r.set_mesh(mesh.get());
  r.m->mesh_in->valid = false;
  // Frees the mesh while mesh_in still holds its address. From here on valid is the only sign that
  // the pointer must not be followed, and the message has to be the one for an unset mesh.
  mesh.reset();
  r.frame();
  EXPECT_EQ(r.message(), "module||Can not render: mesh is not set");
  EXPECT_EQ(r.render_out(), 0);
}
