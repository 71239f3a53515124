/*
 * Plays sounds by two routes: samples go through OpenAL sources held in a pool of slots, while
 * .mp3, .mid and .midi names go to MCI as command strings under one open alias. A sound in the
 * table takes a slot when it is prepared, at preload or on its first play, and Sound_Play then
 * picks the route from the ending of the file name. Volume changes are stored as a step and a
 * frame count, and SoundHardware_Tick carries them out, so it has to run once a frame.
 * SoundHardware_Init comes before sounds are prepared, because it empties the slot pool and
 * samples load only while the hardware is on.
 */
#include "audio/legacy_sound.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "audio/audio.h"
#include "audio/mci.h"
#include "core/run_state.h"
#include "core/rooms.h"
#include "files/files.h"
#include "platform/al.h"
#include "script/console.h"
#include "script/errors.h"

namespace {

// The slots outlive the sounds, which give theirs back when they go.
std::vector<SoundSlot> g_slots;
// A null entry is a gap: a record that was absent or a sound since deleted. Gaps stay, so the
// indexes of other sounds do not move, and g_names is kept at the same length.
std::vector<std::unique_ptr<CSound>> g_sounds;
std::vector<std::optional<std::string>> g_names;

// The (message, index) pairs of the action library already reported.
std::set<std::pair<int, int32_t>> g_missReported;

// The player's state; a fresh one is what opening the hardware starts from.
struct PlayerState {
  bool hardware_on = false;
  float master_volume = 1.0f;
  std::string music_name;  // empty when no music plays
  float music_volume = 1.0f;
  // Added to music_volume at each tick while music_frames is above zero.
  float music_delta = 0.0f;
  int32_t music_frames = 0;
  int32_t alias = 0;  // the last alias number; 0 before any
  // True from a successful open until the close, so also for a file that has ended or stopped but
  // is not closed yet.
  bool alias_open = false;
};
PlayerState g_player;

void Log(const char* format, const std::string& a, const std::string& b) {
  g_DebugConsole->Output(format, a.c_str(), b.c_str());
}

// The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
bool Lower_Equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void PlayMusic(const std::string& musicName, const std::string& name, bool loop);

// Built from the current number, so 3 gives "MediaFile3". The number must not change between
// opening a file and closing it, or the commands would address another alias.
std::string AliasName() { return "MediaFile" + std::to_string(g_player.alias); }

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Frames a fade of `ms` takes at the room's speed; at least one.
int32_t FadeFrames(int32_t ms) {
  // With speed 30 a frame is 1000 / 30 = 33 ms, so a fade of 500 ms takes 15 frames. A speed above
  // 1000 would make the frame 0 ms, and the inner max prevents that division by zero.
  const int32_t speed = g_Run.room && g_Run.room->speed > 0 ? g_Run.room->speed : 30;
  return std::max(1, ms / std::max(1, 1000 / speed));
}

// Sends a volume of 0 to 1 on the scale of 0 to 1000, so 0.25 becomes 250; values outside are
// clamped in the command. With no file open nothing is sent, and PlayMusic applies the stored
// volume after the next open.
void MusicVolume(float v) {
  if (!g_player.alias_open) return;
  const int level = int(v * 1000);
  const uint32_t e =
      Mci_SendString("setaudio " + AliasName() + " volume to " + std::to_string(std::clamp(level, 0, 1000)), nullptr);
  if (e) g_DebugConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(v), level, Mci_ErrorString(e).c_str());
}

bool MusicModeIsPlaying() {
  if (!g_player.alias_open) return false;
  std::string reply;
  const uint32_t e = Mci_SendString("status " + AliasName() + " mode", &reply);
  if (e) g_DebugConsole->Output("error getting mp3 status - %s\n", Mci_ErrorString(e).c_str());
  return Lower_Equals(reply, "playing");
}

// Null for an index outside the pool, which includes the -1 of a sound without a slot. The pointer
// holds only until Sound_AllocSlot grows the vector.
SoundSlot* Slot(int32_t slot) { return slot >= 0 && slot < int32_t(g_slots.size()) ? &g_slots[size_t(slot)] : nullptr; }

// Makes one buffer shared by the sample's sources, so the sound can overlap itself without its
// data being loaded again. Null when the hardware is off or OpenAL refuses; callers keep the slot,
// just without a sample.
std::unique_ptr<SoundHardwareSample> Load(std::span<const uint8_t> bytes) {
  if (!g_player.hardware_on) return nullptr;
  std::string error;
  const uint32_t buffer = al::BufferFromFileImage(bytes, error);
  if (buffer == 0) {
    g_DebugConsole->Output("ALUT error on load : %s\n", error.c_str());
    return nullptr;
  }
  auto sample = std::make_unique<SoundHardwareSample>();
  sample->buffer = buffer;
  for (uint32_t& source : sample->sources) {
    source = al::NewSource(buffer, error);
    if (source == 0) {
      g_DebugConsole->Output("AL error on load : %s\n", error.c_str());
      return nullptr;  // the sample's destructor gives back what was made
    }
  }
  return sample;
}

}  // namespace

SoundHardwareSample::~SoundHardwareSample() {
  // Sources go first, since OpenAL refuses to delete a buffer that is still attached to a source.
  for (uint32_t source : sources) al::DeleteSource(source);
  al::DeleteBuffer(buffer);
}

// ---- CSound ----

void CSound::Clear() {
  FreeSlot();
  extension.clear();
  file_name.clear();
  file_stream.reset();
  kind = -1;
  volume = 1.0;
  pan = 0.0;
  effects = 0;
  preload = true;
  slot = -1;
  audio_entry = {};
  bound = false;
  audio_index = 0;
}

// Only copies the record. The sample data arrives later through Sound_BindEntries, so nothing is
// prepared here, even with preload set.
void CSound::LoadFromChunk(const SoundRecord& r) {
  Clear();
  kind = r.kind;
  extension = r.extension;
  file_name = r.file;
  effects = r.effects;
  volume = r.volume;
  pan = r.pan;
  preload = r.preload != 0;
  audio_index = r.audio_index;
}

bool CSound::LoadFromFile(const std::string& path, int32_t newKind, bool newPreload) {
  // Clearing comes before the read, so a failed read leaves an empty sound of kind -1, for which
  // Prepare takes no slot.
  Clear();
  std::optional<std::vector<uint8_t>> bytes = LoadSave_ReadGameFile(path);
  if (!bytes) return false;
  extension = File_GetExtension(path);
  file_name = File_GetName(path);
  // The bytes are kept, so a sound without preload can still be loaded by a later Prepare.
  file_stream = std::make_unique<std::vector<uint8_t>>(std::move(*bytes));
  kind = newKind;
  preload = newPreload;
  if (preload) Prepare();
  return true;
}

void CSound::Prepare() {
  // A held slot ends the work here, even one whose sample failed to load. Another attempt needs
  // FreeSlot first.
  if (slot >= 0) return;
  // An .mp3 gets a slot without a sample, since Sound_Play sends it to MCI by its name. Kind 0 is
  // excepted and goes on to be loaded as a sample.
  if (kind != 0 && extension.compare(0, 4, ".mp3") == 0) {
    slot = Sound_AllocSlot(kind);
    return;
  }
  if (kind >= 0 && kind <= 2) {
    // A bound entry wins over bytes read from a file. For it, a slot of kind 1 is left without a
    // sample.
    if (bound) {
      slot = Sound_AllocSlot(kind);
      if (g_slots[size_t(slot)].kind != 1) g_slots[size_t(slot)].sample = Load(audio_entry);
    } else if (file_stream) {
      slot = Sound_AllocSlot(kind);
      g_slots[size_t(slot)].sample = Load(*file_stream);
    }
  } else if (kind == 3) {
    slot = Sound_AllocSlot(kind);
  }
  // A time of 0 still makes a fade of one frame, so the volume is reached at the next tick. For a
  // slot of kind 1 this moves the music volume, which belongs to the player and not to the sound.
  if (slot >= 0) Sound_SetVolume(slot, volume, 0);
}

// Loads on first use. The result can still be -1, for example for kind 0 with neither a bound
// entry nor file bytes, and the slot functions accept that.
int32_t CSound::GetSlot() {
  if (slot < 0) Prepare();
  return slot;
}

void CSound::FreeSlot() {
  Sound_ReleaseSlot(slot);
  slot = -1;
}

// ---- The table ----

void LegacySound_Clear() {
  // Forgetting the reported pairs lets a missing index be reported again for the next table.
  g_missReported.clear();
  g_sounds.clear();
  g_names.clear();
}

void Sound_InitFromRecords(const std::vector<std::optional<SoundRecord>>& records) {
  g_DebugConsole->Output("Sound_Init()\n");
  LegacySound_Clear();
  g_sounds.resize(records.size());
  g_names.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // A missing record leaves its gap, so sound indexes match record positions.
    if (!records[i]) continue;
    g_sounds[i] = std::make_unique<CSound>();
    g_sounds[i]->LoadFromChunk(*records[i]);
    g_names[i] = records[i]->name;
  }
}

// Runs after Sound_InitFromRecords, which clears bindings, and before Sound_PrepareAll, which
// needs them.
void Sound_BindEntries(const std::vector<std::span<const uint8_t>>& entries) {
  g_DebugConsole->Output("Wave_Init()\n");
  for (auto& s : g_sounds) {
    if (!s || s->audio_index >= entries.size()) continue;
    // The entry is a view of the caller's bytes, not a copy. They must stay in place until the
    // sound is prepared, which may be as late as its first play.
    s->audio_entry = entries[s->audio_index];
    // An empty entry counts as not bound, so Prepare falls back to file bytes if there are some.
    s->bound = !s->audio_entry.empty();
  }
}

int32_t Sound_Count() { return int32_t(g_sounds.size()); }

bool Sound_Exists(int32_t index) { return Sound_Get(index) != nullptr; }

CSound* Sound_Get(int32_t index) {
  return index >= 0 && index < int32_t(g_sounds.size()) ? g_sounds[size_t(index)].get() : nullptr;
}

std::string Sound_GetName(int32_t index) {
  if (!Sound_Exists(index)) return "<undefined>";
  return g_names[size_t(index)].value_or(std::string());
}

int32_t Sound_Find(std::string_view name) { return RecordNames_Find(g_names, name); }

int32_t Sound_Add(const std::string& path, int32_t kind, bool preload) {
  auto sound = std::make_unique<CSound>();
  // A file that cannot be read leaves the table as it was.
  if (!sound->LoadFromFile(path, kind, preload)) return -1;
  // New sounds go at the end even when deleted ones have left gaps; the path serves as the name.
  g_sounds.push_back(std::move(sound));
  g_names.push_back(path);
  return int32_t(g_sounds.size()) - 1;
}

bool Sound_Replace(int32_t index, const std::string& path, int32_t kind, bool preload) {
  if (!Sound_Exists(index)) return false;
  auto sound = std::make_unique<CSound>();
  const bool loaded = sound->LoadFromFile(path, kind, preload);
  // The swap happens even when the read failed: the index then holds an empty sound and the result
  // is false. The name in g_names stays as it was. With preload, the new sound takes its slot
  // while the old one still holds its own.
  g_sounds[size_t(index)] = std::move(sound);
  return loaded;
}

bool Sound_Delete(int32_t index) {
  if (!Sound_Exists(index)) return false;
  g_sounds[size_t(index)].reset();
  g_names[size_t(index)].reset();
  return true;
}

bool Sound_PrepareAll() {
  // Sounds without preload wait for GetSlot on their first play.
  for (auto& s : g_sounds)
    if (s && s->preload) s->Prepare();
  return true;
}

void LegacySound_FreeAll() {
  LegacySound_Clear();
  g_slots.clear();
}

void LegacySound_Reset() {
  LegacySound_FreeAll();
  g_player = PlayerState{};
}

// ---- Slots ----

int32_t Sound_AllocSlot(int32_t kind) {
  // The first free slot is reused before the pool grows: with 0 and 2 in use and 1 free, the
  // answer is 1.
  size_t i = 0;
  while (i < g_slots.size() && g_slots[i].in_use) ++i;
  if (i == g_slots.size()) g_slots.emplace_back();
  g_slots[i].in_use = true;
  // Kind 3 is stored as 1, the value by which Sound_SetVolume recognises music.
  g_slots[i].kind = kind == 3 ? 1 : kind;
  g_slots[i].sample.reset();
  return int32_t(i);
}

// The slot stays in the vector, marked free, so the numbers held by other sounds remain right.
void Sound_ReleaseSlot(int32_t slot) {
  SoundSlot* s = Slot(slot);
  if (!s) return;
  s->sample.reset();
  s->in_use = false;
}

int32_t Sound_SlotCount() { return int32_t(g_slots.size()); }

int32_t Sound_SlotsInUse() {
  return int32_t(std::count_if(g_slots.begin(), g_slots.end(), [](const SoundSlot& s) { return s.in_use; }));
}

const SoundSlot* Sound_GetSlot(int32_t slot) { return Slot(slot); }

// ---- Play control ----

void Sound_Play(const std::string& name, int32_t slot, bool loop) {
  // The ending is compared exactly, in lower case, and decides before the slot is looked at; the
  // music route does not use the slot.
  if (EndsWith(name, ".mp3")) {
    SoundHardware_PlayMP3(name, loop);
  } else if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
    SoundHardware_PlayMIDI(name, loop);
  } else if (SoundSlot* s = Slot(slot); s && s->sample && g_player.hardware_on) {
    SoundHardwareSample& sample = *s->sample;
    const uint32_t source = sample.sources[sample.next];
    // Sources are taken in turn, 0, 1, 2, 3 and 0 again, so four plays can overlap and a fifth
    // takes over the first one's source.
    sample.next = (sample.next + 1) % 4;
    // The gain is set at each play, since the volume may have changed while this source was idle:
    // 0.5 with a master of 0.8 gives 0.4.
    al::SetSourceGain(source, sample.volume * g_player.master_volume);
    al::SetSourceLooping(source, loop);
    al::PlaySource(source);
  }
}

void Sound_Stop(const std::string& name, int32_t slot) {
  // The empty test keeps a sound without a file name from matching the "no music" state, which
  // would skip stopping its sources.
  if (!g_player.music_name.empty() && g_player.music_name == name) {
    SoundHardware_StopMusic();
  } else if (SoundSlot* s = Slot(slot); s && s->sample) {
    for (uint32_t source : s->sample->sources) al::StopSource(source);
  }
}

bool Sound_IsPlaying(const std::string& name, int32_t slot) {
  if (!g_player.music_name.empty() && g_player.music_name == name)
    return g_player.hardware_on && MusicModeIsPlaying();
  const SoundSlot* s = Slot(slot);
  if (!s || !s->sample || !g_player.hardware_on) return false;
  for (uint32_t source : s->sample->sources)
    if (al::GetSourceState(source) == al::SourceState::kPlaying) return true;
  return false;
}

void Sound_StopAll() {
  for (SoundSlot& s : g_slots)
    if (s.sample)
      for (uint32_t source : s.sample->sources) al::StopSource(source);
  SoundHardware_StopMusic();
}

void Sound_SetVolume(int32_t slot, double volume, int32_t ms) {
  // Stores the step per frame instead of setting a gain: from 1.0 to 0.4 over 15 frames it is
  // -0.04. A call during a fade starts from the volume reached so far.
  const SoundSlot* s = Slot(slot);
  if (!s || !g_player.hardware_on) return;
  const int32_t frames = FadeFrames(ms);
  if (s->kind == 1) {
    // Music has one fade for the whole player. It runs even when nothing is open, and the next
    // music starts at the volume it has reached.
    g_player.music_delta = (float(volume) - g_player.music_volume) / float(frames);
    g_player.music_frames = frames;
  } else if (s->sample) {
    s->sample->delta = (float(volume) - s->sample->volume) / float(frames);
    s->sample->fade_frames = frames;
  }
}

// ---- For the action library ----

namespace {
CSound* ActionSound(int32_t index, int which, const char* message) {
  CSound* s = Sound_Get(index);
  // The insert succeeds only for a new pair, so an index is reported once for playing and once for
  // stopping.
  if (!s && g_missReported.insert({which, index}).second) Error_ReportRuntime(ErrorSeverity::kError, message);
  return s;
}
}  // namespace

bool Sound_ActionPlay(int32_t index, bool loop) {
  CSound* s = ActionSound(index, 0, "Trying to play non-existing sound.");
  if (s) Sound_Play(s->file_name, s->GetSlot(), loop);
  return s != nullptr;
}

bool Sound_ActionStop(int32_t index) {
  CSound* s = ActionSound(index, 1, "Trying to stop non-existing sound.");
  // Reads the slot directly, because GetSlot would load a sound just to stop it.
  if (s) Sound_Stop(s->file_name, s->slot);
  return s != nullptr;
}

// ---- The player ----

bool SoundHardware_Init() {
  g_player = PlayerState{};
  // Slot numbers held by sounds mean nothing after this, so the pool must be emptied before sounds
  // are prepared.
  g_slots.clear();
  if (g_NoAudio) return false;
  std::string error;
  if (!al::OpenDevice(error)) {
    g_DebugConsole->Output("ALUT Error : %s\n", error.c_str());
    return false;
  }
  g_player.hardware_on = true;
  return true;
}

void SoundHardware_QuitLegacy() {
  // Sources and buffers go while their context exists.
  for (SoundSlot& s : g_slots) s.sample.reset();
  Mci_CloseAll();
  g_player.alias_open = false;
  g_player.music_name.clear();
  g_player.hardware_on = false;
}

bool SoundHardware_On() { return g_player.hardware_on; }

void SoundHardware_SetMasterVolume(float volume) {
  // Takes effect at a sample's next play or fade step; a source already playing keeps its gain
  // until then. Music is not scaled by it.
  if (g_player.hardware_on) g_player.master_volume = volume;
}

float SoundHardware_MasterVolume() { return g_player.master_volume; }

void SoundHardware_PlayMP3(const std::string& name, bool loop) { PlayMusic(name, name, loop); }

// The MP3 twin plays; the MIDI name stays the current music name, so that
// stopping the sound by its name stops it.
void SoundHardware_PlayMIDI(const std::string& name, bool loop) {
  // For "song.mid" MCI opens "song.mp3", while music_name holds "song.mid".
  PlayMusic(name, File_ChangeExtension(name, ".mp3"), loop);
}

namespace {
void PlayMusic(const std::string& musicName, const std::string& name, bool loop) {
  if (!g_player.hardware_on) return;
  // This closes music that is playing or paused and sets the alias number back to 0.
  if (!g_player.music_name.empty()) SoundHardware_StopMusic();
  // A file that ended by itself is still open: it goes now.
  if (g_player.alias_open) {
    Mci_SendString("close " + AliasName(), nullptr);
    g_player.alias_open = false;
  }
  g_player.music_name = musicName;
  ++g_player.alias;
  const std::string alias = AliasName();
  uint32_t e = Mci_SendString("open \"" + name + "\" type mpegvideo alias " + alias, nullptr);
  // On a failed open alias_open stays false, so later volume, pause and status calls send nothing.
  // The failures below are just logged, and playing is still tried.
  if (e) return Log("error opening mp3 file %s - %s\n", name, Mci_ErrorString(e));
  g_player.alias_open = true;
  e = Mci_SendString("set " + alias + " time format milliseconds", nullptr);
  if (e) Log("error opening set file time format for %s - %s\n", name, Mci_ErrorString(e));
  e = Mci_SendString("set " + alias + " seek exactly on", nullptr);
  if (e) Log("error opening set file seek exactly for %s - %s\n", name, Mci_ErrorString(e));
  e = Mci_SendString(loop ? "play " + alias + " repeat" : "play " + alias, nullptr);
  if (e) Log("error playing file for %s - %s\n", name, Mci_ErrorString(e));
  // A newly opened file knows nothing of the player's volume, so it is sent here, also in the
  // middle of a fade.
  MusicVolume(g_player.music_volume);
}
}  // namespace

void SoundHardware_StopMusic() {
  // The name goes before the early returns, so lookups by name stop matching even if the file
  // stays open.
  g_player.music_name.clear();
  if (!g_player.alias_open) return;
  std::string mode;
  Mci_SendString("status " + AliasName() + " mode", &mode);
  // In other modes the file is left open; the next PlayMusic closes it, or the tick does once it
  // has ended.
  if (mode != "playing" && mode != "paused") return;
  const std::string alias = AliasName();
  uint32_t e = Mci_SendString("seek " + alias + " to start", nullptr);
  if (e) g_DebugConsole->Output("error stopping mp3 file seeking - %s\n", Mci_ErrorString(e).c_str());
  e = Mci_SendString("stop " + alias, nullptr);
  if (e) g_DebugConsole->Output("error stopping mp3 - %s\n", Mci_ErrorString(e).c_str());
  e = Mci_SendString("close " + alias, nullptr);
  if (e) g_DebugConsole->Output("error closing mp3 - %s\n", Mci_ErrorString(e).c_str());
  g_player.alias_open = false;
  g_player.alias = 0;
}

void SoundHardware_PauseMusic(bool pause) {
  // Without an open file the command could only fail, once a call.
  if (!g_player.hardware_on || !g_player.alias_open) return;
  const uint32_t e = Mci_SendString((pause ? "pause " : "resume ") + AliasName(), nullptr);
  if (e)
    g_DebugConsole->Output(pause ? "error pausing mp3 file - %s\n" : "error resuming mp3 file - %s\n",
                           Mci_ErrorString(e).c_str());
}

bool SoundHardware_MusicPlaying() { return g_player.hardware_on && MusicModeIsPlaying(); }

// 0 can mean "none open" because the number is raised before each open, making 1 the first in use.
int32_t SoundHardware_MusicAlias() { return g_player.alias_open ? g_player.alias : 0; }

void SoundHardware_Tick() {
  if (!g_player.hardware_on) return;
  for (SoundSlot& s : g_slots) {
    if (!s.in_use || !s.sample || s.sample->fade_frames <= 0) continue;
    SoundHardwareSample& sample = *s.sample;
    sample.volume = std::clamp(sample.volume + sample.delta, 0.0f, 1.0f);
    --sample.fade_frames;
    // Idle sources are skipped, as Sound_Play sets their gain when they start.
    for (uint32_t source : sample.sources)
      if (al::GetSourceState(source) == al::SourceState::kPlaying)
        al::SetSourceGain(source, sample.volume * g_player.master_volume);
  }
  if (g_player.music_frames > 0) {
    --g_player.music_frames;
    g_player.music_volume += g_player.music_delta;
    MusicVolume(g_player.music_volume);
  }
  // Music that came to its end by itself is closed, so its decoded sound
  // does not stay in memory until the next play.
  if (g_player.alias_open && Mci_HasEnded(AliasName())) {
    Mci_SendString("close " + AliasName(), nullptr);
    g_player.alias_open = false;
    g_player.music_name.clear();
  }
}

