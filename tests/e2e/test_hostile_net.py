"""Hostile peers against a server game on 127.0.0.1, each run under memory and
time limits: garbage, short handshakes, oversize lengths and zero-length
datagrams are dropped or ignored, and a well-behaved client that comes after
them is still served (its packet is echoed and its end is told)."""

import os
import socket
import struct
import threading

from net_games import (GREETING, REPLY, connect_when_up, frame, free_port, handshake, net_lines, recv_exactly,
                       server_game)
from twtest import RunnerTest


def closed_by_server(sock, seconds=10):
    """True when the server closes the connection within the time."""
    sock.settimeout(seconds)
    try:
        while True:
            if not sock.recv(4096):
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


def header(n):
    return struct.pack("<3I", 0xDEADC0DE, 12, n)


def garbage_reply(port, uport):
    s = connect_when_up(port)
    recv_exactly(s, len(GREETING))
    s.sendall(bytes(range(7, 71)))
    return closed_by_server(s)


def short_reply(port, uport):
    # Fewer bytes than the reply's words, and not their start.
    s = connect_when_up(port)
    recv_exactly(s, len(GREETING))
    s.sendall(b"\x01\x02\x03")
    return closed_by_server(s)


def half_reply_then_gone(port, uport):
    s = connect_when_up(port)
    recv_exactly(s, len(GREETING))
    s.sendall(REPLY[:6])
    s.close()
    return True


def oversize(n):
    def peer(port, uport):
        s = connect_when_up(port)
        if not handshake(s):
            return False
        s.sendall(frame(b"before") + header(n) + b"payload that is never whole")
        return closed_by_server(s)
    return peer


def big_packet_then_gone(port, uport):
    # The largest packet allowed is announced; a part of it comes, then the
    # peer goes.
    s = connect_when_up(port)
    if not handshake(s):
        return False
    s.sendall(header(16 << 20) + b"x" * (1 << 20))
    s.close()
    return True


def zero_datagram(port, uport):
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for payload in (b"", frame(b"u1"), b"", b"u2"):
        u.sendto(payload, ("127.0.0.1", uport))
    u.close()
    return True


def half_frame_datagram(port, uport):
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.sendto(header(1000) + b"short", ("127.0.0.1", uport))
    u.sendto(header(0xFFFFFFFF), ("127.0.0.1", uport))
    u.sendto(frame(b"u1") + b"u2", ("127.0.0.1", uport))
    u.close()
    return True


class HostileNet(RunnerTest):
    # name, peer, disconnects the server sees in all, texts its events must
    # show, texts they must not show. The good client holds slot 2, so a
    # hostile connection is socket 3.
    GONE = "type=2 id=0 ip= has_socket=1 has_buffer=0 socket=3"
    CASES = [
        ("garbage as the handshake reply", garbage_reply, 1, [], ["socket=3"]),
        ("a reply shorter than its words", short_reply, 1, [], ["socket=3"]),
        ("half a reply, then gone", half_reply_then_gone, 2, [GONE], ["type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=3"]),
        ("a length far past the limit", oversize(0xFFFFFFF0), 2, ["id=3 ip=127.0.0.1 has_socket=0 has_buffer=1 size=6 text=before", GONE], []),
        ("a length just past the limit", oversize((16 << 20) + 1), 2, ["size=6 text=before", GONE], []),
        ("the largest packet, cut short", big_packet_then_gone, 2, [GONE], ["size=1048576"]),
        ("zero-length datagrams", zero_datagram, 1, ["net type=3 id=1 ip=127.0.0.1 has_socket=0 has_buffer=1 size=2 text=u1",
                                                    "net type=3 id=1 ip=127.0.0.1 has_socket=0 has_buffer=1 size=2 text=u2"], []),
        ("datagrams with frames running past their end", half_frame_datagram, 1,
         ["id=1 ip=127.0.0.1 has_socket=0 has_buffer=1 size=2 text=u1", "size=2 text=u2"], ["text=short"]),
    ]

    def test_hostile_peers_are_dropped_and_others_still_served(self):
        for name, peer, ends, present, absent in self.CASES:
            with self.subTest(name):
                port, uport = free_port(), free_port(socket.SOCK_DGRAM)
                self.env.pop("TARNWICKE_UNPACED", None)
                self.env.update({"TW_PORT": str(port), "TW_UDP_PORT": str(uport), "TW_END": str(ends),
                                 "TARNWICKE_FRAMES": "1800"})
                results = {}

                def peers():
                    try:
                        # The good client first (the game is up then), the
                        # hostile peer, then the good client's packet.
                        good = connect_when_up(port)
                        results["handshake"] = handshake(good)
                        results["hostile"] = peer(port, uport)
                        good.sendall(frame(b"ok"))
                        results["echo"] = recv_exactly(good, 12 + 7) == frame(b"echo:ok")
                        good.close()
                    except OSError as e:
                        results["error"] = repr(e)

                t = threading.Thread(target=peers, daemon=True)
                t.start()
                out = self.path("out.txt")
                if os.path.exists(out):
                    os.remove(out)
                self.run_bounded(["-game", self.pack(server_game(), "server.win"), "-output", out],
                                 memory_mb=2048, seconds=60)
                t.join(30)
                self.assertEqual(results, {"handshake": True, "hostile": True, "echo": True}, name)
                with open(out, encoding="utf-8", errors="replace") as f:
                    got = net_lines(f.read().splitlines())
                self.assertIn("net type=3 id=2 ip=127.0.0.1 has_socket=0 has_buffer=1 size=2 text=ok", got)
                self.assertEqual(sum("type=2" in line for line in got), ends, got)
                for text in present:
                    self.assertTrue(any(text in line for line in got), (text, got))
                for text in absent:
                    self.assertFalse(any(text in line for line in got), (text, got))
