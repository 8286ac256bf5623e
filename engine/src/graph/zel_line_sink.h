#pragma once
#include "foundation/zel_string.h"

// Where the parameter dumps put their command lines. The engine's command queue is reached
// through a small adapter that parses each line into a command (without registering it for
// deferred deletion) and appends it; a queue that does not accept commands drops the line.
class zel_line_sink {
public:
  virtual ~zel_line_sink() {}
  virtual void add_line(const zel_string& line) = 0;
};
