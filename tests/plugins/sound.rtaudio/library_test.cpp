/*
 * Exercises the library's entry points for sound modules: cm creates one by index, dm destroys it
 * and nm gives the count. Creation also reads the arguments, which sets the global rtaudio_type
 * and, for index 0, the listener kind in sound_module_type. Both globals keep their values between
 * calls, so the order of calls inside a test matters. Modules made here go back through dm with
 * the index they were created with.
 */
#include "foundation/zel_argvector.h"
#include "zel_listener_mediaplayer.h"
#include "zel_listener_pulse.h"
#include "zel_sound_library.h"
#include "zel_sound_rtaudio.h"

#include <gtest/gtest.h>

namespace {

zel_argvector make_args(std::initializer_list<const char*> list)
{
  zel_argvector args;
  for (const char* a : list)
  {
    args.arguments.push_back(a);
  }
  return args;
}

// Counts its destruction, to see that destroy deletes it through the base.
struct counted_module : zel_module
{
  explicit counted_module(int* deleted_) : deleted(deleted_) {}
  ~counted_module() override { ++*deleted; }
  // Points at a counter owned by the test, which must outlive the module because the destructor
  // writes to it.
  int* deleted;
};

}  // namespace

TEST(SoundLibrary, CreateSetsTheBackEndWhateverTheIndex)
{
  struct row
  {
    std::initializer_list<const char*> arguments;
    std::uint64_t index;
    std::int32_t rtaudio;
  };
  const row rows[] = {
      {{}, 0, 2},
      {{"-sound_type_alsa", "-sound_type_jack"}, 0, 1},
      {{"-sound_type_jack"}, 6, 4},
      {{"-sound_type_oss"}, 1000, 3},
      {{"-sound_type_alsa"}, 3, 1},
  };
  for (const row& r : rows)
  {
    zel_argvector args = make_args(r.arguments);
    // No row expects 0, so a creation that skips the arguments is noticed, also for indices 6 and
    // 1000 where no module comes back.
    rtaudio_type = 0;
    zel_module* m = zel_module_sound_rtaudio_cm(r.index, &args);
    EXPECT_EQ(rtaudio_type, r.rtaudio) << "index " << r.index;
    if (r.index > 5)
    {
      EXPECT_EQ(m, nullptr);
    }
    // For the indices above 5 this passes a null module, which dm has to accept.
    zel_module_sound_rtaudio_dm(m, r.index);
  }
  rtaudio_type = 0;
  EXPECT_EQ(zel_module_sound_rtaudio_cm(6, nullptr), nullptr);
  EXPECT_EQ(rtaudio_type, 2);
}

TEST(SoundLibrary, ListenerKindFromTheArguments)
{
  zel_argvector host = make_args({"-sound_type_media_player"});
  zel_argvector none = make_args({});
  zel_module* m = zel_module_sound_rtaudio_cm(0, &host);
  EXPECT_NE(dynamic_cast<zel_listener_mediaplayer*>(m), nullptr);
  zel_module_sound_rtaudio_dm(m, 0);
  // Checked after the module is gone: the kind stays recorded beyond the module's life.
  EXPECT_EQ(sound_module_type, 1);
  EXPECT_EQ(rtaudio_type, 2);
  m = zel_module_sound_rtaudio_cm(0, &none);
  EXPECT_NE(dynamic_cast<zel_listener_pulse*>(m), nullptr);
  zel_module_sound_rtaudio_dm(m, 0);
  EXPECT_EQ(sound_module_type, 0);
  // The back-end options do not change the listener.
  zel_argvector both = make_args({"-sound_type_oss", "-sound_type_media_player"});
  m = zel_module_sound_rtaudio_cm(0, &both);
  EXPECT_NE(dynamic_cast<zel_listener_mediaplayer*>(m), nullptr);
  EXPECT_EQ(rtaudio_type, 3);
  zel_module_sound_rtaudio_dm(m, 0);
  // Only index 0 decides the listener kind.
  m = zel_module_sound_rtaudio_cm(0, &none);
  zel_module_sound_rtaudio_dm(m, 0);
  // The index 0 creation just before set the kind to 0, so a 1 afterwards could only come from
  // index 2 reading the media player option.
  zel_module_sound_rtaudio_dm(zel_module_sound_rtaudio_cm(2, &host), 2);
  EXPECT_EQ(sound_module_type, 0);
}

TEST(SoundLibrary, DestroyDeletesOnlyItsOwnIndices)
{
  int deleted = 0;
  for (std::uint64_t index = 0; index <= 5; ++index)
  {
    zel_module_sound_rtaudio_dm(new counted_module(&deleted), index);
  }
  EXPECT_EQ(deleted, 6);
  // Index 6 is outside the range dm handles, so the module survives the call, the counter stays at
  // 6 and the test must delete it itself.
  counted_module* foreign = new counted_module(&deleted);
  zel_module_sound_rtaudio_dm(foreign, 6);
  EXPECT_EQ(deleted, 6);
  delete foreign;
  zel_module_sound_rtaudio_dm(nullptr, 0);
}

TEST(SoundLibrary, CountIgnoresTheEnvironment)
{
  zel_engine_environment environment;
  const std::uint64_t n = zel_module_sound_rtaudio_nm(nullptr);
  EXPECT_EQ(zel_module_sound_rtaudio_nm(&environment), n);
  // Every index the count offers can be made.
  zel_argvector none = make_args({});
  // Ties nm to cm: index 6 yields null, so a count raised above 6 without a matching module fails
  // here.
  for (std::uint64_t i = 0; i < n; ++i)
  {
    zel_module* m = zel_module_sound_rtaudio_cm(i, &none);
    EXPECT_NE(m, nullptr) << i;
    zel_module_sound_rtaudio_dm(m, i);
  }
}
