"""Calls into external libraries: a small C library built here with the C
compiler, defined and called from game code with external_define and
external_call, and extension packages of the EXTN chunk."""

import os
import shutil
import struct
import subprocess
import unittest

from twtest import RunnerTest, one_event_game, quoted

LIBRARY_SOURCE = r"""
#include <stdio.h>
#include <string.h>

double add2(double a, double b) { return a + b; }
double text_length(const char* s) { return (double)strlen(s); }
const char* greet(const char* who) {
    static char text[256];
    snprintf(text, sizeof text, "hello %s", who);
    return text;
}
const char* no_text(void) { return 0; }
double mixed4(double a, const char* s, double b, const char* t) {
    return a * 1000 + strlen(s) * 100 + b * 10 + strlen(t);
}
double eight(double a, double b, double c, double d, double e, double f, double g, double h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
double sixteen(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
               double a9, double a10, double a11, double a12, double a13, double a14, double a15,
               double a16) {
    double v[16] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16};
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += (i + 1) * v[i];
    return sum;
}
static double calls;
double count_calls(void) { return ++calls; }
double crash(void) { volatile double* p = 0; return *p; }
double ext_init(void) { printf("library: init\n"); fflush(stdout); return 0; }
double ext_final(void) { printf("library: final\n"); fflush(stdout); return 0; }
double twice(double x) { return 2 * x; }
"""


def build_library(directory, name="libtwext.so"):
    src = os.path.join(directory, "twext.c")
    with open(src, "w") as f:
        f.write(LIBRARY_SOURCE)
    out = os.path.join(directory, name)
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    subprocess.run([cc, "-shared", "-fPIC", "-O1", "-o", out, src], check=True)
    return out


class ExternalTest(RunnerTest):
    def setUp(self):
        super().setUp()
        self.library = build_library(self.dir)

    def lines(self, code, args=()):
        _, lines = self.play_output(one_event_game("ext", code), args)
        return lines

    def expect(self, statements, wants):
        """Runs the statements as one event; each wanted line must be shown."""
        lines = self.lines("\n".join(statements))
        for want in wants:
            self.assertIn(want, lines)

    def test_calls_of_each_shape(self):
        self.expect([
            'var l; l = "libtwext.so";',
            'var a; a = external_define(l, "add2", dll_cdecl, ty_real, 2, ty_real, ty_real);',
            'show_debug_message("add " + string(external_call(a, 2.5, 4)));',
            'var n; n = external_define1(l, "text_length", ty_string, ty_real);',
            'show_debug_message("len " + string(external_call1(n, "abcdef")));',
            'var g; g = external_define(l, "greet", dll_cdecl, ty_string, 1, ty_string);',
            'show_debug_message("greet " + external_call(g, "world"));',
            'var z; z = external_define0(l, "no_text", ty_string);',
            'var r; r = external_call0(z); show_debug_message("null [" + r + "] " + string(is_string(r)));',
            'var m; m = external_define4(l, "mixed4", ty_real, ty_string, ty_real, ty_string, ty_real);',
            'show_debug_message("mixed " + string(external_call4(m, 1, "ab", 3, "wxyz")));',
            'var e; e = external_define8(l, "eight", ty_real);',
            'show_debug_message("eight " + string(external_call8(e, 1, 2, 3, 4, 5, 6, 7, 8)));',
            # A ".dll" opens the ".so" of its stem.
            'var d; d = external_define2("libtwext.dll", "add2", ty_real, ty_real, ty_real);',
            'show_debug_message("dll " + string(external_call2(d, 1.5, 3)));',
            # The same library again: one load, and both ids work.
            'var a2; a2 = external_define(l, "add2", dll_cdecl, ty_real, 2, ty_real, ty_real);',
            'show_debug_message("again " + string(a2 != a) + " " + string(external_call(a2, 1, 1)));',
            # A call of another count calls nothing.
            'show_debug_message("count " + string(external_call(a, 1, 2, 3)));',
        ], ["add 6.50", "len 6", "greet hello world", "null [] 1", "mixed 1234", "eight 204", "dll 4.50",
            "again 1 2", "count 0"])

    def test_a_real_where_a_string_goes_passes_the_empty_text(self):
        self.expect([
            'var n; n = external_define1("libtwext.so", "text_length", ty_string, ty_real);',
            'show_debug_message("len " + string(external_call1(n, 12345)));',
            'var g; g = external_define1("libtwext.so", "greet", ty_string, ty_string);',
            'show_debug_message("greet [" + external_call1(g, 7) + "]");',
        ], ["len 0", "greet [hello ]"])

    def test_failed_definitions_say_so_and_the_game_goes_on(self):
        # (More than 16 kinds cannot be written: a call takes at most 16 values.)
        cases = [
            ('external_define("libmissing.so", "f", dll_cdecl, ty_real, 0)', "Error defining an external function."),
            ('external_define("libtwext.so", "missing", dll_cdecl, ty_real, 0)',
             "Error defining an external function."),
            ('external_define("libtwext.so", "eight", dll_cdecl, ty_real, 5, 0, 0, 0, 0, ty_string)',
             "DLL functions with more than 4 arguments cannot have string arguments"),
            ('external_define("libtwext.so", "add2", dll_cdecl, ty_real, 2, ty_real)',
             "Wrong number of arguments to external_define()"),
        ]
        code = " ".join(f'var i{n}; i{n} = {call}; show_debug_message("{n}: " + string(i{n}) + " " '
                        f'+ string(external_call(i{n})));' for n, (call, _) in enumerate(cases))
        r, lines = self.play_output(one_event_game("ext", code))
        for n, (_, message) in enumerate(cases):
            self.assertIn(message, r.stdout)
        self.assertEqual([l for l in lines if l[:1].isdigit()], ["0: -1 0", "1: -1 0", "2: 0 0", "3: 0 0"])

    def test_free_unloads_and_a_new_definition_works(self):
        self.expect([
            'var a; a = external_define2("libtwext.so", "add2", ty_real, ty_real, ty_real);',
            'external_free("libtwext.so");',
            'show_debug_message("freed " + string(external_call2(a, 1, 2)));',
            'var b; b = external_define2("libtwext.so", "add2", ty_real, ty_real, ty_real);',
            'show_debug_message("new " + string(external_call2(b, 1, 2)));',
        ], ["freed 0", "new 3"])

    def test_ext_switch_makes_calls_do_nothing(self):
        code = "\n".join([
            'var c; c = external_define0("libtwext.so", "count_calls", ty_real);',
            'show_debug_message("id " + string(c));',
            'show_debug_message("first " + string(external_call0(c)));',
            'show_debug_message("second " + string(external_call0(c)));',
        ])
        self.assertIn("second 2", self.lines(code))
        lines = self.lines(code, ["-ext"])
        self.assertIn("id 0", lines)  # still defined
        self.assertIn("first 0", lines)
        self.assertIn("second 0", lines)

    def test_the_steam_switch_leaves_the_family_out(self):
        path = self.pack(one_event_game("ext", 'show_debug_message("ran " + string(external_call0(0)));'))
        r = self.run_runner(["-game", path, "-steam"])
        self.assertIn("Unknown function or script: external_call0", r.stdout + r.stderr)
        self.assertNotIn("ran 0", r.stdout)

    def test_libraries_never_load_from_the_save_area(self):
        # The game's save area lies inside its directory here: a library a
        # game or a download wrote there is refused by any name.
        area = self.path(".local", "share", "ext")
        os.makedirs(area, exist_ok=True)
        shutil.move(self.library, os.path.join(area, "libtwext.so"))
        names = ["libtwext.so", ".local/share/ext/libtwext.so", area + "/libtwext.so",
                 "../" + os.path.basename(self.dir) + "/.local/share/ext/libtwext.so", "libtwext.dll"]
        code = " ".join(f'var a{n}; a{n} = external_define2("{quoted(name)}", "add2", ty_real, ty_real, ty_real); '
                        f'show_debug_message("{n}: " + string(a{n}) + " " + string(external_call2(a{n}, 1, 2)));'
                        for n, name in enumerate(names))
        lines = self.lines(code)
        self.assertEqual([l for l in lines if l[:1].isdigit()], ["%d: -1 0" % n for n in range(len(names))])

    def test_paths_out_of_the_game_directory_are_refused(self):
        outside = os.path.join(os.path.dirname(self.dir), os.path.basename(self.dir) + "-lib")
        os.makedirs(outside, exist_ok=True)
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        build_library(outside)
        names = [outside + "/libtwext.so", "../" + os.path.basename(outside) + "/libtwext.so"]
        code = " ".join(f'show_debug_message("{n}: " + string(external_define2("{quoted(name)}", "add2", '
                        'ty_real, ty_real, ty_real)));' for n, name in enumerate(names))
        lines = self.lines(code)
        self.assertEqual([l for l in lines if l[:1].isdigit()], ["0: -1", "1: -1"])

    def test_a_library_that_crashes_ends_the_game_with_a_report(self):
        path = self.pack(one_event_game(
            "ext", 'var c; c = external_define0("libtwext.so", "crash", ty_real); external_call0(c);'))
        proc = subprocess.run([os.environ["TW_RUNNER"], "-game", path], cwd=self.dir, env=self.env,
                              capture_output=True, text=True, errors="replace", timeout=60)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("FATAL ERROR: the external function crash in " + os.path.realpath(self.library)
                      + " crashed (signal 11)", proc.stderr)


PACKAGE = """
EXTENSION "twext" ident="pkg"
EXTFILE "libtwext.dll" kind=1 init="ext_init" final="ext_final"
EXTFUNCTION "ext_init" args=
EXTFUNCTION "ext_final" args=
EXTFUNCTION "double_it" external="twice" args=real result=real
EXTFUNCTION "sixteen" args=real,real,real,real,real,real,real,real,real,real,real,real,real,real,real,real calling=11
EXTFILE "notes.txt" kind=4
EXTFUNCTION "nothing_here" args=any
"""


class ExtensionPackageTest(RunnerTest):
    def setUp(self):
        super().setUp()
        build_library(self.dir, "libtwext.so")

    def test_init_and_final_around_the_game_and_a_function_by_name(self):
        game = one_event_game(
            "pkg", 'show_debug_message("game: " + string(double_it(21)) + " " + string(nothing_here(1, 2, 3)) + " " '
            '+ string(sixteen(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)));',
            resources=PACKAGE.strip().splitlines())
        # On the bytecode machine and on the tree interpreter alike.
        for args in ([], ["-oldexec"]):
            with self.subTest(args=args):
                r, _ = self.play_output(game, args)
                out = [l for l in r.stdout.splitlines() if l.startswith(("library:", "game:"))]
                self.assertEqual(out, ["library: init", "game: 42 0 1496", "library: final"])

    def test_an_initialisation_script_runs_before_a_function_of_its_name(self):
        game = one_event_game("pkg", 'show_debug_message("game: on");', resources=[
            *PACKAGE.strip().splitlines(),
            'SCRIPT "ext_init" text="show_debug_message(\\"script: init\\");"'])
        r, _ = self.play_output(game)
        out = [l for l in r.stdout.splitlines() if l.startswith(("library:", "game:", "script:"))]
        self.assertEqual(out, ["script: init", "game: on", "library: final"])

    def test_a_missing_initialisation_function_stops_the_game(self):
        game = one_event_game("pkg", 'show_debug_message("game ran");', resources=[
            'EXTENSION "twext"', 'EXTFILE "libtwext.so" init="not_there"'])
        path = self.pack(game)
        r = self.run_runner(["-game", path])
        self.assertIn("Could not locate initialization function not_there", r.stdout + r.stderr)
        self.assertNotIn("game ran", r.stdout)

    def test_the_packer_refuses_an_unknown_function_and_a_wrong_count(self):
        for code in ["double_itt(1);", "double_it(1, 2);"]:
            with self.subTest(code=code):
                src = self.path("bad.twp")
                with open(src, "w") as f:
                    f.write(one_event_game("pkg", code, resources=PACKAGE.strip().splitlines()))
                proc = subprocess.run([os.environ["TW_PACK"], src, "-o", self.path("bad.win")],
                                      env=self.env, capture_output=True, text=True)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertIn("does not compile", proc.stderr)


if __name__ == "__main__":
    unittest.main()


class WindowHandleTest(RunnerTest):
    CODE = ('show_debug_message("handle " + string(window_handle())); '
            'show_debug_message("domain " + url_get_domain("http://example.org/"));')

    def handle(self, env=None):
        path = self.pack(one_event_game("wh", self.CODE))
        self.env.update(env or {})
        r = self.run_runner(["-game", path])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("domain localhost", r.stdout)
        return int([l for l in r.stdout.splitlines() if l.startswith("handle ")][0].split()[1])

    def test_no_window_system_gives_zero(self):
        self.assertEqual(self.handle(), 0)

    def test_an_x11_window_gives_its_id(self):
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is needed")
        from twtest import start_xvfb
        xvfb, display = start_xvfb()
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        # The X libraries keep blocks to the end, which the leak checker counts.
        asan = self.env.get("ASAN_OPTIONS", "")
        self.assertGreater(self.handle({"DISPLAY": display, "SDL_VIDEODRIVER": "x11",
                                        "ASAN_OPTIONS": (asan + ":" if asan else "") + "detect_leaks=0"}), 0)


def with_extn(container, words):
    """`container` with an EXTN chunk of these words appended; offsets in
    the words count from the chunk body's start and are made absolute."""
    body_at = len(container) + 8
    body = b"".join(struct.pack("<I", w(body_at) if callable(w) else w) for w in words)
    data = bytearray(container) + b"EXTN" + struct.pack("<I", len(body)) + body
    data[4:8] = struct.pack("<I", len(data) - 8)
    return bytes(data)


class HostileExtnTest(RunnerTest):
    def run_hostile(self, words):
        with open(self.pack(one_event_game("hx", 'show_debug_message("game goes on");')), "rb") as f:
            data = with_extn(f.read(), words)
        path = self.write("hostile.win", data)
        r = self.run_bounded(["-game", path, "-output", self.path("out.txt")], memory_mb=1024, seconds=60)
        with open(self.path("out.txt")) as f:
            self.assertIn("game goes on", f.read())
        self.assertIn("extension packages are damaged", r.stdout + r.stderr)
        return r

    def test_shared_records_cannot_multiply(self):
        # 4096 package slots name one package of 4096 file slots naming one
        # file of 4096 function slots naming one function: 68 billion
        # records if each slot were read apart.
        n = 4096
        package = 4 * (1 + n)
        file = package + 4 * (3 + n)
        function = file + 4 * (5 + n)
        at = lambda off: (lambda base: base + off)
        words = [n] + [at(package)] * n + [0, 0, n] + [at(file)] * n + [0, 0, 0, 1, n] + [at(function)] * n
        words += [0, 0, 12, 2, 0, 0]
        self.run_hostile(words)

    def test_counts_past_the_data(self):
        for words in ([0xFFFFFFFF, 0],
                      [1, lambda b: b + 8, 0, 0, 0xFFFFFFFF],
                      [1, lambda b: b + 8, 0, 0, 1, lambda b: b + 24, 0, 0, 0, 1, 0x7FFFFFFF],
                      [1, lambda b: b + 8, 0, 0, 1, lambda b: b + 24, 0, 0, 0, 1, 1, lambda b: b + 48,
                       0, 0x7FFFFFFF, 12, 2, 0, 0]):
            with self.subTest(words=len(words)):
                self.run_hostile(words)
