"""tw-builtins-doc on small crafted .twdoc files: each mistake in an entry or
in the list of undocumented functions is an error naming the file and line,
and nothing is written."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("TW_BUILTINS_DOC", "")


class BuiltinsDocTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not TOOL:
            raise unittest.SkipTest("TW_BUILTINS_DOC must name tw-builtins-doc")
        # Every registered name: with no entries and no list, each has none.
        empty = tempfile.mkdtemp(prefix="tw-doc-")
        try:
            proc = subprocess.run([TOOL, "--src", empty, "--undocumented", os.path.join(empty, "none.txt"),
                                   os.path.join(empty, "out.md")], capture_output=True, text=True, timeout=60)
        finally:
            shutil.rmtree(empty)
        cls.registered = re.findall(r"^tw-builtins-doc: (\w+) has no entry", proc.stderr, re.M)
        assert "sqrt" in cls.registered and "script_execute" in cls.registered, proc.stderr[-2000:]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw-doc-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.src = os.path.join(self.dir, "src")
        self.list = os.path.join(self.dir, "undocumented.txt")

    def write(self, files, listed=None, unlisted=()):
        """Writes the .twdoc files ({relative path: text}) and the list: by
        default every registered name but those documented or `unlisted`."""
        for rel, text in files.items():
            path = os.path.join(self.src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        os.makedirs(self.src, exist_ok=True)
        if listed is None:
            text = "".join(files.values())
            documented = set(re.findall(r"^function (\w+)", text, re.M))
            listed = [n for n in self.registered if n not in documented and n not in unlisted]
        with open(self.list, "w", encoding="utf-8") as f:
            f.write("".join(n + "\n" for n in listed))

    def run_tool(self, *args):
        out = os.path.join(self.dir, "out.md")
        proc = subprocess.run([TOOL, "--src", self.src, "--undocumented", self.list] + list(args or [out]),
                              capture_output=True, text=True, timeout=60)
        self.assertNotIn("Sanitizer", proc.stderr)
        return proc, out

    def test_good_entries_make_the_page(self):
        self.write({"core/a.twdoc": (
            "# maths first\n"
            "@topic Maths\n"
            "function sqrt(x) -> real\n"
            "    The square root of `x`.\n"
            "    A negative `x` is an error.\n"
            "\n"
            "@topic Debugging and errors\n"
            "function script_execute(script, ...) -> what the script gives\n"
            "    Runs a script.\n"
            "variable room_speed\n"
            "    Steps a second.\n"
            "constant pi\n"
            "    The ratio of a circle's circumference to its diameter | pipes escaped.\n")})
        proc, out = self.run_tool()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(out, encoding="utf-8") as f:
            page = f.read()
        self.assertIn("- [Maths](#maths) (1)\n", page)
        self.assertIn("- [Debugging and errors](#debugging-and-errors) (1)\n", page)
        self.assertIn("### sqrt\n\n`sqrt(x)` → real\n\nThe square root of `x`. A negative `x` is an error.\n", page)
        self.assertIn("`script_execute(script, ...)` → what the script gives", page)
        self.assertIn("| `room_speed` | read and write | Steps a second. |\n", page)
        self.assertIn("| `pi` | 3.1415927410125732 | The ratio of a circle's circumference to its diameter "
                      "\\| pipes escaped. |\n", page)
        # The registration order keeps every function and its count.
        self.assertIn("| [`sqrt`](#sqrt) | 1 | Maths |\n", page)
        self.assertIn("| `string_length` | 1 | |\n", page)
        self.assertLess(page.index("## Maths"), page.index("## Debugging and errors"))
        # --check accepts that page and refuses any other.
        self.assertEqual(self.run_tool("--check", out)[0].returncode, 0)
        with open(out, "a", encoding="utf-8") as f:
            f.write("\n")
        proc, _ = self.run_tool("--check", out)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("is not in step", proc.stderr)

    def test_each_mistake_is_an_error_at_its_line(self):
        head = "@topic Maths\n"
        cases = [
            ("unknown topic", "@topic Mathematics\n", "a.twdoc:1: unknown topic \"Mathematics\""),
            ("unknown name", head + "function no_such_builtin(x) -> real\n    Nothing.\n",
             "a.twdoc:2: no_such_builtin is not a registered built-in function"),
            ("too many parameters", head + "function sqrt(x, y) -> real\n    Root.\n",
             "a.twdoc:2: sqrt takes 1 argument, but its entry names 2"),
            ("none for one", head + "function sqrt() -> real\n    Root.\n",
             "a.twdoc:2: sqrt takes 1 argument, but its entry names 0"),
            ("any number for a fixed count", head + "function sqrt(x, ...) -> real\n    Root.\n",
             "a.twdoc:2: sqrt takes 1 argument, not any number"),
            ("a fixed count for any number", head + "function script_execute(script) -> real\n    Runs.\n",
             "a.twdoc:2: script_execute takes any number of arguments: end its parameters with \"...\""),
            ("no description", head + "function sqrt(x) -> real\n\n",
             "a.twdoc:2: sqrt has no description"),
            ("description after a blank line", head + "function sqrt(x) -> real\n\n    Root.\n",
             "a.twdoc:4: a description line must sit right under its entry"),
            ("indented by 3", head + "function sqrt(x) -> real\n   Root.\n",
             "a.twdoc:3: a description line is indented by exactly 4 spaces"),
            ("a tab", head + "function sqrt(x) -> real\n\tRoot.\n", "a.twdoc:3: a tab; indent with spaces"),
            ("no result", head + "function sqrt(x)\n    Root.\n",
             "a.twdoc:2: expected \"function NAME(PARAMS) -> RESULT\""),
            ("no topic", "function sqrt(x) -> real\n    Root.\n", "a.twdoc:1: sqrt comes before any @topic"),
            ("not a variable", "variable no_such_variable\n    Nothing.\n",
             "a.twdoc:1: no_such_variable is not a built-in variable"),
            ("not a constant", "constant no_such_constant\n    Nothing.\n",
             "a.twdoc:1: no_such_constant is not a built-in constant"),
            ("stray line", head + "sqrt(x) -> real\n", "a.twdoc:2: expected \"@topic NAME\""),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.src, ignore_errors=True)
                self.write({"a.twdoc": text})
                proc, out = self.run_tool()
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertIn(os.path.join(self.src, message), proc.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_name_documented_twice(self):
        entry = "@topic Maths\nfunction sqrt(x) -> real\n    Root.\n"
        self.write({"a/one.twdoc": entry, "b/two.twdoc": "\n" + entry})
        proc, _ = self.run_tool()
        self.assertEqual(proc.returncode, 1)
        self.assertIn(f"{self.src}/b/two.twdoc:3: sqrt is documented twice (first at {self.src}/a/one.twdoc:2)",
                      proc.stderr)

    def test_the_list_of_undocumented_names_cannot_rot(self):
        entry = "@topic Maths\nfunction sqrt(x) -> real\n    Root.\n"
        others = [n for n in self.registered if n != "sqrt"]
        # Documented and still listed; listed but not registered; listed twice.
        self.write({"a.twdoc": entry}, listed=others + ["sqrt", "no_such_builtin", others[0]])
        proc, _ = self.run_tool()
        self.assertEqual(proc.returncode, 1)
        n = len(others)
        self.assertIn(f"{self.list}:{n + 1}: sqrt has an entry ({self.src}/a.twdoc:2); take it off the list",
                      proc.stderr)
        self.assertIn(f"{self.list}:{n + 2}: no_such_builtin is not a registered built-in function",
                      proc.stderr)
        self.assertIn(f"{self.list}:{n + 3}: {others[0]} is listed twice", proc.stderr)
        # Pruning takes those off and keeps the rest in order.
        self.assertEqual(self.run_tool("--prune-undocumented")[0].returncode, 0)
        with open(self.list, encoding="utf-8") as f:
            self.assertEqual(f.read().split(), others)
        self.assertEqual(self.run_tool()[0].returncode, 0)

    def test_a_function_neither_documented_nor_listed(self):
        self.write({"a.twdoc": "@topic Maths\nfunction sqrt(x) -> real\n    Root.\n"}, unlisted=["string_length"])
        proc, _ = self.run_tool()
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.splitlines()[0],
                         "tw-builtins-doc: string_length has no entry: describe it in a .twdoc file beside its "
                         "code (group Math, 1 argument)")


if __name__ == "__main__":
    unittest.main()
