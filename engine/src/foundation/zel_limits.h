// What one state can ask for through its inputs. A state file comes from anywhere, and a few
// hundred bytes of it could otherwise ask for gigabytes or for frames that take seconds, inside
// the host's process. Every limit lives here, well above what the bundled states use (the guide
// for state authors lists them); a module asked for more refuses with a message that names the
// limit, keeps what it showed before, and the state plays on.
#ifndef ZEL_FOUNDATION_ZEL_LIMITS_H
#define ZEL_FOUNDATION_ZEL_LIMITS_H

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
// Particles of one emitter, and of all the emitters of one state, each charged with its
// storage to the state's memory: what a state may reasonably ask for, an emitter often wanting
// many thousands. What they cost to draw is not bounded here (with llvmpipe on a busy machine the
// simple renderer's quads of the default size take 7 us a particle at 320 x 240 and 13 us at
// 1280 x 720, so a state at the limit draws for 1.3 to 2.6 s, and larger sprites or rays cost
// more): slow frames are the player guard's to stop.
constexpr zel_limit emitter_particles{"emitter_particles", 100000};
constexpr zel_limit state_particles{"state_particles", 200000};
// Engines that state loaders nest inside one top-level state, at every depth together.
constexpr zel_limit nested_engines{"nested_engines", 64};
// Bytes that the modules of one top-level state (its nested states included) hold for
// pictures, meshes, particles and screenshot captures whose size comes from their inputs.
constexpr zel_limit state_memory_bytes{"state_memory_bytes", 536870912};
// What the player's states hold together of that memory, every state it shows, fades, loads
// and preloads counted at once: each within state_memory_bytes, all of them within this. Two
// states at their limit, so that a state at its limit can still fade into another; with what
// the host, the driver and the allocator hold besides, the process stays within about 1.5 GB.
inline constexpr zel_limit all_states_memory_bytes{"all_states_memory_bytes", 1073741824};
// Shader programs: what would hang the driver far beyond a frame the player's guard stops (one
// over state_frame_hard_ms). What a program costs in pixels, and a program's making within these
// bounds, are the guard's. Compile, link and code generation (at the first draw) grow faster than
// the program: about four times as long for twice as many calls of sin (at a load of 8 on 15
// cores, 250 take 1.4 s, 2,000 take 48 s), and the compiler's time grows with the square of an
// expression's depth (one sum of 10,500 terms 9 to 12 s, the same terms in statements of 16
// 0.3 s). A program is counted in tokens once its macros are expanded, its functions copied into
// their calls and its loops into the turns the driver copies (20 loops of 32 turns, 6,209 tokens
// as written, took 70 s), the calls of the built-ins the driver turns into long code and array
// values weighed by what they cost it (zel_glsl_text_bound.h: without the weights a program of
// sines at this bound would take far longer), and its expressions in operators along them, a
// name given a value once standing for that value (the compiler grafts it in). Compiled, linked
// and first drawn on llvmpipe here (a load of 5 to 9 on 15 cores), a program at shader_tokens
// takes 3.1 to 4.9 s of the costly built-ins (log, tan, a table, texture lookups, sin, atan of
// two arguments, exp) or of small loops the driver copies, up to 5.4 s while the machine is
// busier (a load of 17 to 20); 0.2 to 2 s of anything else (chains of temporaries, expressions
// at shader_expression_depth, functions calling the next). Half the bound is above what programs
// such as authors write count (0.12 to 0.73 s to make; the largest of ours, a ray marcher whose
// soft shadow loop of 32 turns the measure cannot tell the driver leaves whole, 17,305), and
// they are under twenty operators deep. The chain of functions each calling the next twice is
// refused from its eleventh level (its link takes 0.5 s there, 1.8 s at the twelfth and 7.6 s
// at the thirteenth). What one state compiles while it loads adds up within
// state_shader_tokens, every compile counted with a charge for the driver's own work on any
// program: it bounds what a state makes before and in its first frames, whose code the driver
// generates at the first draw, before the guard sees that frame. Ten of those ordinary programs,
// the kinds in turn, take under half of it (127,734, made in 3.8 s in all), and six programs of
// sines at the bound take 24 s. Once it plays, the compiles of one frame stay within
// frame_shader_tokens (one program at the bound with its charge fits), and a compile with no room
// waits for a later frame: many edits in one frame would otherwise make one frame of many
// programs. Inline: one object for every file, so that a refusal can say which limit it is by its
// address.
inline constexpr zel_limit shader_tokens{"shader_tokens", 42000};
inline constexpr zel_limit state_shader_tokens{"state_shader_tokens", 260000};
inline constexpr zel_limit frame_shader_tokens{"frame_shader_tokens", 44000};
inline constexpr zel_limit shader_expression_depth{"shader_expression_depth", 2000};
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
// Glyph cells (the face's box at the glyph size, in pixels) and glyph texture texels that one text
// module makes in one frame: 16384 x 16384, the largest glyph texture, which takes about 0.6 s to
// make with llvmpipe on a busy machine (glyphs themselves cost about 0.17 ms each at glyph_size
// 1024, 0.01 ms at 24). A text of many large glyphs is built over several frames, its previous
// lines drawn meanwhile; the first glyph of a frame is always made.
constexpr zel_limit frame_glyph_pixels{"frame_glyph_pixels", 268435456};
// Bytes of one sound sample's data: a raw file, or an Ogg stream as decoded (16 bits a value of
// each channel). 64 MiB holds 5.8 minutes of stereo at 48 kHz.
constexpr zel_limit sample_bytes{"sample_bytes", 67108864};
// Ribbons of one particle or mesh ribbon module. Their histories (about 12 KiB a ribbon) are
// charged to the state's memory, and the mesh a mesh ribbon writes counts as a generated mesh
// (mesh_vertices: 256 ribbons at full length), which bound what a state holds. This bounds what
// one module draws in one frame, which no memory charge does: up to 2048 vertices a ribbon, 1.1
// to 1.7 ms with llvmpipe on a busy machine, so a module at the limit draws for 2.3 s at 320 x 240
// and 3.4 s at 1280 x 720, about what a state at state_particles takes (1.3 s, 2.6 s); frames
// that slow are the guard's. No ordinary state comes near it (the bundled ones draw 18 ribbons).
constexpr zel_limit ribbon_strips{"ribbon_strips", 2048};

// The recursive file listing: folder levels below the folder being listed, and entries read
// from all its folders together. A walk that reaches either stops there (what it found stays
// listed) and says so in the log. The largest state packs hold about ten thousand files a few
// levels deep.
constexpr zel_limit listing_depth{"listing_depth", 32};
constexpr zel_limit listing_entries{"listing_entries", 262144};
// States the player keeps loaded at once: the one shown, the one being switched to and those
// loaded ahead. The least recently shown of the others is released to load another, and loads
// again when it is picked. Room for every bundled state (17) and as many again.
constexpr zel_limit loaded_states{"loaded_states", 32};

// The player's guard, for what no limit above charges. A state or fader whose own frame costs more
// than state_frame_hard_ms once, or more than state_frame_ms twice, the second starting within
// state_frame_window_ms of the first's end, is stopped and dropped: the host's frame stalls for as
// long. Its own frame is every run of its engine in that frame, from its first frame on (its
// frames, loading steps, unseen draws, release), each with the GL work it made and without what
// the machine kept its threads waiting to run. The bundled states' slowest frame at 1280 x 720 on
// llvmpipe is 126 ms on a busy machine, 214 ms in the sanitizer build. So no state freezes the host
// more than once for longer than 3 s, nor twice for longer than 1 s within a minute.
constexpr zel_limit state_frame_ms{"state_frame_ms", 1000};
constexpr zel_limit state_frame_hard_ms{"state_frame_hard_ms", 3000};
constexpr zel_limit state_frame_window_ms{"state_frame_window_ms", 60000};
// The state that grew the process's resident memory more than this above what it held once the
// states were loaded (1.25 GiB) is stopped and dropped: a host cannot give a plug-in gigabytes.
// A watchdog reads the memory every 20 ms; from then the state's every further charge is
// refused and its decodes cancelled. Room for two states at state_memory_bytes and what the
// driver and the allocator hold; the bundled states together grow it by 180 MiB (648 MiB in the
// sanitizer build).
constexpr zel_limit process_memory_growth_bytes{"process_memory_growth_bytes", 1342177280};

}  // namespace zel_limits

// "module||ERROR!! <what> asks for <asked>, beyond the limit <name> (<value>)": the message of
// a module that refused a request.
zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit);
// The same without its head: "<what> asks for <asked>, beyond the limit <name> (<value>)", for a
// refusal reported inside another message (a shader's compile log, a log line, an engine's error
// reply).
zel_string zel_limit_refusal_text(const char* what, uint64_t asked, const zel_limit& limit);
// A refusal with the inputs whose values asked for it, so that an author knows which line to
// change: "<refusal> (from <inputs>)"; the refusal as it is when inputs is null.
zel_string zel_refusal_from(const zel_string& refusal, const char* inputs);

#endif
