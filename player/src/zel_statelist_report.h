// What the state list tells a person running it (a state author, a host's log): states that do not
// load, a missing fader, requests it ignores, and with ZELU_VERBOSE set the engines' error replies.
#ifndef ZEL_STATELIST_REPORT_H
#define ZEL_STATELIST_REPORT_H

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_string.h"

// True when the environment variable ZELU_VERBOSE is set to anything but "" or "0" (read once).
bool zel_statelist_verbose();

void zel_report_state_dropped(const zel_string& state_name, int result);
void zel_report_no_fader(const zel_string& folder, bool targets_ready);
void zel_report_request_ignored(const char* request);
// The "alert_fail" replies among `replies` (decoded), one line each on standard error, prefixed by
// the state's name. Leaves the queue as it is.
void zel_report_error_replies(const zel_string& state_name, zel_command_queue* replies);

#endif
