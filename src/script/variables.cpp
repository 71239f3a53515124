/*
 * Keeps script variables as nodes hashed by id, and the one global list together with the table of
 * ids declared by globalvar. Each node hangs in two chains: its bucket's, walked to find, copy and
 * save, and the list-wide one, walked to clear. Clearing sends nodes to a pool that other lists
 * draw from, so the machine has to forget its remembered nodes before they are reused. Loading
 * builds its result aside and swaps it in only when all of it was read.
 */
#include "script/variables.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "script/console.h"
#include "script/memory_manager.h"
#include "script/value_stream.h"

std::vector<uint8_t> g_GlobalvarTable;

namespace {
bool g_unsetIsError = false;
// Nodes are recycled through one pool shared by every list; they are never
// given back to the heap.
VariableNode* g_nodePool = nullptr;

// The owned flag is not reset here: Clear never pools an owned node, so it is still false on a
// recycled one.
VariableNode* TakeNode() {
  VariableNode* n = g_nodePool;
  if (n) {
    g_nodePool = n->next;
  } else {
    n = new VariableNode;
  }
  n->next = n->nextAll = nullptr;
  // Freeing a string leaves the kind string, so without this a recycled node could start as ""
  // instead of real 0.
  n->value = ScriptValue();
  n->id = 0;
  return n;
}

constexpr double kUnsetVariableReading = 12345678.9;

std::unique_ptr<CVariableList> g_globals;
constexpr int32_t kGlobalvarInitial = 10000;
constexpr int32_t kGlobalvarStep = 1000;

// Appends `s`, or as much of it as keeps `out` within `limit` bytes.
void Append(std::vector<char>& out, const char* s, size_t limit) {
  // This test also keeps the subtraction below from wrapping; strnlen then looks no further into a
  // long text than there is room for.
  if (out.size() >= limit) return;
  out.insert(out.end(), s, s + strnlen(s, limit - out.size()));
}

// Stops at `limit` bytes: a value may hold hundreds of megabytes.
void DebugText(std::vector<char>& out, const ScriptValue* v, int depth, size_t limit) {
  char num[64];
  switch (v->kind) {
    case kKindReal: {
      double r = v->real;
      double n = std::nearbyint(r);
      // Whole numbers within int range print without decimals: 3.0 gives 3, 2.5 gives 2.500000.
      // The range test also sends infinities here, since converting them to int is undefined.
      // snprintf cuts a huge number's digits at 63 characters.
      if (r != n || std::isnan(r) || std::fabs(r) > 2147483647.0) {
        std::snprintf(num, sizeof num, "%f", r);
      } else {
        std::snprintf(num, sizeof num, "%d", int(n));
      }
      Append(out, num, limit);
      return;
    }
    case kKindString:
      Append(out, "\"", limit);
      Append(out, v->Text(), limit);
      Append(out, "\"", limit);
      return;
    case kKindArray: {
      Append(out, "{ ", limit);
      const ScriptArray* a = v->array;
      // An array that holds itself ends here: at depth 64 it prints as empty braces.
      if (a && depth < kMaxValueNesting) {
        int32_t rows = a->rowCount < 30 ? a->rowCount : 30;
        for (int32_t r = 0; r < rows && out.size() < limit; ++r) {
          const ScriptArrayRow& row = a->rows[r];
          Append(out, "{ ", limit);
          int32_t len = row.length < 30 ? row.length : 30;
          for (int32_t c = 0; c < len && out.size() < limit; ++c) {
            if (c) Append(out, " ,", limit);
            DebugText(out, &row.elements[c], depth + 1, limit);
          }
          if (row.length > 30) Append(out, " ... ", limit);
          Append(out, "},  ", limit);
        }
        if (a->rowCount > 30) Append(out, " ... ", limit);
      }
      Append(out, " }", limit);
      return;
    }
    default:
      return;
  }
}

// The stream takes numbers from a value's real; a double holds every int32 exactly.
bool WriteS32(ValueStream* b, int32_t v) {
  ScriptValue s = ScriptValue::FromReal(v);
  return b->Write(eBuffer_S32, &s) >= 0;
}

bool ReadS32(ValueStream* b, int32_t* out) {
  // Past the end a read gives a value instead of failing: check first.
  if (b->BytesLeft() < 4) return false;
  ScriptValue s;
  if (b->Read(eBuffer_S32, &s) < 0 || !s.IsReal()) return false;
  *out = int32_t(s.real);
  return true;
}
}  // namespace

void ScriptValue_DebugText(std::vector<char>& out, const ScriptValue* value, size_t limit) {
  DebugText(out, value, 0, limit);
}

CVariableList::~CVariableList() { Clear(); }

void CVariableList::Clear() {
  if (!all_) return;  // no nodes: the buckets are empty already
  // Must come before the nodes reach the pool, or the machine could go on using a node already
  // handed to another list.
  if (!locals_) VM_ForgetAllNodes();
  // A few nodes (a script's locals) empty their own buckets; clearing all
  // 64 would cost more than the call that used them.
  const bool few = count_ <= kBuckets / 8;
  for (VariableNode* n = all_; n;) {
    VariableNode* nextAll = n->nextAll;
    // The low six bits pick the bucket: ids 100000 and 100064 both fall in bucket 32.
    if (few) buckets_[n->id & (kBuckets - 1)] = nullptr;
    if (!n->owned) {
      ScriptValue_Free(&n->value);
      n->next = g_nodePool;
      g_nodePool = n;
    }
    n = nextAll;
  }
  if (!few) std::memset(buckets_, 0, sizeof buckets_);
  all_ = nullptr;
  count_ = 0;
}

VariableNode* CVariableList::Insert(int32_t id) {
  VariableNode* n = TakeNode();
  n->id = id;
  Link(n);
  return n;
}

// The id must be set already and absent from the list: nothing here looks for a duplicate, and
// Find would stop at the newer node, hiding the older.
void CVariableList::Link(VariableNode* n) {
  VariableNode*& bucket = buckets_[n->id & (kBuckets - 1)];
  n->next = bucket;
  bucket = n;
  n->nextAll = all_;
  all_ = n;
  ++count_;
}

VariableNode* CVariableList::FindOrInsert(int32_t id) {
  VariableNode* n = Find(id);
  return n ? n : Insert(id);
}

bool CVariableList::Read(int32_t id, int32_t arrayIndex, ScriptValue* out) {
  ArrayIndexError.error = 0;
  if (VariableNode* n = Find(id)) return ScriptValue_GetElement(out, &n->value, arrayIndex);
  // An unset variable has no elements, so arrayIndex is ignored; the old content goes first
  // because the assignment below releases nothing.
  ScriptValue_Free(out);
  if (g_unsetIsError) {
    *out = ScriptValue::FromReal(kUnsetVariableReading);
    return false;
  }
  *out = ScriptValue::FromReal(0);
  return true;
}

bool CVariableList::Write(int32_t id, int32_t arrayIndex, ScriptValue* value) {
  ArrayIndexError.error = 0;
  // The node is made before the index is checked, so a refused write to a new id still leaves that
  // variable in the list as real 0.
  return ScriptValue_SetElement(&FindOrInsert(id)->value, value, arrayIndex);
}

void CVariableList::CopyFrom(const CVariableList& other) {
  // Clearing would otherwise empty the source as well.
  if (&other == this) return;
  Clear();
  for (int b = 0; b < kBuckets; ++b) {
    for (VariableNode* n = other.buckets_[b]; n; n = n->next) {
      VariableNode* copy = Insert(n->id);
      ScriptValue_DeepCopy(&copy->value, &n->value);
    }
  }
}

bool CVariableList::Save(ValueStream* buffer) const {
  bool ok = WriteS32(buffer, count_);
  for (int b = 0; b < kBuckets; ++b) {
    for (VariableNode* n = buckets_[b]; n; n = n->next) {
      // The call stands before "&& ok" so that it runs even after a failure, here and below.
      ok = buffer->WriteString(VariableName_FromID(n->id)) >= 0 && ok;
      ok = ScriptValue_Save(&n->value, buffer) && ok;
    }
  }
  return ok;
}

bool CVariableList::Load(ValueStream* buffer) {
  Clear();
  int32_t count = 0;
  if (!ReadS32(buffer, &count)) return false;
  // Read into a scratch list first, so damaged bytes leave nothing half-loaded.
  CVariableList loaded;
  for (int32_t i = 0; i < count; ++i) {
    char* name = buffer->ReadString();
    if (!name) return false;
    int id = VariableName_Lookup(name);
    ScriptValue scratch;
    // A value must be read even when nothing wants it, to reach the next name. The scratch takes
    // it for an unknown name, and for a repeated one, where the first value stands.
    ScriptValue* target = &scratch;
    if (id < 0) {
      g_DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
    } else if (!loaded.Find(id)) {
      target = &loaded.Insert(id)->value;
    }
    // Released before the value is read, so the failure return below leaks no name.
    MemoryManager::Release(name);
    bool ok = ScriptValue_Load(target, buffer);
    ScriptValue_Free(&scratch);
    if (!ok) return false;
  }
  // Only the chains change hands; the nodes stay where they are, so an array's owner pointer to
  // its node's value still matches.
  std::swap(buckets_, loaded.buckets_);
  std::swap(all_, loaded.all_);
  std::swap(count_, loaded.count_);
  return true;
}

int32_t CVariableList::Dump(tagIConsole* console, size_t* budget) const {
  int32_t unshown = 0;
  for (int b = 0; b < kBuckets; ++b) {
    for (VariableNode* n = buckets_[b]; n; n = n->next) {
      if (*budget == 0) {
        ++unshown;
        continue;
      }
      // One byte past the cut tells a value that was cut from one that fits.
      std::vector<char> text;
      DebugText(text, &n->value, 0, kReportedValueBytes + 1);
      const bool cut = text.size() > kReportedValueBytes;
      if (cut) text.resize(kReportedValueBytes);
      const char* name = VariableName_FromID(n->id);
      const size_t nameBytes = strnlen(name, kReportedValueBytes);
      // The value's text has no terminator, so its precision is what ends it. name[nameBytes] is
      // nonzero only when the name was longer than the cut.
      console->Output("%.*s%s(%d) = %.*s%s\n", int(nameBytes), name, name[nameBytes] ? kReportCutMarker : "", n->id,
                      int(text.size()), text.data(), cut ? kReportCutMarker : "");
      // An estimate with 34 spare bytes for id, punctuation and markers: "hp" with value 100 costs
      // 2 + 3 + 34 = 39, so a budget of 100 goes 61, 22, 0 and shows three such lines. The last
      // may overrun it.
      const size_t written = nameBytes + text.size() + 2 * sizeof kReportCutMarker + 16;
      *budget = written >= *budget ? 0 : *budget - written;
    }
  }
  return unshown;
}

// ---- The global scope -------------------------------------------------------

CVariableList* GlobalVar_List() {
  // Made on demand, so callers get a list even before GlobalVar_Init or after Variable_FreeAll.
  if (!g_globals) g_globals = std::make_unique<CVariableList>();
  return g_globals.get();
}

void GlobalVar_Init() {
  g_globals = std::make_unique<CVariableList>();
  g_GlobalvarTable.assign(kGlobalvarInitial, 0);
  // Needed even if the old list was empty, when its Clear tells the machine nothing: the zeroed
  // table changes which list a name reaches.
  VM_ForgetAllNodes();
}

// The table grows in steps of 1000 until it covers the id: 110500 is entry 10500, so 10000 entries
// become 11000.
VariableNode* GlobalVar_Declare(int32_t id) {
  if (id < kFirstUserVariableId) return nullptr;
  size_t entry = size_t(id - kFirstUserVariableId);
  while (g_GlobalvarTable.size() <= entry) g_GlobalvarTable.resize(g_GlobalvarTable.size() + kGlobalvarStep, 0);
  // Only the first declaration changes where the name leads; repeats leave the machine's
  // remembered nodes alone.
  if (!g_GlobalvarTable[entry]) {
    g_GlobalvarTable[entry] = 1;
    VM_ForgetAllNodes();
  }
  return GlobalVar_List()->FindOrInsert(id);
}

int32_t GlobalVar_TableSize() { return int32_t(g_GlobalvarTable.size()); }

bool GlobalVar_Save(ValueStream* buffer) {
  bool ok = GlobalVar_List()->Save(buffer);
  ok = WriteS32(buffer, int32_t(g_GlobalvarTable.size())) && ok;
  for (uint8_t e : g_GlobalvarTable) ok = WriteS32(buffer, e) && ok;
  return ok;
}

// List and table are both read aside, so a failure in either leaves the current globals as they
// were.
bool GlobalVar_Load(ValueStream* buffer) {
  auto list = std::make_unique<CVariableList>();
  if (!list->Load(buffer)) return false;
  int32_t count = 0;
  if (!ReadS32(buffer, &count) || count < 0) return false;
  std::vector<uint8_t> table;
  for (int32_t i = 0; i < count; ++i) {
    int32_t e = 0;
    if (!ReadS32(buffer, &e)) return false;
    // Grown entry by entry, so a damaged, huge count reserves no memory for data that is not
    // there.
    table.push_back(e != 0);
  }
  g_globals = std::move(list);
  g_GlobalvarTable = std::move(table);
  VM_ForgetAllNodes();
  return true;
}

void Variable_FreeAll() {
  // The list's nodes go to the pool, not the heap.
  g_globals.reset();
  VM_ForgetAllNodes();
  g_GlobalvarTable.clear();
  g_GlobalvarTable.shrink_to_fit();
}

void Variables_SetUnsetIsError(bool on) { g_unsetIsError = on; }

bool Variables_UnsetIsError() { return g_unsetIsError; }
