// States of a few hundred bytes that ask for gigabytes or for frames of seconds: meshes, pictures,
// render surfaces, particles, ribbons, text, sound samples, nested engines, a 1 GiB screenshot,
// package entries that decode to 600 MiB, components and scripts by the thousand. Each is packed
// here from a script and small generated files, loaded into an engine over every module library,
// and refused or bounded with a module message or a log line that names its limit while the
// engine goes on rendering. The
// worst of them, all in one state, then runs through the stand-in host, which reports the
// process's resident memory every frame: it stays well under what a host can give a plug-in.
#include <gtest/gtest.h>

#include <jpeglib.h>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "foundation/zel_base64.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "graph/zel_comp.h"
#include "host_run_support.h"
#include "picture_files.h"
#include "module/zel_mesh.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "player_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_statelist.h"
#include "zel_syslog_capture.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_screenshot.h"
#include "zel_zero_payload.h"
#include "zelfst/zel_data_path.h"

using zel_syslog_capture::take;

namespace {

using host_test::write_file;
using picture_files::png_file;
using picture_files::png_header_claiming;

std::string text(const zel_string& s) { return std::string(s.zero_add(), s.size()); }

// ---- generated files --------------------------------------------------------------------

// A baseline JPEG of black pixels.
std::string jpeg_file(int width, int height)
{
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &bytes, &size);
  c.image_width = (JDIMENSION)width;
  c.image_height = (JDIMENSION)height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 10, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row((size_t)width * 3, 0);
  JSAMPROW rows[1] = {row.data()};
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string file(reinterpret_cast<char*>(bytes), size);
  free(bytes);
  return file;
}

// A small JPEG whose frame header says width x height: a reader learns the size from the
// header, before any pixel data.
std::string jpeg_header_claiming(int width, int height)
{
  std::string file = jpeg_file(16, 16);
  const size_t sof = file.find("\xFF\xC0");
  if (sof == std::string::npos) return file;
  file[sof + 5] = (char)(height >> 8);
  file[sof + 6] = (char)(height & 0xFF);
  file[sof + 7] = (char)(width >> 8);
  file[sof + 8] = (char)(width & 0xFF);
  return file;
}

// ---- hostile scripts --------------------------------------------------------------------

std::string mesh_state(const std::string& module, const std::string& x, const std::string& y, int count)
{
  return "component_create " + module + " gen 0 0\n" + "param_set gen " + x + " " + std::to_string(count) + "\n" +
         "param_set gen " + y + " " + std::to_string(count) + "\n" +
         "component_create renderers;mesh;mesh_basic_render draw 1 0\n"
         "param_connect draw mesh_in gen mesh\n"
         "param_connect screen0 screen draw render_out\n";
}

// n generators of 500 x 1000 vertices, each within the vertex limit of a mesh.
std::string many_meshes_state(int n)
{
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string g = "gen" + std::to_string(i), d = "draw" + std::to_string(i);
    s += "component_create mesh;solid;plane_uv_distort " + g + " " + std::to_string(2 * i) + " 0\n";
    s += "param_set " + g + " x_res 500\nparam_set " + g + " y_res 1000\n";
    s += "component_create renderers;mesh;mesh_basic_render " + d + " " + std::to_string(2 * i + 1) + " 0\n";
    s += "param_connect " + d + " mesh_in " + g + " mesh\n";
    s += "param_connect screen0 screen " + d + " render_out\n";
  }
  return s;
}

// n emitters of count particles each, drawn with a small texture.
std::string spray_state(int n, int count)
{
  std::string s =
      "component_create bitmaps;generators;blob dot 0 0\n"
      "param_set dot size 3\n"
      "component_create texture;loaders;bitmap2texture dot_tex 1 0\n"
      "param_connect dot_tex bitmap dot bitmap\n";
  for (int i = 0; i < n; ++i) {
    const std::string e = "spray" + std::to_string(i), d = "draw" + std::to_string(i);
    s += "component_create particlesystems;generators;basic_spray_emitter " + e + " 2 " + std::to_string(i) + "\n";
    s += "param_set " + e + " num_particles " + std::to_string(count) + "\n";
    s += "param_set " + e + " particles_per_second 100000000\n";
    s += "param_set " + e + " particle_lifetime_base 100\n";
    s += "component_create renderers;particlesystems;simple " + d + " 3 " + std::to_string(i) + "\n";
    s += "param_connect " + d + " particlesystem " + e + " particlesystem\n";
    s += "param_connect " + d + " texture dot_tex texture\n";
    s += "param_connect screen0 screen " + d + " render_out\n";
  }
  return s;
}

// The same, drawn as ribbons.
std::string ribbon_state(uint64_t count)
{
  return "component_create particlesystems;generators;basic_spray_emitter spray 0 0\n"
         "param_set spray num_particles " + std::to_string(count) + "\n"
         "param_set spray particles_per_second 100000000\n"
         "param_set spray particle_lifetime_base 100\n"
         "component_create renderers;particlesystems;render_particle_ribbon draw 1 0\n"
         "param_connect draw in_particlesystem spray particlesystem\n"
         "param_connect screen0 screen draw render_out\n";
}

// A text of n characters in the polygon font, which draws each of them every frame.
std::string text_state(size_t n)
{
  return "component_create renderers;text;text_s draw 0 0\n"
         "param_set draw font_in fonts/sans.ttf\n"
         "param_set draw render_type 1\n"
         "param_set draw text_in " + std::string(n, 'x') + "\n"
         "param_connect screen0 screen draw render_out\n";
}

const char* const sample_state =
    "component_create sound;ogg_sample_play gen 0 0\n"
    "param_set gen filename sounds/long.ogg\n"
    "component_create renderers;basic;colored_rectangle fill 1 0\n"
    "param_connect screen0 screen fill render_out\n";

const char* const surface_state =
    "component_create renderers;basic;colored_rectangle fill 0 0\n"
    "component_create texture;buffers;render_surface_single surf 1 0\n"
    "param_set surf texture_size 15\n"
    "param_set surf size_x 16384\n"
    "param_set surf size_y 16384\n"
    "param_set surf float_texture 1\n"
    "param_connect surf render_in fill render_out\n"
    "component_create renderers;basic;textured_rectangle pic 2 0\n"
    "param_connect pic texture_in surf texture_out\n"
    "param_connect screen0 screen pic render_out\n";

const char* const screenshot_state =
    "component_create renderers;basic;colored_rectangle fill 0 0\n"
    "component_create texture;capture;screenshot_hires shot 1 0\n"
    "param_connect shot render_in fill render_out\n"
    "param_set shot start_capture 1\n"
    "param_connect screen0 screen shot render_out\n";

// A picture of 512 x 512 pixels (a render surface read back every frame) turned into one
// particle a pixel.
const char* const bitmap_particles_state =
    "component_create renderers;basic;colored_rectangle fill 0 0\n"
    "component_create texture;buffers;render_surface_single surf 1 0\n"
    "param_connect surf render_in fill render_out\n"
    "component_create texture;loaders;texture2bitmap pic 2 0\n"
    "param_connect pic texture_in surf texture_out\n"
    "component_create particlesystems;generators;bitmap2particlesystem gen 3 0\n"
    "param_connect gen bitmap_in pic bitmap\n"
    "component_create renderers;particlesystems;simple draw 4 0\n"
    "param_connect draw particlesystem gen particlesystem_out\n"
    "param_connect screen0 screen draw render_out\n";

// Two blends of a small plasma into pictures of 16384 x 16384.
std::string blends_state(int n)
{
  std::string s = "component_create bitmaps;generators;plasma gen 0 0\nparam_set gen size 5\n";
  for (int i = 0; i < n; ++i) {
    const std::string b = "gen_mix" + std::to_string(i), t = "pic" + std::to_string(i), d = "draw" + std::to_string(i);
    s += "component_create bitmaps;filters;bitm_blend_normal " + b + " " + std::to_string(3 * i + 1) + " 0\n";
    s += "param_connect " + b + " in1 gen bitmap\nparam_connect " + b + " in2 gen bitmap\n";
    s += "param_set " + b + " target_size 16384,16384,0\n";
    s += "component_create texture;loaders;bitmap2texture " + t + " " + std::to_string(3 * i + 2) + " 0\n";
    s += "param_connect " + t + " bitmap " + b + " bitmap\n";
    s += "component_create renderers;basic;textured_rectangle " + d + " " + std::to_string(3 * i + 3) + " 0\n";
    s += "param_connect " + d + " texture_in " + t + " texture\nparam_connect screen0 screen " + d + " render_out\n";
  }
  return s;
}

// 2n Perlin noise generators of 2048 x 2048 float pixels (64 MiB a buffer), pulled in pairs by
// blends that take no float pixels, so nothing but the generators holds memory.
std::string noises_state(int n)
{
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string a = "gen" + std::to_string(2 * i), b = "gen" + std::to_string(2 * i + 1);
    const std::string m = "gen_mix" + std::to_string(i), t = "pic" + std::to_string(i), d = "draw" + std::to_string(i);
    for (const std::string& g : {a, b})
      s += "component_create bitmaps;generators;perlin_noise " + g + " 0 0\nparam_set " + g +
           " size 8\nparam_set " + g + " bitmap_type 1\n";
    s += "component_create bitmaps;filters;bitm_blend_normal " + m + " 1 0\n";
    s += "param_connect " + m + " in1 " + a + " bitmap\nparam_connect " + m + " in2 " + b + " bitmap\n";
    s += "component_create texture;loaders;bitmap2texture " + t + " 2 0\nparam_connect " + t + " bitmap " + m +
         " bitmap\n";
    s += "component_create renderers;basic;textured_rectangle " + d + " 3 0\n";
    s += "param_connect " + d + " texture_in " + t + " texture\nparam_connect screen0 screen " + d + " render_out\n";
  }
  return s;
}

// A surface of 8192 x 4096 whose depth texture n others share, each taking its size.
std::string shared_depth_state(int n)
{
  std::string s =
      "component_create renderers;basic;colored_rectangle fill 0 0\n"
      "component_create texture;buffers;render_surface_color_depth_buffer surf 1 0\n"
      "param_set surf texture_size 15\nparam_set surf size_x 8192\nparam_set surf size_y 4096\n"
      "param_connect surf render_in fill render_out\n"
      "component_create renderers;basic;textured_rectangle pic 2 0\n"
      "param_connect pic texture_in surf color_buffer\nparam_connect screen0 screen pic render_out\n";
  for (int i = 0; i < n; ++i) {
    const std::string u = "surf_user" + std::to_string(i), d = "draw" + std::to_string(i);
    s += "component_create texture;buffers;render_surface_color_depth_buffer " + u + " 3 " + std::to_string(i) + "\n";
    s += "param_connect " + u + " render_in fill render_out\nparam_connect " + u + " depth_buffer surf depth_buffer\n";
    s += "component_create renderers;basic;textured_rectangle " + d + " 4 " + std::to_string(i) + "\n";
    s += "param_connect " + d + " texture_in " + u + " color_buffer\nparam_connect screen0 screen " + d +
         " render_out\n";
  }
  return s;
}

// n screenshots started in the same frame.
std::string screenshots_state(int n)
{
  std::string s = "component_create renderers;basic;colored_rectangle fill 0 0\n";
  for (int i = 0; i < n; ++i) {
    const std::string shot = "shot" + std::to_string(i);
    s += "component_create texture;capture;screenshot_hires " + shot + " 1 " + std::to_string(i) + "\n";
    s += "param_connect " + shot + " render_in fill render_out\nparam_set " + shot + " start_capture 1\n";
    s += "param_connect screen0 screen " + shot + " render_out\n";
  }
  return s;
}

std::string loaders_state(const std::string& module, const std::vector<std::string>& files)
{
  std::string s;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string l = "load" + std::to_string(i), r = "show" + std::to_string(i);
    s += "component_create " + module + " " + l + " " + std::to_string(2 * i) + " 0\n";
    s += "param_set " + l + " filename " + files[i] + "\n";
    s += "component_create renderers;basic;textured_rectangle " + r + " " + std::to_string(2 * i + 1) + " 0\n";
    s += "param_connect " + r + " texture_in " + l + " texture\n";
    s += "param_connect screen0 screen " + r + " render_out\n";
  }
  return s;
}

// n state loaders of one nested package, all drawn.
std::string nesting_state(int n, const std::string& child)
{
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string l = "nest" + std::to_string(i);
    s += "component_create renderers;state_loader " + l + " " + std::to_string(i) + " 0\n";
    s += "param_set " + l + " filename " + child + "\n";
    s += "param_connect screen0 screen " + l + " render_out\n";
  }
  return s;
}

const char* const plain_state =
    "component_create renderers;basic;colored_rectangle fill 0 0\n"
    "param_connect screen0 screen fill render_out\n";

// n rectangles, all drawn.
std::string rectangles_state(int n)
{
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string r = "r" + std::to_string(i);
    s += "component_create renderers;basic;colored_rectangle " + r + " 0 0\n";
    s += "param_connect screen0 screen " + r + " render_out\n";
  }
  return s;
}

// Package entries of many zero bytes, made once for the whole program.
constexpr uint64_t MiB = 1u << 20;
const std::string& zeros(uint64_t size)
{
  static std::map<uint64_t, std::string> made;
  std::string& payload = made[size];
  if (payload.empty()) payload = zel_test_packages::zero_payload(size);
  return payload;
}

// ---- packing ----------------------------------------------------------------------------

class packer {
 public:
  explicit packer(const std::string& folder) : folder_(folder) {}

  // A package of script with the given entries (name -> content); its path.
  std::string pack(const std::string& name, const std::string& script,
                   const std::vector<std::pair<std::string, std::string>>& entries = {})
  {
    const std::string script_file = folder_ + "/" + name + ".state";
    write_file(script_file, script);
    std::vector<std::string> args = {std::string(ZEL_PLAYER_BUILD_DIR) + "/zelu_pack_state",
                                     folder_ + "/" + name + ".zel", script_file};
    int k = 0;
    for (const auto& e : entries) {
      const std::string file = folder_ + "/" + name + "-entry" + std::to_string(k++);
      write_file(file, e.second);
      args.push_back(e.first + "=" + file);
    }
    const host_test::run_result r = host_test::run(args);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    return folder_ + "/" + name + ".zel";
  }
  // The same, with entries given as archive payloads added after the packer's own.
  std::string pack(const std::string& name, const std::string& script,
                   const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::vector<std::pair<std::string, std::string>>& payloads)
  {
    const std::string path = pack(name, script, entries);
    std::string bytes = host_test::read_file(path);
    for (const auto& e : payloads) bytes += zel_test_packages::archive_record(e.first, e.second);
    write_file(path, bytes);
    return path;
  }
  std::string file(const std::string& name) const { return host_test::read_file(folder_ + "/" + name + ".zel"); }

 private:
  std::string folder_;
};

// Nested packages twelve loaders a level deep, each carrying the next: 12 + 144 + 1728 engines
// if nothing stopped them.
std::string twelve_a_level(packer& p)
{
  p.pack("level3", plain_state);
  p.pack("level2", nesting_state(12, "n/level3.zel"), {{"n/level3.zel", p.file("level3")}});
  p.pack("level1", nesting_state(12, "n/level2.zel"), {{"n/level2.zel", p.file("level2")}});
  return nesting_state(12, "n/level1.zel");
}

struct hostile_case {
  std::string name;
  std::string script;
  std::vector<std::pair<std::string, std::string>> entries;
  std::string message;  // what the refusal says ("" when only the counts are checked)
  uint64_t holds = 0;   // when not 0, the state's memory it holds while it runs
  std::vector<std::pair<std::string, std::string>> payloads = {};  // entries given as archive payloads
  std::string logged = "";  // what a log line of the refusal says ("" when none is looked for)
};

std::vector<hostile_case> hostile_cases(packer& p)
{
  const std::string vertices = "beyond the limit mesh_vertices (524288)";
  const std::string emitter_particles =
      "beyond the limit emitter_particles (" + std::to_string(zel_limits::emitter_particles.value) + ")";
  const char* const sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string big_jpeg = jpeg_header_claiming(16384, 16384);
  p.pack("plain", plain_state);
  return {
      {"sphere", mesh_state("mesh;solid;mesh_sphere", "num_sectors", "num_stacks", 4096), {},
       "The mesh's vertices asks for 16773122, " + vertices + " (from num_sectors and num_stacks)"},
      {"torus_knot", mesh_state("mesh;solid;mesh_torus_knot", "num_sectors", "num_stacks", 4096), {},
       "The mesh's vertices asks for 16777216, " + vertices + " (from num_sectors and num_stacks)"},
      {"plane_uv_distort", mesh_state("mesh;solid;plane_uv_distort", "x_res", "y_res", 4096), {},
       "The mesh's vertices asks for 16777216, " + vertices},
      {"super_banana", mesh_state("mesh;solid;mesh_super_banana", "num_sectors", "num_stacks", 4096), {},
       "The mesh's vertices asks for 16777216, " + vertices + " (from num_sectors and num_stacks)"},
      {"supershape", mesh_state("mesh;solid;mesh_solid_supershape", "x_num_segments", "x_n1", 4096), {},
       "The mesh's vertices asks for 4198401, " + vertices},
      {"old_supershape", mesh_state("mesh;solid;mesh_supershape", "x_num_segments", "y_num_segments", 4096), {},
       "The mesh's vertices asks for 4196352, " + vertices},
      {"meshes_together", many_meshes_state(3), {},
       "The state's vertices with this mesh asks for 1500000, beyond the limit state_mesh_vertices (1048576)"},
      {"spray", spray_state(1, 1000000), {},
       "The emitter's particles asks for 1000000, " + emitter_particles + " (from num_particles)"},
      {"sprays_together", spray_state(3, zel_limits::emitter_particles.value), {},
       "The state's particles with this emitter asks for " + std::to_string(3 * zel_limits::emitter_particles.value) +
           ", beyond the limit state_particles (" + std::to_string(zel_limits::state_particles.value) +
           ") (from num_particles)"},
      {"ribbons", ribbon_state(1000000), {},
       "The ribbon module's strips asks for " + std::to_string(zel_limits::emitter_particles.value) +
           ", beyond the limit ribbon_strips (" + std::to_string(zel_limits::ribbon_strips.value) + ")"},
      {"text", text_state(1000000), {{"fonts/sans.ttf", host_test::read_file(sans)}},
       "The text's characters asks for 1000000, beyond the limit text_characters (" +
           std::to_string(zel_limits::text_characters.value) + ")"},
#ifdef ZEL_TEST_SILENCE_OGG
      // 44 s of 8 channels at 96 kHz, 10 KB: refused at the packet whose frames pass the limit.
      {"sample", sample_state, {{"sounds/long.ogg", host_test::read_file(ZEL_TEST_SILENCE_OGG)}},
       "The sample's bytes asks for 67127296, beyond the limit sample_bytes (" +
           std::to_string(zel_limits::sample_bytes.value) + ")"},
#endif
      {"float_surface", surface_state, {},
       "The render surface's pixels asks for 268435456, beyond the limit picture_pixels (33554432)"},
      // Its picture goes to the file a row of tiles at a time: it holds one row, 16384 x 512 pixels.
      {"screenshot", screenshot_state, {}, "", 32 * module_texture_screenshot_hires::tile_bytes},
      {"jpeg_loaders",
       loaders_state("texture;loaders;jpeg_tex_load", {"pics/a.jpg", "pics/b.jpg", "pics/c.jpg", "pics/d.jpg"}),
       {{"pics/a.jpg", big_jpeg}, {"pics/b.jpg", big_jpeg}, {"pics/c.jpg", big_jpeg}, {"pics/d.jpg", big_jpeg}},
       "Image of 16384 x 16384 pixels is beyond the limit picture_pixels (33554432)."},
      {"png_loader", loaders_state("texture;loaders;png_tex_load", {"pics/a.png"}),
       {{"pics/a.png", png_header_claiming(16384, 16384)}},
       "The picture's pixels asks for 268435456, beyond the limit picture_pixels (33554432)"},
      {"nested_side_by_side", nesting_state(65, "n/plain.zel"), {{"n/plain.zel", p.file("plain")}},
       "The nested engines of this state asks for 65, beyond the limit nested_engines (64): n/plain.zel"},
      {"nested_twelve_a_level", twelve_a_level(p), {{"n/level1.zel", p.file("level1")}}, ""},
      // Entries of 600 MiB of zeros: refused from their headers, before a byte is decoded; each
      // loader fails its own way (a picture not loaded, a nested state not read).
      {"picture_entry_beyond_memory", loaders_state("texture;loaders;png_tex_load", {"pics/zeros.png"}), {}, "", 0,
       {{"pics/zeros.png", zeros(600 * MiB)}}, "The state's memory with the package entry pics/zeros.png asks for "},
      {"carried_entry_beyond_memory", nesting_state(1, "n/zeros.zel"), {},
       "module||ERROR!! Could not read the state from the package: n/zeros.zel", 0, {{"n/zeros.zel", zeros(600 * MiB)}},
       // The entry's 600 MiB, with its compressed bytes being read, the packages' indexes and the
       // characters of its name, which the loader's file name holds.
       "The state's memory with the package entry n/zeros.zel asks for 629"},
      {"bitmap_particles", bitmap_particles_state, {},
       "The bitmap's particles asks for 262144, beyond the limit emitter_particles (" +
           std::to_string(zel_limits::emitter_particles.value) + ")"},
      {"blends", blends_state(2), {},
       "The blend's target pixels asks for 268435456, beyond the limit picture_pixels (33554432)"},
      // Seven pictures of 64 MiB and the package's index take the state's memory while it loads;
      // the eighth is refused (512 MiB and the index of a few hundred bytes).
      {"noises", noises_state(5), {},
       "The state's memory with this picture asks for 536871"},
      // The surface (8192 x 4096 x 8 bytes) and one sharing its depth texture (x 4 bytes) fit, with
      // the square buffers (512 x 512 x 8 bytes) of the third; the second is refused.
      {"shared_depth_surfaces", shared_depth_state(3), {},
       "The state's memory with this render surface asks for 538968064, beyond the limit state_memory_bytes "
       "(536870912)"},
      // One capture in a state at a time, holding one row of tiles.
      {"screenshots_at_once", screenshots_state(3), {},
       "The state's screenshot captures asks for 2, beyond the limit state_screenshot_captures (1)",
       32 * module_texture_screenshot_hires::tile_bytes},
  };
}

// ---- the engine -------------------------------------------------------------------------

class state_limits : public testing::Test {
 protected:
  void SetUp() override
  {
    // The process's one context, for every test (one opened and closed a test at a time
    // sometimes cannot be had again).
    std::string error;
    ASSERT_NE(zel_gl_test::context(&error), nullptr) << error;
    size_t count = 0;
    const zel_module_library* table = zel_builtin_module_libraries(&count);
    list.reset(new zel_module_list(table, count, zel_string(ZEL_SOURCE_ROOT "/data/plugin-config/")));
    list->init();
    folder = host_test::make_temp_folder("limits");
  }
  void TearDown() override
  {
    if (list) list->destroy();
  }

  std::unique_ptr<zel_module_list> list;
  std::string folder;
};

// The module messages ("c_msg <component> <base64>") among the replies, as "component: text".
void collect_messages(zel_command_queue* out, std::vector<std::string>* messages)
{
  while (zel_command_s* c = out->pop()) {
    c->parse();
    if (c->word_count() >= 3 && c->word(0) == zel_string("c_msg"))
      messages->push_back(text(c->word(1)) + ": " + text(base64_decode(c->word(2))));
    delete c;
  }
}

TEST_F(state_limits, each_hostile_input_is_refused_or_bounded_with_a_message_naming_its_limit)
{
  packer p(folder);
  const std::string screenshots = std::string(zel_data_path::instance.data_path.zero_add()) + "screenshots";
  std::filesystem::create_directories(screenshots);
  for (const hostile_case& c : hostile_cases(p)) {
    SCOPED_TRACE(c.name);
    const std::string package = p.pack(c.name, c.script, c.entries, c.payloads);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    take();
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages, lines;
    bool said = c.message.empty(), logged = c.logged.empty();
    // Loaders decode on workers: a few frames, or more while a picture is on its way (its worker
    // may take a while to be scheduled on a busy machine).
    for (int frame = 0; frame < 1000 && !(said && logged); ++frame) {
      zel_command_queue in, out;
      engine.process_message_queue(&in, &out, false, false, 0.05f);
      engine.process_message_queue_redeclare(&out);
      ASSERT_TRUE(engine.render());
      collect_messages(&out, &messages);
      for (const std::string& l : take()) lines.push_back(l);
      for (const std::string& m : messages) said = said || m.find(c.message) != std::string::npos;
      for (const std::string& l : lines)
        logged = logged || (l.find(c.logged) != std::string::npos &&
                            l.find("beyond the limit state_memory_bytes (536870912)") != std::string::npos);
      // A case that holds memory is read once it holds it: on a busy machine the state may still
      // be loading (its package's index charged) after a few frames.
      if (c.message.empty() && c.logged.empty() && frame >= 5 &&
          (!c.holds || engine.get_engine_info()->budget()->bytes_used() == c.holds))
        break;
      if (!(said && logged)) usleep(2000);
    }
    std::string all;
    for (const std::string& m : messages) all += "\n  " + m;
    EXPECT_TRUE(said) << "no message \"" << c.message << "\" among:" << all;
    std::string log_text;
    for (const std::string& l : lines) log_text += "\n  " + l;
    EXPECT_TRUE(logged) << "no log line \"" << c.logged << "\" among:" << log_text;
    // The state plays on, within its budget.
    EXPECT_TRUE(engine.render());
    zel_state_budget* budget = engine.get_engine_info()->budget();
    EXPECT_LE(budget->bytes_used(), zel_limits::state_memory_bytes.value);
    EXPECT_LE(budget->engines_used(), zel_limits::nested_engines.value);
    if (c.name.rfind("nested", 0) == 0) {
      EXPECT_EQ(budget->engines_used(), zel_limits::nested_engines.value);
    }
    if (c.holds) {
      EXPECT_EQ(budget->bytes_used(), c.holds) << all;
    }
    engine.stop();
    if (c.holds) {
      EXPECT_EQ(budget->bytes_used(), 0u) << "a stopped capture gives its row of tiles back";
      EXPECT_TRUE(std::filesystem::is_empty(screenshots)) << "and leaves no partial file";
    }
  }
}

// One frame of the engine's commands and render, as the player runs them; the module messages
// it sends join messages when that is given.
void frame(zel_engine& engine, std::vector<std::string>* messages = nullptr)
{
  zel_command_queue in, out;
  engine.process_message_queue(&in, &out, false, false, 0.05f);
  engine.process_message_queue_redeclare(&out);
  ASSERT_TRUE(engine.render());
  if (messages) collect_messages(&out, messages);
}

int count_of(const std::vector<std::string>& messages, const std::string& part)
{
  int n = 0;
  for (const std::string& m : messages) n += m.find(part) != std::string::npos;
  return n;
}

std::string all_of(const std::vector<std::string>& messages)
{
  std::string all;
  for (const std::string& m : messages) all += "\n  " + m;
  return all;
}

// What the state's memory holds besides the texts its parameters hold (file names and the like).
uint64_t bytes_besides_texts(zel_engine& engine)
{
  uint64_t texts = 0;
  for (zel_comp* c : engine.components)
    for (const zel_module_param_list* list : {c->in_module_parameters, c->out_module_parameters})
      if (list)
        for (uint64_t i = 0; i < list->params.used; ++i) texts += list->params.elements[i]->value_bytes();
  return engine.get_engine_info()->budget()->bytes_used() - texts;
}

// The vertices of the mesh a component's "mesh" output shows; 0 while it shows none.
uint64_t mesh_vertices_of(zel_engine& engine, const char* component)
{
  zel_comp* c = engine.get_component_by_name(zel_string(component));
  if (!c || !c->out_module_parameters) return 0;
  const zel_avector<zel_module_param_abs*>& params = c->out_module_parameters->params;
  for (uint64_t i = 0; i < params.used; ++i) {
    zel_module_param_abs* p = params.elements[i];
    if (!p || p->type != ZEL_PARAM_MESH || !(p->name == zel_string("mesh"))) continue;
    const auto* m = static_cast<zel_module_param_mesh*>(p);
    if (!m->valid || !m->value_current || !m->value_current[0] || !m->value_current[0]->data) return 0;
    return m->value_current[0]->data->vertices.used;
  }
  return 0;
}

// A plane of 100 x 100 vertices, drawn.
const char* const mesh_part =
    "component_create mesh;solid;plane_uv_distort gen 20 0\n"
    "param_set gen x_res 100\n"
    "param_set gen y_res 100\n"
    "component_create renderers;mesh;mesh_basic_render draw 21 0\n"
    "param_connect draw mesh_in gen mesh\n"
    "param_connect screen0 screen draw render_out\n";

// A decode holds what it allocates once its picture's header is read, never a worst case:
// pictures that fit the state's memory together all load. One the state's memory refuses while
// other pictures decode says what they hold, waits, and loads once they give it back; one refused
// while nothing decodes is refused for good, and the state has loaded.
TEST_F(state_limits, pictures_hold_their_real_size_while_they_decode_and_wait_only_for_other_decodes)
{
  packer p(folder);
  const std::string small = jpeg_file(64, 64);
  const std::string package = p.pack("three_pictures", loaders_state("texture;loaders;jpeg_tex_load", {"a.jpg", "b.jpg", "c.jpg"}),
                                     {{"a.jpg", small}, {"b.jpg", small}, {"c.jpg", small}});
  const uint64_t decode = 64 * 64 * (3 + 4);  // decoded RGB and the RGBA copy made from it
  const uint64_t kept = 64 * 64 * 4 + zel_texture::gl_bytes(64, 64, 4, true);  // the picture and its texture
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  enum outcome { all_load, load_once_given_back, refused_for_good };
  struct room_case {
    const char* name;
    uint64_t room;        // of the state's memory left to the pictures
    bool held_decoding;   // the rest held by other pictures decoding, not for good
    outcome expected;
  };
  const room_case cases[] = {
      {"room for the three together", 3 * (decode + kept), false, all_load},
      {"no room while other pictures decode", decode - 1, true, load_once_given_back},
      {"no room and nothing decoding", decode - 1, false, refused_for_good},
  };
  for (const room_case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    zel_state_budget* budget = engine.get_engine_info()->budget();
    const uint64_t taken = limit - c.room;
    zel_budget_share others(zel_state_budget::pictures_decoding);
    if (c.held_decoding) {
      ASSERT_TRUE(others.hold(budget, taken));
    } else {
      ASSERT_TRUE(budget->take(taken));
    }
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages;
    // What a refusal asks for counts the package entries being read at that moment (each picture's
    // own, and perhaps another's), so only its form and its least figure are checked.
    const std::string asks = "with this picture decoding asks for ";
    const std::string beyond = ", beyond the limit state_memory_bytes (536870912)" +
                               (c.held_decoding ? " (" + std::to_string(taken) + " bytes of it held by pictures decoding)"
                                                : std::string());
    auto refusals = [&] {
      int n = 0;
      for (const std::string& m : messages) {
        const size_t at = m.find(asks);
        n += at != std::string::npos && m.find(beyond, at) != std::string::npos &&
             std::stoull(m.substr(at + asks.size())) >= taken + decode;
      }
      return n;
    };
    const uint64_t loaded = taken + 3 * kept;
    for (int frame_no = 0; frame_no < 1000 && bytes_besides_texts(engine) != loaded; ++frame_no) {
      frame(engine, &messages);
      if (c.expected != all_load && refusals() == 3 && frame_no > 20) break;
      usleep(2000);
    }
    switch (c.expected) {
      case all_load:
        EXPECT_EQ(bytes_besides_texts(engine), loaded) << all_of(messages);
        EXPECT_EQ(count_of(messages, "beyond the limit"), 0) << all_of(messages);
        EXPECT_TRUE((engine.get_engine_state() == zel_engine::state_playing));
        break;
      case load_once_given_back:
        // The package's index is held while the state loads.
        EXPECT_GT(engine.filesystem.index_charge(), 0u);
        EXPECT_EQ(bytes_besides_texts(engine), taken + engine.filesystem.index_charge()) << all_of(messages);
        EXPECT_EQ(refusals(), 3) << all_of(messages);
        EXPECT_FALSE((engine.get_engine_state() == zel_engine::state_playing)) << "the state waits for its pictures";
        others.release();
        for (int frame_no = 0; frame_no < 1000 && bytes_besides_texts(engine) != 3 * kept; ++frame_no) {
          frame(engine, &messages);
          usleep(2000);
        }
        EXPECT_EQ(bytes_besides_texts(engine), 3 * kept) << all_of(messages);
        EXPECT_EQ(refusals(), 3) << "said once each" << all_of(messages);
        frame(engine, &messages);
        EXPECT_TRUE((engine.get_engine_state() == zel_engine::state_playing));
        break;
      case refused_for_good:
        EXPECT_EQ(bytes_besides_texts(engine), taken) << all_of(messages);
        EXPECT_EQ(refusals(), 3) << all_of(messages);
        EXPECT_TRUE((engine.get_engine_state() == zel_engine::state_playing)) << "a refused picture does not hold the state's loading";
        break;
    }
    engine.stop();
    if (!c.held_decoding) budget->give(taken);
  }
}

// Four pictures and a mesh of 10,000 vertices, the mesh written after them or before them: both
// have their memory, the mesh its vertices, whatever the order.
TEST_F(state_limits, four_pictures_then_a_mesh_and_a_mesh_then_four_pictures_all_show)
{
  packer p(folder);
  const std::string picture = png_file(64, 64);
  const std::string pictures =
      loaders_state("texture;loaders;png_tex_load", {"a.png", "b.png", "c.png", "d.png"});
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"a.png", picture}, {"b.png", picture}, {"c.png", picture}, {"d.png", picture}};
  const uint64_t kept = 4 * (64 * 64 * 4 + zel_texture::gl_bytes(64, 64, 4, true));
  for (const bool mesh_first : {false, true}) {
    SCOPED_TRACE(mesh_first ? "the mesh first" : "the pictures first");
    const std::string package = p.pack(mesh_first ? "mesh_then_pictures" : "pictures_then_mesh",
                                       mesh_first ? mesh_part + pictures : pictures + mesh_part, entries);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    zel_state_budget* budget = engine.get_engine_info()->budget();
    std::vector<std::string> messages;
    for (int frame_no = 0; frame_no < 1000 && (budget->bytes_used() < kept || frame_no < 10); ++frame_no) {
      frame(engine, &messages);
      usleep(2000);
    }
    EXPECT_EQ(mesh_vertices_of(engine, "gen"), 10000u) << all_of(messages);
    EXPECT_GE(budget->bytes_used(), kept) << "the four pictures are loaded and drawn";
    EXPECT_EQ(count_of(messages, "beyond the limit"), 0) << all_of(messages);
    EXPECT_EQ(count_of(messages, "mesh is not set"), 0) << all_of(messages);
    engine.stop();
  }
}

// A mesh the state's memory refuses while a picture decodes (standing in here: a hold of the
// decoding kind on nearly all of it) says what holds the memory, once, and is built on a later run
// when the decode gives its memory back, though none of its inputs changed.
TEST_F(state_limits, a_mesh_refused_while_a_picture_decodes_is_built_once_the_decode_gives_its_memory_back)
{
  packer p(folder);
  const std::string package = p.pack("mesh_alone", mesh_part);
  zel_engine engine(list.get());
  ASSERT_TRUE(engine.start());
  zel_state_budget* budget = engine.get_engine_info()->budget();
  zel_budget_share decoding(zel_state_budget::pictures_decoding);
  // Room for the script's lines while they are queued (a few kB), none for the mesh.
  const uint64_t held = zel_limits::state_memory_bytes.value - (64 << 10);
  ASSERT_TRUE(decoding.hold(budget, held));
  zel_string error;
  ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
  std::vector<std::string> messages;
  for (int frame_no = 0; frame_no < 10; ++frame_no) frame(engine, &messages);
  EXPECT_EQ(mesh_vertices_of(engine, "gen"), 0u);
  const std::string refusal = "The state's memory with this mesh asks for ";
  const std::string named = " bytes of it held by pictures decoding)";
  EXPECT_EQ(count_of(messages, refusal), 1) << all_of(messages);
  EXPECT_EQ(count_of(messages, "(" + std::to_string(held) + named), 1) << all_of(messages);

  decoding.release();
  for (int frame_no = 0; frame_no < 3; ++frame_no) frame(engine, &messages);
  EXPECT_EQ(mesh_vertices_of(engine, "gen"), 10000u) << all_of(messages);
  EXPECT_EQ(count_of(messages, refusal), 1) << all_of(messages);
  engine.stop();
}

// The limits are well above what the bundled states and faders ask for: none of them meets one.
TEST_F(state_limits, no_bundled_state_meets_a_limit)
{
  std::vector<std::string> packages;
  for (const std::string& f : player_host::bundled_state_files())
    packages.push_back(player_host::bundled_resources + "/visuals_player/" + f);
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(ZEL_FADER_DIR, missing))
    if (entry.path().extension() == ".zel") packages.push_back(entry.path().string());
  ASSERT_FALSE(missing) << "no fader states in " << ZEL_FADER_DIR << ": " << missing.message();
  ASSERT_GT(packages.size(), player_host::bundled_state_files().size());
  for (const std::string& package : packages) {
    SCOPED_TRACE(package);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    take();
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages, lines;
    // What its modules said while its first section ran, then each frame's.
    collect_messages(&engine.internal_reply_queue, &messages);
    for (int frame = 0; frame < 60; ++frame) {
      zel_command_queue in, out;
      engine.process_message_queue(&in, &out, false, false, 0.05f);
      engine.process_message_queue_redeclare(&out);
      ASSERT_TRUE(engine.render());
      collect_messages(&out, &messages);
      for (zel_command_s* c : out.command_list) messages.push_back(text(c->raw_line));
      for (const std::string& l : take()) lines.push_back(l);
    }
    for (const std::string& m : messages) {
      EXPECT_EQ(m.find("beyond the limit"), std::string::npos) << m;
      EXPECT_EQ(m.find("frames to be compiled"), std::string::npos) << m;  // a compile waiting long for room
    }
    for (const std::string& l : lines) EXPECT_EQ(l.find("beyond the limit"), std::string::npos) << l;
    const zel_state_budget* budget = engine.get_engine_info()->budget();
    std::printf("%s: %llu bytes of the state's memory, %llu mesh vertices, %llu particles, %llu nested engines, "
                "%llu components, %llu script bytes, %llu shader tokens compiled while loading\n",
                std::filesystem::path(package).filename().c_str(), (unsigned long long)budget->bytes_used(),
                (unsigned long long)budget->used(zel_state_budget::vertices),
                (unsigned long long)budget->used(zel_state_budget::particles),
                (unsigned long long)budget->engines_used(),
                (unsigned long long)budget->used(zel_state_budget::components),
                (unsigned long long)budget->used(zel_state_budget::script_bytes),
                (unsigned long long)budget->compiled_while_loading());
    engine.stop();
  }
}

// What an ordinary author asks for plays whole: an emitter of 10,000 particles, and ribbons
// behind 500 of them, with no message and every particle kept.
TEST_F(state_limits, ten_thousand_particles_and_hundreds_of_ribbons_play)
{
  packer p(folder);
  const struct {
    const char* name;
    std::string script;
    uint64_t particles;
  } states[] = {{"ten_thousand_particles", spray_state(1, 10000), 10000}, {"ribbons", ribbon_state(500), 500}};
  for (const auto& st : states) {
    SCOPED_TRACE(st.name);
    const std::string package = p.pack(st.name, st.script);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    take();
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages;
    for (int i = 0; i < 5; ++i) frame(engine, &messages);
    EXPECT_EQ(count_of(messages, "beyond the limit"), 0) << all_of(messages);
    EXPECT_EQ(engine.get_engine_info()->budget()->used(zel_state_budget::particles), st.particles);
    engine.stop();
  }
}

// Stopping a state whose picture entry is still decoding ends that decode: the stop does not
// wait for it, and the entry's charge comes back with the rest.
TEST_F(state_limits, a_state_stopped_while_its_picture_entry_decodes_ends)
{
  packer p(folder);
  const uint64_t size = 256 * MiB;
  const std::string package =
      p.pack("decoding", loaders_state("texture;loaders;png_tex_load", {"pics/zeros.png"}), {}, {{"pics/zeros.png", zeros(size)}});
  zel_engine engine(list.get());
  ASSERT_TRUE(engine.start());
  zel_state_budget* budget = engine.get_engine_info()->budget();
  zel_string error;
  ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
  // The entry is charged (beside the picture's own worst case) just before its first byte is
  // decoded, on the loader's worker.
  bool decoding = false;
  for (int frame_count = 0; frame_count < 400 && !decoding; ++frame_count) {
    frame(engine);
    for (int spin = 0; spin < 1000 && !decoding; ++spin) {
      decoding = budget->bytes_used() >= size;
      if (!decoding) usleep(100);
    }
  }
  ASSERT_TRUE(decoding);
  engine.stop();
  engine.unload_state();
  EXPECT_EQ(budget->bytes_used(), 0u);
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(engine.render());
}

// The components and the scripts of nested states are counted with those of the state that
// nests them: a component beyond state_components is refused in whichever state asks for it (the
// state loads the rest, at the limit), and a nested state whose script would pass
// state_script_bytes is refused by its loader, naming the limit. A state with exactly
// state_components components loads them all.
TEST_F(state_limits, nested_states_count_their_components_and_scripts_with_the_state_that_nests_them)
{
  packer p(folder);
  const uint64_t limit = zel_limits::state_components.value;
  const int half = static_cast<int>(limit / 2);
  p.pack("half", rectangles_state(half));
  // A script of 6 MiB (blank lines after a rectangle): two fit beside the top-level script, a
  // third does not.
  p.pack("padded", std::string(plain_state) + std::string(6 * MiB, '\n'));
  struct row {
    std::string name;
    std::string script;
    std::vector<std::pair<std::string, std::string>> entries;
    uint64_t components;  // the state's count once it has loaded
    std::string logged;   // a log line that says this, when not ""
    std::string message;  // a module message that says this, when not ""
  };
  const std::string beyond_components = " asks for " + std::to_string(limit + 1) +
                                        ", beyond the limit state_components (" + std::to_string(limit) + ")";
  const std::vector<row> rows = {
      {"at the limit", rectangles_state(static_cast<int>(limit)), {}, limit, "", ""},
      {"one beyond", rectangles_state(static_cast<int>(limit) + 1), {}, limit,
       "The state's components with 'r" + std::to_string(limit) + "'" + beyond_components, ""},
      // Two loaders (2 components) and twice half the limit in the states they nest.
      {"nested beyond", nesting_state(2, "n/half.zel"), {{"n/half.zel", p.file("half")}}, limit, beyond_components, ""},
      {"nested scripts beyond", nesting_state(3, "n/padded.zel"), {{"n/padded.zel", p.file("padded")}}, 3 + 2,
       "", "beyond the limit state_script_bytes (16777216): n/padded.zel"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string package = p.pack("counted", r.script, r.entries);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    zel_state_budget* budget = engine.get_engine_info()->budget();
    take();
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages, lines;
    for (int frame_count = 0; frame_count < 400 && engine.get_engine_state() != zel_engine::state_playing;
         ++frame_count)
      frame(engine, &messages);
    for (int frame_count = 0; frame_count < 3; ++frame_count) frame(engine, &messages);
    EXPECT_EQ(engine.get_engine_state(), zel_engine::state_playing) << "the state loads what the limits allow";
    lines = take();
    EXPECT_EQ(budget->used(zel_state_budget::components), r.components);
    EXPECT_LE(budget->used(zel_state_budget::script_bytes), zel_limits::state_script_bytes.value);
    int refusals = 0;
    for (const std::string& l : lines) refusals += l.find("beyond the limit state_components") != std::string::npos;
    if (r.logged.empty()) {
      EXPECT_EQ(refusals, 0);
    } else {
      bool found = false;
      for (const std::string& l : lines) found = found || l.find(r.logged) != std::string::npos;
      EXPECT_TRUE(found) << r.logged;
      EXPECT_EQ(refusals, 1) << "one line for a state, however many of its components are refused";
    }
    if (!r.message.empty()) {
      bool found = false;
      for (const std::string& m : messages) found = found || m.find(r.message) != std::string::npos;
      EXPECT_TRUE(found) << r.message;
    }
    engine.stop();
    engine.unload_state();
    EXPECT_EQ(budget->used(zel_state_budget::components), 0u);
  }
}

// The player's guard never stops a bundled state or fader: every state shown in turn through a
// switch, at 1280 x 720, on the real clock and with the process's own memory, until every fader
// has faded. The slowest frame it timed and the most the memory grew are printed beside their
// limits.
TEST_F(state_limits, no_bundled_state_or_fader_trips_the_guard)
{
  const int width = 1280, height = 720;
  // The host's frame buffer: a render target the size of a host's window (the test's window is
  // small).
  zel_texture screen;
  ASSERT_TRUE(screen.has_buffer_support());
  screen.init_render_buffer(width, height, false, true, false);
  ASSERT_TRUE(screen.buffer_initialized);
  player_test::fresh_home home;
  const std::string data = std::filesystem::path(ZEL_FADER_DIR).parent_path().string();
  zel_statelist player(nullptr);
  player.set_module_list(list.get());
  player.init(zel_string(data.c_str()), zel_string("media_player"));
  player.add_visual_path(zel_string(player_host::bundled_resources.c_str()));
  player.set_randomizer(false);
  const size_t state_count = player.states.size();
  ASSERT_EQ(state_count, player_host::bundled_state_files().size());

  std::vector<float> wave(512), spectrum(256);
  long frame_number = 0;
  uint64_t ceiling_peak = 0;  // what the states and faders held together
  auto frame = [&] {
    // A beat of sorts, so that the states' sound-driven parts move.
    const float level = 0.5f + 0.5f * std::sin(static_cast<float>(frame_number++) * 0.4f);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = level * std::sin(static_cast<float>(i) * 0.2f);
    for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = level / static_cast<float>(1 + i);
    player.set_sound_wave(wave.data(), static_cast<int>(wave.size()));
    player.set_sound_freq(spectrum.data(), static_cast<int>(spectrum.size()));
    screen.begin_capture_to_buffer();
    zel_gl_state::instance.viewport_set(0, 0, width, height);
    player.render();
    screen.end_capture_to_buffer();
    ceiling_peak = std::max(ceiling_peak, zel_memory_ceiling::process().used());
  };
  std::set<uint64_t> faders_used;
  std::string err;
  zel_capture_output(
      [&] {
        frame();
        for (int round = 0; round < 3 && faders_used.size() < player.fader_engines.size(); ++round) {
          for (size_t i = 0; i < player.states.size(); ++i) {
            player.select_visual(static_cast<int>(i));
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (player.switch_pending() && std::chrono::steady_clock::now() < give_up) {
              frame();
              if (player.transition_time <= 1.0f) faders_used.insert(player.fader_index);
            }
            for (int f = 0; f < 10; ++f) frame();
          }
        }
      },
      nullptr, &err);
  EXPECT_EQ(err.find(" stopped: "), std::string::npos) << err;
  EXPECT_EQ(player.states.size(), state_count);
  for (zel_engine* fader : player.fader_engines) EXPECT_NE(fader, nullptr);
  EXPECT_EQ(faders_used.size(), player.fader_engines.size());
  std::printf("guard: slowest frame of a bundled state or fader %.1f ms (limit %llu ms), the process's memory at "
              "most %.1f MiB above the start (limit %.0f MiB), %ld frames\n",
              player.guard.worst_frame_seconds() * 1000.0,
              static_cast<unsigned long long>(zel_limits::state_frame_ms.value),
              static_cast<double>(player.guard.worst_growth_bytes()) / 1048576.0,
              static_cast<double>(zel_limits::process_memory_growth_bytes.value) / 1048576.0, frame_number);
  // Every state and fader draws on the one ceiling, far below it.
  EXPECT_GT(ceiling_peak, 0u);
  EXPECT_LT(ceiling_peak, zel_limits::all_states_memory_bytes.value / 8);
  std::printf("ceiling: the states and faders held at most %.1f MiB together (limit %.0f MiB)\n",
              static_cast<double>(ceiling_peak) / 1048576.0,
              static_cast<double>(zel_limits::all_states_memory_bytes.value) / 1048576.0);
  player.stop();
}

// ---- the host run -----------------------------------------------------------------------

TEST_F(state_limits, the_worst_of_them_together_keep_the_host_under_a_gigabyte_and_a_half)
{
  packer p(folder);
  // Four pictures each at the pixel limit (the fourth no longer fits the state's memory), and
  // every request beyond a limit, in one state.
  const std::string at_limit = jpeg_file(8192, 4096);
  std::string script = loaders_state("texture;loaders;jpeg_tex_load", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  std::vector<std::pair<std::string, std::string>> entries = {
      {"a.jpg", at_limit}, {"b.jpg", at_limit}, {"c.jpg", at_limit}, {"d.jpg", at_limit}};
  std::vector<std::pair<std::string, std::string>> payloads;
  int index = 0;
  for (hostile_case& c : hostile_cases(p)) {
    if (c.name == "jpeg_loaders" || c.name == "png_loader") continue;
    // Left out: parts that only compete with the four pictures for the state's memory. Which of
    // them gets it depends on when the decodes end, and the resident peak with it.
    if (c.name == "noises" || c.name == "shared_depth_surfaces") continue;
    // Component names and ids of each part made distinct.
    std::string part = c.script;
    const std::string tag = "_" + std::to_string(index++);
    for (const char* name :
         {" gen", " draw", " spray", " dot", " fill", " surf", " pic", " shot", " nest", " load", " show"}) {
      size_t at = 0;
      while ((at = part.find(name, at)) != std::string::npos) {
        const size_t end = part.find_first_of(" \n", at + 1);
        part.insert(end, tag);
        at = end + tag.size();
      }
    }
    script += part;
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    payloads.insert(payloads.end(), c.payloads.begin(), c.payloads.end());
  }
  const std::string addon = folder + "/addon";
  std::filesystem::create_directories(addon + "/resources/visuals_player");
  const std::string package = p.pack("worst", script, entries, payloads);
  ASSERT_EQ(std::rename(package.c_str(), (addon + "/resources/visuals_player/worst.zel").c_str()), 0);

  const std::string out = folder + "/out";
  std::filesystem::create_directories(out);
  const host_test::run_result result =
      player_host::run_host(ZEL_TEST_ADDON, {"--addon-path", addon, "--frames", "150", "--size", "320x240", "--every",
                                             "0", "--memory-every", "1", "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  ASSERT_NE(result.out.find("rendered 150 frames"), std::string::npos) << result.out;
  long peak = 0, samples = 0;
  for (const std::string& line : host_test::lines_of(result.out)) {
    double t = 0;
    long frame = 0, kb = 0;
    if (std::sscanf(line.c_str(), "t=%lf s frame %ld: VmRSS %ld kB", &t, &frame, &kb) != 3) continue;
    ++samples;
    if (kb > peak) peak = kb;
  }
  ASSERT_EQ(samples, 150) << result.out;
  std::printf("resident memory at most %ld kB over 150 frames\n", peak);
  EXPECT_LT(peak, 1536L * 1024) << result.out;
}

// What no limit charges: a state of a hundred textured rectangles drawn into a render surface,
// each within every limit, whose frames take seconds. The player's guard stops it at its first or
// second such frame, names it with its figures, and the host renders every frame it was asked
// for, the plain state shown.
TEST_F(state_limits, a_state_whose_frames_take_seconds_is_stopped_and_the_host_goes_on)
{
  const std::string addon = folder + "/addon";
  player_test::write_file(addon + "/resources/visuals_player/a_plain.state", player_test::solid_state(0, 1, 0));
  player_test::write_file(addon + "/resources/visuals_player/b_slow.state", player_test::slow_state(120));
  const std::string out = folder + "/out";
  std::filesystem::create_directories(out);
  const host_test::run_result result =
      player_host::run_host(ZEL_TEST_ADDON, {"--addon-path", addon, "--frames", "40", "--size", "160x90", "--every",
                                             "0", "--actions", "0.1:preset=1", "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_NE(result.out.find("rendered 40 frames"), std::string::npos) << result.out;
  const std::vector<std::string> errors = player_host::state_error_lines(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  // Two frames past state_frame_ms, or one past state_frame_hard_ms.
  const std::string stopped = "zelu: state " + addon + "/resources/visuals_player/b_slow.state stopped: its frame";
  ASSERT_EQ(errors[0].rfind(stopped, 0), 0u) << errors[0];
  double first = 0, second = 0;
  const char* figures = errors[0].c_str() + stopped.size();
  if (std::sscanf(figures, "s took %lf s and %lf s, beyond the limit state_frame_ms (1000)", &first, &second) == 2) {
    EXPECT_GT(first, 1.0);
    EXPECT_GT(second, 1.0);
  } else {
    ASSERT_EQ(std::sscanf(figures, " took %lf s, beyond the limit state_frame_hard_ms (3000)", &first), 1) << errors[0];
    EXPECT_GT(first, 3.0);
  }
  std::printf("%s\n", errors[0].c_str());
  // The frames after it show the plain state.
  const std::vector<player_host::preset_change> changes = player_host::preset_changes(result.out);
  ASSERT_FALSE(changes.empty()) << result.out;
  EXPECT_EQ(changes.back().preset, 0) << result.out;
}

}  // namespace
