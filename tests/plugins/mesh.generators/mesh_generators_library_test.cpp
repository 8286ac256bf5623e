// The mesh generator library: entry functions, the description and inputs of every built slot,
// registration, bounded meshes for awkward counts and the rebuild rules.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include "core/zel_module_engine_info.h"
#include "mesh_generators_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_mesh_basic_solids.h"

using namespace mesh_test;

namespace {

// What declare_params must leave behind for one input. The type is the engine's numeric parameter
// code; the table pairs it with the spec's type name, for instance 6 with float, 2 with float3, 7
// with float4, 13 with sequence and 9 with mesh.
struct input {
  const char* name;
  int type;
  // When filled, it holds as many numbers as values_of reads for the type: one for a float, three
  // for a float3, four for a float4.
  std::vector<float> value;  // empty: no default
  bool valid_without_number = false;  // a default that is not a number (a sequence)
  // Compared with the parameter's own flag. Slot 26 sets it for segment_mesh_in, so that component
  // does not run while the input is unconnected.
  bool required = false;
};

// One expected row per library index. Rows are filled by position and leave out trailing members
// that keep their defaults, so a new member belongs at the end; one put in the middle would shift
// the values of the existing rows.
struct slot_case {
  uint64_t index;
  const char* identifier;
  const char* description;
  const char* in_spec;
  const char* out_spec;
  std::vector<input> inputs;  // in creation order
  const char* output;
  // False for modules that finish loading later. The thorn in slot 25, for example, has
  // loading_done false after its declaration and true after its first run.
  bool loaded_by_declare = true;  // loading_done once declare_params has run
  int output_type = ZEL_PARAM_MESH;
  bool published_by_declare = false;  // segment mesh producers publish their grid at once
  // Read by the graph test alone. False accepts a pull that fails or leaves the output invalid
  // when nothing is connected, as for slots 11, 24, 26 and 27.
  bool publishes_without_inputs = true;
  // When this is null the module must have exactly one output, otherwise exactly two, with this
  // name on the second.
  const char* second_output = nullptr;  // a float output after the mesh
};

// Compared with the module's description character by character, so spelling and line breaks here
// must follow the module's text exactly.
const char* const octahedron_text =
    "A sphere based on an octahedron\nsubdivided [subdivision_level]\nnumber of times. You can set\n"
    "[max_normalization_leve] to stop\nnormalizing the vertices making\na more bulky surface.";
const char* const icosahedron_text =
    "A sphere based on an icosahedron\nsubdivided [subdivision_level]\nnumber of times. You can set\n"
    "[max_normalization_leve] to stop\nnormalizing the vertices making\na more bulky surface.";

const char* const random_vertices_text =
    "Generates [num_points] vertices\nconfined within the box\ndefined by [scaling]\ndelivered as a mesh.\nColors, "
    "faces etc. are not genarated.\nPrimarily for use with particle systems\nand point renderers and data source "
    "for\nthe b-spline generator.";

// Adjacent literals are joined without a separator, so a comma at a break has to stand inside one
// of the strings. The same holds for the other long specs and texts.
const char* const supershape_spec =
    "x:complex{x_num_segments:float?min=2,x_start:float?muin=-1.570794&muax=1.570794,x_stop:float?muin=-1.570794&"
    "muax=1.570794,y_start:float?muin=-1.570794&muax=1.570794,y_stop:float?muin=-1.570794&muax=1.570794,x_a:float,"
    "x_b:float,x_n1:float,x_n2:float,x_n3:float,x_m:float}";
// Expected for slot 9, whose identifier is mesh;solid;mesh_super_banana.
const char* const abstract_hand_spec =
    "num_sectors:float?min=2,num_stacks:float?min=2,shape:complex{x_shape:sequence,x_shape_multiplier:float,y_shape:"
    "sequence,y_shape_multiplier:float,z_shape:sequence,z_shape_multiplier:float},size:complex{size_shape_x:"
    "sequence,size_shape_x_multiplier:float,size_shape_y:sequence,size_shape_y_multiplier:float}";
const char* const torus_knot_spec =
    "num_sectors:float?min=2,num_stacks:float?min=2,p:float,q:float,phi_offset:float,size:complex{size_shape_x:"
    "sequence,size_shape_x_multiplier:float,size_shape_y:sequence,size_shape_y_multiplier:float}";

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its rows. Rows are not sorted by index: use the index member, never the position,
// to find a slot.
const std::vector<slot_case>& built_slots()
{
  // Inputs are listed in the order the module creates them, which can differ from the spec. Slot 3
  // has diameter before border_width in its spec but creates border_width first. Defaults are
  // compared as floats without a tolerance, so a literal such as -1.5707963705062866f must round
  // to the very float the module stores.
  static const std::vector<slot_case> cases = {
      {0, "mesh;vertices;needle", "", "num_points:float,size:float", "mesh:mesh",
       {{"num_points", 6, {5}}, {"size", 6, {1}}}, "mesh"},
      {2, "mesh;particles;mesh_rays", "A bunch of random triangles with edges alpha = 0",
       "num_rays:float,center_color:float4,options:complex{limit_ray_size:float}", "mesh:mesh",
       {{"num_rays", 6, {40}}, {"limit_ray_size", 6, {-1}}, {"center_color", 7, {0.5f, 0.5f, 0.5f, 1}}}, "mesh"},
      {3, "mesh;particles;mesh_disc", "A disc. simple as that.", "num_segments:float,diameter:float,border_width:float",
       "mesh:mesh", {{"num_segments", 6, {20}}, {"border_width", 6, {1}}, {"diameter", 6, {1}}}, "mesh"},
      {4, "mesh;solid;mesh_planes", "Multiple planes layered on top of each other",
       "num_planes:float,space_between:float,diameter:float,normals:float3", "mesh:mesh",
       {{"num_planes", 6, {20}}, {"space_between", 6, {0.05f}}, {"diameter", 6, {1}}, {"normals", 2, {0, 1, 0}}},
       "mesh"},
      {5, "mesh;solid;mesh_box", "", "", "mesh:mesh", {}, "mesh"},
      {6, "mesh;solid;mesh_sphere", "U/V Sphere generatr", "num_sectors:float?min=2,num_stacks:float?min=2",
       "mesh:mesh", {{"num_sectors", 6, {6}}, {"num_stacks", 6, {4}}}, "mesh"},
      {16, "mesh;solid;mesh_sphere_octahedron", octahedron_text,
       "subdivision_level:float?min=1&nc=1,max_normalization_level:float?nc=1", "mesh:mesh",
       {{"subdivision_level", 6, {1}}, {"max_normalization_level", 6, {0}}}, "mesh"},
      {17, "mesh;solid;mesh_sphere_icosahedron", icosahedron_text,
       "subdivision_level:float?min=1&nc=1,max_normalization_level:float?nc=1,initial_ico_scale:float?nc=1",
       "mesh:mesh",
       {{"subdivision_level", 6, {1}}, {"max_normalization_level", 6, {0}}, {"initial_ico_scale", 6, {1}}},
       "mesh"},
      {8, "mesh;generators;ribbon", "",
       "start_point:float3,end_point:float3,up_vector:float3,width:float,skew_amp:float,time_amp:float", "mesh:mesh",
       {{"start_point", 2, {}}, {"end_point", 2, {}}, {"up_vector", 2, {}}, {"width", 6, {0.1f}},
        {"skew_amp", 6, {1}}, {"time_amp", 6, {1}}},
       "mesh"},
      {12, "mesh;generators;ribbon_cloth", "",
       "start_point:float3,end_point:float3,up_vector:float3,width:float,skew_amp:float,time_amp:float,damping_Factor:"
       "float,step_size:float,stiffness:float,floor_y:float,reinit:enum?no|yes",
       "mesh:mesh",
       {{"start_point", 2, {}}, {"end_point", 2, {}}, {"damping_Factor", 6, {0.5f}}, {"step_size", 6, {1}},
        {"stiffness", 6, {0.8f}}, {"up_vector", 2, {}}, {"width", 6, {0.1f}}, {"skew_amp", 6, {1}},
        {"floor_y", 6, {0}}, {"time_amp", 6, {1}}, {"reinit", 0, {0}}},
       "mesh"},
      {13, "mesh;vertices;bspline_vertices", "", "source:mesh,density:float", "mesh:mesh",
       {{"source", 9, {}}, {"density", 6, {10}}}, "mesh"},
      {29, "mesh;vertices;ribbon_vertices", "Useful for feeding particle cloud.",
       "start_point:float3,end_point:float3,up_vector:float3,num_segments:float,particle_scale:float,width:float,"
       "skew_amp:float,time_amp:float",
       "mesh:mesh",
       {{"start_point", 2, {}}, {"end_point", 2, {}}, {"up_vector", 2, {}}, {"width", 6, {0.1f}},
        {"num_segments", 6, {20}}, {"particle_scale", 6, {1}}, {"skew_amp", 6, {1}}, {"time_amp", 6, {1}}},
       "mesh"},
      {18, "mesh;generators;ostrad;kaleido_mesh", "", "hemispheric:float", "mesh_out:mesh",
       {{"hemispheric", 6, {0}}}, "mesh_out"},
      {19, "mesh;particles;mesh_star", "", "paths:float_array", "mesh:mesh", {{"paths", 12, {}}}, "mesh"},
      {25, "mesh;ostrad;thorn", "", "", "mesh_result:mesh", {}, "mesh_result", false},
      {20, "mesh;solid;metaballs", "Generates a metaballs mesh", "grid_size:float?nc=1", "mesh:mesh",
       {{"grid_size", 6, {20}}}, "mesh"},
      {21, "mesh;generators;ocean", "",
       "time_speed:float,wave_speed:float,wind_speed_x:float,wind_speed_y:float,wind_speed:float,normals_only:enum?"
       "no|yes",
       "mesh:mesh",
       {{"time_speed", 6, {1}}, {"wave_speed", 6, {1}}, {"wind_speed", 6, {1}}, {"wind_speed_x", 6, {20}},
        {"wind_speed_y", 6, {30}}, {"normals_only", 0, {}}},
       "mesh", false},
      {22, "mesh;generators;ocean_tunnel", "", "time_speed:float", "mesh:mesh", {{"time_speed", 6, {0.2f}}}, "mesh",
       false},
      {1, "mesh;vertices;random_vertices", random_vertices_text, "rand_seed:float,num_points:float,scaling:float3?nc=1",
       "mesh:mesh", {{"rand_seed", 6, {}}, {"num_points", 6, {100}}, {"scaling", 2, {1, 1, 1}}}, "mesh"},
      {23, "mesh;ostrad;cloud_plane", "", "", "mesh_result:mesh", {}, "mesh_result", false},
      {24, "mesh;ostrad;planeworld", "", "bspline_vertices_mesh:mesh", "mesh_result:mesh",
       {{"bspline_vertices_mesh", 9, {}}}, "mesh_result", false, ZEL_PARAM_MESH, false, false},
      {26, "mesh;segmesh;segmesh_loft", "",
       "segment_mesh_in:segment_mesh,loft_x:sequence,loft_y:sequence,loft_z:sequence,segments:float?min=2,length:float",
       "segment_mesh_out:segment_mesh",
       {{"loft_x", 13, {}, true}, {"loft_y", 13, {}, true}, {"loft_z", 13, {}, true}, {"segments", 6, {40}},
        {"length", 6, {1}}, {"segment_mesh_in", 14, {}, false, true}},
       "segment_mesh_out", false, ZEL_PARAM_SEGMENT_MESH, true, false},
      {27, "mesh;segmesh;map_segmesh_bspline", "", "seg_mesh_in:segment_mesh,bspline_vertices_mesh:mesh,b_pos:float,length:float",
       "mesh_result:mesh",
       {{"seg_mesh_in", 14, {}}, {"bspline_vertices_mesh", 9, {}}, {"b_pos", 6, {1}}, {"length", 6, {0.1f}}},
       "mesh_result", false, ZEL_PARAM_MESH, false, false},
      {28, "mesh;segmesh;shape;segmesh_shape_basic", "", "shape_type:enum?sphere|rectangle,sides:float,size:float",
       "segment_mesh:segment_mesh", {{"shape_type", 0, {0}}, {"size", 6, {1}}, {"sides", 6, {16}}}, "segment_mesh",
       false, ZEL_PARAM_SEGMENT_MESH, true},
      {7, "mesh;solid;mesh_solid_supershape", "", supershape_spec, "mesh:mesh",
       {{"x_num_segments", 6, {40}}, {"x_start", 6, {-1.5707963705062866f}}, {"x_stop", 6, {1.5707963705062866f}},
        {"x_a", 6, {1}}, {"x_b", 6, {1}}, {"x_n1", 6, {1}}, {"x_n2", 6, {1}}, {"x_n3", 6, {1}}, {"x_m", 6, {1}},
        {"y_start", 6, {-3.1415927410125732f}}, {"y_stop", 6, {3.1415927410125732f}}},
       "mesh"},
      {9, "mesh;solid;mesh_super_banana", "", abstract_hand_spec, "mesh:mesh,last_vertex_index:float",
       {{"x_shape", 13, {}, true}, {"y_shape", 13, {}, true}, {"z_shape", 13, {}, true},
        {"x_shape_multiplier", 6, {1}}, {"y_shape_multiplier", 6, {1}}, {"z_shape_multiplier", 6, {1}},
        {"size_shape_x_multiplier", 6, {1}}, {"size_shape_y_multiplier", 6, {1}}, {"size_shape_x", 13, {}, true},
        {"size_shape_y", 13, {}, true}, {"num_sectors", 6, {6}}, {"num_stacks", 6, {4}}},
       "mesh", true, ZEL_PARAM_MESH, false, true, "last_vertex_index"},
      {10, "mesh;solid;mesh_torus_knot", "", torus_knot_spec, "mesh:mesh",
       {{"size_shape_x_multiplier", 6, {1}}, {"size_shape_y_multiplier", 6, {1}}, {"size_shape_x", 13, {}, true},
        {"size_shape_y", 13, {}, true}, {"num_sectors", 6, {6}}, {"num_stacks", 6, {4}}, {"p", 6, {4}},
        {"q", 6, {3}}, {"phi_offset", 6, {}}},
       "mesh"},
      {11, "mesh;vertices;lightning_vertices", "Generates a line with random offset\nvertices from one mesh to another.",
       "rand_seed:float,lifetime:float,length:float,mesh_a:mesh,num_points:float,scaling:float3?nc=1", "mesh:mesh",
       {{"rand_seed", 6, {0}}, {"length", 6, {1}}, {"lifetime", 6, {1}}, {"num_points", 6, {100}},
        {"scaling", 2, {1, 1, 1}}, {"mesh_a", 9, {}}},
       "mesh", true, ZEL_PARAM_MESH, false, false},
      {14, "mesh;solid;mesh_grid", "", "power_of_two_size:float", "mesh:mesh", {{"power_of_two_size", 6, {5}}},
       "mesh"},
      {15, "mesh;solid;plane_uv_distort", "",
       "x_res:float?min=2,y_res:float?min=2,distortion:complex{x_shape:sequence,x_shape_multiplier:float,z_shape:"
       "sequence,z_shape_multiplier:float}",
       "mesh:mesh",
       {{"x_res", 6, {50}}, {"y_res", 6, {50}}, {"x_shape", 13, {}, true}, {"z_shape", 13, {}, true},
        {"x_shape_multiplier", 6, {1}}, {"z_shape_multiplier", 6, {1}}},
       "mesh"},
  };
  return cases;
}

// Reads a parameter's numbers as floats, from the suggestion or the current value, so that one
// comparison serves the numeric types. Types without a case below give an empty vector.
std::vector<float> values_of(zel_module_param_abs* p, bool suggestion)
{
  std::vector<float> v;
  // Generic because each typed parameter class has its own element type; n is the number of
  // components to copy, such as 3 for a float3.
  auto take = [&](auto* typed, int n) {
    // With no current value the result stays empty, so a comparison with expected numbers fails
    // instead of reading through a null pointer.
    if (!typed->value_current) return;
    for (int i = 0; i < n; i++) v.push_back((float)(suggestion ? typed->value_suggestion[i] : typed->value_current[i]));
  };
  // The static_casts are not checked at run time: the type tag alone decides the class, so each
  // case must name the class that belongs to its constant.
  switch (p->type) {
    case ZEL_PARAM_INT: take(static_cast<zel_module_param_int*>(p), 1); break;
    case ZEL_PARAM_FLOAT: take(static_cast<zel_module_param_float*>(p), 1); break;
    case ZEL_PARAM_FLOAT3: take(static_cast<zel_module_param_float3*>(p), 3); break;
    case ZEL_PARAM_FLOAT4: take(static_cast<zel_module_param_float4*>(p), 4); break;
    default: break;
  }
  return v;
}

}  // namespace

// Checks the library's three entry points: the slot count, creation by index and destruction by
// index. The count must be 30 with or without an environment.
TEST(mesh_generators_library, entry_functions)
{
  EXPECT_EQ(zel_module_mesh_generators_nm(nullptr), 30u);
  zel_engine_environment environment;
  EXPECT_EQ(zel_module_mesh_generators_nm(&environment), 30u);
  for (uint64_t i = 0; i < 30; i++) {
    // The module is inspected as created, before declare_params, which is why loading_done must
    // still be false even for slots that are loaded by their declaration.
    zel_module* m = zel_module_mesh_generators_cm(i, nullptr);
    ASSERT_NE(m, nullptr) << i;
    EXPECT_EQ(m->param_updates, 1);
    EXPECT_FALSE(m->loading_done);
    EXPECT_FALSE(m->redeclare_in);
    EXPECT_FALSE(m->redeclare_out);
    EXPECT_EQ(m->engine_info, nullptr);
    // Index 30 is one past the last slot. Reading param_updates afterwards relies on the module
    // still being alive; the call with the matching index i is the one that ends its life.
    zel_module_mesh_generators_dm(m, 30);  // not an index of the library: the module stays
    EXPECT_EQ(m->param_updates, 1);
    zel_module_mesh_generators_dm(m, i);
  }
  // The first index out of range and the largest 64-bit value both have to give null.
  EXPECT_EQ(zel_module_mesh_generators_cm(30, nullptr), nullptr);
  EXPECT_EQ(zel_module_mesh_generators_cm(~0ull, nullptr), nullptr);
  // Nothing is asserted here: the call only has to return when given a null module.
  zel_module_mesh_generators_dm(nullptr, 5);
}

// Takes each module through its start-up in order: can_run, declare_params, module_info, then
// init. No module is run, so what is checked is the state that the declaration alone produces.
TEST(mesh_generators_library, built_slots_describe_themselves)
{
  for (const slot_case& c : built_slots()) {
    SCOPED_TRACE(c.identifier);
    // The false goes with the explicit declare_params call below. Tests that go straight to
    // running a module leave this argument out.
    std::unique_ptr<driven_module> m(generator(c.index, false));
    ASSERT_NE(m->module, nullptr);
    EXPECT_TRUE(m->module->can_run());
    m->module->declare_params(m->in, m->out);
    EXPECT_EQ(m->module->loading_done, c.loaded_by_declare);
    m->module->module_info(&m->info);
    EXPECT_EQ(str(m->info.identifier), c.identifier);
    EXPECT_EQ(str(m->info.description), c.description);
    EXPECT_EQ(str(m->info.in_param_spec), c.in_spec);
    EXPECT_EQ(str(m->info.out_param_spec), c.out_spec);
    EXPECT_EQ(str(m->info.component_class), "mesh");
    EXPECT_FALSE(m->info.tunnel);
    EXPECT_EQ(m->info.output, 0);
    // This has to stop the test on a mismatch, because the loop below indexes the actual
    // parameters by the expected count.
    ASSERT_EQ(m->in.params.size(), c.inputs.size());
    for (size_t i = 0; i < c.inputs.size(); i++) {
      zel_module_param_abs* p = m->in.params[i];
      EXPECT_EQ(str(p->name), c.inputs[i].name);
      EXPECT_EQ(p->type, c.inputs[i].type) << c.inputs[i].name;
      EXPECT_EQ(p->required, c.inputs[i].required) << c.inputs[i].name;
      EXPECT_FALSE(p->critical);
      // A default sequence is valid but has no numbers to compare, so the check ends here. This
      // must come before the test for an empty value, which would otherwise demand that the
      // parameter be invalid.
      if (c.inputs[i].valid_without_number) {
        EXPECT_TRUE(p->valid) << c.inputs[i].name;
        continue;
      }
      // No default means the parameter must be invalid, not zero. This also covers plain floats:
      // rand_seed has no default in slot 1, while in slot 11 it has the default 0 and must be
      // valid.
      if (c.inputs[i].value.empty()) {
        EXPECT_FALSE(p->valid) << c.inputs[i].name;
        continue;
      }
      EXPECT_TRUE(p->valid) << c.inputs[i].name;
      EXPECT_TRUE(p->locally_set);
      // The default has to be in both the current value and the suggestion, so both are read back
      // and compared exactly.
      EXPECT_EQ(values_of(p, false), c.inputs[i].value) << c.inputs[i].name;
      EXPECT_EQ(values_of(p, true), c.inputs[i].value) << c.inputs[i].name;
    }
    // Slot 9 is the row that names a second output, last_vertex_index. The size is asserted first
    // because params[1] and params[0] are read next.
    ASSERT_EQ(m->out.params.size(), c.second_output ? 2u : 1u);
    if (c.second_output) {
      EXPECT_EQ(str(m->out.params[1]->name), c.second_output);
      EXPECT_EQ(m->out.params[1]->type, ZEL_PARAM_FLOAT);
    }
    EXPECT_EQ(str(m->out.params[0]->name), c.output);
    EXPECT_EQ(m->out.params[0]->type, c.output_type);
    // Nothing but a segment mesh producer's grid is published before the first run.
    EXPECT_EQ(m->out.params[0]->valid, c.published_by_declare);
    // Called last and without an expectation of its own: init must cope with a module that has
    // been declared but never run.
    m->module->init();
  }
}

// The set drops duplicates, so a row copied without changing its index leaves 29 entries and fails
// here, even though the table still has 30 rows.
TEST(mesh_generators_library, every_slot_is_built)
{
  std::set<uint64_t> built;
  for (const slot_case& c : built_slots()) built.insert(c.index);
  EXPECT_EQ(built.size(), 30u);
}

// Looks up and loads each slot by its identifier instead of its index, so the names in the table
// must match those the registry knows. Each module goes back to the registry before the registry
// is destroyed.
TEST(mesh_generators_library, registered_through_the_real_table)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  ASSERT_NE(registry, nullptr);
  for (const slot_case& c : built_slots()) {
    ASSERT_TRUE(registry->find(zel_string(c.identifier))) << c.identifier;
    zel_module* m = registry->load_module_by_name(zel_string(c.identifier));
    ASSERT_NE(m, nullptr) << c.identifier;
    registry->unload_module(m);
  }
  zel_module_list_factory_destroy(registry);
}

// Both modules are alive at the same time, so different mesh pointers show that instances do not
// share one mesh. The counts are read after both have run, so the second build must not have
// disturbed the first.
TEST(mesh_generators_library, two_instances_own_their_meshes)
{
  std::unique_ptr<driven_module> a(generator(5)), b(generator(5));
  a->module->run();
  b->module->run();
  ASSERT_NE(published(*a), nullptr);
  EXPECT_NE(published(*a), published(*b));
  EXPECT_EQ(published(*a)->data->vertices.used, 24u);
  EXPECT_EQ(published(*b)->data->vertices.used, 24u);
}

// ---- awkward counts ----

namespace {

// One count input to disturb while the slot's other inputs keep their defaults.
struct count_case {
  uint64_t index;
  const char* input;
  uint64_t max_vertices;  // a bound that the count helper guarantees
};

}  // namespace

TEST(mesh_generators_library, awkward_counts_give_bounded_well_formed_meshes)
{
  // Bounds combine the largest clamped count with the defaults of the other inputs. A sphere has
  // sectors * (stacks - 1) + 2 vertices, so 4096 sectors with the default 4 stacks give 12290,
  // under the bound of 4096 * 4 + 2 = 16386. Where only the normalization level changes, the
  // subdivision stays at 1, and the icosahedron keeps to 12 vertices. Some bounds, such as 2049 *
  // 2049, lie above the 524288 vertices allowed in one mesh; there the module may refuse to
  // publish.
  const count_case cases[] = {
      {0, "num_points", 5},
      {2, "num_rays", 2 * 65536},
      {3, "num_segments", 4 * 65536},
      {4, "num_planes", 4 * 65536},
      {6, "num_sectors", 4096 * 4 + 2},
      {6, "num_stacks", 6 * 4096 + 2},
      {16, "subdivision_level", 3 * 8 * 65536},
      {16, "max_normalization_level", 24},
      {17, "subdivision_level", 10 * 65536 + 2},
      {17, "max_normalization_level", 12},
      {29, "num_segments", 65536},
      {7, "x_num_segments", 2049 * 2049},
      {9, "num_sectors", 4096 * 4},
      {9, "num_stacks", 6 * 4096},
      {10, "num_sectors", 4096 * 4},
      {10, "num_stacks", 6 * 4096},
      {14, "power_of_two_size", 2048 * 2048},
      {15, "x_res", 4096 * 50},
      {15, "y_res", 50 * 4096},
  };
  // Zero, negatives, fractions on either side of 1, not a number, and magnitudes far beyond any
  // integer type. Converting NaN or 1e30 to an integer is undefined in C++, so a count has to be
  // clamped before it is converted.
  const float values[] = {0.0f, -1.0f, 0.5f, 1.9f, NAN, 1e30f, -1e30f, 2.5f};
  for (const count_case& c : cases) {
    for (float v : values) {
      SCOPED_TRACE(std::string(c.input) + " = " + std::to_string(v) + " in slot " + std::to_string(c.index));
      // A new module for each value, so that a mesh or an error message from one value cannot pass
      // for the result of the next.
      std::unique_ptr<driven_module> m(generator(c.index));
      m->set_float(c.input, {v});
      m->module->run();
      m->module->run();  // a rebuild on top of the first build
      zel_mesh<float>* mesh = published(*m);
      if (!mesh) {
        // Nothing published: only a module whose clamped count is still beyond the state
        // limit on vertices may do so, and it says which limit.
        const std::string message(m->module->message.zero_add(), m->module->message.size());
        EXPECT_NE(message.find("beyond the limit mesh_vertices (524288)"), std::string::npos) << "nothing published";
        continue;
      }
      EXPECT_TRUE(well_formed(mesh));
      // A bound and not an exact count, since different awkward values may clamp to different
      // counts.
      EXPECT_LE(mesh->data->vertices.used, c.max_vertices);
    }
  }
}

// One sector and zero stacks are both raised to 2. That gives 2 * (2 - 1) + 2 = 4 vertices, and
// with a single ring there are only the two caps of 2 triangles each, hence 4 faces.
TEST(mesh_generators_library, the_sphere_builds_at_least_two_sectors_and_stacks)
{
  std::unique_ptr<driven_module> m(generator(6));
  m->set_float("num_sectors", {1});
  m->set_float("num_stacks", {0});
  m->module->run();
  zel_mesh<float>* mesh = published(*m);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data->vertices.used, 4u);  // one ring of 2, two poles
  EXPECT_EQ(mesh->data->faces.used, 4u);
  EXPECT_TRUE(well_formed(mesh));
}

// ---- rebuild rules ----

namespace {

// One run of a module, with an optional input change just before it.
struct step {
  const char* input;  // nullptr: no change before this run
  std::vector<float> value;
  // Whether this run must change the mesh's timestamp. In a case's first step the value is not
  // checked, because there is no earlier timestamp to compare with.
  bool new_timestamp;
};

// The steps run in order on a single module, so each one builds on the values and the mesh left by
// those before it.
struct rebuild_case {
  const char* label;
  uint64_t index;
  std::vector<step> steps;
};

}  // namespace

TEST(mesh_generators_library, rebuild_rules)
{
  // The rows record differing rules. The sphere compares whole counts: 6.7 still means 6 sectors
  // and leaves the mesh alone, while 7 rebuilds it. The octahedron likewise treats 2.2 and 2.7 as
  // the same level. The icosahedron rebuilds on any set input, even initial_ico_scale set to its
  // default of 1. A disc with 2.5 segments is rebuilt on every run, but with 20 it settles after
  // the first. A new ray colour leaves the timestamp as it was.
  const rebuild_case cases[] = {
      {"needle on a change", 0, {{nullptr, {}, true}, {nullptr, {}, false}, {"size", {2}, true}}},
      {"disc at 2.5 every run", 3, {{"num_segments", {2.5f}, true}, {nullptr, {}, true}, {nullptr, {}, true}}},
      {"disc at 20 once", 3, {{nullptr, {}, true}, {nullptr, {}, false}, {"diameter", {2}, true}}},
      {"planes once, then on a normal", 4, {{nullptr, {}, true}, {nullptr, {}, false}, {"normals", {1, 0, 0}, true}}},
      {"box only once", 5, {{nullptr, {}, true}, {nullptr, {}, false}, {nullptr, {}, false}}},
      {"rays colour only", 2, {{nullptr, {}, true}, {"center_color", {1, 0, 0, 1}, false}}},
      {"rays count", 2, {{nullptr, {}, true}, {"num_rays", {10}, true}, {nullptr, {}, false}}},
      {"sphere on counts only", 6, {{nullptr, {}, true}, {"num_sectors", {6.7f}, false}, {"num_sectors", {7}, true}}},
      {"octahedron ignores 2.2 to 2.7", 16,
       {{nullptr, {}, true}, {"subdivision_level", {2.2f}, true}, {"subdivision_level", {2.7f}, false},
        {"max_normalization_level", {2}, true}}},
      {"icosahedron on any change", 17,
       {{nullptr, {}, true}, {nullptr, {}, false}, {"subdivision_level", {1.5f}, true},
        {"initial_ico_scale", {1}, true}}},
      {"supershape on any change", 7,
       {{nullptr, {}, true}, {nullptr, {}, false}, {"x_m", {4}, true}, {nullptr, {}, false}}},
      {"abstract hand on any change", 9,
       {{nullptr, {}, true}, {nullptr, {}, false}, {"x_shape_multiplier", {2}, true}, {nullptr, {}, false}}},
      {"torus knot on any change", 10, {{nullptr, {}, true}, {nullptr, {}, false}, {"p", {2}, true}}},
      {"grid on any change", 14,
       {{nullptr, {}, true}, {nullptr, {}, false}, {"power_of_two_size", {3}, true}, {nullptr, {}, false}}},
      {"plane on any change", 15, {{nullptr, {}, true}, {nullptr, {}, false}, {"x_res", {3}, true}}},
  };
  for (const rebuild_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<driven_module> m(generator(c.index));
    // The output parameter stays the same object for the module's life here, so it is fetched once
    // and its valid flag is read after each run.
    auto* base = m->out.params[0];
    int64_t last = 0;
    bool have = false;
    for (size_t i = 0; i < c.steps.size(); i++) {
      const step& s = c.steps[i];
      if (s.input) {
        m->set_float(s.input, s.value);
        // The engine raises the input's own counter beside the module's.
        m->param(m->in, s.input)->updates++;
      }
      m->module->run();
      zel_mesh<float>* mesh = published(*m);
      ASSERT_NE(mesh, nullptr) << "run " << i;
      ASSERT_TRUE(base->valid);
      // Only a difference is tested, not its size, because a rebuild may raise the timestamp by
      // more than one; the kaleidoscope adds 96.
      if (have) {
        EXPECT_EQ(mesh->timestamp != last, s.new_timestamp) << "run " << i;
      }
      last = mesh->timestamp;
      have = true;
    }
  }
}

// Complements the colour row of rebuild_rules: the timestamp stays put there, yet the new colour
// must still arrive in the first vertex. The values 0, 0.25 and 1 are exact in binary, so they can
// be compared without a tolerance.
TEST(mesh_generators_library, rays_colour_change_reaches_colour_0)
{
  std::unique_ptr<driven_module> m(generator(2));
  m->module->run();
  m->set_float("center_color", {1, 0, 0.25f, 1});
  m->module->run();
  const zel_color<float> c = published(*m)->data->vertex_colors.elements[0];
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.g, 0.0f);
  EXPECT_EQ(c.b, 0.25f);
  EXPECT_EQ(c.a, 1.0f);
}

// Runs the generators as graph components. A sphere feeds a B-spline curve through a real
// connection, then one unconnected component per slot is pulled by itself.
TEST(mesh_generators_library, components_connect_through_the_graph)
{
  size_t count = 0;
  const zel_module_library* table = zel_builtin_module_libraries(&count);
  registry_graph graph(table, count);
  ASSERT_NE(graph.create("mesh;solid;mesh_sphere", "sphere"), nullptr);
  ASSERT_NE(graph.create("mesh;vertices;bspline_vertices", "curve"), nullptr);
  // Components are named c followed by the slot index, for example c13, which lets the loop
  // further down find each one again from its table row.
  for (const slot_case& c : built_slots())
    ASSERT_NE(graph.create(c.identifier, std::string("c") + std::to_string(c.index)), nullptr) << c.identifier;
  // connect takes the receiving component and its input first, then the source and its output; 0
  // means success.
  ASSERT_EQ(graph.connect("curve", "source", "sphere", "mesh"), 0);
  ASSERT_TRUE(graph.set("curve", "density", "2"));
  // A consumer's pull: prepare (the inputs pull their sources), then run with the output read.
  auto pull = [](zel_comp* c) { return c->prepare() && c->run(c->out_module_parameters->params[0]); };
  // Pulling the curve is enough to build the sphere, since prepare makes the inputs pull their
  // sources. The sphere is never run directly.
  ASSERT_TRUE(pull(graph.by_name["curve"]));
  auto* curve = static_cast<module_mesh_generator_base*>(graph.module("curve"));
  ASSERT_NE(curve->mesh, nullptr);
  // The default sphere has 6 sectors and 4 stacks: 6 * 3 + 2 = 20 vertices. They form 19 spans,
  // and at a density of 2 each span gives 2 points, 38 together.
  EXPECT_EQ(curve->mesh->data->vertices.used, 2u * 19);  // the default sphere has 20 vertices
  for (const slot_case& c : built_slots()) {
    zel_comp* comp = graph.by_name[std::string("c") + std::to_string(c.index)];
    // A required input left unconnected keeps its component from running. Publishing nothing on a
    // first pull: the B-spline vertices without a source, the metaballs while time stands still,
    // the oceans until their workers have a surface.
    EXPECT_TRUE(pull(comp) || !c.publishes_without_inputs) << c.identifier;
    // These four slots must still be pulled successfully above; they are excused only from having
    // a valid output after one pull.
    const bool first_pull_publishes = c.index != 13 && c.index != 20 && c.index != 21 && c.index != 22;
    // Reads as an implication: the check fails only when the output is invalid although the slot
    // should publish on its first pull and needs no inputs for it.
    EXPECT_TRUE(comp->out_module_parameters->params[0]->valid || !first_pull_publishes || !c.publishes_without_inputs)
        << c.identifier;
  }
}

// ---- the state's vertices ----

namespace {

// A large mesh to build, followed by one input change that must leave the same module with no
// vertices.
struct emptying_case {
  const char* label;
  uint64_t index;
  std::vector<std::pair<const char*, float>> build;  // a mesh of `vertices` vertices
  uint64_t vertices;
  std::pair<const char*, float> empty;  // then a count that leaves the mesh empty
};

}  // namespace

// A generator whose mesh becomes empty gives its vertices back to the state, so that a mesh
// refused while it held them is built after.
TEST(mesh_generators_library, a_generator_that_empties_its_mesh_gives_its_vertices_back)
{
  // 512 * 1024 is 524288, exactly the limit for one mesh. The supershape has (n + 1) squared
  // vertices for n segments: 723 gives 524176, the largest that fits, since 724 would give 525625.
  // Half a sector counts as none, so 0.5 empties the torus knot just as zero stacks do.
  const emptying_case cases[] = {
      {"torus knot without stacks", 10, {{"num_sectors", 512}, {"num_stacks", 1024}}, 524288, {"num_stacks", 0}},
      {"torus knot without sectors", 10, {{"num_sectors", 512}, {"num_stacks", 1024}}, 524288, {"num_sectors", 0.5f}},
      {"supershape of a negative count", 7, {{"x_num_segments", 723}}, 724 * 724, {"x_num_segments", -1}},
  };
  for (const emptying_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the modules so that it is destroyed after them, since they keep a pointer to
    // it and draw on its budget.
    zel_module_engine_info info;
    zel_state_budget* budget = info.budget();
    std::unique_ptr<driven_module> filler(generator(15)), shape(generator(c.index)), late(generator(15));
    // Sharing one engine_info puts the three modules on the same state budget. It is set before
    // the first run so that their vertices are counted from the start.
    for (driven_module* m : {filler.get(), shape.get(), late.get()}) m->module->engine_info = &info;
    // The filler plane has 1024 * 512 = 524288 vertices, half of the state's 1048576. With the
    // shape's mesh added the state is full, or nearly so.
    filler->set_float("x_res", {1024});
    filler->set_float("y_res", {512});
    filler->module->run();
    for (const auto& input : c.build) shape->set_float(input.first, {input.second});
    shape->module->run();
    ASSERT_EQ(published(*shape)->data->vertices.used, c.vertices);
    EXPECT_EQ(budget->used(zel_state_budget::vertices), 524288 + c.vertices);

    // 12 * 12 is 144 vertices. Beside the torus knot nothing is left; beside the supershape
    // 1048576 - 524288 - 524176 = 112 are left, still fewer than 144, so the plane is refused in
    // each case.
    late->set_float("x_res", {12});
    late->set_float("y_res", {12});
    late->module->run();
    EXPECT_EQ(published(*late), nullptr);
    // The message gives the total the state would reach, not the 144 asked for: 1048720 with the
    // torus knot. It is compared whole, so its wording and punctuation matter.
    EXPECT_EQ(str(late->module->message), "module||ERROR!! The state's vertices with this mesh asks for " +
                                              std::to_string(524288 + c.vertices + 144) +
                                              ", beyond the limit state_mesh_vertices (1048576)");

    // Taken while the shape is still full, to be compared once it has been emptied.
    const uint64_t memory = budget->used(zel_state_budget::memory);
    shape->set_float(c.empty.first, {c.empty.second});
    shape->module->run();
    // An emptied generator still publishes its mesh, now with zero vertices, rather than
    // withdrawing it.
    ASSERT_NE(published(*shape), nullptr);
    EXPECT_EQ(published(*shape)->data->vertices.used, 0u);
    // What remains is the filler's share; the refused plane must not have left its 144 vertices in
    // the count.
    EXPECT_EQ(budget->used(zel_state_budget::vertices), 524288u);
    EXPECT_EQ(budget->used(zel_state_budget::memory), memory) << "the emptied arrays keep their storage";

    // x_res is already 12. Setting it again marks a change, and the plane rebuilds on any change,
    // which makes it try again now that there is room.
    late->set_float("x_res", {12});
    late->module->run();
    ASSERT_NE(published(*late), nullptr);
    EXPECT_EQ(published(*late)->data->vertices.used, 144u);
    // The retried plane is counted exactly once: 524288 + 144 = 524432.
    EXPECT_EQ(budget->used(zel_state_budget::vertices), 524288u + 144);
  }
}
