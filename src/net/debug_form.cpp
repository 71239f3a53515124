/*
 * Keeps the contents of a debugger window as plain data: records with text rows, a watch list, a
 * message list and status figures. Refresh drives it once a game step: the first call that finds a
 * running game with a room applies the stored settings, and that call and later ones rebuild the
 * rows of visible records from the live room. Row builders hand their result to SetRows, which
 * keeps selection and layout in step. Commands leave through the optional callbacks in control_.
 * Create has to come before the first Refresh for stored settings to be read, and Close writes
 * them back.
 */
#include "net/debug_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/builtin_vars.h"
#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "files/ini_file.h"
#include "graphics/batching.h"
#include "graphics/textures.h"
#include "graphics/view_mapping.h"
#include "input/input.h"
#include "net/debug_eval.h"
#include "script/convert.h"
#include "script/value.h"
#include "script/variables.h"
#include "sprites/sprites.h"

namespace {
constexpr const char* kIniName = "Debug.ini";
constexpr const char* kFormSection = "DebugForm";

// clang-format off
constexpr const char* kGlobalNames[] = {
    "mouse_x",           "mouse_y",         "mouse_button",      "mouse_button",     "mouse_lastbutton",
    "keyboard_key",      "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",  "score",
    "lives",             "health",          "room",              "room_width",       "room_height",
    "room_speed",        "room_persistent", "cursor_sprite",     "working_directory", "temp_directory",
    "program_directory", "secure_mode",     "error_occurred",    "error_last"};

// Rows appear in this order, ahead of the instance's own variables and slots. The assertion below
// pins both list lengths, so adding a name means changing the count there as well.
constexpr const char* kLocalNames[] = {
    "x",                     "y",                     "direction",          "speed",
    "hspeed",                "vspeed",                "friction",           "gravity",
    "gravity_direction",     "id",                    "object_index",       "sprite_index",
    "image_index",           "image_angle",           "image_speed",        "image_scale",
    "image_alpha",           "mask_index",            "solid",              "visible",
    "persistent",            "depth",                 "path_index",         "path_position",
    "path_orientation",      "path_scale",            "phy_rotation",       "phy_position_x",
    "phy_position_y",        "phy_angular_velocity",  "phy_linear_velocity_x", "phy_linear_velocity_y",
    "phy_speed_x",           "phy_speed_y",           "phy_bullet",         "phy_fixed_rotation",
    "phy_active",            "phy_mass",              "phy_inertia",        "phy_com_x",
    "phy_com_y",             "phy_dynamic",           "phy_kinematic",      "phy_sleeping",
    "phy_collision_points",  "phy_collision_x",       "phy_collision_y",    "phy_col_normal_x",
    "phy_col_normal_y"};
// clang-format on
static_assert(std::size(kGlobalNames) == 24 && std::size(kLocalNames) == 49);

// A built-in variable's value for an instance, element 0; real 0 when the
// name is none or cannot be read.
ScriptValue BuiltinValue(const char* name, CObjInstance* self) {
  const int id = BuiltinVar_Find(name);
  ScriptValue v;
  BuiltinVarAccess access = id >= 0 ? BuiltinVar_Access(id) : BuiltinVarAccess{};
  // An unknown name leaves an empty access, so this one test covers a missing name, a missing
  // getter and a getter that fails.
  if (!access.get || !access.get(self, 0, &v)) {
    // A failed getter may already have written to v, so it is freed before being overwritten.
    ScriptValue_Free(&v);
    v = ScriptValue::FromReal(0.0);
  }
  return v;
}

std::string BuiltinText(const char* name, CObjInstance* self) {
  ScriptValue v = BuiltinValue(name, self);
  std::string text = Debug_FormatValue(v);
  ScriptValue_Free(&v);
  return text;
}

// Appends to the rows already there, bucket by bucket, so the order follows the table and not the
// names. A null list adds nothing.
void AddVariableRows(const CVariableList* list, std::vector<std::array<std::string, 3>>* rows) {
  if (!list) return;
  for (int b = 0; b < CVariableList::kBuckets; ++b)
    for (const VariableNode* n = list->Bucket(b); n; n = n->next)
      rows->push_back({VariableName_FromID(n->id), Debug_FormatValue(n->value), {}});
}

// Tells whether a scaled value is an integer to within 1e-12 and leaves that integer in *n. The
// negated comparison also turns away NaN, and *n is then left untouched. The tolerance is
// absolute: near 1e6 neighbouring doubles lie about 1e-10 apart, so up there a value has to be
// exactly an integer to pass.
bool Within(double scaled, int32_t* n) {
  // Outside the 32-bit range the test cannot hold.
  if (!(std::fabs(scaled) < 2147483647.0)) return false;
  *n = Real_RoundToInt32(scaled);
  return std::fabs(scaled - double(*n)) < 1e-12;
}

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  // Bytes from 0xF8 up fail the test above and land here, where they count as one stray byte.
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// Takes the shortest format that loses nothing, trying coarse steps before fine ones. 3 gives "3";
// 0.5 scales to 50 and gives "0.50"; 0.125 fails at 12.5, passes at 1250 and gives "0.1250"; a
// third passes no step and gives "0.3333333333".
std::string Debug_FormatReal(double x) {
  static constexpr struct {
    double scale;
    const char* format;
  } kSteps[] = {{1e2, "%.2f"}, {1e4, "%.4f"}, {1e6, "%.6f"}, {1e8, "%.8f"}};
  // The largest double printed by "%10.10f" needs 309 digits, a sign, a point and 10 decimals,
  // which fits with room to spare.
  char buffer[512];
  int32_t n = 0;
  if (Within(x, &n)) {
    // Printing n and not x turns negative zero, and a tiny value such as 1e-13, into a plain "0".
    std::snprintf(buffer, sizeof buffer, "%d", n);
    return buffer;
  }
  for (const auto& step : kSteps) {
    // The 32-bit limit applies after scaling, so the last step can pass just for magnitudes below
    // about 21.47. 100.12345678 therefore falls through to the final format and shows as
    // "100.1234567800".
    if (Within(x * step.scale, &n)) {
      std::snprintf(buffer, sizeof buffer, step.format, x);
      return buffer;
    }
  }
  std::snprintf(buffer, sizeof buffer, "%10.10f", x);
  return buffer;
}

std::string Debug_FormatValue(const ScriptValue& value) {
  if (value.IsString()) return value.Text();
  if (value.IsArray()) {
    const ScriptArray* a = value.array;
    if (!a || a->rowCount <= 0) return "array[0]";
    // A single row is shown by its length, so one row of five elements reads "array[5]".
    if (a->rowCount == 1) return "array[" + std::to_string(a->rows[0].length) + "]";
    int32_t columns = 0;
    // Rows may differ in length, and the longest one is shown: rows of 2, 5 and 3 elements read
    // "array[3][5]".
    for (int32_t r = 0; r < a->rowCount; ++r) columns = std::max(columns, a->rows[r].length);
    return "array[" + std::to_string(a->rowCount) + "][" + std::to_string(columns) + "]";
  }
  return Debug_FormatReal(value.Real());
}

std::string Debug_MessageText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // units counts UTF-16 units and at counts bytes. They advance together by whole sequences, so at
  // stays on a character boundary and can serve as the cut.
  size_t units = 0, at = 0;
  while (at < text.size()) {
    const size_t length = SequenceLength(static_cast<unsigned char>(text[at]));
    // A character past the basic plane takes two UTF-16 units.
    const size_t need = length == 4 ? 2 : 1;
    // Stops before a character that would pass the limit or whose bytes run past the end. With
    // 4095 units used, a three-byte character still fits, but a four-byte one needs two units and
    // is left out.
    if (units + need > kDebugMaxMessageUnits || at + length > text.size()) break;
    units += need;
    at += length;
  }
  return std::string(text.substr(0, at));
}

DebugLocalsTarget Debug_ParseLocalsTarget(std::string_view text) {
  // The view need not end in a null, which atoi relies on, hence the copy.
  const std::string owned(text);
  DebugLocalsTarget target;
  target.id = std::atoi(owned.c_str());
  // atoi gives 0 both for a real zero and for text without a number; the leading "0" tells them
  // apart. "12" gives id 12, "0" gives id 0, and "obj_wall" gives id -1 with the name set.
  if (target.id == 0 && !owned.starts_with("0")) {
    target.id = -1;
    target.name = owned;
  }
  return target;
}

std::string Debug_SectionName(int record) {
  static constexpr const char* kFixed[] = {"GlobalsWindow", "InstancesWindow", "MessagesWindow"};
  // The fixed names are indexed by record number, so their order has to match the window constants
  // and their count has to equal kDebugFirstLocalsWindow.
  if (record >= 0 && record < kDebugFirstLocalsWindow) return kFixed[record];
  if (record >= kDebugFirstLocalsWindow && record <= kDebugLastLocalsWindow)
    return "LocalsWindow" + std::to_string(record);
  return "";
}

DebugSettings Debug_ReadSettings(const IniFile& ini) {
  DebugSettings s;
  // Anything but an exact "false" leaves the figure on, so a missing key means shown. The windows
  // below work the other way and need an exact "true".
  s.fps_visible = ini.ReadString(kFormSection, "FPSVisible", "") != "false";
  for (int i = 0; i < kDebugInfoWindows; ++i) {
    const std::string section = Debug_SectionName(i);
    DebugWindowSettings& w = s.windows[size_t(i)];
    w.visible = ini.ReadString(section, "Visible", "") == "true";
    const char* keys[] = {"left", "top", "right", "bottom"};
    int32_t* places[] = {&w.left, &w.top, &w.right, &w.bottom};
    // Placement is all or nothing: with one of the four keys missing, the coordinates stay 0 and
    // the window counts as never placed.
    w.placed = true;
    for (const char* k : keys) w.placed = w.placed && ini.FindKey(section, k);
    if (w.placed)
      for (int k = 0; k < 4; ++k)
        *places[k] = std::clamp(ini.ReadInt(section, keys[k], 0), -kDebugMaxPlacement, kDebugMaxPlacement);
    w.instance_id = ini.ReadInt(section, "InstanceID", -1);
  }
  // A count larger than the list may hold adds that many and no more, and
  // never more than the section has keys.
  const IniSection* form = ini.FindSection(kFormSection);
  const int32_t count = ini.ReadInt(kFormSection, "NumWatches", 0);
  // Bounds the lookups by the keys really present: a "NumWatches" of a million in a section of
  // five keys tries at most five names.
  const size_t wanted = std::min(count > 0 ? size_t(count) : 0, form ? form->keys.size() : 0);
  for (size_t n = 0; n < wanted && s.watches.size() < kDebugMaxWatches; ++n) {
    const IniKey* key = ini.FindKey(kFormSection, "Watch" + std::to_string(n));
    // Skipped entries close up, so a watch's place in the list can differ from the number in its
    // key.
    if (key && !key->value.empty() && key->value.size() <= kDebugMaxWatchBytes) s.watches.push_back(key->value);
  }
  return s;
}

void Debug_WriteSettings(const DebugSettings& s, IniFile* ini) {
  // Read before "NumWatches" is overwritten below, since the old count tells which keys are left
  // over. The clamp bounds the deletion loop when the stored number is huge or negative.
  const int32_t before = std::clamp(ini->ReadInt(kFormSection, "NumWatches", 0), 0, int32_t(kDebugMaxWatches));
  ini->WriteString(kFormSection, "FPSVisible", s.fps_visible ? "true" : "false");
  int32_t n = 0;
  for (const std::string& w : s.watches) {
    // n does not advance for a blank expression, which keeps the written keys numbered without
    // gaps.
    if (w.empty()) continue;
    ini->WriteString(kFormSection, "Watch" + std::to_string(n), w);
    ++n;
  }
  // With five watches stored before and three now, this removes "Watch3" and "Watch4".
  for (int32_t k = n; k < before; ++k) ini->DeleteKey(kFormSection, "Watch" + std::to_string(k));
  ini->WriteString(kFormSection, "NumWatches", std::to_string(n));
  for (int i = 0; i < kDebugInfoWindows; ++i) {
    const std::string section = Debug_SectionName(i);
    const DebugWindowSettings& w = s.windows[size_t(i)];
    // A hidden window has just its "Visible" key rewritten, so placement keys from an earlier save
    // stay in the file for the next time it is opened.
    if (!w.visible) {
      ini->WriteString(section, "Visible", "false");
      continue;
    }
    ini->WriteString(section, "Visible", "true");
    ini->WriteString(section, "bottom", std::to_string(w.bottom));
    ini->WriteString(section, "top", std::to_string(w.top));
    ini->WriteString(section, "left", std::to_string(w.left));
    ini->WriteString(section, "right", std::to_string(w.right));
    ini->WriteString(section, "InstanceID", std::to_string(w.instance_id));
  }
}

CDebugForm::CDebugForm(const DebugRunControl& control) : control_(control) {
  for (int i = 0; i < kDebugInfoWindows; ++i) {
    DebugInfoWindow& r = records_[size_t(i)];
    r.section = Debug_SectionName(i);
    // Instances show id, object and sprite; messages show one text; the others show a name and its
    // value.
    r.columns = i == kDebugInstancesWindow ? 3 : i == kDebugMessagesWindow ? 1 : 2;
    if (i >= kDebugFirstLocalsWindow) r.caption = "Instance Var: Unknown (-1)";
  }
  records_[kDebugMessagesWindow].multiple = true;
}

// Defined here, where IniFile and CObjInstance are complete types, because the unique_ptr members
// have to be able to delete them.
CDebugForm::~CDebugForm() = default;

void CDebugForm::Create() {
  ini_ = std::make_unique<IniFile>(kIniName);
  // ApplySettings appends to the list, so without this a form created a second time would show its
  // stored watches twice.
  watches_.clear();
  selectedWatch_ = -1;
  loaded_ = false;
}

// Made on first use and reused from then on. The form owns it, and callers get a borrowed pointer.
CObjInstance* CDebugForm::Evaluation() {
  if (!evaluation_) evaluation_ = std::make_unique<CObjInstance>(0.0f, 0.0f, 0, -1, false);
  return evaluation_.get();
}

// A callback that was not installed reads as false, so a form built with the default control never
// counts as running and its Refresh does nothing.
bool CDebugForm::Running() const { return control_.running && control_.running(); }
bool CDebugForm::Paused() const { return control_.paused && control_.paused(); }

void CDebugForm::ApplySettings(const DebugSettings& settings) {
  visible_ = true;
  loaded_ = true;
  // Only "off" is passed on; a setting of "on" leaves the runner's present state alone.
  if (!settings.fps_visible) SetFpsVisible(false);
  for (int i = 0; i < kDebugInfoWindows - 1; ++i) {
    DebugInfoWindow& r = records_[size_t(i)];
    const DebugWindowSettings& w = settings.windows[size_t(i)];
    // Taken for hidden records too, so that a window opened later appears at its stored place.
    if (w.placed) {
      r.left = w.left;
      r.top = w.top;
      r.right = w.right;
      r.bottom = w.bottom;
    }
    if (!w.visible) continue;
    if (i < kDebugFirstLocalsWindow) {
      ShowWindow(i);
      continue;
    }
    // A locals window comes back in its own place for the same instance.
    CObjInstance* instance = FindLocalsInstance(DebugLocalsTarget{w.instance_id, {}});
    // When the instance is no longer in the room the record stays hidden, free for another
    // instance.
    if (!instance) continue;
    // ShowWindow fills just the globals and instances windows, so the locals rows have to be
    // filled here.
    FillLocals(i, instance);
    ShowWindow(i);
  }
  for (const std::string& w : settings.watches) watches_.push_back(DebugWatch{w, std::nullopt});
}

DebugSettings CDebugForm::CurrentSettings() const {
  DebugSettings s;
  s.fps_visible = FpsVisible();
  for (int i = 0; i < kDebugInfoWindows; ++i) {
    const DebugInfoWindow& r = records_[size_t(i)];
    s.windows[size_t(i)] = DebugWindowSettings{r.visible, true, r.left, r.top, r.right, r.bottom, r.instance_id};
  }
  for (const DebugWatch& w : watches_) s.watches.push_back(w.expression);
  return s;
}

void CDebugForm::Close() {
  visible_ = false;
  // Only the pause is undone: a game that has ended stays ended.
  if (Paused() && control_.resume) control_.resume();
  if (ini_) {
    // Has to run before the records are hidden below, or each window would be saved as closed.
    // Dropping ini_ afterwards makes a second Close skip the save.
    Debug_WriteSettings(CurrentSettings(), ini_.get());
    ini_->Save();
    ini_.reset();
  }
  for (DebugInfoWindow& r : records_) r.visible = false;
}

void CDebugForm::Refresh() {
  // The room test also protects RefreshStatus and RefreshInstances, which use g_Run.room without
  // checking it.
  if (!Running() || !g_Run.room) return;
  // Without an open ini the default settings apply. ApplySettings sets loaded_, so this happens
  // once after each Create.
  if (!loaded_) ApplySettings(ini_ ? Debug_ReadSettings(*ini_) : DebugSettings{});
  if (visible_) {
    RefreshStatus();
    RefreshWatches();
  }
  if (records_[kDebugGlobalsWindow].visible) RefreshGlobals();
  if (records_[kDebugInstancesWindow].visible) RefreshInstances();
  for (int i = kDebugFirstLocalsWindow; i <= kDebugLastLocalsWindow; ++i)
    if (records_[size_t(i)].visible) RefreshLocals(i);
}

void CDebugForm::RefreshStatus() {
  CGameRoom* room = g_Run.room;
  status_.room_speed = room->speed;
  status_.fps = g_Run.fps;
  status_.tex_swaps = Texture_ChangeCount();
  // The batch counter only grows: the step's share is the difference.
  const int32_t batches = VertexBatch_Count();
  // A counter that went from 500 to 530 gives 30. The first refresh starts from 0 and so shows the
  // whole count so far.
  status_.vertex_batches = batches - batchesBefore_;
  batchesBefore_ = batches;
  status_.instances = room->active.Count();
  // Cleared first, so that no old id stays on show once the pointer is over nothing.
  status_.mouse_id.reset();
  const float mx = float(Window_ViewsMouseGetX(0)), my = float(Window_ViewsMouseGetY(0));
  for (CObjInstance* i : room->active) {
    if (!i->IsLive() || !i->CollidesWithPoint(mx, my, true)) continue;
    status_.mouse_id = i->id;
    ScriptValue button = BuiltinValue("mouse_button", Evaluation());
    const bool pressed = button.Real() > 0;
    ScriptValue_Free(&button);
    if (pressed && IO_KeyIsDown(17)) {
      // Holding the button over several steps does not open more windows, because the record
      // already showing this id is chosen again.
      const int record = ChooseLocalsWindow(i->id);
      FillLocals(record, i);
      ShowWindow(record);
    }
    break;
  }
}

void CDebugForm::RefreshWatches() {
  for (DebugWatch& w : watches_) {
    ScriptValue result;
    // The return value can be ignored: on failure the result holds the error text, which is then
    // shown as the watch's value.
    Debug_EvaluateText(w.expression.c_str(), "watch", Evaluation(), &result);
    w.value = Debug_FormatValue(result);
    ScriptValue_Free(&result);
  }
}

void CDebugForm::SetRows(int record, std::vector<std::array<std::string, 3>> rows) {
  DebugInfoWindow& r = records_[size_t(record)];
  // New values in the same number of rows need no new layout, so a steady list is not laid out
  // again at each step.
  if (rows.size() != r.rows.size()) r.needs_layout = true;
  r.rows = std::move(rows);
  // The selection is a row index and does not follow a name. With row 7 selected and five rows
  // left it moves to 4, and with no rows it becomes -1.
  if (r.selected >= int(r.rows.size())) r.selected = int(r.rows.size()) - 1;
}

void CDebugForm::RefreshGlobals() {
  std::vector<std::array<std::string, 3>> rows;
  for (const char* name : kGlobalNames) rows.push_back({name, BuiltinText(name, Evaluation()), {}});
  AddVariableRows(GlobalVar_List(), &rows);
  SetRows(kDebugGlobalsWindow, std::move(rows));
}

void CDebugForm::RefreshInstances() {
  std::vector<std::array<std::string, 3>> rows;
  for (CObjInstance* i : g_Run.room->active) {
    if (!i->IsLive()) continue;
    const char* sprite = Sprite_GetName(i->sprite_index);
    // The id goes in the first column because ActivateRow passes that text to ShowLocals, which
    // parses it back into an id.
    rows.push_back({std::to_string(i->id), Object_GetName(i->object_index), sprite ? sprite : ""});
  }
  SetRows(kDebugInstancesWindow, std::move(rows));
}

void CDebugForm::FillLocals(int record, CObjInstance* instance) {
  DebugInfoWindow& r = records_[size_t(record)];
  // Binds the record to this instance; RefreshLocals finds it again through the id stored here.
  r.instance_id = instance ? instance->id : -1;
  r.caption = "Instance Var: " + (instance ? Object_GetName(instance->object_index) : std::string("Unknown")) +
              " (" + std::to_string(r.instance_id) + ")";
  std::vector<std::array<std::string, 3>> rows;
  if (instance) {
    for (const char* name : kLocalNames) rows.push_back({name, BuiltinText(name, instance), {}});
    AddVariableRows(instance->variables.get(), &rows);
    for (int32_t s = 0; s < instance->SlotCount(); ++s)
      rows.push_back({"slot " + std::to_string(s), Debug_FormatValue(instance->slots[s]), {}});
  }
  SetRows(record, std::move(rows));
}

void CDebugForm::RefreshLocals(int record) {
  DebugInfoWindow& r = records_[size_t(record)];
  // The instance is looked up by id at each refresh and no pointer is kept, since it may be gone
  // from the room by the next step.
  CObjInstance* instance = FindLocalsInstance(DebugLocalsTarget{r.instance_id, {}});
  if (instance) {
    FillLocals(record, instance);
  } else {
    // The rows are emptied but the id and caption stay, so the window fills again if an instance
    // with that id is found later.
    SetRows(record, {});
  }
}

CObjInstance* CDebugForm::FindLocalsInstance(const DebugLocalsTarget& target) const {
  if (!g_Run.room) return nullptr;
  for (CObjInstance* i : g_Run.room->active) {
    if (!i->IsLive()) continue;
    // A name picks the first live instance of that object in the room's order. The empty-name test
    // keeps an id-only target from being compared by name.
    if (i->id == target.id || (!target.name.empty() && Object_GetName(i->object_index) == target.name)) return i;
  }
  return nullptr;
}

int CDebugForm::ChooseLocalsWindow(int32_t id) const {
  for (int i = kDebugFirstLocalsWindow; i <= kDebugLastLocalsWindow; ++i)
    if (records_[size_t(i)].visible && records_[size_t(i)].instance_id == id) return i;
  for (int i = kDebugFirstLocalsWindow; i <= kDebugLastLocalsWindow; ++i)
    if (!records_[size_t(i)].visible) return i;
  // With all the locals windows in use, the last one is taken over and its former instance gives
  // way.
  return kDebugLastLocalsWindow;
}

bool CDebugForm::ShowLocals(std::string_view text) {
  CObjInstance* instance = FindLocalsInstance(Debug_ParseLocalsTarget(text));
  if (!instance) return false;
  const int record = ChooseLocalsWindow(instance->id);
  // Done before ShowWindow, which returns at once for a window already visible and would leave a
  // reused record with its old rows.
  FillLocals(record, instance);
  ShowWindow(record);
  return true;
}

int CDebugForm::VisibleChildren() const {
  int n = 0;
  for (int i = 0; i < kDebugInfoWindows - 1; ++i) n += records_[size_t(i)].visible;
  return n;
}

void CDebugForm::ShowWindow(int record) {
  // The spare record is refused here along with numbers out of range, which is what keeps it from
  // being shown.
  if (record < 0 || record >= kDebugInfoWindows - 1) return;
  DebugInfoWindow& r = records_[size_t(record)];
  if (r.visible) return;
  // The drawing places it; a record without a stored width is placed beside
  // the windows already shown.
  r.visible = true;
  r.needs_layout = true;
  if (!g_Run.room) return;
  // Filled at once, so the window does not open empty while waiting for the next Refresh. Without
  // a room this is left to that refresh.
  if (record == kDebugGlobalsWindow) RefreshGlobals();
  if (record == kDebugInstancesWindow) RefreshInstances();
}

void CDebugForm::HideWindow(int record) {
  if (record >= 0 && record < kDebugInfoWindows) records_[size_t(record)].visible = false;
}

void CDebugForm::CommandRun() {
  if (!Running() || !Paused()) return;
  if (control_.start) control_.start();
  // Asked again because start may itself end the run, in which case stop follows.
  if (!Running() && control_.stop) control_.stop();
}

void CDebugForm::CommandPause() {
  if (Running() && !Paused() && control_.pause) control_.pause();
}

void CDebugForm::CommandStep() {
  if (Running() && Paused() && control_.step) control_.step();
}

void CDebugForm::CommandRestart() {
  if (!Running()) return;
  // The restart runs in the next frame, which a paused game also runs.
  if (control_.restart) control_.restart();
  if (Paused() && control_.start) control_.start();
}

void CDebugForm::CommandStop() {
  if (Running() && control_.stop) control_.stop();
}

void CDebugForm::AddWatch(std::string_view expression) {
  // Past either limit the request is dropped without a sign to the caller.
  if (watches_.size() >= kDebugMaxWatches || expression.size() > kDebugMaxWatchBytes) return;
  watches_.push_back(DebugWatch{std::string(expression), std::nullopt});
  Refresh();
}

void CDebugForm::ChangeWatch(std::string_view expression) {
  if (selectedWatch_ < 0 || selectedWatch_ >= int(watches_.size()) || expression.size() > kDebugMaxWatchBytes)
    return;
  // Replacing the whole entry also drops the old value, so it cannot appear beside the new
  // expression. An empty expression is accepted here, but Debug_WriteSettings will not store it.
  watches_[size_t(selectedWatch_)] = DebugWatch{std::string(expression), std::nullopt};
  Refresh();
}

void CDebugForm::DeleteWatch() {
  if (selectedWatch_ < 0 || selectedWatch_ >= int(watches_.size())) return;
  watches_.erase(watches_.begin() + selectedWatch_);
  // The index stays put, which selects the watch that followed the deleted one. Deleting the last
  // in the list selects the one before it, and deleting the sole watch gives -1.
  if (selectedWatch_ >= int(watches_.size())) selectedWatch_ = int(watches_.size()) - 1;
}

void CDebugForm::ClearWatches() {
  watches_.clear();
  // While the list is empty, index 0 fails the range checks in ChangeWatch and DeleteWatch; the
  // next watch added becomes the selected one.
  selectedWatch_ = 0;
}

void CDebugForm::SelectWatch(int index) {
  // An empty list would give std::clamp an upper bound of -1 below its lower bound of 0, which is
  // undefined.
  if (watches_.empty()) return;
  selectedWatch_ = std::clamp(index, 0, int(watches_.size()) - 1);
}

void CDebugForm::SetFpsVisible(bool on) {
  if (control_.set_fps_visible) control_.set_fps_visible(on);
}

bool CDebugForm::FpsVisible() const { return control_.fps_visible && control_.fps_visible(); }

void CDebugForm::AddMessage(std::string_view text) {
  // The selected flag is stored in the message, so a selection moves along with its line as newer
  // ones arrive in front.
  messages_.push_front(DebugMessage{Debug_MessageText(text), false});
  while (messages_.size() > kDebugMaxMessages) messages_.pop_back();
  records_[kDebugMessagesWindow].needs_layout = true;
}

std::string CDebugForm::CopyText() const {
  bool any = false;
  for (const DebugMessage& m : messages_) any = any || m.selected;
  std::string text;
  size_t lines = 0;
  for (const DebugMessage& m : messages_) {
    if (any && !m.selected) continue;
    // The limit applies to a selection only: of 600 selected lines the newest 512 are copied,
    // while with none selected the whole list is.
    if (any && lines == kDebugMaxCopiedLines) break;
    text += m.text;
    text += '\n';
    ++lines;
  }
  return text;
}

void CDebugForm::SelectMessage(size_t index, bool extend) {
  if (!extend)
    for (DebugMessage& m : messages_) m.selected = false;
  // A plain click selects this line alone, and an extending one toggles it. A plain click past the
  // end just clears the selection.
  if (index < messages_.size()) messages_[index].selected = !extend || !messages_[index].selected;
}

void CDebugForm::ActivateRow(int record, int row) {
  if (record < 0 || record >= kDebugInfoWindows - 1) return;
  const DebugInfoWindow& r = records_[size_t(record)];
  if (row < 0 || row >= int(r.rows.size())) return;
  // A copy and not a reference, because AddWatch runs Refresh, which can replace this record's
  // rows while the name is still in use.
  const std::string name = r.rows[size_t(row)][0];
  if (record == kDebugGlobalsWindow) {
    AddWatch(name);
  } else if (record == kDebugInstancesWindow) {
    ShowLocals(name);
  } else if (record >= kDebugFirstLocalsWindow) {
    // For instance 100012, the row "x" becomes the watch "(100012).x", which names its instance
    // because watches run on the blank one.
    AddWatch("(" + std::to_string(r.instance_id) + ")." + name);
  }
}
