// The shader files of the shader library: the files found under the plugin configuration folder's
// "render.glsl" folder (one module each), how a path becomes a module name, and the reader that
// splits a file into its vertex and fragment programs.
#ifndef ZEL_RENDER_GLSL_FILES_H
#define ZEL_RENDER_GLSL_FILES_H

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"

class zel_glsl;

struct shader_info {
  zel_string file_path;
  zel_string module_name;  // the identifier's tail after "renderers;shaders;"
};

// Entry i - 1 belongs to module index i. Rebuilt by every call of the count function.
extern zel_avector<shader_info> ext_shaders;

// Lists the shader files below data_path + "render.glsl" into ext_shaders (replacing what it held)
// and returns how many there are.
uint64_t zel_render_glsl_find_shaders(const zel_string& data_path);

// "render.glsl/effects/toon.glsl" under data_path gives "effects;toon".
zel_string zel_render_glsl_module_name(const zel_string& data_path, const zel_string& file_path);

// The vertex program, a line holding "*****", the fragment program. A file that cannot be opened
// leaves both programs as they were.
void load_shader(zel_glsl& glsl, zel_string filename);

#endif
