// Voices, emitters, the music voice and the frame update on OpenAL's silent
// output: ids, priorities and stealing, fades on the frame clock, the gain
// OpenAL is given, emitters, the channel count, and a system without a
// device. What is heard is checked in audio_mix_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "audio/audio.h"
#include "audio/audio_assets.h"
#include "audio/audio_voices.h"
#include "audio/ogg_stream.h"
#include "core/game_data.h"
#include "core/options.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "pack.h"
#include "platform/al.h"
#include "unit/audio/audio_game.h"
#include "unit/audio/audio_system_test.h"
#include "unit/audio/sine_wav.h"
#include "unit/ds/ds_call.h"
#include "unit/line_console.h"
#include "unit/world_reset.h"

namespace {

// Streaming stood in for: every play starts, a stop is seen by the next
// update, which then releases the voice.
struct FakeStreams {
  // Static because the streaming table holds plain functions with no fixture to write to. The list
  // therefore outlives a test and has to be emptied in TearDown, or the next test's count would
  // start too high.
  static inline std::vector<int32_t> stopped;
  static bool Play(int32_t, AudioAsset&, bool) { return true; }
  static void Stop(int32_t source) { stopped.push_back(source); }
  // Stands in for the per-frame streaming update. Only a streamed voice with a stop requested is
  // released here, so between the stop and the next Audio_Tick such a voice still counts as
  // playing. Tests rely on that gap.
  static void Update(std::vector<std::unique_ptr<AudioVoice>>& voices, AudioVoice& music) {
    for (auto& v : voices)
      if (v->streamed && v->stop_requested) v->Release();
    // The music voice is passed separately from the table of voices, so the loop above does not
    // cover it.
    if (music.streamed && music.stop_requested) music.Release();
  }
};

// Each test calls Start first, then UseFakeStreams if it plays the streamed sound with success.
// The base fixture shuts the system down and puts the Ogg streaming functions back.
class AudioVoices : public AudioSystemTest {
 protected:
  // Clears the state this fixture adds before the base shuts the audio system down. The room
  // pointer matters because a test may aim it at a room on its own stack.
  void TearDown() override {
    FakeStreams::stopped.clear();
    g_Run.room = nullptr;
    AudioSystemTest::TearDown();
  }

  // Sound 0 a looping sine in memory, 1 an empty slot, 2 a sound with no
  // file (never prepared), 3 a compressed (streamed) sound, 4 a second sine
  // at gain 0.5.
  void Start(bool device = true) {
    const std::string wav = testwav::Hex(testwav::Sine(441, 0.5, 44100, 44100));
    // SOUND and AUDIO entries pair up by position, so both lists need five entries, with "none"
    // holding a place. Sound 3's single byte is not a playable stream; tests that play it replace
    // or empty the streaming functions first.
    file_ = std::make_unique<GameDataFile>(twpack::BuildFromDescription(
        "SOUND \"s0\"\nSOUND none\nSOUND \"s2\"\nSOUND \"s3\" kind=102\nSOUND \"s4\" volume=0.5\n"
        "AUDIO bytes=" + wav + "\nAUDIO none\nAUDIO none\nAUDIO bytes=00\nAUDIO bytes=" + wav + "\n"));
    ASSERT_TRUE(LoadAudioChunks(*file_));
    // The last argument 0 keeps a driver already set in the environment. This has to come before
    // Sound_InitHardware, as OpenAL Soft reads the variable when it starts up.
    setenv("ALSOFT_DRIVERS", "null", 0);
    Options_Mutable().new_audio = true;
    // Also set before Sound_InitHardware, so that the start itself takes place without a device
    // when the test asks for that.
    g_NoAudio = !device;
    Sound_InitHardware();
    if (device) {
      ASSERT_TRUE(Audio_IsOn()) << "OpenAL's null output did not open";
    }
    Audio_Prepare();
    // Drops whatever loading and start-up logged, so a test can compare the console with an exact
    // text, even an empty one.
    console_.text.clear();
  }
  void UseFakeStreams() {
    Audio_Streaming().play = &FakeStreams::Play;
    Audio_Streaming().stop = &FakeStreams::Stop;
    Audio_Streaming().update = &FakeStreams::Update;
  }
  // Reads the gain back from OpenAL itself, not from the voice's fields, so it shows what the last
  // update really sent. An id with no voice gives -1, which no source can have as its gain.
  static float SourceGain(int32_t id) {
    const AudioVoice* v = Audio_FindVoice(id);
    return v ? al::GetSourceFloat(Audio_SourceOf(*v), al::SourceFloat::kGain) : -1.0f;
  }

  std::unique_ptr<GameDataFile> file_;
};

TEST_F(AudioVoices, IdsCountUpFromTheFirstVoiceIdAcrossChannelChanges) {
  Start();
  const int32_t a = Audio_PlaySound(0, 1, 1);
  const int32_t b = Audio_PlaySound(0, 1, 1);
  EXPECT_GE(a, kFirstPlayedVoiceId);
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(Audio_IsPlaying(a));
  EXPECT_TRUE(Audio_IsPlaying(0)) << "a sound index asks about every voice of it";
  EXPECT_TRUE(Audio_Exists(b));
  Audio_SetChannelCount(16);
  EXPECT_FALSE(Audio_IsPlaying(a)) << "a channel change stops every voice";
  // The id counter is not reset with the voices, so an id kept from before the change cannot come
  // to mean a newer sound.
  EXPECT_EQ(Audio_PlaySound(0, 1, 1), b + 1);
}

TEST_F(AudioVoices, PlaysThatCannotStartAnswerMinusOne) {
  Start();
  struct Case {
    int32_t sound;
    // Whether the refusal is logged. The empty slot 1 and the out-of-range -1 and 99 are reported
    // as missing; sound 2 has an entry but no audio, and is refused without a message.
    bool logged;
  } cases[] = {{1, true}, {-1, true}, {99, true}, {2, false}};
  for (const Case& c : cases) {
    console_.text.clear();
    EXPECT_EQ(Audio_PlaySound(c.sound, 1, 0), -1) << c.sound;
    EXPECT_EQ(Audio_PlaySoundAt(c.sound, 0, 0, 0, 100, 1000, 1, 0, 1), -1) << c.sound;
    EXPECT_EQ(console_.text.find("Error: no sound exists for soundid " + std::to_string(c.sound)) !=
                  std::string::npos,
              c.logged)
        << console_.text;
  }
  EXPECT_FALSE(Audio_IsPlaying(2)) << "the voice of a sound that did not start stays free";
  EXPECT_TRUE(Audio_Exists(0));
  EXPECT_FALSE(Audio_Exists(1));
  EXPECT_FALSE(Audio_Exists(kFirstPlayedVoiceId + 1000));
}

TEST_F(AudioVoices, MoreSoundsThanChannelsDropTheLowestPriority) {
  Start();
  Audio_SetChannelCount(4);  // three voices and the music source
  const int32_t high = Audio_PlaySound(0, 5, 1);
  const int32_t low1 = Audio_PlaySound(0, 1, 1);
  const int32_t low2 = Audio_PlaySound(0, 1, 1);
  ASSERT_GT(low2, 0);
  EXPECT_EQ(Audio_PlaySound(0, 1, 1), -1) << "equal priority steals nothing";
  // The three voices hold priorities 5, 1 and 1. Priority 3 takes the first 1, leaving 5, 3 and 1;
  // the later play at 9 then takes the remaining 1, leaving 5, 3 and 9.
  const int32_t mid = Audio_PlaySound(0, 3, 1);
  ASSERT_GT(mid, 0);
  EXPECT_FALSE(Audio_IsPlaying(low1)) << "the first of the equally lowest is stolen";
  EXPECT_TRUE(Audio_IsPlaying(low2));
  EXPECT_TRUE(Audio_IsPlaying(high));
  const int32_t top = Audio_PlaySound(0, 9, 1);
  ASSERT_GT(top, 0);
  EXPECT_FALSE(Audio_IsPlaying(low2));
  EXPECT_TRUE(Audio_IsPlaying(mid));
  EXPECT_TRUE(Audio_IsPlaying(high));
}

TEST_F(AudioVoices, TheDefaultChannelsGiveOneVoiceLessThanTheirCount) {
  Start();
  // One channel is set aside for the music source, so the loop fills every table voice at priority
  // 1. The next play at 1 finds nothing lower to steal, while one at 2 does.
  for (int i = 0; i < kDefaultChannels - 1; ++i) ASSERT_GT(Audio_PlaySound(0, 1, 1), 0) << i;
  EXPECT_EQ(Audio_PlaySound(0, 1, 1), -1);
  EXPECT_GT(Audio_PlaySound(0, 2, 1), 0);
}

TEST_F(AudioVoices, ChannelCountIsClampedAndAStoppedVoiceIsReused) {
  Start();
  struct Case {
    // The lower bound of 2 leaves one voice for sounds beside the music source.
    int32_t asked, got;
  } cases[] = {{1, 2}, {-7, 2}, {40, 40}, {1000000, kMaxChannels}};
  for (const Case& c : cases) {
    Audio_SetChannelCount(c.asked);
    EXPECT_EQ(Audio_ChannelCount(), c.got) << c.asked;
  }
  Audio_SetChannelCount(2);
  const int32_t a = Audio_PlaySound(0, 1, 1);
  ASSERT_GT(a, 0);
  Audio_StopSound(a);
  EXPECT_FALSE(Audio_IsPlaying(a));
  EXPECT_GT(Audio_PlaySound(0, 1, 1), 0) << "a stopped voice is free again";
}

TEST_F(AudioVoices, InMemorySoundsNeverStealAStreamedVoice) {
  Start();
  UseFakeStreams();
  Audio_SetChannelCount(2);
  const int32_t streamed = Audio_PlaySound(3, 0, 1);
  ASSERT_GT(streamed, 0);
  // The only table voice is streamed at priority 0, and even priority 10 does not let an in-memory
  // sound take it.
  EXPECT_EQ(Audio_PlaySound(0, 10, 1), -1);
  const int32_t other = Audio_PlaySound(3, 10, 1);
  EXPECT_GT(other, 0) << "a streamed sound may steal a streamed voice";
  // A stop reaches the worker at once but frees the voice at the update.
  Audio_StopSound(other);
  // One stop came from the steal above and one from Audio_StopSound.
  EXPECT_EQ(FakeStreams::stopped.size(), 2u);
  EXPECT_TRUE(Audio_IsPlaying(other));
  Audio_Tick();
  EXPECT_FALSE(Audio_IsPlaying(other));
  EXPECT_GT(Audio_PlaySound(0, 1, 1), 0);
}

TEST_F(AudioVoices, AStreamedVoiceStillStoppingLeavesItsEmitter) {
  Start();
  UseFakeStreams();
  Audio_SetChannelCount(2);
  const int32_t e = Audio_CreateEmitter();
  const int32_t first = Audio_PlaySoundOn(e, 3, 1, 0);
  ASSERT_GT(first, 0);
  // Stolen while its stream stops: the new sound is not the emitter's.
  const int32_t stolen = Audio_PlaySound(3, 5, 1);
  ASSERT_GT(stolen, 0);
  EXPECT_EQ(Audio_FindVoice(stolen)->emitter, nullptr);
  // Freed while its stream stops: the voice is not the emitter's either.
  const int32_t f = Audio_CreateEmitter();
  Audio_StopSound(stolen);
  Audio_Tick();
  const int32_t on_f = Audio_PlaySoundOn(f, 3, 1, 0);
  ASSERT_GT(on_f, 0);
  // The stream's stop is still pending here, so the voice stays in use after its emitter is gone.
  // Its link must be cut at once, because the next create hands out the same slot and would
  // otherwise gain a voice it never played.
  Audio_FreeEmitter(f);
  EXPECT_EQ(Audio_FindVoice(on_f)->emitter, nullptr);
  EXPECT_EQ(Audio_CreateEmitter(), f);
  Audio_Tick();
  EXPECT_FALSE(Audio_IsPlaying(on_f));
}

TEST_F(AudioVoices, StreamedSoundsDoNotStartWithoutTheWorkers) {
  Start();
  // An empty table has no play function, and the sound must then be refused rather than hold a
  // voice.
  Audio_Streaming() = {};
  EXPECT_EQ(Audio_PlaySound(3, 1, 0), -1);
}

TEST_F(AudioVoices, FadeLengthFollowsTheRoomSpeed) {
  CGameRoom room;
  struct Case {
    int32_t speed, ms, frames;
  } cases[] = {{30, 1000, 30}, {2000, 1000, 1000}, {30, 10, 1}, {60, 500, 31}, {0, 100, 1}, {30, 1, 1}};
  for (const Case& c : cases) {
    room.speed = c.speed;
    g_Run.room = &room;
    EXPECT_EQ(Audio_FadeFrames(c.ms), c.frames) << c.speed << " " << c.ms;
  }
  // The room is a local, so the global pointer must let go of it before the test returns.
  g_Run.room = nullptr;
  EXPECT_EQ(Audio_FadeFrames(1000), 30) << "no room counts as speed 30";
}

TEST_F(AudioVoices, FadesReachTheirGainInTheirFramesAndOpenALGetsTheProduct) {
  Start();
  const int32_t id = Audio_PlaySound(4, 1, 1);  // sound gain 0.5
  ASSERT_GT(id, 0);
  Audio_SetGain(id, 0.0f, 1000);  // 30 frames at speed 30
  for (int i = 0; i < 15; ++i) Audio_Tick();
  // Halfway from 1 to 0 the voice's gain is 0.5. OpenAL gets that times the sound's own 0.5, which
  // is 0.25.
  EXPECT_NEAR(Audio_FindVoice(id)->gain, 0.5f, 1e-4);
  EXPECT_NEAR(SourceGain(id), 0.25f, 1e-4);
  for (int i = 0; i < 15; ++i) Audio_Tick();
  EXPECT_NEAR(SourceGain(id), 0.0f, 1e-5);
  Audio_Tick();
  EXPECT_NEAR(Audio_FindVoice(id)->gain, 0.0f, 1e-5) << "the fade ends at its gain";

  // A fade of the sound itself reaches every voice of it; gains clamp to 1.
  Audio_SetGain(id, 1.0f, 0);
  // The target 3 is clamped to 1, and 100 ms at 33 ms a frame is 3 ticks. With the voice's gain
  // back at 1, the source ends at 1 x 1.
  Audio_SetGain(4, 3.0f, 100);  // 3 frames
  for (int i = 0; i < 3; ++i) Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetAssetGain(4), 1.0f);
  EXPECT_NEAR(SourceGain(id), 1.0f, 1e-5);
}

TEST_F(AudioVoices, EmittersCarryGainPitchPositionAndComeBackWithTheirState) {
  Start();
  const int32_t e = Audio_CreateEmitter();
  ASSERT_GE(e, 0);
  Audio_SetEmitterPosition(e, 300, 0, 0);
  Audio_SetEmitterGain(e, 0.5f);
  Audio_SetEmitterGain(e, -1.0f);  // ignored
  Audio_SetEmitterPitch(e, 2.0f);
  const int32_t id = Audio_PlaySoundOn(e, 4, 1, 1);
  ASSERT_GT(id, 0);
  const uint32_t source = Audio_SourceOf(*Audio_FindVoice(id));
  // The pitch is already on the source before any tick.
  EXPECT_NEAR(al::GetSourceFloat(source, al::SourceFloat::kPitch), 2.0f, 1e-5);
  Audio_Tick();
  EXPECT_NEAR(SourceGain(id), 0.25f, 1e-5) << "emitter gain times sound gain";
  // Changing the falloff of an emitter with a playing voice reaches that voice's source without a
  // tick.
  Audio_SetEmitterFalloff(e, 50, 500, 2);
  EXPECT_NEAR(al::GetSourceFloat(source, al::SourceFloat::kReferenceDistance), 50.0f, 1e-5);
  EXPECT_NEAR(al::GetSourceFloat(source, al::SourceFloat::kRolloffFactor), 2.0f, 1e-5);

  Audio_FreeEmitter(e);
  EXPECT_FALSE(Audio_IsPlaying(id)) << "freeing an emitter stops its voices";
  EXPECT_FALSE(Audio_EmitterExists(e));
  EXPECT_EQ(Audio_PlaySoundOn(e, 0, 1, 1), -1);
  EXPECT_NE(console_.text.find("Audio_PlaySound Attempting to play sound on inactive emitter"), std::string::npos);
  EXPECT_EQ(Audio_PlaySoundOn(99, 0, 1, 1), -1);

  EXPECT_EQ(Audio_CreateEmitter(), e) << "the freed slot comes back";
  const int32_t again = Audio_PlaySoundOn(e, 0, 1, 1);
  ASSERT_GT(again, 0);
  Audio_Tick();
  // Sound 0 has gain 1, so the 0.5 read here can only be the gain set before the emitter was
  // freed.
  EXPECT_NEAR(SourceGain(again), 0.5f, 1e-5) << "the old gain is kept";

  // Nine emitters grow the table past its first eight slots.
  for (int i = 0; i < 9; ++i) EXPECT_GT(Audio_CreateEmitter(), e);
}

TEST_F(AudioVoices, MusicPlaysOnItsOwnVoiceAndWaitsForStreamedMusicToStop) {
  Start();
  UseFakeStreams();
  Audio_SetChannelCount(2);
  Audio_PlayMusic(0, 1);
  EXPECT_TRUE(Audio_MusicIsPlaying());
  EXPECT_TRUE(Audio_IsPlaying(0)) << "the music voice counts for its sound index";
  EXPECT_GT(Audio_PlaySound(0, 0, 1), 0) << "the one table voice stays free for sounds";
  Audio_StopAll();
  EXPECT_TRUE(Audio_MusicIsPlaying()) << "stopping every sound leaves the music";

  Audio_PlayMusic(3, 1);  // streamed music
  EXPECT_TRUE(Audio_MusicIsPlaying());
  // The request is held while the old stream stops, so the music voice still names sound 3. The
  // tick lets the update release the voice, and only then does sound 0 start on it.
  Audio_PlayMusic(0, 1);  // must wait for the stream to stop
  EXPECT_EQ(Audio_MusicVoice()->sound_index, 3);
  Audio_Tick();
  EXPECT_EQ(Audio_MusicVoice()->sound_index, 0);
  EXPECT_TRUE(Audio_MusicIsPlaying());
  // In-memory music needs no worker to finish, so it stops without a tick.
  Audio_StopMusic();
  EXPECT_FALSE(Audio_MusicIsPlaying());
}

TEST_F(AudioVoices, PauseAndResumeByVoiceAndBySound) {
  Start();
  const int32_t a = Audio_PlaySound(0, 1, 1);
  const int32_t b = Audio_PlaySound(0, 1, 1);
  Audio_PauseSound(a);
  EXPECT_TRUE(Audio_IsPaused(a));
  EXPECT_FALSE(Audio_IsPaused(b));
  EXPECT_TRUE(Audio_IsPlaying(a)) << "a paused voice still counts as playing";
  Audio_PauseAll();
  EXPECT_TRUE(Audio_IsPaused(b));
  // Here 0 is a sound index, not a voice id, so the resume and the query after it go by sound.
  Audio_ResumeSound(0);
  EXPECT_FALSE(Audio_IsPaused(0));
}

// Through the registry, sound indices, voice ids, emitters and loops are
// rounded, halves to even.
TEST_F(AudioVoices, TheBuiltinsRoundIndicesIdsAndLoops) {
  Start();
  // Registers the builtins, which Call then finds by name.
  InitSoundFunctions();
  using dstest::Call;
  const struct {
    const char* name;
    std::initializer_list<dstest::Value> args;
    double expected;
  } cases[] = {
      {"audio_exists", {0.5}, 1},  // sound 0
      {"audio_exists", {0.6}, 0},  // sound 1, which has no audio
      {"audio_play_sound", {0.6, 1.0, 0.0}, -1},
      {"audio_play_sound_at", {0.6, 0.0, 0.0, 0.0, 100.0, 1000.0, 1.0, 0.0, 1.0}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.name, c.args).Real(), c.expected) << c.name;

  // The 0.4 rounds to sound 0, and the loop value 0.5 rounds to the even 0, so the sound does not
  // loop.
  const double id = Call("audio_play_sound", {0.4, 1.0, 0.5}).Real();
  ASSERT_GE(id, kFirstPlayedVoiceId);
  EXPECT_FALSE(Audio_FindVoice(int32_t(id))->loop);
  // Rounding brings id - 0.4 back to id; cutting off the fraction would ask about id - 1.
  EXPECT_EQ(Call("audio_is_playing", {id - 0.4}).Real(), 1);
  const double e = Call("audio_emitter_create").Real();
  ASSERT_GE(e, 0);
  const double on = Call("audio_play_sound_on", {e, 3.6, 0.6, 1.0}).Real();  // sound 4, looping
  ASSERT_GE(on, kFirstPlayedVoiceId);
  EXPECT_EQ(Audio_FindVoice(int32_t(on))->sound_index, 4);
  EXPECT_TRUE(Audio_FindVoice(int32_t(on))->loop);
}

TEST_F(AudioVoices, WithoutADeviceEverythingAnswersAsMissingAndSaysNothing) {
  Start(false);
  ASSERT_FALSE(Audio_IsOn());
  EXPECT_EQ(Audio_PlaySound(0, 1, 1), -1);
  // The empty slot is logged when a device is present, but here it must leave the console
  // untouched.
  EXPECT_EQ(Audio_PlaySound(1, 1, 1), -1);
  EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 1, 2, 1, 0, 1), -1);
  EXPECT_EQ(Audio_CreateEmitter(), -1);
  EXPECT_EQ(Audio_PlaySoundOn(0, 0, 1, 1), -1);
  Audio_PlayMusic(0, 1);
  EXPECT_FALSE(Audio_MusicIsPlaying());
  EXPECT_FALSE(Audio_IsPlaying(0));
  EXPECT_FALSE(Audio_Exists(0));
  EXPECT_EQ(Audio_IsNewSystem(), 0);
  Audio_SetChannelCount(8);
  Audio_SetGain(0, 0.5f, 100);
  // An unknown model, which would be logged if the system were on.
  Audio_SetFalloffModel(42);
  Audio_SetListenerPosition(1, 2, 3);
  for (int i = 0; i < 100; ++i) Audio_Tick();
  EXPECT_EQ(console_.text, "");
}

TEST_F(AudioVoices, AnUnknownFalloffModelIsLogged) {
  Start();
  // Models 0 to 6 are all accepted in silence, which makes 7 the first unknown one.
  for (int model = 0; model <= 6; ++model) Audio_SetFalloffModel(model);
  EXPECT_EQ(console_.text, "");
  Audio_SetFalloffModel(7);
  EXPECT_EQ(console_.text, "Attempting to set audio falloff to unknown model\n");
  Audio_SetFalloffModel(1);
}

}  // namespace
