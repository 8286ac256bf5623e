// What a module does that offers the two texts of its GLSL program as inputs, when one of them is
// edited: both texts go to the program, it is linked again, and the module reports the outcome.
// A program that links asks the engine to declare the inputs again, so the new program's uniforms
// and attributes become parameters; one that does not keeps the inputs as they were.
#ifndef ZEL_GLSL_PROGRAM_EDIT_H
#define ZEL_GLSL_PROGRAM_EDIT_H

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_glsl/zel_glsl.h"

// True for the names of the two program text inputs.
bool zel_glsl_is_program_text(const zel_string& name);

// Copies both inputs' current texts into the program (an input without a value leaves its text)
// and links. The module's message becomes "module||ok" with the redeclare flag raised when it
// linked, otherwise the link's error text. Returns whether it linked.
bool zel_glsl_relink_after_edit(zel_module& module, zel_glsl& program, const zel_module_param_string* vertex_text,
                                const zel_module_param_string* fragment_text);

#endif
