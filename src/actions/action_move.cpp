// The movement actions: speeds and directions, gravity and friction, moving
// to points, random places and grids, wrapping, contact and bounce moves,
// paths and the motion planners' steps. Without an instance to act on an
// action does nothing.
#include <cstring>

#include "actions/action_args.h"
#include "actions/action_group.h"
#include "actions/actions.h"
#include "core/instance_commands.h"
#include "core/instances.h"
#include "motion/placement.h"
#include "motion/planning.h"
#include "script/bind.h"
#include "script/errors.h"
#include "script/random.h"
#include "script/targets.h"

namespace {

// The mask's nine slots read as a keypad from the bottom row up; slot 4,
// the middle, stops.
constexpr int kStopSlot = 4;
// Indexed by the mask slot. Slots 0 to 2 are the bottom row (225, 270, 315) and slots 6 to 8 the
// top row (135, 90, 45). The 0 in slot 4 is only a filler, since Action_Move handles that slot
// before it reads the table.
constexpr float kSlotDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};

void SetMotion(arg::Self self, float direction, float speed) {
  if (!self) return;
  if (Action_GetRelative()) {
    // Both values go into one AddMotion call, not added to direction and speed one by one as
    // SetGravity does with its pair.
    self->AddMotion(direction, speed);
  } else {
    self->SetDirection(direction);
    self->SetSpeed(speed);
  }
}

void SetHSpeed(arg::Self self, float hspeed) {
  if (self) self->SetHSpeed(Relative(hspeed, self->hspeed));
}

void SetVSpeed(arg::Self self, float vspeed) {
  if (self) self->SetVSpeed(Relative(vspeed, self->vspeed));
}

void SetGravity(arg::Self self, float direction, float gravity) {
  if (!self) return;
  self->gravity_direction = Relative(direction, self->gravity_direction);
  self->gravity = Relative(gravity, self->gravity);
}

void SetFriction(arg::Self self, float friction) {
  if (self) self->friction = Relative(friction, self->friction);
}

// Only the target point can be relative to the instance; the speed is passed on as given.
void MovePoint(arg::Self self, float x, float y, float speed) {
  if (self) Instance_MoveTowardsPoint(self, Relative(x, self->x), Relative(y, self->y), speed);
}

void MoveTo(arg::Self self, float x, float y) {
  if (self) self->SetPosition(Relative(x, self->x), Relative(y, self->y));
}

void MoveStart(arg::Self self) {
  if (self) self->SetPosition(self->xstart, self->ystart);
}

// move_random gives up after 100 places; the action after 99.
void MoveRandom(arg::Self self, arg::Rounded hsnap, arg::Rounded vsnap) {
  if (self) Instance_MoveRandom(self, hsnap, vsnap, 99);
}

void Snap(arg::Self self, float hsnap, float vsnap) {
  if (self) Instance_SnapToGrid(self, hsnap, vsnap);
}

void Wrap(arg::Self self, arg::Rounded which) {
  // 0 sets the first flag, 1 the second and 2 both; any other value leaves both false.
  if (self) Instance_Wrap(self, which == 0 || which == 2, which == 1 || which == 2);
}

void ReverseXDir(arg::Self self) {
  if (self) self->SetHSpeed(-self->hspeed);
}

void ReverseYDir(arg::Self self) {
  if (self) self->SetVSpeed(-self->vspeed);
}

void MoveContact(arg::Self self, float direction, float maxDistance, arg::HalfFlag all) {
  if (self) Instance_MoveContact(self, direction, maxDistance, all);
}

// Only exactly 1 bounces against every instance.
void Bounce(arg::Self self, arg::HalfFlag advanced, double against) {
  if (self) Instance_MoveBounce(self, advanced, against == 1.0);
}

void StartPath(arg::Self self, arg::Rounded path, float speed, arg::Rounded endAction, arg::HalfFlag absolute) {
  // The action's flag says absolute while StartPath takes the opposite, hence the negation. The
  // end action also moves from before that flag to after it.
  if (self) self->StartPath(path, speed, 1, 0, !absolute, endAction);
}

void EndPath(arg::Self self) {
  // Ending goes through the same call as starting, with path index -1 and speed 0.
  if (self) self->StartPath(-1, 0, 1, 0, false, 0);
}

void PathPosition(arg::Self self, float position) {
  if (self) self->SetPathPosition(Relative(position, self->path_position));
}

void PathSpeed(arg::Self self, float speed) {
  if (self) self->SetPathSpeed(Relative(speed, self->path_speed));
}

using PlannerStep = bool (*)(CObjInstance*, float, float, float, int32_t, bool);

// One step of the planner towards the (relative) goal, avoiding every
// instance; 1 when the goal was within reach. Without self the result is
// left as it was.
template <PlannerStep kStep>
void PlannerAction(arg::Self self, arg::Result result, float x, float y, float step, arg::HalfFlag checkAll) {
  // The planner is a template argument, so one body serves both the linear and the potential step.
  // The step length ignores the relative flag.
  if (self)
    ReturnFlag(result, kStep(self, Relative(x, self->x), Relative(y, self->y), step, kInstanceAll, checkAll));
}

// Action_Move has plain parameter types because it is also callable from outside, so BindAs spells
// out how its script arguments are read; the others carry that in their own signatures.
const NamedBuiltin kMove[] = {
    BindAs<Action_Move, arg::Self, const char*, double>("action_move"),
    Bind<SetMotion>("action_set_motion"),
    Bind<SetHSpeed>("action_set_hspeed"),
    Bind<SetVSpeed>("action_set_vspeed"),
    Bind<SetGravity>("action_set_gravity"),
    Bind<SetFriction>("action_set_friction"),
    Bind<MovePoint>("action_move_point"),
    Bind<MoveTo>("action_move_to"),
    Bind<MoveStart>("action_move_start"),
    Bind<MoveRandom>("action_move_random"),
    Bind<Snap>("action_snap"),
    Bind<Wrap>("action_wrap"),
    Bind<ReverseXDir>("action_reverse_xdir"),
    Bind<ReverseYDir>("action_reverse_ydir"),
    Bind<MoveContact>("action_move_contact"),
    Bind<Bounce>("action_bounce"),
    Bind<StartPath>("action_path"),
    Bind<EndPath>("action_path_end"),
    Bind<PathPosition>("action_path_position"),
    Bind<PathSpeed>("action_path_speed"),
    Bind<PlannerAction<Motion_LinearStep>>("action_linear_step"),
    Bind<PlannerAction<Motion_PotentialStep>>("action_potential_step"),
};

}  // namespace

std::span<const NamedBuiltin> Action_MoveBuiltins() { return kMove; }

void Action_Move(CObjInstance* self, const char* mask, double speed) {
  // Checked before self, so a bad mask is reported even without an instance. The length of 9 also
  // keeps mask[slot] in range below.
  if (!mask || std::strlen(mask) != 9) {
    Action_Report("Wrong argument to action_move().");
    return;
  }
  // A mask without a '1' changes nothing, not even the speed, and would keep the loop below from
  // ever ending.
  if (!self || !std::strchr(mask, '1')) return;
  if (Action_GetRelative()) speed += self->Speed();
  // Set before the slot is drawn: a relative 3 on a speed of 2 gives 5, which the stop slot then
  // overrides with 0.
  self->SetSpeed(float(speed));
  int slot = 0;
  do {
    // Slots are redrawn until a marked one comes up, so the count of random numbers used varies.
    // The mask "100000001" ends in slot 0 or 8, direction 225 or 45.
    slot = Random_Int(9);
  } while (mask[slot] != '1');
  if (slot == kStopSlot) {
    self->SetDirection(0);
    self->SetSpeed(0);
  } else {
    self->SetDirection(kSlotDirection[slot]);
  }
}
