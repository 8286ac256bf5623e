/*
 * Draws each particle as a textured quad that runs from one shared point out to the particle.
 * declare_params creates the inputs with their defaults; output reads them again on each call and
 * emits the quads in immediate mode. The half-diagonals from beginBlobs give the quad its width,
 * scaled by the particle's size, so that call has to come before the first vertex. The texture
 * matrix is pushed before drawing and popped after it.
 */
#include "zel_particlesystem_render_center.h"

#include <GL/glew.h>

#include "zel_gl_state/zel_gl_state.h"
#include "zel_particle_blobs.h"
#include "zel_texture/zel_texture.h"

namespace {

// The cast relies on the list making the class that belongs to type_id; a required input passes
// true for both flags.
template <int type_id>
typename zel_module_param_class<type_id>::type* create(zel_module_param_list& list, const char* name,
                                                        bool required = false)
{
  return static_cast<typename zel_module_param_class<type_id>::type*>(list.create(type_id, name, required, required));
}

float first(const zel_module_param_float* p, float fallback)
{
  return p && p->value_current ? p->value_current[0] : fallback;
}

}  // namespace

void module_particlesystem_render_c::module_info(zel_module_info* info)
{
  info->identifier = "renderers;particlesystems;render_particle_center";
  info->in_param_spec = "particlesystem:particlesystem,texture:texture,position:float3,alpha:float,size:float";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_particlesystem_render_c::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  particlesystem = create<ZEL_PARAM_PARTICLESYSTEM>(in, "particlesystem", true);
  texture = create<ZEL_PARAM_TEXTURE>(in, "texture", true);
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  position->set(0.0f, 0);
  position->set(1.0f, 1);
  position->set(0.0f, 2);
  alpha = create<ZEL_PARAM_FLOAT>(in, "alpha");
  alpha->set(1.0f, 0);
  size = create<ZEL_PARAM_FLOAT>(in, "size");
  size->set(1.0f, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);
  gl_state = &zel_gl_state::instance;
}

void module_particlesystem_render_c::output(zel_module_param_abs*)
{
  particles_value = (particlesystem && particlesystem->valid && particlesystem->value_current)
                        ? &particlesystem->value_current[0]
                        : nullptr;
  texture_value = (texture && texture->valid && texture->value_current) ? texture->value_current[0] : nullptr;
  if (!particles_value || !particles_value->particles || !texture_value) {
    render_out->set(0, 0);
    return;
  }
  if (!texture_value->valid) return;

  const float a = first(alpha, 1.0f);
  const float s0 = first(size, 1.0f);
  float c[3] = {0.0f, 1.0f, 0.0f};
  if (position && position->value_current)
    for (int i = 0; i < 3; i++) c[i] = position->value_current[i];

  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  if (texture_value->transform_obj) texture_value->transform_obj->transform();
  texture_value->bind();
  beginBlobs(gl_state);
  glBegin(GL_QUADS);
  zel_particle_array* array = particles_value->particles;
  const uint64_t count = array->elements ? array->used : 0;
  for (particle_index = 0; particle_index < count; particle_index++) {
    const zel_particle<float>& q = array->elements[particle_index];
    // Written as a negated test so that a NaN size is skipped as well as zero and negative ones.
    if (!(q.size > 0.0f)) continue;
    // The alpha input scales red, green and blue while the particle's own alpha passes through: an
    // input of 0.5 turns red 0.8 into 0.4.
    glColor4f(a * q.color.r, a * q.color.g, a * q.color.b, q.color.a);
    const float s = s0 * q.size;
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(c[0], c[1], c[2]);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(q.pos.x - s * blobVec1[0], q.pos.y - s * blobVec1[1], q.pos.z - s * blobVec1[2]);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(q.pos.x - s * blobVec0[0], q.pos.y - s * blobVec0[1], q.pos.z - s * blobVec0[2]);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(c[0] + s * blobVec1[0], c[1] + s * blobVec1[1], c[2] + s * blobVec1[2]);
  }
  glEnd();
  texture_value->_bind();
  // beginBlobs left the mode at model view, and glPopMatrix works on the current mode's stack, so
  // the texture mode has to be chosen again first.
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  gl_state->matrix_mode(1);
  render_out->set(1, 0);
}
