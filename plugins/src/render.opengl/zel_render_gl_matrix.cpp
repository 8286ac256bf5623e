/*
 * Each module but gl_matrix_get changes one matrix for the renderers chained below it. Activation
 * copies the current matrix from the shared zel_gl_state into saved, selects it and multiplies in
 * a factor built from the parameters; deactivation selects it again and puts saved back, so the
 * two must run as a pair. The output methods only pass the chain's result on. gl_matrix_get works
 * the other way round: its output method copies a matrix out of the state and changes none.
 */
#include "zel_render_gl_matrix.h"

#include <cstring>

#include "sequence/zel_quaternion.h"

using namespace zel_render_gl;

namespace {

// Shared by the modules with a single render output. gl_matrix_get fills its own info because it
// has a second output and leaves tunnel alone.
void matrix_info(zel_module_info* info, const char* identifier, const char* description, const char* in_spec)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
  info->tunnel = true;
}

// Post-multiplies the current matrix by f, as glMultMatrixf does, when f is finite.
void multiply_in(zel_gl_state* gs, const float* f)
{
  // A refused factor needs no clean-up by the caller: the matrix was saved and selected
  // beforehand, so deactivation restores the value it already has.
  if (zel_gl_state::matrix_is_finite(f)) gs->matrix_mult_f(f);
}

}  // namespace

// ---- gl_translate ----

void module_render_gl_translate::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_translate",
              "Moves or \"translates\"\nan object in x,y,z directions.\nUse this if you want to move\nan object "
              "around or if the \nrenderer doesn't have a position\nparameter. (Some don't as \nthis module "
              "exists, it's more\nefficcient to use matrix transforms.",
              "render_in:render,translation:float3");
}

// The zero default makes the factor an identity, so a new module moves nothing until translation
// is fed.
void module_render_gl_translate::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  translation = create<ZEL_PARAM_FLOAT3>(in, "translation");
  set_values(translation, 0.0f, 0.0f, 0.0f);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

// The matrix is saved before the multiplication, since afterwards the earlier value could not be
// recovered exactly. Mode 1 is the model view and mode 0 the projection throughout these modules.
bool module_render_gl_translate::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  gs->matrix_get_v(1, saved);
  gs->matrix_mode(1);
  float t[16];
  zel_gl_state::set_identity(t);
  // Matrices are column-major, so the offset fills elements 12 to 14. A translation of (2, 3, 4)
  // gives t[12] = 2, t[13] = 3, t[14] = 4, and t[15] keeps the 1 of the identity.
  floats(translation, t + 12, 3);
  multiply_in(gs, t);
  return true;
}

// The mode is selected again because modules further down the chain may have left another one
// current, and matrix_restore is given no mode of its own.
void module_render_gl_translate::deactivate_offscreen()
{
  if (!gl_state) return;
  gl_state->matrix_mode(1);
  gl_state->matrix_restore(saved);
}

void module_render_gl_translate::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- gl_rotate ----

void module_render_gl_rotate::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_rotate",
              "Multiplies the current modelview\nmatrix with a rotation around an \naxis. \nI.e. rotates anything "
              "connected \nvia it.",
              "render_in:render,axis:float3,angle:float");
}

// The default axis is z, which can be normalised, and the default angle of 0 turns nothing.
void module_render_gl_rotate::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  axis = create<ZEL_PARAM_FLOAT3>(in, "axis");
  set_values(axis, 0.0f, 0.0f, 1.0f);
  angle = create<ZEL_PARAM_FLOAT>(in, "angle");
  angle->set(0.0f, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

bool module_render_gl_rotate::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  float a[3];
  floats(axis, a, 3);
  zel_vector3<float> v(a[0], a[1], a[2]);
  // The squared length decides whether the axis is usable, and it can leave the float range at
  // both ends: (1e20, 0, 0) overflows to infinity and (1e-30, 0, 0) underflows to 0. Both count as
  // no axis, as does one holding a NaN.
  const float d = v.x * v.x + v.y * v.y + v.z * v.z;
  const bool turnable = std::isfinite(d) && d > 0.0f;
  if (turnable) v.normalize();
  // This comes before the early returns below, because deactivation restores saved without knowing
  // whether a rotation was applied.
  gs->matrix_get_v(1, saved);
  gs->matrix_mode(1);
  // The angle input counts turns, so 0.25 becomes 90 degrees.
  const float degrees = 360.0f * first(angle, 0.0f);
  // A zero axis has no direction to turn about: the model view is left as it is.
  if (!turnable || !std::isfinite(degrees)) return true;
  // The axis is checked again after normalize, so that a division gone wrong there cannot reach
  // the matrix.
  const float normalised[3] = {v.x, v.y, v.z};
  if (!finite(normalised, 3)) return true;
  gs->matrix_rotate_f(degrees, v.x, v.y, v.z);
  return true;
}

void module_render_gl_rotate::deactivate_offscreen()
{
  if (!gl_state) return;
  gl_state->matrix_mode(1);
  gl_state->matrix_restore(saved);
}

void module_render_gl_rotate::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- gl_rotate_quat ----

void module_render_gl_rotate_quat::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_rotate_quat",
              "Multiplies the current modelview\nmatrix with a rotation defined \nby a quaternion. \nI.e. rotates "
              "anything connected \nvia it.",
              "render_in:render,rotation:quaternion,matrix_target:enum?MODELVIEW|PROJECTION|TEXTURE,"
              "invert_rotation:enum?NO|YES");
}

// The default (0, 0, 0, 1) is the quaternion of no rotation, and target 0 is the model view.
void module_render_gl_rotate_quat::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  rotation = create<ZEL_PARAM_QUATERNION>(in, "rotation");
  set_values(rotation, 0.0f, 0.0f, 0.0f, 1.0f);
  matrix_target = create<ZEL_PARAM_INT>(in, "matrix_target");
  matrix_target->set(0, 0);
  invert_rotation = create<ZEL_PARAM_INT>(in, "invert_rotation");
  invert_rotation->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

// Dividing by the squared norm lets q have any length. For q = (0, 0, 2, 2), a quarter turn about
// z, n = 8 and k = 0.25, so zz = wz = 1. That gives m[0] = m[5] = 0, m[1] = -1 and m[4] = 1: read
// by columns, x goes to -y, a turn of -90 degrees.
void module_render_gl_rotate_quat::rotation_matrix(const float* q, float* m)
{
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float n = x * x + y * y + z * z + w * w;
  // The identity also supplies the last row and column, which the assignments below do not touch.
  zel_gl_state::set_identity(m);
  // The test is negated so that a NaN norm, which fails every comparison, leaves here with the
  // identity too.
  if (!(n > 0.0f)) return;
  const float k = 2.0f / n;
  const float xx = x * (x * k), yy = y * (y * k), zz = z * (z * k);
  const float xy = x * (y * k), xz = x * (z * k), yz = y * (z * k);
  const float wx = w * (x * k), wy = w * (y * k), wz = w * (z * k);
  m[0] = 1.0f - (yy + zz);
  m[1] = xy - wz;
  m[2] = xz + wy;
  m[4] = xy + wz;
  m[5] = 1.0f - (xx + zz);
  m[6] = yz - wx;
  m[8] = xz - wy;
  m[9] = yz + wx;
  m[10] = 1.0f - (xx + yy);
}

// applied_mode is cleared before anything can return, so the next deactivation cannot restore a
// matrix saved by an earlier activation.
bool module_render_gl_rotate_quat::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  applied_mode = -1;
  if (!gs) return true;
  // A target outside MODELVIEW, PROJECTION, TEXTURE changes no matrix.
  const int mode = matrix_target_mode(first(matrix_target, 0));
  if (mode < 0) return true;
  applied_mode = mode;
  gs->matrix_get_v(mode, saved);
  gs->matrix_mode(mode);

  float q[4];
  floats(rotation, q, 4);
  // The components are read before the inversion block, where a local matrix named rotation hides
  // the parameter.
  zel_quaternion<float> r(q[0], q[1], q[2], q[3]);
  r.normalize();
  quaternion[0] = r.x;
  quaternion[1] = r.y;
  quaternion[2] = r.z;
  quaternion[3] = r.w;

  float m[16];
  rotation_matrix(quaternion, m);
  float f[16];
  // Any option other than 0 inverts. As rotation_matrix turns by the conjugate, the inverse turns
  // by the quaternion itself: a quarter turn about z, -90 degrees without inversion, becomes +90.
  if (first(invert_rotation, 0) != 0) {
    zel_matrix<float> rotation, inverse;
    std::memcpy(rotation.m, m, sizeof(rotation.m));
    inverse.assign_inverse(&rotation);
    std::memcpy(f, inverse.m, sizeof(f));
  } else {
    std::memcpy(f, m, sizeof(f));
  }
  // The zero quaternion (no number after normalising) and a singular matrix turn by nothing.
  if (!zel_gl_state::matrix_is_finite(f)) zel_gl_state::set_identity(f);
  gs->matrix_mult_f(f);
  return true;
}

// Clearing applied_mode at the end makes a second call without a new activation do nothing.
void module_render_gl_rotate_quat::deactivate_offscreen()
{
  if (!gl_state || applied_mode < 0) return;
  gl_state->matrix_mode(applied_mode);
  gl_state->matrix_restore(saved);
  applied_mode = -1;
}

void module_render_gl_rotate_quat::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- gl_scale ----

void module_render_gl_scale::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_scale",
              "Scales everything up using \nOpenGL matrix transformations. \nUseful to either scale or squish\nan "
              "object/scene.\nExperiment with this in combination with\ngl_translate and gl_rotate.",
              "render_in:render,scale:float3,matrix:enum?MODELVIEW|PROJECTION|TEXTURE");
}

// A default of 1 on each axis yields the identity, so the module starts without effect.
void module_render_gl_scale::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  scale = create<ZEL_PARAM_FLOAT3>(in, "scale");
  set_values(scale, 1.0f, 1.0f, 1.0f);
  matrix = create<ZEL_PARAM_INT>(in, "matrix");
  matrix->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

// An unknown target returns before anything is saved, with applied_mode at -1 so that deactivation
// skips it as well.
bool module_render_gl_scale::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  applied_mode = -1;
  if (!gs) return true;
  const int mode = matrix_target_mode(first(matrix, 0));
  if (mode < 0) return true;
  applied_mode = mode;
  gs->matrix_get_v(mode, saved);
  gs->matrix_mode(mode);
  float s[3];
  floats(scale, s, 3);
  float f[16];
  zel_gl_state::set_identity(f);
  // The factors go on the diagonal, and f[15] stays 1. A scale of (2, 1, 0) doubles x and flattens
  // z: zero is finite, so multiply_in accepts it.
  f[0] = s[0];
  f[5] = s[1];
  f[10] = s[2];
  multiply_in(gs, f);
  return true;
}

void module_render_gl_scale::deactivate_offscreen()
{
  if (!gl_state || applied_mode < 0) return;
  gl_state->matrix_mode(applied_mode);
  gl_state->matrix_restore(saved);
  applied_mode = -1;
}

void module_render_gl_scale::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- gl_matrix_multiply ----

void module_render_gl_matrix_multiply::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_matrix_multiply",
              "If a module outputs a matrix\nas a result of a mathematical \noperation and you want to use it\nto "
              "transform a scene, this is the module\nfor you.\n\nTry it with the bspline_matrix math\nmodule for "
              "some interresting results.",
              "render_in:render,matrix_in:matrix,matrix_target:enum?MODELVIEW|PROJECTION|TEXTURE");
}

// matrix_in is given no default value, which is why activation has to test for one.
void module_render_gl_matrix_multiply::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  matrix_in = create<ZEL_PARAM_MATRIX>(in, "matrix_in");
  matrix_target = create<ZEL_PARAM_INT>(in, "matrix_target");
  matrix_target->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

// Both markers are reset first, so every early return leaves deactivation with nothing to undo.
bool module_render_gl_matrix_multiply::activate_offscreen()
{
  applied = 0;
  applied_mode = -1;
  if (!matrix_in || !matrix_in->valid) {
    matrix_used = nullptr;
    return true;
  }
  // This is a pointer to the parameter's own value, not a copy.
  matrix_used = matrix_in->value_current;
  if (!matrix_used || !gl_state) return true;
  const int mode = matrix_target_mode(first(matrix_target, 0));
  // The target and the matrix are both checked before applied is set, so applied == 1 implies that
  // saved is filled and the matrix was changed.
  if (mode < 0 || !zel_gl_state::matrix_is_finite(matrix_used->m)) return true;
  applied = 1;
  applied_mode = mode;
  gl_state->matrix_get_v(mode, saved);
  gl_state->matrix_mode(mode);
  gl_state->matrix_mult_f(matrix_used->m);
  return true;
}

// gl_state needs no test here: applied is 1 only after an activation that found it non-null.
void module_render_gl_matrix_multiply::deactivate_offscreen()
{
  if (applied == 0 || applied_mode < 0) return;
  gl_state->matrix_mode(applied_mode);
  gl_state->matrix_restore(saved);
  applied = 0;
}

void module_render_gl_matrix_multiply::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- gl_matrix_get ----

void module_render_gl_matrix_get::module_info(zel_module_info* info)
{
  info->identifier = "renderers;opengl_modifiers;gl_matrix_get";
  info->description = "Gets the current matrix from openGL";
  info->in_param_spec = "render_in:render,matrix_target:enum?MODELVIEW|PROJECTION|TEXTURE";
  info->out_param_spec = "render_out:render,matrix_out:matrix";
  info->component_class = "render";
}

void module_render_gl_matrix_get::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  matrix_target = create<ZEL_PARAM_INT>(in, "matrix_target");
  matrix_target->set(0, 0);
  // No offscreen activation: the chain below is drawn as it is.
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");
  render_in->set(0, 0);
  matrix_out = create<ZEL_PARAM_MATRIX>(out, "matrix_out");
  // This gives matrix_out a value before the first matrix is read.
  matrix_out->set(copy, 0);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(1, 0);
  gl_state = &zel_gl_state::instance;
}

// Only a request for render_out reads the matrix. matrix_out is refreshed as a side effect, so a
// request for it alone leaves the last value standing.
void module_render_gl_matrix_get::output(zel_module_param_abs* param)
{
  if (param != render_out || !gl_state) return;
  // A target outside the three matrices reads nothing: the matrix read last stays.
  const int mode = matrix_target_mode(first(matrix_target, 0));
  if (mode >= 0) gl_state->matrix_get_v(mode, copy.m);
  matrix_out->set(copy, 0);
  // The result is 1 whatever render_in delivered, unlike the modules that use pass_render.
  render_out->set(1, 0);
}

// ---- gl_ortho2d ----

void module_render_gl_ortho_2d::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_ortho2d", "", "render_in:render,scale:float3");
}

void module_render_gl_ortho_2d::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  scale = create<ZEL_PARAM_FLOAT3>(in, "scale");
  set_values(scale, 1.0f, 1.0f, 1.0f);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

// Loading the identity before the factor replaces the projection instead of adding to it, so
// projections set further up do not affect the chain.
bool module_render_gl_ortho_2d::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  gs->matrix_get_v(0, saved);
  gs->matrix_mode(0);
  gs->matrix_load_identity();
  // The orthographic projection of left 0, right 1, bottom 0, top 1, near 0, far 1.
  float o[16] = {0.0f};
  // These terms stretch 0..1 to GL's -1..1. For x = 0.5, 2 * 0.5 - 1 = 0, the centre. Depth runs
  // towards negative z: z = 0 gives -1, the near plane, and z = -1 gives 1, the far plane.
  o[0] = 2.0f;
  o[5] = 2.0f;
  o[10] = -2.0f;
  o[12] = -1.0f;
  o[13] = -1.0f;
  o[14] = -1.0f;
  o[15] = 1.0f;
  gs->matrix_mult_factor(o);
  // The model view is reset for the chain and not given back.
  gs->matrix_mode(1);
  gs->matrix_load_identity();
  return true;
}

// Only the projection was saved, so only it is restored, and mode 0 is still selected on return.
void module_render_gl_ortho_2d::deactivate_offscreen()
{
  if (!gl_state) return;
  gl_state->matrix_mode(0);
  gl_state->matrix_restore(saved);
}

void module_render_gl_ortho_2d::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- gl_frustum ----

void module_render_gl_frustum::module_info(zel_module_info* info)
{
  matrix_info(info, "renderers;opengl_modifiers;gl_frustum", "",
              "render_in:render,left:float,right:float,bottom:float,top:float,near:float,far:float");
}

// These defaults are repeated as the fallbacks in activate_offscreen; change both together.
void module_render_gl_frustum::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  left = create<ZEL_PARAM_FLOAT>(in, "left");
  left->set(-0.5f, 0);
  right = create<ZEL_PARAM_FLOAT>(in, "right");
  right->set(0.5f, 0);
  bottom = create<ZEL_PARAM_FLOAT>(in, "bottom");
  bottom->set(-0.5f, 0);
  top = create<ZEL_PARAM_FLOAT>(in, "top");
  top->set(0.5f, 0);
  near = create<ZEL_PARAM_FLOAT>(in, "near");
  near->set(0.01f, 0);
  far = create<ZEL_PARAM_FLOAT>(in, "far");
  far->set(2000.0f, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

// The projection is saved and selected first, so deactivation can restore it even when the bounds
// are refused.
bool module_render_gl_frustum::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  gs->matrix_get_v(0, saved);
  gs->matrix_mode(0);
  float f[16];
  zel_gl_state::frustum_factor(first(left, -0.5f), first(right, 0.5f), first(bottom, -0.5f), first(top, 0.5f),
                               first(near, 0.01f), first(far, 2000.0f), f);
  // Bounds that divide by zero leave the projection as it was.
  if (!zel_gl_state::matrix_is_finite(f)) return true;
  // The old projection is dropped only once the new factor has passed the check. Loading the
  // identity earlier would leave the chain with no projection when the bounds are bad.
  gs->matrix_load_identity();
  gs->matrix_mult_factor(f);
  return true;
}

void module_render_gl_frustum::deactivate_offscreen()
{
  if (!gl_state) return;
  gl_state->matrix_mode(0);
  gl_state->matrix_restore(saved);
}

void module_render_gl_frustum::output(zel_module_param_abs*) { pass_render(render_in, render_out); }
