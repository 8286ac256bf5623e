// Diagnostics: syslog records, the error banner and the backtrace printer.
//
// The banner goes to standard output, flushed after every line, so that it comes out ahead of
// the backtrace, which goes straight to file descriptor 2:
//   82 asterisks
//   ERROR in <source file>#<line>, <function signature>:    <message>
//   Exiting with error id <id>          (fatal form only)
//   backtrace
// zel_error_report(message) returns to the caller; zel_error_exit(message, id) ends the process
// with exit(id). Both are macros so that they pick up the place where they are written.
#ifndef ZEL_FOUNDATION_ZEL_LOG_H
#define ZEL_FOUNDATION_ZEL_LOG_H

#include "foundation/zel_string.h"

// Longest message a record carries whole. Messages hold text from state files and clients, and
// with no syslog socket the C library writes each record to the console byte by byte: a longer
// message is cut to its first zel_log_max_message bytes followed by " ... (<length> bytes)".
constexpr size_t zel_log_max_message = 200;

// One syslog record at LOG_ERR under the ident "zelu_engine": "<level>: <message>". With
// ZELU_VERBOSE set, a copy goes to standard error: "zelu_engine: <level>: <message>".
void log(zel_string message, int level);
// The same record; the copy on standard error names the state file the line comes from, so that
// an author can tell their state's lines from those of the others the player runs:
// "zelu_engine: <level>: state <state>: <message>" (without the state part when it is empty).
void log(zel_string message, int level, const zel_string& state);

class zel_backtrace {
 public:
  // Writes the calling thread's stack (at most 1024 frames, less this function's own) to fd 2.
  static void print_backtrace();
};

void zel_error_report_at(const char* file, int line, const char* function, const char* message);
[[noreturn]] void zel_error_exit_at(const char* file, int line, const char* function,
                                    const char* message, int id);

#define zel_error_report(message) \
  zel_error_report_at(__FILE__, __LINE__, __PRETTY_FUNCTION__, (message))
#define zel_error_exit(message, id) \
  zel_error_exit_at(__FILE__, __LINE__, __PRETTY_FUNCTION__, (message), (id))

#endif
