#!/usr/bin/env python3
"""The bash completion script: sourced in bash, its function called with
COMP_WORDS as bash sets them, on a database made here (table names with a
space and in Cyrillic) and on a fixture with a password.

usage: completion_test.py MDBTOOL SHARED_DIR SCRIPT [unittest options]
Skipped when bash is absent; the password case needs
SHARED_DIR/fixtures/jet4/V2000_with-password.mdb."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

MDBTOOL = SCRIPT = FIXTURES = None
TABLES = ["Teachers", "ИВТ-21", "МО 41"]


def complete(words, cwd, env=None):
    """COMPREPLY for the line `words`, the cursor at the end of the last word."""
    program = f"""
source {SCRIPT!r} || exit 9
COMP_WORDS=("$@")
COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
_mdbtool
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    full = dict(os.environ)
    full.pop("MDBTOOL_PASSWORD", None)
    full.update(env or {})
    p = subprocess.run(["bash", "-c", program, "bash", MDBTOOL, *words], capture_output=True, cwd=cwd,
                       env=full, timeout=60, start_new_session=True)  # no terminal: nothing may ask
    assert p.returncode == 0, p.stderr
    assert p.stderr == b"", p.stderr
    return sorted(w for w in p.stdout.decode("utf-8").split("\n") if w)


def help_text(*args):
    return subprocess.run([MDBTOOL, *args], capture_output=True, check=True).stdout.decode()


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("bash"):
            raise unittest.SkipTest("bash is not installed")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        db = os.path.join(cls.dir, "school.mdb")
        subprocess.run([MDBTOOL, "create", db], check=True, capture_output=True)
        sql = "".join(f"CREATE TABLE [{t}] (Name Text(20))\n" for t in TABLES)
        subprocess.run([MDBTOOL, "sql", db], input=sql.encode(), check=True, capture_output=True)
        for name in ("rows.csv", "other.mdb"):
            open(os.path.join(cls.dir, name), "w").close()
        os.mkdir(os.path.join(cls.dir, "sub"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_commands_and_options_are_the_tools_own(self):
        commands = re.findall(r"^  mdbtool ([a-z]+)", help_text("--help"), re.M)
        self.assertEqual(complete([""], self.dir), sorted(set(commands) | {"--help", "--version"}))
        for command in set(commands) - {"help"}:
            usage = help_text("help", command).splitlines()[0]
            expected = set(re.findall(r"--[a-z-]+", usage)) | {"--help"}
            if "[PASSWORD]" in usage:
                expected |= {"--password", "--password-file"}
            self.assertEqual(complete([command, "--"], self.dir), sorted(expected), command)

    def test_words_by_position(self):
        tables = ["Teachers", "ИВТ-21", "МО\\ 41"]
        cases = [
            (["ex"], ["export"]),
            (["help", "re"], ["recover"]),
            (["help", "export", ""], []),
            (["tables", "--a"], ["--all"]),
            (["export", "sch"], ["school.mdb"]),
            (["export", ""], ["other.mdb", "rows.csv", "school.mdb", "sub"]),
            (["export", "school.mdb", ""], tables),
            (["export", "school.mdb", "М"], ["МО\\ 41"]),
            (["schema", "--charset", "GBK", "school.mdb", "T"], ["Teachers"]),
            (["schema", "--ddl", "p"], ["postgresql"]),
            (["schema", "--ddl", "sqlite", "school.mdb", "T"], ["Teachers"]),
            (["export", "school.mdb", "--password", ""], tables),  # asking is not passed on
            (["export", "--password", "--", "school.mdb", ""], tables),
            (["export", "--password", "secret", "school.mdb", ""], tables),
            (["export", "--", "school.mdb", ""], tables),
            (["import", "school.mdb", "Teachers", "r"], ["rows.csv"]),
            (["import", "school.mdb", "Teachers", "rows.csv", ""], []),
            (["export", "school.mdb", "Teachers", ""], []),
            (["export", "missing.mdb", ""], []),
            (["export", "rows.csv", ""], []),  # not a database: no names, no message
            (["export", "--password-file", "r"], ["rows.csv"]),
            (["export", "--charset", ""], []),
            (["recover", "school.mdb", ""], []),
            (["copy", "school.mdb", "r"], ["rows.csv"]),
            (["copy", "school.mdb", "out.sqlite", ""], []),
        ]
        for words, expected in cases:
            self.assertEqual(complete(words, self.dir), sorted(expected), words)

    def test_tables_of_a_file_with_a_password(self):
        mdb = os.path.join(FIXTURES, "jet4", "V2000_with-password.mdb")
        if not os.path.exists(mdb):
            self.skipTest(f"{mdb} is not here")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        pw = os.path.join(folder.name, "pw")
        with open(pw, "w") as f:
            f.write("password\n")
        os.chmod(pw, 0o600)
        self.assertEqual(complete(["export", mdb, ""], self.dir), [])
        self.assertEqual(complete(["export", mdb, ""], self.dir, {"MDBTOOL_PASSWORD": "password"}), ["Table1"])
        self.assertEqual(complete(["export", "--password-file", pw, mdb, "T"], self.dir), ["Table1"])
        self.assertEqual(complete(["export", mdb, "--password", ""], self.dir), [])  # never asks


if __name__ == "__main__":
    MDBTOOL = os.path.abspath(sys.argv.pop(1))
    FIXTURES = os.path.join(sys.argv.pop(1), "fixtures")
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
