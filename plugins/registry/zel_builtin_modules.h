// The module libraries built into the plug-in and the registry's exported factory functions.
#ifndef ZEL_REGISTRY_ZEL_BUILTIN_MODULES_H
#define ZEL_REGISTRY_ZEL_BUILTIN_MODULES_H

#include <cstddef>

#include "module/zel_module.h"
#include "module/zel_module_list.h"

// The function names of each library: "." in its name written as "_".
ZEL_MODULE_LIBRARY_DECLARE(bitmap_modifiers);
ZEL_MODULE_LIBRARY_DECLARE(bitmap_generators);
ZEL_MODULE_LIBRARY_DECLARE(_deprecated);
ZEL_MODULE_LIBRARY_DECLARE(math);
ZEL_MODULE_LIBRARY_DECLARE(math_oscillators);
ZEL_MODULE_LIBRARY_DECLARE(mesh_generators);
ZEL_MODULE_LIBRARY_DECLARE(mesh_importers);
ZEL_MODULE_LIBRARY_DECLARE(mesh_modifiers);
ZEL_MODULE_LIBRARY_DECLARE(mesh_render);
ZEL_MODULE_LIBRARY_DECLARE(opengl);
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_generators);
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_modifiers);
ZEL_MODULE_LIBRARY_DECLARE(particlesystem_render);
ZEL_MODULE_LIBRARY_DECLARE(render_basic);
ZEL_MODULE_LIBRARY_DECLARE(render_glsl);
ZEL_MODULE_LIBRARY_DECLARE(lines);
ZEL_MODULE_LIBRARY_DECLARE(render_opengl);
ZEL_MODULE_LIBRARY_DECLARE(render_skybox);
ZEL_MODULE_LIBRARY_DECLARE(render_text);
ZEL_MODULE_LIBRARY_DECLARE(selectors);
ZEL_MODULE_LIBRARY_DECLARE(sound_rtaudio);
ZEL_MODULE_LIBRARY_DECLARE(system);
ZEL_MODULE_LIBRARY_DECLARE(texture);

// The 23 built-in libraries in registration order.
const zel_module_library* zel_builtin_module_libraries(size_t* count);

// A registry filled from the built-in libraries whose libraries read their configuration files
// (the shader library its shader files) from plugin_config_dir, which ends in "/"; the caller
// owns it and releases it with zel_module_list_factory_destroy.
zel_module_list_abs* zel_module_list_create_with_config(const zel_string& plugin_config_dir);

// The plug-in configuration folder of a system data folder: data_path + "/plugin-config/"
// (data_path with or without its trailing "/").
zel_string zel_plugin_config_dir_of(const zel_string& data_path);

#define ZEL_EXPORT __attribute__((visibility("default")))

// A registry filled from the built-in libraries; the caller owns it.
extern "C" ZEL_EXPORT zel_module_list_abs* zel_module_list_factory_create();
// destroy(), then delete; a null list is ignored.
extern "C" ZEL_EXPORT void zel_module_list_factory_destroy(zel_module_list_abs* list);

#endif
