// Replacing sprites, sounds and backgrounds from files: each keeps the
// resource's own settings and takes only the new pixels or samples.
#include "actions/action_args.h"
#include "actions/action_group.h"
#include "audio/legacy_sound.h"
#include "files/files.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/sprites.h"

namespace {

// True when the resource exists and the file is where the replace will
// read it (the save area, then the game's own directory); else the report.
bool CanReplace(bool exists, const std::string& name) {
  if (!exists) Action_Report("Trying to replace non-existing resource.");
  else if (!LoadSave_SaveFileExists(name) && !LoadSave_BundleFileExists(name)) Action_Report("File does not exist.");
  else return true;
  return false;
}

void ReplaceSprite(arg::Rounded index, const char* file, arg::Rounded frames) {
  const CSprite* s = Sprite_Get(index);
  const std::string name = file;
  if (!CanReplace(s, name)) return;
  Sprite_Replace(index, name, frames, s->precise, s->transparent, s->smooth, s->preload, s->xOrigin, s->yOrigin);
}

void ReplaceSound(arg::Rounded index, const char* file) {
  const CSound* s = Sound_Get(index);
  const std::string name = file;
  if (CanReplace(s, name)) Sound_Replace(index, name, s->kind, s->preload);
}

void ReplaceBackground(arg::Rounded index, const char* file) {
  const CBackgroundImage* b = Background_Get(index);
  const std::string name = file;
  if (CanReplace(b, name)) Background_Replace(index, name, b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

const NamedBuiltin kResourceActions[] = {
    Bind<ReplaceSprite>("action_replace_sprite"),
    Bind<ReplaceSound>("action_replace_sound"),
    Bind<ReplaceBackground>("action_replace_background"),
};

}  // namespace

std::span<const NamedBuiltin> Action_ResourceBuiltins() { return kResourceActions; }
