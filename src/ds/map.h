// Maps: script values keyed by script values. Scripts use them through the
// map built-ins; the engine fills them with the results of asynchronous work
// (DS_MapCreateFromPairs) and hands their ids to the asynchronous events.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ds/spare_memory.h"
#include "ds/store.h"
#include "script/text_index.h"

// The engine's CRC-32 of a key: of a string key's text, else of the 8 bytes
// of its real. The bucket of a pair and the index both start from it.
uint32_t DS_KeyHash(const ScriptValue* key);
struct MemBlockHeader;
// One key: equal kind words, and equal texts (strings) or equal bytes
// (anything else, so 0 and -0 are two keys, as their hashes are).
bool DS_KeysEqual(const ScriptValue* a, const ScriptValue* b);

struct HashPair {
  ScriptValue key;
  ScriptValue value;
};

// The table behind a map. A pair lives in bucket (hash AND mask), after the
// pairs put there before it; that order, bucket by bucket, is the order every
// walk follows. Lookups go through an index on a hash of the key and compare
// keys, so they never walk a bucket and two keys with one hash stay apart.
// Pairs are named by node numbers, stable while the pair lives.
class Hash {
 public:
  explicit Hash(int32_t buckets);
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  int32_t Count() const { return count_; }
  int32_t Mask() const { return mask_; }
  // Where the index looks for a key: a whole-number real by its number, so
  // keys counted up lie side by side in the index (the hash would scatter
  // them over the memory); a text by TextProbe of its bytes; any other key
  // by a hash of its bytes.
  static uint32_t Probe(const ScriptValue* key);
  static uint32_t TextProbe(const char* text, size_t bytes);
  // The first pair, in walking order, whose key is `key`, and its node; null
  // (node -1) when there is none. A text key held by the pair itself (the
  // same block, as a name kept in a variable is) or by a constant's block is
  // known by its address alone: no hash, no header, no compare.
  [[gnu::always_inline]] const HashPair* Lookup(const ScriptValue* key, int32_t* node) const {
    if (key->kind == kKindString) {
      const Seen* s = SeenAt(key->text);
      if (s->text == key->text || (s += kSeenSets)->text == key->text) {
        *node = seenNodes_[s - seen_];
        return s->pair;
      }
    }
    return LookupUnknown(key, node);
  }
  HashPair* Lookup(const ScriptValue* key, int32_t* node) {
    return const_cast<HashPair*>(std::as_const(*this).Lookup(key, node));
  }
  // Lookup of a key Known has just failed to find.
  const HashPair* LookupUnknown(const ScriptValue* key, int32_t* node) const {
    // The node comes back through a member, so a caller that wants only the
    // pair keeps no node of its own.
    const HashPair* pair = LookupSlow(key, &found_);
    *node = found_;
    return pair;
  }
  // Lookup's first step alone: the pair of a text key known by its block,
  // else null, which says nothing of the key. It calls nothing, so a
  // built-in whose usual call ends there saves no registers for the rest.
  // A copy of a text asked for lately is known here too, by the number
  // copies share, where the look-up would note nothing.
  // When it finds nothing for a text its block knows under a number no
  // look-up kept lately (a text built afresh, mostly), `anew` gets that
  // header, so that the look-up after it goes straight to the index. With
  // kAbsent, a text known absent under its number (asked for in vain, no
  // pair in since) gives Absent() there, which answers the look-up.
  template <bool kAbsent = false>
  [[gnu::always_inline]] HashPair* Known(const ScriptValue* key, const MemBlockHeader** anew) const {
    *anew = nullptr;
    if (key->kind != kKindString) return nullptr;
    const char* text = key->text;
    const Seen* s = SeenAt(text);
    if (s->text == text || (s += kSeenSets)->text == text) {
      // An entry naming a text always holds its pair (an empty one names kNoText).
      if (!s->pair) __builtin_unreachable();
      return const_cast<HashPair*>(s->pair);
    }
    const MemBlockHeader* h = Text_KnownHeader(text);
    if (!h || h->textId == 0) return nullptr;
    const Recent& r = recent_[h->textId % kRecent];
    if (r.id != h->textId) return *anew = h, nullptr;
    if (!r.pair) {
      if (kAbsent && r.inserts == inserts_) *anew = Absent();
      return nullptr;
    }
    if (r.pair->key.text == text || Text_Pinned(h)) return nullptr;
    return const_cast<HashPair*>(r.pair);
  }
  [[gnu::always_inline]] HashPair* Known(const ScriptValue* key) const {
    const MemBlockHeader* anew;
    return Known(key, &anew);
  }
  // What Known gives for a key known absent; no block's header.
  static const MemBlockHeader* Absent() { return &kAbsentMark; }
  // LookupUnknown of a key Known has just given a header for.
  const HashPair* LookupAnew(const ScriptValue* key, const MemBlockHeader* h, int32_t* node) const {
    const HashPair* pair = FindTextAnew(key, h, &found_);
    *node = found_;
    return pair;
  }
  int32_t Find(const ScriptValue* key) const {
    int32_t n;
    Lookup(key, &n);
    return n;
  }
  // The pair of a text key just stored by the caller, absent before, is
  // known by the key's block from now on.
  void Note(int32_t node, const HashPair& pair) const {
    if (pair.key.kind == kKindString && pair.key.text) NoteText(node, pair.key.text);
  }
  // The pair a walk hands out is mostly asked for next (its value, the step
  // after it): its key's block, or its number, finds it from now on. Not
  // while a key may stand in the table twice: a look-up finds the first.
  void NoteWalk(int32_t node) const {
    if (repeats_) return;
    const ScriptValue& key = At(node).pair.key;
    if (key.kind != kKindString) lastNode_ = node;
    else if (key.text) NoteText(node, key.text);
  }
  // Pairs put in with no look-up first (a copy, a text read) may repeat a key.
  void MayRepeat(bool repeats) { repeats_ = repeats; }
  bool Repeats() const { return repeats_; }
  // A new pair (key and value real 0) at the tail of its bucket, for `key`
  // (which the caller then copies in) whose DS_KeyHash is `hash`. `looked`:
  // the last look-up was of this key and found nothing, so a text's probe
  // is the one it worked out.
  int32_t Insert(uint32_t hash, const ScriptValue* key, bool looked = false);
  // Unlinks the pair and gives it to the caller to free.
  HashPair Remove(int32_t node);
  // Empties the table, handing each pair to `release` (in no particular
  // order), which frees it. `release` must not use this table.
  template <class Release>
  void Drain(Release release) {
    for (int32_t n = 0; n < nodeCount_; ++n)
      if (At(n).prev != kFree) release(At(n).pair);
    Reset();
  }

  HashPair& Pair(int32_t node) { return At(node).pair; }
  const HashPair& Pair(int32_t node) const { return At(node).pair; }
  uint32_t HashOf(int32_t node) const { return DS_KeyHash(&At(node).pair.key); }
  // Walking order; -1 past either end.
  int32_t First() const;
  int32_t Last() const;
  int32_t Next(int32_t node) const;
  int32_t Previous(int32_t node) const;

 private:
  struct Node {
    HashPair pair;
    // The hash and probe are worked out again from the key where needed
    // (removal, the end of a bucket in a walk): 40 bytes a node, not 48.
    int32_t prev, next;  // in the bucket; a free node: prev kFree, next the next free one
  };
  static constexpr int32_t kFree = -2;
  // Nodes live in blocks of 64, 64, 128, 256, ... that never move, so the
  // table grows without copying what it holds. A block is raw memory: a node
  // is made when Insert first hands it out (no pass that zeroes a block
  // only for Insert to write over it). Node n lies in the block of n's
  // highest bit (all below 64 in the first); each highest bit keeps the
  // address its block gives node 0, so a node is a bit scan, a load and an
  // index away.
  static size_t TopBit(uint32_t n) { return size_t(31 ^ std::countl_zero(n | 1u)); }
  static uint32_t BlockStart(size_t block) { return block == 0 ? 0 : 64u << (block - 1); }
  static size_t BlockNodes(size_t block) { return block == 0 ? 64 : BlockStart(block); }
  [[gnu::always_inline]] Node& At(int32_t n) {
    return *reinterpret_cast<Node*>(nodeZero_[TopBit(uint32_t(n))] + uint32_t(n) * sizeof(Node));
  }
  [[gnu::always_inline]] const Node& At(int32_t n) const {
    return *reinterpret_cast<const Node*>(nodeZero_[TopBit(uint32_t(n))] + uint32_t(n) * sizeof(Node));
  }
  Node* Block(size_t block) const {
    return reinterpret_cast<Node*>(nodeZero_[block == 0 ? 0 : block + 5] + BlockStart(block) * sizeof(Node));
  }
  struct Bucket {
    int32_t first = -1, last = -1;
  };
  // A text key of fewer than 8 bytes stands whole in its slot's head (its
  // bytes, zeros after, and the top bit set), so a look-up of one finds or
  // passes it with no pair read; a longer text's head is 1, any other key's 0.
  struct Slot {
    uint32_t probe = 0;
    int32_t node = -1;  // -1: empty
    uint64_t head = 0;
  };

  int64_t BucketOf(int32_t node) const { return int64_t(HashOf(node) & uint32_t(mask_)); }
  // The first node of the first non-empty bucket at or after b, and the last
  // node of the last one at or before b.
  int32_t FirstFrom(int64_t b) const;
  int32_t LastFrom(int64_t b) const;
  // The bucket of the node a walk reached last, so that the next step from
  // the end of a bucket need not hash its key again.
  mutable int32_t walkNode_ = -1;
  mutable uint32_t walkBucket_ = 0;
  // Runs of 16 neighbouring numbers stay side by side, the runs themselves
  // spread over the index, so keys counted up share cache lines while no
  // long stretch of the index fills up (other keys landing there would
  // probe along all of it).
  size_t Home(uint32_t probe) const {
    uint32_t run = probe >> 4;
    run ^= run >> 16;
    run *= 0x85EBCA6Bu;
    run ^= run >> 13;
    run *= 0xC2B2AE35u;
    run ^= run >> 16;
    return size_t((run << 4) | (probe & 15u)) & (index_.size() - 1);
  }
  // A text's probe is spread over the index already.
  size_t TextHome(uint32_t probe) const { return probe & (index_.size() - 1); }
  size_t HomeOf(const Slot& slot) const { return slot.head != 0 ? TextHome(slot.probe) : Home(slot.probe); }
  void Reset();
  void IndexAdd(const Slot& slot);
  void IndexRemove(const Slot& slot);
  void IndexReserve(int64_t count);

  int32_t mask_;
  int32_t count_ = 0;
  uintptr_t nodeZero_[32] = {};  // by TopBit; what no block holds is never read
  size_t blocks_ = 0;
  int32_t nodeCount_ = 0;  // nodes made, free ones included
  int32_t freeNodes_ = -1;
  // Keys counted up from 0 (plain whole reals) are found by their number in
  // `direct_` (a node, or -1), as an array would find them: 4 bytes a key
  // and no probing. It doubles only while at least half of it is in use, so
  // keys far apart stay in the hashed index. A key that is in the index
  // already (a repeated key read from a text) stays there.
  std::vector<int32_t, DSSpareAllocator<int32_t>> direct_;
  int32_t directCount_ = 0;
  int32_t indexCount_ = 0;
  int32_t FindIndexed(const ScriptValue* key, uint32_t probe) const;
  // The same for a text key of `bytes` bytes known to its block, whose head is `head`.
  int32_t FindKnownText(const char* text, uint32_t probe, uint64_t head, size_t bytes, const HashPair** pair) const;
  // Lookup past the texts known by their blocks. FindText calls nothing on
  // the way to a text asked for lately; the rest of its work is
  // FindTextAnew's.
  const HashPair* FindText(const ScriptValue* key, int32_t* node) const;
  const HashPair* FindTextAnew(const ScriptValue* key, const MemBlockHeader* h, int32_t* node) const;
  // FindTextAnew of a text whose block knows nothing of it yet.
  const HashPair* FindTextMeasured(const ScriptValue* key, int32_t* node) const;
  // A number key outside the direct table.
  const HashPair* FindNumber(const ScriptValue* key, int32_t* node) const;
  const HashPair* LookupSlow(const ScriptValue* key, int32_t* node) const;
  mutable int32_t found_ = -1;  // where the last LookupSlow put its node
  // The text a look-up that found nothing last probed the index for, and
  // its probe and head; kNoText after one that found nothing without a
  // probe. Read only straight after a look-up that found nothing.
  mutable const char* missText_ = kNoText;
  mutable uint32_t missProbe_ = 0;
  mutable uint64_t missHead_ = 0;
  // Text keys by the address of the stored key's block: the pair holds the
  // block, so while it lives no other text has that address and its bytes
  // stay as they are (a shared block is copied before it is written). A
  // pinned block (a constant) names its text for the whole run, so it may
  // stand for a pair holding another block of the same text.
  // Two ways a set, so that the keys a loop uses rarely push each other
  // out, whatever addresses they were given.
  // An empty entry names kNoText, which no key's text is (a null one
  // included), so a look-up makes one compare a way.
  static constexpr char kNoText[1] = {};
  struct Seen {
    const char* text = kNoText;
    const HashPair* pair = nullptr;
  };
  static_assert(sizeof(Seen) == 16, "an entry lies at its text's own address bits");
  static constexpr size_t kSeenSets = 32;
  // By the address's low bits past the 16-byte alignment: blocks made one
  // after another spread over the sets, and a shift of the heap moves every
  // set alike, so which keys compete does not depend on the layout. Those
  // bits are the entry's offset in the first way as they stand.
  const Seen* SeenAt(const char* text) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(text) & ((kSeenSets - 1) * sizeof(Seen));
    return reinterpret_cast<const Seen*>(reinterpret_cast<const char*>(seen_) + offset);
  }
  void NoteText(int32_t node, const char* text) const;
  mutable Seen seen_[2 * kSeenSets];  // the first way's sets, then the second's
  // Each entry's node and when it was noted (the older of a set's two goes
  // first), side by side: a removal looks for its node among them in a few
  // wide compares, not entry by entry.
  mutable int32_t seenNodes_[2 * kSeenSets];
  mutable uint32_t seenStamps_[2 * kSeenSets] = {};
  mutable uint32_t stamp_ = 0;
  // Games ask for one key several times running (exists, then find, then
  // replace). A number key is known again as the last one found; a text in
  // another block (a name built again) as one of the texts asked for lately,
  // by the number its copies share (text_index.h). A text asked for in
  // vain (a name checked each frame until it is added) is known absent
  // there until the next pair comes in.
  mutable int32_t lastNode_ = -1;
  static const MemBlockHeader kAbsentMark;
  bool repeats_ = false;
  uint32_t inserts_ = 0;  // pairs made, counted round
  struct Recent {
    uint64_t id = 0;  // 0: none
    const HashPair* pair = nullptr;
    int32_t node = -1;  // -1 with an id: absent while no pair came in since
    uint32_t inserts = 0;  // inserts_ when it was found
  };
  static constexpr size_t kRecent = 8;
  mutable Recent recent_[kRecent];
  void Forget(int32_t node);
  void ForgetAll() const;
  std::vector<Bucket> buckets_;  // allocated with the first pair
  std::vector<uint64_t> used_;   // one bit per non-empty bucket
  std::vector<Slot, DSSpareAllocator<Slot>> index_;  // linear probing; empty or a power of two
};

class CDS_HashMap : public DSContainer {
 public:
  static constexpr int32_t kDefaultBuckets = 4096;
  // More buckets than this is a mistake, not a map anybody can fill.
  static constexpr int32_t kMaxBuckets = 1 << 24;

  // Any count is taken into 1 .. kMaxBuckets.
  explicit CDS_HashMap(int32_t buckets = kDefaultBuckets);
  ~CDS_HashMap() override;

  const HashPair* Find(const ScriptValue* key) const {
    int32_t n;
    return hash_.Lookup(key, &n);
  }
  // Hash::Known, and Find and Replace for a key it has just failed to find.
  HashPair* Known(const ScriptValue* key) const { return hash_.Known(key); }
  template <bool kAbsent = false>
  HashPair* Known(const ScriptValue* key, const MemBlockHeader** anew) const {
    return hash_.Known<kAbsent>(key, anew);
  }
  // `anew`: the header Known gave, or null.
  const HashPair* FindUnknown(const ScriptValue* key, const MemBlockHeader* anew = nullptr) const {
    int32_t n;
    return anew ? hash_.LookupAnew(key, anew, &n) : hash_.LookupUnknown(key, &n);
  }
  bool ReplaceUnknown(const ScriptValue* key, const ScriptValue* value, const MemBlockHeader* anew = nullptr) {
    return ReplaceFound(const_cast<HashPair*>(FindUnknown(key, anew)), key, value);
  }
  // False (and nothing changes) when the key is present.
  bool Add(const ScriptValue* key, const ScriptValue* value);
  // As Add, but the value moves in (a long text is not copied again) and
  // `value` is left a real 0; untouched when the key is present.
  bool AddTaking(const ScriptValue* key, ScriptValue* value);
  // Overwrites the value of a present key in its place, else adds the pair.
  // `old` gets the value that stood there, or the given one when none did.
  void Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* old = nullptr);
  // True when a present key's value was replaced, false when the pair was
  // added.
  bool Replace(const ScriptValue* key, const ScriptValue* value) {
    int32_t n;
    return ReplaceFound(hash_.Lookup(key, &n), key, value);
  }
  // Replace once the key's pair (or null) is found.
  bool ReplaceFound(HashPair* pair, const ScriptValue* key, const ScriptValue* value) {
    if (pair && value->kind == kKindReal && pair->value.kind == kKindReal) {
      // A count over a count: nothing to free, copy or adopt.
      pair->value.real = value->real;
      return true;
    }
    return ReplaceAt(pair, key, value);
  }
  // A marked nested container stays alive.
  bool Delete(const ScriptValue* key);
  // Walking order: bucket by bucket, each in insertion order.
  const HashPair* FindFirst() const;
  const HashPair* FindLast() const;
  const HashPair* FindNext(const ScriptValue* key) const;
  const HashPair* FindPrevious(const ScriptValue* key) const;
  // Destroys the nested containers this map owns. When one of them owned
  // this map back, this map is destroyed too: the caller must not touch it
  // afterwards.
  void Clear();
  // Empties this map (nested containers stay) and appends a copy of every
  // pair of the source in its walking order; a copied mark is owned by both.
  void CopyFrom(const CDS_HashMap& source);
  int32_t Size() const { return hash_.Count(); }
  bool Empty() const { return hash_.Count() == 0; }
  int32_t BucketCount() const { return hash_.Mask() + 1; }

  // The map's text form, and reading one over the contents (nested
  // containers stay). Text outside the form changes nothing and gives false.
  std::optional<std::string> Write() const;
  bool Read(const char* text);

 private:
  // `fresh`: the key was absent (a copied table may repeat one).
  void Append(uint32_t hash, const ScriptValue* key, const ScriptValue* value, bool fresh);
  bool ReplaceAt(HashPair* pair, const ScriptValue* key, const ScriptValue* value);
  void Overwrite(HashPair& pair, const ScriptValue* value);
  // The pair of node n (none for -1), handed out by a walk.
  const HashPair* Walked(int32_t n) const;
  void Drop();

  Hash hash_;
};

// One pair of a result map: a string key and either a text or a real.
struct DSMapPair {
  const char* key;
  double real = 0.0;
  const char* text = nullptr;  // null: the value is the real
};

// A new 4096-bucket map in the first free map slot, the pairs added in
// order (a repeated key keeps its first value); the id. The asynchronous
// dispatch destroys it with DS_MapDestroy when its event has run.
int DS_MapCreateFromPairs(std::span<const DSMapPair> pairs);
inline int DS_MapCreateFromPairs(std::initializer_list<DSMapPair> pairs) {
  return DS_MapCreateFromPairs(std::span<const DSMapPair>(pairs.begin(), pairs.size()));
}
// 1 when added; 0 when the key was present or the id names no map.
int DS_MapAddReal(int id, const char* key, double value);
int DS_MapAddString(int id, const char* key, const char* text);
inline void DS_MapDestroy(int id) { DS_Destroy(eDS_Map, id); }
