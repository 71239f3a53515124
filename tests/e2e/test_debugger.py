"""The remote debugger on 127.0.0.1:6502, driven by a client written from the
protocol's description: the game-data message, pause and run, instance and
array reads, watches, breakpoints placed by code handle and offset, steps by
instruction and by line, the console output, a second debugger refused, a
disconnect during a break; and hostile debuggers under memory and time
limits. The port is fixed, so the cases run one at a time (the ctest entry
runs alone)."""

import os
import signal
import socket
import struct
import subprocess
import threading
import time

from twtest import RUNNER, RunnerTest, quoted

PORT = 6502
MAGIC = 0xBE11C0DE
GREETING = b"TW:Rellum-Connect\0"
HELLO = struct.pack("<4I", 0xCAFEBABE, 0xDEADB00B, 16, 0)
ANSWER = struct.pack("<3I", 0xDEAFBEAD, 0xF00DBEEB, 12)

# Event code for the compiled game: the step event counts, then stores the
# count in a global; its bytes come back in the game-data message.
COMPILED = """
GEN8 version=13 debug=0 name="Dbg" display="Dbg" width=32 height=32 rooms=0
OPTN
CODE "ctl_create"
  push.e 7
  conv.i.v
  pop.v.v global.gv
  push.e 0
  conv.i.v
  pop.v.v self.counter
END
CODE "ctl_step"
  push.v self.counter
  push.e 1
  add.i.v
  pop.v.v self.counter
  push.v self.counter
  pop.v.v global.seen
  push.s "tick"
  conv.s.v
  call.i show_debug_message 1
  popz.v
END
OBJECT "ctl" depth=0
  EVENT 0 0 code=0
  EVENT 3 0 code=1
END
ROOM "rm0" width=32 height=32 speed=60
  INSTANCE x=0 y=0 object=0 id=100001
END
VARI
FUNC
STRG
"""

# The same kind of game with its code as text: compiled at start with a line
# table, for line steps, arrays and watches.
TEXT_STEP = "a = counter;\nb = counter;\ncounter += 1;"
TEXT = "\n".join([
    'GEN8 version=13 debug=0 name="Dbg" display="Dbg" width=32 height=32',
    "OPTN",
    'OBJECT "ctl" depth=0',
    '  EVENT 0 0 text="%s"' % quoted('global.gv = 7; counter = 1; b = 0; arr[0] = 10; arr[1] = 20; arr[2] = "x";'),
    '  EVENT 3 0 text="%s"' % quoted(TEXT_STEP),
    "END",
    'ROOM "rm0" width=32 height=32 speed=60',
    "  INSTANCE x=0 y=0 object=0 id=100001",
    "END",
    "EMPTY CODE", "STRG", ""])


def words(*ws):
    return struct.pack("<%dI" % len(ws), *ws)


def command(n, word12=0, flag=0):
    """A 44-byte command packet."""
    return words(MAGIC, 44, n, word12) + bytes([flag]) + bytes(27)


def counted(n, count, items):
    """A command 7, 9 or 11 packet: five words, then the items."""
    return words(MAGIC, 44, n, 20 + len(items), count) + items


def request_string(text):
    data = text.encode() + b"\0"
    return words(len(data)) + data


def port_taken():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", PORT))
        return False
    except OSError:
        return True
    finally:
        s.close()


class Wire:
    """Reads the runner's replies: words, floats, strings and values."""

    def __init__(self, sock):
        self.sock = sock

    def exactly(self, n, seconds=20):
        self.sock.settimeout(seconds)
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("the runner closed the connection after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def u32(self):
        return struct.unpack("<I", self.exactly(4))[0]

    def f32(self):
        return struct.unpack("<f", self.exactly(4))[0]

    def f64(self):
        return struct.unpack("<d", self.exactly(8))[0]

    def string(self):
        n = self.u32()
        data = self.exactly(n)
        assert n >= 1 and data[-1] == 0, data
        return data[:-1].decode("utf-8", "replace")

    def block(self):
        n = self.u32()
        data = self.exactly(n)
        self.exactly((4 - n % 4) % 4)
        return data

    def value(self):
        kind = self.u32()
        if kind == 0:
            return self.f64()
        if kind == 1:
            return self.string()
        return ("handle", kind, self.u32())

    def variables(self):
        out = {}
        for _ in range(self.u32()):
            vid = self.u32()
            kind = self.u32()
            if kind == 0:
                out[vid] = self.f64()
            elif kind == 1:
                out[vid] = self.string()
            else:
                out[vid] = ("handle", kind, self.u32())
        return out

    def instance(self):
        d = {"id": self.u32(), "object": self.u32()}
        for name in ("x", "y", "direction", "friction", "gravity", "gravity_direction", "hspeed", "vspeed",
                     "speed", "xprevious", "yprevious"):
            d[name] = self.f32()
        d["sprite_index"] = self.u32()
        d["image_alpha"], d["image_angle"] = self.f32(), self.f32()
        d["image_blend"] = self.u32()
        d["image_index"] = self.f32()
        d["image_number"] = self.u32()
        d["image_speed"], d["image_xscale"], d["image_yscale"] = self.f32(), self.f32(), self.f32()
        d["alarm"] = [self.u32() for _ in range(12)]
        d["path_index"] = self.u32()
        self.exactly(4 * 6)  # path_position ... path_orientation
        self.exactly(4 * 18)  # the physics block
        d["timeline_index"] = self.u32()
        self.exactly(4 * 4)
        d["variables"] = self.variables()
        return d


class Debugger:
    """One debugger connection, greeted and past the handshake."""

    def __init__(self, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.wire = Wire(self.sock)

    def handshake(self):
        greeting = self.wire.exactly(len(GREETING))
        assert greeting == GREETING, greeting
        self.sock.sendall(HELLO)
        answer = self.wire.exactly(12)
        assert answer == ANSWER, answer
        return self

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def status(self):
        self.send(command(1))
        w = self.wire
        assert (w.u32(), w.u32()) == (MAGIC, 44)
        paused = w.u32()
        return paused, w.string()

    def wait_paused(self, want=1, seconds=20):
        deadline = time.monotonic() + seconds
        output = ""
        while time.monotonic() < deadline:
            paused, text = self.status()
            output += text
            if paused == want:
                return output
            time.sleep(0.02)
        raise AssertionError("the game's paused flag did not become %d" % want)

    def game_data(self):
        self.send(command(2))
        w = self.wire
        assert (w.u32(), w.u32(), w.u32()) == (MAGIC, 44, 2)
        assert (w.u32(), w.u32()) == (0x5645525F, 1)
        assert w.u32() == 0x434F4445
        code = {}
        for _ in range(w.u32()):
            index = w.u32()
            name = w.string()
            code[index] = (name, w.block())
        assert w.u32() == 0x4F424A5F
        objects = {}
        for _ in range(w.u32()):
            index, flags, sprite, mask, depth, parent = [w.u32() for _ in range(6)]
            name = w.string()
            events = {}
            for etype in range(11):
                for _ in range(w.u32()):
                    subtype, code_index, handle = w.u32(), w.u32(), w.u32()
                    events[(etype, subtype)] = (code_index, handle, w.string())
            objects[name] = {"index": index, "events": events}
        assert w.u32() == 0x53435254
        for _ in range(w.u32()):
            w.u32(), w.u32(), w.string()
        assert w.u32() == 0x46554E43
        functions = [w.string() for _ in range(w.u32())]
        builtins = [w.string() for _ in range(w.u32())]
        variables = {}
        for _ in range(w.u32()):
            vid = w.u32()
            variables[w.string()] = vid
        w.u32()  # the string table's handle
        strings = []
        for _ in range(w.u32()):
            w.u32()
            strings.append(w.string())
        return {"code": code, "objects": objects, "functions": functions, "builtins": builtins,
                "variables": variables, "strings": strings}

    def state(self):
        """The state dump while paused: (frame or None, globals, output)."""
        self.send(command(10))
        w = self.wire
        assert (w.u32(), w.u32()) == (MAGIC, 44)
        first = w.u32()
        frame = None
        if first != 0xFFFFFFFF:
            frame = {"code": first, "pc": w.u32(), "self": w.u32(), "other": w.u32()}
            frame["locals"] = w.variables()
            frame["instance"] = w.instance()
        globals_ = w.variables()
        output = w.string()
        for _ in range(6):  # the containers: this game makes none
            self.assertless_slots(w)
        return frame, globals_, output

    @staticmethod
    def assertless_slots(w):
        assert w.u32() == 0

    def instances(self, ids):
        self.send(counted(7, len(ids), words(*ids)))
        w = self.wire
        assert (w.u32(), w.u32(), w.u32()) == (MAGIC, 44, 7)
        w.u32()
        out = []
        for _ in range(w.u32()):
            first = w.u32()
            out.append(None if first == 0xFFFFFFFF else (first, w.instance()))
        return out

    def watches(self, texts):
        items = b"".join(words(tag) + request_string(t) for tag, t in texts)
        self.send(counted(9, len(texts), items))
        w = self.wire
        assert (w.u32(), w.u32(), w.u32()) == (MAGIC, 44, 9)
        total = w.u32()
        count = w.u32()
        got = {}
        for _ in range(count):
            tag = w.u32()
            got[tag] = w.value()
        return total, got

    def arrays(self, handles):
        self.send(counted(11, len(handles), words(*handles)))
        w = self.wire
        assert (w.u32(), w.u32(), w.u32()) == (MAGIC, 44, 11)
        w.u32()
        out = {}
        for _ in range(w.u32()):
            handle = w.u32()
            rows = []
            for _ in range(w.u32()):
                rows.append([w.value() for _ in range(w.u32())])
            out[handle] = rows
        return out


def instruction_offsets(code):
    """Byte offsets of the instructions of a bytecode block: an opcode with
    the 0x40 bit carries the operand of its first type (8 bytes for .d and
    .l, 4 for .f .i .b .v .s, none otherwise)."""
    offsets, pc = [], 0
    while pc + 4 <= len(code):
        offsets.append(pc)
        word = struct.unpack_from("<I", code, pc)[0]
        op, t1 = word >> 24, (word >> 16) & 0xF
        operand = 0
        if op & 0x40:
            operand = 8 if t1 in (0, 3) else 4 if t1 <= 6 else 0
        pc += 4 + operand
    return offsets


class DebuggerTest(RunnerTest):
    def setUp(self):
        super().setUp()
        if port_taken():
            self.skipTest("port 6502 is taken by another program: the debugger cannot listen")
        # Paced frames, so the game waits for the debugger in real time; the
        # frame limit only ends a run the test forgot.
        self.env.pop("TARNWICKE_UNPACED", None)
        self.env["TARNWICKE_FRAMES"] = "3600"

    def start(self, description):
        path = self.pack(description)
        self.out = self.path("out.txt")
        proc = subprocess.Popen([RUNNER, "-game", path, "-output", self.out], cwd=self.dir, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def finish(self, proc, seconds=60):
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=seconds)
        self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assertNotIn("AddressSanitizer", err)
        self.assertNotIn("runtime error:", err)

    def test_breakpoints_steps_and_second_debugger(self):
        proc = self.start(COMPILED)
        d = Debugger().handshake()
        # Only the loopback address listens.
        with open("/proc/net/tcp") as f:
            listening = [line.split()[1] for line in f.readlines()[1:] if line.split()[3] == "0A"]
        self.assertIn("0100007F:%04X" % PORT, listening)
        self.assertNotIn("00000000:%04X" % PORT, listening)

        data = d.game_data()
        self.assertIn("show_debug_message", data["functions"])
        self.assertIn("x", data["builtins"])
        self.assertIn("counter", data["variables"])
        self.assertIn("tick", data["strings"])
        code_index, handle, name = data["objects"]["ctl"]["events"][(3, 0)]
        self.assertNotEqual(handle, 0)
        step_code = data["code"][code_index][1]
        offsets = instruction_offsets(step_code)
        # The instruction after the first pop: the second statement.
        first_pop = next(o for o in offsets if step_code[o + 3] == 0x41)
        target = offsets[offsets.index(first_pop) + 1]

        # A second debugger is refused while this one is attached.
        second = socket.create_connection(("127.0.0.1", PORT), timeout=10)
        self.assertEqual(Wire(second).exactly(6), b"TW:BYE")
        second.close()

        d.send(command(8, handle + target, 1))
        d.wait_paused(1)
        frame, globals_, _ = d.state()
        self.assertEqual((frame["code"], frame["pc"], frame["self"]), (handle, target, 100001))
        counter = frame["instance"]["variables"][data["variables"]["counter"]]
        # Stopped before the store of the second statement: the global lags.
        self.assertEqual(globals_.get(data["variables"]["seen"], 0.0), counter - 1)
        self.assertEqual(globals_[data["variables"]["gv"]], 7.0)

        # One instruction at a time.
        d.send(command(5))
        d.wait_paused(1)
        frame, _, _ = d.state()
        self.assertEqual(frame["pc"], offsets[offsets.index(target) + 1])

        # Run on: the breakpoint stops the next step again, at the same place.
        d.send(command(4))
        d.wait_paused(1)
        frame2, _, _ = d.state()
        self.assertEqual(frame2["pc"], target)
        self.assertEqual(frame2["instance"]["variables"][data["variables"]["counter"]], counter + 1)

        # Cleared, the game runs on and its output comes through command 1.
        d.send(command(8, handle + target, 0))
        d.send(command(4))
        output = d.wait_paused(0)
        deadline = time.monotonic() + 20
        while "tick" not in output and time.monotonic() < deadline:
            output += d.status()[1]
        self.assertIn("tick\n", output)
        # An address inside an instruction names nothing: no stop.
        d.send(command(8, handle + target + 2, 1))
        d.send(command(8, 0x1234, 1))
        time.sleep(0.3)
        self.assertEqual(d.status()[0], 0)
        self.assertEqual(d.instances([100001, 999])[1], None)

        # A breakpoint on a call: resumed, the call runs once, and the next
        # step stops at it again.
        call = next(o for o in offsets if step_code[o + 3] == 0xDA)
        d.send(command(8, handle + call, 1))
        d.wait_paused(1)
        self.assertEqual(d.state()[0]["pc"], call)
        d.send(command(4))
        between = d.wait_paused(1)
        self.assertEqual(between.count("tick\n"), 1, between)
        self.assertEqual(d.state()[0]["pc"], call)
        d.send(command(8, handle + call, 0))
        d.send(command(4))
        d.wait_paused(0)

        # A disconnect during a break lets the game go on without breakpoints.
        d.send(command(8, handle + target, 1))
        d.wait_paused(1)
        d.close()
        d = Debugger().handshake()
        time.sleep(0.5)
        d.wait_paused(0, seconds=5)
        before = d.instances([100001])[0][1]["variables"][data["variables"]["counter"]]
        time.sleep(0.5)
        after = d.instances([100001])[0][1]["variables"][data["variables"]["counter"]]
        self.assertGreater(after, before)
        d.close()
        self.finish(proc)

    def test_line_steps_arrays_and_watches(self):
        proc = self.start(TEXT)
        d = Debugger().handshake()
        data = d.game_data()
        var = data["variables"]
        # A step request breaks at the next instruction run anywhere: the
        # step event's first.
        d.send(command(5))
        d.wait_paused(1)
        frame, _, _ = d.state()
        self.assertEqual(frame["pc"], 0)
        handle = frame["code"]
        self.assertEqual(handle, data["objects"]["ctl"]["events"][(3, 0)][1])
        counter = frame["instance"]["variables"][var["counter"]]
        # Line 1 runs, and the machine stops before line 2.
        d.send(command(6))
        d.wait_paused(1)
        frame, _, _ = d.state()
        self.assertEqual(frame["code"], handle)
        self.assertGreater(frame["pc"], 0)
        v = frame["instance"]["variables"]
        self.assertEqual(v[var["a"]], counter)
        self.assertNotEqual(v.get(var["b"]), counter)
        line2 = frame["pc"]
        d.send(command(6))
        d.wait_paused(1)
        frame, _, _ = d.state()
        self.assertEqual(frame["instance"]["variables"][var["b"]], counter)
        self.assertGreater(frame["pc"], line2)

        # The instance and its array, read while the game stands.
        inst = d.instances([100001, 424242])
        self.assertEqual(len(inst), 2)
        self.assertEqual(inst[0][0], 100001)
        self.assertIsNone(inst[1])
        arr = inst[0][1]["variables"][var["arr"]]
        self.assertEqual(arr[:2], ("handle", 2))
        rows = d.arrays([arr[2], 0xDEADBEEF])
        self.assertEqual(rows[arr[2]], [[10.0, 20.0, "x"]])
        self.assertEqual(rows[0xDEADBEEF], [])

        total, got = d.watches([(5, "global.gv * 2"), (6, "1 +"), (7, "string(global.gv)")])
        self.assertEqual(got, {5: 14.0, 6: "Unable to evaluate", 7: "7"})
        expected = 20 + (4 + 4 + 8) + (4 + 4 + 4 + 19) + (4 + 4 + 4 + 2)
        self.assertEqual(total, expected)
        # The watches ran code of their own; the break's frame still shows.
        frame_after, _, _ = d.state()
        self.assertEqual((frame_after["code"], frame_after["pc"]), (frame["code"], frame["pc"]))

        d.send(command(4))
        d.wait_paused(0)
        d.close()
        self.finish(proc)


def hostile_debugger(stop, served):
    """Connects again and again with bytes a debugger never sends; `served`
    counts the connections that got past the handshake."""
    def attempt(payload, handshake=True):
        # The runner sees the last connection go at its next poll: until
        # then a new one is refused ("TW:BYE"), and tried again.
        deadline = time.monotonic() + 10
        while not stop.is_set() and time.monotonic() < deadline:
            d = None
            try:
                d = Debugger(seconds=20)
                if handshake:
                    d.handshake()
                d.send(payload)
                served.append(len(payload))
                time.sleep(0.05)
                return
            except (OSError, EOFError, AssertionError):
                time.sleep(0.05)
            finally:
                if d:
                    d.close()

    # A client that never answers the greeting must not hold up the game.
    silent = Debugger(seconds=20)
    time.sleep(0.5)
    silent.close()
    # A reply that is not the handshake's.
    attempt(b"\x00" * 64, handshake=False)
    payloads = (
            bytes(range(256)) * 4,  # garbage
            words(MAGIC, 44, 7, 0xFFFFFFFF, 5),  # an oversize length
            words(MAGIC, 44, 9, 10) + bytes(16),  # a length below the header
            words(MAGIC, 44, 7, 40, 1000) + words(1, 2),  # items past the length, then truncated
            words(MAGIC, 44, 9, 36, 1, 1, 0xFFFFFFF0) + b"abcd" * 2,  # a string past the packet
            words(MAGIC, 44, 9, 32, 1, 1, 4) + b"1+1+",  # an unterminated string
            counted(11, 4, words(0, 1, 0x80000001, 0xFFFFFFFF)),  # handles that name nothing
            counted(7, 3, words(0, 0xFFFFFFFF, 100001)),
            command(99) + command(10) + command(1),
            b"".join(command(8, a * 4, 1) for a in range(100000)),  # 100,000 breakpoint requests
            b"".join(command(8, 0x10000000 + a * 4, 1) for a in range(2000)) + command(3) + command(5),
    )
    for payload in payloads:
        attempt(payload)
    # A debugger that keeps to the protocol is still served after them; its
    # watch ends the game.
    deadline = time.monotonic() + 20
    while not stop.is_set() and time.monotonic() < deadline:
        try:
            d = Debugger(seconds=20).handshake()
        except (OSError, EOFError, AssertionError):
            time.sleep(0.05)
            continue
        try:
            d.status()
            served.append(d.watches([(1, "game_end()")])[1])
        finally:
            d.close()
        return


class HostileDebuggerTest(RunnerTest):
    def setUp(self):
        super().setUp()
        if port_taken():
            self.skipTest("port 6502 is taken by another program: the debugger cannot listen")

    def test_hostile_debuggers_end_in_errors_the_game_survives(self):
        self.env.pop("TARNWICKE_UNPACED", None)
        # The last debugger ends the game; the frame limit only ends a run
        # the hostile ones would have stalled.
        self.env["TARNWICKE_FRAMES"] = "3600"
        path = self.pack(COMPILED)
        stop = threading.Event()
        served = []
        t = threading.Thread(target=hostile_debugger, args=(stop, served), daemon=True)
        t.start()
        try:
            r = self.run_bounded(["-game", path], memory_mb=1024, seconds=120)
        finally:
            stop.set()
            t.join(30)
        self.assertIn("Start Server", "\n".join(r.debug_lines()))
        # Every hostile request reached the runner while it ran.
        self.assertEqual(len(served), 13, served)
        self.assertEqual(served[-1], {1: 0.0})


class LoadCheckTest(RunnerTest):
    def test_breakpoint_in_data_file_code_is_refused_at_load(self):
        game = COMPILED.replace("  push.e 7\n", "  break 0\n  push.e 7\n", 1).replace("debug=0", "debug=1")
        r = self.run_runner(["-game", self.pack(game)])
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("is a breakpoint, which code may not hold", r.stderr)
