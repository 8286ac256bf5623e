// Joysticks on /dev/input/js0 to js9: every opened device publishes its name, its axes (scaled
// by 2^-15) and its buttons. The devices are polled without blocking once a frame.
#ifndef ZEL_PLUGIN_SYSTEM_JOYSTICK_H
#define ZEL_PLUGIN_SYSTEM_JOYSTICK_H

#include <cstdint>
#include <vector>

#include "zel_system_common.h"

// The device calls, behind a seam so that tests can feed devices of their own.
class zel_joystick_platform {
 public:
  virtual ~zel_joystick_platform() = default;
  // Opens read-only and non-blocking; -1 when the device cannot be opened.
  virtual int open_device(const char* path) = 0;
  virtual int axis_count(int fd) = 0;    // one byte from the device
  virtual int button_count(int fd) = 0;  // one byte from the device
  // Up to 80 bytes of name, not necessarily zero-terminated.
  virtual void name(int fd, char* buffer, unsigned int size) = 0;
  virtual long read_event(int fd, void* event, unsigned long size) = 0;
  virtual void close_device(int fd) = 0;
};

// The Linux joystick interface.
zel_joystick_platform& zel_joystick_linux();
// What the joystick modules use; the Linux interface unless a test swapped it.
extern zel_joystick_platform* zel_joystick_devices;

// One device slot, slot i for /dev/input/js i.
struct joystick_info {
  std::vector<zel_module_param_float*> axis_params;
  std::vector<zel_module_param_float*> button_params;
  zel_module_param_string* name_param = nullptr;
  int fd = -2;  // -2 until opened
  std::vector<int32_t> axis_values;
  int axis_count = 0;
  int button_count = 0;
  std::vector<unsigned char> button_values;
  char name[80] = {};
};

class module_system_joystick : public zel_module {
 public:
  static constexpr int slot_count = 10;
  static constexpr int reads_per_frame = 10;

  module_system_joystick() = default;
  // Closes the devices still open.
  ~module_system_joystick() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void on_delete() override;

  // Opens the devices present and not open yet; returns true.
  bool init_joysticks();

  joystick_info joysticks[slot_count];
  // Devices opened so far.
  int joystick_count = 0;

 private:
  // The opened slots in device-number order: device k is the k-th of them.
  std::vector<int> devices() const;
  void close_all();

  // The slots declared as devices, in device order; run reads only these.
  std::vector<int> declared;
};

#endif
