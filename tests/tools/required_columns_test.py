#!/usr/bin/env python3
"""Columns that must have a value, through mdbtool: CREATE TABLE ... NOT NULL
keeps the rule in the file (schema, mdb-schema), every statement that would
leave such a column null is refused and leaves the file as it was byte for
byte, and copy carries the rule out to SQLite and back.

usage: required_columns_test.py MDBTOOL SHARED_DIR [unittest options]
The mdbtools cases skip when mdb-schema is absent."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

MDBTOOL = None

CREATE = ("CREATE TABLE [Занятия] (id COUNTER PRIMARY KEY, Name TEXT(40) NOT NULL, Note TEXT(40), "
          "Hours LONG NOT NULL, Done BIT NOT NULL)\n"
          "INSERT INTO [Занятия] (Name, Note, Hours, Done) VALUES ('Физика', 'лаб', 2, TRUE)\n")


def tool(*args, stdin=None):
    p = subprocess.run([MDBTOOL, *args], input=stdin.encode() if stdin is not None else None, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class RequiredColumns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.db = os.path.join(self.dir.name, "required.mdb")
        for args, stdin in ((["create", self.db], None), (["sql", self.db], CREATE)):
            rc, _, err = tool(*args, stdin=stdin)
            self.assertEqual(rc, 0, err)

    def sql(self, text):
        return tool("sql", self.db, stdin=text)

    def test_statements_that_leave_a_required_column_null_change_nothing(self):
        rc, _, err = self.sql("INSERT INTO [Занятия] (Name, Hours) VALUES ('Химия', 1)\n")
        self.assertEqual(rc, 0, err)
        refused = [
            # statement, the column the refusal names
            ("INSERT INTO [Занятия] (Name, Hours) VALUES (NULL, 1)", "Name"),
            ("INSERT INTO [Занятия] (Name) VALUES ('Химия')", "Hours"),
            ("UPDATE [Занятия] SET Hours = NULL", "Hours"),
            # the first row takes its value, the second would not: neither changes
            ("UPDATE [Занятия] SET Name = Note", "Name"),
        ]
        for statements, column in refused:
            with self.subTest(statements=statements):
                before = read(self.db)
                rc, _, err = self.sql(statements + "\n")
                self.assertNotEqual(rc, 0, "accepted")
                self.assertIn('table "Занятия": column "%s" must have a value' % column, err)
                self.assertEqual(read(self.db), before, "the refused statement changed the file")
        accepted = [
            "INSERT INTO [Занятия] (Name, Hours) VALUES ('', 0)",  # an empty text is a value
            "INSERT INTO [Занятия] (id, Name, Hours, Done) VALUES (NULL, 'Химия', 1, NULL)",  # counter, yes/no
            "UPDATE [Занятия] SET Note = NULL, Name = 'Физика 2' WHERE id = 1",
            "UPDATE [Занятия] SET Name = Note WHERE Note IS NOT NULL",
        ]
        for statement in accepted:
            with self.subTest(statement=statement):
                rc, _, err = self.sql(statement + "\n")
                self.assertEqual(rc, 0, err)
        rc, out, err = tool("export", self.db, "Занятия")
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.splitlines(), ["id,Name,Note,Hours,Done", "1,Физика 2,,2,1", "2,Химия,,1,0", '3,"",,0,0',
                                            "4,Химия,,1,0"])
        rc, out, err = tool("check", self.db)
        self.assertEqual(rc, 0, out + err)

    def test_the_rule_reads_back_in_schema_and_mdbtools(self):
        rc, out, err = tool("schema", self.db, "Занятия")
        self.assertEqual(rc, 0, err)
        required = [line.split("\t")[0].strip() for line in out.splitlines() if "NOT NULL" in line]
        self.assertEqual(required, ["Name", "Hours", "Done"])
        if shutil.which("mdb-schema") is None:
            self.skipTest("mdbtools (mdb-schema) is not installed")
        out = subprocess.run(["mdb-schema", "-T", "Занятия", self.db, "access"], capture_output=True,
                             text=True).stdout
        for line in ("[Name]\t\t\tText (40) NOT NULL", "[Note]\t\t\tText (40), ", "[Hours]\t\t\tLong Integer NOT NULL"):
            self.assertIn(line, out)

    def test_copy_carries_the_rule_to_sqlite_and_back(self):
        lite = os.path.join(self.dir.name, "out.sqlite")
        rc, _, err = tool("copy", self.db, "sqlite:" + lite)
        self.assertEqual(rc, 0, err)
        with sqlite3.connect(lite) as db:
            not_null = {r[1]: bool(r[3]) for r in db.execute('PRAGMA table_info("Занятия")')}
        self.assertEqual(not_null, {"id": False, "Name": True, "Note": False, "Hours": True, "Done": True})
        back = os.path.join(self.dir.name, "back.mdb")
        rc, _, err = tool("copy", "sqlite:" + lite, back)
        self.assertEqual(rc, 0, err)
        rc, out, err = tool("schema", back, "Занятия")
        self.assertEqual(rc, 0, err)
        required = [line.split("\t")[0].strip() for line in out.splitlines() if "NOT NULL" in line]
        self.assertEqual(required, ["Name", "Hours"])  # a Yes/No column holds no null in Jet anyway
        rc, _, err = tool("sql", back, stdin="INSERT INTO [Занятия] (Name) VALUES ('Химия')\n")
        self.assertNotEqual(rc, 0)
        self.assertIn('column "Hours" must have a value', err)


if __name__ == "__main__":
    MDBTOOL = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
