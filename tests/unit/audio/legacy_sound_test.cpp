// The legacy sound table and its sample player on OpenAL's null output:
// adding, replacing and deleting sounds, slots and their sources given back,
// the four sources taken in turn, fades counted in frames, and MP3 music
// handed to the MCI under its MediaFile aliases.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/legacy_sound.h"
#include "audio/mci.h"
#include "audio/sound_group.h"
#include "core/options.h"
#include "files/files.h"
#include "platform/al.h"
#include "script/errors.h"
#include "unit/audio/sine_wav.h"
#include "unit/ds/ds_call.h"
#include "unit/world_reset.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A mono RIFF WAVE image of a short square wave.
Bytes Wav(int frames) {
  // The wave repeats every 50 samples, 25 high and 25 low, which is 441 Hz at 22050 samples a
  // second. Wav(22050) therefore lasts one second, and Wav(200) about 9 ms.
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[size_t(i)] = i % 50 < 25 ? 8000 : -8000;
  return testwav::Pcm16(1, 22050, samples);
}

// Gives each test its own directory of sound files as the bundle directory and leaves the hardware
// off. Sounds can be added to the table in that state; a test that needs sources calls Start
// itself. TearDown undoes the global state whichever way the test ended.
class LegacySound : public WorldTest {
 protected:
  LegacySound() : WorldTest({.builtinVariables = false, .builtinConstants = false}) {}
  void SetUp() override {
    WorldTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("tw-legacy-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Write("boom.wav", Wav(22050));
    Write("short.wav", Wav(200));
    // Six bytes end inside the RIFF header, so the file exists and can be found but holds no
    // readable sound.
    Bytes cut = Wav(10);
    cut.resize(6);
    Write("bad.wav", cut);
    fs::copy_file(fs::path(TW_FIXTURES_DIR) / "audio" / "sine_mono.mp3", dir_ / "tune.mp3");
    // The same music under a second name, so that other.mid has an MP3 twin to be played in its
    // place.
    fs::copy_file(fs::path(TW_FIXTURES_DIR) / "audio" / "sine_mono.mp3", dir_ / "other.mp3");
    LoadSave_SetBundleDirectory(dir_.string());
    // The last argument 0 leaves a driver that is already set in the environment as it is.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The builtins do nothing while new_audio is on, so the legacy system has to be selected
    // before any of them is called.
    Options_Mutable().new_audio = false;
  }
  void TearDown() override {
    SoundHardware_Quit();
    Sound_FreeAll();
    // One test sets this global. It is cleared here and not in that test, so that a failed
    // assertion there cannot silence the tests that follow.
    g_NoAudio = false;
    LoadSave_SetBundleDirectory("");
    fs::remove_all(dir_);
    WorldTest::TearDown();
  }
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Kept apart from SetUp because some tests work on the table alone and one has to set g_NoAudio
  // before the hardware is initialised.
  void Start() {
    Sound_InitHardware();
    ASSERT_TRUE(SoundHardware_On()) << "OpenAL's null output did not open";
  }
  fs::path dir_;
};

TEST_F(LegacySound, AddReplaceAndDeleteKeepTheTableWhole) {
  // A new sound gets the current count as its index, so the test compares with this number and
  // does not assume an empty table.
  const int32_t before = Sound_Count();
  EXPECT_EQ(Sound_Add("missing.wav", 0, false), -1);
  EXPECT_EQ(Sound_Count(), before) << "a failed add leaves no entry";
  const int32_t boom = Sound_Add("boom.wav", 0, false);
  EXPECT_EQ(boom, before);
  EXPECT_EQ(Sound_GetName(boom), "boom.wav");
  EXPECT_EQ(Sound_Find("boom.wav"), boom);
  EXPECT_EQ(Sound_Get(boom)->extension, ".wav");
  EXPECT_EQ(Sound_Get(boom)->file_name, "boom.wav");
  EXPECT_EQ(Sound_Add("../boom.wav", 0, false), -1) << "the sandbox refuses it";

  // The file and the kind are exchanged under the same index. The name is not derived from the new
  // file, so Sound_Find still works with the old one.
  EXPECT_TRUE(Sound_Replace(boom, "short.wav", 2, false));
  EXPECT_EQ(Sound_GetName(boom), "boom.wav") << "a replaced sound keeps its name";
  EXPECT_EQ(Sound_Get(boom)->file_name, "short.wav");
  EXPECT_EQ(Sound_Get(boom)->kind, 2);
  EXPECT_FALSE(Sound_Replace(boom + 7, "short.wav", 0, false));

  EXPECT_TRUE(Sound_Delete(boom));
  EXPECT_FALSE(Sound_Exists(boom));
  EXPECT_EQ(Sound_GetName(boom), "<undefined>");
  EXPECT_FALSE(Sound_Delete(boom));
  // Indices are not handed out again: if boom was 0, the deleted entry stays as a hole and the
  // next sound gets 1. An index kept by a caller therefore cannot come to mean another sound.
  EXPECT_EQ(Sound_Add("boom.wav", 0, false), boom + 1) << "the hole stays";
  EXPECT_EQ(Sound_GetName(-1), "<undefined>");
}

TEST_F(LegacySound, DiscardedAndDeletedSoundsGiveTheirSourcesBack) {
  Start();
  // Preloading takes a slot and fills its sample at once, which is why the slot can be checked
  // before anything is played.
  const int32_t boom = Sound_Add("boom.wav", 0, true);
  CSound* s = Sound_Get(boom);
  ASSERT_GE(s->slot, 0);
  const SoundSlot* slot = Sound_GetSlot(s->slot);
  ASSERT_TRUE(slot->sample);
  // The buffer's number is copied now because the sample that holds it goes away with the slot.
  const uint32_t buffer = slot->sample->buffer;
  EXPECT_TRUE(al::IsBuffer(buffer));
  // The sound is left playing on purpose. OpenAL refuses to delete a buffer that a source still
  // holds, so the buffer can only vanish below if the sources let go of it first.
  Sound_Play(s->file_name, s->slot, true);
  EXPECT_TRUE(Sound_IsPlaying(s->file_name, s->slot));

  s->FreeSlot();  // sound_discard
  EXPECT_EQ(s->slot, -1);
  EXPECT_EQ(Sound_SlotsInUse(), 0);
  EXPECT_FALSE(al::IsBuffer(buffer)) << "the buffer went with the slot";

  for (int i = 0; i < 5; ++i) {  // restore and discard again: the slot is reused
    s->Prepare();
    s->FreeSlot();
  }
  // Five rounds of preparing and freeing still leave one slot in the table; if freed slots were
  // not taken again, the count would have grown with the rounds.
  EXPECT_EQ(Sound_SlotCount(), 1);

  // The last round left the sound without a slot. GetSlot prepares it again on demand, so it has
  // to run before the next line reads the slot field.
  ASSERT_GE(Sound_Get(boom)->GetSlot(), 0);
  const uint32_t again = Sound_GetSlot(Sound_Get(boom)->slot)->sample->buffer;
  // Deleting has to free the slot and its buffer as well, without a discard before it.
  EXPECT_TRUE(Sound_Delete(boom));
  EXPECT_EQ(Sound_SlotsInUse(), 0);
  EXPECT_FALSE(al::IsBuffer(again));
}

TEST_F(LegacySound, FourSourcesPlayInTurnAndAFadeTakesAtLeastOneFrame) {
  Start();
  CSound* s = Sound_Get(Sound_Add("boom.wav", 0, true));
  SoundHardwareSample& sample = *Sound_GetSlot(s->slot)->sample;
  // With four sources the index of the next one runs 1, 2, 3, 0, 1 over the five plays.
  for (int i = 0; i < 5; ++i) Sound_Play("boom.wav", s->slot, false);
  EXPECT_EQ(sample.next, 1) << "the fifth play took the first source again";
  // The sound lasts a second, so all four sources are still busy at this point.
  for (uint32_t source : sample.sources) EXPECT_EQ(al::GetSourceState(source), al::SourceState::kPlaying);

  // A fade of 0 ms would be zero frames. It is raised to one, so the new volume arrives with the
  // next tick and not within the call.
  Sound_SetVolume(s->slot, 0.25, 0);
  EXPECT_EQ(sample.fade_frames, 1);
  SoundHardware_Tick();
  EXPECT_FLOAT_EQ(sample.volume, 0.25f);
  EXPECT_EQ(sample.fade_frames, 0);

  Sound_SetVolume(s->slot, 1.0, 100);  // 100 ms at 30 frames a second: 3 frames
  EXPECT_EQ(sample.fade_frames, 3);
  for (int i = 0; i < 3; ++i) SoundHardware_Tick();
  EXPECT_FLOAT_EQ(sample.volume, 1.0f);

  // The sound counts as playing while one of its sources plays, so this also shows that StopAll
  // reached all four.
  Sound_StopAll();
  EXPECT_FALSE(Sound_IsPlaying("boom.wav", s->slot));
}

TEST_F(LegacySound, UnreadableSoundsAndKindsWithoutSamplePlayNothing) {
  Start();
  // A file that cannot be decoded does not make the add fail: the sound gets its entry and its
  // slot, only the sample stays null. Code that uses a slot has to check the sample first.
  CSound* bad = Sound_Get(Sound_Add("bad.wav", 0, true));
  ASSERT_GE(bad->slot, 0);
  EXPECT_FALSE(Sound_GetSlot(bad->slot)->sample);
  Sound_Play("bad.wav", bad->slot, false);
  EXPECT_FALSE(Sound_IsPlaying("bad.wav", bad->slot));
  // An upper-case .MP3 is not music: it is played as a sample (this one
  // cannot be read as one).
  Sound_Play("LOUD.MP3", bad->slot, false);
  // Alias 0 means that no music is open, so the upper-case name did not reach the MCI.
  EXPECT_EQ(SoundHardware_MusicAlias(), 0);
  // Kind 3 is stored as kind 1 in the slot and gets no sample, although boom.wav itself is
  // readable.
  CSound* three = Sound_Get(Sound_Add("boom.wav", 3, true));
  EXPECT_EQ(Sound_GetSlot(three->slot)->kind, 1);
  EXPECT_FALSE(Sound_GetSlot(three->slot)->sample);
  Sound_Play("x.wav", 12345, false);  // a slot out of range does nothing
}

TEST_F(LegacySound, Mp3MusicGoesThroughTheMediaFileAliases) {
  Start();
  // Music has no slot, so -1 is passed and the file name alone decides where the sound goes.
  Sound_Play("tune.mp3", -1, false);
  EXPECT_EQ(SoundHardware_MusicAlias(), 1);
  EXPECT_TRUE(Sound_IsPlaying("tune.mp3", -1));
  std::string mode;
  // The alias name is MediaFile followed by the number that SoundHardware_MusicAlias returns.
  Mci_SendString("status MediaFile1 mode", &mode);
  EXPECT_EQ(mode, "playing");

  // A second play while the first still plays closes MediaFile1 and opens it again.
  Sound_Play("other.mid", -1, true);  // the MP3 twin of a MIDI sound
  EXPECT_EQ(SoundHardware_MusicAlias(), 1);
  // A count of one shows that the first file was closed and not left open behind the second.
  EXPECT_EQ(Mci_OpenCount(), 1u);
  Sound_Stop("other.mid", -1);
  // An explicit stop sets the number back to 0, so the next music opens as MediaFile1 again.
  EXPECT_EQ(SoundHardware_MusicAlias(), 0);
  EXPECT_EQ(Mci_OpenCount(), 0u);

  // Music that ends by itself is closed by the tick; the next opens MediaFile2.
  Sound_Play("tune.mp3", -1, false);
  // The file is 1071 ms long, so starting at 1000 leaves about 71 ms to wait.
  ASSERT_EQ(Mci_SendString("play MediaFile1 from 1000", nullptr), kMciOk);
  // The tick is what notices the end and closes the alias, so it has to run inside the loop. The
  // wait is bounded at 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && Mci_OpenCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SoundHardware_Tick();
  }
  EXPECT_EQ(Mci_OpenCount(), 0u) << "the finished alias was closed";
  EXPECT_FALSE(Sound_IsPlaying("tune.mp3", -1));
  Sound_Play("tune.mp3", -1, false);
  // Unlike a stop, an end noticed by the tick keeps the number, so the next play counts on from 1
  // to 2.
  EXPECT_EQ(SoundHardware_MusicAlias(), 2);
  EXPECT_EQ(Mci_OpenCount(), 1u);
}

TEST_F(LegacySound, WithNoAudioNothingIsMadeOrPlayed) {
  // The flag has to be set before the hardware is initialised. Start cannot be used here, since it
  // asserts that the hardware is on.
  g_NoAudio = true;
  Sound_InitHardware();
  EXPECT_FALSE(SoundHardware_On());
  CSound* s = Sound_Get(Sound_Add("boom.wav", 0, true));
  ASSERT_NE(s, nullptr);
  // The sound still has its entry and slot without audio; only the sample is missing. The calls
  // below have to pass over that null sample.
  EXPECT_FALSE(Sound_GetSlot(s->slot)->sample);
  Sound_Play("boom.wav", s->slot, true);
  Sound_Play("tune.mp3", -1, true);
  Sound_SetVolume(s->slot, 0.5, 10);
  SoundHardware_Tick();
  EXPECT_FALSE(Sound_IsPlaying("boom.wav", s->slot));
  EXPECT_EQ(Mci_OpenCount(), 0u);
}

// Through the registry: indices and kinds are rounded (halves to even),
// preload holds from 0.5 up and a volume is kept as the real it is given.
TEST_F(LegacySound, TheBuiltinsReadTheirArgumentsAsTheTableSays) {
  Start();
  InitSoundFunctions();
  Sound_RegisterResourceFunctions();
  using dstest::Call;
  // The kind 1.5 rounds to the even 2, and a preload of 0.5 just counts as true.
  const double boom = Call("sound_add", {"boom.wav", 1.5, 0.5}).Real();
  ASSERT_GE(boom, 0);
  EXPECT_EQ(Call("sound_get_kind", {boom}).Real(), 2);
  EXPECT_EQ(Call("sound_get_preload", {boom}).Real(), 1);
  EXPECT_EQ(Call("sound_get_kind", {boom + 0.6}).Real(), -1) << "the next index, which has no sound";
  EXPECT_EQ(Call("sound_get_name", {boom + 0.4}).Text(), "boom.wav");
  // The index rounds down to boom, the kind 0.5 rounds to the even 0, and 0.49 is just too small
  // for preload.
  EXPECT_EQ(Call("sound_replace", {boom + 0.4, "short.wav", 0.5, 0.49}).Real(), 1);
  EXPECT_EQ(Call("sound_get_kind", {boom}).Real(), 0);
  EXPECT_EQ(Call("sound_get_preload", {boom}).Real(), 0);
  Call("sound_volume", {boom, 0.3});
  // An exact comparison works because the volume is stored as a double; 0.3 kept as a float would
  // come back as about 0.30000001.
  EXPECT_EQ(Sound_Get(int32_t(boom))->volume, 0.3);
  EXPECT_EQ(Call("sound_isplaying", {boom}).Real(), 0);

  // A missing sound is reported and the caller's result stays.
  const struct {
    const char* name;
    std::initializer_list<dstest::Value> args;
    const char* error;
  } missing[] = {
      {"sound_replace", {boom + 1, "short.wav", 0.0, 0.0}, "Trying to replace non-existing sound."},
      {"sound_delete", {boom + 0.6}, "Trying to delete non-existing sound."},
      {"sound_play", {boom + 1}, "Sound does not exist."},
  };
  for (const auto& c : missing) {
    auto r = Call(c.name, c.args);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    // -12345 is what the result holds when a builtin has not written to it, so it tells an
    // untouched result from a returned 0 or -1.
    EXPECT_EQ(r.Real(), -12345) << c.name;
  }

  // Under the OpenAL system they do nothing and leave the caller's result.
  Options_Mutable().new_audio = true;
  const struct {
    const char* name;
    std::initializer_list<dstest::Value> args;
  } idle[] = {
      {"sound_add", {"short.wav", 0.0, 0.0}},
      {"sound_replace", {boom, "short.wav", 0.0, 0.0}},
      {"sound_delete", {boom}},
      {"sound_isplaying", {boom}},
  };
  // An untouched result is expected here too, but with an empty error text: the call is ignored
  // and not reported.
  for (const auto& c : idle) {
    auto r = Call(c.name, c.args);
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_EQ(r.Real(), -12345) << c.name;
  }
  // The entry survived the sound_delete above, and its file is still the one set by the earlier
  // replace.
  EXPECT_EQ(Sound_Get(int32_t(boom))->file_name, "short.wav");
  Options_Mutable().new_audio = false;
}

TEST_F(LegacySound, AMissingSoundIsReportedOnceByTheActionsNotEveryStep) {
  const int32_t boom = Sound_Add("boom.wav", 0, false);
  int reports = 0;
  for (int step = 0; step < 30; ++step) {
    // Cleared at every step, so that Error_Occurred speaks for this step only and the counter sees
    // each new report.
    Error_ClearOccurred();
    EXPECT_FALSE(Sound_ActionPlay(77, false));
    if (Error_Occurred()) ++reports;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(Error_LastText().find("Trying to play non-existing sound.") != std::string::npos, true) << Error_LastText();
  Error_ClearOccurred();
  // Index 77 was already reported for playing, yet stopping it reports again, so the two actions
  // remember their missing sounds separately.
  EXPECT_FALSE(Sound_ActionStop(77));
  EXPECT_TRUE(Error_Occurred()) << "stopping is reported apart from playing";
  Error_ClearOccurred();
  EXPECT_FALSE(Sound_ActionPlay(78, false));
  EXPECT_TRUE(Error_Occurred()) << "each missing index is reported";
  Error_ClearOccurred();
  // True means that the sound exists, not that it is heard: the hardware was never started in this
  // test.
  EXPECT_TRUE(Sound_ActionPlay(boom, false));
  EXPECT_TRUE(Sound_ActionStop(boom));
  EXPECT_FALSE(Error_Occurred());
}

}  // namespace
