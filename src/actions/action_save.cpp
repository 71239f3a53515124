// Saving and loading the game from the object editor's actions.
#include <string>

#include "actions/action_group.h"
#include "motion/game_save.h"
#include "script/bind.h"
#include "script/memory_manager.h"
#include "script/value.h"

namespace {

// The file name is the argument's text form: a number names the file
// written as string() writes it, so a real argument still saves and loads.
// A call without the argument names no file.
std::string FileName(const ScriptValue& file, arg::Count count) {
  if (count < 1) return std::string();
  if (file.IsString()) return file.Text();
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  ScriptValue_AppendText(&cursor, &buffer, &capacity, &file);
  std::string name = buffer ? buffer : "";
  MemoryManager::Release(buffer);
  return name;
}

void SaveGame(const ScriptValue& file, arg::Count count) { GameSave_SaveFile(FileName(file, count)); }
void LoadGame(const ScriptValue& file, arg::Count count) { GameSave_LoadFile(FileName(file, count)); }

}  // namespace

std::span<const NamedBuiltin> Action_SaveBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<SaveGame>("action_save_game"),
      Bind<LoadGame>("action_load_game"),
  };
  return kEntries;
}
