/*
 * Applies one operator to script values in place: the left or sole operand is overwritten with the
 * result. Both entry points test the operand kinds first, then switch on the operator's token
 * kind. The helpers above them hold the shared rules for truth, text order, storing a real and
 * reporting an error. Texts are built as new blocks from the memory manager, and a text that would
 * pass the length limit ends the program instead of returning an error.
 */
#include "script/operators.h"

#include <cmath>
#include <cstring>

#include "script/code_run.h"
#include "script/common_strings.h"
#include "script/convert.h"
#include "script/memory_manager.h"
#include "script/value.h"

namespace {

// A real counts as true from 0.5 up, so 0.4, every negative number and NaN are false.
bool Truth(double d) { return d >= 0.5; }

// Frees whatever the value held, so a caller must finish reading a text operand before storing the
// result over it.
void SetReal(ScriptValue* v, double d) {
  ScriptValue_Free(v);
  v->kind = kKindReal;
  v->real = d;
}

bool Fail(const CCode* code, int position, const char* message) {
  Code_ReportError(code, position, message);
  return false;
}

// Byte-wise, as unsigned characters; a missing text is the empty one.
int CompareTexts(const ScriptValue* a, const ScriptValue* b) {
  // Copies of a string share one block, so equal pointers settle the order without reading the
  // bytes; two missing texts also match here.
  if (a->text == b->text) return 0;  // one shared block
  const int c = std::strcmp(a->Text(), b->Text());
  return (c > 0) - (c < 0);
}

}  // namespace

// Every false return comes before left is written, so a failed operator leaves the operand as it
// was.
bool Code_OperatorBinary(const CCode* code, int position, int op, ScriptValue* left, const ScriptValue* right) {
  const bool reals = left->IsReal() && right->IsReal();
  const bool strings = left->IsString() && right->IsString();
  switch (op) {
    case kTokAssign:
    case kTokEqual:
    case kTokLess:
    case kTokLessEqual:
    case kTokNotEqual:
    case kTokGreaterEqual:
    case kTokGreater: {
      // One real and one string cannot be compared at all: even "!=" is an error, not true.
      if (!reals && !strings) return Fail(code, position, "Cannot compare arguments.");
      // Exact: no epsilon. A NaN difference satisfies only "!=".
      const double d = reals ? left->real - right->real : double(CompareTexts(left, right));
      bool r = false;
      switch (op) {
        // "=" and ":=" share one token kind, so inside an expression either one tests equality.
        case kTokAssign:
        case kTokEqual: r = d == 0; break;
        case kTokLess: r = d < 0; break;
        case kTokLessEqual: r = d <= 0; break;
        case kTokNotEqual: r = d != 0; break;
        case kTokGreaterEqual: r = d >= 0; break;
        case kTokGreater: r = d > 0; break;
      }
      SetReal(left, r ? 1 : 0);
      return true;
    }
    case kTokAnd:
      if (!reals) return Fail(code, position, "Wrong type of arguments for &&.");
      SetReal(left, Truth(left->real) && Truth(right->real) ? 1 : 0);
      return true;
    case kTokOr:
      if (!reals) return Fail(code, position, "Wrong type of arguments for ||.");
      SetReal(left, Truth(left->real) || Truth(right->real) ? 1 : 0);
      return true;
    case kTokXor: {
      const bool string = left->IsString() || right->IsString();
      // No return here: after the report left still becomes a real 0 or 1.
      if (string) Code_ReportError(code, position, "Wrong type of arguments for ^^.");
      SetReal(left, Truth(left->Real()) != Truth(right->Real()) ? 1 : 0);
      return true;
    }
    case kTokPlus:
      if (reals) {
        left->real += right->real;
        return true;
      }
      if (strings) {
        const size_t length = std::strlen(left->Text()) + std::strlen(right->Text());
        if (length > kMaxTextLength) MemoryManager::OutOfMemory();
        // The join reads left's text, so left may be freed only afterwards.
        char* joined = String_Join(nullptr, left->Text(), right->Text());
        ScriptValue_Free(left);
        left->kind = kKindString;
        left->text = joined;
        return true;
      }
      return Fail(code, position, "Wrong type of arguments to +.");
    case kTokMinus:
      if (!reals) return Fail(code, position, "Wrong type of arguments to -.");
      left->real -= right->real;
      return true;
    case kTokTimes:
      if (reals) {
        left->real *= right->real;
        return true;
      }
      // Only the order real times string repeats a text: 3 * "ab" gives "ababab", while "ab" * 3
      // is an error.
      if (left->IsReal() && right->IsString()) {
        const int64_t n = Real_ToInt64(std::nearbyint(left->real));
        const size_t len = std::strlen(right->Text());
        char* block;
        if (n <= 0 || len == 0) {
          // One zeroed byte is the terminator of an empty text; a request for 0 bytes would give a
          // null pointer.
          block = static_cast<char*>(TW_ALLOC(1, true));
        } else {
          // Dividing the limit keeps the test from overflowing, as n * len could; len is not 0
          // here.
          if (uint64_t(n) > kMaxTextLength / len) MemoryManager::OutOfMemory();
          block = String_Repeat(right->Text(), len, uint64_t(n));
        }
        // Left held a real, so there is no text to free.
        left->kind = kKindString;
        left->text = block;
        return true;
      }
      return Fail(code, position, "Wrong type of arguments to *.");
    case kTokDivide:
      if (!reals) return Fail(code, position, "Wrong type of arguments to /.");
      if (right->real == 0) return Fail(code, position, "Division by 0.");
      left->real /= right->real;
      return true;
    case kTokDiv: {
      if (!reals) return Fail(code, position, "Wrong type of arguments to div.");
      const int32_t a = Real_ToInt32(left->real), b = Real_ToInt32(right->real);
      // The test follows the conversion, so a divisor such as 0.4, which becomes 0, is refused
      // too.
      if (b == 0) return Fail(code, position, "Division by 0.");
      // INT32_MIN div -1 is 2^31, which a real holds.
      left->real = double(int64_t(a) / int64_t(b));
      return true;
    }
    case kTokMod:
      if (!reals) return Fail(code, position, "Wrong type of arguments to mod.");
      if (right->real == 0) return Fail(code, position, "Modulo by 0.");
      // The quotient is cut toward zero, so the result takes left's sign and keeps fractions: -7
      // mod 3 is -7 - 3 * -2 = -1, and 5.5 mod 2 is 1.5.
      left->real = left->real - right->real * std::trunc(left->real / right->real);
      return true;
    case kTokBitOr:
    case kTokBitAnd:
    case kTokBitXor: {
      if (!reals) {
        return Fail(code, position,
                    op == kTokBitOr    ? "Wrong type of arguments for |."
                    : op == kTokBitAnd ? "Wrong type of arguments for &."
                                       : "Wrong type of arguments for ^.");
      }
      const int32_t a = Real_RoundToInt32(left->real), b = Real_RoundToInt32(right->real);
      left->real = op == kTokBitOr ? (a | b) : op == kTokBitAnd ? (a & b) : (a ^ b);
      return true;
    }
    case kTokShiftLeft:
    case kTokShiftRight: {
      if (!reals) {
        return Fail(code, position,
                    op == kTokShiftLeft ? "Wrong type of arguments for <<." : "Wrong type of arguments for >>.");
      }
      const int32_t a = Real_RoundToInt32(left->real);
      // The mask keeps the count within 0 to 31, since shifting 32 bits further is undefined: a
      // count of 33 shifts by 1, and -1 shifts by 31.
      const unsigned n = unsigned(Real_RoundToInt32(right->real)) & 31;
      // The left shift runs unsigned so that bits may move into the sign: 1 << 31 gives
      // -2147483648. The right shift keeps the sign: -8 >> 1 is -4.
      left->real = op == kTokShiftLeft ? int32_t(uint32_t(a) << n) : a >> n;
      return true;
    }
    default: return Fail(code, position, "Internal error: unknown binary operator.");
  }
}

bool Code_OperatorUnary(const CCode* code, int position, int op, ScriptValue* value) {
  // Past this test only the number is rewritten; the value's kind stays as it is.
  if (value->IsString() || value->IsArray()) return Fail(code, position, "Wrong type of arguments to unary operator.");
  switch (op) {
    case kTokNot: value->real = Truth(value->real) ? 0 : 1; return true;
    case kTokPlus: return true;
    case kTokMinus: value->real = -value->real; return true;
    // The complement is of a signed 32-bit integer, so 5 gives -6.
    case kTokBitNot: value->real = ~Real_RoundToInt32(value->real); return true;
    default: return Fail(code, position, "Internal error: unknown unary operator.");
  }
}
