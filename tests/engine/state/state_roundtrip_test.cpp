// Round trips of random graphs: whatever command lines built a graph, the saved state loads
// into a fresh engine that saves the same file again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "state_test_support.h"

using namespace state_test;

namespace {

// Gives values from -20 to 20 in steps of a hundredth, written with six decimals: a draw of -1234
// becomes "-12.340000".
std::string number(std::mt19937& rng)
{
  std::uniform_int_distribution<int> d(-2000, 2000);
  return std::to_string(d(rng) / 100.0);
}

// Command lines that build a random graph: components (some inside macros), values, flags,
// connections, macro aliases, notes, sequences, pool lists, master channels, a loop point.
std::vector<std::string> random_graph(std::mt19937& rng)
{
  std::vector<std::string> lines;
  // Draws from 0 to n - 1, so n must be at least 1. All choices come from the one generator, which
  // lets the seed named in a failure bring the graph back.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const int macros = pick(3);
  std::vector<std::string> floats, texts;
  // Macros are created before the components, since a name such as m0.c1 refers to its macro.
  for (int m = 0; m < macros; ++m)
    lines.push_back("macro_create m" + std::to_string(m) + " " + number(rng) + " " + number(rng) + " 1.5");
  // There are two to seven components, so the list of all of them is not empty and can be drawn
  // from below without a check. The list of floats can be empty.
  const int count = 2 + pick(6);
  for (int i = 0; i < count; ++i) {
    const bool text = pick(3) == 0;
    // Both kinds share the running index, so names stay unique: t0, c1, t2.
    std::string name = (text ? "t" : "c") + std::to_string(i);
    if (macros && pick(2)) name = "m" + std::to_string(pick(macros)) + "." + name;
    lines.push_back(std::string("component_create ") + (text ? "gen;text " : "gen;float ") + name + " " + number(rng) +
                    " " + number(rng));
    (text ? texts : floats).push_back(name);
  }
  std::vector<std::string> all = floats;
  all.insert(all.end(), texts.begin(), texts.end());
  for (const std::string& c : floats)
    for (const char* p : {"a", "b"})
      if (pick(2)) lines.push_back("param_set " + c + " " + p + " " + number(rng));
  for (const std::string& c : texts) {
    // The text contains blanks, which would split it into several command words, so it is sent in
    // base64.
    if (pick(2)) lines.push_back("ps64 " + c + " text " + b64s("words " + number(rng) + " and more"));
    if (pick(2)) lines.push_back("ps64 " + c + " file " + b64s("tex/f" + std::to_string(pick(9)) + ".png"));
  }
  for (int i = 0; i < 3; ++i) {
    const std::string& c = all[pick(static_cast<int>(all.size()))];
    lines.push_back("pflag " + c + " n external_expose 1");
  }
  // Connections from any output to float inputs of other components and of the screen.
  const int edges = pick(6);
  for (int i = 0; i < edges; ++i) {
    const std::string& src = all[pick(static_cast<int>(all.size()))];
    const bool to_screen = pick(3) == 0;
    // Without a float component the screen is the only possible target.
    const std::string dest = to_screen ? "screen0" : floats.empty() ? "screen0" : floats[pick(static_cast<int>(floats.size()))];
    // Only a direct connection to itself is left out; loops over several components, such as c0 to
    // c1 and back, may come up and must survive the round trip too.
    if (dest == src) continue;
    const char* inputs[] = {"a", "b"};
    const std::string param = dest == "screen0" ? std::string("f") + std::to_string(pick(3)) : inputs[pick(2)];
    lines.push_back("param_connect " + dest + " " + param + " " + src + " o");
  }
  // Aliases of a macro member's input and output on the macro.
  for (int m = 0; m < macros; ++m) {
    const std::string macro = "m" + std::to_string(m);
    for (const std::string& c : floats) {
      // Members of other macros are passed over, and half of the fitting ones are skipped by
      // chance.
      if (c.rfind(macro + ".", 0) != 0 || pick(2)) continue;
      // The -1 marks the alias as an input and the 1 in the next line marks one as an output.
      lines.push_back("param_alias in" + std::to_string(m) + ":float -1 " + macro + " in" + std::to_string(m) + " " + c +
                      " b");
      lines.push_back("param_alias out" + std::to_string(m) + ":float 1 " + macro + " out" + std::to_string(m) + " " +
                      c + " o");
      // This must follow the alias lines, because it connects an output that exists only through
      // them.
      if (pick(2)) lines.push_back("param_connect screen0 f2 " + macro + " out" + std::to_string(m));
      // At most one member per macro gets aliases, since the names in0 and out0 are formed from
      // the macro's number and would clash.
      break;
    }
  }
  const int notes = pick(3);
  for (int i = 0; i < notes; ++i)
    lines.push_back("note_create x 1,2,3 4,5,6 " + b64s("note " + std::to_string(i)) + " " + number(rng));
  for (const std::string& c : all)
    if (pick(3) == 0)
      lines.push_back("pseq_p inject " + c + " n 2.000000;1;" + b64s(number(rng)) + "|1.000000;2;" + b64s(number(rng)));
  if (pick(2)) {
    lines.push_back("seq_pool add p" + std::to_string(pick(5)));
    lines.push_back("seq_pool add q");
    // The list q has to be added first, and the component at index 0 is certain to exist.
    lines.push_back("seq_pool pseq_inject q " + all[0] + " n 1.000000;1;" + b64s("1") + "|1.000000;1;" + b64s("2"));
  }
  if (pick(2)) lines.push_back("mseq_channel add ch" + std::to_string(pick(3)));
  if (pick(2)) lines.push_back("time_set_loop_point " + std::to_string(1 + pick(9)));
  if (pick(2)) lines.push_back("meta_set " + b64s("name " + std::to_string(pick(99)) + "|maker|"));
  lines.push_back("cpp screen0 " + number(rng) + " " + number(rng));
  return lines;
}

// Notes are renamed when they are made and written in reverse name order, so a reload may
// write them in another order: their lines are compared as a set.
std::string comparable(const std::string& text)
{
  std::istringstream in(without_note_names(text));
  std::vector<std::string> lines, notes;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("note_create ", 0) == 0) {
      notes.push_back(l);
      continue;
    }
    // A run of notes is sorted when the first other line after it is reached. Notes thus change
    // places only among themselves, and the order of all other lines is still compared: A, note z,
    // note b, B becomes A, note b, note z, B.
    if (!notes.empty()) {
      std::sort(notes.begin(), notes.end());
      lines.insert(lines.end(), notes.begin(), notes.end());
      notes.clear();
    }
    lines.push_back(l);
  }
  // Notes at the very end have no line after them to trigger the sorting, so they are added here.
  std::sort(notes.begin(), notes.end());
  lines.insert(lines.end(), notes.begin(), notes.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string load_and_save(const std::string& file)
{
  // Each call gets its own fixture, so nothing in the saved text can come from an engine used
  // earlier. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  state_fixture f;
  zel_string error;
  EXPECT_EQ(f.engine.load_state(zs(file), &error), 0) << str(error);
  f.settle();
  EXPECT_EQ(f.engine.get_engine_state(), 1);
  return f.state_text();
}

}  // namespace

TEST(state_roundtrip, random_graphs_save_load_and_save_the_same_file)
{
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::string first;
    {
      // The block ends this engine before the file is loaded into another one.
      state_fixture f;
      f.run(random_graph(rng));
      first = f.state_text();
    }
    const std::string file_a = data_path() + "states/random/a.state";
    write_text(file_a, first);
    const std::string second = load_and_save(file_a);
    // Stops at the first seed that differs and prints the script that led to it.
    ASSERT_EQ(comparable(second), comparable(first)) << first;
    const std::string file_b = data_path() + "states/random/b.state";
    write_text(file_b, second);
    // The second round starts from a file that a reloaded engine wrote, so a change that only
    // builds up over repeated saves is found as well.
    EXPECT_EQ(comparable(load_and_save(file_b)), comparable(second));
  }
}
