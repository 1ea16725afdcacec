#!/usr/bin/env python3
"""mdbtool as a shell user meets it: help and version on stdout, one-line
errors on stderr with the documented exit statuses, and the database
password taken from the environment, a private file or the terminal, never
shown in a message.

usage: cli_test.py MDBTOOL SHARED_DIR [unittest options]
The password cases need SHARED_DIR/fixtures/jet4/V2000_with-password.mdb."""
import fcntl
import os
import re
import subprocess
import sys
import tempfile
import unittest

from pty_run import run_on_pty

MDBTOOL = None
FIXTURES = None
PASSWORD = "password"  # of jet4/V2000_with-password.mdb
LOCK_SHARED = 0x100000001  # the byte every reader takes shared (jet/README.md)


def tool(*args, env=None, stdin=None, new_session=False):
    full = dict(os.environ)
    full.pop("MDBTOOL_PASSWORD", None)
    full.update(env or {})
    p = subprocess.run([MDBTOOL, *args], input=stdin, capture_output=True, env=full, timeout=120,
                       start_new_session=new_session)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def commands():
    _, out, _ = tool("--help")
    return [m.group(1) for m in re.finditer(r"^  mdbtool ([a-z]+) ", out, re.M) if m.group(1) != "help"]


class HelpAndErrors(unittest.TestCase):
    def test_help_and_version_go_to_stdout(self):
        for args in (["--help"], ["-h"], ["help"]):
            rc, out, err = tool(*args)
            self.assertEqual((rc, err), (0, ""), args)
            self.assertIn("mdbtool export", out)
            self.assertIn("MDBTOOL_PASSWORD", out)
        rc, out, err = tool("--version")
        self.assertEqual((rc, err), (0, ""))
        self.assertRegex(out, r"^mdbtool \d+\.\d+(\.\d+)*\n$")

    def test_help_of_each_command(self):
        names = commands()
        self.assertGreaterEqual(set(names), {"tables", "schema", "export", "create", "check", "import", "recover"})
        for name in names:
            for args in (["help", name], [name, "--help"]):
                rc, out, err = tool(*args)
                self.assertEqual((rc, err), (0, ""), args)
                self.assertTrue(out.startswith(f"usage: mdbtool {name}"), out)
                self.assertGreater(len(out.splitlines()), 2, out)

    def test_usage_errors_are_one_line_with_status_2(self):
        cases = [
            [],
            ["frob"],
            ["help", "frob"],
            ["export", "only-a-file.mdb"],
            ["tables", "--frob", "x.mdb"],
            ["tables", "x.mdb", "extra"],
            ["create"],
            ["export", "--charset"],
            ["export", "--password-file", "a", "--password-file", "b", "x.mdb", "T"],
        ]
        for args in cases:
            rc, out, err = tool(*args)
            self.assertEqual(rc, 2, (args, err))
            self.assertEqual(out, "", args)
            if args:
                self.assertEqual(len(err.splitlines()), 1, (args, err))
                self.assertTrue(err.startswith("mdbtool"), err)

    def test_a_mistyped_option_never_shows_its_value(self):
        rc, _, err = tool("export", "--pasword=Zq9-secret", "x.mdb", "T")
        self.assertEqual(rc, 2)
        self.assertIn("--pasword", err)
        self.assertNotIn("Zq9-secret", err)

    def test_failures_are_one_line_with_status_1(self):
        with tempfile.TemporaryDirectory() as tmp:
            missing = os.path.join(tmp, "missing.mdb")
            rc, out, err = tool("export", missing, "T")
            self.assertEqual((rc, out), (1, ""))
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertTrue(err.startswith(f"mdbtool: {missing}: "), err)

    def test_a_locked_file_has_status_3(self):
        with tempfile.TemporaryDirectory() as tmp:
            db = os.path.join(tmp, "t.mdb")
            self.assertEqual(tool("create", db)[0], 0)
            with open(db, "r+b") as f:
                fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, LOCK_SHARED)  # as a writer mid-commit
                rc, out, err = tool("tables", db)
            self.assertEqual(rc, 3, err)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertEqual(tool("tables", db)[0], 0)


class Passwords(unittest.TestCase):
    def setUp(self):
        self.mdb = os.path.join(FIXTURES, "jet4", "V2000_with-password.mdb")
        if not os.path.exists(self.mdb):
            self.skipTest(f"{self.mdb} is not here")
        self.tmp = tempfile.TemporaryDirectory()
        rc, self.expected, err = tool("tables", self.mdb, env={"MDBTOOL_PASSWORD": PASSWORD})
        self.assertEqual(rc, 0, err)
        self.assertTrue(self.expected)

    def tearDown(self):
        self.tmp.cleanup()

    def password_file(self, text, mode):
        path = os.path.join(self.tmp.name, f"pw-{mode:o}")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def fifo(self):
        path = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(path, 0o600)
        return path

    def test_the_ways_to_give_it(self):
        cases = [
            ("environment", [], {"MDBTOOL_PASSWORD": PASSWORD}),
            ("file", ["--password-file", self.password_file(PASSWORD + "\n", 0o600)], {}),
            ("file=, no newline, read-only", ["--password-file=" + self.password_file(PASSWORD, 0o400)], {}),
            ("file before the environment", ["--password-file", self.password_file(PASSWORD, 0o600)],
             {"MDBTOOL_PASSWORD": "wrong"}),
        ]
        for what, options, env in cases:
            rc, out, err = tool("tables", *options, self.mdb, env=env)
            self.assertEqual((rc, out, err), (0, self.expected, ""), what)

    def test_on_the_command_line_it_works_with_a_warning(self):
        for options in (["--password", PASSWORD], ["--password=" + PASSWORD]):
            rc, out, err = tool("tables", self.mdb, *options)
            self.assertEqual((rc, out), (0, self.expected))
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertTrue(err.startswith("mdbtool: warning: "), err)
            self.assertNotIn("=" + PASSWORD, err)

    def test_refusals_never_show_it(self):
        secret = "Zq9-secret"
        cases = [
            ("wrong, environment", [], {"MDBTOOL_PASSWORD": secret}, 1),
            ("wrong, command line", ["--password", secret], {}, 1),
            ("file others may read", ["--password-file", self.password_file(secret, 0o644)], {}, 1),
            ("file the group may read", ["--password-file", self.password_file(secret, 0o640)], {}, 1),
            ("missing file", ["--password-file", os.path.join(self.tmp.name, "none")], {}, 1),
            ("a folder", ["--password-file", self.tmp.name], {}, 1),
            ("a FIFO, which must not hang", ["--password-file", self.fifo()], {}, 1),
        ]
        for what, options, env, status in cases:
            rc, out, err = tool("tables", *options, self.mdb, env=env)
            self.assertEqual((rc, out), (status, ""), (what, err))
            self.assertNotIn(secret, err, what)
            self.assertTrue(err.splitlines()[-1].startswith("mdbtool: "), (what, err))

    def test_a_readable_password_file_is_named_in_the_refusal(self):
        path = self.password_file(PASSWORD, 0o644)
        rc, _, err = tool("tables", "--password-file", path, self.mdb)
        self.assertEqual(rc, 1)
        self.assertIn(path, err)
        self.assertIn("0644", err)

    def test_asking_without_a_terminal_fails_clearly(self):
        for where in ([self.mdb, "--password"], ["--password", "--", self.mdb]):
            rc, out, err = tool("tables", *where, stdin=PASSWORD.encode() + b"\n", new_session=True)
            self.assertEqual((rc, out), (1, ""), err)
            self.assertIn("terminal", err)
            self.assertIn("MDBTOOL_PASSWORD", err)

    def test_asked_on_the_terminal_without_echo(self):
        for where in ([self.mdb, "--password"], ["--password", "--charset", "", self.mdb]):
            env = {k: v for k, v in os.environ.items() if k != "MDBTOOL_PASSWORD"}
            rc, text, sent = run_on_pty([MDBTOOL, "tables", *where], env, wait=60,
                                        answer=(b"Password for ", PASSWORD.encode() + b"\n"))
            self.assertTrue(sent, text)
            self.assertEqual(rc, 0, text)
            prompt, _, after = text.partition(f"Password for {self.mdb}: ")
            self.assertEqual(prompt, "", text)
            self.assertEqual(after, "\n" + self.expected, "the typed password was echoed, or more was printed")


if __name__ == "__main__":
    MDBTOOL = sys.argv.pop(1)
    FIXTURES = os.path.join(sys.argv.pop(1), "fixtures")
    unittest.main()
