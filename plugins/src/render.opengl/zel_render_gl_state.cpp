/*
 * The modules here switch render states for the renderers chained below them: on in
 * activate_offscreen, back in deactivate_offscreen. Blending, depth, polygon mode and line width
 * go through the shared zel_gl_state, which supplies the earlier value to save and later restore,
 * so activation must come before deactivation. Fog, culling and normalisation call GL directly,
 * save nothing and are simply switched off at the end. The colour and clear modules act once, on
 * activation.
 */
#include "zel_render_gl_state.h"

using namespace zel_render_gl;

namespace {

// Option position -> index into the cache's blend-factor table.
const int source_blend_factors[13] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// Each table must follow the order of its enum list in module_info. Both lead into the same index
// range but skip different entries: option 4, SRC_ALPHA, is 6 on both sides, while option 2 is 4
// (DST_COLOR) for the source and 2 (SRC_COLOR) for the destination.
const int dest_blend_factors[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13};

// The rendering-mode options points, lines, solid as polygon-mode indices of the cache.
const int rendermodes[3] = {0, 1, 2};

// An option outside its list maps to -1 and is ignored by the callers.
int option_to(const int* table, int size, int option)
{
  // The upper bound is exclusive: with the 13 source factors, option 12 yields 14 and option 13
  // yields -1.
  return (option >= 0 && option < size) ? table[option] : -1;
}

// The position of a name in an enum list of in_spec is the integer the activation code reads, so
// reordering a list changes what stored options mean.
void chain_info(zel_module_info* info, const char* identifier, const char* description, const char* in_spec)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
  info->tunnel = true;
}

}  // namespace

// ---- blend mode ----

void module_render_gl_blend_mode::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;blend_mode",
             "Changes the way pixels are blended.\nDefault is normal transparency:\n  GL_SRC_ALPHA,\n"
             "  GL_ONE_MINUS_SRC_ALPHA\nTo get sat adding, choose:\n  GL_SRC_ALPHA,\n  GL_ONE",
             "render_in:render,source_blend:enum?ZERO|ONE|DST_COLOR|ONE_MINUS_DST_COLOR|SRC_ALPHA|"
             "ONE_MINUS_SRC_ALPHA|DST_ALPHA|ONE_MINUS_DST_ALPHA|CONSTANT_COLOR_EXT|"
             "ONE_MINUS_CONSTANT_COLOR_EXT|CONSTANT_ALPHA_EXT|ONE_MINUS_CONSTANT_ALPHA_EXT|"
             "SRC_ALPHA_SATURATE&nc=1,dest_blend:enum?ZERO|ONE|SRC_COLOR|ONE_MINUS_SRC_COLOR|SRC_ALPHA|"
             "ONE_MINUS_SRC_ALPHA|DST_ALPHA|ONE_MINUS_DST_ALPHA|CONSTANT_COLOR_EXT|"
             "ONE_MINUS_CONSTANT_COLOR_EXT|CONSTANT_ALPHA_EXT|ONE_MINUS_CONSTANT_ALPHA_EXT&nc=1,"
             "blend_color:float4?default_controller=controller_col");
}

// Options 4 and 5 are SRC_ALPHA and ONE_MINUS_SRC_ALPHA, the usual transparency.
// activate_offscreen repeats them as its fallbacks.
void module_render_gl_blend_mode::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;
  source_blend = create<ZEL_PARAM_INT>(in, "source_blend");
  source_blend->set(4, 0);
  dest_blend = create<ZEL_PARAM_INT>(in, "dest_blend");
  dest_blend->set(5, 0);
  blend_color = create<ZEL_PARAM_FLOAT4>(in, "blend_color");
  set_values(blend_color, 1.0f, 1.0f, 1.0f, 1.0f);
  render_in = create_render_in(in);
  render_in->set(0, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

// Everything this module can change is read first: both factors, the constant colour and the
// enable flag.
bool module_render_gl_blend_mode::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  gs->blend_func_get(&saved_src, &saved_dst);
  gs->blend_color_get(saved_color);
  saved_enabled = gs->blend_get() != 0;

  // A factor option outside its list keeps that side's current factor.
  int src = option_to(source_blend_factors, 13, first(source_blend, 4));
  int dst = option_to(dest_blend_factors, 12, first(dest_blend, 5));
  // blend_func takes both factors in one call, so a refused option needs a substitute. With
  // source_blend 13 and dest_blend 1, the source keeps its current factor and the destination
  // becomes ONE.
  if (src < 0) src = saved_src;
  if (dst < 0) dst = saved_dst;
  gs->blend_func(src, dst);

  float c[4];
  floats(blend_color, c, 4);
  gs->blend_color_set(c[0], c[1], c[2], c[3]);  // GL only when the extension is there
  // Blending is turned on even if it was off, since the factors would have no effect otherwise;
  // saved_enabled remembers which it was.
  gs->blend_set(1);
  return true;
}

// The factors and the colour are put back even when blending was off before, so later code that
// enables it finds its own settings.
void module_render_gl_blend_mode::deactivate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return;
  gs->blend_func(saved_src, saved_dst);
  gs->blend_color_set(saved_color[0], saved_color[1], saved_color[2], saved_color[3]);
  gs->blend_set(saved_enabled ? 1 : 0);
}

void module_render_gl_blend_mode::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- depth buffer ----

void module_render_gl_depth_buffer::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;depth_buffer",
             "Enables or disables depth testing\nfor all below in this chain.\nThis is useful when you have a "
             "mesh. \nIf no depth testing the faces will be drawn in the order that they appear\nin the mesh "
             "which is almost never good. (unless you\nhave satadding blend mode). However in order to use "
             "this\nyou have to enable the depth mask which can be done\nwith the sister module to this one - "
             "depth_mask.\nMore hints...\n|||\nIf you have faces that are semi-transarent,\ndisable depth "
             "testing and use the transparency\nrenderer.\n",
             "render_in:render,depth_test:enum?DISABLED|ENABLED,depth_mask:enum?DISABLED|ENABLED");
}

// Both options start at 0, so a newly added module turns depth testing and depth writing off for
// its chain.
void module_render_gl_depth_buffer::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;
  depth_test = create<ZEL_PARAM_INT>(in, "depth_test");
  depth_test->set(0, 0);
  depth_mask = create<ZEL_PARAM_INT>(in, "depth_mask");
  depth_mask->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

bool module_render_gl_depth_buffer::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  // The mask and the test are saved separately because either can be on without the other.
  saved_mask = gs->depth_mask_get();
  saved_test = gs->depth_test_get();
  // Any option past ENABLED counts as ENABLED, so the cache holds only what GL can hold.
  gs->depth_mask_set(first(depth_mask, 0) != 0 ? 1 : 0);
  gs->depth_test_set(first(depth_test, 0) != 0 ? 1 : 0);
  return true;
}

// The saved values came from the cache's getters, so they go back unconverted.
void module_render_gl_depth_buffer::deactivate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return;
  gs->depth_mask_set(saved_mask);
  gs->depth_test_set(saved_test);
}

void module_render_gl_depth_buffer::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- rendering mode ----

void module_render_gl_rendering_mode::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;rendering_mode",
             "Changes the way triangles are drawn\neither as points,\nlines (wireframe)\nor solid (default)",
             "render_in:render,back_facing:enum?points|lines|solid,front_facing:enum?points|lines|solid,"
             "smooth_edges:enum?no|yes");
}

// Option 2 is solid for both faces, GL's own initial mode.
void module_render_gl_rendering_mode::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;
  render_in = create_render_in(in);
  front_facing = create<ZEL_PARAM_INT>(in, "front_facing");
  front_facing->set(2, 0);
  back_facing = create<ZEL_PARAM_INT>(in, "back_facing");
  back_facing->set(2, 0);
  smooth_edges = create<ZEL_PARAM_INT>(in, "smooth_edges");
  smooth_edges->set(0, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

bool module_render_gl_rendering_mode::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  // Face 0 is the front and face 1 the back, here and in the setters.
  saved_front = gs->polygon_mode_get(0);
  saved_back = gs->polygon_mode_get(1);
  // The cache calls GL only for a face whose mode changes; an unknown option changes nothing.
  const int front = option_to(rendermodes, 3, first(front_facing, 2));
  // The faces are handled independently: with front_facing 1 and back_facing 7, front faces become
  // lines and back faces keep their mode.
  if (front >= 0) gs->polygon_mode_set(0, front);
  const int back = option_to(rendermodes, 3, first(back_facing, 2));
  if (back >= 0) gs->polygon_mode_set(1, back);
  return true;
}

// Both faces are restored even if activation changed only one; for the other this sets the mode it
// already has.
void module_render_gl_rendering_mode::deactivate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return;
  gs->polygon_mode_set(0, saved_front);
  gs->polygon_mode_set(1, saved_back);
}

void module_render_gl_rendering_mode::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- colour ----

void module_render_gl_color::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;gl_color", "Sets the color for modules\nthat doesn't do this themselves.",
             "render_in:render,color:float4?default_controller=controller_col");
}

void module_render_gl_color::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  color = create<ZEL_PARAM_FLOAT4>(in, "color");
  set_values(color, 1.0f, 1.0f, 1.0f, 1.0f);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

// This sets GL's current colour, so it reaches only renderers that do not set their own: a later
// glColor call in the chain replaces it.
bool module_render_gl_color::activate_offscreen()
{
  float c[4];
  floats(color, c, 4);
  glColor4f(c[0], c[1], c[2], c[3]);
  return true;
}

void module_render_gl_color::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- fog ----

void module_render_gl_fog::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;gl_fog", "Enables the fog built into OpenGL",
             "render_in:render,status:enum?DISABLED|ENABLED,fog_color:float4?default_controller=controller_col,"
             "fog_start:float,fog_end:float");
}

// Start and end are distances from the eye, and their defaults are repeated as fallbacks in
// activate_offscreen.
void module_render_gl_fog::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  status = create<ZEL_PARAM_INT>(in, "status");
  status->set(0, 0);
  fog_color = create<ZEL_PARAM_FLOAT4>(in, "fog_color");
  set_values(fog_color, 0.0f, 0.0f, 0.0f, 0.0f);
  fog_start = create<ZEL_PARAM_FLOAT>(in, "fog_start");
  fog_start->set(1.0f, 0);
  fog_end = create<ZEL_PARAM_FLOAT>(in, "fog_end");
  fog_end->set(5.0f, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

bool module_render_gl_fog::activate_offscreen()
{
  float c[4];
  floats(fog_color, c, 4);
  // Linear fog keeps (end - distance) / (end - start) of an object's own colour. With the defaults
  // 1 and 5, a point at distance 2 keeps (5 - 2) / 4 = 0.75 and takes 0.25 of the fog colour.
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogfv(GL_FOG_COLOR, c);
  // GL uses the density only in its exponential modes, so it does not affect the linear fog chosen
  // above.
  glFogf(GL_FOG_DENSITY, 0.35f);
  glFogf(GL_FOG_START, first(fog_start, 1.0f));
  glFogf(GL_FOG_END, first(fog_end, 5.0f));
  // DISABLED actively switches fog off, so the module can also keep a chain clear of fog enabled
  // further up.
  if (first(status, 0) != 0)
    glEnable(GL_FOG);
  else
    glDisable(GL_FOG);
  return true;
}

// Fog is off after the chain whatever it was before, since activation keeps no record of the
// earlier state.
void module_render_gl_fog::deactivate_offscreen() { glDisable(GL_FOG); }

void module_render_gl_fog::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- backface culling ----

void module_render_gl_backface_culling::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;backface_culling", "Enables/Disables rendering of backfacing faces.",
             "render_in:render,status:enum?DISABLED|ENABLED");
}

// Culling is disabled by default, so both sides of each face are drawn.
void module_render_gl_backface_culling::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  status = create<ZEL_PARAM_INT>(in, "status");
  status->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

// The face to cull is chosen only when culling is enabled, as GL ignores it otherwise. Which side
// counts as the back depends on GL's front-face winding, which is left as it is.
bool module_render_gl_backface_culling::activate_offscreen()
{
  if (first(status, 0) != 0) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  return true;
}

// As with fog, the end state is fixed: culling is off afterwards even if it was on before
// activation.
void module_render_gl_backface_culling::deactivate_offscreen() { glDisable(GL_CULL_FACE); }

void module_render_gl_backface_culling::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- normalisation (render_out stays 0) ----

void module_render_gl_normalize::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;auto_normalize", "", "render_in:render");
  // This module and gl_line_width set loading_done here, while the others do so in declare_params.
  loading_done = true;
}

void module_render_gl_normalize::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  render_in = create_render_in(in);
  render_in->set(0, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

// GL then brings normals back to unit length after the model view transform. Without it, a scale
// of 2 in the model view would change their length and so the lighting.
bool module_render_gl_normalize::activate_offscreen()
{
  glEnable(GL_NORMALIZE);
  return true;
}

// Normalisation ends up off regardless of its earlier state.
void module_render_gl_normalize::deactivate_offscreen() { glDisable(GL_NORMALIZE); }

// ---- line width (render_out stays 0) ----

void module_render_gl_line_width::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;gl_line_width", "", "render_in:render,width:float");
  loading_done = true;
}

void module_render_gl_line_width::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  gl_state = &zel_gl_state::instance;
  render_in = create_render_in(in);
  render_in->set(0, 0);
  width = create<ZEL_PARAM_FLOAT>(in, "width");
  // A width of 1 is GL's initial line width.
  width->set(1.0f, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
}

bool module_render_gl_line_width::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  // The width is saved before the new one is judged, so deactivation has a proper value even when
  // the input is refused.
  saved_width = gs->line_width_get();
  // GL refuses a width that is not positive and keeps its own; the cache must not take it either.
  const float w = first(width, 1.0f);
  // Widths of 0, -2, NaN or infinity are skipped, and the chain draws with the width already in
  // force.
  if (std::isfinite(w) && w > 0.0f) gs->line_width_set(w);
  return true;
}

// This runs whether or not activation changed the width; if it did not, the same value is simply
// set again.
void module_render_gl_line_width::deactivate_offscreen()
{
  if (gl_state) gl_state->line_width_set(saved_width);
}

// ---- depth buffer clear ----

void module_render_gl_depth_buffer_clear::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;depth_buffer_clear", "", "render_in:render");
}

void module_render_gl_depth_buffer_clear::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

// Clearing on activation, before the chain draws, keeps earlier drawing from hiding it. glClear
// obeys the depth mask, so under a depth_buffer module with depth_mask DISABLED the depth values
// stay as they are.
bool module_render_gl_depth_buffer_clear::activate_offscreen()
{
  glClear(GL_DEPTH_BUFFER_BIT);
  return true;
}

void module_render_gl_depth_buffer_clear::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- depth function ----

void module_render_gl_depth_func::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;depth_function", "",
             "render_in:render,depth_func:enum?NEVER|LESS|EQUAL|LESS_OR_EQUAL|GREATER|NOT_EQUAL|GREATER_OR_EQUAL|"
             "ALWAYS");
}

// Option 1 is LESS, GL's initial depth function.
void module_render_gl_depth_func::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;
  depth_func = create<ZEL_PARAM_INT>(in, "depth_func");
  depth_func->set(1, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

bool module_render_gl_depth_func::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  // The function is saved even if the new option turns out to be ignored, so deactivation needs no
  // flag for that case.
  saved_function = gs->depth_function_get();
  // The options index the cache's depth-function table; the cache ignores any other value.
  gs->depth_function_set(first(depth_func, 1));
  return true;
}

// The comparison only matters while depth testing is on, which this module neither checks nor
// changes.
void module_render_gl_depth_func::deactivate_offscreen()
{
  if (gl_state) gl_state->depth_function_set(saved_function);
}

void module_render_gl_depth_func::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- buffer clear ----

void module_render_gl_buffer_clear::module_info(zel_module_info* info)
{
  chain_info(info, "renderers;opengl_modifiers;buffer_clear", "",
             "render_in:render,color_buffer:enum?no|yes,clear_color:float4?default_controller=controller_col,"
             "depth_buffer:enum?no|yes");
}

// Both buffers default to no, so the module clears nothing until one is chosen.
void module_render_gl_buffer_clear::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  render_in = create_render_in(in);
  color_buffer = create<ZEL_PARAM_INT>(in, "color_buffer");
  color_buffer->set(0, 0);
  clear_color = create<ZEL_PARAM_FLOAT4>(in, "clear_color");
  set_values(clear_color, 0.0f, 0.0f, 0.0f, 0.0f);
  depth_buffer = create<ZEL_PARAM_INT>(in, "depth_buffer");
  depth_buffer->set(0, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
}

bool module_render_gl_buffer_clear::activate_offscreen()
{
  float c[4];
  floats(clear_color, c, 4);
  // The clear colour is set even when the colour buffer is not cleared, and it stays GL's clear
  // colour for later glClear calls.
  glClearColor(c[0], c[1], c[2], c[3]);
  GLbitfield mask = 0;
  // Only the exact value 1 selects a buffer, so an option of 2 clears nothing, whereas the
  // depth_buffer module treats any non-zero option as on.
  if (first(color_buffer, 0) == 1) mask |= GL_COLOR_BUFFER_BIT;
  if (first(depth_buffer, 0) == 1) mask |= GL_DEPTH_BUFFER_BIT;
  // One call clears every selected buffer. With neither selected the mask is 0, which GL accepts
  // and which clears nothing. The colour and depth write masks still apply.
  glClear(mask);
  return true;
}

void module_render_gl_buffer_clear::output(zel_module_param_abs*) { pass_render(render_in, render_out); }
