// The virtual-button table: records, their definitions in the options file,
// the per-step hit test and their place in a saved game.
#include <array>
#include <bitset>
#include <cctype>
#include <string>

#include "ds/save_stream.h"
#include "files/ini_file.h"
#include "input/input.h"
#include "script/constants.h"
#include "script/convert.h"
#include "script/value.h"

namespace {
// A record's slot starts as its own index, and flags of 0 marks it free. The array has a fixed
// size, so pointers from IO_VirtualButton stay valid as buttons come and go.
std::array<VirtualButton, kVirtualButtonCount> g_buttons = [] {
  std::array<VirtualButton, kVirtualButtonCount> table{};
  for (int i = 0; i < kVirtualButtonCount; ++i) table[size_t(i)].slot = int16_t(i);
  return table;
}();
// One bit for every record, so none is out of a pointer's reach.
using HitMask = std::bitset<kVirtualButtonCount>;
// The records hit at the last update; comparing against it tells a new press from a held one.
HitMask g_previousHits;
std::string g_texture;
PointerSpace (*g_space)() = nullptr;
constexpr int32_t kSaveTag = 851;
// Two s16 and ten s32 values.
constexpr int64_t kRecordBytes = 2 * 2 + 10 * 4;
}  // namespace

VirtualButton* IO_VirtualButton(int index) {
  return index >= 0 && index < kVirtualButtonCount ? &g_buttons[size_t(index)] : nullptr;
}

// Finds the lowest free record but does not claim it: until the caller sets flags, the next call
// returns the same index. A full table gives -1.
int IO_VirtualButtonAlloc() {
  for (int i = 0; i < kVirtualButtonCount; ++i)
    if (g_buttons[size_t(i)].flags == 0) return i;
  return -1;
}

void IO_VirtualButtonFree(int index) {
  if (VirtualButton* b = IO_VirtualButton(index)) b->flags = 0;
}

void IO_VirtualButtonsClear() {
  for (VirtualButton& b : g_buttons) b.flags = 0;
}

// Goes further than IO_VirtualButtonsClear, which frees the records but keeps their other fields,
// the texture and the hit history.
void IO_VirtualButtonsReset() {
  for (int i = 0; i < kVirtualButtonCount; ++i) g_buttons[size_t(i)] = VirtualButton{0, int16_t(i)};
  g_previousHits.reset();
  g_texture.clear();
}

const std::string& IO_VirtualButtonsTexture() { return g_texture; }

namespace {

const char* kSection = "IO_VIRTUAL_BUTTONS";

// Keeps the low byte, so a constant of 300 becomes 44. An unknown name gives 0, the value for no
// key or button.
int32_t ConstantByte(std::string_view name) {
  const ScriptValue* v = Constant_Find(name);
  return v ? int32_t(uint8_t(Real_ToInt32(v->Real()))) : 0;
}

// A VK_ name is looked up as a constant; other text counts by its first character, so "A" and
// "Apple" both give 65. Empty text, a leading space or an MB_ name gives 0, which lets the update
// use the record's mouse button instead.
int32_t KeyCode(std::string_view text) {
  if (text.empty()) return 0;
  if (text.substr(0, 3) == "VK_") return ConstantByte(text);
  if (text.substr(0, 3) == "MB_" || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  return int32_t(static_cast<unsigned char>(text[0]));
}

}  // namespace

void IO_ReadVirtualButtonsIni(const IniFile& ini) {
  const int n = ini.ReadInt(kSection, "NUM_BUTTONS", 0);
  if (ini.FindKey(kSection, "TEXTURE")) g_texture = std::string(ini.ReadString(kSection, "TEXTURE", ""));
  // Definitions past the table's size could never find a record.
  for (int i = 0; i < n && i < kVirtualButtonCount; ++i) {
    // The section number and the record index can differ: with record 0 already taken, IO_BUTTON_0
    // fills record 1.
    const int index = IO_VirtualButtonAlloc();
    if (index < 0) break;
    const std::string section = "IO_BUTTON_" + std::to_string(i);
    VirtualButton& b = g_buttons[size_t(index)];
    b.x = ini.ReadInt(section, "X", 0);
    b.y = ini.ReadInt(section, "Y", 0);
    b.w = ini.ReadInt(section, "W", 0);
    b.h = ini.ReadInt(section, "H", 0);
    b.u = ini.ReadInt(section, "U", 0);
    b.v = ini.ReadInt(section, "V", 0);
    // Wrapping sums are a hostile file's business, not undefined behaviour.
    b.x2 = int32_t(uint32_t(b.x) + uint32_t(b.w));
    b.y2 = int32_t(uint32_t(b.y) + uint32_t(b.h));
    b.key = KeyCode(ini.ReadString(section, "KEY", ""));
    const std::string_view button = ini.ReadString(section, "BUTTON", "");
    b.button = button.substr(0, 3) == "MB_" ? ConstantByte(button) : 0;
    // Claims the record; without it the next pass would be given the same one and overwrite it.
    b.flags = 1;
  }
}

void IO_SetPointerSpace(PointerSpace (*space)()) { g_space = space; }

// Runs in two passes: the first finds the records under the pointer, the second turns them into
// key and mouse flags. A button mapped to the left mouse button therefore cannot alter the hits of
// the step that sets it.
void IO_UpdateVirtualButtons() {
  InputState& f = g_InputState;
  HitMask hits;
  // The left mouse button held is this platform's one pointer.
  if (f.mouse_down[0]) {
    PointerSpace s = g_space ? g_space() : PointerSpace{};
    int64_t gx = f.mouse_x, gy = f.mouse_y;
    // Scales from display to GUI units, so x 400 on a display 800 wide with a GUI 320 wide becomes
    // 160. Without a display size the division is skipped and the position stays as read.
    if (s.display_width > 0 && s.display_height > 0) {
      const int64_t gw = s.gui_width > 0 ? s.gui_width : s.display_width;
      const int64_t gh = s.gui_height > 0 ? s.gui_height : s.display_height;
      gx = gx * gw / s.display_width;
      gy = gy * gh / s.display_height;
    }
    for (int i = 0; i < kVirtualButtonCount; ++i) {
      const VirtualButton& b = g_buttons[size_t(i)];
      // The right and bottom edges are outside: x 10 with width 20 covers 10 to 29, so buttons
      // side by side never share a column.
      if ((b.flags & 1) && b.x <= gx && gx < b.x2 && b.y <= gy && gy < b.y2) hits.set(size_t(i));
    }
  }
  const HitMask changed = g_previousHits ^ hits;
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    const VirtualButton& b = g_buttons[size_t(i)];
    if (!(b.flags & 1)) continue;
    // A button held for three steps gives pressed, down, down, then released on the step after.
    // The flags are OR-ed in, so input from the real devices is kept.
    const bool hit = hits[size_t(i)], ch = changed[size_t(i)];
    uint8_t *pressed = nullptr, *down = nullptr, *released = nullptr;
    // The key wins over the mouse button, which is used when the key is 0. The ranges are tested
    // here because IO_VirtualButtonsLoad takes both values from the save as they are.
    if (b.key > 0 && b.key < kInputKeys) {
      pressed = &f.keys_pressed[b.key];
      down = &f.keys_down[b.key];
      released = &f.keys_released[b.key];
    } else if (b.key == 0 && b.button >= 1 && b.button <= kMouseButtons) {
      pressed = &f.mouse_pressed[b.button - 1];
      down = &f.mouse_down[b.button - 1];
      released = &f.mouse_released[b.button - 1];
    } else {
      continue;
    }
    *pressed |= uint8_t(hit && ch);
    *down |= uint8_t(hit && !ch);
    *released |= uint8_t(!hit && ch);
  }
  g_previousHits = hits;
}

void IO_VirtualButtonsSave(ValueStream* buffer) {
  SaveWriter w(buffer);
  w.S32(kSaveTag);
  w.S32(kVirtualButtonCount);
  for (const VirtualButton& b : g_buttons) {
    w.S16(b.flags);
    w.S16(b.slot);
    // IO_VirtualButtonsLoad reads the fields in this same order, so the two lists must change
    // together, along with kRecordBytes.
    for (int32_t v : {b.x, b.y, b.x2, b.y2, b.w, b.h, b.u, b.v, b.key, b.button}) w.S32(v);
  }
}

bool IO_VirtualButtonsLoad(ValueStream* buffer) {
  SaveReader r(buffer);
  if (r.S32() != kSaveTag || !r.Ok()) return false;
  const int32_t count = r.S32();
  if (!r.Ok()) return false;
  // A count of 0 or less holds no records; the table has room for 128, so
  // a save claiming more is damaged rather than read past the table.
  if (count > kVirtualButtonCount || (count > 0 && !r.CountFits(count, kRecordBytes))) return false;
  std::array<VirtualButton, kVirtualButtonCount> loaded{};
  for (int32_t i = 0; i < count; ++i) {
    VirtualButton& b = loaded[size_t(i)];
    b.flags = int16_t(r.S16());
    b.slot = int16_t(r.S16());
    for (int32_t* f : {&b.x, &b.y, &b.x2, &b.y2, &b.w, &b.h, &b.u, &b.v, &b.key, &b.button}) *f = r.S32();
  }
  if (!r.Ok()) return false;
  // Records the save did not hold stay free, in their own places.
  for (int32_t i = count < 0 ? 0 : count; i < kVirtualButtonCount; ++i) loaded[size_t(i)].slot = int16_t(i);
  // Replaces the table once the whole block has been read; a false return leaves the current
  // buttons untouched.
  g_buttons = loaded;
  return true;
}
