// The movement actions on a known instance, absolute and relative: the
// direction mask of action_move, motion, points, grids, wrapping, contact and
// bounce moves, random places, paths and planner steps.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "actions/actions.h"
#include "core/paths.h"
#include "script/random.h"
#include "unit/actions/action_fixture.h"

namespace {

using actionfix::ActionRoom;
using actionfix::Called;

// Puts an instance into a known state, runs one movement action and compares its position, speed,
// direction or path fields with values worked out by hand. Known gives the common starting state.
// Actions run through the function registry or directly through Action_Move, and both obey the
// shared relative flag. Tables that loop over cases empty the room after each row, since a
// leftover instance would stand in the way of the next one.
class ActionMove : public ActionRoom {
 protected:
  // A non-solid box at (100, 100) moving right at 3, gravity 0.2 downwards,
  // friction 0.1, halfway along no path at speed 2.
  CObjInstance* Known() {
    CObjInstance* self = At(ghost_, 100, 100);
    self->SetHSpeed(3);
    self->gravity = 0.2f;
    self->friction = 0.1f;
    self->path_position = 0.5f;
    self->path_speed = 2;
    return self;
  }
};

TEST_F(ActionMove, EachActionFromAKnownStateAbsoluteAndRelative) {
  // One expected result: how to read a value from the instance, and what it should be.
  struct Check {
    float (*read)(const CObjInstance&);
    float value;
  };
// The argument is pasted after "i.", so it can be a field or a call such as Speed(). The plus sign
// turns the lambda, which captures nothing, into the plain function pointer that Check holds.
#define READ(what) +[](const CObjInstance& i) { return float(i.what); }
  // A relative motion adds vectors: (3, 0) and (0, -4) give speed 5. Relative gravity instead adds
  // its two numbers one by one: 270 + 10 = 280 and 0.2 + 0.5 = 0.7. Relative move_point aims at
  // (100, 150), straight down.
  const struct Case {
    const char* action;
    std::vector<double> args;
    bool relative;
    // Snapping works on the instance's own place with or without the flag: 100 goes to 96 on a
    // grid of 16 and to 90 on one of 30, and a grid of 0 leaves its axis alone. The path position
    // is held between 0 and 1, so 0.5 + 0.75 ends at 1 and -2 at 0.
    std::vector<Check> expect;
  } cases[] = {
      {"action_set_motion", {90, 4}, false, {{READ(hspeed), 0}, {READ(vspeed), -4}}},
      {"action_set_motion", {90, 4}, true, {{READ(hspeed), 3}, {READ(vspeed), -4}, {READ(Speed()), 5}}},
      {"action_set_hspeed", {2}, false, {{READ(hspeed), 2}, {READ(Speed()), 2}}},
      {"action_set_hspeed", {2}, true, {{READ(hspeed), 5}}},
      {"action_set_vspeed", {-4}, true, {{READ(vspeed), -4}, {READ(Speed()), 5}}},
      {"action_set_gravity", {180, 0.5}, false, {{READ(gravity_direction), 180}, {READ(gravity), 0.5f}}},
      {"action_set_gravity", {10, 0.5}, true, {{READ(gravity_direction), 280}, {READ(gravity), 0.7f}}},
      {"action_set_friction", {0.25}, false, {{READ(friction), 0.25f}}},
      {"action_set_friction", {0.25}, true, {{READ(friction), 0.35f}}},
      {"action_move_point", {100, 50, 5}, false, {{READ(Direction()), 90}, {READ(Speed()), 5}}},
      {"action_move_point", {0, 50, 5}, true, {{READ(Direction()), 270}, {READ(Speed()), 5}}},
      {"action_move_to", {10, 20}, false, {{READ(x), 10}, {READ(y), 20}}},
      {"action_move_to", {10, 20}, true, {{READ(x), 110}, {READ(y), 120}}},
      {"action_snap", {16, 16}, false, {{READ(x), 96}, {READ(y), 96}}},
      {"action_snap", {0, 30}, true, {{READ(x), 100}, {READ(y), 90}}},
      {"action_reverse_xdir", {}, false, {{READ(hspeed), -3}, {READ(Direction()), 180}}},
      {"action_reverse_ydir", {}, false, {{READ(hspeed), 3}, {READ(vspeed), 0}}},
      {"action_path_position", {0.25}, false, {{READ(path_position), 0.25f}}},
      {"action_path_position", {0.25}, true, {{READ(path_position), 0.75f}}},
      {"action_path_position", {0.75}, true, {{READ(path_position), 1}}},
      {"action_path_position", {-2}, false, {{READ(path_position), 0}}},
      {"action_path_speed", {3}, false, {{READ(path_speed), 3}}},
      {"action_path_speed", {3}, true, {{READ(path_speed), 5}}},
  };
  for (const Case& c : cases) {
    CObjInstance* self = Known();
    Action_SetRelative(c.relative);
    std::vector<ScriptValue> values;
    for (double a : c.args) values.push_back(R(a));
    const int index = FunctionRegistry_Find(c.action);
    // A name missing from the registry ends the test here, before the index is used for a call.
    ASSERT_GE(index, 0) << c.action;
    ScriptValue result;
    FunctionRegistry_Call(index, self, nullptr, &result, int(values.size()), values.data());
    for (const Check& k : c.expect)
      EXPECT_NEAR(k.read(*self), k.value, 1e-4) << c.action << (c.relative ? " relative" : "");
    // The flag outlives the instance, so it is put back along with emptying the room.
    Action_SetRelative(0);
    room_.DeleteAllInstances();
  }
#undef READ
}

// The movement actions take a relative value as a float and add it to the
// instance's float: 16777217 narrows to 16777216 first, and 16777216 + 1
// stays 16777216 (adding in double would give 16777218).
TEST_F(ActionMove, RelativeValuesAreFloatsAddedToTheInstances) {
  CObjInstance* self = At(ghost_, 1, 1);
  Action_SetRelative(1);
  Call(self, "action_move_to", {R(16777217), R(16777217)});
  // A float has 24 significant bits, so from 2^24 = 16777216 upwards odd whole numbers no longer
  // fit.
  EXPECT_EQ(self->x, 16777216.0f);
  EXPECT_EQ(self->y, 16777216.0f);
  Action_SetRelative(0);
}

TEST_F(ActionMove, MoveStartGoesBackToTheStartingPlace) {
  CObjInstance* self = Known();
  // The starting place was fixed at (100, 100) when Known made the instance; moving it away does
  // not change that.
  self->SetPosition(300, 7);
  Call(self, "action_move_start");
  EXPECT_EQ(self->x, 100);
  EXPECT_EQ(self->y, 100);
}

// Slots read as a keypad from the bottom row up.
TEST_F(ActionMove, EachSlotOfTheMaskGivesItsDirection) {
  // Slot 0 is down-left and slot 8 up-right. The middle slot, 4, has no direction of its own and
  // is listed as 0.
  const float directions[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
  for (int slot = 0; slot < 9; ++slot) {
    CObjInstance* self = Known();
    std::string mask(9, '0');
    mask[size_t(slot)] = '1';
    Call(self, "action_move", {S(mask.c_str()), R(4)});
    EXPECT_NEAR(self->Direction(), directions[slot], 1e-4) << mask;
    // The middle slot means stop, so the speed of 4 passed with it is not used.
    EXPECT_NEAR(self->Speed(), slot == 4 ? 0 : 4, 1e-4) << mask;
    room_.DeleteAllInstances();
  }
}

TEST_F(ActionMove, MoveStopsOnTheMiddleSlotAndIgnoresAnEmptyMask) {
  CObjInstance* self = Known();
  self->SetVSpeed(-3);  // direction 45, speed about 4.24
  const float speed = self->Speed();
  // Nine zeros are a valid mask with nothing to choose from, so there is no report and the motion
  // stays exactly as it was.
  Called out = Call(self, "action_move", {S("000000000"), R(4)});
  EXPECT_FALSE(out.reported);
  EXPECT_EQ(self->Speed(), speed);
  EXPECT_NEAR(self->Direction(), 45, 1e-4);

  Call(self, "action_move", {S("000010000"), R(4)});
  EXPECT_EQ(self->Speed(), 0);
  // Stopping clears the direction too: it was 45 before.
  EXPECT_EQ(self->Direction(), 0);
}

TEST_F(ActionMove, AMaskNotNineLongIsReportedAndChangesNothing) {
  // The lengths are 1, 0, 10 and 8. Some of these masks mark a slot, which must not be used when
  // the length is wrong.
  for (const char* mask : {"1", "", "0000100001", "00001000"}) {
    CObjInstance* self = Known();
    Called out = Call(self, "action_move", {S(mask), R(4)});
    EXPECT_TRUE(out.reported) << mask;
    EXPECT_NE(out.report.find("Wrong argument to action_move()."), std::string::npos) << out.report;
    EXPECT_EQ(self->Speed(), 3) << mask;
    EXPECT_EQ(self->Direction(), 0) << mask;
    room_.DeleteAllInstances();
  }
  // A real in place of the text is no mask either.
  CObjInstance* self = Known();
  // Written out, this number would have nine characters, so it would pass if a real were turned
  // into text first.
  EXPECT_TRUE(Call(self, "action_move", {R(111111111), R(4)}).reported);
}

TEST_F(ActionMove, RelativeMoveAddsTheCurrentSpeed) {
  CObjInstance* self = Known();
  Action_SetRelative(1);
  Call(self, "action_move", {S("000001000"), R(2)});
  // The current speed of 3 and the given 2 make 5.
  EXPECT_NEAR(self->Speed(), 5, 1e-4);
  EXPECT_NEAR(self->Direction(), 0, 1e-4);
  // The direct entry point reads the same flag.
  Action_Move(self, "000000010", 1);
  // Only the speed is added: 5 + 1 = 6. The direction is replaced by that of the marked slot, not
  // blended with the old one as in a relative action_set_motion.
  EXPECT_NEAR(self->Speed(), 6, 1e-4);
  EXPECT_NEAR(self->Direction(), 90, 1e-4);
}

TEST_F(ActionMove, SeveralSlotsPickOnlyAmongTheMarkedOnes) {
  CObjInstance* self = Known();
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    // Slots 1 and 7 are marked, which stand for down (270) and up (90).
    Action_Move(self, "010000010", 2);
    // Adding 0.5 before cutting off the fraction rounds to the nearest degree, so a tiny float
    // error does not add a second value to the set.
    seen.insert(int(self->Direction() + 0.5f));
  }
  EXPECT_EQ(seen, (std::set<int>{90, 270}));
}

TEST_F(ActionMove, WrapOnlyOnItsAxesAndInTheDirectionOfMotion) {
  // 0 wraps left and right, 1 up and down, 2 both and 3 neither; 2.5 rounds to 2. Vertically -5
  // comes back at 480 + 10 - 5 = 485. In the row with hspeed 2 the box is outside but heading back
  // in, so it is left alone.
  const struct {
    double which;
    float hspeed, vspeed;
    float x, y;
  } cases[] = {
      // The box is 10 wide: leaving the left edge comes back at 640 - 5 + 10.
      {0, -2, -2, 645, -5}, {1, -2, -2, -5, 485}, {2, -2, -2, 645, 485},
      {3, -2, -2, -5, -5},  {0, 2, 0, -5, -5},    {2.5, -2, -2, 645, 485},
  };
  for (const auto& c : cases) {
    CObjInstance* self = At(ghost_, -5, -5);
    self->SetHSpeed(c.hspeed);
    self->SetVSpeed(c.vspeed);
    Call(self, "action_wrap", {R(c.which)});
    EXPECT_EQ(self->x, c.x) << c.which;
    EXPECT_EQ(self->y, c.y) << c.which;
    room_.DeleteAllInstances();
  }
}

TEST_F(ActionMove, BounceAgainstAllOnlyForExactlyOne) {
  // Only a value that rounds to 1 makes non-solid instances count; 0.5 rounds to 0, and 2 is
  // treated like 0. A solid wall turns the box round in either case.
  const struct {
    double against;
    bool solidInWay;
    float hspeed;
  } cases[] = {
      {1, false, -5}, {2, false, 5}, {0.5, false, 5}, {0, false, 5}, {0, true, -5}, {2, true, -5},
  };
  for (const auto& c : cases) {
    CObjInstance* self = At(ghost_, 100, 100);
    self->SetHSpeed(5);
    // Self covers x 100 to 110 and is still clear of the obstacle at 112. Its next step of 5 would
    // reach 115, so the bounce has to look ahead.
    At(c.solidInWay ? wall_ : ghost_, 112, 100);
    Call(self, "action_bounce", {R(0), R(c.against)});
    EXPECT_EQ(self->hspeed, c.hspeed) << c.against << " " << c.solidInWay;
    room_.DeleteAllInstances();
  }
}

TEST_F(ActionMove, MoveContactStopsAtTheFirstInstanceItCounts) {
  // Self is 10 wide, so it touches the obstacle at 130 when its x is 120. Here 0.5 already makes
  // every instance count, unlike in action_bounce, where it rounds down to solid ones only.
  const struct {
    bool solid;
    double against;
    float x;
  } cases[] = {
      {true, 0, 120},   // a solid wall stops it
      {false, 0, 150},  // a non-solid box does not: the whole 50
      {false, 1, 120},  // unless every instance counts
      {false, 0.5, 120},
  };
  for (const auto& c : cases) {
    CObjInstance* self = At(ghost_, 100, 100);
    At(c.solid ? wall_ : ghost_, 130, 100);
    Call(self, "action_move_contact", {R(0), R(50), R(c.against)});
    EXPECT_EQ(self->x, c.x) << c.solid << " " << c.against;
    EXPECT_EQ(self->y, 100);
    room_.DeleteAllInstances();
  }
}

TEST_F(ActionMove, MovePointRelativeAimsFromSelf) {
  CObjInstance* self = Known();
  Action_SetRelative(1);
  // The target lies (30, -40) away, a distance of 50. Speed 10 along that line gives (30 / 50 *
  // 10, -40 / 50 * 10) = (6, -8).
  Call(self, "action_move_point", {R(30), R(-40), R(10)});
  EXPECT_NEAR(self->hspeed, 6, 1e-4);
  EXPECT_NEAR(self->vspeed, -8, 1e-4);
}

TEST_F(ActionMove, MoveRandomLandsOnTheGridAndGivesUpAfter99Places) {
  CObjInstance* self = At(ghost_, 0, 0);
  for (int i = 0; i < 20; ++i) {
    Call(self, "action_move_random", {R(32), R(16)});
    EXPECT_EQ(int(self->x) % 32, 0);
    EXPECT_EQ(int(self->y) % 16, 0);
    EXPECT_GE(self->x, 0);
    // The whole width of the box has to fit in the room, not just its origin.
    EXPECT_LE(self->x + 10, 640);
  }
  room_.DeleteAllInstances();

  // A room the box fills, already taken by a wall: no place is free, and
  // each place tried draws twice.
  room_.width = 10;
  room_.height = 10;
  self = At(ghost_, 0, 0);
  At(wall_, 0, 0);
  // Every place tried in this room is (0, 0), so starting from (3, 4) makes an unwanted move
  // visible.
  self->SetPosition(3, 4);
  Random_SetSeed(7);
  Call(self, "action_move_random", {R(0), R(0)});
  // The next number of the generator shows how many were drawn before it, which is how the test
  // counts the places tried.
  const uint32_t after = Random_Next32();
  EXPECT_EQ(self->x, 3);
  EXPECT_EQ(self->y, 4);
  Random_SetSeed(7);
  // 99 places with two draws each use up 198 numbers. If the action drew more or fewer, the next
  // number here would differ from the one kept above.
  for (int i = 0; i < 2 * 99; ++i) Random_Next32();
  EXPECT_EQ(after, Random_Next32());
}

TEST_F(ActionMove, PathJumpsToItsStartOnlyWhenAbsolute) {
  const int p = Path_Add();
  CMotionPath* path = Path_Get(p);
  path->SetKind(0);
  path->SetClosed(false);
  path->AddPoint(200, 300, 100);
  path->AddPoint(400, 300, 100);

  CObjInstance* self = At(ghost_, 50, 60);
  // The arguments are path, speed, end action and absolute. An absolute path puts the instance on
  // its first point, (200, 300).
  Call(self, "action_path", {R(p), R(4), R(1), R(1)});
  EXPECT_EQ(self->path_index, p);
  EXPECT_EQ(self->x, 200);
  EXPECT_EQ(self->y, 300);
  EXPECT_EQ(self->path_speed, 4);
  EXPECT_EQ(self->path_endaction, 1);
  EXPECT_EQ(self->path_scale, 1);

  CObjInstance* other = At(ghost_, 50, 60);
  // The absolute value is rounded, so 0.49 means relative: the instance stays where it is and its
  // own place becomes the start of the path.
  Call(other, "action_path", {R(p), R(4), R(0), R(0.49)});
  EXPECT_EQ(other->path_index, p);
  EXPECT_EQ(other->x, 50);
  EXPECT_EQ(other->path_xstart, 50);

  Call(self, "action_path_end");
  // -1 stands for being on no path.
  EXPECT_EQ(self->path_index, -1);
}

TEST_F(ActionMove, PlannerStepsGoTowardsTheGoalAndSayWhenItIsReached) {
  for (const char* action : {"action_linear_step", "action_potential_step"}) {
    CObjInstance* self = At(ghost_, 100, 100);
    // The goal is 20 away and the step is 4, so one call moves to 104 and answers 0.
    EXPECT_EQ(Call(self, action, {R(120), R(100), R(4), R(0)}).real, 0) << action;
    EXPECT_NEAR(self->x, 104, 1e-4) << action;
    Action_SetRelative(1);
    // The goal is now 104 + 3 = 107, less than one step away. The instance lands on it exactly,
    // does not overshoot to 108, and the answer is 1.
    EXPECT_EQ(Call(self, action, {R(3), R(0), R(4), R(0)}).real, 1) << action;
    EXPECT_NEAR(self->x, 107, 1e-4) << action;
    // The next goal is given in room coordinates again, so the flag has to go first.
    Action_SetRelative(0);
    // A box in the way stops it only when all instances are avoided.
    At(ghost_, 112, 100);
    EXPECT_EQ(Call(self, action, {R(120), R(100), R(4), R(1)}).real, 0) << action;
    // A straight step would end at 107 + 4 = 111, on top of the box at 112. The two planners need
    // not do the same about that, so only this one place is ruled out.
    EXPECT_FALSE(self->x == 111 && self->y == 100) << action;
    room_.DeleteAllInstances();
  }
}

TEST_F(ActionMove, WithoutAnInstanceNothingHappens) {
  for (const char* action : {"action_set_motion", "action_move_to", "action_wrap", "action_bounce", "action_path",
                             "action_linear_step", "action_move_random", "action_snap", "action_move_contact"}) {
    Called out = Call(nullptr, action, {R(1), R(2), R(3), R(4)});
    EXPECT_FALSE(out.reported) << action;
    // -12345 is the value the result held before the call, so no answer was written, not even by
    // the planner steps.
    EXPECT_EQ(out.real, -12345) << action;
  }
  // The mask is valid and every slot is marked, so the missing instance is the only thing that can
  // stop this call; it just has to return.
  Action_Move(nullptr, "111111111", 3);
}

}  // namespace
