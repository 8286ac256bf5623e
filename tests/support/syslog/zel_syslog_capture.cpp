/*
 * Takes the place of the C library's logging calls by defining the same symbols in the test
 * program; both variadic entries format through record() into one mutex-guarded list.
 */
#include "zel_syslog_capture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex log_mutex;
std::vector<std::string> log_lines;

void record(const char* format, va_list args)
{
  // A message longer than 4095 characters is cut there.
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  std::lock_guard<std::mutex> lock(log_mutex);
  log_lines.push_back(buffer);
}
}  // namespace

std::vector<std::string> zel_syslog_capture::take()
{
  std::lock_guard<std::mutex> lock(log_mutex);
  std::vector<std::string> lines;
  lines.swap(log_lines);
  return lines;
}

extern "C" {
void openlog(const char*, int, int) {}
void syslog(int, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}
// With _FORTIFY_SOURCE, glibc's headers turn syslog calls into this one, so both must be defined.
void __syslog_chk(int, int, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}
}
