// The library's entry functions, its 21 slots as each describes itself, and its place in the
// registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"

namespace {

// The length is passed along, so a zero byte inside the text would not cut the comparison short.
std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

// What one module must report about itself. The specs are comma-separated name:type pairs, and an
// enum type carries its choices after a question mark, as in "enum?no|yes".
struct slot_row {
  const char* identifier;
  const char* description;
  const char* in_spec;
  const char* out_spec;
};

const char* const mesh_out = "mesh_out:mesh";

// The row number is the index given to the create function, so the order of the rows is part of
// the test. A row too few would leave null pointers at the end, because the size is fixed. Slot 10
// lists two identifiers joined by "||", and slot 18 is the one that takes a segment_mesh and has
// an empty description.
const slot_row slots[21] = {
    {"mesh;modifiers;pickers;mesh_vertex_picker", "Picks out a vertex from a mesh", "mesh_in:mesh,id:float",
     "vertex:float3,normal:float3,color:float4,texcoords:float3,passthru:mesh"},
    {"mesh;modifiers;transforms;mesh_rotate_quat", "Rotates mesh by Quaternion",
     "mesh_in:mesh,quat_in:quaternion,invert_rotation:enum?no|yes", mesh_out},
    {"mesh;modifiers;deformers;mesh_vertex_move", "Moves a single vertex with falloff",
     "mesh_in:mesh,index:float,offset:float3,falloff_range:float", mesh_out},
    {"mesh;modifiers;transforms;mesh_translate", "Translates/moves mesh", "mesh_in:mesh,translation:float3", mesh_out},
    {"mesh;modifiers;converters;mesh_to_float3_arrays", "Pick out the vector data from a mesh", "mesh_in:mesh",
     "vertices:float3_array,vertex_normals:float3_array,face_normals:float3_array,face_centers:float3_array"},
    {"mesh;modifiers;helpers;mesh_compute_tangents", "Computes tangent space for the mesh", "mesh_in:mesh",
     "tangents:quaternion_array"},
    {"mesh;modifiers;deformers;mesh_inflate", "Inflates a mesh",
     "mesh_in:mesh,steps_per_second:float,step_size:float,gas_amount:float,gas_expansion_factor:float,"
     "grid_stiffness_factor:float,damping_factor:float,material_weight:float,lower_boundary:float",
     "mesh_out:mesh,volume_out:float"},
    {"mesh;modifiers;deformers;mesh_normal_randistort",
     "Distorts the normals & vertices\nMakes fore some interesting effects.",
     "mesh_in:mesh,distortion_factor:float3,distort_normals:enum?no|yes,distort_vertices:enum?no|yes,"
     "vertex_distortion_factor:float",
     mesh_out},
    {"mesh;modifiers;deformers;mesh_noise", "Trashes / applies noise to mesh", "mesh_in:mesh,noise_amount:float3",
     mesh_out},
    {"mesh;modifiers;transforms;mesh_rotate_quat_around_vertex", "Rotates mesh around vertex id by Quaternion",
     "mesh_in:mesh,quat_in:quaternion,vertex_rot_id:float,offset_pos:float3", mesh_out},
    {"mesh;dummies;mesh_dummy||dummies;mesh_dummy", "dummy for mesh (useful in macros)", "mesh_in:mesh", mesh_out},
    {"mesh;modifiers;transforms;mesh_scale", "Scales mesh", "mesh_in:mesh,scale:float3", mesh_out},
    {"mesh;modifiers;deformers;mesh_rain_down", "Slowly rains the mesh down on the floor",
     "mesh_in:mesh,start:float,floor_level:float,explosion_factor:float,landing_fluffiness:float", mesh_out},
    {"mesh;modifiers;pickers;mesh_attach_picker",
     "Builds a matrix/quaternion from 2 vertex id's\nand positions an object there.",
     "mesh_in:mesh,id_a:float,id_b:float", "position:float3,rotation:quaternion"},
    {"mesh;vertices;modifiers;mesh_vertex_distance_sort",
     "Sorts vertices by distance to a point\n - camera/eye for instance", "mesh_in:mesh,distance_to:float3",
     "mesh_out:mesh,original_ids:float_array"},
    {"mesh;modifiers;transforms;mesh_translate_edge_wraparound", "Translates/moves mesh",
     "mesh_in:mesh,translation:float3,edge_min:float3,edge_max:float3", mesh_out},
    {"mesh;modifiers;deformers;mesh_vortex", "Sucks the vertices into a point.", "mesh_in:mesh,amount:float3,area:float3",
     mesh_out},
    {"mesh;modifiers;transforms;mesh_norm_scale", "Scales mesh to within 0..1 size", "mesh_in:mesh", mesh_out},
    {"mesh;segmesh;segmesh_to_mesh", "", "seg_mesh_in:segment_mesh", mesh_out},
    {"mesh;modifiers;helpers;mesh_compute_tangents_vertex_color_array",
     "Computes tangent space for the mesh.\nStores in color array of the mesh.\nUseful for saving bandwidth\nsince "
     "they can be part of VBO\nwhen sending to shader.",
     "mesh_in:mesh", mesh_out},
    {"mesh;modifiers;transforms;mesh_mirror", "Mirrors mesh along one axis - x, y or z", "mesh_in:mesh,axis:enum?x|y|z",
     mesh_out},
};

TEST(mesh_modifiers_library, every_slot_describes_itself_byte_for_byte)
{
  // The count comes first, as it is the bound for the indexes used below: 0 to 20 are valid.
  EXPECT_EQ(zel_module_mesh_modifiers_nm(nullptr), 21u);
  for (uint64_t i = 0; i < 21; i++) {
    SCOPED_TRACE(i);
    zel_module* m = zel_module_mesh_modifiers_cm(i, nullptr);
    ASSERT_NE(m, nullptr);
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), slots[i].identifier);
    // The class is the same for all 21, including slot 18 with its segment mesh input, so the
    // table has no column for it.
    EXPECT_EQ(str(info.component_class), "mesh");
    EXPECT_EQ(str(info.description), slots[i].description);
    EXPECT_TRUE(m->can_run());
    {
      EXPECT_EQ(str(info.in_param_spec), slots[i].in_spec);
      EXPECT_EQ(str(info.out_param_spec), slots[i].out_spec);
      EXPECT_FALSE(info.tunnel);
      EXPECT_EQ(info.output, 0);
      // A new module already counts one update, before a parameter has been declared or set.
      EXPECT_EQ(m->param_updates, 1);
      // Nothing of these modules loads in the background.
      zel_module_param_list in, out;
      // The parameters are declared before init(), then on_delete() and the deletion follow
      // without a run(). A module must get through this short life with no mesh on its input. Both
      // lists end with the inner block, before the module is deleted.
      m->declare_params(in, out);
      EXPECT_TRUE(m->loading_done);
      m->init();
      m->on_delete();
    }
    // The delete function takes the slot as well as the pointer, so it has to be the index the
    // module was created with.
    zel_module_mesh_modifiers_dm(m, i);
  }
}

TEST(mesh_modifiers_library, nothing_past_the_last_slot_and_no_deletion_by_a_bad_index)
{
  // 21 is the first index past the end. The next line tries the largest 64-bit value, which would
  // pass a bounds check made on a signed number, where it reads as -1.
  EXPECT_EQ(zel_module_mesh_modifiers_cm(21, nullptr), nullptr);
  EXPECT_EQ(zel_module_mesh_modifiers_cm(~0ull, nullptr), nullptr);
  // The unique_ptr stays the owner throughout. If the call with index 21 deleted the module after
  // all, the read below would touch freed memory and the end of the test would delete it a second
  // time.
  std::unique_ptr<zel_module> survivor(zel_module_mesh_modifiers_cm(3, nullptr));
  zel_module_mesh_modifiers_dm(survivor.get(), 21);
  // The reverse case: the index is valid but there is no module, and the call has to return
  // without doing anything.
  zel_module_mesh_modifiers_dm(nullptr, 3);
  zel_module_info info;
  survivor->module_info(&info);  // still alive: ASan would see a use after free
  EXPECT_EQ(str(info.identifier), "mesh;modifiers;transforms;mesh_translate");
}

// The order of creation is checked apart from the specs because the two can differ. Slot 0 names
// passthru last in its spec but creates it first, and slot 12 has floor_level third in its spec
// but creates it last.
TEST(mesh_modifiers_library, inputs_in_the_declared_order)
{
  struct row {
    uint64_t slot;
    std::vector<std::string> in, out;
  };
  // A selection of slots in no special order, so a row names its slot instead of relying on its
  // position.
  const row rows[] = {
      {0, {"mesh_in", "id"}, {"passthru", "vertex", "normal", "color", "texcoords"}},
      {1, {"mesh_in", "quat_in", "invert_rotation"}, {"mesh_out"}},
      {9, {"mesh_in", "quat_in", "vertex_rot_id", "offset_pos"}, {"mesh_out"}},
      {13, {"mesh_in", "id_a", "id_b"}, {"position", "rotation"}},
      {14, {"mesh_in", "distance_to"}, {"mesh_out", "original_ids"}},
      {15, {"mesh_in", "translation", "edge_min", "edge_max"}, {"mesh_out"}},
      {4, {"mesh_in"}, {"vertices", "vertex_normals", "face_normals", "face_centers"}},
      {2, {"mesh_in", "index", "offset", "falloff_range"}, {"mesh_out"}},
      {6,
       {"mesh_in", "steps_per_second", "step_size", "gas_amount", "gas_expansion_factor", "grid_stiffness_factor",
        "damping_factor", "material_weight", "lower_boundary"},
       {"mesh_out", "volume_out"}},
      {7, {"mesh_in", "distortion_factor", "distort_normals", "distort_vertices", "vertex_distortion_factor"},
       {"mesh_out"}},
      {12, {"mesh_in", "start", "landing_fluffiness", "explosion_factor", "floor_level"}, {"mesh_out"}},
      {18, {"seg_mesh_in"}, {"mesh_out"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.slot);
    zel_module* m = zel_module_mesh_modifiers_cm(r.slot, nullptr);
    zel_module_param_list in, out;
    m->declare_params(in, out);
    // Fatal on purpose: with unequal sizes the loop that follows could index past the end of the
    // shorter list. The same holds for the outputs.
    ASSERT_EQ(in.params.size(), r.in.size());
    for (size_t i = 0; i < r.in.size(); i++) EXPECT_EQ(str(in.params[i]->name), r.in[i]);
    ASSERT_EQ(out.params.size(), r.out.size());
    for (size_t i = 0; i < r.out.size(); i++) EXPECT_EQ(str(out.params[i]->name), r.out[i]);
    // Here the lists outlive the module, as they end with the loop body. Destroying the parameters
    // must therefore not depend on the module still being there.
    zel_module_mesh_modifiers_dm(m, r.slot);
  }
}

TEST(mesh_modifiers_library, registry_offers_all_21_modules_and_prints_nothing)
{
  // The capture covers just the creation of the registry, the step in which the libraries are
  // registered. It ends before the first check, so that failure messages are not swallowed.
  testing::internal::CaptureStdout();
  zel_module_list_abs* list = zel_module_list_factory_create();
  const std::string printed = testing::internal::GetCapturedStdout();
  // find() is called on the concrete type, so the cast relies on the factory creating a
  // zel_module_list.
  zel_module_list* registry = static_cast<zel_module_list*>(list);
  for (const slot_row& s : slots) {
    std::string id = s.identifier;
    // Without "||" the result is npos, and substr(0, npos) is the whole identifier. For slot 10 it
    // is 23: the first 23 characters give "mesh;dummies;mesh_dummy", and the text from 25 on gives
    // "dummies;mesh_dummy". Both names must be found.
    const size_t alias = id.find("||");
    EXPECT_TRUE(registry->find(zel_string(id.substr(0, alias).c_str()))) << id;
    if (alias != std::string::npos) {
      EXPECT_TRUE(registry->find(zel_string(id.substr(alias + 2).c_str())));
    }
  }
  // Looks for the word "mesh" and not for empty output, because the registry holds other libraries
  // that may print something of their own.
  EXPECT_EQ(printed.find("mesh"), std::string::npos) << printed;
  zel_module_list_factory_destroy(list);
}

}  // namespace
