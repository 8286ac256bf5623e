#pragma once
// The receiving end of the connections into one input parameter. Each frame the channel pulls
// its input: it prepares and runs every source component and copies the source value in.
#include <cstdint>
#include <vector>

#include "foundation/zel_string.h"

class zel_module;
class zel_module_param_abs;
class zel_comp;
class zel_engine_param;
class zel_engine_param_connection;

class zel_channel_connection_info {
public:
  zel_engine_param_connection* engine_connection = nullptr;
  zel_comp* source_component = nullptr;
  zel_module_param_abs* source_param = nullptr;
};

class zel_channel {
public:
  zel_channel(zel_module* module, zel_engine_param* param, int max_connections, zel_comp* component);
  virtual bool execute() = 0;
  virtual ~zel_channel();
  zel_channel(const zel_channel&) = delete;
  zel_channel& operator=(const zel_channel&) = delete;

  double timer_start;
  double timer_last;
  double timer_duration = 0;
  float time_spent = 0;
  int64_t type;
  int64_t max_connections;
  std::vector<zel_channel_connection_info*> connections;
  zel_comp* component;
  zel_module* module;
  zel_engine_param* param;

  zel_channel_connection_info* connect(zel_engine_param* source);
  int disconnect(zel_engine_param* source);
  int disconnect(zel_comp* component, zel_string name);
  void disconnect();
  void update_connections_order();
  int connections_order(std::vector<int>* order);
  zel_string get_param_name();

  // The input's own module parameter.
  zel_module_param_abs* input() const;
  // Off-screen activation around a pull; activate returns false when the module refuses.
  bool activate();
  void deactivate();
};

// The channel class of a type id, or null for the types that have no channel (double, abstract,
// ids outside 0..19).
zel_channel* zel_channel_create(int type, zel_module* module, zel_engine_param* param, int max_connections,
                                zel_comp* component);

#define ZEL_CHANNEL_CLASS(word)                                                   \
  class zel_channel_##word : public zel_channel {                                 \
  public:                                                                         \
    zel_channel_##word(zel_module* m, zel_engine_param* p, int max, zel_comp* c) \
        : zel_channel(m, p, max, c) {}                                            \
    bool execute() override;                                                      \
  };

ZEL_CHANNEL_CLASS(int)
ZEL_CHANNEL_CLASS(render)
ZEL_CHANNEL_CLASS(float3)
ZEL_CHANNEL_CLASS(string)
ZEL_CHANNEL_CLASS(texture)
ZEL_CHANNEL_CLASS(float)
ZEL_CHANNEL_CLASS(float4)
ZEL_CHANNEL_CLASS(matrix)
ZEL_CHANNEL_CLASS(mesh)
ZEL_CHANNEL_CLASS(bitmap)
ZEL_CHANNEL_CLASS(particlesystem)
ZEL_CHANNEL_CLASS(float_array)
ZEL_CHANNEL_CLASS(sequence)
ZEL_CHANNEL_CLASS(segment_mesh)
ZEL_CHANNEL_CLASS(quaternion)
ZEL_CHANNEL_CLASS(resource)
ZEL_CHANNEL_CLASS(float3_array)
ZEL_CHANNEL_CLASS(quaternion_array)

#undef ZEL_CHANNEL_CLASS
