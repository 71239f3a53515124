// The debugger's view of the machine: values, variable lists, instances, the
// running frame and the data-structure containers, word by word.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/builtin_vars.h"
#include "core/instances.h"
#include "ds/grid.h"
#include "ds/list.h"
#include "ds/map.h"
#include "ds/priority.h"
#include "ds/stack_queue.h"
#include "ds/store.h"
#include "net/debug_wire.h"
#include "physics/physics.h"
#include "script/convert.h"
#include "script/value.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_debug.h"

// ---- DebugWriter ----

void DebugWriter::U32(uint32_t v) {
  // Shifts rather than a memory copy, so the order is low byte first on any host: 44 becomes 2C 00
  // 00 00.
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  bytes_.insert(bytes_.end(), b, b + 4);
}

// Keeps the low 32 bits of the converted integer, so 1.0 is sent as 1 and -1.0 as 0xFFFFFFFF.
void DebugWriter::RealWord(double v) { U32(uint32_t(Real_ToInt64(v))); }

void DebugWriter::F32(float v) {
  uint32_t bits;
  // Copies the bit pattern, not the number: 1.0f goes out as 0x3F800000.
  std::memcpy(&bits, &v, 4);
  U32(bits);
}

void DebugWriter::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Low half first, so the eight bytes together form one little-endian double: 1.0 sends a zero
  // word, then 0x3FF00000.
  U32(uint32_t(bits));
  U32(uint32_t(bits >> 32));
}

void DebugWriter::String(std::string_view text) {
  // The length counts the closing NUL: "abc" sends 4 and four bytes, an empty text sends 1 and a
  // single zero. Nothing is padded, so the words after a string may start at an odd offset.
  U32(uint32_t(text.size() + 1));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
}

void DebugWriter::Block(const uint8_t* bytes, size_t n) {
  U32(uint32_t(n));
  if (n) bytes_.insert(bytes_.end(), bytes, bytes + n);
  // The length word holds the unpadded size, and zeros then fill up to a multiple of four. Five
  // bytes get three zeros; the outer remainder makes the padding 0, not 4, when n is already a
  // multiple.
  bytes_.resize(bytes_.size() + (4 - n % 4) % 4, 0);
}

// Overwrites a word already written, usually a zero put down at Position() to hold a count. A
// place that does not lie wholly inside the buffer is ignored.
void DebugWriter::PatchU32(size_t at, uint32_t v) {
  if (at + 4 > bytes_.size()) return;
  for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// ---- Array handles ----

namespace {

// The two maps mirror each other and must be filled and cleared together. The reference held in
// byHandle keeps an array alive, so its address in byArray cannot pass to another array while the
// entry exists.
struct ArrayTable {
  // Each value holds one reference to its array.
  std::unordered_map<uint32_t, ScriptValue> byHandle;
  std::unordered_map<const ScriptArray*, uint32_t> byArray;
  // The last number given. Debug_ReleaseArrays leaves it alone, so handles from before a release
  // stay unused afterwards.
  uint32_t next = 0;
};

ArrayTable& Arrays() {
  static ArrayTable* t = new ArrayTable;
  return *t;
}

}  // namespace

// Gives an array the same handle each time it is shown until the table is released, and 0 for
// null.
uint32_t Debug_ArrayHandle(ScriptArray* array) {
  if (!array) return 0;
  ArrayTable& t = Arrays();
  if (auto at = t.byArray.find(array); at != t.byArray.end()) return at->second;
  // A full table is emptied as a whole, not entry by entry. Handles sent earlier then resolve to
  // null in Debug_ArrayAt, also those sent earlier in the same reply.
  if (t.byHandle.size() >= kDebugMaxArrayHandles) Debug_ReleaseArrays();
  // Handles are never given twice in a run (until the counter wraps), so an
  // old one cannot name an array shown later.
  t.next = (t.next + 1) & 0x7FFFFFFFu;
  // After 0x7FFFFFFF the mask brings the counter to 0, which is skipped so that counting goes on
  // at 1.
  if (t.next == 0) t.next = 1;
  const uint32_t handle = kDebugArrayHandleBase | t.next;
  ScriptValue held;
  held.kind = kKindArray;
  held.array = array;
  // The table's own reference, counted by hand because the value is put together field by field.
  // ScriptValue_Free in Debug_ReleaseArrays gives it back.
  ++array->refCount;
  t.byHandle.emplace(handle, held);
  t.byArray.emplace(array, handle);
  return handle;
}

// Null for a handle that was not given or has been released. The pointer is borrowed from the
// table, so it must not be kept across Debug_ReleaseArrays.
const ScriptArray* Debug_ArrayAt(uint32_t handle) {
  ArrayTable& t = Arrays();
  auto at = t.byHandle.find(handle);
  return at == t.byHandle.end() ? nullptr : at->second.array;
}

void Debug_ReleaseArrays() {
  ArrayTable& t = Arrays();
  // The references go first, while the values are still in the map; clearing the map alone would
  // leave the counts raised.
  for (auto& [handle, held] : t.byHandle) ScriptValue_Free(&held);
  t.byHandle.clear();
  t.byArray.clear();
}

// ---- Values and variables ----

void Debug_WriteValueBody(DebugWriter& w, const ScriptValue& v) {
  // The size of the body depends on the kind: two words for a real, a counted text for a string,
  // one word for the rest. An array sends just its handle, so nested or self-containing arrays
  // cause no recursion here.
  switch (v.Kind()) {
    case kKindString: w.String(v.Text()); break;
    case kKindReal: w.F64(v.real); break;
    case kKindArray: w.U32(Debug_ArrayHandle(v.array)); break;
    default: w.U32(0); break;
  }
}

void Debug_WriteValue(DebugWriter& w, const ScriptValue& v) {
  // The kind must come first, since a reader needs it to know how long the body is.
  w.U32(v.Kind());
  Debug_WriteValueBody(w, v);
}

void Debug_WriteVariables(DebugWriter& w, const CVariableList* list) {
  const size_t at = w.Position();
  w.U32(0);
  // A missing list leaves the zero already written as its count, the same as an empty list.
  if (!list) return;
  uint32_t count = 0;
  // Variables come out bucket by bucket, so their order follows the table and not their names or
  // ids.
  for (int b = 0; b < CVariableList::kBuckets; ++b) {
    for (const VariableNode* n = list->Bucket(b); n; n = n->next) {
      w.I32(n->id);
      Debug_WriteValue(w, n->value);
      ++count;
    }
  }
  w.PatchU32(at, count);
}

namespace {

// A built-in variable of the instance as a real; 0 when it cannot be read.
double BuiltinReal(CObjInstance* instance, const char* name) {
  // An unknown name, a variable without a getter and a getter that fails all end as 0, so the
  // caller can write its word in any case. The value is read as a real before it is freed.
  const int id = BuiltinVar_Find(name);
  if (id < 0) return 0;
  const BuiltinVarAccess access = BuiltinVar_Access(id);
  if (!access.get) return 0;
  ScriptValue v;
  if (!access.get(instance, 0, &v)) return 0;
  const double r = v.Real();
  ScriptValue_Free(&v);
  return r;
}

// Both branches must write eighteen words, 72 bytes, since nothing in the stream says which one
// ran. A field added to one has to be added to the other.
void WritePhysics(DebugWriter& w, CObjInstance* instance) {
  if (!instance || !instance->physics) {
    // The same eighteen places, zeros, the last one as f32.
    const bool isWord[18] = {true,  true, false, false, false, false, false, false, false,
                             false, true, false, false, true,  true,  false, false, false};
    for (bool word : isWord) {
      if (word) w.U32(0);
      else w.F32(0);
    }
    return;
  }
  const PhysicsBodyState b = instance->physics->Body();
  const float pi = 3.1415927f;
  w.RealWord(BuiltinReal(instance, "phy_active"));
  w.RealWord(BuiltinReal(instance, "phy_fixed_rotation"));
  // Radians to degrees: an angular velocity of half pi is sent as 90.
  w.F32(b.angular_velocity * 180.0f / pi);
  w.F32(float(BuiltinReal(instance, "phy_linear_velocity_x")));
  w.F32(float(BuiltinReal(instance, "phy_linear_velocity_y")));
  w.F32(float(BuiltinReal(instance, "phy_speed_x")));
  w.F32(float(BuiltinReal(instance, "phy_speed_y")));
  w.F32(float(BuiltinReal(instance, "phy_position_x")));
  w.F32(float(BuiltinReal(instance, "phy_position_y")));
  w.F32(b.angle * 180.0f / pi);
  w.RealWord(BuiltinReal(instance, "phy_bullet"));
  w.F32(float(BuiltinReal(instance, "phy_com_x")));
  w.F32(float(BuiltinReal(instance, "phy_com_y")));
  w.RealWord(BuiltinReal(instance, "phy_dynamic"));
  w.RealWord(BuiltinReal(instance, "phy_kinematic"));
  // Adds mass times the squared distance of the local centre, as in the parallel axis rule. With
  // inertia 2, mass 3 and centre (1, 2) the sum is 2 + 3 * 5 = 17.
  w.F32(b.inertia + b.mass * (b.local_cx * b.local_cx + b.local_cy * b.local_cy));
  w.F32(b.mass);
  w.RealWord(BuiltinReal(instance, "phy_sleeping"));
}

}  // namespace

// The fields have fixed places with or without an instance; only the variable list at the end
// varies in length.
void Debug_WriteInstance(DebugWriter& w, CObjInstance* instance) {
  // A frame without self (code run for no instance) shows a blank one.
  static const float kNoFloats[11] = {};
  const CObjInstance* i = instance;
  w.I32(i ? i->id : 0);
  w.I32(i ? i->object_index : 0);
  if (i) {
    // These eleven values must match the length of kNoFloats, or a blank instance would shift the
    // fields after them.
    for (float f : {i->x, i->y, i->Direction(), i->friction, i->gravity, i->gravity_direction, i->hspeed, i->vspeed,
                    i->Speed(), i->xprevious, i->yprevious})
      w.F32(f);
  } else {
    for (float f : kNoFloats) w.F32(f);
  }
  w.I32(i ? i->sprite_index : 0);
  w.F32(i ? i->image_alpha : 0);
  w.F32(i ? i->image_angle : 0);
  w.U32(i ? i->image_blend : 0);
  w.F32(i ? i->image_index : 0);
  w.I32(instance ? instance->GetImageNumber() : 0);
  w.F32(i ? i->image_speed : 0);
  w.F32(i ? i->image_xscale : 0);
  w.F32(i ? i->image_yscale : 0);
  for (int a = 0; a < kAlarmCount; ++a) w.I32(i ? i->alarm[a] : 0);
  w.I32(i ? i->path_index : 0);
  w.F32(i ? i->path_position : 0);
  w.F32(i ? i->path_positionprevious : 0);
  w.I32(i ? i->path_endaction : 0);
  w.F32(i ? i->path_scale : 0);
  w.F32(i ? i->path_speed : 0);
  w.F32(i ? i->path_orientation : 0);
  WritePhysics(w, instance);
  w.I32(i ? i->timeline_index : 0);
  w.U32(i && i->timeline_running ? 1 : 0);
  w.F32(i ? i->timeline_speed : 0);
  w.F32(i ? i->timeline_position : 0);
  w.U32(i && i->timeline_loop ? 1 : 0);
  Debug_WriteVariables(w, i ? i->variables.get() : nullptr);
}

// ---- Containers ----

namespace {

// The count of slots, then each slot: 0xFFFFFFFF when free, else `write`.
template <class T, class Write>
void WriteTable(DebugWriter& w, DSKind kind, Write write) {
  // A slot's number is not sent but follows from its position, so free slots have to be written
  // too.
  int length = 0;
  DSContainer* const* items = DS_Items(kind, &length);
  w.I32(length);
  for (int i = 0; i < length; ++i) {
    if (!items || !items[i]) {
      w.U32(0xFFFFFFFFu);
      continue;
    }
    // The cast is unchecked: each caller must pair `kind` with the container class stored under
    // it.
    write(*static_cast<const T*>(items[i]));
  }
}

}  // namespace

void Debug_WriteLists(DebugWriter& w) {
  WriteTable<CDS_List>(w, eDS_List, [&](const CDS_List& l) {
    w.I32(l.Size());
    for (int32_t k = 0; k < l.Size(); ++k) Debug_WriteValue(w, *l.Item(k));
  });
}

void Debug_WriteStacks(DebugWriter& w) {
  WriteTable<CDS_Stack>(w, eDS_Stack, [&](const CDS_Stack& s) {
    w.I32(s.Size());
    for (int32_t k = 0; k < s.Size(); ++k) Debug_WriteValue(w, s.FromTop(k));
  });
}

void Debug_WriteMaps(DebugWriter& w) {
  WriteTable<CDS_HashMap>(w, eDS_Map, [&](const CDS_HashMap& m) {
    const size_t at = w.Position();
    w.U32(0);
    uint32_t count = 0;
    // The walk ends at the last pair or after Size() pairs, whichever comes first, and the count
    // patched in is that of the pairs written.
    for (const HashPair* p = m.FindFirst(); p && count < uint32_t(m.Size()); p = m.FindNext(&p->key)) {
      Debug_WriteValue(w, p->key);
      Debug_WriteValue(w, p->value);
      ++count;
    }
    w.PatchU32(at, count);
  });
}

void Debug_WriteQueues(DebugWriter& w) {
  WriteTable<CDS_Queue>(w, eDS_Queue, [&](const CDS_Queue& q) {
    w.I32(q.Size());
    // The count sent first must equal tail minus head: with head 3 and tail 5 it is 2, for slots 3
    // and 4.
    for (int32_t k = q.HeadIndex(); k < q.TailIndex(); ++k) Debug_WriteValue(w, q.Slot(k));
  });
}

void Debug_WritePriorities(DebugWriter& w) {
  WriteTable<CDS_Priority>(w, eDS_Priority, [&](const CDS_Priority& p) {
    w.I32(p.Size());
    for (int32_t k = 0; k < p.Size(); ++k) {
      Debug_WriteValue(w, *p.ValueAt(k));
      // The priority goes out as a bare double without a kind word, unlike the value before it.
      w.F64(p.PriorityAt(k)->Real());
    }
  });
}

void Debug_WriteGrids(DebugWriter& w) {
  WriteTable<CDS_Grid>(w, eDS_Grid, [&](const CDS_Grid& g) {
    w.I32(g.Width());
    w.I32(g.Height());
    // Column by column: a grid 2 wide and 3 high sends the three cells of x = 0, then those of x =
    // 1.
    for (int32_t x = 0; x < g.Width(); ++x) {
      const ScriptValue* column = g.Column(x);
      for (int32_t y = 0; y < g.Height(); ++y) Debug_WriteValue(w, column[y]);
    }
  });
}

// ---- The whole state ----

void Debug_WriteState(DebugWriter& w) {
  if (const VMFrame* f = VM_CurrentFrame) {
    w.U32(VMDebug_CodeHandle(f->view ? f->view->code : nullptr));
    w.I32(f->pc);
    w.I32(f->self ? f->self->id : 0);
    w.I32(f->other ? f->other->id : 0);
    Debug_WriteVariables(w, VM_Locals(f));
    Debug_WriteInstance(w, f->self);
  } else {
    // With no frame running, this one word stands in for the whole frame part, locals and self
    // included. The globals and all that follows are written either way.
    w.U32(0xFFFFFFFFu);
  }
  Debug_WriteVariables(w, GlobalVar_List());
  // Taking the collected text empties it, so text sent here does not appear again in the next
  // status reply.
  Debug_FlushOutput(w);
  Debug_WriteLists(w);
  Debug_WriteStacks(w);
  Debug_WriteMaps(w);
  Debug_WriteQueues(w);
  Debug_WritePriorities(w);
  Debug_WriteGrids(w);
}
