// The render.basic library without GL: entry functions, descriptions, parameters in their
// declaration order with their defaults, loading flags, registration, and the x positions that
// the line strips keep per sample count.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "basic_test_support.h"
#include "zel_render_basic_lines.h"

using namespace basic_test;

// Modules are made and released by index, and the same index has to be given to both calls, since
// the release function uses it to decide what it is handling.
TEST(render_basic_library, entry_functions)
{
  EXPECT_EQ(zel_module_render_basic_nm(nullptr), 5u);
  for (uint64_t i = 0; i < 5; i++) {
    zel_module* m = zel_module_render_basic_cm(i, nullptr);
    ASSERT_NE(m, nullptr) << i;
    EXPECT_FALSE(m->loading_done);
    EXPECT_EQ(m->param_updates, 1);
    // Releasing with an unknown index must not free the module. If it did, the next line would
    // free it a second time.
    zel_module_render_basic_dm(m, 7);  // an index the library does not have: left alone
    zel_module_render_basic_dm(m, i);
  }
  // 5 is the first index past the end and ~0 the largest a uint64_t can hold; both give null and
  // no module.
  EXPECT_EQ(zel_module_render_basic_cm(5, nullptr), nullptr);
  EXPECT_EQ(zel_module_render_basic_cm(~0ull, nullptr), nullptr);
  zel_module_render_basic_dm(nullptr, 0);
}

struct description_case {
  uint64_t index;
  const char* identifier;
  bool has_description;
  // False only for the colour line, whose flag waits until it has drawn data; the other four are
  // ready once their parameters are declared.
  bool loaded_after_declare;
};

// An identifier may hold two names joined by "||", and the registry test below finds the module
// under either one. The output is checked as well: a single render_out, at 0 before anything is
// drawn.
TEST(render_basic_library, descriptions)
{
  const description_case cases[] = {
      {0, "renderers;basic;textured_rectangle||renderers;examples;simple_with_texture", true, true},
      {1, "renderers;basic;colored_rectangle||renderers;examples;simple", true, true},
      {2, "renderers;basic;render_line", true, true},
      {3, "renderers;oscilloscopes;simple_oscilloscope", false, true},
      {4, "renderers;oscilloscopes;simple_colorline", false, false},
  };
  for (const description_case& c : cases) {
    std::unique_ptr<driven_module> m(render_basic(c.index));
    EXPECT_EQ(str(m->info.identifier), c.identifier);
    EXPECT_EQ(m->info.description.size() > 0, c.has_description) << c.identifier;
    EXPECT_EQ(str(m->info.out_param_spec), "render_out:render");
    EXPECT_EQ(str(m->info.component_class), "render");
    EXPECT_FALSE(m->info.tunnel);
    EXPECT_EQ(m->info.output, 0);
    EXPECT_EQ(m->module->loading_done, c.loaded_after_declare) << c.identifier;
    ASSERT_EQ(m->out.params.size(), 1u);
    EXPECT_EQ(str(m->out.params[0]->name), "render_out");
    EXPECT_EQ(m->out.params[0]->type, ZEL_PARAM_RENDER);
    EXPECT_EQ(m->render_out(), 0);
  }
}

// One input: name, type id and the default its declaration writes (empty: none written).
struct param_case {
  const char* name;
  int type;
  std::vector<float> value;
};

// Compares the declared inputs by position, so the order matters as much as the names. The module
// is made without its set-up and declare_params is called here, which keeps the values at what the
// declaration itself wrote.
void expect_inputs(uint64_t index, const std::vector<param_case>& expected)
{
  std::unique_ptr<driven_module> m(render_basic(index, false));
  m->module->declare_params(m->in, m->out);
  // A wrong count ends the helper at once, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(m->in.params.size(), expected.size()) << index;
  for (size_t i = 0; i < expected.size(); i++) {
    zel_module_param_abs* p = m->in.params[i];
    const param_case& e = expected[i];
    EXPECT_EQ(str(p->name), e.name) << index << " #" << i;
    EXPECT_EQ(p->type, e.type) << e.name;
    // An input with no expected value must also not be marked valid: this is how texture_in and
    // data_in look before anything is connected.
    if (e.value.empty()) {
      EXPECT_FALSE(p->valid) << e.name;
      continue;
    }
    ASSERT_TRUE(p->valid) << e.name;
    for (size_t k = 0; k < e.value.size(); k++) {
      float v = 0;
      // Each type keeps its values in a class of its own, so the type decides the cast. The
      // expected list must not be longer than that type has components, as k runs over the list.
      if (p->type == ZEL_PARAM_INT) v = (float)static_cast<zel_module_param_int*>(p)->value_current[k];
      if (p->type == ZEL_PARAM_FLOAT) v = static_cast<zel_module_param_float*>(p)->value_current[k];
      if (p->type == ZEL_PARAM_FLOAT3) v = static_cast<zel_module_param_float3*>(p)->value_current[k];
      if (p->type == ZEL_PARAM_FLOAT4) v = static_cast<zel_module_param_float4*>(p)->value_current[k];
      EXPECT_EQ(v, e.value[k]) << e.name << "[" << k << "]";
    }
  }
}

TEST(render_basic_library, textured_rectangle_inputs)
{
  const std::vector<float> white = {1, 1, 1, 1};
  expect_inputs(0, {{"global_alpha", 6, {1}},
                    {"facing_camera", 0, {0}},
                    {"x_aspect_ratio", 6, {1}},
                    {"size", 6, {1}},
                    {"texture_in", 5, {}},
                    {"angle", 6, {0}},
                    {"color_multiplier", 7, white},
                    {"color_center", 7, white},
                    {"color_a", 7, white},
                    {"color_b", 7, white},
                    {"color_c", 7, white},
                    {"color_d", 7, white},
                    {"tex_coord_a", 2, {0, 0, 0}},
                    {"tex_coord_b", 2, {1, 1, 0}},
                    {"position", 2, {0, 0, 0}}});
  std::unique_ptr<driven_module> m(render_basic(0));
  zel_module_param_abs* texture = m->param(m->in, "texture_in");
  // texture_in carries both flags, while the inputs of modules 2, 3 and 4 are checked further down
  // to carry neither.
  EXPECT_TRUE(texture->required);
  EXPECT_TRUE(texture->critical);
}

TEST(render_basic_library, colored_rectangle_inputs)
{
  // The default half height of 0.3 is what yields the band of rows 22 .. 41 in the drawing tests.
  expect_inputs(1, {{"position", 2, {0, 0, 0}},
                    {"size", 2, {1.0f, 0.3f, 0}},
                    {"angle", 6, {0}},
                    {"border_enable", 0, {0}},
                    {"border_width", 6, {1.5f}},
                    {"border_color", 7, {0, 0, 0, 1}},
                    {"rotation_axis", 2, {1, 1, 0}},
                    {"color", 7, {1, 1, 1, 1}}});
}

TEST(render_basic_library, line_and_strip_inputs)
{
  expect_inputs(2, {{"point_a", 2, {0, 0, 0}},
                    {"point_b", 2, {1, 0, 0}},
                    {"color_a", 7, {1, 1, 1, 1}},
                    {"color_b", 7, {1, 1, 1, 0}},
                    {"width", 6, {1}}});
  expect_inputs(3, {{"data_in", 12, {}},
                    {"position", 2, {0, 0, 0}},
                    {"size", 2, {1, 1, 0}},
                    {"angle", 6, {0}},
                    {"line_width", 6, {2}},
                    {"rotation_axis", 2, {1, 1, 0}},
                    {"color", 7, {1, 1, 1, 1}}});
  expect_inputs(4, {{"data_in", 12, {}},
                    {"position", 2, {0, 0, 0}},
                    {"size", 2, {1, 1, 0}},
                    {"angle", 6, {0.5f}},
                    {"line_width", 6, {2}},
                    {"rotation_axis", 2, {1, 1, 0}},
                    {"color_a", 7, {1, 1, 1, 1}},
                    {"color_b", 7, {0.5f, 0.5f, 0, 0}}});
  // Not even data_in is required for the two strips: they are still drawn without it and handle
  // the missing array themselves.
  for (uint64_t index : {2u, 3u, 4u}) {
    std::unique_ptr<driven_module> m(render_basic(index));
    for (uint64_t i = 0; i < m->in.params.size(); i++) {
      EXPECT_FALSE(m->in.params[i]->required);
      EXPECT_FALSE(m->in.params[i]->critical);
    }
  }
}

TEST(render_basic_library, registered_under_both_identifiers)
{
  const zel_module_library table[] = {
      {"render.basic", zel_module_render_basic_cm, zel_module_render_basic_dm, zel_module_render_basic_nm}};
  zel_module_list registry(table, 1);
  // The table is read into the registry here, so this has to come before the lookups.
  registry.init();
  for (const char* key : {"renderers;basic;textured_rectangle", "renderers;examples;simple_with_texture",
                          "renderers;basic;colored_rectangle", "renderers;examples;simple",
                          "renderers;basic;render_line", "renderers;oscilloscopes;simple_oscilloscope",
                          "renderers;oscilloscopes;simple_colorline"}) {
    EXPECT_TRUE(registry.find(key)) << key;
    zel_module* m = registry.load_module_by_name(key);
    ASSERT_NE(m, nullptr) << key;
    // Every load is paired with an unload before the next key, so no module is left when the
    // registry is destroyed.
    registry.unload_module(m);
  }
  // The list is handed over on the heap, and the unique_ptr deletes the vector at the end of the
  // test.
  std::unique_ptr<std::vector<zel_module_info*>> listed(registry.get_module_list(false));
  // Five modules give seven entries, since the two rectangles are each listed under two names.
  EXPECT_EQ(listed->size(), 7u);
  registry.destroy();
}

// ---- x positions of the line strips ----

void expect_positions(const zel_render_basic_x_positions& p, uint64_t n)
{
  ASSERT_EQ(p.x.size(), n);
  const float step = 2.0f / (float)(n - 1);
  // Compared bit for bit, so positions must be computed as i * step - 1. Adding the step up from
  // one sample to the next would gather rounding errors and fail.
  for (uint64_t i = 0; i < n; i++) ASSERT_EQ(bits(p.x.elements[i]), bits((float)i * step - 1.0f)) << n << " #" << i;
  EXPECT_EQ(p.x.elements[0], -1.0f);
  // (n - 1) * step need not round to exactly 2, so the last position is allowed a small error
  // while the first is exact.
  EXPECT_NEAR(p.x.elements[n - 1], 1.0f, 1e-6f);
}

TEST(render_basic_x_positions, follow_the_sample_count)
{
  zel_render_basic_x_positions p;
  ASSERT_TRUE(p.update(512));
  expect_positions(p, 512);
  EXPECT_EQ(p.x.elements[1], 2.0f / 511.0f - 1.0f);
  ASSERT_TRUE(p.update(256));
  expect_positions(p, 256);
  EXPECT_EQ(p.x.elements[1], 2.0f / 255.0f - 1.0f);
  // Back to 512: every position is that of 512 samples again, not left over from before.
  ASSERT_TRUE(p.update(512));
  expect_positions(p, 512);
  // With three samples the step is 2 / 2 = 1, which leaves no rounding: the positions are exactly
  // -1, 0 and 1.
  ASSERT_TRUE(p.update(3));
  EXPECT_EQ(p.x.elements[0], -1.0f);
  EXPECT_EQ(p.x.elements[1], 0.0f);
  EXPECT_EQ(p.x.elements[2], 1.0f);
}

TEST(render_basic_x_positions, one_sample_sits_in_the_middle)
{
  zel_render_basic_x_positions p;
  ASSERT_TRUE(p.update(1));
  ASSERT_EQ(p.x.size(), 1u);
  EXPECT_EQ(p.x.elements[0], 0.0f);
  // Growing from one sample to two has to move the first position from 0 to -1, so existing
  // entries are recomputed and not only new ones added.
  ASSERT_TRUE(p.update(2));
  EXPECT_EQ(p.x.elements[0], -1.0f);
  EXPECT_EQ(p.x.elements[1], 1.0f);
  // No samples is a valid count: the update succeeds and leaves the array empty.
  ASSERT_TRUE(p.update(0));
  EXPECT_EQ(p.x.size(), 0u);
}
