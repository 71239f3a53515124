// The audio_ built-ins: thin wrappers over the voices, emitters, listener and
// assets of the OpenAL audio system. Indices, ids, times, models, counts and
// flags are rounded (halves to even); positions, gains, pitches, distances
// and priorities pass on as floats. Only audio_play_sound checks its
// arguments. While the system is off each operation answers as it does
// without a device.
#include "audio/audio.h"
#include "audio/audio_assets.h"
#include "audio/audio_voices.h"
#include "audio/legacy_sound.h"
#include "audio/sound_group.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

using arg::Rounded;

// Any count compiles; a call of another count or kind is reported here, and
// gives -1 as a failed start does.
double PlaySound(arg::Rest values) {
  const char* misuse = nullptr;
  if (values.count != 3) misuse = "Illegal argument count";
  for (int i = 0; !misuse && i < 3; ++i)
    if (!values[i].IsReal()) misuse = "Illegal argument type";
  if (misuse) {
    Error_ReportRuntime(ErrorSeverity::kError, misuse);
    return -1;
  }
  return Audio_PlaySound(ReadRounded(values[0]), float(ReadReal(values[1])), ReadRounded(values[2]));
}

// While the OpenAL system is off these drive the legacy music instead.
void PauseMusic() {
  if (Audio_IsOn())
    Audio_PauseMusic();
  else
    SoundHardware_PauseMusic(true);
}
void ResumeMusic() {
  if (Audio_IsOn())
    Audio_ResumeMusic();
  else
    SoundHardware_PauseMusic(false);
}

const NamedBuiltin kAudio[] = {
    Bind<Audio_SetListenerPosition>("audio_listener_position"),
    Bind<Audio_SetListenerVelocity>("audio_listener_velocity"),
    Bind<Audio_SetListenerOrientation>("audio_listener_orientation"),
    BindAs<Audio_SetEmitterPosition, Rounded, float, float, float>("audio_emitter_position"),
    BindAs<Audio_SetEmitterVelocity, Rounded, float, float, float>("audio_emitter_velocity"),
    Bind<Audio_IsNewSystem>("audio_system"),
    Bind<Audio_CreateEmitter>("audio_emitter_create"),
    BindAs<Audio_FreeEmitter, Rounded>("audio_emitter_free"),
    Bind<PlaySound>("audio_play_sound"),
    BindAs<Audio_PlaySoundOn, Rounded, Rounded, Rounded, float>("audio_play_sound_on"),
    BindAs<Audio_PlaySoundAt, Rounded, float, float, float, float, float, float, Rounded, float>(
        "audio_play_sound_at"),
    BindAs<Audio_SetFalloffModel, Rounded>("audio_falloff_set_model"),
    BindAs<Audio_StopSound, Rounded>("audio_stop_sound"),
    BindAs<Audio_PauseSound, Rounded>("audio_pause_sound"),
    BindAs<Audio_ResumeSound, Rounded>("audio_resume_sound"),
    Bind<Audio_PauseAll>("audio_pause_all"),
    Bind<Audio_ResumeAll>("audio_resume_all"),
    BindAs<Audio_IsPlaying, Rounded>("audio_is_playing"),
    BindAs<Audio_IsPaused, Rounded>("audio_is_paused"),
    BindAs<Audio_Exists, Rounded>("audio_exists"),
    Bind<Audio_SetMasterGain>("audio_master_gain"),
    BindAs<Audio_EmitterExists, Rounded>("audio_emitter_exists"),
    BindAs<Audio_GetType, Rounded>("audio_get_type"),
    BindAs<Audio_SetEmitterGain, Rounded, float>("audio_emitter_gain"),
    BindAs<Audio_SetEmitterPitch, Rounded, float>("audio_emitter_pitch"),
    BindAs<Audio_SetEmitterFalloff, Rounded, float, float, float>("audio_emitter_falloff"),
    BindAs<Audio_SetChannelCount, Rounded>("audio_channel_num"),
    BindAs<Audio_PlayMusic, Rounded, Rounded>("audio_play_music"),
    Bind<Audio_StopMusic>("audio_stop_music"),
    Bind<PauseMusic>("audio_pause_music"),
    Bind<ResumeMusic>("audio_resume_music"),
    Bind<Audio_MusicIsPlaying>("audio_music_is_playing"),
    BindAs<Audio_SetMusicGain, float, Rounded>("audio_music_gain"),
    BindAs<Audio_SetGain, Rounded, float, Rounded>("audio_sound_gain"),
    BindAs<Audio_SetPitch, Rounded, float>("audio_sound_pitch"),
    Bind<Audio_StopAll>("audio_stop_all"),
    BindAs<Audio_GetSoundLength, Rounded>("audio_sound_length"),
};

}  // namespace

std::span<const NamedBuiltin> Audio_AudioBuiltins() { return kAudio; }
