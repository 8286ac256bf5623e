/*
 * Sets GL's depth test or depth-write mask from a status input and passes a render value through.
 * Both modules keep their parameters in a zel_depth_switch_params and share most of their
 * description through describe(). The GL call is made in activate_offscreen(), while output() just
 * copies the render value. Until declare_params has run, the parameter pointers are null and the
 * status reads as 0.
 */
#include "zel_deprecated_depth.h"

#include <GL/glew.h>

namespace {
// Uses the same names that declare() passes to create(), though in the other order, so a rename
// has to be made in both places.
const char* const depth_in_spec = "render_in:render,status:enum?DISABLED|ENABLED";

void describe(zel_module_info* info, const char* identifier, const char* description)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = depth_in_spec;
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
  // Prepared again at every pull, so the setting is made right before each chain draws.
  info->tunnel = true;
}
}  // namespace

void zel_depth_switch_params::declare(zel_module_param_list& in, zel_module_param_list& out)
{
  status = static_cast<zel_module_param_int*>(in.create(ZEL_PARAM_INT, "status"));
  render_in = static_cast<zel_module_param_render*>(in.create(ZEL_PARAM_RENDER, "render_in"));
  // Both modules make their GL call in activate_offscreen() and none in output(), so the setting
  // depends on this flag.
  render_in->run_activate_offscreen = true;
  render_out = static_cast<zel_module_param_render*>(out.create(ZEL_PARAM_RENDER, "render_out"));
}

int zel_depth_switch_params::status_value() const
{
  // A missing parameter or value counts as DISABLED for both modules.
  return (status && status->value_current) ? status->value_current[0] : 0;
}

void zel_depth_switch_params::pass_render()
{
  // Without an input value 0 is written, so render_out does not keep the value of an earlier pull.
  const int value = (render_in && render_in->value_current) ? render_in->value_current[0] : 0;
  if (render_out) render_out->set(value, 0);
}

// ---- depth test ----

void zel_depth_test::module_info(zel_module_info* info)
{
  describe(info, "!renderers;opengl_modifiers;depth_test",
           "Enables or disables depth testing\n"
           "for all below in this chain.\n"
           "This is useful when you have a mesh. \n"
           "If no depth testing the faces will be drawn in the order that they appear\n"
           "in the mesh which is almost never good. (unless you\n"
           "have satadding blend mode). However in order to use this\n"
           "you have to enable the depth mask which can be done\n"
           "with the sister module to this one - depth_mask.\n"
           "More hints...\n"
           "|||\n"
           "If you have faces that are semi-transarent,\n"
           "disable depth testing and use the transparency\n"
           "renderer.\n");
}

void zel_depth_test::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  params.declare(in, out);
}

bool zel_depth_test::activate_offscreen()
{
  // A status outside the enumeration, such as 2, turns the test on here, while zel_depth_mask
  // turns writes off for it.
  if (params.status_value() != 0) glEnable(GL_DEPTH_TEST);
  else glDisable(GL_DEPTH_TEST);
  return true;
}

void zel_depth_test::output(zel_module_param_abs*)
{
  params.pass_render();
}

// ---- depth mask ----

void zel_depth_mask::module_info(zel_module_info* info)
{
  describe(info, "!renderers;opengl_modifiers;depth_mask",
           "Enables/Disables depth buffer writing.\n"
           "See the help text for depth_test for more info.");
}

void zel_depth_mask::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  params.declare(in, out);
}

bool zel_depth_mask::activate_offscreen()
{
  // GL also leaves the depth buffer unwritten while GL_DEPTH_TEST is disabled, so enabling the
  // mask has an effect only together with the test.
  glDepthMask(params.status_value() == 1 ? GL_TRUE : GL_FALSE);
  return true;
}

void zel_depth_mask::output(zel_module_param_abs*)
{
  params.pass_render();
}
