// The host's window and its GLX context (compatibility profile, double-buffered), on $DISPLAY.
#pragma once

#include <string>

#include "zel_host_image.h"

typedef struct _XDisplay Display;
typedef struct __GLXcontextRec* GLXContext;

class zel_host_window {
 public:
  zel_host_window() = default;
  ~zel_host_window() { close(); }
  zel_host_window(const zel_host_window&) = delete;
  zel_host_window& operator=(const zel_host_window&) = delete;

  bool open(int width, int height, std::string& error);
  void close();

  // Handles pending window-system events (nothing here reacts to them; the queue must not grow).
  void pump_events();
  void swap();

  // Reads the back buffer of the default framebuffer into a top-down RGB image. Whatever pixel
  // store, read buffer, read framebuffer or pack buffer the add-on left bound is put aside for
  // the read and restored after it.
  bool read_back(zel_host_image& image);

  // Clears pending GL errors (bounded) and returns the first one, 0 when none was pending.
  unsigned int take_gl_error();

  std::string renderer() const { return renderer_; }
  std::string version() const { return version_; }

 private:
  Display* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long colormap_ = 0;
  GLXContext context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::string renderer_;
  std::string version_;
};
