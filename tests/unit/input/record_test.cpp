/*
 * Checks that input can be recorded to a file, one fixed-size frame for each update, and played
 * back as the same steps. Fed events wait in g_InputPending until IO_Update turns them into the
 * step held in g_InputState. The mode flags and file name must be set before IO_Init, and a
 * recording must be shut down before its file is measured or replayed. Encoded frames serve as the
 * measure of equality between steps. Further tests fix the byte layout and feed playback damaged,
 * short and missing files.
 */
#include "input/input_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "input/input.h"
#include "unit/world_reset.h"

namespace {

namespace fs = std::filesystem;
using Frame = std::array<uint8_t, kIORecordFrameSize>;

// Wraps the raw bytes in an array so that two states compare with ==. Only fields that belong to
// the frame take part; device_x and device_y do not.
Frame Encode(const InputState& s) {
  uint8_t raw[kIORecordFrameSize];
  IO_EncodeFrame(s, raw);
  Frame f;
  std::memcpy(f.data(), raw, f.size());
  return f;
}

class RecordTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The directory carries the test's name, so tests do not share files. A parameterised name
    // contains a slash, which makes nested directories and is why create_directories is used.
    dir_ = fs::path(::testing::TempDir()) /
           ("tw_input_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Input shuts down before the directory is removed, so that no recording or playback file is
    // still in use when it is deleted.
    IO_Shutdown();
    fs::remove_all(dir_);
    WorldTest::TearDown();
  }

  // Both flags may be set at once; IO_Init settles which one holds and can change g_IORecord.
  void Start(bool record, bool playback, const fs::path& file) {
    g_IORecord = record;
    g_IOPlayback = playback;
    g_IOFileName = file.string();
    IO_Init();
  }

  static void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Varied input over six steps: typing, a held key, a click, the wheel.
  // The first step takes the start-up seed, which replaces pending input.
  static void FeedStep(int step) {
    switch (step) {
      case 0:
        break;
      case 1:
        Input_OnKeyDown(65, 0, 0);
        Input_OnChar('a');
        Input_OnMouseMove(10, 20);
        break;
      case 2:
        Input_OnChar('b');
        Input_OnMouseDown(1, 0, 0);
        Input_OnWheelUp();
        break;
      case 3:
        Input_OnKeyUp(65, 0);
        Input_OnMouseUp(1, 0, 0);
        // Character 8 is a backspace: the text typed so far is "ab", and this leaves "a".
        Input_OnChar(8);
        break;
      case 4:
        // This key and button 2 are never released, which gives playback something that must stay
        // held after the file ends.
        Input_OnKeyDown(0x27, 0, 0);
        Input_OnMouseDown(2, 0, 0);
        Input_OnMouseMove(300, 7);
        break;
      default:
        Input_OnWheelDown();
        break;
    }
  }

  fs::path dir_;
};

TEST_F(RecordTest, PlaybackReproducesEveryRecordedStep) {
  const int kSteps = 6;
  fs::path file = dir_ / "run.rec";
  Start(true, false, file);
  std::vector<Frame> recorded;
  std::vector<std::pair<int32_t, int32_t>> positions;  // device 0, read by mouse_x and the mouse events
  for (int step = 0; step < kSteps; ++step) {
    FeedStep(step);
    IO_Update();
    recorded.push_back(Encode(g_InputState));
    // The device position is not in the frame, so the comparison of frames would miss it. It is
    // kept separately and checked against playback on its own.
    positions.emplace_back(g_InputState.device_x[0], g_InputState.device_y[0]);
  }
  ASSERT_EQ(positions.back(), std::make_pair(300, 7));
  IO_Shutdown();
  ASSERT_EQ(fs::file_size(file), kSteps * kIORecordFrameSize);

  // A fresh run: clear what recording left behind, then play back with
  // different live input, which must have no effect.
  g_InputPending = InputPending{};
  g_InputState = InputState{};
  Start(false, true, file);
  for (int step = 0; step < kSteps; ++step) {
    // Key 90 and 'z' arrive in each step of playback. If live input leaked in, the encoded frame
    // would differ from the recorded one.
    Input_OnKeyDown(90, 0, 0);
    Input_OnChar('z');
    IO_Update();
    EXPECT_EQ(Encode(g_InputState), recorded[step]) << "step " << step;
    EXPECT_EQ(std::make_pair(g_InputState.device_x[0], g_InputState.device_y[0]), positions[step]) << "step " << step;
  }
  EXPECT_STREQ(IO_GetKeyboardString(), "a");
  EXPECT_TRUE(IO_KeyIsDown(0x27));
  EXPECT_TRUE(IO_MouseIsDown(2, 0));
  EXPECT_TRUE(IO_WheelDown(0));

  // Past the end: held state stays, edges stop, live input stays off.
  IO_Update();
  EXPECT_TRUE(IO_KeyIsDown(0x27));
  EXPECT_FALSE(IO_KeyWasPressed(0x27));
  EXPECT_FALSE(IO_WheelDown(0));
  EXPECT_FALSE(IO_KeyIsDown(90));
  EXPECT_FALSE(g_IORecord);
}

TEST_F(RecordTest, RecordedStepsMatchTheExpectedEdges) {
  fs::path file = dir_ / "edges.rec";
  Start(true, false, file);
  for (int step = 0; step < 4; ++step) {
    FeedStep(step);
    IO_Update();
  }
  IO_Shutdown();
  g_InputState = InputState{};
  Start(false, true, file);
  // The first frame is the seed step, which holds no input, so the events of FeedStep(1) appear
  // only with the second update.
  IO_Update();
  EXPECT_FALSE(IO_KeyIsDown(65));
  IO_Update();
  EXPECT_TRUE(IO_KeyWasPressed(65));
  EXPECT_EQ(g_InputState.mouse_x, 10);
  IO_Update();
  // Key 65 went down one step earlier and is still held: the pressed edge lasts for one step while
  // the down state goes on.
  EXPECT_FALSE(IO_KeyWasPressed(65));
  EXPECT_TRUE(IO_KeyIsDown(65));
  EXPECT_TRUE(IO_MouseWasPressed(1, 0));
  EXPECT_TRUE(IO_WheelUp(0));
  EXPECT_STREQ(IO_GetKeyboardString(), "ab");
  IO_Update();
  EXPECT_TRUE(IO_KeyWasReleased(65));
  EXPECT_TRUE(IO_MouseWasReleased(1, 0));
  EXPECT_EQ(IO_GetLastChar(), 8);
}

// A key that goes down and up between two updates ends the step not held, yet must show both
// edges. Playback therefore has to take the edges from the frame, as comparing held states between
// steps would lose the tap.
TEST_F(RecordTest, ATapRecordedPlaysBackAsATap) {
  fs::path file = dir_ / "tap.rec";
  Start(true, false, file);
  IO_Update();  // the start-up seed
  Input_OnKeyDown(65, 0, 0);
  Input_OnKeyUp(65, 0);
  Input_OnMouseDown(2, 0, 0);
  Input_OnMouseUp(2, 0, 0);
  IO_Update();
  // Records a third, empty step, so that playback has a frame in which the edges of the tap are
  // gone.
  IO_Update();
  IO_Shutdown();

  g_InputPending = InputPending{};
  g_InputState = InputState{};
  Start(false, true, file);
  IO_Update();
  IO_Update();
  EXPECT_TRUE(IO_KeyWasPressed(65));
  EXPECT_TRUE(IO_KeyWasReleased(65));
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_TRUE(IO_MouseWasPressed(2, 0));
  EXPECT_TRUE(IO_MouseWasReleased(2, 0));
  EXPECT_FALSE(IO_MouseIsDown(2, 0));
  IO_Update();
  EXPECT_FALSE(IO_KeyWasPressed(65) || IO_KeyWasReleased(65));
  EXPECT_FALSE(IO_MouseWasPressed(2, 0) || IO_MouseWasReleased(2, 0));
}

// The bytes expected from a given offset on; the length of the list sets how many are compared.
struct OffsetCase {
  size_t offset;
  std::vector<uint8_t> bytes;
};

// The offsets are running sums of packed fields. Two bytes of last_char and 1025 two-byte
// characters reach 2052, and two four-byte keys reach 2060. Three tables of 256 keys reach 2828,
// and two of five four-byte buttons reach 2868. Three tables of 15 button flags reach 2913, and
// two of five wheel flags reach 2923. Moving a field would make existing recordings unreadable.
TEST(RecordFormat, FieldsSitAtTheirOffsetsLittleEndian) {
  InputState s;
  s.last_char = 0x1234;
  s.keyboard_string[0] = 'h';
  s.keyboard_string[1024] = 0xBEEF;
  s.last_key = 0x41;
  s.current_key = 0x01020304;
  s.keys_down[1] = 1;
  s.keys_released[2] = 1;
  s.keys_pressed[255] = 1;
  s.mouse_last_button[4] = 3;
  s.mouse_button[0] = 2;
  s.mouse_down[0] = 1;
  s.mouse_released[14] = 1;
  s.mouse_pressed[1] = 1;
  s.wheel_up[0] = 1;
  s.wheel_down[4] = 1;
  s.cursor_x = -2;
  s.cursor_y = 0x7F;
  s.mouse_x = 640;
  s.mouse_y = 0x00ABCDEF;
  s.device_x[1] = 999;  // not part of the record
  const Frame f = Encode(s);
  const OffsetCase cases[] = {
      {0, {0x34, 0x12}},
      {2, {'h', 0}},
      {2 + 2 * 1024, {0xEF, 0xBE}},
      {2052, {0x41, 0, 0, 0}},
      {2056, {4, 3, 2, 1}},
      {2060, {0, 1, 0}},
      {2316, {0, 0, 1}},
      {2572 + 255, {1}},
      {2828 + 16, {3, 0, 0, 0}},
      {2848, {2, 0, 0, 0}},
      {2868, {1, 0}},
      {2883 + 14, {1}},
      {2898, {0, 1}},
      {2913, {1}},
      {2918 + 4, {1}},
      {2923, {0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0}},
      {2931, {0x80, 0x02, 0, 0}},
      {2935, {0xEF, 0xCD, 0xAB, 0x00}},
  };
  for (const OffsetCase& c : cases) {
    std::vector<uint8_t> got(f.begin() + c.offset, f.begin() + c.offset + c.bytes.size());
    EXPECT_EQ(got, c.bytes) << "offset " << c.offset;
  }
}

// Fields used as an index or a length are forced into range: key and button numbers become 0, the
// last string element becomes the terminator, and flag bytes become 1. Characters and coordinates
// have no invalid values and pass unchanged. The decoder leaves device_x alone.
TEST(RecordFormat, DecodeNormalisesDamagedFields) {
  uint8_t raw[kIORecordFrameSize];
  std::memset(raw, 0xFF, sizeof raw);
  raw[2052] = 0x00;  // last key 0xFFFFFF00: far out of range
  raw[2056] = 66;  // current key 66 would still be damaged in its high bytes
  InputState s;
  s.device_x[0] = 77;
  IO_DecodeFrame(raw, s);
  EXPECT_EQ(s.last_char, 0xFFFF);
  EXPECT_EQ(s.keyboard_string[1024], 0);
  EXPECT_EQ(s.last_key, 0);
  EXPECT_EQ(s.current_key, 0);
  EXPECT_EQ(s.keys_down[10], 1);
  EXPECT_EQ(s.keys_pressed[255], 1);
  for (int d = 0; d < kInputDevices; ++d) {
    EXPECT_EQ(s.mouse_button[d], 0);
    EXPECT_EQ(s.mouse_last_button[d], 0);
    EXPECT_EQ(s.wheel_up[d], 1);
  }
  EXPECT_EQ(s.mouse_down[14], 1);
  EXPECT_EQ(s.mouse_x, -1);
  EXPECT_EQ(s.device_x[0], 77);
}

TEST_F(RecordTest, GarbagePlaybackStaysWithinTheTables) {
  fs::path file = dir_ / "garbage.rec";
  WriteFile(file, std::vector<uint8_t>(kIORecordFrameSize, 0xFF));
  Start(false, true, file);
  IO_Update();
  EXPECT_TRUE(IO_KeyIsDown(255));
  EXPECT_EQ(IO_GetLastKey(), 0);
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  // All 1024 characters of U+FFFF, and no more.
  EXPECT_EQ(std::strlen(IO_GetKeyboardString()), 1024u * 3);
}

struct DamagedCase {
  const char* name;
  size_t size;  // bytes written; SIZE_MAX for no file at all
};

// GoogleTest finds this by argument lookup and prints the case's name in messages in place of the
// struct's raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedPlayback : public RecordTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPlayback, EndsCleanlyAndKeepsLiveInputOff) {
  fs::path file = dir_ / "damaged.rec";
  // One recorded step with 'A' held and pressed, then whatever is left.
  InputState held;
  held.keys_down[65] = held.keys_pressed[65] = 1;
  held.last_key = 65;
  Frame first = Encode(held);
  if (GetParam().size != SIZE_MAX) {
    std::vector<uint8_t> bytes(first.begin(), first.end());
    // Cuts the frame short or extends it with 0x01. That filler matters in the longest case: if
    // the incomplete second frame were used, key 66 would read as down and key 65 as pressed
    // again.
    bytes.resize(GetParam().size, 0x01);
    WriteFile(file, bytes);
  }
  g_InputState = InputState{};
  Start(false, true, file);
  // SIZE_MAX has to be ruled out first, because as a number it is larger than a frame and would
  // count as a full one.
  bool full = GetParam().size != SIZE_MAX && GetParam().size >= kIORecordFrameSize;
  for (int step = 0; step < 4; ++step) {
    Input_OnKeyDown(66, 0, 0);
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown(66)) << step;
    // After the one whole frame, key 65 stays held in later steps, but its pressed edge belongs to
    // step 0 alone. Without a whole frame neither appears.
    EXPECT_EQ(IO_KeyIsDown(65), full) << step;
    EXPECT_EQ(IO_KeyWasPressed(65), full && step == 0) << step;
  }
}

// The sizes lie on and around the frame boundaries, and only a size of at least one frame yields a
// step.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedPlayback,
    ::testing::Values(DamagedCase{"missing", SIZE_MAX}, DamagedCase{"empty", 0}, DamagedCase{"one_byte", 1},
                      DamagedCase{"cut_in_first_record", 2000}, DamagedCase{"one_record", kIORecordFrameSize},
                      DamagedCase{"cut_in_second_record", kIORecordFrameSize + 100},
                      DamagedCase{"one_byte_short_of_two", 2 * kIORecordFrameSize - 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordTest, PlaybackWinsOverRecordAndLeavesItsFileAlone) {
  fs::path file = dir_ / "b.rec";
  InputState s;
  s.keys_down[70] = 1;
  Frame f = Encode(s);
  WriteFile(file, std::vector<uint8_t>(f.begin(), f.end()));
  Start(true, true, file);
  // With both flags set, IO_Init drops recording, which would otherwise overwrite the file about
  // to be played.
  EXPECT_FALSE(g_IORecord);
  IO_Update();
  // The second update runs past the only frame. Key 70 stays down, and the unchanged file size
  // shows that no frame was appended.
  IO_Update();
  EXPECT_TRUE(IO_KeyIsDown(70));
  IO_Shutdown();
  EXPECT_EQ(fs::file_size(file), kIORecordFrameSize);
}

TEST_F(RecordTest, UnopenableRecordFileWritesNothingAndLiveInputWorks) {
  // The parent directory does not exist, so the file cannot be opened, and it must not be created
  // on the way. Live input has to go on as if no recording had been asked for.
  Start(true, false, dir_ / "no_such_dir" / "x.rec");
  IO_Update();
  Input_OnKeyDown(65, 0, 0);
  IO_Update();
  EXPECT_TRUE(IO_KeyIsDown(65));
  EXPECT_FALSE(fs::exists(dir_ / "no_such_dir"));
}

TEST_F(RecordTest, RecordFileIsTruncatedOnStart) {
  fs::path file = dir_ / "old.rec";
  // If the old 10000 bytes survived, the size would not come out as two frames, one for each
  // update.
  WriteFile(file, std::vector<uint8_t>(10000, 7));
  Start(true, false, file);
  IO_Update();
  IO_Update();
  IO_Shutdown();
  EXPECT_EQ(fs::file_size(file), 2 * kIORecordFrameSize);
}

}  // namespace
