/*
 * Checks script values (reals, texts and arrays) through the ScriptValue functions, by building
 * small values, writing or copying them and comparing their text form, their saved bytes and the
 * number of live memory blocks. Short helpers build the values, and tables of cases feed one loop
 * per test. Texts and arrays are counted blocks that several values may hold, so tests free values
 * by hand and then compare the block totals with a baseline taken earlier. Where the baseline is
 * taken decides which blocks it covers. The last tests cover the UTF-8 helpers and the string
 * builder, which work on plain bytes.
 */
#include "script/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ds/buffer.h"
#include "ds/grid.h"
#include "script/errors.h"
#include "script/common_strings.h"
#include "script/memory_manager.h"
#include "script/text_index.h"
#include "script/vm.h"

namespace {

// Text form of a value, as the string built-in shows it.
std::string TextOf(const ScriptValue& v) {
  // The append allocates and grows the buffer itself, starting from null and capacity 0, and
  // leaves ownership with the caller. A buffer that is still null afterwards is read as the empty
  // string.
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  ScriptValue_AppendText(&cursor, &buffer, &capacity, &v);
  std::string s = buffer ? buffer : "";
  MemoryManager::Release(buffer);
  return s;
}

// The returned value has a holding on its text, so the caller must let it go with ScriptValue_Free
// or the block totals will not match.
ScriptValue Str(const char* text) {
  ScriptValue v;
  ScriptValue_SetText(&v, text);
  return v;
}

// The index is flat: row times kArrayRowStride plus column, so 2 * kArrayRowStride + 5 is row 2,
// column 5. The temporary is a real and holds no block, so it needs no free.
void Put(ScriptValue& array, int32_t index, double r) {
  ScriptValue v = ScriptValue::FromReal(r);
  EXPECT_TRUE(ScriptValue_SetElement(&array, &v, index));
}

// The element takes a holding of its own on the text, so the temporary has to be freed here;
// otherwise one holding would outlive the array.
void PutText(ScriptValue& array, int32_t index, const char* text) {
  ScriptValue v = Str(text);
  EXPECT_TRUE(ScriptValue_SetElement(&array, &v, index));
  ScriptValue_Free(&v);
}

// Index -1 stands for the whole value rather than an element, so this is plain assignment: an
// array in the source becomes shared with the destination.
void Assign(ScriptValue& destination, ScriptValue& source) {
  EXPECT_TRUE(ScriptValue_SetElement(&destination, &source, -1));
}

// Counts engine blocks across a test body, so every case also proves that
// freeing releases texts and references.
struct BlockCount {
  // Both totals are sampled when the struct is constructed, so the place of its declaration in a
  // test sets the baseline. Blocks made earlier count as already there.
  uint32_t blocks = MemoryManager::LiveBlocks();
  uint32_t bytes = MemoryManager::LiveBytes();
  void ExpectUnchanged() const {
    EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
    EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  }
};

// Only the bytes up to the write position are returned, not the whole buffer. They are returned
// even when the save reports failure, which lets a test load what a failed save wrote; pass ok to
// learn the result.
std::vector<uint8_t> Saved(const ScriptValue& v, bool* ok = nullptr) {
  IBuffer buffer(16, eBuffer_Grow, 1);
  bool done = ScriptValue_Save(&v, &buffer);
  if (ok) *ok = done;
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

bool LoadFrom(const std::vector<uint8_t>& bytes, ScriptValue* v) {
  // The buffer is fixed and exactly as long as the record, so a record that was cut short runs out
  // of bytes instead of growing. The copy is skipped for an empty vector, whose data() may be
  // null.
  IBuffer buffer(int(bytes.size()), eBuffer_Fixed, 1);
  if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
  return ScriptValue_Load(v, &buffer);
}

// Wraps the real 1 in depth one-element arrays: Nested(2) reads "{ { 1 } }". In each round v is
// freed once outer shares its array, and outer is freed once v shares the new one, so a single
// holder is left at the end.
ScriptValue Nested(int depth) {
  ScriptValue v = ScriptValue::FromReal(1);
  for (int i = 0; i < depth; ++i) {
    ScriptValue outer;
    ScriptValue_SetElement(&outer, &v, 0);
    ScriptValue_Free(&v);
    ScriptValue_SetElement(&v, &outer, -1);
    ScriptValue_Free(&outer);
  }
  return v;
}

TEST(ScriptValue, IsSixteenBytesAndReadsStringsAsRealZero) {
  EXPECT_EQ(sizeof(ScriptValue), 16u);
  ScriptValue s = Str("abc");
  EXPECT_EQ(s.Real(), 0.0);
  EXPECT_STREQ(s.Text(), "abc");
  ScriptValue_Free(&s);
  EXPECT_EQ(s.kind, kKindString);  // freed text is the empty string
  EXPECT_EQ(s.text, nullptr);
  EXPECT_STREQ(s.Text(), "");
}

// Both values start as real 0, which is why a case that leaves b alone expects the text "0" for
// it.
struct Vars {
  ScriptValue a, b;
};

// The rule behind the table: an array has one owner, which writes in place even while others hold
// the array, and a holder that is not the owner gets its own copy before its first write.
struct OwnershipCase {
  const char* name;
  void (*run)(Vars&);
  const char* a;  // text forms afterwards
  const char* b;
  bool shared;  // a and b hold one array
};

void OneTwo(Vars& v) {
  Put(v.a, 0, 1);
  Put(v.a, 1, 2);
}

// Traced for the third case: a owns { 1,2 } and b shares it; writing 7 at index 0 through b clones
// the array first, so b reads "{ 7,2 }", a stays "{ 1,2 }" and the pointers differ. Several cases
// pass a source that lives inside the destination, where the source must be taken before the old
// contents are moved or released: writing element 0 to index 3 grows the very row the source
// pointer points into.
const OwnershipCase kOwnershipCases[] = {
    {"assignment shares", [](Vars& v) { OneTwo(v); Assign(v.b, v.a); }, "{ 1,2 }", "{ 1,2 }", true},
    {"owner writes in place while shared",
     [](Vars& v) { OneTwo(v); Assign(v.b, v.a); Put(v.a, 0, 9); }, "{ 9,2 }", "{ 9,2 }", true},
    {"other holder copies before writing",
     [](Vars& v) { OneTwo(v); Assign(v.b, v.a); Put(v.b, 0, 7); }, "{ 1,2 }", "{ 7,2 }", false},
    {"the copy belongs to its writer",
     [](Vars& v) { OneTwo(v); Assign(v.b, v.a); Put(v.b, 0, 7); Put(v.b, 1, 8); Put(v.a, 1, 5); },
     "{ 1,5 }", "{ 7,8 }", false},
    {"string elements are duplicated",
     [](Vars& v) { PutText(v.a, 0, "hi"); Assign(v.b, v.a); PutText(v.b, 0, "yo"); }, "{ hi }", "{ yo }", false},
    {"a real written by index becomes an array",
     [](Vars& v) { v.a = ScriptValue::FromReal(5); Put(v.a, 3, 1); }, "{ 0,0,0,1 }", "0", false},
    {"a string written by index becomes an array",
     [](Vars& v) { v.a = Str("abc"); Put(v.a, 1, 2); }, "{ 0,2 }", "0", false},
    {"assigning over the owner leaves the other holder",
     [](Vars& v) { OneTwo(v); Assign(v.b, v.a); ScriptValue four = ScriptValue::FromReal(4); Assign(v.a, four); },
     "4", "{ 1,2 }", false},
    {"freeing the owner leaves the array to the sharer",
     [](Vars& v) { OneTwo(v); Assign(v.b, v.a); ScriptValue_Free(&v.a); Put(v.b, 0, 3); }, "0", "{ 3,2 }", false},
    {"deep copy clones",
     [](Vars& v) { OneTwo(v); ScriptValue_DeepCopy(&v.b, &v.a); Put(v.a, 0, 9); }, "{ 9,2 }", "{ 1,2 }", false},
    {"nested arrays are shared",
     [](Vars& v) { Put(v.a, 0, 1); ScriptValue_SetElement(&v.b, &v.a, 0); Put(v.a, 0, 2); }, "{ 2 }", "{ { 2 } }",
     false},
    {"a value written into its own element",
     [](Vars& v) { v.a = Str("s"); ScriptValue_SetElement(&v.a, &v.a, 1); }, "{ 0,s }", "0", false},
    {"a source inside the row that moves",
     [](Vars& v) { PutText(v.a, 0, "keep"); ScriptValue_SetElement(&v.a, &v.a.array->rows[0].elements[0], 3); },
     "{ keep,0,0,keep }", "0", false},
    {"self assignment keeps the array",
     [](Vars& v) { OneTwo(v); Assign(v.a, v.a); }, "{ 1,2 }", "0", false},
    {"an element read into the array's own value",
     [](Vars& v) { Put(v.a, 0, 1); PutText(v.a, 1, "x"); EXPECT_TRUE(ScriptValue_GetElement(&v.a, &v.a, 1)); },
     "x", "0", false},
};

TEST(ScriptValue, OwnershipAndCopyOnWrite) {
  for (const auto& c : kOwnershipCases) {
    SCOPED_TRACE(c.name);
    // Taken before the pair exists, so everything a case allocates must be gone again after the
    // two frees below.
    BlockCount before;
    {
      Vars v;
      c.run(v);
      EXPECT_EQ(TextOf(v.a), c.a);
      EXPECT_EQ(TextOf(v.b), c.b);
      // Both kinds are tested before the pointers, because the array pointer shares its storage
      // with the number and the text pointer and means something only in an array.
      EXPECT_EQ(v.a.IsArray() && v.b.IsArray() && v.a.array == v.b.array, c.shared);
      ScriptValue_Free(&v.a);
      ScriptValue_Free(&v.b);
    }
    before.ExpectUnchanged();
  }
}

TEST(ScriptValue, CopySharesTheSourceBlock) {
  ScriptValue big = Str("a text of twenty b.");
  ScriptValue five = Str("hello");
  // The baseline includes both texts. The copy drops the only holding on the longer one and adds a
  // holding to "hello" without a new block, so the total falls by one.
  BlockCount count;
  ScriptValue_Copy(&big, &five);
  EXPECT_EQ(big.text, five.text);
  EXPECT_TRUE(MemoryManager::IsShared(five.text));
  EXPECT_EQ(MemoryManager::LiveBlocks(), count.blocks - 1);  // the old text went
  ScriptValue again = Str("x");
  ScriptValue_Copy(&again, &big);
  ScriptValue_Copy(&again, &five);  // the same block again: nothing changes
  EXPECT_EQ(again.text, five.text);
  // A non-string source drops one holding instead of leaking it.
  ScriptValue one = ScriptValue::FromReal(1);
  ScriptValue_Copy(&big, &one);
  EXPECT_EQ(big.Real(), 1.0);
  // Three values held the block: big, five and again. Overwriting big leaves two, so it is still
  // shared, and only freeing again below makes five the sole holder.
  EXPECT_TRUE(MemoryManager::IsShared(five.text));
  ScriptValue_Free(&again);
  EXPECT_FALSE(MemoryManager::IsShared(five.text));
  EXPECT_STREQ(five.text, "hello");
  for (ScriptValue* v : {&big, &five}) ScriptValue_Free(v);
}

// Free and Copy test the kind in line and release out of line: each kind
// of value goes through the right side of that split, the blocks counted.
TEST(ScriptValue, FreeAndCopyOfEveryKindReleaseExactlyWhatTheyHeld) {
  constexpr uint32_t kFlag = 0x01000000u;  // a flag a container puts on a real
  struct Case {
    const char* name;
    ScriptValue (*make)();
    // The array case expects 3, for a one-row array reached through array, rows and elements; the
    // two copies made below must not add to that.
    int blocksFreed;  // by Free of the value alone
  };
  const Case cases[] = {
      {"real", [] { return ScriptValue::FromReal(2.5); }, 0},
      {"flagged real",
       [] {
         ScriptValue v = ScriptValue::FromReal(-1);
         v.kind |= kFlag;
         return v;
       },
       0},
      {"text", [] { return Str("some text"); }, 1},
      {"empty text",
       [] {
         ScriptValue v;
         v.kind = kKindString;
         v.text = nullptr;
         return v;
       },
       0},
      {"array", [] {
         ScriptValue v;
         Put(v, 3, 1);
         return v;
       }, 3},
      {"a kind holding nothing",
       [] {
         ScriptValue v;
         v.kind = 0x7F;
         return v;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockCount before;
    ScriptValue v = c.make();
    const uint32_t kind = v.kind;
    // The number of blocks the value needs by itself. The later comparisons with it show that
    // copies share blocks rather than allocate.
    const uint32_t made = MemoryManager::LiveBlocks() - before.blocks;
    // Copies over a real, then over a text: the text's block goes, the source's is shared.
    ScriptValue overReal = ScriptValue::FromReal(7), overText = Str("old");
    ScriptValue_Copy(&overReal, &v);
    ScriptValue_Copy(&overText, &v);
    for (ScriptValue* copy : {&overReal, &overText}) {
      EXPECT_EQ(copy->kind, kind);
      // The payload members overlap, so comparing real also compares the pointer held by a text or
      // an array.
      EXPECT_EQ(copy->real, v.real);  // a real's number, or the same block
    }
    // The block of "old" was released when overText was overwritten, so only the blocks of v
    // itself remain.
    EXPECT_EQ(MemoryManager::LiveBlocks() - before.blocks, made);
    ScriptValue_Copy(&v, &v);  // onto itself: nothing changes
    EXPECT_EQ(v.kind, kind);
    ScriptValue_Free(&overReal);
    ScriptValue_Free(&overText);
    EXPECT_EQ(MemoryManager::LiveBlocks() - before.blocks, made);  // shared: still held by v
    ScriptValue_Free(&v);
    EXPECT_EQ(int(made), c.blocksFreed);
    // A real keeps its number and flags; a text stays a text; an array becomes real 0.
    if ((kind & kValueKindMask) == kKindReal || kind == 0x7F) {
      EXPECT_EQ(v.kind, kind);
    } else if (kind == kKindString) {
      EXPECT_EQ(v.kind, kKindString);
      EXPECT_EQ(v.text, nullptr);
    } else if (kind == kKindArray) {
      EXPECT_TRUE(v.IsReal());
      EXPECT_EQ(v.real, 0.0);
    }
    before.ExpectUnchanged();
  }
}

// Each writer changes one holder of a shared block: the other holder's text
// stays as it was, and the block goes once, whichever holder lets go first.
struct SharedWriter {
  const char* name;
  // Called with a value that shares its text block with another holder, so a writer that changed
  // the bytes in place would change both.
  void (*write)(ScriptValue* a);
  const char* after;  // a's text afterwards
};

void SetA(ScriptValue* a) { ScriptValue_SetText(a, "xy"); }
// The length decides, not the terminator: two bytes of "xyz" give "xy".
void SetBytesA(ScriptValue* a) { ScriptValue_SetBytes(a, "xyz", 2); }
// The source lies inside the block being replaced, so the bytes must be taken before the old
// holding is dropped. From "hello", offset 1 and length 3 give "ell".
void SetBytesOfItself(ScriptValue* a) { ScriptValue_SetBytes(a, a->text + 1, 3); }
void CopyA(ScriptValue* a) {
  ScriptValue other = Str("zz");
  ScriptValue_Copy(a, &other);
  ScriptValue_Free(&other);
}
void AppendA(ScriptValue* a) { ScriptValue_AppendBytes(a, "!", 1); }
// The source is the text being extended, which may move when it grows. The first two bytes are
// added again: "hello" becomes "hellohe".
void AppendItself(ScriptValue* a) { ScriptValue_AppendBytes(a, a->text, 2); }
// Four bytes are fewer than the six "hello" takes with its terminator, yet the expected "Qello"
// shows that the whole text is kept. The returned pointer must be stored before the write, since a
// shared block is replaced by a private one.
void ResizeA(ScriptValue* a) {
  a->text = static_cast<char*>(MemoryManager::Resize(a->text, 4, __FILE__, __LINE__));
  a->text[0] = 'Q';  // the block is the writer's own now, though no larger
}
void GrowA(ScriptValue* a) {
  a->text = static_cast<char*>(MemoryManager::Resize(a->text, 64, __FILE__, __LINE__));
  // The resize to 64 bytes leaves ample room: five letters, two plus signs and the terminator take
  // eight.
  std::strcat(a->text, "++");
}
// The first argument is the old text that the result replaces, not a piece of the result: "J" and
// "hello" give "Jhello". The same pointer is also the last piece, so it has to be read before its
// holding is given up.
void JoinA(ScriptValue* a) { a->text = String_Join(a->text, "J", a->text); }
// Sets up the buffer by hand around an existing text: the capacity is the size of its block and
// the cursor stands on its terminator. The append may replace the block, so it updates the text
// pointer, the cursor and the capacity through their addresses.
void TextBufferA(ScriptValue* a) {
  int32_t capacity = int32_t(MemoryManager::BlockSize(a->text));
  char* cursor = a->text + std::strlen(a->text);
  TextBuffer_Append(&cursor, &a->text, &capacity, "!");
}
// Own returns a block that only this value holds, which is what makes the direct write that
// follows permissible. Writing without it would change the other holder's text as well.
void OwnA(ScriptValue* a) {
  a->text = static_cast<char*>(MemoryManager::Own(a->text));
  a->text[1] = '_';
}
// The add operation joins two texts, so "hello" and "+g" give "hello+g". The right-hand value
// keeps its own holding and is freed here.
void GridAddA(ScriptValue* a) {
  ScriptValue tail = Str("+g");
  DS_ApplyOp(eGridOp_Add, a, &tail);
  ScriptValue_Free(&tail);
}
void GridSetA(ScriptValue* a) {
  ScriptValue other = Str("s");
  DS_ApplyOp(eGridOp_Set, a, &other);
  ScriptValue_Free(&other);
}
// An element write turns a text into an array. The text's holding is dropped and element 0 is
// filled with real 0, giving "{ 0,2 }".
void ElementA(ScriptValue* a) {
  ScriptValue x = ScriptValue::FromReal(2);
  ScriptValue_SetElement(a, &x, 1);
}
void FreeA(ScriptValue* a) { ScriptValue_Free(a); }

constexpr SharedWriter kSharedWriters[] = {
    {"set text", SetA, "xy"},
    {"set bytes", SetBytesA, "xy"},
    {"set bytes of itself", SetBytesOfItself, "ell"},
    {"copy", CopyA, "zz"},
    {"append", AppendA, "hello!"},
    {"append of itself", AppendItself, "hellohe"},
    {"resize to no more", ResizeA, "Qello"},
    {"resize larger", GrowA, "hello++"},
    {"join", JoinA, "Jhello"},
    {"text buffer", TextBufferA, "hello!"},
    {"own", OwnA, "h_llo"},
    {"grid add", GridAddA, "hello+g"},
    {"grid set", GridSetA, "s"},
    {"element write", ElementA, "{ 0,2 }"},
    {"free", FreeA, ""},
};

TEST(ScriptValue, EveryWriterLeavesTheOtherHolderOfASharedTextIntact) {
  for (const SharedWriter& w : kSharedWriters) {
    // Both release orders are run, because the block must survive the first release and go with
    // the last, whichever holder that is.
    for (bool aFirst : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (aFirst ? ", the writer let go first" : ", the other let go first"));
      BlockCount before;
      ScriptValue b = Str("hello");
      ScriptValue a;
      ScriptValue_Copy(&a, &b);
      // Without sharing at the start the rest would prove nothing, so the test stops here if the
      // copy made a block of its own.
      ASSERT_EQ(a.text, b.text);
      w.write(&a);
      EXPECT_EQ(TextOf(a), w.after);
      EXPECT_STREQ(b.Text(), "hello");
      // Some writers leave an array or a null text, which have no text block to compare.
      if (a.IsString() && a.text) {
        EXPECT_NE(a.text, b.text);
      }
      if (aFirst) {
        ScriptValue_Free(&a);
        EXPECT_STREQ(b.Text(), "hello");
        ScriptValue_Free(&b);
      } else {
        ScriptValue_Free(&b);
        EXPECT_EQ(TextOf(a), w.after);
        ScriptValue_Free(&a);
      }
      before.ExpectUnchanged();
    }
  }
}

TEST(ScriptValue, OneCharacterTextsShareAPinnedBlockThatNoWriterChanges) {
  BlockCount before;
  ScriptValue a = Str("h"), b;
  // Only the first byte counts: "oh" gives "o", then "ho" gives "h", which must land on the same
  // block that a already holds.
  ScriptValue_SetBytes(&b, "oh", 1);
  EXPECT_STREQ(b.text, "o");
  ScriptValue_SetBytes(&b, "ho", 1);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.text, Text_OneChar('h'));
  before.ExpectUnchanged();  // pinned blocks are outside the totals
  for (const SharedWriter& w : kSharedWriters) {
    SCOPED_TRACE(w.name);
    ScriptValue c;
    ScriptValue_Copy(&c, &a);
    // The expected texts in the table start from "hello", so here only the pinned "h" and its
    // holder are checked, not what the writer produced.
    w.write(&c);
    ScriptValue_Free(&c);
    EXPECT_STREQ(Text_OneChar('h'), "h");
    EXPECT_STREQ(a.text, "h");
  }
  // Whole two- and three-byte characters are pinned too; a lone byte of one
  // is not.
  ScriptValue two, three, part;
  ScriptValue_SetBytes(&two, "\xC3\xA9x", 2);
  ScriptValue_SetText(&three, "\xE2\x82\xAC");
  // One byte of a two-byte character is not a whole character, so it gets an ordinary block with a
  // single holder. In the same way the first two bytes of a three-byte character have no pinned
  // text and give null below.
  ScriptValue_SetBytes(&part, "\xC3\xA9", 1);
  EXPECT_EQ(two.text, Text_PinnedChar("\xC3\xA9", 2));
  EXPECT_EQ(three.text, Text_PinnedChar("\xE2\x82\xAC", 3));
  EXPECT_STREQ(three.text, "\xE2\x82\xAC");
  EXPECT_EQ(Text_Length(two.text), 1);
  EXPECT_FALSE(MemoryManager::IsShared(part.text));
  EXPECT_EQ(Text_PinnedChar("\xE2\x82", 2), nullptr);
  // Appending to a pinned text has to move the value to a block of its own; otherwise the shared
  // character would read "\xC3\xA9!" for its other users.
  ScriptValue_AppendBytes(&two, "!", 1);
  EXPECT_STREQ(Text_PinnedChar("\xC3\xA9", 2), "\xC3\xA9");
  EXPECT_STREQ(two.text, "\xC3\xA9!");
  for (ScriptValue* v : {&a, &b, &two, &three, &part}) ScriptValue_Free(v);
  before.ExpectUnchanged();
}

TEST(ScriptValue, ABlockWhoseCountIsFullIsCopiedNotShared) {
  BlockCount before;
  ScriptValue a = Str("full"), b;
  // Sets the count to its limit directly instead of making that many copies. One more holder could
  // not be counted, so the copy must allocate.
  MemoryManager::Header(a.text)->holders = MemoryManager::kMaxHolders;
  ScriptValue_Copy(&b, &a);
  EXPECT_NE(b.text, a.text);
  EXPECT_STREQ(b.text, "full");
  EXPECT_EQ(MemoryManager::Header(a.text)->holders, MemoryManager::kMaxHolders);
  // Zero is the count of a block with a single holder. It has to be restored before the free, or
  // the block would still appear to be held by others and would not go.
  MemoryManager::Header(a.text)->holders = 0;
  for (ScriptValue* v : {&a, &b}) ScriptValue_Free(v);
  before.ExpectUnchanged();
}

// Random writes, copies and releases over values that share blocks, checked
// against plain strings after every step (the sanitizer build checks the
// counting itself).
TEST(ScriptValue, SharedTextsAgreeWithAModelUnderRandomWriters) {
  // Reset here before the baseline and again before the final comparison, so that what the index
  // keeps between calls cannot shift the totals.
  TextIndex_Reset();
  BlockCount before;
  std::vector<uint32_t> constants;
  for (const char* c : {"", "+", "word", "\xC3\xA9", "a longer constant text"})
    constants.push_back(VM_AddCompiledString(c));
  // The fixed seed repeats the same sequence in each run, so the step number in a failure message
  // leads back to the same operation.
  std::mt19937 rng(7);
  constexpr int kValues = 24;
  std::vector<ScriptValue> v(kValues);
  std::vector<std::string> model(kValues);
  const char* pieces[] = {"x", "yz", "\xC3\xA9", "\xE2\x82\xAC", "a long piece of text"};
  for (int step = 0; step < 40000; ++step) {
    // The two indexes may be equal, so copying a value onto itself and appending a value to itself
    // are covered as well.
    const size_t a = rng() % kValues, b = rng() % kValues;
    const char* p = pieces[rng() % 5];
    switch (rng() % 11) {
      case 0: ScriptValue_Copy(&v[a], &v[b]); model[a] = model[b]; break;
      case 1: ScriptValue_SetText(&v[a], p); model[a] = p; break;
      case 2: ScriptValue_SetBytes(&v[a], p, std::strlen(p)); model[a] = p; break;
      case 3: ScriptValue_AppendBytes(&v[a], p, std::strlen(p)); model[a] += p; break;
      case 4: {
        // Taken before the write, because a may equal b and the length passed must be that of the
        // text before it grows.
        const std::string tail = model[b];
        ScriptValue_AppendBytes(&v[a], v[b].Text(), tail.size());
        model[a] += tail;
        break;
      }
      case 5: ScriptValue_Free(&v[a]); model[a].clear(); break;
      case 6:
        // Offset 1 and length 2 need at least three bytes. The slice may cut through a character:
        // the bytes E2 82 AC leave 82 AC, so malformed texts enter the mix on purpose of this case
        // and are compared too.
        if (model[a].size() > 2) {
          ScriptValue_SetBytes(&v[a], v[a].text + 1, 2);
          model[a] = model[a].substr(1, 2);
        }
        break;
      case 7: {
        ScriptValue pushed;
        pushed.kind = kKindString;
        // The constant's block goes straight into the value, without a copy. Freeing pushed
        // afterwards gives that holding back, while v[a] keeps its own.
        pushed.text = Text_Constant(constants[rng() % constants.size()]);
        model[a] = pushed.text;
        ScriptValue_Copy(&v[a], &pushed);
        ScriptValue_Free(&pushed);
        break;
      }
      case 8:
        // A null or empty text has no first byte to overwrite.
        if (v[a].text && *v[a].text) {
          v[a].text = static_cast<char*>(MemoryManager::Own(v[a].text));
          v[a].text[0] = 'Q';
          // The direct write bypasses the functions that keep track of the text, so what the block
          // remembers about its length is cleared by hand. Writing 'Q' over the first byte of a
          // two-byte character, for example, leaves a stray second byte behind it.
          MemoryManager::SetLengthHint(v[a].text, 0);
          model[a][0] = 'Q';
        }
        break;
      case 9: {
        ScriptValue array, read;
        ScriptValue_SetElement(&array, &v[b], 2);
        ScriptValue_GetElement(&read, &array, 2);
        // The array goes before read is used, so read must have a holding of its own and not just
        // a pointer into the element.
        ScriptValue_Free(&array);
        ScriptValue_Copy(&v[a], &read);
        ScriptValue_Free(&read);
        model[a] = model[b];
        break;
      }
      case 10: {
        // The whole of another value's text (or its own), measured from
        // what its block knows.
        const std::string tail = model[b];
        ScriptValue_Append(&v[a], v[b].text);
        model[a] += tail;
        break;
      }
    }
    ASSERT_EQ(model[a], v[a].Text()) << "step " << step;
    // What the blocks learnt holds: a multi-byte text is never taken for
    // ASCII, and the length is the text's.
    ASSERT_EQ(Text_Length(v[a].Text()), UTF8_Length(model[a].c_str())) << "step " << step;
    ASSERT_EQ(Text_Bytes(v[a].Text()), model[a].size()) << "step " << step;
    // Appending a value to itself doubles it, so long texts are cleared to keep the lengths from
    // running away over 40000 steps.
    if (model[a].size() > 2000) {
      ScriptValue_Free(&v[a]);
      model[a].clear();
    }
  }
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(model[i], v[i].Text());
    ScriptValue_Free(&v[i]);
  }
  TextIndex_Reset();
  before.ExpectUnchanged();
}

TEST(ScriptValue, ManyHoldersReleaseInAnyOrderAndTheBlockGoesOnce) {
  BlockCount before;
  std::vector<ScriptValue> holders(9);
  ScriptValue_SetText(&holders[0], "shared");
  for (size_t i = 1; i < holders.size(); ++i) ScriptValue_Copy(&holders[i], &holders[i - 1]);
  // The indexes are all but 5, in mixed order. Holder 0, which made the block, goes second, so the
  // block must not depend on its first holder.
  for (size_t i : {4u, 0u, 8u, 2u, 7u, 1u, 3u, 6u}) {
    ScriptValue_Free(&holders[i]);
    EXPECT_STREQ(holders[5].Text(), "shared");
  }
  EXPECT_FALSE(MemoryManager::IsShared(holders[5].text));
  ScriptValue_Free(&holders[5]);
  before.ExpectUnchanged();
}

TEST(ScriptValue, ArraysOfSharedTextsCloneAndFreeCleanly) {
  BlockCount before;
  {
    ScriptValue array;
    PutText(array, 0, "one");
    PutText(array, 1, "two");
    ScriptValue second;
    ScriptValue_Copy(&second, &array);
    PutText(second, 0, "uno");  // a private copy of the array, its texts shared
    ScriptValue read;
    ScriptValue_GetElement(&read, &array, 1);
    // read shares "two" with the array, and second shares it as well; the append must move read to
    // a block of its own and leave both arrays as they were.
    ScriptValue_AppendBytes(&read, "!", 1);
    EXPECT_EQ(TextOf(array), "{ one,two }");
    EXPECT_EQ(TextOf(second), "{ uno,two }");
    EXPECT_EQ(TextOf(read), "two!");
    ScriptValue_Free(&array);
    EXPECT_EQ(TextOf(second), "{ uno,two }");
    for (ScriptValue* v : {&second, &read}) ScriptValue_Free(v);
  }
  before.ExpectUnchanged();
}

TEST(ScriptValue, StringConstantsArePinnedBlocksThatWritersLeaveAlone) {
  // Added before the baseline, so the comparisons below measure only what fetching and using the
  // constant costs.
  const uint32_t index = VM_AddCompiledString("const");
  BlockCount before;
  char* first = Text_Constant(index);
  char* second = Text_Constant(index);
  EXPECT_EQ(first, second);  // no block per push, and none counted
  EXPECT_STREQ(first, "const");
  before.ExpectUnchanged();
  ScriptValue v;
  v.kind = kKindString;
  v.text = first;
  ScriptValue_AppendBytes(&v, "ant", 3);
  EXPECT_STREQ(v.text, "constant");
  EXPECT_STREQ(second, "const");
  ScriptValue_Free(&v);
  // Releasing a pinned block changes no total and does not free it: the same pointer is read again
  // below.
  MemoryManager::Release(second);
  before.ExpectUnchanged();
  // The reset must keep the constants, so the index still gives the same block with its text
  // intact.
  TextIndex_Reset();
  EXPECT_EQ(Text_Constant(index), first);
  EXPECT_STREQ(first, "const");
}

// A one-character constant is the pinned text of its character (ASCII, two
// or three bytes), the one a character read from a text holds; longer or
// malformed ones get blocks of their own. Writers leave it alone.
TEST(ScriptValue, OneCharacterConstantsAreTheSharedCharacterTexts) {
  struct Case {
    const char* text;
    bool shared;
  };
  const Case cases[] = {{" ", true},       {"+", true},  {"\xC3\xA9", true}, {"\xE2\x82\xAC", true},
                        {"ab", false},     {"\xC3", false}, {"\xE2\x82", false}, {"\xF0\x9F\x98\x80", false}};
  for (const Case& c : cases) {
    const uint32_t index = VM_AddCompiledString(c.text);
    char* block = Text_Constant(index);
    EXPECT_STREQ(block, c.text);
    // Where no pinned character exists the lookup gives null, as for the two bytes E2 82, and a
    // constant's block never equals that.
    EXPECT_EQ(block == Text_PinnedChar(c.text, std::strlen(c.text)), c.shared) << c.text;
    EXPECT_TRUE(Text_Pinned(MemoryManager::Header(block))) << c.text;
    ScriptValue v;
    v.kind = kKindString;
    v.text = block;
    ScriptValue_AppendBytes(&v, "x", 1);
    EXPECT_EQ(std::string(v.text), std::string(c.text) + "x");
    // Fetched again after the append: the constant still has its old text, so the append wrote to
    // another block.
    EXPECT_STREQ(Text_Constant(index), c.text);
    ScriptValue_Free(&v);
  }
  EXPECT_EQ(Text_Constant(VM_AddCompiledString("q")), Text_OneChar('q'));
}

TEST(ScriptValue, WritingTwoFiveGrowsThreeRows) {
  ScriptValue a;
  // Row 2, column 5. Rows 0 and 1 come into being with length 0, and row 2 gets length 6, its
  // first five slots filled with real 0.
  Put(a, 2 * kArrayRowStride + 5, 1);
  ASSERT_TRUE(a.IsArray());
  ASSERT_EQ(a.array->rowCount, 3);
  EXPECT_EQ(a.array->rows[0].length, 0);
  EXPECT_EQ(a.array->rows[1].length, 0);
  EXPECT_EQ(a.array->rows[2].length, 6);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(a.array->rows[2].elements[c].kind, kKindReal);
  EXPECT_EQ(a.array->owner, &a);
  ScriptValue_Free(&a);
}

// Rows of a 2-D array filled in order are allocated once each: a new row
// starts with room for the length of the row before it, by both ways of
// growing; slots past the length still read as real 0.
TEST(ScriptValue, ANewRowStartsAsLongAsTheRowBefore) {
  ScriptValue a;
  for (int32_t c = 0; c < 300; ++c) Put(a, c, c);
  // Row 0 is 300 long, so the first write to row 1 sets its length to 1 but reserves at least 300
  // slots. The loop below must then fill it without changing the elements pointer.
  Put(a, kArrayRowStride, 7);
  ASSERT_EQ(a.array->rowCount, 2);
  EXPECT_EQ(a.array->rows[1].length, 1);
  EXPECT_GE(a.array->rows[1].capacity, 300);
  const ScriptValue* before = a.array->rows[1].elements;
  for (int32_t c = 1; c < 300; ++c) Put(a, kArrayRowStride + c, c);
  EXPECT_EQ(a.array->rows[1].elements, before) << "filled without moving";
  // The second way of growing: reserving row 2, column 3 gives length 4, while the room again
  // follows the 300 elements of row 1.
  ScriptArray_Reserve(a.array, 2, 3);
  EXPECT_EQ(a.array->rows[2].length, 4);
  EXPECT_GE(a.array->rows[2].capacity, 300);
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(a.array->rows[2].elements[c].kind, kKindReal);
  // A row after a short one grows as before.
  Put(a, 3 * kArrayRowStride + 10, 1);
  // Row 2 has only four elements, so it does not raise the size: column 10 needs 11 slots, and
  // exactly 11 are allocated.
  EXPECT_EQ(a.array->rows[3].capacity, 11);
  ScriptValue_Free(&a);
}

TEST(ScriptValue, BadIndexesFillTheErrorRecord) {
  // Two rows: row 0 of three elements, row 1 of one.
  ScriptValue a;
  for (int i = 0; i < 3; ++i) Put(a, i, i);
  Put(a, kArrayRowStride, 7);
  // The record lists error, row, column, row count and row length. Index 5 is row 0, column 5, in
  // an array of 2 rows whose row 0 has 3 elements. A row that does not exist reports length -1.
  // Index -5 gives row 0, column -5, so the split rounds toward zero.
  struct Case {
    int32_t index;
    ArrayIndexErrorRecord error;
  } cases[] = {
      {5, {1, 0, 5, 2, 3}},
      {4 * kArrayRowStride, {1, 4, 0, 2, -1}},
      {-kArrayRowStride, {1, -1, 0, 2, -1}},
      {-5, {1, 0, -5, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Cleared for each case, so that a record left by the case before cannot pass for this one.
    ArrayIndexError = {};
    ScriptValue out = Str("held");  // a bad read replaces it with real 0
    EXPECT_FALSE(ScriptValue_GetElement(&out, &a, c.index));
    EXPECT_EQ(out.kind, kKindReal);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_EQ(ArrayIndexError.error, 1);
    EXPECT_EQ(ArrayIndexError.row, c.error.row);
    EXPECT_EQ(ArrayIndexError.column, c.error.column);
    EXPECT_EQ(ArrayIndexError.rowCount, c.error.rowCount);
    EXPECT_EQ(ArrayIndexError.rowLength, c.error.rowLength);
  }
  ScriptValue out;
  EXPECT_TRUE(ScriptValue_GetElement(&out, &a, kArrayRowStride));
  EXPECT_EQ(out.real, 7.0);

  // Negative rows and columns write nothing.
  ScriptValue nine = ScriptValue::FromReal(9);
  ArrayIndexError = {};
  EXPECT_FALSE(ScriptValue_SetElement(&a, &nine, -kArrayRowStride));
  EXPECT_EQ(ArrayIndexError.row, -1);
  EXPECT_EQ(ArrayIndexError.rowLength, -1);
  // Row 0, column -3. Index -1 would not serve here, since it assigns the whole value instead of
  // reporting an error.
  EXPECT_FALSE(ScriptValue_SetElement(&a, &nine, -3));
  EXPECT_EQ(ArrayIndexError.rowLength, 3);
  EXPECT_EQ(TextOf(a), "{ 0,1,27 }");  // rows follow each other without a comma
  ScriptValue_Free(&a);
}

TEST(ScriptValue, ReadingAnOwnerlessArrayAdoptsIt) {
  ScriptValue a, b;
  Put(a, 0, 1);
  Assign(b, a);
  // Freeing the owner leaves the array alive through b but without an owner, and a mere read
  // through b is enough to make b the owner.
  ScriptValue_Free(&a);
  ASSERT_EQ(b.array->owner, nullptr);
  ScriptValue out;
  EXPECT_TRUE(ScriptValue_GetElement(&out, &b, 0));
  EXPECT_EQ(b.array->owner, &b);
  ScriptValue_Free(&b);
}

TEST(ScriptValue, IndexingANonArrayIsFatalAndWhereTheReportReturnsReadsTheValue) {
  ScriptValue five = ScriptValue::FromReal(5), out;
  g_ShowErrors = false;
  // With this off, a fatal error returns to its caller, which is the only way to see what the read
  // yields: it succeeds and gives the indexed value itself, 5.
  Error_SetFatalEndsProcess(false);
  Error_ResetForTests();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ScriptValue_GetElement(&out, &five, 3));
  testing::internal::GetCapturedStdout();
  // The report must be copied before the reset below. The error settings are global, so they are
  // put back before the checks and do not reach later tests.
  const std::string report = Error_LastText();
  Error_SetFatalEndsProcess(true);
  Error_ResetForTests();
  g_ShowErrors = true;
  EXPECT_NE(report.find("FATAL ERROR in"), std::string::npos) << report;
  EXPECT_NE(report.find("trying to index variable that is not an array"), std::string::npos) << report;
  EXPECT_EQ(out.real, 5.0);
}

TEST(ScriptValueDeathTest, IndexingANonArrayEndsTheProgramWith255) {
  ScriptValue five = ScriptValue::FromReal(5), out;
  // The statement runs in a child process, so neither the exit nor the change to g_ShowErrors
  // touches the tests that follow.
  EXPECT_EXIT(
      {
        g_ShowErrors = false;
        ScriptValue_GetElement(&out, &five, 3);
      },
      testing::ExitedWithCode(255), "");
}

TEST(ScriptValue, NestedOwnerFollowsItsElementWhenTheRowMoves) {
  ScriptValue a, inner;
  Put(inner, 0, 1);
  Put(a, 0, 0);
  ScriptValue_SetElement(&a, &inner, 0);
  ScriptValue_Free(&inner);  // the nested array is now ownerless
  ScriptValue out;
  ScriptValue_GetElement(&out, &a.array->rows[0].elements[0], 0);  // the element adopts it
  // The nested array stays where it is when the row moves; only the element holding it gets a new
  // address, so this pointer stays valid to the end.
  ScriptArray* nested = a.array->rows[0].elements[0].array;
  ASSERT_EQ(nested->owner, &a.array->rows[0].elements[0]);
  // Index 1000 outgrows the row, so its elements move to a larger block. The nested array's owner
  // must then be set to the new address of element 0, or it would point into the released block.
  Put(a, 1000, 1);  // moves the row
  EXPECT_EQ(nested->owner, &a.array->rows[0].elements[0]);
  ScriptValue_Free(&a);
}

TEST(ScriptValue, FreeingAVeryDeepChainDoesNotRecurse) {
  BlockCount before;
  ScriptValue chain;
  // Each round puts the chain into element 0 of a new array, so the nesting reaches 100000 levels.
  // Freeing it with one call frame per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) {
    ScriptValue next;
    ScriptValue_SetElement(&next, &chain, 0);
    Assign(chain, next);
    ScriptValue_Free(&next);
  }
  ScriptValue_Free(&chain);
  before.ExpectUnchanged();
}

TEST(ScriptValue, TextForm) {
  // Whole numbers within the 32-bit range print without decimals, and other finite numbers print
  // with two. So 2147483647 stays bare, while 2147483648, one past the range, becomes
  // "2147483648.00". Negative zero prints as plain "0".
  struct Case {
    ScriptValue value;
    const char* text;
  } cases[] = {
      {ScriptValue::FromReal(0), "0"},
      {ScriptValue::FromReal(-0.0), "0"},
      {ScriptValue::FromReal(2), "2"},
      {ScriptValue::FromReal(-7), "-7"},
      {ScriptValue::FromReal(0.5), "0.50"},
      {ScriptValue::FromReal(2.5), "2.50"},
      {ScriptValue::FromReal(-1.25), "-1.25"},
      {ScriptValue::FromReal(1e10), "10000000000.00"},
      {ScriptValue::FromReal(2147483647), "2147483647"},
      {ScriptValue::FromReal(-2147483648.0), "-2147483648"},
      {ScriptValue::FromReal(2147483648.0), "2147483648.00"},
      {ScriptValue::FromReal(NAN), "NaN"},
      {ScriptValue::FromReal(INFINITY), "inf"},
      {Str("abc"), "abc"},
      {Str(""), ""},
      {Str(nullptr), ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(TextOf(c.value), c.text);
    ScriptValue_Free(&c.value);
  }
  // Flagged reals belong to their container and have no text of their own.
  ScriptValue marked = ScriptValue::FromReal(3);
  marked.kind |= 0x40000000u;
  EXPECT_EQ(TextOf(marked), "");
}

TEST(ScriptValue, TextFormOfArrays) {
  ScriptValue a, empty, nested;
  Put(a, 0, 1);
  Put(a, 1, 2.5);
  PutText(a, kArrayRowStride, "a");
  Put(a, kArrayRowStride + 1, 4);
  // Commas separate the elements within a row only, so 2.50 at the end of row 0 runs straight into
  // the "a" that begins row 1.
  EXPECT_EQ(TextOf(a), "{ 1,2.50a,4 }");

  // Element writes cannot produce an array without rows, so it is made directly, with the value
  // that holds it passed as owner.
  empty.kind = kKindArray;
  empty.array = ScriptArray_Create(&empty);
  EXPECT_EQ(TextOf(empty), "{  }");

  ScriptValue_SetElement(&nested, &empty, 1);
  Put(nested, 2, 3);
  EXPECT_EQ(TextOf(nested), "{ 0,{  },3 }");
  for (ScriptValue* v : {&a, &empty, &nested}) ScriptValue_Free(v);
}

TEST(ScriptValue, TextBufferGrowsByDoublingOrToTheNeed) {
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  TextBuffer_Append(&cursor, &buffer, &capacity, "abc");
  EXPECT_EQ(capacity, 5);  // doubling 0 is not enough: need + 1
  // Five letters and the terminator need 6 bytes, more than 5, and doubling to 10 is enough.
  TextBuffer_Append(&cursor, &buffer, &capacity, "de");
  EXPECT_EQ(capacity, 10);
  // Five more letters need 11 bytes, so the buffer is replaced while the source still lies inside
  // the old one. The cursor must follow the move and end at offset 10.
  TextBuffer_Append(&cursor, &buffer, &capacity, buffer);  // its own text
  EXPECT_STREQ(buffer, "abcdeabcde");
  EXPECT_EQ(cursor, buffer + 10);
  EXPECT_EQ(*cursor, '\0');
  MemoryManager::Release(buffer);
}

// An array that holds itself must neither hang nor overflow the text form
// or the save; both stop at the nesting bound.
TEST(ScriptValue, AnArrayHoldingItselfIsBounded) {
  BlockCount before;
  ScriptValue a;
  Put(a, 0, 1);
  // Element 1 now holds the array that contains it, so following elements never comes to an end.
  // With a bound of 2 the text would be "{ 1,{ 1,{ ... } } }".
  ScriptValue_SetElement(&a, &a, 1);
  std::string expected;
  for (int i = 0; i < kMaxValueNesting; ++i) expected += "{ 1,";
  expected += "{ ... }";
  for (int i = 0; i < kMaxValueNesting; ++i) expected += " }";
  EXPECT_EQ(TextOf(a), expected);
  bool saved = true;
  Saved(a, &saved);
  EXPECT_FALSE(saved);
  // The element has a holding on its own array, so freeing a alone would leave that holding in
  // place and the blocks would never be released.
  ScriptValue_Free(&a.array->rows[0].elements[1]);  // break the cycle
  ScriptValue_Free(&a);
  before.ExpectUnchanged();
}

TEST(ScriptValue, SavedRealCarriesTheNullText) {
  ScriptValue r = ScriptValue::FromReal(1);
  // Four bytes of kind 0, the eight bytes of 1.0 with the lowest first, ending in F0 3F, then a
  // text of the single byte 4 with its terminator.
  std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 4, 0};
  EXPECT_EQ(Saved(r), expected);
}

TEST(ScriptValue, SaveLoadSaveGivesTheSameBytes) {
  std::vector<ScriptValue> values;
  values.push_back(ScriptValue::FromReal(3.25));
  values.push_back(ScriptValue::FromReal(NAN));
  ScriptValue marked = ScriptValue::FromReal(12);
  marked.kind |= 0x80000000u;  // a container flag keeps its number
  values.push_back(marked);
  values.push_back(Str("h\xC3\xA9llo"));
  values.push_back(Str(""));
  values.push_back(Str(nullptr));
  ScriptValue grid;
  Put(grid, 0, 1);
  PutText(grid, 1, "two");
  Put(grid, 2 * kArrayRowStride + 1, -4);
  ScriptValue inner;
  PutText(inner, 0, "in");
  // The grid takes its own holding on the inner array, so inner is freed. Values pushed into the
  // vector are handed over instead: the loop frees the vector's entry, not the local.
  ScriptValue_SetElement(&grid, &inner, kArrayRowStride);
  ScriptValue_Free(&inner);
  values.push_back(grid);
  ScriptValue odd;
  odd.kind = 5;  // an unknown kind has no payload
  values.push_back(odd);
  values.push_back(Nested(kMaxValueNesting));

  for (auto& v : values) {
    SCOPED_TRACE(TextOf(v));
    // The baseline includes v, which is freed only after the comparison, so what is measured is
    // the loaded copy alone.
    BlockCount before;
    std::vector<uint8_t> first = Saved(v);
    // Starts with a text so that the load also has to release what the value held before.
    ScriptValue loaded = Str("replaced");
    ASSERT_TRUE(LoadFrom(first, &loaded));
    EXPECT_EQ(loaded.kind, v.kind);
    EXPECT_EQ(TextOf(loaded), TextOf(v));
    if (v.IsReal()) {
      // Compared as bytes because NaN is not equal to itself; this also checks the sign and the
      // payload bits.
      EXPECT_EQ(std::memcmp(&loaded.real, &v.real, 8), 0);
    } else if (v.IsString()) {
      // A null text and an empty one read alike, so the pointers are tested to show that the
      // record keeps the two apart.
      EXPECT_EQ(loaded.text == nullptr, v.text == nullptr);
    } else if (v.IsArray()) {
      EXPECT_EQ(loaded.array->owner, &loaded);
    }
    EXPECT_EQ(Saved(loaded), first);
    ScriptValue_Free(&loaded);
    before.ExpectUnchanged();
    ScriptValue_Free(&v);
  }
}

TEST(ScriptValue, TooDeepArraysAreSavedLoadably) {
  // Six levels beyond the bound. The save reports failure but still writes a complete record, with
  // a real 0 in place of what lies deeper.
  ScriptValue deep = Nested(kMaxValueNesting + 6);
  bool ok = true;
  std::vector<uint8_t> first = Saved(deep, &ok);
  EXPECT_FALSE(ok);
  ScriptValue loaded;
  ASSERT_TRUE(LoadFrom(first, &loaded));
  // The outermost kMaxValueNesting levels survive; a real 0 ends them.
  const ScriptValue* v = &loaded;
  int levels = 0;
  while (v->IsArray()) {
    v = &v->array->rows[0].elements[0];
    ++levels;
  }
  EXPECT_EQ(levels, kMaxValueNesting);
  EXPECT_EQ(v->real, 0.0);
  // The loaded value is within the bound, so saving it again succeeds and gives the same bytes as
  // the truncated save.
  EXPECT_EQ(Saved(loaded, &ok), first);
  EXPECT_TRUE(ok);
  ScriptValue_Free(&loaded);
  ScriptValue_Free(&deep);
}

// Builds a record from little-endian words and raw bytes.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& I32(int32_t v) {
    // Lowest byte first: 2 becomes 2, 0, 0, 0. The cast to unsigned makes -1 come out as four FF
    // bytes.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Bytes& F64(double d) {
    uint8_t raw[8];
    std::memcpy(raw, &d, 8);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  Bytes& Raw(const char* s, size_t n) {
    b.insert(b.end(), s, s + n);
    return *this;
  }
  // A whole real element of 14 bytes: kind, number and null text. The length 2 takes in the
  // terminator that the literal carries.
  Bytes& Real(double d) { return I32(0).F64(d).Raw("\x04", 2); }
};

std::vector<uint8_t> NestedArrays(int depth) {
  Bytes r;
  // An array starts with its kind, row count and row length and has no closing mark, so the levels
  // are simply written one after the other, with the innermost real last.
  for (int i = 0; i < depth; ++i) r.I32(kKindArray).I32(1).I32(1);
  r.Real(1);
  return r.b;
}

// INT32_MAX / kArrayRowStride is the highest row a 32-bit index can name; adding one counts row 0.
constexpr int kRowsReachable = INT32_MAX / kArrayRowStride + 1;

// Well-formed apart from their size: more rows or columns than an index
// can address.
std::vector<uint8_t> ManyRows(int rows) {
  Bytes r;
  r.I32(kKindArray).I32(rows);
  // Each row is just a length of 0, so the record has all its bytes and the row count is the only
  // thing that can make it fail.
  for (int i = 0; i < rows; ++i) r.I32(0);
  return r.b;
}

std::vector<uint8_t> LongRow(int length) {
  Bytes r;
  r.I32(kKindArray).I32(1).I32(length);
  for (int i = 0; i < length; ++i) r.Real(0);
  return r.b;
}

TEST(ScriptValue, DamagedRecordsLoadAsRealZeroWithoutLeaks) {
  // The records break off or go wrong at different stages, and whatever was already read must be
  // released. In "second element cut short" the first element's text is complete when the second
  // one runs out of bytes.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"short kind word", {1, 0}},
      {"real without its number", Bytes().I32(0).Raw("\0\0\0", 3).b},
      {"real without its text", Bytes().I32(0).F64(1).b},
      {"unterminated text", Bytes().I32(1).F64(0).Raw("abc", 3).b},
      {"row count beyond the bytes", Bytes().I32(2).I32(100).I32(0).b},
      {"more rows than an index reaches", ManyRows(kRowsReachable + 1)},
      {"negative row count", Bytes().I32(2).I32(-1).b},
      {"negative row length", Bytes().I32(2).I32(1).I32(-2).b},
      {"row length beyond the bytes", Bytes().I32(2).I32(1).I32(10).Real(1).Real(2).b},
      {"row longer than a row can be", LongRow(kArrayRowStride + 1)},
      {"second element cut short", Bytes().I32(2).I32(1).I32(2).I32(1).F64(0).Raw("text", 5).I32(1).F64(0).b},
      {"missing second row", Bytes().I32(2).I32(2).I32(1).Real(1).b},
      {"nested too deep", NestedArrays(kMaxValueNesting + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptValue v = Str("previous");
    BlockCount before;  // counts the previous text, which the load releases
    EXPECT_FALSE(LoadFrom(c.bytes, &v));
    EXPECT_EQ(v.kind, kKindReal);
    EXPECT_EQ(v.real, 0.0);
    EXPECT_EQ(MemoryManager::LiveBlocks(), before.blocks - 1);
  }
  ScriptValue v;
  // The same shapes exactly at their limits do load, so the cases above fail for going one step
  // past them and not for their form.
  EXPECT_TRUE(LoadFrom(NestedArrays(kMaxValueNesting), &v));
  ScriptValue_Free(&v);
  EXPECT_TRUE(LoadFrom(ManyRows(kRowsReachable), &v));
  ScriptValue_Free(&v);
  EXPECT_TRUE(LoadFrom(LongRow(kArrayRowStride), &v));
  ScriptValue_Free(&v);
}

TEST(ScriptValue, LoadReadsRealTextsAsNothing) {
  // Untrusted bytes may give a real a text; it is dropped, not leaked.
  BlockCount before;
  ScriptValue v;
  ASSERT_TRUE(LoadFrom(Bytes().I32(0).F64(2).Raw("junk", 5).b, &v));
  EXPECT_EQ(v.real, 2.0);
  // The value is a real and holds no block, so the totals must match without freeing it.
  before.ExpectUnchanged();
}

TEST(Utf8, DecodeStopsAtATerminatorInsideASequence) {
  // Missing bytes count as zero bits, and the pointer stops at the terminator rather than passing
  // it. For E2 82 the lead gives 0x2000 and the second byte adds 0x80, so 0x2080 with an advance
  // of 2.
  struct Case {
    const char* bytes;
    int codePoint;
    int advance;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98", 0x07D8, 3},  // four-byte leads read as three
      {"\xC3", 0xC0, 1},
      {"\xE2", 0x2000, 1},
      {"\xE2\x82", 0x2080, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const char* p = c.bytes;
    EXPECT_EQ(UTF8_DecodeChar(&p), c.codePoint);
    EXPECT_EQ(p - c.bytes, c.advance);
  }
  // The literal is split because a hex escape takes as many hex digits as follow, and the letter a
  // would be read as part of A9.
  EXPECT_EQ(UTF8_Length("\xC3\xA9"
                        "a"),
            2);
  EXPECT_EQ(UTF8_Length("\xE2\x82"), 1);
  EXPECT_EQ(UTF8_Length(nullptr), 0);
}

TEST(Utf8, EncodeUsesOneToThreeBytes) {
  struct Case {
    int codePoint;
    const char* bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xE0\x80\x80"},  // kept to 16 bits, never a terminator
  };
  for (const auto& c : cases) {
    // Zero-filled and one byte longer than the longest encoding, so the result is terminated
    // although only the character's bytes are written.
    char out[4] = {};
    char* p = out;
    UTF8_EncodeChar(&p, c.codePoint);
    EXPECT_STREQ(out, c.bytes) << c.codePoint;
    EXPECT_EQ(size_t(p - out), std::strlen(c.bytes));
  }
}

TEST(Utf8, CompareN) {
  // The count n is in characters, not bytes, and the result is the difference of the first unequal
  // code points. A text that ends reads as 0, so "ab" against "abc" gives 0 - 'c' at the third
  // character. Null compares as an empty text.
  struct Case {
    const char* a;
    const char* b;
    int n;
    int result;
  } cases[] = {
      {"abc", "abd", 2, 0},
      {"abc", "abd", 3, 'c' - 'd'},
      {"ab", "abc", 3, -'c'},
      {"ab", "ab", 10, 0},
      {"\xE2\x82\xAC", "\xC3\xA9", 1, 0x20AC - 0xE9},
      {nullptr, "", 5, 0},
      {"x", "y", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.result) << c.a << " " << c.b;
}

TEST(StringBuilder, ChainedAppendsGrowByHalf) {
  StringBuilder sb;
  // A null text adds nothing, and the call still returns the builder for chaining. Three letters
  // and the terminator need 4 bytes; half as much again gives the capacity of 6.
  StringBuilder_Append(StringBuilder_Append(&sb, "abc"), nullptr);
  EXPECT_EQ(sb.capacity, 6);
  // Seven letters and the terminator need 8 bytes, and 6 grown by half is 9.
  StringBuilder_Append(&sb, "defg");
  EXPECT_EQ(sb.capacity, 9);
  EXPECT_EQ(sb.used, 7);
  // Fourteen letters no longer fit 9 bytes, so the builder must grow while its source lies in the
  // very buffer being replaced.
  StringBuilder_Append(&sb, sb.data);  // its own text
  EXPECT_STREQ(sb.data, "abcdefgabcdefg");
  // Setting used to 0 keeps the block and makes the next append start at its beginning, where the
  // new terminator hides the old text.
  sb.used = 0;  // reused as compiled code does
  StringBuilder_Append(&sb, "z");
  EXPECT_STREQ(sb.data, "z");
  CodeMem_Free(sb.data);
}

}  // namespace
