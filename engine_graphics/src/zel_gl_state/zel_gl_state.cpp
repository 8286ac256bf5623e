/*
 * Defines the single state cache, the tables that turn its small indices into GL enums, and the
 * longer matrix operations. Each operation builds a factor, multiplies it into the matrix of the
 * current mode and then sends the full result to GL with reload(). The scratch matrices are shared
 * by these operations, so their contents do not survive another matrix call. Elements are stored
 * by columns as GL does, with the translation in 12 to 14.
 */
#include "zel_gl_state/zel_gl_state.h"

#include <cmath>

zel_gl_state zel_gl_state::instance;

// The order is part of the interface: matrix_glu_perspective relies on 0 being projection and 1
// being model view.
const GLenum zel_gl_state::matrix_mode_table[matrix_mode_count] = {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE};
const GLenum zel_gl_state::polygon_mode_table[polygon_mode_count] = {GL_POINT, GL_LINE, GL_FILL};
const GLenum zel_gl_state::depth_function_table[depth_function_count] = {
    GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// The destination-colour pair comes before the source-alpha pair (unlike GL's numeric order); the
// blend mode module's option lists are built on this order.
const GLenum zel_gl_state::blend_factor_table[blend_factor_count] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_ALPHA,
    GL_SRC_ALPHA_SATURATE,
    GL_SRC1_COLOR,
    GL_ONE_MINUS_SRC1_COLOR,
    GL_SRC1_ALPHA,
    GL_ONE_MINUS_SRC1_ALPHA,
};
const GLenum zel_gl_state::material_property_table[material_property_count] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR,
                                                                               GL_EMISSION, GL_SHININESS};
const GLenum zel_gl_state::material_face_table[material_face_count] = {GL_FRONT, GL_BACK};

void zel_gl_state::matrix_mult_f(const float* m) {
  multiply_current_by(m);
  reload();
}

void zel_gl_state::matrix_rotate_f(float angle, float x, float y, float z) {
  float* cur = current_matrix[current_matrix_mode];
  std::memcpy(matrix_scratch_a, cur, sizeof(matrix_scratch_a));
  float r[16] = {0};
  float length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0f) {
    set_identity(r);
  } else {
    if (length != 1.0f) {
      x /= length;
      y /= length;
      z /= length;
    }
    // Turns by the right-hand rule about the unit axis. For 90 degrees about z, s is 1 and c about
    // 0, so r[1] = 1, r[4] = -1 and r[10] = 1: the x axis moves onto the y axis.
    const float rad = (float)((double)angle * (M_PI / 180.0));
    const float s = std::sin(rad);
    const float c = std::cos(rad);
    const float t = 1.0f - c;
    r[0] = x * x * t + c;
    r[1] = x * y * t + z * s;
    r[2] = x * z * t - y * s;
    r[4] = x * y * t - z * s;
    r[5] = y * y * t + c;
    r[6] = y * z * t + x * s;
    r[8] = x * z * t + y * s;
    r[9] = y * z * t - x * s;
    r[10] = z * z * t + c;
    r[15] = 1.0f;
  }
  matrix_product(cur, r, matrix_scratch_a);
  reload();
}

void zel_gl_state::perspective_factor(double fovy, double aspect, double near_val, double far_val, float* out) {
  // The cotangent of half the angle, written as tan(pi/2 - fovy x pi/360). A fovy of 90 gives f =
  // 1, and with aspect 2 out[0] becomes 0.5.
  const double f = std::tan(1.5707963267948966 - fovy * 0.008726646259971648);
  for (int i = 0; i < 16; i++) out[i] = 0.0f;
  out[0] = (float)(f / aspect);
  out[5] = (float)f;
  out[10] = (float)((far_val + near_val) / (near_val - far_val));
  out[11] = -1.0f;
  out[14] = (float)(2.0 * far_val * near_val / (near_val - far_val));
}

void zel_gl_state::matrix_glu_perspective(double fovy, double aspect, double near_val, double far_val) {
  // The mode is switched first because the reset and the product act on the current mode's matrix.
  matrix_mode(0);
  matrix_load_identity();
  perspective_factor(fovy, aspect, near_val, far_val, matrix_scratch_a);
  multiply_current_by_scratch_a();
  reload();
  matrix_mode(1);
}

namespace {
void normalise_when_not_zero(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero, so an eye placed on the centre gives zero rows and no NaNs.
  if (length == 0.0f) return;
  const float inv = 1.0f / length;
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
}
}  // namespace

void zel_gl_state::matrix_glu_lookat(float eye_x, float eye_y, float eye_z, float center_x, float center_y,
                                     float center_z, float up_x, float up_y, float up_z) {
  // Points from the centre back to the eye, because GL's camera looks down negative z.
  float z[3] = {eye_x - center_x, eye_y - center_y, eye_z - center_z};
  normalise_when_not_zero(z);
  // side = up x forward; upward = forward x side, taken before side is normalised.
  float x[3] = {up_y * z[2] - up_z * z[1], up_z * z[0] - up_x * z[2], up_x * z[1] - up_y * z[0]};
  float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  normalise_when_not_zero(x);
  normalise_when_not_zero(y);

  for (float& e : matrix_scratch_a) e = 0.0f;
  // Each axis fills a row, which makes this the inverse of the camera's own rotation.
  matrix_scratch_a[0] = x[0];
  matrix_scratch_a[4] = x[1];
  matrix_scratch_a[8] = x[2];
  matrix_scratch_a[1] = y[0];
  matrix_scratch_a[5] = y[1];
  matrix_scratch_a[9] = y[2];
  matrix_scratch_a[2] = z[0];
  matrix_scratch_a[6] = z[1];
  matrix_scratch_a[10] = z[2];
  matrix_scratch_a[15] = 1.0f;
  multiply_current_by_scratch_a();

  // Multiplied in second, so a vertex is first moved by minus the eye position and then rotated.
  set_identity(matrix_scratch_a);
  matrix_scratch_a[12] = -eye_x;
  matrix_scratch_a[13] = -eye_y;
  matrix_scratch_a[14] = -eye_z;
  multiply_current_by_scratch_a();
  reload();
}
