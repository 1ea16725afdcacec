#!/usr/bin/env python3
"""Large imports with mdbtool, each in one transaction: a group's table keyed
by its Counter, and a table keyed by a long text whose index grows several
levels. The file passes `mdbtool check` (which also holds every index against
the rows), and mdbtools and mdb-reader read the same rows as our export.

usage: bulk_import_test.py MDBTOOL SHARED_DIR [unittest options]
The mdbtools comparison (SHARED_DIR/tools/compare-with-mdbtools) and the
mdb-reader one are left out when those are absent."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from csvcompare import READERS, compare_with_mdb_reader, parse  # noqa: E402

MDBTOOL = None
COMPARE = None
FIXTURES = None

GROUP_LAYOUT = ("NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, "
                "id Counter PRIMARY KEY")
SUBJECTS = ["Математический анализ", "Программирование на C++", "Физика", "Операционные системы"]
DAYS = ["Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"]


def tool(*args, stdin=None):
    p = subprocess.run([MDBTOOL, *args], input=stdin.encode() if stdin is not None else None,
                       capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def group_csv(rows, start=0):
    lines = ["NameDis,Prepod,WeekDay,DisTime"]
    for i in range(start, start + rows):
        lines.append(f"{SUBJECTS[i % 4]},Преподаватель {i % 13},{DAYS[i // 7 % 6]},1899-12-30 {8 + i % 9:02d}:30:00")
    return "\n".join(lines) + "\n"


def code(i):
    return f"code-{i:06d}-" + "q" * 185


class ImportCase(unittest.TestCase):
    """A new database with a group's table and a table keyed by a long text."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "bulk.mdb")
        rc, _, err = tool("create", self.db)
        self.assertEqual(rc, 0, err)
        rc, _, err = tool("sql", self.db, stdin=f"CREATE TABLE [ИВТ-21] ({GROUP_LAYOUT})\n"
                                                 "CREATE TABLE Codes (Code Text(200) PRIMARY KEY, Note Text(20))\n")
        self.assertEqual(rc, 0, err)

    def tearDown(self):
        self.dir.cleanup()

    def csv_file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return path

    def import_csv(self, table, text):
        return tool("import", self.db, table, self.csv_file(table + ".csv", text))

    def export(self, table):
        rc, out, err = tool("export", self.db, table)
        self.assertEqual(rc, 0, err)
        return out

    def assert_sound_and_read_alike(self, table):
        rc, out, err = tool("check", self.db)
        self.assertEqual(rc, 0, out + err)
        ours = parse(self.export(table))
        if shutil.which("mdb-export") and os.path.exists(COMPARE):
            p = subprocess.run([COMPARE, "--ordered", MDBTOOL, self.db, table], capture_output=True)
            self.assertEqual(p.returncode, 0, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace"))
        if shutil.which("node") and os.path.isdir(os.path.join(READERS, "node_modules", "mdb-reader")):
            self.assertIsNone(compare_with_mdb_reader(MDBTOOL, self.db, table, []))
        return ours


class BulkImport(ImportCase):
    def test_a_group_table_keyed_by_its_counter(self):
        rows = 30000
        rc, out, err = self.import_csv("ИВТ-21", group_csv(rows))
        self.assertEqual(rc, 0, err)
        self.assertIn(f"imported {rows} rows", out)
        got = self.assert_sound_and_read_alike("ИВТ-21")
        self.assertEqual([int(r[4]) for r in got[1:]], list(range(1, rows + 1)))
        self.assertEqual(got[12345][0:3], [SUBJECTS[12344 % 4], f"Преподаватель {12344 % 13}", DAYS[12344 // 7 % 6]])

    def test_a_long_text_key_splits_the_index_several_levels_up(self):
        rows = 7000
        rc, _, err = self.import_csv("Codes", "Code,Note\n" + "".join(f"{code(i)},№{i}\n" for i in range(rows)))
        self.assertEqual(rc, 0, err)
        got = self.assert_sound_and_read_alike("Codes")
        self.assertEqual(sorted(r[0] for r in got[1:]), [code(i) for i in range(rows)])

    def test_a_bad_row_deep_in_a_long_import_leaves_the_table_as_it_was(self):
        rc, _, err = self.import_csv("ИВТ-21", group_csv(2000))
        self.assertEqual(rc, 0, err)
        before = self.export("ИВТ-21")
        # Thousands of rows into an import that splits leaves on the way: a
        # Counter value already taken, then a text too long for its column.
        good = group_csv(6000, 2000).splitlines()
        taken = [good[0] + ",id"] + [line + "," for line in good[1:]]
        taken[5000] += "17"
        too_long = list(good)
        too_long[4000] = "Я" * 51 + too_long[4000][too_long[4000].index(","):]
        for bad in (taken, too_long):
            rc, _, err = self.import_csv("ИВТ-21", "\n".join(bad) + "\n")
            self.assertEqual(rc, 1)
            self.assertIn("nothing imported", err)
            self.assertEqual(self.export("ИВТ-21"), before)
        # The Counter and the index carry on from where the good rows left them.
        rc, _, err = self.import_csv("ИВТ-21", group_csv(3000, 2000))
        self.assertEqual(rc, 0, err)
        got = self.assert_sound_and_read_alike("ИВТ-21")
        self.assertEqual([int(r[4]) for r in got[1:]], list(range(1, 5001)))


class ImportIntoAFileOthersMade(ImportCase):
    """A group's table another writer built, its key index a tree with a tail
    leaf, takes a large import: the tree is laid out again once and then grows
    at its right edge."""

    def test_rows_land_after_the_existing_ones(self):
        source = os.path.join(FIXTURES, "timetable", "timetable-50k.mdb")
        if not os.path.exists(source):
            self.skipTest(f"fixture absent: {source}")
        shutil.copyfile(source, self.db)
        os.chmod(self.db, 0o644)
        before = parse(self.export("ИВТ-21"))
        last = max(int(r[4]) for r in before[1:])
        rows = 20000
        rc, _, err = self.import_csv("ИВТ-21", group_csv(rows))
        self.assertEqual(rc, 0, err)
        got = self.assert_sound_and_read_alike("ИВТ-21")
        self.assertEqual(len(got), len(before) + rows)
        self.assertEqual(sorted(int(r[4]) for r in got[1:] if int(r[4]) > last), list(range(last + 1, last + rows + 1)))


if __name__ == "__main__":
    MDBTOOL = sys.argv.pop(1)
    shared = sys.argv.pop(1)
    COMPARE = os.path.join(shared, "tools", "compare-with-mdbtools")
    FIXTURES = os.path.join(shared, "fixtures")
    unittest.main()
