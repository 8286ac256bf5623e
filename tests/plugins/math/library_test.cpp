// The math library as the registry sees it: its entry functions, every row's description and
// declarations, and the keys the registry files its rows under.
#include <set>

#include "graph/zel_param_spec.h"
#include "math_test_support.h"
#include "module/zel_module_list.h"
#include "zel_math_common.h"
#include "zel_math_scalar.h"

using namespace math_test;

namespace {

// Identifiers in index order.
const std::vector<std::string> identifiers = {
    "maths;converters;3float_to_float3",
    "maths;converters;4float_to_float4",
    "maths;color;converters;4f_hsv_to_f4_rgb",
    "maths;dummies;float_dummy||dummies;float_dummy",
    "maths;dummies;float3_dummy||dummies;float3_dummy",
    "maths;array;float_array_pick",
    "maths;arithmetics;binary;add",
    "maths;arithmetics;binary;sub",
    "maths;arithmetics;binary;mult",
    "maths;arithmetics;binary;div",
    "maths;arithmetics;binary;min",
    "maths;arithmetics;binary;max",
    "maths;arithmetics;binary;pow",
    "maths;arithmetics;binary;round",
    "maths;arithmetics;binary;floor",
    "maths;arithmetics;binary;ceil",
    "maths;accumulators;float_accumulator",
    "maths;accumulators;float3_accumulator",
    "maths;accumulators;float4_accumulator",
    "maths;arithmetics;vector;vector_add||maths;arithmetics;float3;float3_add_float3",
    "maths;arithmetics;vector;vector_add_float||maths;arithmetics;float3;float3_add_float",
    "maths;arithmetics;vector;vector_mul_float||maths;arithmetics;float3;float3_mul_float",
    "maths;converters;float_to_float3",
    "maths;arithmetics;binary;abs",
    "maths;arithmetics;binary;sin",
    "maths;arithmetics;binary;cos",
    "maths;arithmetics;boolean;and",
    "maths;arithmetics;boolean;or",
    "maths;arithmetics;boolean;nor",
    "maths;arithmetics;boolean;xor",
    "maths;arithmetics;boolean;not",
    "!maths;arithmetics;vec4;float4_mul_float||maths;arithmetics;float4;float4_mul_float",
    "maths;arithmetics;boolean;nand",
    "!maths;arithmetics;vector;float4_add||maths;arithmetics;float4;float4_add",
    "maths;array;float_array_average",
    "maths;arithmetics;binary;mod",
    "maths;color;converters;f4_hsl_to_f4_rgb",
    "maths;converters;float3to3float",
    "maths;limiters;float_limiter",
    "maths;converters;4float_to_quaternion",
    "!maths;interpolation;float_interpolation||maths;interpolation;float_smoother",
    "maths;accumulators;quat_rotation_accum_2d",
    "maths;arithmetics;vector;vector_normalize",
    "maths;arithmetics;vector;vector_cross_product",
    "maths;arithmetics;vector;vector_dot_product",
    "maths;arithmetics;vector;vector_from_points",
    "maths;interpolation;quat_slerp_2p",
    "maths;arithmetics;quaternion;quat_mul",
    "maths;accumulators;float_accumulator_limits",
    "maths;interpolation;quat_slerp_3p",
    "maths;interpolation;float4_interpolate||maths;color;color_linear_interpolate",
    "maths;interpolation;float_interpolate",
    "maths;arithmetics;binary;acos",
    "maths;dummies;quaternion_dummy||dummies;quaternion_dummy",
    "maths;converters;quaternion_to_4float",
    "maths;interpolation;float3_interpolate",
    "maths;dummies;float4_dummy||dummies;float4_dummy",
    "maths;arithmetics;quaternion;axis_angle_to_quaternion",
    "maths;arithmetics;quaternion;quaternion_to_axis_angle",
    "maths;bspline;bspline_matrix",
    "maths;array;float_array_memory_buffer",
    "maths;converters;matrix;matrix_to_quaternion",
    "maths;arithmetics;binary;compare",
    "maths;limiters;float_clamp",
};

// Empty parts are kept: "a,b," gives "a", "b" and "", and a text without the separator comes back
// whole as one part. The separator must not be empty, or the search position would never advance.
std::vector<std::string> split_on(const std::string& text, const std::string& sep)
{
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + sep.size();
  }
}

// The word a parameter-specification string uses for a parameter type.
std::string type_word(int type)
{
  // The fallback word cannot equal a type cut from a specification, because the cut ends before
  // the question mark. A parameter type without a row here therefore fails the comparison.
  switch (type) {
    case ZEL_PARAM_INT: return "enum";
    case ZEL_PARAM_FLOAT3: return "float3";
    case ZEL_PARAM_FLOAT: return "float";
    case ZEL_PARAM_FLOAT4: return "float4";
    case ZEL_PARAM_MATRIX: return "matrix";
    case ZEL_PARAM_MESH: return "mesh";
    case ZEL_PARAM_FLOAT_ARRAY: return "float_array";
    case ZEL_PARAM_QUATERNION: return "quaternion";
    default: return "?";
  }
}

// Every item of the normalised parameter-specification string names a declared parameter of its
// type, and every declared parameter is found in it (except those in `unlisted`).
void expect_spec_matches(zel_string raw, zel_module_param_list& params, const std::set<std::string>& unlisted,
                         const std::string& what)
{
  // The comparison uses the processed form, the one the single-parameter lookup below searches
  // too. The assertions in this helper end only the helper, so the calling test goes on with its
  // other checks.
  const zel_string spec = process_module_param_spec(raw);
  ASSERT_GT(spec.size(), 0u) << what;
  size_t items = 0;
  for (const std::string& item : split_on(str(spec), ",")) {
    if (item.empty()) continue;  // a trailing comma
    items++;
    const size_t colon = item.find(':');
    ASSERT_NE(colon, std::string::npos) << what << ": " << item;
    const std::string name = item.substr(0, colon);
    // The type lies between the colon and an optional list of choices: "type:enum?max|min" has its
    // colon at 4 and the question mark at 9, so 9 - 4 - 1 = 4 characters give "enum".
    const std::string type = item.substr(colon + 1, item.find('?') == std::string::npos
                                                        ? std::string::npos
                                                        : item.find('?') - colon - 1);
    bool found = false;
    // The loop does not stop at the first match, so a name declared twice has both of its types
    // checked.
    for (uint64_t i = 0; i < params.params.size(); i++) {
      if (str(params.params[i]->name) != name) continue;
      found = true;
      EXPECT_EQ(type, type_word(params.params[i]->type)) << what << ": " << name;
    }
    EXPECT_TRUE(found) << what << ": " << name << " is not declared";
  }
  // The opposite direction: a declared parameter that the string forgets would pass the loop
  // above.
  for (uint64_t i = 0; i < params.params.size(); i++) {
    const std::string name = str(params.params[i]->name);
    if (unlisted.count(name)) continue;
    EXPECT_GT(zel_single_param_spec(spec, zel_string(name.c_str()), 0).size(), 0u) << what << ": " << name;
  }
  // With names matched both ways, the count still catches an item that is listed twice. For the
  // float clamp, 3 items plus 1 unlisted name make its 4 parameters.
  EXPECT_EQ(items + unlisted.size(), params.params.size()) << what;
}

}  // namespace

// Covers the three entry functions at the edges of the index range, without the driver or a
// registry in between.
TEST(math_library, entry_functions)
{
  zel_engine_environment environment;
  // A folder that is merely named here: the number of rows must be the same with and without an
  // environment.
  environment.entries.push_back(zel_string("/nowhere/"));
  const uint64_t n = zel_module_math_nm(nullptr);
  EXPECT_EQ(n, 64u);
  EXPECT_EQ(n, identifiers.size());
  EXPECT_EQ(zel_module_math_nm(&environment), n);
  // The first index past the end and the largest possible one must both give null rather than a
  // module.
  EXPECT_EQ(zel_module_math_cm(n, nullptr), nullptr);
  EXPECT_EQ(zel_module_math_cm(~0ull, nullptr), nullptr);
  // Deleting null must be accepted and do nothing.
  zel_module_math_dm(nullptr, 0);
  zel_module* m = zel_module_math_cm(0, nullptr);
  ASSERT_NE(m, nullptr);
  // If this call freed the module, the next one would free it a second time, so the order of these
  // two lines is part of the check.
  zel_module_math_dm(m, n);  // not one of the library's indices: left alone
  zel_module_math_dm(m, 0);
  zel_module* last = zel_module_math_cm(n - 1, nullptr);
  // Ties the last index to a concrete class. A row inserted or removed would shift the indices,
  // which are also what the delete function is called with.
  EXPECT_NE(dynamic_cast<module_float_clamp*>(last), nullptr);
  zel_module_math_dm(last, n - 1);
}

// Looks at each row twice, first as the create function returns it and then after the driver has
// set it up, to show what that set-up changes.
TEST(math_library, every_row)
{
  // The loop indexes by the identifier list, so a differing row count has to stop the test first.
  ASSERT_EQ(zel_module_math_nm(nullptr), identifiers.size());
  for (uint64_t i = 0; i < identifiers.size(); i++) {
    // Adds the identifier to each failure message inside the loop, including those raised in the
    // helper, which knows only "in" or "out".
    SCOPED_TRACE(identifiers[i]);
    zel_module* fresh = zel_module_math_cm(i, nullptr);
    ASSERT_NE(fresh, nullptr);
    // A new module has not finished loading until its parameters are declared; the driver's module
    // below must report the opposite.
    EXPECT_FALSE(fresh->loading_done);
    EXPECT_EQ(fresh->param_updates, 1);
    zel_module_math_dm(fresh, i);

    // Made only after the bare module was deleted with the same index, so the two instances never
    // exist together.
    module_driver m(zel_module_math_cm, zel_module_math_dm, i);
    EXPECT_TRUE(m.module->loading_done);
    EXPECT_EQ(str(m.info.identifier), identifiers[i]);
    EXPECT_EQ(str(m.info.component_class), "parameters");
    EXPECT_FALSE(m.info.tunnel);
    EXPECT_EQ(m.info.output, 0);
    EXPECT_TRUE(m.module->can_run());
    EXPECT_TRUE(m.module->init());
    // This row declares an input "type" that its specification does not mention. It is the one
    // exception the comparison accepts; an undeclared or forgotten name in another row fails.
    const bool clamp = identifiers[i] == "maths;limiters;float_clamp";
    expect_spec_matches(m.info.in_param_spec, m.in, clamp ? std::set<std::string>{"type"} : std::set<std::string>{},
                        "in");
    expect_spec_matches(m.info.out_param_spec, m.out, {}, "out");
    // An input marked required or critical would break the rule that a row can run with nothing
    // connected, which can_run confirmed above.
    for (uint64_t k = 0; k < m.in.params.size(); k++) {
      EXPECT_FALSE(m.in.params[k]->required);
      EXPECT_FALSE(m.in.params[k]->critical);
    }
    // Every output holds a value from the start.
    for (uint64_t k = 0; k < m.out.params.size(); k++) EXPECT_TRUE(m.out.params[k]->valid) << k;
  }
}

// Pins texts exactly as they stand, odd wording and a trailing comma included, so that an
// accidental tidy-up is noticed.
TEST(math_library, texts_with_their_quirks)
{
  struct text_case {
    const char* identifier;
    const char* in_spec;
    const char* description_start;
  };
  const text_case cases[] = {
      {"maths;arithmetics;binary;mod", "param1:float,param2:float", "add:\nsum = param1 mod param2\n"},
      {"maths;limiters;float_limiter", "value_in:float,limit_value:float,type:enum?max|min", "If value_in is la\n"},
      {"maths;limiters;float_clamp", "value:float,low:float,high:float,", "If [value] is larger than\n  [high]"},
      {"maths;arithmetics;boolean;xor", "a:float,b:float", ""},
      {"maths;arithmetics;boolean;not", "a:float", "boolean not:\n"},
  };
  for (const text_case& c : cases) {
    math_module m(c.identifier);
    EXPECT_EQ(str(m.info.in_param_spec), c.in_spec) << c.identifier;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An empty start matches any description, which is why the xor module is checked for an empty
    // one separately.
    EXPECT_EQ(str(m.info.description).rfind(c.description_start, 0), 0u) << c.identifier;
  }
  math_module xor_module("maths;arithmetics;boolean;xor");
  EXPECT_EQ(xor_module.info.description.size(), 0u);
  math_module clamp("maths;limiters;float_clamp");
  // Guards the access to index 3 below, the input that the specification string leaves out.
  ASSERT_EQ(clamp.in.params.size(), 4u);
  EXPECT_EQ(str(clamp.in.params[3]->name), "type");
  EXPECT_EQ(clamp.in.params[3]->type, ZEL_PARAM_INT);
}

// An identifier may hold several paths separated by "||", and a leading "!" hides a path from the
// normal list. The test derives the expected keys from the identifiers and compares them with what
// the registry finds, lists and loads.
TEST(math_library, registry_keys)
{
  const zel_module_library table[] = {{"math", zel_module_math_cm, zel_module_math_dm, zel_module_math_nm}};
  zel_module_list registry(table, 1);
  // The lists below are read from the initialised registry, so this has to come first.
  registry.init();
  // The test owns the two vectors but not the info objects they point to; only the vectors are
  // deleted here.
  std::unique_ptr<std::vector<zel_module_info*>> visible(registry.get_module_list(false));
  std::unique_ptr<std::vector<zel_module_info*>> all(registry.get_module_list(true));
  // Sets are used so that a key appearing twice counts once and makes the size comparison after
  // the loop fail.
  std::set<std::string> listed, listed_all;
  for (zel_module_info* info : *visible) listed.insert(str(info->identifier));
  for (zel_module_info* info : *all) listed_all.insert(str(info->identifier));

  size_t paths = 0, hidden = 0;
  for (const std::string& identifier : identifiers) {
    // The path is taken by value because a hidden one loses its "!" before it is used as a key.
    for (std::string path : split_on(identifier, "||")) {
      paths++;
      const bool is_hidden = path[0] == '!';
      if (is_hidden) {
        path = path.substr(1);
        hidden++;
      }
      EXPECT_TRUE(registry.find(zel_string(path.c_str()))) << path;
      // A hidden path must be missing from the normal list yet present in the full list and
      // loadable by name, so that text which refers to it still works.
      EXPECT_EQ(listed.count(path), is_hidden ? 0u : 1u) << path;
      EXPECT_EQ(listed_all.count(path), 1u) << path;
      zel_module* m = registry.load_module_by_name(zel_string(path.c_str()));
      ASSERT_NE(m, nullptr) << path;
      // The module goes back through the registry that made it, not through delete.
      registry.unload_module(m);
    }
  }
  // Equal sizes prove that the registry has no keys beyond these and that no two rows share one.
  // 11 of the 64 identifiers carry two paths, which makes 75, and 3 of those are hidden, which
  // leaves 72 visible.
  EXPECT_EQ(listed_all.size(), paths);
  EXPECT_EQ(listed.size(), paths - hidden);
  // Both paths of the float pass-through are listed.
  EXPECT_EQ(listed.count("maths;dummies;float_dummy"), 1u);
  EXPECT_EQ(listed.count("dummies;float_dummy"), 1u);
  // The first paths of the float4 arithmetic and of the smoother are found but not listed.
  for (const char* hidden_path : {"maths;arithmetics;vec4;float4_mul_float", "maths;arithmetics;vector;float4_add"})
    EXPECT_TRUE(registry.find(zel_string(hidden_path)) && listed.count(hidden_path) == 0) << hidden_path;
  // The second path of each of these identifiers carries no "!", so hiding applies to one path and
  // not to the whole row.
  EXPECT_EQ(listed.count("maths;arithmetics;float4;float4_mul_float"), 1u);
  EXPECT_EQ(listed.count("maths;arithmetics;float4;float4_add"), 1u);
  EXPECT_TRUE(registry.find(zel_string("maths;interpolation;float_interpolation")));
  EXPECT_EQ(listed.count("maths;interpolation;float_interpolation"), 0u);
  EXPECT_EQ(listed.count("maths;interpolation;float_smoother"), 1u);
  // Runs after the last use of the listed infos; the two vectors are freed later without touching
  // their elements.
  registry.destroy();
}

// Compares with plain equality, so a helper has to return the chosen operand itself and not a
// value close to it.
TEST(math_library, branch_free_helpers)
{
  struct helper_case {
    float a, b, c;
    float max, min, clip;  // max(a, b), min(a, b), clip(a, b, c)
  };
  // The rows cover both orders of a and b, equal operands, and clip inside, above and on a limit:
  // clip(5, 0, 1) is 1, and clip(-5, -5, 1) stays at -5.
  const helper_case cases[] = {
      {2, 3, 4, 3, 2, 3},      {3, 2, 4, 3, 2, 3},      {-1, 0, 1, 0, -1, 0},
      {0.25f, 0, 1, 0.25f, 0, 0.25f}, {5, 0, 1, 5, 0, 1}, {-5, -5, 1, -5, -5, -5},
  };
  for (const helper_case& c : cases) {
    EXPECT_EQ(zel_math::max(c.a, c.b), c.max) << c.a << " " << c.b;
    EXPECT_EQ(zel_math::min(c.a, c.b), c.min) << c.a << " " << c.b;
    EXPECT_EQ(zel_math::clip(c.a, c.b, c.c), c.clip) << c.a << " " << c.b << " " << c.c;
  }
}
