// Loops whose body is real arithmetic over locals and constants and
// accesses of real elements, run as a whole: the locals are read into
// registers once, the loop's step, test and body run in a tight loop, and
// the locals written are stored back on every way out. Each iteration does
// what the planned steps would do, in the same order, so results and branch
// counts are theirs; anything the steps would hand to the generic handlers
// (a division by nearly zero, an element missing or holding no real, an
// array shared) leaves the kernel for the steps: at the element's own step
// with the locals as they are, or at the start of the body with the locals
// as they were there.
#include <cmath>

#include "script/vm_steps.h"

namespace vm {
namespace {

struct Registers {
  double r[VMLoopKernel::kMaxRegisters];
  VariableNode* nodes[VMLoopKernel::kMaxRegisters];
  ScriptValue* arrays[VMLoopKernel::kMaxArrays];
};

// The array and the position of an element access; false when the local
// holds no array or the index is negative.
TW_STEP_INLINE bool Place(const Registers& x, const VMKernelOp& o, ScriptValue** v, int32_t* row, int32_t* column) {
  *v = x.arrays[o.array];
  return (*v)->IsArray() && (*v)->array &&
         ElementPosition(Real_ToInt32(x.r[o.left]), Real_ToInt32(x.r[o.right]), row, column);
}

void WriteBack(const VMLoopKernel& k, Registers& x) {
  for (const uint8_t w : k.written) {
    ScriptValue& v = x.nodes[w]->value;
    v.kind = kKindReal;
    v.real = x.r[w];
  }
}

template <int kOpIndex>
void Run(VMFrame* f, const VMStep& st, const VMLoopKernel& k, Registers& x, int32_t& pc) {
  double* const r = x.r;
  const VMKernelOp* const first = k.ops.data();
  const VMKernelOp* const last = first + k.ops.size();
  const uint8_t counter = k.counter, limit = k.limit;
  const double step = st.rightConst;
  const bool branchIf = st.branchIf, mayFail = k.mayFail, counterInBody = k.counterInBody;
  const bool bodyIfTaken = k.body == st.target2;
  double saved[VMLoopKernel::kMaxRegisters];
  double i = r[counter];
  // The result of the last operation, read from here rather than through memory.
  double result = r[(last - 1)->dest];
  while (true) {
    i += step;
    r[counter] = i;
    const bool taken = Test<kOpIndex>(i, r[limit]) == branchIf;
    if (g_branchesLeft <= 2) [[unlikely]] {
      pc = taken ? st.target2 : st.next;
      WriteBack(k, x);
      LoopPump(f, st, pc);
      return;
    }
    g_branchesLeft -= 2;
    if (taken != bodyIfTaken) break;
    if (mayFail) {
      for (const uint8_t w : k.bodyWritten) saved[w] = r[w];
    }
    for (const VMKernelOp* o = first; o != last; ++o) {
      switch (o->code) {
#define TW_KERNEL_CASES(n, EXPR)               \
  case n * 4 + 0: {                            \
    const double a = r[o->left], b = r[o->right]; \
    EXPR;                                      \
  } break;                                     \
  case n * 4 + 1: {                            \
    const double a = r[o->left], b = result;   \
    EXPR;                                      \
  } break;                                     \
  case n * 4 + 2: {                            \
    const double a = result, b = r[o->right];  \
    EXPR;                                      \
  } break;                                     \
  case n * 4 + 3: {                            \
    const double a = result, b = result;       \
    EXPR;                                      \
  } break;
        TW_KERNEL_CASES(0, result = a + b)
        TW_KERNEL_CASES(1, result = a - b)
        TW_KERNEL_CASES(2, result = a * b)
        TW_KERNEL_CASES(3, if (std::fabs(b) < 1e-10) [[unlikely]] {
          if (o->exit < 0) goto failed;
          pc = o->exit;
          goto leave;
        } result = a / b)
#undef TW_KERNEL_CASES
        case kKernelRead: {
          ScriptValue* v;
          int32_t row, column;
          const ScriptValue* e = Place(x, *o, &v, &row, &column) ? ElementRealAt(v, row, column) : nullptr;
          if (!e) [[unlikely]] {
            pc = o->exit;
            goto leave;
          }
          result = e->real;
        } break;
        case kKernelWrite: {
          ScriptValue* v;
          int32_t row, column;
          result = r[o->dest];
          if (!Place(x, *o, &v, &row, &column) || !WriteElementAt(v, row, column, ScriptValue::FromReal(result)))
              [[unlikely]] {
            pc = o->exit;
            goto leave;
          }
        } continue;
        default: __builtin_unreachable();
      }
      r[o->dest] = result;
    }
    if (counterInBody) i = r[counter];
  }
  pc = st.next == k.body ? st.target2 : st.next;
leave:
  WriteBack(k, x);
  return;
failed:
  // The steps run this round again and report it.
  for (const uint8_t w : k.bodyWritten) r[w] = saved[w];
  WriteBack(k, x);
  pc = k.body;
}

}  // namespace

void LoopPump(VMFrame* f, const VMStep& st, int32_t& pc) {
  if (CountBranches(1)) {
    f->pc = st.target;
    Pump(f);
    if (f->stopped) {
      pc = f->pc;
      return;
    }
  }
  if (CountBranches(1)) {
    f->pc = pc;
    Pump(f);
    pc = f->pc;
  }
}

bool RunLoopKernel(VMFrame* f, const VMStep& st, int32_t& pc) {
  const VMLoopKernel& k = f->info->Plan()->Kernels()[size_t(st.sourceRef - 1)];
  Registers x;
  const size_t locals = k.slots.size();
  for (size_t n = 0; n < locals; ++n) {
    VariableNode* node = LocalNode(f, k.slots[n]);
    if (!node || !node->value.IsReal()) return false;
    x.nodes[n] = node;
    x.r[n] = node->value.real;
  }
  // A write keeps no flags, so a local written here, or written as it is
  // into an element, must have none to lose.
  for (const uint8_t w : k.written) {
    if (x.nodes[w]->value.kind != kKindReal) return false;
  }
  for (const uint8_t w : k.stored) {
    if (x.nodes[w]->value.kind != kKindReal) return false;
  }
  for (size_t n = 0; n < k.arrays.size(); ++n) {
    VariableNode* node = LocalNode(f, k.arrays[n]);
    if (!node || !node->value.IsArray() || !node->value.array) return false;
    x.arrays[n] = &node->value;
  }
  for (size_t n = 0; n < k.constants.size(); ++n) x.r[locals + n] = k.constants[n];
  switch ((st.kind - kStepForLoop) / 2 + 4) {
    case 4: Run<4>(f, st, k, x, pc); break;
    case 5: Run<5>(f, st, k, x, pc); break;
    case 6: Run<6>(f, st, k, x, pc); break;
    case 7: Run<7>(f, st, k, x, pc); break;
    case 8: Run<8>(f, st, k, x, pc); break;
    default: Run<9>(f, st, k, x, pc); break;
  }
  return true;
}

}  // namespace vm
