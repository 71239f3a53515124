// Variable lists (the global scope, each instance, each script call's
// locals) and the global scope with its globalvar table.
#pragma once
#include <cstdint>
#include <vector>

#include "script/value.h"
#include "script/variable_names.h"

class ValueStream;
class tagIConsole;

struct VariableNode {
  VariableNode* next;     // in the same bucket
  VariableNode* nextAll;  // newest first, through every node of the list
  ScriptValue value;
  int32_t id;
  // Kept by its owner (a machine's locals entry) rather than the shared
  // pool: clearing a list unlinks it and leaves its value to the owner.
  bool owned = false;
};

class CVariableList {
 public:
  static constexpr int kBuckets = 64;

  CVariableList() = default;
  // A list of one call's locals: no node of it outlives the call in the
  // machine's caches, so clearing it need not tell them.
  struct Locals {};
  explicit CVariableList(Locals) : locals_(true) {}
  virtual ~CVariableList();
  CVariableList(const CVariableList&) = delete;
  CVariableList& operator=(const CVariableList&) = delete;

  // Frees every value; the nodes go back to the shared pool.
  void Clear();
  // An unset variable reads as real 0 (true), or real 12345678.9 (false)
  // when the game makes reading unset variables an error.
  bool Read(int32_t id, int32_t arrayIndex, ScriptValue* out);
  bool Write(int32_t id, int32_t arrayIndex, ScriptValue* value);
  VariableNode* FindOrInsert(int32_t id);
  // Links a node its caller keeps (VariableNode::owned) as Insert would a new one.
  void Link(VariableNode* n);
  // Inline: the machine's planned steps find their variables at each step.
  VariableNode* Find(int32_t id) const {
    for (VariableNode* n = buckets_[id & (kBuckets - 1)]; n; n = n->next)
      if (n->id == id) return n;
    return nullptr;
  }
  // Deep copy of every variable (arrays cloned).
  void CopyFrom(const CVariableList& other);
  // Variables are saved by name, so a saved game survives a change in the
  // order of ids. Load is all or nothing: on damaged bytes the list is left
  // empty and the result is false.
  bool Save(ValueStream* buffer) const;
  bool Load(ValueStream* buffer);
  // One line per variable, each value's text cut to kReportedValueBytes and
  // marked. Lines are written while `budget` (bytes) lasts and taken off it;
  // gives the number of variables left unwritten.
  int32_t Dump(tagIConsole* console, size_t* budget) const;
  int32_t Count() const { return count_; }
  // The chain of bucket `b` (0 .. kBuckets - 1), for walks in bucket order.
  const VariableNode* Bucket(int b) const { return buckets_[b & (kBuckets - 1)]; }

 private:
  VariableNode* Insert(int32_t id);
  VariableNode* buckets_[kBuckets] = {};
  VariableNode* all_ = nullptr;
  int32_t count_ = 0;
  bool locals_ = false;
};

// The machine keeps nodes of the lists of instances and of the global scope
// by its frames' slots; it forgets them whenever nodes go back to the pool
// or globalvar changes which list a name reaches.
void VM_ForgetAllNodes();

// What an error report shows of each variable's value (bytes), and the
// marker after a value it cut.
constexpr size_t kReportedValueBytes = 1024;
constexpr char kReportCutMarker[] = "...<cut>";

// The debug text of a value, as variable dumps show it, at most `limit` bytes.
void ScriptValue_DebugText(std::vector<char>& out, const ScriptValue* value, size_t limit = SIZE_MAX);

// ---- The global scope -------------------------------------------------------

CVariableList* GlobalVar_List();
// A fresh global list and a globalvar table of 10000 entries, all 0.
void GlobalVar_Init();
// Marks the id as declared with globalvar and makes sure the global list has
// it; null below 100000.
VariableNode* GlobalVar_Declare(int32_t id);
// Inline for the same reason; the table is GlobalVar's own.
extern std::vector<uint8_t> g_GlobalvarTable;
inline bool GlobalVar_IsDeclared(int32_t id) {
  if (id < kFirstUserVariableId) return false;
  const size_t entry = size_t(id - kFirstUserVariableId);
  return entry < g_GlobalvarTable.size() && g_GlobalvarTable[entry];
}
int32_t GlobalVar_TableSize();
bool GlobalVar_Save(ValueStream* buffer);
bool GlobalVar_Load(ValueStream* buffer);
void Variable_FreeAll();

// The game's option that makes unset variables errors: a read of one then
// fails (and gives a marker value) instead of giving 0.
void Variables_SetUnsetIsError(bool on);
bool Variables_UnsetIsError();
