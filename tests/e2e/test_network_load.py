"""One server game under load on 127.0.0.1: 200 Python clients, at most a
few dozen at a time, each send 100 framed packets (cut into pieces at random
places) and wait for the game's acknowledgement. The game checks every
packet (client, sequence, size and contents) and reports at the end: all
arrive once, in order per client, from one connection each. Mixed in: a
client whose handshake reply is garbage, one announcing an oversize packet,
and a zero-length datagram to the game's UDP server; they are dropped or
ignored and the rest are served. The server's step times are printed, never
asserted."""

import random
import resource
import socket
import struct
import threading
import time

from net_games import (GREETING, REPLY, ANSWER, frame, free_port, net_game, recv_exactly)
from twtest import RUNNER, RunnerTest

CLIENTS = 200
PACKETS = 100
AT_ONCE = 16
END_CLIENT = 999999

CREATE = """
srv = network_create_server(network_socket_tcp, real(environment_get_variable("TW_PORT")), 1014);
udp = network_create_server(network_socket_udp, real(environment_get_variable("TW_UDP_PORT")), 1);
clients = real(environment_get_variable("TW_CLIENTS"));
packets = real(environment_get_variable("TW_PACKETS"));
for (i = 0; i < clients; i += 1) { nexts[i] = 0; slotof[i] = -1; }
total = 0; bad = 0; order = 0; mixed = 0; raw = 0; udp_ok = 0; udp_other = 0;
connects = 0; gones = 0; ending = 0; waited = 0;
loaded = 0; last = get_timer(); steps = 0; sum_us = 0; max_us = 0;
ack = buffer_create(8, 1, 1);
show_debug_message("load up " + string(srv) + " " + string(udp));
"""

# Step times while clients come and go.
STEP = """
var now, d, i;
now = get_timer();
if (loaded && !ending) { d = now - last; steps += 1; sum_us += d; if (d > max_us) max_us = d; }
last = now;
if (ending) {
  waited += 1;
  if (gones >= real(environment_get_variable("TW_GONES")) || waited > 600) {
    show_debug_message("load total=" + string(total) + " bad=" + string(bad) + " order=" + string(order)
      + " mixed=" + string(mixed) + " raw=" + string(raw) + " connects=" + string(connects)
      + " gones=" + string(gones) + " udp_ok=" + string(udp_ok) + " udp_other=" + string(udp_other));
    missing = 0;
    for (i = 0; i < clients; i += 1) if (nexts[i] != packets) missing += 1;
    show_debug_message("load short=" + string(missing));
    show_debug_message("load steps=" + string(steps) + " mean_us=" + string(floor(sum_us / max(steps, 1)))
      + " max_us=" + string(max_us));
    game_end();
  }
}
"""

# A packet: client and sequence (u32 each), then L bytes, byte j being
# (client + sequence + j) mod 256, with L = (7 client + 13 sequence) mod 50.
EVENT = """
var sid, b, n, c, q, L;
if (t == 1) { connects += 1; loaded = 1; }
if (t == 2) gones += 1;
if (t == 3) {
  sid = ds_map_find_value(m, "id");
  b = ds_map_find_value(m, "buffer");
  n = ds_map_find_value(m, "size");
  if (sid == udp) {
    if (n == 2 && buffer_peek(b, 0, 1) == ord("u") && buffer_peek(b, 1, 1) == ord("1")) udp_ok += 1;
    else udp_other += 1;
  } else if (n < 8) raw += 1;
  else {
    c = buffer_peek(b, 0, 5); q = buffer_peek(b, 4, 5);
    if (c == 999999) ending = 1;
    else if (c >= clients) raw += 1;
    else {
      L = (c * 7 + q * 13) mod 50;
      if (n != 8 + L) bad += 1;
      else if (L > 0 && buffer_peek(b, 8 + L - 1, 1) != (c + q + L - 1) mod 256) bad += 1;
      if (q != nexts[c]) order += 1;
      nexts[c] = q + 1;
      if (slotof[c] == -1) slotof[c] = sid; else if (slotof[c] != sid) mixed += 1;
      total += 1;
      if (q == packets - 1) {
        buffer_poke(ack, 0, 5, c); buffer_poke(ack, 4, 5, nexts[c]);
        network_send_packet(sid, ack, 8);
      }
    }
  }
}
"""


def packet(client, seq):
    n = (client * 7 + seq * 13) % 50
    return struct.pack("<2I", client, seq) + bytes((client + seq + j) % 256 for j in range(n))


def closed_by_server(sock, seconds=10):
    sock.settimeout(seconds)
    try:
        while sock.recv(4096):
            pass
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


class NetworkLoad(RunnerTest):
    def setUp(self):
        super().setUp()
        # Room for every client's socket and the hostile ones at once.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = 4 * CLIENTS
        if soft != resource.RLIM_INFINITY and soft < want:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want if hard == resource.RLIM_INFINITY else min(want, hard),
                                                        hard))
        self.port = free_port()
        self.uport = free_port(socket.SOCK_DGRAM)

    def connect(self, deadline):
        """A connection that got through the handshake, tried again while
        the game is not up yet (or turns it away)."""
        while True:
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                if recv_exactly(s, len(GREETING)) == GREETING:
                    s.sendall(REPLY)
                    if recv_exactly(s, len(ANSWER)) == ANSWER:
                        return s
                s.close()
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise TimeoutError("no connection to the game")
            time.sleep(0.02)

    def client(self, k, deadline, results, hold=0):
        rng = random.Random(k)
        s = self.connect(deadline)
        time.sleep(hold)
        data = b"".join(frame(packet(k, q)) for q in range(PACKETS))
        at = 0
        while at < len(data):
            cut = min(len(data), at + rng.randint(1, 600))
            s.sendall(data[at:cut])
            at = cut
        got = recv_exactly(s, 12 + 8, seconds=30)
        results[k] = got == frame(struct.pack("<2I", k, PACKETS))
        s.close()

    def hostile(self, deadline, results):
        # Garbage for the handshake reply: dropped without an event.
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        recv_exactly(s, len(GREETING))
        s.sendall(bytes(range(100, 140)))
        results["garbage"] = closed_by_server(s)
        # An oversize length after a good handshake: dropped, its end told.
        s = self.connect(deadline)
        s.sendall(struct.pack("<3I", 0xDEADC0DE, 12, 0xFFFFFFF0) + b"never whole")
        results["oversize"] = closed_by_server(s)
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.sendto(b"", ("127.0.0.1", self.uport))
        u.sendto(frame(b"u1"), ("127.0.0.1", self.uport))
        u.close()
        results["udp"] = True

    def harness(self, results, clients, at_once, hostile, hold=0, stagger=0):
        try:
            deadline = time.monotonic() + 60
            # The game is up once a client gets through; then the others.
            first = {}
            self.client(0, deadline, first)
            todo = list(range(1, clients))
            lock = threading.Lock()
            done = {}

            def worker(w):
                time.sleep(w * stagger)
                while True:
                    with lock:
                        if not todo:
                            return
                        k = todo.pop()
                    try:
                        self.client(k, deadline, done, hold)
                    except OSError as e:
                        done[k] = repr(e)

            workers = [threading.Thread(target=worker, args=(w,), daemon=True) for w in range(at_once)]
            for w in workers:
                w.start()
            if hostile:
                self.hostile(deadline, results)
            for w in workers:
                w.join(60)
            results["served"] = sum(1 for v in done.values() if v is True) + (1 if first.get(0) else 0)
            results["failed"] = {k: v for k, v in done.items() if v is not True}
            # Every acknowledgement came, so every packet was seen: the end.
            s = self.connect(deadline)
            s.sendall(frame(struct.pack("<2I", END_CLIENT, 0)))
            s.close()
        except Exception as e:  # reported by the test's assertions
            results["error"] = repr(e)

    def serve(self, clients, at_once, hostile, gones, nofile=None, hold=0, stagger=0):
        """Runs the server game against the harness; the harness's results,
        the game's report as numbers, and the run."""
        self.env.pop("TARNWICKE_UNPACED", None)
        self.env.update({"TW_PORT": str(self.port), "TW_UDP_PORT": str(self.uport), "TW_CLIENTS": str(clients),
                         "TW_PACKETS": str(PACKETS), "TW_GONES": str(gones), "TARNWICKE_FRAMES": "7200"})
        results = {}
        t = threading.Thread(target=self.harness, args=(results, clients, at_once, hostile, hold, stagger),
                             daemon=True)
        start = time.monotonic()
        t.start()
        out = self.path("out.txt")
        args = ["-game", self.pack(net_game(CREATE, EVENT, STEP, print_events=False), "load.win"), "-output", out]
        program = None
        if nofile:
            # The runner's own descriptor limit, far below its clients.
            program, args = "prlimit", ["--nofile=%d:%d" % (nofile, nofile), "--", RUNNER] + args
        run = self.run_bounded(args, memory_mb=2048, seconds=120, program=program)
        t.join(30)
        seconds = time.monotonic() - start
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = [line for line in f.read().splitlines() if line.startswith("load ")]
        print("\n".join(lines + ["load wall_s=%.2f" % seconds]))
        self.assertNotIn("error", results)
        self.assertEqual(results.get("failed"), {})
        self.assertEqual(results.get("served"), clients)
        words = {}
        for line in lines:
            for w in line.split()[1:]:
                if "=" in w:
                    key, value = w.split("=")
                    words[key] = int(value)
        self.assertGreater(words.get("steps", 0), 0)
        return results, words, run

    def test_two_hundred_clients_each_get_every_packet_through_in_order(self):
        # The clients, the two hostile ones that connect and the last one.
        results, words, _ = self.serve(CLIENTS, AT_ONCE, True, CLIENTS + 2)
        self.assertEqual({k: results.get(k) for k in ("garbage", "oversize", "udp")},
                         {"garbage": True, "oversize": True, "udp": True})
        self.assertEqual({k: words.get(k) for k in ("total", "bad", "order", "mixed", "raw", "short", "udp_ok",
                                                     "udp_other", "connects", "gones")},
                         {"total": CLIENTS * PACKETS, "bad": 0, "order": 0, "mixed": 0, "raw": 0, "short": 0,
                          "udp_ok": 1, "udp_other": 0, "connects": CLIENTS + 2, "gones": CLIENTS + 2})

    def test_a_runner_out_of_descriptors_takes_waiting_clients_later_and_says_so_rarely(self):
        # Each client holds its connection a while before it sends, and they
        # come one after the other: soon more want a descriptor than the
        # runner has.
        clients = 48
        _, words, run = self.serve(clients, clients, False, clients + 1, nofile=32, hold=1.0, stagger=0.03)
        self.assertEqual({k: words.get(k) for k in ("total", "bad", "order", "mixed", "short", "connects")},
                         {"total": clients * PACKETS, "bad": 0, "order": 0, "mixed": 0, "short": 0,
                          "connects": clients + 1})
        # The debug console's file opens per line and so misses lines while
        # no descriptor is free; its copy on stdout misses none.
        told = run.stdout.count("Error (WSAEMFILE): too many open files")
        print("load emfile_told=%d" % told)
        # The limit was reached, and told when it began, not at each step
        # that found the backlog waiting (a few times at most, should the
        # backlog run empty while the clients' connects are retried).
        self.assertGreaterEqual(told, 1)
        self.assertLessEqual(told, 5)
