// What a module that holds a GLSL program does with it: links it as one of its state's compiles
// (bounded by the state's budget), tries again a link that had to wait for a frame with room
// for it, and, when the module offers the program's two texts as inputs and one of them is
// edited, gives both texts to the program and links it again. A program that links asks the
// engine to declare the inputs again, so the new program's uniforms and attributes become
// parameters; one that does not keeps the inputs as they were.
#ifndef ZEL_GLSL_PROGRAM_EDIT_H
#define ZEL_GLSL_PROGRAM_EDIT_H

#include <cstdint>

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_glsl/zel_glsl.h"

// A link that has waited this many frames of its state is told in the module's message (and
// again after as many more): a short wait is no news.
constexpr uint64_t zel_glsl_long_wait_frames = 50;

// True for the names of the two program text inputs.
bool zel_glsl_is_program_text(const zel_string& name);

// Links the program as one of the compiles of the module's state (the state's budget through
// the module's engine info; a module without one counts only the bounds of one program). On a
// failure the module's message becomes the failure text; while the link waits the message is
// left alone. Returns the link's result (empty when it linked; zel_glsl_waiting_text while it
// waits, then program.waiting() holds).
zel_string zel_glsl_link_in_state(zel_module& module, zel_glsl& program);

// Copies both inputs' current texts into the program (an input without a value leaves its text)
// and links it in its state. The module's message becomes "module||ok" with the redeclare flag
// raised when it linked, otherwise the link's error text; a link that waits leaves both alone,
// and the module's drawing tries it again (zel_glsl_link_waiting). Returns whether it linked.
bool zel_glsl_relink_after_edit(zel_module& module, zel_glsl& program, const zel_module_param_string* vertex_text,
                                const zel_module_param_string* fragment_text);

// Once a frame, where the module draws: a link that waits is tried again. When it links, the
// module's message becomes "module||ok" and the redeclare flag is raised; when it fails, the
// message is the failure. A wait of zel_glsl_long_wait_frames is told in the message. Returns
// whether it linked now.
bool zel_glsl_link_waiting(zel_module& module, zel_glsl& program);

#endif
