// What the container families' built-ins share: the container an id names,
// results handed back without marks, and the built-ins every kind has alike.
// A bad id reports and leaves the result as the caller set it, unless a
// built-in says otherwise.
#pragma once
#include <optional>
#include <string>

#include "ds/store.h"
#include "script/bind.h"
#include "script/builtins_string.h"

[[gnu::noinline]] inline void DS_ReturnCopyHeld(ScriptValue* result, const ScriptValue* stored) {
  ScriptValue_Copy(result, stored);
  DS_StripMarks(result);
}

// A copy of the stored value without marks; a number over a number, the
// common case, in the built-in itself with nothing to free or allocate.
[[gnu::always_inline]] inline void DS_ReturnCopy(ScriptValue* result, const ScriptValue* stored) {
  if (stored->Kind() == kKindReal && result->Kind() == kKindReal) {
    result->kind = kKindReal;
    result->real = stored->real;
    return;
  }
  DS_ReturnCopyHeld(result, stored);
}

// The stored value handed over without its marks, the slot left real 0: a
// text changes hands instead of being copied and freed. Arrays are copied,
// since an array knows the value that owns it.
inline void DS_ReturnMoved(ScriptValue* result, ScriptValue* stored) {
  if (stored->Kind() == kKindString && result != stored) {
    ScriptValue_Free(result);
    result->kind = kKindString;
    result->text = stored->text;
    *stored = ScriptValue{};
    return;
  }
  DS_ReturnCopy(result, stored);
  ScriptValue_Free(stored);
  *stored = ScriptValue{};
}

// A copy of the stored value, or real 0 when there is none.
inline void DS_ReturnStored(ScriptValue* result, const ScriptValue* stored) {
  if (stored) DS_ReturnCopy(result, stored);
  else Return(result, 0);
}

// The result of a write built-in; none when the text would have been longer
// than a text may be, which is reported here and gives "".
inline void DS_ReturnText(ScriptValue* result, const char* function, const std::optional<std::string>& text) {
  if (!text) String_ReportTooLong(function);
  ScriptValue_SetText(result, text ? text->c_str() : "");
}

constexpr const char* DS_WriteName(DSKind kind) {
  switch (kind) {
    case eDS_Map: return "ds_map_write";
    case eDS_List: return "ds_list_write";
    case eDS_Stack: return "ds_stack_write";
    case eDS_Queue: return "ds_queue_write";
    case eDS_Grid: return "ds_grid_write";
    case eDS_Priority: return "ds_priority_write";
  }
  return "";
}

template <class T, DSKind K>
struct DSBuiltins {
  // The container, or null after reporting.
  static T* Named(int32_t id) {
    T* c = DS_GetAs<T>(K, id);
    if (!c) DS_ReportMissing();
    return c;
  }

  static double Create() { return DS_Add(K, new T); }

  static void Destroy(arg::Rounded id) {
    if (Named(id)) DS_Destroy(K, id);
  }

  // Lists and maps report only an id outside the table; a free slot inside
  // it is passed over.
  static void DestroyHolder(arg::Rounded id) {
    if (id < 0 || id >= DS_TableLength(K)) DS_ReportMissing();
    else DS_Destroy(K, id);
  }

  // One report when either id is bad.
  static void Copy(arg::Rounded destination, arg::Rounded source) {
    T* to = DS_GetAs<T>(K, destination);
    T* from = DS_GetAs<T>(K, source);
    if (!to || !from) return DS_ReportMissing();
    to->CopyFrom(*from);
  }

  static void Clear(arg::Rounded id) {
    if (T* c = Named(id)) c->Clear();
  }

  static void Size(arg::Result result, arg::Rounded id) {
    if (T* c = Named(id)) Return(result, c->Size());
  }

  static void Empty(arg::Result result, arg::Rounded id) {
    if (T* c = Named(id)) ReturnFlag(result, c->Size() == 0);
  }

  static void WriteText(arg::Result result, arg::Rounded id) {
    if (T* c = Named(id)) DS_ReturnText(result, DS_WriteName(K), c->WriteText());
  }

  static void ReadText(arg::Rounded id, const char* text) {
    if (T* c = Named(id)) c->ReadText(text);
  }
};
