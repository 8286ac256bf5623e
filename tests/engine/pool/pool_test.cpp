// The sequence pool: list operations, names, edit mode and the transport, its state-script
// lines, clearing, and that no master channel row outlives the list it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pool_test_support.h"

using namespace pool_test;

namespace {

// The entries of a list's text, sorted.
std::vector<std::string> entries(zel_param_sequence_list* l)
{
  std::vector<std::string> out;
  const std::string t = str(l->get_sequence_list_dump());
  size_t start = 0;
  while (!t.empty() && start <= t.size()) {
    size_t end = t.find('&', start);
    if (end == std::string::npos) end = t.size();
    out.push_back(t.substr(start, end - start));
    start = end + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

class pool_ops : public ::testing::Test {
 protected:
  engine_fixture fx;
  zel_sequence_pool& pool = *fx.pool;
  void SetUp() override
  {
    fx.add("cam");
    fx.add("obj");
  }
};

TEST_F(pool_ops, a_new_pool_is_empty_stopped_and_not_editing)
{
  zel_sequence_pool fresh;
  EXPECT_EQ(fresh.owner_engine, nullptr);
  EXPECT_FALSE(fresh.edit_mode);
  EXPECT_EQ(fresh.selected_list, nullptr);
  EXPECT_EQ(str(fresh.selected_name), "");
  EXPECT_TRUE(fresh.lists_by_name.empty());
  EXPECT_EQ(fresh.pool_time, 0.0f);
  EXPECT_EQ(fresh.play_state, 0);
  EXPECT_EQ(fresh.loop_point_time, -1.0f);
  EXPECT_EQ(str(fresh.dump_names()), "");
  // The engine handed itself over.
  EXPECT_EQ(pool.owner_engine, static_cast<void*>(static_cast<zel_engine_abs*>(fx.engine.get())));
}

TEST_F(pool_ops, names_are_listed_in_byte_order)
{
  for (const char* n : {"b", "a", "B"}) EXPECT_EQ(pool.add(zs(n)), 1);
  EXPECT_EQ(str(pool.dump_names()), "B;a;b");
}

TEST_F(pool_ops, add_makes_an_empty_list_of_the_engine_not_run_on_edit)
{
  pool.toggle_edit();
  ASSERT_EQ(pool.add(zs("a")), 1);
  zel_param_sequence_list* a = pool.get_sequence_list_by_name(zs("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->engine, pool.owner_engine);
  EXPECT_FALSE(a->run_after_edit);  // whatever the edit mode
  EXPECT_TRUE(a->param_sequences.empty());
  EXPECT_EQ(pool.get_selected(), nullptr);  // adding never selects
}

TEST_F(pool_ops, add_of_a_present_name_changes_nothing)
{
  zel_param_sequence_list* a = fx.ramp_list("a", {{"cam", "f"}}, 4.0f);
  EXPECT_EQ(pool.add(zs("a")), 0);
  EXPECT_EQ(pool.get_sequence_list_by_name(zs("a")), a);
  EXPECT_EQ(a->param_sequences.size(), 1u);
}

TEST_F(pool_ops, names_must_stay_one_word_inside_a_folder)
{
  struct row {
    std::string name;
    bool safe;
  };
  const std::vector<row> table = {
      {"a", true},        {"a.b", true},     {".hidden", true}, {"a-b_c", true}, {"\xc3\xbc", true},
      {"", false},        {"..", false},     {"a..b", false},   {"..x", false},  {"x..", false},
      {"a/b", false},     {"/", false},      {"/abs", false},   {"a\\b", false}, {"a b", false},
      {"tab\tx", false},  {"line\nx", false}, {"cr\r", false},  {"del\x7f", false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(zel_sequence_pool::is_safe_name(zs(r.name)), r.safe);
    EXPECT_EQ(pool.add(zs(r.name)), r.safe ? 1 : 0);
  }
  // A name with a 0 byte inside.
  zel_string zero;
  for (char c : {'a', '\0', 'b'}) zero.chars[zero.chars.used] = c;
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_FALSE(zel_sequence_pool::is_safe_name(zero));
  // The empty name is never a list, so rows naming it find nothing.
  EXPECT_EQ(pool.get_sequence_list_by_name(zel_string()), nullptr);
}

TEST_F(pool_ops, select_and_del)
{
  pool.add(zs("a"));
  pool.add(zs("b"));
  zel_param_sequence_list* a = pool.get_sequence_list_by_name(zs("a"));

  EXPECT_EQ(pool.select(zs("a")), 1);
  EXPECT_EQ(pool.get_selected(), a);
  EXPECT_EQ(str(pool.selected_name), "a");

  // An absent name keeps the selection and its name.
  EXPECT_EQ(pool.select(zs("zz")), 0);
  EXPECT_EQ(pool.get_selected(), a);
  EXPECT_EQ(str(pool.selected_name), "a");
  EXPECT_EQ(pool.del(zs("zz")), 0);
  EXPECT_EQ(pool.get_selected(), a);

  // Deleting another list still clears the selection; selected_name stays.
  EXPECT_EQ(pool.del(zs("b")), 1);
  EXPECT_EQ(pool.get_selected(), nullptr);
  EXPECT_EQ(str(pool.selected_name), "a");
  EXPECT_EQ(str(pool.dump_names()), "a");
  EXPECT_EQ(pool.get_sequence_list_by_name(zs("b")), nullptr);
}

TEST_F(pool_ops, clone_is_refused_onto_a_taken_name_and_is_independent)
{
  zel_param_sequence_list* a = fx.ramp_list("a", {{"cam", "f"}, {"obj", "g"}}, 4.0f);
  pool.add(zs("b"));
  EXPECT_EQ(pool.clone(zs("a"), zs("a")), 0);
  EXPECT_EQ(pool.clone(zs("a"), zs("b")), 0);
  EXPECT_EQ(pool.clone(zs("none"), zs("c")), 0);
  EXPECT_EQ(pool.clone(zs("a"), zs("bad/name")), 0);
  EXPECT_EQ(str(pool.dump_names()), "a;b");

  a->run_after_edit = true;
  ASSERT_EQ(pool.clone(zs("a"), zs("c")), 1);
  zel_param_sequence_list* c = pool.get_sequence_list_by_name(zs("c"));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c, a);
  EXPECT_EQ(c->engine, a->engine);
  EXPECT_TRUE(c->run_after_edit);  // the source's flag
  EXPECT_EQ(c->time, 0.0f);
  // The copy takes its sequences in the source's parameter map order, so compare the entries.
  EXPECT_EQ(entries(c), entries(a));
  EXPECT_EQ(c->param_sequences.size(), 2u);
  EXPECT_EQ(pool.get_selected(), nullptr);

  // Editing one leaves the other as it was.
  const std::string before = str(c->get_sequence_list_dump());
  a->remove_param_sequence(fx.param("cam", "f"));
  EXPECT_EQ(str(c->get_sequence_list_dump()), before);
  EXPECT_EQ(pool.del(zs("a")), 1);
  EXPECT_EQ(str(c->get_sequence_list_dump()), before);
  // The parameters are still driven by the copy.
  EXPECT_TRUE(fx.param("cam", "f")->sequenced);
  EXPECT_TRUE(fx.param("obj", "g")->sequenced);
}

TEST_F(pool_ops, toggle_edit_sets_every_run_on_edit_flag)
{
  pool.add(zs("a"));
  pool.add(zs("b"));
  EXPECT_TRUE(pool.toggle_edit());
  EXPECT_TRUE(pool.get_edit_enabled());
  for (auto& e : pool.lists_by_name) EXPECT_TRUE(e.second->run_after_edit);
  pool.add(zs("c"));
  EXPECT_FALSE(pool.get_sequence_list_by_name(zs("c"))->run_after_edit);
  EXPECT_FALSE(pool.toggle_edit());
  for (auto& e : pool.lists_by_name) EXPECT_FALSE(e.second->run_after_edit);
}

// ---------------------------------------------------------------------------------------------
// Transport

class pool_transport : public pool_ops {
 protected:
  zel_param_sequence_list* a = nullptr;
  void SetUp() override
  {
    pool_ops::SetUp();
    a = fx.ramp_list("a", {{"cam", "f"}}, 10.0f);
  }
  float shown() { return fx.value("cam", "f"); }
};

TEST_F(pool_transport, wraps_at_the_loop_point_and_moves_the_list_back)
{
  pool.toggle_edit();
  pool.select(zs("a"));
  pool.set_loop_point(2.0f);
  pool.set_time(1.9f);
  EXPECT_NEAR(shown(), 1.9f, 1e-5f);
  pool.play();
  pool.run(0.3f, false);
  EXPECT_NEAR(pool.get_time(), 0.2f, 1e-5f);
  EXPECT_EQ(pool.get_time(), std::fmod(1.9f + 0.3f, 2.0f));
  EXPECT_NEAR(a->time, 0.2f, 1e-5f);
  EXPECT_NEAR(shown(), 0.2f, 1e-4f);
}

TEST_F(pool_transport, time_table)
{
  struct row {
    const char* what;
    bool edit, select, play;
    float loop, start, step, expect_time;
    bool moves;
  };
  const float big = 1000.0f;
  const std::vector<row> table = {
      {"playing, no loop", true, true, true, -1.0f, 1.0f, 0.5f, 1.5f, true},
      {"loop point 0 never wraps", true, true, true, 0.0f, 1.9f, 0.3f, 2.2f, true},
      {"negative loop point never wraps", true, true, true, -3.0f, 1.9f, 0.3f, 2.2f, true},
      {"large loop point", true, true, true, big, 1.0f, 2.0f, 3.0f, true},
      {"negative steps go back", true, true, true, -1.0f, 3.0f, -1.0f, 2.0f, true},
      {"stopped holds the time", true, true, false, -1.0f, 1.25f, 0.5f, 1.25f, true},
      {"no edit mode", false, true, true, -1.0f, 1.0f, 0.5f, 1.0f, false},
      {"no selection", true, false, true, -1.0f, 1.0f, 0.5f, 1.0f, false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    engine_fixture f;
    f.add("cam");
    zel_param_sequence_list* l = f.ramp_list("a", {{"cam", "f"}}, 10.0f);
    zel_sequence_pool& p = *f.pool;
    p.set_time(r.start);  // outside edit mode: stored, nothing moves
    EXPECT_EQ(l->time, 0.0f);
    if (r.edit) p.toggle_edit();
    if (r.select) p.select(zs("a"));
    p.set_loop_point(r.loop);
    if (r.play) p.play();
    p.run(r.step, false);
    EXPECT_NEAR(p.get_time(), r.expect_time, 1e-5f);
    EXPECT_EQ(p.get_state(), r.play ? 1 : 0);
    if (r.moves) {
      EXPECT_NEAR(l->time, r.expect_time, 1e-5f);
      EXPECT_NEAR(f.value("cam", "f"), r.expect_time, 1e-4f);
    } else {
      EXPECT_EQ(l->time, 0.0f);
      EXPECT_EQ(f.value("cam", "f"), 0.0f);
    }
  }
}

TEST_F(pool_transport, stopped_run_holds_the_list_and_rewind_takes_it_to_zero)
{
  pool.toggle_edit();
  pool.select(zs("a"));
  pool.set_time(4.0f);
  EXPECT_NEAR(shown(), 4.0f, 1e-4f);
  // Something else moves the list; the next frame brings it back to the pool's time.
  a->run_absolute(7.0f, 1.0f);
  pool.run(0.1f, false);
  EXPECT_NEAR(shown(), 4.0f, 1e-4f);
  pool.play();
  pool.rewind();
  EXPECT_EQ(pool.get_state(), 0);
  EXPECT_EQ(pool.get_time(), 0.0f);
  EXPECT_NEAR(shown(), 4.0f, 1e-4f);  // rewind itself moves nothing
  pool.run(0.1f, false);
  EXPECT_EQ(a->time, 0.0f);
  EXPECT_NEAR(shown(), 0.0f, 1e-5f);
}

TEST_F(pool_transport, set_time_outside_edit_mode_only_stores)
{
  pool.select(zs("a"));
  pool.set_time(2.5f);
  EXPECT_EQ(pool.get_time(), 2.5f);
  EXPECT_EQ(a->time, 0.0f);
  EXPECT_EQ(shown(), 0.0f);
  pool.toggle_edit();
  pool.set_time(2.5f);
  EXPECT_NEAR(shown(), 2.5f, 1e-4f);
}

TEST_F(pool_transport, times_that_are_not_finite_are_refused)
{
  pool.toggle_edit();
  pool.select(zs("a"));
  pool.set_time(1.0f);
  pool.set_loop_point(5.0f);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    pool.set_time(bad);
    pool.set_loop_point(bad);
    EXPECT_EQ(pool.get_time(), 1.0f);
    EXPECT_EQ(pool.loop_point_time, 5.0f);
    EXPECT_NEAR(shown(), 1.0f, 1e-4f);
  }
}

TEST_F(pool_transport, the_pool_has_the_last_word_in_an_engine_frame)
{
  // A channel row plays the same list; in edit mode the pool's frame step comes after it.
  fx.list->add_master_channel(zs("ch"));
  zel_master_sequence_channel* ch = fx.channel("ch");
  ASSERT_NE(ch, nullptr);
  ch->inject(zs("0.000000;10.000000;" + b64("a") + ";" + b64(str(zel_string(zel_sequence_master_channel_item::default_time_sequence_text())))));
  pool.toggle_edit();
  pool.select(zs("a"));
  pool.set_time(1.0f);
  fx.clock.advance(0.5);
  fx.engine->render();
  fx.clock.advance(0.5);
  fx.engine->render();
  EXPECT_NEAR(shown(), 1.0f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// State-script lines

TEST_F(pool_ops, state_lines_of_the_example)
{
  zel_param_sequence_list* a = fx.ramp_list("a_anim", {}, 0.0f);
  a->inject_param(fx.param("cam", "f"), fx.engine->get_component_by_name(zs("cam")), zs(ramp(3.0f)));
  a->inject_param(fx.param("obj", "g"), fx.engine->get_component_by_name(zs("obj")), zs(ramp(5.0f)));
  pool.add(zs("b_anim"));
  const std::string pos_text = str(a->dump_param(fx.param("cam", "f")));
  const std::string angle_text = str(a->dump_param(fx.param("obj", "g")));

  zel_command_queue q;
  pool.dump_to_command_list(q);
  ASSERT_EQ(q.count(), 4);
  const std::vector<std::vector<std::string>> words = {
      {"seq_pool", "add", "a_anim"},
      {"seq_pool", "pseq_inject", "a_anim", "cam", "f", pos_text},
      {"seq_pool", "pseq_inject", "a_anim", "obj", "g", angle_text},
      {"seq_pool", "add", "b_anim"},
  };
  size_t i = 0;
  for (zel_command_s* c : q.command_list) {
    std::vector<std::string> got;
    for (const zel_string& w : c->parts) got.push_back(str(w));
    EXPECT_EQ(got, words[i]);
    ++i;
  }
  EXPECT_EQ(drain(q), (lines{"seq_pool add a_anim", "seq_pool pseq_inject a_anim cam f " + pos_text,
                             "seq_pool pseq_inject a_anim obj g " + angle_text, "seq_pool add b_anim"}));
}

TEST_F(pool_ops, state_lines_of_an_empty_pool_and_a_silent_queue)
{
  zel_command_queue q;
  pool.dump_to_command_list(q);
  EXPECT_EQ(q.count(), 0);
  pool.add(zs("a"));
  q.accepting = 0;
  pool.dump_to_command_list(q);
  EXPECT_EQ(q.count(), 0);
}

TEST_F(pool_ops, state_lines_in_edit_mode_leave_edit_mode_on)
{
  fx.ramp_list("b", {{"cam", "f"}}, 2.0f);
  fx.ramp_list("a", {{"obj", "g"}}, 2.0f);
  pool.toggle_edit();
  pool.get_sequence_list_by_name(zs("a"))->run_after_edit = false;
  zel_command_queue q;
  pool.dump_to_command_list(q);
  EXPECT_TRUE(pool.edit_mode);
  for (auto& e : pool.lists_by_name) EXPECT_TRUE(e.second->run_after_edit);
  const lines got = drain(q);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "seq_pool add a");
  EXPECT_EQ(got[2], "seq_pool add b");
}

TEST_F(pool_ops, state_lines_load_back_into_a_fresh_engine)
{
  zel_param_sequence_list* a = fx.ramp_list("a_anim", {{"cam", "f"}, {"obj", "h"}}, 3.0f);
  pool.add(zs("b_anim"));
  zel_command_queue q;
  pool.dump_to_command_list(q);
  const lines state = drain(q);

  engine_fixture other;
  other.add("cam");
  other.add("obj");
  EXPECT_EQ(other.run(state), (lines{"seq_pool dump_names a_anim", "seq_pool dump_names a_anim;b_anim"}));
  EXPECT_EQ(str(other.pool->dump_names()), "a_anim;b_anim");
  EXPECT_EQ(str(other.pool->get_sequence_list_by_name(zs("a_anim"))->get_sequence_list_dump()),
            str(a->get_sequence_list_dump()));
}

// ---------------------------------------------------------------------------------------------
// Clearing and parameters going away

TEST_F(pool_ops, clear_keeps_the_transport_and_drops_every_list)
{
  fx.ramp_list("a", {{"cam", "f"}}, 2.0f);
  pool.add(zs("b"));
  pool.select(zs("a"));
  pool.toggle_edit();
  pool.play();
  pool.set_time(1.5f);
  pool.set_loop_point(3.0f);
  pool.clear();
  EXPECT_EQ(pool.get_selected(), nullptr);
  EXPECT_TRUE(pool.lists_by_name.empty());
  EXPECT_TRUE(pool.edit_mode);
  EXPECT_EQ(pool.play_state, 1);
  EXPECT_EQ(pool.pool_time, 1.5f);
  EXPECT_EQ(pool.loop_point_time, 3.0f);
  EXPECT_EQ(str(pool.selected_name), "a");
  EXPECT_FALSE(fx.param("cam", "f")->sequenced);
  pool.run(0.1f, false);  // nothing selected: nothing happens
  EXPECT_EQ(pool.pool_time, 1.5f);
}

TEST_F(pool_ops, remove_param_sequence_reaches_every_list)
{
  zel_param_sequence_list* a = fx.ramp_list("a", {{"cam", "f"}, {"cam", "g"}}, 2.0f);
  zel_param_sequence_list* b = fx.ramp_list("b", {{"cam", "f"}}, 2.0f);
  pool.remove_param_sequence(fx.param("obj", "f"));  // no list drives it: nothing changes
  EXPECT_EQ(a->param_sequences.size(), 2u);
  EXPECT_EQ(b->param_sequences.size(), 1u);
  pool.remove_param_sequence(fx.param("cam", "f"));
  EXPECT_EQ(a->param_sequences.size(), 1u);
  EXPECT_EQ(b->param_sequences.size(), 0u);
  EXPECT_FALSE(fx.param("cam", "f")->sequenced);
  EXPECT_TRUE(fx.param("cam", "g")->sequenced);
}

// ---------------------------------------------------------------------------------------------
// No row outlives its list

class pool_rows : public pool_ops {
 protected:
  zel_master_sequence_channel* ch = nullptr;
  std::string row(float slot, float active, const std::string& name)
  {
    char b[128];
    std::snprintf(b, sizeof b, "%f;%f;", slot, active);
    return std::string(b) + b64(name) + ";" +
           b64(str(zel_string(zel_sequence_master_channel_item::default_time_sequence_text())));
  }
  void SetUp() override
  {
    pool_ops::SetUp();
    fx.ramp_list("a", {{"cam", "f"}}, 4.0f);
    fx.ramp_list("b", {{"obj", "f"}}, 4.0f);
    fx.list->add_master_channel(zs("ch"));
    ch = fx.channel("ch");
    ASSERT_NE(ch, nullptr);
  }
  std::vector<std::string> names()
  {
    std::vector<std::string> out;
    for (auto& r : ch->lines) out.push_back(str(r->list_name));
    return out;
  }
};

TEST_F(pool_rows, del_drops_the_rows_that_play_the_list_first)
{
  ch->inject(zs(row(1, 1, "b") + "|" + row(2, 2, "a") + "|" + row(3, 3, "b") + "|" + row(4, 4, "a")));
  EXPECT_EQ(pool.del(zs("a")), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(ch->lines[0]->slot_length, 3.0f);  // row 1's slot went to row 0
  EXPECT_EQ(ch->lines[1]->slot_length, 3.0f);  // the last row's slot went nowhere
  for (auto& r : ch->lines) EXPECT_NE(r->pool_list, nullptr);
}

TEST_F(pool_rows, a_first_row_that_plays_the_list_stays_and_plays_nothing)
{
  ch->inject(zs(row(2, 2, "a") + "|" + row(2, 2, "a") + "|" + row(2, 2, "b")));
  zel_param_sequence_list* b = pool.get_sequence_list_by_name(zs("b"));
  EXPECT_EQ(pool.del(zs("a")), 1);
  ASSERT_EQ(ch->lines.size(), 2u);
  EXPECT_EQ(ch->lines[0]->pool_list, nullptr);
  EXPECT_EQ(str(ch->lines[0]->list_name), "");
  EXPECT_EQ(ch->lines[0]->slot_length, 4.0f);
  EXPECT_EQ(ch->lines[1]->pool_list, b);
  // Running it touches nothing that is gone (ASan would tell).
  for (int i = 0; i < 20; ++i) ch->run(0.5f);
}

TEST_F(pool_rows, clear_leaves_no_row_pointing_at_a_destroyed_list)
{
  ch->inject(zs(row(2, 2, "a") + "|" + row(2, 2, "b") + "|" + row(2, 2, "a")));
  pool.clear();
  for (auto& r : ch->lines) EXPECT_EQ(r->pool_list, nullptr);
  for (int i = 0; i < 20; ++i) ch->run(0.5f);
}

TEST_F(pool_rows, engine_clear_and_destruction_are_safe)
{
  ch->inject(zs(row(2, 2, "a") + "|" + row(2, 2, "b")));
  fx.run("clear");
  EXPECT_TRUE(pool.lists_by_name.empty());
  EXPECT_TRUE(fx.list->master_channels.empty());
  fx.add("cam");
  fx.ramp_list("a", {{"cam", "f"}}, 4.0f);
  fx.list->inject_master_channel(zs("again"), zs(row(2, 2, "a")));
  fx.engine.reset();  // destroys pool lists and channels in its own order
}

}  // namespace
