// The registry filled from the real table of built-in libraries (libraries that are not built
// yet offer no module).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel_builtin_modules.h"

// Checks the table of built-in module libraries and the registry that the factory fills from it.
// The first test fixes the table's order, the second loads and unloads a module for every listed
// key, and the later ones look up keys of single libraries without loading anything. Each registry
// test creates its own registry and hands it back to the factory's destroy function, so no state
// passes between tests. The last test covers how the plugin configuration folder is derived from a
// data folder.
TEST(zel_builtin_modules, the_table_in_registration_order)
{
  size_t count = 0;
  const zel_module_library* table = zel_builtin_module_libraries(&count);
  // The order is part of the contract: the factory test below expects the first and the last of
  // these names at positions 0 and 22 of the registry. A new library needs its place here and a
  // higher count there.
  const std::vector<std::string> expected = {
      "bitmap.modifiers", "bitmap.generators", "_deprecated", "math", "math.oscillators", "mesh.generators",
      "mesh.importers", "mesh.modifiers", "mesh.render", "opengl", "particlesystem.generators",
      "particlesystem.modifiers", "particlesystem.render", "render.basic", "render.glsl", "lines",
      "render.opengl", "render.skybox", "render.text", "selectors", "sound.rtaudio", "system", "texture"};
  // ASSERT ends the test on a different count, so the loop never reads past the end of the
  // expected names.
  ASSERT_EQ(count, expected.size());
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(std::string(table[i].name), expected[i]);
    EXPECT_NE(table[i].create, nullptr);
    EXPECT_NE(table[i].destroy, nullptr);
    EXPECT_NE(table[i].count, nullptr);
  }
}

TEST(zel_builtin_modules, factory_fills_a_registry_whose_every_key_loads)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  ASSERT_NE(registry, nullptr);
  // The libraries are reachable only through the concrete list type, so the test also requires the
  // factory to return that type.
  zel_module_list* list = dynamic_cast<zel_module_list*>(registry);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->libraries.size(), 23u);
  // The registry keeps the library name with quotation marks around it, unlike the plain name in
  // the table.
  EXPECT_TRUE(list->libraries[0]->name == zel_string("\"bitmap.modifiers\""));
  EXPECT_TRUE(list->libraries[22]->name == zel_string("\"texture\""));
  EXPECT_EQ(registry->plugins_by_key.size(), registry->infos_by_key.size());

  // Whatever libraries are built so far: every key is found and gives a module of its own.
  std::vector<zel_module_info*>* all = registry->get_module_list(true);
  EXPECT_EQ(all->size(), registry->plugins_by_key.size());
  for (zel_module_info* info : *all) {
    EXPECT_TRUE(registry->find(info->identifier));
    // Each module is unloaded again within its own pass, through the registry that made it and
    // before that registry is destroyed.
    zel_module* m = registry->load_module_by_name(info->identifier);
    ASSERT_NE(m, nullptr) << info->identifier.zero_add();
    EXPECT_TRUE(m->identifier == info->identifier);
    registry->unload_module(m);
  }
  delete all;
  zel_module_list_factory_destroy(registry);
  // Destroying a null registry has to be accepted too, so callers need no check of their own.
  zel_module_list_factory_destroy(nullptr);
}

TEST(zel_builtin_modules, math_oscillators_offers_its_four_modules)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // A key is a category path and a module name joined by semicolons. It need not repeat the
  // library name: the library is called math.oscillators, but its keys begin with
  // maths;oscillators.
  for (const char* id : {"maths;oscillators;oscillator", "maths;oscillators;float_sequencer",
                         "maths;oscillators;inside_range", "maths;oscillators;pulse_oscillator"}) {
    EXPECT_TRUE(registry->find(zel_string(id))) << id;
  }
  zel_module_list_factory_destroy(registry);
}

TEST(zel_builtin_modules, selectors_offers_six_selectors)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  for (const char* id : {"selectors;float_selector", "selectors;float3_selector", "selectors;float4_selector",
                         "selectors;quaternion_selector", "selectors;texture_selector", "selectors;string_selector"}) {
    EXPECT_TRUE(registry->find(zel_string(id))) << id;
  }
  zel_module_list_factory_destroy(registry);
}

TEST(zel_builtin_modules, the_math_library_is_registered)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // These are samples from across the library. The name float_dummy appears under two categories,
  // and both keys have to be found.
  for (const char* key : {"maths;arithmetics;binary;add", "maths;dummies;float_dummy", "dummies;float_dummy",
                          "maths;arithmetics;boolean;nand", "maths;limiters;float_clamp",
                          "maths;bspline;bspline_matrix", "maths;arithmetics;float4;float4_mul_float"})
    EXPECT_TRUE(registry->find(zel_string(key))) << key;
  zel_module_list_factory_destroy(registry);
}

TEST(zel_builtin_modules, mesh_render_offers_its_six_renderers)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  for (const char* id : {"renderers;mesh;mesh_basic_render", "renderers;mesh;mesh_transparency_render",
                         "renderers;mesh;mesh_line_render", "renderers;mesh;mesh_dot_render",
                         "renderers;mesh;mesh_face_id_render", "renderers;mesh;mesh_dot_billboards"})
    EXPECT_TRUE(registry->find(zel_string(id))) << id;
  zel_module_list_factory_destroy(registry);
}

TEST(zel_builtin_modules, bitmap_generators_offers_its_seven_generators)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // Five names make seven keys, since blob and concentric_circles must be found under
  // texture;particles as well as bitmaps;generators.
  for (const char* key : {"bitmaps;generators;blob", "texture;particles;blob", "bitmaps;generators;concentric_circles",
                          "texture;particles;concentric_circles", "bitmaps;generators;plasma",
                          "bitmaps;generators;subplasma", "bitmaps;generators;perlin_noise"})
    EXPECT_TRUE(registry->find(zel_string(key))) << key;
  zel_module_list_factory_destroy(registry);
}

TEST(zel_builtin_modules, lines_offers_its_four_modules)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // One library may spread its modules over several categories, here ostrad, particlesystems and
  // mesh, all below renderers.
  for (const char* id : {"renderers;ostrad;gravity_lines", "renderers;ostrad;gravity_ribbon",
                         "renderers;particlesystems;render_particle_ribbon", "renderers;mesh;render_mesh_ribbon"})
    EXPECT_TRUE(registry->find(zel_string(id))) << id;
  zel_module_list_factory_destroy(registry);
}

TEST(zel_builtin_modules, bitmap_modifiers_offers_its_27_modules)
{
  zel_module_list_abs* registry = zel_module_list_factory_create();
  // Six samples stand for the whole library, two of them outside the bitmaps category. The phoenix
  // blend after the loop is the opposite case, a key that must not be found.
  for (const char* key : {"texture;loaders;texture2bitmap", "particlesystems;generators;bitmap2particlesystem",
                          "bitmaps;modifiers;add_noise", "bitmaps;filters;bitm_blend_normal",
                          "bitmaps;filters;bitm_blend_vivid_light", "bitmaps;filters;bitm_blend_glow"})
    EXPECT_TRUE(registry->find(zel_string(key))) << key;
  EXPECT_FALSE(registry->find(zel_string("bitmaps;filters;bitm_blend_phoenix")));
  zel_module_list_factory_destroy(registry);
}

// The configuration folder of a data folder, and the exported factory's default: on the real
// system data folder both give the same folder.
TEST(zel_builtin_modules, plugin_config_dir_of_a_data_folder)
{
  // Any number of trailing slashes becomes a single one before the folder name is added. An empty
  // path gives the same result as the root, /plugin-config/, and not a relative folder.
  const struct {
    const char* data_path;
    const char* expected;
  } rows[] = {
      {"/usr/share/zelu", "/usr/share/zelu/plugin-config/"},
      {"/usr/share/zelu/", "/usr/share/zelu/plugin-config/"},
      {"/usr/share/zelu//", "/usr/share/zelu/plugin-config/"},
      {"data", "data/plugin-config/"},
      {"/", "/plugin-config/"},
      {"", "/plugin-config/"},
  };
  for (const auto& row : rows) {
    // The result is kept in a named variable so that its characters stay valid while they are
    // copied. Passing the size makes the comparison cover the exact length.
    const zel_string dir = zel_plugin_config_dir_of(zel_string(row.data_path));
    EXPECT_EQ(std::string(dir.zero_add(), dir.size()), row.expected) << row.data_path;
  }
  // The two functions are compared with each other and not with a literal path, so the test holds
  // for whatever system data folder the build defines.
  const zel_string fallback = zel_module_list::default_plugin_config_dir();
  const zel_string real = zel_plugin_config_dir_of(zel_string(ZELU_SYSTEM_DATA_PATH));
  EXPECT_EQ(std::string(real.zero_add(), real.size()), std::string(fallback.zero_add(), fallback.size()));
}
