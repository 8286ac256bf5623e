// What one state can ask for through its inputs. A state file comes from anywhere, and a few
// hundred bytes of it could otherwise ask for gigabytes or for frames that take seconds, inside
// the host's process. Every limit lives here, well above what the bundled states use (the guide
// for state authors lists them); a module asked for more refuses with a message that names the
// limit, keeps what it showed before, and the state plays on.
#ifndef ZEL_FOUNDATION_ZEL_LIMITS_H
#define ZEL_FOUNDATION_ZEL_LIMITS_H

#include <atomic>
#include <cstdint>

#include "foundation/zel_string.h"

struct zel_limit {
  const char* name;
  uint64_t value;
};

namespace zel_limits {

// Pixels of one decoded or generated picture: PNG and JPEG images, render surfaces (the
// high-resolution screenshot streams its picture to the file and is not one). 8192 x 4096: a surface four times a 1920 x 1080 viewport on each
// side (7680 x 4320) still fits.
constexpr zel_limit picture_pixels{"picture_pixels", 33554432};
// Vertices of one generated mesh, and of all the generated meshes of one state: what a frame
// draws grows with them.
constexpr zel_limit mesh_vertices{"mesh_vertices", 524288};
constexpr zel_limit state_mesh_vertices{"state_mesh_vertices", 1048576};
// Faces of one imported mesh whose faces share its vertices (an OBJ or robj file read with shared
// vertices, a zem file, a Cal3D submesh): every face is drawn every frame, and a few bytes of
// file make one. Twice mesh_vertices: what a grid at the vertex limit has.
constexpr zel_limit mesh_faces{"mesh_faces", 1048576};
// Particles of one emitter, and of all the emitters of one state: every renderer draws each of
// them every frame. With llvmpipe the simple renderer's quads of the emitters' default size cost
// up to about 15 us a particle at 1280 x 720 (5 us at 320 x 240), twice that on a busy machine,
// so a state at the limit draws them in 0.12 to 0.25 s. What larger sprites, rays or particles
// cost in pixels no count bounds: that is left to the player's watch over frame times.
constexpr zel_limit emitter_particles{"emitter_particles", 4096};
constexpr zel_limit state_particles{"state_particles", 8192};
// Engines that state loaders nest inside one top-level state, at every depth together.
constexpr zel_limit nested_engines{"nested_engines", 64};
// Bytes that the modules of one top-level state (its nested states included) hold for
// pictures, meshes, particles and screenshot captures whose size comes from their inputs.
constexpr zel_limit state_memory_bytes{"state_memory_bytes", 536870912};
// Shader programs. The driver's compile and link time grows with the square of what its
// compiler is handed, and it all falls in the frame that compiles. A program's size is counted
// in tokens once its macros are expanded and its functions copied into their calls, calls of the
// costly built-ins and array values weighed more (zel_glsl_text_bound.h). One program at
// shader_tokens compiles, links and first draws in about a quarter of a second here, well under
// the one-second frame limit. What one state compiles while it loads adds up within
// state_shader_tokens, every compile counted with a charge for the driver's own work on any
// program: about five seconds here. Once it plays, the compiles of one frame stay within
// frame_shader_tokens (one program at the bound with its charge fits), and a compile with no
// room waits for a later frame. Far above any bundled shader (a few hundred tokens each, under
// 3,000 a state). Inline: one object for every file, so that a refusal can say which limit it is
// by its address.
inline constexpr zel_limit shader_tokens{"shader_tokens", 6000};
inline constexpr zel_limit state_shader_tokens{"state_shader_tokens", 80000};
inline constexpr zel_limit frame_shader_tokens{"frame_shader_tokens", 8000};
// Macros expanding within one another in one shader text, and macro calls nested within the
// arguments of macro calls (each level expands its arguments again): deeper nesting is no
// shader's, and each keeps the measure's own work short.
inline constexpr zel_limit shader_macro_depth{"shader_macro_depth", 256};
inline constexpr zel_limit shader_macro_argument_depth{"shader_macro_argument_depth", 64};
// Grid cells (a grid of g holds g^3) that the metaballs of one state evaluate every frame, held
// by each metaballs module while its grid exists. 128^3, one grid at the cap: a frame costs
// up to about 50 ns a cell (small grids), so a state at the limit takes about a tenth of the
// player's frame limit of one second before its meshes are drawn.
constexpr zel_limit state_metaball_cells{"state_metaball_cells", 2097152};
// Components (macros included) that one top-level state and its nested states hold together:
// each costs memory and load time whatever it draws, and deleting them all is what stopping the
// state waits for. Over fifty times the largest bundled state (153).
constexpr zel_limit state_components{"state_components", 8192};
// Bytes of the state scripts that one top-level state and its nested states have loaded
// together: one package script may be 8 MiB (zel_engine::max_package_script_size), and each
// nested state may carry its own. Room for one script that large and as much again besides.
constexpr zel_limit state_script_bytes{"state_script_bytes", 16777216};
// The high-resolution screenshot: captures that run at once in one state (each writes a file of
// 1 GiB a row of tiles at a time); what the captures' files in the screenshots folder may hold
// together, finished and unfinished (four pictures of 16384 x 16384, each 1 GiB and 18 bytes,
// do not fit: three do); and what the disk keeps free beyond a whole picture when one starts, so
// that captures never fill the disk the host and the system write to.
constexpr zel_limit state_screenshot_captures{"state_screenshot_captures", 1};
constexpr zel_limit screenshot_folder_bytes{"screenshot_folder_bytes", 4294967296};
constexpr zel_limit screenshot_disk_margin_bytes{"screenshot_disk_margin_bytes", 1073741824};

// Characters of one text module's text, line breaks included: every frame draws each of them
// through the font. A polygon font with its outline costs up to about 16 us a character with
// llvmpipe (lines stacked by the default leading), so a text at the limit draws in under 0.2 s.
constexpr zel_limit text_characters{"text_characters", 10000};
// Bytes of one sound sample's data: a raw file, or an Ogg stream as decoded (16 bits a value of
// each channel). 64 MiB holds 5.8 minutes of stereo at 48 kHz.
constexpr zel_limit sample_bytes{"sample_bytes", 67108864};
// Ribbons of one particle or mesh ribbon module: each draws up to 2048 vertices a frame, about
// 1 ms with llvmpipe (1.7 ms on a busy machine), so a module at the limit draws in 0.13 to 0.22 s.
constexpr zel_limit ribbon_strips{"ribbon_strips", 128};

// The player's guard, for what no limit above charges. A state or fader whose frames (its
// engine's commands and draw, loading frames not counted) take longer than this on two frames
// in a row is stopped and dropped: the host's frame stalls for as long. The bundled states'
// slowest frame at 1280 x 720 on llvmpipe is 126 ms on a busy machine, 214 ms in the
// sanitizer build.
constexpr zel_limit state_frame_ms{"state_frame_ms", 1000};
// The state in whose frame the process's resident memory passes this much above what it held
// once the player had started (1.25 GiB) is stopped and dropped: a host cannot give a plug-in
// gigabytes. Room for two states at state_memory_bytes and what the driver and the allocator
// hold; the bundled states together grow it by 180 MiB (648 MiB in the sanitizer build).
constexpr zel_limit process_memory_growth_bytes{"process_memory_growth_bytes", 1342177280};

}  // namespace zel_limits

// "module||ERROR!! <what> asks for <asked>, beyond the limit <name> (<value>)": the message of
// a module that refused a request.
zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit);
// The same without its head: "<what> asks for <asked>, beyond the limit <name> (<value>)", for a
// refusal reported inside another message (a shader's compile log, a log line, an engine's error
// reply).
zel_string zel_limit_refusal_text(const char* what, uint64_t asked, const zel_limit& limit);

// What one top-level state draws on: its memory, the vertices of its generated meshes, the
// particles of its emitters, the grid cells of its metaballs, its components, the bytes of its
// state scripts, and its nested engines. Workers of the state's modules may take and give from
// their own threads, so the counts are atomic.
class zel_state_budget {
 public:
  enum pool { memory, vertices, particles, metaball_cells, components, script_bytes, pool_count };
  // state_memory_bytes, state_mesh_vertices, state_particles, state_metaball_cells,
  // state_components, state_script_bytes.
  static const zel_limit& limit_of(pool p);

  zel_state_budget() = default;
  zel_state_budget(const zel_state_budget&) = delete;
  zel_state_budget& operator=(const zel_state_budget&) = delete;

  // Takes amount when the state then stays within the pool's limit; false takes nothing.
  bool take(uint64_t amount, pool p = memory);
  void give(uint64_t amount, pool p = memory);
  uint64_t used(pool p) const { return used_[p].load(std::memory_order_relaxed); }
  uint64_t bytes_used() const { return used(memory); }

  // One nested engine more when the state then stays within nested_engines; false counts none.
  bool take_engine();
  void give_engine();
  uint64_t engines_used() const { return engines_.load(std::memory_order_relaxed); }

  // One screenshot capture more when the state then stays within state_screenshot_captures;
  // false counts none.
  bool take_capture();
  void give_capture();
  uint64_t captures_used() const { return captures_.load(std::memory_order_relaxed); }

  // What holds memory only while some work runs. A request refused meanwhile may fit once that
  // work is done, so refusals say how much of the state's memory such work holds.
  enum holder { pictures_decoding, holder_count };
  static const char* holder_name(holder h);
  uint64_t held_for_a_while(holder h) const { return held_for_a_while_[h].load(std::memory_order_relaxed); }
  uint64_t held_for_a_while() const;  // by every holder together

  // Shader compiles, made on the render thread only. While the state loads, what its compiles
  // cost adds up within state_shader_tokens; once it plays, each frame's compiles stay within
  // frame_shader_tokens, and one with no room left waits for a later frame (a frame that has
  // compiled nothing takes any program within shader_tokens).
  enum compile_answer { compile_now, compile_later, compile_refused };
  compile_answer take_compile(uint64_t tokens);
  // The refusal message for a compile of tokens that take_compile refused.
  zel_string compile_refusal(uint64_t tokens) const;
  // Told by the top-level engine: its state begins to load (the count starts again), and one of
  // its frames ends (loading: whether the state is still loading then).
  void compile_load_begins();
  void compile_frame_ends(bool loading);
  uint64_t compiled_while_loading() const { return load_compiled_; }
  uint64_t compiled_this_frame() const { return frame_compiled_; }
  uint64_t frames() const { return frames_; }

 private:
  friend class zel_budget_share;
  std::atomic<uint64_t> used_[pool_count] = {{0}, {0}, {0}, {0}, {0}, {0}};
  std::atomic<uint64_t> engines_{0};
  std::atomic<uint64_t> captures_{0};
  std::atomic<uint64_t> held_for_a_while_[holder_count] = {{0}};
  bool loading_ = false;
  uint64_t load_compiled_ = 0;
  uint64_t frame_compiled_ = 0;
  uint64_t frames_ = 0;
};

// What one module holds of one pool of its state's budget. It is set to what the module keeps;
// it gives everything back when it goes. Without a budget (a module used on its own) only the
// limits of single requests apply.
class zel_budget_share {
 public:
  explicit zel_budget_share(zel_state_budget::pool p = zel_state_budget::memory) : pool_(p) {}
  // Memory that holder holds only while its work runs (a picture decoding).
  explicit zel_budget_share(zel_state_budget::holder holder) : pool_(zel_state_budget::memory), holder_(holder) {}
  zel_budget_share(const zel_budget_share&) = delete;
  zel_budget_share& operator=(const zel_budget_share&) = delete;
  ~zel_budget_share() { release(); }

  // Holds amount of the pool from now on; false when the state's budget cannot give the
  // difference, and then the share holds what it held.
  bool hold(zel_state_budget* budget, uint64_t amount);
  void release();
  uint64_t held() const { return held_; }
  // The refusal message for a hold of amount that failed. While work holds memory for a while,
  // it says how much of the state's memory that is.
  zel_string refusal(const char* what, uint64_t amount) const;
  // Holds bytes for pictures of `pixels` each: each picture within picture_pixels, the bytes
  // within the state's memory. Empty when held; otherwise the refusal message (naming pixels_what
  // or memory_what), and the share holds what it held.
  zel_string hold_pictures(zel_state_budget* budget, uint64_t pixels, uint64_t bytes, const char* pixels_what,
                           const char* memory_what);

  // A refused hold is remembered until one is granted: refused() is the amount it asked for (0
  // when the last hold was granted), and retry_due() tells once memory given back since leaves
  // room for it. A module whose request was refused asks again then, whether or not its inputs
  // change: a request refused while other work held memory for a while is not lost.
  uint64_t refused() const { return refused_; }
  bool retry_due() const;

  // Passes amount of what this share holds to keeper (same pool) while the state's use stays as
  // it is: what a piece of work held becomes what its module keeps, with no moment in between at
  // which another request could take it.
  void hand_over(zel_budget_share& keeper, uint64_t amount);

 private:
  static constexpr int no_holder = -1;
  void count_for_a_while(uint64_t more, uint64_t less);

  zel_state_budget::pool pool_;
  int holder_ = no_holder;
  zel_state_budget* budget_ = nullptr;
  uint64_t held_ = 0;
  uint64_t refused_ = 0;
};

#endif
