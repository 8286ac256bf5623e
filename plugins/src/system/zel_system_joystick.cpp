/*
 * Opens the joystick devices that are present, describes them as module outputs and turns their
 * events into output values. Both module_info and declare_params call init_joysticks first, since
 * the outputs depend on which devices opened and how many axes and buttons they report.
 * declare_params then fixes the list of slots and sizes their value and parameter vectors; run
 * drains events into the values and publishes from them. Device access goes through the
 * zel_joystick_devices pointer. on_delete and the destructor both end in close_all, which marks
 * what it closes.
 */
#include "zel_system_joystick.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace zel_system;

namespace {

class linux_joysticks : public zel_joystick_platform {
 public:
  int open_device(const char* path) override
  {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return -1;
    // Without this flag a read on an idle joystick would wait for the next event and hold up the
    // render thread.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
  }
  int axis_count(int fd) override
  {
    // Starts at 0 so that a failed ioctl reports a device without axes.
    unsigned char n = 0;
    ioctl(fd, JSIOCGAXES, &n);
    return n;
  }
  int button_count(int fd) override
  {
    unsigned char n = 0;
    ioctl(fd, JSIOCGBUTTONS, &n);
    return n;
  }
  void name(int fd, char* buffer, unsigned int size) override
  {
    // The request itself carries the length 80, so the driver may write that many bytes whatever
    // size says; a smaller buffer is left untouched.
    if (size >= 80) ioctl(fd, JSIOCGNAME(80), buffer);
  }
  long read_event(int fd, void* event, unsigned long size) override { return ::read(fd, event, size); }
  void close_device(int fd) override { ::close(fd); }
};

// The event record every read of every instance goes into; all instances run on the render thread.
js_event js;
static_assert(sizeof(js_event) == 8, "the joystick event is 8 bytes");

std::string n(int v) { return std::to_string(v); }

}  // namespace

zel_joystick_platform& zel_joystick_linux()
{
  static linux_joysticks platform;
  return platform;
}

// The platform is a function-local static, so it is constructed by this very call and the pointer
// is valid whatever the order of static initialisation.
zel_joystick_platform* zel_joystick_devices = &zel_joystick_linux();

module_system_joystick::~module_system_joystick() { close_all(); }

bool module_system_joystick::init_joysticks()
{
  for (int i = 0; i < slot_count; ++i) {
    joystick_info& s = joysticks[i];
    // Only slots still at -2 are tried: open ones keep their descriptor, closed ones stay at -1,
    // and a device that failed to open is tried again at the next call.
    if (s.fd != -2) continue;
    const std::string path = "/dev/input/js" + n(i);
    const int fd = zel_joystick_devices->open_device(path.c_str());
    if (fd < 0) continue;
    s.axis_count = zel_joystick_devices->axis_count(fd);
    s.button_count = zel_joystick_devices->button_count(fd);
    std::memset(s.name, 0, sizeof s.name);
    zel_joystick_devices->name(fd, s.name, sizeof s.name);
    s.fd = fd;
    ++joystick_count;
  }
  return true;
}

std::vector<int> module_system_joystick::devices() const
{
  // A lone js1 is joystick_0, as a state written for one joystick expects.
  std::vector<int> d;
  for (int i = 0; i < slot_count; ++i)
    if (joysticks[i].fd >= 0) d.push_back(i);
  return d;
}

void module_system_joystick::module_info(zel_module_info* info)
{
  init_joysticks();
  info->identifier = "system;joystick";
  info->description = "Joystick input";
  info->in_param_spec = "";
  info->component_class = component_class;
  const std::vector<int> d = devices();
  if (d.empty()) {
    info->out_param_spec = "no_joystick_detected:complex{}";
    return;
  }
  // Names must match those created in declare_params. One device with two axes and one button
  // gives
  // joystick_0:complex{j_0_name:string,axes:complex{j_0_axis0:float,j_0_axis1:float},buttons:complex{j_0_button0:float}}.
  std::string spec;
  for (size_t k = 0; k < d.size(); ++k) {
    const joystick_info& s = joysticks[d[k]];
    const std::string j = n(static_cast<int>(k));
    if (k > 0) spec += ",";
    spec += "joystick_" + j + ":complex{j_" + j + "_name:string,axes:complex{";
    for (int a = 0; a < s.axis_count; ++a) spec += (a > 0 ? "," : "") + ("j_" + j + "_axis" + n(a) + ":float");
    spec += "},buttons:complex{";
    for (int b = 0; b < s.button_count; ++b) spec += (b > 0 ? "," : "") + ("j_" + j + "_button" + n(b) + ":float");
    spec += "}}";
  }
  info->out_param_spec = spec.c_str();
  info->output = 1;
}

void module_system_joystick::declare_params(zel_module_param_list&, zel_module_param_list& out)
{
  loading_done = true;
  init_joysticks();
  declared = devices();
  for (size_t k = 0; k < declared.size(); ++k) {
    joystick_info& s = joysticks[declared[k]];
    const std::string j = n(static_cast<int>(k));
    std::printf("FOO num of axes: %d\n", s.axis_count);
    // The value and parameter vectors of a slot get the same sizes, which lets run index the
    // values by parameter position.
    s.axis_values.assign(static_cast<size_t>(s.axis_count), 0);
    s.button_values.assign(static_cast<size_t>(s.button_count), 0);
    s.name_param = create<ZEL_PARAM_STRING>(out, ("j_" + j + "_name").c_str());
    // The name up to its first zero, at most the 80 bytes the device gave.
    zel_string name;
    for (size_t i = 0; i < strnlen(s.name, sizeof s.name); ++i) name.push_back(s.name[i]);
    publish(s.name_param, name);
    s.button_params.assign(static_cast<size_t>(s.button_count), nullptr);
    for (int b = 0; b < s.button_count; ++b) {
      s.button_params[b] = create<ZEL_PARAM_FLOAT>(out, ("j_" + j + "_button" + n(b)).c_str());
      publish(s.button_params[b], 0.0f);
    }
    s.axis_params.assign(static_cast<size_t>(s.axis_count), nullptr);
    for (int a = 0; a < s.axis_count; ++a) {
      s.axis_params[a] = create<ZEL_PARAM_FLOAT>(out, ("j_" + j + "_axis" + n(a)).c_str());
      publish(s.axis_params[a], 0.0f);
    }
  }
  std::fflush(stdout);
}

void module_system_joystick::run()
{
  for (int slot : declared) {
    joystick_info& s = joysticks[slot];
    if (s.fd < 0) continue;
    // At most ten events per device are taken in a frame; further ones wait in the device's queue
    // for the next.
    for (int pass = 0; pass < reads_per_frame; ++pass) {
      js.type = 0;
      const long got = zel_joystick_devices->read_event(s.fd, &js, sizeof js);
      // A read of 0 skips publishing, while a negative result, as when no event is waiting, goes
      // on and publishes the stored values again.
      if (got == 0) continue;
      // Only a whole event is applied; the initial-state events count as ordinary ones.
      if (got == static_cast<long>(sizeof js)) {
        // Clearing the init bit turns 0x81 into 0x01, a plain button event. The number checks
        // below keep an event for an undeclared button or axis from writing past the vectors.
        const int type = js.type & ~JS_EVENT_INIT;
        if (type == JS_EVENT_BUTTON && js.number < s.button_values.size())
          s.button_values[js.number] = static_cast<unsigned char>(js.value & 0xff);
        else if (type == JS_EVENT_AXIS && js.number < s.axis_values.size())
          s.axis_values[js.number] = js.value;
      }
      for (size_t b = 0; b < s.button_params.size(); ++b)
        publish(s.button_params[b], static_cast<float>(static_cast<signed char>(s.button_values[b])));
      // The factor is 2^-15, so -32768 becomes -1.0 and 32767 becomes about 0.99997.
      for (size_t a = 0; a < s.axis_params.size(); ++a)
        publish(s.axis_params[a], static_cast<float>(s.axis_values[a]) * 3.0517578125e-05f);
    }
  }
}

void module_system_joystick::on_delete()
{
  for (joystick_info& s : joysticks) {
    s.axis_values.clear();
    s.button_values.clear();
  }
  // Emptied along with the values, because the parameter vectors keep their sizes and run would
  // otherwise rely on the descriptor check alone.
  declared.clear();
  close_all();
}

// Can be called repeatedly: after on_delete the destructor finds no descriptor at 0 or above and
// closes nothing twice.
void module_system_joystick::close_all()
{
  for (joystick_info& s : joysticks) {
    if (s.fd >= 0) {
      zel_joystick_devices->close_device(s.fd);
      // Closed once; never reopened by this instance.
      s.fd = -1;
    }
  }
}
