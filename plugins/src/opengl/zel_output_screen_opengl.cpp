#include "zel_output_screen_opengl.h"

void module_output_screen_opengl::module_info(zel_module_info* info)
{
  info->identifier = "outputs;screen";
  info->description =
      "The screen is the visual output of ZELu.\n"
      "Components that are not in a chain connected\n"
      "in the end to the server will not be run.\n";
  info->in_param_spec = "screen:render,gamma_correction:float?max=4&min=0&nc=1,clear_color:float4";
  info->component_class = "screen";
  info->output = 1;
}

void module_output_screen_opengl::declare_params(zel_module_param_list& in, zel_module_param_list&)
{
  loading_done = true;
  gl_state = &zel_gl_state::instance;

  screen = static_cast<zel_module_param_render*>(in.create(ZEL_PARAM_RENDER, "screen"));
  screen->run_activate_offscreen = true;
  // Not listed in in_param_spec, but an input that a nested engine's host finds by name.
  opengl_silent = static_cast<zel_module_param_int*>(in.create(ZEL_PARAM_INT, "opengl_silent"));
  opengl_silent->set(0, 0);
  gamma_correction = static_cast<zel_module_param_float*>(in.create(ZEL_PARAM_FLOAT, "gamma_correction"));
  gamma_correction->set(1.0f, 0);
  clear_color = static_cast<zel_module_param_float4*>(in.create(ZEL_PARAM_FLOAT4, "clear_color"));
  clear_color->set(0.0f, 0);
  clear_color->set(0.0f, 1);
  clear_color->set(0.0f, 2);
  clear_color->set(1.0f, 3);
}

bool module_output_screen_opengl::silent() const
{
  return opengl_silent && opengl_silent->value_current && opengl_silent->value_current[0] == 1;
}

bool module_output_screen_opengl::activate_offscreen()
{
  if (silent() || !gl_state) return true;
  zel_gl_state* gs = gl_state;

  float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (clear_color && clear_color->value_current)
    for (int i = 0; i < 4; i++) color[i] = clear_color->value_current[i];
  glClearColor(color[0], color[1], color[2], color[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  // Identity everywhere. GL is left in texture mode while the cache keeps its mode index: every
  // matrix module selects its mode before it touches a matrix.
  gs->matrix_load_identities();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();

  gs->blend_set(1);
  gs->blend_func(6, 7);  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
  gs->polygon_mode_set(0, 2);  // both only when the cache holds another mode
  gs->polygon_mode_set(1, 2);
  gs->depth_mask_set(0);
  gs->depth_test_set(0);
  gs->line_width_set(1.0f);
  for (int light = 0; light < 8; light++) glDisable(GL_LIGHT0 + light);

  gs->material_get_all(&saved_material[0][0][0]);
  gs->material_set_default();
  return true;
}

void module_output_screen_opengl::deactivate_offscreen()
{
  if (silent() || !gl_state) return;
  gl_state->material_set_all(&saved_material[0][0][0]);
}
