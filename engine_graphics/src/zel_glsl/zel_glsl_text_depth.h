// How deep the driver's compiler builds the expressions of a shader text, statement by
// statement, for the text bound: its time grows with the square of an expression's depth.
#ifndef ZEL_GLSL_TEXT_DEPTH_H
#define ZEL_GLSL_TEXT_DEPTH_H

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// Fed the tokens of the text as the compiler gets them (macros expanded). An expression is as
// deep as its operators at its outermost level with its deepest operand (in parentheses, or an
// argument of a call) added, which is the depth of a chain of operators in the compiler's tree or
// more. A name that was given a value once stands for that value's depth: the compiler grafts a
// value assigned once into where it is used, so a chain of such temporaries is one expression to
// it. A name assigned again, or by a compound assignment, stands for itself. Names are forgotten
// at the end of each function.
class zel_glsl_depth_meter {
public:
  void add_token(std::string_view t);
  // The deepest expression so far, the statement being read included.
  uint64_t deepest();

private:
  struct value {
    uint64_t depth;
    bool assigned_again;
  };
  // One open parenthesis (or the statement itself): the operators of the operand being read,
  // its deepest part, and the deepest of the operands before it (arguments, declarators).
  struct level {
    uint64_t operators = 0, part = 0, before = 0;
    uint64_t depth() const { return operators + part > before ? operators + part : before; }
  };
  std::vector<std::string_view> statement;
  std::unordered_map<std::string_view, value> values;
  std::vector<level> levels;
  int braces = 0;
  uint64_t deepest_ = 0;

  std::string_view at(size_t i) const { return i < statement.size() ? statement[i] : std::string_view(); }
  bool single_equals(size_t i) const;
  void close_level();
  void measure();
};

#endif
