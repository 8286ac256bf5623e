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

// Only an item start (position 0, or just after "," or "{") followed by a name and ":" is a
// match, so every match of a name without ":", "," and "{" is an item start whose text up to the
// first ":" is the name, crossing no "," or "{". Those texts never overlap, so keying the item
// starts by them takes one pass. Other names (never a module's own: names are letters, digits and
// underscores) are searched in the text as before.
zel_param_spec_index::zel_param_spec_index(const zel_string& spec) : text(to_std(spec)) {
  const size_t n = text.size();
  cut.resize(n + 1, n);
  for (size_t i = n; i-- > 0;) cut[i] = (text[i] == ',' || text[i] == '}') ? i : cut[i + 1];
  size_t i = 0;
  while (i < n) {
    // i is an item start; find where its key ends.
    size_t j = i;
    while (j < n && text[j] != ':' && text[j] != ',' && text[j] != '{') j++;
    if (j < n && text[j] == ':') {
      keys[std::string_view(text.data() + i, j - i)].starts.push_back(i);
      while (j < n && text[j] != ',' && text[j] != '{') j++;
    }
    i = j + 1;
  }
}

void zel_param_spec_index::resolve(key_entry& entry, size_t key_size) {
  entry.resolved = true;
  size_t from = 0;
  for (size_t p : entry.starts) {
    if (p < from) continue;
    const size_t end = cut[p];
    // A "}" inside the name cuts the item before its ":": no type text.
    if (end < p + key_size) return;
    const size_t type_begin = p + key_size + 1;
    std::string_view type_text(text.data() + type_begin, end - type_begin);
    if (type_text.substr(0, type_text.find('[')) != "complex") {
      entry.begin = type_begin;
      entry.end = end;
      return;
    }
    // A group written with brackets: the search goes on after this item.
    if (end >= text.size()) return;
    from = end;
  }
}

zel_string zel_param_spec_index::find(const zel_string& name) {
  const std::string key = to_std(name);
  if (text.empty()) return zel_string();
  if (key.empty() || key.find_first_of(":,{") != std::string::npos) return zel_string(single_spec(text, key, 0).c_str());
  auto it = keys.find(key);
  if (it == keys.end()) return zel_string();
  if (!it->second.resolved) resolve(it->second, key.size());
  return zel_string(text.substr(it->second.begin, it->second.end - it->second.begin).c_str());
}
