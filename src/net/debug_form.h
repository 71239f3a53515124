// The debug window's form: what its main window and child windows show
// (status figures, watches, globals, instances, messages, the variables of
// chosen instances), the commands on them, and their settings in
// "Debug.ini". It knows nothing of how it is drawn (net/debug_window.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CObjInstance;
class IniFile;
struct ScriptValue;

// The most lines the messages window keeps (the oldest go first), the most
// UTF-16 units of one line, and the most lines one copy takes.
constexpr size_t kDebugMaxMessages = 10000;
constexpr size_t kDebugMaxMessageUnits = 4096;
constexpr size_t kDebugMaxCopiedLines = 512;
// The most watches the list holds, whatever "NumWatches" says, and the
// longest expression one may have (bytes).
constexpr size_t kDebugMaxWatches = 1000;
constexpr size_t kDebugMaxWatchBytes = 4096;
// A stored placement coordinate is clamped to this many pixels either way.
constexpr int32_t kDebugMaxPlacement = 32768;

constexpr int kDebugGlobalsWindow = 0;
constexpr int kDebugInstancesWindow = 1;
constexpr int kDebugMessagesWindow = 2;
constexpr int kDebugFirstLocalsWindow = 3;
constexpr int kDebugLastLocalsWindow = 8;
constexpr int kDebugInfoWindows = 10;  // the last is a spare that never shows

// A value as the lists show it: a string's text; a real by the first of
// "%d", "%.2f", "%.4f", "%.6f", "%.8f" whose scaled value is within 1e-12 of
// a 32-bit integer, else "%10.10f"; an array as "array[N]" (N rows).
std::string Debug_FormatReal(double x);
std::string Debug_FormatValue(const ScriptValue& value);
// `text` cut to kDebugMaxMessageUnits UTF-16 units at a character boundary,
// without its trailing line ends.
std::string Debug_MessageText(std::string_view text);

// The instance a "Show Instance Variables" answer names: an id, or (when
// the text does not start with "0" and reads as 0) an object name.
struct DebugLocalsTarget {
  int32_t id = -1;
  std::string name;
};
DebugLocalsTarget Debug_ParseLocalsTarget(std::string_view text);

// What "Debug.ini" holds: section "DebugForm" with "FPSVisible", "NumWatches"
// and "Watch0"...; one section a record with "Visible" and, when visible,
// "left", "top", "right", "bottom" and "InstanceID".
struct DebugWindowSettings {
  bool visible = false;
  bool placed = false;  // all four placement keys were there
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t instance_id = -1;
  bool operator==(const DebugWindowSettings&) const = default;
};
struct DebugSettings {
  bool fps_visible = true;
  std::array<DebugWindowSettings, 10> windows;
  std::vector<std::string> watches;
  bool operator==(const DebugSettings&) const = default;
};
// The section of each record ("" for the spare).
std::string Debug_SectionName(int record);
// At most kDebugMaxWatches watches, however many "NumWatches" names; empty
// and over-long expressions are left out.
DebugSettings Debug_ReadSettings(const IniFile& ini);
// Watch keys past the new count that an earlier, longer list left go.
void Debug_WriteSettings(const DebugSettings& settings, IniFile* ini);

struct DebugInfoWindow {
  // The stored placement (all 0 when none).
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int columns = 0;
  std::string section;
  int32_t instance_id = -1;
  int32_t selected = -1;
  bool visible = false, needs_layout = false, multiple = false;
  // Locals windows: "Instance Var: NAME (ID)".
  std::string caption;
  // The rows, each with `columns` texts.
  std::vector<std::array<std::string, 3>> rows;
};

struct DebugWatch {
  std::string expression;
  std::optional<std::string> value;  // none until first evaluated
};

struct DebugMessage {
  std::string text;
  bool selected = false;
};

struct DebugStatus {
  int32_t room_speed = 0, fps = 0, tex_swaps = 0, vertex_batches = 0, instances = 0;
  std::optional<int32_t> mouse_id;
};

// What the form needs of the runner, which installs it.
struct DebugRunControl {
  bool (*running)() = nullptr;
  bool (*paused)() = nullptr;
  void (*start)() = nullptr;   // Run_Start while running: resumes
  void (*resume)() = nullptr;  // clears the pause only
  void (*pause)() = nullptr;
  void (*step)() = nullptr;
  void (*stop)() = nullptr;
  void (*restart)() = nullptr;  // Game_Restart
  bool (*fps_visible)() = nullptr;
  void (*set_fps_visible)(bool) = nullptr;
};

class CDebugForm {
 public:
  explicit CDebugForm(const DebugRunControl& control = {});
  ~CDebugForm();
  CDebugForm(const CDebugForm&) = delete;
  CDebugForm& operator=(const CDebugForm&) = delete;

  // Opens "Debug.ini" (the save area's copy, else the game's own); its
  // settings apply at the first refresh.
  void Create();
  // The first refresh's work: the settings applied, the window shown.
  void ApplySettings(const DebugSettings& settings);
  DebugSettings CurrentSettings() const;
  // Hides the window, resumes a paused game, saves "Debug.ini".
  void Close();

  // Once per game step.
  void Refresh();

  // Commands.
  void CommandRun();
  void CommandPause();
  void CommandStep();
  void CommandRestart();
  void CommandStop();
  void AddWatch(std::string_view expression);
  void ChangeWatch(std::string_view expression);
  void DeleteWatch();
  void ClearWatches();
  void SelectWatch(int index);
  void ShowWindow(int record);
  void HideWindow(int record);
  // Opens a locals window for the instance the text names; false when no
  // active instance of the room matches.
  bool ShowLocals(std::string_view text);
  // The locals record for an instance id: the one showing it, else the
  // first hidden one, else the last.
  int ChooseLocalsWindow(int32_t id) const;
  void SetFpsVisible(bool on);
  bool FpsVisible() const;

  // Messages, newest first.
  void AddMessage(std::string_view text);
  // The selected lines (at most kDebugMaxCopiedLines), or all of them when
  // none is selected, each ended by a line feed, newest first.
  std::string CopyText() const;
  void SelectMessage(size_t index, bool extend);
  // Double-click on a row of a child window.
  void ActivateRow(int record, int row);

  std::vector<DebugWatch>& Watches() { return watches_; }
  const std::vector<DebugWatch>& Watches() const { return watches_; }
  int SelectedWatch() const { return selectedWatch_; }
  const std::deque<DebugMessage>& Messages() const { return messages_; }
  DebugInfoWindow& Record(int i) { return records_[size_t(i)]; }
  const DebugInfoWindow& Record(int i) const { return records_[size_t(i)]; }
  const DebugStatus& Status() const { return status_; }
  bool Loaded() const { return loaded_; }
  bool Visible() const { return visible_; }
  bool Running() const;
  bool Paused() const;
  // Where a child window with no stored placement goes: shifted for every
  // child already shown.
  int VisibleChildren() const;

 private:
  // The blank instance watches and globals are read with.
  CObjInstance* Evaluation();
  void RefreshStatus();
  void RefreshWatches();
  void RefreshGlobals();
  void RefreshInstances();
  void RefreshLocals(int record);
  void FillLocals(int record, CObjInstance* instance);
  void SetRows(int record, std::vector<std::array<std::string, 3>> rows);
  CObjInstance* FindLocalsInstance(const DebugLocalsTarget& target) const;

  DebugRunControl control_;
  bool visible_ = false;
  bool loaded_ = false;
  std::array<DebugInfoWindow, kDebugInfoWindows> records_;
  std::vector<DebugWatch> watches_;
  int selectedWatch_ = -1;
  std::deque<DebugMessage> messages_;
  DebugStatus status_;
  int32_t batchesBefore_ = 0;
  std::unique_ptr<IniFile> ini_;
  std::unique_ptr<CObjInstance> evaluation_;
};
