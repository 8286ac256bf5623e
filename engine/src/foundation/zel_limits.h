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
// Glyph cells (the face's box at the glyph size, in pixels) and glyph texture texels that one text
// module makes in one frame: 16384 x 16384, the largest glyph texture, which takes about 0.6 s to
// make with llvmpipe on a busy machine (glyphs themselves cost about 0.17 ms each at glyph_size
// 1024, 0.01 ms at 24). A text of many large glyphs is built over several frames, its previous
// lines drawn meanwhile; the first glyph of a frame is always made.
constexpr zel_limit frame_glyph_pixels{"frame_glyph_pixels", 268435456};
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

#endif
