// States of a few hundred bytes that ask for gigabytes or for frames of seconds: meshes, pictures,
// render surfaces, particles, nested engines, a 1 GiB screenshot. Each is packed here from a
// script and small generated files, loaded into an engine over every module library, and refused
// or bounded with a module message that names its limit while the engine goes on rendering. The
// worst of them, all in one state, then runs through the stand-in host, which reports the
// process's resident memory every frame: it stays well under what a host can give a plug-in.
#include <gtest/gtest.h>

#include <jpeglib.h>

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
#include "host_run_support.h"
#include "module/zel_mesh.h"
#include "module/zel_module_list.h"
#include "player_test_support.h"
#include "zel_builtin_modules.h"
#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_statelist.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture_screenshot.h"
#include "zelfst/zel_data_path.h"

namespace {

using host_test::write_file;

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

uint32_t crc32_of(const std::string& bytes)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string big_endian(uint32_t v)
{
  return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string png_chunk(const std::string& type, const std::string& data)
{
  return big_endian((uint32_t)data.size()) + type + data + big_endian(crc32_of(type + data));
}

// A PNG of width x height RGB pixels as far as its header goes; its one data chunk holds an
// empty compressed stream.
std::string png_header_claiming(uint32_t width, uint32_t height)
{
  const std::string ihdr = big_endian(width) + big_endian(height) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string empty_stream("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", empty_stream) +
         png_chunk("IEND", "");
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
};

std::vector<hostile_case> hostile_cases(packer& p)
{
  const std::string vertices = "beyond the limit mesh_vertices (524288)";
  const std::string big_jpeg = jpeg_header_claiming(16384, 16384);
  p.pack("plain", plain_state);
  return {
      {"sphere", mesh_state("mesh;solid;mesh_sphere", "num_sectors", "num_stacks", 4096), {},
       "The mesh's vertices asks for 16773122, " + vertices},
      {"torus_knot", mesh_state("mesh;solid;mesh_torus_knot", "num_sectors", "num_stacks", 4096), {},
       "The mesh's vertices asks for 16777216, " + vertices},
      {"plane_uv_distort", mesh_state("mesh;solid;plane_uv_distort", "x_res", "y_res", 4096), {},
       "The mesh's vertices asks for 16777216, " + vertices},
      {"super_banana", mesh_state("mesh;solid;mesh_super_banana", "num_sectors", "num_stacks", 4096), {},
       "The mesh's vertices asks for 16777216, " + vertices},
      {"supershape", mesh_state("mesh;solid;mesh_solid_supershape", "x_num_segments", "x_n1", 4096), {},
       "The mesh's vertices asks for 4198401, " + vertices},
      {"old_supershape", mesh_state("mesh;solid;mesh_supershape", "x_num_segments", "y_num_segments", 4096), {},
       "The mesh's vertices asks for 4196352, " + vertices},
      {"meshes_together", many_meshes_state(3), {},
       "The state's vertices with this mesh asks for 1500000, beyond the limit state_mesh_vertices (1048576)"},
      {"spray", spray_state(1, 1000000), {},
       "The emitter's particles asks for 1000000, beyond the limit emitter_particles (100000)"},
      {"sprays_together", spray_state(3, 100000), {},
       "The state's particles with this emitter asks for 300000, beyond the limit state_particles (200000)"},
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
    const std::string package = p.pack(c.name, c.script, c.entries);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages;
    bool said = false;
    // Loaders decode on workers: a few frames, or more while a picture is on its way.
    for (int frame = 0; frame < 400 && !said; ++frame) {
      zel_command_queue in, out;
      engine.process_message_queue(&in, &out, false, false, 0.05f);
      engine.process_message_queue_redeclare(&out);
      ASSERT_TRUE(engine.render());
      collect_messages(&out, &messages);
      for (const std::string& m : messages) said = said || (!c.message.empty() && m.find(c.message) != std::string::npos);
      if (c.message.empty() && frame >= 5) break;
    }
    std::string all;
    for (const std::string& m : messages) all += "\n  " + m;
    if (!c.message.empty()) {
      EXPECT_TRUE(said) << "no message \"" << c.message << "\" among:" << all;
    }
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

// A picture holds its worst case of the state's memory while it decodes. Three loaders that
// each fit alone, but not together, take turns; a loader that cannot fit while no decode holds
// memory is refused.
TEST_F(state_limits, pictures_wait_for_memory_that_other_decodes_hold_and_are_refused_when_none_does)
{
  packer p(folder);
  const std::string small = jpeg_file(64, 64);
  const std::string package = p.pack("three_pictures", loaders_state("texture;loaders;jpeg_tex_load", {"a.jpg", "b.jpg", "c.jpg"}),
                                     {{"a.jpg", small}, {"b.jpg", small}, {"c.jpg", small}});
  const uint64_t worst = zel_limits::picture_pixels.value * (3 + 4);  // decoded RGB and the RGBA kept
  const uint64_t kept = 64 * 64 * 4;
  for (const bool room_for_one : {true, false}) {
    SCOPED_TRACE(room_for_one ? "room for one decode" : "no room");
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    zel_state_budget* budget = engine.get_engine_info()->budget();
    const uint64_t taken = zel_limits::state_memory_bytes.value - (room_for_one ? worst + worst / 2 : worst / 2);
    ASSERT_TRUE(budget->take(taken));
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages;
    const uint64_t loaded = taken + 3 * kept;
    for (int frame = 0; frame < 1000 && budget->bytes_used() != loaded; ++frame) {
      zel_command_queue in, out;
      engine.process_message_queue(&in, &out, false, false, 0.05f);
      engine.process_message_queue_redeclare(&out);
      ASSERT_TRUE(engine.render());
      collect_messages(&out, &messages);
      if (!room_for_one && frame == 20) break;
      usleep(2000);
    }
    int refused = 0;
    for (const std::string& m : messages)
      refused += m.find("with this picture decoding asks for " + std::to_string(taken + worst) +
                        ", beyond the limit state_memory_bytes (536870912)") != std::string::npos;
    if (room_for_one) {
      EXPECT_EQ(budget->bytes_used(), loaded);
      EXPECT_EQ(refused, 0);
    } else {
      EXPECT_EQ(budget->bytes_used(), taken);
      EXPECT_EQ(refused, 3);
    }
    engine.stop();
    budget->give(taken);
  }
}

// The limits are well above what the bundled states and faders ask for: none of them meets one.
TEST_F(state_limits, no_bundled_state_meets_a_limit)
{
  std::vector<std::string> packages;
  for (const std::string& f : player_host::bundled_state_files())
    packages.push_back(player_host::bundled_resources + "/visuals_player/" + f);
  for (const auto& entry : std::filesystem::directory_iterator(ZEL_FADER_DIR))
    if (entry.path().extension() == ".zel") packages.push_back(entry.path().string());
  ASSERT_GT(packages.size(), 2u);
  for (const std::string& package : packages) {
    SCOPED_TRACE(package);
    zel_engine engine(list.get());
    ASSERT_TRUE(engine.start());
    zel_string error;
    ASSERT_EQ(engine.load_state(zel_string(package.c_str()), &error), 0) << text(error);
    std::vector<std::string> messages;
    for (int frame = 0; frame < 60; ++frame) {
      zel_command_queue in, out;
      engine.process_message_queue(&in, &out, false, false, 0.05f);
      engine.process_message_queue_redeclare(&out);
      ASSERT_TRUE(engine.render());
      collect_messages(&out, &messages);
    }
    for (const std::string& m : messages) EXPECT_EQ(m.find("beyond the limit"), std::string::npos) << m;
    const zel_state_budget* budget = engine.get_engine_info()->budget();
    std::printf("%s: %llu bytes of the state's memory, %llu mesh vertices, %llu particles, %llu nested engines\n",
                std::filesystem::path(package).filename().c_str(), (unsigned long long)budget->bytes_used(),
                (unsigned long long)budget->used(zel_state_budget::vertices),
                (unsigned long long)budget->used(zel_state_budget::particles),
                (unsigned long long)budget->engines_used());
    engine.stop();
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
  int index = 0;
  for (hostile_case& c : hostile_cases(p)) {
    if (c.name == "jpeg_loaders" || c.name == "png_loader") continue;
    // Component names and ids of each part made distinct.
    std::string part = c.script;
    const std::string tag = "_" + std::to_string(index++);
    for (const char* name : {" gen", " draw", " spray", " dot", " fill", " surf", " pic", " shot", " nest"}) {
      size_t at = 0;
      while ((at = part.find(name, at)) != std::string::npos) {
        const size_t end = part.find_first_of(" \n", at + 1);
        part.insert(end, tag);
        at = end + tag.size();
      }
    }
    script += part;
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  }
  const std::string addon = folder + "/addon";
  std::filesystem::create_directories(addon + "/resources/visuals_player");
  const std::string package = p.pack("worst", script, entries);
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

// What no limit charges: a state of a few hundred textured rectangles drawn into a render
// surface, each within every limit, whose frames take seconds. The player's guard stops it
// after two such frames, names it with its figures, and the host renders every frame it was
// asked for, the plain state shown.
TEST_F(state_limits, a_state_whose_frames_take_seconds_is_stopped_and_the_host_goes_on)
{
  const std::string addon = folder + "/addon";
  player_test::write_file(addon + "/resources/visuals_player/a_plain.state", player_test::solid_state(0, 1, 0));
  player_test::write_file(addon + "/resources/visuals_player/b_slow.state", player_test::slow_state(40));
  const std::string out = folder + "/out";
  std::filesystem::create_directories(out);
  const host_test::run_result result =
      player_host::run_host(ZEL_TEST_ADDON, {"--addon-path", addon, "--frames", "40", "--size", "160x90", "--every",
                                             "0", "--actions", "0.1:preset=1", "--out", out});
  ASSERT_EQ(result.exit_code, 0) << result.describe();
  EXPECT_NE(result.out.find("rendered 40 frames"), std::string::npos) << result.out;
  const std::vector<std::string> errors = player_host::state_error_lines(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  const std::string stopped = "zelu: state " + addon + "/resources/visuals_player/b_slow.state stopped: its frames took ";
  ASSERT_EQ(errors[0].rfind(stopped, 0), 0u) << errors[0];
  double first = 0, second = 0;
  ASSERT_EQ(std::sscanf(errors[0].c_str() + stopped.size(), "%lf s and %lf s, beyond the limit state_frame_ms (1000)",
                        &first, &second),
            2)
      << errors[0];
  EXPECT_GT(first, 1.0);
  EXPECT_GT(second, 1.0);
  std::printf("%s\n", errors[0].c_str());
  // The frames after it show the plain state.
  const std::vector<player_host::preset_change> changes = player_host::preset_changes(result.out);
  ASSERT_FALSE(changes.empty()) << result.out;
  EXPECT_EQ(changes.back().preset, 0) << result.out;
}

}  // namespace
