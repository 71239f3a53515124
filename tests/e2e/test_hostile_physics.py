"""Hostile input to physics rooms: numbers the physics library cannot take,
shapes it would abort on and joints it forbids are refused with a message,
and the game goes on to a normal end within bounded time and memory."""

import os
import unittest

from twtest import RunnerTest, quoted

GAME = r'''GEN8 version=13 debug=1 name="H" display="H" last_instance=100100 rooms=0
OPTN
OBJECT "control" depth=0
  EVENT 0 0 text="{CODE}"
  EVENT 3 2 text="show_debug_message(\"step \" + string(x) + \" \" + string(y));"
END
OBJECT "other" depth=0
END
ROOM "r" code=0 speed=30 physics=1 gravity_y=10 scale={SCALE}
  INSTANCE x=50 y=50 object=0 id=100001 code=0
  INSTANCE x=150 y=50 object=1 id=100002 code=0
END
EMPTY CODE
STRG
'''

INF = "power(10, 400)"
NAN = "(power(10, 400) - power(10, 400))"
# A dynamic box body on the control instance, and one on the other.
BODY = ("f = physics_fixture_create(); physics_fixture_set_box_shape(f, 5, 5); "
        "physics_fixture_set_density(f, 1); physics_fixture_bind(f, id); physics_fixture_bind(f, other); ")

# name, code, scale of the room, what the output console must say
CASES = [
    ("nan gravity", f"physics_world_gravity({NAN}, 10);", "0.1",
     "physics_world_gravity: the value must be a finite number"),
    ("infinite box", f"f = physics_fixture_create(); physics_fixture_set_box_shape(f, {INF}, 5);", "0.1",
     "physics_fixture_set_box_shape: the value must be a finite number"),
    ("polygon of no point", "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); "
     "show_debug_message(\"bound \" + string(physics_fixture_bind(f, id)));", "0.1",
     "Too few vertices in polygon shape fixture for control"),
    ("polygon of one point", "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); "
     "physics_fixture_add_point(f, 0, 0); physics_fixture_set_density(f, 1); physics_fixture_bind(f, id);", "0.1",
     "Too few vertices in polygon shape fixture for control"),
    ("polygon of nine points", "f = physics_fixture_create(); physics_fixture_set_polygon_shape(f); "
     "for (i = 0; i < 9; i += 1) physics_fixture_add_point(f, lengthdir_x(20, -i * 40), lengthdir_y(20, -i * 40)); "
     "physics_fixture_set_density(f, 1); show_debug_message(\"bound \" + string(physics_fixture_bind(f, id)));",
     "0.1", "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"),
    ("zero scale by script", "physics_world_create(0);", "0.1",
     "physics_world_create: a physics world needs a pixels-to-metres scale above 0"),
    ("zero scale in the room", "f = physics_fixture_create(); physics_fixture_bind(f, id);", "0",
     "a physics world needs a pixels-to-metres scale above 0"),
    ("zero-size box with density", "f = physics_fixture_create(); physics_fixture_set_box_shape(f, 0, 0); "
     "physics_fixture_set_density(f, 1); physics_fixture_bind(f, id);", "0.1",
     "has no area and cannot have a density"),
    ("joint of a body with itself", BODY + "physics_joint_distance_create(id, id, 0, 0, 10, 10, 0);", "0.1",
     "physics_joint_distance_create: a joint needs two different bodies"),
    ("revolute limits upside down", BODY + "physics_joint_revolute_create(id, other, 100, 50, 45, -45, 1, 0, 0, 0, 0);",
     "0.1", "physics_joint_revolute_create: the lower angle is above the upper angle"),
    # A million binds to one body: past the body's 1,024 fixtures each is
    # refused (the loop stops at the first refusal to keep the log short).
    ("a million fixtures asked of one body",
     "f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 2); physics_fixture_set_density(f, 1); "
     "for (i = 0; i < 1000000; i += 1) if (physics_fixture_bind(f, id) < 0) break; "
     "show_debug_message(\"binds \" + string(i));", "0.1",
     "A physics body may hold at most 1024 fixtures"),
    ("pulley of ratio 0", BODY + "physics_joint_pulley_create(id, other, 50, 0, 150, 0, 0, 0, 0, 0, 0, 100, 100, 0);",
     "0.1", "physics_joint_pulley_create: the ratio must be above 0"),
    ("inertia below the centre's", BODY + "physics_mass_properties(1, 100, 0, 1);", "0.1",
     "physics_mass_properties: the inertia must exceed"),
    ("nan position", BODY + f"phy_position_x = {NAN};", "0.1", "phy_position_x: the value must be a finite number"),
    ("nan density", BODY + f"physics_set_density(0, {NAN});", "0.1",
     "physics_set_density: the density must be a finite number of 0 or more"),
    ("push on a feather", "f = physics_fixture_create(); physics_fixture_set_box_shape(f, 5, 5); "
     "physics_fixture_set_density(f, 0.000000000000000000000000000001); physics_fixture_bind(f, id); "
     "physics_apply_impulse(x + 5, y, 1000000000, 0);", "0.1", "the push is too large for the body's mass"),
    ("no world for a joint", "physics_joint_delete(1);", "0",
     "The current room does not have a physics world representation"),
]


class HostilePhysics(RunnerTest):
    def test_each_input_is_refused_with_a_message_and_the_game_goes_on(self):
        self.env["TARNWICKE_FRAMES"] = "5"
        for name, code, scale, message in CASES:
            with self.subTest(name):
                game = GAME.replace("{CODE}", quoted(code + ' show_debug_message("went on");')).replace("{SCALE}", scale)
                out = self.path("out.txt")
                r = self.run_bounded(["-game", self.pack(game), "-output", out], memory_mb=2048, seconds=60)
                with open(out, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                self.assertIn(message, text)
                self.assertIn("went on", text)
                steps = [l for l in text.splitlines() if l.startswith("step ")]
                self.assertEqual(len(steps), 5, text[-2000:])
                self.assertNotIn("nan", " ".join(steps))
                self.assertNotIn("inf", " ".join(steps))
                os.remove(out)
                self.assertEqual(r.returncode, 0)

    def test_huge_update_speeds_and_iterations_end_each_frame(self):
        self.env["TARNWICKE_FRAMES"] = "5"
        code = BODY + ("physics_world_update_speed(2000000000); physics_world_update_iterations(2000000000); "
                       'show_debug_message("went on");')
        game = GAME.replace("{CODE}", quoted(code)).replace("{SCALE}", "0.1")
        out = self.path("out.txt")
        self.run_bounded(["-game", self.pack(game), "-output", out], memory_mb=2048, seconds=60)
        with open(out, encoding="utf-8") as f:
            steps = [l for l in f.read().splitlines() if l.startswith("step ")]
        self.assertEqual(len(steps), 5)
        # Falling: five frames of gravity move the body down.
        self.assertGreater(float(steps[-1].split()[2]), 50)


if __name__ == "__main__":
    unittest.main()
