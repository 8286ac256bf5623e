// The lines a test program sends to the system log, kept in place of sending them.
#ifndef ZEL_SYSLOG_CAPTURE_H
#define ZEL_SYSLOG_CAPTURE_H

#include <string>
#include <vector>

namespace zel_syslog_capture {
// The lines logged, from any thread, since the last call.
std::vector<std::string> take();
}  // namespace zel_syslog_capture

#endif
