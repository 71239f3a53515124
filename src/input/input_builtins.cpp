// The keyboard and mouse built-ins and variables over the frame set.
#include "input/input_builtins.h"

#include "core/builtin_vars.h"
#include "input/input.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "script/bind.h"
#include "script/value.h"

namespace {

using arg::HalfFlag;
using arg::Rounded;

// ---- Keyboard --------------------------------------------------------------------

// Code 0 (vk_nokey) asks whether no key is in the table, 1 (vk_anykey)
// whether any is, 2 to 255 that key; anything else is false.
bool KeyTest(bool (*entry)(int), int key) {
  // The scan covers all 256 entries, 0 and 1 included, and stops at the first hit. With only code
  // 65 held, KeyTest over IO_KeyIsDown gives true for 1, false for 0 and true for 65.
  if (key == 0 || key == 1) {
    bool any = false;
    for (int k = 0; k < kInputKeys && !any; ++k) any = entry(k);
    return key == 0 ? !any : any;
  }
  // Codes such as -1 or 256 fail the range test, so the accessor is not called for them.
  return key >= 2 && key < kInputKeys && entry(key);
}

bool KeyboardCheck(Rounded key) { return KeyTest(IO_KeyIsDown, key); }
bool KeyboardCheckPressed(Rounded key) { return KeyTest(IO_KeyWasPressed, key); }
bool KeyboardCheckReleased(Rounded key) { return KeyTest(IO_KeyWasReleased, key); }
void KeyPress(Rounded key) { Events_PushKey(key, true); }
void KeyRelease(Rounded key) { Events_PushKey(key, false); }

// Pumping first lets key messages that are already waiting reach the hooks before the clear, not
// after it.
void KeyboardClear(Rounded key) {
  IO_ProcessMessages();
  IO_KeyClear(key);
}

// Pumps the window messages every 50 ms until a count moves; the window
// closing ends the wait too, or the game could never be quit.
void WaitFor(uint64_t (*count)()) {
  // Comparing with the count at entry means messages taken earlier don't end the wait. The pump
  // runs before each comparison, so a press already queued ends it without a sleep, and a false
  // answer from the pump ends it at once.
  const uint64_t start = count();
  while (IO_ProcessMessages() && count() == start) Clock_SleepMicroseconds(50000);
}

// The wait follows the count of key-down messages, not the last key, so a key that the key map
// turns into 0 still ends it.
void KeyboardWait() {
  IO_SetLastKey(0);
  WaitFor(IO_KeyDownMessages);
}

// Same order as KeyboardClear: the waiting messages are taken first, so that the clear covers them
// as well.
void IoClear() {
  IO_ProcessMessages();
  IO_Clear();
}

// Whether the window is still open is not the script's answer.
void IoHandle() { IO_ProcessMessages(); }

// ---- Mouse -----------------------------------------------------------------------

bool ButtonTest(bool (*entry)(int, int), int button, int device) {
  // With only the right button held, -1 gives true, 0 gives false, 2 gives true and 1 gives false.
  // Other numbers go to the accessor, which answers false when they are out of range.
  if (button == -1 || button == 0) {
    bool any = entry(1, device) || entry(2, device) || entry(3, device);
    return button == 0 ? !any : any;
  }
  return entry(button, device);
}

// The script-facing tests fix the device at 0, the system mouse, and share the -1 and 0 handling
// with callers that pass a device of their own.
bool MouseCheckButton(Rounded button) { return Interaction_MouseCheckButton(button, 0); }
bool MouseCheckButtonPressed(Rounded button) { return Interaction_MouseCheckButtonPressed(button, 0); }
bool MouseCheckButtonReleased(Rounded button) { return Interaction_MouseCheckButtonReleased(button, 0); }
bool MouseWheelUp() { return IO_WheelUp(0); }
bool MouseWheelDown() { return IO_WheelDown(0); }

// -1 (truncated, so -1.5 counts too) clears every button; any other value
// names one, rounded.
void MouseClear(const ScriptValue& button) {
  IO_ProcessMessages();
  // The argument stays a raw value because it is read in two ways. 1.6 truncates to 1, so it takes
  // the other branch, where it rounds to 2 and clears the right button. -0.6 truncates to 0 and
  // therefore does not clear every button.
  if (ReadTruncated(button) == -1) {
    for (int b = 1; b <= kMouseButtons; ++b) IO_MouseClear(b, 0);
  } else {
    IO_MouseClear(ReadRounded(button), 0);
  }
}

void MouseWait() {
  // The setter refuses 0, which is what this must store.
  g_InputState.mouse_last_button[0] = 0;
  // The button-down count ends the wait; the field zeroed above is not consulted.
  WaitFor(IO_MouseDownMessages);
}

// Takes the call and changes nothing, so a script that uses the name still finds a built-in.
void DoubleClickEnable() {}

// Bind is used where the function's own parameters already give the conversion, as with Rounded in
// the wrappers above. BindAs spells the conversion out for functions that take plain types, such
// as IO_SetKeyMap with its two ints.
const NamedBuiltin kKeyboard[] = {
    Bind<Events_NumLockOn>("keyboard_get_numlock"),
    BindAs<Events_SetNumLock, HalfFlag>("keyboard_set_numlock"),
    Bind<KeyPress>("keyboard_key_press"),
    Bind<KeyRelease>("keyboard_key_release"),
    BindAs<IO_SetKeyMap, Rounded, Rounded>("keyboard_set_map"),
    BindAs<IO_GetKeyMap, Rounded>("keyboard_get_map"),
    Bind<IO_ResetKeyMap>("keyboard_unset_map"),
    Bind<KeyboardCheck>("keyboard_check"),
    Bind<KeyboardCheckPressed>("keyboard_check_pressed"),
    Bind<KeyboardCheckReleased>("keyboard_check_released"),
    BindAs<Events_KeyAsyncState, Rounded>("keyboard_check_direct"),
    Bind<KeyboardClear>("keyboard_clear"),
    Bind<IoClear>("io_clear"),
    Bind<IoHandle>("io_handle"),
    Bind<KeyboardWait>("keyboard_wait"),
};

const NamedBuiltin kMouse[] = {
    Bind<MouseCheckButton>("mouse_check_button"),
    Bind<MouseCheckButtonPressed>("mouse_check_button_pressed"),
    Bind<MouseCheckButtonReleased>("mouse_check_button_released"),
    Bind<MouseWheelUp>("mouse_wheel_up"),
    Bind<MouseWheelDown>("mouse_wheel_down"),
    Bind<MouseClear>("mouse_clear"),
    Bind<DoubleClickEnable>("device_mouse_dbclick_enable"),
    Bind<MouseWait>("mouse_wait"),
};

}  // namespace

// The span views a table with static lifetime, so callers may keep it without copying.
std::span<const NamedBuiltin> Input_KeyboardBuiltins() { return kKeyboard; }
std::span<const NamedBuiltin> Input_MouseBuiltins() { return kMouse; }

bool Interaction_MouseCheckButton(int button, int device) { return ButtonTest(IO_MouseIsDown, button, device); }
bool Interaction_MouseCheckButtonPressed(int button, int device) {
  return ButtonTest(IO_MouseWasPressed, button, device);
}
bool Interaction_MouseCheckButtonReleased(int button, int device) {
  return ButtonTest(IO_MouseWasReleased, button, device);
}

namespace {
// The accessors below use the out and value parameters that the macros supply. The mouse ones work
// on device 0.
TW_VAR_GETTER(GetMouseButton) { return BuiltinVar_SetReal(out, IO_GetMouseButton(0)); }
TW_VAR_SETTER(SetMouseButton) {
  IO_SetMouseButton(BuiltinVar_Rounded(value), 0);
  return true;
}
TW_VAR_GETTER(GetMouseLastButton) { return BuiltinVar_SetReal(out, IO_GetMouseLastButton(0)); }
TW_VAR_SETTER(SetMouseLastButton) {
  IO_SetMouseLastButton(BuiltinVar_Rounded(value), 0);
  return true;
}
// keyboard_key is the current key, not the last one. An assigned value lasts only until the next
// step update takes the held key again.
TW_VAR_GETTER(GetKeyboardKey) { return BuiltinVar_SetReal(out, IO_GetCurrentKey()); }
TW_VAR_SETTER(SetKeyboardKey) {
  IO_SetCurrentKey(BuiltinVar_Rounded(value));
  return true;
}
TW_VAR_GETTER(GetKeyboardLastKey) { return BuiltinVar_SetReal(out, IO_GetLastKey()); }
TW_VAR_SETTER(SetKeyboardLastKey) {
  IO_SetLastKey(BuiltinVar_Rounded(value));
  return true;
}
TW_VAR_GETTER(GetKeyboardLastChar) {
  // The last character is a 16-bit unit, which needs at most three UTF-8 bytes: 0x20AC becomes E2
  // 82 AC. The encoder moves the cursor past what it wrote, and the terminator goes there.
  char text[8] = {};
  char* cursor = text;
  UTF8_EncodeChar(&cursor, IO_GetLastChar());
  *cursor = 0;
  return BuiltinVar_SetText(out, text);
}
TW_VAR_SETTER(SetKeyboardLastChar) {
  const char* text = value->Text();
  // An empty text leaves the last character as it was. The cast keeps bytes from 0x80 up positive
  // where char is signed: 0xE9 is passed as 233, not -23.
  if (*text) IO_SetLastChar(static_cast<unsigned char>(*text));
  return true;
}
TW_VAR_GETTER(GetKeyboardString) { return BuiltinVar_SetText(out, IO_GetKeyboardString()); }
TW_VAR_SETTER(SetKeyboardString) {
  IO_SetKeyboardString(value->Text());
  return true;
}
}  // namespace

// Each variable gets a setter as well as a getter, so scripts can assign to all six.
void Input_BindVariables() {
  BuiltinVar_Bind("mouse_button", GetMouseButton, SetMouseButton);
  BuiltinVar_Bind("mouse_lastbutton", GetMouseLastButton, SetMouseLastButton);
  BuiltinVar_Bind("keyboard_key", GetKeyboardKey, SetKeyboardKey);
  BuiltinVar_Bind("keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey);
  BuiltinVar_Bind("keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar);
  BuiltinVar_Bind("keyboard_string", GetKeyboardString, SetKeyboardString);
}
