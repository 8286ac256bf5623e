// The process-wide record of the OpenGL state that the system sets.
//
// Every setter stores the new value and makes the matching GL call in one step, so code can read
// the value back (and save and restore it) without asking GL. The three matrices live in software:
// each matrix operation computes the new current matrix here and then loads it into GL, so cameras,
// matrix readers and render targets never read a matrix back from GL.
//
// Render thread only, no lock. Code that calls GL directly leaves the cache behind.
#ifndef ZEL_GL_STATE_H
#define ZEL_GL_STATE_H

#include <GL/glew.h>

#include <cmath>
#include <cstring>

class zel_gl_state {
public:
  static constexpr int matrix_stack_max = 32;

  // Index tables: the stored indices and the GL value behind each of them.
  static constexpr int matrix_mode_count = 3;      // 0 projection, 1 model view, 2 texture
  static constexpr int polygon_mode_count = 3;     // 0 point, 1 line, 2 fill
  static constexpr int depth_function_count = 8;   // 1 is GL_LESS
  static constexpr int blend_factor_count = 19;
  static constexpr int material_property_count = 5;
  static constexpr int material_face_count = 2;    // 0 front, 1 back

  static const GLenum matrix_mode_table[matrix_mode_count];
  static const GLenum polygon_mode_table[polygon_mode_count];
  static const GLenum depth_function_table[depth_function_count];
  static const GLenum blend_factor_table[blend_factor_count];
  static const GLenum material_property_table[material_property_count];
  static const GLenum material_face_table[material_face_count];

  // The one cache of the process. Built when the library is loaded, never destroyed.
  static zel_gl_state instance;

  GLuint framebuffer_handle;
  float point_size;
  float line_width;
  int depth_mask;
  int depth_test;
  int depth_function;
  int polygon_mode_front;
  int polygon_mode_back;
  int blend_enabled;
  int blend_src;
  int blend_dst;
  float blend_color[4];
  float material_colors[material_property_count][material_face_count][4];
  int viewport[4];
  float viewport_aspect;
  float current_matrix[matrix_mode_count][16];
  float matrix_stack[matrix_mode_count][matrix_stack_max][16];
  int matrix_stack_depth[matrix_mode_count];
  int current_matrix_mode;
  float matrix_scratch_a[16];
  float matrix_scratch_b[16];
  // How many matrices each stack may hold: 32, or fewer when GL's own stack is shallower (a push
  // that GL would refuse is refused here too, so the two stacks never drift apart).
  int matrix_stack_limit[matrix_mode_count];

  // A fresh cache; only `instance` is meant to exist (tests build others to check start values).
  zel_gl_state() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    point_size = 1.0f;
    line_width = 1.0f;
    depth_function = 1;
    blend_color[3] = 1.0f;
    store_default_material();
    viewport_aspect = 1.0f;
    for (int m = 0; m < matrix_mode_count; m++) {
      set_identity(current_matrix[m]);
      for (int d = 0; d < matrix_stack_max; d++) set_identity(matrix_stack[m][d]);
    }
    set_identity(matrix_scratch_a);
    set_identity(matrix_scratch_b);
    for (int& limit : matrix_stack_limit) limit = matrix_stack_max;
  }
  zel_gl_state(const zel_gl_state&) = delete;
  zel_gl_state& operator=(const zel_gl_state&) = delete;

  // ---- framebuffer ----
  void framebuffer_bind(GLuint name) {
    framebuffer_handle = name;
    // Without the framebuffer-object extension only the window exists; never call a null entry point.
    if (GLEW_EXT_framebuffer_object && glBindFramebufferEXT) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
  }
  GLuint framebuffer_bind_get() const { return framebuffer_handle; }

  // ---- points, lines, depth ----
  void point_size_set(float size) {
    point_size = size;
    glPointSize(size);
  }
  float point_size_get() const { return point_size; }

  void line_width_set(float width) {
    line_width = width;
    glLineWidth(width);
  }
  float line_width_get() const { return line_width; }

  void depth_mask_set(int on) {
    depth_mask = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
  }
  int depth_mask_get() const { return depth_mask; }

  void depth_test_set(int on) {
    depth_test = on;
    if (on) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
  }
  int depth_test_get() const { return depth_test; }

  void depth_function_set(int index) {
    if (index < 0 || index >= depth_function_count) return;
    depth_function = index;
    glDepthFunc(depth_function_table[index]);
  }
  int depth_function_get() const { return depth_function; }

  // Calls GL only when the mode of that face changes.
  void polygon_mode_set(int face, int index) {
    if (face < 0 || face >= material_face_count || index < 0 || index >= polygon_mode_count) return;
    int& stored = face == 0 ? polygon_mode_front : polygon_mode_back;
    if (stored == index) return;
    stored = index;
    glPolygonMode(face == 0 ? GL_FRONT : GL_BACK, polygon_mode_table[index]);
  }
  int polygon_mode_get(int face) const {
    return face == 0 ? polygon_mode_front : face == 1 ? polygon_mode_back : 0;
  }

  // ---- blending ----
  void blend_set(int on) {
    blend_enabled = on;
    if (on) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
  }
  int blend_get() const { return blend_enabled; }

  void blend_func(int src, int dst) {
    if (src < 0 || src >= blend_factor_count || dst < 0 || dst >= blend_factor_count) return;
    blend_src = src;
    blend_dst = dst;
    glBlendFunc(blend_factor_table[src], blend_factor_table[dst]);
  }
  void blend_func_get(int* src, int* dst) const {
    if (src) *src = blend_src;
    if (dst) *dst = blend_dst;
  }

  void blend_color_set(float r, float g, float b, float a) {
    blend_color[0] = r;
    blend_color[1] = g;
    blend_color[2] = b;
    blend_color[3] = a;
    if (!GLEW_EXT_blend_color) return;
    if (glBlendColor) glBlendColor(r, g, b, a);
    else if (glBlendColorEXT) glBlendColorEXT(r, g, b, a);
  }
  void blend_color_get(float* out) const { std::memcpy(out, blend_color, sizeof(blend_color)); }

  // ---- material block: property x face x four floats ----
  void material_set_fv(int property, int face, const float* values) {
    if (property < 0 || property >= material_property_count || face < 0 || face >= material_face_count) return;
    std::memcpy(material_colors[property][face], values, 4 * sizeof(float));
    glMaterialfv(material_face_table[face], material_property_table[property], material_colors[property][face]);
  }
  void material_get_all(float* out) const { std::memcpy(out, material_colors, sizeof(material_colors)); }
  void material_set_all(const float* in) {
    std::memcpy(material_colors, in, sizeof(material_colors));
    send_material();
  }
  void material_set_default() {
    store_default_material();
    send_material();
  }

  // ---- viewport ----
  void viewport_set(int x, int y, int width, int height) {
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    viewport_aspect = (float)width / (float)height;
    glViewport(x, y, width, height);
  }
  void viewport_get(int* out) const { std::memcpy(out, viewport, sizeof(viewport)); }
  int viewport_get_width() const { return viewport[2]; }
  int viewport_get_height() const { return viewport[3]; }

  // ---- matrices (work on current_matrix[current_matrix_mode]) ----
  void matrix_mode(int index) {
    if (index < 0 || index >= matrix_mode_count) return;
    current_matrix_mode = index;
    glMatrixMode(matrix_mode_table[index]);
  }
  void matrix_load_identity() {
    set_identity(current_matrix[current_matrix_mode]);
    glLoadIdentity();
  }
  // All three current matrices become identity in the cache only, without a GL call; the mode index
  // and the stacks stay.
  void matrix_load_identities() {
    for (int m = 0; m < matrix_mode_count; m++) set_identity(current_matrix[m]);
  }
  void matrix_get_v(int index, float* out) const {
    if (index < 0 || index >= matrix_mode_count) return;
    std::memcpy(out, current_matrix[index], 16 * sizeof(float));
  }

  // A push onto a full stack and a pop from an empty one change nothing and call no GL, so the
  // cache and GL's own stack never drift apart and nothing outside the stack is touched.
  void matrix_push() {
    int& depth = matrix_stack_depth[current_matrix_mode];
    if (depth >= matrix_stack_limit[current_matrix_mode] || depth >= matrix_stack_max) return;
    std::memcpy(matrix_stack[current_matrix_mode][depth], current_matrix[current_matrix_mode], 16 * sizeof(float));
    depth++;
    glPushMatrix();
  }
  void matrix_pop() {
    int& depth = matrix_stack_depth[current_matrix_mode];
    if (depth <= 0) return;
    depth--;
    std::memcpy(current_matrix[current_matrix_mode], matrix_stack[current_matrix_mode][depth], 16 * sizeof(float));
    glPopMatrix();
  }

  // Reads GL's maximum stack depths (GL counts the current matrix as one entry). The GL initialiser
  // calls it with the context current.
  void matrix_stack_limits_query() {
    static const GLenum names[matrix_mode_count] = {GL_MAX_PROJECTION_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH,
                                                    GL_MAX_TEXTURE_STACK_DEPTH};
    for (int m = 0; m < matrix_mode_count; m++) {
      GLint gl_max = 0;
      glGetIntegerv(names[m], &gl_max);
      int limit = gl_max - 1;
      matrix_stack_limit[m] = limit < 0 ? 0 : limit > matrix_stack_max ? matrix_stack_max : limit;
    }
  }

  // current := current x m (GL's glMultMatrixf order), then reload into GL.
  void matrix_mult_f(const float* m);

  // The current matrix becomes a saved copy: reset, then the copy multiplied in (GL gets
  // glLoadIdentity, glLoadIdentity, glMultMatrixf(saved)).
  void matrix_restore(const float* saved) {
    matrix_load_identity();
    matrix_mult_f(saved);
  }
  // current := current x f, with GL given only f (glMultMatrixf): for loading a factor right after
  // a reset, when GL's matrix agrees with the cache's.
  void matrix_mult_factor(const float* f) {
    multiply_current_by(f);
    glMultMatrixf(f);
  }

  void matrix_translate_f(float x, float y, float z) {
    set_identity(matrix_scratch_a);
    matrix_scratch_a[12] = x;
    matrix_scratch_a[13] = y;
    matrix_scratch_a[14] = z;
    multiply_current_by_scratch_a();
    reload();
  }
  void matrix_scale_f(float x, float y, float z) {
    set_identity(matrix_scratch_a);
    matrix_scratch_a[0] = x;
    matrix_scratch_a[5] = y;
    matrix_scratch_a[10] = z;
    multiply_current_by_scratch_a();
    reload();
  }
  // Angle in degrees. A zero axis is no rotation (as GL itself treats it), never a matrix of NaNs.
  void matrix_rotate_f(float angle, float x, float y, float z);

  // The matrix GL defines for glOrtho; GL gets only this factor (it agrees with the cache as long as
  // GL's matrix agreed before the call).
  void matrix_ortho(double left, double right, double bottom, double top, double near_val, double far_val) {
    float m[16] = {0};
    m[0] = (float)(2.0 / (right - left));
    m[5] = (float)(2.0 / (top - bottom));
    m[10] = (float)(-2.0 / (far_val - near_val));
    m[12] = (float)(-(right + left) / (right - left));
    m[13] = (float)(-(top + bottom) / (top - bottom));
    m[14] = (float)(-(far_val + near_val) / (far_val - near_val));
    m[15] = 1.0f;
    multiply_current_by(m);
    glMultMatrixf(m);
  }
  void matrix_frustum(double left, double right, double bottom, double top, double near_val, double far_val) {
    float m[16];
    frustum_factor(left, right, bottom, top, near_val, far_val, m);
    multiply_current_by(m);
    glMultMatrixf(m);
  }

  // Replaces the projection matrix by a perspective projection (double arithmetic) and leaves the
  // model view mode current, in the cache and in GL.
  void matrix_glu_perspective(double fovy, double aspect, double near_val, double far_val);

  // Multiplies a viewing transform (float arithmetic) into the current matrix of the current mode.
  void matrix_glu_lookat(float eye_x, float eye_y, float eye_z, float center_x, float center_y, float center_z,
                         float up_x, float up_y, float up_z);

  // ---- matrix helpers shared with the matrix and camera modules ----
  // The factors that matrix_frustum and matrix_glu_perspective multiply in, built without touching
  // the cache, so a caller can test them (matrix_is_finite) before it changes anything: bounds that
  // divide by zero (left == right, near == far, aspect 0) give elements that are not finite.
  static void frustum_factor(double left, double right, double bottom, double top, double near_val, double far_val,
                             float* out) {
    for (int i = 0; i < 16; i++) out[i] = 0.0f;
    out[0] = (float)(2.0 * near_val / (right - left));
    out[5] = (float)(2.0 * near_val / (top - bottom));
    out[8] = (float)((right + left) / (right - left));
    out[9] = (float)((top + bottom) / (top - bottom));
    out[10] = (float)((far_val + near_val) / (near_val - far_val));
    out[11] = -1.0f;
    out[14] = (float)(2.0 * far_val * near_val / (near_val - far_val));
  }
  static void perspective_factor(double fovy, double aspect, double near_val, double far_val, float* out);
  // True when none of the 16 elements is infinite or not a number.
  static bool matrix_is_finite(const float* m) {
    for (int i = 0; i < 16; i++)
      if (!std::isfinite(m[i])) return false;
    return true;
  }
  static void set_identity(float* m) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  // out := a (x) b with out[4i + j] = sum over k of a[4i + k] * b[4k + j]: read as GL matrices this is
  // b x a, so current := f (x) current post-multiplies the current matrix by f. All 16 elements are
  // computed before any is stored, so out may be a or b.
  static void matrix_product(float* out, const float* a, const float* b) {
    float p[16];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        float s = a[4 * i] * b[j];
        s += a[4 * i + 1] * b[4 + j];
        s += a[4 * i + 2] * b[8 + j];
        s += a[4 * i + 3] * b[12 + j];
        p[4 * i + j] = s;
      }
    std::memcpy(out, p, sizeof(p));
  }

private:
  void store_default_material() {
    static const float defaults[4][4] = {
        {0.2f, 0.2f, 0.2f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    for (int p = 0; p < 4; p++)
      for (int f = 0; f < material_face_count; f++) std::memcpy(material_colors[p][f], defaults[p], sizeof(defaults[p]));
    // GL reads only the first float of the shininess; the other three stay as they are.
    material_colors[4][0][0] = 0.0f;
    material_colors[4][1][0] = 0.0f;
  }
  void send_material() {
    for (int p = 0; p < material_property_count; p++)
      for (int f = 0; f < material_face_count; f++)
        glMaterialfv(material_face_table[f], material_property_table[p], material_colors[p][f]);
  }
  // scratch B := current, current := scratch A (x) scratch B.
  void multiply_current_by_scratch_a() {
    float* cur = current_matrix[current_matrix_mode];
    std::memcpy(matrix_scratch_b, cur, sizeof(matrix_scratch_b));
    matrix_product(cur, matrix_scratch_a, matrix_scratch_b);
  }
  void multiply_current_by(const float* m) {
    std::memcpy(matrix_scratch_a, m, sizeof(matrix_scratch_a));
    multiply_current_by_scratch_a();
  }
  // GL's matrix of GL's current mode becomes a copy of the cache's current matrix.
  void reload() {
    glLoadIdentity();
    glMultMatrixf(current_matrix[current_matrix_mode]);
  }
};

#endif
