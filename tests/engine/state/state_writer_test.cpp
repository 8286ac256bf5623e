// The state writer's exact lines, and the round trip: a graph built by command lines, saved,
// loaded into a fresh engine and saved again gives the same file, also through a package.
#include <gtest/gtest.h>

#include "state_test_support.h"

using namespace state_test;

namespace {

// The section-order, round-trip and package tests all run this graph, so a line added here must
// survive a save and a load in each of them. Lines run in order, so a component is created before
// a later line names it. Some lines differ on purpose from what is saved: walk is added before run
// but written after it, and the channel's add comes back as an inject.
std::vector<std::string> graph_lines()
{
  return {
      "meta_set " + b64s("Tide|Someone|Nobody"),
      "macro_create m 0.5 0.25 2",
      "component_create gen;float m.a 1 2",
      "param_alias in:float -1 m in m.a a",
      "param_alias out:float 1 m out m.a o",
      "component_create gen;float src 3 4",
      "component_create gen;text t 5 6",
      "component_create gen;float m2 7 8",
      "cpp screen0 9 10",
      "ps64 t text " + b64s("hello wide world"),
      "ps64 t file " + b64s("tex/one.png"),
      "param_set src a 0.75",
      "param_set src b 2",
      "pflag src b external_expose 1",
      "pflag m2 a external_expose 1",
      "param_set screen0 f1 0.25",
      "param_connect m in src o",
      "param_connect screen0 f0 m out",
      "param_connect m2 b t o",
      "note_create x 1,2,3 4,5,6 dGV4dA== 12",
      "pseq_p inject t n 2.000000;1;" + b64s("0") + "|1.000000;1;" + b64s("4"),
      "seq_pool add walk",
      "seq_pool add run",
      "seq_pool pseq_inject walk src n 1.000000;1;" + b64s("1") + "|1.000000;1;" + b64s("3"),
      "mseq_channel add ch1",
      "time_set_loop_point 8",
  };
}

// Overlapping matches count too, since the search moves on by one character: "aa" is found twice
// in "aaa". An empty part would count one more than the text's length.
size_t count_of(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// The screen's position is written even at 0 0, and both breaks are written even when the sections
// around them are empty, so the file still divides into three.
TEST(state_writer, the_smallest_state_is_three_lines)
{
  state_fixture f;
  EXPECT_EQ(f.state_text(), "cpp screen0 0.000000 0.000000\nbreak\nbreak\n");
  // The reply lists just the file that was saved: in the round trip below, a second save beside
  // round/one.state also answers three lines.
  EXPECT_EQ(f.run({"state_save tiny.state"}),
            (std::vector<std::string>{"state_save_ok tiny.state", "states_list tiny.state", "states_list_end"}));
  EXPECT_EQ(read_text(data_path() + "states/tiny.state"), "cpp screen0 0.000000 0.000000\nbreak\nbreak\n");
}

// Byte order puts m before m.x as its prefix, and m.x before m2 because '.' (0x2E) sorts below '2'
// (0x32). A macro is therefore written ahead of the components inside it.
TEST(state_writer, components_in_byte_order_and_values_that_differ_from_their_defaults)
{
  state_fixture f;
  // m2 is created first so that creation order cannot pass for sorted order. Setting m.x a to 0
  // leaves it at its default and gives no line, while b at 1.5 is written with twenty decimals.
  f.run({"component_create gen;float m2 0 0", "macro_create m 1 1 0.5", "component_create gen;float m.x 2 3",
         "param_set m.x a 0", "param_set m.x b 1.5", "component_create gen;text t 0 0",
         "ps64 t text " + b64s("two words"), "ps64 t file " + b64s("plain")});
  EXPECT_EQ(f.state_text(),
            "macro_create m 1.000000 1.000000 0.500000\n"
            "component_create gen;float m.x 2.000000 3.000000\n"
            "param_set m.x b 1.50000000000000000000\n"
            "component_create gen;float m2 0.000000 0.000000\n"
            "cpp screen0 0.000000 0.000000\n"
            "component_create gen;text t 0.000000 0.000000\n"
            "ps64 t text " +
                b64s("two words") + "\nps64 t file " + b64s("plain") + "\nbreak\nbreak\n");
}

TEST(state_writer, connected_and_sequenced_inputs_write_no_value)
{
  state_fixture f;
  // f0 gets a value and a flag before it is connected, and f1 a value before it is sequenced, so
  // each has something that the writer must leave out.
  f.run({"component_create gen;float a 0 0", "param_set screen0 f0 3", "pflag screen0 f0 external_expose 1",
         "param_connect screen0 f0 a o", "param_set screen0 f1 2",
         "pseq_p inject screen0 f1 1.000000;1;" + b64s("0") + "|1.000000;1;" + b64s("2")});
  const std::string text = f.state_text();
  // A param_set or a pflag line for f0 would each add a match, so a count of one rules out both.
  EXPECT_EQ(count_of(text, "screen0 f0"), 1u) << text;  // only the connection
  EXPECT_NE(text.find("param_connect screen0 f0 a o\n"), std::string::npos);
  EXPECT_EQ(text.find("param_set screen0 f1"), std::string::npos);
  EXPECT_NE(text.find("pseq_p inject screen0 f1 "), std::string::npos);
  EXPECT_EQ(text.find("time_set_loop_point"), std::string::npos);
  // A loop point of 0 is saved like one that was never set: no line at all.
  f.run({"time_set_loop_point 0"});
  EXPECT_EQ(f.state_text().find("time_set_loop_point"), std::string::npos);
  f.run({"time_set_loop_point 2.5"});
  // The newlines on both sides make this match a whole line, with the value at six decimals.
  EXPECT_NE(f.state_text().find("\ntime_set_loop_point 2.500000\n"), std::string::npos);
}

TEST(state_writer, three_sections_in_their_order)
{
  state_fixture f;
  f.run(graph_lines());
  const std::string text = f.state_text();
  const size_t first_break = text.find("\nbreak\n");
  // Starting one past the first match, not past its end, lets both breaks share a newline, as in
  // "\nbreak\nbreak\n" when the middle section is empty.
  const size_t second_break = text.find("\nbreak\n", first_break + 1);
  // This covers a missing first break too: npos + 1 wraps to 0, and the second search then finds
  // nothing either.
  ASSERT_NE(second_break, std::string::npos);
  // Section 1: components and values; section 2: output aliases; section 3: the rest.
  EXPECT_LT(text.find("meta_set "), first_break);
  // The last component_create before the first break is also the last in the whole text, so no
  // component is created in a later section.
  EXPECT_EQ(text.rfind("component_create", first_break), text.rfind("component_create"));
  // The cut starts at the newline before the first break and ends ahead of the one before the
  // second, which is why the expected alias line has no newline at its end.
  const std::string outputs = text.substr(first_break, second_break - first_break);
  EXPECT_EQ(outputs, "\nbreak\nparam_alias out:float 1 m out m.a o");
  EXPECT_GT(text.find("param_alias in:float -1 m in m.a a"), second_break);
  EXPECT_GT(text.find("note_create "), second_break);
  EXPECT_LT(text.find("note_create "), text.find("param_connect"));
  EXPECT_LT(text.find("seq_pool add run\nseq_pool add walk\nseq_pool pseq_inject walk src n "),
            text.find("mseq_channel inject ch1 "));
  // 30 is the length of the expected line with both its newlines (19 + 1 + 8 + 2), and has to
  // change with it.
  EXPECT_EQ(text.substr(text.size() - 30), "\ntime_set_loop_point 8.000000\n");
  EXPECT_NE(text.find("\npflag src b external_expose 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nps64 t text " + b64s("hello wide world") + "\n"), std::string::npos);
  // The engine queues state_load_done itself when it loads a state; it must not end up in a file.
  EXPECT_EQ(text.find("state_load_done"), std::string::npos);
}

TEST(state_writer, a_saved_state_loads_back_to_the_same_file)
{
  // The text module's file input names this image. The length 19 is 8 signature bytes and 11 of
  // text.
  write_text(data_path() + "tex/one.png", std::string("\x89PNG\r\n\x1a\n not really", 19));
  std::string first;
  {
    // Each engine lives in its own block, so the first is gone before the second loads and only
    // the file carries the graph across.
    state_fixture f;
    f.run(graph_lines());
    ASSERT_EQ(f.run({"state_save round;one.state"}).size(), 3u);
    first = read_text(data_path() + "states/round/one.state");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, f.state_text());
  }
  std::string second;
  {
    state_fixture f;
    // state_load takes the path from the data folder, with "states;" in front, while state_save
    // adds that folder itself. clear_ok answers at once; the remaining sections run during settle.
    EXPECT_EQ(f.run({"state_load " + b64s("states;round;one.state")}), (std::vector<std::string>{"clear_ok"}));
    f.settle();
    ASSERT_EQ(f.engine.get_engine_state(), 1);
    ASSERT_EQ(f.run({"state_save round;two.state"}).size(), 3u);
    second = read_text(data_path() + "states/round/two.state");
  }
  EXPECT_EQ(without_note_names(second), without_note_names(first));
}

TEST(state_writer, a_package_holds_the_state_and_its_resources_and_loads_back)
{
  const std::string resource("\x89PNG\r\n\x1a\n not really", 19);
  write_text(data_path() + "tex/one.png", resource);
  std::string first;
  {
    state_fixture f;
    f.run(graph_lines());
    first = f.state_text();
    // Here the semicolon parts the name from its extension, so the package becomes prods/tide.zel.
    EXPECT_EQ(f.run({"package_export tide;.zel prods/"}), (std::vector<std::string>{"package_export_ok tide;.zel"}));
  }
  const std::string package = data_path() + "prods/tide.zel";
  ASSERT_TRUE(exists(package));
  EXPECT_FALSE(exists(package + ".saving"));
  {
    zelf archive;
    ASSERT_EQ(archive.archive_load(package.c_str(), true), 1);
    // The state and one resource, each stored once. This has to be an ASSERT because both elements
    // are indexed next.
    ASSERT_EQ(archive.archive_files.used, 2u);
    EXPECT_EQ(str(archive.archive_files.elements[0].filename), "_states/_default");
    EXPECT_EQ(str(archive.archive_files.elements[1].filename), "tex/one.png");
    zelf_handle* h = archive.f_open("tex/one.png", "rb");
    ASSERT_NE(h, nullptr);
    std::string bytes(static_cast<size_t>(archive.f_get_size(h)), '\0');
    archive.f_read(&bytes[0], bytes.size(), h);
    archive.f_close(h);
    EXPECT_EQ(bytes, resource);
  }
  {
    state_fixture f;
    EXPECT_EQ(f.run({"state_load " + b64s("prods;tide.zel")}), (std::vector<std::string>{"clear_ok"}));
    // The package stays open as the engine's file system until the load has finished, and the
    // refused save below depends on that.
    EXPECT_TRUE(f.engine.filesystem.is_archive());
    // A production is not saved over while it is being read.
    zel_command_queue in, out;
    // The command is called directly because f.run would also run the next queued section of the
    // load, and could end it and close the package.
    in.add_raw(zs("state_save again.state"));
    zel_command_run run;
    // Both outputs go to one queue, so the alert is caught whichever of them the command writes
    // to.
    run.out = run.reply = &out;
    f.engine.cmd_state_save(in.command_list.front(), run);
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{"alert_fail " + b64s("state_save again.state") + " Error " +
                                                       b64s("Can not save a production!")}));
    EXPECT_FALSE(exists(data_path() + "states/again.state"));
    f.settle();
    ASSERT_EQ(f.engine.get_engine_state(), 1);
    EXPECT_FALSE(f.engine.filesystem.is_archive());
    // Names read after the package has loaded stay inside the data folder, as a plain state's do.
    EXPECT_EQ(str(f.engine.filesystem.get_base_path()), data_path());
    EXPECT_EQ(f.engine.filesystem.f_open("/etc/hostname", "r"), nullptr);
    EXPECT_EQ(without_note_names(f.state_text()), without_note_names(first));
  }
}

TEST(state_writer, undo_snapshots_restore_the_graph)
{
  state_fixture f;
  // The two snapshots hold {a} and {a, b}; c comes after the last one. The first undo therefore
  // drops c and the second drops b.
  f.run({"component_create gen;float a 0 0", "undo_s", "component_create gen;float b 0 0", "undo_s",
         "component_create gen;float c 0 0"});
  const std::string with_ab = [&] {
    state_fixture g;
    g.run({"component_create gen;float a 0 0", "component_create gen;float b 0 0"});
    return g.state_text();
  }();
  f.run({"undo"});
  f.settle();
  EXPECT_EQ(f.state_text(), with_ab);
  f.run({"undo"});
  f.settle();
  EXPECT_EQ(f.state_text(), "component_create gen;float a 0.000000 0.000000\ncpp screen0 0.000000 0.000000\nbreak\nbreak\n");
  // Each undo used up one snapshot, so the next one finds an empty stack and must leave the graph
  // as it is.
  EXPECT_EQ(f.engine.undo_stack.used, 0u);
  f.run({"undo"});
  EXPECT_NE(f.engine.get_component_by_name(zs("a")), nullptr);
}

TEST(state_writer, the_undo_stack_is_bounded)
{
  state_fixture f;
  // Five snapshots more than the stack may hold; the count has to stop at the maximum.
  for (uint64_t i = 0; i < zel_engine::max_undo_snapshots + 5; ++i) f.run({"undo_s"});
  EXPECT_EQ(f.engine.undo_stack.used, zel_engine::max_undo_snapshots);
}

TEST(state_commands, lists_of_files_and_modules)
{
  state_fixture f;
  write_text(data_path() + "states/sub/a b.state", "break\n");
  write_text(data_path() + "states/top.state", "break\n");
  write_text(data_path() + "states/x.hidden", "break\n");
  // Other tests of this program write states too: only the files made here are looked at.
  std::vector<std::string> listed;
  // The filter lets "hidden" through so that x.hidden would show up if it were listed; only names
  // ending in .state are expected.
  for (const std::string& l : f.run({"get_list states"}))
    if (l.find("sub;") != std::string::npos || l.find("top") != std::string::npos || l.find("hidden") != std::string::npos ||
        l.find("_end") != std::string::npos)
      listed.push_back(l);
  // Folders are joined with ';', and the space in "a b.state" is written as its hex code between
  // colons, :20:, which keeps the name a single word on the line.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"states_list ;sub;a:20:b.state", "states_list ;top.state", "states_list_end"}));
  // A list with an unknown name is empty, but still ends with a terminator carrying that name.
  EXPECT_EQ(f.run({"get_list other"}), (std::vector<std::string>{"other_list_end"}));
  EXPECT_EQ(f.run({"get_module_list"}), (std::vector<std::string>{"module_list_end"}));
  EXPECT_EQ(f.run({"meta_set " + b64s("a|b|c"), "meta_get"}), (std::vector<std::string>{"meta_get_ok " + b64s("a|b|c")}));
  // The fields between the bars are numbered from 0, so 2 is the third.
  EXPECT_EQ(str(f.engine.get_meta_information(2)), "c");
}

namespace {

// A registry that describes two modules beside the output module.
struct listing_registry : test_registry {
  zel_module_info screen, blur, sine;
  // Starts true so that the final check fails if the list is never asked for, as well as if hidden
  // modules are requested.
  bool asked_for_hidden = true;
  listing_registry()
  {
    screen.identifier = zs("outputs;screen");
    screen.component_class = zs("screen");
    blur.identifier = zs("texture;blur");
    blur.component_class = zs("texture");
    blur.description = zs("Blurs a texture");
    sine.identifier = zs("math;sin");
    sine.component_class = zs("parameters");
  }
  std::vector<zel_module_info*>* get_module_list(bool include_hidden) override
  {
    asked_for_hidden = include_hidden;
    // The entries point at this registry's own members, so they are valid only while it lives. The
    // output module sits in the middle, where leaving out the first or last entry would not hide
    // it.
    return new std::vector<zel_module_info*>{&sine, &screen, &blur};
  }
};

}  // namespace

TEST(state_commands, the_module_list_leaves_out_the_output_module)
{
  // Declared before the engine, and so destroyed after it, because the engine keeps using the
  // registry.
  listing_registry registry;
  zel_engine engine(&registry);
  engine.start();
  zel_command_queue in, out;
  in.add_raw(zs("get_module_list"));
  engine.process_message_queue(&in, &out, false, false, 0.0f);
  // A space follows each description before encoding, so sine, which has none, is listed with the
  // code of a single space and its line still has a last word.
  EXPECT_EQ(lines_without_time(out),
            (std::vector<std::string>{"module_list parameters math;sin " + b64s(" "),
                                      "module_list texture texture;blur " + b64s("Blurs a texture "),
                                      "module_list_end"}));
  EXPECT_FALSE(registry.asked_for_hidden);
}
