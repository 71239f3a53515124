// Script calls and returns, inlined into the dispatch loop's call and return steps; Call and LeaveScript
// (vm_internal.h) run them for the generic handlers.
#pragma once
#include "script/vm_steps.h"

namespace vm {

// What a call of a script needs of it, found once while the script table stays as it is; a call would
// otherwise walk script, code, bytecode and check in turn, each a load waiting for the one before.
struct CallTarget {
  VMCodeView view;  // what the frame takes of the code, each otherwise a load or two away
  CScript* script = nullptr;  // null: not found yet
  // The plan's local slots plus the cache's spare one, made even (AcquireLocalSlots copies pairs).
  int32_t localSlots = 0;
  int32_t maxStack = 0;
  int32_t argsInPlaceFrom = 0;  // VMPlan::ArgumentsInPlaceFrom
  const uint8_t* inPlace = nullptr;  // VMPlan::InPlaceMarks
  int32_t inPlaceArguments = INT32_MAX;  // VMPlan::InPlaceArguments; without marks, more than any call passes
  mutable VMKeptNodes kept{};  // view.kept
  const VMPlan::ArgumentCopy *copies = nullptr, *copiesEnd = nullptr;  // VMPlan::ArgumentCopies; null: none
  // The room below a call's record its run needs, and below its arguments one worked out where it stands
  // needs (a record more); more than any stack has while traced, so that the call takes the way that reports it.
  int64_t enterRoom = 0, inPlaceRoom = 0;
};

extern bool g_callTargetsTraced;  // g_TraceVM when the table of targets was made
// The table's elements (vm_calls.cpp), a load on the call's path where the vector's data is two; their count is
// g_ScriptCallTargetCount.
extern CallTarget* g_callTargetAt;

// The target of a call of script `index`; null, after reporting anything
// to report, when the call has nothing to run and yields 0.
[[gnu::noinline]] const CallTarget* FindCallTarget(VMFrame* f, int32_t index);
// A script without bytecode: a compiled body runs through the script table; anything else yields 0.
[[gnu::noinline]] uint8_t* CallScriptWithoutBytecode(VMFrame* f, int32_t index, int argc, uint8_t* sp);
// A call past the limits: its arguments give way to 0 and the run stops.
[[gnu::cold, gnu::noinline]] uint8_t* CallOverflow(VMFrame* f, int argc, uint8_t* sp);
[[gnu::cold, gnu::noinline]] void ScriptCallTrace(const CallTarget* target);
// The callee's argument slots released, the caller's back: where the call's arguments ended.
[[gnu::noinline]] uint8_t* SlotsBack(const VMCallRecord* rec, int argCount);

// The step planned for the word at `pc` of the code a view shows.
TW_STEP_INLINE const VMStep* StepAtPc(const VMCodeView& view, int32_t pc) {
  return reinterpret_cast<const VMStep*>(reinterpret_cast<const char*>(view.steps) + view.places[pc >> 2]);
}

// Whether a call of the target may be worked out where it stands: whatever the call would report (a trace, the depth
// or stack limits) or read without self is left to the call itself.
TW_STEP_INLINE bool WorkedOutHere(const VMFrame* f, const CallTarget* target, const uint8_t* sp) {
  return f->self && f->callDepth < kVMMaxCallDepth && sp - f->stackBase >= target->inPlaceRoom;
}

// An operand of a comparison run in place: an argument holding a real, or the number.
TW_STEP_INLINE bool InPlaceOperand(VMPlace place, int32_t ref, double number, const uint8_t* args, double* out) {
  if (place == kPlaceConst) return *out = number, true;
  const ScriptValue* v = ValueAt(const_cast<uint8_t*>(args) + 16 * intptr_t(ref));
  return v->IsReal() && (*out = v->real, true);
}

// An expression step run with the call's arguments, at `args`, as the running script's: false where it did not
// run, else pc where its test goes on.
TW_STEP_INLINE bool RunExprOn(VMFrame* f, const VMStep& st, uint8_t* args, uint8_t* sp, int32_t& pc) {
  uint8_t* const callerArgs = f->args;
  f->args = args;
  pc = ~RunExprStep(f, &st, sp);
  f->args = callerArgs;
  return pc != 0;
}

// A call whose script starts with steps run where the call stands (VMPlan::InPlaceMarks), in the caller's frame with
// the arguments read where they lie: comparisons count their branches and go on while they lead to such steps, and a
// value for the return gives the call's result in place of the arguments. Null, with nothing changed but the
// branches counted, where the call must be made: from *start, where the steps led.
TW_STEP_INLINE uint8_t* RunInPlace(VMFrame* f, const CallTarget* target, int argc, uint8_t* sp, int32_t* start) {
  if (argc < target->inPlaceArguments || !WorkedOutHere(f, target, sp)) return nullptr;
  const VMStep* st = target->view.steps;  // word 0's
  uint8_t mark = target->inPlace[0];
  int32_t pc;
  while (st->dest == kPlaceBranch) {
    // A branch that would reach the message pump is the script's.
    if (st->kind == kStepExpr) {
      if (g_branchesLeft <= 1 || !RunExprOn(f, *st, sp, sp, pc)) return nullptr;
    } else {
      double l, r;
      if (!InPlaceOperand(st->left, st->leftRef, st->leftConst, sp, &l) ||
          !InPlaceOperand(st->right, st->rightRef, st->rightConst, sp, &r) || !TakeBranches(1)) {
        return nullptr;
      }
      pc = Choose(TestReals(st->op - kOpSlt + 4, l, r) == st->branchIf, st->target, st->next);
    }
    *start = pc;
    if (!(mark = target->inPlace[pc >> 2])) return nullptr;
    st = StepAtPc(target->view, pc);
  }
  // The arguments read are found reals on the way; any others must own nothing.
  if (argc >= mark) [[unlikely]] {
    for (int i = mark - 1; i < argc; ++i)
      if (!ValueAt(sp + 16 * i)->IsReal()) return nullptr;
  }
  uint8_t* const top = sp + 16 * argc;
  if (st->kind == kStepPushConst) return PushReal(top, st->leftConst);
  if (st->kind == kStepExpr) return RunExprOn(f, *st, sp, top, pc) ? top - 16 : nullptr;
  const ScriptValue* v = ValueAt(sp + 16 * intptr_t(st->leftRef));
  if (!v->IsReal()) return nullptr;
  MoveValue(top - 16, v);
  return top - 16;
}

// The script's leading copies of arguments into its locals, made at its call while the arguments read are
// reals: first writes in the steps' order, and the script goes on past the last made.
TW_STEP_INLINE void CopyArguments(VMFrame* f, const CallTarget* target) {
  // Where the steps would read them: in place, or in the slots.
  const uint8_t* args = ArgumentBase(f);
  if (!args) return;
  LocalsEntry* e = static_cast<LocalsEntry*>(f->locals);
  for (const VMPlan::ArgumentCopy* c = target->copies; c < target->copiesEnd; ++c) {
    const uint8_t* a = args + 16 * intptr_t(c->argument);
    if (!ValueAt(const_cast<uint8_t*>(a))->IsReal()) return;
    MoveValue(f->slotValues[c->slot] = &TakeOwnNode(e, c->slot)->value, a);
    f->pc = c->next;
  }
}

// `resume`: the caller's step past the call. `inPlace` false: every word of the script runs in its own
// frame (a debugger may stop at any).
TW_STEP_INLINE uint8_t* EnterScript(VMFrame* f, int32_t index, int argc, uint8_t* sp, const VMStep* resume,
                                    bool inPlace = true) {
  // A script's code changes only with the script table, and the targets then start again.
  const CallTarget* target = uint32_t(index) < g_ScriptCallTargetCount ? &g_callTargetAt[index] : nullptr;
  if (!target || !target->script) [[unlikely]]
    target = FindCallTarget(f, index);
  if (!target) return CallScriptWithoutBytecode(f, index, argc, sp);
  int32_t start = 0;
  if (uint8_t* done = inPlace ? RunInPlace(f, target, argc, sp, &start) : nullptr) return done;
  // The record goes right below the arguments. Past steps run in place, WorkedOutHere has found the depth,
  // the room and no trace.
  uint8_t* at = sp - sizeof(VMCallRecord);
  if (!start && (f->callDepth >= kVMMaxCallDepth || at - f->stackBase < target->enterRoom)) [[unlikely]] {
    f->sp = sp;
    if (f->callDepth >= kVMMaxCallDepth || !EnsureStack(f, int32_t(sizeof(VMCallRecord)) + target->maxStack)) {
      return CallOverflow(f, argc, f->sp);
    }
    sp = f->sp;
    at = sp - sizeof(VMCallRecord);
    if (g_TraceVM) ScriptCallTrace(target);
  }
  VMCallRecord* rec = new (at) VMCallRecord;
  static_cast<VMCaller&>(*rec) = *f;
  rec->resume = resume;

  f->pc = start;
  f->view = &target->view;
  f->callRecord = at;
  f->argCount = g_ArgumentCount = argc;
  f->args = sp;
  // Argument reads without self fail, and only the slots' way asks.
  if (argc < target->argsInPlaceFrom || !f->self) ArgumentsToSlots(f);
  UseLocals(f, target->localSlots, &target->kept);
  ++f->callDepth;
  if (target->copies && inPlace) CopyArguments(f, target);
  return at;
}

TW_STEP_INLINE uint8_t* ReturnFromScript(VMFrame* f, const ScriptValue& result) {
  VMCallRecord* rec = reinterpret_cast<VMCallRecord*>(f->callRecord);
  if (f->locals != &g_noLocals) ReleaseLocals(f->locals);
  uint8_t* place;
  if (uint8_t* args = f->args) {
    // Arguments still in place are released there; mostly reals, whose kinds one pass finds all clear.
    const int count = f->argCount;
    place = args + 16 * intptr_t(count) - 16;
    // The first and the last read at once: calls pass few.
    uint32_t kinds = count ? Load<uint32_t>(args) | Load<uint32_t>(place) : 0;
    for (const uint8_t* a = args + 16; a < place; a += 16) kinds |= Load<uint32_t>(a);
    if (kinds & kValueKindMask) [[unlikely]]
      for (int i = 0; i < count; ++i) ScriptValue_Free(ValueAt(args + 16 * i));
  } else {
    place = SlotsBack(rec, f->argCount);
  }
  --f->callDepth;
  static_cast<VMCaller&>(*f) = *rec;
  g_ArgumentCount = f->argCount;
  MoveValue(place, &result);
  return place;
}

}  // namespace vm
