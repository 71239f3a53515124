/*
 * Gathers keyboard, mouse and wheel events between steps and shows them to the game as one steady
 * state per step. The event handlers write to g_InputPending; IO_Update drops the last step's
 * edges, then copies the pending set into g_InputState or hands over to playback, applies the
 * virtual buttons and records the frame if asked. Key and mouse queries read g_InputState, so a
 * message arriving in mid-step does not change their answers. Since a snapshot overwrites much of
 * the frame, a change meant to outlast the step must be made in both sets.
 */
#include "input/input.h"

#include <cmath>
#include <cstring>

#include "input/gamepad.h"
#include "input/input_record.h"
#include "platform/joystick.h"
#include "script/convert.h"
#include "script/value.h"

InputSwitches g_InputSwitches;

// Must stay above s_keyMapReady: globals of one source file are initialized in the order of their
// definitions, and that initializer writes this object's key map.
InputState g_InputState;
InputPending g_InputPending;

namespace {

// Scripts may set the frame set before the first step (room creation runs
// first); the first snapshot keeps that instead of the empty pending set.
bool s_seedPending = true;

// Window messages can arrive before IO_Init; they must not all map to key 0.
const bool s_keyMapReady = (IO_ResetKeyMap(), true);

bool (*s_pump)() = nullptr;
// Key-down and button-down messages taken so far, whatever they mapped to.
uint64_t s_keyDownMessages = 0;
uint64_t s_mouseDownMessages = 0;

bool IsHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The units of the pending string's last character: a surrogate pair is one
// character of two.
int LastCharacterUnits(const InputPending& p) {
  if (p.length >= 2 && IsLowSurrogate(p.keyboard_string[p.length - 1]) &&
      IsHighSurrogate(p.keyboard_string[p.length - 2]))
    return 2;
  return p.length > 0 ? 1 : 0;
}

// One character of UTF-8 text as 16-bit units (a pair above U+FFFF); the
// number of units, 0 at the end of the text.
int DecodeUnits(const char** cursor, uint16_t* units) {
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  // Four-byte characters are decoded here because they need two units, while the path below yields
  // one.
  if (*p >= 0xF0) {
    uint32_t c = *p & 0x07u;
    int n = 1;
    // The loop stops at the first byte that does not continue the character, the terminator
    // included, so text cut off in mid-character is not read past its end. Such a character
    // becomes a single U+FFFD.
    for (; n < 4 && (p[n] & 0xC0) == 0x80; ++n) c = (c << 6) | (p[n] & 0x3Fu);
    *cursor += n;
    if (n < 4 || c < 0x10000 || c > 0x10FFFF) {
      units[0] = 0xFFFD;
      return 1;
    }
    // U+1F600 leaves 0xF600 here: the upper bits give 0xD800 + 0x3D = 0xD83D and the lower ten
    // give 0xDC00 + 0x200 = 0xDE00.
    c -= 0x10000;
    units[0] = uint16_t(0xD800 + (c >> 10));
    units[1] = uint16_t(0xDC00 + (c & 0x3FF));
    return 2;
  }
  int c = UTF8_DecodeChar(cursor);
  units[0] = uint16_t(c);
  return c == 0 ? 0 : 1;
}

bool ValidKey(int key) { return key >= 0 && key < kInputKeys; }
bool ValidButton(int button) { return button >= 1 && button <= kMouseButtons; }
bool ValidDevice(int device) { return device >= 0 && device < kInputDevices; }
// Buttons count from 1 and devices from 0. Device 0 fills the first kMouseButtons entries, which
// is why the snapshot and IO_Clear can handle it as one block at the start of the array.
int MouseIndex(int button, int device) { return device * kMouseButtons + (button - 1); }

int StringLength(const uint16_t* text) {
  int n = 0;
  while (n < kKeyboardStringMax && text[n]) ++n;
  return n;
}

// The pointer position is left out, so a move received before the first step still counts.
void SeedPendingFromFrame() {
  InputState& f = g_InputState;
  InputPending& p = g_InputPending;
  p.last_char = f.last_char;
  std::memcpy(p.keyboard_string, f.keyboard_string, sizeof p.keyboard_string);
  p.length = StringLength(p.keyboard_string);
  p.last_key = f.last_key;
  p.current_key = f.current_key;
  std::memcpy(p.keys_down, f.keys_down, sizeof p.keys_down);
  std::memcpy(p.keys_pressed, f.keys_pressed, sizeof p.keys_pressed);
  std::memcpy(p.keys_released, f.keys_released, sizeof p.keys_released);
  p.mouse_button = f.mouse_button[0];
  p.mouse_last_button = f.mouse_last_button[0];
  std::memcpy(p.mouse_down, f.mouse_down, sizeof p.mouse_down);
  std::memcpy(p.mouse_pressed, f.mouse_pressed, sizeof p.mouse_pressed);
  std::memcpy(p.mouse_released, f.mouse_released, sizeof p.mouse_released);
  p.wheel_up = f.wheel_up[0];
  p.wheel_down = f.wheel_down[0];
}

void Input_SnapshotState() {
  // Done once; IO_Init and Input_Reset ask for it again.
  if (s_seedPending) {
    SeedPendingFromFrame();
    s_seedPending = false;
  }
  InputState& f = g_InputState;
  InputPending& p = g_InputPending;
  // The cursor field keeps its value until the window layer supplies one.
  f.last_char = p.last_char;
  std::memcpy(f.keyboard_string, p.keyboard_string, sizeof f.keyboard_string);
  f.mouse_x = f.device_x[0] = p.mouse_x;
  f.mouse_y = f.device_y[0] = p.mouse_y;
  std::memcpy(f.keys_down, p.keys_down, sizeof f.keys_down);
  f.current_key = p.current_key;
  f.last_key = p.last_key;
  for (int k = 0; k < kInputKeys; ++k) {
    // Edges are merged in rather than copied. IO_Update has already removed those of the last
    // step.
    if (p.keys_pressed[k]) f.keys_pressed[k] = 1;
    if (p.keys_released[k]) f.keys_released[k] = 1;
  }
  f.mouse_button[0] = p.mouse_button;
  f.mouse_last_button[0] = p.mouse_last_button;
  std::memcpy(f.mouse_down, p.mouse_down, sizeof p.mouse_down);  // device 0
  f.wheel_up[0] = p.wheel_up;
  f.wheel_down[0] = p.wheel_down;
  for (int b = 0; b < kMouseButtons; ++b) {
    if (p.mouse_pressed[b]) f.mouse_pressed[b] = 1;
    if (p.mouse_released[b]) f.mouse_released[b] = 1;
  }
  // Edges and wheel turns are used up here so that they show in a single step. keys_down and
  // mouse_down stay, as they hold until the release arrives.
  std::memset(p.mouse_pressed, 0, sizeof p.mouse_pressed);
  std::memset(p.mouse_released, 0, sizeof p.mouse_released);
  std::memset(p.keys_pressed, 0, sizeof p.keys_pressed);
  std::memset(p.keys_released, 0, sizeof p.keys_released);
  p.wheel_up = p.wheel_down = 0;
}

}  // namespace

void IO_Init() {
  s_seedPending = true;
  IO_Clear();
  // IO_Clear leaves the key map alone, so it needs its own reset.
  IO_ResetKeyMap();
  IO_OpenRecordFile();
}

void IO_Shutdown() {
  Joystick_CloseAll();
  Input_FreeGamepads();
  IO_CloseRecordFile();
}

// Both sets are emptied; clearing the frame alone would let the next snapshot bring held keys and
// buttons back. The pointer position, the key map and the state of mouse devices other than 0 are
// kept.
void IO_Clear() {
  g_InputState.keyboard_string[0] = 0;
  std::memcpy(g_InputPending.keyboard_string, g_InputState.keyboard_string, sizeof g_InputPending.keyboard_string);
  g_InputPending.length = 0;
  IO_ClearKeys();
  InputState& f = g_InputState;
  InputPending& p = g_InputPending;
  f.mouse_last_button[0] = f.mouse_button[0] = 0;
  p.mouse_button = p.mouse_last_button = 0;
  f.wheel_up[0] = f.wheel_down[0] = 0;
  p.wheel_up = p.wheel_down = 0;
  std::memset(p.mouse_down, 0, sizeof p.mouse_down);
  std::memset(p.mouse_pressed, 0, sizeof p.mouse_pressed);
  std::memset(p.mouse_released, 0, sizeof p.mouse_released);
  std::memset(f.mouse_down, 0, kMouseButtons);
  std::memset(f.mouse_pressed, 0, kMouseButtons);
  std::memset(f.mouse_released, 0, kMouseButtons);
}

void IO_Update() {
  InputState& f = g_InputState;
  std::memset(f.keys_pressed, 0, sizeof f.keys_pressed);
  std::memset(f.keys_released, 0, sizeof f.keys_released);
  std::memset(f.mouse_pressed, 0, sizeof f.mouse_pressed);
  std::memset(f.mouse_released, 0, sizeof f.mouse_released);
  std::memset(f.wheel_up, 0, sizeof f.wheel_up);
  std::memset(f.wheel_down, 0, sizeof f.wheel_down);
  if (g_IOPlayback) {
    // A played-back mouse presses virtual buttons as a live one does; a
    // recorded frame that already holds their keys is unchanged by it.
    IO_PlaybackFrame();
  } else {
    // During playback this is skipped, so live events stay in the pending set and do not mix with
    // the played frame.
    Input_SnapshotState();
    Input_PollGamepads();
  }
  // This follows the input because the mouse state presses the virtual buttons, and comes before
  // recording so that the recorded frame includes their effect.
  IO_UpdateVirtualButtons();
  if (g_IORecord) IO_RecordFrame();
}

void Input_OnKeyDown(int32_t code, int32_t, uint8_t repeat) {
  // Counted before the mapping, so a message whose key is dropped below still counts.
  ++s_keyDownMessages;
  int key = IO_GetKeyMap(code);
  if (!ValidKey(key)) return;
  InputPending& p = g_InputPending;
  p.last_key = key;
  p.current_key = key;
  // Auto-repeat marks the key as down but gives no press. A key still held after IO_Clear can
  // therefore read as down again without counting as newly pressed.
  if (p.keys_down[key] != 1 && repeat == 0) p.keys_pressed[key] = 1;
  p.keys_down[key] = 1;
}

void Input_OnKeyUp(int32_t code, int32_t) {
  int key = IO_GetKeyMap(code);
  if (!ValidKey(key)) return;
  InputPending& p = g_InputPending;
  // With A held and B pressed after it, releasing A leaves B as the current key; releasing B gives
  // 0, even if A is still down.
  if (p.current_key == key) p.current_key = 0;
  // A press since the last step stays: a tap between two steps shows both
  // its edges in the next one.
  p.keys_down[key] = 0;
  p.keys_released[key] = 1;
}

void Input_OnChar(int32_t code) {
  InputPending& p = g_InputPending;
  uint16_t unit = uint16_t(code);
  p.last_char = unit;
  // The counter is shared with the setter and the seed: never trust it past
  // the buffer.
  if (p.length < 0 || p.length > kKeyboardStringMax) p.length = 0;
  // A full string starts again from its last character.
  if (p.length >= kKeyboardStringMax - 1) {
    // Keeping a whole character avoids starting the new string with half of a surrogate pair.
    int keep = LastCharacterUnits(p);
    std::memmove(p.keyboard_string, p.keyboard_string + p.length - keep, size_t(keep) * sizeof(uint16_t));
    p.length = keep;
  }
  // Unit 8 is backspace and takes off a whole character, two units for a pair. On an empty string
  // it falls through and, being below 32, adds nothing.
  if (unit == 8 && p.length > 0) {
    p.length -= LastCharacterUnits(p);
    p.keyboard_string[p.length] = 0;
    return;
  }
  if (unit >= 32) p.keyboard_string[p.length++] = unit;
  p.keyboard_string[p.length] = 0;
}

void Input_OnMouseDown(int button, int, int) {
  if (!ValidButton(button)) return;
  ++s_mouseDownMessages;
  InputPending& p = g_InputPending;
  p.mouse_last_button = button;
  p.mouse_button = button;
  // A second down message without a release in between gives no new press.
  if (!p.mouse_down[button - 1]) p.mouse_pressed[button - 1] = 1;
  p.mouse_down[button - 1] = 1;
}

void Input_OnMouseUp(int button, int, int) {
  if (!ValidButton(button)) return;
  InputPending& p = g_InputPending;
  // Cleared whichever button went up; mouse_down still tells which ones are held.
  p.mouse_button = 0;
  // As for keys, a click between two steps keeps its press.
  p.mouse_down[button - 1] = 0;
  p.mouse_released[button - 1] = 1;
}

void Input_OnMouseMove(int32_t x, int32_t y) {
  g_InputPending.mouse_x = x;
  g_InputPending.mouse_y = y;
}

bool Input_OnWheelUp() {
  g_InputPending.wheel_up = 1;
  return true;
}

bool Input_OnWheelDown() {
  g_InputPending.wheel_down = 1;
  return true;
}

bool IO_KeyIsDown(int key) { return ValidKey(key) && g_InputState.keys_down[key]; }
bool IO_KeyWasPressed(int key) { return ValidKey(key) && g_InputState.keys_pressed[key]; }
bool IO_KeyWasReleased(int key) { return ValidKey(key) && g_InputState.keys_released[key]; }

void IO_KeyClear(int key) {
  if (!ValidKey(key)) return;
  g_InputState.keys_down[key] = g_InputState.keys_pressed[key] = g_InputState.keys_released[key] = 0;
  // Without this, the next snapshot would copy the held state back and merge in any waiting edge.
  g_InputPending.keys_down[key] = g_InputPending.keys_pressed[key] = g_InputPending.keys_released[key] = 0;
}

void IO_ClearKeys() {
  InputState& f = g_InputState;
  InputPending& p = g_InputPending;
  f.last_key = f.current_key = 0;
  f.last_char = 0;
  p.last_key = p.current_key = 0;
  p.last_char = 0;
  std::memset(f.keys_down, 0, sizeof f.keys_down);
  std::memset(f.keys_pressed, 0, sizeof f.keys_pressed);
  std::memset(f.keys_released, 0, sizeof f.keys_released);
  std::memset(p.keys_down, 0, sizeof p.keys_down);
  std::memset(p.keys_pressed, 0, sizeof p.keys_pressed);
  std::memset(p.keys_released, 0, sizeof p.keys_released);
}

int IO_GetLastKey() { return g_InputState.last_key; }
int IO_GetCurrentKey() { return g_InputState.current_key; }
int IO_GetLastChar() { return g_InputState.last_char; }

void IO_SetLastKey(int key) {
  if (!ValidKey(key)) return;
  g_InputState.last_key = key;
  g_InputPending.last_key = key;
  // The next live snapshot will show no current key unless another key goes down before it.
  g_InputPending.current_key = 0;
}

void IO_SetCurrentKey(int key) {
  // Set in the frame alone, so the next live snapshot replaces it with the pending current key.
  if (ValidKey(key)) g_InputState.current_key = key;
}

void IO_SetLastChar(int byte) {
  // The byte is signed: values from 128 widen to 0xFF80 and up.
  uint16_t unit = uint16_t(int16_t(int8_t(uint8_t(byte))));
  g_InputState.last_char = unit;
  g_InputPending.last_char = unit;
}

// The text lies in one static buffer that the next call overwrites, so a caller that needs it
// longer must copy it.
const char* IO_GetKeyboardString() {
  // Three bytes at most per 16-bit unit (four per pair), plus the terminator.
  static char buffer[3080];
  char* out = buffer;
  const uint16_t* s = g_InputState.keyboard_string;
  for (int i = 0; i < kKeyboardStringMax && s[i]; ++i) {
    if (IsHighSurrogate(s[i]) && i + 1 < kKeyboardStringMax && IsLowSurrogate(s[i + 1])) {
      // The reverse of DecodeUnits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      uint32_t c = 0x10000 + ((uint32_t(s[i]) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
      *out++ = char(0xF0 | (c >> 18));
      *out++ = char(0x80 | ((c >> 12) & 0x3F));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
      // The low half has been used as well, so it must not be visited again.
      ++i;
    } else {
      // A lone half of a pair is no character: it reads as U+FFFD.
      UTF8_EncodeChar(&out, IsHighSurrogate(s[i]) || IsLowSurrogate(s[i]) ? 0xFFFD : s[i]);
    }
  }
  *out = 0;
  return buffer;
}

// Null or empty text clears the string. The pending copy and its length are set too, so that
// characters typed later are added to the new text.
void IO_SetKeyboardString(const char* text) {
  int n = 0;
  if (text) {
    while (n < kKeyboardStringMax && *text) {
      uint16_t units[2];
      int count = DecodeUnits(&text, units);
      // A pair that does not fit whole is left out.
      if (count == 0 || n + count > kKeyboardStringMax) break;
      for (int i = 0; i < count; ++i) g_InputState.keyboard_string[n++] = units[i];
    }
  }
  g_InputState.keyboard_string[n] = 0;
  g_InputPending.length = n;
  std::memcpy(g_InputPending.keyboard_string, g_InputState.keyboard_string, sizeof g_InputPending.keyboard_string);
}

int IO_GetMouseButton(int device) { return ValidDevice(device) ? g_InputState.mouse_button[device] : 0; }
int IO_GetMouseLastButton(int device) { return ValidDevice(device) ? g_InputState.mouse_last_button[device] : 0; }

void IO_SetMouseButton(int button, int device) {
  if (ValidButton(button) && ValidDevice(device)) g_InputState.mouse_button[device] = button;
}

void IO_SetMouseLastButton(int button, int device) {
  if (ValidButton(button) && ValidDevice(device)) g_InputState.mouse_last_button[device] = button;
}

bool IO_MouseIsDown(int button, int device) {
  return ValidButton(button) && ValidDevice(device) && g_InputState.mouse_down[MouseIndex(button, device)];
}

bool IO_MouseWasPressed(int button, int device) {
  return ValidButton(button) && ValidDevice(device) && g_InputState.mouse_pressed[MouseIndex(button, device)];
}

bool IO_MouseWasReleased(int button, int device) {
  return ValidButton(button) && ValidDevice(device) && g_InputState.mouse_released[MouseIndex(button, device)];
}

bool IO_WheelUp(int device) { return ValidDevice(device) && g_InputState.wheel_up[device]; }
bool IO_WheelDown(int device) { return ValidDevice(device) && g_InputState.wheel_down[device]; }

void IO_MouseClear(int button, int device) {
  if (!ValidButton(button) || !ValidDevice(device)) return;
  int i = MouseIndex(button, device);
  g_InputState.mouse_down[i] = g_InputState.mouse_pressed[i] = g_InputState.mouse_released[i] = 0;
  // The pending set holds device 0 alone, and its held state would otherwise return with the next
  // snapshot.
  if (device == 0) {
    g_InputPending.mouse_down[button - 1] = 0;
    g_InputPending.mouse_pressed[button - 1] = 0;
    g_InputPending.mouse_released[button - 1] = 0;
  }
}

// A code outside the table comes back unchanged; the key handlers then drop it through ValidKey.
int IO_GetKeyMap(int key) { return ValidKey(key) ? g_InputState.key_map[key] : key; }

void IO_SetKeyMap(int key, int value) {
  // The value is not checked here: one outside the key range makes the handlers ignore that key.
  // Mapping goes one level deep, so with 65 set to 66 and 66 set to 67, key 65 still gives 66.
  if (ValidKey(key)) g_InputState.key_map[key] = value;
}

void IO_ResetKeyMap() {
  for (int k = 0; k < kInputKeys; ++k) g_InputState.key_map[k] = k;
}

void Input_Reset() {
  g_InputState = InputState{};
  g_InputPending = InputPending{};
  // The fresh state has no one-to-one key map, so it must be rebuilt before the next key message.
  // The message pump and the message counters are left as they are.
  IO_ResetKeyMap();
  s_seedPending = true;
  IO_VirtualButtonsReset();
  Input_ResetGamepads();
}

void IO_SetMessagePump(bool (*pump)()) { s_pump = pump; }

// With no pump set, the answer is false.
bool IO_ProcessMessages() { return s_pump ? s_pump() : false; }

// The counters run on across IO_Clear and Input_Reset, so a caller can detect new messages by
// comparing two readings.
uint64_t IO_KeyDownMessages() { return s_keyDownMessages; }
uint64_t IO_MouseDownMessages() { return s_mouseDownMessages; }
