#!/usr/bin/env python3
"""mdbtool sql and import, end to end on new databases.

usage: sql_import_test.py MDBTOOL SHARED_DIR [unittest options]

The round-trip cases copy fixture tables from SHARED_DIR/fixtures and are
skipped when that folder is absent.
"""
import csv
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

MDBTOOL = None
FIXTURES = None

# The columns of a group's table, as the program creates one.
GROUP_LAYOUT = ("NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, "
                "id Counter PRIMARY KEY")


def tool(*args, stdin=None):
    p = subprocess.run([MDBTOOL, *args], input=stdin.encode() if stdin is not None else None,
                       capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class NewDatabase(unittest.TestCase):
    """Each test gets a new empty database at self.db."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "test.mdb")
        rc, _, err = tool("create", self.db)
        self.assertEqual(rc, 0, err)

    def tearDown(self):
        self.dir.cleanup()

    def sql(self, text):
        rc, out, err = tool("sql", self.db, stdin=text)
        self.assertEqual(rc, 0, err)
        return out

    def export(self, table):
        rc, out, err = tool("export", self.db, table)
        self.assertEqual(rc, 0, err)
        return out

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return path

    def check(self):
        rc, out, err = tool("check", self.db)
        self.assertEqual(rc, 0, out + err)


class SqlTest(NewDatabase):
    def test_every_statement_kind(self):
        self.sql(
            f"CREATE TABLE [ИВТ 21] ({GROUP_LAYOUT})\n"
            "CREATE TABLE Scratch (a Long)\n"
            "\n"
            "-- a comment line is skipped\n"
            "INSERT INTO [ИВТ 21] (NameDis, Prepod, WeekDay, DisTime) "
            "VALUES ('Физика', 'Соколов М.Ю.', 'Вторник', #1899-12-30 09:00:00#)\n"
            "INSERT INTO [ИВТ 21] (WeekDay, NameDis) VALUES ('Среда', 'Химия')\n"
            "INSERT INTO [ИВТ 21] (NameDis, Prepod, WeekDay) VALUES ('Право', 'O''Brien', 'Пятница')\n"
            "UPDATE [ИВТ 21] SET Prepod = 'Иванов И.И.' WHERE NameDis = 'Химия'\n"
            "DELETE FROM [ИВТ 21] WHERE WeekDay = 'Пятница'\n"
            "DROP TABLE Scratch\n")
        self.assertEqual(self.export("ИВТ 21"),
                         "NameDis,Prepod,WeekDay,DisTime,id\n"
                         "Физика,Соколов М.Ю.,Вторник,1899-12-30 09:00:00,1\n"
                         "Химия,Иванов И.И.,Среда,,2\n")
        self.assertEqual(self.sql("SELECT NameDis FROM [ИВТ 21] WHERE Prepod LIKE 'Иванов%'\n"), "NameDis\nХимия\n")
        # LIKE ignores case as = does
        self.assertEqual(self.sql("SELECT NameDis FROM [ИВТ 21] WHERE Prepod LIKE 'иВАН%'\n"), "NameDis\nХимия\n")
        rc, out, _ = tool("tables", self.db)
        self.assertEqual(out.splitlines(), ["ИВТ 21"])
        self.sql("UPDATE [ИВТ 21] SET WeekDay = 'Суббота'\nDELETE FROM [ИВТ 21]\n")
        self.assertEqual(self.export("ИВТ 21"), "NameDis,Prepod,WeekDay,DisTime,id\n")
        self.check()

    def test_create_view(self):
        self.sql(f"CREATE TABLE G ({GROUP_LAYOUT})\n"
                 "INSERT INTO G (NameDis, Prepod) VALUES ('Химия', 'Иванов И.И.')\n"
                 "INSERT INTO G (NameDis, Prepod) VALUES ('Физика', 'Соколов М.Ю.')\n")
        self.sql("CREATE VIEW Chemistry AS SELECT NameDis, Prepod FROM G WHERE NameDis = 'Химия'\n")
        self.assertEqual(self.sql("SELECT * FROM Chemistry\n"), "NameDis,Prepod\nХимия,Иванов И.И.\n")
        self.sql("CREATE VIEW Sokolov AS SELECT NameDis FROM G WHERE Prepod LIKE 'соколов%'\n")
        self.assertEqual(self.sql("SELECT * FROM Sokolov\n"), "NameDis\nФизика\n")
        rc, out, _ = tool("tables", "--all", self.db)
        self.assertIn("Chemistry\tquery", out)
        self.check()

    def test_explain_shows_the_index_and_writes_use_it(self):
        self.sql(f"CREATE TABLE G ({GROUP_LAYOUT})\n" +
                 "".join(f"INSERT INTO G (NameDis) VALUES ('s{i}')\n" for i in range(1, 7)))
        self.assertEqual(self.sql("EXPLAIN SELECT * FROM G WHERE id BETWEEN 2 AND 3\n"
                                  "EXPLAIN SELECT * FROM G WHERE NameDis = 's1'\n"
                                  "EXPLAIN DELETE FROM G WHERE id >= 5\n"),
                         "SEARCH G USING INDEX PrimaryKey (id >= ? AND id <= ?)\n"
                         "SCAN G\n"
                         "SEARCH G USING INDEX PrimaryKey (id >= ?)\n")
        self.sql("DELETE FROM G WHERE id BETWEEN 2 AND 3\nUPDATE G SET Prepod = 'x' WHERE id > 4.5\n")
        self.assertEqual(self.sql("SELECT NameDis, Prepod FROM G WHERE id <= 6 ORDER BY id\n"),
                         "NameDis,Prepod\ns1,\ns4,\ns5,x\ns6,x\n")
        rc, _, err = tool("sql", self.db, stdin="EXPLAIN CREATE TABLE T (a Long)\n")
        self.assertEqual(rc, 1)
        self.assertIn("line 1", err)
        self.check()

    def test_decimal_columns_keep_every_digit(self):
        self.sql("CREATE TABLE Sums (Id COUNTER, Amount DECIMAL(28,4), Whole NUMERIC(5))\n"
                 "INSERT INTO Sums (Amount, Whole) VALUES (-12345.6789, 99999)\n"
                 "INSERT INTO Sums (Amount, Whole) VALUES (0.5, -7)\n")
        # Import reads the text itself: all 28 digits arrive.
        csv = self.write("sums.csv", "Amount,Whole\n-123456789012345678901234.5678,12\n-0.0001,\n")
        rc, _, err = tool("import", self.db, "Sums", csv)
        self.assertEqual(rc, 0, err)
        want = ["-12345.6789,99999", "0.5000,-7", "-123456789012345678901234.5678,12", "-0.0001,"]
        mdbtools = subprocess.run(["mdb-export", self.db, "Sums"], capture_output=True, text=True)
        if mdbtools.returncode == 0:
            self.assertEqual([line.split(",", 1)[1] for line in mdbtools.stdout.splitlines()[1:]], want)
        # A statement's literals keep every digit too, in decimal and currency columns.
        self.sql("CREATE TABLE Money (Id COUNTER, Amount DECIMAL(28,4), Cash CURRENCY)\n"
                 "INSERT INTO Money (Amount, Cash) VALUES (-123456789012345678901234.5678, 922337203685477.5807)\n"
                 "INSERT INTO Money (Amount, Cash) VALUES (1, -922337203685477.5808)\n"
                 "UPDATE Money SET Amount = 987654321098765432109876.5432 WHERE Id = 2\n")
        self.assertEqual(self.sql("SELECT Amount, Cash FROM Money\n"),
                         "Amount,Cash\n-123456789012345678901234.5678,922337203685477.5807\n"
                         "987654321098765432109876.5432,-922337203685477.5808\n")
        # Digits the column cannot hold are refused, never rounded away.
        for statement in ["INSERT INTO Sums (Whole) VALUES (100000)\n",
                          "INSERT INTO Sums (Whole) VALUES (1.5)\n",
                          "INSERT INTO Sums (Amount) VALUES (0.00001)\n",
                          "INSERT INTO Money (Cash) VALUES (922337203685477.5808)\n",
                          "INSERT INTO Money (Amount) VALUES (12345678901234567890123456.78)\n"]:
            rc, _, err = tool("sql", self.db, stdin=statement)
            self.assertNotEqual(rc, 0, statement)
        self.check()

    def test_an_error_stops_at_its_line_and_keeps_what_came_before(self):
        cases = [
            # (failing statement, a word its message must hold)
            ("INSERT INTO G (Nope) VALUES (1)", "Nope"),
            ("INSERT INTO Missing (a) VALUES (1)", "Missing"),
            ("INSERT INTO G (id, NameDis) VALUES (1, 'twice')", ""),  # the key is taken
            ("INSERT INTO G (Prepod) VALUES ('" + "я" * 21 + "')", ""),  # Text(20)
            ("INSERT INTO G (DisTime) VALUES ('not a date')", "DisTime"),
            ("CREATE TABLE G (a Long)", "G"),
            ("DROP TABLE Missing", "Missing"),
            ("UPDATE G SET Nope = 1", "Nope"),
            ("DELETE FROM G WHERE", ""),
            ("SELEKT * FROM G", "SELEKT"),
            ("INSERT INTO G (NameDis) VALUES (?)", ""),
        ]
        for statement, word in cases:
            with self.subTest(statement=statement):
                self.tearDown()
                self.setUp()
                script = (f"CREATE TABLE G ({GROUP_LAYOUT})\n"
                          "INSERT INTO G (NameDis) VALUES ('kept')\n"
                          f"{statement}\n"
                          "INSERT INTO G (NameDis) VALUES ('never run')\n")
                rc, _, err = tool("sql", self.db, stdin=script)
                self.assertEqual(rc, 1)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith(f"{self.db}: line 3: "), err)
                self.assertIn(word, lines[0][len(f"{self.db}: line 3: "):])
                self.assertEqual(self.export("G"), "NameDis,Prepod,WeekDay,DisTime,id\nkept,,,,1\n")
                self.check()


class ImportTest(NewDatabase):
    HEADER = "NameDis,Prepod,WeekDay,DisTime,id\n"

    def setUp(self):
        super().setUp()
        self.sql(f"CREATE TABLE [МО 41] ({GROUP_LAYOUT})\n"
                 "INSERT INTO [МО 41] (NameDis, WeekDay) VALUES ('Педагогика', 'Понедельник')\n")

    def test_columns_in_any_order_and_subset_the_counter_fills_in(self):
        csv = self.write("in.csv",
                         "WeekDay,NameDis,DisTime\n"
                         "Вторник,\"Геометрия, алгебра\",1899-12-30 08:30:00\n"
                         "Среда,\"Кавычки \"\"в\"\" тексте\",\n"
                         "Четверг,\"две\nстроки\",1899-12-30 10:10:00\r\n")
        rc, _, err = tool("import", self.db, "МО 41", csv)
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.export("МО 41"), self.HEADER +
                         "Педагогика,,Понедельник,,1\n"
                         "\"Геометрия, алгебра\",,Вторник,1899-12-30 08:30:00,2\n"
                         "\"Кавычки \"\"в\"\" тексте\",,Среда,,3\n"
                         "\"две\nстроки\",,Четверг,1899-12-30 10:10:00,4\n")
        self.check()

    def test_standard_input(self):
        rc, _, err = tool("import", self.db, "МО 41", "-",
                          stdin="\ufeffNameDis,id\nОптика,10\nЛогика,\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.export("МО 41"), self.HEADER +
                         "Педагогика,,Понедельник,,1\nОптика,,,,10\nЛогика,,,,11\n")

    def test_a_first_name_that_starts_with_a_byte_order_mark_survives_export_and_import(self):
        self.sql("CREATE TABLE Marked ([\ufeffName] TEXT(10), b LONG)\n"
                 "INSERT INTO Marked VALUES ('\ufeffx', 1)\n")
        exported = self.export("Marked")
        self.sql("DELETE FROM Marked\n")
        rc, _, err = tool("import", self.db, "Marked", self.write("marked.csv", exported))
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.export("Marked"), exported)

    def test_null_and_empty_text_stay_apart(self):
        csv = self.write("in.csv", "NameDis,Prepod\nnull,\nempty,\"\"\n")
        rc, _, err = tool("import", self.db, "МО 41", csv)
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.export("МО 41"), self.HEADER +
                         "Педагогика,,Понедельник,,1\nnull,,,,2\nempty,\"\",,,3\n")
        self.assertEqual(self.sql("SELECT NameDis FROM [МО 41] WHERE Prepod IS NULL\n"),
                         "NameDis\nПедагогика\nnull\n")
        self.assertEqual(self.sql("SELECT NameDis FROM [МО 41] WHERE Prepod = ''\n"), "NameDis\nempty\n")

    def test_a_bad_last_line_imports_nothing(self):
        good = "NameDis,WeekDay,DisTime\n" + "".join(
            f"Предмет {i},Среда,1899-12-30 10:10:00\n" for i in range(300))
        cases = [
            # (what ends the file, what the message must say)
            ("Оптика,Среда,1899-12-30 25:00:00\n", "line 302, column DisTime"),
            ("Оптика,Среда,вчера\n", "line 302, column DisTime"),
            ("Оптика,Воскресенье и понедельник,\n", "line 302, column WeekDay"),
            ("Оптика,Среда\n", "line 302"),
            ("Оптика,Среда,,лишнее\n", "line 302"),
            ("\"Оптика,Среда,\n", "line 302"),
            ("Оп\"тика,Среда,\n", "line 302"),
            ("\"Оптика\"x,Среда,\n", "line 302"),
        ]
        before = self.export("МО 41")
        for tail, where in cases:
            with self.subTest(tail=tail):
                rc, _, err = tool("import", self.db, "МО 41", self.write("bad.csv", good + tail))
                self.assertEqual(rc, 1)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(where, err)
                self.assertEqual(self.export("МО 41"), before)
        self.check()

    def test_a_record_split_between_two_reads_of_the_file(self):
        # The reader takes the file 64 KiB at a time and scans each piece a
        # field at once: every way a field can end, or hold a quote or a line
        # break, is put across that boundary, one byte after another.
        self.sql("CREATE TABLE Split (a MEMO, b TEXT(50))\n")
        tricks = [  # (the second record, its values)
            ('"x""y",z\n', ["x\"y", "z"]),
            ('"x\ny",z\n', ["x\ny", "z"]),
            ('"x\r\ny",z\r\n', ["x\r\ny", "z"]),
            ("x\ry,z\n", ["x\ry", "z"]),
            ("xy,z\r\n", ["xy", "z"]),
            ('"xy",""\r\n', ["xy", ""]),
        ]
        for trick, values in tricks:
            for at in range(len(trick)):
                with self.subTest(trick=trick, at=at):
                    # "a,b\n" and "w...w,p\n" before it: trick[at] is the first byte of the second read.
                    pad = "w" * (65536 - 8 - at)
                    path = self.write("split.csv", f"a,b\n{pad},p\n{trick}")
                    rc, _, err = tool("import", self.db, "Split", path)
                    self.assertEqual(rc, 0, err)
                    rows = list(csv.reader(io.StringIO(self.export("Split"), newline="")))
                    self.assertEqual(rows, [["a", "b"], [pad, "p"], values])
                    self.sql("DELETE FROM Split\n")

    def test_text_at_the_edges_of_utf8(self):
        # The longest and shortest form of each length, a pair of UTF-16
        # units, and the replacement character given as such.
        texts = ["\u0080", "\u07ff", "\u0800", "\uffff", "\U00010000", "\U0010ffff", "\ufffd", "a\U0001f600b"]
        for text in texts:
            with self.subTest(text=ascii(text)):
                rc, _, err = tool("import", self.db, "МО 41", self.write("edge.csv", f"NameDis,id\n{text},{100 + len(text)}\n"))
                self.assertEqual(rc, 0, err)
                out = self.sql(f"SELECT NameDis FROM [МО 41] WHERE id = {100 + len(text)}\n")
                self.assertEqual(out, f"NameDis\n{text}\n")
                self.sql(f"DELETE FROM [МО 41] WHERE id = {100 + len(text)}\n")

    def test_text_that_is_not_utf8_is_refused(self):
        # Stray continuation bytes once passed the length check uncounted and
        # were stored as replacement characters.
        before = self.export("МО 41")
        for field in [b"Optika" + b"\x80" * 60, b"\xff", b"\xc3(", b"\xed\xa0\x80", b"\xf0\x9f\x98",
                      # overlong forms, and one past U+10FFFF
                      b"\xc0\x80", b"\xc1\xbf", b"\xe0\x9f\xbf", b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80",
                      b"\xf8\x88\x80\x80\x80"]:
            with self.subTest(field=field):
                path = os.path.join(self.dir.name, "bad.csv")
                with open(path, "wb") as f:
                    f.write(b"NameDis,WeekDay\nok,x\n" + field + b",y\n")
                rc, _, err = tool("import", self.db, "МО 41", path)
                self.assertEqual(rc, 1)
                self.assertIn("line 3, column NameDis", err)
                self.assertIn("not UTF-8", err)
                self.assertEqual(self.export("МО 41"), before)

    def test_a_taken_key_on_the_last_line_imports_nothing(self):
        before = self.export("МО 41")
        csv = self.write("bad.csv", "NameDis,id\na,5\nb,6\nc,5\n")
        rc, _, err = tool("import", self.db, "МО 41", csv)
        self.assertEqual(rc, 1)
        self.assertIn("line 4", err)
        self.assertEqual(self.export("МО 41"), before)

    def test_bad_headers(self):
        before = self.export("МО 41")
        for header, word in [("NameDis,Nope", "Nope"), ("NameDis,namedis", "namedis"), ("", "")]:
            with self.subTest(header=header):
                rc, _, err = tool("import", self.db, "МО 41", self.write("bad.csv", header + "\nx,y\n"))
                self.assertEqual(rc, 1)
                self.assertIn("line 1", err)
                self.assertIn(word, err)
        self.assertEqual(self.export("МО 41"), before)


# Fixture tables copied into a new database, chosen for their column types:
# Cyrillic and Chinese text, memo, every number kind, dates before and after
# 1899-12-30, booleans, currency, binary, OLE over several pages, GUIDs, decimals.
ROUND_TRIP = [
    ("jet4/materials.mdb", "GroupName"),
    ("jet4/materials.mdb", "Profils"),
    ("jet4/testV2000.mdb", "Table1"),
    ("jet4/testAccess2_2000.mdb", "Table1"),
    ("jet4/DateTestDatabase.mdb", "DateTest"),
    ("jet4/TestData.mdb", "AllTypes"),
    ("jet4/TestData.mdb", "DataTypeTest"),
    ("timetable/timetable-small.mdb", "МО 41"),
]

# `mdbtool schema` type names and the statement types that make them again.
SCHEMA_TYPES = [
    (r"Long Integer \(AutoNumber\)", lambda m: "COUNTER"),
    (r"Long Integer", lambda m: "LONG"),
    (r"Integer", lambda m: "SHORT"),
    (r"Byte", lambda m: "BYTE"),
    (r"Boolean", lambda m: "BIT"),
    (r"Currency", lambda m: "CURRENCY"),
    (r"Single", lambda m: "SINGLE"),
    (r"Double", lambda m: "DOUBLE"),
    (r"DateTime", lambda m: "DATETIME"),
    (r"Memo", lambda m: "MEMO"),
    (r"OLE", lambda m: "LONGBINARY"),
    (r"Replication ID", lambda m: "GUID"),
    (r"Text \((\d+) bytes\)", lambda m: f"TEXT({int(m.group(1)) // 2})"),
    # The statement language stops BINARY at 255 bytes; longer ones hold the same hex as OLE.
    (r"Binary \((\d+)\)", lambda m: f"BINARY({m.group(1)})" if int(m.group(1)) <= 255 else "LONGBINARY"),
    (r"Numeric \((\d+), (\d+)\)", lambda m: f"DECIMAL({m.group(1)}, {m.group(2)})"),
]


def create_statement(schema_text, name):
    columns = []
    for line in schema_text.splitlines():
        if not line.startswith("  ") or line.startswith("  INDEX"):
            continue
        column, kind = line.strip().split("\t")
        for pattern, make in SCHEMA_TYPES:
            m = re.match(pattern + r"( |$)", kind)
            if m:
                columns.append(f"[{column}] {make(m)}")
                break
        else:
            raise AssertionError(f"no statement type for {kind}")
    return f"CREATE TABLE [{name}] ({', '.join(columns)})\n"


class RoundTripTest(NewDatabase):
    def test_export_import_export_is_identical(self):
        if not os.path.isdir(FIXTURES):
            self.skipTest(f"no fixtures at {FIXTURES}")
        for fixture, table in ROUND_TRIP:
            with self.subTest(fixture=fixture, table=table):
                source = os.path.join(FIXTURES, fixture)
                rc, schema, err = tool("schema", source, table)
                self.assertEqual(rc, 0, err)
                rc, original, err = tool("export", source, table)
                self.assertEqual(rc, 0, err)
                # Jet names hold no full stop.
                copy = f"{os.path.splitext(os.path.basename(fixture))[0]} {table}"
                rc, _, err = tool("sql", self.db, stdin=create_statement(schema, copy))
                self.assertEqual(rc, 0, err)
                csv = self.write("copy.csv", original)
                rc, _, err = tool("import", self.db, copy, csv)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.export(copy), original)
        self.check()


if __name__ == "__main__":
    MDBTOOL = sys.argv[1]
    FIXTURES = os.path.join(sys.argv[2], "fixtures")
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
