// The streaming workers on OpenAL's silent output: which worker serves a
// source, sounds that drain and free their voice, commands taken in one
// pass, stops that must reach the worker before the source is reused,
// streams that cannot play, and workers that end with the audio system.
// What is heard is checked in audio_mix_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "audio/audio_assets.h"
#include "audio/audio_voices.h"
#include "audio/ogg_stream.h"
#include "core/game_data.h"
#include "core/options.h"
#include "files/files.h"
#include "pack.h"
#include "platform/al.h"
#include "unit/audio/audio_game.h"
#include "unit/audio/audio_system_test.h"
#include "unit/audio/sine_ogg.h"
#include "unit/line_console.h"
#include "unit/world_reset.h"

namespace ogg_stream_test {

// Reads a whole fixture file. A file that cannot be opened gives an empty image and no error, so a
// wrong name shows up only later, when the image is used.
testwav::Bytes Fixture(const char* name) {
  std::ifstream f(std::string(TW_FIXTURES_DIR) + "/audio/" + name, std::ios::binary);
  return testwav::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(OggStreamMapping, SourceSIsServedByWorkerSMod4AsChannelSDiv4) {
  COggAudio audio;
  audio.Init(4, 128, 127);
  // For example, source 127 belongs to worker 127 mod 4 = 3, on that worker's channel 127 / 4 =
  // 31.
  struct Case {
    int32_t source, worker, channel;
  } cases[] = {{127, 3, 31}, {5, 1, 1}, {0, 0, 0}, {4, 0, 1}, {126, 2, 31}};
  for (const Case& c : cases) {
    EXPECT_EQ(audio.WorkerOf(c.source), c.worker) << c.source;
    EXPECT_EQ(audio.ChannelOf(c.source), c.channel) << c.source;
  }
  EXPECT_EQ(audio.ChannelCount(), 128);
  audio.Init(4, 130, 129);
  // 130 sources need 33 channels on each of the four workers, which makes 132.
  EXPECT_EQ(audio.ChannelCount(), 132) << "rounded up to whole workers";
  EXPECT_EQ(audio.StartedWorkers(), 0) << "workers start on first need";
}

// A stream with no samples, looping, must not rewind for ever.
TEST(OggStreamDecode, AnEmptyLoopingStreamEndsTheFill) {
  // Encoding a WAV without samples gives a valid stream that opens normally and then ends at once.
  const testwav::Bytes ogg = testogg::Encode(testwav::Pcm16(1, 22050, {}));
  ASSERT_FALSE(ogg.empty()) << "oggenc did not run";
  AudioAsset asset;
  asset.name = "empty.ogg";
  asset.compressed = true;
  asset.compressed_data = ogg;
  SOggChannel channel;
  ASSERT_TRUE(OggChannel_Open(channel, asset));
  std::vector<uint8_t> out(kOggBufferBytes);
  // The fill runs on a thread of its own, so that one that never returns can be noticed by the
  // test.
  auto fill = std::async(std::launch::async,
                         [&] { return OggChannel_Decode(channel, true, out.data(), out.size()); });
  if (fill.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the fill spins on an empty looping stream";
    // The process has to be left at once. The destructor of a future from std::async waits for its
    // task, so returning from the test would hang on the spinning fill.
    std::_Exit(1);
  }
  // Zero bytes tell the caller that nothing is left to queue, even though looping was asked for.
  EXPECT_EQ(fill.get(), 0u);
  OggChannel_Close(channel);
}

TEST(OggStreamDecode, ALoopingFillContinuesFromTheStartInsideOneBuffer) {
  const testwav::Bytes ogg = Fixture("sine_mono.ogg");  // 0.25 s mono: 11025 bytes
  AudioAsset asset;
  asset.compressed = true;
  asset.compressed_data = ogg;
  SOggChannel channel;
  ASSERT_TRUE(OggChannel_Open(channel, asset));
  std::vector<uint8_t> out(kOggBufferBytes);
  // The sound is shorter than the buffer, so a full buffer is possible only if the decoder rewinds
  // within this one call.
  EXPECT_EQ(OggChannel_Decode(channel, true, out.data(), out.size()), kOggBufferBytes);
  OggChannel_Close(channel);
  // Opened afresh, because the looping fill has left the channel somewhere in the middle of the
  // sound.
  ASSERT_TRUE(OggChannel_Open(channel, asset));
  // In whole numbers 22050 / 4 is 5512 samples, and at two bytes each that is 11024 bytes.
  EXPECT_EQ(OggChannel_Decode(channel, false, out.data(), out.size()), 22050u / 4 * 2) << "without loop it ends";
  OggChannel_Close(channel);
}

// Runs the OpenAL audio system with real worker threads on the null output. Since those threads
// run on their own time, the tests tick and wait for a state with TickUntil and do not expect it
// straight after a call.
class OggStream : public AudioSystemTest {
 protected:
  void TearDown() override {
    // The hardware is shut down here, ahead of the base class, so that the number of workers can
    // be checked after the shutdown in every test.
    SoundHardware_Quit();
    EXPECT_EQ(OggAudio().StartedWorkers(), 0) << "workers end with the audio system";
    AudioSystemTest::TearDown();
  }

  // Sound 0 a short streamed sine (one buffer), 1 a long streamed sine, 2 a
  // sine in memory, 3 a file-streamed sound whose file is missing, 4 a
  // stream of three channels, 5 an empty stream, 6 a file-streamed sound
  // found beside the game.
  void Start() {
    // 2205 samples at 22050 a second last 0.1 s; the long sound below lasts three seconds.
    const std::string short_ogg = testwav::Hex(testogg::Sine(441, 0.5, 22050, 2205));
    const std::string long_ogg = testwav::Hex(testogg::Sine(441, 0.5, 44100, 3 * 44100));
    const std::string empty_ogg = testwav::Hex(testogg::Encode(testwav::Pcm16(1, 22050, {})));
    ASSERT_FALSE(short_ogg.empty() || long_ogg.empty() || empty_ogg.empty()) << "oggenc did not run";
    const std::string wav = testwav::Hex(testwav::Sine(441, 0.5, 44100, 44100));
    // The AUDIO entries stand in the same order as the sounds, one for each of the seven. A sound
    // played from a file has AUDIO none in its place to keep the later ones aligned, so a new
    // sound needs its entry at the same position.
    file_ = std::make_unique<GameDataFile>(twpack::BuildFromDescription(
        "SOUND \"short\" kind=102\nSOUND \"long\" kind=102\nSOUND \"mem\"\nSOUND \"missing\" kind=100 "
        "file=\"missing.ogg\"\nSOUND \"three\" kind=102\nSOUND \"empty\" kind=102\n"
        "SOUND \"beside\" kind=100 file=\"sine_mono.ogg\"\n"
        "AUDIO bytes=" +
        short_ogg + "\nAUDIO bytes=" + long_ogg + "\nAUDIO bytes=" + wav + "\nAUDIO none\nAUDIO bytes=" +
        testwav::Hex(Fixture("sine_3ch.ogg")) + "\nAUDIO bytes=" + empty_ogg + "\nAUDIO none\n"));
    ASSERT_TRUE(LoadAudioChunks(*file_));
    setenv("ALSOFT_DRIVERS", "null", 0);
    // Set before the hardware starts, so that the OpenAL system is the one that comes up.
    Options_Mutable().new_audio = true;
    Sound_InitHardware();
    ASSERT_TRUE(Audio_IsOn()) << "OpenAL's null output did not open";
    Audio_Prepare();
    // Text printed while loading is dropped, so a test can expect the console to hold only what
    // its own sounds caused.
    console_.text.clear();
  }

  // Ticks like frames until `done` holds or `seconds` pass; whether it held.
  // The bound is generous: the workers are threads, and a loaded machine may
  // leave them unscheduled for a while.
  template <typename F>
  static bool TickUntil(F&& done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      // The tick comes before the check because voices are released by it; a condition that waits
      // for a release can then hold in the same round.
      Audio_Tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static void TickFor(double seconds) {
    // The condition never holds, so the ticks go on for the whole time and the result means
    // nothing.
    TickUntil([] { return false; }, seconds);
  }
  static al::SourceState StateOf(int32_t id) {
    // The voice is looked up anew each time, since it may have been released between two ticks. A
    // missing voice answers kUnknown, so waiting for it to play runs into the time limit and
    // follows no null pointer.
    const AudioVoice* v = Audio_FindVoice(id);
    return v ? al::GetSourceState(Audio_SourceOf(*v)) : al::SourceState::kUnknown;
  }

  std::unique_ptr<GameDataFile> file_;
};

TEST_F(OggStream, AShortSoundIsQueuedAsOneBufferDrainsAndFreesItsVoice) {
  Start();
  const int32_t id = Audio_PlaySound(0, 1, 0);
  ASSERT_GT(id, 0);
  const AudioVoice* v = Audio_FindVoice(id);
  ASSERT_TRUE(v && v->streamed);
  // The source is kept apart from the voice, because its queue is checked once more after the
  // voice is gone.
  const uint32_t source = Audio_SourceOf(*v);
  ASSERT_TRUE(TickUntil([&] { return al::GetSourceState(source) == al::SourceState::kPlaying; }));
  EXPECT_EQ(al::BuffersQueued(source), 1) << "0.1 s of samples fit one buffer";
  EXPECT_TRUE(Audio_IsPlaying(id));
  ASSERT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); })) << "the drained voice is released";
  EXPECT_EQ(al::BuffersQueued(source), 0) << "the worker took its buffers back";
  EXPECT_EQ(console_.text, "");
}

TEST_F(OggStream, ALongSoundKeepsTwoBuffersQueuedAndLoops) {
  Start();
  const int32_t id = Audio_PlaySound(1, 1, 1);
  ASSERT_GT(id, 0);
  const uint32_t source = Audio_SourceOf(*Audio_FindVoice(id));
  ASSERT_TRUE(TickUntil([&] { return al::GetSourceState(source) == al::SourceState::kPlaying; }));
  // Two buffers let the source play one while the worker refills the other.
  EXPECT_EQ(al::BuffersQueued(source), 2);
  TickFor(0.5);
  EXPECT_TRUE(Audio_IsPlaying(id));
  EXPECT_EQ(al::GetSourceState(source), al::SourceState::kPlaying);
}

TEST_F(OggStream, AStopAndAPlayPostedTogetherLeaveOnlyThePlay) {
  Start();
  const int32_t first = Audio_PlaySound(1, 1, 1);
  ASSERT_GT(first, 0);
  // The index is read while the first voice exists, to show that the second sound gets the same
  // source.
  const int32_t source_index = Audio_FindVoice(first)->source_index;
  ASSERT_TRUE(TickUntil([&] { return StateOf(first) == al::SourceState::kPlaying; }));
  Audio_StopSound(first);
  // No tick lies between the stop and this play, so the worker may find both commands waiting and
  // has to let the later one win.
  const int32_t second = Audio_PlaySound(0, 1, 1);  // takes the stopping voice
  ASSERT_GT(second, 0);
  ASSERT_EQ(Audio_FindVoice(second)->source_index, source_index);
  // Sound 0 lasts only 0.1 s, so it is still playing after 0.3 s only if it loops and the earlier
  // stop did not hit it.
  TickFor(0.3);
  EXPECT_TRUE(Audio_IsPlaying(second));
  // Asks the worker's side what it streams on this source; the voice alone would not show that the
  // old stream had been replaced.
  EXPECT_EQ(OggAudio().PlayingAsset(source_index), Audio_GetAsset(0));
  EXPECT_EQ(StateOf(second), al::SourceState::kPlaying);
}

// A voice freed while its stop is still on the way to the worker would hand
// its source to the next sound, which the late stop would then end.
TEST_F(OggStream, AStreamedVoiceIsFreedOnlyAfterItsWorkerStoppedTheStream) {
  Start();
  // So few voices make it likely that the next sound wants the source that is just being stopped.
  Audio_SetChannelCount(3);  // two table voices
  const int32_t streamed = Audio_PlaySound(1, 1, 1);
  ASSERT_GT(streamed, 0);
  ASSERT_TRUE(TickUntil([&] { return StateOf(streamed) == al::SourceState::kPlaying; }));
  Audio_StopSound(streamed);
  // This single tick is the chance to free the voice too early, while the worker may not have
  // handled the stop yet.
  Audio_Tick();
  // Sound 2 plays from memory and needs no worker, so no stream command of its own could hide a
  // stop that arrives late.
  const int32_t memory = Audio_PlaySound(2, 1, 1);
  ASSERT_GT(memory, 0);
  // Leaves the worker time to act on a stop that is still under way before the source is checked.
  TickFor(0.2);
  EXPECT_TRUE(Audio_IsPlaying(memory));
  EXPECT_EQ(StateOf(memory), al::SourceState::kPlaying) << "a late stop ended the next sound on the source";
  EXPECT_FALSE(Audio_IsPlaying(streamed));
}

TEST_F(OggStream, PausingBeforeTheSourcePlaysHasNoEffect) {
  Start();
  const int32_t id = Audio_PlaySound(1, 1, 1);
  ASSERT_GT(id, 0);
  // A pause acts only on a source that is playing. This one comes before that and is dropped, not
  // remembered, so the sound starts as usual.
  Audio_PauseSound(id);  // the worker has not queued anything yet
  ASSERT_TRUE(TickUntil([&] { return StateOf(id) == al::SourceState::kPlaying; }));
  EXPECT_FALSE(Audio_IsPaused(id));
  Audio_PauseSound(id);
  EXPECT_TRUE(Audio_IsPaused(id)) << "once it plays the pause takes";
  Audio_ResumeSound(id);
  EXPECT_EQ(StateOf(id), al::SourceState::kPlaying);
}

TEST_F(OggStream, AFileStreamedSoundWithoutItsFileIsRefusedBeforeAnyWorkerStarts) {
  Start();
  // The file is looked for within the call itself, so the caller gets -1 at once and no voice is
  // taken.
  EXPECT_EQ(Audio_PlaySound(3, 1, 0), -1);
  EXPECT_NE(console_.text.find("COggAudio::PlaySound- could not find audio file for sound missing.ogg\n"),
            std::string::npos)
      << console_.text;
  EXPECT_EQ(OggAudio().StartedWorkers(), 0);
}

TEST_F(OggStream, AFileStreamedSoundBesideTheGamePlaysFromItsFile) {
  Start();
  LoadSave_SetBundleDirectory(std::string(TW_FIXTURES_DIR) + "/audio");
  const int32_t id = Audio_PlaySound(6, 1, 0);
  // The directory is needed only during the play call: the path found there is kept in the asset,
  // and the worker reads from that.
  LoadSave_SetBundleDirectory("");
  ASSERT_GT(id, 0) << console_.text;
  EXPECT_NE(Audio_GetAsset(6)->resolved_path.find("sine_mono.ogg"), std::string::npos);
  EXPECT_TRUE(TickUntil([&] { return StateOf(id) == al::SourceState::kPlaying; }));
  EXPECT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); })) << "the 0.25 s file drained";
  EXPECT_EQ(console_.text, "");
}

TEST_F(OggStream, StreamsThatCannotPlayFreeTheirVoiceAndTheWorkerSaysWhy) {
  Start();
  // A sound that cannot be streamed, whether it loops, and a piece of the message expected; an
  // empty piece means that the console is not checked.
  struct Case {
    int32_t sound;
    int32_t loop;
    const char* log;
  } cases[] = {{4, 0, "has 3 channels"}, {5, 1, ""}, {5, 0, ""}};
  for (const Case& c : cases) {
    console_.text.clear();
    const int32_t id = Audio_PlaySound(c.sound, 1, c.loop);
    // The call succeeds even for these sounds, because it is the worker that finds out later that
    // the stream cannot play.
    ASSERT_GT(id, 0) << c.sound;
    // Read before waiting, since the voice and its source index are gone once the sound has ended.
    const int32_t worker = OggAudio().WorkerOf(Audio_FindVoice(id)->source_index);
    EXPECT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); })) << c.sound << " " << c.loop;
    // The voice may be released before the worker's message reaches the console, so a little more
    // time is given.
    TickFor(0.05);
    if (*c.log) {
      // Searching backwards from position 0 matches only at the very start, so the text has to
      // begin with the worker's number, as in "(1): ".
      EXPECT_EQ(console_.text.rfind("(" + std::to_string(worker) + "): ", 0), 0u) << console_.text;
      EXPECT_NE(console_.text.find(c.log), std::string::npos) << console_.text;
    }
  }
}

TEST_F(OggStream, AChannelCountChangeEndsEveryWorkerAndStreamsStartAgain) {
  Start();
  for (int i = 0; i < 4; ++i) ASSERT_GT(Audio_PlaySound(1, 1, 1), 0);
  // Sources go to workers by their index mod 4, so four neighbouring sources each need a different
  // worker.
  EXPECT_EQ(OggAudio().StartedWorkers(), 4) << "four voices on four sources use four workers";
  TickFor(0.1);
  // The channels are laid out anew while four streams are playing, so the workers have to end
  // first; none is started again until a sound needs one.
  Audio_SetChannelCount(16);
  EXPECT_EQ(OggAudio().StartedWorkers(), 0);
  EXPECT_EQ(OggAudio().ChannelCount(), 16);
  const int32_t id = Audio_PlaySound(1, 1, 1);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(TickUntil([&] { return StateOf(id) == al::SourceState::kPlaying; }));
  Audio_StopSound(id);
  EXPECT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); }));
}

TEST_F(OggStream, StreamedMusicIsReleasedOnceItsChannelEnds) {
  Start();
  Audio_PlayMusic(0, 0);
  // The music counts as playing from the call on, before the worker has queued a buffer.
  EXPECT_TRUE(Audio_MusicIsPlaying());
  // Sound 0 does not loop here and is 0.1 s long, so the music ends by itself without a stop.
  EXPECT_TRUE(TickUntil([] { return !Audio_MusicIsPlaying(); }));
}

}  // namespace ogg_stream_test
