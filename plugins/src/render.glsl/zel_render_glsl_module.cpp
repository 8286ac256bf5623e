/*
 * Runs a GLSL program around the drawing of a render chain. declare_params chooses the program
 * text by index, links it and then declares the inputs; an edit of either text comes in through
 * param_set_notify and relinks. While the chain is drawn, activate_offscreen puts the program and
 * its uniforms in force and deactivate_offscreen takes them away again. Indices above 0 rely on
 * ext_shaders having been filled by the shader search beforehand.
 */
#include "zel_render_glsl_module.h"

#include <GL/glew.h>

#include "zel_glsl/zel_glsl_program_edit.h"
#include "zel_render_glsl_files.h"

// Light 0 as a point light, evaluated per vertex the way the fixed pipeline does it.
const char* const zel_glsl_loader_vertex_program =
    "void main(void)\n"
    "{\n"
    "  vec4 ec_position = gl_ModelViewMatrix * gl_Vertex;\n"
    "  gl_Position = ftransform();\n"
    "  vec3 normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    "  vec4 ambient = vec4(0.0);\n"
    "  vec4 diffuse = vec4(0.0);\n"
    "  vec4 specular = vec4(0.0);\n"
    "  vec3 eye = vec3(0.0, 0.0, 1.0);\n"
    "  vec3 position = vec3(ec_position) / ec_position.w;\n"
    "  vec3 to_light = vec3(gl_LightSource[0].position) - position;\n"
    "  float d = length(to_light);\n"
    "  to_light = normalize(to_light);\n"
    "  float attenuation = 1.0 / (gl_LightSource[0].constantAttenuation +\n"
    "                             gl_LightSource[0].linearAttenuation * d +\n"
    "                             gl_LightSource[0].quadraticAttenuation * d * d);\n"
    "  vec3 half_vector = normalize(to_light + eye);\n"
    "  float n_dot_vp = max(0.0, dot(normal, to_light));\n"
    "  float n_dot_hv = max(0.0, dot(normal, half_vector));\n"
    "  float power_factor = 0.0;\n"
    "  if (n_dot_vp != 0.0) power_factor = pow(n_dot_hv, gl_FrontMaterial.shininess);\n"
    "  ambient += gl_LightSource[0].ambient * attenuation;\n"
    "  diffuse += gl_LightSource[0].diffuse * n_dot_vp * attenuation;\n"
    "  specular += gl_LightSource[0].specular * power_factor * attenuation;\n"
    "  vec4 color = gl_FrontLightModelProduct.sceneColor + ambient * gl_FrontMaterial.ambient +\n"
    "               diffuse * gl_FrontMaterial.diffuse + specular * gl_FrontMaterial.specular;\n"
    "  color = clamp(color, 0.0, 1.0);\n"
    "  float fade = 1.0;\n"
    "  color.a *= fade;\n"
    "  gl_FrontColor = color;\n"
    "}\n";
// gl_Color is the gl_FrontColor of the vertex program, interpolated over the face, so the lighting
// passes through unchanged.
const char* const zel_glsl_loader_fragment_program =
    "void main(void)\n"
    "{\n"
    "  gl_FragColor = gl_Color;\n"
    "}\n";

namespace {

using zel_params::create;

// The file entry of a module index, or null for the generic loader and for an index past the list.
const shader_info* file_entry(uint64_t index)
{
  // Index 1 is entry 0. The test for 0 also keeps index - 1 from wrapping round to the largest
  // uint64_t. The pointer lasts only until ext_shaders is next rebuilt.
  if (index == 0 || index > ext_shaders.size()) return nullptr;
  return &ext_shaders[index - 1];
}

}  // namespace

void zel_module_glsl::param_set_notify(const zel_string& name)
{
  if (!zel_glsl_is_program_text(name)) return;
  zel_glsl_relink_after_edit(*this, program, vertex_program, fragment_program);
}

void zel_module_glsl::module_info(zel_module_info* info)
{
  const shader_info* entry = file_entry(index);
  if (index == 0)
    info->identifier = "renderers;shaders;glsl_loader";
  else
    info->identifier = zel_string("renderers;shaders;") + (entry ? entry->module_name : zel_string());
  info->base_identifier = "renderers;shaders;glsl_loader";
  info->tunnel = false;
  // The program's own inputs follow the three fixed ones, so this text changes with the program.
  info->in_param_spec =
      zel_string("render_in:render,vertex_program:string,fragment_program:string") + program.get_param_spec();
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void zel_module_glsl::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  if (index == 0) {
    program.vertex_program = zel_glsl_loader_vertex_program;
    program.fragment_program = zel_glsl_loader_fragment_program;
  } else if (const shader_info* entry = file_entry(index)) {
    load_shader(program, entry->file_path);
  }
  // A broken shader file says why; the state still starts. A compile that waits for a frame
  // with room is made when the chain is first drawn.
  zel_glsl_link_in_state(*this, program);
  loading_done = true;
  // Comes after the link because program.declare_params, called in there, adds the inputs of the
  // program as it now stands.
  redeclare_in_params(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

void zel_module_glsl::redeclare_in_params(zel_module_param_list& in)
{
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");
  render_in->set(0, 0);
  render_in->run_activate_offscreen = true;
  fragment_program = create<ZEL_PARAM_STRING>(in, "fragment_program");
  fragment_program->set(program.fragment_program, 0);
  vertex_program = create<ZEL_PARAM_STRING>(in, "vertex_program");
  vertex_program->set(program.vertex_program, 0);
  program.declare_params(in);
}

bool zel_module_glsl::init()
{
  // GLEW sets these flags in glewInit, so they mean something only after that has run with a GL
  // context.
  return GLEW_ARB_vertex_shader && GLEW_ARB_fragment_shader;
}

bool zel_module_glsl::activate_offscreen()
{
  zel_glsl_link_waiting(*this, program);
  // The program has to be in use before its uniforms are set, since glUniform calls act on the
  // current program.
  if (program.linked) glUseProgram(program.program);
  program.set_uniforms();
  return true;
}

void zel_module_glsl::deactivate_offscreen()
{
  // Mirrors the activation: without a linked program none was put in use, so there is nothing to
  // undo. Otherwise unset_uniforms runs first, while the program is still current, and 0 then
  // brings the fixed pipeline back.
  if (!program.linked) return;
  program.unset_uniforms();
  glUseProgram(0);
}

void zel_module_glsl::run()
{
  if (render_out) render_out->set(0, 0);
}
