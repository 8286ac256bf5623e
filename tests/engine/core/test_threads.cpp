// Several threads feed an engine's input queue while the render thread runs the command loop
// and renders: every record is executed once, none is lost or doubled.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"

using namespace core_test;

TEST(threads, producers_and_the_command_loop_conserve_the_records)
{
  test_registry registry;
  zel_engine engine(&registry);  // the real clock
  engine.set_no_send_client_time(true);
  ASSERT_TRUE(engine.start());
  zel_command_queue in, out;

  const int producers = 4, per_thread = 5000;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < producers; ++t) {
    // The lambda holds the queue and the counter by reference, so both must outlive the threads;
    // only t is copied, because the loop changes it.
    threads.emplace_back([&in, &done, t]() {
      for (int i = 0; i < per_thread; ++i) {
        // No two updates share a name (thread 2's record 15 is t2_15), so a lost update shows as a
        // missing note at the end.
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        zel_command_s* c = in.add_raw(zs("note_update " + name + " 0,0,0 0,0,0 x 1"), true);
        EXPECT_NE(c, nullptr);
        if (i % 10 == 0) in.add_raw(zs("fps"), true);
      }
      done.fetch_add(1);
    });
  }

  size_t replies = 0;
  for (;;) {
    // Read before the queue is processed: once it is true, no producer can add again, so an empty
    // queue after the pass is final.
    const bool finished = done.load() == producers;
    engine.process_message_queue(&in, &out, false, false, 0.01f);
    engine.render();
    for (zel_command_s* c : out.command_list)
      if (c->word_is(0, "fps_d")) ++replies;
    // Emptied on each pass, or the replies already counted would be counted again on the next one.
    out.clear();
    if (finished && in.count() == 0 && engine.get_commands_internal_count()) break;
  }
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(engine.notes.size(), static_cast<size_t>(producers * per_thread));
  // i % 10 picks 0, 10, ... 4990, which is 500 requests per thread and 2000 in all.
  EXPECT_EQ(replies, static_cast<size_t>(producers * per_thread / 10));
}

TEST(threads, a_queue_shared_by_adders_and_a_taker)
{
  zel_command_queue q;
  const int producers = 4, per_thread = 20000;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < producers; ++t) {
    threads.emplace_back([&q, &done, t]() {
      for (int i = 0; i < per_thread; ++i) {
        zel_command_s* c = new zel_command_s;
        // type carries the producer's number and age its sequence number, so the taker can check
        // order per producer.
        c->type = t;
        c->age = i;
        q.add(c);
      }
      done.fetch_add(1);
    });
  }
  std::vector<int> next(producers, 0);
  int taken = 0;
  bool in_order = true;
  while (taken < producers * per_thread) {
    zel_command_s* c = q.pop();
    // An empty queue is normal while producers are still behind, so the taker gives up its time
    // slice and tries again.
    if (!c) {
      std::this_thread::yield();
      continue;
    }
    // Each producer's records come out in the order it added them.
    if (c->age != next[c->type]) in_order = false;
    // Set from the record itself, so one gap does not make all later records look wrong; in_order
    // still stays false.
    next[c->type] = c->age + 1;
    ++taken;
    delete c;
  }
  for (std::thread& th : threads) th.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(q.pop(), nullptr);
}
