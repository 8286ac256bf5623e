/*
 * Sets up the view for a render chain and reads it back. Each of the three cameras works in its
 * activate_offscreen: it saves projection and model view, applies the lens and then a look-at
 * worked out from its inputs. deactivate_offscreen restores both matrices, and output hands
 * render_in on to render_out. The cameras differ in how they find eye and centre and in whether
 * they clear the model view first. The last module changes no matrix and gives out the direction
 * towards the eye, found in the model view when it is drawn.
 */
#include "zel_render_gl_camera.h"

using namespace zel_render_gl;

namespace {

void camera_info(zel_module_info* info, const char* identifier, const char* description, const char* in_spec)
{
  info->identifier = identifier;
  info->description = description;
  info->in_param_spec = in_spec;
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
  info->tunnel = true;
}

// fov, near_clipping and far_clipping with their first values.
void declare_lens(zel_module_param_list& in, zel_module_param_float** fov, zel_module_param_float** near_clipping,
                  zel_module_param_float** far_clipping)
{
  *fov = create<ZEL_PARAM_FLOAT>(in, "fov");
  (*fov)->set(90.0f, 0);
  *near_clipping = create<ZEL_PARAM_FLOAT>(in, "near_clipping");
  (*near_clipping)->set(0.01f, 0);
  *far_clipping = create<ZEL_PARAM_FLOAT>(in, "far_clipping");
  (*far_clipping)->set(2000.0f, 0);
}

// With perspective_correct yes the viewport's aspect ratio, else 1.
double camera_aspect(const zel_gl_state* gs, const zel_module_param_int* perspective_correct)
{
  // With 1 the horizontal and vertical fields of view are equal, so in a viewport twice as wide as
  // high things look stretched to double width. The viewport's own aspect takes that out.
  return first(perspective_correct, 0) != 0 ? (double)gs->viewport_aspect : 1.0;
}

}  // namespace

// ---- shared steps ----

void zel_render_gl_camera_matrices::save(zel_gl_state* gs)
{
  // Holds one pair of matrices and no stack: a second save before the restore would overwrite the
  // first.
  gs->matrix_get_v(0, saved_projection);
  gs->matrix_get_v(1, saved_modelview);
}

void zel_render_gl_camera_matrices::restore(zel_gl_state* gs)
{
  // Projection first, model view last, so that the model view mode is the one left selected for
  // whatever draws next.
  gs->matrix_mode(0);
  gs->matrix_restore(saved_projection);
  gs->matrix_mode(1);
  gs->matrix_restore(saved_modelview);
}

void zel_render_gl_camera_matrices::perspective(zel_gl_state* gs, float fov, double aspect, float near_clipping,
                                                float far_clipping)
{
  // The sign of the near distance is ignored: -0.01 works as 0.01.
  const double n = (double)std::fabs(near_clipping);
  float factor[16];
  // Tries the numbers in a matrix of its own first, because a NaN or an infinity multiplied into
  // the projection would spoil what is drawn with it. Lens values that give one, such as near
  // equal to far, which divides by zero in the usual perspective formula, leave the projection as
  // it was and merely select the model view.
  zel_gl_state::perspective_factor((double)fov, aspect, n, (double)far_clipping, factor);
  if (zel_gl_state::matrix_is_finite(factor)) {
    gs->matrix_glu_perspective((double)fov, aspect, n, (double)far_clipping);
  } else {
    gs->matrix_mode(1);
  }
}

void zel_render_gl_camera_matrices::look_at(zel_gl_state* gs, const float* eye, const float* center, const float* up)
{
  // One value that is not finite is enough to skip the look-at, and the model view then stays as
  // the caller left it.
  if (!finite(eye, 3) || !finite(center, 3) || !finite(up, 3)) return;
  gs->matrix_glu_lookat(eye[0], eye[1], eye[2], center[0], center[1], center[2], up[0], up[1], up[2]);
}

// ---- orbit camera ----

void module_render_gl_orbit_camera::module_info(zel_module_info* info)
{
  camera_info(info, "renderers;opengl_modifiers;cameras;orbit_camera",
              "A camera always looking at the\ndestination, with a distance\nand a rotation vector. Useful if "
              "you\nwant to orbit an object like in morvane.",
              "render_in:render,camera:complex{rotation:float3,distance:float,destination:float3,upvector:float3,"
              "fov:float,near_clipping:float,far_clipping:float,perspective_correct:enum?no|yes}");
}

void module_render_gl_orbit_camera::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  rotation = create<ZEL_PARAM_FLOAT3>(in, "rotation");
  set_values(rotation, 0.0f, 0.0f, 1.0f);
  distance = create<ZEL_PARAM_FLOAT>(in, "distance");
  distance->set(2.0f, 0);
  destination = create<ZEL_PARAM_FLOAT3>(in, "destination");
  set_values(destination, 0.0f, 0.0f, 0.0f);
  upvector = create<ZEL_PARAM_FLOAT3>(in, "upvector");
  set_values(upvector, 0.0f, 1.0f, 0.0f);
  declare_lens(in, &fov, &near_clipping, &far_clipping);
  perspective_correct = create<ZEL_PARAM_INT>(in, "perspective_correct");
  perspective_correct->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

bool module_render_gl_orbit_camera::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  // deactivate_offscreen makes the same test, so a camera without a gl_state neither saves nor
  // restores.
  if (!gs) return true;
  matrices.save(gs);
  zel_render_gl_camera_matrices::perspective(gs, first(fov, 90.0f), camera_aspect(gs, perspective_correct),
                                             first(near_clipping, 0.01f), first(far_clipping, 2000.0f));
  float r[3];
  floats(rotation, r, 3);
  rotation_vector = zel_vector3<float>(r[0], r[1], r[2]);
  rotation_vector.normalize();  // a zero rotation gives no numbers, and then no look-at below
  gs->matrix_mode(1);
  // Transforms made further up the chain are dropped, so destination is taken in plain world
  // coordinates. When look_at refuses its input, this identity is what the chain is drawn with.
  gs->matrix_load_identity();
  const float d = first(distance, 2.0f);
  float center[3], up[3];
  floats(destination, center, 3);
  floats(upvector, up, 3);
  // The eye lies at distance d from the destination along the unit rotation vector. For rotation
  // (0, 0, 3), distance 2 and destination (1, 0, 0) the vector becomes (0, 0, 1) and the eye (1,
  // 0, 2); the length 3 plays no part.
  const float eye[3] = {d * rotation_vector.x + center[0], d * rotation_vector.y + center[1],
                        d * rotation_vector.z + center[2]};
  zel_render_gl_camera_matrices::look_at(gs, eye, center, up);
  return true;
}

void module_render_gl_orbit_camera::deactivate_offscreen()
{
  if (gl_state) matrices.restore(gl_state);
}

void module_render_gl_orbit_camera::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- target camera ----

void module_render_gl_target_camera::module_info(zel_module_info* info)
{
  camera_info(info, "renderers;opengl_modifiers;cameras;target_camera",
              "A camera that looks from one \nposition to a destination.\nUseful if you want to follow an object\n"
              "with the camera.",
              "render_in:render,camera:complex{position:float3,destination:float3,upvector:float3,fov:float,"
              "near_clipping:float,far_clipping:float,perspective_correct:enum?no|yes}");
}

void module_render_gl_target_camera::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  set_values(position, 0.0f, 0.0f, 1.0f);
  destination = create<ZEL_PARAM_FLOAT3>(in, "destination");
  set_values(destination, 0.0f, 0.0f, 0.0f);
  upvector = create<ZEL_PARAM_FLOAT3>(in, "upvector");
  set_values(upvector, 0.0f, 1.0f, 0.0f);
  declare_lens(in, &fov, &near_clipping, &far_clipping);
  perspective_correct = create<ZEL_PARAM_INT>(in, "perspective_correct");
  perspective_correct->set(0, 0);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

bool module_render_gl_target_camera::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  matrices.save(gs);
  zel_render_gl_camera_matrices::perspective(gs, first(fov, 90.0f), camera_aspect(gs, perspective_correct),
                                             first(near_clipping, 0.01f), first(far_clipping, 2000.0f));
  gs->matrix_mode(1);  // no reset: the look-at goes into the model view as the camera found it
  float eye[3], center[3], up[3];
  floats(position, eye, 3);
  floats(destination, center, 3);
  floats(upvector, up, 3);
  zel_render_gl_camera_matrices::look_at(gs, eye, center, up);
  return true;
}

void module_render_gl_target_camera::deactivate_offscreen()
{
  if (gl_state) matrices.restore(gl_state);
}

void module_render_gl_target_camera::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- free-look camera ----

void module_render_gl_freelook_camera::module_info(zel_module_info* info)
{
  camera_info(info, "renderers;opengl_modifiers;cameras;freelook_camera",
              "A camera that has a position and a rotation\naxis set by the user.\nUseful for static cameras.",
              "render_in:render,camera:complex{position:float3,rotation:float3,upvector:float3,fov:float,"
              "near_clipping:float,far_clipping:float,}");
}

void module_render_gl_freelook_camera::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  position = create<ZEL_PARAM_FLOAT3>(in, "position");
  set_values(position, 0.0f, 0.0f, 1.0f);
  rotation = create<ZEL_PARAM_FLOAT3>(in, "rotation");
  set_values(rotation, 0.0f, -1.0f, 0.0f);
  upvector = create<ZEL_PARAM_FLOAT3>(in, "upvector");
  set_values(upvector, 0.0f, 1.0f, 0.0f);
  declare_lens(in, &fov, &near_clipping, &far_clipping);
  render_in = create_render_in(in);
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  gl_state = &zel_gl_state::instance;
}

bool module_render_gl_freelook_camera::activate_offscreen()
{
  zel_gl_state* gs = gl_state;
  if (!gs) return true;
  matrices.save(gs);
  // The aspect is fixed at 1, as this camera has no perspective_correct input.
  zel_render_gl_camera_matrices::perspective(gs, first(fov, 90.0f), 1.0, first(near_clipping, 0.01f),
                                             first(far_clipping, 2000.0f));
  // Not cleared, as in the target camera, so upstream transforms stay in the view.
  gs->matrix_mode(1);
  float eye[3], direction[3], up[3];
  floats(position, eye, 3);
  floats(rotation, direction, 3);
  floats(upvector, up, 3);
  // rotation is a viewing direction, not an angle: a position of (0, 0, 1) and a rotation of (0,
  // 0, -1) give the centre (0, 0, 0). Its length does not matter, because a look-at uses only the
  // direction from eye to centre.
  const float center[3] = {eye[0] + direction[0], eye[1] + direction[1], eye[2] + direction[2]};
  zel_render_gl_camera_matrices::look_at(gs, eye, center, up);
  return true;
}

void module_render_gl_freelook_camera::deactivate_offscreen()
{
  if (gl_state) matrices.restore(gl_state);
}

void module_render_gl_freelook_camera::output(zel_module_param_abs*) { pass_render(render_in, render_out); }

// ---- camera orientation ----

void module_render_gl_get_camera_orientation::module_info(zel_module_info* info)
{
  info->identifier = "renderers;opengl_modifiers;gl_get_camera_orientation";
  info->description = "Gets the angle the camera is looking\nfrom the modelview matrix.";
  info->in_param_spec = "render_in:render";
  info->out_param_spec = "render_out:render,direction_out:float3";
  info->component_class = "render";
}

void module_render_gl_get_camera_orientation::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  render_in = create<ZEL_PARAM_RENDER>(in, "render_in");  // no offscreen activation
  render_in->set(0, 0);
  direction_out = create<ZEL_PARAM_FLOAT3>(out, "direction_out");
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(1, 0);
  gl_state = &zel_gl_state::instance;
}

void module_render_gl_get_camera_orientation::output(zel_module_param_abs* param)
{
  // direction_out is refreshed only as a side effect of drawing through render_out, since the
  // model view holds the camera's matrix just then.
  if (param != render_out || !gl_state) return;
  // A copy is read, so the matrix itself is not changed. For a look-at from (0, 0, 1) to the
  // origin in a cleared model view the result is (0, 0, 1), which points from the scene towards
  // the eye, against the line of sight.
  gl_state->matrix_get_v(1, copy.m);
  // The third row of the rotation part: the unit vector from the look-at's centre to its eye.
  set_values(direction_out, copy.m[2], copy.m[6], copy.m[10]);
  render_out->set(1, 0);
}
