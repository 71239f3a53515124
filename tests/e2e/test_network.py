"""Two runners on 127.0.0.1: a server game and a client game exchange framed
packets and raw bytes over TCP and datagrams over UDP; every connect, data
and disconnect event arrives with its map fields. Python peers check the
handshake, the refusal of a full server and a client vanishing mid-packet."""

import socket
import struct

from net_games import (ANSWER, GREETING, REPLY, Runner, connect_when_up, frame, free_port, handshake,
                       net_game, net_lines, recv_exactly, server_game)
from twtest import RunnerTest

CLIENT_CREATE = """
port = real(environment_get_variable("TW_PORT"));
uport = real(environment_get_variable("TW_UDP_PORT"));
sock = network_create_socket(network_socket_tcp);
raw = network_create_socket(network_socket_tcp);
u = network_create_socket(network_socket_udp);
show_debug_message("sockets " + string(sock) + " " + string(raw) + " " + string(u));
b = buffer_create(16, 1, 1);
state = 0; echoes = 0; greeted = 0; tries = 0;
dial = 1;
"""

# Writes text into b and sends it framed on sock.
SEND_WORD = """
buffer_seek(b, 0, 0); for (i = 1; i <= string_length(w); i += 1) buffer_write(b, 1, ord(string_char_at(w, i)));
r = network_send_packet(sock, b, string_length(w));
"""

# A connect goes on across steps: a packet sent at once waits for it. The
# server may not be up yet, so a failed connect is tried again.
CLIENT_STEP = """
var r, i, w;
if (dial) {
  dial = 0; tries += 1;
  show_debug_message("connect " + string(network_connect(sock, "127.0.0.1", port)));
  w = "zero";
""" + SEND_WORD + """
  if (tries == 1) show_debug_message("queued " + string(r));
}
if (state == 1) {
  state = 2;
  w = "one";
""" + SEND_WORD + """
  show_debug_message("send " + string(r));
  w = "two";
""" + SEND_WORD + """
  w = "three";
""" + SEND_WORD + """
  buffer_seek(b, 0, 0); for (i = 1; i <= 4; i += 1) buffer_write(b, 1, ord(string_char_at("raw!", i)));
  show_debug_message("raw " + string(network_send_raw(sock, b, 4)));
  buffer_seek(b, 0, 0); for (i = 1; i <= 3; i += 1) buffer_write(b, 1, ord(string_char_at("dgm", i)));
  show_debug_message("udp " + string(network_send_udp(u, "127.0.0.1", uport, b, 3)));
  show_debug_message("connect_raw " + string(network_connect_raw(raw, "127.0.0.1", port)));
}
if (state == 2 && echoes >= 5 && greeted) {
  network_destroy(sock); network_destroy(raw);
  state = 3;
  game_end();
}
"""

CLIENT_EVENT = """
if (t == 1 && ds_map_find_value(m, "id") == sock) {
  if (ds_map_find_value(m, "succeeded")) { state = 1; show_debug_message("connected after " + string(tries)); }
  else if (tries < 200) dial = 1;
}
if (t == 3 && string_copy(s, 1, 5) == "echo:") echoes += 1;
if (t == 3 && ds_map_find_value(m, "id") == raw && string_copy(s, 1, 17) == "TW:Rellum-Connect") greeted = 1;
"""


class Network(RunnerTest):
    def start_server(self, extra=None, frames=1200):
        env = {"TW_PORT": str(self.port), "TW_UDP_PORT": "", "TW_END": "1"}
        env.update(extra or {})
        return Runner(self, self.pack(server_game(), "server.win"), env, frames)

    def setUp(self):
        super().setUp()
        self.port = free_port()

    def test_two_games_exchange_packets_raw_bytes_and_datagrams(self):
        uport = free_port(socket.SOCK_DGRAM)
        server = self.start_server({"TW_UDP_PORT": str(uport), "TW_END": "2"})
        client = Runner(self, self.pack(net_game(CLIENT_CREATE, CLIENT_EVENT, CLIENT_STEP), "client.win"),
                        {"TW_PORT": str(self.port), "TW_UDP_PORT": str(uport)})
        client_lines = client.finish(self)
        server_lines = server.finish(self)

        self.assertIn("sockets 0 1 2", client_lines)
        self.assertIn("queued 16", client_lines)  # header and payload, held for the connect
        self.assertTrue(any(line.startswith("connected after ") for line in client_lines), client_lines)
        self.assertEqual([line for line in client_lines if line.startswith("connect ")],
                         ["connect 0"] * len([line for line in client_lines if line.startswith("connect ")]))
        self.assertIn("send 15", client_lines)
        self.assertIn("raw 4", client_lines)
        self.assertIn("udp 0", client_lines)
        self.assertIn("connect_raw 0", client_lines)
        self.assertIn("server tcp=0 udp=1", server_lines)

        got = net_lines(server_lines)
        self.assertEqual(got[0], "net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=2")
        data = [line for line in got if " id=2 " in line and "type=3" in line]
        self.assertEqual(data, [
            "net type=3 id=2 ip=127.0.0.1 has_socket=0 has_buffer=1 size=%d text=%s" % (len(t), t)
            for t in ("zero", "one", "two", "three", "raw!")])
        self.assertIn("net type=3 id=1 ip=127.0.0.1 has_socket=0 has_buffer=1 size=3 text=dgm", got)
        # The raw connection never answered the greeting: no connect event,
        # but its end is still told. A disconnect's ip is empty.
        self.assertEqual([line for line in got if "socket=3" in line],
                         ["net type=2 id=0 ip= has_socket=1 has_buffer=0 socket=3"])
        self.assertIn("net type=2 id=0 ip= has_socket=1 has_buffer=0 socket=2", got)
        self.assertEqual(got[-1].split(" socket=")[0], "net type=2 id=0 ip= has_socket=1 has_buffer=0")

        mine = net_lines(client_lines)
        echoes = [line for line in mine if "text=echo:" in line]
        self.assertEqual(echoes, [
            "net type=3 id=0 ip=127.0.0.1 has_socket=0 has_buffer=1 size=%d text=echo:%s" % (len(t) + 5, t)
            for t in ("zero", "one", "two", "three", "raw!")])
        self.assertIn("net type=3 id=1 ip=127.0.0.1 has_socket=0 has_buffer=1 size=18 text=TW:Rellum-Connect", mine)
        # Each connect ends in a connect event of the socket itself.
        self.assertIn("net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=0 succeeded=1", mine)
        self.assertIn("net type=1 id=1 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=1 succeeded=1", mine)

    def test_python_peers_handshake_refusal_and_a_client_vanishing_mid_packet(self):
        server = self.start_server({"TW_END": "2"})
        first = connect_when_up(self.port)
        self.assertTrue(handshake(first))
        second = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        self.assertTrue(handshake(second))
        # The server takes 2: the third is told so and closed.
        third = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        self.assertEqual(recv_exactly(third, 64), b"TW:BYE")
        third.close()
        # Two frames and raw bytes in one burst.
        first.sendall(frame(b"ab") + frame(b"") + frame(b"cde") + b"tail")
        self.assertEqual(recv_exactly(first, 12 + 7), frame(b"echo:ab"))
        self.assertEqual(recv_exactly(first, 12 + 8), frame(b"echo:cde"))
        self.assertEqual(recv_exactly(first, 12 + 9), frame(b"echo:tail"))
        # Half a packet, then gone.
        second.sendall(struct.pack("<3I", 0xDEADC0DE, 12, 100) + b"0123456789")
        second.close()
        first.close()
        got = net_lines(server.finish(self))
        self.assertEqual([line for line in got if "type=1" in line], [
            "net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=1",
            "net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=2"])
        self.assertEqual([line.split(" text=")[1] for line in got if "type=3" in line], ["ab", "cde", "tail"])
        self.assertEqual(sorted(line for line in got if "type=2" in line), [
            "net type=2 id=0 ip= has_socket=1 has_buffer=0 socket=1",
            "net type=2 id=0 ip= has_socket=1 has_buffer=0 socket=2"])

    def test_client_handshake_fails_on_a_wrong_greeting_or_answer(self):
        cases = [
            ("short greeting", GREETING[:-1], b""),
            ("long greeting", GREETING + b"x", b""),
            ("other text", b"TW:Rellum-Konnect\x00", b""),
            ("answer with a wrong size word", GREETING, struct.pack("<3I", 0xDEAFBEAD, 0xF00DBEEB, 13)),
            # Accepts and never speaks: the wait for the greeting must end.
            ("silent server", None, b""),
        ]
        listener = socket.socket()
        listener.bind(("127.0.0.1", self.port))
        listener.listen(8)
        self.addCleanup(listener.close)
        import threading

        def serve():
            for _, greeting, answer in cases:
                conn, _ = listener.accept()
                if greeting is None:
                    # Held open until the client gives up and closes.
                    conn.settimeout(120)
                    try:
                        conn.recv(1)
                    except OSError:
                        pass
                    conn.close()
                    continue
                conn.sendall(greeting)
                if answer:
                    if recv_exactly(conn, 16) == REPLY:
                        conn.sendall(answer)
                # Closing at once ends the wait of a short greeting.
                conn.close()

        t = threading.Thread(target=serve, daemon=True)
        t.start()
        # One connect after the other, each started when the last one ended.
        names = "".join('if (k == %d) what = "%s";\n' % (i, what) for i, (what, _, _) in enumerate(cases))
        create = ('sk = network_create_socket(0); p = real(environment_get_variable("TW_PORT")); k = 0;\n'
                  'show_debug_message("start " + string(network_connect(sk, "127.0.0.1", p)));')
        event = ("if (t == 1) {\n" + names +
                 'show_debug_message(what + " " + string(ds_map_find_value(m, "succeeded")));\n'
                 "k += 1;\n"
                 "if (k < %d) network_connect(sk, \"127.0.0.1\", p); else game_end();\n}" % len(cases))
        lines = Runner(self, self.pack(net_game(create, event), "client.win"), {"TW_PORT": str(self.port)}).finish(self)
        t.join(10)
        self.assertIn("start 0", lines)
        self.assertEqual([line for line in lines if not line.startswith(("net ", "start "))],
                         ["%s 0" % what for what, _, _ in cases])

    def test_connects_that_get_no_answer_end_in_their_bound_while_the_steps_go_on(self):
        # Nothing listens on `refused`. `full` listens with a backlog that a
        # first connection fills, so later ones are never taken. `silent`
        # takes connections and never greets.
        refused = free_port()
        full = socket.socket()
        full.bind(("127.0.0.1", 0))
        full.listen(0)
        self.addCleanup(full.close)
        filler = socket.create_connection(full.getsockname(), timeout=5)
        self.addCleanup(filler.close)
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        create = """
steps = 0; ended = 0;
a = network_create_socket(0); bb = network_create_socket(0); c = network_create_socket(0);
d = network_create_socket(0);
t0 = get_timer();
show_debug_message("started " + string(network_connect(a, "127.0.0.1", real(environment_get_variable("TW_REFUSED"))))
  + " " + string(network_connect_raw(bb, "127.0.0.1", real(environment_get_variable("TW_FULL"))))
  + " " + string(network_connect(c, "127.0.0.1", real(environment_get_variable("TW_SILENT"))))
  + " " + string(network_connect(d, "127.0.0.1", real(environment_get_variable("TW_FULL")))));
"""
        # A socket destroyed while it connects ends quietly.
        step = "steps += 1; if (steps == 10) network_destroy(d);"
        event = """
if (t == 1) {
  show_debug_message("ended " + string(ds_map_find_value(m, "id")) + " succeeded="
    + string(ds_map_find_value(m, "succeeded")) + " steps=" + string(steps)
    + " ms=" + string(floor((get_timer() - t0) / 1000)));
  ended += 1;
  if (ended == 3) game_end();
}
"""
        env = {"TW_REFUSED": str(refused), "TW_FULL": str(full.getsockname()[1]),
               "TW_SILENT": str(silent.getsockname()[1])}
        accepted = []

        def take():
            silent.settimeout(10)
            try:
                accepted.append(silent.accept()[0])
            except OSError:
                pass

        import threading
        t = threading.Thread(target=take, daemon=True)
        t.start()
        lines = Runner(self, self.pack(net_game(create, event, step), "client.win"), env).finish(self)
        t.join(10)
        for conn in accepted:
            conn.close()
        self.assertIn("started 0 0 0 0", lines)
        ended = {}
        for line in lines:
            if line.startswith("ended "):
                words = dict(w.split("=") for w in line.split()[2:])
                ended[int(line.split()[1])] = {k: int(v) for k, v in words.items()}
        self.assertEqual(sorted(ended), [0, 1, 2], lines)  # never the destroyed one
        for socket_id, bound_ms in ((0, 5000), (1, 5000), (2, 10000)):
            got = ended[socket_id]
            self.assertEqual(got["succeeded"], 0, lines)
            # Within its bound (and a margin for a loaded machine)...
            self.assertLess(got["ms"], bound_ms + 3000, lines)
        # ...while the game kept stepping: the waits took seconds of steps.
        self.assertGreaterEqual(ended[1]["ms"], 4000, lines)
        self.assertGreaterEqual(ended[2]["ms"], 4000, lines)
        self.assertGreater(ended[1]["steps"], 60, lines)
        self.assertGreater(ended[2]["steps"], 60, lines)

    def test_a_connect_started_in_the_last_data_event_of_a_closing_connection_goes_on(self):
        # The peer sends one packet and closes; the game connects again in
        # that packet's event, and the second connection must live on.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(20)
        self.addCleanup(listener.close)
        got = []

        def serve():
            try:
                first, _ = listener.accept()
                first.sendall(frame(b"bye"))
                first.close()
                second, _ = listener.accept()
                second.sendall(frame(b"again"))
                got.append(recv_exactly(second, 12 + 2))
                second.close()
            except OSError as e:
                got.append(repr(e))

        import threading
        t = threading.Thread(target=serve, daemon=True)
        t.start()
        create = ('sk = network_create_socket(0); p = real(environment_get_variable("TW_PORT"));\n'
                  "network_connect_raw(sk, \"127.0.0.1\", p);\nob = buffer_create(2, 1, 1);")
        event = """
if (t == 3) {
  if (s == "bye") show_debug_message("again " + string(network_connect_raw(sk, "127.0.0.1", p)));
  if (s == "again") {
    buffer_poke(ob, 0, 1, ord("o")); buffer_poke(ob, 1, 1, ord("k"));
    network_send_packet(sk, ob, 2);
    game_end();
  }
}
"""
        lines = Runner(self, self.pack(net_game(create, event), "client.win"),
                       {"TW_PORT": str(listener.getsockname()[1])}, frames=600).finish(self)
        t.join(10)
        self.assertEqual(net_lines(lines), [
            "net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=0 succeeded=1",
            "net type=3 id=0 ip=127.0.0.1 has_socket=0 has_buffer=1 size=3 text=bye",
            "net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=0 succeeded=1",
            "net type=3 id=0 ip=127.0.0.1 has_socket=0 has_buffer=1 size=5 text=again"])
        self.assertIn("again 0", lines)
        self.assertEqual(got, [frame(b"ok")])
