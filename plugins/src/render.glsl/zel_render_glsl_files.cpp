/*
 * Finds the shader files of the library, names a module after each path and splits a file into its
 * two programs. The finder fills ext_shaders, and load_shader later reads one of the stored paths.
 */
#include "zel_render_glsl_files.h"

#include <cstdio>
#include <cstring>
#include <list>

#include "foundation/zel_files.h"
#include "foundation/zel_text.h"
#include "zel_glsl/zel_glsl.h"

zel_avector<shader_info> ext_shaders;

zel_string zel_render_glsl_module_name(const zel_string& data_path, const zel_string& file_path)
{
  // data_path has to end in a slash. Then "/cfg/render.glsl/effects/toon.glsl" under "/cfg/"
  // leaves the parts render.glsl, effects and toon.glsl, and dropping the first gives
  // "effects;toon".
  const zel_string rest = str_replace(data_path, zel_string(""), file_path, 0, -1);
  std::vector<zel_string> parts;
  explode(rest, zel_string("/"), parts);
  if (!parts.empty()) parts.erase(parts.begin());
  const zel_string joined = implode(parts, zel_string(";"));
  return str_replace(zel_string(".glsl"), zel_string(""), joined, 0, -1);
}

uint64_t zel_render_glsl_find_shaders(const zel_string& data_path)
{
  // Module indices address this call's entries, so a second registry in the process must not
  // see the first one's files twice.
  ext_shaders.clear();
  std::list<zel_string> files;
  get_files_recursive(data_path + "render.glsl", &files, zel_string(".glsl"), zel_string(".svn"),
                      zel_string(".zel_hidden"));
  uint64_t count = 0;
  for (const zel_string& path : files) {
    shader_info info;
    info.file_path = path;
    info.module_name = zel_render_glsl_module_name(data_path, path);
    ext_shaders.push_back(info);
    count++;
  }
  return count;
}

void load_shader(zel_glsl& glsl, zel_string filename)
{
  FILE* f = std::fopen(filename.zero_add(), "r");
  if (!f) return;
  zel_string vertex_text, fragment_text;
  int separators = 0;
  char line[4096];
  while (std::fgets(line, sizeof(line), f)) {
    // Any line containing the mark is dropped whole. Without one the whole file becomes the vertex
    // program; after a second one the text still goes to the fragment program.
    if (std::strstr(line, "*****")) {
      separators++;
      continue;
    }
    if (separators == 0)
      vertex_text += line;
    else
      fragment_text += line;
  }
  glsl.vertex_program = vertex_text;
  glsl.fragment_program = fragment_text;
  std::fclose(f);
}
