// Memory: a counting allocator in place of operator new and delete shows that records are
// freed by whoever holds them and that a long run with time reports on does not grow.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine_test_support.h"

// The replacement operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Counts live blocks, not bytes. Other code in the process holds blocks too, so a test compares
// two readings and never expects zero. Relaxed order is enough because the number guards no other
// data.
std::atomic<long> live_allocations{0};

void* counted_alloc(std::size_t size, std::size_t alignment)
{
  // malloc(0) may return null, which the callers below would take for a failed allocation.
  if (size == 0) size = 1;
  void* p = nullptr;
  // Only over-aligned requests need posix_memalign. Its blocks are also released with free, so one
  // counted_free serves both branches.
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    // After a failure the pointer's value is not to be relied on, so it is reset and the block is
    // not counted.
    p = nullptr;
  }
  if (p) live_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void counted_free(void* p)
{
  // Deleting null is legal and was never counted, so it must not lower the counter.
  if (!p) return;
  live_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size)
{
  void* p = counted_alloc(size, alignof(std::max_align_t));
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size)
{
  void* p = counted_alloc(size, alignof(std::max_align_t));
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, std::align_val_t a)
{
  void* p = counted_alloc(size, static_cast<std::size_t>(a));
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t a)
{
  void* p = counted_alloc(size, static_cast<std::size_t>(a));
  if (!p) throw std::bad_alloc();
  return p;
}
// The nothrow forms hand null back to the caller where the forms above throw bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, alignof(std::max_align_t)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

using namespace core_test;

TEST(memory, queues_free_the_records_they_hold_and_takers_free_theirs)
{
  // Parsing once before the first reading keeps those constants out of the difference; otherwise
  // the equality checks below would count them as leaked.
  delete zel_command_parse<zel_command_s>(zs("warm up"), false);  // lazily made constants
  const long before = live_allocations.load();
  {
    zel_command_queue q;
    for (int i = 0; i < 100; ++i) q.add_raw(zs("param_set c p " + std::to_string(i)), true);
    EXPECT_GT(live_allocations.load(), before + 100);
    // pop hands the record over, so this delete accounts for one of the 100 and clear for the
    // other 99. The next check runs while q is alive, so an emptied queue may not keep extra
    // blocks either.
    delete q.pop();
    q.clear();
    EXPECT_EQ(live_allocations.load(), before);
    // These ten are left in the queue on purpose, for its destructor to free at the end of the
    // block.
    for (int i = 0; i < 10; ++i) q.add_raw(zs("x y z"), true);
  }
  EXPECT_EQ(live_allocations.load(), before);
}

TEST(memory, a_long_run_with_time_reports_stays_flat)
{
  engine_fixture f;
  // Each module halves its input, and c1 feeds c2, which feeds screen0, so every rendered frame
  // has a graph to work through.
  f.registry.add_float_module("test;float", {"a"}, {"x"}, [](test_module* m) {
    m->on_run = [](test_module* self) { set_current_float(self->outs[0], current_float(self->ins[0]) * 0.5f); };
  });
  f.start();
  add_component(f.engine, "test;float", "c1");
  add_component(f.engine, "test;float", "c2");
  connect(f.engine, "c2", "a", "c1", "x");
  connect(f.engine, "screen0", "f0", "c2", "x");
  f.run({"play"});

  const int frames = 100000;
  long baseline = 0, highest = 0;
  size_t reports = 0;
  for (int i = 0; i < frames; ++i) {
    f.in.add_raw(zs("param_set c1 a 0.5"), true);
    f.in.add_raw(zs("note_update n 0,0,0 0,0,0 t 1"), true);
    f.in.add_raw(zs("fps"), true);
    // The rarer commands run 100 times in all, at frames 0, 1000, 2000 and so on.
    if (i % 1000 == 0) {
      f.in.add_raw(zs("get_state"), true);
      f.in.add_raw(zs("note_create x 0,0,0 0,0,0 t 1"), true);
      f.in.add_raw(zs("note_delete n"), true);
    }
    f.engine.process_message_queue(&f.in, &f.out, false, false, 0.01f);
    f.clock.advance(0.02);
    f.engine.render();
    // Counting has to come before the clear, which empties the list being walked.
    for (zel_command_s* c : f.out.command_list)
      if (c->word_is(0, "time_upd")) ++reports;
    f.out.clear();  // the player empties its output queue after every run
    // The note x is created again every 1000 frames and no command deletes it, so the list is
    // emptied here to keep the test's own input from adding up.
    if (i % 1000 == 0) f.engine.notes.erase(f.engine.notes.begin(), f.engine.notes.end());
    // Frame 1000 is used and not frame 0, so that one-time allocations have settled. Later samples
    // are taken at the same point of the 1000-frame cycle, after the same commands, which makes
    // them comparable.
    if (i == 1000) baseline = live_allocations.load();
    if (i > 1000 && i % 1000 == 0) highest = std::max(highest, live_allocations.load());
  }
  EXPECT_EQ(reports, static_cast<size_t>(frames));  // 0.02 s of state time per frame: every run reports
  EXPECT_GT(baseline, 0);
  // There is no tolerance: a single block more than the baseline in any sample from frame 2000 to
  // 99000 fails.
  EXPECT_LE(highest, baseline);
  EXPECT_TRUE(zel_command_garbage_list.empty());
}
