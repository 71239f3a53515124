// The map family of the "DS.." group.
#include "ds/builtin_helpers.h"
#include "ds/ds_builtins.h"
#include "ds/map.h"
#include "script/errors.h"

namespace {
namespace map_builtins_local {

using arg::Result;
using arg::Rounded;
using Map = DSBuiltins<CDS_HashMap, eDS_Map>;

// Registered without arguments; a call that brings one chooses the bucket
// count, which a declaration of no arguments cannot read.
TW_BUILTIN(ds_map_create) {
  int32_t buckets = argc == 1 ? ReadTruncated(args[0]) : CDS_HashMap::kDefaultBuckets;
  Return(result, DS_Add(eDS_Map, new CDS_HashMap(buckets)));
}

double Size(Rounded id) {
  CDS_HashMap* map = Map::Named(id);
  return map ? map->Size() : 0;
}

bool Empty(Rounded id) {
  CDS_HashMap* map = Map::Named(id);
  return map && map->Empty();
}

bool Add(Rounded id, const ScriptValue& key, const ScriptValue& value) {
  CDS_HashMap* map = Map::Named(id);
  return map && map->Add(&key, &value);
}

// The look-ups and the updates a loop makes most, by a key the map knows by
// its block, end in the built-in with no call, so it saves no registers;
// anything else goes on in a call made last, with the map (or null, which
// it reports) found already.
CDS_HashMap* Quick(int32_t id) { return DS_GetAs<CDS_HashMap>(eDS_Map, id); }

// A count over a count under a key the map knows, written in place; false
// where there is more to do.
[[gnu::always_inline]] inline bool CountOverCount(CDS_HashMap* map, const ScriptValue& key, const ScriptValue& value,
                                                 const MemBlockHeader** anew) {
  HashPair* pair = map ? map->Known(&key, anew) : nullptr;
  if (!pair || value.kind != kKindReal || pair->value.kind != kKindReal) return false;
  pair->value.real = value.real;
  return true;
}

// A set is a replace whose answer nobody reads, and as often adds a key
// as updates one: the look-up that finds no key runs once.
void Set(Rounded id, const ScriptValue& key, const ScriptValue& value) {
  if (CDS_HashMap* map = Map::Named(id)) map->Replace(&key, &value);
}

[[gnu::noinline]] void ReplaceIn(ScriptValue* result, CDS_HashMap* map, const ScriptValue& key,
                                 const ScriptValue& value, const MemBlockHeader* anew) {
  if (!map) return DS_ReportMissing();
  ReturnFlag(result, map->ReplaceUnknown(&key, &value, anew));
}

void Replace(Result result, Rounded id, const ScriptValue& key, const ScriptValue& value) {
  CDS_HashMap* map = Quick(id);
  const MemBlockHeader* anew = nullptr;
  if (CountOverCount(map, key, value, &anew)) return ReturnFlag(result, true);
  ReplaceIn(result, map, key, value, anew);
}

void SetPre(Result result, Rounded id, const ScriptValue& key, const ScriptValue& value) {
  ScriptValue_Copy(result, &value);
  if (CDS_HashMap* map = Map::Named(id)) map->Replace(&key, &value);
}

void SetPost(Result result, Rounded id, const ScriptValue& key, const ScriptValue& value) {
  if (CDS_HashMap* map = Map::Named(id)) {
    map->Set(&key, &value, result);
    DS_StripMarks(result);
  }
}

// The nested value of ds_map_add_list and its kin: a plain real naming an
// existing container of the kind, stored with the kind's mark. False after
// reporting when it names none.
bool Nested(DSKind kind, const ScriptValue& v, ScriptValue* out) {
  if (v.kind != kKindReal || !DS_Get(kind, Real_ToInt32(v.real))) {
    Error_ReportRuntime(ErrorSeverity::kError,
                        kind == eDS_List ? "Invalid list index for value" : "Invalid map index for value");
    return false;
  }
  *out = ScriptValue::FromReal(v.real);
  out->kind = kind == eDS_List ? DS_MARK_LIST : DS_MARK_MAP;
  return true;
}

template <DSKind kKind, bool kReplace>
bool AddNested(Rounded id, const ScriptValue& key, const ScriptValue& value) {
  CDS_HashMap* map = Map::Named(id);
  ScriptValue nested;
  if (!map || !Nested(kKind, value, &nested)) return false;
  return kReplace ? map->Replace(&key, &nested) : map->Add(&key, &nested);
}

void Delete(Rounded id, const ScriptValue& key) {
  if (CDS_HashMap* map = Map::Named(id)) map->Delete(&key);
}

// `anew`: what Known gave for the key, or null.
[[gnu::noinline]] void ExistsIn(ScriptValue* result, CDS_HashMap* map, const ScriptValue& key,
                                const MemBlockHeader* anew) {
  if (!map) DS_ReportMissing();
  ReturnFlag(result, map && map->FindUnknown(&key, anew));
}

void Exists(Result result, Rounded id, const ScriptValue& key) {
  CDS_HashMap* map = Quick(id);
  const MemBlockHeader* anew = nullptr;
  if (map) {
    if (map->Known<true>(&key, &anew)) return ReturnFlag(result, true);
    if (anew == Hash::Absent()) return ReturnFlag(result, false);
  }
  ExistsIn(result, map, key, anew);
}

// The getters give real 0 for a bad id as for a missing key.
[[gnu::noinline]] void FindValueIn(ScriptValue* result, CDS_HashMap* map, const ScriptValue& key,
                                   const MemBlockHeader* anew) {
  if (!map) DS_ReportMissing();
  const HashPair* pair = map ? map->FindUnknown(&key, anew) : nullptr;
  DS_ReturnStored(result, pair ? &pair->value : nullptr);
}

void FindValue(Result result, Rounded id, const ScriptValue& key) {
  CDS_HashMap* map = Quick(id);
  const MemBlockHeader* anew = nullptr;
  if (map) {
    if (const HashPair* pair = map->Known<true>(&key, &anew);
        pair && pair->value.Kind() == kKindReal && result->Kind() == kKindReal)
      return Return(result, pair->value.real);
    if (anew == Hash::Absent()) return Return(result, 0);
  }
  FindValueIn(result, map, key, anew);
}

// The key of the pair a walk reaches, or real 0.
void ReturnKey(ScriptValue* result, const HashPair* pair) { DS_ReturnStored(result, pair ? &pair->key : nullptr); }

void FindPrevious(Result result, Rounded id, const ScriptValue& key) {
  CDS_HashMap* map = Map::Named(id);
  ReturnKey(result, map ? map->FindPrevious(&key) : nullptr);
}

void FindNext(Result result, Rounded id, const ScriptValue& key) {
  CDS_HashMap* map = Map::Named(id);
  ReturnKey(result, map ? map->FindNext(&key) : nullptr);
}

void FindFirst(Result result, Rounded id) {
  CDS_HashMap* map = Map::Named(id);
  ReturnKey(result, map ? map->FindFirst() : nullptr);
}

void FindLast(Result result, Rounded id) {
  CDS_HashMap* map = Map::Named(id);
  ReturnKey(result, map ? map->FindLast() : nullptr);
}

void Write(Result result, Rounded id) {
  if (CDS_HashMap* map = Map::Named(id)) DS_ReturnText(result, "ds_map_write", map->Write());
}

void Read(Rounded id, const ScriptValue& text) {
  CDS_HashMap* map = Map::Named(id);
  // Anything but a string is no text.
  if (map && text.IsString()) map->Read(text.Text());
}

const NamedBuiltin kMapBuiltins[] = {
    BindRaw("ds_map_create", ds_map_create, 0),
    Bind<Map::DestroyHolder>("ds_map_destroy"),
    Bind<Map::Clear>("ds_map_clear"),
    Bind<Map::Copy>("ds_map_copy"),
    Bind<Size>("ds_map_size"),
    Bind<Empty>("ds_map_empty"),
    Bind<Add>("ds_map_add"),
    Bind<Set>("ds_map_set"),
    Bind<SetPre>("ds_map_set_pre"),
    Bind<SetPost>("ds_map_set_post"),
    Bind<AddNested<eDS_List, false>>("ds_map_add_list"),
    Bind<AddNested<eDS_Map, false>>("ds_map_add_map"),
    Bind<Replace>("ds_map_replace"),
    Bind<AddNested<eDS_List, true>>("ds_map_replace_list"),
    Bind<AddNested<eDS_Map, true>>("ds_map_replace_map"),
    Bind<Delete>("ds_map_delete"),
    Bind<Exists>("ds_map_exists"),
    Bind<FindValue>("ds_map_find_value"),
    Bind<FindPrevious>("ds_map_find_previous"),
    Bind<FindNext>("ds_map_find_next"),
    Bind<FindFirst>("ds_map_find_first"),
    Bind<FindLast>("ds_map_find_last"),
    Bind<Write>("ds_map_write"),
    Bind<Read>("ds_map_read"),
};

}  // namespace map_builtins_local
}  // namespace

std::span<const NamedBuiltin> DS_MapBuiltins() { return map_builtins_local::kMapBuiltins; }
