/*
 * Times GL work in one of two ways, chosen once per context by the factory at the end. The
 * finishing timer empties the pipeline on both sides of a run; the query timer opens a GL query at
 * the start, queues it at the end and hands out its figure when a later collect finds it ready.
 * Queries circulate from the free list to open, to waiting and back.
 */
#include <GL/glew.h>

#include "zel_gl_work_timer.h"

#include <cstring>

void zel_gl_finish_timer::run_starts()
{
  // What was queued before (the host's clear, a picture's copy) is no run's.
  if (!finish_) return;
  finish_();
  ++finishes_;
}

bool zel_gl_finish_timer::run_ends(uint64_t)
{
  if (!finish_) return false;
  finish_();
  ++finishes_;
  return false;
}

zel_gl_query_timer::~zel_gl_query_timer()
{
  // Only while the context that made them is current: the player goes inside a host's call.
  std::vector<GLuint> all(free_.begin(), free_.end());
  for (const waiting& w : waiting_) all.push_back(w.query);
  if (open_) all.push_back(open_);
  if (!all.empty() && glDeleteQueries) glDeleteQueries(static_cast<GLsizei>(all.size()), all.data());
}

// Reuses a returned query before generating one; 0 means none could be had, and the run then goes
// untimed.
unsigned zel_gl_query_timer::take_query()
{
  if (!free_.empty()) {
    const unsigned q = free_.back();
    free_.pop_back();
    return q;
  }
  GLuint q = 0;
  glGenQueries(1, &q);
  return q;
}

void zel_gl_query_timer::run_starts()
{
  // GL allows one active GL_TIME_ELAPSED query at a time.
  if (open_) return;
  open_ = take_query();
  if (open_) glBeginQuery(GL_TIME_ELAPSED, open_);
}

bool zel_gl_query_timer::run_ends(uint64_t run)
{
  if (!open_) return false;
  glEndQuery(GL_TIME_ELAPSED);
  waiting_.push_back({open_, run});
  open_ = 0;
  return true;
}

void zel_gl_query_timer::collect(const std::function<void(uint64_t, double)>& done)
{
  // Compacts in place, keeping order: if only the second of three is ready, the others move to
  // slots 0 and 1 and the list shrinks to two.
  size_t kept = 0;
  for (size_t i = 0; i < waiting_.size(); ++i) {
    const waiting w = waiting_[i];
    GLint available = 0;
    glGetQueryObjectiv(w.query, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) {
      waiting_[kept++] = w;
      continue;
    }
    GLuint64 ns = 0;
    glGetQueryObjectui64v(w.query, GL_QUERY_RESULT, &ns);
    free_.push_back(w.query);
    // Dropped runs are reported too, under the number UINT64_MAX.
    done(w.run, static_cast<double>(ns) * 1e-9);
  }
  waiting_.resize(kept);
}

void zel_gl_query_timer::drop(uint64_t run)
{
  for (size_t i = 0; i < waiting_.size(); ++i) {
    if (waiting_[i].run != run) continue;
    // Its result is read and thrown away once it comes; the query is free again then.
    waiting_[i].run = UINT64_MAX;
  }
}

bool zel_gl_software_renderer()
{
  const GLubyte* name = glGetString(GL_RENDERER);
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  return std::strstr(text, "llvmpipe") || std::strstr(text, "softpipe") || std::strstr(text, "swrast");
}

const char* zel_gl_renderer_thread_prefix() { return zel_gl_software_renderer() ? "llvmpipe-" : ""; }

std::unique_ptr<zel_gl_work_timer> zel_gl_work_timer_for_context()
{
  // GLEW leaves entry points null when they were not loaded, so each one is checked besides the
  // version.
  const bool queries = (GLEW_VERSION_3_3 || GLEW_ARB_timer_query) && glGenQueries && glBeginQuery &&
                       glEndQuery && glGetQueryObjectiv && glGetQueryObjectui64v;
  if (zel_gl_software_renderer() || !queries)
    return std::make_unique<zel_gl_finish_timer>([] { glFinish(); });
  return std::make_unique<zel_gl_query_timer>();
}
