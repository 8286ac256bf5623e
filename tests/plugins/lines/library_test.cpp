// The library's table: four modules with their identifiers, parameter texts, inputs in order and
// defaults, and the entry functions' answers outside the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_lines_modules.h"

namespace {

// Drives the library through its entry functions: zel_module_lines_cm makes a module by index,
// declare_params fills its two lists, module_info reports its texts, and zel_module_lines_dm takes
// it back with the same index. The table below has one row per index, so its row order is the
// library's index order. The first test compares each module with its row, and the second reads
// default values right after declare_params, with no graph and no frame that could have changed
// them.
struct expected_module {
  const char* identifier;
  const char* in_spec;
  const char* out_spec;
  // Names in the order declare_params creates them, with the members of a complex listed one by
  // one. This order is not the text's: the first row's in_spec names friction before color0, while
  // the list has color0 right after pos.
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

const expected_module table[] = {
    {"renderers;ostrad;gravity_lines",
     "pos:float3,params:complex{friction:float,step_length:float,color0:float4?default_controller=controller_col,"
     "color1:float4?default_controller=controller_col}",
     "render_out:render",
     {"pos", "color0", "color1", "friction", "step_length"},
     {"render_out"}},
    {"renderers;ostrad;gravity_ribbon",
     "pos:float3,params:complex{ribbon_width:float,length:float,friction:float,step_length:float,color0:float4,"
     "color1:float4}",
     "render_out:render",
     {"pos", "color0", "color1", "friction", "step_length", "ribbon_width", "length"},
     {"render_out"}},
    {"renderers;particlesystems;render_particle_ribbon",
     "in_particlesystem:particlesystem,params:complex{ribbon_width:float,length:float,friction:float,step_length:"
     "float,color0:float4,color1:float4}",
     "render_out:render",
     {"in_particlesystem", "color0", "color1", "friction", "step_length", "ribbon_width", "length"},
     {"render_out"}},
    {"renderers;mesh;render_mesh_ribbon",
     "in_mesh:mesh,mesh_settings:complex{mesh_id_start:float,mesh_id_count:float,},params:complex{ribbon_width:"
     "float,length:float,friction:float,step_length:float,color0:float4,color1:float4,reset_pos:float,"
     "modelview_matrix:matrix,upvector:float3}",
     "render_out:render,mesh_out:mesh",
     {"mesh_id_start", "mesh_id_count", "in_mesh", "upvector", "color0", "color1", "modelview_matrix", "friction",
      "step_length", "ribbon_width", "length", "reset_pos"},
     {"render_out", "mesh_out"}},
};

std::vector<std::string> names(const zel_module_param_list& list)
{
  std::vector<std::string> out;
  // Entries up to used are read in creation order, so a comparison with the table fails on a
  // changed order as well as on a changed name.
  for (uint64_t i = 0; i < list.params.used; i++) out.push_back(list.params.elements[i]->name.zero_add());
  return out;
}

TEST(lines_library, offers_four_modules_with_their_texts)
{
  // Must stop the test on failure, because the loop relies on the count for its index into the
  // library and into the table.
  ASSERT_EQ(zel_module_lines_nm(nullptr), 4u);
  for (uint64_t i = 0; i < 4; i++) {
    zel_module* m = zel_module_lines_cm(i, nullptr);
    ASSERT_NE(m, nullptr);
    // Fresh lists for each module, so the names of one cannot pile up behind those of the one
    // before.
    zel_module_param_list in, out;
    m->declare_params(in, out);
    zel_module_info info;
    m->module_info(&info);
    EXPECT_TRUE(m->loading_done) << i;
    EXPECT_EQ(std::string(info.identifier.zero_add()), table[i].identifier);
    EXPECT_EQ(std::string(info.in_param_spec.zero_add()), table[i].in_spec);
    EXPECT_EQ(std::string(info.out_param_spec.zero_add()), table[i].out_spec);
    EXPECT_EQ(std::string(info.component_class.zero_add()), "render");
    EXPECT_EQ(info.description.size(), 0u);
    EXPECT_EQ(names(in), table[i].inputs) << i;
    EXPECT_EQ(names(out), table[i].outputs) << i;
    EXPECT_TRUE(m->init());
    m->on_delete();
    zel_module_lines_dm(m, i);
  }
  // Valid indices are 0 to 3, so 4 is the first one past the end and has to give null.
  EXPECT_EQ(zel_module_lines_cm(4, nullptr), nullptr);
  // Deleting a null module has to be harmless even with a valid index.
  zel_module_lines_dm(nullptr, 0);
}

TEST(lines_library, defaults)
{
  // Index 3 has to stay the mesh ribbon: the static_cast below checks nothing, so a reordered
  // library would have the test read one class as another.
  zel_module* m = zel_module_lines_cm(3, nullptr);
  zel_module_param_list in, out;
  m->declare_params(in, out);
  auto* mesh = static_cast<zel_module_render_gravity_ribbon_mesh*>(m);
  EXPECT_EQ(mesh->upvector->value_current[0], 1.0f);
  EXPECT_EQ(mesh->upvector->value_current[1], 0.0f);
  EXPECT_EQ(mesh->reset_pos->value_current[0], -1.0f);
  EXPECT_EQ(mesh->ribbon_width->value_current[0], 0.2f);
  EXPECT_EQ(mesh->color0->value_current[3], 0.3f);
  EXPECT_EQ(mesh->modelview_matrix->value_current, nullptr) << "declared without a value";
  // The two outputs start differently: mesh_out has no value until a mesh is published, while
  // render_out already has storage that can be read as 0.
  EXPECT_EQ(mesh->mesh_out->value_current, nullptr);
  EXPECT_EQ(mesh->render_out->value_current[0], 0);
  zel_module_lines_dm(m, 3);

  m = zel_module_lines_cm(0, nullptr);
  // A second pair of lists, since in and out live to the end of the test and still hold what the
  // deleted module declared.
  zel_module_param_list in0, out0;
  m->declare_params(in0, out0);
  auto* lines = static_cast<zel_module_render_gravity_lines*>(m);
  EXPECT_EQ(lines->lines.num_lines, 40);
  EXPECT_EQ(lines->step_length->value_current[0], 10.0f);
  // Only the presence of a value is checked: the lines module declares pos with one, unlike the
  // ribbon module below.
  ASSERT_NE(lines->pos->value_current, nullptr);
  zel_module_lines_dm(m, 0);

  m = zel_module_lines_cm(1, nullptr);
  zel_module_param_list in1, out1;
  m->declare_params(in1, out1);
  auto* ribbon = static_cast<zel_module_render_gravity_ribbon*>(m);
  EXPECT_EQ(ribbon->strip.num_lines, 1);
  EXPECT_EQ(ribbon->pos->value_current, nullptr) << "declared without a value";
  zel_module_lines_dm(m, 1);
}

}  // namespace
