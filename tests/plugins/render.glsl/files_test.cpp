// Shader files found under the plugin configuration folder, the module names made from their
// paths, what a registry lists (also a second one in the same process), and how a file is split
// into its two programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glsl_test_support.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_render_glsl_files.h"
#include "zel_render_glsl_module.h"

using namespace glsl_test;

namespace {

// The listing tests write this same text into every file, marker files included, so any difference
// in what is listed comes from the paths alone.
const char* const shader = "void main(void) { gl_Position = ftransform(); }\n*****\nvoid main(void) {}\n";

// One folder layout and the modules it must give. The map holds each expected identifier with its
// module index, which starts at 1 because the loader takes 0.
struct layout_case {
  const char* name;
  std::vector<std::string> files;             // below render.glsl
  std::map<std::string, int> identifiers;     // besides the generic loader at 0
};

TEST(render_glsl_files, folder_layouts_give_the_listed_modules)
{
  // The last case turns on byte values: 'B' (0x42) sorts before 'a' (0x61) and 'a' before 'b'
  // (0x62), so B.glsl, a/x.glsl and b.glsl get 1, 2 and 3. Upper case is not folded, and a
  // sub-folder's files are sorted in among its neighbours rather than after them.
  const layout_case cases[] = {
      {"empty folder", {}, {}},
      {"one file and one in a sub-folder",
       {"a.glsl", "sub/b.glsl"},
       {{"renderers;shaders;a", 1}, {"renderers;shaders;sub;b", 2}}},
      {".svn folders are left out", {"a.glsl", ".svn/c.glsl"}, {{"renderers;shaders;a", 1}}},
      {"a folder with a marker file is not entered",
       {"hidden/.zel_hidden", "hidden/deeper/d.glsl", "hidden/e.glsl", "z.glsl"},
       {{"renderers;shaders;z", 1}}},
      {"a name holding .glsl anywhere", {"old/wave.glsl.bak", "notes.txt"}, {{"renderers;shaders;old;wave.bak", 1}}},
      {"byte order of the full paths",
       {"b.glsl", "B.glsl", "a/x.glsl"},
       {{"renderers;shaders;B", 1}, {"renderers;shaders;a;x", 2}, {"renderers;shaders;b", 3}}},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    config_folder folder;
    for (const std::string& f : c.files) folder.write(f, shader);
    std::map<std::string, int> expected = c.identifiers;
    expected["renderers;shaders;glsl_loader"] = 0;
    EXPECT_EQ(listed(folder.path), expected);
    // A second registry in the same process lists the same modules under the same indices.
    EXPECT_EQ(listed(folder.path), expected);
    zel_engine_environment environment;
    environment.entries.push_back(zel_string(folder.path.c_str()));
    // The count includes the loader, while ext_shaders holds file modules only. The list outlives
    // each call, so a scan has to replace it: the second case leaves two entries and the third
    // must end with one.
    EXPECT_EQ(zel_module_render_glsl_nm(&environment), 1 + c.identifiers.size());
    EXPECT_EQ(ext_shaders.size(), c.identifiers.size());
  }
}

TEST(render_glsl_files, entries_keep_the_full_path)
{
  config_folder folder;
  folder.write("effects/toon.glsl", shader);
  zel_engine_environment environment;
  environment.entries.push_back(zel_string(folder.path.c_str()));
  // An assertion rather than an expectation, because the lines below index ext_shaders and need
  // the entry to exist.
  ASSERT_EQ(zel_module_render_glsl_nm(&environment), 2u);
  // Entry 0 belongs to module index 1, as the loader has no entry. Its module_name lacks the
  // "renderers;shaders;" prefix that the identifier carries.
  EXPECT_EQ(str(ext_shaders[0].file_path), folder.file("effects/toon.glsl"));
  EXPECT_EQ(str(ext_shaders[0].module_name), "effects;toon");
}

TEST(render_glsl_files, without_an_environment_or_a_folder_only_the_loader_exists)
{
  EXPECT_EQ(zel_module_render_glsl_nm(nullptr), 1u);
  zel_engine_environment environment;
  environment.entries.push_back(zel_string("/nonexistent-folder-for-shader-tests/"));
  EXPECT_EQ(zel_module_render_glsl_nm(&environment), 1u);
  EXPECT_EQ(ext_shaders.size(), 0u);
  // A module index past the list still describes itself.
  zel_module* m = zel_module_render_glsl_cm(7, nullptr);
  zel_module_info info;
  m->module_info(&info);
  // With no entry for index 7 the name part stays empty and only the prefix is left.
  EXPECT_EQ(str(info.identifier), "renderers;shaders;");
  zel_module_render_glsl_dm(m, 7);
}

TEST(render_glsl_module, describes_itself_before_declaration)
{
  config_folder folder;
  folder.write("blur.glsl", shader);
  zel_engine_environment environment;
  environment.entries.push_back(zel_string(folder.path.c_str()));
  ASSERT_EQ(zel_module_render_glsl_nm(&environment), 2u);
  // Index 0 is the loader and index 1 the file. Both are asked before any init or declaration, and
  // differ only in their identifier; the base identifier is the loader's for both.
  for (uint64_t index : {0u, 1u}) {
    zel_module* m = zel_module_render_glsl_cm(index, nullptr);
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), index == 0 ? "renderers;shaders;glsl_loader" : "renderers;shaders;blur");
    EXPECT_EQ(str(info.base_identifier), "renderers;shaders;glsl_loader");
    EXPECT_FALSE(info.tunnel);
    EXPECT_EQ(str(info.in_param_spec), "render_in:render,vertex_program:string,fragment_program:string");
    EXPECT_EQ(str(info.out_param_spec), "render_out:render");
    EXPECT_EQ(str(info.component_class), "render");
    EXPECT_EQ(m->param_updates, 1);
    EXPECT_FALSE(m->loading_done);
    EXPECT_FALSE(m->redeclare_in);
    zel_module_render_glsl_dm(m, index);
  }
}

struct load_case {
  const char* name;
  std::string text;
  std::string vertex, fragment;
};

TEST(render_glsl_files, load_shader_splits_at_the_first_separator)
{
  // Longer than the 4095 characters read at once, so it arrives as 4095 and 905 characters that
  // must be joined again without a line break between them.
  const std::string long_line(5000, 'x');
  // A line holding five or more asterisks in a row, anywhere in it, is dropped whole, with its
  // comment text and line end. Later separator lines are dropped too, but what follows them stays
  // in the fragment program.
  const load_case cases[] = {
      {"four asterisks are program text", "a\n****\nb\n", "a\n****\nb\n", ""},
      {"five", "a\n*****\nb\n", "a\n", "b\n"},
      {"six", "a\n******\nb\n", "a\n", "b\n"},
      {"five inside a comment", "a\n// ***** fragment\nb\n", "a\n", "b\n"},
      {"two separators", "a\n*****\nb\n*****\nc\n", "a\n", "b\nc\n"},
      {"carriage returns stay", "a\r\n*****\r\nb\r\n", "a\r\n", "b\r\n"},
      {"no separator", "a\nb", "a\nb", ""},
      {"a 5000-character line", long_line + "\n*****\nb", long_line + "\n", "b"},
      // The first 4095 characters and the rest are read as two lines; the rest holds the separator.
      {"a separator behind 4095 characters", std::string(4095, 'y') + "*****\nb\n", std::string(4095, 'y'), "b\n"},
  };
  config_folder folder;
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("case.glsl", c.text);
    zel_glsl glsl;
    // Loading must replace this text; if it appended, every vertex comparison would fail.
    glsl.vertex_program = "old vertex";
    load_shader(glsl, zel_string(folder.file("case.glsl").c_str()));
    EXPECT_EQ(str(glsl.vertex_program), c.vertex);
    EXPECT_EQ(str(glsl.fragment_program), c.fragment);
  }
  // A file that cannot be opened leaves both programs.
  zel_glsl glsl;
  // Non-empty texts, so that a load which cleared the programs before opening the file would show.
  glsl.vertex_program = "v";
  glsl.fragment_program = "f";
  load_shader(glsl, zel_string(folder.file("missing.glsl").c_str()));
  EXPECT_EQ(str(glsl.vertex_program), "v");
  EXPECT_EQ(str(glsl.fragment_program), "f");
}

TEST(render_glsl_files, module_names_come_from_the_path)
{
  // No files are written for these paths: the name comes from the text alone. The configuration
  // folder and render.glsl/ are cut off, and the remaining slashes become semicolons.
  const zel_string data("/data/plugin-config/");
  EXPECT_EQ(str(zel_render_glsl_module_name(data, zel_string("/data/plugin-config/render.glsl/blur.glsl"))), "blur");
  EXPECT_EQ(str(zel_render_glsl_module_name(data, zel_string("/data/plugin-config/render.glsl/effects/toon.glsl"))),
            "effects;toon");
  // Only the .glsl piece is taken out, so what follows it stays: wave.glsl.bak becomes wave.bak.
  EXPECT_EQ(str(zel_render_glsl_module_name(data, zel_string("/data/plugin-config/render.glsl/old/wave.glsl.bak"))),
            "old;wave.bak");
}

}  // namespace
