// A recorder of the GL calls that the modules and the state cache make. The GL 1.1 entry points
// they use (and gluBuild2DMipmaps) are defined again in the test program, which the linker
// prefers to the GL library's, and forwarded to the real ones; glBlendColor is reached through
// GLEW's pointer, which the recorder swaps while it records. Calls that GLU makes inside
// gluBuild2DMipmaps are its own and are not recorded.
#ifndef ZEL_TEST_GL_CALL_RECORDER_H
#define ZEL_TEST_GL_CALL_RECORDER_H

#include <GL/glew.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace gl_recorder {

// One argument: a GL enum or bit mask (written in hex) or a number (written as %.9g).
struct arg {
  double value;
  bool is_enum;
};
inline arg E(double v) { return arg{v, true}; }
inline arg F(double v) { return arg{v, false}; }

struct call {
  std::string name;
  std::vector<arg> args;  // pointer arguments are expanded into the values they point at
  std::string text() const;
};

void start();  // clears the log and records from now on
void stop();
const std::vector<call>& calls();
std::vector<std::string> names();
std::vector<std::string> texts();
size_t count(const std::string& name);

// The text of a call as the recorder writes it.
std::string text(const std::string& name, std::initializer_list<arg> args = {});

// Records everything that f calls and returns the texts.
template <class Fn>
std::vector<std::string> during(Fn f)
{
  start();
  f();
  stop();
  return texts();
}

}  // namespace gl_recorder

#endif
