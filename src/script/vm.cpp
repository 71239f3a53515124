// The machine's dispatch: a run's set-up, the loop that sends each planned step to its handler (the common ones
// inlined, vm_steps.h) and each other instruction to the generic handlers, and the release of what a run leaves.
#include "script/vm.h"

#include <utility>

#include "script/console.h"
#include "script/vm_debug.h"
#include "script/vm_script_calls.h"
#include "script/vm_steps.h"

VMFrame* VM_CurrentFrame = nullptr;

using namespace vm;

namespace {

// Leaves a with: its instance array goes, self and other come back.
uint8_t* EndEnv(uint8_t* sp, VMFrame* f) {
  if (void* array = Load<void*>(sp + 16)) MemoryManager::Release(array);
  f->self = Load<CObjInstance*>(sp);
  f->other = Load<CObjInstance*>(sp + 8);
  VM_ForgetNodes(f);
  return sp + kVMEnvBytes;
}

// popenv: on to the with's next instance, or out of the with.
uint8_t* PopEnv(uint32_t word, uint8_t* sp, VMFrame* f) {
  if (((word >> 16) & 0xFF) == 0xF0) return EndEnv(sp, f);
  // Instances destroyed or deactivated by an earlier pass are passed over.
  CObjInstance* next = nullptr;
  if (Load<CObjInstance**>(sp + 16)) {
    CObjInstance** cursor = Load<CObjInstance**>(sp + 24);
    do {
      next = *--cursor;
    } while (next && !g_ScriptWorld.isLive(next));
    Store<CObjInstance**>(sp + 24, cursor);
  } else if ((next = Load<CObjInstance*>(sp + 24))) {
    Store<CObjInstance*>(sp + 24, nullptr);
    if (!g_ScriptWorld.isLive(next)) next = nullptr;
  }
  if (!next) return EndEnv(sp, f);
  f->self = next;
  VM_ForgetNodes(f);
  f->pc += 4 * VM_BranchOffset(word) - 4;
  return sp;
}

// A step's position, from VMCodeView::positionBase: a step's index times 4 (64-byte steps) is its entry's offset.
inline int32_t StepPc(const VMStep* st, uintptr_t positions) {
  return Load<int32_t>(reinterpret_cast<const uint8_t*>(positions + (reinterpret_cast<uintptr_t>(st) >> 4)));
}
bool g_builtinsTraced = false;  // g_TraceVM when the registry's epoch last changed for it
}  // namespace

// On a cache line of its own: where its jumps fall then moves with nothing linked before it.
[[gnu::hot, gnu::aligned(64)]] void VM_Execute(const char* name, CObjInstance* self, CObjInstance* other,
                                               const VMBuffer* code, ScriptValue* result, const VMBuffer* lineTable,
                                               const char* source) {
  if (g_TraceVM) g_DebugConsole->Output("script = %s\n", name ? name : "");
  // Script calls find their targets anew, made for the trace as it is now.
  if (g_TraceVM != g_callTargetsTraced) [[unlikely]] g_ScriptCallTargetCount = 0;
  // Built-in calls test the epoch alone: none read while tracing holds it, and a switch renews it.
  if (g_TraceVM != g_builtinsTraced) [[unlikely]] g_builtinsTraced = g_TraceVM, FunctionRegistry_Renew();
  if (!code || code->Size() <= 0) return;
  const VMCodeInfo* info = CheckedInfo(code, name);
  if (!info) return;
  if (g_nesting >= kVMMaxNestedRuns) {
    ShowStackOverflow(name);
    return;
  }
  const int level = g_nesting++;
  if (int(g_areas.size()) <= level) g_areas.resize(size_t(level) + 1);
  {
    StackArea& area = g_areas[size_t(level)];
    if (!area.bytes) {
      area.bytes.reset(new uint8_t[kVMStackStep]);
      area.size = kVMStackStep;
    }
  }

  VMFrame frame{};
  VMFrame* f = &frame;
  f->level = level;
  f->stackBase = g_areas[size_t(level)].bytes.get();
  f->stackSize = g_areas[size_t(level)].size;
  f->sp = f->stackBase + f->stackSize;
  f->callRecord = f->sp;
  f->self = self;
  f->other = other;
  const VMCodeView view{code, info, code->Data(), info->Plan()->Steps(), info->Plan()->Places(),
                        info->Plan()->PositionBase(), lineTable, source, name ? name : "",
                        code->Size(), nullptr, info->Plan()->LocalIds().data(), info->Plan()->LocalCount()};
  f->view = &view;
  f->runName = f->view->name;
  const int32_t argCount = g_ArgumentCount;
  f->argCount = argCount;
  // Code with no local slots (most short events) shares the empty list
  // until a generic write makes a local, as a called script does.
  UseLocals(f, info->Plan()->LocalCount() + 1);
  // The frame is current until the run ends (calls need not publish it again).
  g_areas[size_t(level)].outer = std::exchange(VM_CurrentFrame, f);

  // Where the run ended at depth 0 (the end, or its ret or exit), and whether a value on top there is
  // the result: one left by running off the end, or returned by ret.v.
  int32_t retPc = code->Size();
  bool valueResult = true;
  if (!EnsureStack(f, info->MaxStack())) {
    ShowStackOverflow(name);
    f->stopped = true;
    f->resumePc = 0;
  }
  uint8_t* sp = f->sp;
  // While the debugger may stop the machine, every instruction takes the generic path, which reads the code's words
  // (breakpoints patch them) and looks at the step requests; the planned steps know neither.
  const bool debugging = VMDebug_Active();
  bool rearm = false;
  // Each step kind's handler, by kind; kinds without one are generic.
  static void* labels[kVMStepKinds];
  static void* genericOnly[kVMStepKinds];
  static bool labelled = false;
  if (!labelled) {
    for (void*& l : labels) l = &&generic;
#define TW_ARITH_LABEL(d, o, p) labels[kStepArith + p * kVMArithForms + int(d) * kVMArithFormsPerDest + o] = &&arith_##d##_##o##_##p;
    TW_ARITH_FORMS(TW_ARITH_LABEL)
#define TW_LOOP_LABEL(o, local) labels[kStepForLoop + VMForLoopShape(o, local)] = &&loop_##o##_##local;
    TW_LOOP_ALL(TW_LOOP_LABEL)
#define TW_STEP_LABEL(kind, label) labels[kStep##kind] = &&label;
    TW_STEP_LABEL(Push, push) TW_STEP_LABEL(PushNeg, push_neg) TW_STEP_LABEL(Pop, pop) TW_STEP_LABEL(Branch, branch)
    TW_STEP_LABEL(Call, call) TW_STEP_LABEL(Return, ret) TW_STEP_LABEL(PushConst, push_const)
    TW_STEP_LABEL(CallBuiltin, call_builtin) TW_STEP_LABEL(ElementPop, element_pop)
    TW_STEP_LABEL(ElementPush, element_push) TW_STEP_LABEL(AppendPush, append_push)
    TW_STEP_LABEL(AppendAdd, append_add) TW_STEP_LABEL(CallReal, call_real) TW_STEP_LABEL(AppendText, append_text)
    TW_STEP_LABEL(Conv, conv) TW_STEP_LABEL(Popz, popz) TW_STEP_LABEL(Store, store)
    TW_STEP_LABEL(TextCompare, text_compare) TW_STEP_LABEL(PushItem, push_item)
    TW_STEP_LABEL(ElementPushAt, element_push_at) TW_STEP_LABEL(TextAdd, text_add)
    TW_STEP_LABEL(ElementInto, element_into) TW_STEP_LABEL(ElementIntoAt, element_into_at) TW_STEP_LABEL(Expr, expr)
    for (void*& l : genericOnly) l = &&generic;
    labelled = true;
  }

  // The running code's steps stay in a register; the position, set by a step only to go on, is taken
  // from the step where a generic handler needs it, and f->pc is brought up to date then.
  int32_t pc, shadowPc = 0;
  const VMStep *steps, *cur;
  const uint8_t* places;
  uintptr_t positions;
  // Taken up again after anything that may switch the code or move the position.
#define TW_FROM_FRAME()                                                                              \
  do {                                                                                               \
    pc = f->pc, steps = f->view->steps;                                                              \
    places = reinterpret_cast<const uint8_t*>(f->view->places), positions = f->view->positionBase; \
  } while (0)
  TW_FROM_FRAME();

  // Each handler goes straight on to the next step's: each has its own indirect jump for the processor to predict.
  void* const* const dispatch = debugging ? genericOnly : labels;
  // A word's entry in places lies at its position. The step after the one just run is mostly the next
  // one laid out: going there on a guess checked aside keeps the lookup off the next step's loads. A jump
  // and a loop going round name their next step instead.
#define TW_GO_TO_STEP(offset)                                                           \
  do {                                                                                  \
    cur = reinterpret_cast<const VMStep*>(reinterpret_cast<const char*>(steps) + (offset)); \
    goto* dispatch[cur->kind];                                                          \
  } while (0)
#define TW_GO_TO_PC() TW_GO_TO_STEP(Load<int32_t>(places + pc))
#define TW_NEXT_STEP()                                        \
  do {                                                        \
    if (StepPc(cur + 1, positions) != pc) [[unlikely]] TW_GO_TO_PC(); \
    ++cur;                                                    \
    goto* dispatch[cur->kind];                                \
  } while (0)
  // A step that goes on at its next word: the plan marks that word's step where it is laid after it (chained), and
  // no position need be read.
#define TW_ON_NEXT()                 \
  do {                               \
    pc = cur->next;                  \
    if (!cur->chained) TW_GO_TO_PC(); \
    ++cur;                           \
    goto* dispatch[cur->kind];       \
  } while (0)
  // A branch a step decided (taken: to `target`, whose step the plan names in resultRef; else on at `next`),
  // counted; where that reaches the pump (StepBranched tries again, the count unchanged), the pump may stop the run.
#define TW_BRANCH(taken)                                                  \
  do {                                                                    \
    if (!TakeBranches(1)) [[unlikely]] {                                  \
      pc = (taken) ? cur->target : cur->next;                             \
      StepBranched(f, pc);                                                \
      TW_GO_TO_PC();                                                      \
    }                                                                     \
    if (taken) TW_GO_TO_STEP(cur->resultRef);                             \
    TW_ON_NEXT();                                                         \
  } while (0)
  // A step run out of line works on copies: were the address of the loop's own stack pointer or position ever taken,
  // neither could stay in a register through the other steps.
#define TW_OUT_OF_LINE(run) \
  do {                      \
    uint8_t* outSp = sp;    \
    int32_t outPc = 0;      \
    const bool ran = run;   \
    sp = outSp;             \
    pc = outPc;             \
    if (ran) TW_NEXT_STEP(); \
  } while (0)
  // A handler that goes on at its next word where its step runs, else at `otherwise`.
#define TW_STEP(label, run, otherwise) \
  label:                               \
    if (run) TW_ON_NEXT();             \
    goto otherwise;
  while (true) {
    TW_GO_TO_PC();
#define TW_ARITH_HANDLER(d, o, p)                         \
  arith_##d##_##o##_##p:                                  \
    if (const int ran = RunArith<d, o, p>(f, *cur, sp, pc)) { \
      if (d == kDestBranch) TW_BRANCH(ran > 1);           \
      if (d == kDestStack || (d == kDestLocal && !cur->thenBranch)) TW_ON_NEXT(); \
      TW_NEXT_STEP();                                     \
    }                                                     \
    if (o >= 4 && o < kVMArithRealOps && p != kVMPairLocalConst) TW_OUT_OF_LINE(RunTextTest(f, *cur, outSp, outPc)); \
    if (o == 0 && d >= kDestLocal && cur->sourceRef > 0) goto shadowed;                                        \
    if (o == 0 && (d == kDestStack || d == kDestLocal) && p != kVMPairLocalConst)                              \
      TW_OUT_OF_LINE((RunTextAdd<d == kDestLocal ? kDestLocal : kDestStack>(f, *cur, outSp, outPc)));          \
    goto generic;
    TW_ARITH_FORMS(TW_ARITH_HANDLER)
#define TW_LOOP_HANDLER(o, local)                                                                            \
  loop_##o##_##local:                                                                                        \
    if (StepAndTest(f, *cur, pc, local, o)) {                                                                \
      if (pc != cur->next) [[unlikely]] TW_GO_TO_PC();                                                       \
      TW_GO_TO_STEP(cur->resultRef);                                                                         \
    }                                                                                                        \
    goto generic;
    TW_LOOP_ALL(TW_LOOP_HANDLER)
  push:
    if (RunPush<false>(f, *cur, sp)) TW_ON_NEXT();
    if (cur->sourceRef > 0) goto shadowed;
    goto generic;
  TW_STEP(push_neg, RunPush<true>(f, *cur, sp), generic)
  expr:
    // A pushed value lies below sp; taking sp by value keeps it out of memory.
    {
      const intptr_t result = RunExprStep(f, cur, sp);
      if (result >= 0) [[likely]] TW_GO_TO_STEP(result);
      if (result < INT32_MIN / 2) {
        sp -= 16;
        TW_GO_TO_STEP(result & INT32_MAX);
      }
      // A run's later statement goes on at its own step, or past a call with its result under the stack; the
      // first at the step planned there before.
      if ((pc = ~result)) {
        sp = f->sp;
        TW_GO_TO_PC();
      }
    }
    cur = f->exprStep;
    goto shadowed;
  pop: {
    uint8_t* s = sp;
    ScriptValue x;
    if (cur->rightType == kVMString || !StackReal(cur->rightType, s, &x)) {
      if (RunPopText(f, *cur, sp)) TW_ON_NEXT();
      goto generic;
    }
    if (cur->dest == kPlaceBuiltin) {
      if (!WriteBuiltin(f, cur->destRef, &x, cur->next)) goto generic;
      sp = s;
      pc = f->stopped ? f->pc : cur->next;
      TW_NEXT_STEP();
    }
    ScriptValue* v = WrittenValue(f, cur->dest, cur->destRef);
    if (!v->IsReal()) goto generic;
    // A value moves as it is, flags and all.
    MoveValue(v, &x);
    sp = s;
    TW_ON_NEXT();
  }
  TW_STEP(element_pop, RunElementPop(f, *cur, sp), generic)
  TW_STEP(element_push, (RunElementPush<false, false>(f, *cur, sp)), generic)
  TW_STEP(element_into, (RunElementPush<false, true>(f, *cur, sp)), generic)
  TW_STEP(element_into_at, (RunElementPush<true, true>(f, *cur, sp)), generic)
  append_push:
    if (RunAppendPush(f, *cur, sp, pc)) TW_NEXT_STEP();
    goto shadowed;
  TW_STEP(append_add, RunAppendAdd(f, *cur, sp), shadowed)
  // Without an append its own way (no string to append to, no text built-in), the shadow runs.
  TW_STEP(append_text, RunAppendText(f, *cur, sp), shadowed)
  conv:
    if (const int ran = RunConv(f, *cur, sp, pc)) {
      if (cur->dest == kPlaceBranch) TW_BRANCH(ran > 1);
      TW_ON_NEXT();
    }
    goto generic;
  push_item:
    sp -= 8;
    std::memcpy(sp, &cur->leftConst, 8);
    TW_ON_NEXT();
  text_add:
    TW_OUT_OF_LINE(RunTextAdd<kDestStack>(f, *cur, outSp, outPc));
    goto generic;
  text_compare:
    if (const VMStep* c = cur->rightOffset ? RunCases(cur, sp, pc) : nullptr) {
      cur = c;
      if (pc != c->next) TW_GO_TO_STEP(c->resultRef);
      TW_ON_NEXT();
    }
    if (!RunTextCompare(f, *cur, sp, pc)) goto generic;
    // A switch's case that fails: its next case is laid after it.
    if (cur->rightOffset && pc == cur->next) {
      ++cur;
      goto text_compare;
    }
    TW_NEXT_STEP();
  store: {
    ScriptValue x;
    if (!PushedReal(f, cur->source, cur->sourceRef, cur->leftConst, 0, &x)) {
      TW_OUT_OF_LINE(RunStoreText(f, *cur, outSp, outPc));
      goto generic;
    }
    ScriptValue* v = WrittenValue(f, cur->dest, cur->destRef);
    if (!v->IsReal()) goto generic;
    MoveValue(v, &x);
    TW_ON_NEXT();
  }
  popz:
    vm::FreeItem(sp, cur->rightType);
    sp += SlotBytes(cur->rightType);
    TW_ON_NEXT();
  TW_STEP(element_push_at, (RunElementPush<true, false>(f, *cur, sp)), generic)
  branch:
    TW_BRANCH(true);
  call_real:
    if (RunCallReal(f, *cur, sp)) TW_ON_NEXT();
    // Otherwise the call runs as kStepCallBuiltin, whose handler may read the arguments' slots.
    if (f->args) [[unlikely]] ArgumentsToSlots(f);
  call_builtin:
    if (!RunBuiltinCall(f, *cur, sp)) [[unlikely]] goto shadowed;
    // An error in a built-in may stop the run; only script calls change the code.
    pc = f->pc;
    TW_NEXT_STEP();
  call:
    if (!PushBeforeCall(f, *cur, sp)) [[unlikely]] goto shadowed;
    f->pc = cur->next;
    // A script becomes the code running, its record where its stack starts; or the code stays.
    sp = EnterScript(f, cur->destRef, cur->target, sp,
                     reinterpret_cast<const VMStep*>(reinterpret_cast<const char*>(steps) + cur->resultRef));
    if (sp != f->callRecord) {
      pc = f->pc;
      TW_NEXT_STEP();
    }
    TW_FROM_FRAME();
    TW_GO_TO_PC();
  push_const:
    sp = PushReal(sp, cur->leftConst);
    TW_ON_NEXT();
  ret:
    if (f->callDepth == 0) goto generic;
    {
      ScriptValue returned;
      MoveValue(&returned, sp);
      cur = reinterpret_cast<const VMCallRecord*>(f->callRecord)->resume;
      sp = ReturnFromScript(f, returned);
    }
    TW_FROM_FRAME();
    goto* dispatch[cur->kind];
  shadowed:
    // The step an append or call stands in front of runs alone, or the append an add or a push
    // stands in front of; a shadow lies past the end step, at the position of the step in front.
    if (cur->sourceRef > 0) {
      const int32_t codeSize = f->view->codeSize;
      if (const int32_t at = StepPc(cur, positions); at <= codeSize) shadowPc = at;
      cur = &steps[(size_t(codeSize) >> 2) + size_t(cur->sourceRef)];
      goto* labels[cur->kind];
    }
  generic:
    pc = StepPc(cur, positions);
    if (pc > f->view->codeSize) [[unlikely]] pc = shadowPc;
    if (pc >= f->view->codeSize) {
      f->pc = pc;
      if (f->stopped || f->callDepth == 0) break;
      // Running off the end of a called script returns 0.
      sp = Unwind(f, f->view->info, f->view->info->StackAt(f->view->codeSize), sp);
      sp = LeaveScript(f, ScriptValue());
      TW_FROM_FRAME();
      continue;
    }
    // A planned step that failed on a variable not found yet finds it and runs again from its word (a step
    // that fails changes nothing).
    if (cur->kind != kStepGeneric && FoundSlots(f, *cur)) [[unlikely]] TW_GO_TO_PC();
    const uint8_t* words = f->view->codeWords;
    uint32_t word = Load<uint32_t>(words + pc);
    if (debugging) [[unlikely]] {
      f->pc = pc;
      f->sp = sp;
      bool stop = false;
      rearm = VMDebug_BeforeInstruction(f, &word, &stop);
      if (stop) {
        if (rearm) Breakpoint_ArmAll();
        rearm = false;
        Stop(f);
        TW_FROM_FRAME();
        continue;
      }
    }
    const uint8_t* operand = words + pc + 4;
    const uint8_t op = VM_Opcode(word);
    const int t1 = VM_Type1(word);
    if (f->args) [[unlikely]] ArgumentsBefore(f, word, operand);
    int32_t next = pc + 4;
    if (op & kOpClassOperand) next += VM_OperandSize(t1);
    f->pc = next;
    switch (op) {
      case kOpPush:
        if (t1 == kVMVariable) {
          sp = PushVariableGeneric(word, operand, sp, f);
          break;
        }
        sp -= 8;
        if (t1 == kVMString) Store<char*>(sp, Text_Constant(Load<uint32_t>(operand)));
        else if (t1 == kVMImmediate) Store<int32_t>(sp, VM_Immediate(word));
        else std::memcpy(sp, operand, size_t(VM_OperandSize(t1)));  // a number as the stream holds it
        break;
      case kOpPop: sp = PopVariable(word, operand, sp, f); break;
      case kOpPopz:
        vm::FreeItem(sp, t1);
        sp += SlotBytes(t1);
        break;
      case kOpDup: {
        const int count = uint16_t(VM_Immediate(word)) + 1;
        if (t1 == kVMVariable) {
          for (int i = 0; i < count; ++i, sp -= 16) ScriptValue_Copy(new (sp - 16) ScriptValue, ValueAt(sp));
        } else if (t1 == kVMString) {
          for (int i = 0; i < count; ++i, sp -= 8) Store<char*>(sp - 8, ScriptText_Hold(Load<char*>(sp)));
        } else {
          const int32_t bytes = f->view->info->MoveAt(pc).bytes;
          std::memcpy(sp - bytes, sp, size_t(bytes));
          sp -= bytes;
        }
        break;
      }
      // The pump may stop the run: the branch is taken first, so the stack matches the layout where the run stops.
      case kOpB:
      case kOpBt:
      case kOpBf: {
        const bool taken = op == kOpB || (sp[0] != 0) == (op == kOpBt);
        if (op != kOpB) sp += 8;
        if (taken) f->pc = pc + 4 * VM_BranchOffset(word);
        if (CountBranches(1)) Pump(f);
        break;
      }
      case kOpConv:
        // An index: a real value to an int.
        if (t1 == kVMVariable && VM_Type2(word) == kVMInt && ValueAt(sp)->IsReal()) {
          const double x = ValueAt(sp)->real;
          int32_t n = Real_ToInt32(x);
          if (!(std::fabs(x) < 2147483648.0)) [[unlikely]]
            n = vm::IndexResult(f, pc, n);
          sp += 16 - kVMSlotBytes;
          PutInt(sp, n);
          break;
        }
        sp = vm::DoConv(word, sp, f);
        break;
      case kOpAdd:
      case kOpSub:
      case kOpMul: {
        if (t1 == kVMInt && VM_Type2(word) == kVMInt) {
          // Int arithmetic wraps in 32 bits; an element index stays out of range once it has left it.
          const int32_t r = Load<int32_t>(sp), l = Load<int32_t>(sp + kVMSlotBytes);
          int32_t x;
          const bool over = op == kOpAdd   ? __builtin_add_overflow(l, r, &x)
                            : op == kOpSub ? __builtin_sub_overflow(l, r, &x)
                                           : __builtin_mul_overflow(l, r, &x);
          if (over || l == kIndexOutOfRange || r == kIndexOutOfRange) [[unlikely]]
            x = vm::IndexResult(f, pc, x);
          sp += kVMSlotBytes;
          PutInt(sp, x);
          break;
        }
        sp = vm::DoBinary(word, sp, f);
        break;
      }
      case kOpAnd:
      case kOpOr:
      case kOpXor:
        // && || ^^ of two comparisons: their low bytes, as the planned steps take them.
        if (t1 == kVMBool && VM_Type2(word) == kVMBool) {
          const uint32_t r = sp[0], l = sp[kVMSlotBytes];
          sp += kVMSlotBytes;
          Store<uint64_t>(sp, op == kOpAnd ? l & r : op == kOpOr ? l | r : l ^ r);
          break;
        }
        sp = vm::DoBinary(word, sp, f);
        break;
      case kOpNeg:
      case kOpNot: sp = vm::DoUnary(word, sp, f); break;
      case kOpCall:
        f->sp = sp;
        sp = Call(word, operand, sp, f);
        break;
      case kOpRet:
      case kOpExit: {
        if (f->callDepth == 0) {
          retPc = pc;
          valueResult = op == kOpRet && t1 == kVMVariable;
          f->pc = f->view->codeSize;
          break;
        }
        // Back to the caller; whatever the callee still holds is released.
        uint32_t layout = f->view->info->StackAt(pc);
        ScriptValue returned;
        if (op == kOpRet && t1 <= kVMString) {
          returned = TakeItem(sp, t1);
          sp += SlotBytes(t1);
          layout = f->view->info->At(layout).below;
        }
        Unwind(f, f->view->info, layout, sp);
        sp = LeaveScript(f, returned);
        break;
      }
      case kOpPushEnv: sp = PushEnv(word, sp, f); break;
      case kOpPopEnv: sp = PopEnv(word, sp, f); break;
      case kOpBreak:
        if (VM_Immediate(word) == -1) {
          const int32_t index = Load<int32_t>(sp);
          if (index < 0) VM_FatalError(f, "Array index must be +'ve");
          else if (index > kArrayRowStride - 1) VM_FatalError(f, "Array index must be < %d", kArrayRowStride);
        }
        break;
      // The other operations on two items (div ... sgt); 0 to 2 do nothing.
      default:
        if (op > 2) sp = vm::DoBinary(word, sp, f);
        break;
    }
    if (rearm) [[unlikely]] {
      rearm = false;
      Breakpoint_ArmAll();
    }
    TW_FROM_FRAME();
  }

  // Whatever is left is released; only a value can become the result.
  uint32_t layout = info->StackAt(retPc);
  if (f->stopped) {
    valueResult = false;
    layout = f->resumePc >= 0 ? f->view->info->StackAt(f->resumePc) : VMCodeInfo::kEmpty;
    if (f->resumePc == 0 && layout == VMCodeInfo::kNone) layout = VMCodeInfo::kEmpty;
    // Each script still running goes as exit would take it.
    while (f->callDepth > 0) {
      if (layout != VMCodeInfo::kNone) Unwind(f, f->view->info, layout, sp);
      sp = LeaveScript(f, ScriptValue());
      layout = f->view->info->StackAt(f->pc);
    }
  }
  if (valueResult && layout != VMCodeInfo::kNone && layout != VMCodeInfo::kEmpty &&
      info->At(layout).item == VMItem::kValue) {
    ScriptValue_Free(result ? result : ValueAt(sp));
    if (result) std::memcpy(static_cast<void*>(result), sp, 16);
    sp += 16;
    layout = info->At(layout).below;
  }
  if (layout != VMCodeInfo::kNone && layout != VMCodeInfo::kEmpty) sp = Unwind(f, info, layout, sp);
  f->sp = sp;

  if (f->locals != &g_noLocals) ReleaseLocals(f->locals);
  g_ArgumentCount = argCount;
  VM_CurrentFrame = g_areas[size_t(--g_nesting)].outer;
}
