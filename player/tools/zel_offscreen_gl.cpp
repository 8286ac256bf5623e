#include "zel_offscreen_gl.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "zel_gl_init/zel_gl_init.h"

namespace {
// A failed X request must not end the tool (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Closing the context and the display unloads the GL driver and the GLX vendor library, and what
// they keep of their own (a block for GLEW's GLX extension query among it) would then look lost
// to a leak checker. The tool ends right after, so they stay mapped until then.
int keep_driver_mapped(struct dl_phdr_info* info, size_t, void*)
{
  const char* name = info->dlpi_name;
  if (name && (std::strstr(name, "libGLX_") || std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
               std::strstr(name, "libLLVM")))
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
}  // namespace

bool zel_offscreen_gl::open(std::string& error)
{
  auto fail = [&](const std::string& why) {
    error = why;
    close();
    return false;
  };
  if (context_) return true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail("DISPLAY is not set; run it under xvfb-run -a");
  display_ = XOpenDisplay(nullptr);
  if (!display_) return fail(std::string("cannot open the X display \"") + name + "\"");
  XSetErrorHandler(ignore_x_error);
  const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                            GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
  if (!configs || count < 1) {
    if (configs) XFree(configs);
    return fail("the X display offers no RGB pixel buffer with a depth buffer");
  }
  const int size[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
  pbuffer_ = glXCreatePbuffer(display_, configs[0], size);
  // A context of the legacy kind: the compatibility profile, as a host gives one.
  context_ = glXCreateNewContext(display_, configs[0], GLX_RGBA_TYPE, nullptr, True);
  XFree(configs);
  if (!pbuffer_ || !context_) return fail("cannot create a GLX pixel buffer or context");
  if (!glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_)) return fail("cannot make the GLX context current");
  if (!zel_gl_init()) return fail("the GL initialiser failed");
  return true;
}

void zel_offscreen_gl::close()
{
  if (display_) {
    dl_iterate_phdr(keep_driver_mapped, nullptr);
    if (context_) {
      glXMakeContextCurrent(display_, None, None, nullptr);
      glXDestroyContext(display_, context_);
    }
    if (pbuffer_) glXDestroyPbuffer(display_, pbuffer_);
    XCloseDisplay(display_);
  }
  display_ = nullptr;
  context_ = nullptr;
  pbuffer_ = 0;
}
