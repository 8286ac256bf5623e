#ifndef ZEL_TEST_SOUND_PULSE_SERVER_H
#define ZEL_TEST_SOUND_PULSE_SERVER_H

// A private PulseAudio server for capture tests: its own runtime folder under HOME, a unix
// socket without authentication, a null sink whose monitor is the default source. Started and
// stopped by process id, never by name; every wait is bounded.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zel_test {

inline std::string home_dir()
{
  const char* h = std::getenv("HOME");
  return h != nullptr ? h : "/tmp";
}

// Starts a program with its output appended to a log file; returns its pid or -1. The child
// is ended with SIGTERM when this process goes away, even when a test dies without cleaning up.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& log)
{
  std::vector<char*> argv;
  for (const std::string& a : args)
  {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0)
  {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
    {
      _exit(127);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0)
    {
      _exit(127);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid > 0 ? pid : -1;
}

// Sends SIGTERM, waits up to two seconds, then SIGKILL; reaps the process.
inline void stop_process(pid_t& pid)
{
  if (pid <= 0)
  {
    return;
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i)
  {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
    {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Runs a command to its end (bounded by `timeout`); true when it exits with 0.
inline bool run_bounded(const std::vector<std::string>& args, const std::string& log, int timeout_ms = 5000)
{
  pid_t pid = spawn(args, log);
  if (pid <= 0)
  {
    return false;
  }
  int status = 0;
  for (int waited = 0; waited < timeout_ms; waited += 10)
  {
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop_process(pid);
  return false;
}

// Points this process's PulseAudio clients at a socket and forbids them to start a server.
inline void use_pulse_socket(const std::string& socket)
{
  const std::string conf = home_dir() + "/pulse-client.conf";
  std::ofstream(conf) << "autospawn = no\n";
  setenv("PULSE_CLIENTCONFIG", conf.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
}

class pulse_server
{
public:
  static constexpr const char* sink = "zelu_null";

  pulse_server()
      : _dir(home_dir() + "/pulse"), _socket(_dir + "/native"), _log(home_dir() + "/pulse.log")
  {
    mkdir(_dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", _dir.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", _dir.c_str(), 1);
    use_pulse_socket(_socket);
  }

  ~pulse_server()
  {
    stop_tone();
    stop();
  }

  pulse_server(const pulse_server&) = delete;
  pulse_server& operator=(const pulse_server&) = delete;

  // Starts the server and waits (at most ten seconds) until it answers; a server that fails to
  // come up (a loaded machine) is tried once more. False on failure.
  bool start()
  {
    if (start_once()) return true;
    stop();
    std::ofstream(_log, std::ios::app) << "\n(the server did not come up; trying once more)\n";
    return start_once();
  }

  bool start_once()
  {
    _pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                  "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no",
                  "--log-target=stderr", "-L", "module-native-protocol-unix socket=" + _socket + " auth-anonymous=1",
                  "-L", std::string("module-null-sink sink_name=") + sink + " rate=44100 channels=2 format=s16le"},
                 _log);
    if (_pid <= 0)
    {
      return false;
    }
    for (int i = 0; i < 200; ++i)
    {
      struct stat st;
      if (stat(_socket.c_str(), &st) == 0 && run_bounded({"pactl", "info"}, _log))
      {
        return run_bounded({"pactl", "set-default-sink", sink}, _log) &&
               run_bounded({"pactl", "set-default-source", std::string(sink) + ".monitor"}, _log);
      }
      if (waitpid(_pid, nullptr, WNOHANG) == _pid)
      {
        _pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void stop() { stop_process(_pid); }
  bool running() const { return _pid > 0; }

  // Plays a sine of the given frequency and amplitude on both channels into the null sink, for
  // `seconds` seconds (the player is stopped earlier by stop_tone).
  bool play_tone(double hz, double amplitude, double seconds)
  {
    _tone = {hz, amplitude, seconds};
    stop_tone();
    const std::string file = home_dir() + "/tone.raw";
    const long frames = static_cast<long>(seconds * 44100.0);
    std::vector<std::int16_t> samples(2 * frames);
    for (long i = 0; i < frames; ++i)
    {
      const double v = amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0);
      samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    _tone_pid = spawn({"pacat", "--playback", std::string("--device=") + sink, "--format=s16le", "--rate=44100",
                       "--channels=2", "--raw", "--volume=65536", file},
                      _log);
    return _tone_pid > 0;
  }

  void stop_tone() { stop_process(_tone_pid); }

  // Starts the last tone again when its player has ended (a slow test can outlast it).
  bool keep_tone()
  {
    if (_tone_pid <= 0 || _tone.seconds <= 0.0) return true;
    if (waitpid(_tone_pid, nullptr, WNOHANG) != _tone_pid) return true;
    _tone_pid = -1;
    return play_tone(_tone.hz, _tone.amplitude, _tone.seconds);
  }

  std::string log() const
  {
    std::ifstream in(_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  std::string _dir;
  std::string _socket;
  std::string _log;
  pid_t _pid = -1;
  pid_t _tone_pid = -1;
  struct
  {
    double hz = 0.0, amplitude = 0.0, seconds = 0.0;
  } _tone;
};

}  // namespace zel_test

#endif
