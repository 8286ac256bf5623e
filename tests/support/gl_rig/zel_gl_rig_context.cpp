#include "zel_gl_rig_context.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "zel_gl_init/zel_gl_init.h"

namespace {
// A failed X request must not end the test program (Xlib's default handler exits).
int g_x_errors = 0;
int record_x_error(Display*, XErrorEvent*) {
  g_x_errors++;
  return 0;
}

// The GL driver is loaded with the context and unloaded with it. Pinned, it stays mapped until
// the process ends, so the leak checker can still name the driver's own allocations (and the
// suppressions match them) instead of reporting them from an unknown module.
int pin_driver(struct dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM")))
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
}  // namespace

bool zel_gl_rig_context::open(int width, int height, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    close();
    return false;
  };
  if (context_) return true;
  display_ = XOpenDisplay(nullptr);
  if (!display_) return fail("cannot open the X display (is DISPLAY set? run under xvfb-run)");
  XSetErrorHandler(record_x_error);

  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                      GLX_DEPTH_SIZE, 24, None};
  XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
  if (!visual) return fail("no double-buffered RGB visual with a depth buffer");

  Window root = RootWindow(display_, visual->screen);
  colormap_ = XCreateColormap(display_, root, visual->visual, AllocNone);
  XSetWindowAttributes wa = {};
  wa.colormap = colormap_;
  wa.event_mask = StructureNotifyMask;
  window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, visual->depth, InputOutput, visual->visual,
                          CWColormap | CWEventMask, &wa);
  // The legacy entry point gives a compatibility-profile context (fixed function, display lists).
  context_ = glXCreateContext(display_, visual, nullptr, True);
  XFree(visual);
  if (!window_ || !context_) return fail("cannot create the window or the GLX context");
  XMapWindow(display_, window_);
  XEvent event;
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  width_ = width;
  height_ = height;
  if (!make_current()) return fail("glXMakeCurrent failed");
  dl_iterate_phdr(pin_driver, nullptr);
  if (!zel_gl_init()) return fail("the GL initialiser failed");
  return true;
}

bool zel_gl_rig_context::make_current() {
  return context_ && glXMakeCurrent(display_, window_, context_);
}

void zel_gl_rig_context::close() {
  if (display_) {
    if (context_) {
      glXMakeCurrent(display_, None, nullptr);
      glXDestroyContext(display_, context_);
    }
    if (window_) XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
    XCloseDisplay(display_);
  }
  display_ = nullptr;
  context_ = nullptr;
  window_ = 0;
  colormap_ = 0;
}
