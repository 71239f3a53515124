/*
 * Proves facts about bytecode before it runs, in two passes over one buffer. The first goes
 * straight through, marking where instructions start and checking their operands; the second
 * starts at offset 0 and follows control flow, carrying the kinds of the stack items from
 * instruction to instruction. The second relies on the marks of the first to judge branch targets.
 * Stacks are shared chains of nodes in the result, so comparing two paths' stacks is comparing two
 * indices. A failed check throws its text, which the entry function turns into a null result.
 */
#include "script/vm_verify.h"

#include <cstdarg>
#include <cstdio>

#include "script/bytecode.h"
#include "script/codegen.h"
#include "script/vm.h"

namespace {

VMItem ItemOf(int type) {
  if (type == kVMDouble || type == kVMLong) return VMItem::kNum8;
  return type == kVMVariable ? VMItem::kValue : type == kVMString ? VMItem::kString : VMItem::kNum4;
}

// Bytes of the item in the stream's own units, as raw stack moves count.
int StreamBytes(VMItem item) { return item == VMItem::kNum8 ? 8 : item == VMItem::kValue ? 16 : 4; }

const char* ItemName(VMItem item) {
  // Indexed by the enum's value, so the order must follow VMItem's declaration.
  static const char* const kNames[] = {"a 4-byte number", "an 8-byte number", "a value", "a string",
                                       "a with-environment"};
  return kNames[int(item)];
}

bool IsType(int type) { return type >= kVMDouble && type <= kVMString; }

}  // namespace

class VMVerifier {
 public:
  VMVerifier(const VMBuffer& code, int64_t strings, VMCodeInfo* info)
      : code_(code), strings_(strings), info_(info) {}

  // Fills the facts in, or throws the text of the first failure.
  void Check() {
    size_ = code_.Size();
    if (size_ % 4) Fail("code of %d bytes is not a whole number of words", size_);
    // No more than the compiler makes: the plan lays a step for each word, addressed in 31 bits.
    if (size_ > kCodeGenMaxCodeBytes)
      Fail("code of %d bytes is larger than the %d bytes code may take", size_, kCodeGenMaxCodeBytes);
    // One slot per word plus one for the end offset, which a path may reach though no instruction
    // starts there.
    start_.assign(size_t(size_) / 4 + 1, false);
    info_->stackAt_.assign(size_t(size_) / 4 + 1, VMCodeInfo::kNone);
    info_->nodes_.push_back({VMItem::kNum4, VMCodeInfo::kEmpty});  // the empty stack
    depth_.push_back(0);

    // Instruction boundaries, operand room and type codes.
    for (pc_ = 0; pc_ < size_;) {
      const uint32_t word = code_.WordAt(uint32_t(pc_));
      const uint32_t length = VM_InstructionLength(word);
      // Comes before CheckForm, which reads the operand word at pc_ + 4 and relies on it being
      // inside the buffer.
      if (uint32_t(size_ - pc_) < length)
        Fail("needs %u bytes, but the code ends %d bytes later", length, size_ - pc_);
      CheckForm(word);
      start_[size_t(pc_) >> 2] = true;
      pc_ += int32_t(length);
    }
    pc_ = -1;
    Reach(0, VMCodeInfo::kEmpty);  // empty code: the end
    // Reach queues an offset just once, when it first gets a stack, so loops in the bytecode still
    // let this end.
    while (!work_.empty()) {
      pc_ = work_.back();
      work_.pop_back();
      if (pc_ < size_) Step(info_->stackAt_[size_t(pc_) >> 2]);
    }
  }

 private:
  [[noreturn, gnu::format(printf, 2, 3)]] void Fail(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    char where[96] = "";
    if (pc_ >= 0) {
      std::snprintf(where, sizeof where, "the %s instruction at +0x%X ",
                    VM_InstructionName(code_.WordAt(uint32_t(pc_))).c_str(), unsigned(pc_));
    }
    throw std::string(where) + text;
  }

  // Returns the node for `item` on top of `below`, making it only if that pair is new. The item
  // fits the key's low 3 bits: a value (2) on node 5 gives 5 << 3 | 2 = 42. Equal stacks therefore
  // share one index, which Reach depends on. Size is checked and the maximum raised just for new
  // nodes, since a known one passed before.
  uint32_t Push(uint32_t below, VMItem item) {
    const uint64_t key = uint64_t(below) << 3 | uint64_t(item);
    auto [it, added] = interned_.emplace(key, uint32_t(info_->nodes_.size()));
    if (added) {
      const int32_t bytes = depth_[below] + VM_ItemBytes(item);
      if (bytes > kVMMaxCodeStack) Fail("takes the stack beyond %d bytes", kVMMaxCodeStack);
      info_->nodes_.push_back({item, below});
      depth_.push_back(bytes);
      if (bytes > info_->maxStack_) info_->maxStack_ = bytes;
    }
    return it->second;
  }

  VMItem Top(uint32_t stack, const char* what) {
    if (stack == VMCodeInfo::kEmpty) Fail("needs %s on the stack, which is empty", what);
    return info_->nodes_[stack].item;
  }

  // The popped node itself stays in place, since other paths may still hold chains that run
  // through it.
  uint32_t Pop(uint32_t stack, VMItem want) {
    const VMItem have = Top(stack, ItemName(want));
    if (have != want) Fail("needs %s on the stack, but finds %s", ItemName(want), ItemName(have));
    return info_->nodes_[stack].below;
  }

  // Records the stack with which control arrives at `target`. The first arrival settles it and
  // queues the offset; later ones must bring the same node index. The end offset is accepted, so
  // code may run off its end.
  void Reach(int64_t target, uint32_t stack) {
    if (target < 0 || target > size_ || (target < size_ && !start_[size_t(target) >> 2])) {
      Fail("leads to %s0x%llX, which is not an instruction of the code", target < 0 ? "-" : "+",
           static_cast<unsigned long long>(target < 0 ? -target : target));
    }
    uint32_t& at = info_->stackAt_[size_t(target) >> 2];
    if (at == VMCodeInfo::kNone) {
      at = stack;
      work_.push_back(int32_t(target));
    } else if (at != stack) {
      Fail("reaches +0x%llX with a stack unlike the one another path brings there", static_cast<long long>(target));
    }
  }

  // The top items that make up `streamBytes` of the stream's units; none may own memory.
  std::vector<VMItem> RawBlock(uint32_t stack, int streamBytes, uint32_t* rest, int32_t* slotBytes, bool plainOnly) {
    std::vector<VMItem> items;
    int counted = 0;
    *slotBytes = 0;
    // Counts stream units, while slotBytes adds up the machine's: for 8 stream bytes, two 4-byte
    // numbers give 16 slot bytes and one 8-byte number gives 8. A 4-byte number above an 8-byte
    // one counts to 12 and fails below as a split item.
    while (counted < streamBytes) {
      if (stack == VMCodeInfo::kEmpty) Fail("moves %d bytes of a stack that holds fewer", streamBytes);
      const VMItem item = info_->nodes_[stack].item;
      // plainOnly is set where a block is copied or dropped, which would be wrong for items that
      // own memory; a block that merely shifts may hold values and strings.
      if (item == VMItem::kEnv || (plainOnly && item != VMItem::kNum4 && item != VMItem::kNum8))
        Fail("moves %s as raw bytes", ItemName(item));
      items.push_back(item);
      counted += StreamBytes(item);
      *slotBytes += VM_ItemBytes(item);
      stack = info_->nodes_[stack].below;
    }
    if (counted != streamBytes) Fail("moves %d bytes, which splits an item on the stack", streamBytes);
    *rest = stack;
    return items;
  }

  void CheckForm(uint32_t word) {
    const uint8_t op = VM_Opcode(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
    if (op <= 2) return;
    if (!VM_OpcodeName(op)) Fail("has an opcode the machine does not know");
    // These need both type codes. Neg and not are left out: Step touches nothing for them when the
    // code names no type.
    if (op >= kOpConv && op <= kOpSgt && op != kOpNeg && op != kOpNot) {
      if (!IsType(t1) || !IsType(t2)) Fail("names a type code that is no type");
      return;
    }
    switch (op) {
      case kOpDup:
        // The immediate is one less than the count: 15 gives the permitted 16. The cast makes a
        // negative immediate large, -1 counting as 65536, so it is refused.
        if (uint16_t(VM_Immediate(word)) + 1 > kVMMaxDupCount)
          Fail("duplicates %d items; at most %d are allowed", uint16_t(VM_Immediate(word)) + 1, kVMMaxDupCount);
        return;
      case kOpPush:
        if (!IsType(t1) && t1 != kVMImmediate) Fail("names a type code that is no type");
        if (t1 == kVMString && strings_ >= 0 && code_.WordAt(uint32_t(pc_) + 4) >= strings_) {
          Fail("names string %u, but there are only %lld strings", code_.WordAt(uint32_t(pc_) + 4),
               static_cast<long long>(strings_));
        }
        return;
      case kOpPop:
        if (t1 != kVMVariable && t1 != kVMInt && t1 != kVMImmediate)
          Fail("stores through a form that is no variable");
        if (!IsType(t2)) Fail("names a type code that is no type");
        return;
      case kOpCall:
        if (t1 != kVMInt) Fail("is a call whose first type is not .i");
        if (uint16_t(VM_Immediate(word)) > kVMMaxArguments)
          Fail("passes %u arguments; at most %d are allowed", uint16_t(VM_Immediate(word)), kVMMaxArguments);
        return;
      case kOpBreak:
        // Only the debugger puts breakpoints into code, and only while it
        // is attached; one in the code itself would stop the game for nobody.
        if (VM_Immediate(word) == 0) Fail("is a breakpoint, which code may not hold");
        return;
      // The others take any type code: one that names no type makes them touch nothing.
      default: return;
    }
  }

  void Step(uint32_t s) {
    const uint32_t word = code_.WordAt(uint32_t(pc_));
    const uint8_t op = VM_Opcode(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int32_t next = pc_ + int32_t(VM_InstructionLength(word));
    // Relative to the instruction's own start, in words: from 0x10 an offset of -2 leads to 0x08.
    // In 64 bits the sum cannot wrap, and Reach does the range check.
    const int64_t target = int64_t(pc_) + 4 * int64_t(VM_BranchOffset(word));
    if (op <= 2) return Reach(next, s);
    if (op >= kOpConv && op <= kOpSgt) {
      if (op == kOpNeg || op == kOpNot) {
        if (IsType(t1)) Pop(s, ItemOf(t1));
        return Reach(next, s);
      }
      if (op == kOpConv) return Reach(next, Push(Pop(s, ItemOf(t1)), ItemOf(t2)));
      s = Pop(Pop(s, ItemOf(t1)), ItemOf(t2));
      return Reach(next, Push(s, ItemOf(VM_ResultType(op, t1, t2))));
    }
    switch (op) {
      // An immediate is a 4-byte number to ItemOf; a variable takes its index and instance off first.
      case kOpPush: return Reach(next, Push(t1 == kVMVariable ? PopTarget(s) : s, ItemOf(t1)));
      case kOpPop:
        if (t1 == kVMImmediate) return Reach(next, StackMove(s, word));
        // With .i as the first type the value lies above the index and instance; with .v it lies
        // beneath them, so it is popped after.
        if (t1 == kVMInt) s = Pop(s, ItemOf(t2));
        s = PopTarget(s);
        return Reach(next, t1 == kVMVariable ? Pop(s, ItemOf(t2)) : s);
      case kOpPopz: return Reach(next, IsType(t1) ? Pop(s, ItemOf(t1)) : s);
      case kOpDup: return Reach(next, Dup(s, t1, uint16_t(VM_Immediate(word)) + 1));
      case kOpRet:
        if (IsType(t1)) Pop(s, ItemOf(t1));
        return;
      case kOpExit: return;
      case kOpCall:
        for (int i = 0; i < uint16_t(VM_Immediate(word)); ++i) s = Pop(s, VMItem::kValue);
        return Reach(next, Push(s, VMItem::kValue));
      case kOpB: return Reach(target, s);
      case kOpBt:
      case kOpBf:
      case kOpPushEnv:
        s = Pop(s, VMItem::kNum4);
        if (op == kOpPushEnv) s = Push(s, VMItem::kEnv);
        Reach(target, s);
        return Reach(next, s);
      case kOpPopEnv:
        // With 0xF0 in bits 16 to 23 the instruction does not jump: it takes the environment off
        // and goes on.
        if (((word >> 16) & 0xFF) == 0xF0) return Reach(next, Pop(s, VMItem::kEnv));
        // Jumping back keeps the environment for the next round; falling through takes it off.
        Reach(target, s);
        Pop(s, VMItem::kEnv);
        return Reach(next, info_->nodes_[s].below);
      case kOpBreak:
        if (VM_Immediate(word) == -1) Pop(s, VMItem::kNum4);  // looks at the index, keeps it
        return Reach(next, s);
    }
    Fail("has an opcode the machine does not know");
  }

  // The index and the instance that the variable operand of a push or pop takes from the stack.
  uint32_t PopTarget(uint32_t s) {
    const VariableRef ref{code_.WordAt(uint32_t(pc_) + 4)};
    if (ref.Indexed()) s = Pop(s, VMItem::kNum4);
    return ref.InstanceFromImmediate() ? s : Pop(s, VMItem::kNum4);
  }

  uint32_t Dup(uint32_t s, int type, int count) {
    if (!IsType(type)) {
      info_->moves_[pc_] = {0, 0};
      return s;
    }
    // Values and strings are copied whole, `count` times, and record no move, so MoveAt throws for
    // such an instruction.
    if (type == kVMVariable || type == kVMString) {
      Pop(s, ItemOf(type));  // the top must be one
      for (int i = 0; i < count; ++i) s = Push(s, ItemOf(type));
      return s;
    }
    uint32_t rest;
    int32_t slotBytes;
    const int unit = (type == kVMDouble || type == kVMLong) ? 8 : 4;
    std::vector<VMItem> items = RawBlock(s, unit * count, &rest, &slotBytes, true);
    info_->moves_[pc_] = {slotBytes, 0};
    // The items were gathered from the top down, so pushing in reverse puts them back in order.
    for (size_t i = items.size(); i-- > 0;) s = Push(s, items[i]);
    return s;
  }

  // The top item sinks under `depth` stream bytes of items; then `drop` bytes of plain numbers leave the top.
  uint32_t StackMove(uint32_t s, uint32_t word) {
    const VMItem moved = Top(s, "an item");
    // Pop is called for its failure text: the kinds already differ, so it throws.
    if (moved != ItemOf(VM_Type2(word))) Pop(s, ItemOf(VM_Type2(word)));
    s = info_->nodes_[s].below;
    // Both are signed bytes counted in 4-byte units: a low byte of 4 is 16 stream bytes, which is
    // one value (16 slot bytes) or four 4-byte numbers (32 slot bytes).
    const int depth = int8_t(word & 0xFF) * 4, drop = int8_t((word >> 8) & 0xFF) * 4;
    if (depth < 0 || drop < 0) Fail("moves the stack by a negative amount");
    uint32_t rest;
    int32_t depthBytes, dropBytes = 0;
    std::vector<VMItem> over = RawBlock(s, depth, &rest, &depthBytes, false);
    s = Push(rest, moved);
    for (size_t i = over.size(); i-- > 0;) s = Push(s, over[i]);
    if (drop > 0) RawBlock(s, drop, &s, &dropBytes, true);
    info_->moves_[pc_] = {depthBytes, dropBytes};
    return s;
  }

  const VMBuffer& code_;
  int64_t strings_;
  VMCodeInfo* info_;
  int32_t size_ = 0;
  int32_t pc_ = -1;
  std::vector<bool> start_;
  std::vector<int32_t> depth_;
  std::vector<int32_t> work_;
  std::unordered_map<uint64_t, uint32_t> interned_;
};

// A failed check discards the partly filled info. `why` may be null and is left alone on success.
// Other exceptions, such as a failed allocation, pass through.
std::shared_ptr<const VMCodeInfo> VM_Verify(const VMBuffer& code, std::string* why, int64_t stringCount) {
  auto info = std::make_shared<VMCodeInfo>();
  try {
    VMVerifier(code, stringCount, info.get()).Check();
  } catch (const std::string& failure) {
    if (why) *why = failure;
    return nullptr;
  }
  return info;
}
