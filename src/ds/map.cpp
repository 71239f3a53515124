#include "ds/map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <type_traits>

#include "ds/hash.h"
#include "script/common_strings.h"
#include "script/convert.h"
#include "script/text_index.h"

namespace {

// The CRC of a text, kept in its block once worked out. `h` is the block's
// known header (Text_KnownHeader) or null.
[[gnu::noinline]] uint32_t TextHash(const char* text, const MemBlockHeader* h) {
  if (!h) {
    const uint32_t hash = Crc32_String(text);
    Text_KeepHash(text, hash);
    return hash;
  }
  if (h->textFlags & MemoryManager::kTextHashed) return h->textHash;
  const size_t bytes = Text_KnownLength(h);
  uint32_t hash;
  // A copy of a long text hashed elsewhere shares that hash; a short one
  // costs less to hash than to look for.
  if (bytes > 32 && Text_SharedHash(text, &hash)) return hash;
  hash = Crc32_Bytes(text, int64_t(bytes));
  Text_KeepHash(h, hash);
  return hash;
}

}  // namespace

uint32_t DS_KeyHash(const ScriptValue* key) {
  if (key->kind == kKindString) return TextHash(key->text, Text_KnownHeader(key->text));
  return Crc32_Real(key->real);
}

bool DS_KeysEqual(const ScriptValue* a, const ScriptValue* b) {
  if (a->kind != b->kind) return false;
  if (a->kind == kKindString) {
    // Copies of one text are equal, and texts of two lengths are not,
    // without a look at their bytes.
    const int same = Text_SameKnown(a->text, b->text);
    return same ? same > 0 : std::strcmp(a->Text(), b->Text()) == 0;
  }
  return std::memcmp(&a->real, &b->real, sizeof a->real) == 0;
}

// ---------------------------------------------------------------------------
// Hash

const MemBlockHeader Hash::kAbsentMark{};

Hash::Hash(int32_t buckets) : mask_(std::clamp(buckets, 1, CDS_HashMap::kMaxBuckets) - 1) {
  std::fill(std::begin(seenNodes_), std::end(seenNodes_), -1);
}

Hash::~Hash() {
  Drain([](HashPair& p) {
    ScriptValue_Free(&p.key);
    ScriptValue_Free(&p.value);
  });
}

// Blocks are freed without running destructors.
static_assert(std::is_trivially_destructible_v<HashPair>);
static_assert(sizeof(HashPair) + 8 == 40, "a node is its pair and two links");

namespace {

uint64_t Mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

// Two texts of one probe: nearly always the same text, so the bytes are
// compared at once. Keys are short: a byte loop here beats the library call.
[[gnu::noinline]] bool SameBytes(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (*x != *y) return false;
    if (*x == 0) return true;
  }
}

// The first and the last W-sized words of the n bytes at a and b agree
// (sizeof(W) <= n <= 2 * sizeof(W): the two overlap when n is less).
template <class W>
inline bool SameEnds(const char* a, const char* b, size_t n) {
  W x0, y0, x1, y1;
  std::memcpy(&x0, a, sizeof(W));
  std::memcpy(&y0, b, sizeof(W));
  std::memcpy(&x1, a + n - sizeof(W), sizeof(W));
  std::memcpy(&y1, b + n - sizeof(W), sizeof(W));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// The `n` bytes at a and b (n > 0, neither read past), a word at a time.
inline bool SameRun(const char* a, const char* b, size_t n) {
  for (; n > 8; n -= 8, a += 8, b += 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  if (n >= 4) return SameEnds<uint32_t>(a, b, n);
  if (n >= 2) return SameEnds<uint16_t>(a, b, n);
  return *a == *b;
}

// A stored text and one of `bytes` known bytes whose probes agree: a stored
// block that knows another length differs unread; one of that length is
// compared by words.
inline bool SameText(const char* stored, const char* text, size_t bytes) {
  if (stored == text) return true;
  const MemBlockHeader* s = Text_KnownHeader(stored);
  if (!s) return SameBytes(stored ? stored : "", text);
  return Text_KnownLength(s) == bytes && SameRun(stored, text, bytes);
}

// DS_KeysEqual for two keys whose probes agree.
inline bool SameKey(const ScriptValue* a, const ScriptValue* b) {
  if (a->kind != b->kind) return false;
  if (a->kind == kKindString) return a->text == b->text || SameBytes(a->Text(), b->Text());
  return std::memcmp(&a->real, &b->real, sizeof a->real) == 0;
}

}  // namespace

namespace {

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
uint32_t Load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

[[gnu::always_inline]] inline uint32_t TextProbeOf(const char* text, size_t bytes) {
  // Overlapping loads cover short texts without a byte loop; one wide
  // multiply mixes them. A text built afresh for each look-up is hashed
  // each time, so this costs a fraction of the CRC its bucket needs.
  uint64_t a = 0, b = bytes;
  if (bytes >= 8) {
    a = Load8(text);
    for (size_t i = 8; i + 8 < bytes; i += 8) a = (a ^ Load8(text + i)) * 0x9E3779B97F4A7C15ull;
    b ^= Load8(text + bytes - 8);
  } else if (bytes >= 4) {
    a = Load4(text);
    b ^= uint64_t(Load4(text + bytes - 4)) << 32;
  } else if (bytes > 0) {
    a = uint64_t(uint8_t(text[0])) | uint64_t(uint8_t(text[bytes / 2])) << 8 | uint64_t(uint8_t(text[bytes - 1])) << 16;
  }
  const unsigned __int128 m = (unsigned __int128)(a ^ 0xA0761D6478BD642Full) * (b ^ 0xE7037ED1A0B428DBull);
  const uint64_t x = uint64_t(m) ^ uint64_t(m >> 64);
  return uint32_t(x ^ (x >> 32));
}

constexpr uint64_t kLongText = 1;

// The head of a text of `bytes` bytes in its index slot (Hash::Slot), from
// overlapping loads as its probe reads them.
[[gnu::always_inline]] inline uint64_t ShortHead(const char* text, size_t bytes) {
  if (bytes >= 8) return kLongText;
  uint64_t w = 0;
  if (bytes >= 4) {
    w = Load4(text) | uint64_t(Load4(text + bytes - 4)) << (8 * (bytes - 4));
  } else if (bytes > 0) {
    w = uint64_t(uint8_t(text[0])) | uint64_t(uint8_t(text[bytes / 2])) << (8 * (bytes / 2)) |
        uint64_t(uint8_t(text[bytes - 1])) << (8 * (bytes - 1));
  }
  return w | uint64_t(1) << 63;
}

// The head of any key.
uint64_t KeyHead(const ScriptValue* key) {
  if (key->kind != kKindString) return 0;
  const MemBlockHeader* h = Text_KnownHeader(key->text);
  const char* text = key->Text();
  return ShortHead(text, h ? Text_KnownLength(h) : std::strlen(text));
}

}  // namespace

uint32_t Hash::TextProbe(const char* text, size_t bytes) { return TextProbeOf(text, bytes); }

uint32_t Hash::Probe(const ScriptValue* key) {
  if (key->kind == kKindString) {
    const MemBlockHeader* h = Text_KnownHeader(key->text);
    const char* text = key->Text();
    return TextProbeOf(text, h ? Text_KnownLength(h) : std::strlen(text));
  }
  if (key->IsReal()) {
    const double r = key->real;
    if (r >= -2147483648.0 && r < 2147483648.0) {
      const auto i = int32_t(r);
      if (double(i) == r) return uint32_t(i);
    }
  }
  uint64_t bits;
  std::memcpy(&bits, &key->real, sizeof bits);
  return uint32_t(Mix64(bits));
}

namespace {

// A plain non-negative whole real below 2^31 (not -0, whose bytes make it
// another key): the number that names its place in the direct table.
bool WholeKey(const ScriptValue* key, uint32_t* at) {
  int64_t k;
  if (key->kind != kKindReal || !WholeInt64(key->real, &k) || uint64_t(k) >= 0x80000000u) return false;
  if (k == 0 && std::signbit(key->real)) return false;
  *at = uint32_t(k);
  return true;
}

constexpr size_t kDirectFirst = 64;
constexpr size_t kDirectMost = size_t(1) << 30;

}  // namespace

[[gnu::always_inline]] inline int32_t Hash::FindKnownText(const char* text, uint32_t probe, uint64_t head,
                                                          size_t bytes, const HashPair** pair) const {
  const size_t m = index_.size() - 1;
  for (size_t i = TextHome(probe);; i = (i + 1) & m) {
    const Slot& s = index_[i];
    if (s.node < 0) return -1;
    if (s.probe != probe || s.head != head) continue;
    const HashPair& p = At(s.node).pair;
    if (head != kLongText || SameText(p.key.text, text, bytes)) return *pair = &p, s.node;
  }
}

[[gnu::always_inline]] inline const HashPair* Hash::FindText(const ScriptValue* key, int32_t* node) const {
  const char* text = key->text;
  const MemBlockHeader* h = Text_KnownHeader(text);
  if (!h || h->textId == 0) return FindTextAnew(key, h, node);
  const Recent& r = recent_[h->textId % kRecent];
  if (r.id != h->textId || (r.node < 0 && r.inserts != inserts_)) return FindTextAnew(key, h, node);
  *node = r.node;
  // Known absent: an add that follows works the probe out itself.
  if (!r.pair) missText_ = kNoText;
  else if (r.pair->key.text == text || Text_Pinned(h)) NoteText(r.node, text);
  return r.pair;
}

[[gnu::noinline]] const HashPair* Hash::FindTextAnew(const ScriptValue* key, const MemBlockHeader* h,
                                                     int32_t* node) const {
  *node = -1;
  if (indexCount_ == 0) return missText_ = kNoText, nullptr;
  if (!h) return FindTextMeasured(key, node);
  // A known header is a block's, so the text is there.
  const char* text = key->text;
  const size_t bytes = Text_KnownLength(h);
  const uint32_t probe = TextProbeOf(text, bytes);
  const uint64_t head = ShortHead(text, bytes);
  const HashPair* pair = nullptr;
  const int32_t n = FindKnownText(text, probe, head, bytes, &pair);
  if (h->textId != 0) recent_[h->textId % kRecent] = Recent{h->textId, pair, n, inserts_};
  if (n < 0) return missText_ = text, missProbe_ = probe, missHead_ = head, nullptr;
  // A text found by its head is not read for its block (mostly another
  // one's): its own block is noted at its next look-up.
  if (Text_Pinned(h) || (head == kLongText && pair->key.text == text)) NoteText(n, text);
  *node = n;
  return pair;
}

[[gnu::noinline]] const HashPair* Hash::FindTextMeasured(const ScriptValue* key, int32_t* node) const {
  const char* text = key->text;
  // A text measured just now has its length and number from here on.
  const size_t bytes = Text_Bytes(text);
  if (const MemBlockHeader* h = Text_KnownHeader(text)) return FindTextAnew(key, h, node);
  const uint32_t probe = TextProbeOf(key->Text(), bytes);
  const int32_t n = FindIndexed(key, probe);
  if (n < 0) return missText_ = text, missProbe_ = probe, missHead_ = ShortHead(key->Text(), bytes), nullptr;
  const HashPair* pair = &At(n).pair;
  if (pair->key.text == text) NoteText(n, text);
  *node = n;
  return pair;
}

[[gnu::noinline]] const HashPair* Hash::FindNumber(const ScriptValue* key, int32_t* node) const {
  int32_t n = -1;
  if (indexCount_ != 0) {
    n = lastNode_ >= 0 && SameKey(&At(lastNode_).pair.key, key) ? lastNode_ : FindIndexed(key, Probe(key));
    if (n >= 0) lastNode_ = n;
  }
  *node = n;
  return n < 0 ? nullptr : &At(n).pair;
}

const HashPair* Hash::LookupSlow(const ScriptValue* key, int32_t* node) const {
  if (key->kind == kKindString) return FindText(key, node);
  // A key counted up from 0 where an array would hold it.
  if (uint32_t at; WholeKey(key, &at) && at < direct_.size())
    if (const int32_t n = direct_[at]; n >= 0) {
      *node = n;
      return &At(n).pair;
    }
  return FindNumber(key, node);  // past the direct table
}

void Hash::NoteText(int32_t node, const char* text) const {
  const size_t a = size_t(SeenAt(text) - seen_), b = a + kSeenSets;
  size_t to = b;
  if (seen_[a].text == text || seen_[a].text == kNoText) to = a;
  else if (seen_[b].text != text && seen_[b].text != kNoText && seenStamps_[a] < seenStamps_[b]) to = a;
  seen_[to] = Seen{text, &At(node).pair};
  seenNodes_[to] = node;
  seenStamps_[to] = ++stamp_;
}

void Hash::Forget(int32_t node) {
  if (node == lastNode_) lastNode_ = -1;
  if (node == walkNode_) walkNode_ = -1;
  static_assert(2 * kSeenSets <= 64 && kSeenSets % 8 == 0, "a bit an entry, sixteen entries a mask");
  uint64_t named = 0;  // bit i: entry i names the node
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(node);
  auto same = [&](size_t i) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&seenNodes_[i])), want);
  };
  // Four compares narrowed to one byte an entry, in entry order.
  for (size_t i = 0; i < std::size(seenNodes_); i += 16) {
    const __m128i bytes =
        _mm_packs_epi16(_mm_packs_epi32(same(i), same(i + 4)), _mm_packs_epi32(same(i + 8), same(i + 12)));
    named |= uint64_t(unsigned(_mm_movemask_epi8(bytes))) << i;
  }
#else
  for (size_t i = 0; i < std::size(seenNodes_); ++i) named |= uint64_t(seenNodes_[i] == node) << i;
#endif
  for (; named; named &= named - 1) {
    const auto i = size_t(std::countr_zero(named));
    seen_[i] = Seen{};
    seenNodes_[i] = -1;
    seenStamps_[i] = 0;
  }
  for (Recent& r : recent_)
    if (r.node == node) r = Recent{};
}

void Hash::ForgetAll() const {
  lastNode_ = -1;
  walkNode_ = -1;
  for (Seen& s : seen_) s = Seen{};
  std::fill(std::begin(seenNodes_), std::end(seenNodes_), -1);
  std::fill(std::begin(seenStamps_), std::end(seenStamps_), 0);
  for (Recent& r : recent_) r = Recent{};
}

int32_t Hash::FindIndexed(const ScriptValue* key, uint32_t probe) const {
  const size_t m = index_.size() - 1;
  for (size_t i = key->kind == kKindString ? TextHome(probe) : Home(probe);; i = (i + 1) & m) {
    const Slot& s = index_[i];
    if (s.node < 0) return -1;
    if (s.probe == probe && SameKey(&At(s.node).pair.key, key)) return s.node;
  }
}

int32_t Hash::Insert(uint32_t hash, const ScriptValue* key, bool looked) {
  // Texts known absent may be present now. (After 2^32 pairs the count comes
  // round again: what was known is forgotten then.)
  if (++inserts_ == 0) ForgetAll();
  if (buckets_.empty()) {
    buckets_.assign(size_t(mask_) + 1, Bucket{});
    used_.assign((size_t(mask_) >> 6) + 1, 0);
  }
  uint32_t at;
  bool direct = WholeKey(key, &at);
  uint32_t probe = 0;
  uint64_t head = 0;
  if (direct) {
    const size_t size = direct_.size();
    if (size == 0 && at < kDirectFirst) direct_.assign(kDirectFirst, -1);
    else if (size != 0 && at == size && size < kDirectMost && size_t(directCount_) * 2 >= size)
      direct_.resize(size * 2, -1);
    direct = at < direct_.size() && direct_[at] < 0 && (indexCount_ == 0 || FindIndexed(key, Probe(key)) < 0);
  }
  if (!direct) {
    if (looked && key->kind == kKindString && key->text == missText_) probe = missProbe_, head = missHead_;
    else probe = Probe(key), head = KeyHead(key);
    if ((int64_t(indexCount_) + 1) * 2 > int64_t(index_.size())) IndexReserve(int64_t(indexCount_) + 1);
  }
  int32_t n;
  if (freeNodes_ >= 0) {
    n = freeNodes_;
    freeNodes_ = At(n).next;
  } else {
    n = nodeCount_++;
    if (uint32_t(n) == BlockStart(blocks_)) {  // the blocks made so far are full
      const auto at = reinterpret_cast<uintptr_t>(DS_SpareTake(BlockNodes(blocks_) * sizeof(Node)));
      const uintptr_t zero = at - BlockStart(blocks_) * sizeof(Node);
      if (blocks_ == 0) std::fill(nodeZero_, nodeZero_ + 6, zero);
      else nodeZero_[blocks_ + 5] = zero;
      ++blocks_;
    }
  }
  const uint32_t b = hash & uint32_t(mask_);
  Bucket& bucket = buckets_[b];
  Node& node = *new (&At(n)) Node{};
  node.prev = bucket.last;
  node.next = -1;
  if (bucket.last >= 0) {
    At(bucket.last).next = n;
  } else {
    bucket.first = n;
    used_[b >> 6] |= uint64_t(1) << (b & 63);
  }
  bucket.last = n;
  if (direct) {
    direct_[at] = n;
    ++directCount_;
  } else {
    IndexAdd(Slot{probe, n, head});
    ++indexCount_;
  }
  ++count_;
  return n;
}

HashPair Hash::Remove(int32_t n) {
  Node& node = At(n);
  Forget(n);
  const uint32_t hash = HashOf(n), b = hash & uint32_t(mask_);
  uint32_t at;
  if (WholeKey(&node.pair.key, &at) && at < direct_.size() && direct_[at] == n) {
    direct_[at] = -1;
    --directCount_;
  } else {
    IndexRemove(Slot{Probe(&node.pair.key), n, KeyHead(&node.pair.key)});
    --indexCount_;
  }
  Bucket& bucket = buckets_[b];
  if (node.prev >= 0) At(node.prev).next = node.next;
  else bucket.first = node.next;
  if (node.next >= 0) At(node.next).prev = node.prev;
  else bucket.last = node.prev;
  if (bucket.first < 0) used_[b >> 6] &= ~(uint64_t(1) << (b & 63));
  HashPair pair = node.pair;
  node.pair = HashPair{};
  node.prev = kFree;
  node.next = freeNodes_;
  freeNodes_ = n;
  --count_;
  return pair;
}

void Hash::Reset() {
  // The storage goes with the pairs; the buckets stay for the next ones.
  for (size_t b = 0; b < blocks_; ++b) DS_SpareGive(Block(b), BlockNodes(b) * sizeof(Node));
  blocks_ = 0;
  nodeCount_ = 0;
  decltype(index_)().swap(index_);
  decltype(direct_)().swap(direct_);
  directCount_ = 0;
  indexCount_ = 0;
  freeNodes_ = -1;
  count_ = 0;
  repeats_ = false;
  ForgetAll();
  std::fill(buckets_.begin(), buckets_.end(), Bucket{});
  std::fill(used_.begin(), used_.end(), 0);
}

int32_t Hash::FirstFrom(int64_t b) const {
  if (count_ == 0 || b > mask_) return -1;
  size_t word = size_t(b) >> 6;
  uint64_t bits = used_[word] & (~uint64_t(0) << (b & 63));
  while (bits == 0) {
    if (++word >= used_.size()) return -1;
    bits = used_[word];
  }
  walkBucket_ = uint32_t(word * 64 + size_t(std::countr_zero(bits)));
  return walkNode_ = buckets_[walkBucket_].first;
}

int32_t Hash::LastFrom(int64_t b) const {
  if (count_ == 0 || b < 0) return -1;
  size_t word = size_t(b) >> 6;
  const int bit = int(b & 63);
  uint64_t bits = used_[word] & (bit == 63 ? ~uint64_t(0) : (uint64_t(1) << (bit + 1)) - 1);
  while (bits == 0) {
    if (word == 0) return -1;
    bits = used_[--word];
  }
  walkBucket_ = uint32_t(word * 64 + 63 - size_t(std::countl_zero(bits)));
  return walkNode_ = buckets_[walkBucket_].last;
}

int32_t Hash::First() const { return FirstFrom(0); }
int32_t Hash::Last() const { return LastFrom(mask_); }

int32_t Hash::Next(int32_t n) const {
  const int32_t next = At(n).next;
  const bool known = n == walkNode_;
  if (next >= 0) return known ? walkNode_ = next : next;
  return FirstFrom((known ? int64_t(walkBucket_) : BucketOf(n)) + 1);
}

int32_t Hash::Previous(int32_t n) const {
  const int32_t prev = At(n).prev;
  const bool known = n == walkNode_;
  if (prev >= 0) return known ? walkNode_ = prev : prev;
  return LastFrom((known ? int64_t(walkBucket_) : BucketOf(n)) - 1);
}

void Hash::IndexAdd(const Slot& slot) {
  const size_t m = index_.size() - 1;
  size_t i = HomeOf(slot);
  while (index_[i].node >= 0) i = (i + 1) & m;
  index_[i] = slot;
}

void Hash::IndexRemove(const Slot& slot) {
  const size_t m = index_.size() - 1;
  size_t hole = HomeOf(slot);
  while (index_[hole].node != slot.node) hole = (hole + 1) & m;
  // Shift the rest of the run back over the hole, so no probe stops short
  // and entries of one hash keep their order (the earliest pair wins).
  for (size_t j = (hole + 1) & m; index_[j].node >= 0; j = (j + 1) & m) {
    const size_t home = HomeOf(index_[j]);
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      index_[hole] = index_[j];
      hole = j;
    }
  }
  index_[hole] = Slot{};
}

void Hash::IndexReserve(int64_t count) {
  if (count * 2 <= int64_t(index_.size())) return;
  size_t size = std::max<size_t>(16, index_.size());
  while (int64_t(size) < count * 2) size *= 2;
  decltype(index_) old(size, Slot{});
  old.swap(index_);
  if (old.empty()) return;
  // Entered again run by run, each from its start (an empty slot comes
  // before it), so entries of one hash keep their order.
  const size_t m = old.size() - 1;
  size_t start = 0;
  while (old[start].node >= 0) ++start;
  for (size_t k = 1; k <= old.size(); ++k) {
    const Slot& s = old[(start + k) & m];
    if (s.node >= 0) IndexAdd(s);
  }
}

// ---------------------------------------------------------------------------
// CDS_HashMap

CDS_HashMap::CDS_HashMap(int32_t buckets) : hash_(buckets) {}

CDS_HashMap::~CDS_HashMap() { Clear(); }

void CDS_HashMap::Append(uint32_t hash, const ScriptValue* key, const ScriptValue* value, bool fresh) {
  const int32_t n = hash_.Insert(hash, key, fresh);
  HashPair& pair = hash_.Pair(n);
  ScriptValue_Copy(&pair.key, key);
  ScriptValue_Copy(&pair.value, value);
  if (DS_MarkCounts(pair.value.kind)) DS_AdoptNested(this, &pair.value);
  if (fresh) hash_.Note(n, pair);
}

bool CDS_HashMap::AddTaking(const ScriptValue* key, ScriptValue* value) {
  if (hash_.Find(key) >= 0) return false;
  const int32_t n = hash_.Insert(DS_KeyHash(key), key, true);
  HashPair& pair = hash_.Pair(n);
  ScriptValue_Copy(&pair.key, key);
  pair.value = *value;
  *value = ScriptValue{};
  DS_AdoptNested(this, &pair.value);
  hash_.Note(n, pair);
  return true;
}

void CDS_HashMap::Overwrite(HashPair& pair, const ScriptValue* value) {
  if (value->kind == kKindReal && pair.value.kind == kKindReal) {
    // A count over a count: nothing to free, copy or adopt.
    pair.value.real = value->real;
    return;
  }
  ScriptValue fresh;
  ScriptValue_Copy(&fresh, value);
  DS_DropValue(&pair.value);
  pair.value = fresh;
  DS_AdoptNested(this, &pair.value);
}

bool CDS_HashMap::Add(const ScriptValue* key, const ScriptValue* value) {
  if (hash_.Find(key) >= 0) return false;
  Append(DS_KeyHash(key), key, value, true);
  return true;
}

void CDS_HashMap::Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* old) {
  int32_t n;
  HashPair* pair = hash_.Lookup(key, &n);
  if (old) ScriptValue_Copy(old, pair ? &pair->value : value);
  ReplaceAt(pair, key, value);
}

bool CDS_HashMap::ReplaceAt(HashPair* pair, const ScriptValue* key, const ScriptValue* value) {
  if (!pair) {
    Append(DS_KeyHash(key), key, value, true);
    return false;
  }
  Overwrite(*pair, value);
  return true;
}

bool CDS_HashMap::Delete(const ScriptValue* key) {
  const int32_t n = hash_.Find(key);
  if (n < 0) return false;
  HashPair pair = hash_.Remove(n);
  DS_DropValue(&pair.value);
  ScriptValue_Free(&pair.key);
  return true;
}

const HashPair* CDS_HashMap::Walked(int32_t n) const {
  if (n < 0) return nullptr;
  hash_.NoteWalk(n);
  return &hash_.Pair(n);
}

const HashPair* CDS_HashMap::FindFirst() const { return Walked(hash_.First()); }
const HashPair* CDS_HashMap::FindLast() const { return Walked(hash_.Last()); }

const HashPair* CDS_HashMap::FindNext(const ScriptValue* key) const {
  const int32_t n = hash_.Find(key);
  return Walked(n >= 0 ? hash_.Next(n) : -1);
}

const HashPair* CDS_HashMap::FindPrevious(const ScriptValue* key) const {
  const int32_t n = hash_.Find(key);
  return Walked(n >= 0 ? hash_.Previous(n) : -1);
}

void CDS_HashMap::Clear() {
  DSDeferDeletes guard;
  hash_.Drain([this](HashPair& p) {
    DS_ReleaseNested(this, &p.value);
    ScriptValue_Free(&p.key);
  });
}

void CDS_HashMap::Drop() {
  hash_.Drain([](HashPair& p) {
    DS_DropValue(&p.value);
    ScriptValue_Free(&p.key);
  });
}

void CDS_HashMap::CopyFrom(const CDS_HashMap& source) {
  if (&source == this) return;  // emptying first would lose every pair
  Drop();
  hash_.MayRepeat(source.hash_.Repeats());
  for (int32_t n = source.hash_.First(); n >= 0; n = source.hash_.Next(n)) {
    const HashPair& p = source.hash_.Pair(n);
    Append(source.hash_.HashOf(n), &p.key, &p.value, false);
  }
}

// ---------------------------------------------------------------------------
// Text form: "F:K:V" entries joined by ","; F says which of K and V are
// strings (1 and 2); a string is its bytes in hex, anything else the bytes
// of its real from the most significant down, trailing zero bytes left out.

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void WriteHexByte(std::string& out, uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
}

void WriteField(std::string& out, const ScriptValue& v) {
  if (v.kind == kKindString) {
    for (const char* c = v.Text(); *c; ++c) WriteHexByte(out, uint8_t(*c));
    return;
  }
  // A marked value is written as the id it holds; an array has no number.
  const double real = v.Real();
  uint64_t bits;
  std::memcpy(&bits, &real, sizeof bits);
  for (int shift = 56; shift >= 0 && bits << (56 - shift) != 0; shift -= 8)
    WriteHexByte(out, uint8_t(bits >> shift));
}

uint64_t FieldLength(const ScriptValue& v) { return v.kind == kKindString ? 2 * std::strlen(v.Text()) : 16; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads hex pairs up to one of the `ends` (or the terminator) into the
// value; false on anything else, an odd digit or a real of more than 8 bytes.
bool ReadField(const char** cursor, bool isString, const char* ends, ScriptValue* out) {
  const char* c = *cursor;
  std::string bytes;
  while (*c && !std::strchr(ends, *c)) {
    int hi = HexValue(c[0]);
    int lo = hi >= 0 ? HexValue(c[1]) : -1;
    if (lo < 0) return false;
    bytes += char(hi << 4 | lo);
    c += 2;
  }
  *cursor = c;
  if (isString) {
    ScriptValue_SetText(out, bytes.c_str());
    return true;
  }
  if (bytes.size() > 8) return false;
  uint64_t bits = 0;
  for (size_t i = 0; i < bytes.size(); ++i) bits |= uint64_t(uint8_t(bytes[i])) << (56 - 8 * i);
  double real;
  std::memcpy(&real, &bits, sizeof real);
  *out = ScriptValue::FromReal(real);
  return true;
}

void FreePairs(std::vector<HashPair>& pairs) {
  for (HashPair& p : pairs) {
    ScriptValue_Free(&p.key);
    ScriptValue_Free(&p.value);
  }
  pairs.clear();
}

}  // namespace

std::optional<std::string> CDS_HashMap::Write() const {
  std::string out;
  for (int32_t n = hash_.First(); n >= 0; n = hash_.Next(n)) {
    const HashPair& p = hash_.Pair(n);
    // Flags, two colons and a comma, and each field at most twice its bytes.
    if (out.size() + 4 + FieldLength(p.key) + FieldLength(p.value) > kMaxTextLength) return std::nullopt;
    if (!out.empty()) out += ',';
    out += char('0' + (p.key.kind == kKindString ? 1 : 0) + (p.value.kind == kKindString ? 2 : 0));
    out += ':';
    WriteField(out, p.key);
    out += ':';
    WriteField(out, p.value);
  }
  return out;
}

bool CDS_HashMap::Read(const char* text) {
  if (!text) return false;
  std::vector<HashPair> pairs;
  const char* c = text;
  while (*c) {
    const char flags = c[0];
    if (flags < '0' || flags > '3' || c[1] != ':') {
      FreePairs(pairs);
      return false;
    }
    c += 2;
    HashPair& p = pairs.emplace_back();
    bool ok = ReadField(&c, (flags - '0') & 1, ":,", &p.key) && *c == ':';
    if (ok) {
      ++c;
      ok = ReadField(&c, (flags - '0') & 2, ":,", &p.value) && *c != ':';
    }
    if (!ok) {
      FreePairs(pairs);
      return false;
    }
    if (*c == ',') ++c;
  }
  Drop();
  for (HashPair& p : pairs) {
    if (hash_.Find(&p.key) >= 0) hash_.MayRepeat(true);
    HashPair& stored = hash_.Pair(hash_.Insert(DS_KeyHash(&p.key), &p.key));
    stored = p;  // the pair's values move in
  }
  return true;
}

// ---------------------------------------------------------------------------
// Entry points of the engine

namespace {

// The value moves in.
int AddText(CDS_HashMap* map, const char* key, ScriptValue* value) {
  ScriptValue k;
  ScriptValue_SetText(&k, key ? key : "");
  bool added = map->AddTaking(&k, value);
  ScriptValue_Free(&k);
  return added ? 1 : 0;
}

int AddPair(CDS_HashMap* map, const char* key, double real, const char* text) {
  ScriptValue v = ScriptValue::FromReal(real);
  if (text) ScriptValue_SetText(&v, text);
  // The text was copied once, into v; it moves into the map from there.
  int added = AddText(map, key, &v);
  ScriptValue_Free(&v);
  return added;
}

}  // namespace

int DS_MapCreateFromPairs(std::span<const DSMapPair> pairs) {
  auto* map = new CDS_HashMap();
  for (const DSMapPair& p : pairs) AddPair(map, p.key, p.real, p.text);
  return DS_Add(eDS_Map, map);
}

int DS_MapAddReal(int id, const char* key, double value) {
  auto* map = DS_GetAs<CDS_HashMap>(eDS_Map, id);
  return map ? AddPair(map, key, value, nullptr) : 0;
}

int DS_MapAddString(int id, const char* key, const char* text) {
  auto* map = DS_GetAs<CDS_HashMap>(eDS_Map, id);
  return map ? AddPair(map, key, 0.0, text ? text : "") : 0;
}
