// The parameter sequence list: run and run_absolute, totals, add, inject, remove and copy,
// master channels through their interface, the two dump texts and the reply and state lines;
// and the sequenced lookup: no list keeps a sequence on a destroyed parameter, however the
// lists added and removed theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pseq_test_support.h"
#include "sequence/zel_master_sequence_channel_abs.h"
#include "sequence/zel_param_sequence_list.h"

using namespace pseq_test;

namespace {

// A master channel that records what the list asks of it.
std::vector<std::string>* channel_log = nullptr;
// Null turns the watching off. The pointer is only borrowed, so SetUp and TearDown both clear it
// to keep it from reaching into another test.
zel_engine_param* channel_watch = nullptr;  // a float whose shown value each run records

// Stands in for a real channel: calls are written to channel_log in the order they arrive, so a
// test can compare the whole conversation with the list as one vector of strings.
class recording_channel : public zel_master_sequence_channel_abs {
 public:
  zel_string text;
  void note(const std::string& s)
  {
    // The log may be null. Lists held by the fixture are destroyed after TearDown has cleared the
    // pointer, and their channels still report their destruction here.
    if (channel_log) channel_log->push_back(s);
  }
  void run(float step) override
  {
    std::string s = "run " + std::to_string(step);
    // The value is read while the channel runs, which shows whether the sequences were moved
    // before or after the channels in that step.
    if (channel_watch) s += " watch " + std::to_string(float_of(channel_watch)->value_suggestion[0]);
    note(s);
  }
  void update_line(zel_command_queue*, zel_command_s* c, zel_string p) override
  {
    // The brackets make an empty prefix visible and show a trailing space in a prefix such as "p
    // ".
    note("update " + str(c->raw_line) + " [" + str(p) + "]");
  }
  void insert_line(zel_command_queue*, zel_command_s* c, zel_string p) override
  {
    note("insert " + str(c->raw_line) + " [" + str(p) + "]");
  }
  void remove_line(zel_command_queue*, zel_command_s* c, zel_string p) override
  {
    note("remove " + str(c->raw_line) + " [" + str(p) + "]");
  }
  void time_sequence(zel_command_queue*, zel_command_s* c, zel_string p) override
  {
    note("time_sequence " + str(c->raw_line) + " [" + str(p) + "]");
  }
  // Reading the text leaves no log entry, so tests can dump a channel without changing the
  // sequence of calls they expect.
  zel_string dump() override { return text; }
  void inject(zel_string t) override
  {
    note("inject " + str(t));
    text = t;
  }
  void remove_all_lines_referring_to_sequence_list(zel_param_sequence_list* l) override
  {
    note(std::string("drop rows of ") + (l ? "list" : "null"));
  }
  // Lets a test see that removing a channel from the list also deletes the object.
  ~recording_channel() override { note("destroyed"); }
};

// The factory the list calls when it needs a channel. The list owns what it returns and deletes it
// on removal.
zel_master_sequence_channel_abs* make_recording_channel() { return new recording_channel; }

// A sequence pool stand-in with one list, routed as the engine routes a pool.
class one_list_pool : public zel_engine_sequence_pool_abs {
 public:
  zel_param_sequence_list list;
  // Adding a sequence to the pool's list does not execute it, so only run() moves it.
  one_list_pool() { list.run_after_edit = false; }
  void set_engine(void* e) override { list.engine = e; }
  void run(float dtime, bool) override { list.run(dtime, 1.0f); }
  // Passes the removal on to the pool's list, so that a sequence held there can be dropped when
  // its parameter goes away.
  void remove_param_sequence(zel_engine_param* p) override { list.remove_param_sequence(p); }
};

// Fixture for the list tests. It installs the recording factory for the time of one test and keeps
// the lists made by make() alive until the fixture is destroyed.
class pseq_list : public ::testing::Test {
 protected:
  engine_fixture fx;
  std::vector<std::string> log;
  zel_master_sequence_channel_factory previous = nullptr;
  zel_comp* comp = nullptr;
  zel_engine_param* f = nullptr;
  zel_engine_param* g = nullptr;

  void SetUp() override
  {
    channel_log = &log;
    channel_watch = nullptr;
    // The factory is global, so the earlier one is kept for TearDown to put back. It has to be
    // replaced before a test adds its first channel.
    previous = zel_master_sequence_channel_set_factory(make_recording_channel);
    comp = fx.add("comp_a");
    f = in_param(comp, "f");
    g = in_param(comp, "g");
  }
  void TearDown() override
  {
    zel_master_sequence_channel_set_factory(previous);
    channel_log = nullptr;
    channel_watch = nullptr;
  }
  // A list of its own (not the engine's), with or without the engine.
  zel_param_sequence_list* make(bool with_engine)
  {
    // The fixture owns the list and the caller gets a plain pointer, valid for the whole test.
    // Without an engine there is no engine time, so adding a sequence does not execute it.
    own.emplace_back(new zel_param_sequence_list(with_engine ? fx.engine.get() : nullptr));
    return own.back().get();
  }
  // Replaces a sequence's rows with the given delays by writing to the items directly, without
  // going through the edit commands.
  static void rows(zel_param_sequence* s, std::vector<float> delays)
  {
    s->items.clear();
    for (float d : delays) {
      zel_param_sequence_item r;
      r.delay = d;
      r.value = zel_string("1");
      s->items.push_back(r);
    }
    // Direct writes bypass the bookkeeping of the row edits, so the playback state and the cached
    // total are reset by hand. Otherwise they would still describe the old rows.
    s->reset_playback();
    s->total_time = 0;
  }
  // Declared after fx and so destroyed before it: the lists go while the engine and the parameters
  // they point to still exist.
  std::vector<std::unique_ptr<zel_param_sequence_list>> own;
};

}  // namespace

TEST_F(pseq_list, new_list_defaults)
{
  zel_param_sequence_list l(fx.engine.get());
  EXPECT_EQ(l.engine, fx.engine.get());
  EXPECT_EQ(l.time, 0.0f);
  EXPECT_EQ(l.total_time, 0.0f);
  EXPECT_TRUE(l.run_after_edit);
  EXPECT_EQ(l.calculate_total_time(false), 0.0f);
  EXPECT_TRUE(l.param_sequences.empty());
  EXPECT_TRUE(l.master_channels.empty());
}

TEST_F(pseq_list, run_moves_sequences_then_channels)
{
  zel_param_sequence_list* l = make(false);
  set_float(f, 0.0f);
  l->add_param_sequence(f, comp);
  l->add_param_sequence(g, comp);
  ASSERT_EQ(l->param_sequences.size(), 2u);
  EXPECT_EQ(l->param_sequences[0]->param, f);
  EXPECT_EQ(l->param_sequences[1]->param, g);
  l->param_sequences[0]->items[1].value = zel_string("6");  // 0 -> 6 over 3 s
  l->add_master_channel(zel_string("m"));
  channel_watch = f;
  // Half a second into the 3 second ramp from 0 to 6 gives 1, and the second step gives 2. These
  // are the watched values in the log.
  l->run(0.5f, 1.0f);
  l->run(0.5f, 1.0f);
  EXPECT_EQ(l->time, 1.0f);
  EXPECT_EQ(l->param_sequences[0]->time_in_row, 1.0f);
  EXPECT_EQ(l->param_sequences[1]->time_in_row, 1.0f);
  // Each channel run already sees the value the sequences wrote in the same step.
  EXPECT_EQ(log, (std::vector<std::string>{"run 0.500000 watch 1.000000", "run 0.500000 watch 2.000000"}));
}

TEST_F(pseq_list, run_absolute_steps_from_the_list_time)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  l->add_master_channel(zel_string("m"));
  l->run(0.5f, 1.0f);
  // An absolute time is turned into a step from the list's own time: 2.0 - 0.5 = 1.5, and then 1.0
  // - 2.0 = -1.0. Channels therefore have to accept negative steps.
  l->run_absolute(2.0f, 1.0f);
  EXPECT_EQ(l->time, 2.0f);
  EXPECT_EQ(l->param_sequences[0]->time_in_row, 2.0f);
  l->run_absolute(1.0f, 1.0f);
  EXPECT_EQ(l->time, 1.0f);
  EXPECT_EQ(log, (std::vector<std::string>{"run 0.500000", "run 1.500000", "run -1.000000"}));
}

TEST_F(pseq_list, total_time_is_the_longest_and_cached)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  l->add_param_sequence(g, comp);
  rows(l->param_sequences[0], {3, 1});
  rows(l->param_sequences[1], {2, 3, 1});
  // The last rows do not count, so the totals are 3 and 2 + 3 = 5, and the list reports the longer
  // one.
  EXPECT_EQ(l->calculate_total_time(false), 5.0f);
  l->param_sequences[0]->items[0].delay = 8;
  // Clearing the sequence's own cache leaves the list's cache as the only reason for the 5 below.
  // Passing true recomputes it and finds 8.
  l->param_sequences[0]->total_time = 0;
  EXPECT_EQ(l->calculate_total_time(false), 5.0f);
  EXPECT_EQ(l->calculate_total_time(true), 8.0f);
}

TEST_F(pseq_list, single_row_total_is_recomputed_each_time)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  rows(l->param_sequences[0], {4});
  // One row has no counted delay, so the total is 0. Zero also means nothing is cached, which is
  // why the next call sees the new rows without being forced.
  EXPECT_EQ(l->calculate_total_time(false), 0.0f);
  rows(l->param_sequences[0], {4, 1});
  EXPECT_EQ(l->calculate_total_time(false), 4.0f);
}

TEST_F(pseq_list, rescale_reaches_every_sequence)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  l->add_param_sequence(g, comp);
  rows(l->param_sequences[0], {1, 1, 1});
  rows(l->param_sequences[1], {1, 2, 4});
  // A value neither sequence would produce, so a recomputation of the list's total could not go
  // unnoticed.
  l->total_time = 9.0f;
  // Time after 1.5 is stretched by 2. Both second rows start at 1, so 0.5 seconds stay as they
  // are: 0.5 + 0.5 * 2 = 1.5 and 0.5 + 1.5 * 2 = 3.5.
  l->rescale_time(1.5f, 2.0f);
  EXPECT_EQ(l->param_sequences[0]->items[1].delay, 1.5f);
  EXPECT_EQ(l->param_sequences[1]->items[1].delay, 3.5f);
  EXPECT_EQ(l->total_time, 9.0f);  // the list's own cache is left as it was
}

TEST_F(pseq_list, add_twice_creates_one_and_leaves_the_value)
{
  zel_param_sequence_list* l = make(true);
  set_float(f, 0.25f);
  l->add_param_sequence(f, comp);
  // This list executes a sequence when it is added, so the value is changed in between: a second
  // add that created or executed anything would overwrite the 9.
  set_float(f, 9.0f);
  l->add_param_sequence(f, comp);
  EXPECT_EQ(l->param_sequences.size(), 1u);
  EXPECT_EQ(float_of(f)->value_suggestion[0], 9.0f);
  EXPECT_TRUE(f->sequenced);
  EXPECT_EQ(l->param_sequences[0]->comp, comp);
  EXPECT_EQ(l->param_sequences[0]->engine, fx.engine.get());
}

TEST_F(pseq_list, add_executes_at_the_engine_time_only_when_asked)
{
  fx.engine->engine_info.vtime = 12.0f;
  zel_param_sequence_list* quiet = make(true);
  // Without run_after_edit the add still sets the sequenced flag, but playback stays at the start
  // and no value text is prepared.
  quiet->run_after_edit = false;
  quiet->add_param_sequence(f, comp);
  EXPECT_TRUE(f->sequenced);
  EXPECT_EQ(quiet->param_sequences[0]->time_in_row, 0.0f);
  EXPECT_EQ(str(quiet->param_sequences[0]->cur_value_text), "");

  zel_param_sequence_list* eager = make(true);
  eager->add_param_sequence(g, comp);
  zel_param_sequence* s = eager->param_sequences[0];
  EXPECT_EQ(s->cur_row, 1);            // 12 s is past the second row at 3 s
  EXPECT_EQ(s->time_in_row, 9.0f);

  // Even with run_after_edit at its default of true, a list without an engine leaves the new
  // sequence at time 0.
  zel_param_sequence_list* engineless = make(false);
  engineless->add_param_sequence(in_param(comp, "angle"), comp);
  EXPECT_EQ(engineless->param_sequences[0]->time_in_row, 0.0f);
}

TEST_F(pseq_list, own_list_injects_without_executing_until_the_first_start)
{
  fx.engine->engine_info.vtime = 2.0f;
  const zel_string text("1.000000;1;MA==|1.000000;1;NA==");  // 0 -> 4 over 1 s
  // The engine time is already 2, yet the sequence stays at 0, because the engine has not been
  // started yet.
  fx.list->inject_param(f, comp, text);
  EXPECT_EQ(fx.list->param_sequences[0]->time_in_row, 0.0f);
  fx.engine->start();
  EXPECT_EQ(fx.list->engine, static_cast<void*>(fx.engine.get()));
  // Inject does not look at this flag: the sequence added next is executed at the engine time all
  // the same. At 0.5 of the 1 second ramp from 0 to 4 the value is 2.
  fx.list->run_after_edit = false;
  fx.engine->engine_info.vtime = 0.5f;
  fx.list->inject_param(g, comp, text);
  EXPECT_EQ(fx.list->param_sequences[1]->time_in_row, 0.5f);
  EXPECT_EQ(float_of(g)->value_suggestion[0], 2.0f);
  // A second inject leaves the first sequence.
  fx.list->inject_param(g, comp, zel_string(""));
  EXPECT_EQ(fx.list->param_sequences[1]->items.size(), 2u);
}

TEST_F(pseq_list, flag_follows_every_list)
{
  zel_param_sequence_list* own_list = make(false);
  zel_param_sequence_list* pool_list = make(false);
  // Only the other list sequences the parameter: removing here leaves the flag.
  pool_list->add_param_sequence(f, comp);
  // This list holds nothing for the parameter, so the call must not clear a flag that another list
  // still needs.
  own_list->remove_param_sequence(f);
  EXPECT_TRUE(f->sequenced);
  // Both lists: removing one keeps the flag for the other.
  own_list->add_param_sequence(f, comp);
  pool_list->remove_param_sequence(f);
  EXPECT_TRUE(f->sequenced);
  EXPECT_TRUE(own_list->has_param_sequence(f));
  EXPECT_FALSE(pool_list->has_param_sequence(f));
  // The lookup covers all lists, while has_param_sequence asks only one. The flag may be cleared
  // only when this lookup finds nothing.
  EXPECT_TRUE(zel_param_sequence_list::is_sequenced_anywhere(f));
  own_list->remove_param_sequence(f);
  EXPECT_FALSE(f->sequenced);
  EXPECT_FALSE(zel_param_sequence_list::is_sequenced_anywhere(f));
  // A copy holds its own sequences; destroying it clears nothing the source still holds.
  own_list->add_param_sequence(f, comp);
  {
    // The copy counts as a holder of its own. After the source lets go, the copy alone keeps the
    // flag set, and its destruction at the end of the block clears it.
    zel_param_sequence_list copy(*own_list);
    own_list->remove_param_sequence(f);
    EXPECT_TRUE(f->sequenced);
  }
  EXPECT_FALSE(f->sequenced);
}

TEST_F(pseq_list, row_edits_re_execute_at_the_list_time)
{
  zel_param_sequence_list* l = make(true);
  l->add_param_sequence(f, comp);
  l->run(4.0f, 1.0f);
  zel_command_queue q;
  zel_command_s* c = command("pseq_r remove comp_a f 1");
  // One of the two rows is left, and the edit rewound the sequence. Executing it again at the list
  // time of 4 puts it 4 seconds into that row instead of at 0.
  l->remove_line(f, &q, c, zel_string(""));
  EXPECT_EQ(l->param_sequences[0]->time_in_row, 4.0f);  // one row left, executed from its start
  EXPECT_EQ(drain(q), std::vector<std::string>{"pseq_r_ok remove comp_a f 1"});

  // The list does not take over the command, so the caller frees it after the edit.
  delete c;
  l->run_after_edit = false;
  // Removing row 0 changes no rows but still rewinds. With run_after_edit off nothing moves the
  // sequence forward again, so it stays at 0.
  zel_command_s* first = command("pseq_r remove comp_a f 0");
  l->remove_line(f, &q, first, zel_string(""));
  EXPECT_EQ(l->param_sequences[0]->time_in_row, 0.0f);  // back at its start, not executed
  drain(q);
  delete first;

  // An edit outside the rows leaves the sequence where the list stands.
  l->run_after_edit = true;
  l->run(1.0f, 1.0f);
  const float before = l->param_sequences[0]->time_in_row;
  zel_command_s* outside = command("pseq_r update comp_a f MQ== 1 1 5");
  l->update_line(f, &q, outside, zel_string(""));
  delete outside;
  EXPECT_EQ(l->param_sequences[0]->time_in_row, before);

  // No sequence for the parameter: nothing, and no reply.
  zel_command_s* other = command("pseq_r remove comp_a g 1");
  // The parameter argument selects the sequence, not the words of the line. The search for g fails
  // before the verb matters, so one command serves all three calls.
  l->remove_line(g, &q, other, zel_string(""));
  l->insert_line(g, &q, other, zel_string(""));
  l->update_line(g, &q, other, zel_string(""));
  EXPECT_EQ(q.count(), 0);
  delete other;
}

TEST_F(pseq_list, master_channels_by_name)
{
  zel_param_sequence_list* l = make(true);
  // Returns 1 when a channel is created and 0 when the name is taken; removal likewise returns 0
  // for an unknown name.
  EXPECT_EQ(l->add_master_channel(zel_string("alpha")), 1);
  EXPECT_EQ(l->add_master_channel(zel_string("alpha")), 0);
  EXPECT_EQ(l->master_channels.size(), 1u);
  EXPECT_EQ(l->master_channels[0]->engine, fx.engine.get());
  EXPECT_EQ(l->remove_master_channel(zel_string("beta")), 0);
  // Injecting into a known name reuses its channel, while injecting into an unknown one, as with
  // beta below, creates it first.
  l->inject_master_channel(zel_string("alpha"), zel_string("T1"));
  EXPECT_EQ(l->master_channels.size(), 1u);
  EXPECT_EQ(str(l->dump_master_channel(zel_string("alpha"))), "T1");
  EXPECT_EQ(str(l->dump_master_channel(zel_string("beta"))), "");
  l->inject_master_channel(zel_string("beta"), zel_string("T2"));
  EXPECT_EQ(l->master_channels.size(), 2u);

  zel_command_queue q;
  // One line is used for all four calls. The name argument picks the channel, and the line reaches
  // it unchanged even where it names a different one.
  zel_command_s* c = command("mseq_channel row insert alpha 0 1.0 x intro");
  l->insert_master_channel_line(zel_string("alpha"), &q, c, zel_string(""));
  l->update_master_channel_line(zel_string("alpha"), &q, c, zel_string("p "));
  // An unknown channel name is skipped silently, which is why this call has no entry in the
  // expected log.
  l->remove_master_channel_line(zel_string("nobody"), &q, c, zel_string(""));
  l->time_sequence_master_channel_line(zel_string("beta"), &q, c, zel_string(""));
  delete c;
  // Goes to all channels, so with alpha and beta present the log shows the entry twice.
  l->remove_master_channel_lines_referring_to_sequence_list(l);
  EXPECT_EQ(l->remove_master_channel(zel_string("alpha")), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"inject T1", "inject T2",
                                           "insert mseq_channel row insert alpha 0 1.0 x intro []",
                                           "update mseq_channel row insert alpha 0 1.0 x intro [p ]",
                                           "time_sequence mseq_channel row insert alpha 0 1.0 x intro []",
                                           "drop rows of list", "drop rows of list", "destroyed"}));
  EXPECT_EQ(l->master_channel_map.size(), 1u);
}

TEST_F(pseq_list, clearing_channels_keeps_sequences)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  l->add_param_sequence(g, comp);
  l->add_param_sequence(in_param(comp, "q"), comp);
  l->add_master_channel(zel_string("a"));
  l->add_master_channel(zel_string("b"));
  // Running and computing the total make both times nonzero first, so the zeros below show that
  // clearing the channels resets them.
  l->run(7.0f, 1.0f);
  l->calculate_total_time(true);
  l->clear_master_sequences();
  EXPECT_EQ(l->param_sequences.size(), 3u);
  EXPECT_TRUE(l->master_channels.empty());
  EXPECT_TRUE(l->master_channel_map.empty());
  EXPECT_EQ(l->time, 0.0f);
  EXPECT_EQ(l->total_time, 0.0f);
}

TEST_F(pseq_list, copy_is_deep_and_has_no_channels)
{
  zel_param_sequence_list* l = make(true);
  // Set to the opposite of the default, so the check on the copy proves that the flag was copied.
  l->run_after_edit = false;
  l->add_param_sequence(g, comp);
  l->add_param_sequence(f, comp);
  l->add_master_channel(zel_string("m"));
  l->run(1.0f, 1.0f);
  zel_param_sequence_list copy(*l);
  EXPECT_EQ(copy.param_sequences.size(), 2u);
  EXPECT_TRUE(copy.master_channels.empty());
  // The copy's own clock starts at 0, although its sequences keep the position they had reached in
  // the source, 1 second into the row.
  EXPECT_EQ(copy.time, 0.0f);
  EXPECT_EQ(copy.total_time, 0.0f);
  EXPECT_EQ(copy.engine, l->engine);
  EXPECT_FALSE(copy.run_after_edit);
  // The copy runs in the source's map order (by parameter address), with the playback state.
  std::vector<zel_engine_param*> order;
  for (const auto& e : l->param_sequence_map) order.push_back(e.first);
  EXPECT_EQ(copy.param_sequences[0]->param, order[0]);
  EXPECT_EQ(copy.param_sequences[0]->time_in_row, 1.0f);
  EXPECT_NE(copy.param_sequences[0], l->param_sequence_map[order[0]]);
  zel_command_queue q;
  zel_command_s* c = command("pseq_r insert comp_a f " + b64("2") + " 1 1 0");
  // Inserting into the copy gives it a third row. The source must stay at two, which shows that
  // the rows themselves are not shared.
  copy.insert_line(f, &q, c, zel_string(""));
  delete c;
  EXPECT_EQ(copy.get_param_sequence(f)->items.size(), 3u);
  EXPECT_EQ(l->get_param_sequence(f)->items.size(), 2u);
}

TEST_F(pseq_list, get_contents_does_nothing)
{
  zel_param_sequence_list* l = make(true);
  l->add_param_sequence(f, comp);
  zel_command_queue q;
  l->get_contents(f, &q, zel_string(""));
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(l->param_sequences.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Dumps and lines

TEST_F(pseq_list, dump_texts_worked_example)
{
  zel_comp* cube = fx.add("cube1");
  zel_comp* cam = fx.add("cam");
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(in_param(cube, "angle"), cube);
  l->add_param_sequence(in_param(cam, "fov"), cam);
  l->add_master_channel(zel_string("verse"));
  l->add_master_channel(zel_string("chorus"));
  const std::string t1 = str(l->param_sequences[0]->dump());
  const std::string t2 = str(l->param_sequences[1]->dump());
  EXPECT_EQ(t1, "3.000000;1;MC4wMDAwMDA=|3.000000;1;MC4wMDAwMDA=");
  // Sequences are listed in the order they were added, and channels after them sorted by name, so
  // chorus comes before verse. The list dump below leaves the channels out.
  EXPECT_EQ(str(l->get_channel_names()), "cube1:angle&cam:fov&chorus:[master]&verse:[master]");
  EXPECT_EQ(str(l->get_sequence_list_dump()), "cube1#angle#" + t1 + "&cam#fov#" + t2);
  EXPECT_EQ(str(l->dump_param(in_param(cam, "fov"))), t2);
  // A parameter this list does not sequence gives an empty text, even though cam has another
  // sequenced parameter.
  EXPECT_EQ(str(l->dump_param(in_param(cam, "angle"))), "");
}

TEST_F(pseq_list, dump_texts_edge_cases)
{
  zel_param_sequence_list* l = make(false);
  EXPECT_EQ(str(l->get_channel_names()), "");
  EXPECT_EQ(str(l->get_sequence_list_dump()), "");
  l->add_master_channel(zel_string("Beta"));
  l->add_master_channel(zel_string("alpha"));
  // Names are sorted by character code, so the capital B comes before the small a.
  EXPECT_EQ(str(l->get_channel_names()), "Beta:[master]&alpha:[master]");
  EXPECT_EQ(str(l->get_sequence_list_dump()), "");
  zel_param_sequence_list* one = make(false);
  zel_comp* odd = fx.add("a&b#c:d");
  one->add_param_sequence(in_param(odd, "f"), odd);
  EXPECT_EQ(str(one->get_channel_names()), "a&b#c:d:f");
  EXPECT_EQ(str(one->get_sequence_list_dump()), "a&b#c:d#f#" + str(one->param_sequences[0]->dump()));
  // A sequence without rows still has its entry.
  zel_param_sequence_list* empty = make(false);
  empty->add_param_sequence(in_param(comp, "s"), comp);
  // The entry keeps both separators and simply ends after the second one.
  EXPECT_EQ(str(empty->get_sequence_list_dump()), "comp_a#s#");
}

TEST_F(pseq_list, init_and_list_lines)
{
  zel_param_sequence_list* l = make(false);
  zel_comp* b = fx.add("comp_b");
  zel_engine_param* x = in_param(comp, "param_x");
  zel_engine_param* y = in_param(b, "param_y");
  l->add_param_sequence(x, comp);
  l->add_param_sequence(y, b);
  zel_command_queue q;
  // The number in the reply is the row count written as a float, not a time: the two default rows
  // of 3 seconds give 2.000000, while their total would be 3.
  l->get_init(x, &q, zel_string("comp_a"), zel_string(""));
  l->get_init(x, &q, zel_string("comp_a"), zel_string("seq_pool "));
  l->get_init(f, &q, zel_string("comp_a"), zel_string(""));  // not sequenced here
  EXPECT_EQ(drain(q), (std::vector<std::string>{"pseq_p_ok init comp_a param_x 2.000000",
                                                "seq_pool pseq_p_ok init comp_a param_x 2.000000"}));
  // A thousand rows of 1 second set the count apart from the total, which would be 999.
  rows(l->param_sequences[1], std::vector<float>(1000, 1.0f));
  l->get_init(y, &q, zel_string("comp_b"), zel_string(""));
  EXPECT_EQ(drain(q), std::vector<std::string>{"pseq_p_ok init comp_b param_y 1000.000000"});

  l->add_master_channel(zel_string("beta"));
  l->add_master_channel(zel_string("alpha"));
  // These lines carry no row count. Sequences come first, in the order they were added, then the
  // channels by name, so alpha precedes beta.
  l->get_sequences(&q);
  EXPECT_EQ(drain(q), (std::vector<std::string>{"pseq_p_ok init comp_a param_x", "pseq_p_ok init comp_b param_y",
                                                "pseq_p_ok init alpha [master]", "pseq_p_ok init beta [master]"}));
}

TEST_F(pseq_list, master_channel_state_lines)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  zel_command_queue q;
  l->dump_master_channels_to_command_list(q);
  // Sequences add nothing to this output, so a list without channels writes no lines.
  EXPECT_EQ(q.count(), 0);
  l->inject_master_channel(zel_string("beta"), zel_string("T2"));
  l->inject_master_channel(zel_string("alpha"), zel_string("T1"));
  l->dump_master_channels_to_command_list(q);
  // Each line is a complete inject command, so sending the lines back would recreate the channels
  // with their texts.
  EXPECT_EQ(drain(q), (std::vector<std::string>{"mseq_channel inject alpha T1", "mseq_channel inject beta T2"}));
}

TEST_F(pseq_list, silent_queue_gets_no_lines_and_nothing_is_collected)
{
  zel_param_sequence_list* l = make(false);
  l->add_param_sequence(f, comp);
  l->inject_master_channel(zel_string("alpha"), zel_string("T1"));
  // Remembered so the end of the test can check that neither dropped nor queued lines added
  // commands to the global garbage list.
  const size_t garbage = zel_command_garbage_list.size();
  zel_command_queue q;
  q.accepting = 0;
  l->get_init(f, &q, zel_string("comp_a"), zel_string(""));
  l->get_sequences(&q);
  l->dump_master_channels_to_command_list(q);
  q.accepting = 1;
  EXPECT_EQ(q.count(), 0);
  l->get_sequences(&q);
  l->dump_master_channels_to_command_list(q);
  // One init line for the sequence, one for the channel, and one inject line for the channel's
  // text.
  EXPECT_EQ(q.count(), 3);
  EXPECT_EQ(zel_command_garbage_list.size(), garbage);
}

// ---------------------------------------------------------------------------------------------
// No sequence outlives its parameter.

namespace {

// A running engine with two places that can hold sequences: its own list, fx.list, and the one
// inside the pool. The tests check that both let go of a parameter before it is destroyed.
struct started_engine : ::testing::Test {
  engine_fixture fx{false};
  one_list_pool* pool = nullptr;
  void SetUp() override
  {
    pool = new one_list_pool;
    // The pool is attached before start(), so it is already in place when the first frame is
    // rendered.
    fx.engine->set_sequence_pool(pool);
    fx.engine->start();
    fx.engine->time_play();
  }
  void frames(int n)
  {
    for (int i = 0; i < n; ++i) {
      // The clock is moved by hand, 0.02 seconds per frame, so the tests do not depend on real
      // time.
      fx.clock.advance(0.02);
      fx.engine->render();
    }
  }
};

}  // namespace

TEST_F(started_engine, deleting_a_component_after_a_pool_removal_drops_its_sequence)
{
  zel_comp* c = fx.add("comp_a");
  zel_engine_param* p = in_param(c, "f");
  fx.list->add_param_sequence(p, c);
  pool->list.add_param_sequence(p, c);
  pool->list.remove_param_sequence(p);  // with one shared flag this would hide the own list's sequence
  ASSERT_TRUE(fx.list->has_param_sequence(p));
  // Lets the own list's sequence play and write to the parameter before the parameter is
  // destroyed.
  frames(3);
  fx.engine->unload_state();  // destroys the component and its parameters
  EXPECT_TRUE(fx.list->param_sequences.empty());
  EXPECT_TRUE(fx.list->param_sequence_map.empty());
  frames(5);  // ASan: no sequence writes to the freed parameter
}

TEST_F(started_engine, deleting_a_component_drops_the_pool_sequence_too)
{
  zel_comp* c = fx.add("comp_a");
  zel_engine_param* p = in_param(c, "f");
  zel_engine_param* q = in_param(c, "q");
  pool->list.add_param_sequence(p, c);
  fx.list->add_param_sequence(q, c);
  fx.list->add_param_sequence(p, c);
  // The reverse of the test above: the own list lets go of p while the pool keeps it. The sequence
  // on q stays in the own list, so both lists have something to drop.
  fx.list->remove_param_sequence(p);
  frames(2);
  fx.engine->unload_state();
  EXPECT_TRUE(pool->list.param_sequences.empty());
  EXPECT_TRUE(fx.list->param_sequences.empty());
  frames(5);
}

TEST_F(started_engine, redeclaration_carries_sequences_over_by_name)
{
  zel_comp* c = fx.add("comp_a");
  zel_engine_param* p = in_param(c, "f");
  fx.list->add_param_sequence(p, c);
  pool->list.add_param_sequence(p, c);
  pool->list.remove_param_sequence(p);
  // Changes the second row, so the text compared after the redeclaration differs from that of a
  // newly created default sequence.
  zel_command_s* edit = command("pseq_r update comp_a f " + b64("7") + " 2 1 1");
  // No queue is needed, because an update sends no reply.
  fx.list->update_line(p, nullptr, edit, zel_string(""));
  delete edit;
  const std::string text = str(fx.list->dump_param(p));
  c->module->redeclare_in = true;
  zel_command_queue out;
  fx.engine->process_message_queue_redeclare(&out);
  // The redeclaration replaces the parameter, so it is looked up again by name and the old pointer
  // is not used from here on.
  zel_engine_param* again = in_param(c, "f");
  ASSERT_TRUE(again);
  ASSERT_EQ(fx.list->param_sequences.size(), 1u);
  EXPECT_EQ(fx.list->param_sequences[0]->param, again);
  EXPECT_EQ(str(fx.list->dump_param(again)), text);
  EXPECT_TRUE(again->sequenced);
  frames(5);
  // The carried-over sequence must be tied to the new parameter as firmly as a new one, so
  // destroying that parameter has to drop it too.
  fx.engine->unload_state();
  EXPECT_TRUE(fx.list->param_sequences.empty());
  frames(2);
}
