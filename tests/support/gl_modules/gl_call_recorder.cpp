/*
 * Logs GL calls in order, with their arguments, while still passing each one to the real library.
 * A wrapper first offers its call to add or add_values, which keep it only between start and stop
 * and outside GLU, and then calls the function that real() looked up. The log, the recording flag
 * and the GLU depth are plain globals without locking, so recording belongs to one thread. GLEW
 * must be initialised before start, because glBlendColor is caught by swapping GLEW's pointer. The
 * log outlives stop and is emptied by the next start.
 */
#include "gl_call_recorder.h"

#include <GL/glu.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace gl_recorder {
namespace {
bool recording = false;
// A depth, raised and lowered in pairs by glu_enter and glu_leave; anything above zero silences
// the log.
int inside_glu = 0;
std::vector<call> log_calls;
// GLEW's own pointer from the time start swapped it; recorded_blend_color forwards to it and stop
// puts it back.
PFNGLBLENDCOLORPROC saved_blend_color = nullptr;

bool on() { return recording && inside_glu == 0; }

void GLAPIENTRY recorded_blend_color(GLclampf r, GLclampf g, GLclampf b, GLclampf a);

// Enums go through long long before unsigned, so a negative value wraps in a defined way instead
// of being converted straight from double. Nine significant digits are enough to tell any two
// floats apart. For example, E(0x0BE2) becomes 0xbe2 and F(0.5) becomes 0.5.
std::string number(const arg& a)
{
  char buffer[64];
  if (a.is_enum)
    std::snprintf(buffer, sizeof(buffer), "0x%x", (unsigned)(long long)a.value);
  else
    std::snprintf(buffer, sizeof(buffer), "%.9g", a.value);
  return buffer;
}
}  // namespace

void add(const char* name, std::initializer_list<arg> args)
{
  if (!on()) return;
  log_calls.push_back(call{name, std::vector<arg>(args)});
}

// Copies the n values at the time of the call, so later changes to the caller's array do not reach
// the log. The caller must give an n that the array really holds.
void add_values(const char* name, std::initializer_list<arg> head, const float* values, int n)
{
  if (!on()) return;
  call c{name, std::vector<arg>(head)};
  // A null array is logged as n NaNs, which keeps the number of arguments the same.
  for (int i = 0; i < n; i++) c.args.push_back(F(values ? values[i] : NAN));
  log_calls.push_back(c);
}

void glu_enter() { inside_glu++; }
void glu_leave() { inside_glu--; }

namespace {
void GLAPIENTRY recorded_blend_color(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
  add("glBlendColor", {F(r), F(g), F(b), F(a)});
  if (saved_blend_color) saved_blend_color(r, g, b, a);
}
}  // namespace

// Finds the library's version of a function that this program defines itself. RTLD_NEXT searches
// only the objects after this one; an ordinary lookup could return the wrapper, which would then
// call itself forever.
void* real(const char* name)
{
  void* f = dlsym(RTLD_NEXT, name);
  // The library may not be among the program's own (GLU, when nothing else of it is linked).
  for (const char* library : {"libGL.so.1", "libGLU.so.1"}) {
    if (f) break;
    // The handle is left open because the wrappers keep the returned pointer for the rest of the
    // run.
    void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    if (handle) f = dlsym(handle, name);
  }
  // Stops the program here, since the wrappers call the result without checking it.
  if (!f) {
    std::fprintf(stderr, "gl_recorder: no real %s\n", name);
    std::abort();
  }
  return f;
}

// Joins the arguments with commas and no spaces, as in glEnable(0xbe2); a call without arguments
// ends in empty brackets.
std::string call::text() const
{
  std::string s = name + "(";
  for (size_t i = 0; i < args.size(); i++) s += (i ? "," : "") + number(args[i]);
  return s + ")";
}

// Goes through call::text, so an expected string is formatted by the same code as a logged one.
std::string text(const std::string& name, std::initializer_list<arg> args)
{
  return call{name, std::vector<arg>(args)}.text();
}

void start()
{
  log_calls.clear();
  // The pointer is saved only on the change from stopped to recording. Saving it on a second start
  // would store recorded_blend_color as the real function, and it would then call itself.
  if (!recording) {
    saved_blend_color = __glewBlendColor;
    // A null pointer stays null, so code that tests for the entry point still finds it absent.
    if (__glewBlendColor) __glewBlendColor = recorded_blend_color;
  }
  recording = true;
}

void stop()
{
  // Restores the pointer only if it is still the recorder's; one that was replaced in the meantime
  // is left alone.
  if (recording && __glewBlendColor == recorded_blend_color) __glewBlendColor = saved_blend_color;
  recording = false;
}

// Refers to the live log, so the contents change with further recording and vanish at the next
// start; names() and texts() return copies.
const std::vector<call>& calls() { return log_calls; }

std::vector<std::string> names()
{
  std::vector<std::string> out;
  for (const call& c : log_calls) out.push_back(c.name);
  return out;
}

std::vector<std::string> texts()
{
  std::vector<std::string> out;
  for (const call& c : log_calls) out.push_back(c.text());
  return out;
}

size_t count(const std::string& name)
{
  size_t n = 0;
  for (const call& c : log_calls) n += c.name == name;
  return n;
}

}  // namespace gl_recorder

using gl_recorder::E;
using gl_recorder::F;

// The entry points, each forwarding to the GL library's own.
#define FORWARD(name, params, args, record)                                            \
  extern "C" void name params                                                          \
  {                                                                                    \
    static auto real_fn = reinterpret_cast<void(*) params>(gl_recorder::real(#name));        \
    record;                                                                            \
    real_fn args;                                                                          \
  }

// Each wrapper looks up its target on the first call and logs before forwarding. That is why
// glGenTextures logs only the count: the names are not written yet. Array arguments need the right
// length, such as 1 value for GL_SHININESS and 4 for other material properties.
FORWARD(glEnable, (GLenum cap), (cap), gl_recorder::add("glEnable", {E(cap)}))
FORWARD(glDisable, (GLenum cap), (cap), gl_recorder::add("glDisable", {E(cap)}))
FORWARD(glBlendFunc, (GLenum s, GLenum d), (s, d), gl_recorder::add("glBlendFunc", {E(s), E(d)}))
FORWARD(glClear, (GLbitfield m), (m), gl_recorder::add("glClear", {E(m)}))
FORWARD(glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a),
        gl_recorder::add("glClearColor", {F(r), F(g), F(b), F(a)}))
FORWARD(glMatrixMode, (GLenum m), (m), gl_recorder::add("glMatrixMode", {E(m)}))
FORWARD(glLoadIdentity, (void), (), gl_recorder::add("glLoadIdentity", {}))
FORWARD(glMultMatrixf, (const GLfloat* m), (m), gl_recorder::add_values("glMultMatrixf", {}, m, 16))
FORWARD(glPushMatrix, (void), (), gl_recorder::add("glPushMatrix", {}))
FORWARD(glPopMatrix, (void), (), gl_recorder::add("glPopMatrix", {}))
FORWARD(glMaterialfv, (GLenum face, GLenum p, const GLfloat* v), (face, p, v),
        gl_recorder::add_values("glMaterialfv", {E(face), E(p)}, v, p == GL_SHININESS ? 1 : 4))
FORWARD(glLightfv, (GLenum light, GLenum p, const GLfloat* v), (light, p, v),
        gl_recorder::add_values("glLightfv", {E(light), E(p)}, v, 4))
FORWARD(glPolygonMode, (GLenum face, GLenum mode), (face, mode),
        gl_recorder::add("glPolygonMode", {E(face), E(mode)}))
FORWARD(glDepthMask, (GLboolean flag), (flag), gl_recorder::add("glDepthMask", {E(flag)}))
FORWARD(glDepthFunc, (GLenum func), (func), gl_recorder::add("glDepthFunc", {E(func)}))
FORWARD(glLineWidth, (GLfloat w), (w), gl_recorder::add("glLineWidth", {F(w)}))
FORWARD(glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a),
        gl_recorder::add("glColor4f", {F(r), F(g), F(b), F(a)}))
FORWARD(glFogi, (GLenum p, GLint v), (p, v), gl_recorder::add("glFogi", {E(p), E(v)}))
FORWARD(glFogf, (GLenum p, GLfloat v), (p, v), gl_recorder::add("glFogf", {E(p), F(v)}))
FORWARD(glFogfv, (GLenum p, const GLfloat* v), (p, v), gl_recorder::add_values("glFogfv", {E(p)}, v, 4))
FORWARD(glCullFace, (GLenum m), (m), gl_recorder::add("glCullFace", {E(m)}))
FORWARD(glTexGeni, (GLenum c, GLenum p, GLint v), (c, p, v), gl_recorder::add("glTexGeni", {E(c), E(p), E(v)}))
FORWARD(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h),
        gl_recorder::add("glViewport", {F(x), F(y), F(w), F(h)}))
FORWARD(glBindTexture, (GLenum t, GLuint n), (t, n), gl_recorder::add("glBindTexture", {E(t), F(n)}))
FORWARD(glGenTextures, (GLsizei n, GLuint* names), (n, names), gl_recorder::add("glGenTextures", {F(n)}))
FORWARD(glDeleteTextures, (GLsizei n, const GLuint* names), (n, names),
        gl_recorder::add("glDeleteTextures", {F(n)}))
FORWARD(glPixelStorei, (GLenum p, GLint v), (p, v), gl_recorder::add("glPixelStorei", {E(p), F(v)}))
FORWARD(glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p),
        gl_recorder::add("glTexCoordPointer", {F(size), E(type), F(stride), F((double)(uintptr_t)p)}))
FORWARD(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* p), (mode, count, type, p),
        gl_recorder::add("glDrawElements", {E(mode), F(count), E(type), F((double)(uintptr_t)p)}))
FORWARD(glPointSize, (GLfloat size), (size), gl_recorder::add("glPointSize", {F(size)}))
FORWARD(glVertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w),
        gl_recorder::add("glVertex4f", {F(x), F(y), F(z), F(w)}))
#undef FORWARD

extern "C" GLint gluBuild2DMipmaps(GLenum target, GLint internal_format, GLsizei width, GLsizei height,
                                   GLenum format, GLenum type, const void* data)
{
  static auto f = reinterpret_cast<GLint (*)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
      gl_recorder::real("gluBuild2DMipmaps"));
  // Logged before glu_enter, because add drops whatever arrives while the depth is above zero.
  gl_recorder::add("gluBuild2DMipmaps",
                   {E(target), E(internal_format), F(width), F(height), E(format), E(type)});
  // Wrapped GL functions that GLU calls from here still reach the library but leave no entry in
  // the log.
  gl_recorder::glu_enter();
  GLint r = f(target, internal_format, width, height, format, type, data);
  gl_recorder::glu_leave();
  return r;
}
