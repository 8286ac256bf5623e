#include "zel_glsl/zel_glsl_text_bound.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct token {
  std::string_view text;
  bool line_start = false;  // first token of its line (a "#" there begins a directive)
  int hidden = 0;           // macros that may not expand this token: a node of the hide lists, 0 none
};

bool is_identifier_start(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool is_identifier_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// Tokens of the text: identifiers, numbers and single punctuation characters, comments and line
// continuations dropped.
std::vector<token> tokenize(const char* text) {
  std::vector<token> tokens;
  const size_t n = std::strlen(text);
  bool line_start = true;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      i++;
    } else if (c == '\\' && i + 1 < n && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      i += 2;
    } else if (std::isspace((unsigned char)c)) {
      i++;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') i++;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      i += 2;
      while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) {
        if (text[i] == '\n') line_start = true;
        i++;
      }
      i = i < n ? i + 2 : n;
    } else {
      size_t j = i + 1;
      if (is_identifier_start(c)) {
        while (j < n && is_identifier_char(text[j])) j++;
      } else if (std::isdigit((unsigned char)c) || (c == '.' && i + 1 < n && std::isdigit((unsigned char)text[i + 1]))) {
        while (j < n && (is_identifier_char(text[j]) || text[j] == '.' ||
                         ((text[j] == '+' || text[j] == '-') && (text[j - 1] == 'e' || text[j - 1] == 'E'))))
          j++;
      }
      tokens.push_back({std::string_view(text + i, j - i), line_start, 0});
      line_start = false;
      i = j;
    }
  }
  return tokens;
}

struct macro {
  bool function_like = false;
  std::vector<std::string_view> params;
  std::vector<token> body;
};

class expander {
public:
  explicit expander(const char* text) : source(tokenize(text)) {}

  bool within_bound() {
    std::vector<token> pending;
    std::vector<struct cond> conds;
    size_t emitted = 0;
    while (true) {
      if (pending.empty()) {
        if (next >= source.size()) return true;
        if (source[next].line_start && source[next].text == "#") {
          directive(&conds);
          continue;
        }
        if (!live(conds)) {
          next++;
          continue;
        }
      }
      if (!step(&pending, nullptr, true, &emitted, 0)) return false;
    }
  }

private:
  struct cond {
    bool parent_live, live, taken, exact;
  };
  struct hide_node {
    std::string_view name;
    int parent;
    int depth;  // nodes up to the root: the macros this token came through
  };
  // Macros expanding into macros this many levels deep are no shader's: refused, which also keeps
  // each hide test short.
  static constexpr int max_macro_depth = (int)zel_limits::shader_macro_depth.value;

  std::vector<token> source;
  size_t next = 0;
  std::unordered_map<std::string_view, macro> macros;
  std::vector<hide_node> hides{{std::string_view(), 0, 0}};
  size_t work = 0;

  static bool live(const std::vector<cond>& conds) { return conds.empty() || conds.back().live; }

  bool hidden(int node, std::string_view name) const {
    for (; node != 0; node = hides[node].parent)
      if (hides[node].name == name) return true;
    return false;
  }

  // Reads one directive line starting at source[next].
  void directive(std::vector<cond>* conds) {
    next++;
    const size_t begin = next;
    while (next < source.size() && !source[next].line_start) next++;
    std::vector<token> line(source.begin() + begin, source.begin() + next);
    if (line.empty()) return;
    const std::string_view word = line[0].text;
    const bool parent = live(*conds);
    if (word == "ifdef" || word == "ifndef") {
      const bool defined = line.size() > 1 && macros.count(line[1].text);
      const bool value = parent && (defined == (word == "ifdef"));
      conds->push_back({parent, value, value, true});
    } else if (word == "if") {
      conds->push_back({parent, parent, true, false});
    } else if (word == "elif" || word == "else") {
      if (conds->empty()) return;
      cond& c = conds->back();
      if (c.exact && word == "else") {
        c.live = c.parent_live && !c.taken;
        c.taken = true;
      } else {
        // Not evaluated: counted as if it were taken too.
        c.live = c.parent_live && !(c.exact && c.taken);
        c.exact = false;
      }
    } else if (word == "endif") {
      if (!conds->empty()) conds->pop_back();
    } else if (!parent) {
      return;
    } else if (word == "define" && line.size() > 1) {
      macro m;
      size_t i = 2;
      const std::string_view name = line[1].text;
      if (line.size() > 2 && line[2].text == "(" && line[2].text.data() == name.data() + name.size()) {
        m.function_like = true;
        for (i = 3; i < line.size() && line[i].text != ")"; i++)
          if (line[i].text != ",") m.params.push_back(line[i].text);
        i++;
      }
      for (; i < line.size(); i++) m.body.push_back({line[i].text, false, 0});
      macros[name] = std::move(m);
    } else if (word == "undef" && line.size() > 1) {
      macros.erase(line[1].text);
    }
  }

  // The next token: from the pending ones, else (when allowed) from the source, stopping at a
  // directive line.
  bool take(std::vector<token>* pending, bool from_source, token* t) {
    if (!pending->empty()) {
      *t = pending->back();
      pending->pop_back();
      return true;
    }
    if (!from_source || next >= source.size() || (source[next].line_start && source[next].text == "#")) return false;
    *t = source[next++];
    return true;
  }

  // Expands or emits one token. Emitted tokens are counted, and kept in out when given.
  bool step(std::vector<token>* pending, std::vector<token>* out, bool from_source, size_t* emitted, int depth) {
    token t;
    if (!take(pending, from_source, &t)) return true;
    if (++work > 16 * zel_glsl_max_expanded_tokens) return false;
    auto found = is_identifier_start(t.text[0]) ? macros.find(t.text) : macros.end();
    if (found == macros.end() || hidden(t.hidden, t.text)) {
      if (++*emitted > zel_glsl_max_expanded_tokens) return false;
      if (out) out->push_back(t);
      return true;
    }
    const macro& m = found->second;
    if (hides[t.hidden].depth >= max_macro_depth) return false;
    hides.push_back({t.text, t.hidden, hides[t.hidden].depth + 1});
    const int hide = (int)hides.size() - 1;
    std::vector<token> replacement;
    if (!m.function_like) {
      replacement = m.body;
    } else {
      token open;
      if (!take(pending, from_source, &open)) {
        if (++*emitted > zel_glsl_max_expanded_tokens) return false;
        if (out) out->push_back(t);
        return true;
      }
      if (open.text != "(") {
        pending->push_back(open);
        if (++*emitted > zel_glsl_max_expanded_tokens) return false;
        if (out) out->push_back(t);
        return true;
      }
      std::vector<std::vector<token>> args(1);
      int level = 0;
      token a;
      while (take(pending, from_source, &a)) {
        if (++work > 16 * zel_glsl_max_expanded_tokens) return false;
        if (a.text == "(") level++;
        if (a.text == ")" && level-- == 0) break;
        if (a.text == "," && level == 0)
          args.emplace_back();
        else
          args.back().push_back(a);
      }
      // Arguments are expanded fully before they are put in.
      if (depth > 64) return false;
      for (std::vector<token>& arg : args) {
        std::vector<token> in(arg.rbegin(), arg.rend()), expanded;
        size_t arg_emitted = 0;
        while (!in.empty())
          if (!step(&in, &expanded, false, &arg_emitted, depth + 1)) return false;
        arg.swap(expanded);
      }
      for (const token& b : m.body) {
        size_t p = 0;
        while (p < m.params.size() && m.params[p] != b.text) p++;
        if (p < m.params.size()) {
          if (p < args.size()) {
            if (replacement.size() + args[p].size() > 16 * zel_glsl_max_expanded_tokens) return false;
            replacement.insert(replacement.end(), args[p].begin(), args[p].end());
          }
        } else {
          replacement.push_back(b);
        }
      }
    }
    work += replacement.size();
    if (work > 16 * zel_glsl_max_expanded_tokens) return false;
    for (auto r = replacement.rbegin(); r != replacement.rend(); ++r) {
      token x = *r;
      x.line_start = false;
      x.hidden = hide;
      pending->push_back(x);
    }
    return true;
  }
};

}  // namespace

bool zel_glsl_text_within_bound(const char* text) {
  if (!text) return true;
  expander e(text);
  return e.within_bound();
}
