#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zel_log.h"

// The system log is replaced inside this test program: the library's calls resolve to these
// definitions, which record what would have been sent.
namespace {
struct syslog_record {
  int priority;
  std::string format;
  std::string text;
};
std::vector<syslog_record> records;
std::string open_ident;
int open_options = -1, open_facility = -1;

void record(int priority, const char* format, va_list args)
{
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  records.push_back({priority, format, buffer});
}
}  // namespace

extern "C" {
void openlog(const char* ident, int option, int facility)
{
  open_ident = ident ? ident : "";
  open_options = option;
  open_facility = facility;
}
void syslog(int priority, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}
void __syslog_chk(int priority, int, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}
}

TEST(Log, RecordsUseAConstantFormat)
{
  struct row {
    const char* message;
    int level;
    const char* expected;
  };
  const row rows[] = {
      {"", 0, "0: "},
      {"module missing", 1, "1: module missing"},
      {"negative", -12, "-12: negative"},
      {"%s%n%d %x", 3, "3: %s%n%d %x"},  // a message is never read as a format
  };
  for (const row& r : rows) {
    records.clear();
    log(zel_string(r.message), r.level);
    ASSERT_EQ(records.size(), 1u) << r.message;
    EXPECT_EQ(records[0].priority, LOG_ERR);
    EXPECT_EQ(records[0].format, "%d: %s");
    EXPECT_EQ(records[0].text, r.expected);
    EXPECT_EQ(open_ident, "zelu_engine");
    EXPECT_EQ(open_options, LOG_PID | LOG_CONS | LOG_NDELAY);
    EXPECT_EQ(open_facility, LOG_LOCAL1);
  }
}

TEST(Log, LongMessagesAreCutWithTheirLength)
{
  const std::string head(zel_log_max_message, 'x');
  struct row {
    std::string message;
    std::string expected;
  };
  const row rows[] = {
      {head, "1: " + head},                                      // at the limit: whole
      {head + "y", "1: " + head + " ... (201 bytes)"},           // one past it
      {std::string(1 << 20, ' '), "1: " + std::string(zel_log_max_message, ' ') + " ... (1048576 bytes)"},
  };
  for (const row& r : rows) {
    records.clear();
    log(zel_string(r.message.c_str()), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].format, "%d: %s");
    EXPECT_EQ(records[0].text, r.expected);
  }
}

namespace {

// Runs fn with standard output and standard error both sent, in order, into one file.
template <class F>
std::string capture_both(F fn)
{
  std::fflush(stdout);
  char name[] = "/tmp/zel-log-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fd, 1);
  dup2(fd, 2);
  fn();
  std::fflush(stdout);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::string out;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

std::vector<std::string> lines_of(const std::string& s)
{
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = s.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(s.substr(from, at - from));
  if (from < s.size()) lines.push_back(s.substr(from));
  return lines;
}

const std::string stars(82, '*');
int report_line = 0;

void raise_report_for_test(int)
{
  report_line = __LINE__ + 1;
  zel_error_report("something failed");
}

}  // namespace

TEST(ErrorBanner, ReportPrintsBannerThenBacktraceAndReturns)
{
  const std::string out = capture_both([] { raise_report_for_test(0); });
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_GE(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], stars);
  EXPECT_EQ(lines[1], std::string("ERROR in ") + __FILE__ + "#" + std::to_string(report_line) +
                          ", void {anonymous}::raise_report_for_test(int):    something failed");
  EXPECT_EQ(lines[2], "BACKTRACE ------------");
  EXPECT_EQ(lines.back(), std::string(22, '-'));
  EXPECT_EQ(out.back(), '\n');
  // The first frame, print_backtrace itself, is left out; the frames above it are shown.
  EXPECT_GE(lines.size(), 6u);
}

TEST(ErrorBannerDeathTest, ExitPrintsEverythingInOrderAndExitsWithTheId)
{
  // Standard output joins standard error in the child so that the order of the two is seen;
  // an unflushed banner would come after the backtrace.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        zel_error_exit("archive broken", 100);
      },
      ::testing::ExitedWithCode(100),
      "^\\*{82}\nERROR in [^\n]*test_log\\.cpp#[0-9]+, [^\n]*:    archive broken\n"
      "Exiting with error id 100\nBACKTRACE -{12}\n([^\n]*\n)+-{22}\n$");
  EXPECT_EXIT(zel_error_exit("out of memory", 1), ::testing::ExitedWithCode(1), "BACKTRACE");
}

TEST(ErrorBannerDeathTest, ExitRunsExitHandlers)
{
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("handler ran\n", stderr); });
        zel_error_exit("bye", 3);
      },
      ::testing::ExitedWithCode(3), "-{22}\nhandler ran\n$");
}

namespace {

std::atomic<bool> writing{false};
std::atomic<bool> interrupted{false};  // read by the helper threads only, so both runs share one path

void on_signal(int) {}

int descend(int depth);
int (*volatile descend_next)(int) = descend;  // an opaque call: every level keeps its frame

__attribute__((noinline)) int descend(int depth)
{
  if (depth == 0) {
    zel_backtrace::print_backtrace();
    return 0;
  }
  const int below = descend_next(depth - 1);
  return below + 1;
}

// Writes a deep backtrace either into a file, or into a small pipe that a slow reader drains
// while another thread keeps interrupting the writer with a signal.
__attribute__((noinline)) std::string backtrace_output(int depth)
{
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::string out;
  std::thread reader([&] {
    char buf[97];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
      out.append(buf, static_cast<size_t>(n));
      if (interrupted) usleep(20);
    }
  });
  struct sigaction sa = {}, old = {};
  sa.sa_handler = on_signal;
  sa.sa_flags = 0;  // no SA_RESTART: blocked writes return early
  sigaction(SIGUSR1, &sa, &old);
  const pthread_t writer = pthread_self();
  writing = true;
  std::thread signaller([&] {
    while (interrupted && writing) {
      pthread_kill(writer, SIGUSR1);
      usleep(50);
    }
  });
  const int saved_err = dup(2);
  dup2(fds[1], 2);
  descend_next(depth);
  dup2(saved_err, 2);
  close(saved_err);
  writing = false;
  signaller.join();
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGUSR1, &old, nullptr);
  return out;
}

}  // namespace

TEST(Backtrace, SignalsLoseNoByteAndDeepStacksAreCut)
{
  std::string outputs[2];
  for (int mode = 0; mode < 2; ++mode) {
    interrupted = mode == 1;
    outputs[mode] = backtrace_output(1100);
  }
  const std::vector<std::string> lines = lines_of(outputs[0]);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "BACKTRACE ------------");
  EXPECT_EQ(lines.back(), std::string(22, '-'));
  EXPECT_EQ(lines.size(), 1023u + 2u);  // 1024 frames at most, less print_backtrace's own
  EXPECT_GT(outputs[0].size(), 8192u);  // large enough to fill the pipe many times
  EXPECT_EQ(outputs[1], outputs[0]);
}
