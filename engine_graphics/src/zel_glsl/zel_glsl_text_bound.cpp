#include "zel_glsl/zel_glsl_text_bound.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zel_glsl/zel_glsl_text_depth.h"

namespace {

// Past this the counts stop growing: a function called within itself doubling at each level
// reaches it in a few dozen levels, and nothing near it is ever within a bound.
constexpr uint64_t saturated = uint64_t(1) << 60;

uint64_t add(uint64_t a, uint64_t b) { return a >= saturated - b ? saturated : a + b; }

constexpr uint64_t work_cap = 16 * zel_limits::shader_tokens.value;

struct token {
  std::string_view text;
  bool line_start = false;  // first token of its line (a "#" there begins a directive)
  int hidden = 0;           // macros that may not expand this token: a node of the hide lists, 0 none
};

bool is_identifier_start(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool is_identifier_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }
bool is_identifier(std::string_view t) { return !t.empty() && is_identifier_start(t[0]); }

bool starts_with(std::string_view t, const char* head) { return t.substr(0, std::strlen(head)) == head; }

// What a call of a built-in the driver turns into long code counts (its name and parenthesis),
// 0 for any other name. Texture lookups go by their prefix (every sampling function of every
// version). atan counts as the costliest here, and its second argument, where it has one, as
// much again up to zel_glsl_heaviest_call_tokens.
uint64_t costly_call(std::string_view name) {
  static const char* const costliest[] = {"sin",  "cos",   "asin",  "acos",  "atan", "sinh", "cosh",
                                         "tanh", "asinh", "acosh", "atanh", "pow",  "log",  "log2"};
  static const char* const others[] = {"exp", "exp2"};
  if (name == "tan") return zel_glsl_heaviest_call_tokens;
  for (const char* n : costliest)
    if (name == n) return zel_glsl_costliest_call_tokens;
  for (const char* n : others)
    if (name == n) return zel_glsl_costly_call_tokens;
  if (starts_with(name, "texture") || starts_with(name, "shadow") || starts_with(name, "texel"))
    return zel_glsl_costly_call_tokens;
  return 0;
}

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

// What the compiler is handed once the preprocessor is done, weighed token by token. The
// compiler copies a function's body into every call of it, so a call counts as the body, with
// the calls inside it counted the same way.
class weigher {
public:
  void add_token(std::string_view t) {
    uint64_t w = 1;
    const bool open = t == "(";
    if (array_level > 0) {
      if (open) array_level++;
      if (t == ")") array_level--;
      w = array_level > 0 ? zel_glsl_array_value_tokens : 1;
    } else if (open && last == "]") {
      array_level = 1;
    } else if (open) {
      const uint64_t call = costly_call(last);
      if (call > 0) w = call - 1;  // the name counted one already
      if (last == "atan") atan_calls.push_back({parens + 1, false});
    } else if (t == "," && !atan_calls.empty() && atan_calls.back().level == parens && !atan_calls.back().second) {
      w = zel_glsl_heaviest_call_tokens - zel_glsl_costliest_call_tokens + 1;
      atan_calls.back().second = true;
    }
    count_parentheses(t);
    depth.add_token(t);
    if (braces == 0) {
      // A definition is "name ( ... ) {" outside every block.
      if (header_level > 0) {
        if (open) header_level++;
        if (t == ")" && --header_level == 0) header_closed = true;
      } else if (header_closed && t == "{") {
        current = (int)functions.size();
        functions.push_back({});
        by_name[header_name].overloads.push_back(current);
        header_closed = false;
      } else {
        header_closed = false;
        if (open && is_identifier(last)) {
          header_name = last;
          header_level = 1;
        }
      }
    } else if (open && is_identifier(last) && current >= 0) {
      functions[current].calls.push_back(last);
    }
    own = add(own, w);
    if (current >= 0) functions[current].own = add(functions[current].own, w);
    if (t == "{") braces++;
    if (t == "}" && braces > 0 && --braces == 0) current = -1;
    last = t;
  }

  // The most operators along one expression (see zel_glsl_text_size).
  uint64_t expression_depth() { return depth.deepest(); }

  // Every token, each function's body once more for every call of it.
  uint64_t total() {
    uint64_t sum = own;
    for (size_t f = 0; f < functions.size(); f++)
      for (std::string_view callee : functions[f].calls) sum = add(sum, inlined(callee));
    return sum;
  }

private:
  struct function {
    uint64_t own = 0;
    std::vector<std::string_view> calls;  // names called in the body, built-ins and constructors too
    uint64_t inlined = 0;
    enum { unknown, working, known } state = unknown;
  };
  // The functions of one name (overloads), and, once they are worked out, what a call of the
  // name costs: its largest overload.
  struct name_entry {
    std::vector<int> overloads;
    bool known = false;
    uint64_t cost = 0;
  };
  std::vector<function> functions;
  std::unordered_map<std::string_view, name_entry> by_name;
  uint64_t own = 0;
  std::string_view last;
  int array_level = 0;  // parentheses open within an array constructor
  int braces = 0;
  int current = -1;  // the function whose body is being read
  std::string_view header_name;
  int header_level = 0;
  bool header_closed = false;
  zel_glsl_depth_meter depth;
  int parens = 0;  // open in the statement being read
  // The atan calls open in the statement: how many parentheses are open within their own, and
  // whether a second argument was met.
  struct atan_call {
    int level;
    bool second;
  };
  std::vector<atan_call> atan_calls;

  void count_parentheses(std::string_view t) {
    if (t == "(") {
      parens++;
    } else if (t == ")" && parens > 0) {
      while (!atan_calls.empty() && atan_calls.back().level >= parens) atan_calls.pop_back();
      parens--;
    } else if (t == ";" || t == "{" || t == "}") {
      parens = 0;
      atan_calls.clear();
    }
  }

  // What a call of the name costs beyond its own tokens: nothing for a built-in or a
  // constructor, else its largest overload with everything that calls copies in. Walked without
  // recursion: a text can chain thousands of functions.
  uint64_t inlined(std::string_view name) {
    auto found = by_name.find(name);
    if (found == by_name.end()) return 0;
    if (!found->second.known) resolve(found->second);
    return found->second.cost;
  }

  struct frame {
    int f;
    size_t call;
    size_t overload;
    uint64_t best;     // the largest overload of the call being looked at
    uint64_t sum;      // the body and the calls looked at
  };

  void resolve(name_entry& entry) {
    uint64_t best = 0;
    for (int f : entry.overloads) {
      compute(f);
      best = std::max(best, functions[f].inlined);
    }
    entry.known = true;
    entry.cost = best;
  }

  void compute(int root) {
    if (functions[root].state != function::unknown) return;
    std::vector<frame> stack;
    functions[root].state = function::working;
    stack.push_back({root, 0, 0, 0, functions[root].own});
    while (!stack.empty()) {
      frame& top = stack.back();
      function& fn = functions[top.f];
      if (top.call == fn.calls.size()) {
        fn.inlined = top.sum;
        fn.state = function::known;
        stack.pop_back();
        if (!stack.empty()) {
          stack.back().best = std::max(stack.back().best, fn.inlined);
          stack.back().overload++;
        }
        continue;
      }
      auto found = by_name.find(fn.calls[top.call]);
      name_entry* entry = found == by_name.end() ? nullptr : &found->second;
      if (entry && entry->known) {
        top.sum = add(top.sum, entry->cost);
        top.call++;
        continue;
      }
      if (!entry || top.overload == entry->overloads.size()) {
        // Known from now on, so that every name is walked once: where a call goes round to a
        // function still being worked out (a recursion, which the compiler refuses, or one
        // overload reaching another) it counts that function's own body.
        if (entry) {
          entry->known = true;
          entry->cost = top.best;
        }
        top.sum = add(top.sum, top.best);
        top.best = 0;
        top.overload = 0;
        top.call++;
        continue;
      }
      const int g = entry->overloads[top.overload];
      function& callee = functions[g];
      if (callee.state == function::known) {
        top.best = std::max(top.best, callee.inlined);
        top.overload++;
      } else if (callee.state == function::working) {
        top.best = std::max(top.best, callee.own);
        top.overload++;
      } else {
        callee.state = function::working;
        stack.push_back({g, 0, 0, 0, callee.own});
      }
    }
  }
};

class expander {
public:
  explicit expander(const char* text) : source(tokenize(text)) {}

  zel_glsl_text_size run() {
    std::vector<token> pending;
    std::vector<struct cond> conds;
    while (true) {
      if (pending.empty()) {
        if (next >= source.size()) break;
        if (source[next].line_start && source[next].text == "#") {
          directive(&conds);
          continue;
        }
        if (!live(conds)) {
          next++;
          continue;
        }
      }
      if (!step(&pending, nullptr, true, 0)) break;
    }
    zel_glsl_text_size size;
    size.tokens = weight.total();
    size.expression_depth = weight.expression_depth();
    size.refused = refused;
    size.asked = refused == &zel_limits::shader_tokens ? std::max({size.tokens, work, asked}) : asked;
    return size;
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

  std::vector<token> source;
  size_t next = 0;
  std::unordered_map<std::string_view, macro> macros;
  std::vector<hide_node> hides{{std::string_view(), 0, 0}};
  uint64_t work = 0;
  weigher weight;
  const zel_limit* refused = nullptr;
  uint64_t asked = 0;

  static bool live(const std::vector<cond>& conds) { return conds.empty() || conds.back().live; }

  bool stop(const zel_limit& limit, uint64_t amount) {
    refused = &limit;
    asked = amount;
    return false;
  }
  // Counts expansion work; false once it passes the cap.
  bool spend(uint64_t amount) {
    work += amount;
    return work <= work_cap || stop(zel_limits::shader_tokens, work);
  }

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

  // A token that expands no further: weighed when it goes to the compiler, kept in out when it
  // belongs to a macro argument being expanded.
  void emit(const token& t, std::vector<token>* out) {
    if (out)
      out->push_back(t);
    else
      weight.add_token(t.text);
  }

  // Expands or emits one token; false when the text is refused. depth: how many macro
  // arguments the token lies within.
  bool step(std::vector<token>* pending, std::vector<token>* out, bool from_source, int depth) {
    token t;
    if (!take(pending, from_source, &t)) return true;
    if (!spend(1)) return false;
    auto found = is_identifier_start(t.text[0]) ? macros.find(t.text) : macros.end();
    if (found == macros.end() || hidden(t.hidden, t.text)) {
      emit(t, out);
      return true;
    }
    const macro& m = found->second;
    if (hides[t.hidden].depth >= (int)zel_limits::shader_macro_depth.value)
      return stop(zel_limits::shader_macro_depth, hides[t.hidden].depth + 1);
    hides.push_back({t.text, t.hidden, hides[t.hidden].depth + 1});
    const int hide = (int)hides.size() - 1;
    std::vector<token> replacement;
    if (!m.function_like) {
      replacement = m.body;
    } else {
      token open;
      if (!take(pending, from_source, &open)) {
        emit(t, out);
        return true;
      }
      if (open.text != "(") {
        pending->push_back(open);
        emit(t, out);
        return true;
      }
      std::vector<std::vector<token>> args(1);
      int level = 0;
      token a;
      while (take(pending, from_source, &a)) {
        if (!spend(1)) return false;
        if (a.text == "(") level++;
        if (a.text == ")" && level-- == 0) break;
        if (a.text == "," && level == 0)
          args.emplace_back();
        else
          args.back().push_back(a);
      }
      // Arguments are expanded fully before they are put in, each level of calls within
      // arguments one level deeper.
      if (depth >= (int)zel_limits::shader_macro_argument_depth.value)
        return stop(zel_limits::shader_macro_argument_depth, depth + 1);
      for (std::vector<token>& arg : args) {
        std::vector<token> in(arg.rbegin(), arg.rend()), expanded;
        while (!in.empty())
          if (!step(&in, &expanded, false, depth + 1)) return false;
        arg.swap(expanded);
      }
      for (const token& b : m.body) {
        size_t p = 0;
        while (p < m.params.size() && m.params[p] != b.text) p++;
        if (p < m.params.size()) {
          if (p < args.size()) {
            if (replacement.size() + args[p].size() > work_cap)
              return stop(zel_limits::shader_tokens, work + replacement.size() + args[p].size());
            replacement.insert(replacement.end(), args[p].begin(), args[p].end());
          }
        } else {
          replacement.push_back(b);
        }
      }
    }
    if (!spend(replacement.size())) return false;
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

zel_glsl_text_size zel_glsl_measure_text(const char* text) {
  if (!text) return {};
  expander e(text);
  return e.run();
}

bool zel_glsl_text_within_bound(const char* text) {
  const zel_glsl_text_size size = zel_glsl_measure_text(text);
  return !size.refused && size.tokens <= zel_limits::shader_tokens.value &&
         size.expression_depth <= zel_limits::shader_expression_depth.value;
}
