/*
 * Holds the table of built-in script variables: a name's place in the table is its id, and the id
 * leads to a getter and a setter. BuiltinVar_RegisterAll rebuilds the table in a fixed order, lets
 * the binders replace accessors, then passes the table to the instance variables and the name
 * look-ups. The accessors here move values between scripts and g_Run, the current room, the
 * argument slots and a few other sources. g_table, g_access and g_floatFields share one index, so
 * a change to one must be carried to the others.
 */
#include "core/builtin_vars.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "script/console.h"
#include "script/world.h"
#include "core/event_dispatch.h"
#include "core/events.h"
#include "core/game_info.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "script/convert.h"
#include "script/errors.h"
#include "script/name_map.h"
#include "script/targets.h"
#include "script/value.h"
#include "script/variable_names.h"

namespace {

// Ids run from 0 without gaps, in the order of the BuiltinVar_Register calls.
std::vector<std::string> g_table;  // the names by id
// Each name's first id: every variable a script names is looked up here.
NameMap<int> g_ids;
// The accessors by id, in place for the instance variables' look-ups; null
// past the table.
BuiltinVarAccess g_access[kBuiltinVarCapacity];
// Kept across BuiltinVar_Clear, so each BuiltinVar_RegisterAll can run them again on the new
// table.
std::vector<BuiltinVarBinder> g_binders;
std::string g_workingDirectory;

// These are pointers, not copies, so BuiltinVar_SetArgumentSlots can turn the argument accessors
// to another set of slots.
ScriptArgumentSlots g_arguments{g_ArgumentSlots, &g_ArgumentCount, &g_ArgumentRelative};

// Room transitions are not drawn yet; the step count is only kept.
int32_t g_transitionSteps = 80;

constexpr int kOtherEventType = 7;
constexpr int kNoMoreLives = 6;
constexpr int kNoMoreHealth = 9;

constexpr auto& SetReal = BuiltinVar_SetReal;

// Hands over a plain char pointer, so the text ends at its first NUL byte. Returning true lets a
// getter finish in one statement.
bool SetText(ScriptValue* out, const std::string& text) {
  ScriptValue_SetText(out, text.c_str());
  return true;
}

int32_t Rounded(const ScriptValue* v) { return Real_RoundToInt32(v->Real()); }
// Rounds before the test, so 0.7 becomes 1 and counts as true, while 0.3 becomes 0 and negative
// numbers are false.
bool Flag(const ScriptValue* v) { return Rounded(v) > 0.5; }

CGameRoom* Room() { return g_Run.room; }

// An index outside the room's 8 layers or views addresses the first.
int Layer(int32_t index) { return index >= 0 && index < kRoomLayers ? index : 0; }

#define GETTER(name) TW_VAR_GETTER(name)
#define SETTER_SIG(name) TW_VAR_SETTER(name)

// ---- Script arguments ----------------------------------------------------------

GETTER(GetArgumentRelative) { return SetReal(out, *g_arguments.relative ? 1 : 0); }
GETTER(GetArgumentCount) { return SetReal(out, *g_arguments.count); }

GETTER(GetArgument) {
  if (index < 0 || index >= *g_arguments.count)
    Error_ReportRuntime(ErrorSeverity::kAbort, "illegal access of argument, argument is not provided to script");
  // The test above compares with the count, this one with the size of the array. If the report
  // returns, an index past the count but inside the array still reads its slot: with a count of 2,
  // index 3 reads slot 3.
  if (index < 0 || index >= kScriptArgumentSlots) return SetReal(out, 0);
  ScriptValue_Copy(out, &g_arguments.slots[index]);
  return true;
}

// A slot written may hold anything from now on.
void SlotWritten(int slot) {
  // A high-water mark: a write to slot 3 raises it to 4 if it was lower, and never brings it down.
  if (g_ArgumentSlotsUsed <= slot) g_ArgumentSlotsUsed = slot + 1;
}

// Unlike the getter, a write does not look at the argument count, and an index outside the slots
// goes to slot 0.
SETTER_SIG(SetArgument) {
  int slot = index >= 0 && index < kScriptArgumentSlots ? index : 0;
  SlotWritten(slot);
  ScriptValue_Copy(&g_arguments.slots[slot], value);
  return true;
}

template <int N>
GETTER(GetArgumentN) {
  // A bad element reads as 0; the access itself is not refused.
  ScriptValue_GetElement(out, &g_arguments.slots[N], index);
  return true;
}

template <int N>
SETTER_SIG(SetArgumentN) {
  SlotWritten(N);
  return ScriptValue_SetElement(&g_arguments.slots[N], value, index);
}

template <int N>
void RegisterArgumentN() {
  // Ends the recursion at compile time; without it the compiler would go on instantiating ever
  // higher numbers. Registering N before N + 1 gives argument0, argument1 and so on rising ids.
  if constexpr (N < kScriptArgumentSlots) {
    BuiltinVar_Register("argument" + std::to_string(N), GetArgumentN<N>, SetArgumentN<N>);
    RegisterArgumentN<N + 1>();
  }
}

// ---- Game state ----------------------------------------------------------------

GETTER(GetDebugMode) { return SetReal(out, (GameInfo_Get().debug_byte & 1) == 0 ? 1 : 0); }
GETTER(GetRoom) { return SetReal(out, g_Run.room_index); }
SETTER_SIG(SetRoom) {
  Room_Goto(Rounded(value));
  return true;
}
GETTER(GetRoomFirst) { return SetReal(out, Room_First()); }
GETTER(GetRoomLast) { return SetReal(out, Room_Last()); }
GETTER(GetTransitionKind) { return SetReal(out, g_Run.transition_kind); }
SETTER_SIG(SetTransitionKind) {
  g_Run.transition_kind = Rounded(value);
  g_DebugConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  g_Run.transition_kind = 0;
  return true;
}
GETTER(GetTransitionSteps) { return SetReal(out, g_transitionSteps); }
SETTER_SIG(SetTransitionSteps) {
  // A transition takes at least one step.
  g_transitionSteps = std::max(1, Rounded(value));
  return true;
}
GETTER(GetScore) { return SetReal(out, g_Run.score); }
SETTER_SIG(SetScore) {
  g_Run.score = Rounded(value);
  return true;
}
GETTER(GetLives) { return SetReal(out, g_Run.lives); }
// The new count is stored before the event, so its handlers read the new value. The event fires
// only on the step from positive to below 1: 1 to 0 fires, while 3 to 2 and 0 to -1 do not.
SETTER_SIG(SetLives) {
  int32_t before = g_Run.lives;
  g_Run.lives = Rounded(value);
  if (before > 0 && g_Run.lives < 1) Run_PerformEventAll(kOtherEventType, kNoMoreLives);
  return true;
}
GETTER(GetHealth) { return SetReal(out, g_Run.health); }
// Health is not rounded, unlike lives: going from 1 to 0.4 fires nothing, and going from 0.4 to 0
// does. Once health is at or below 0, further writes fire nothing until it has been positive
// again.
SETTER_SIG(SetHealth) {
  double before = g_Run.health;
  g_Run.health = value->Real();
  if (before > 0 && g_Run.health <= 0) Run_PerformEventAll(kOtherEventType, kNoMoreHealth);
  return true;
}
GETTER(GetGameId) { return SetReal(out, GameInfo_Get().game_id); }
GETTER(GetGameGuid) { return SetText(out, ""); }
GETTER(GetEventType) { return SetReal(out, g_Run.event_type); }
GETTER(GetEventNumber) { return SetReal(out, g_Run.event_number); }
GETTER(GetEventObject) { return SetReal(out, g_Run.event_object); }
GETTER(GetEventAction) { return SetReal(out, g_Run.event_action); }
GETTER(GetSecureMode) { return SetReal(out, 0); }
GETTER(GetErrorOccurred) { return SetReal(out, Error_Occurred() ? 1 : 0); }
SETTER_SIG(SetErrorOccurred) {
  Error_SetOccurred(value->Real() >= 0.5);
  return true;
}
GETTER(GetErrorLast) { return SetText(out, Error_LastText()); }
SETTER_SIG(SetErrorLast) {
  Error_SetLastText(value->Text());
  return true;
}

// ---- Directories -----------------------------------------------------------------

GETTER(GetWorkingDirectory) { return SetText(out, g_workingDirectory); }
GETTER(GetProgramDirectory) {
  std::string dir = Path_ExecutableDirectory();
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return SetText(out, dir);
}

// ---- Instances of the room -------------------------------------------------------

// Instances destroyed this step and not yet removed still count.
GETTER(GetInstanceCount) { return SetReal(out, Room() ? Room()->active.Count() : 0); }
// Walks the active list from its start, so the cost grows with the index: index 2 steps over two
// instances and gives the third. Without a room, or with an index outside the list, the answer is
// kInstanceNoone.
GETTER(GetInstanceId) {
  CGameRoom* room = Room();
  if (!room || index < 0 || index >= room->active.Count()) return SetReal(out, kInstanceNoone);
  int32_t n = 0;
  for (CObjInstance* i : room->active)
    if (n++ == index) return SetReal(out, i->id);
  return SetReal(out, kInstanceNoone);
}

// ---- Room ------------------------------------------------------------------------

// Without a room, reads give 0 and writes change nothing.
#define ROOM_GETTER(name, expr)                  \
  GETTER(name) {                                 \
    CGameRoom* room = Room();                    \
    return SetReal(out, room ? double(expr) : 0); \
  }

// The expression is evaluated only when there is a room, so it may use the pointer without a test.
// It names the macro's own local variable, room.
ROOM_GETTER(GetRoomWidth, room->width)
ROOM_GETTER(GetRoomHeight, room->height)
ROOM_GETTER(GetRoomSpeed, room->speed)
ROOM_GETTER(GetRoomPersistent, room->persistent ? 1 : 0)
ROOM_GETTER(GetBackgroundShowColour, room->show_colour ? 1 : 0)
ROOM_GETTER(GetViewEnabled, room->views_enabled ? 1 : 0)
ROOM_GETTER(GetBackgroundColour, room->colour)

GETTER(GetRoomCaption) { return SetText(out, Room() ? Room()->caption : std::string()); }
SETTER_SIG(SetRoomCaption) {
  if (Room()) Room()->caption = value->Text();
  return true;
}
// The speed is rounded before the test, so 0.3 becomes 0 and is refused, and the room keeps its
// old speed. The test comes before the room look-up, so a bad speed is reported even without a
// room.
SETTER_SIG(SetRoomSpeed) {
  int32_t speed = Rounded(value);
  if (speed < 1) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to set the room speed to a value <= 0.");
    return false;
  }
  if (Room()) Room()->speed = speed;
  return true;
}
SETTER_SIG(SetRoomPersistent) {
  if (Room()) Room()->persistent = Flag(value);
  return true;
}
SETTER_SIG(SetBackgroundShowColour) {
  if (Room()) Room()->show_colour = Flag(value);
  return true;
}
SETTER_SIG(SetViewEnabled) {
  if (Room()) Room()->views_enabled = Flag(value);
  return true;
}
SETTER_SIG(SetBackgroundColour) {
  if (Room()) Room()->colour = uint32_t(Rounded(value));
  return true;
}

// ---- Background layers and views ---------------------------------------------------

#define LAYER_FIELD(getter, setter, field, toValue, fromValue) \
  GETTER(getter) {                                             \
    CGameRoom* room = Room();                                  \
    if (!room) return SetReal(out, 0);                         \
    auto& layer = room->backgrounds[Layer(index)];             \
    return SetReal(out, toValue(layer.field));                 \
  }                                                            \
  SETTER_SIG(setter) {                                         \
    CGameRoom* room = Room();                                  \
    if (room) room->backgrounds[Layer(index)].field = fromValue(value); \
    return true;                                               \
  }

// Makes the getter and setter for one field of a view, as LAYER_FIELD does for a background layer.
// toValue turns the field into a double and fromValue turns the script value into something the
// field can hold, so both must suit the field's type.
#define VIEW_FIELD(getter, setter, field, toValue, fromValue) \
  GETTER(getter) {                                            \
    CGameRoom* room = Room();                                 \
    if (!room) return SetReal(out, 0);                        \
    return SetReal(out, toValue(room->views[Layer(index)].field)); \
  }                                                           \
  SETTER_SIG(setter) {                                        \
    CGameRoom* room = Room();                                 \
    if (room) room->views[Layer(index)].field = fromValue(value); \
    return true;                                              \
  }

double FlagValue(bool b) { return b ? 1 : 0; }
double IntValue(int32_t v) { return v; }
double UnsignedValue(uint32_t v) { return v; }
// Layer and view reals are kept in single precision.
double SingleValue(double v) { return double(float(v)); }
// Passing through float drops digits: a script that writes 0.1 reads back about 0.1000000015.
double SingleFrom(const ScriptValue* v) { return double(float(v->Real())); }
// Goes through a signed 32-bit integer, so -1 becomes 4294967295.
uint32_t UnsignedFrom(const ScriptValue* v) { return uint32_t(Rounded(v)); }
// Cut to single precision before rounding, so whole numbers above 16777216 can change: 16777217
// becomes 16777216.
int32_t NearSingle(const ScriptValue* v) { return Real_RoundToInt32(double(float(v->Real()))); }

// The converters decide what a script reads back: a flag gives 0 or 1 whatever number was written,
// an index gives a rounded number, and positions, scales, speeds and alpha give the
// single-precision value.
LAYER_FIELD(GetBgVisible, SetBgVisible, visible, FlagValue, Flag)
LAYER_FIELD(GetBgForeground, SetBgForeground, foreground, FlagValue, Flag)
LAYER_FIELD(GetBgIndex, SetBgIndex, index, IntValue, Rounded)
LAYER_FIELD(GetBgX, SetBgX, x, SingleValue, SingleFrom)
LAYER_FIELD(GetBgY, SetBgY, y, SingleValue, SingleFrom)
LAYER_FIELD(GetBgHTiled, SetBgHTiled, tile_h, FlagValue, Flag)
LAYER_FIELD(GetBgVTiled, SetBgVTiled, tile_v, FlagValue, Flag)
LAYER_FIELD(GetBgXScale, SetBgXScale, xscale, SingleValue, SingleFrom)
LAYER_FIELD(GetBgYScale, SetBgYScale, yscale, SingleValue, SingleFrom)
LAYER_FIELD(GetBgHSpeed, SetBgHSpeed, hspeed, SingleValue, SingleFrom)
LAYER_FIELD(GetBgVSpeed, SetBgVSpeed, vspeed, SingleValue, SingleFrom)
LAYER_FIELD(GetBgBlend, SetBgBlend, blend, UnsignedValue, UnsignedFrom)
LAYER_FIELD(GetBgAlpha, SetBgAlpha, alpha, SingleValue, SingleFrom)

bool BackgroundSize(int32_t index, int32_t* width, int32_t* height) {
  *width = *height = 0;
  // The zeros set above are the answer when there is no room. The width and height getters ignore
  // the result and return their variables as they are, so without that assignment they would read
  // uninitialised ints.
  CGameRoom* room = Room();
  return room && Room_BackgroundSize(room->backgrounds[Layer(index)].index, width, height);
}
GETTER(GetBgWidth) {
  int32_t w, h;
  BackgroundSize(index, &w, &h);
  return SetReal(out, w);
}
GETTER(GetBgHeight) {
  int32_t w, h;
  BackgroundSize(index, &w, &h);
  return SetReal(out, h);
}

// Positions, sizes, borders and speeds of a view are whole numbers, so writing 10.7 to view_xview
// stores 11. The angle keeps its fraction.
VIEW_FIELD(GetViewVisible, SetViewVisible, visible, FlagValue, Flag)
VIEW_FIELD(GetViewXView, SetViewXView, xview, IntValue, Rounded)
VIEW_FIELD(GetViewYView, SetViewYView, yview, IntValue, Rounded)
VIEW_FIELD(GetViewWView, SetViewWView, wview, IntValue, Rounded)
VIEW_FIELD(GetViewHView, SetViewHView, hview, IntValue, Rounded)
VIEW_FIELD(GetViewXPort, SetViewXPort, xport, IntValue, Rounded)
VIEW_FIELD(GetViewYPort, SetViewYPort, yport, IntValue, Rounded)
VIEW_FIELD(GetViewWPort, SetViewWPort, wport, IntValue, Rounded)
VIEW_FIELD(GetViewHPort, SetViewHPort, hport, IntValue, Rounded)
VIEW_FIELD(GetViewAngle, SetViewAngle, angle, SingleValue, SingleFrom)
VIEW_FIELD(GetViewHBorder, SetViewHBorder, hborder, IntValue, Rounded)
VIEW_FIELD(GetViewVBorder, SetViewVBorder, vborder, IntValue, Rounded)
VIEW_FIELD(GetViewHSpeed, SetViewHSpeed, hspeed, IntValue, Rounded)
VIEW_FIELD(GetViewVSpeed, SetViewVSpeed, vspeed, IntValue, Rounded)
VIEW_FIELD(GetViewObject, SetViewObject, object, IntValue, Rounded)
VIEW_FIELD(GetViewSurfaceId, SetViewSurfaceId, surface, IntValue, NearSingle)

// ---- Display state ------------------------------------------------------------------

GETTER(GetCursorSprite) { return SetReal(out, g_Run.cursor_sprite); }
SETTER_SIG(SetCursorSprite) {
  g_Run.cursor_sprite = Rounded(value);
  return true;
}
GETTER(GetShowScore) { return SetReal(out, g_Run.show_score ? 1 : 0); }
SETTER_SIG(SetShowScore) {
  g_Run.show_score = Flag(value);
  g_Run.caption_changed = true;
  return true;
}
GETTER(GetShowLives) { return SetReal(out, g_Run.show_lives ? 1 : 0); }
SETTER_SIG(SetShowLives) {
  g_Run.show_lives = Flag(value);
  return true;
}
GETTER(GetShowHealth) { return SetReal(out, g_Run.show_health ? 1 : 0); }
SETTER_SIG(SetShowHealth) {
  g_Run.show_health = Flag(value);
  return true;
}
GETTER(GetCaptionScore) { return SetText(out, g_Run.caption_score); }
SETTER_SIG(SetCaptionScore) {
  g_Run.caption_score = value->Text();
  return true;
}
GETTER(GetCaptionLives) { return SetText(out, g_Run.caption_lives); }
SETTER_SIG(SetCaptionLives) {
  g_Run.caption_lives = value->Text();
  return true;
}
GETTER(GetCaptionHealth) { return SetText(out, g_Run.caption_health); }
SETTER_SIG(SetCaptionHealth) {
  g_Run.caption_health = value->Text();
  return true;
}
GETTER(GetFps) { return SetReal(out, g_Run.fps); }
GETTER(GetFpsReal) { return SetReal(out, g_Run.fps_real); }

// ---- Time ------------------------------------------------------------------------

GETTER(GetCurrentTime) { return SetReal(out, double(Time_Microseconds() / 1000)); }

// Each getter reads the clock again, so two reads can fall on either side of a change: just before
// 11:00 a script may get hour 10 and then minute 0.
std::tm LocalNow() { return Clock_LocalTime(); }
// tm_year counts from 1900, so 124 reads as 2024; tm_mon below counts from 0, so January needs the
// added 1.
GETTER(GetCurrentYear) { return SetReal(out, LocalNow().tm_year + 1900); }
GETTER(GetCurrentMonth) { return SetReal(out, LocalNow().tm_mon + 1); }
GETTER(GetCurrentDay) { return SetReal(out, LocalNow().tm_mday); }
// Passed on unchanged: 0 is Sunday and 6 is Saturday.
GETTER(GetCurrentWeekday) { return SetReal(out, LocalNow().tm_wday); }
GETTER(GetCurrentHour) { return SetReal(out, LocalNow().tm_hour); }
GETTER(GetCurrentMinute) { return SetReal(out, LocalNow().tm_min); }
GETTER(GetCurrentSecond) { return SetReal(out, LocalNow().tm_sec); }

// ---- Platform --------------------------------------------------------------------

GETTER(GetOsType) { return SetReal(out, 0); }
GETTER(GetOsDevice) { return SetReal(out, -1); }
// Packs two numbers into one: the major number times 65536 plus the minor, so 6.1 gives 393217.
// The product is done in double, so it cannot overflow an int. A failed query gives -1.
GETTER(GetOsVersion) {
  int major = 0, minor = 0;
  if (!System_KernelVersion(&major, &minor)) return SetReal(out, -1);
  return SetReal(out, double(major) * 65536 + minor);
}
GETTER(GetOsBrowser) { return SetReal(out, -1); }

void Platform_RegisterVariables() {
  BuiltinVar_Register("os_type", GetOsType, nullptr);
  BuiltinVar_Register("os_device", GetOsDevice, nullptr);
  BuiltinVar_Register("os_version", GetOsVersion, nullptr);
  BuiltinVar_Register("os_browser", GetOsBrowser, nullptr);
  BuiltinVar_Register("browser_width", nullptr, nullptr);
  BuiltinVar_Register("browser_height", nullptr, nullptr);
}

int Find(std::string_view name) { return BuiltinVar_Find(name); }
const char* Name(int id) { return BuiltinVar_GetName(id); }

// Entries registered with null accessors hold their place for the subsystem
// that binds them (files, graphics, input).
void RegisterGeneral() {
  // The order of these calls fixes the ids, so an entry added in the middle moves the id of every
  // entry after it.
  BuiltinVar_Register("argument_relative", GetArgumentRelative, nullptr);
  BuiltinVar_Register("argument", GetArgument, SetArgument);
  const int first = BuiltinVar_Count();
  RegisterArgumentN<0>();
  // BuiltinVar_Register adds nothing once the table is full, so the count shows whether every
  // argumentN found a place. Only then are their ids an unbroken run, with argumentN at first + N:
  // if first is 52, argument3 is 55. Otherwise the door gets -1, as it does from BuiltinVar_Clear.
  g_BuiltinArgumentDoor.firstId = BuiltinVar_Count() - first == kScriptArgumentSlots ? first : -1;
  BuiltinVar_Register("argument_count", GetArgumentCount, nullptr);

  BuiltinVar_Register("debug_mode", GetDebugMode, nullptr);
  BuiltinVar_Register("room", GetRoom, SetRoom);
  BuiltinVar_Register("room_first", GetRoomFirst, nullptr);
  BuiltinVar_Register("room_last", GetRoomLast, nullptr);
  BuiltinVar_Register("transition_kind", GetTransitionKind, SetTransitionKind);
  BuiltinVar_Register("transition_steps", GetTransitionSteps, SetTransitionSteps);
  BuiltinVar_Register("score", GetScore, SetScore);
  BuiltinVar_Register("lives", GetLives, SetLives);
  BuiltinVar_Register("health", GetHealth, SetHealth);
  BuiltinVar_Register("game_id", GetGameId, nullptr);
  BuiltinVar_Register("game_guid", GetGameGuid, nullptr);
  BuiltinVar_Register("event_type", GetEventType, nullptr);
  BuiltinVar_Register("event_number", GetEventNumber, nullptr);
  BuiltinVar_Register("event_object", GetEventObject, nullptr);
  BuiltinVar_Register("event_action", GetEventAction, nullptr);
  BuiltinVar_Register("secure_mode", GetSecureMode, nullptr);
  BuiltinVar_Register("error_occurred", GetErrorOccurred, SetErrorOccurred);
  BuiltinVar_Register("error_last", GetErrorLast, SetErrorLast);

  BuiltinVar_Register("working_directory", GetWorkingDirectory, nullptr);
  BuiltinVar_Register("temp_directory", nullptr, nullptr);
  BuiltinVar_Register("program_directory", GetProgramDirectory, nullptr);
  BuiltinVar_Register("instance_count", GetInstanceCount, nullptr);
  BuiltinVar_Register("instance_id", GetInstanceId, nullptr);

  BuiltinVar_Register("room_width", GetRoomWidth, nullptr);
  BuiltinVar_Register("room_height", GetRoomHeight, nullptr);
  BuiltinVar_Register("room_caption", GetRoomCaption, SetRoomCaption);
  BuiltinVar_Register("room_speed", GetRoomSpeed, SetRoomSpeed);
  BuiltinVar_Register("room_persistent", GetRoomPersistent, SetRoomPersistent);
  BuiltinVar_Register("background_color", GetBackgroundColour, SetBackgroundColour);
  BuiltinVar_Register("background_showcolor", GetBackgroundShowColour, SetBackgroundShowColour);
  BuiltinVar_Register("view_enabled", GetViewEnabled, SetViewEnabled);
  BuiltinVar_Register("view_current", nullptr, nullptr);

  BuiltinVar_Register("background_visible", GetBgVisible, SetBgVisible);
  BuiltinVar_Register("background_foreground", GetBgForeground, SetBgForeground);
  BuiltinVar_Register("background_index", GetBgIndex, SetBgIndex);
  BuiltinVar_Register("background_x", GetBgX, SetBgX);
  BuiltinVar_Register("background_y", GetBgY, SetBgY);
  // Width and height have no setter: they come from the layer's background through BackgroundSize
  // and are not fields of the layer.
  BuiltinVar_Register("background_width", GetBgWidth, nullptr);
  BuiltinVar_Register("background_height", GetBgHeight, nullptr);
  BuiltinVar_Register("background_htiled", GetBgHTiled, SetBgHTiled);
  BuiltinVar_Register("background_vtiled", GetBgVTiled, SetBgVTiled);
  BuiltinVar_Register("background_xscale", GetBgXScale, SetBgXScale);
  BuiltinVar_Register("background_yscale", GetBgYScale, SetBgYScale);
  BuiltinVar_Register("background_hspeed", GetBgHSpeed, SetBgHSpeed);
  BuiltinVar_Register("background_vspeed", GetBgVSpeed, SetBgVSpeed);
  BuiltinVar_Register("background_blend", GetBgBlend, SetBgBlend);
  BuiltinVar_Register("background_alpha", GetBgAlpha, SetBgAlpha);

  BuiltinVar_Register("view_visible", GetViewVisible, SetViewVisible);
  BuiltinVar_Register("view_xview", GetViewXView, SetViewXView);
  BuiltinVar_Register("view_yview", GetViewYView, SetViewYView);
  BuiltinVar_Register("view_wview", GetViewWView, SetViewWView);
  BuiltinVar_Register("view_hview", GetViewHView, SetViewHView);
  BuiltinVar_Register("view_xport", GetViewXPort, SetViewXPort);
  BuiltinVar_Register("view_yport", GetViewYPort, SetViewYPort);
  BuiltinVar_Register("view_wport", GetViewWPort, SetViewWPort);
  BuiltinVar_Register("view_hport", GetViewHPort, SetViewHPort);
  BuiltinVar_Register("view_angle", GetViewAngle, SetViewAngle);
  BuiltinVar_Register("view_hborder", GetViewHBorder, SetViewHBorder);
  BuiltinVar_Register("view_vborder", GetViewVBorder, SetViewVBorder);
  BuiltinVar_Register("view_hspeed", GetViewHSpeed, SetViewHSpeed);
  BuiltinVar_Register("view_vspeed", GetViewVSpeed, SetViewVSpeed);
  BuiltinVar_Register("view_object", GetViewObject, SetViewObject);
  BuiltinVar_Register("view_surface_id", GetViewSurfaceId, SetViewSurfaceId);

  // The graphics (mouse_x, mouse_y) and input subsystems bind these.
  BuiltinVar_Register("mouse_x", nullptr, nullptr);
  BuiltinVar_Register("mouse_y", nullptr, nullptr);
  BuiltinVar_Register("mouse_button", nullptr, nullptr);
  BuiltinVar_Register("mouse_lastbutton", nullptr, nullptr);
  BuiltinVar_Register("keyboard_key", nullptr, nullptr);
  BuiltinVar_Register("keyboard_lastkey", nullptr, nullptr);
  BuiltinVar_Register("keyboard_lastchar", nullptr, nullptr);
  BuiltinVar_Register("keyboard_string", nullptr, nullptr);

  BuiltinVar_Register("cursor_sprite", GetCursorSprite, SetCursorSprite);
  BuiltinVar_Register("show_score", GetShowScore, SetShowScore);
  BuiltinVar_Register("show_lives", GetShowLives, SetShowLives);
  BuiltinVar_Register("show_health", GetShowHealth, SetShowHealth);
  BuiltinVar_Register("caption_score", GetCaptionScore, SetCaptionScore);
  BuiltinVar_Register("caption_lives", GetCaptionLives, SetCaptionLives);
  BuiltinVar_Register("caption_health", GetCaptionHealth, SetCaptionHealth);
  BuiltinVar_Register("fps", GetFps, nullptr);
  BuiltinVar_Register("fps_real", GetFpsReal, nullptr);

  BuiltinVar_Register("current_time", GetCurrentTime, nullptr);
  BuiltinVar_Register("current_year", GetCurrentYear, nullptr);
  BuiltinVar_Register("current_month", GetCurrentMonth, nullptr);
  BuiltinVar_Register("current_day", GetCurrentDay, nullptr);
  BuiltinVar_Register("current_weekday", GetCurrentWeekday, nullptr);
  BuiltinVar_Register("current_hour", GetCurrentHour, nullptr);
  BuiltinVar_Register("current_minute", GetCurrentMinute, nullptr);
  BuiltinVar_Register("current_second", GetCurrentSecond, nullptr);
}

// The fields the machine reads without the getters (ScriptWorld::floatFieldOf),
// kept in step with the table: any change of an entry drops its field.
struct FloatFields {
  int32_t at[kBuiltinVarCapacity];
  // Static storage starts as 0, which is not the mark for "no field"; filling with -1 gives the
  // right answer even before the table is first built.
  FloatFields() { std::fill(std::begin(at), std::end(at), -1); }
} g_floatFieldTable;
int32_t (&g_floatFields)[kBuiltinVarCapacity] = g_floatFieldTable.at;

// Rebuilds the whole array from the getters. Only ids below instanceBuiltins can have a field,
// which works because BuiltinVar_RegisterAll registers the instance variables first. Ids past the
// end of the table get -1, so running this on an emptied table drops every field.
void FloatFieldsFromTable() {
  for (size_t id = 0; id < std::size(g_floatFields); ++id) {
    g_floatFields[id] = id < g_table.size() && int(id) < g_ScriptWorld.instanceBuiltins
                            ? BuiltinVar_FloatField(g_access[id].get)
                            : -1;
  }
}

}  // namespace

// The accessors are stored at the current size before the name is appended, so both land on the
// same id. When the table is full the entry is left out after the message. The float fields are
// not refreshed here; BuiltinVar_RegisterAll does that once at its end.
void BuiltinVar_Register(std::string_view name, BuiltinVarGetter getter, BuiltinVarSetter setter) {
  if (g_table.size() >= size_t(kBuiltinVarCapacity)) {
    MessageBox_Show(MessageBox_GameCaption(), "INTERNAL ERROR: Adding too many variables");
    return;
  }
  g_access[g_table.size()] = BuiltinVarAccess{getter, setter};
  g_ids.emplace(std::string(name), int(g_table.size()));
  g_table.emplace_back(name);
}

// Replaces both accessors, so passing null for one takes away what was there. It does not create
// names: one that is not registered gives false. The float fields are rebuilt at once, or the
// machine could go on reading a field the new getter no longer stands for.
bool BuiltinVar_Bind(std::string_view name, BuiltinVarGetter getter, BuiltinVarSetter setter) {
  const int id = BuiltinVar_Find(name);
  if (id < 0) return false;
  g_access[id] = BuiltinVarAccess{getter, setter};
  FloatFieldsFromTable();
  return true;
}

// Replaces the whole list; the binders run at the next BuiltinVar_RegisterAll, not here.
void BuiltinVar_SetBinders(std::initializer_list<BuiltinVarBinder> binders) { g_binders.assign(binders); }

bool BuiltinVar_SetText(ScriptValue* out, const std::string& text) { return SetText(out, text); }
int32_t BuiltinVar_Rounded(const ScriptValue* v) { return Rounded(v); }

int BuiltinVar_Find(std::string_view name) {
  const auto found = g_ids.find(name);
  return found == g_ids.end() ? -1 : found->second;
}

// The pointer leads into g_table, so it must not be kept past BuiltinVar_Clear. An id outside the
// table gives a fixed text, never null.
const char* BuiltinVar_GetName(int id) {
  if (id < 0 || size_t(id) >= g_table.size()) return "<unknown built-in variable>";
  return g_table[size_t(id)].c_str();
}

int BuiltinVar_Count() { return int(g_table.size()); }

// An unknown id gives empty accessors, and a registered one may hold null accessors too, so test
// before calling.
BuiltinVarAccess BuiltinVar_Access(int id) {
  if (id < 0 || size_t(id) >= g_table.size()) return {};
  return g_access[id];
}

const int32_t* BuiltinVar_FloatFields() { return g_floatFields; }

// The table is emptied before FloatFieldsFromTable runs, so every id fails the size test there and
// loses its field.
void BuiltinVar_Clear() {
  g_table.clear();
  g_ids.clear();
  std::fill(std::begin(g_access), std::end(g_access), BuiltinVarAccess{});
  FloatFieldsFromTable();
  g_BuiltinArgumentDoor.firstId = -1;
}

// The order matters. Instance variables come first, so the count taken after them splits the
// table: with 50 of them, ids 0 to 49 are theirs and argument_relative is 50. The binders run once
// the names exist, since BuiltinVar_Bind fails on an unknown name, and the float fields are built
// after them so that they follow the final getters.
void BuiltinVar_RegisterAll() {
  BuiltinVar_Clear();
  // Space for the full table up front keeps the strings from moving as it grows, so a pointer from
  // BuiltinVar_GetName stays valid while later names are added.
  g_table.reserve(kBuiltinVarCapacity);
  BuiltinVar_RegisterInstance();
  g_ScriptWorld.instanceBuiltins = BuiltinVar_Count();
  RegisterGeneral();
  Platform_RegisterVariables();
  for (BuiltinVarBinder bind : g_binders) bind();
  FloatFieldsFromTable();
  InstanceVar_SetBuiltins(g_access, kBuiltinVarCapacity);
  VariableName_SetBuiltinLookups(BuiltinVarLookups{Find, Name});
}

// All three pointers are needed: if one is null, the whole set falls back to the global slots, so
// slots and count never come from different sets. The pointers are kept, so what they point to
// must outlive their use. The door gets the same slots in the same call, which keeps the two in
// step.
void BuiltinVar_SetArgumentSlots(const ScriptArgumentSlots& slots) {
  if (slots.slots && slots.count && slots.relative) {
    g_arguments = slots;
  } else {
    g_arguments = ScriptArgumentSlots{g_ArgumentSlots, &g_ArgumentCount, &g_ArgumentRelative};
  }
  g_BuiltinArgumentDoor.slots = g_arguments.slots;
}

void WorkingDirectory_Init(const std::string& gamePath) {
  if (!g_workingDirectory.empty()) return;
  size_t slash = gamePath.find_last_of('/');
  if (slash == std::string::npos) slash = gamePath.find_last_of('\\');
  g_workingDirectory = slash == std::string::npos ? std::string("./") : gamePath.substr(0, slash + 1);
  std::string rule(73, '#');
  g_DebugConsole->Output("%s\n####!!!!$$$$$$ pwd - %s\n%s\n", rule.c_str(), g_workingDirectory.c_str(), rule.c_str());
}
const std::string& WorkingDirectory_Get() { return g_workingDirectory; }

// Puts back the number g_transitionSteps starts with; the table and the working directory stay as
// they are.
void BuiltinVar_ResetValues() { g_transitionSteps = 80; }

#undef GETTER
#undef SETTER_SIG
#undef ROOM_GETTER
#undef LAYER_FIELD
#undef VIEW_FIELD
