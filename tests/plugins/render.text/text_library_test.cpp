// The library's entry functions, the module's description and its parameters as declared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"
#include "zel_text_s.h"

namespace {

// Built from pointer and size together, so a zero byte inside the text would be kept and compared
// instead of ending the copy early.
std::string str(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

TEST(render_text_library, one_module_and_nothing_past_it)
{
  // The count bounds the index passed to the create call: with 1 module, index 0 yields an object
  // and index 1 yields null.
  EXPECT_EQ(zel_module_render_text_nm(nullptr), 1u);
  EXPECT_EQ(zel_module_render_text_cm(1, nullptr), nullptr);
  std::unique_ptr<zel_module> m(zel_module_render_text_cm(0, nullptr));
  ASSERT_NE(m, nullptr);
  // The module is used again below and the unique_ptr deletes it at the end, so a second argument
  // of 1 has to leave the object alive. A null module has to be accepted even with 0.
  zel_module_render_text_dm(m.get(), 1);
  zel_module_render_text_dm(nullptr, 0);
  zel_module_info info;
  m->module_info(&info);
  EXPECT_EQ(str(info.identifier), "renderers;text;text_s");
  EXPECT_EQ(str(info.description), "");
  // This text groups the same 17 inputs by complex and starts at text_in, while declare_params
  // starts at size. The two orders are independent, so a new input has to be added to both.
  EXPECT_EQ(str(info.in_param_spec),
            "text_in:string,font_in:resource?nc=1,render_type:enum?BITMAP|POLYGON,align:enum?LEFT|CENTER|RIGHT,"
            "limits:complex{limit_line:float},appearance:complex{glyph_size:float,size:float,leading:float,angle:"
            "float,rotation_axis:float3,text_alpha:float,outline_alpha:float,outline_color:float4,outline_"
            "thickness:float,color:complex{red:float,green:float,blue:float}}");
  EXPECT_EQ(str(info.out_param_spec), "render_out:render");
  EXPECT_EQ(str(info.component_class), "render");
  EXPECT_FALSE(m->loading_done);
}

TEST(render_text_library, parameters_in_their_order_with_their_defaults)
{
  zel_module_text_s* m = static_cast<zel_module_text_s*>(zel_module_render_text_cm(0, nullptr));
  // A notice before the parameters exist does nothing.
  m->param_set_notify(zel_string("font_in"));
  EXPECT_FALSE(m->params_declared);
  zel_module_param_list in, out;
  m->declare_params(in, out);
  EXPECT_TRUE(m->params_declared);
  EXPECT_FALSE(m->loading_done);
  struct row {
    const char* name;
    int type;
    std::vector<float> value;
  };
  // Rows follow the order of declaration, since the loop matches them by index. An empty value
  // list means no number is compared; the two texts are checked after the loop. Enums are declared
  // as ints, so 0 selects the first label: BITMAP and LEFT.
  const std::vector<row> rows = {
      {"size", ZEL_PARAM_FLOAT, {1}},
      {"angle", ZEL_PARAM_FLOAT, {0}},
      {"text_in", ZEL_PARAM_STRING, {}},
      {"font_in", ZEL_PARAM_RESOURCE, {}},
      {"limit_line", ZEL_PARAM_FLOAT, {-1}},
      {"leading", ZEL_PARAM_FLOAT, {1}},
      {"glyph_size", ZEL_PARAM_FLOAT, {24}},
      {"render_type", ZEL_PARAM_INT, {0}},
      {"align", ZEL_PARAM_INT, {0}},
      {"rotation_axis", ZEL_PARAM_FLOAT3, {0, 1, 0}},
      {"red", ZEL_PARAM_FLOAT, {1}},
      {"green", ZEL_PARAM_FLOAT, {1}},
      {"blue", ZEL_PARAM_FLOAT, {1}},
      {"text_alpha", ZEL_PARAM_FLOAT, {1}},
      {"outline_alpha", ZEL_PARAM_FLOAT, {0.5f}},
      {"outline_thickness", ZEL_PARAM_FLOAT, {3}},
      {"outline_color", ZEL_PARAM_FLOAT4, {0, 0, 0, 0}},
  };
  // Stops the test on a mismatch, because the loop indexes in.params by the row count.
  ASSERT_EQ(in.params.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    zel_module_param_abs* p = in.params[i];
    EXPECT_EQ(str(p->name), rows[i].name);
    EXPECT_EQ(p->type, rows[i].type);
    EXPECT_FALSE(p->required);
    EXPECT_FALSE(p->critical);
    for (size_t k = 0; k < rows[i].value.size(); k++) {
      float v = 0;
      // The type tag picks the cast, and k stays within the row's values: rotation_axis reads
      // elements 0 to 2, outline_color 0 to 3.
      if (p->type == ZEL_PARAM_FLOAT) v = static_cast<zel_module_param_float*>(p)->value_current[k];
      if (p->type == ZEL_PARAM_FLOAT3) v = static_cast<zel_module_param_float3*>(p)->value_current[k];
      if (p->type == ZEL_PARAM_FLOAT4) v = static_cast<zel_module_param_float4*>(p)->value_current[k];
      if (p->type == ZEL_PARAM_INT) v = (float)static_cast<zel_module_param_int*>(p)->value_current[k];
      EXPECT_EQ(v, rows[i].value[k]);
    }
  }
  EXPECT_EQ(str(m->text_in->value_current[0]), "Ostrad ZEL Tavrin");
  // Declaring the default already counts as one update, before any command has set the text.
  EXPECT_EQ(m->text_in->updates, 1u);
  EXPECT_EQ(str(m->font_in->value_current[0]), "resources/fonts/pala.ttf");
  ASSERT_EQ(out.params.size(), 1u);
  EXPECT_EQ(str(out.params[0]->name), "render_out");
  EXPECT_EQ(m->render_out->value_current[0], 0);
  // With 0 the call ends the module's life, so no smart pointer holds it here.
  zel_module_render_text_dm(m, 0);
}

TEST(render_text_library, the_registry_offers_the_text_module)
{
  // Keeps whatever building the list prints out of the test's output; the captured text is
  // dropped.
  testing::internal::CaptureStdout();
  zel_module_list_abs* list = zel_module_list_factory_create();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(static_cast<zel_module_list*>(list)->find(zel_string("renderers;text;text_s")));
  zel_module_list_factory_destroy(list);
}

}  // namespace
