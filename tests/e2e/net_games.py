"""Games and peers for the network tests: a server game that prints every
network event (subtype 68) with its map fields, Python peers that speak the
handshake, and free ports on 127.0.0.1. Only 127.0.0.1 is ever used."""

import os
import socket
import struct
import subprocess
import time

from twtest import RUNNER, quoted

MAGIC = 0xDEADC0DE
GREETING = b"TW:Rellum-Connect\x00"
REPLY = struct.pack("<4I", 0xCAFEBABE, 0xDEADB00B, 16, 0)
ANSWER = struct.pack("<3I", 0xDEAFBEAD, 0xF00DBEEB, 12)


def frame(payload):
    return struct.pack("<3I", MAGIC, 12, len(payload)) + payload


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def recv_exactly(sock, n, seconds=10):
    sock.settimeout(seconds)
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def connect_when_up(port, seconds=20):
    """A TCP connection to 127.0.0.1:port, retried until the game listens."""
    end = time.monotonic() + seconds
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


def handshake(sock):
    """Does the client side of the handshake; True when it completed."""
    if recv_exactly(sock, len(GREETING)) != GREETING:
        return False
    sock.sendall(REPLY)
    return recv_exactly(sock, len(ANSWER)) == ANSWER


# Prints an event's fields; a data event prints its bytes as numbers.
PRINT_EVENT = """
var m, t, line, b, n, i, s;
m = async_load;
t = ds_map_find_value(m, "type");
line = "net type=" + string(t) + " id=" + string(ds_map_find_value(m, "id"))
  + " ip=" + string(ds_map_find_value(m, "ip"))
  + " has_socket=" + string(ds_map_exists(m, "socket"))
  + " has_buffer=" + string(ds_map_exists(m, "buffer"));
if (t == 3) {
  b = ds_map_find_value(m, "buffer"); n = ds_map_find_value(m, "size");
  s = "";
  for (i = 0; i < n; i += 1) s += chr(buffer_peek(b, i, 1));
  line += " size=" + string(n) + " text=" + s;
  last_buffer = b;
} else {
  line += " socket=" + string(ds_map_find_value(m, "socket"));
}
if (ds_map_exists(m, "succeeded")) line += " succeeded=" + string(ds_map_find_value(m, "succeeded"));
show_debug_message(line);
"""


def net_game(create, on_event="", step="", speed=60, print_events=True):
    """A paced game with one instance: `create` in its create event, the
    event printer (or, without `print_events`, only `m` and `t` set) then
    `on_event` in its network event, `step` in its begin step."""
    head = PRINT_EVENT if print_events else "var m, t;\nm = async_load;\nt = ds_map_find_value(m, \"type\");\n"
    return "\n".join([
        'GEN8 version=13 debug=1 name="G" display="Net Game" width=64 height=64',
        "OPTN",
        'OBJECT "control" depth=0',
        f'  EVENT 0 0 text="{quoted(create)}"',
        f'  EVENT 3 1 text="{quoted(step or "var nothing;")}"',
        f'  EVENT 7 68 text="{quoted(head + on_event)}"',
        "END",
        f'ROOM "rm0" width=64 height=64 speed={speed} code=0',
        "  INSTANCE x=0 y=0 object=0 id=100001 code=0",
        "END",
        "EMPTY CODE", "STRG", ""])


# A server game on TW_PORT (TCP, 2 clients) and TW_UDP_PORT (UDP): it sends
# each framed payload back framed with "echo:" before it, and ends after
# `TW_END` disconnect events (or at the frame limit).
SERVER_CREATE = """
srv = network_create_server(network_socket_tcp, real(environment_get_variable("TW_PORT")), 2);
udp = -1;
if (environment_get_variable("TW_UDP_PORT") != "")
  udp = network_create_server(network_socket_udp, real(environment_get_variable("TW_UDP_PORT")), 1);
ends = real(environment_get_variable("TW_END"));
gone = 0;
show_debug_message("server tcp=" + string(srv) + " udp=" + string(udp));
out = buffer_create(16, 1, 1);
"""

SERVER_EVENT = """
if (t == 2) { gone += 1; if (gone >= ends) game_end(); }
if (t == 3 && ds_map_find_value(m, "id") != srv && ds_map_find_value(m, "id") != udp) {
  buffer_seek(out, 0, 0);
  for (i = 0; i < 5; i += 1) buffer_write(out, 1, ord(string_char_at("echo:", i + 1)));
  for (i = 0; i < n; i += 1) buffer_write(out, 1, buffer_peek(b, i, 1));
  show_debug_message("sent " + string(network_send_packet(ds_map_find_value(m, "id"), out, n + 5)));
}
"""


def server_game():
    return net_game(SERVER_CREATE, SERVER_EVENT)


class Runner:
    """A runner started in the background with the test's environment; the
    test waits for it with `finish`."""

    def __init__(self, test, game_path, env_extra, frames=1200):
        self.log = test.path("debug-%s.txt" % os.path.basename(game_path))
        self.out = test.path("out-%s.txt" % os.path.basename(game_path))
        env = dict(test.env)
        env.update(env_extra)
        env.pop("TARNWICKE_UNPACED", None)
        env["TARNWICKE_FRAMES"] = str(frames)
        self.proc = subprocess.Popen(
            [RUNNER, "-game", game_path, "-output", self.out, "-debugoutput", self.log],
            cwd=test.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")

    def finish(self, test, seconds=60):
        try:
            _, err = self.proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            test.fail("a runner did not end within %d s" % seconds)
        test.assertEqual(self.proc.returncode, 0, err[-4000:])
        if "AddressSanitizer" in err or "runtime error:" in err:
            test.fail("sanitizer report:\n" + err)
        return self.lines()

    def lines(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()


def net_lines(lines):
    return [line for line in lines if line.startswith("net ")]
