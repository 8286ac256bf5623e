// The listener of the host's audio, run by a real engine on a registry that holds the sound
// library, against a float32 numpy golden.

#include "listener_rig.h"
#include "reference.h"
#include "zel_listener_mediaplayer.h"
#include "zel_listener_pulse.h"
#include "zel_sound_rtaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace zel_test;

namespace {

// A fixed host block of 513 floats (the player hands 513): two tones, noise and a DC offset.
std::vector<float> fixed_host_block()
{
  // The fixed seed yields the same samples on every call, so blocks fed to separate engines can be
  // compared value for value. The golden is computed from the samples actually passed on, so it
  // does not depend on how the standard library draws the noise.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::vector<float> x(513);
  for (int i = 0; i < 513; ++i)
  {
    // 12 cycles in 512 samples fall on a whole transform bin, while 41.5 cycles lie midway between
    // two bins and spread over many entries. The terms add up to at most 0.45 + 0.2 + 0.05 + 0.03
    // = 0.73 in magnitude.
    x[i] = 0.45f * std::sin(2.0f * static_cast<float>(M_PI) * 12.0f * i / 512.0f) +
           0.2f * std::cos(2.0f * static_cast<float>(M_PI) * 41.5f * i / 512.0f) + noise(rng) + 0.03f;
  }
  return x;
}

// The expected outputs of one frame. There is one level and one set of eight bands because the
// listener publishes the same values left and right.
struct golden
{
  std::vector<float> wave, spectrum, octaves;
  float vu = 0.0f;
};

// Gets the expected outputs by writing the inputs to a file, running the reference script on it
// and cutting up the floats it writes back. On a result of the wrong size it returns a golden with
// empty vectors, so a caller must check a size before indexing.
golden host_golden(float amp, float multiplier, const std::vector<float>& samples)
{
  std::vector<char> in;
  append(in, amp);
  append(in, multiplier);
  // The count goes ahead of the samples because their number differs from call to call.
  append<std::int32_t>(in, static_cast<std::int32_t>(samples.size()));
  append(in, samples.data(), samples.size());
  const std::string in_path = temp_path("listener_host_in");
  const std::string out_path = temp_path("listener_host_out");
  write_bytes(in_path, in);
  EXPECT_EQ(run_reference("analysis_reference.py", in_path, out_path, "listener_host"), 0);
  const std::vector<float> v = as_values<float>(read_bytes(out_path));
  golden g;
  // ASSERT macros return without a value and cannot be used in a function that returns one, so the
  // failure is recorded here and the caller stops the test.
  if (v.size() != 512 + 512 + 1 + 8)
  {
    ADD_FAILURE() << "golden has " << v.size() << " values";
    return g;
  }
  // The result is 1033 floats in a row: wave at 0 to 511, spectrum at 512 to 1023, the level at
  // 1024 and the bands at 1025 to 1032.
  g.wave.assign(v.begin(), v.begin() + 512);
  g.spectrum.assign(v.begin() + 512, v.begin() + 1024);
  g.vu = v[1024];
  g.octaves.assign(v.begin() + 1025, v.end());
  return g;
}

// Compares with one absolute tolerance for all entries, taken from the largest wanted magnitude.
// Rounding errors in a transform follow its large values, so a tolerance relative to each small
// entry would be too strict. With a largest value of 5 and a tolerance of 2e-6, each entry may be
// off by 1e-5.
void expect_close(const float* got, const float* want, std::size_t n, double tolerance, const std::string& what)
{
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i)
  {
    largest = std::max(largest, std::fabs(static_cast<double>(want[i])));
  }
  for (std::size_t i = 0; i < n; ++i)
  {
    // The floor of 1e-30 keeps the tolerance above zero when every wanted value is 0; entries must
    // then still be zero for all practical purposes.
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(largest, 1e-30)) << what << " entry " << i;
  }
}

// An engine with one media-player listener "listener0" and a probe fed by its wave and vu_l.
struct host_rig
{
  host_rig()
  {
    // This has to come before the component is created: the argument decides which of the two
    // listener classes the library builds.
    set_sound_arguments(true);
    EXPECT_NE(rig.add(listener_id, "listener0"), nullptr);
    EXPECT_NE(rig.add("test;probe", "probe"), nullptr);
    // The consumer is named first and the source second, so this feeds the probe's input from the
    // listener's output.
    EXPECT_TRUE(rig.connect("probe", "data", "listener0", "wave"));
    EXPECT_TRUE(rig.connect("probe", "level", "listener0", "vu_l"));
  }

  // Gives null when the module is not the media-player kind, so a non-null result also proves
  // which listener was built.
  zel_listener_mediaplayer* listener()
  {
    return dynamic_cast<zel_listener_mediaplayer*>(rig.module("listener0"));
  }
  test_probe* probe() { return dynamic_cast<test_probe*>(rig.module("probe")); }

  engine_rig rig;
};

}  // namespace

TEST(ListenerLibrary, OffersTheListenerUnderBothNames)
{
  zel_engine_environment environment;
  // Six modules answer to the seven names looked up below, because the listener carries both of
  // its names in one identifier, joined by "||".
  EXPECT_EQ(zel_module_sound_rtaudio_nm(&environment), 6u);
  zel_module_list& registry = rig_registry();
  EXPECT_TRUE(registry.find(zel_string("sound;input_visualization_listener")));
  EXPECT_TRUE(registry.find(zel_string("system;sound;zel_listener")));
  for (const char* player : {"sound;raw_sample_trigger", "sound;raw_sample_play", "sound;ogg_sample_trigger",
                             "sound;ogg_sample_play", "sound;midi;akai_apc_40_controller"})
  {
    EXPECT_TRUE(registry.find(zel_string(player))) << player;
  }

  struct row
  {
    bool media_player;
    const char* identifier;
    bool want_mediaplayer;
  };
  // Both names are tried with and without the argument, to show that the argument alone picks the
  // class and the name has no influence.
  const row rows[] = {
      {true, "sound;input_visualization_listener", true},
      {true, "system;sound;zel_listener", true},
      {false, "sound;input_visualization_listener", false},
      {false, "system;sound;zel_listener", false},
  };
  for (const row& r : rows)
  {
    // Set afresh for each row, since the choice is made when the module is loaded.
    set_sound_arguments(r.media_player);
    zel_module* m = registry.load_module_by_name(zel_string(r.identifier));
    ASSERT_NE(m, nullptr) << r.identifier;
    EXPECT_EQ(dynamic_cast<zel_listener_mediaplayer*>(m) != nullptr, r.want_mediaplayer) << r.identifier;
    EXPECT_EQ(dynamic_cast<zel_listener_pulse*>(m) != nullptr, !r.want_mediaplayer) << r.identifier;
    EXPECT_EQ(sound_module_type, r.want_mediaplayer ? 1 : 0);
    registry.unload_module(m);
  }
  // The argument list is one instance for the whole process, so the choice made here would
  // otherwise carry over into later tests.
  set_sound_arguments(false);
}

TEST(ListenerLibrary, BothListenersDescribeThemselvesAlike)
{
  // The listeners are built directly, without an engine, since only their descriptions are read
  // and no parameters need to be declared.
  zel_listener_mediaplayer host;
  zel_listener_pulse capture;
  zel_module_info a;
  zel_module_info b;
  host.module_info(&a);
  capture.module_info(&b);
  // Comparing both with the same literals also proves them equal to each other, so a component has
  // the same inputs and outputs whichever class stands behind it.
  for (const zel_module_info* info : {&a, &b})
  {
    EXPECT_EQ(str(info->identifier), "sound;input_visualization_listener||system;sound;zel_listener");
    EXPECT_EQ(str(info->description),
              "Simple fft runs at 86.13 fps\nHQ fft runs at 43.07 fps\nThe octaves are 0 = bass, 7 = treble");
    EXPECT_EQ(str(info->in_param_spec),
              "quality:enum?normal_only|high_only|both&help=`If you don't need both FFT's to run,\ndisable either "
              "of them here. It's a\nsomewhat CPU-intensive task to do\nthe FFT for both every frame. \nDefault is "
              "to only run\nthe normal one.`,multiplier:float");
    EXPECT_EQ(str(info->out_param_spec),
              "vu:complex{vu_l:float,vu_r:float},octaves:complex{left:complex{octaves_l_0:float,octaves_l_1:float,"
              "octaves_l_2:float,octaves_l_3:float,octaves_l_4:float,octaves_l_5:float,octaves_l_6:float,"
              "octaves_l_7:float},right:complex{octaves_r_0:float,octaves_r_1:float,octaves_r_2:float,octaves_r_3:"
              "float,octaves_r_4:float,octaves_r_5:float,octaves_r_6:float,octaves_r_7:float}},wave:float_array,"
              "normal:complex{spectrum:float_array},hq:complex{spectrum_hq:float_array}");
    EXPECT_EQ(str(info->component_class), "output");
    EXPECT_EQ(info->output, 1);
  }
}

// The component the engine builds: inputs with their first values, every output present and
// valid, three distinct arrays of 512 zeros, loading done at once.
TEST(MediaPlayerListener, DeclaresItsParametersAsAComponent)
{
  host_rig h;
  engine_rig& rig = h.rig;
  zel_comp* c = rig.engine.get_component_by_name(zs("listener0"));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(h.listener(), nullptr);
  EXPECT_TRUE(h.listener()->loading_done);
  EXPECT_EQ(str(c->component_class), "output");

  zel_module_param_abs* quality = rig.engine.get_in_param_by_name(zs("listener0"), zs("quality"));
  zel_module_param_abs* multiplier = rig.engine.get_in_param_by_name(zs("listener0"), zs("multiplier"));
  ASSERT_NE(quality, nullptr);
  ASSERT_NE(multiplier, nullptr);
  EXPECT_EQ(quality->type, ZEL_PARAM_INT);
  // The enum from the specification arrives as an int parameter, and 0 is its first choice,
  // normal_only. The cast index goes with the type: 0 for an int, 6 for a float.
  EXPECT_EQ(zel_gp_cast<0>(quality)->value_current[0], 0);
  EXPECT_EQ(multiplier->type, ZEL_PARAM_FLOAT);
  EXPECT_EQ(zel_gp_cast<6>(multiplier)->value_current[0], 1.0f);

  // Together with the loops below this gives 18 names: two levels and eight bands for each side.
  std::vector<std::string> floats = {"vu_l", "vu_r"};
  for (const char* side : {"l", "r"})
  {
    for (int b = 0; b < 8; ++b)
    {
      floats.push_back(std::string("octaves_") + side + "_" + std::to_string(b));
    }
  }
  for (const std::string& name : floats)
  {
    zel_module_param_abs* p = rig.out_param("listener0", name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->type, ZEL_PARAM_FLOAT) << name;
    EXPECT_TRUE(p->valid && p->locally_set) << name;
    EXPECT_EQ(rig.out_float("listener0", name), 0.0f) << name;
  }
  zel_array<float>* arrays[3] = {rig.out_array("listener0", "wave"), rig.out_array("listener0", "spectrum"),
                                 rig.out_array("listener0", "spectrum_hq")};
  for (zel_array<float>* a : arrays)
  {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(first_512(a), std::vector<float>(512, 0.0f));
    EXPECT_EQ(a->is_volatile, 0u);
  }
  // The arrays are distinct only at the start. Once a frame has analysed host audio, spectrum_hq
  // publishes the same array as spectrum, which FrameMatchesFloat32Golden checks.
  EXPECT_NE(arrays[0], arrays[1]);
  EXPECT_NE(arrays[1], arrays[2]);
  EXPECT_EQ(arrays[0], h.listener()->outputs().wave_array().array);
  EXPECT_EQ(arrays[2], h.listener()->outputs().spectrum_hq_array().array);
}

// A fixed block through a frame of the engine, for the player's 513 floats, a full 512, and
// short blocks that are padded with zeros; amplification and multiplier both apply.
TEST(MediaPlayerListener, FrameMatchesFloat32Golden)
{
  const float amp = 1.5f;
  const float multiplier = 1.25f;
  const std::vector<float> block = fixed_host_block();
  // 513 and 512 fill the whole wave, while 256 and 1 leave 256 and 511 entries to be padded.
  for (std::size_t count : {513u, 512u, 256u, 1u})
  {
    SCOPED_TRACE("host floats " + std::to_string(count));
    const std::vector<float> samples(block.begin(), block.begin() + count);
    const golden g = host_golden(amp, multiplier, samples);
    // Stops here if the reference gave no usable result; the loops below index the golden without
    // further checks.
    ASSERT_EQ(g.wave.size(), 512u);

    host_rig h;
    engine_rig& rig = h.rig;
    std::unique_ptr<zel_engine_float_array> host = host_array(samples);
    // Amplification, host array and multiplier must all be in place before the frame is rendered.
    // Here the scale is 0.4 x 1.5 x 1.25 = 0.75. The value 1.25 is exact in binary, so the command
    // text and the constant given to the reference agree.
    rig.engine.set_amp(amp);
    rig.engine.set_float_array_param(0, host.get());
    rig.run({"param_set listener0 multiplier 1.25"});
    ASSERT_TRUE(rig.frame());

    const listener_outputs o = read_listener(rig, "listener0");
    ASSERT_TRUE(o.arrays_valid);
    for (int i = 0; i < 512; ++i)
    {
      // The wave is only scaled, so it has to match to the last bit. The spectrum, level and bands
      // come out of a transform whose rounding depends on the order of its sums, and they get a
      // small tolerance.
      ASSERT_EQ(o.wave[i], g.wave[i]) << "wave " << i;
    }
    expect_close(o.spectrum.data(), g.spectrum.data(), 512, 2e-6, "spectrum");
    EXPECT_EQ(o.spectrum_hq, o.spectrum);
    EXPECT_NEAR(o.vu_l, g.vu, 2e-6 * g.vu);
    EXPECT_EQ(o.vu_r, o.vu_l);
    expect_close(o.octaves_l, g.octaves.data(), 8, 2e-6, "octaves");
    for (int b = 0; b < 8; ++b)
    {
      EXPECT_EQ(o.octaves_r[b], o.octaves_l[b]) << b;
    }
    if (count < 512)
    {
      for (std::size_t i = count; i < 512; ++i)
      {
        ASSERT_EQ(o.wave[i], 0.0f) << "padding " << i;
      }
    }

    // The host's array is read, never grown or taken over.
    EXPECT_EQ(host->array.used, count);
    // host_array makes the storage exactly as large as the sample count, so growth by even one
    // element would show here.
    EXPECT_EQ(host->array.allocated, count);
    zel_array<float>* wave = rig.out_array("listener0", "wave");
    zel_array<float>* spectrum = rig.out_array("listener0", "spectrum");
    EXPECT_EQ(wave, h.listener()->outputs().wave_array().array);
    EXPECT_EQ(spectrum, h.listener()->outputs().spectrum_array().array);
    EXPECT_EQ(rig.out_array("listener0", "spectrum_hq"), spectrum);

    // What a connected component receives is the listener's own array and level.
    ASSERT_EQ(h.probe()->runs, 1);
    EXPECT_EQ(h.probe()->seen_array, wave);
    // The probe copied these samples during its own run. They match the filled wave on the very
    // first frame only if the listener ran before the probe; otherwise the probe would have seen
    // the initial zeros.
    EXPECT_EQ(h.probe()->seen_first, o.wave);
    EXPECT_EQ(h.probe()->seen_level, o.vu_l);

    // The next frame publishes the same arrays again.
    ASSERT_TRUE(rig.frame());
    EXPECT_EQ(rig.out_array("listener0", "wave"), wave);
    EXPECT_EQ(rig.out_array("listener0", "spectrum"), spectrum);
    // The position is still 0 after two frames for all four counts, so neither a 513th float nor a
    // short block leaves anything over for the next frame.
    EXPECT_EQ(h.listener()->analyser()->position(), 0u);
  }
}

TEST(MediaPlayerListener, SilenceGivesExactZeros)
{
  host_rig h;
  std::unique_ptr<zel_engine_float_array> host = host_array(std::vector<float>(513, 0.0f));
  h.rig.engine.set_float_array_param(0, host.get());
  for (int i = 0; i < 3; ++i)
  {
    ASSERT_TRUE(h.rig.frame());
    // The comparison with zero is exact, and all_zero also fails when an array is absent or
    // shorter than 512 entries, so a lost output cannot pass as silence.
    EXPECT_TRUE(all_zero(read_listener(h.rig, "listener0"))) << "frame " << i;
  }
}

// Host audio that is not there, in every form the engine's list can show it: the outputs are
// valid arrays of zeros and nothing the listener does not own is touched.
TEST(MediaPlayerListener, MissingHostAudioGivesZeros)
{
  enum kind
  {
    no_list,
    slot_zero_never_set,
    slot_zero_null,
    empty_array
  };
  for (kind k : {no_list, slot_zero_never_set, slot_zero_null, empty_array})
  {
    SCOPED_TRACE("case " + std::to_string(k));
    host_rig h;
    // The contents are far from zero, so a listener that read this array in place of slot 0 would
    // show it in its outputs.
    std::unique_ptr<zel_engine_float_array> other = host_array(std::vector<float>(100, 0.7f));
    std::unique_ptr<zel_engine_float_array> empty(new zel_engine_float_array);
    switch (k)
    {
      case no_list: break;
      case slot_zero_never_set:
        // A sample player keeps its waveform at slot 2 and grows the list past slot 0.
        h.rig.engine.engine_info.param_float_arrays[2] = other.get();
        break;
      case slot_zero_null: h.rig.engine.set_float_array_param(0, nullptr); break;
      case empty_array: h.rig.engine.set_float_array_param(0, empty.get()); break;
    }
    // The second frame shows that handling the missing audio once leaves nothing behind that
    // changes the next result.
    for (int i = 0; i < 2; ++i)
    {
      ASSERT_TRUE(h.rig.frame());
      EXPECT_TRUE(all_zero(read_listener(h.rig, "listener0")));
    }
    EXPECT_EQ(other->array.used, 100u);
    EXPECT_EQ(empty->array.used, 0u);
    // An empty array must stay without storage: reading it through an access that grows the array
    // would leave an allocation here.
    EXPECT_EQ(empty->array.allocated, 0u);
    EXPECT_EQ(empty->array.elements, nullptr);
  }
}

// When the host's audio goes away the wave and the levels keep their last values, and the
// spectrum and bands are republished from the unchanged own spectrum.
TEST(MediaPlayerListener, AudioGoingAwayKeepsTheLastValues)
{
  host_rig h;
  std::unique_ptr<zel_engine_float_array> host = host_array(fixed_host_block());
  h.rig.engine.set_float_array_param(0, host.get());
  ASSERT_TRUE(h.rig.frame());
  const listener_outputs loud = read_listener(h.rig, "listener0");
  // With a level of 0 the comparisons below would hold for silence too and prove nothing.
  ASSERT_GT(loud.vu_l, 0.0f);
  // Unlike in MissingHostAudioGivesZeros, the listener has already analysed a block, so the values
  // it must keep are not its initial zeros.
  h.rig.engine.set_float_array_param(0, nullptr);
  ASSERT_TRUE(h.rig.frame());
  const listener_outputs after = read_listener(h.rig, "listener0");
  EXPECT_EQ(after.wave, loud.wave);
  EXPECT_EQ(after.spectrum, loud.spectrum);
  EXPECT_EQ(after.vu_l, loud.vu_l);
  EXPECT_EQ(after.vu_r, loud.vu_r);
  for (int b = 0; b < 8; ++b)
  {
    EXPECT_EQ(after.octaves_l[b], loud.octaves_l[b]);
    EXPECT_EQ(after.octaves_r[b], loud.octaves_r[b]);
  }
}

// The scale is 0.4 x amplification x multiplier; quality changes nothing.
TEST(MediaPlayerListener, ScaleAndQuality)
{
  const std::vector<float> block = fixed_host_block();
  // Every call builds a new engine, so no setting carries over from one case to the next. The
  // result holds copies of the samples and stays usable after the engine and the listener's arrays
  // are gone.
  auto outputs_for = [&](float amp, const std::vector<std::string>& lines) {
    host_rig h;
    std::unique_ptr<zel_engine_float_array> host = host_array(block);
    h.rig.engine.set_amp(amp);
    h.rig.engine.set_float_array_param(0, host.get());
    h.rig.run(lines);
    EXPECT_TRUE(h.rig.frame());
    return read_listener(h.rig, "listener0");
  };
  // The multiplier starts at 1, so the scale here is 0.4 x 1 x 1 = 0.4.
  const listener_outputs base = outputs_for(1.0f, {});
  ASSERT_GT(base.vu_l, 0.0f);

  const listener_outputs muted = outputs_for(1.0f, {"param_set listener0 multiplier 0"});
  EXPECT_TRUE(all_zero(muted));

  // These are high_only and both; the base run used the default, normal_only. Even with high_only
  // the normal spectrum is still published.
  for (const char* q : {"1", "2"})
  {
    const listener_outputs other = outputs_for(1.0f, {std::string("param_set listener0 quality ") + q});
    EXPECT_EQ(other.wave, base.wave) << q;
    EXPECT_EQ(other.spectrum, base.spectrum) << q;
    EXPECT_EQ(other.spectrum_hq, base.spectrum) << q;
    EXPECT_EQ(other.vu_l, base.vu_l) << q;
  }

  // Doubling the amplification doubles every value (powers of two scale exactly).
  const listener_outputs twice = outputs_for(2.0f, {});
  for (int i = 0; i < 512; ++i)
  {
    ASSERT_EQ(twice.wave[i], 2.0f * base.wave[i]) << i;
    ASSERT_EQ(twice.spectrum[i], 2.0f * base.spectrum[i]) << i;
  }
  EXPECT_EQ(twice.vu_l, 2.0f * base.vu_l);
  for (int b = 0; b < 8; ++b)
  {
    EXPECT_EQ(twice.octaves_l[b], 2.0f * base.octaves_l[b]) << b;
  }
}

// A constant wave a: wave 0.4 a, only spectrum entries 0 and 1 are set, every band 0.
TEST(MediaPlayerListener, ConstantWave)
{
  host_rig h;
  const float a = 0.25f;
  std::unique_ptr<zel_engine_float_array> host = host_array(std::vector<float>(513, a));
  h.rig.engine.set_float_array_param(0, host.get());
  ASSERT_TRUE(h.rig.frame());
  const listener_outputs o = read_listener(h.rig, "listener0");
  ASSERT_TRUE(o.arrays_valid);
  for (float w : o.wave)
  {
    // For a = 0.25 the wave is 0.1. Equality can be exact because a, the amplification and the
    // multiplier are all powers of two and add no rounding.
    ASSERT_EQ(w, 0.4f * a);
  }
  // The constant part counts with twice its scaled value, here 2 x 0.1 = 0.2, and that is the only
  // magnitude present.
  EXPECT_FLOAT_EQ(o.vu_l, 0.8f * a);
  // Each bin fills two neighbouring entries, and entry i is 3 x magnitude x log(i x 86.1328125 +
  // 10). For magnitude 0.2, entry 0 is 0.6 x log(10), about 1.38, and entry 1 is 0.6 x
  // log(96.1328125), about 2.74.
  EXPECT_FLOAT_EQ(o.spectrum[0], static_cast<float>(3.0 * 0.8 * a * std::log(10.0)));
  EXPECT_FLOAT_EQ(o.spectrum[1], static_cast<float>(3.0 * 0.8 * a * std::log(96.1328125)));
  for (int i = 2; i < 512; ++i)
  {
    // The zeros are exact, so the constant must cancel completely in every other bin. A tapering
    // window ahead of the transform would spread it into the neighbouring bins and fail here.
    ASSERT_EQ(o.spectrum[i], 0.0f) << i;
  }
  for (int b = 0; b < 8; ++b)
  {
    // Even the bass band is 0 although entries 0 and 1 are not, so the bands leave out the
    // constant part of the signal.
    EXPECT_EQ(o.octaves_l[b], 0.0f) << b;
  }
}

// Deleting the component frees the listener's arrays and transform (the sanitizer build sees
// a leak, a double free or a consumer reading a freed array); the destroy function deletes the
// rest.
TEST(MediaPlayerListener, DeletedWithItsComponent)
{
  host_rig h;
  std::unique_ptr<zel_engine_float_array> host = host_array(fixed_host_block());
  h.rig.engine.set_float_array_param(0, host.get());
  // This frame lets the probe receive the wave array, so there is a real pointer for the deletion
  // to take away.
  ASSERT_TRUE(h.rig.frame());
  const std::vector<std::string> replies = h.rig.run({"component_delete listener0"});
  EXPECT_NE(std::find(replies.begin(), replies.end(), "component_delete_ok listener0"), replies.end());
  EXPECT_EQ(h.rig.engine.get_component_by_name(zs("listener0")), nullptr);
  // Runs the probe once more after the listener is gone; its input must be cut off by now, because
  // run() reads the elements of whatever array it finds there.
  ASSERT_TRUE(h.rig.frame());
  // The consumer no longer holds the freed wave array.
  EXPECT_EQ(h.probe()->seen_array, nullptr);
  // The host's samples belong to the caller and must outlast the listener that read them.
  EXPECT_EQ(host->array.used, 513u);
}
