// The modifiers as components of an engine built by command lines: a test mesh producer feeds
// every module of the library, a stand-in screen pulls them, and the producer is deleted while
// the modifiers stay. Afterwards no module may read the freed mesh (ASan), and every output
// keeps what it had.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/zel_engine.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "mesh_test_support.h"
#include "module/zel_module_list.h"

using namespace mesh_test;

namespace {

// "test;mesh": a mesh of 10 vertices with every array filled, a new timestamp each frame.
class test_mesh_source : public zel_module {
 public:
  // The module owns its mesh, so deleting the component frees it. A pointer that a modifier still
  // holds then leads to freed memory, which is the state the test needs.
  std::unique_ptr<mesh_t> mesh = fixture_mesh();
  zel_module_param_mesh* mesh_out = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;mesh";
    info->out_param_spec = "mesh_out:mesh";
    info->component_class = "mesh";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    // Set at once, as there is nothing to load. The parameter stored on the next line is what
    // run() writes to, so this has to come before the first run.
    loading_done = true;
    mesh_out = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh_out"));
  }
  void run() override
  {
    // The same pointer goes out in each run, so the stamp alone marks the mesh as new. The fixture
    // starts at 1000, which makes the first run send 1001.
    mesh->timestamp++;
    mesh_out->set(mesh.get(), 0);
  }
};

// Must equal the length of the meshes list in the test: one index picks the input m0 to m15, the
// modifier mod0 to mod15 and the entry in inputs.
const int mesh_inputs = 16;

// "outputs;screen": pulls the outputs connected to it and never reads what they point at.
class test_screen : public zel_module {
 public:
  // Kept in order of creation: 0 to 15 are the meshes, then v0 at 16, q0 at 17, a0 at 18 and t0 at
  // 19.
  std::vector<zel_module_param_abs*> inputs;
  void module_info(zel_module_info* info) override
  {
    std::string in_spec;
    // Builds "m0:mesh,m1:mesh," and so on up to "m15:mesh,". The comma left at the end joins the
    // four specs added next. Names and types have to agree with what declare_params creates.
    for (int i = 0; i < mesh_inputs; i++) in_spec += "m" + std::to_string(i) + ":mesh,";
    in_spec += "v0:float3,q0:quaternion,a0:float3_array,t0:quaternion_array";
    info->identifier = "outputs;screen";
    info->in_param_spec = in_spec.c_str();
    info->component_class = "screen";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    loading_done = true;
    for (int i = 0; i < mesh_inputs; i++) inputs.push_back(in.create(ZEL_PARAM_MESH, ("m" + std::to_string(i)).c_str()));
    inputs.push_back(in.create(ZEL_PARAM_FLOAT3, "v0"));
    inputs.push_back(in.create(ZEL_PARAM_QUATERNION, "q0"));
    inputs.push_back(in.create(ZEL_PARAM_FLOAT3_ARRAY, "a0"));
    inputs.push_back(in.create(ZEL_PARAM_QUATERNION_ARRAY, "t0"));
  }
  // Valid for i below mesh_inputs, since the later entries have other types and the cast is
  // unchecked. It hands back the pointer without reading the mesh, so it can be called when that
  // mesh is gone. Null means the input has no value.
  mesh_t* mesh(int i) const
  {
    auto* p = static_cast<zel_module_param_mesh*>(inputs[i]);
    return p->value_current ? p->value_current[0] : nullptr;
  }
};

zel_module* test_cm(uint64_t index, void*)
{
  // The indexes run from 0 to test_nm() - 1, so another test module needs a case here and a higher
  // count there.
  switch (index) {
    case 0: return new test_mesh_source();
    case 1: return new test_screen();
    default: return nullptr;
  }
}
void test_dm(zel_module* m, uint64_t) { delete m; }
uint64_t test_nm(zel_engine_environment*) { return 2; }

// A row holds a name and the create, destroy and count functions. The registry is given the number
// of rows as a plain 2, which has to follow this table.
const zel_module_library libraries[] = {
    {"mesh.modifiers", zel_module_mesh_modifiers_cm, zel_module_mesh_modifiers_dm, zel_module_mesh_modifiers_nm},
    {"test", test_cm, test_dm, test_nm},
};

}  // namespace

TEST(mesh_modifiers_engine, deleting_the_producer_leaves_every_output_as_it_was)
{
  // Declared before the engine and therefore destroyed after it, since the engine is given its
  // address.
  zel_module_list registry(libraries, 2);
  registry.init();
  zel_engine engine(&registry);
  engine.start();
  zel_command_queue in, out;
  // The position matters: entry i becomes component mod<i> and screen input m<i>. The param_set
  // lines below count on mesh_translate at 0, mesh_vertex_move at 11 and mesh_rain_down at 14, and
  // the last loop counts on the dummy being at the end.
  const std::vector<std::string> meshes = {
      "mesh;modifiers;transforms;mesh_translate",
      "mesh;modifiers;transforms;mesh_scale",
      "mesh;modifiers;transforms;mesh_translate_edge_wraparound",
      "mesh;modifiers;deformers;mesh_vortex",
      "mesh;modifiers;transforms;mesh_norm_scale",
      "mesh;modifiers;transforms;mesh_mirror",
      "mesh;modifiers;transforms;mesh_rotate_quat",
      "mesh;modifiers;transforms;mesh_rotate_quat_around_vertex",
      "mesh;modifiers;deformers;mesh_noise",
      "mesh;vertices;modifiers;mesh_vertex_distance_sort",
      "mesh;modifiers;helpers;mesh_compute_tangents_vertex_color_array",
      "mesh;modifiers;deformers;mesh_vertex_move",
      "mesh;modifiers;deformers;mesh_inflate",
      "mesh;modifiers;deformers;mesh_normal_randistort",
      "mesh;modifiers;deformers;mesh_rain_down",
      "dummies;mesh_dummy",
  };
  std::vector<std::string> lines = {"component_create test;mesh src 0 0"};
  // For i = 0 this gives "component_create mesh;modifiers;transforms;mesh_translate mod0 0 0",
  // then connects mod0 to src and screen0 m0 to mod0. In param_connect the receiving side comes
  // first.
  for (size_t i = 0; i < meshes.size(); i++) {
    const std::string name = "mod" + std::to_string(i);
    lines.push_back("component_create " + meshes[i] + " " + name + " 0 0");
    lines.push_back("param_connect " + name + " mesh_in src mesh_out");
    lines.push_back("param_connect screen0 m" + std::to_string(i) + " " + name + " mesh_out");
  }
  // These four reach the screen through its inputs that are not meshes: v0, q0, a0 and t0.
  // Connecting them makes the screen pull them too, so they also hold the producer's mesh when it
  // is deleted.
  lines.insert(lines.end(), {
                                "component_create mesh;modifiers;pickers;mesh_vertex_picker pick 0 0",
                                "param_connect pick mesh_in src mesh_out",
                                "param_connect screen0 v0 pick vertex",
                                "param_set pick id 3",
                                "component_create mesh;modifiers;pickers;mesh_attach_picker attach 0 0",
                                "param_connect attach mesh_in src mesh_out",
                                "param_connect screen0 q0 attach rotation",
                                "param_set attach id_b 4",
                                "component_create mesh;modifiers;converters;mesh_to_float3_arrays arrays 0 0",
                                "param_connect arrays mesh_in src mesh_out",
                                "param_connect screen0 a0 arrays vertices",
                                "component_create mesh;modifiers;helpers;mesh_compute_tangents tangents 0 0",
                                "param_connect tangents mesh_in src mesh_out",
                                "param_connect screen0 t0 tangents tangents",
                                "param_set mod0 translation 1,2,3",
                                "param_set mod11 falloff_range 2",
                                "param_set mod11 offset 0,1,0",
                                "param_set mod14 start 1",
                            });
  for (const std::string& l : lines) in.add_raw(zel_string(l.c_str()));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  engine.process_message_queue(&in, &out, false, true, 0.0f);
  for (int i = 0; i < 3; i++) engine.render();

  // No command above creates screen0, so the name has to exist once the engine has started. The
  // cast below relies on test_screen being the module registered as "outputs;screen".
  zel_comp* screen_comp = engine.get_component_by_name(zel_string("screen0"));
  ASSERT_NE(screen_comp, nullptr);
  test_screen* screen = static_cast<test_screen*>(screen_comp->module);
  // Pointers and stamps are both taken while the producer lives. A later change of pointer shows a
  // replaced mesh, a later change of stamp a mesh that was worked on again.
  std::vector<mesh_t*> before;
  std::vector<int64_t> stamps;
  for (int i = 0; i < mesh_inputs; i++) {
    before.push_back(screen->mesh(i));
    ASSERT_NE(before.back(), nullptr) << meshes[i];
    stamps.push_back(before.back()->timestamp);
  }
  EXPECT_EQ(before[0]->data->vertices.used, 10u);

  in.add_raw(zel_string("component_delete src"));
  engine.process_message_queue(&in, &out, false, true, 0.0f);
  // The modifiers are still connected to the screen and get pulled, now with no source. A module
  // that followed its old input pointer here would read freed memory.
  for (int i = 0; i < 3; i++) engine.render();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();

  // The dummy (last) hands on its input's pointer and keeps it; the others keep their own mesh,
  // unchanged since the producer went away.
  for (int i = 0; i < mesh_inputs; i++) {
    SCOPED_TRACE(meshes[i]);
    EXPECT_EQ(screen->mesh(i), before[i]);
    // The dummy's entry, index 15, is the producer's own mesh and is freed by now, so its pointer
    // may be compared but its timestamp must not be read.
    if (i < mesh_inputs - 1) {
      EXPECT_EQ(before[i]->timestamp, stamps[i]);
    }
  }
  engine.stop();
  engine.unload_state();
}
