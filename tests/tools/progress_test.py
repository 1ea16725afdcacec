#!/usr/bin/env python3
"""The progress line of exports and imports: on standard error only when it
is a terminal (a pty here), erased when the work ends or fails, and never
in a pipe or a file. MDBTOOL_PROGRESS_AFTER_MS=0 lets the line appear at
once instead of after a second.

usage: progress_test.py MDBTOOL [unittest options]"""
import os
import subprocess
import sys
import tempfile
import unittest

from pty_run import run_on_pty

MDBTOOL = None
ROWS = 3000
ERASE = "\r\x1b[K"
NOW = {"MDBTOOL_PROGRESS_AFTER_MS": "0"}


def rows_csv(count, bad_last=False):
    lines = ["N,Name"] + [f"{i},Name {i}" for i in range(count)]
    if bad_last:
        lines[-1] = "not a number,Name"
    return "\n".join(lines) + "\n"


def on_pty(args, env, stdout_path=None):
    """Runs mdbtool with a pty as its terminal and standard error (and standard
    output, unless stdout_path); returns the exit status and all the pty saw."""
    rc, seen, _ = run_on_pty([MDBTOOL, *args], {**os.environ, **env}, stdout_path)
    return rc, seen


class ProgressLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.db = os.path.join(self.tmp.name, "big.mdb")
        self.csv = self.path("rows.csv", rows_csv(ROWS))
        self.tool("create", self.db)
        self.tool("sql", self.db, stdin="CREATE TABLE [Rows] (N Long, Name Text(30))\n")
        self.tool("import", self.db, "Rows", self.csv)
        self.exported = self.tool("export", self.db, "Rows")

    def path(self, name, text):
        p = os.path.join(self.tmp.name, name)
        with open(p, "w") as f:
            f.write(text)
        return p

    def tool(self, *args, stdin=None, env=None):
        p = subprocess.run([MDBTOOL, *args], input=stdin, capture_output=True, text=True,
                           env={**os.environ, **(env or {})}, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")  # never a progress line in a pipe
        return p.stdout

    def test_nothing_when_standard_error_is_not_a_terminal(self):
        self.assertEqual(self.tool("export", self.db, "Rows", env=NOW), self.exported)
        self.assertEqual(self.tool("import", self.db, "Rows", self.csv, env=NOW),
                         f"imported {ROWS} rows into Rows\n")

    def test_export_on_a_terminal(self):
        out = os.path.join(self.tmp.name, "out.csv")
        rc, seen = on_pty(["export", self.db, "Rows"], NOW, stdout_path=out)
        self.assertEqual(rc, 0, seen)
        self.assertTrue(seen.startswith("\rmdbtool: exporting Rows: "), repr(seen[:200]))
        self.assertRegex(seen, r"exporting Rows: \d+ rows \(\d+%\)")
        self.assertTrue(seen.endswith(ERASE), repr(seen[-200:]))
        with open(out) as f:
            self.assertEqual(f.read(), self.exported)

    def test_export_to_the_terminal_itself_stays_quiet(self):
        rc, seen = on_pty(["export", self.db, "Rows"], NOW)
        self.assertEqual(rc, 0, seen)
        self.assertEqual(seen, self.exported)

    def test_import_on_a_terminal(self):
        rc, seen = on_pty(["import", self.db, "Rows", self.csv], NOW)
        self.assertEqual(rc, 0, seen)
        self.assertRegex(seen, r"^\rmdbtool: importing into Rows: \d+ rows \(\d+%\)")
        self.assertTrue(seen.endswith(f"{ERASE}imported {ROWS} rows into Rows\n"), repr(seen[-200:]))

    def test_a_failed_import_erases_the_line_before_its_message(self):
        bad = self.path("bad.csv", rows_csv(ROWS, bad_last=True))
        rc, seen = on_pty(["import", self.db, "Rows", bad], NOW)
        self.assertEqual(rc, 1, seen)
        self.assertIn("importing into Rows", seen)
        before, _, message = seen.rpartition(ERASE)
        self.assertTrue(message.startswith(f"mdbtool: {bad}: line {ROWS + 1}"), repr(seen[-300:]))
        self.assertEqual(message.count("\n"), 1, message)
        self.assertEqual(self.tool("export", self.db, "Rows"), self.exported, "nothing imported")


if __name__ == "__main__":
    MDBTOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
