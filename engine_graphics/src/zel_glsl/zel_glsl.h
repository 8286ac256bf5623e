// The GLSL program helper: builds one program from a vertex and a fragment shader text, finds the
// uniforms and attributes that the texts declare and the linked program uses, turns them into
// input parameters of the module that holds the helper, and hands their values to GL before each
// draw. A uniform of GLSL type vec4 thereby becomes a float4 input of the same name that can be
// set, animated and connected like any other input.
//
// Shader and program objects are made with the OpenGL 2.0 calls, or with the ARB shader-object
// calls on a context that reports a version below 2.0; everything the helper does to them later
// (queries, uniforms, attribute arrays, deletion) uses the same family.
//
// The helper lives by value in its module and runs on the render thread with the context current.
#ifndef ZEL_GLSL_H
#define ZEL_GLSL_H

#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/zel_avector.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"

class zel_module_param_abs;
class zel_module_param_list;

// What link answers while a compile waits for a frame with room for it.
extern const char* const zel_glsl_waiting_text;

// param_type_id of a GL type that maps to no parameter type.
constexpr int32_t ZEL_GLSL_NO_PARAM_TYPE = -1;

// One uniform or attribute of a linked program, with the module parameter declared for it.
class zel_glsl_type_info {
public:
  zel_module_param_abs* module_param = nullptr;  // not owned: the module's parameter list owns it
  zel_string name;                               // as GL reports it (= the declared name)
  zel_string param_type;  // "float", "float3", "float4", "matrix", "texture", "float3_array",
                          // "quaternion_array", or empty for a GL type without a mapping
  int32_t param_type_id = ZEL_GLSL_NO_PARAM_TYPE;
  int32_t index = 0;      // active-uniform or active-attribute index
  uint32_t gl_type = 0;   // GL type enumerant as reported
  int32_t location = -1;  // uniform or attribute location
};

// What the declaration scan of the shader texts finds: declared name -> declared type text.
struct zel_glsl_declarations {
  std::map<zel_string, zel_string> uniforms;
  std::map<zel_string, zel_string> attributes;
};

// The tokens of one shader text as the scan cuts them: blanks, tabs and line ends separate tokens,
// comments are skipped (without separating), and the scan ends at the first "{" outside comments.
void zel_glsl_tokenize(const zel_string& text, std::vector<zel_string>* tokens);
// The "uniform" and "attribute" declarations among the tokens of the fragment text, then the
// vertex text. A declaration runs from the keyword over the type token to the first token that
// holds a ";"; its names are split at ",". A declaration left open at the end is dropped.
void zel_glsl_scan_declarations(const zel_string& fragment_text, const zel_string& vertex_text,
                                zel_glsl_declarations* declarations);
// The parameter type word and id of a uniform or attribute of a GL type (declared_type: the type
// text the declaration gave).
void zel_glsl_uniform_param_type(GLenum gl_type, const zel_string& declared_type, zel_string* word, int32_t* id);
void zel_glsl_attribute_param_type(GLenum gl_type, zel_string* word, int32_t* id);

class zel_glsl {
public:
  bool linked = false;
  zel_avector<zel_glsl_type_info> uniform_list;    // in active-uniform index order
  zel_avector<zel_glsl_type_info> attribute_list;  // in active-attribute index order
  GLuint vertex_shader = 0;
  GLuint fragment_shader = 0;
  GLuint program = 0;
  zel_string vertex_program;    // set by the user before link
  zel_string fragment_program;  // set by the user before link
  std::map<zel_string, zel_glsl_type_info*> uniform_map;    // filled by declare_params
  std::map<zel_string, zel_glsl_type_info*> attribute_map;  // filled by declare_params

  zel_glsl() = default;
  zel_glsl(const zel_glsl&) = delete;
  zel_glsl& operator=(const zel_glsl&) = delete;
  // Deletes the GL objects of a linked program. Not virtual: the helper lives and dies with its
  // module and is never destroyed through a pointer.
  ~zel_glsl();

  // Compiles both texts and links them. Empty on success (then process_vars and post_link have
  // run); otherwise a status text beginning with "module||". An attempt that fails leaves no GL
  // object behind and the helper unlinked. Texts beyond shader_tokens, shader_expression_depth or
  // a macro bound never reach the driver: the result is the refusal that names the limit.
  zel_string link();
  // The same as one of the compiles of a state (budget: the state's; null counts only the bounds
  // of one program). While the state loads, a compile past state_shader_tokens fails with the
  // refusal's message. Once it plays, a compile with no room left in this frame
  // (frame_shader_tokens) is not made: the program stays as it was, linked or not, waiting()
  // turns true and the result is zel_glsl_waiting_text; link again in a later frame.
  zel_string link(zel_state_budget* budget);
  // A link that waits for a frame with room for its compile, and the frame of the budget in
  // which it began to wait.
  bool waiting() const { return waiting_; }
  uint64_t wait_began() const { return wait_began_; }
  // A long wait was told in that frame: the next telling counts from it.
  void wait_told(uint64_t frame) { wait_began_ = frame; }
  // Builds uniform_list and attribute_list from the texts and the linked program (link calls it).
  void process_vars();
  // Called by link after a successful link and process_vars.
  virtual void post_link() {}
  // The fragment the user appends to its input parameter specification; empty when not linked.
  zel_string get_param_spec();
  // Declares one input parameter in the list for every uniform and attribute that has a parameter
  // type, and fills uniform_map and attribute_map.
  void declare_params(zel_module_param_list& in_parameters);
  // Before drawing, with the program in use: uploads the uniform values, binds the textures (one
  // unit each, from unit 0) and points the attribute arrays at their data.
  virtual void set_uniforms();
  // After drawing: releases the textures and attribute arrays of set_uniforms, makes unit 0 active.
  virtual void unset_uniforms();
  // Deletes the shaders and the program of a linked helper and marks it not linked (the texts
  // stay, so a later link builds it again).
  void release();
  // Makes the program current (on) or no program current (off), through the call family the
  // program was made with. Call it only while linked.
  void use(bool on);

private:
  bool arb_objects = false;  // the GL objects were made with the ARB shader-object calls
  bool waiting_ = false;
  uint64_t wait_began_ = 0;
  // While a link waits: the texts it measured and what their compile counts.
  zel_string waiting_vertex_;
  zel_string waiting_fragment_;
  uint64_t waiting_charge_ = 0;
  void delete_objects();
};

#endif
