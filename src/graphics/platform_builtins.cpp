// The platform-service group: virtual keys, achievements, web addresses,
// system queries, the pause flag and string hashes, as the desktop answers
// them.
#include <cmath>
#include <cstring>

#include "core/async_requests.h"
#include "core/game_info.h"
#include "core/run_state.h"
#include "ds/hash.h"
#include "files/files.h"
#include "files/platform_services.h"
#include "graphics/platform_group.h"
#include "graphics/view_mapping.h"
#include "graphics/viewport.h"
#include "graphics/window.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "platform/system.h"
#include "script/bind.h"
#include "script/builtins_string.h"
#include "script/console.h"
#include "script/function_registry.h"
#include "script/value.h"

namespace {
namespace platform_builtins_local {

// Virtual keys.

constexpr Misuse HandleChecked() {
  // Takes the settings of Checked() and replaces the error text. The loop copies by hand because
  // the result is a template argument of Bind and so must be built at compile time. It stops at
  // the size of m.kind and fills the remainder with zeros, leaving no trace of the former text.
  Misuse m = Checked();
  const char kind[] = "Illegal argument";
  for (size_t i = 0; i < sizeof m.kind; ++i) m.kind[i] = i < sizeof kind ? kind[i] : '\0';
  return m;
}

// Claims a slot, fills it and returns the slot number plus one. That leaves 0 free to mean that no
// slot was to be had; slot 0 is handle 1.
double VirtualKeyAdd(arg::Truncated x, arg::Truncated y, arg::Truncated w, arg::Truncated h, arg::Truncated key) {
  const int slot = IO_VirtualButtonAlloc();
  VirtualButton* b = IO_VirtualButton(slot);
  if (!b) return 0;
  *b = VirtualButton{};
  // The slot was cleared just before, so nothing of an earlier key survives in fields not set
  // here.
  b->x = x;
  b->y = y;
  b->w = w;
  b->h = h;
  // Wrapping sums: hostile sizes give a wrong rectangle, not undefined maths.
  b->x2 = int32_t(uint32_t(int32_t(x)) + uint32_t(int32_t(w)));
  b->y2 = int32_t(uint32_t(int32_t(y)) + uint32_t(int32_t(h)));
  b->key = key;
  // Only bit 1 is set. The bit that VirtualKeyShow sets is still clear, so a new key has to be
  // shown explicitly.
  b->flags = 1;
  return slot + 1;
}

// Turns a script handle back into its slot, for the three functions below. Zero and negative
// handles are refused before the subtraction, so the lowest integer cannot overflow. A bad handle
// is reported here, and callers merely skip their work on null.
VirtualButton* HandleButton(int32_t handle) {
  VirtualButton* b = handle >= 1 ? IO_VirtualButton(handle - 1) : nullptr;
  if (!b) Error_ReportRuntime(ErrorSeverity::kError, "Illegal virtual key handle");
  return b;
}

void VirtualKeyDelete(arg::Truncated handle) {
  // The free call takes the slot, not the handle: handle 3 frees slot 2.
  if (HandleButton(handle)) IO_VirtualButtonFree(handle - 1);
}
// Show and hide change bit 2 alone: flags go from 1 to 3 and back to 1. The casts are there
// because the bit operators widen to int.
void VirtualKeyShow(arg::Truncated handle) {
  if (VirtualButton* b = HandleButton(handle)) b->flags = int16_t(b->flags | 2);
}
void VirtualKeyHide(arg::Truncated handle) {
  if (VirtualButton* b = HandleButton(handle)) b->flags = int16_t(b->flags & ~2);
}

// Each handler is bound under two names with the same checks, so a change to one entry belongs in
// its twin as well.
const NamedBuiltin kVirtualKeys[] = {
    Bind<VirtualKeyAdd, Checked()>("Vesk_AddVirtualKey"),
    Bind<VirtualKeyDelete, HandleChecked()>("Vesk_DeleteVirtualKey"),
    Bind<VirtualKeyShow, HandleChecked()>("Vesk_ShowVirtualKey"),
    Bind<VirtualKeyHide, HandleChecked()>("Vesk_HideVirtualKey"),
    Bind<VirtualKeyAdd, Checked()>("virtual_key_add"),
    Bind<VirtualKeyDelete, HandleChecked()>("virtual_key_delete"),
    Bind<VirtualKeyShow, HandleChecked()>("virtual_key_show"),
    Bind<VirtualKeyHide, HandleChecked()>("virtual_key_hide"),
};

// Achievements: the desktop has no service, so posts go nowhere.

void Nothing() {}
bool AchievementAvailable() { return AchievementCache_Available(); }
void AchievementPost(const char*, double) {}
void AchievementMap(const char*, const char*) {}
// The fixed parameters cannot tell two arguments from three, so the count is tested here.
// UpToThree sets the upper limit in the binding, and this test also catches calls with fewer than
// two.
void AchievementMapLeaderboard(arg::Count count, const char*, const char*, arg::Rest) {
  if (count != 2 && count != 3) Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument count");
}
// The call leaves a trace on the output console if there is one, and does nothing else.
void AchievementEvent(const ScriptValue&) {
  if (g_OutputConsole) g_OutputConsole->Output("Calling F_Vesk_AchievementEvent\n");
}
double LoginStatus() { return 0; }

constexpr Misuse CountChecked() {
  // Zeroing the first character is enough to make the text empty; the other settings of Checked()
  // are kept.
  Misuse m = Checked();
  m.kind[0] = '\0';
  return m;
}
constexpr Misuse UpToThree() {
  // Starts from a default Misuse, not from Checked(), and sets only the upper limit.
  Misuse m{};
  m.most = 3;
  return m;
}

// Several names share a handler that discards its arguments, so posting, incrementing and scoring
// all end in AchievementPost. A handler that gains real work will affect every name bound to it.
const NamedBuiltin kAchievements[] = {
    Bind<Nothing, Checked()>("Vesk_LoginAchievements"),
    Bind<Nothing, Checked()>("Vesk_LogoutAchievements"),
    Bind<AchievementAvailable, Checked()>("Vesk_AchievementsAvailable"),
    Bind<AchievementPost, Checked()>("Vesk_PostAchievement"),
    Bind<AchievementPost, Checked()>("Vesk_PostScore"),
    Bind<AchievementMap, CountChecked()>("Vesk_OF_AddAchievement"),
    Bind<AchievementMapLeaderboard, UpToThree()>("Vesk_OF_AddLeaderboard"),
    Bind<LoginStatus, Checked()>("Vesk_OF_IsOnline"),
    Bind<Nothing, Checked()>("achievement_login"),
    Bind<Nothing, Checked()>("achievement_logout"),
    Bind<AchievementAvailable, Checked()>("achievement_available"),
    Bind<AchievementPost, Checked()>("achievement_post"),
    Bind<AchievementPost, Checked()>("achievement_increment"),
    Bind<AchievementPost, Checked()>("achievement_post_score"),
    Bind<AchievementEvent>("achievement_event"),
    Bind<LoginStatus, Checked()>("achievement_login_status"),
    Bind<AchievementMap, CountChecked()>("achievement_map_achievement"),
    Bind<AchievementMapLeaderboard, UpToThree()>("achievement_map_leaderboard"),
    BindNothing("achievement_show_achievements", 0),
    BindNothing("achievement_show_leaderboards", 0),
    BindNothing("achievement_load_friends", 0),
    BindNothing("achievement_load_progress", 0),
    BindNothing("achievement_get_challenges", 0),
    BindNothing("achievement_reset", 0),
    BindNothing("achievement_show", 2),
    BindNothing("achievement_get_pic", 1),
    BindNothing("achievement_get_info", 1),
    BindNothing("achievement_load_leaderboard", 4),
    BindNothing("achievement_send_challenge", 5),
    BindNothing("achievement_show_challenge_notifications", 3),
};

// Cloud: no service takes the data on the desktop; the answer is the id the
// next request will take, which therefore does not move.

bool NeitherIsText(const ScriptValue& a, const ScriptValue& b) {
  // One text among the two arguments is enough to pass. True means the call was refused and the
  // error already reported, so the caller should return at once.
  if (a.IsString() || b.IsString()) return false;
  Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument type");
  return true;
}

// Returns 0 on failure and a request id otherwise. A call such as (5, "notes") passes the first
// test because the description is text, but then fails here because the name is not; the message
// shows an empty name.
double CloudFileSave(const ScriptValue& name, const ScriptValue& description) {
  if (NeitherIsText(name, description)) return 0;
  const char* given = name.IsString() ? name.Text() : "";
  // The type is tested first, so the file lookup happens only for a real name. A file that cannot
  // be read gives 0 instead of an id.
  if (!name.IsString() || !LoadSave_GameFileReadable(given)) {
    if (g_DebugConsole) g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", given);
    return 0;
  }
  return AsyncRequest_Counter();
}

// The text itself may be a number as long as the description is a string, since NeitherIsText asks
// for only one of them. Nothing is stored.
double CloudStringSave(const ScriptValue& text, const ScriptValue& description) {
  if (NeitherIsText(text, description)) return 0;
  return AsyncRequest_Counter();
}

double CloudSynchronise() { return AsyncRequest_Counter(); }

const NamedBuiltin kCloud[] = {
    Bind<CloudFileSave, CountChecked()>("cloud_file_save"),
    Bind<CloudStringSave, CountChecked()>("cloud_string_save"),
    Bind<CloudSynchronise>("cloud_synchronise"),
};

// Web addresses.

void UrlOpen(const char* url) { Platform_OpenURL(url); }
// The extra arguments are accepted so that scripts using them still run; only the address has an
// effect.
void UrlOpenExt(const char* url, arg::Unused) { Platform_OpenURL(url); }
void UrlOpenFull(const char* url, arg::Unused, arg::Unused) { Platform_OpenURL(url); }
// The answer is fixed, whatever is passed.
const char* UrlDomain(arg::Unused) { return "localhost"; }

const NamedBuiltin kUrls[] = {
    Bind<UrlOpen, Checked()>("Vesk_OpenURL"),
    Bind<UrlOpenExt, Checked()>("Vesk_OpenURL_ext"),
    Bind<UrlOpenFull, Checked()>("Vesk_OpenURL_full"),
    Bind<UrlOpen, Checked()>("url_open"),
    Bind<UrlOpenExt, Checked()>("url_open_ext"),
    Bind<UrlOpenFull, Checked()>("url_open_full"),
    Bind<UrlDomain>("url_get_domain"),
};

// System queries.

double GetTimer() { return double(Time_Microseconds()); }
// These constant answers are shared by several names in the query, device and pause tables.
// Changing one changes all its bindings, so a query that needs a real answer should get its own
// function.
double Zero() { return 0; }
double MinusOne() { return -1; }
double One() { return 1; }
std::string Config() { return GameInfo_Get().config; }
// Language and region are both taken from the same user locale, so they agree with each other.
std::string Language() { return Platform_LanguageOf(Platform_UserLocale()); }
std::string Region() { return Platform_RegionOf(Platform_UserLocale()); }
// Bound in kHashes, not among the queries below.
bool NetworkConnected() { return System_NetworkConnected(); }
double DpiX() { return System_ScreenDpiX(); }
double DpiY() { return System_ScreenDpiY(); }
void SetGuiSize(arg::Truncated w, arg::Truncated h) { Graphics_SetGUISize(w, h); }
// The size starts at -1, and a value still negative after the call means that none is set, so the
// window's width answers instead. A set width of 0 counts as set and is returned as 0.
double GuiWidth() {
  int w = -1, h = -1;
  Graphics_GetGUISize(&w, &h);
  return w >= 0 ? w : Window_GetWidth();
}
// Height is judged apart from width, so one can come from the GUI size and the other from the
// window.
double GuiHeight() {
  int w = -1, h = -1;
  Graphics_GetGUISize(&w, &h);
  return h >= 0 ? h : Window_GetHeight();
}

const NamedBuiltin kQueries[] = {
    Bind<GetTimer, Checked()>("Vesk_GetTimer"),
    Bind<Zero, Checked()>("Vesk_GetPlatform"),
    Bind<MinusOne, Checked()>("Vesk_GetDevice"),
    Bind<Zero, Checked()>("Vesk_GetCPUDetails"),
    Bind<Config, Checked()>("Vesk_GetConfig"),
    Bind<GetTimer, Checked()>("get_timer"),
    Bind<Config, Checked()>("os_get_config"),
    Bind<MinusOne>("os_get_info"),
    Bind<Language>("os_get_language"),
    Bind<Region>("os_get_region"),
    Bind<DpiX>("display_get_dpi_x"),
    Bind<DpiY>("display_get_dpi_y"),
    Bind<SetGuiSize>("display_set_gui_size"),
    Bind<GuiWidth>("display_get_gui_width"),
    Bind<GuiHeight>("display_get_gui_height"),
    Bind<One, Checked()>("code_is_compiled"),
};

// Device mouse, tilt and keypad.

bool MouseButton(arg::Rounded device, arg::Rounded button) { return Interaction_MouseCheckButton(button, device); }
// Scripts give the device first, while the Interaction functions take the button first. The order
// is swapped in all three button queries.
bool MousePressed(arg::Rounded device, arg::Rounded button) {
  return Interaction_MouseCheckButtonPressed(button, device);
}
bool MouseReleased(arg::Rounded device, arg::Rounded button) {
  return Interaction_MouseCheckButtonReleased(button, device);
}
// These two positions go through the views, whereas the raw pair below reads the stored device
// position directly.
double MouseX(arg::Rounded device) { return Window_ViewsMouseGetX(device); }
double MouseY(arg::Rounded device) { return Window_ViewsMouseGetY(device); }
// The range test guards the array index; a device outside 0 to kInputDevices - 1 reads as 0.
double MouseRawX(arg::Truncated device) {
  return device >= 0 && device < kInputDevices ? g_InputState.device_x[device] : 0;
}
double MouseRawY(arg::Truncated device) {
  return device >= 0 && device < kInputDevices ? g_InputState.device_y[device] : 0;
}

// Mouse names reach the live input state, while the tilt and keypad names are bound to Zero and
// report 0 each time.
const NamedBuiltin kDevice[] = {
    Bind<MouseButton>("Vesk_MouseCheckButton"),
    Bind<MousePressed>("Vesk_MouseCheckButtonPressed"),
    Bind<MouseReleased>("Vesk_MouseCheckButtonReleased"),
    Bind<MouseX>("Vesk_MouseX"),
    Bind<MouseY>("Vesk_MouseY"),
    Bind<MouseRawX>("Vesk_MouseXRaw"),
    Bind<MouseRawY>("Vesk_MouseYRaw"),
    Bind<Zero, Checked()>("Vesk_GetTiltX"),
    Bind<Zero, Checked()>("Vesk_GetTiltY"),
    Bind<Zero, Checked()>("Vesk_GetTiltZ"),
    Bind<Zero>("Vesk_IsKeypadOpen"),
    Bind<MouseButton>("device_mouse_check_button"),
    Bind<MousePressed>("device_mouse_check_button_pressed"),
    Bind<MouseReleased>("device_mouse_check_button_released"),
    Bind<MouseX>("device_mouse_x"),
    Bind<MouseY>("device_mouse_y"),
    Bind<MouseRawX>("device_mouse_raw_x"),
    Bind<MouseRawY>("device_mouse_raw_y"),
    Bind<Zero, Checked()>("device_get_tilt_x"),
    Bind<Zero, Checked()>("device_get_tilt_y"),
    Bind<Zero, Checked()>("device_get_tilt_z"),
    Bind<Zero>("device_is_keypad_open"),
};

// Pause and focus.

bool IsPaused() { return Platform_IsPaused(); }

// Only the pause names ask the platform; window_has_focus is bound to One and answers 1 even when
// another window is in front.
const NamedBuiltin kPause[] = {
    Bind<IsPaused, Checked()>("Vesk_OSPauseEvent"),
    Bind<IsPaused, Checked()>("os_is_paused"),
    Bind<One>("window_has_focus"),
};

// Hashes and the network query. A call that is not one text gives an empty
// text and reports nothing.

std::string Base64Encode(const ScriptValue& text) {
  if (!text.IsString()) return "";
  const char* t = text.Text();
  const size_t n = std::strlen(t);
  // The encoded size is worked out and tested before any encoding, so an oversized result is never
  // built. Base64 turns each 3 bytes into 4 characters.
  if (!String_ResultFits("base64_encode", Base64_EncodedLength(n))) return "";
  return Base64_EncodeText(t, n);
}

std::string Base64Decode(const ScriptValue& text) {
  if (!text.IsString()) return "";
  const char* t = text.Text();
  const size_t n = std::strlen(t);
  // Four characters carry three bytes, so 8 characters need 6. The 4 spare bytes cover the
  // rounding down: 5 characters get 3 + 4 = 7 bytes.
  std::vector<uint8_t> out(n * 3 / 4 + 4);
  const int64_t got = Base64_Decode(t, int64_t(out.size()), out.data(), true);
  // Zero or a negative count both give an empty text, which also keeps the cast to size_t below
  // from wrapping.
  if (got <= 0) return "";
  // Up to the first zero byte, as a text.
  return std::string(reinterpret_cast<const char*>(out.data()),
                     strnlen(reinterpret_cast<const char*>(out.data()), size_t(got)));
}

// The text as 16-bit code units, low byte first.
std::string CodeUnits(const char* text) {
  // The decoder moves p past each character, and the loop ends at the closing zero. "A" becomes 41
  // 00 and the euro sign, U+20AC, becomes AC 20, in hexadecimal.
  std::string out;
  for (const char* p = text; *p;) {
    const int c = UTF8_DecodeChar(&p);
    out.push_back(char(c & 0xFF));
    out.push_back(char((c >> 8) & 0xFF));
  }
  return out;
}

// Takes a std::string and not a char pointer because CodeUnits puts zero bytes inside the data;
// the length must come from size(). The digest is ready only after Md5_Final, so the steps keep
// this order.
std::string Md5Hex(const std::string& bytes) {
  Md5Context c;
  Md5_Init(&c);
  Md5_Update(&c, bytes.data(), int64_t(bytes.size()));
  Md5_Final(&c);
  return Hash_Hex(c.digest, sizeof c.digest);
}

std::string Sha1Hex(const std::string& bytes) {
  Sha1Context c;
  Sha1_Reset(&c);
  Sha1_Input(&c, bytes.data(), int64_t(bytes.size()));
  // Sha1_Result finishes the digest and can refuse, in which case an empty text is returned and
  // c.digest is not read.
  if (!Sha1_Result(&c)) return "";
  return Hash_Hex(c.digest, sizeof c.digest);
}

// The utf8 forms hash the text's bytes as they are, the unicode forms hash the output of
// CodeUnits. The same text therefore has two different digests: "A" is one byte in the first and
// two in the second.
std::string Md5Utf8(const ScriptValue& t) { return t.IsString() ? Md5Hex(t.Text()) : ""; }
std::string Md5Unicode(const ScriptValue& t) { return t.IsString() ? Md5Hex(CodeUnits(t.Text())) : ""; }
std::string Sha1Utf8(const ScriptValue& t) { return t.IsString() ? Sha1Hex(t.Text()) : ""; }
std::string Sha1Unicode(const ScriptValue& t) { return t.IsString() ? Sha1Hex(CodeUnits(t.Text())) : ""; }
// A file's digest is fed in chunks: the file is never held whole.
std::string Md5File(const ScriptValue& name) {
  Md5Context c;
  Md5_Init(&c);
  // Each chunk continues the same context, so the digest equals that of the whole file in one
  // piece, wherever the chunks are split.
  auto feed = [&](const uint8_t* p, size_t n) { Md5_Update(&c, p, int64_t(n)); };
  // The type test comes first so that Text() is asked only of a string. When streaming fails the
  // partial digest is dropped, and the caller sees an empty text.
  if (!name.IsString() || !LoadSave_StreamGameFile(name.Text(), feed)) return "";
  Md5_Final(&c);
  return Hash_Hex(c.digest, sizeof c.digest);
}
std::string Sha1File(const ScriptValue& name) {
  Sha1Context c;
  Sha1_Reset(&c);
  auto feed = [&](const uint8_t* p, size_t n) { Sha1_Input(&c, p, int64_t(n)); };
  // The order of the three tests matters: the stream feeds the context, and only then may
  // Sha1_Result close it.
  if (!name.IsString() || !LoadSave_StreamGameFile(name.Text(), feed) || !Sha1_Result(&c)) return "";
  return Hash_Hex(c.digest, sizeof c.digest);
}

const NamedBuiltin kHashes[] = {
    Bind<Base64Encode>("base64_encode"),
    Bind<Base64Decode>("base64_decode"),
    Bind<Md5Utf8>("md5_string_utf8"),
    Bind<Md5Unicode>("md5_string_unicode"),
    Bind<Md5File>("md5_file"),
    Bind<Sha1Utf8>("sha1_string_utf8"),
    Bind<Sha1Unicode>("sha1_string_unicode"),
    Bind<Sha1File>("sha1_file"),
    Bind<NetworkConnected>("os_is_network_connected"),
};

// Power save and orientation: nothing to switch on the desktop.
const NamedBuiltin kPower[] = {
    BindNothing("os_powersave_enable", 1),
    BindNothing("os_lock_orientation", 1),
};

// Release mode: a release flag picks the fast unchecked handlers.
void ReleaseMode(arg::Count count, const ScriptValue& flag) {
  // Said, then carried on with whatever the argument holds.
  if (count != 1 || !flag.IsReal()) Error_Report(ErrorSeverity::kError, "Too few arguments to tws_release_mode()");
  // The flag is handed on inverted: a script's 1 passes false and 0 passes true. Exactly 0.5
  // counts as off.
  Platform_SetReleaseMode(!(flag.Real() > 0.5));
}

const NamedBuiltin kRelease[] = {
    Bind<ReleaseMode>("tws_release_mode"),
};

}  // namespace platform_builtins_local
}  // namespace

// Each span looks into a static table without copying it, so it stays valid for as long as the
// program runs. A new table in this group needs an accessor of its own here.
std::span<const NamedBuiltin> Platform_ReleaseBuiltins() { return platform_builtins_local::kRelease; }
std::span<const NamedBuiltin> Platform_VirtualKeyBuiltins() { return platform_builtins_local::kVirtualKeys; }
std::span<const NamedBuiltin> Platform_AchievementBuiltins() { return platform_builtins_local::kAchievements; }
std::span<const NamedBuiltin> Platform_CloudBuiltins() { return platform_builtins_local::kCloud; }
std::span<const NamedBuiltin> Platform_UrlBuiltins() { return platform_builtins_local::kUrls; }
std::span<const NamedBuiltin> Platform_QueryBuiltins() { return platform_builtins_local::kQueries; }
std::span<const NamedBuiltin> Platform_DeviceBuiltins() { return platform_builtins_local::kDevice; }
std::span<const NamedBuiltin> Platform_PauseBuiltins() { return platform_builtins_local::kPause; }
std::span<const NamedBuiltin> Platform_HashBuiltins() { return platform_builtins_local::kHashes; }
std::span<const NamedBuiltin> Platform_PowerBuiltins() { return platform_builtins_local::kPower; }
