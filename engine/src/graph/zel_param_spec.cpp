#include "graph/zel_param_spec.h"

#include <string>

#include "foundation/zel_base64.h"

zel_string process_module_param_spec(zel_string& spec) {
  zel_string result;
  size_t n = spec.size();
  if (n == 0) return result;
  bool in_help = false;
  zel_string help;
  for (size_t i = 0; i < n; i++) {
    char c = spec[i];
    if (in_help) {
      if (c == '`') {
        result += base64_encode(help);
        help = zel_string();
        in_help = false;
      } else {
        help.push_back(c);
      }
    } else if (c == '`') {
      in_help = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // layout only
    } else {
      result.push_back(c);
    }
  }
  return result;
}

static std::string to_std(const zel_string& s) {
  std::string r;
  size_t n = s.size();
  r.reserve(n);
  for (size_t i = 0; i < n; i++) r.push_back(const_cast<zel_string&>(s)[i]);
  return r;
}

static std::string single_spec(const std::string& t, const std::string& name, long start) {
  if (t.empty()) return std::string();
  size_t p = 0;
  if (name.empty()) {
    if (start > 0) return std::string();
    p = 0;
  } else {
    if (start < 0 || (size_t)start > t.size()) return std::string();
    size_t from = (size_t)start;
    for (;;) {
      size_t f = t.find(name, from);
      if (f == std::string::npos) return std::string();
      bool begins_item = f == 0 || t[f - 1] == ',' || t[f - 1] == '{';
      size_t after = f + name.size();
      if (begins_item && after < t.size() && t[after] == ':') {
        p = f;
        break;
      }
      from = f + 1;
    }
  }
  size_t end = t.find_first_of(",}", p);
  if (end == std::string::npos) end = t.size();
  std::string item = t.substr(p, end - p);
  size_t colon = item.find(':');
  if (colon == std::string::npos) return std::string();
  std::string type_text = item.substr(colon + 1);
  std::string first = type_text.substr(0, type_text.find('['));
  if (first == "complex") {
    // A group written with brackets: go on after this item. The cut ended at a "," or "}"
    // (or the end), so the search position strictly grows and the recursion ends.
    if (end >= t.size()) return std::string();
    return single_spec(t, name, (long)end);
  }
  return type_text;
}

zel_string zel_single_param_spec(const zel_string& spec, const zel_string& name, int start) {
  std::string r = single_spec(to_std(spec), to_std(name), start);
  return zel_string(r.c_str());
}
