// The legacy sound built-ins. While the OpenAL audio system is on, or with
// "-noaudio", the sound_ built-ins do nothing at all, except the three 3D
// ones that take a slot in both systems.
#include <cstdlib>
#include <string>

#include "audio/audio.h"
#include "audio/audio_assets.h"
#include "audio/legacy_sound.h"
#include "audio/mci.h"
#include "audio/sound_group.h"
#include "core/options.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

// Pairs a script name with its argument count, -1 standing for any number. Only what the script
// passes is counted: SoundIsPlaying also takes a Result, yet sound_isplaying has 1. The names
// cover the legacy, CD and audio_ families, whose functions are bound in tables of their own.
const BuiltinGroupName kSoundGroup[] = {
    {"sound_play", 1},
    {"sound_loop", 1},
    {"sound_stop", 1},
    {"sound_stop_all", 0},
    {"sound_isplaying", 1},
    {"sound_volume", 2},
    {"sound_fade", 3},
    {"sound_pan", 2},
    {"sound_background_tempo", 1},
    {"sound_global_volume", 1},
    {"sound_set_search_directory", 1},
    {"sound_effect_set", 2},
    {"sound_effect_chorus", 8},
    {"sound_effect_compressor", 7},
    {"sound_effect_echo", 6},
    {"sound_effect_flanger", 8},
    {"sound_effect_gargle", 3},
    {"sound_effect_equalizer", 4},
    {"sound_effect_reverb", 5},
    {"sound_3d_set_sound_position", 4},
    {"sound_3d_set_sound_velocity", 4},
    {"sound_3d_set_sound_distance", 3},
    {"sound_3d_set_sound_cone", 7},
    {"cd_init", 0},
    {"cd_present", 0},
    {"cd_number", 0},
    {"cd_playing", 0},
    {"cd_paused", 0},
    {"cd_track", 0},
    {"cd_length", 0},
    {"cd_track_length", 1},
    {"cd_position", 0},
    {"cd_track_position", 0},
    {"cd_play", 2},
    {"cd_stop", 0},
    {"cd_pause", 0},
    {"cd_resume", 0},
    {"cd_set_position", 1},
    {"cd_set_track_position", 1},
    {"cd_open_door", 0},
    {"cd_close_door", 0},
    {"MCI_command", 1},
    {"audio_listener_position", 3},
    {"audio_listener_velocity", 3},
    {"audio_listener_orientation", 6},
    {"audio_emitter_position", 4},
    {"audio_emitter_velocity", 4},
    {"audio_system", 0},
    {"audio_emitter_create", 0},
    {"audio_emitter_free", 1},
    // Any count compiles: the built-in itself reports a wrong one.
    {"audio_play_sound", -1},
    {"audio_play_sound_on", 4},
    {"audio_play_sound_at", 9},
    {"audio_falloff_set_model", 1},
    {"audio_stop_sound", 1},
    {"audio_pause_sound", 1},
    {"audio_resume_sound", 1},
    {"audio_pause_all", 0},
    {"audio_resume_all", 0},
    {"audio_is_playing", 1},
    {"audio_is_paused", 1},
    {"audio_exists", 1},
    {"audio_master_gain", 1},
    {"audio_emitter_exists", 1},
    {"audio_get_type", 1},
    {"audio_emitter_gain", 2},
    {"audio_emitter_pitch", 2},
    {"audio_emitter_falloff", 4},
    {"audio_channel_num", 1},
    {"audio_play_music", 2},
    {"audio_stop_music", 0},
    {"audio_pause_music", 0},
    {"audio_resume_music", 0},
    {"audio_music_is_playing", 0},
    {"audio_music_gain", 2},
    {"audio_sound_gain", 3},
    {"audio_sound_pitch", 2},
    {"audio_stop_all", 0},
    {"audio_sound_length", 1},
};

// A new family joins here and in sound_group.h.
const BuiltinFamily kFamilies[] = {
    Audio_LegacySoundBuiltins,
    Audio_CdBuiltins,
    Audio_AudioBuiltins,
};

// The legacy system is in charge: the game did not choose the OpenAL one and
// "-noaudio" is not given.
bool LegacyActive() { return !Options_Get().new_audio && !g_NoAudio; }

using arg::HalfFlag;
using arg::Rounded;

void Report(const char* message) { Error_ReportRuntime(ErrorSeverity::kError, message); }

// The sound, or null after "Sound does not exist.".
CSound* SoundOrReport(int32_t index) {
  // The callers do nothing more on null, so a bad index costs one error message and no playback
  // change.
  CSound* s = Sound_Get(index);
  if (!s) Report("Sound does not exist.");
  return s;
}

// Shared by sound_play and sound_loop, which differ in the flag alone. GetSlot is called here,
// while stopping, volume and fading read the slot the sound already has.
void PlayOrLoop(int32_t index, bool loop) {
  if (!LegacyActive()) return;
  if (CSound* s = SoundOrReport(index)) {
    const int32_t slot = s->GetSlot();
    Sound_Play(s->file_name, slot, loop);
    // Applied after the start, because the slot has to take over the volume stored in the sound,
    // which SoundVolume may have changed while nothing played.
    Sound_SetVolume(slot, s->volume, 1);
  }
}

void SoundPlay(Rounded index) { PlayOrLoop(index, false); }
void SoundLoop(Rounded index) { PlayOrLoop(index, true); }
void SoundStop(Rounded index) {
  if (!LegacyActive()) return;
  if (CSound* s = SoundOrReport(index)) Sound_Stop(s->file_name, s->slot);
}
void SoundStopAll() {
  if (LegacyActive()) Sound_StopAll();
}
// The caller's result stays while the legacy system is not in charge.
void SoundIsPlaying(arg::Result result, Rounded index) {
  if (!LegacyActive()) return;
  CSound* s = Sound_Get(index);
  // A missing sound answers 0 here and reports no error, unlike the functions that go through
  // SoundOrReport.
  Return(result, s && Sound_IsPlaying(s->file_name, s->slot) ? 1 : 0);
}
void SoundVolume(Rounded index, double volume) {
  if (!LegacyActive()) return;
  if (CSound* s = SoundOrReport(index)) {
    // Kept in the sound as well as sent to the slot, so the next play or loop starts at this
    // volume.
    s->volume = volume;
    Sound_SetVolume(s->slot, s->volume, 1);
  }
}
void SoundFade(Rounded index, double volume, Rounded ms) {
  if (!LegacyActive()) return;
  // The target volume is not stored in the sound. After a fade to 0, the next sound_play is back
  // at the stored volume.
  if (CSound* s = SoundOrReport(index)) Sound_SetVolume(s->slot, volume, ms);
}
// Effects, pan and 3D placement are not heard; the sound still gets its slot.
// The settings after the index are taken and not read.
template <class... Unread>
void SoundTakesSlot(Rounded index, Unread...) {
  // One template serves built-ins of different lengths: the number of Unread types plus the index
  // must equal the script's argument count.
  if (!LegacyActive()) return;
  if (CSound* s = SoundOrReport(index)) s->GetSlot();
}
template <class... Unread>
void SoundTakesSlotBoth(Rounded index, Unread...) {
  // Has no LegacyActive test, so the slot is taken, and a missing sound reported, under the OpenAL
  // system and with "-noaudio" as well.
  if (CSound* s = SoundOrReport(index)) s->GetSlot();
}
void SoundGlobalVolume(float volume) {
  if (LegacyActive()) SoundHardware_SetMasterVolume(volume);
}

using arg::Unused;

// The Unused entries make up the argument count: sound_effect_chorus takes 8, so it is bound with
// 7 of them after the index. A change here must agree with the count in kSoundGroup.
const NamedBuiltin kLegacySound[] = {
    Bind<SoundPlay>("sound_play"),
    Bind<SoundLoop>("sound_loop"),
    Bind<SoundStop>("sound_stop"),
    Bind<SoundStopAll>("sound_stop_all"),
    Bind<SoundIsPlaying>("sound_isplaying"),
    Bind<SoundVolume>("sound_volume"),
    Bind<SoundFade>("sound_fade"),
    Bind<SoundTakesSlot<Unused>>("sound_pan"),
    BindNothing("sound_background_tempo", 1),
    Bind<SoundGlobalVolume>("sound_global_volume"),
    BindNothing("sound_set_search_directory", 1),
    Bind<SoundTakesSlot<Unused>>("sound_effect_set"),
    Bind<SoundTakesSlot<Unused, Unused, Unused, Unused, Unused, Unused, Unused>>("sound_effect_chorus"),
    Bind<SoundTakesSlot<Unused, Unused, Unused, Unused, Unused, Unused>>("sound_effect_compressor"),
    Bind<SoundTakesSlot<Unused, Unused, Unused, Unused, Unused>>("sound_effect_echo"),
    Bind<SoundTakesSlot<Unused, Unused, Unused, Unused, Unused, Unused, Unused>>("sound_effect_flanger"),
    Bind<SoundTakesSlot<Unused, Unused>>("sound_effect_gargle"),
    Bind<SoundTakesSlot<Unused, Unused, Unused>>("sound_effect_equalizer"),
    Bind<SoundTakesSlot<Unused, Unused, Unused, Unused>>("sound_effect_reverb"),
    Bind<SoundTakesSlot<Unused, Unused, Unused>>("sound_3d_set_sound_position"),
    Bind<SoundTakesSlotBoth<Unused, Unused, Unused>>("sound_3d_set_sound_velocity"),
    Bind<SoundTakesSlotBoth<Unused, Unused>>("sound_3d_set_sound_distance"),
    Bind<SoundTakesSlotBoth<Unused, Unused, Unused, Unused, Unused, Unused>>("sound_3d_set_sound_cone"),
};

// ---- CD audio: every status goes through the MCI, which has no drive ----

std::string Status(const std::string& command) {
  std::string reply;
  Mci_SendString(command, &reply);
  // 19 characters and a terminator fill that buffer; a longer reply is cut, and the callers parse
  // what is left.
  return reply.substr(0, 19);  // the 20-byte reply buffer
}
void Send(const std::string& command) { Mci_SendString(command, nullptr); }

// Opens the device before asking, since MCI answers a status query for an open device. The result
// of the open is ignored, so repeated calls while it is already open do no harm here. An empty or
// different reply counts as no disc.
bool MediaPresent() {
  Send("open cdaudio");
  return Status("status cdaudio media present") == "true";
}
int32_t TrackCount() {
  Send("open cdaudio");
  // Without a disc this is 0, which CdTrackLength relies on to reject any track number. atoi also
  // turns an empty or non-numeric reply into 0.
  return MediaPresent() ? std::atoi(Status("status cdaudio number of tracks").c_str()) : 0;
}
std::string Mode() {
  Send("open cdaudio");
  // The empty string for a missing disc matches none of the mode names, so both CdPlaying and
  // CdPaused are then false.
  return MediaPresent() ? Status("status cdaudio mode") : std::string();
}
int32_t CurrentTrack() {
  Send("open cdaudio");
  Send("set cdaudio time format tmsf wait");
  // In the tmsf format a position reads track:minute:second:frame, so the first two characters are
  // the track: "03:01:25:10" gives 3.
  return MediaPresent() ? std::atoi(Status("status cdaudio position").substr(0, 2).c_str()) : 0;
}

// The close comes first so that the open starts a new session even if an earlier one was left
// open.
void CdInit() {
  Send("close cdaudio");
  Send("open cdaudio");
}
bool CdPlaying() { return Mode() == "playing"; }
bool CdPaused() {
  const std::string mode = Mode();
  // A stopped disc counts as paused too, so a script cannot tell the two apart through cd_paused.
  return mode == "paused" || mode == "stopped";
}
int32_t CdLength() {
  Send("open cdaudio");
  Send("set cdaudio time format ms wait");
  const int32_t ms = MediaPresent() ? std::atoi(Status("status cdaudio length wait").c_str()) : 0;
  // The time format is a setting of the open device, not of one command. It is put back to tmsf,
  // the track-based form, after the length was read in milliseconds.
  Send("set cdaudio time format tmsf wait");
  return ms;
}
int32_t CdTrackLength(Rounded track) {
  // TrackCount also opens the device, so the commands below need no open of their own.
  if (track < 1 || track > TrackCount()) return 0;
  Send("set cdaudio time format milliseconds wait");
  const int32_t ms =
      MediaPresent() ? std::atoi(Status("status cdaudio length track " + std::to_string(track)).c_str()) : 0;
  Send("set cdaudio time format tmsf wait");
  return ms;
}
int32_t CdPosition() {
  Send("open cdaudio");
  Send("set cdaudio time format milliseconds wait");
  // The format set above makes the reply a plain number of milliseconds from the start of the
  // disc, which atoi can read whole.
  const int32_t ms = MediaPresent() ? std::atoi(Status("status cdaudio position").c_str()) : 0;
  Send("set cdaudio time format tmsf wait");
  return ms;
}
int32_t CdTrackPosition() {
  Send("open cdaudio");
  Send("set cdaudio time format tmsf wait");
  int32_t ms = 0;
  if (MediaPresent()) {
    const std::string p = Status("status cdaudio position");
    if (p.size() > 4) ms += std::atoi(p.substr(4, 2).c_str()) * 60000;
    if (p.size() > 7) ms += std::atoi(p.substr(7, 2).c_str()) * 1000;
  }
  return ms;
}
void CdPlay(Rounded firstTrack, Rounded last) {
  if (!MediaPresent()) return;
  Send("set cdaudio time format tmsf wait");
  int32_t first = firstTrack;
  if (last < first) return;
  // Track numbers start at 1, so a lower start is raised to the first track.
  if (first < 1) first = 1;
  // In tmsf the end point is the start of a track, so playing tracks 2 to 3 of a longer disc sends
  // "from 2 to 4". For the disc's last track there is no following one to name; the end is left
  // out and the disc plays to its end.
  if (last < TrackCount())
    Send("play cdaudio from " + std::to_string(first) + " to " + std::to_string(last + 1));
  else
    Send("play cdaudio from " + std::to_string(first));
}
void CdStop() {
  if (MediaPresent()) Send("stop cdaudio");
}
void CdPause() {
  if (MediaPresent()) Send("pause cdaudio");
}
void CdResume() {
  // Without a start position, play goes on from where the disc stands.
  if (MediaPresent()) Send("play cdaudio");
}
void CdSetPosition(Rounded position) {
  if (!MediaPresent()) return;
  const std::string ms = std::to_string(position);
  Send("set cdaudio time format milliseconds wait");
  // The number is read in the current time format, so milliseconds must be set before this. A
  // playing disc goes on from the new place; otherwise seek moves there without starting it.
  Send(Mode() == "playing" ? "play cdaudio from " + ms : "seek cdaudio to " + ms);
  Send("set cdaudio time format tmsf");
}
void CdSetTrackPosition(Rounded position) {
  if (!MediaPresent()) return;
  // The script gives a time within the current track, so the track has to be known to build the
  // full position. Asking for it also leaves the device in tmsf.
  const int32_t track = CurrentTrack();
  if (track <= 0) return;
  const int32_t ms = position;
  // With track 3 and 125000 ms this gives 125000 / 60000 = 2 minutes and 5000 / 1000 = 5 seconds,
  // so "3:2:5". Parts of a second are dropped.
  const std::string at =
      std::to_string(track) + ":" + std::to_string(ms / 60000) + ":" + std::to_string((ms % 60000) / 1000);
  Send("set cdaudio time format tmsf wait");
  Send(Mode() == "playing" ? "play cdaudio from " + at : "seek cdaudio to " + at);
  Send("set cdaudio time format tmsf");
}
void CdOpenDoor() {
  Send("open cdaudio");
  Send("set cdaudio door open");
}
void CdCloseDoor() {
  Send("open cdaudio");
  Send("set cdaudio door closed");
}
std::string MciCommand(const char* command) {
  std::string reply;
  Mci_SendString(command, &reply);
  // A longer reply is cut to 255 characters, a wider limit than the 19 of Status because scripts
  // may send arbitrary commands here.
  if (reply.size() > 255) reply.resize(255);
  return reply;
}

// MediaPresent, TrackCount and CurrentTrack are bound directly although other CD functions call
// them too, so changing one of them changes both a script result and those callers.
const NamedBuiltin kCd[] = {
    Bind<CdInit>("cd_init"),
    Bind<MediaPresent>("cd_present"),
    Bind<TrackCount>("cd_number"),
    Bind<CdPlaying>("cd_playing"),
    Bind<CdPaused>("cd_paused"),
    Bind<CurrentTrack>("cd_track"),
    Bind<CdLength>("cd_length"),
    Bind<CdTrackLength>("cd_track_length"),
    Bind<CdPosition>("cd_position"),
    Bind<CdTrackPosition>("cd_track_position"),
    Bind<CdPlay>("cd_play"),
    Bind<CdStop>("cd_stop"),
    Bind<CdPause>("cd_pause"),
    Bind<CdResume>("cd_resume"),
    Bind<CdSetPosition>("cd_set_position"),
    Bind<CdSetTrackPosition>("cd_set_track_position"),
    Bind<CdOpenDoor>("cd_open_door"),
    Bind<CdCloseDoor>("cd_close_door"),
    Bind<MciCommand>("MCI_command"),
};

// ---- The sound resource built-ins ----

bool NewAudio() { return Options_Get().new_audio; }

// The two systems keep separate sound tables, so the index is looked up in the one that is in use.
bool SoundExists(Rounded index) { return NewAudio() ? Audio_GetAsset(index) != nullptr : Sound_Exists(index); }
int32_t SoundGetKind(Rounded index) {
  const CSound* s = Sound_Get(index);
  // -1 marks a missing sound. Unlike SoundExists, this asks the legacy table under either system.
  return s ? s->kind : -1;
}
int32_t SoundGetPreload(Rounded index) {
  const CSound* s = Sound_Get(index);
  // Three answers are possible: 1 with preload, 0 without it and -1 for a sound that does not
  // exist.
  return s ? (s->preload ? 1 : 0) : -1;
}
void SoundDiscard(Rounded index) {
  if (NewAudio()) return;
  // An index without a sound is passed over silently, here and in SoundRestore, whereas replacing
  // and deleting report it.
  if (CSound* s = Sound_Get(index)) s->FreeSlot();
}
void SoundRestore(Rounded index) {
  if (NewAudio()) return;
  if (CSound* s = Sound_Get(index)) s->Prepare();
}
// Under the OpenAL system these leave the caller's result as it is.
void SoundAdd(arg::Result result, const char* path, Rounded kind, HalfFlag preload) {
  if (NewAudio()) return;
  Return(result, Sound_Add(path, kind, preload));
}
void SoundReplace(arg::Result result, Rounded index, const char* path, Rounded kind, HalfFlag preload) {
  if (NewAudio()) return;
  // The existence test comes before the call so that the script gets this message; the result is
  // then not written.
  if (!Sound_Exists(index)) return Report("Trying to replace non-existing sound.");
  Return(result, Sound_Replace(index, path, kind, preload) ? 1 : 0);
}
void SoundDelete(arg::Result result, Rounded index) {
  if (NewAudio()) return;
  if (!Sound_Exists(index)) return Report("Trying to delete non-existing sound.");
  // Deletes by index after the same kind of test as in SoundReplace, and turns the outcome into
  // the script's 1 or 0.
  Return(result, Sound_Delete(index) ? 1 : 0);
}

}  // namespace

// The spans point at constant tables with static storage, so they stay valid for the whole run.
std::span<const NamedBuiltin> Audio_LegacySoundBuiltins() { return kLegacySound; }
std::span<const NamedBuiltin> Audio_CdBuiltins() { return kCd; }
// Joins the list of names and counts with the families that implement them; InitSoundFunctions
// hands both over in one registration.
BuiltinGroup Audio_SoundGroup() { return {kSoundGroup, kFamilies}; }

void InitSoundFunctions() { BuiltinGroup_Register(Audio_SoundGroup()); }

// These built-ins are registered as a family of their own and do not appear in kSoundGroup, so a
// new one needs an entry here alone. The table is static so that it outlives the call. sound_name
// and sound_get_name are two names for the same function.
void Sound_RegisterResourceFunctions() {
  static const NamedBuiltin kFamily[] = {
      BindAs<Sound_GetName, Rounded>("sound_name"),
      Bind<SoundExists>("sound_exists"),
      BindAs<Sound_GetName, Rounded>("sound_get_name"),
      Bind<SoundGetKind>("sound_get_kind"),
      Bind<SoundGetPreload>("sound_get_preload"),
      Bind<SoundDiscard>("sound_discard"),
      Bind<SoundRestore>("sound_restore"),
      Bind<SoundAdd>("sound_add"),
      Bind<SoundReplace>("sound_replace"),
      Bind<SoundDelete>("sound_delete"),
  };
  BuiltinFamily_Register(kFamily);
}
