// Sampled sequence tables: where a position reads, and when the table is sampled again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sequence/zel_sequence_table.h"

TEST(zel_sequence_table, positions_round_halves_away_from_zero_within_the_table)
{
  const struct {
    float position;
    uint64_t index;
  } cases[] = {
      {0.0f, 0},     {0.5f / 8192.0f, 1}, {0.49f / 8192.0f, 0}, {1.5f / 8192.0f, 2}, {0.5f, 4096},
      {1.0f, 8191},  {8190.5f / 8192.0f, 8191}, {2.0f, 8191}, {-0.25f, 0}, {NAN, 0}, {INFINITY, 8191},
      {-INFINITY, 0}};
  for (const auto& c : cases) EXPECT_EQ(zel_sequence_table_index(c.position), c.index) << c.position;
}

TEST(zel_sequence_table, sampled_on_the_first_refresh_and_after_each_update)
{
  auto table = std::make_unique<zel_sampled_sequence>();
  zel_module_param_sequence param;
  zel_sequence linear;
  linear.set_string("1;1;MC4wMDAwMDA=|1;1;MS4wMDAwMDA=");  // 0 at time 0 up to 1 at time 1
  param.set(linear, 0);
  param.updates = 0;
  table->refresh(&param);
  EXPECT_TRUE(table->filled);
  EXPECT_NEAR(table->table[0], 1.0f / 8192.0f, 1e-7);  // entry k: time (k + 1) / 8192
  EXPECT_NEAR(table->at(0.5f), 4097.0f / 8192.0f, 1e-6);
  EXPECT_NEAR(table->table[8191], 1.0f, 1e-6);

  // No update: the table stays, even when the parameter's sequence changed under it.
  param.value_current[0].set_string("1;0;Mi4wMDAwMDA=|1;0;Mi4wMDAwMDA=");
  table->refresh(&param);
  EXPECT_NEAR(table->at(0.5f), 4097.0f / 8192.0f, 1e-6);
  param.updates = 3;
  table->refresh(&param);
  EXPECT_EQ(param.updates, 0u);
  EXPECT_EQ(table->at(0.5f), 2.0f);

  // Without a value the private copy is sampled again.
  zel_module_param_sequence unset;
  unset.updates = 1;
  table->refresh(&unset);
  EXPECT_EQ(table->at(0.9f), 2.0f);
}
