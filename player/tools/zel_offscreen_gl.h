// An OpenGL context of a tool's own, with nothing on screen: a small GLX pixel buffer on the X
// display ($DISPLAY; Xvfb where there is no screen) and a compatibility-profile context made
// current on it, the graphics library's GL initialiser run. Lets a tool make the modules that
// need a context, as a host's render thread would.
#ifndef ZEL_OFFSCREEN_GL_H
#define ZEL_OFFSCREEN_GL_H

#include <string>

typedef struct _XDisplay Display;
typedef struct __GLXcontextRec* GLXContext;

class zel_offscreen_gl {
 public:
  zel_offscreen_gl() = default;
  zel_offscreen_gl(const zel_offscreen_gl&) = delete;
  zel_offscreen_gl& operator=(const zel_offscreen_gl&) = delete;
  ~zel_offscreen_gl() { close(); }

  // False with the reason why no context could be made; nothing stays open then.
  bool open(std::string& error);
  void close();

 private:
  Display* display_ = nullptr;
  unsigned long pbuffer_ = 0;
  GLXContext context_ = nullptr;
};

#endif
