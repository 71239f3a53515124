"""Rooms, objects and timelines a game changes while it runs, as the player
sees them: a room built at run time with an instance and a tile, entered and
drawn; objects made and given a parent; scripts run by number; a timeline
deleted by its own moment."""

import os

from twtest import RunnerTest, quoted, read_png

GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
GREY = (0x20, 0x20, 0x20, 255)

IMAGES = ("ENTRY x=0 y=0 width=4 height=4 page=0\n"
          "PAGE width=4 height=4 fill=0x00FF00FF\n"
          'BGND "cells" entry=0\n')


def game(objects, scripts=(), timelines=(), placed=""):
    """objects: [(name, {(type, sub): text})], instance of object 0 placed in
    the first room; `placed`: instance lines of a second room."""
    out = ['GEN8 version=13 debug=1 name="R" display="R" width=40 height=40 last_instance=100010 rooms=0',
           "OPTN", IMAGES.rstrip("\n")]
    for name, text in scripts:
        out.append(f'SCRIPT "{name}" text="{quoted(text)}"')
    for name, moments in timelines:
        out.append(f'TIMELINE "{name}"')
        for step, text in moments:
            out.append(f'  MOMENT {step} text="{quoted(text)}"')
        out.append("END")
    for name, events in objects:
        out.append(f'OBJECT "{name}" depth=0')
        for (kind, sub), text in events.items():
            out.append(f'  EVENT {kind} {sub} text="{quoted(text)}"')
        out.append("END")
    out.append('ROOM "first" width=40 height=40 colour=2105376 show_colour=1 speed=30 code=0')
    out.append("  INSTANCE x=0 y=0 object=0 id=100001 code=0")
    out.append("END")
    if placed:
        out += ['ROOM "second" width=40 height=40 speed=30 code=0', placed, "END"]
    out += ["EMPTY CODE", "STRG", ""]
    return "\n".join(out)


class ResourceBuiltins(RunnerTest):
    def play(self, description, frames, capture=None):
        self.env["TARNWICKE_FRAMES"] = str(frames)
        if capture is not None:
            self.env["TARNWICKE_CAPTURE_FRAME"] = str(capture)
            self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        out = self.path("out.txt")
        r = self.run_runner(["-game", self.pack(description), "-output", out])
        with open(out, encoding="utf-8", errors="replace") as f:
            return r, f.read().splitlines()

    def test_a_room_built_at_run_time_is_entered_and_drawn(self):
        control = {(0, 0): (
            "r = room_add();"
            " room_set_width(r, 40); room_set_height(r, 40);"
            " room_set_background_color(r, 16711680, 1);"
            " room_set_caption(r, \"Built\");"
            " room_set_code(r, \"show_debug_message('room code in ' + room_get_name(room));\");"
            " i = room_instance_add(r, 10, 12, thing);"
            " t = room_tile_add(r, cells, 0, 0, 4, 4, 20, 24, 0);"
            " d = room_duplicate(r);"
            " room_instance_add(d, 30, 30, thing);"
            " show_debug_message(\"built \" + room_get_name(r) + \" instance \" + string(i)"
            " + \" tile \" + string(t > 0) + \" copy \" + room_get_name(d));"
            " room_goto(r);")}
        thing = {(0, 0): ("show_debug_message(\"create \" + string(id) + \" at \" + string(x) + \",\" + string(y)"
                          " + \" in \" + room_get_name(room) + \" of \" + string(instance_number(thing)));")}
        # The header's last id (100010) lags behind an instance a room not yet
        # entered places: the new entry's id passes it by.
        r, lines = self.play(game([("control", control), ("thing", thing), ("idle", {})],
                                  placed="  INSTANCE x=0 y=0 object=2 id=100011 code=0"), 4, capture=3)
        self.assertEqual(r.returncode, 0, r.stderr)
        said = [l for l in lines if l.split(" ")[0] in ("built", "create", "room")]
        self.assertEqual(said, ["built __newroom2 instance 100012 tile 1 copy __newroom3",
                                "create 100012 at 10,12 in __newroom2 of 1",
                                "room code in __newroom2"])
        w, h, rows = read_png(self.path("frame.png"))
        self.assertEqual((w, h), (40, 40))
        # The tile covers (20, 24) to (23, 27); the rest is the room's blue.
        for y in range(20, 32):
            for x in range(16, 28):
                want = GREEN if 20 <= x < 24 and 24 <= y < 28 else BLUE
                self.assertEqual(rows[y][x], want, (x, y))

    def test_objects_made_and_parented_while_running(self):
        control = {(0, 0): (
            "a = object_add(); b = object_add();"
            " object_set_depth(a, -5.7); object_set_visible(a, 0);"
            " object_set_parent(b, a);"
            " object_set_parent(a, b);"
            " show_debug_message(\"made \" + object_get_name(a) + \" \" + object_get_name(b)"
            " + \" depth \" + string(object_get_depth(a)) + \" visible \" + string(object_get_visible(a))"
            " + \" parent \" + string(object_get_parent(b)) + \" \" + string(object_get_parent(a))"
            " + \" ancestor \" + string(object_is_ancestor(b, a)));"
            " object_delete(a);"
            " c = object_add();"
            " show_debug_message(\"after delete \" + string(object_exists(a)) + \" \" + string(c)"
            " + \" \" + object_get_name(b) + \" \" + string(asset_get_index(\"thing\")) + \" \" + string(asset_get_type(\"first\")));"
            " n = instance_create(0, 0, b);"
            " show_debug_message(\"instance of \" + string(n.object_index) + \" depth \" + string(n.depth));"
            " game_end();")}
        objects = [("control", control), ("thing", {})]
        r, lines = self.play(game(objects), 3)
        self.assertEqual(r.returncode, 0, r.stderr)
        said = [l for l in lines if l.split(" ")[0] in ("made", "after", "instance")]
        self.assertEqual(said, ["made __newobject2 __newobject3 depth -5 visible 0 parent 2 -1 ancestor 1",
                                "after delete 0 4 __newobject3 1 3",
                                "instance of 3 depth 0"])
        self.assertIn("Creating a cycle in the parent relation.", "\n".join(lines) + r.stderr)

    def test_scripts_run_by_number_and_a_timeline_deleted_by_its_moment(self):
        scripts = [("add", "return argument0 + argument1 + argument_count;"),
                   ("outer", "var n; n = script_execute(add, 1, 2); return string(n) + \"/\" + string(argument_count);")]
        timelines = [("tl", [(1, "show_debug_message(\"moment 1\"); timeline_delete(tl);"),
                             (2, "show_debug_message(\"moment 2\");")])]
        control = {(0, 0): ("show_debug_message(\"run \" + script_execute(outer, 9, 9, 9) + \" \" + script_get_name(add)"
                            " + \" \" + script_get_text(add));"
                            " timeline_index = tl; timeline_running = 1; timeline_speed = 1; timeline_position = 0;"
                            " t = 0;"),
                   (3, 0): ("t += 1; if (t == 4) show_debug_message(\"still here \" + string(timeline_exists(tl)));")}
        r, lines = self.play(game([("control", control)], scripts=scripts, timelines=timelines), 5)
        self.assertEqual(r.returncode, 0, r.stderr)
        said = [l for l in lines if l.split(" ")[0] in ("run", "moment", "still")]
        self.assertEqual(said, ["run 5/3 add return argument0 + argument1 + argument_count;",
                                "moment 1", "still here 0"])
