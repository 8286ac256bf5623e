// Lets the parameter dumps of the graph write into a command queue: each line is parsed into a
// record and appended; a queue that does not accept commands drops the line.
#ifndef ZEL_CORE_ZEL_COMMAND_SINK_H
#define ZEL_CORE_ZEL_COMMAND_SINK_H

#include "core/zel_command_buffer_broker.h"
#include "graph/zel_line_sink.h"

class zel_command_queue_sink : public zel_line_sink {
 public:
  explicit zel_command_queue_sink(zel_command_queue* queue_) : queue(queue_) {}
  void add_line(const zel_string& line) override
  {
    if (queue) queue->add_raw(line, false);
  }

  zel_command_queue* queue;
};

#endif
