// The state's budget as its shares use it: a refused hold is remembered and can tell when the
// state has room for it again, memory held only while work runs is counted by what holds it and
// named in refusals, and what work held passes to its module without ever being free between.
#include <gtest/gtest.h>

#include <string>

#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"

namespace {

std::string text(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

const uint64_t limit = zel_limits::state_memory_bytes.value;

TEST(state_budget, a_refused_hold_is_due_again_once_the_state_has_room_for_it)
{
  struct step {
    const char* what;
    uint64_t others_hold;  // what the rest of the state holds before the share asks
    uint64_t then_given;   // what the rest gives back after the refusal
    bool due;              // retry_due afterwards
  };
  const step steps[] = {
      {"given back less than it needs", limit - 100, 50, false},
      {"given back exactly what it needs", limit - 100, 900, true},
      {"given back more", limit - 100, limit - 100, true},
      {"nothing given back", limit - 100, 0, false},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    zel_state_budget budget;
    ASSERT_TRUE(budget.take(s.others_hold));
    zel_budget_share share;
    EXPECT_EQ(share.refused(), 0u);
    EXPECT_FALSE(share.retry_due()) << "nothing refused yet";
    EXPECT_FALSE(share.hold(&budget, 1000));
    EXPECT_EQ(share.refused(), 1000u);
    EXPECT_EQ(share.held(), 0u);
    EXPECT_FALSE(share.retry_due());
    budget.give(s.then_given);
    EXPECT_EQ(share.retry_due(), s.due);
    EXPECT_EQ(share.hold(&budget, 1000), s.due);
    // A granted hold forgets the refusal.
    if (s.due) {
      EXPECT_EQ(share.refused(), 0u);
      EXPECT_FALSE(share.retry_due());
    }
  }
}

TEST(state_budget, a_refusal_outlives_the_release_of_what_the_share_held)
{
  zel_state_budget budget;
  zel_budget_share share;
  ASSERT_TRUE(share.hold(&budget, 100));
  ASSERT_TRUE(budget.take(limit - 200));
  EXPECT_FALSE(share.hold(&budget, 300));
  share.release();
  EXPECT_EQ(budget.bytes_used(), limit - 200);
  EXPECT_FALSE(share.retry_due()) << "300 do not fit in the 200 left";
  budget.give(100);
  EXPECT_TRUE(share.retry_due());
}

TEST(state_budget, memory_held_for_a_while_is_counted_and_named_in_refusals)
{
  zel_state_budget budget;
  zel_budget_share decoding(zel_state_budget::pictures_decoding);
  zel_budget_share kept;
  ASSERT_TRUE(kept.hold(&budget, 1000));
  ASSERT_TRUE(decoding.hold(&budget, limit - 1000));
  EXPECT_EQ(budget.held_for_a_while(zel_state_budget::pictures_decoding), limit - 1000);

  zel_budget_share mesh;
  EXPECT_FALSE(mesh.hold(&budget, 500));
  EXPECT_EQ(text(mesh.refusal("The state's memory with this mesh", 500)),
            "module||ERROR!! The state's memory with this mesh asks for " + std::to_string(limit + 500) +
                ", beyond the limit state_memory_bytes (536870912) (" + std::to_string(limit - 1000) +
                " bytes of it held by pictures decoding)");

  // Work that ends passes what it keeps to its module: the state's use does not move.
  decoding.hand_over(kept, 400);
  EXPECT_EQ(budget.bytes_used(), limit);
  EXPECT_EQ(kept.held(), 1400u);
  EXPECT_EQ(decoding.held(), limit - 1400);
  EXPECT_EQ(budget.held_for_a_while(zel_state_budget::pictures_decoding), limit - 1400);
  decoding.hold(&budget, 100);
  EXPECT_EQ(budget.held_for_a_while(zel_state_budget::pictures_decoding), 100u);
  decoding.release();
  EXPECT_EQ(budget.held_for_a_while(zel_state_budget::pictures_decoding), 0u);
  EXPECT_EQ(budget.bytes_used(), 1400u);
  EXPECT_TRUE(mesh.retry_due());
  // No work holding memory any more: a refusal names none.
  EXPECT_EQ(text(kept.refusal("The state's memory with this picture", limit)),
            "module||ERROR!! The state's memory with this picture asks for 536870912, beyond the limit "
            "state_memory_bytes (536870912)");
  kept.release();
  EXPECT_EQ(budget.bytes_used(), 0u);
}

// Two states, each well within its own memory, draw on one ceiling: what the second asks beyond
// what the two hold together is refused, named by the ceiling's limit, and is due again once
// the first gives back.
TEST(state_budget, states_within_their_own_memory_are_refused_together_past_the_ceiling)
{
  zel_memory_ceiling ceiling(zel_limits::all_states_memory_bytes);
  const uint64_t lower = 3 * (limit / 4);
  ceiling.set_limit(lower);
  zel_state_budget shown, preloaded;
  shown.set_ceiling(&ceiling);
  preloaded.set_ceiling(&ceiling);
  zel_budget_share pictures, mesh;
  ASSERT_TRUE(pictures.hold(&shown, limit / 2));
  EXPECT_FALSE(mesh.hold(&preloaded, limit / 2));
  EXPECT_EQ(preloaded.bytes_used(), 0u);
  EXPECT_EQ(ceiling.used(), limit / 2);
  EXPECT_EQ(text(mesh.refusal("The state's memory with this mesh", limit / 2)),
            "module||ERROR!! The state's memory with this mesh asks for " + std::to_string(limit) +
                ", beyond the limit all_states_memory_bytes (" + std::to_string(lower) + ")");
  // Within the ceiling but past the state's own limit: the state's limit is named.
  EXPECT_FALSE(pictures.hold(&shown, limit + 1));
  EXPECT_EQ(text(pictures.refusal("The state's memory with this picture", limit + 1)),
            "module||ERROR!! The state's memory with this picture asks for " + std::to_string(limit + 1) +
                ", beyond the limit state_memory_bytes (536870912)");
  EXPECT_FALSE(mesh.retry_due());
  ASSERT_TRUE(pictures.hold(&shown, limit / 4));
  EXPECT_TRUE(mesh.retry_due());
  EXPECT_TRUE(mesh.hold(&preloaded, limit / 2));
  EXPECT_EQ(ceiling.used(), lower);
  pictures.release();
  mesh.release();
  EXPECT_EQ(ceiling.used(), 0u);
}

TEST(state_budget, without_a_budget_nothing_is_held_or_refused)
{
  zel_budget_share share(zel_state_budget::pictures_decoding);
  EXPECT_TRUE(share.hold(nullptr, limit * 2));
  EXPECT_EQ(share.held(), 0u);
  EXPECT_EQ(share.refused(), 0u);
  EXPECT_FALSE(share.retry_due());
  zel_budget_share keeper;
  share.hand_over(keeper, 100);
  EXPECT_EQ(keeper.held(), 0u);
}

}  // namespace
