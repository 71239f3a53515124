// The room and game-state family of the "Game.." group: room changes and the
// requests that end or restart the game.
#include "core/rooms.h"
#include "core/run_state.h"
#include "motion/game_builtins.h"
#include "motion/game_save.h"
#include "script/bind.h"

namespace {

using arg::Rounded;

void GameEnd() { g_Run.new_room = kNewRoomEnd; }

// The game-save calls act only on one argument of the kind they take, and
// always answer -1.
double GameSave(arg::Count count, const ScriptValue& file) {
  if (count == 1 && file.IsString()) GameSave_SaveFile(ReadText(file));
  return -1;
}
double GameLoad(arg::Count count, const ScriptValue& file) {
  if (count == 1 && file.IsString()) GameSave_LoadFile(ReadText(file));
  return -1;
}
double GameSaveBuffer(arg::Count count, const ScriptValue& buffer) {
  if (count == 1 && buffer.IsReal()) GameSave_SaveToBuffer(ReadRounded(buffer));
  return -1;
}
double GameLoadBuffer(arg::Count count, const ScriptValue& buffer) {
  if (count == 1 && buffer.IsReal()) GameSave_QueueLoad(ReadRounded(buffer));
  return -1;
}

}  // namespace

std::span<const NamedBuiltin> Motion_RoomBuiltins() {
  static const NamedBuiltin kEntries[] = {
      BindAs<Room_Goto, Rounded>("room_goto"),
      Bind<Room_GotoPrevious>("room_goto_previous"),
      Bind<Room_GotoNext>("room_goto_next"),
      BindAs<Room_PreviousOfExisting, Rounded>("room_previous"),
      BindAs<Room_NextOfExisting, Rounded>("room_next"),
      Bind<Room_Restart>("room_restart"),
      Bind<GameEnd>("game_end"),
      Bind<Game_Restart>("game_restart"),
      Bind<GameSave>("game_save"),
      Bind<GameLoad>("game_load"),
      Bind<GameSaveBuffer>("game_save_buffer"),
      Bind<GameLoadBuffer>("game_load_buffer"),
  };
  return kEntries;
}
