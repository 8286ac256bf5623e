// One run of the stand-in host: load the add-on, create it, render, feed audio and actions,
// write frames and the contact sheet, destroy it. Returns the process exit code.
#pragma once

#include "zel_host_options.h"

enum zel_host_exit_code {
  zel_host_exit_ok = 0,
  zel_host_exit_output = 1,
  zel_host_exit_usage = 2,
  zel_host_exit_addon = 3,
  zel_host_exit_create = 4,
  zel_host_exit_display = 5,
  zel_host_exit_audio = 6,
};

// default_library_path: the host library folder used when opts.library_path is empty.
int zel_host_run(const zel_host_options& opts, const char* default_library_path);
