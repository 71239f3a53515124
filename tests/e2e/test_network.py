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
"""

# Writes text into b and gives its length.
CLIENT_STEP = """
var r, i;
if (state == 0) {
  r = network_connect(sock, "127.0.0.1", port);
  tries += 1;
  if (r == 0) {
    state = 1;
    show_debug_message("connected");
    words = "one|two|three";
    buffer_seek(b, 0, 0); for (i = 1; i <= 3; i += 1) buffer_write(b, 1, ord(string_char_at("one", i)));
    show_debug_message("send " + string(network_send_packet(sock, b, 3)));
    buffer_seek(b, 0, 0); for (i = 1; i <= 3; i += 1) buffer_write(b, 1, ord(string_char_at("two", i)));
    network_send_packet(sock, b, 3);
    buffer_seek(b, 0, 0); for (i = 1; i <= 5; i += 1) buffer_write(b, 1, ord(string_char_at("three", i)));
    network_send_packet(sock, b, 5);
    buffer_seek(b, 0, 0); for (i = 1; i <= 4; i += 1) buffer_write(b, 1, ord(string_char_at("raw!", i)));
    show_debug_message("raw " + string(network_send_raw(sock, b, 4)));
    buffer_seek(b, 0, 0); for (i = 1; i <= 3; i += 1) buffer_write(b, 1, ord(string_char_at("dgm", i)));
    show_debug_message("udp " + string(network_send_udp(u, "127.0.0.1", uport, b, 3)));
    show_debug_message("connect_raw " + string(network_connect_raw(raw, "127.0.0.1", port)));
  }
}
if (state == 1 && echoes >= 4 && greeted) {
  network_destroy(sock); network_destroy(raw);
  state = 2;
  game_end();
}
"""

CLIENT_EVENT = """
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
        self.assertIn("connected", client_lines)
        self.assertIn("send 15", client_lines)  # header and payload
        self.assertIn("raw 4", client_lines)
        self.assertIn("udp 0", client_lines)
        self.assertIn("connect_raw 0", client_lines)
        self.assertIn("server tcp=0 udp=1", server_lines)

        got = net_lines(server_lines)
        self.assertEqual(got[0], "net type=1 id=0 ip=127.0.0.1 has_socket=1 has_buffer=0 socket=2")
        data = [line for line in got if " id=2 " in line and "type=3" in line]
        self.assertEqual(data, [
            "net type=3 id=2 ip=127.0.0.1 has_socket=0 has_buffer=1 size=%d text=%s" % (len(t), t)
            for t in ("one", "two", "three", "raw!")])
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
            for t in ("one", "two", "three", "raw!")])
        self.assertIn("net type=3 id=1 ip=127.0.0.1 has_socket=0 has_buffer=1 size=18 text=TW:Rellum-Connect", mine)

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
        code = "s = network_create_socket(0); p = real(environment_get_variable(\"TW_PORT\"));\n"
        for what, _, _ in cases:
            code += 'show_debug_message("%s " + string(network_connect(s, "127.0.0.1", p)));\n' % what
        code += "game_end();"
        lines = Runner(self, self.pack(net_game(code), "client.win"), {"TW_PORT": str(self.port)}).finish(self)
        t.join(10)
        for what, _, _ in cases:
            self.assertIn("%s -1" % what, lines)
