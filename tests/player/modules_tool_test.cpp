// The module list a state author reads (zelu_modules): the identifier-prefix filter, whole
// descriptions, the hidden modules with --all, and with -v each input's type, starting value and
// enum options with the index a state sets, and each output a state can connect; the shader
// modules of the system data folder it is given (this build's, whatever the build was configured
// to install), and which folder it read when that gives none. It runs on the X display (Xvfb) in
// a GL context of its own; without a display it says what it leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

const std::string tool = std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_modules";
// The build tree's system data folder, which the build fills with the shader files.
const std::string tree_data = ZEL_TREE_DATA_PATH;

std::vector<std::string> listed_identifiers(const std::string& out)
{
  std::vector<std::string> ids;
  for (const std::string& line : host_test::lines_of(out))
    if (!line.empty() && line[0] != ' ') ids.push_back(line.substr(0, line.find("  [")));
  return ids;
}

TEST(zelu_modules, a_prefix_lists_only_the_identifiers_that_start_with_it)
{
  const host_test::run_result all = host_test::run({tool});
  ASSERT_EQ(all.exit_code, 0) << all.describe();
  const std::vector<std::string> every = listed_identifiers(all.out);
  for (const std::string prefix : {"mesh;generators", "mesh;importers;obj", "sound;"}) {
    SCOPED_TRACE(prefix);
    const host_test::run_result some = host_test::run({tool, prefix});
    ASSERT_EQ(some.exit_code, 0) << some.describe();
    std::vector<std::string> expected;
    for (const std::string& id : every)
      if (id.compare(0, prefix.size(), prefix) == 0) expected.push_back(id);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(listed_identifiers(some.out), expected);
  }
  // The hidden modules only with --all: the four the bundled states use, among others.
  const host_test::run_result with_hidden = host_test::run({tool, "--all"});
  ASSERT_EQ(with_hidden.exit_code, 0) << with_hidden.describe();
  const std::vector<std::string> listed = listed_identifiers(with_hidden.out);
  for (const std::string id : {"renderers;opengl_modifiers;depth_test", "renderers;opengl_modifiers;depth_mask",
                               "mesh;solid;mesh_supershape", "renderers;ostrad;kaleidoscope"}) {
    EXPECT_EQ(std::count(every.begin(), every.end(), id), 0) << id;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), id), 1) << id;
  }
  for (const std::string& id : every) EXPECT_EQ(std::count(listed.begin(), listed.end(), id), 1) << id;
}

// A prefix that matches nothing says so and fails; one that matches only hidden modules says
// that --all lists them.
TEST(zelu_modules, a_prefix_that_matches_nothing_is_an_error)
{
  const host_test::run_result none = host_test::run({tool, "no;such;library"});
  EXPECT_EQ(none.exit_code, 1) << none.describe();
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("zelu_modules: no module identifier starts with \"no;such;library\""), std::string::npos)
      << none.err;
  const host_test::run_result hidden = host_test::run({tool, "renderers;ostrad;kaleido"});
  EXPECT_EQ(hidden.exit_code, 1) << hidden.describe();
  EXPECT_NE(hidden.err.find("--all lists them"), std::string::npos) << hidden.err;
}

TEST(zelu_modules, verbose_lists_each_input_with_type_default_and_enum_indices_and_each_output)
{
  struct row {
    std::vector<std::string> options;
    const char* prefix;
    std::vector<std::string> lines;  // each must be a line of the listing
  } rows[] = {
      {{"-v"}, "mesh;importers;obj_importer",
       {"    in:  filename resource = \"\"", "    in:  preserve_uv_coords enum = 1  (0 NO, 1 YES)",
        "    in:  center_object enum = 0  (0 NO, 1 YES)", "    out: mesh mesh"}},
      {{"-v"}, "renderers;basic;colored_rectangle",
       {"    in:  size float3 = 1,0.3,0  (group spatial)", "    in:  border_enable enum = 0  (0 no, 1 yes)  (group border)",
        "    in:  color float4 = 1,1,1,1"}},
      // Inputs that start at zero show it; an input inside a group is named as a state sets it.
      {{"-v"}, "bitmaps;generators;blob",
       {"    in:  size enum = 4  (0 8x8, 1 16x16, 2 32x32, 3 64x64, 4 128x128, 5 256x256, 6 512x512, 7 1024x1024, 8 "
        "2048x2048)",
        "    in:  arms float = 0  (group settings)", "    in:  alpha enum = 0  (0 no, 1 yes)  (group settings)",
        "    in:  star_flower float = 0  (group settings)", "    in:  angle float = 0  (group settings)"}},
      {{"-v"}, "particlesystems;modifiers;basic_gravity",
       {"    in:  mass_type enum = 0  (0 individual, 1 uniform)  (group mass_calculations)",
        "    in:  time_source enum = 0  (0 sequencer, 1 real)  (group basic_parameters)"}},
      {{"-v"}, "mesh;solid;mesh_torus_knot", {"    in:  phi_offset float = 0"}},
      {{"-v"}, "maths;converters;3float_to_float3", {"    in:  floata float = 0", "    out: result_float3 float3"}},
      // A program's text on one line: its first line and how many there are.
      {{"-v"}, "renderers;particlesystems;render_particlesystem_ext",
       {"    in:  fragment_program string = \"#version 120\" ... (13 lines)"}},
      // Groups of outputs are not outputs: the values in them are, with the group they stand in.
      {{"-v"}, "sound;input_visualization_listener",
       {"    out: vu_l float  (group vu)", "    out: vu_r float  (group vu)",
        "    out: octaves_l_0 float  (group octaves/left)", "    out: octaves_r_7 float  (group octaves/right)",
        "    out: wave float_array", "    out: spectrum float_array  (group normal)"}},
      // The whole description, its further lines under its first.
      {{}, "sound;input_visualization_listener",
       {"sound;input_visualization_listener  [output]  Simple fft runs at 86.13 fps",
        "                                              HQ fft runs at 43.07 fps",
        "                                              The octaves are 0 = bass, 7 = treble"}},
      // The hidden modules the bundled states use, with --all.
      {{"--all"}, "renderers;opengl_modifiers;depth_",
       {"renderers;opengl_modifiers;depth_mask  [render]  (hidden)  Enables/Disables depth buffer writing.",
        "renderers;opengl_modifiers;depth_test  [render]  (hidden)  Enables or disables depth testing"}},
      {{"--all", "-v"}, "mesh;solid;mesh_supershape", {"mesh;solid;mesh_supershape  [mesh]  (hidden)"}},
      {{"--all"}, "renderers;ostrad;kaleidoscope", {"renderers;ostrad;kaleidoscope  [render]  (hidden)"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.prefix);
    std::vector<std::string> args = {tool};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.push_back(r.prefix);
    const host_test::run_result listed = host_test::run(args);
    ASSERT_EQ(listed.exit_code, 0) << listed.describe();
    const std::vector<std::string> lines = host_test::lines_of(listed.out);
    for (const std::string& expected : r.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << listed.out;
  }
}

// The modules that need a GL context, and the uniforms a shader module's program declares (those
// the bundled aurora_stalks state sets and connects), are listed like any other.
TEST(zelu_modules, its_own_gl_context_lists_the_gl_modules_and_a_shader_modules_uniforms)
{
  const host_test::run_result surfaces = host_test::run({tool, "texture;buffers"});
  ASSERT_EQ(surfaces.exit_code, 0) << surfaces.describe();
  EXPECT_EQ(surfaces.err, "");
  const std::vector<std::string> ids = listed_identifiers(surfaces.out);
  for (const std::string id : {"texture;buffers;render_surface_single", "texture;buffers;render_surface_color_buffer",
                               "texture;buffers;render_surface_color_depth_buffer", "texture;buffers;render_buffer"})
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id << "\n" << surfaces.out;

  const host_test::run_result shader = host_test::run({tool, "--data", tree_data, "-v", "renderers;shaders;rim_glow"});
  ASSERT_EQ(shader.exit_code, 0) << shader.describe();
  const std::vector<std::string> lines = host_test::lines_of(shader.out);
  for (const std::string expected : {"    in:  tint float4 = 0,0,0,0", "    in:  core float4 = 0,0,0,0",
                                     "    in:  pulse float = 0", "    in:  render_in render"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << shader.out;
}

// The shader modules are the shader files of the system data folder read: a file of one's own
// there is listed by its name; a folder that is missing or holds none gives only the generic
// loader, and the tool names the folder it read. A listing that cannot hold shader modules says
// nothing of them.
TEST(zelu_modules, the_shader_modules_are_the_files_of_the_data_folder_it_names)
{
  const std::string data = host_test::make_temp_folder("data");
  const std::string shaders = data + "/plugin-config/render.glsl";
  const std::string program = "void main(void) { gl_Position = ftransform(); }\n*****\n"
                              "uniform float level;\nvoid main(void) { gl_FragColor = vec4(level); }\n";
  struct row {
    const char* name;
    std::vector<std::string> files;  // below the shader folder; "" makes the folder alone
    const char* prefix;
    std::vector<std::string> listed;
    const char* note;  // on standard error, or null for nothing there
  } rows[] = {
      {"missing", {}, "renderers;shaders", {"renderers;shaders;glsl_loader"}, "render.glsl is missing"},
      {"empty", {""}, "renderers;shaders", {"renderers;shaders;glsl_loader"}, "render.glsl holds no shader file (*.glsl)"},
      {"nothing but text", {"notes.txt"}, "", {}, "render.glsl holds no shader file (*.glsl)"},
      {"a file of one's own", {"my_glow.glsl", "deep/inner.glsl"}, "renderers;shaders",
       {"renderers;shaders;deep;inner", "renderers;shaders;glsl_loader", "renderers;shaders;my_glow"}, nullptr},
      {"another library", {}, "mesh;generators", {}, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    host_test::run({"/bin/rm", "-rf", data + "/plugin-config"});
    for (const std::string& file : r.files) {
      std::filesystem::create_directories(shaders);
      if (file.empty()) continue;
      std::filesystem::create_directories(std::filesystem::path(shaders + "/" + file).parent_path());
      host_test::write_file(shaders + "/" + file, program);
    }
    const host_test::run_result listed = host_test::run({tool, "--data", data, r.prefix});
    ASSERT_EQ(listed.exit_code, 0) << listed.describe();
    if (!r.listed.empty()) {
      EXPECT_EQ(listed_identifiers(listed.out), r.listed) << listed.out;
    }
    if (r.note) {
      EXPECT_NE(listed.err.find("zelu_modules: no shader modules: the shader folder " + shaders), std::string::npos)
          << listed.err;
      EXPECT_NE(listed.err.find(r.note), std::string::npos) << listed.err;
    } else {
      EXPECT_EQ(listed.err, "");
    }
  }
  // The uniforms of a file of one's own are its inputs.
  std::filesystem::create_directories(shaders);
  host_test::write_file(shaders + "/my_glow.glsl", program);
  const host_test::run_result uniforms = host_test::run({tool, "--data", data, "-v", "renderers;shaders;my_glow"});
  ASSERT_EQ(uniforms.exit_code, 0) << uniforms.describe();
  const std::vector<std::string> lines = host_test::lines_of(uniforms.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "    in:  level float = 0"), lines.end()) << uniforms.out;
}

// Where no context can be made, the list says which modules it leaves out and why, and a prefix
// that only those match names them rather than reading as a misspelling.
TEST(zelu_modules, without_a_display_it_names_what_it_leaves_out)
{
  const std::vector<std::pair<std::string, std::string>> no_display = {{"DISPLAY", ""}};
  const host_test::run_result mesh = host_test::run({tool, "mesh;importers"}, no_display);
  EXPECT_EQ(mesh.exit_code, 0) << mesh.describe();
  EXPECT_NE(mesh.err.find("zelu_modules: no OpenGL context (DISPLAY is not set"), std::string::npos) << mesh.err;
  EXPECT_NE(mesh.err.find("the inputs a shader program declares"), std::string::npos) << mesh.err;
  const host_test::run_result surfaces = host_test::run({tool, "texture;buffers"}, no_display);
  EXPECT_EQ(surfaces.exit_code, 1) << surfaces.describe();
  EXPECT_EQ(surfaces.out, "");
  EXPECT_NE(surfaces.err.find("left out are the modules that need one (texture;buffers;"), std::string::npos)
      << surfaces.err;
  EXPECT_NE(surfaces.err.find("texture;buffers;render_surface_single"), std::string::npos) << surfaces.err;
}

TEST(zelu_modules, help_prints_the_usage_and_succeeds)
{
  const host_test::run_result help = host_test::run({tool, "--help"});
  EXPECT_EQ(help.exit_code, 0) << help.describe();
  EXPECT_EQ(help.out.rfind("usage: zelu_modules [-v] [--all] [--data DIR] [identifier prefix]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("\n  " ZEL_SYSTEM_DATA_PATH "/plugin-config/render.glsl\n"), std::string::npos)
      << "the shader folder it reads by default\n" << help.out;
  EXPECT_EQ(help.err, "");
}

TEST(zelu_modules, a_bad_command_line_gets_the_usage)
{
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {tool, "-x"}, {tool, "a", "b"}, {tool, "-v", "-v"}, {tool, "--all", "--all"}, {tool, "--data"},
           {tool, "--data", ""}, {tool, "--data", "a", "--data", "b"}}) {
    const host_test::run_result r = host_test::run(args);
    EXPECT_EQ(r.exit_code, 2) << r.describe();
    EXPECT_NE(r.err.find("usage: zelu_modules [-v] [--all] [--data DIR] [identifier prefix]"), std::string::npos)
        << r.err;
  }
}

}  // namespace
