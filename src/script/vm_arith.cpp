// Conversions, arithmetic, logic, shifts and comparisons of the machine.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "script/common_strings.h"
#include "script/vm_internal.h"

// The math built-ins own the epsilon once they are linked in; until then the machine keeps its starting value here.
[[gnu::weak]] double g_MathEpsilon = 1e-16;

using vm::Load;
using vm::Store;

char* String_Concat(const char* a, const char* b) {
  if (!a && !b) return nullptr;
  a = a ? a : "", b = b ? b : "";
  const size_t na = std::strlen(a), nb = std::strlen(b);
  if (na + nb > kMaxTextLength) MemoryManager::OutOfMemory();
  char* block = static_cast<char*>(TW_ALLOC(uint32_t(na + nb + 1), false));
  std::memcpy(block, a, na);
  std::memcpy(block + na, b, nb + 1);
  return block;
}

int VM_ResultType(uint8_t op, int t1, int t2) {
  if (op >= kOpSlt && op <= kOpSgt) return kVMBool;
  if (t1 == kVMVariable || t2 == kVMVariable) return kVMVariable;
  if (op == kOpMul && t1 == kVMString) return kVMString;
  if (t1 == kVMDouble || t2 == kVMDouble) return kVMDouble;
  if (t1 == kVMLong || t2 == kVMLong) return kVMLong;
  if (t1 == kVMString && t2 == kVMString) return kVMString;
  if (t1 == kVMBool && t2 == kVMBool) return kVMBool;
  return kVMInt;
}

namespace vm {

void FreeHeldItem(uint8_t* at, int type) {
  // A string's text released straight, left in place: nothing reads a released item.
  if (type != kVMVariable) MemoryManager::Release(Load<char*>(at));
  else if (ValueAt(at)->kind == kKindString) MemoryManager::Release(ValueAt(at)->text);
  else ScriptValue_FreeHeld(ValueAt(at));
}

namespace {

// An operand as the handlers see it: a ".v" shows as the ".d" or ".s" it
// holds. A result before it is stored as its instruction's type, too.
struct Operand {
  int type;  // kVMDouble ... kVMString; -1 an array, -2 a malformed value
  double d = 0;   // ".d" and ".f"
  int64_t l = 0;  // ".i", ".l" and ".b" (the low byte)
  char* s = nullptr;  // owned by the operand once it is fetched
};

Operand Fetch(const uint8_t* at, int type) {
  Operand o{type};
  switch (type) {
    case kVMDouble: o.d = Load<double>(at); break;
    case kVMFloat: o.d = Load<float>(at); break;
    case kVMInt: o.l = Load<int32_t>(at); break;
    case kVMLong: o.l = Load<int64_t>(at); break;
    case kVMBool: o.l = at[0]; break;
    case kVMString: o.s = Load<char*>(at); break;
    case kVMVariable: {
      const ScriptValue* v = reinterpret_cast<const ScriptValue*>(at);
      if (v->IsReal()) o = {kVMDouble, v->real};
      else if (v->IsString()) o = {kVMString, 0, 0, v->text};
      else o.type = v->IsArray() ? -1 : -2;  // an array stays with the value, released with it
      break;
    }
  }
  return o;
}

// A fetched ".v" that was not a real or a string still owns what it holds.
void ReleaseRaw(const uint8_t* at, int type, const Operand& o) {
  if (type == kVMVariable && o.type < 0) ScriptValue_Free(const_cast<ScriptValue*>(reinterpret_cast<const ScriptValue*>(at)));
  if (o.type == kVMString && o.s) MemoryManager::Release(o.s);
}

bool IsNumber(int t) { return t == kVMDouble || t == kVMInt || t == kVMLong; }
double AsDouble(const Operand& o) { return o.type == kVMDouble || o.type == kVMFloat ? o.d : double(o.l); }
int64_t AsInt64(const Operand& o) { return o.type == kVMDouble ? Real_ToInt64(o.d) : o.l; }

uint8_t* PushResult(uint8_t* sp, int resultType, Operand r) {
  if (resultType == kVMVariable) return r.type == kVMString ? PushStringValue(sp, r.s) : PushReal(sp, AsDouble(r));
  sp -= kVMSlotBytes;
  Store<uint64_t>(sp, 0);
  switch (resultType) {
    case kVMDouble: Store<double>(sp, AsDouble(r)); break;
    case kVMLong: Store<int64_t>(sp, AsInt64(r)); break;
    case kVMString: Store<char*>(sp, r.s); break;  // string results only come as strings or values
    default: Store<int32_t>(sp, r.type == kVMDouble ? Real_ToInt32(r.d) : int32_t(uint32_t(uint64_t(r.l)))); break;
  }
  return sp;
}

const char* OpName(uint8_t op) {
  static const char* const kNames[] = {"DoConv", "DoMul", "DoDiv", "DoRem", "DoMod", "DoAdd", "DoSub", "DoAnd",
                                       "DoOr",   "DoXor", "DoNeg", "DoNot", "DoShl", "DoShr"};
  return kNames[op - kOpConv];
}

// An operation its handler takes no strings for; false.
bool NoStrings(VMFrame* frame, uint8_t op) {
  VM_FatalError(frame, "%s :: Execution Engine - Cannot operate on string type", OpName(op));
  return false;
}

// Computes a two-operand instruction; false after reporting an error.
bool Compute(VMFrame* frame, uint8_t op, int t1, int t2, Operand& l, Operand& r, Operand& out) {
  // Reports an error, false; a text names the operation where it has a %s.
  auto fail = [&](const char* format) {
    VM_FatalError(frame, format, OpName(op));
    return false;
  };
  if (l.type == -1 || r.type == -1) return fail("illegal array use");
  if (l.type == -2 || r.type == -2) return fail(op == kOpMul ? "Variable is malformed" : "Malformed variable");
  const bool refusesStrings = op != kOpAdd && op != kOpMul;
  if (refusesStrings && (l.type == kVMString || r.type == kVMString)) return NoStrings(frame, op);
  const char* noRow = op == kOpSub ? "%s:: Execution Error" : "%s :: Execution Error";

  if (op == kOpAdd && l.type == kVMString && r.type == kVMString) {
    out = {kVMString, 0, 0, String_Concat(l.s, r.s)};
    return true;
  }
  if (op == kOpMul && r.type == kVMString && (l.type == kVMDouble || l.type == kVMInt)) {
    const int64_t n = AsInt64(l);
    const size_t len = r.s ? std::strlen(r.s) : 0;
    // A count below one or an empty text makes an empty one.
    const uint64_t times = n > 0 && len > 0 ? uint64_t(n) : 0;
    if (times > 0 && times > kMaxTextLength / len) MemoryManager::OutOfMemory();
    out = {kVMString, 0, 0, String_Repeat(r.s, len, times)};
    return true;
  }
  if (!IsNumber(l.type) || !IsNumber(r.type)) return fail(noRow);
  if ((op == kOpShl || op == kOpShr) &&
      ((t1 == kVMVariable && t2 == kVMLong) || (t1 == kVMLong && t2 == kVMVariable))) {
    return fail(noRow);
  }

  const bool real = l.type == kVMDouble || r.type == kVMDouble;
  const bool wide = l.type == kVMLong || r.type == kVMLong;
  out.type = real ? kVMDouble : wide ? kVMLong : kVMInt;
  // Integer results are kept in 64 bits here; an ".i" result keeps the low 32.
  auto narrow = [&](int64_t v) { return wide ? v : int64_t(int32_t(uint32_t(uint64_t(v)))); };
  auto integral = [&](int64_t v) {
    if (real) out.d = double(v);
    else out.l = narrow(v);
    return true;
  };

  switch (op) {
    case kOpAdd:
    case kOpSub:
    case kOpMul:
      if (real) {
        const double a = AsDouble(l), b = AsDouble(r);
        out.d = op == kOpAdd ? a + b : op == kOpSub ? a - b : a * b;
      } else {
        const uint64_t a = uint64_t(l.l), b = uint64_t(r.l);
        out.l = narrow(int64_t(op == kOpAdd ? a + b : op == kOpSub ? a - b : a * b));
      }
      return true;
    case kOpDiv:
    case kOpMod:
      if (real) {
        const double a = AsDouble(l), b = AsDouble(r);
        if (op == kOpMod ? !RealMod(a, b, &out.d) : std::fabs(b) < 1e-10) return fail("%s :: Divide by zero");
        if (op == kOpDiv) out.d = a / b;
        return true;
      }
      [[fallthrough]];
    case kOpRem: {
      // Rem truncates real operands (and still leaves a real).
      const int64_t a = AsInt64(l), b = AsInt64(r);
      if (b == 0) return fail("%s :: Divide by zero");
      // The most negative value divided by -1 wraps to itself.
      if (b == -1) return integral(op == kOpMod ? 0 : int64_t(0 - uint64_t(a)));
      return integral(op == kOpMod ? a % b : a / b);
    }
    case kOpAnd:
    case kOpOr:
    case kOpXor: {
      const int64_t a = AsInt64(l), b = AsInt64(r);
      return integral(op == kOpAnd ? (a & b) : op == kOpOr ? (a | b) : (a ^ b));
    }
    case kOpShl:
    case kOpShr: {
      const bool left = op == kOpShl;
      if (l.type == kVMInt && r.type != kVMLong) {
        // A 32-bit left: the count keeps its low 5 bits.
        const int32_t a = int32_t(l.l);
        const unsigned n = unsigned(uint64_t(AsInt64(r)) & 31);
        return integral(left ? int32_t(uint32_t(a) << n) : a >> n);
      }
      const int64_t a = AsInt64(l);
      int64_t count;
      if (r.type == kVMDouble) count = l.type == kVMDouble || l.type == kVMLong ? Real_ToInt64(r.d) : 0;
      else count = int64_t(uint32_t(uint64_t(r.l)));  // the right's low 32 bits
      // Past the 32-bit case a shift leaves a long.
      out.l = Shift64(a, count, left);
      out.d = double(out.l);
      if (!real) out.type = kVMLong;
      return true;
    }
  }
  return fail(noRow);
}

// A comparison's result; false also after reporting an error. Strings
// compare as their strcmp's sign would against an epsilon of 0.5.
bool Compare(VMFrame* frame, uint8_t op, const Operand& l, const Operand& r) {
  const int a = l.type, b = r.type;
  auto is = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
  double h, e = g_MathEpsilon;
  if (is(kVMDouble, kVMDouble) || is(kVMDouble, kVMInt) || is(kVMDouble, kVMLong)) {
    h = AsDouble(l) - AsDouble(r);
  } else if (is(kVMDouble, kVMBool)) {
    h = double(Real_ToInt64(AsDouble(l) - AsDouble(r)));
  } else if (is(kVMInt, kVMLong)) {
    h = double(int64_t(uint64_t(l.l) - uint64_t(r.l)));
  } else if (is(kVMInt, kVMInt) || is(kVMInt, kVMBool) || is(kVMBool, kVMBool)) {
    h = double(int32_t(uint32_t(l.l) - uint32_t(r.l)));
  } else if (is(kVMString, kVMString)) {
    h = std::strcmp(l.s ? l.s : "", r.s ? r.s : "");
    e = 0.5;
  } else {
    VM_FatalError(frame, "%s", a == -1 || b == -1   ? "illegal array use"
                               : a == -2 || b == -2 ? "Malformed variable"
                                                    : "DoSet :: Invalid comparison type");
    return false;
  }
  switch (op) {
    case kOpSlt: return h < -e;
    case kOpSle: return h <= e;
    case kOpSeq: return h > -e && h < e;
    case kOpSne: return h < -e || h > e;
    case kOpSge: return h >= -e;
    default: return h > e;
  }
}

}  // namespace

uint8_t* DoBinary(uint32_t word, uint8_t* sp, VMFrame* frame) {
  const uint8_t op = VM_Opcode(word);
  const int t1 = VM_Type1(word), t2 = VM_Type2(word);
  uint8_t* rightAt = sp;
  uint8_t* leftAt = sp + SlotBytes(t1);
  Operand r = Fetch(rightAt, t1), l = Fetch(leftAt, t2);
  sp = leftAt + SlotBytes(t2);
  Operand out{kVMDouble};
  if (op >= kOpSlt) {
    out.type = kVMInt;
    out.l = Compare(frame, op, l, r);
  } else {
    Compute(frame, op, t1, t2, l, r, out);
  }
  ReleaseRaw(rightAt, t1, r);
  ReleaseRaw(leftAt, t2, l);
  return PushResult(sp, VM_ResultType(op, t1, t2), out);
}

uint8_t* DoUnary(uint32_t word, uint8_t* sp, VMFrame* frame) {
  // neg, or not: the ones' complement of the truncated value.
  const bool neg = VM_Opcode(word) == kOpNeg;
  auto real = [neg](double x) { return neg ? -x : double(~Real_ToInt64(x)); };
  switch (VM_Type1(word)) {
    case kVMDouble: Store<double>(sp, real(Load<double>(sp))); break;
    case kVMFloat: Store<float>(sp, neg ? -Load<float>(sp) : float(~Real_ToInt32(Load<float>(sp)))); break;
    case kVMInt: Store<uint32_t>(sp, neg ? 0u - Load<uint32_t>(sp) : ~Load<uint32_t>(sp)); break;
    case kVMLong: Store<uint64_t>(sp, neg ? 0u - Load<uint64_t>(sp) : ~Load<uint64_t>(sp)); break;
    case kVMBool: Store<uint32_t>(sp, neg ? 0u - Load<uint32_t>(sp) : sp[0] ? 0u : 1u); break;
    case kVMString: NoStrings(frame, VM_Opcode(word)); break;
    case kVMVariable: {
      ScriptValue* v = ValueAt(sp);
      if (v->IsReal()) v->real = real(v->real);
      else if (v->IsString()) NoStrings(frame, VM_Opcode(word));
      else if (v->IsArray()) VM_FatalError(frame, "illegal array use");
      else VM_FatalError(frame, "Malformed variable");
      break;
    }
  }
  return sp;
}

int32_t IndexResult(const VMFrame* f, int32_t pc, int32_t otherwise) {
  return f->view->info->Plan()->IndexArithmetic(pc) ? kIndexOutOfRange : otherwise;
}

uint8_t* DoConv(uint32_t word, uint8_t* sp, VMFrame* frame) {
  const int from = VM_Type1(word), to = VM_Type2(word);
  uint8_t* at = sp;
  Operand o = Fetch(at, from);
  sp += SlotBytes(from);
  if (o.type == kVMBool) o.l = o.l != 0;
  Operand out{kVMInt};  // placeholder zero of the destination after an error
  if (o.type < 0) {
    VM_FatalError(frame, "Malformed variable");
  } else if (o.type == to) {
    VM_FatalError(frame, "DoConv :: Execution Error");
  } else if (to == kVMVariable) {
    // Into a value: a string block moves into it.
    out.type = o.type == kVMString ? kVMString : kVMDouble;
    out.d = AsDouble(o);
    std::swap(out.s, o.s);
  } else {
    // A text is read as the number (or the bool) the destination wants first.
    // An int read as atoi reads it (for a long too), saturating where atoi's overflow is undefined.
    const char* source = o.s ? o.s : "";
    const Operand v = o.type != kVMString ? o
                      : to == kVMBool ? Operand{kVMBool, 0, std::strcmp(source, "true") == 0}
                      : to != kVMInt && to != kVMLong ? Operand{kVMDouble, std::strtod(source, nullptr)}
                      : Operand{kVMLong, 0, std::clamp<long long>(std::strtoll(source, nullptr, 10), INT32_MIN, INT32_MAX)};
    sp -= kVMSlotBytes;
    Store<uint64_t>(sp, 0);
    const bool real = v.type == kVMDouble || v.type == kVMFloat;
    const double x = AsDouble(v);
    switch (to) {
      // From a float: truncated.
      case kVMDouble: Store<double>(sp, v.type == kVMFloat ? double(Real_ToInt64(x)) : x); break;
      case kVMFloat: Store<float>(sp, real ? float(x) : float(v.l)); break;
      case kVMInt: {
        const int32_t n = real ? Real_ToInt32(x) : int32_t(uint32_t(uint64_t(v.l)));
        const bool fits = real ? std::fabs(x) < 2147483648.0 : v.l == int32_t(v.l);
        // Out of range, the conversion the frame has just stepped past may be an index's.
        Store<int32_t>(sp, fits ? n : IndexResult(frame, frame->pc - 4, n));
        break;
      }
      case kVMLong: Store<int64_t>(sp, real ? Real_ToInt64(x) : v.l); break;
      case kVMBool: Store<int32_t>(sp, real ? x > 0.5 : v.l != 0); break;
      case kVMString: {
        char text[64];
        if (real) std::snprintf(text, sizeof text, "%g", x);
        else if (v.type == kVMBool) std::snprintf(text, sizeof text, "%s", v.l ? "true" : "false");
        else std::snprintf(text, sizeof text, "%" PRId64, v.l);
        Store<char*>(sp, String_Concat(text, nullptr));
        break;
      }
    }
    ReleaseRaw(at, from, o);
    return sp;
  }
  ReleaseRaw(at, from, o);
  return PushResult(sp, to, out);
}

}  // namespace vm
