/*
 * Keeps one static table that ties each library's text name to its three entry functions, and
 * creates and destroys the registries filled from it. The exported create function takes the
 * default configuration folder and passes it on to the creation function that takes a folder,
 * which hands the table to a new list and initialises it.
 */
#include "zel_builtin_modules.h"

// Pastes name into the three function names, so math_oscillators gives
// zel_module_math_oscillators_cm, _dm and _nm. The text is a separate argument because a dotted
// name cannot be part of an identifier.
#define ZEL_LIBRARY_ENTRY(text, name) \
  { text, zel_module_##name##_cm, zel_module_##name##_dm, zel_module_##name##_nm }

static const zel_module_library builtin_libraries[] = {
    ZEL_LIBRARY_ENTRY("bitmap.modifiers", bitmap_modifiers),
    ZEL_LIBRARY_ENTRY("bitmap.generators", bitmap_generators),
    ZEL_LIBRARY_ENTRY("_deprecated", _deprecated),
    ZEL_LIBRARY_ENTRY("math", math),
    ZEL_LIBRARY_ENTRY("math.oscillators", math_oscillators),
    ZEL_LIBRARY_ENTRY("mesh.generators", mesh_generators),
    ZEL_LIBRARY_ENTRY("mesh.importers", mesh_importers),
    ZEL_LIBRARY_ENTRY("mesh.modifiers", mesh_modifiers),
    ZEL_LIBRARY_ENTRY("mesh.render", mesh_render),
    ZEL_LIBRARY_ENTRY("opengl", opengl),
    ZEL_LIBRARY_ENTRY("particlesystem.generators", particlesystem_generators),
    ZEL_LIBRARY_ENTRY("particlesystem.modifiers", particlesystem_modifiers),
    ZEL_LIBRARY_ENTRY("particlesystem.render", particlesystem_render),
    ZEL_LIBRARY_ENTRY("render.basic", render_basic),
    ZEL_LIBRARY_ENTRY("render.glsl", render_glsl),
    ZEL_LIBRARY_ENTRY("lines", lines),
    ZEL_LIBRARY_ENTRY("render.opengl", render_opengl),
    ZEL_LIBRARY_ENTRY("render.skybox", render_skybox),
    ZEL_LIBRARY_ENTRY("render.text", render_text),
    ZEL_LIBRARY_ENTRY("selectors", selectors),
    ZEL_LIBRARY_ENTRY("sound.rtaudio", sound_rtaudio),
    ZEL_LIBRARY_ENTRY("system", system),
    ZEL_LIBRARY_ENTRY("texture", texture),
};

const zel_module_library* zel_builtin_module_libraries(size_t* count)
{
  // Derived from the array, so a new row changes the count by itself; a caller that needs just the
  // table may pass null.
  if (count) *count = sizeof(builtin_libraries) / sizeof(builtin_libraries[0]);
  return builtin_libraries;
}

zel_module_list_abs* zel_module_list_create_with_config(const zel_string& plugin_config_dir)
{
  size_t count = 0;
  const zel_module_library* table = zel_builtin_module_libraries(&count);
  zel_module_list* list = new zel_module_list(table, count, plugin_config_dir);
  list->init();
  return list;
}

// "/data//" is cut to "/data" and gives "/data/plugin-config/". The loop stops at one character,
// so a lone "/" is handled separately; left in place it would give "//plugin-config/".
zel_string zel_plugin_config_dir_of(const zel_string& data_path)
{
  zel_string base = data_path;
  while (base.size() > 1 && base[base.size() - 1] == '/') base.pop_back();
  if (base.size() == 1 && base[0] == '/') base = zel_string("");
  return base + "/plugin-config/";
}

extern "C" ZEL_EXPORT zel_module_list_abs* zel_module_list_factory_create()
{
  return zel_module_list_create_with_config(zel_module_list::default_plugin_config_dir());
}

extern "C" ZEL_EXPORT void zel_module_list_factory_destroy(zel_module_list_abs* list)
{
  if (!list) return;
  list->destroy();
  delete list;
}
