"""The gamepad built-ins on the real runner with no controller attached:
every pad reads as disconnected with the defaults, bad pads and bad indices
give the default result without an error, and a range error is reported
and survived."""

from twtest import RunnerTest

PROBE = r"""
var s, p;
s = string(gamepad_is_supported()) + " " + string(gamepad_get_device_count());
for (p = -1; p <= 4; p += 1) {
  s += " |" + string(gamepad_is_connected(p)) + "," + string(gamepad_button_count(p)) + ","
    + string(gamepad_axis_count(p)) + "," + string(gamepad_get_button_threshold(p)) + ","
    + string(gamepad_get_axis_deadzone(p)) + ",[" + gamepad_get_description(p) + "],"
    + string(gamepad_button_check(p, gp_face1)) + string(gamepad_button_check_pressed(p, gp_padu))
    + string(gamepad_button_check_released(p, 4096 + 8192)) + ","
    + string(gamepad_button_value(p, gp_shoulderlb)) + "," + string(gamepad_axis_value(p, gp_axislv));
}
show_debug_message(s);
gamepad_set_vibration(0, 2, -1);
gamepad_set_axis_deadzone(0, 1);
show_debug_message("dz " + string(gamepad_get_axis_deadzone(0)) + " " + string(gamepad_axis_value(0, 1000000000000)));
gamepad_set_button_threshold(0, 1.5);
show_debug_message("after " + string(gamepad_get_button_threshold(0)));
"""

GAME = "\n".join([
    'GEN8 version=13 debug=1 name="Pads" display="Pads" last_instance=100010 rooms=0',
    "OPTN",
    'OBJECT "probe" depth=0',
    '  EVENT 0 0 text="' + PROBE.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"',
    "END",
    'ROOM "room0" speed=30',
    "  INSTANCE x=0 y=0 object=0 id=100001 code=0",
    "END",
    "EMPTY CODE",
    "STRG",
    "",
])


class Gamepads(RunnerTest):
    def test_without_a_controller_every_builtin_gives_its_default(self):
        self.pack(GAME)
        self.env["TARNWICKE_FRAMES"] = "3"
        r = self.run_runner(["-game", "game.win", "-output", "out.txt", "-noerrors"])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("out.txt"), encoding="utf-8") as f:
            out = f.read()
        bad = "|0,0,0,0,0,[],000,0,0"
        good = "|0,0,0,0.50,0,[],000,0,0"
        self.assertIn("1 4 " + " ".join([bad, good, good, good, good, bad]) + "\n", out)
        self.assertIn("dz 1 0\n", out)
        self.assertIn("Button threshold is outside the accepted range", out)
        self.assertIn("after 0.50\n", out)
