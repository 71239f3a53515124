"""Physics rooms end to end: bodies made from objects' physics settings fall
and land as the world says, contacts raise collision events on both
instances, and the built-ins build worlds, fixtures and joints."""

import unittest

from twtest import RunnerTest

# A crate over static ground; a ghost no collision event names; the crate's
# collision event with the ground reads the contact.
FALL = r'''GEN8 version=13 debug=1 name="P" display="P" last_instance=100100 rooms=0
OPTN
SPRITE "box" width=8 height=8 right=7 bottom=7 frames=-1
OBJECT "crate" sprite=0 depth=0 physics=1 shape=1 density=1 restitution=0 friction=0.5 points=0,0,8,0,8,8,0,8
  EVENT 3 2 text="show_debug_message(\"crate \" + string(x) + \" \" + string(y));"
  EVENT 4 1 text="show_debug_message(\"crate hits ground \" + string(phy_collision_points > 0) + \" \" + string(round(phy_col_normal_y[0])));"
END
OBJECT "ground" sprite=0 depth=0 physics=1 shape=1 density=0 points=0,0,64,0,64,8,0,8
  EVENT 4 0 text="show_debug_message(\"ground hits crate \" + string(other.id));"
END
OBJECT "ghost" sprite=0 depth=0 physics=1 shape=1 density=1 points=0,0,8,0,8,8,0,8
  EVENT 7 3 text="show_debug_message(\"ghost \" + string(y));"
END
ROOM "r" code=0 physics=1 gravity_y=10 scale=0.1 speed=30
  INSTANCE x=20 y=0 object=0 id=100001 code=0
  INSTANCE x=0 y=100 object=1 id=100002 code=0
  INSTANCE x=40 y=0 object=2 id=100003 code=0
END
EMPTY CODE
STRG
'''


class Falling(RunnerTest):
    def setUp(self):
        super().setUp()
        self.env["TARNWICKE_FRAMES"] = "60"
        _, self.lines = self.play_output(FALL)

    def crate(self):
        return [tuple(map(float, l.split()[1:])) for l in self.lines if l.startswith("crate ") and "hits" not in l]

    def test_a_box_falls_as_the_world_says_and_lands_on_the_ground(self):
        track = self.crate()
        self.assertEqual(len(track), 60)
        # One frame of gravity 10 at room speed 30 and 0.1 m a pixel:
        # 10 / 30 / 30 m, 0.111 pixels (printed to two places).
        self.assertAlmostEqual(track[0][1], 10 / 30 / 30 / 0.1, delta=0.006)
        self.assertAlmostEqual(track[0][0], 20, places=3)
        # The ground's top is at 100, the crate 8 high: it rests near 92,
        # less the skin the world keeps between shapes.
        x, y = track[-1]
        self.assertAlmostEqual(y, 92, delta=0.3)
        self.assertAlmostEqual(x, 20, delta=0.05)
        self.assertEqual(track[-1], track[-2])

    def test_a_contact_raises_the_event_on_both_instances_once_a_frame(self):
        crate = [l for l in self.lines if l.startswith("crate hits ground")]
        ground = [l for l in self.lines if l.startswith("ground hits crate")]
        self.assertGreater(len(crate), 10)
        self.assertEqual(len(crate), len(ground))
        self.assertLessEqual(len(crate), 60)
        self.assertEqual(set(ground), {"ground hits crate 100001"})
        # The contact's points and its normal (straight down, from the crate
        # to the ground) are readable during the event.
        self.assertEqual(set(crate), {"crate hits ground 1 1"})

    def test_an_object_no_collision_event_names_passes_through(self):
        ghost = [float(l.split()[1]) for l in self.lines if l.startswith("ghost ")]
        self.assertEqual(len(ghost), 1)
        # Two seconds of free fall: 20 m, 200 pixels, well past the ground.
        self.assertGreater(ghost[0], 150)


# A world made by script in a room without one: fixtures, bodies, readings
# and joints.
SCRIPTED = r'''GEN8 version=13 debug=1 name="S" display="S" last_instance=100100 rooms=0
OPTN
OBJECT "thing" depth=0
END
OBJECT "control" depth=0
  EVENT 0 0 text="{CODE}"
END
ROOM "r" code=0 speed=30
  INSTANCE x=0 y=0 object=1 id=100001 code=0
END
EMPTY CODE
STRG
'''

SCRIPT = r'''
show_debug_message("bind before world " + string(physics_fixture_bind(physics_fixture_create(), id)));
physics_world_create(0.1);
physics_world_gravity(0, 0);
f = physics_fixture_create();
show_debug_message("fixture id " + string(f));
physics_fixture_set_box_shape(f, 10, 10);
physics_fixture_set_density(f, 1);
a = instance_create(100, 100, thing);
b = instance_create(200, 100, thing);
c = instance_create(300, 100, thing);
show_debug_message("bound " + string(physics_fixture_bind(f, thing)));
show_debug_message("again " + string(physics_fixture_bind(f, a)));
with (a) show_debug_message("mass " + string(phy_mass) + " at " + string(phy_position_x) + " density " + string(physics_get_density(1)));
show_debug_message("missing " + string(physics_fixture_bind(f, 123456)));
r1 = physics_joint_revolute_create(a, b, 150, 100, -45, 45, 1, 0, 0, 0, 0);
r2 = physics_joint_revolute_create(b, c, 250, 100, 0, 0, 0, 0, 0, 0, 0);
show_debug_message("limits " + string(round(physics_joint_get_value(r1, 19))) + " " + string(round(physics_joint_get_value(r1, 20))));
d = physics_joint_distance_create(a, c, 100, 100, 300, 100, 0);
show_debug_message("gear of a distance joint " + string(physics_joint_gear_create(a, c, r1, d, 1)));
g = physics_joint_gear_create(a, c, r1, r2, 1);
show_debug_message("ids " + string(r1) + " " + string(r2) + " " + string(d) + " " + string(g));
physics_joint_delete(r1);
show_debug_message("gear after its joint " + string(physics_joint_get_value(g, 0)));
show_debug_message("length " + string(physics_joint_get_value(d, phy_joint_length_1)));
physics_joint_delete(d);
physics_joint_delete(d);
show_debug_message("done");
'''


class Scripted(RunnerTest):
    def test_built_ins_make_worlds_fixtures_bodies_and_joints(self):
        self.env["TARNWICKE_FRAMES"] = "2"
        text = self.game_output(SCRIPTED.replace("{CODE}", SCRIPT.strip().replace("\n", " ").replace('"', '\\"')))
        lines = [l for l in text.splitlines() if l and not l.startswith((" at ", "#", "-", "ERROR in", "action",
                                                                           "of Create", "for object", "Self"))]
        expected_in_order = [
            "Cannot bind a fixture if no physics world exists for the current room",
            "bind before world -1",
            "fixture id 2",
            "bound 0",
            "again 1",
            # Two boxes of 2 m by 2 m at density 1.
            "mass 8 at 100 density 1",
            "  is not valid.",
            "missing -1",
            "limits -45 45",
            "gear of a distance joint -1",
            "ids 1 2 3 4",
            "A joint does not exist",
            "gear after its joint 0",
            "length 20",
            "A joint does not exist",
            "done",
        ]
        self.assertInOrder(expected_in_order, lines)


# Two physics rooms: the first moves on after four frames, the second
# restarts the game after four; every world goes with its room each time.
ROOMS = r'''GEN8 version=13 debug=1 name="R" display="R" last_instance=100100 rooms=0,1
OPTN
SPRITE "box" width=8 height=8 right=7 bottom=7 frames=-1
OBJECT "crate" sprite=0 depth=0 physics=1 shape=1 density=1 points=0,0,8,0,8,8,0,8
  EVENT 0 0 text="n = 0;"
  EVENT 3 2 text="n += 1; show_debug_message(room_get_name(room) + \" \" + string(n) + \" \" + string(y)); if (n == 4) { if (room == 0) room_goto_next(); else game_restart(); }"
END
ROOM "first" code=0 physics=1 gravity_y=10 scale=0.1 speed=30
  INSTANCE x=20 y=0 object=0 id=100001 code=0
END
ROOM "second" code=0 physics=1 gravity_y=-10 scale=0.1 speed=30
  INSTANCE x=20 y=100 object=0 id=100002 code=0
END
EMPTY CODE
STRG
'''


# Each room the controller enters gets a body per thing from a template that
# is then deleted, a second template left alive, and one joint of each kind,
# a gear over two revolutes among them; it leaves each world in a different
# way: for another room, back, a room restart, a game restart, the end.
LEAKS = r'''GEN8 version=13 debug=1 name="L" display="L" last_instance=100100 rooms=0,1
OPTN
SPRITE "box" width=8 height=8 right=7 bottom=7 frames=-1
OBJECT "crate" sprite=0 depth=0 physics=1 shape=1 density=1 points=0,0,8,0,8,8,0,8
END
OBJECT "thing" depth=0
END
OBJECT "control" depth=0
  EVENT 0 0 text="{CODE}"
  EVENT 3 0 text="t += 1; if (t == 3) { if (global.visits == 1) room_goto_next(); else if (room == 1) room_goto_previous(); else if (global.visits == 3) room_restart(); else game_restart(); }"
END
ROOM "first" code=0 physics=1 gravity_y=10 scale=0.1 speed=30
  INSTANCE x=20 y=0 object=0 id=100001 code=0
  INSTANCE x=0 y=0 object=2 id=100002 code=0
END
ROOM "second" code=0 physics=1 gravity_y=-10 scale=0.1 speed=30
  INSTANCE x=20 y=100 object=0 id=100003 code=0
  INSTANCE x=0 y=0 object=2 id=100004 code=0
END
EMPTY CODE
STRG
'''

LEAKS_CONTROL = r'''
if (!variable_global_exists("visits")) global.visits = 0;
global.visits += 1;
t = 0;
f = physics_fixture_create();
physics_fixture_set_box_shape(f, 4, 4);
physics_fixture_set_density(f, 1);
a = instance_create(100, 50, thing);
b = instance_create(140, 50, thing);
c = instance_create(180, 50, thing);
d = instance_create(220, 50, thing);
physics_fixture_bind(f, a);
physics_fixture_bind(f, b);
physics_fixture_bind(f, c);
physics_fixture_bind(f, d);
physics_fixture_delete(f);
keep = physics_fixture_create();
physics_fixture_set_circle_shape(keep, 3);
physics_fixture_bind(keep, d);
r1 = physics_joint_revolute_create(a, b, 120, 50, 0, 0, 0, 0, 0, 0, 0);
r2 = physics_joint_revolute_create(b, c, 160, 50, 0, 0, 0, 0, 0, 0, 0);
g = physics_joint_gear_create(a, c, r1, r2, 1);
p = physics_joint_prismatic_create(c, d, 200, 50, 1, 0, -1, 1, 1, 0, 0, 0, 0);
q = physics_joint_pulley_create(a, d, 100, 0, 220, 0, 0, 0, 0, 0, 1, 0, 0, 0);
s = physics_joint_distance_create(a, c, 100, 50, 180, 50, 0);
n = 0;
if (r1 > 0) n += 1;
if (g > r2) n += 1;
if (p > g) n += 1;
if (q > p) n += 1;
if (s > q) n += 1;
if (r2 > r1) n += 1;
show_debug_message(room_get_name(room) + " visit " + string(global.visits) + " joints " + string(n));
'''


class RoomChanges(RunnerTest):
    def test_worlds_go_with_their_rooms_on_room_change_and_restart(self):
        self.env["TARNWICKE_FRAMES"] = "12"
        _, lines = self.play_output(ROOMS)
        steps = [l.split() for l in lines if l.startswith(("first ", "second "))]
        self.assertEqual([s[0] for s in steps], ["first"] * 4 + ["second"] * 4 + ["first"] * 4)
        # Each room's crate starts afresh, falling down in the first room and
        # up in the second.
        self.assertEqual([s[1] for s in steps[:4]], ["1", "2", "3", "4"])
        self.assertEqual(steps[0][2], steps[8][2])
        self.assertGreater(float(steps[3][2]), float(steps[0][2]))
        self.assertLess(float(steps[7][2]), 100)

    def test_every_world_body_fixture_and_joint_goes_with_room_changes_restarts_and_the_end(self):
        # Under the sanitizers the leak checker reports whatever a world
        # left behind at exit, and the run fails on the report.
        self.env["TARNWICKE_FRAMES"] = "16"
        code = LEAKS_CONTROL.strip().replace("\n", " ").replace('"', '\\"')
        _, lines = self.play_output(LEAKS.replace("{CODE}", code))
        visits = [l for l in lines if " visit " in l]
        self.assertEqual(visits[:4], ["first visit 1 joints 6", "second visit 2 joints 6",
                                      "first visit 3 joints 6", "first visit 4 joints 6"])
        # After the game's restart the first room builds it all again, and the
        # game ends with that world and its joints still there.
        self.assertGreaterEqual(len(visits), 5)
        self.assertTrue(visits[4].startswith("first visit "), visits)
        self.assertEqual([l for l in lines if "ERROR" in l or "joint does not" in l], [])


# Update speed 60 at room speed 30: two sub-steps a frame. A crate falls
# through a sensor zone onto the ground.
CONTACTS = r'''GEN8 version=13 debug=1 name="C" display="C" last_instance=100100 rooms=0
OPTN
SPRITE "box" width=8 height=8 right=7 bottom=7 frames=-1
OBJECT "crate" sprite=0 depth=0 physics=1 shape=1 density=1 restitution=0 points=0,0,8,0,8,8,0,8
  EVENT 4 1 text="show_debug_message(\"ground points \" + string(phy_collision_points) + \" \" + string(round(phy_collision_y[3])));"
  EVENT 4 2 text="show_debug_message(\"zone\");"
END
OBJECT "ground" sprite=0 depth=0 physics=1 shape=1 density=0 points=0,0,64,0,64,8,0,8
END
OBJECT "zone" sprite=0 depth=0 physics=1 shape=1 density=0 sensor=1 points=0,0,64,0,64,20,0,20
END
ROOM "r" code=0 physics=1 gravity_y=10 scale=0.1 speed=30 text="physics_world_update_speed(60);"
  INSTANCE x=20 y=0 object=0 id=100001 code=0
  INSTANCE x=0 y=100 object=1 id=100002 code=0
  INSTANCE x=0 y=40 object=2 id=100003 code=0
END
EMPTY CODE
STRG
'''


# Five crates side by side land on one ground at three sub-steps a frame.
ROW = r'''GEN8 version=13 debug=1 name="W" display="W" last_instance=100100 rooms=0
OPTN
SPRITE "box" width=8 height=8 right=7 bottom=7 frames=-1
OBJECT "crate" sprite=0 depth=0 physics=1 shape=1 density=1 restitution=0 points=0,0,8,0,8,8,0,8
  EVENT 4 1 text="show_debug_message(\"crate \" + string(id) + \" points \" + string(phy_collision_points));"
END
OBJECT "ground" sprite=0 depth=0 physics=1 shape=1 density=0 points=0,0,128,0,128,8,0,8
  EVENT 3 2 text="show_debug_message(\"end\");"
END
ROOM "r" code=0 physics=1 gravity_y=10 scale=0.1 speed=30 text="physics_world_update_speed(90);"
  INSTANCE x=4 y=60 object=0 id=100001 code=0
  INSTANCE x=28 y=50 object=0 id=100002 code=0
  INSTANCE x=52 y=40 object=0 id=100003 code=0
  INSTANCE x=76 y=30 object=0 id=100004 code=0
  INSTANCE x=100 y=20 object=0 id=100005 code=0
  INSTANCE x=0 y=100 object=1 id=100006 code=0
END
EMPTY CODE
STRG
'''


class Contacts(RunnerTest):
    def test_each_sub_step_adds_a_manifold_and_a_sensor_reports_its_start_only(self):
        self.env["TARNWICKE_FRAMES"] = "60"
        _, lines = self.play_output(CONTACTS)
        # Entering the sensor raises the event in one frame, not while inside.
        self.assertEqual(lines.count("zone"), 1)
        ground = [l for l in lines if l.startswith("ground points")]
        self.assertGreater(len(ground), 10)
        # At rest: two manifolds of two points each; the fourth point lies
        # on the ground's top.
        self.assertEqual(ground[-1], "ground points 4 100")

    def test_each_pair_of_a_row_of_crates_gets_one_event_a_frame_with_every_sub_step(self):
        self.env["TARNWICKE_FRAMES"] = "60"
        _, lines = self.play_output(ROW)
        frames, current = [], []
        for line in lines:
            if line == "end":
                frames.append(current)
                current = []
            elif line.startswith("crate "):
                current.append(line)
        self.assertGreater(len(frames), 50)
        # A crate meets the ground at most once a frame, with at most the
        # two points of each of the three sub-steps; each one rests with all
        # six (until it sleeps, when the world reports nothing).
        crates = ["crate %d" % (100001 + k) for k in range(5)]
        for frame in frames:
            names = [l.rsplit(" points ", 1)[0] for l in frame]
            self.assertEqual(len(names), len(set(names)), frame)
            self.assertTrue(all(0 < int(l.split()[-1]) <= 6 for l in frame), frame)
        settled = {l.rsplit(" points ", 1)[0] for frame in frames for l in frame if l.endswith(" points 6")}
        self.assertEqual(sorted(settled), crates)


def categories_game():
    """32 objects that each collide with themselves, so object k takes the
    category of bit k; 17 also collides with 1. Object 31's two instances
    meet, so do one of 17 and one of 1, and one of 31 crosses one of 16,
    which no event of 31 names."""
    lines = ['GEN8 version=13 debug=1 name="K" display="K" last_instance=100100 rooms=0', "OPTN",
             'SPRITE "box" width=8 height=8 right=7 bottom=7 frames=-1']
    for k in range(32):
        lines.append(f'OBJECT "o{k}" sprite=0 depth=0 physics=1 shape=1 density=1 points=0,0,8,0,8,8,0,8')
        lines.append(f'  EVENT 4 {k} text="show_debug_message(\\"{k} hits {k}\\");"')
        if k == 17:
            lines.append('  EVENT 4 1 text="show_debug_message(\\"17 hits 1\\");"')
        lines.append("END")
    lines.append('ROOM "r" code=0 physics=1 gravity_y=0 scale=0.1 speed=30 width=4000')
    ident = 100001
    # One of each, far apart and still, in order: they take slots 0 to 31.
    for k in range(32):
        lines.append(f'  INSTANCE x={k * 100} y=0 object={k} id={ident} code=0 text="phy_speed_x = 0;"')
        ident += 1
    for obj, x, y, speed in [(31, 0, 500, 2), (31, 60, 500, -2), (17, 0, 700, 2), (1, 60, 700, -2),
                             (31, 0, 900, 2), (16, 60, 900, -2)]:
        lines.append(f'  INSTANCE x={x} y={y} object={obj} id={ident} code=0 text="phy_speed_x = {speed};"')
        ident += 1
    lines += ["END", "EMPTY CODE", "STRG", ""]
    return "\n".join(lines)


class Categories(RunnerTest):
    def test_all_thirty_two_category_bits_reach_the_world(self):
        self.env["TARNWICKE_FRAMES"] = "40"
        _, lines = self.play_output(categories_game())
        hits = set(l for l in lines if "hits" in l)
        # Bit 31 against bit 31, bit 17 against bit 1 (object 1 has no event
        # for 17); 31 and 16 pass through each other.
        self.assertEqual(hits, {"31 hits 31", "17 hits 1"})


if __name__ == "__main__":
    unittest.main()
