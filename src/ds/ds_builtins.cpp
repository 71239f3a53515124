/*
 * Joins the fixed table of container built-ins to the families that handle them and registers both
 * as one group at start-up. It also binds ds_set_precision and ds_exists, which belong to no
 * single container kind. Ten list, stack and queue built-ins get a second, direct form that takes
 * and gives a plain real: Pure turns the real into an id, finds the container and passes it to a
 * small function such as SizeOf or RealAt. When a direct form returns false the call goes to the
 * ordinary handler, which does the reporting and deals with texts.
 */
#include "ds/ds_builtins.h"
#include "script/function_registry.h"
#include "ds/ds.h"
#include "ds/list.h"
#include "ds/stack_queue.h"
#include "ds/store.h"
#include "script/bind.h"

namespace {
namespace ds_builtins_local {

// Each number is the count of arguments a script passes: ds_exists has 2, the id and the type that
// Exists takes. The order is fixed, so an entry keeps its place even where a neighbour would seem
// to fit better.
const BuiltinGroupName kDSGroup[] = {
    {"ds_set_precision", 1},
    {"ds_exists", 2},
    // stack (11)
    {"ds_stack_create", 0},
    {"ds_stack_destroy", 1},
    {"ds_stack_clear", 1},
    {"ds_stack_copy", 2},
    {"ds_stack_size", 1},
    {"ds_stack_empty", 1},
    {"ds_stack_push", 2},
    {"ds_stack_pop", 1},
    {"ds_stack_top", 1},
    {"ds_stack_write", 1},
    {"ds_stack_read", 2},
    // queue (12)
    {"ds_queue_create", 0},
    {"ds_queue_destroy", 1},
    {"ds_queue_clear", 1},
    {"ds_queue_copy", 2},
    {"ds_queue_size", 1},
    {"ds_queue_empty", 1},
    {"ds_queue_enqueue", 2},
    {"ds_queue_dequeue", 1},
    {"ds_queue_head", 1},
    {"ds_queue_tail", 1},
    {"ds_queue_write", 1},
    {"ds_queue_read", 2},
    // list (21)
    {"ds_list_create", 0},
    {"ds_list_destroy", 1},
    {"ds_list_clear", 1},
    {"ds_list_copy", 2},
    {"ds_list_size", 1},
    {"ds_list_empty", 1},
    {"ds_list_add", 2},
    {"ds_list_insert", 3},
    {"ds_list_replace", 3},
    {"ds_list_delete", 2},
    {"ds_list_find_index", 2},
    {"ds_list_find_value", 2},
    {"ds_list_mark_as_list", 2},
    {"ds_list_mark_as_map", 2},
    {"ds_list_sort", 2},
    {"ds_list_shuffle", 1},
    {"ds_list_write", 1},
    {"ds_list_read", 2},
    {"ds_list_set", 3},
    {"ds_list_set_post", 3},
    {"ds_list_set_pre", 3},
    // map (24)
    {"ds_map_create", 0},
    {"ds_map_destroy", 1},
    {"ds_map_clear", 1},
    {"ds_map_copy", 2},
    {"ds_map_size", 1},
    {"ds_map_empty", 1},
    {"ds_map_add", 3},
    {"ds_map_set", 3},
    {"ds_map_set_pre", 3},
    {"ds_map_set_post", 3},
    {"ds_map_add_list", 3},
    {"ds_map_add_map", 3},
    {"ds_map_replace", 3},
    {"ds_map_replace_list", 3},
    {"ds_map_replace_map", 3},
    {"ds_map_delete", 2},
    {"ds_map_exists", 2},
    {"ds_map_find_value", 2},
    {"ds_map_find_previous", 2},
    {"ds_map_find_next", 2},
    {"ds_map_find_first", 1},
    {"ds_map_find_last", 1},
    {"ds_map_write", 1},
    {"ds_map_read", 2},
    // priority (16)
    {"ds_priority_create", 0},
    {"ds_priority_destroy", 1},
    {"ds_priority_clear", 1},
    {"ds_priority_copy", 2},
    {"ds_priority_size", 1},
    {"ds_priority_empty", 1},
    {"ds_priority_add", 3},
    {"ds_priority_change_priority", 3},
    {"ds_priority_find_priority", 2},
    {"ds_priority_delete_value", 2},
    {"ds_priority_delete_min", 1},
    {"ds_priority_find_min", 1},
    {"ds_priority_delete_max", 1},
    {"ds_priority_find_max", 1},
    {"ds_priority_write", 1},
    {"ds_priority_read", 2},
    // grid (40)
    {"ds_grid_create", 2},
    {"ds_grid_destroy", 1},
    {"ds_grid_copy", 2},
    {"ds_grid_resize", 3},
    {"ds_grid_width", 1},
    {"ds_grid_height", 1},
    {"ds_grid_clear", 2},
    {"ds_grid_set", 4},
    {"ds_grid_set_pre", 4},
    {"ds_grid_set_post", 4},
    {"ds_grid_add", 4},
    {"ds_grid_multiply", 4},
    {"ds_grid_set_region", 6},
    {"ds_grid_add_region", 6},
    {"ds_grid_multiply_region", 6},
    {"ds_grid_set_disk", 5},
    {"ds_grid_add_disk", 5},
    {"ds_grid_multiply_disk", 5},
    {"ds_grid_set_grid_region", 8},
    {"ds_grid_add_grid_region", 8},
    {"ds_grid_multiply_grid_region", 8},
    {"ds_grid_get", 3},
    {"ds_grid_get_sum", 5},
    {"ds_grid_get_max", 5},
    {"ds_grid_get_min", 5},
    {"ds_grid_get_mean", 5},
    {"ds_grid_get_disk_sum", 4},
    {"ds_grid_get_disk_max", 4},
    {"ds_grid_get_disk_min", 4},
    {"ds_grid_get_disk_mean", 4},
    {"ds_grid_value_exists", 6},
    {"ds_grid_value_x", 6},
    {"ds_grid_value_y", 6},
    {"ds_grid_value_disk_exists", 5},
    {"ds_grid_value_disk_x", 5},
    {"ds_grid_value_disk_y", 5},
    {"ds_grid_shuffle", 1},
    {"ds_grid_write", 1},
    {"ds_grid_read", 2},
    {"ds_grid_sort", 3},
};

// A new family joins here and in ds_builtins.h.
const BuiltinFamily kFamilies[] = {
    DS_StoreBuiltins,
    DS_StackBuiltins,
    DS_QueueBuiltins,
    DS_ListBuiltins,
    DS_MapBuiltins,
    DS_PriorityBuiltins,
    DS_GridBuiltins,
};

// A type outside the range gives false without a report, and the range is tested before the cast
// so that DS_Get is handed only kinds between the two ends. This relies on eDS_Map being the
// lowest kind and eDS_Priority the highest: a kind numbered outside them would be answered false
// here.
bool Exists(arg::Rounded id, arg::Rounded type) {
  return type >= eDS_Map && type <= eDS_Priority && DS_Get(DSKind(int32_t(type)), id) != nullptr;
}

// The names have to be spelled as in kDSGroup, since the text is what ties a handler to its entry.
const NamedBuiltin kStoreBuiltins[] = {
    Bind<DS_SetPrecision>("ds_set_precision"),
    Bind<Exists>("ds_exists"),
};

// The forms of the one-id built-ins that compiled code calls in place of
// their handlers (FunctionEntry::realOfReal): the handler's result and effect
// for a container that exists and a real where one is read; anything else
// (a bad id the handler reports, an id to round, a text) is the handler's.
template <class T, DSKind K, bool (*Of)(T*, double*)>
bool Pure(double x, double* result) {
  const int32_t id = ReadNearest(ScriptValue::FromReal(x));
  // T and K must name the same family, because the lookup goes by K and the container is then used
  // as a T. INT32_MIN is turned away before the lookup.
  T* c = id == INT32_MIN ? nullptr : DS_GetAs<T>(K, id);
  // Of never sees a null container. Nothing is reported on this path, as the handler that runs
  // after a false makes the report itself.
  return c && Of(c, result);
}
// Works for any existing container, so it never falls back: three elements give 3.0, none give
// 0.0.
template <class T>
bool SizeOf(T* c, double* result) {
  *result = c->Size();
  return true;
}
// After a false the handler does the pop itself, so PopReal may return false only with the stack
// untouched; otherwise one call would take two values. The same holds for DequeueReal below.
bool PopOf(CDS_Stack* c, double* result) { return c->PopReal(result); }
bool DequeueOf(CDS_Queue* c, double* result) { return c->DequeueReal(result); }
// The comparison is stored as a real: size 0 gives 1.0, size 3 gives 0.0.
template <class T>
bool EmptyOf(T* c, double* result) {
  *result = c->Size() == 0;
  return true;
}
// A real at the top or the head, read as the handler reads it.
template <class T, const ScriptValue* (T::*At)() const>
bool RealAt(T* c, double* result) {
  const ScriptValue* v = (c->*At)();
  // With no value there, or one that is not a real, the result stays unwritten and the handler
  // answers. The null test has to come before Kind().
  if (!v || v->Kind() != kKindReal) return false;
  *result = v->real;
  return true;
}

}  // namespace ds_builtins_local
}  // namespace

// The span points at a static array, so it stays valid after the return.
std::span<const NamedBuiltin> DS_StoreBuiltins() { return ds_builtins_local::kStoreBuiltins; }

// Their keys and values are read or copied in; none runs code or writes a
// variable, so every one borrows.
BuiltinGroup DS_Group() { return {ds_builtins_local::kDSGroup, ds_builtins_local::kFamilies, true}; }

void InitDSFunctions() {
  // Registration comes first because the calls below refer to the built-ins by the names it
  // registers.
  BuiltinGroup_Register(DS_Group());
  using namespace ds_builtins_local;
  // SizeOf and EmptyOf are written without a type: the parameter type bool (*)(T*, double*) in
  // Pure selects the instance for the container named first.
  FunctionRegistry_SetPure("ds_list_size", Pure<CDS_List, eDS_List, SizeOf>);
  FunctionRegistry_SetPure("ds_list_empty", Pure<CDS_List, eDS_List, EmptyOf>);
  FunctionRegistry_SetPure("ds_stack_size", Pure<CDS_Stack, eDS_Stack, SizeOf>);
  FunctionRegistry_SetPure("ds_stack_empty", Pure<CDS_Stack, eDS_Stack, EmptyOf>);
  FunctionRegistry_SetPure("ds_stack_top", Pure<CDS_Stack, eDS_Stack, RealAt<CDS_Stack, &CDS_Stack::Top>>);
  // Unlike the forms for size, empty, top and head, this one and dequeue change their container,
  // so a call to them cannot be dropped or repeated.
  FunctionRegistry_SetPure("ds_stack_pop", Pure<CDS_Stack, eDS_Stack, PopOf>);
  FunctionRegistry_SetPure("ds_queue_size", Pure<CDS_Queue, eDS_Queue, SizeOf>);
  FunctionRegistry_SetPure("ds_queue_empty", Pure<CDS_Queue, eDS_Queue, EmptyOf>);
  FunctionRegistry_SetPure("ds_queue_head", Pure<CDS_Queue, eDS_Queue, RealAt<CDS_Queue, &CDS_Queue::Head>>);
  FunctionRegistry_SetPure("ds_queue_dequeue", Pure<CDS_Queue, eDS_Queue, DequeueOf>);
}
