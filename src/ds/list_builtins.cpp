// The list family of the "DS.." group. A bad id reports and leaves the
// result as the caller set it.
#include "ds/builtin_helpers.h"
#include "ds/ds_builtins.h"
#include "ds/list.h"

namespace {
namespace list_builtins_local {

using arg::HalfFlag;
using arg::Result;
using arg::Rounded;
using List = DSBuiltins<CDS_List, eDS_List>;

void Add(Rounded id, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id)) list->Add(&value);
}

// A position equal to the size appends, so a list of 3 takes 0 to 3; elsewhere nothing happens.
void Insert(Rounded id, Rounded pos, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id)) list->Insert(pos, &value);
}

// Unlike Set, this never grows the list: a position at or past the end is ignored.
void Replace(Rounded id, Rounded pos, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id)) list->Replace(pos, &value);
}

void Delete(Rounded id, Rounded pos) {
  if (CDS_List* list = List::Named(id)) list->Delete(pos);
}

// This one id is truncated, not rounded.
void FindIndex(Result result, arg::Truncated id, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id)) Return(result, list->FindIndex(&value));
}

// The position is tested here: through Item's pointer the compiler would
// test it for null once more.
void FindValue(Result result, Rounded id, Rounded pos) {
  CDS_List* list = List::Named(id);
  if (!list) return;
  // The cast turns a negative position into a huge one (-1 becomes 4294967295), so one comparison
  // rejects both ends. Outside the list the result is 0.
  if (uint32_t(pos) < uint32_t(list->Size())) DS_ReturnCopy(result, &list->At(pos));
  else Return(result, 0);
}

template <uint32_t kMark>
void MarkItem(Result result, Rounded id, Rounded pos) {
  CDS_List* list = List::Named(id);
  if (!list) return;
  // Marking comes first so that the value returned already carries the mark. Outside the list Mark
  // does nothing and Item gives null.
  list->Mark(pos, kMark);
  DS_ReturnStored(result, list->Item(pos));
}

void Sort(Rounded id, HalfFlag ascending) {
  if (CDS_List* list = List::Named(id)) list->Sort(ascending);
}

// Each swap draws two numbers, so 3 values use 24 swaps and 48 draws, moving the game's random
// sequence on by that much.
void Shuffle(Rounded id) {
  if (CDS_List* list = List::Named(id)) list->Shuffle();
}

void Write(Result result, Rounded id) {
  if (CDS_List* list = List::Named(id)) DS_ReturnText(result, "ds_list_write", list->Write());
}

void Read(Rounded id, const ScriptValue& text) {
  // Looked up before the text is tested, so a bad id is reported whatever the text is.
  CDS_List* list = List::Named(id);
  // Anything but a string is no text.
  if (list && text.IsString()) list->Read(text.Text());
}

// Set at 5 on a list of 2 makes its size 6, with real 0 at positions 2 to 4.
void Set(Rounded id, Rounded pos, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id)) list->Set(pos, &value);
}

// Returns the value that stood there, real 0 where the list had to grow. A refused position leaves
// the result alone.
void SetPost(Result result, Rounded id, Rounded pos, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id))
    if (list->Set(pos, &value, result)) DS_StripMarks(result);
}

void SetPre(Result result, Rounded id, Rounded pos, const ScriptValue& value) {
  if (CDS_List* list = List::Named(id)) {
    // Copied before Set and whatever it answers, so a refused position such as -1 still returns
    // the given value.
    ScriptValue_Copy(result, &value);
    list->Set(pos, &value);
  }
}

const NamedBuiltin kListBuiltins[] = {
    Bind<List::Create>("ds_list_create"),
    Bind<List::DestroyHolder>("ds_list_destroy"),
    Bind<List::Clear>("ds_list_clear"),
    Bind<List::Copy>("ds_list_copy"),
    Bind<List::Size>("ds_list_size"),
    Bind<List::Empty>("ds_list_empty"),
    Bind<Add>("ds_list_add"),
    Bind<Insert>("ds_list_insert"),
    Bind<Replace>("ds_list_replace"),
    Bind<Delete>("ds_list_delete"),
    Bind<FindIndex>("ds_list_find_index"),
    Bind<FindValue>("ds_list_find_value"),
    Bind<MarkItem<DS_MARK_LIST>>("ds_list_mark_as_list"),
    Bind<MarkItem<DS_MARK_MAP>>("ds_list_mark_as_map"),
    Bind<Sort>("ds_list_sort"),
    Bind<Shuffle>("ds_list_shuffle"),
    Bind<Write>("ds_list_write"),
    Bind<Read>("ds_list_read"),
    Bind<Set>("ds_list_set"),
    Bind<SetPost>("ds_list_set_post"),
    Bind<SetPre>("ds_list_set_pre"),
};

}  // namespace list_builtins_local
}  // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const NamedBuiltin> DS_ListBuiltins() { return list_builtins_local::kListBuiltins; }
