#include "zel_glsl/zel_glsl_text_bound.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zel_glsl/zel_glsl_text_depth.h"
#include "zel_glsl/zel_glsl_text_loops.h"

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
// compiler copies a function's body into every call of it, and a loop's body into every turn of
// it that it can tell (zel_glsl_text_loops.h), so a call counts as the body and a loop as its
// copies, with the calls and loops inside them counted the same way.
class weigher {
public:
  void add_token(std::string_view t) {
    if (current >= 0) loop_begins(t);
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
        current = function = (int)nodes.size();
        nodes.push_back({});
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
      nodes[current].calls.push_back({last, -1});
    }
    if (current >= 0) {
      nodes[current].own = add(nodes[current].own, w);
      nodes[function].text = add(nodes[function].text, w);
    } else {
      outside = add(outside, w);
    }
    if (t == "{") braces++;
    if (t == "}" && braces > 0 && --braces == 0) {
      while (!loops.empty()) close_loop();
      current = -1;
    }
    if (current >= 0) loop_reads(t);
    before_last = last_but_one;
    last_but_one = last;
    last = t;
  }

  // The most operators along one expression (see zel_glsl_text_size).
  uint64_t expression_depth() { return depth.deepest(); }

  // Every token once, and what the calls and loops of every function that no other function
  // calls (main, and any left unused) copy into it: the code the driver generates.
  uint64_t total() {
    while (!loops.empty()) close_loop();
    std::unordered_map<std::string_view, bool> called;
    for (const node& n : nodes)
      for (const call& c : n.calls)
        if (c.loop < 0) called[c.name] = true;
    uint64_t sum = outside;
    for (const auto& [name, entry] : by_name)
      for (int f : entry.overloads) {
        compute(f);
        sum = add(sum, called.count(name) ? nodes[f].text : nodes[f].inlined);
      }
    return sum;
  }

private:
  // A call in a body: of a name (built-ins and constructors too), or of a loop's body (loop >= 0).
  struct call {
    std::string_view name;
    int loop;
  };
  // A function's body, or a loop's (without the loops inside it, which it calls).
  struct node {
    uint64_t own = 0;
    uint64_t text = 0;  // of a function: its tokens and its loops', each once
    std::vector<call> calls;
    bool loop = false;
    uint64_t turns = 0;  // of a loop, as zel_glsl_loop_cost takes them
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
  std::vector<node> nodes;
  std::unordered_map<std::string_view, name_entry> by_name;
  uint64_t outside = 0;
  std::string_view last, last_but_one, before_last;
  int array_level = 0;  // parentheses open within an array constructor
  int braces = 0;
  int current = -1;   // the node whose body is being read
  int function = -1;  // and the function it is in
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

  // The loops being read: where a loop's header is, the loops open around the token, and what
  // has been met so far that can tell the driver a loop's turns.
  enum { no_loop, header_next, in_header, body_next } phase = no_loop;
  bool for_loop = false, do_loop = false, do_tail = false;
  int header_parens = 0;
  std::vector<std::string_view> header;
  struct open_loop {
    int node, parent;
    int braces;          // outside the body
    bool braced;         // the body is a block, else one statement
    bool ending = false; // the statement that is the body has ended, unless an else follows
    bool do_loop;
    std::string_view counter;
    uint64_t exits, steps, uses;  // the counts below when the body began
  };
  std::vector<open_loop> loops;
  int paren_depth = 0;  // not reset by the semicolons of a for header
  uint64_t exits = 0;   // break and return
  uint64_t steps = 0;   // names stepped by a constant: x++, --x, x += 1.0
  bool step_pending = false;
  std::unordered_map<std::string_view, uint64_t> uses;

  void count_parentheses(std::string_view t) {
    if (t == "(") {
      parens++;
      paren_depth++;
    } else if (t == ")") {
      while (!atan_calls.empty() && atan_calls.back().level >= parens) atan_calls.pop_back();
      if (parens > 0) parens--;
      if (paren_depth > 0) paren_depth--;
    } else if (t == ";" || t == "{" || t == "}") {
      parens = 0;
      atan_calls.clear();
      if (t != ";") paren_depth = 0;
    }
  }

  // Before the token is counted: a body of one statement that ended closes, a loop's body begins
  // with the token, or a loop's header goes on or begins.
  void loop_begins(std::string_view t) {
    if (!loops.empty() && loops.back().ending) {
      if (t == "else") {
        for (open_loop& l : loops) l.ending = false;
      } else {
        while (!loops.empty() && loops.back().ending) close_loop();
      }
    }
    if (phase == body_next) {
      std::string_view counter;
      const uint64_t turns = for_loop ? zel_glsl_loop_turns(header, &counter) : 0;
      const int n = (int)nodes.size();
      nodes.push_back({});
      nodes[n].loop = true;
      nodes[n].turns = turns;
      nodes[current].calls.push_back({std::string_view(), n});
      loops.push_back({n, current, braces, t == "{", false, do_loop, counter, exits, steps, uses[counter]});
      current = n;
      phase = no_loop;
    } else if (phase == header_next) {
      phase = t == "(" ? in_header : no_loop;
      header.clear();
      header_parens = 1;
      return;
    } else if (phase == in_header) {
      if (t == "(") header_parens++;
      if (t == ")" && --header_parens == 0)
        phase = body_next;
      else
        header.push_back(t);
      return;
    }
    const bool tail = do_tail && t == "while";  // of a do loop
    do_tail = false;
    if (t == "for" || (t == "while" && !tail)) {
      phase = header_next;
      for_loop = t == "for";
      do_loop = false;
    } else if (t == "do") {
      phase = body_next;
      for_loop = false;
      do_loop = true;
    }
  }

  // After the token is counted: what it tells of the loops around it, and whether it ends a body.
  void loop_reads(std::string_view t) {
    if (t == "break" || t == "return") exits++;
    if (is_identifier(t)) uses[t]++;
    if ((t == "+" || t == "-") && last == t) steps++;
    if (step_pending && (t == ";" || t == ")" || t == ",")) steps++;
    step_pending = false;
    if (is_number(t) && ((last == "=" && (last_but_one == "+" || last_but_one == "-")) ||
                         (last == "-" && last_but_one == "=" && (before_last == "+" || before_last == "-"))))
      step_pending = true;
    if (!(t == ";" && paren_depth == 0) && t != "}") return;
    if (t == "}" && !loops.empty() && loops.back().braced && braces == loops.back().braces) close_loop();
    for (size_t i = loops.size(); i-- > 0;) {
      if (loops[i].braced || loops[i].braces != braces) break;
      loops[i].ending = true;
    }
  }

  // A loop whose turns its header tells, more than the driver copies, may still be cut to fewer
  // by a counter that breaks it: then its turns are not known.
  void close_loop() {
    const open_loop l = loops.back();
    loops.pop_back();
    node& n = nodes[l.node];
    const bool counted = steps > l.steps || (!l.counter.empty() && uses[l.counter] > l.uses);
    if (n.turns > zel_glsl_unrolled_turns && exits > l.exits && counted) n.turns = 0;
    current = l.parent;
    if (l.do_loop) do_tail = true;
  }

  static bool is_number(std::string_view t) {
    return !t.empty() && (std::isdigit((unsigned char)t[0]) || (t[0] == '.' && t.size() > 1));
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
      best = std::max(best, nodes[f].inlined);
    }
    entry.known = true;
    entry.cost = best;
  }

  void compute(int root) {
    if (nodes[root].state != node::unknown) return;
    std::vector<frame> stack;
    nodes[root].state = node::working;
    stack.push_back({root, 0, 0, 0, nodes[root].own});
    while (!stack.empty()) {
      frame& top = stack.back();
      node& fn = nodes[top.f];
      if (top.call == fn.calls.size()) {
        fn.inlined = fn.loop ? zel_glsl_loop_cost(top.sum, fn.turns) : top.sum;
        fn.state = node::known;
        stack.pop_back();
        if (!stack.empty()) {
          frame& caller = stack.back();
          if (fn.loop) {
            caller.sum = add(caller.sum, fn.inlined);
            caller.call++;
          } else {
            caller.best = std::max(caller.best, fn.inlined);
            caller.overload++;
          }
        }
        continue;
      }
      const call& c = fn.calls[top.call];
      if (c.loop >= 0) {
        // Loops nest within their function: a loop's body is never being worked out when met.
        node& body = nodes[c.loop];
        if (body.state == node::known) {
          top.sum = add(top.sum, body.inlined);
          top.call++;
        } else {
          body.state = node::working;
          stack.push_back({c.loop, 0, 0, 0, body.own});
        }
        continue;
      }
      auto found = by_name.find(c.name);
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
      node& callee = nodes[g];
      if (callee.state == node::known) {
        top.best = std::max(top.best, callee.inlined);
        top.overload++;
      } else if (callee.state == node::working) {
        top.best = std::max(top.best, callee.own);
        top.overload++;
      } else {
        callee.state = node::working;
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
