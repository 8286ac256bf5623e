// What the state list tells a person running it (a state author, a host's log): states that do not
// load, a missing fader, requests it ignores, and with ZELU_VERBOSE set the engines' error replies
// and their modules' complaints.
#ifndef ZEL_STATELIST_REPORT_H
#define ZEL_STATELIST_REPORT_H

#include <map>
#include <string>

#include "core/zel_command_buffer_broker.h"
#include "foundation/zel_string.h"

class zel_engine_abs;

// True when the environment variable ZELU_VERBOSE is set to anything but "" or "0" (read once).
bool zel_statelist_verbose();

void zel_report_state_dropped(const zel_string& state_name, int result);
// A state (or fader) the guard stopped, and why ("its frames took ..."): it is left out from now on.
void zel_report_state_stopped(const zel_string& state_name, const std::string& reason);
void zel_report_no_fader(const zel_string& folder, bool targets_ready);
void zel_report_request_ignored(const char* request);
// The "alert_fail" replies among `replies` (decoded), one line each on standard error, prefixed by
// the state's name, and the module messages ("c_msg") other than "module||ok": the component, the
// module's text and the files its inputs name (looked up in `engine` when given), so that a file
// a loader could not read or refused is named. With `told` (state and component to the text told
// last), a module message is told again only when it changed. Leaves the queue as it is.
void zel_report_error_replies(const zel_string& state_name, zel_command_queue* replies,
                              zel_engine_abs* engine = nullptr, std::map<std::string, std::string>* told = nullptr);

#endif
