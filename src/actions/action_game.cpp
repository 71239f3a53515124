// The game-state actions: sounds, rooms, the game's end and restart,
// messages and web pages, score, lives, health and the caption, the parent's
// event, scripts, the cursor, full screen, snapshots and the CD player.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "actions/action_args.h"
#include "actions/action_group.h"
#include "actions/actions.h"
#include "audio/audio.h"
#include "audio/audio_assets.h"
#include "audio/audio_voices.h"
#include "audio/legacy_sound.h"
#include "audio/sound_group.h"
#include "core/event_dispatch.h"
#include "core/events.h"
#include "core/objects.h"
#include "core/options.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "files/files.h"
#include "files/high_score.h"
#include "graphics/frame_capture.h"
#include "graphics/window.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "platform/process.h"
#include "script/bind.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/scripts.h"

namespace {

constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

// ---- Sound ------------------------------------------------------------------

// "-noaudio" turns every sound off: the actions neither play nor complain,
// whichever system the game chose (its sounds may not even be loaded).
bool SoundOff() { return g_NoAudio; }
bool NewAudio() { return Options_Get().new_audio; }

constexpr int32_t kAudioInMemory = 0;
constexpr int32_t kAudioStreamed = 1;

bool IfSound(arg::Rounded sound) {
  if (SoundOff()) return false;
  if (NewAudio()) return Audio_IsPlaying(sound);
  if (CSound* s = Sound_Get(sound)) return Sound_IsPlaying(s->file_name, s->slot);
  return false;
}

// ---- Rooms and the game -----------------------------------------------------

// The room actions' transition is not shown.
void CurrentRoom(double /*transition*/) { Room_Restart(); }
void PreviousRoom(double /*transition*/) { Room_GotoPrevious(); }
void NextRoom(double /*transition*/) { Room_GotoNext(); }
void AnotherRoom(arg::Rounded room, double /*transition*/) { Room_Goto(room); }

// ---- Built-ins of other groups the actions stand for ------------------------

// Runs the handler `name` of `family` on these arguments.
void CallFamily(std::span<const NamedBuiltin> family, std::string_view name, ScriptValue* result,
                CObjInstance* self, CObjInstance* other, int argc, ScriptValue* args) {
  if (BuiltinHandler handler = BuiltinFamily_Find(family, name)) handler(result, self, other, argc, args);
}

// ---- Messages and shown media -----------------------------------------------

double Message(const ScriptValue& message) {
  std::string text;
  if (message.IsString()) {
    text = message.Text();
    Support_ConvertHashNewlines(&text);
  } else {
    char number[63];
    std::snprintf(number, sizeof number, "%e", ReadReal(message));
    text = number;
  }
  Support_MessageBox(text);
  IO_Clear();
  return 1;
}

void ShowInfo() { IO_Clear(); }

// The video's window mode means nothing here, where no video is shown; the
// back end, its error and the input clear are those of splash_show_video.
void ShowVideo(arg::Self self, arg::Other other, arg::Result result, const ScriptValue& file, double /*window*/,
               arg::Rounded loop) {
  ScriptValue video[2];
  ScriptValue_Copy(&video[0], &file);
  Return(&video[1], loop > 0 ? 1 : 0);
  CallFamily(Input_SplashBuiltins(), "splash_show_video", result, self, other, 2, video);
  ScriptValue_Free(&video[0]);
}

// Only web addresses are opened, and never through a shell: the address is
// one argument of the desktop's opener, whatever characters it holds.
bool IsWebAddress(std::string_view address) {
  for (std::string_view scheme : {std::string_view("http:"), std::string_view("https:")}) {
    if (address.size() < scheme.size()) continue;
    if (std::equal(scheme.begin(), scheme.end(), address.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return true;
  }
  return false;
}

void Webpage(const char* url) {
  const std::string address = url;
  std::optional<int> pid;
  if (IsWebAddress(address)) pid = Process_Start("xdg-open", {address});
  if (!pid) return Action_Report("Failed to open the webpage.");
  Process_Detach(*pid);
}

// ---- Score, lives, health and the caption ------------------------------------

// A script number as a count: rounded, halves to even, saturating at the
// int32 range with NaN as 0; under the relative flag added to `current`,
// the sum saturating too. No huge value wraps or is undefined.
int32_t CountValue(int32_t current, double value) {
  // Held well past the int32 range first, so the sum cannot overflow.
  constexpr int64_t kFar = int64_t(1) << 40;
  const int64_t rounded = std::clamp<int64_t>(Real_ToInt64(std::nearbyint(value)), -kFar, kFar);
  const int64_t count = Action_GetRelative() ? current + rounded : rounded;
  return int32_t(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
}

void SetScore(double value) { g_Run.score = CountValue(g_Run.score, value); }

void SetLife(double value) {
  const int32_t was = g_Run.lives;
  g_Run.lives = CountValue(was, value);
  if (was > 0 && g_Run.lives <= 0) Run_PerformEventAll(kEventOther, kOtherNoMoreLives);
}

void SetHealth(double value) {
  const double was = g_Run.health;
  g_Run.health = Action_GetRelative() ? was + value : value;
  if (was > 0 && g_Run.health <= 0) Run_PerformEventAll(kEventOther, kOtherNoMoreHealth);
}

void SetCaption(arg::Rounded showScore, const char* scoreCaption, arg::Rounded showLives, const char* livesCaption,
                arg::Rounded showHealth, const char* healthCaption) {
  g_Run.show_score = showScore == 1;
  g_Run.caption_score = scoreCaption;
  g_Run.show_lives = showLives == 1;
  g_Run.caption_lives = livesCaption;
  g_Run.show_health = showHealth == 1;
  g_Run.caption_health = healthCaption;
  g_Run.caption_changed = true;
}

// ---- The parent's event and scripts ----------------------------------------

void Inherited(arg::Self self, arg::Other other) {
  const CObject* object = Object_Find(g_Run.event_object);
  const CObject* parent = object ? object->Parent() : nullptr;
  if (parent) PerformEvent(self, other, parent->index, g_Run.event_type, g_Run.event_number);
}

constexpr int kScriptActionArguments = 5;

// The five values after the script index are the script's argument0 to
// argument4; a failure inside the script is reported and the game goes on.
void ExecuteScript(arg::Self self, arg::Other other, arg::Result result, arg::Rounded script,
                   const ScriptValue& argument0, const ScriptValue& argument1, const ScriptValue& argument2,
                   const ScriptValue& argument3, const ScriptValue& argument4) {
  ScriptValue list[kScriptActionArguments];
  const ScriptValue* given[kScriptActionArguments] = {&argument0, &argument1, &argument2, &argument3, &argument4};
  for (int i = 0; i < kScriptActionArguments; ++i) ScriptValue_Copy(&list[i], given[i]);
  ScriptValue value;
  if (!Script_Run(script, self, other, kScriptActionArguments, &value, list)) Code_ReportPendingError();
  ScriptValue_Copy(result, &value);
  ScriptValue_Free(&value);
  for (ScriptValue& v : list) ScriptValue_Free(&v);
}

// ---- The window, snapshots and the CD player ---------------------------------

void SetCursor(arg::Rounded sprite, arg::HalfFlag show) {
  g_Run.cursor_sprite = sprite;
  Window_SetCursor(show ? 0 : -1);
}

void Fullscreen(arg::Rounded action) {
  switch (action) {
    case 1: return Window_SetFullscreen(false);
    case 2: return Window_SetFullscreen(true);
    default: return Window_SetFullscreen(!Window_GetFullscreen());
  }
}

// The CD actions stand for the CD built-ins, the call passed on as it came.
#define CD_ACTION(action, builtin) \
  TW_BUILTIN(action) { CallFamily(Audio_CdBuiltins(), builtin, result, self, other, argc, args); }
CD_ACTION(action_cd_play, "cd_play")
CD_ACTION(action_cd_stop, "cd_stop")
CD_ACTION(action_cd_pause, "cd_pause")
CD_ACTION(action_cd_resume, "cd_resume")
CD_ACTION(action_cd_present, "cd_present")
CD_ACTION(action_cd_playing, "cd_playing")
#undef CD_ACTION

const NamedBuiltin kGameBuiltins[] = {
    BindAs<Action_PlaySound, arg::Rounded, arg::HalfFlag>("action_sound"),
    BindAs<Action_StopSound, arg::Rounded>("action_end_sound"),
    Bind<IfSound>("action_if_sound"),
    Bind<AnotherRoom>("action_another_room"),
    Bind<CurrentRoom>("action_current_room"),
    Bind<PreviousRoom>("action_previous_room"),
    Bind<NextRoom>("action_next_room"),
    Bind<Message>("action_message"),
    Bind<ShowInfo>("action_show_info"),
    Bind<ShowVideo>("action_show_video"),
    Bind<Action_EndGame>("action_end_game"),
    Bind<Game_Restart>("action_restart_game"),
    Bind<ExecuteScript>("action_execute_script"),
    Bind<Inherited>("action_inherited"),
    Bind<SetScore>("action_set_score"),
    Bind<HighScore_Clear>("action_highscore_clear"),
    Bind<SetLife>("action_set_life"),
    Bind<SetHealth>("action_set_health"),
    Bind<SetCaption>("action_set_caption"),
    BindRaw("action_cd_play", action_cd_play, 2),
    BindRaw("action_cd_stop", action_cd_stop, 0),
    BindRaw("action_cd_pause", action_cd_pause, 0),
    BindRaw("action_cd_resume", action_cd_resume, 0),
    BindRaw("action_cd_present", action_cd_present, 0),
    BindRaw("action_cd_playing", action_cd_playing, 0),
    Bind<SetCursor>("action_set_cursor"),
    Bind<Webpage>("action_webpage"),
    Bind<Fullscreen>("action_fullscreen"),
    Bind<Screen_Save>("action_snapshot"),
};

}  // namespace

std::span<const NamedBuiltin> Action_GameBuiltins() { return kGameBuiltins; }

void Action_PlaySound(int32_t sound, bool loop) {
  if (SoundOff()) return;
  if (!NewAudio()) {
    Sound_ActionPlay(sound, loop);
    return;
  }
  switch (Audio_GetType(sound)) {
    case kAudioInMemory: Audio_PlaySound(sound, 1.0f, loop ? 1 : 0); break;
    case kAudioStreamed: Audio_PlayMusic(sound, loop ? 1 : 0); break;
    default: break;
  }
}

void Action_StopSound(int32_t sound) {
  if (SoundOff()) return;
  if (!NewAudio()) {
    Sound_ActionStop(sound);
    return;
  }
  switch (Audio_GetType(sound)) {
    case kAudioInMemory: Audio_StopSound(sound); break;
    case kAudioStreamed: Audio_StopMusic(); break;
    default: break;
  }
}

void Action_EndGame() { g_Run.new_room = kNewRoomEnd; }
