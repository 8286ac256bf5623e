// The library's table: create and destroy by index, what each module says about itself, and the
// inputs and outputs each declares, in creation order (the order decides when a connected input
// arrives), with their first values.
#include <string>
#include <vector>

#include "module/zel_module_list.h"
#include "render_opengl_test.h"

// Holds every module of the library to a hand-written table of expectations and then to GL itself.
// The table gives one row per module index; each row is compared with what a freshly made module
// reports through its info and its parameter lists. The same rows supply the identifiers looked up
// in a registry built from two libraries. The last two tests drive modules through a pull, first
// to see whether the render value travels from input to output, then to see that the GL state and
// the cached copy of it still match.
ZEL_MODULE_LIBRARY_DECLARE(opengl);

namespace {

// One expected parameter. Numbers of all kinds share a vector of doubles, whose length must equal
// the component count of the type, so a FLOAT3 needs three entries and an INT one; check_params
// stops at a different length.
struct param_row {
  const char* name;
  int type;
  std::vector<double> first;  // the value after declaration; empty: none is given
};

// One expected module. The row carries its own index, so the tests do not depend on the order of
// the rows, while the order inside inputs and outputs is compared position by position.
struct module_row {
  uint64_t index;
  const char* identifier;
  const char* component_class;
  bool tunnel;
  // Compared with run_activate_offscreen of render_in, and only where the module has such an
  // input; for viewport_size and the cube map the value has no effect.
  bool render_in_activates;
  std::vector<param_row> inputs;
  std::vector<param_row> outputs;
};

// Marks a parameter without an expected value: check_params then skips both the valid flag and the
// value, and compares just name and type.
const std::vector<double> none;

// Builds the rows anew at each call and returns them by value. The names are string literals, so
// pointers taken from a row stay good after the vector is gone.
std::vector<module_row> table()
{
  const param_row render_in{"render_in", ZEL_PARAM_RENDER, none};
  // Two forms of render_in are needed because some modules declare it with a first value of 0 and
  // others are not held to any value. The position in the row matters too: the cameras declare it
  // last, light_directional and material_param first.
  const param_row render_in_zero{"render_in", ZEL_PARAM_RENDER, {0}};
  const param_row render_out{"render_out", ZEL_PARAM_RENDER, none};
  // The rows with this form are normalize, line_width, texture_bind and texture_coord_gen, the
  // same four modules whose render_out stays 0 in the chain test below.
  const param_row render_out_zero{"render_out", ZEL_PARAM_RENDER, {0}};
  // 0.01f is widened from float to double here and narrowed again in check_params, so the rounding
  // of the float literal is kept and the comparison is not upset by the decimal 0.01.
  const param_row fov{"fov", ZEL_PARAM_FLOAT, {90}}, near_clipping{"near_clipping", ZEL_PARAM_FLOAT, {0.01f}},
      far_clipping{"far_clipping", ZEL_PARAM_FLOAT, {2000}};
  const std::vector<double> white{1, 1, 1, 1}, origin{0, 0, 0}, up{0, 1, 0}, ones{1, 1, 1};
  return {
      {m_blend_mode, "renderers;opengl_modifiers;blend_mode", "render", true, true,
       {{"source_blend", ZEL_PARAM_INT, {4}}, {"dest_blend", ZEL_PARAM_INT, {5}},
        {"blend_color", ZEL_PARAM_FLOAT4, white}, render_in_zero},
       {render_out}},
      {m_orbit_camera, "renderers;opengl_modifiers;cameras;orbit_camera", "render", true, true,
       {{"rotation", ZEL_PARAM_FLOAT3, {0, 0, 1}}, {"distance", ZEL_PARAM_FLOAT, {2}},
        {"destination", ZEL_PARAM_FLOAT3, origin}, {"upvector", ZEL_PARAM_FLOAT3, up}, fov, near_clipping,
        far_clipping, {"perspective_correct", ZEL_PARAM_INT, {0}}, render_in},
       {render_out}},
      {m_target_camera, "renderers;opengl_modifiers;cameras;target_camera", "render", true, true,
       {{"position", ZEL_PARAM_FLOAT3, {0, 0, 1}}, {"destination", ZEL_PARAM_FLOAT3, origin},
        {"upvector", ZEL_PARAM_FLOAT3, up}, fov, near_clipping, far_clipping,
        {"perspective_correct", ZEL_PARAM_INT, {0}}, render_in},
       {render_out}},
      {m_freelook_camera, "renderers;opengl_modifiers;cameras;freelook_camera", "render", true, true,
       {{"position", ZEL_PARAM_FLOAT3, {0, 0, 1}}, {"rotation", ZEL_PARAM_FLOAT3, {0, -1, 0}},
        {"upvector", ZEL_PARAM_FLOAT3, up}, fov, near_clipping, far_clipping, render_in},
       {render_out}},
      {m_translate, "renderers;opengl_modifiers;gl_translate", "render", true, true,
       {{"translation", ZEL_PARAM_FLOAT3, origin}, render_in}, {render_out}},
      {m_depth_buffer, "renderers;opengl_modifiers;depth_buffer", "render", true, true,
       {{"depth_test", ZEL_PARAM_INT, {0}}, {"depth_mask", ZEL_PARAM_INT, {0}}, render_in}, {render_out}},
      {m_rotate, "renderers;opengl_modifiers;gl_rotate", "render", true, true,
       {{"axis", ZEL_PARAM_FLOAT3, {0, 0, 1}}, {"angle", ZEL_PARAM_FLOAT, {0}}, render_in}, {render_out}},
      {m_light_directional, "renderers;opengl_modifiers;light_directional", "render", true, true,
       {render_in, {"light_id", ZEL_PARAM_INT, {0}}, {"enabled", ZEL_PARAM_INT, {0}},
        {"position", ZEL_PARAM_FLOAT3, {0, 0, 1}}, {"ambient_color", ZEL_PARAM_FLOAT4, {0, 0, 0, 1}},
        {"diffuse_color", ZEL_PARAM_FLOAT4, white}, {"specular_color", ZEL_PARAM_FLOAT4, white}},
       {render_out}},
      {m_rendering_mode, "renderers;opengl_modifiers;rendering_mode", "render", true, true,
       {render_in, {"front_facing", ZEL_PARAM_INT, {2}}, {"back_facing", ZEL_PARAM_INT, {2}},
        {"smooth_edges", ZEL_PARAM_INT, {0}}},
       {render_out}},
      {m_material_param, "renderers;opengl_modifiers;material_param", "render", true, true,
       {render_in, {"faces_affected", ZEL_PARAM_INT, {2}},
        {"ambient_reflectance", ZEL_PARAM_FLOAT4, {0.2f, 0.2f, 0.2f, 1}},
        {"diffuse_reflectance", ZEL_PARAM_FLOAT4, {0.8f, 0.8f, 0.8f, 1}},
        {"specular_reflectance", ZEL_PARAM_FLOAT4, {0, 0, 0, 1}},
        {"emission_intensity", ZEL_PARAM_FLOAT4, {0, 0, 0, 1}}, {"specular_exponent", ZEL_PARAM_FLOAT, {0}}},
       {render_out}},
      {m_scale, "renderers;opengl_modifiers;gl_scale", "render", true, true,
       {{"scale", ZEL_PARAM_FLOAT3, ones}, {"matrix", ZEL_PARAM_INT, {0}}, render_in}, {render_out}},
      {m_matrix_multiply, "renderers;opengl_modifiers;gl_matrix_multiply", "render", true, true,
       {{"matrix_in", ZEL_PARAM_MATRIX, none}, {"matrix_target", ZEL_PARAM_INT, {0}}, render_in}, {render_out}},
      {m_color, "renderers;opengl_modifiers;gl_color", "render", true, true,
       {{"color", ZEL_PARAM_FLOAT4, white}, render_in}, {render_out}},
      {m_ortho_2d, "renderers;opengl_modifiers;gl_ortho2d", "render", true, true,
       {{"scale", ZEL_PARAM_FLOAT3, ones}, render_in}, {render_out}},
      {m_fog, "renderers;opengl_modifiers;gl_fog", "render", true, true,
       {{"status", ZEL_PARAM_INT, {0}}, {"fog_color", ZEL_PARAM_FLOAT4, {0, 0, 0, 0}},
        {"fog_start", ZEL_PARAM_FLOAT, {1}}, {"fog_end", ZEL_PARAM_FLOAT, {5}}, render_in},
       {render_out}},
      {m_backface_culling, "renderers;opengl_modifiers;backface_culling", "render", true, true,
       {{"status", ZEL_PARAM_INT, {0}}, render_in}, {render_out}},
      {m_rotate_quat, "renderers;opengl_modifiers;gl_rotate_quat", "render", true, true,
       {{"rotation", ZEL_PARAM_QUATERNION, {0, 0, 0, 1}}, {"matrix_target", ZEL_PARAM_INT, {0}},
        {"invert_rotation", ZEL_PARAM_INT, {0}}, render_in},
       {render_out}},
      {m_normalize, "renderers;opengl_modifiers;auto_normalize", "render", true, true, {render_in_zero},
       {render_out_zero}},
      {m_matrix_get, "renderers;opengl_modifiers;gl_matrix_get", "render", false, false,
       {{"matrix_target", ZEL_PARAM_INT, {0}}, render_in_zero},
       {{"matrix_out", ZEL_PARAM_MATRIX, none}, {"render_out", ZEL_PARAM_RENDER, {1}}}},
      {m_line_width, "renderers;opengl_modifiers;gl_line_width", "render", true, true,
       {render_in_zero, {"width", ZEL_PARAM_FLOAT, {1}}}, {render_out_zero}},
      {m_depth_buffer_clear, "renderers;opengl_modifiers;depth_buffer_clear", "render", true, true, {render_in},
       {render_out}},
      {m_depth_func, "renderers;opengl_modifiers;depth_function", "render", true, true,
       {{"depth_func", ZEL_PARAM_INT, {1}}, render_in}, {render_out}},
      {m_texture_bind, "texture;opengl;texture_bind", "texture", true, true,
       {render_in_zero, {"tex_in", ZEL_PARAM_TEXTURE, none}}, {render_out_zero}},
      {m_viewport_size, "system;viewport_size", "render", true, false, {},
       {{"vx", ZEL_PARAM_FLOAT, {0}}, {"vy", ZEL_PARAM_FLOAT, {0}}}},
      {m_buffer_clear, "renderers;opengl_modifiers;buffer_clear", "render", true, true,
       {render_in, {"color_buffer", ZEL_PARAM_INT, {0}}, {"clear_color", ZEL_PARAM_FLOAT4, {0, 0, 0, 0}},
        {"depth_buffer", ZEL_PARAM_INT, {0}}},
       {render_out}},
      {m_build_cubemap, "texture;opengl;6bitm2cubemap", "texture", false, false,
       {{"positive_x", ZEL_PARAM_BITMAP, none}, {"negative_x", ZEL_PARAM_BITMAP, none},
        {"positive_y", ZEL_PARAM_BITMAP, none}, {"negative_y", ZEL_PARAM_BITMAP, none},
        {"positive_z", ZEL_PARAM_BITMAP, none}, {"negative_z", ZEL_PARAM_BITMAP, none}},
       {{"texture_out", ZEL_PARAM_TEXTURE, none}}},
      {m_texture_coord_gen, "texture;opengl;texture_coord_gen", "texture", true, true,
       {render_in_zero, {"gen_s", ZEL_PARAM_INT, {0}}, {"gen_t", ZEL_PARAM_INT, {0}},
        {"gen_r", ZEL_PARAM_INT, {0}}, {"parameter", ZEL_PARAM_FLOAT4, {0, 1, 0, 0}}},
       {render_out_zero}},
      {m_camera_orientation, "renderers;opengl_modifiers;gl_get_camera_orientation", "render", false, false,
       {render_in_zero}, {{"direction_out", ZEL_PARAM_FLOAT3, none}, {"render_out", ZEL_PARAM_RENDER, {1}}}},
      {m_frustum, "renderers;opengl_modifiers;gl_frustum", "render", true, true,
       {{"left", ZEL_PARAM_FLOAT, {-0.5f}}, {"right", ZEL_PARAM_FLOAT, {0.5f}},
        {"bottom", ZEL_PARAM_FLOAT, {-0.5f}}, {"top", ZEL_PARAM_FLOAT, {0.5f}},
        {"near", ZEL_PARAM_FLOAT, {0.01f}}, {"far", ZEL_PARAM_FLOAT, {2000}}, render_in},
       {render_out}},
  };
}

// The first values of a parameter as floats (null when it has none).
std::vector<double> values_of(zel_module_param_abs* p)
{
  std::vector<double> v;
  // Generic over the parameter class, since value_current has a different element type in each. A
  // null value_current adds nothing, so the caller sees a vector of length 0 and fails its size
  // check instead of reading through the null.
  auto take = [&](auto* typed, int n) {
    if (!typed->value_current) return;
    for (int i = 0; i < n; i++) v.push_back(typed->value_current[i]);
  };
  // The type tag decides the cast, so the count passed on must fit the class: three numbers for
  // FLOAT3, four for FLOAT4 and QUATERNION.
  switch (p->type) {
    case ZEL_PARAM_INT: take(static_cast<zel_module_param_int*>(p), 1); break;
    case ZEL_PARAM_RENDER: take(static_cast<zel_module_param_render*>(p), 1); break;
    case ZEL_PARAM_FLOAT: take(static_cast<zel_module_param_float*>(p), 1); break;
    case ZEL_PARAM_FLOAT3: take(static_cast<zel_module_param_float3*>(p), 3); break;
    case ZEL_PARAM_FLOAT4: take(static_cast<zel_module_param_float4*>(p), 4); break;
    case ZEL_PARAM_QUATERNION: take(static_cast<zel_module_param_quaternion*>(p), 4); break;
    // Matrices, bitmaps and textures end here with an empty result. Their rows in the table use
    // none, so check_params skips them before it asks for values.
    default: break;
  }
  return v;
}

// Compares a declared list with its expected rows in order. The ASSERT lines leave only this
// function, so the caller still goes on to check the outputs after a failure in the inputs.
void check_params(const zel_module_param_list& list, const std::vector<param_row>& rows, const char* which)
{
  // Must come before the loop, which indexes the declared list by the row number and would run
  // past its end if the module declared fewer parameters than the table.
  ASSERT_EQ(list.params.size(), rows.size()) << which;
  for (size_t i = 0; i < rows.size(); i++) {
    zel_module_param_abs* p = list.params.elements[i];
    SCOPED_TRACE(std::string(which) + " " + rows[i].name);
    EXPECT_STREQ(p->name.zero_add(), rows[i].name);
    EXPECT_EQ(p->type, rows[i].type);
    if (rows[i].first.empty()) continue;
    EXPECT_TRUE(p->valid);
    std::vector<double> v = values_of(p);
    // The loop below indexes both vectors with one counter, so different lengths have to stop
    // here. A parameter of another type than expected can get this far, because the type check
    // above does not end the function.
    ASSERT_EQ(v.size(), rows[i].first.size());
    // The comparison is made in float, the precision of the stored values, and allows the few
    // units in the last place that EXPECT_FLOAT_EQ permits.
    for (size_t k = 0; k < v.size(); k++) EXPECT_FLOAT_EQ((float)v[k], (float)rows[i].first[k]) << k;
  }
}

}  // namespace

TEST_F(render_opengl_test, library_counts_creates_and_destroys_by_index)
{
  EXPECT_EQ(zel_module_render_opengl_nm(nullptr), 29u);
  // Valid indices run from 0 to 28, so 29 is the first one past the table and 1u << 20 lies far
  // beyond it; both must give null.
  EXPECT_EQ(zel_module_render_opengl_cm(29, nullptr), nullptr);
  EXPECT_EQ(zel_module_render_opengl_cm(1u << 20, nullptr), nullptr);
  zel_module* m = zel_module_render_opengl_cm(3, nullptr);
  ASSERT_NE(m, nullptr);
  // The module has to survive this call, because it is destroyed with its proper index two lines
  // further down.
  zel_module_render_opengl_dm(m, 29);  // an index past the table destroys nothing
  // A null module with a valid index must be accepted as well.
  zel_module_render_opengl_dm(nullptr, 3);
  zel_module_render_opengl_dm(m, 3);
  for (uint64_t i = 0; i < m_count; i++) {
    zel_module* fresh = zel_module_render_opengl_cm(i, nullptr);
    ASSERT_NE(fresh, nullptr) << i;
    // This is the state straight after creation, before the fixture's make() has set anything up:
    // one parameter update counted, loading not done and no engine info. The next test finds
    // loading_done true for all but the cube map once set up.
    EXPECT_EQ(fresh->param_updates, 1) << i;
    EXPECT_FALSE(fresh->loading_done) << i;
    EXPECT_EQ(fresh->engine_info, nullptr) << i;
    zel_module_render_opengl_dm(fresh, i);
  }
}

TEST_F(render_opengl_test, every_module_describes_itself_and_declares_its_parameters_in_order)
{
  const std::vector<module_row> rows = table();
  // Catches a module added to the library without a row here. It has to hold first, since the loop
  // visits rows and would pass over an index that has none.
  ASSERT_EQ(rows.size(), (size_t)m_count);
  for (const module_row& row : rows) {
    SCOPED_TRACE(row.identifier);
    auto d = make(row.index);
    ASSERT_NE(d->module, nullptr);
    EXPECT_STREQ(d->info.identifier.zero_add(), row.identifier);
    EXPECT_STREQ(d->info.component_class.zero_add(), row.component_class);
    EXPECT_EQ(d->info.tunnel, row.tunnel);
    EXPECT_EQ(d->info.output, 0);
    // Every module but the cube map is ready once it is set up.
    EXPECT_EQ(d->module->loading_done, row.index != m_build_cubemap);
    // Looked up by name, because its position differs between modules, and tested for null,
    // because viewport_size and the cube map have no such input.
    zel_module_param_abs* render_in = d->in_param("render_in");
    if (render_in) {
      EXPECT_EQ(render_in->run_activate_offscreen, row.render_in_activates);
      // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
      // spec has to open with render_in even where the input is declared later, as in blend_mode,
      // which declares it fourth.
      EXPECT_EQ(std::string(d->info.in_param_spec.zero_add()).rfind("render_in:render", 0), 0u);
    }
    check_params(d->in, row.inputs, "input");
    check_params(d->out, row.outputs, "output");
  }
}

// The table lists matrix_out without a value, so its start value is checked here.
TEST_F(render_opengl_test, matrix_get_starts_with_the_identity)
{
  auto d = make(m_matrix_get);
  zel_module_param_matrix* out = d->out_as<ZEL_PARAM_MATRIX>("matrix_out");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->valid);
  matrix16 m;
  std::copy(out->value_current[0].m, out->value_current[0].m + 16, m.begin());
  // Tolerance 0 asks for the exact identity: 1 at places 0, 5, 10 and 15 and 0 elsewhere.
  EXPECT_TRUE(matrices_near(m, identity16(), 0));
}

TEST_F(render_opengl_test, registry_files_every_module_of_both_libraries)
{
  // Each entry gives a library's name and its create, destroy and count functions; the registry
  // reaches the modules through these alone.
  const zel_module_library libraries[] = {
      {"opengl", zel_module_opengl_cm, zel_module_opengl_dm, zel_module_opengl_nm},
      {"render.opengl", zel_module_render_opengl_cm, zel_module_render_opengl_dm, zel_module_render_opengl_nm},
  };
  zel_module_list registry(libraries, 2);
  registry.init();
  // The 29 modules of render.opengl and one more, outputs;screen, from the opengl library.
  EXPECT_EQ(registry.infos_by_key.size(), 30u);
  std::vector<std::string> identifiers = {"outputs;screen"};
  for (const module_row& row : table()) identifiers.push_back(row.identifier);
  for (const std::string& id : identifiers) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(registry.find(zel_string(id.c_str())));
    // Each module is loaded by its full identifier and unloaded again before the next, so none is
    // still loaded when the registry is destroyed.
    zel_module* m = registry.load_module_by_name(zel_string(id.c_str()));
    ASSERT_NE(m, nullptr);
    registry.unload_module(m);
  }
  registry.destroy();
}

TEST_F(render_opengl_test, chain_modules_pass_the_render_value_on)
{
  // render_out takes render_in's value at each pull, except in the modules whose render_out
  // stays 0.
  struct row {
    uint64_t index;
    bool passes;
  };
  // A selection of the modules, not the whole library. Those marked false are the ones declared
  // with render_out_zero in the table.
  const row rows[] = {{m_blend_mode, true},      {m_orbit_camera, true},     {m_depth_buffer, true},
                      {m_light_directional, true}, {m_material_param, true}, {m_color, true},
                      {m_fog, true},             {m_depth_buffer_clear, true}, {m_buffer_clear, true},
                      {m_frustum, true},         {m_rotate_quat, true},      {m_normalize, false},
                      {m_line_width, false},     {m_texture_bind, false},    {m_texture_coord_gen, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.index);
    auto d = make(r.index);
    // 7 differs from the first values 0 and 1 found in the table, so a 7 at the output can only
    // have come from this input.
    d->set("render_in", {7});
    d->pull();
    zel_module_param_render* out = d->out_as<ZEL_PARAM_RENDER>("render_out");
    // The output must be valid even in the modules that do not pass the value on; there it holds a
    // valid 0.
    ASSERT_TRUE(out->valid);
    EXPECT_EQ(out->value_current[0], r.passes ? 7 : 0);
    EXPECT_TRUE(mirror_holds());
  }
}

TEST_F(render_opengl_test, gl_and_cache_agree_inside_and_after_every_module)
{
  // With their first values, from the frame's start state: whatever a module changes, it
  // changes in GL and in the cache alike, and the three matrices never drift apart.
  for (uint64_t index = 0; index < m_count; index++) {
    SCOPED_TRACE(index);
    // Puts GL and the cache back to the start state for each index, so that a module is not judged
    // on what the one before it left behind.
    frame_start();
    auto d = make(index);
    // The callback runs while the module's state is in force, and the check after run() covers the
    // state it leaves. A change made in GL but not in the cache, and undone at the end, would show
    // only in the inner check.
    d->pull([&] { EXPECT_TRUE(mirror_holds()); });
    d->module->run();
    EXPECT_TRUE(mirror_holds());
  }
}
