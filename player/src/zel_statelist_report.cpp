/*
 * Turns events of the state list into short text lines: dropped and stopped states and error
 * replies go to standard error, a missing fader and ignored requests to standard output. Each
 * report flushes its stream before it returns, so a line is not held back in a buffer. The error
 * replies take the longest path: a queue is walked, words are decoded and flattened to one line,
 * and the component is looked up for the files its inputs name. What was already told is kept in a
 * map the caller owns.
 */
#include "zel_statelist_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/zel_command.h"
#include "core/zel_engine_abs.h"
#include "foundation/zel_base64.h"
#include "graph/zel_comp.h"
#include "module/zel_module_param.h"

namespace {

// Text that may come from a state, as one bounded line of a report.
std::string printable(const zel_string& text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  // The cut comes after 300 characters and the dots are added to that, so 301 characters become
  // 303.
  if (out.size() > 300) out = out.substr(0, 300) + "...";
  return out;
}

// A reply word that holds base64 text, decoded; other words as they stand.
std::string reply_text(const zel_string& word)
{
  // An empty word is not decoded, and one character outside the base64 alphabet, such as a space
  // or '|', keeps the word as it stands.
  bool base64 = word.size() > 0;
  for (size_t i = 0; i < word.size() && base64; ++i) {
    const char c = word[i];
    base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
             c == '=';
  }
  return printable(base64 ? base64_decode(word) : word);
}

// Whether text holds word with a space (or its start or end) on both sides.
bool holds_word(const std::string& text, const std::string& word)
{
  // A hit inside a longer word does not end the search: for "a.png" in "xa.png a.png" the hit at 1
  // follows an 'x' and is passed over, the one at 7 follows a space and ends the text, so it
  // counts.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) return true;
  }
  return false;
}

// The file names a component's resource inputs hold, as " (input: name, ...)"; empty when it has
// none. A name the message itself gives already is not repeated.
std::string named_files(zel_engine_abs* engine, const zel_string& component, const std::string& message)
{
  zel_comp* c = engine ? engine->get_component_by_name(component) : nullptr;
  if (!c || !c->in_module_parameters) return std::string();
  std::string files;
  const zel_avector<zel_module_param_abs*>& params = c->in_module_parameters->params;
  for (uint64_t i = 0; i < params.used; ++i) {
    zel_module_param_abs* p = params.elements[i];
    // The type tag is what makes the static_cast below valid, so this test has to come first.
    if (!p || p->type != ZEL_PARAM_RESOURCE) continue;
    const auto* resource = static_cast<zel_module_param_resource*>(p);
    if (!resource->value_current || resource->value_current[0].size() == 0) continue;
    const std::string file = printable(resource->value_current[0]);
    // The message has been through printable too, so both sides are compared in the same form.
    if (holds_word(message, file)) continue;
    files += (files.empty() ? " (" : ", ") + printable(p->name) + ": " + file;
  }
  return files.empty() ? files : files + ")";
}

}  // namespace

bool zel_statelist_verbose()
{
  static const bool verbose = [] {
    const char* v = std::getenv("ZELU_VERBOSE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return verbose;
}

void zel_report_state_dropped(const zel_string& state_name, int result)
{
  std::fprintf(stderr, "zelu: state %s failed to load (result %d) and is left out\n",
               zel_string(state_name).zero_add(), result);
  std::fflush(stderr);
}

void zel_report_state_stopped(const zel_string& state_name, const std::string& reason)
{
  std::fprintf(stderr, "zelu: state %s stopped: %s\n", zel_string(state_name).zero_add(), reason.c_str());
  std::fflush(stderr);
}

void zel_report_no_fader(const zel_string& folder, bool targets_ready)
{
  // The folder is named only when render targets exist; without them it is not the cause.
  if (targets_ready)
    std::printf("no usable fader state in %s: switches cut without a cross-fade\n", zel_string(folder).zero_add());
  else
    std::printf("no render targets: switches cut without a cross-fade\n");
  std::fflush(stdout);
}

void zel_report_request_ignored(const char* request)
{
  std::printf("%s ignored: a switch is in progress\n", request);
  std::fflush(stdout);
}

void zel_report_error_replies(const zel_string& state_name, zel_command_queue* replies, zel_engine_abs* engine,
                              std::map<std::string, std::string>* told)
{
  if (!replies) return;
  static const zel_string module_ok("module||ok");
  static const std::string module_prefix = "module||";
  replies->reset_cursor();
  while (zel_command_s* reply = replies->cursor_next()) {
    reply->parse();
    if (reply->word_count() == 3 && reply->word(0) == zel_string("c_msg")) {
      const zel_string message = base64_decode(reply->word(2));
      if (message.size() == 0) continue;
      // An "ok" forgets the component's last complaint, so the same complaint is printed again if
      // it returns. The key, state name, line break and component, must be built as it is further
      // down.
      if (message == module_ok) {
        if (told) told->erase(std::string(zel_string(state_name).zero_add()) + '\n' + zel_string(reply->word(1)).zero_add());
        continue;
      }
      std::string text = reply_text(reply->word(2));
      if (text.compare(0, module_prefix.size(), module_prefix) == 0) text.erase(0, module_prefix.size());
      if (told) {
        // A module that says the same every frame is told once, until it says something else.
        std::string& last = (*told)[std::string(zel_string(state_name).zero_add()) + '\n' +
                                    zel_string(reply->word(1)).zero_add()];
        // The file names are not part of this comparison: a new file with an unchanged text prints
        // nothing.
        if (last == text) continue;
        last = text;
      }
      std::fprintf(stderr, "zelu: state %s: component %s: %s%s\n", zel_string(state_name).zero_add(),
                   printable(reply->word(1)).c_str(), text.c_str(), named_files(engine, reply->word(1), text).c_str());
      continue;
    }
    if (reply->word_count() == 0 || !(reply->word(0) == zel_string("alert_fail"))) continue;
    std::string line = "zelu: state " + std::string(zel_string(state_name).zero_add()) + ": error";
    // Word 3 goes before word 1, and each is tested for on its own: a reply of two words gives
    // only the line part, a lone "alert_fail" just "error".
    if (reply->word_count() > 3) line += ": " + reply_text(reply->word(3));
    if (reply->word_count() > 1) line += " (line: " + reply_text(reply->word(1)) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}
