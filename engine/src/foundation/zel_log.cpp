#include "foundation/zel_log.h"

#include <execinfo.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ZELU_VERBOSE (set by a host run that asks for it) copies every log line to standard error.
bool log_to_stderr()
{
  static const bool verbose = [] {
    const char* v = std::getenv("ZELU_VERBOSE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return verbose;
}

}  // namespace

void log(zel_string message, int level) { log(message, level, zel_string()); }

void log(zel_string message, int level, const zel_string& state)
{
  openlog("zelu_engine", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL1);
  // The message is data, never the format.
  const size_t length = message.size();
  std::string text(message.zero_add(), std::min(length, zel_log_max_message));
  if (length > zel_log_max_message) text += " ... (" + std::to_string(length) + " bytes)";
  syslog(LOG_ERR, "%d: %s", level, text.c_str());
  if (!log_to_stderr()) return;
  if (state.size() == 0) {
    std::fprintf(stderr, "zelu_engine: %d: %s\n", level, text.c_str());
    return;
  }
  // A state's file name comes from outside too: cut the same way.
  const size_t state_length = state.size();
  std::string named(state.zero_add(), std::min(state_length, zel_log_max_message));
  if (state_length > zel_log_max_message) named += " ...";
  std::fprintf(stderr, "zelu_engine: %d: state %s: %s\n", level, named.c_str(), text.c_str());
}

namespace {

// Writes the whole text to fd 2: a short write goes on with the rest, an interrupted one is
// repeated, any other error gives up on this text.
void write_all(const char* text, size_t length)
{
  while (length > 0) {
    const ssize_t n = ::write(2, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void write_text(const char* text) { write_all(text, std::strlen(text)); }

const int max_frames = 1024;

void banner(const char* file, int line, const char* function, const char* message)
{
  static const char stars[] =
      "**********************************************************************************";
  static_assert(sizeof(stars) - 1 == 82, "the banner line is 82 asterisks");
  std::puts(stars);
  std::fflush(stdout);
  std::printf("ERROR in %s#%d, %s:    %s\n", file ? file : "", line, function ? function : "",
              message ? message : "");
  std::fflush(stdout);
}

}  // namespace

void zel_backtrace::print_backtrace()
{
  static const char start[] = "BACKTRACE ------------\n";
  static const char end[] = "----------------------\n";
  static_assert(sizeof(start) - 1 == 23 && sizeof(end) - 1 == 23, "23 bytes each");

  void* frames[max_frames];
  const int count = ::backtrace(frames, max_frames);
  char** symbols = count > 0 ? ::backtrace_symbols(frames, count) : nullptr;
  write_all(start, sizeof(start) - 1);
  if (symbols) {
    for (int i = 1; i < count; ++i) {
      write_text(symbols[i] ? symbols[i] : "");
      write_all("\n", 1);
    }
  }
  write_all(end, sizeof(end) - 1);
  std::free(symbols);
}

void zel_error_report_at(const char* file, int line, const char* function, const char* message)
{
  banner(file, line, function, message);
  zel_backtrace::print_backtrace();
}

void zel_error_exit_at(const char* file, int line, const char* function, const char* message, int id)
{
  banner(file, line, function, message);
  std::printf("Exiting with error id %d\n", id);
  std::fflush(stdout);
  zel_backtrace::print_backtrace();
  std::exit(id);
}
