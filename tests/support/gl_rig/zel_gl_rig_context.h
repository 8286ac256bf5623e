// A real OpenGL context for tests and benchmarks: opens the X display, creates a legacy
// (compatibility-profile) GLX context on a small window, makes it current and runs the graphics
// library's GL initialiser. No GoogleTest in here, so benchmarks use it too.
#ifndef ZEL_GL_RIG_CONTEXT_H
#define ZEL_GL_RIG_CONTEXT_H

#include <string>

typedef struct _XDisplay Display;
typedef struct __GLXcontextRec* GLXContext;

class zel_gl_rig_context {
public:
  zel_gl_rig_context() = default;
  zel_gl_rig_context(const zel_gl_rig_context&) = delete;
  zel_gl_rig_context& operator=(const zel_gl_rig_context&) = delete;
  ~zel_gl_rig_context() { close(); }

  // False with a reason (no display, no visual, no context, GLEW failed); nothing stays open then.
  bool open(int width, int height, std::string* error);
  void close();
  bool is_open() const { return context_ != nullptr; }
  bool make_current();
  int width() const { return width_; }
  int height() const { return height_; }

private:
  Display* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long colormap_ = 0;
  GLXContext context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

#endif
