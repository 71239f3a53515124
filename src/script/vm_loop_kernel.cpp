// Loops whose body is real arithmetic over locals and constants and
// accesses of real elements, run as a whole: the locals are read into
// registers once, the loop's step, test and body run in a tight loop, and
// the locals written are stored back on every way out. Each iteration does
// what the planned steps would do, in the same order, so results and branch
// counts are theirs; anything the steps would hand to the generic handlers
// (a division by nearly zero, an element missing or holding no real, an
// array shared) leaves the kernel for the steps at that op's own step, with
// the locals as they are.
#include <cmath>

#include "script/vm_steps.h"

namespace vm {
namespace {

struct Registers {
  double r[VMLoopKernel::kMaxRegisters];
  VariableNode* nodes[VMLoopKernel::kMaxRegisters];
  ScriptValue* arrays[VMLoopKernel::kMaxArrays];
};

void WriteBack(const VMLoopKernel& k, Registers& x) {
  for (const uint8_t w : k.written) {
    ScriptValue& v = x.nodes[w]->value;
    v.kind = kKindReal;
    v.real = x.r[w];
  }
}

// Made twice: a loop without element accesses runs without their code, which
// would cost it registers, and inlined where the registers are a local
// array, which the compiler then knows no store of the loop's can touch.
template <int kOpIndex, bool kElements>
TW_STEP_INLINE void Run(VMFrame* f, const VMStep& st, const VMLoopKernel& k, Registers& x, int32_t& pc) {
  double* const r = x.r;
  const VMKernelOp* const first = k.ops.data();
  const VMKernelOp* const last = first + k.ops.size();
  const uint8_t counter = 0, limit = k.limit;
  const double step = st.rightConst;
  const bool branchIf = st.branchIf, counterInBody = k.counterInBody;
  const bool bodyIfTaken = k.body == st.target2;
  double i = r[counter];
  double result = 0;
  // The branch budget stays in a register while the loop runs: nothing the
  // loop calls reads it.
  int64_t budget = g_branchesLeft;
  while (true) {
    i += step;
    r[counter] = i;
    const bool taken = Test<kOpIndex>(i, r[limit]) == branchIf;
    if (budget <= 2) [[unlikely]] {
      pc = taken ? st.target2 : st.next;
      g_branchesLeft = budget;
      WriteBack(k, x);
      pc = LoopPump(f, st, pc);
      return;
    }
    budget -= 2;
    if (taken != bodyIfTaken) break;
    for (const VMKernelOp* o = first; o != last; ++o) {
      switch (o->code) {
// Each operation as M(VMOpIndex, what it does to a and b); a division that
// fails leaves for the steps at its exit.
#define TW_KERNEL_OPS(M)                        \
  M(0, result = a + b)                          \
  M(1, result = a - b)                          \
  M(2, result = a * b)                          \
  M(3, if (std::fabs(b) < 1e-10) [[unlikely]] { \
    pc = k.accesses[size_t(o - first)].exit;    \
    goto leave;                                 \
  } result = a / b)
#define TW_KERNEL_CASES(n, EXPR)                  \
  case n: {                                       \
    const double a = r[o->left], b = r[o->right]; \
    EXPR;                                         \
  } break;
        TW_KERNEL_OPS(TW_KERNEL_CASES)
#undef TW_KERNEL_CASES
#define TW_KERNEL_READ(e)                                                                                              \
  const VMKernelAccess& access = k.accesses[size_t(o - first)];                                                        \
  /* The arrays need no test: the locals holding them were checked on the */                                           \
  /* way in, and the kernel's writes never replace an array. */                                                        \
  const ScriptValue* e =                                                                                               \
      ElementRealAt(x.arrays[access.array], IndexOfReal(r[access.row]), IndexOfReal(r[access.column]));                \
  if (!e) [[unlikely]] {                                                                                               \
    pc = access.exit;                                                                                                  \
    goto leave;                                                                                                        \
  }
        case kKernelRead:
          if constexpr (kElements) {
            TW_KERNEL_READ(e)
            result = e->real;
          }
          break;
#define TW_KERNEL_READ_ARITH(n, EXPR)           \
  case kKernelReadArith + n:                    \
    if constexpr (kElements) {                  \
      TW_KERNEL_READ(e)                         \
      const double a = r[o->left], b = e->real; \
      EXPR;                                     \
    }                                           \
    break;
        TW_KERNEL_OPS(TW_KERNEL_READ_ARITH)
#undef TW_KERNEL_READ_ARITH
#undef TW_KERNEL_READ
#undef TW_KERNEL_OPS
        case kKernelWrite:
          if constexpr (kElements) {
            const VMKernelAccess& access = k.accesses[size_t(o - first)];
            result = r[o->left];
            if (!WriteElementAt(x.arrays[access.array], IndexOfReal(r[access.row]), IndexOfReal(r[access.column]),
                                ScriptValue::FromReal(result))) [[unlikely]] {
              pc = access.exit;
              goto leave;
            }
          }
          continue;
        default: __builtin_unreachable();
      }
      r[o->dest] = result;
    }
    if (counterInBody) i = r[counter];
  }
  pc = st.next == k.body ? st.target2 : st.next;
leave:
  g_branchesLeft = budget;
  WriteBack(k, x);
}

// A loop with element accesses keeps a function of its own: inlined beside
// the other it runs slower.
template <int kOpIndex>
[[gnu::noinline]] void RunWithElements(VMFrame* f, const VMStep& st, const VMLoopKernel& k, Registers& x, int32_t& pc) {
  Run<kOpIndex, true>(f, st, k, x, pc);
}

}  // namespace

int32_t LoopPump(VMFrame* f, const VMStep& st, int32_t pc) {
  if (CountBranches(1)) {
    f->pc = st.target;
    Pump(f);
    if (f->stopped) return f->pc;
  }
  if (CountBranches(1)) {
    f->pc = pc;
    Pump(f);
    pc = f->pc;
  }
  return pc;
}

bool RunLoopKernel(VMFrame* f, const VMStep& st, int32_t& pc) {
  const VMLoopKernel& k = f->view->info->Plan()->Kernels()[size_t(st.sourceRef - 1)];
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
  for (size_t n = 0; n < k.arrays.size(); ++n) {
    VariableNode* node = LocalNode(f, k.arrays[n]);
    if (!node || !node->value.IsArray() || !node->value.array) return false;
    x.arrays[n] = &node->value;
  }
  for (size_t n = 0; n < k.constants.size(); ++n) x.r[locals + n] = k.constants[n];
  const bool elements = !k.arrays.empty();
  switch ((st.kind - kStepForLoop) / 2 + 4) {
#define TW_KERNEL_RUN(o)                             \
  if (elements) RunWithElements<o>(f, st, k, x, pc); \
  else Run<o, false>(f, st, k, x, pc);               \
  break;
    case 4: TW_KERNEL_RUN(4)
    case 5: TW_KERNEL_RUN(5)
    case 6: TW_KERNEL_RUN(6)
    case 7: TW_KERNEL_RUN(7)
    case 8: TW_KERNEL_RUN(8)
    default: TW_KERNEL_RUN(9)
#undef TW_KERNEL_RUN
  }
  return true;
}

}  // namespace vm
