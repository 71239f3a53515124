// asset_get_index and asset_get_type: a resource looked up by name across
// every kind, through the look-ups start-up installs.
#include "script/bind.h"
#include "script/constants.h"

namespace {

// What asset_get_type calls each kind.
int32_t TypeOf(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kObject: return 0;
    case ResourceKind::kSprite: return 1;
    case ResourceKind::kSound:
    case ResourceKind::kAudioAsset: return 2;
    case ResourceKind::kRoom: return 3;
    case ResourceKind::kBackground: return 4;
    case ResourceKind::kPath: return 5;
    case ResourceKind::kScript: return 6;
    case ResourceKind::kFont: return 7;
    case ResourceKind::kTimeline: return 8;
    default: return -1;
  }
}

// A resource's index, else the constant of that name; -1 for neither, or
// for anything but one text.
ScriptValue Index(arg::Count count, const ScriptValue& name) {
  ScriptValue out;
  if (count == 1 && name.IsString() && Constant_Resolve(name.Text(), &out)) return out;
  ScriptValue_Free(&out);
  return ScriptValue::FromReal(-1);
}

double Type(arg::Count count, const ScriptValue& name) {
  ResourceKind kind;
  int32_t index;
  if (count != 1 || !name.IsString() || !Constant_FindResource(name.Text(), &kind, &index)) return -1;
  return TypeOf(kind);
}

}  // namespace

void Asset_RegisterResourceFunctions() {
  static const NamedBuiltin kFamily[] = {
      Bind<Index>("asset_get_index"),
      Bind<Type>("asset_get_type"),
  };
  BuiltinFamily_Register(kFamily);
}
