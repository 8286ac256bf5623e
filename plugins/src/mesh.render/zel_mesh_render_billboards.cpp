/*
 * Draws the mesh's vertices as GL points, directly or through a display list, with a GLSL program
 * that sets the size and alpha of each point sprite. declare_params fills in the program's texts
 * before the inputs are created from them, and param_set_notify passes an edited text on to be
 * relinked. An output that finds a mesh links what is waiting, sends the uniforms, draws, and
 * switches the point states and the program off again. The list, its flag and the mesh timestamp
 * together decide whether the points must be compiled anew.
 */
#include "zel_mesh_render_billboards.h"

#include "zel_glsl/zel_glsl_program_edit.h"

using namespace zel_mesh_render;

// GLSL 1.20 cannot write gl_Vertex, so the vertex with its fourth coordinate set back to 1 is
// transformed by the fixed-function matrices directly (what ftransform computes).
const char* const module_mesh_render_billboards::builtin_vertex_program =
    "#version 120\n"
    "varying float particle_alpha;\n"
    "void main()\n"
    "{\n"
    "  vec4 vertex = vec4(gl_Vertex.xyz, 1.0);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
    "  float a = pow(1.0 / length(gl_Position.xyz), 1.1);\n"
    "  float size = 460.155 * a * (1.0 + abs(sin(10.0 * vertex.x) * sin(20.0 * vertex.z)));\n"
    "  gl_PointSize = size;\n"
    "  particle_alpha = size < 1.0 ? size : pow(a, 1.2);\n"
    "}\n";

// Half is taken from gl_PointCoord and added back, so the texture is sampled at the sprite's own
// coordinate. The factor 0.1 keeps a sprite faint: where gl_Position.xyz has length 1, the vertex
// program gives a = 1 and particle_alpha = 1, so an opaque texel comes out with alpha 0.1.
const char* const module_mesh_render_billboards::builtin_fragment_program =
    "#version 120\n"
    "uniform sampler2D _tex;\n"
    "varying float particle_alpha;\n"
    "void main()\n"
    "{\n"
    "  vec4 centred = vec4(gl_PointCoord.x - 0.5, gl_PointCoord.y - 0.5, 0.0, 1.0);\n"
    "  vec4 texel = texture2D(_tex, centred.xy + vec2(0.5));\n"
    "  gl_FragColor = vec4(texel.rgb, texel.a * min(particle_alpha, 1.0) * 0.1);\n"
    "}\n";

module_mesh_render_billboards::~module_mesh_render_billboards()
{
  // The list is a GL object of the render thread's context, current while components go.
  delete_list();
}

void module_mesh_render_billboards::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;mesh_dot_billboards";
  info->description = "Renders a texture billboard at each vertex in the mesh.";
  // The shader_params group stays open in this literal; the program's own parameter spec is added
  // to it before the closing brace.
  info->in_param_spec = zel_string(
                            "mesh_in:mesh,base_color:float4,dot_size:float,use_display_list:enum?no|yes,shader_params:"
                            "complex{vertex_program:string,fragment_program:string") +
                        program.get_param_spec() + "}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_mesh_render_billboards::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  // Both texts must be in place before redeclare_in_params runs, because it copies them into the
  // string inputs as their starting values.
  program.vertex_program = builtin_vertex_program;
  program.fragment_program = builtin_fragment_program;
  loading_done = true;
  list_compiled = false;
  zel_glsl_link_in_state(*this, program);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  redeclare_in_params(in);
  gl_state = &zel_gl_state::instance;
}

void module_mesh_render_billboards::redeclare_in_params(zel_module_param_list& in)
{
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  base_color = create<ZEL_PARAM_FLOAT4>(in, "base_color");
  set_values(base_color, {1.0f, 1.0f, 1.0f, 1.0f});
  dot_size = create<ZEL_PARAM_FLOAT>(in, "dot_size");
  dot_size->set(1.0f, 0);
  use_display_list = create<ZEL_PARAM_INT>(in, "use_display_list");
  use_display_list->set(0, 0);
  fragment_program = create<ZEL_PARAM_STRING>(in, "fragment_program");
  fragment_program->set(program.fragment_program, 0);
  vertex_program = create<ZEL_PARAM_STRING>(in, "vertex_program");
  vertex_program->set(program.vertex_program, 0);
  program.declare_params(in);
  loading_done = true;
  // A mesh whose timestamp is not 0 no longer matches the compiled list after this, so the next
  // output that uses a list compiles it again.
  timestamp = 0;
}

void module_mesh_render_billboards::param_set_notify(const zel_string& name)
{
  // Only the program texts call for work when they change; mesh_in and use_display_list are read
  // anew in each output.
  if (!zel_glsl_is_program_text(name)) return;
  zel_glsl_relink_after_edit(*this, program, vertex_program, fragment_program);
}

void module_mesh_render_billboards::delete_list()
{
  // Flag and name are cleared together below, so a second call finds nothing to delete.
  if (list_compiled && display_list) glDeleteLists(display_list, 1);
  list_compiled = false;
  display_list = 0;
}

void module_mesh_render_billboards::emit_points()
{
  const zel_mesh_data<float>& d = *mesh->data;
  const uint64_t n = readable(d.vertices);
  glBegin(GL_POINTS);
  if (n) {
    // The fourth coordinate carries the vertex's place in the list, 0 towards 1.
    const float step = 1.0f / (float)n;
    float w = 0.0f;
    for (uint64_t i = 0; i < n; i++) {
      const zel_vector3<float>& v = d.vertices.elements[i];
      glVertex4f(v.x, v.y, v.z, w);
      // With n = 4 the vertices carry 0, 0.25, 0.5 and 0.75.
      w += step;
    }
  }
  glEnd();
}

void module_mesh_render_billboards::output(zel_module_param_abs*)
{
  mesh = mesh_input(mesh_in);
  // Leaves before any GL state is changed, so there is nothing to undo here, and render_out is not
  // written.
  if (!mesh || !mesh->data) {
    mesh = nullptr;
    return;
  }
  zel_glsl_link_waiting(*this, program);
  // Without this state GL ignores gl_PointSize and uses the fixed point size.
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  if (program.linked) program.use(true);
  // A float uniform named _vx receives the viewport width. The type test guards the static_cast,
  // and the value has to be stored before set_uniforms runs below.
  auto vx = program.uniform_map.find(zel_string("_vx"));
  if (vx != program.uniform_map.end() && vx->second && vx->second->module_param &&
      vx->second->module_param->type == ZEL_PARAM_FLOAT) {
    const zel_gl_state* gs = gl_state ? gl_state : &zel_gl_state::instance;
    static_cast<zel_module_param_float*>(vx->second->module_param)->set((float)gs->viewport_get_width(), 0);
  }
  if (program.linked) program.set_uniforms();
  // The fragment program takes its texture coordinate from gl_PointCoord, which runs across the
  // point only while point sprites are enabled.
  glEnable(GL_POINT_SPRITE);
  glEnable(GL_POINT_SMOOTH);

  const int64_t t = mesh->timestamp;
  if (int_input(use_display_list) != 0) {
    // Any difference counts, not just a later time: a list compiled at timestamp 5 is kept while
    // the mesh reports 5, and is rebuilt at 6 or at 4.
    if (t != timestamp && list_compiled) delete_list();
    if (!list_compiled) {
      timestamp = t;
      display_list = glGenLists(1);
      if (display_list) {
        // Compiled, then called below in this same output: a mesh that changes every frame is
        // still drawn every frame.
        glNewList(display_list, GL_COMPILE);
        emit_points();
        glEndList();
        list_compiled = true;
      } else {
        // glGenLists returned no name, so the points are drawn directly; list_compiled stays false
        // and the next output tries again.
        emit_points();
      }
    }
    if (list_compiled) glCallList(display_list);
  } else {
    // Turning the option off frees the list, so turning it on again starts with a fresh compile.
    if (list_compiled) delete_list();
    timestamp = t;
    emit_points();
  }

  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_POINT_SPRITE);
  if (program.linked) {
    program.unset_uniforms();
    program.use(false);
  }
  glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
  set_render(render_out, 1);
}
