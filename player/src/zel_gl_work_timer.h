// How the GL work of one engine run is timed, so that each run is charged with the pixels it made
// and with nothing another run left queued. On a software renderer the work is finished before the
// run starts and as it ends: its rasterising happens then anyway, on the process's own threads, and
// the run's wall time holds it. On a GPU a timer query brackets the run and is read back in a later
// frame, without waiting: a pipeline never stalls for the measure.
#ifndef ZEL_PLAYER_ZEL_GL_WORK_TIMER_H
#define ZEL_PLAYER_ZEL_GL_WORK_TIMER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class zel_gl_work_timer {
 public:
  virtual ~zel_gl_work_timer() = default;

  // Around one run; at most one run is open at a time. `run` names it for collect(). run_ends is
  // true when the run's GL work comes later, through collect; false when the run's own time holds it.
  virtual void run_starts() = 0;
  virtual bool run_ends(uint64_t run) = 0;
  // GL work known only later: calls back (run, seconds) for each run whose figure came in since,
  // in the order the runs ended. Never waits.
  virtual void collect(const std::function<void(uint64_t run, double seconds)>& done) { (void)done; }
  // A run whose figure is no longer wanted (its engine went).
  virtual void drop(uint64_t run) { (void)run; }
  // Times the work was waited for (for measurements).
  virtual uint64_t finishes() const { return 0; }
};

// Finishes the GL work issued so far (glFinish, or a test's stand-in) before and after each run.
class zel_gl_finish_timer : public zel_gl_work_timer {
 public:
  explicit zel_gl_finish_timer(std::function<void()> finish) : finish_(std::move(finish)) {}
  void run_starts() override;
  bool run_ends(uint64_t run) override;
  uint64_t finishes() const override { return finishes_; }

 private:
  std::function<void()> finish_;
  uint64_t finishes_ = 0;
};

// GL_TIME_ELAPSED queries around each run, on the current context. Render thread only.
class zel_gl_query_timer : public zel_gl_work_timer {
 public:
  zel_gl_query_timer() = default;
  ~zel_gl_query_timer() override;
  zel_gl_query_timer(const zel_gl_query_timer&) = delete;
  zel_gl_query_timer& operator=(const zel_gl_query_timer&) = delete;

  void run_starts() override;
  bool run_ends(uint64_t run) override;
  void collect(const std::function<void(uint64_t run, double seconds)>& done) override;
  void drop(uint64_t run) override;

 private:
  struct waiting {
    unsigned query;
    uint64_t run;
  };
  unsigned take_query();
  std::vector<unsigned> free_;
  std::vector<waiting> waiting_;  // oldest first
  unsigned open_ = 0;             // the query of the run open now; 0: none
};

// The timer for the current context: finishing on a software renderer (Mesa's llvmpipe, softpipe,
// swrast) or where timer queries are missing, queries elsewhere.
std::unique_ptr<zel_gl_work_timer> zel_gl_work_timer_for_context();

// Whether the current context draws on the CPU, on threads of the process.
bool zel_gl_software_renderer();
// With a software renderer the pixels are drawn by the renderer's threads, which llvmpipe names
// so: the name that starts theirs ("llvmpipe-"), for their held-up time; empty on a GPU.
const char* zel_gl_renderer_thread_prefix();

#endif
