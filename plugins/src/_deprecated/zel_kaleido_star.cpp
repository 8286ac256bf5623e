/*
 * Draws a textured disc from a cached GL display list. output() does the work: it fetches the
 * texture, drops the list if inputs changed, binds the texture, then compiles the list if needed
 * and calls it. The list holds the colour and geometry but not the texture binding. Drawing and
 * destruction both make GL calls, so both need the context current.
 */
#include "zel_kaleido_star.h"

#include "zel_texture/zel_texture.h"

zel_module_kaleido_star::~zel_module_kaleido_star()
{
  if (list_built && list != 0) glDeleteLists(list, 1);
}

void zel_module_kaleido_star::module_info(zel_module_info* info)
{
  info->identifier = "!renderers;ostrad;kaleidoscope";
  info->in_param_spec = "texture_a:texture,hemispheric:float";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void zel_module_kaleido_star::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  list_built = false;
  hemispheric = static_cast<zel_module_param_float*>(in.create(ZEL_PARAM_FLOAT, "hemispheric"));
  hemispheric->set(0.0f, 0);
  texture_a = static_cast<zel_module_param_texture*>(in.create(ZEL_PARAM_TEXTURE, "texture_a"));
  render_out = static_cast<zel_module_param_render*>(out.create(ZEL_PARAM_RENDER, "render_out"));
  render_out->set(0, 0);
}

void zel_module_kaleido_star::emit_disc()
{
  const float h = (hemispheric && hemispheric->value_current) ? hemispheric->value_current[0] : 0.0f;
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GL_TRIANGLES);
  zel_kaleido::disc(h, [](float s, float t, float x, float y, float z) {
    // glVertex takes the texture coordinate current at that moment, so the coordinate has to be
    // set first.
    glTexCoord2f(s, t);
    glVertex3f(x, y, z);
  });
  glEnd();
}

void zel_module_kaleido_star::output(zel_module_param_abs*)
{
  zel_texture* texture =
      (texture_a && texture_a->valid && texture_a->value_current) ? texture_a->value_current[0] : nullptr;
  // Returns before param_updates is cleared, so a change made while no texture is connected still
  // rebuilds the list later.
  if (!texture) {
    if (render_out) render_out->set(0, 0);
    return;
  }

  glDisable(GL_DEPTH_TEST);

  // An input value changed since the list was built: build it again.
  if (param_updates != 0) {
    if (list_built && list != 0) glDeleteLists(list, 1);
    // 0 is the name GL gives to no list; resetting it keeps the destructor from deleting the old
    // name again.
    list = 0;
    list_built = false;
    param_updates = 0;
  }

  texture->bind();
  if (!list_built) {
    // If this returns 0, list_built stays false and the next output() with a texture asks again.
    list = glGenLists(1);
    if (list != 0) {
      glNewList(list, GL_COMPILE);
      emit_disc();
      glEndList();
      list_built = true;
    }
  }
  // The list is compiled, then called, so the frame that builds it shows the disc too.
  if (list_built) glCallList(list);
  else emit_disc();  // GL gave no list name: draw straight away
  texture->_bind();
}
