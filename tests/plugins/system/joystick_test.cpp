// The joystick module over fake devices fed through the device seam, and once over the real
// Linux interface, which finds no joystick on this machine.
#include <gtest/gtest.h>
#include <linux/joystick.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module/zel_module_param.h"
#include "zel_system_joystick.h"

namespace {

// The length comes from size(), so no terminator is needed. A string without a buffer reads from
// an empty literal, because std::string must not be built from a null pointer.
std::string str(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

// A scripted device: fake_platform reports its counts and name, and hands out the queued reads
// from the front, one per call.
struct fake_device {
  int axes = 0;
  int buttons = 0;
  // Filled with zeros, so a shorter name is terminated, while a name of exactly 80 bytes has no
  // terminator.
  char name[80] = {};
  // What each read returns: an 8-byte event, or a shorter result (0 end of file, 3 a short read).
  struct read_result {
    // What the read returns, kept apart from the bytes so that a read can report 3 although a
    // whole event is stored with it.
    long size;
    std::vector<unsigned char> bytes;
  };
  std::deque<read_result> reads;
};

// Lays out an event as the Linux joystick driver delivers it. The value is cut to 16 bits, so an
// axis ranges from -32768 to 32767, and the type and number take one byte each.
std::vector<unsigned char> event(int type, int number, int value)
{
  js_event e{};
  e.time = 1234;
  e.value = static_cast<int16_t>(value);
  e.type = static_cast<uint8_t>(type);
  e.number = static_cast<uint8_t>(number);
  std::vector<unsigned char> b(8);
  std::memcpy(b.data(), &e, 8);
  return b;
}

// Stands in for the operating system's devices. Descriptors count up from 100 and are not reused,
// and open_fds keeps an entry after the close, so a test can compare all opens with all closes.
class fake_platform : public zel_joystick_platform {
 public:
  std::map<std::string, fake_device> present;  // by path
  std::map<int, std::string> open_fds;
  std::map<int, int> closes;  // fd -> times closed
  int next_fd = 100;

  // at() throws for a descriptor that was not handed out, which fails the test. A closed one still
  // resolves.
  fake_device& device(int fd) { return present[open_fds.at(fd)]; }

  // Opening a path twice gives two descriptors that share one device and its queue of reads. An
  // unknown path gives -1.
  int open_device(const char* path) override
  {
    if (!present.count(path)) return -1;
    open_fds[next_fd] = path;
    return next_fd++;
  }
  int axis_count(int fd) override { return device(fd).axes; }
  int button_count(int fd) override { return device(fd).buttons; }
  void name(int fd, char* buffer, unsigned int size) override
  {
    // Adds no terminator, so a name of 80 bytes fills the buffer and the caller has to bound it.
    std::memcpy(buffer, device(fd).name, std::min<unsigned int>(size, 80));
  }
  long read_event(int fd, void* out, unsigned long size) override
  {
    EXPECT_EQ(size, 8u);
    fake_device& d = device(fd);
    if (d.reads.empty()) return -1;  // nothing waiting
    const fake_device::read_result r = d.reads.front();
    d.reads.pop_front();
    // Copies no more than the read reports: size 3 with 8 stored bytes copies 3. A negative size
    // becomes 0 first, as it would turn into a huge unsigned count.
    const size_t n = std::min<size_t>(r.bytes.size(), static_cast<size_t>(std::max(r.size, 0L)));
    if (n > 0) std::memcpy(out, r.bytes.data(), n);
    return r.size;
  }
  // Counts instead of setting a flag, so that a second close of the same descriptor shows.
  void close_device(int fd) override { ++closes[fd]; }
};

// Swaps the fake in for one test.
class Joystick : public testing::Test {
 protected:
  void SetUp() override
  {
    saved = zel_joystick_devices;
    zel_joystick_devices = &fake;
  }
  // Without this the global pointer would outlive the fake it points to and reach into later
  // tests.
  void TearDown() override { zel_joystick_devices = saved; }

  void add(const std::string& path, int axes, int buttons, const std::string& name = "pad")
  {
    fake_device d;
    d.axes = axes;
    d.buttons = buttons;
    std::memcpy(d.name, name.data(), std::min<size_t>(name.size(), 80));
    fake.present[path] = d;
  }

  fake_platform fake;
  zel_joystick_platform* saved = nullptr;
};

// A module with its parameters: declared, then described, as the engine does.
struct joystick_rig {
  // Declaring prints a line for each device found, which is kept for comparison. The devices must
  // be added to the fake before a rig is made, because the module looks for them here.
  joystick_rig()
  {
    testing::internal::CaptureStdout();
    m.declare_params(in, out);
    printed = testing::internal::GetCapturedStdout();
    m.module_info(&info);
  }
  ~joystick_rig() { m.on_delete(); }

  zel_module_param_abs* output(const std::string& name)
  {
    for (uint64_t i = 0; i < out.params.size(); ++i)
      if (str(out.params.elements[i]->name) == name) return out.params.elements[i];
    return nullptr;
  }
  float value(const std::string& name)
  {
    zel_module_param_abs* p = output(name);
    // -99 marks an output that isn't there or isn't a float. Axes stay within -1 to 1 and buttons
    // are 0 or 1, so it can't pass for a real value.
    if (!p || p->type != ZEL_PARAM_FLOAT) return -99.0f;
    return static_cast<zel_module_param_float*>(p)->value_current[0];
  }
  // Changes the published value but not the state the module has stored, so a test can tell
  // whether a run published again. The name must belong to a float output.
  void mark(const std::string& name, float v) { static_cast<zel_module_param_float*>(output(name))->value_current[0] = v; }
  std::vector<std::string> names()
  {
    std::vector<std::string> r;
    for (uint64_t i = 0; i < out.params.size(); ++i) r.push_back(str(out.params.elements[i]->name));
    return r;
  }

  module_system_joystick m;
  zel_module_param_list in, out;
  zel_module_info info;
  std::string printed;
};

}  // namespace

TEST_F(Joystick, DevicesTable)
{
  struct device {
    const char* path;
    int axes, buttons;
  };
  struct row {
    const char* what;
    std::vector<device> devices;
    const char* spec;
    int output;
    std::vector<std::string> outputs;
    const char* printed;
  };
  // Joysticks are numbered in the order found, not by path, so js1 alone becomes joystick_0. The
  // specification names the axes before the buttons, but the outputs are created with the buttons
  // first. The output flag is 1 as soon as one joystick exists.
  const std::vector<row> rows = {
      {"none", {}, "no_joystick_detected:complex{}", 0, {}, ""},
      {"2 axes 3 buttons",
       {{"/dev/input/js0", 2, 3}},
       "joystick_0:complex{j_0_name:string,axes:complex{j_0_axis0:float,j_0_axis1:float},buttons:complex{j_0_"
       "button0:float,j_0_button1:float,j_0_button2:float}}",
       1,
       {"j_0_name", "j_0_button0", "j_0_button1", "j_0_button2", "j_0_axis0", "j_0_axis1"},
       "FOO num of axes: 2\n"},
      {"two devices",
       {{"/dev/input/js0", 1, 0}, {"/dev/input/js1", 0, 1}},
       "joystick_0:complex{j_0_name:string,axes:complex{j_0_axis0:float},buttons:complex{}},joystick_1:complex{j_1_"
       "name:string,axes:complex{},buttons:complex{j_1_button0:float}}",
       1,
       {"j_0_name", "j_0_axis0", "j_1_name", "j_1_button0"},
       "FOO num of axes: 1\nFOO num of axes: 0\n"},
      {"js1 alone",
       {{"/dev/input/js1", 1, 1}},
       "joystick_0:complex{j_0_name:string,axes:complex{j_0_axis0:float},buttons:complex{j_0_button0:float}}",
       1,
       {"j_0_name", "j_0_button0", "j_0_axis0"},
       "FOO num of axes: 1\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Assigning in place keeps the address that the global pointer holds, while the devices and
    // descriptors of the last row are gone.
    fake = fake_platform();
    for (const device& d : r.devices) add(d.path, d.axes, d.buttons);
    joystick_rig j;
    EXPECT_EQ(str(j.info.identifier), "system;joystick");
    EXPECT_EQ(str(j.info.description), "Joystick input");
    EXPECT_EQ(str(j.info.in_param_spec), "");
    EXPECT_EQ(str(j.info.component_class), "system");
    EXPECT_EQ(str(j.info.out_param_spec), r.spec);
    EXPECT_EQ(j.info.output, r.output);
    EXPECT_EQ(j.names(), r.outputs);
    EXPECT_EQ(j.printed, r.printed);
    EXPECT_TRUE(j.m.loading_done);
    EXPECT_EQ(j.in.params.size(), 0u);
    for (const std::string& name : r.outputs) {
      zel_module_param_abs* p = j.output(name);
      EXPECT_TRUE(p->valid && p->locally_set) << name;
      // The name output is a string and has no zero to compare.
      if (p->type == ZEL_PARAM_FLOAT) {
        EXPECT_EQ(j.value(name), 0.0f) << name;
      }
    }
  }
}

TEST_F(Joystick, EventsReachTheOutputs)
{
  add("/dev/input/js1", 2, 12);
  // The module finds the device through this same map entry, and a std::map doesn't move its
  // entries, so reads queued through d reach it.
  fake_device& d = fake.present["/dev/input/js1"];
  joystick_rig j;
  struct row {
    const char* what;
    std::vector<fake_device::read_result> reads;
    std::map<std::string, float> expected;
  };
  auto ev = [](int type, int number, int value) { return fake_device::read_result{8, event(type, number, value)}; };
  // The rows run on one module, so each starts from the values the last one left. An axis value is
  // divided by 32768: 16384 gives 0.5 and -32767 just misses -1. The bit 0x80 marks the initial
  // state, so 0x81 and 0x82 count as button and axis. With 12 buttons and 2 axes, button 12 and
  // axis 2 are the first numbers out of range.
  const std::vector<row> rows = {
      {"axis half", {ev(2, 0, 16384)}, {{"j_0_axis0", 0.5f}}},
      {"axis almost full", {ev(2, 1, -32767)}, {{"j_0_axis1", -0.999969482421875f}}},
      {"axis back to 0", {ev(2, 0, 0)}, {{"j_0_axis0", 0.0f}}},
      {"button press", {ev(1, 3, 1)}, {{"j_0_button3", 1.0f}}},
      {"button release", {ev(1, 3, 0)}, {{"j_0_button3", 0.0f}}},
      {"button past the count", {ev(1, 12, 1)}, {}},
      {"axis past the count", {ev(2, 2, 1000)}, {}},
      {"initial state", {ev(0x81, 11, 1), ev(0x82, 0, -16384)}, {{"j_0_button11", 1.0f}, {"j_0_axis0", -0.5f}}},
      {"other type", {ev(0x04, 0, 5)}, {}},
      {"short read", {{3, event(2, 0, 3000)}}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A snapshot of the float outputs, so that an event touching an output not named in its row
    // fails as well.
    std::map<std::string, float> before;
    for (const std::string& n : j.names())
      if (n != "j_0_name") before[n] = j.value(n);
    d.reads.assign(r.reads.begin(), r.reads.end());
    j.m.run();
    // Events that are ignored must still be taken from the queue.
    EXPECT_TRUE(d.reads.empty());
    for (const auto& b : before) {
      const auto e = r.expected.find(b.first);
      EXPECT_EQ(j.value(b.first), e != r.expected.end() ? e->second : b.second) << b.first;
    }
  }

  // Eleven waiting events: ten this frame, the last in the next.
  for (int v = 1; v <= 11; ++v) d.reads.push_back(ev(2, 1, v * 100));
  // A run reads ten times at most. The tenth event carries 1000, and the one with 1100 waits for
  // the next run.
  j.m.run();
  EXPECT_EQ(j.value("j_0_axis1"), 1000.0f / 32768.0f);
  EXPECT_EQ(d.reads.size(), 1u);
  j.m.run();
  EXPECT_EQ(j.value("j_0_axis1"), 1100.0f / 32768.0f);

  // A read of 0 publishes nothing; a read that finds nothing waiting publishes the stored values.
  j.mark("j_0_axis1", 7.0f);
  for (int i = 0; i < 10; ++i) d.reads.push_back({0, {}});
  // The ten reads of 0 use up this run's limit, so it doesn't get as far as an empty queue and the
  // 7 stays. The next run finds the queue empty at once and puts the stored 1100 / 32768 back.
  j.m.run();
  EXPECT_EQ(j.value("j_0_axis1"), 7.0f);
  j.m.run();
  EXPECT_EQ(j.value("j_0_axis1"), 1100.0f / 32768.0f);
}

TEST_F(Joystick, NamesUpToEightyBytes)
{
  // 79 characters leave room for a terminator in the 80 bytes, and 80 don't, so reading the second
  // name must stop at the size of the buffer.
  const std::string n79(79, 'a');
  const std::string n80(80, 'b');
  add("/dev/input/js0", 0, 0, n79);
  add("/dev/input/js3", 0, 0, n80);
  joystick_rig j;
  auto name = [&](const char* p) { return str(static_cast<zel_module_param_string*>(j.output(p))->value_current[0]); };
  EXPECT_EQ(name("j_0_name"), n79);
  EXPECT_EQ(name("j_1_name"), n80);
}

TEST_F(Joystick, DescriptorsAreClosedOnce)
{
  add("/dev/input/js0", 1, 1);
  add("/dev/input/js5", 1, 1);
  {
    // The registry's listing instance only describes itself.
    std::unique_ptr<module_system_joystick> listing(new module_system_joystick);
    zel_module_info info;
    listing->module_info(&info);
    listing->module_info(&info);  // a second description opens nothing new
    EXPECT_EQ(fake.open_fds.size(), 2u);
    joystick_rig component;
    // The rig both declares and describes its module, yet opens each of the two devices once: two
    // descriptors here and two from the listing.
    EXPECT_EQ(fake.open_fds.size(), 4u);
    component.m.run();
  }
  EXPECT_EQ(fake.closes.size(), 4u);
  // The listing gets no on_delete, so its destructor has to close its devices. The rig calls
  // on_delete before its module is destroyed, and a count of 1 shows that the two steps don't
  // close twice.
  for (const auto& c : fake.open_fds) EXPECT_EQ(fake.closes[c.first], 1) << c.first;
}

TEST_F(Joystick, DeviceAppearingLaterIsOpened)
{
  module_system_joystick m;
  zel_module_info info;
  m.module_info(&info);
  EXPECT_EQ(str(info.out_param_spec), "no_joystick_detected:complex{}");
  EXPECT_EQ(info.output, 0);
  add("/dev/input/js2", 1, 0);
  // After finding nothing, a new description searches again. Once devices are open, another
  // description keeps them instead.
  m.module_info(&info);
  EXPECT_EQ(str(info.out_param_spec), "joystick_0:complex{j_0_name:string,axes:complex{j_0_axis0:float},buttons:complex{}}");
  EXPECT_EQ(info.output, 1);
  EXPECT_EQ(m.joystick_count, 1);
}

// No joystick devices here: the Linux interface finds none.
TEST(JoystickLinux, FindsNoDeviceHere)
{
  // The Linux interface must be in place by default, and again after the tests that swapped in a
  // fake.
  ASSERT_EQ(zel_joystick_devices, &zel_joystick_linux());
  joystick_rig j;
  EXPECT_EQ(str(j.info.out_param_spec), "no_joystick_detected:complex{}");
  EXPECT_EQ(j.info.output, 0);
  EXPECT_EQ(j.out.params.size(), 0u);
  // A run without devices has nothing to read and must simply return.
  j.m.run();
}
