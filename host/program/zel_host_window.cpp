/*
 * Opens a fixed-size X11 window with a GLX context for the add-on to render into, and copies its
 * back buffer into images. open() leaves the context current on the calling thread, which the GL
 * calls in the other methods rely on. In each frame the run drains X events, clears old GL errors,
 * lets the add-on render, collects its errors, reads the frame back if needed and swaps last.
 * close() undoes open(), including one that failed halfway.
 */
#include "zel_host_window.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace {

// A failed X request must not end the host (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The GL driver is loaded with the context and unloaded with it. Pinned, it stays mapped until
// the process ends, so a leak checker can still name the driver's own allocations.
int pin_driver(struct dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  // RTLD_NOLOAD matches only what is already mapped, and RTLD_NODELETE then keeps it mapped
  // whatever is closed later.
  if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM")))
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  // Zero lets dl_iterate_phdr go on to the next library, as several may match.
  return 0;
}

typedef void (*bind_buffer_fn)(GLenum, GLuint);
typedef void (*bind_framebuffer_fn)(GLenum, GLuint);

}  // namespace

bool zel_host_window::open(int width, int height, std::string& error) {
  // Opening again first releases the display, window and context of the previous open.
  close();
  const char* name = std::getenv("DISPLAY");
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    error = std::string("cannot open the X display \"") + (name ? name : "") +
            "\" (set DISPLAY, or run under xvfb-run -a -s \"-screen 0 1280x720x24\")";
    return false;
  }
  XSetErrorHandler(ignore_x_error);

  // Prefer destination alpha and a stencil buffer; fall back step by step.
  int with_all[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                    GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
  int without_alpha[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                         GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
  int plain[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                 GLX_DEPTH_SIZE, 24, None};
  XVisualInfo* visual = nullptr;
  // The strictest list goes first: a display without alpha but with stencil fails with_all and
  // matches without_alpha, so the stencil is given up only at the last try.
  for (int* attributes : {with_all, without_alpha, plain}) {
    visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
    if (visual) break;
  }
  if (!visual) {
    error = "the display offers no double-buffered 24-bit RGB visual with a depth buffer";
    close();
    return false;
  }
  Window root = RootWindow(display_, visual->screen);
  // The chosen visual may differ from the root window's, so the window needs a colormap made for
  // that same visual.
  colormap_ = XCreateColormap(display_, root, visual->visual, AllocNone);
  XSetWindowAttributes wa;
  std::memset(&wa, 0, sizeof wa);
  wa.colormap = colormap_;
  wa.event_mask = StructureNotifyMask | ExposureMask;
  window_ = XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &wa);
  // The legacy entry point gives a compatibility-profile context (fixed function, display lists).
  context_ = glXCreateContext(display_, visual, nullptr, True);
  XFree(visual);
  if (!window_ || !context_) {
    error = "cannot create the window or its GLX context";
    close();
    return false;
  }
  XStoreName(display_, window_, "zelu_host");
  XSizeHints hints;
  std::memset(&hints, 0, sizeof hints);
  // Equal minimum and maximum ask the window manager not to resize the window; read_back and the
  // viewport count on the size given here.
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(display_, window_, &hints);
  XMapWindow(display_, window_);
  XEvent event;
  // MapNotify arrives because StructureNotifyMask was selected above. Drawing waits for it, since
  // GL need not keep the pixels of a window that is not yet mapped.
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  if (!glXMakeCurrent(display_, window_, context_)) {
    error = "cannot make the GLX context current";
    close();
    return false;
  }
  // Runs once the context is current, when the driver libraries are mapped and can be found by
  // name.
  dl_iterate_phdr(pin_driver, nullptr);
  width_ = width;
  height_ = height;
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  renderer_ = r ? r : "?";
  version_ = v ? v : "?";
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

// Releases in reverse order of creation, with the context made non-current before it is destroyed.
// The fields are reset, so a second call does nothing.
void zel_host_window::close() {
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

void zel_host_window::pump_events() {
  if (!display_) return;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
}

void zel_host_window::swap() {
  if (display_ && window_) glXSwapBuffers(display_, window_);
}

unsigned int zel_host_window::take_gl_error() {
  unsigned int first = 0;
  // GL can hold several error flags, and glGetError clears one per call. The first is returned and
  // the rest are discarded; the bound ends the loop if errors never stop coming.
  for (int i = 0; i < 32; i++) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (!first) first = e;
  }
  return first;
}

// Must run before swap(), which leaves the back buffer undefined. The add-on's bindings, read
// buffer and pack settings are put back afterwards, so that taking a picture does not change its
// next frame.
bool zel_host_window::read_back(zel_host_image& image) {
  if (!context_) return false;
  static bind_buffer_fn bind_buffer =
      reinterpret_cast<bind_buffer_fn>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glBindBuffer")));
  static bind_framebuffer_fn bind_framebuffer = reinterpret_cast<bind_framebuffer_fn>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glBindFramebuffer")));

  GLint pack_buffer = 0, read_framebuffer = 0, read_buffer = GL_BACK;
  if (bind_buffer) glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  if (bind_framebuffer) glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
  // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer.
  if (bind_buffer && pack_buffer) bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
  if (bind_framebuffer && read_framebuffer) bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
  // The read buffer belongs to the bound framebuffer, so it is queried after switching to the
  // window's own and restored before switching back.
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // Rows must be packed tightly: at width 1366 a row has 4098 bytes, which the default alignment
  // of 4 would pad to 4100.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
  glReadBuffer(GL_BACK);

  zel_host_image bottom_up(width_, height_);
  glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.rgb.data());
  // An error left pending from before would also count as a failed read; the run empties the flags
  // after Render.
  bool ok = glGetError() == GL_NO_ERROR;

  glPopClientAttrib();
  glReadBuffer(static_cast<GLenum>(read_buffer));
  if (bind_framebuffer && read_framebuffer) bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
  if (bind_buffer && pack_buffer) bind_buffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  if (!ok) return false;

  image = zel_host_image(width_, height_);
  size_t row = static_cast<size_t>(width_) * 3;
  // GL delivers the bottom row first, so the rows are flipped: at height 720, row 0 comes from row
  // 719.
  for (int y = 0; y < height_; y++)
    std::memcpy(image.pixel(0, y), bottom_up.pixel(0, height_ - 1 - y), row);
  return true;
}
