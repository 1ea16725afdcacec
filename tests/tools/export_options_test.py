#!/usr/bin/env python3
"""mdbtool export's options on small tables made on the spot: delimiters,
quoting, nulls, date formats, binary forms, the wrong command lines, and
INSERT statements read back by sqlite3 and PostgreSQL where they are here.

usage: export_options_test.py MDBTOOL [unittest options]"""
import csv
import datetime
import io
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

try:
    import pg_server
except ImportError:  # a tree without the private PostgreSQL server
    pg_server = None

MDBTOOL = None


def tool(*args, stdin=None):
    p = subprocess.run([MDBTOOL, *args], input=stdin.encode() if stdin is not None else None, capture_output=True,
                       timeout=120)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


# Each table: its statement and the CSV import fills it with.
TABLES = {
    # Texts that need quotes under one style or another; numbers; binary.
    "Q": ("CREATE TABLE Q (id Long, t Text(50), n Double, bin Binary(8))",
          'id,t,n,bin\n'
          '1,"a,b",1.5,2C22\n'
          '2,"say ""hi""",-2,\n'
          '3,back\\slash,,""\n'
          '4,"",0.25,\n'
          '5,,,\n'
          '6,NULL,7,00\n'
          '7,tab\tx|y;z,3,\n'
          '8,"two\nlines",,\n'),
    # Dates before 1900, at midnight, a time alone, 23:59:59.57 (rounds to the next day), the ends of Jet's range.
    "D": ("CREATE TABLE D (id Long, dt DateTime)",
          "id,dt\n1,2024-02-29 13:45:07\n2,2024-03-01\n3,-109571.75\n4,45000.999995\n5,0.375\n6,-0.5\n"
          "7,0100-01-01\n8,9999-12-31 23:59:59\n9,\n"),
    "B": ("CREATE TABLE B (id Long, bin Binary(8), ole LongBinary)",
          'id,bin,ole\n1,2C22,DEADBEEF00\n2,"",\n3,,FF\n'),
}


# Texts for the many-row table: Cyrillic, texts that need quotes only for a
# byte of theirs (after Cyrillic, at the end), a byte order mark first, the
# empty text, Latin-1, a character beyond the BMP, one near the column's length.
MANY_TEXTS = ["Соколов М.Ю.", "Программирование, 2", 'Иванов "Ваня"', "перевод\nстроки", "конец,",
              "\ufeffметка", "", "café ÿ", "\U0001F600 улыбка", "NULL", "ж" * 58 + ",", "plain"]


def many_dates(i):
    """A date and time for row i: a thousand of them, met again and again out of order."""
    k = (i * 7919) % 1000
    day, second = divmod(k * 86400 // 7 + k * 13, 86400)
    return datetime.datetime(2020, 1, 1) + datetime.timedelta(days=day, seconds=second)


def csv_field(text):
    """A text field as export writes it by default."""
    if text == "" or text.startswith("\ufeff") or any(c in text for c in ',"\n\r'):
        return '"' + text.replace('"', '""') + '"'
    return text


def many_memo(i):
    """The memo of row i, None for a null."""
    return None if i % 5 == 0 else MANY_TEXTS[(i * 5) % len(MANY_TEXTS)] * (1 + i % 3)


def many_rows_csv(count=3000):
    lines = ["id,t,m,dt"]
    for i in range(count):
        t = MANY_TEXTS[i % len(MANY_TEXTS)]
        m = "" if many_memo(i) is None else csv_field(many_memo(i))
        lines.append(f"{i},{csv_field(t)},{m},{many_dates(i):%Y-%m-%d %H:%M:%S}")
    return "\n".join(lines) + "\n"


TABLES["R"] = ("CREATE TABLE R (id Long, t Text(60), m Memo, dt DateTime)", many_rows_csv())
# Enough pages for an export in shares on several threads.
TABLES["W"] = ("CREATE TABLE W (id Long, t Text(60), m Memo, dt DateTime)", many_rows_csv(40000))


class ExportOptions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.db = os.path.join(cls.dir.name, "t.mdb")
        rc, _, err = tool("create", cls.db)
        assert rc == 0, err
        for name, (create, csv) in TABLES.items():
            rc, _, err = tool("sql", cls.db, stdin=create + "\n")
            assert rc == 0, err
            path = os.path.join(cls.dir.name, name + ".csv")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(csv)
            rc, _, err = tool("import", cls.db, name, path)
            assert rc == 0, err

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def export(self, table, *options):
        rc, out, err = tool("export", *options, self.db, table)
        self.assertEqual((rc, err), (0, ""), options)
        return out

    def check_cases(self, table, cases):
        for options, want in cases:
            with self.subTest(options=options):
                self.assertEqual(self.export(table, *options), want.encode() if isinstance(want, str) else want)

    def test_delimiters_quoting_and_nulls(self):
        self.check_cases("Q", [
            ([], 'id,t,n,bin\n1,"a,b",1.5,2C22\n2,"say ""hi""",-2,\n3,back\\slash,,""\n4,"",0.25,\n5,,,\n'
                 '6,NULL,7,00\n7,tab\tx|y;z,3,\n8,"two\nlines",,\n'),
            # A text equal to the null's is quoted; an empty one then need not be.
            (["-d", "\\t", "--null", "NULL"],
             'id\tt\tn\tbin\n1\ta,b\t1.5\t2C22\n2\t"say ""hi"""\t-2\tNULL\n3\tback\\slash\tNULL\t\n4\t\t0.25\tNULL\n'
             '5\tNULL\tNULL\tNULL\n6\t"NULL"\t7\t00\n7\t"tab\tx|y;z"\t3\tNULL\n8\t"two\nlines"\tNULL\tNULL\n'),
            (["--delimiter=|", "--row-delimiter", "\\r\\n", "--quote-char", "'"],
             "id|t|n|bin\r\n1|a,b|1.5|2C22\r\n2|say \"hi\"|-2|\r\n3|back\\slash||''\r\n4|''|0.25|\r\n5|||\r\n"
             "6|NULL|7|00\r\n7|'tab\tx|y;z'|3|\r\n8|'two\nlines'||\r\n"),
            # A delimiter of two characters quotes only a field that holds both.
            (["-d", ", ", "--no-header"],
             '1, a,b, 1.5, 2C22\n2, "say ""hi""", -2, \n3, back\\slash, , ""\n4, "", 0.25, \n5, , , \n'
             '6, NULL, 7, 00\n7, tab\tx|y;z, 3, \n8, "two\nlines", , \n'),
            # A delimiter that numbers hold quotes the numbers that hold it.
            (["-d", ".", "--no-header"],
             '1.a,b."1.5".2C22\n2."say ""hi""".-2.\n3.back\\slash..""\n4.""."0.25".\n5...\n'
             '6.NULL.7.00\n7.tab\tx|y;z.3.\n8."two\nlines"..\n'),
            (["--quote", "always", "--escape", "backslash", "--no-header"],
             '"1","a,b","1.5","2C22"\n"2","say \\"hi\\"","-2",\n"3","back\\\\slash",,""\n"4","","0.25",\n"5",,,\n'
             '"6","NULL","7","00"\n"7","tab\tx|y;z","3",\n"8","two\nlines",,\n'),
            # Backslash escapes quote a field that holds a backslash.
            (["--escape=backslash", "--no-header"],
             '1,"a,b",1.5,2C22\n2,"say \\"hi\\"",-2,\n3,"back\\\\slash",,""\n4,"",0.25,\n5,,,\n'
             '6,NULL,7,00\n7,tab\tx|y;z,3,\n8,"two\nlines",,\n'),
            (["--quote=never", "-d", ";", "--no-header"],
             '1;a,b;1.5;2C22\n2;say "hi";-2;\n3;back\\slash;;\n4;;0.25;\n5;;;\n6;NULL;7;00\n7;tab\tx|y;z;3;\n'
             '8;two\nlines;;\n'),
        ])

    def test_date_formats(self):
        self.check_cases("D", [
            ([], "id,dt\n1,2024-02-29 13:45:07\n2,2024-03-01 00:00:00\n3,1600-01-01 18:00:00\n4,2023-03-16 00:00:00\n"
                 "5,1899-12-30 09:00:00\n6,1899-12-30 12:00:00\n7,0100-01-01 00:00:00\n8,9999-12-31 23:59:59\n9,\n"),
            # The same rounding whatever the format: 23:59:59.57 is the next midnight, a date alone.
            (["--date-format", "%d.%m.%Y %H:%M", "--date-only-format", "%F", "--no-header"],
             "1,29.02.2024 13:45\n2,2024-03-01\n3,01.01.1600 18:00\n4,2023-03-16\n5,30.12.1899 09:00\n"
             "6,30.12.1899 12:00\n7,0100-01-01\n8,31.12.9999 23:59\n9,\n"),
            (["--date-only-format", "%d/%m/%y", "--no-header"],
             "1,2024-02-29 13:45:07\n2,01/03/24\n3,1600-01-01 18:00:00\n4,16/03/23\n5,1899-12-30 09:00:00\n"
             "6,1899-12-30 12:00:00\n7,01/01/00\n8,9999-12-31 23:59:59\n9,\n"),
            (["--date-format", "%a %e %b %Y %I:%M:%S %p|%j|%s|%%|%A %B|%T", "--no-header"],
             "1,Thu 29 Feb 2024 01:45:07 PM|060|1709214307|%|Thursday February|13:45:07\n"
             "2,Fri  1 Mar 2024 12:00:00 AM|061|1709251200|%|Friday March|00:00:00\n"
             "3,Sat  1 Jan 1600 06:00:00 PM|001|-11676031200|%|Saturday January|18:00:00\n"
             "4,Thu 16 Mar 2023 12:00:00 AM|075|1678924800|%|Thursday March|00:00:00\n"
             "5,Sat 30 Dec 1899 09:00:00 AM|364|-2209129200|%|Saturday December|09:00:00\n"
             "6,Sat 30 Dec 1899 12:00:00 PM|364|-2209118400|%|Saturday December|12:00:00\n"
             "7,Fri  1 Jan 0100 12:00:00 AM|001|-59011459200|%|Friday January|00:00:00\n"
             "8,Fri 31 Dec 9999 11:59:59 PM|365|253402300799|%|Friday December|23:59:59\n9,\n"),
            # A format that writes the delimiter is quoted.
            (["--date-format", "%b %e, %Y", "--no-header"],
             '1,"Feb 29, 2024"\n2,"Mar  1, 2024"\n3,"Jan  1, 1600"\n4,"Mar 16, 2023"\n5,"Dec 30, 1899"\n'
             '6,"Dec 30, 1899"\n7,"Jan  1, 0100"\n8,"Dec 31, 9999"\n9,\n'),
        ])

    def test_many_rows_of_text_and_dates_come_back_as_they_went_in(self):
        # Past the output buffer's edge many times, each date written again
        # from the cache of recent ones, and never another's text.
        self.assertEqual(self.export("R").decode(), TABLES["R"][1])
        out = self.export("R", "--date-format", "%d.%m.%Y %H:%M:%S", "--null", "NULL", "-d", ";", "--no-header")
        rows = list(csv.reader(io.StringIO(out.decode(), newline=""), delimiter=";"))
        # Compared whole (a difference between lists this long takes unittest ages to show).
        self.assertTrue([r[3] for r in rows] == [f"{many_dates(i):%d.%m.%Y %H:%M:%S}" for i in range(3000)])
        self.assertTrue([r[1] for r in rows] == [MANY_TEXTS[i % len(MANY_TEXTS)] for i in range(3000)])
        memos = ["NULL" if many_memo(i) is None else many_memo(i) for i in range(3000)]
        self.assertTrue([r[2] for r in rows] == memos, "the text NULL is quoted, the null not")
        self.assertEqual(out.count(b'"NULL"'), sum((MANY_TEXTS[i % len(MANY_TEXTS)] == "NULL") +
                                                   (many_memo(i) == "NULL") for i in range(3000)))

    def test_rows_made_on_threads_are_those_made_on_one(self):
        self.assertTrue(self.export("W", "--threads", "1").decode() == TABLES["W"][1])
        for options in ([], ["--quote", "always", "--null", "NULL", "-d", ";"],
                        ["--date-format", "%d.%m.%Y", "--no-header", "--row-delimiter", "\\r\\n"]):
            one = self.export("W", "--threads", "1", *options)
            for threads in (["--threads", "2"], ["--threads=3"], ["--threads", "7"], []):
                with self.subTest(options=options, threads=threads):
                    self.assertTrue(self.export("W", *threads, *options) == one)

    def test_an_output_that_fails_stops_every_thread(self):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([MDBTOOL, "export", "--threads", "3", self.db, "W"], stdout=full,
                               stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"cannot write the output", p.stderr)

    def test_while_another_program_saves_rows_each_export_is_one_state(self):
        # The writer adds batches of 500 rows with the next ids; every export
        # must show whole batches, each row once.
        rc, _, err = tool("sql", self.db, stdin="CREATE TABLE C (id Long, t Text(60), m Memo, dt DateTime)\n")
        self.assertEqual(rc, 0, err)
        rc, _, err = tool("import", self.db, "C", "-", stdin=TABLES["W"][1])
        self.assertEqual(rc, 0, err)
        batches, batch = 6, 500
        done = threading.Event()
        writer_errors = []

        def write():
            try:
                for k in range(batches):
                    rows = "".join(f"{40000 + k * batch + i},x,,\n" for i in range(batch))
                    for _ in range(50):  # waits for the exports may run out
                        rc, _, err = tool("import", self.db, "C", "-", stdin="id,t,m,dt\n" + rows)
                        if rc == 0:
                            break
                    else:
                        writer_errors.append(err)
            finally:
                done.set()

        writer = threading.Thread(target=write)
        writer.start()
        exports = 0
        while not done.is_set() or exports < 3:
            rc, out, err = tool("export", "--threads", "3", "--no-header", self.db, "C")
            self.assertEqual((rc, err), (0, ""))
            ids = sorted(int(line.split(b",", 1)[0]) for line in out.splitlines() if line[:1].isdigit())
            self.assertEqual(len(ids) % batch, 0)
            self.assertTrue(ids == list(range(len(ids))), "rows lost or seen twice")
            exports += 1
        writer.join()
        self.assertEqual(writer_errors, [])

    def test_binary_forms(self):
        self.check_cases("B", [
            ([], 'id,bin,ole\n1,2C22,DEADBEEF00\n2,"",\n3,,FF\n'),
            (["--binary", "base64"], 'id,bin,ole\n1,LCI=,3q2+7wA=\n2,"",\n3,,/w==\n'),
            (["--binary=octal"], 'id,bin,ole\n1,\\054\\042,\\336\\255\\276\\357\\000\n2,"",\n3,,\\377\n'),
            # The bytes themselves, quoted as a text would be: here a comma and a quote.
            (["--binary=raw"], b'id,bin,ole\n1,",""",\xde\xad\xbe\xef\x00\n2,"",\n3,,\xff\n'),
        ])

    def test_export_reads_back_through_import(self):
        # Empty binary values stay empty, not null; dates and quoted texts arrive as they left.
        for table, (create, _) in TABLES.items():
            with self.subTest(table=table):
                original = self.export(table)
                copy = table + "copy"
                rc, _, err = tool("sql", self.db, stdin=create.replace(f"TABLE {table} ", f"TABLE {copy} ") + "\n")
                self.assertEqual(rc, 0, err)
                rc, _, err = tool("import", self.db, copy, "-", stdin=original.decode())
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.export(copy), original)

    def test_wrong_command_lines_are_usage_errors(self):
        cases = [
            ["--quote", "sometimes"], ["--escape", "twice"], ["--binary=bits"], ["--insert=oracle"],
            ["--table-name", "T"], ["--insert", "sqlite", "-d", ";"], ["--insert=mysql", "--no-header"],
            ["--insert=postgresql", "--binary=hex"], ["--binary", "raw", "--quote", "never"],
            ["--date-format", "%Q"], ["--date-format", "50%"], ["-d", ""], ["--row-delimiter="],
            ["--quote-char", "ab"], ["--quote-char", ","], ["--frob"], ["--insert=sqlite", "--table-name="],
            ["--threads", "0"], ["--threads=65"], ["--threads", "two"], ["--threads="], ["--insert=sqlite", "--threads=2"],
        ]
        for options in cases:
            with self.subTest(options=options):
                rc, out, err = tool("export", *options, self.db, "Q")
                self.assertEqual((rc, out), (2, b""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn("see mdbtool help export", err)
        # An option's value is never taken for the file.
        rc, out, err = tool("export", self.db, "Q", "-d")
        self.assertEqual((rc, out), (2, b""), err)
        rc, out, err = tool("export", "-d", ";", os.path.join(self.dir.name, "missing.mdb"), "Q")
        self.assertEqual(rc, 1)
        self.assertTrue(err.startswith(f"mdbtool: {self.dir.name}/missing.mdb: "), err)


EVERY_COLUMNS = ("id Long, [yes] Bit, [byte] Byte, small Short, whole Long, cash Currency, [single] Single, "
                 "[double] Double, [when] DateTime, bin Binary(8), [Имя \"x\" 'y'] Text(50), ole LongBinary, "
                 "memo Memo, guid GUID, exact Decimal(28,4)")
EVERY_ROWS = (
    'id,yes,byte,small,whole,cash,single,double,when,bin,"Имя ""x"" \'y\'",ole,memo,guid,exact\n'
    "1,1,255,-32768,2147483647,-922337203685477.5808,1.5,0.1,2024-02-29 13:45:07,00FF10,Привет,DEADBEEF,memo,"
    "{6F9619FF-8B86-D011-B42D-00C04FC964FF},-123456789012345678901234.5678\n"
    '2,0,0,32767,-2147483648,922337203685477.5807,-0.25,1e-300,1600-01-01 18:00:00,"","","","",,0.0001\n'
    "3,,,,,,,,,,,,,,\n")
# The rows as a reader of each database gives them back.
EVERY_IN_SQLITE = [
    (1, 1, 255, -32768, 2147483647, "-922337203685477.5808", 1.5, 0.1, "2024-02-29 13:45:07", b"\x00\xff\x10",
     "Привет", b"\xde\xad\xbe\xef", "memo", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "-123456789012345678901234.5678"),
    (2, 0, 0, 32767, -2147483648, "922337203685477.5807", -0.25, 1e-300, "1600-01-01 18:00:00", b"", "", b"", "",
     None, "0.0001"),
    (3, 0) + (None,) * 13,
]
EVERY_IN_POSTGRESQL = [
    "1\tt\t255\t-32768\t2147483647\t-922337203685477.5808\t1.5\t0.1\t2024-02-29 13:45:07\t\\x00ff10\tПривет\t"
    "\\xdeadbeef\tmemo\t6f9619ff-8b86-d011-b42d-00c04fc964ff\t-123456789012345678901234.5678",
    "2\tf\t0\t32767\t-2147483648\t922337203685477.5807\t-0.25\t1e-300\t1600-01-01 18:00:00\t\\x\t\t\\x\t\t\t0.0001",
    "3\tf" + "\t" * 13,
]
EVERY_DDL = {
    "sqlite": 'CREATE TABLE "{}" (id INTEGER, yes INTEGER, byte INTEGER, small INTEGER, whole INTEGER, cash TEXT, '
              'single REAL, double REAL, "when" TEXT, bin BLOB, "Имя ""x"" \'y\'" TEXT, ole BLOB, memo TEXT, '
              'guid TEXT, exact TEXT);\n',
    "postgresql": 'CREATE TABLE "{}" (id integer, yes boolean, byte smallint, small smallint, whole integer, '
                  'cash numeric(19,4), single real, double double precision, "when" timestamp, bin bytea, '
                  '"Имя ""x"" \'y\'" text, ole bytea, memo text, guid uuid, exact numeric(28,4));\n',
}

# Texts that try to end their literal early, and the literal of each in
# SQLite, PostgreSQL and MySQL.
ESCAPES = [
    ("it's", "'it''s'", "'it''s'", "'it''s'"),
    ("back\\slash", "'back\\slash'", "E'back\\\\slash'", "'back\\\\slash'"),
    ("a\\'b", "'a\\''b'", "E'a\\\\''b'", "'a\\\\''b'"),
    ("ends in \\", "'ends in \\'", "E'ends in \\\\'", "'ends in \\\\'"),
    ("'); DROP TABLE x; --", "'''); DROP TABLE x; --'", "'''); DROP TABLE x; --'", "'''); DROP TABLE x; --'"),
    # The sqlite3 shell would drop the CR before a line end.
    ("line1\nline2\r\nend", "'line1\nline2' || char(13) || '\nend'", "'line1\nline2\r\nend'", "'line1\nline2\r\nend'"),
    ("\x01\x08\t\x1a\x1f\x7f", "'\x01\x08\t\x1a\x1f\x7f'", "'\x01\x08\t\x1a\x1f\x7f'", "'\x01\x08\t\\Z\x1f\x7f'"),
    ('"dq" `bt` [br]', "'\"dq\" `bt` [br]'", "'\"dq\" `bt` [br]'", "'\"dq\" `bt` [br]'"),
]
DIALECTS = ["sqlite", "postgresql", "mysql"]
# Brackets, the quotes of every dialect, Cyrillic.
TARGET = "to `x` \"y\" [z] 'ф'"
TARGET_QUOTED = {"sqlite": '"to `x` ""y"" [z] \'ф\'"', "postgresql": '"to `x` ""y"" [z] \'ф\'"',
                 "mysql": "`to ``x`` \"y\" [z] 'ф'`"}


def csv_field(text):
    return '"' + text.replace('"', '""') + '"'


class Inserts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.db = os.path.join(cls.dir.name, "t.mdb")
        for args, stdin in [(["create", cls.db], None),
                            (["sql", cls.db], f"CREATE TABLE Every ({EVERY_COLUMNS})\nCREATE TABLE E (id Long, t Memo)\n"),
                            (["sql", cls.db], "CREATE TABLE N (id Long, t Memo)\n"),
                            (["import", cls.db, "N", "-"], 'id,t\n1,"a\0b"\n2,ok\n'),
                            (["import", cls.db, "Every", "-"], EVERY_ROWS),
                            (["import", cls.db, "E", "-"],
                             "id,t\n" + "".join(f"{i},{csv_field(e[0])}\n" for i, e in enumerate(ESCAPES)))]:
            rc, _, err = tool(*args, stdin=stdin)
            assert rc == 0, err

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def inserts(self, table, *options):
        rc, out, err = tool("export", *options, self.db, table)
        self.assertEqual((rc, err), (0, ""), options)
        return out.decode()

    def test_each_dialect_quotes_names_and_texts_its_own_way(self):
        for k, dialect in enumerate(DIALECTS):
            with self.subTest(dialect=dialect):
                columns = "`id`, `t`" if dialect == "mysql" else '"id", "t"'
                want = "".join(f"INSERT INTO {TARGET_QUOTED[dialect]} ({columns}) VALUES ({i}, {e[k + 1]});\n"
                               for i, e in enumerate(ESCAPES))
                self.assertEqual(self.inserts("E", f"--insert={dialect}", "--table-name", TARGET), want)

    def test_mysql_literals(self):
        # No server to read them here: the text itself.
        columns = ", ".join(f"`{c}`" for c in ["id", "yes", "byte", "small", "whole", "cash", "single", "double",
                                               "when", "bin", "Имя \"x\" 'y'", "ole", "memo", "guid", "exact"])
        head = f"INSERT INTO `Every` ({columns}) VALUES ("
        self.assertEqual(self.inserts("Every", "--insert", "mysql"),
                         head + "1, TRUE, 255, -32768, 2147483647, -922337203685477.5808, 1.5, 0.1, "
                         "'2024-02-29 13:45:07', X'00FF10', 'Привет', X'DEADBEEF', 'memo', "
                         "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', -123456789012345678901234.5678);\n" +
                         head + "2, FALSE, 0, 32767, -2147483648, 922337203685477.5807, -0.25, 1e-300, "
                         "'1600-01-01 18:00:00', X'', '', X'', '', NULL, 0.0001);\n" +
                         head + "3, FALSE" + ", NULL" * 13 + ");\n")

    def test_a_nul_character_in_text(self):
        # SQLite and MySQL hold it; PostgreSQL text cannot: NULL, and a warning that says where.
        cases = [("sqlite", "'a' || char(0) || 'b'", ""), ("mysql", "'a\\0b'", ""),
                 ("postgresql", "NULL", "mdbtool: warning: values the target cannot hold, written as NULL: 1 "
                                        "(the first: row 1, column t)\n")]
        for dialect, literal, warning in cases:
            with self.subTest(dialect=dialect):
                rc, out, err = tool("export", "--insert", dialect, self.db, "N")
                self.assertEqual((rc, err), (0, warning))
                self.assertIn(f"VALUES (1, {literal});\n", out.decode())
        sqlite = shutil.which("sqlite3")
        if sqlite:
            out = os.path.join(self.dir.name, "nul.sqlite")
            script = "CREATE TABLE N (id INTEGER, t TEXT);\n" + self.inserts("N", "--insert=sqlite")
            p = subprocess.run([sqlite, "-bail", out], input=script.encode(), capture_output=True, timeout=60)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            with sqlite3.connect(out) as db:
                self.assertEqual(db.execute("SELECT CAST(t AS BLOB) FROM N ORDER BY id").fetchall(),
                                 [(b"a\0b",), (b"ok",)])

    def test_sqlite_reads_back_every_value(self):
        sqlite = shutil.which("sqlite3")
        if not sqlite:
            self.skipTest("sqlite3 is not installed")
        out = os.path.join(self.dir.name, "out.sqlite")
        script = (EVERY_DDL["sqlite"].format("Every") + self.inserts("Every", "--insert=sqlite") +
                  f'CREATE TABLE {TARGET_QUOTED["sqlite"]} (id INTEGER, t TEXT);\n' +
                  self.inserts("E", "--insert=sqlite", "--table-name", TARGET))
        p = subprocess.run([sqlite, "-bail", out], input=script.encode(), capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with sqlite3.connect(out) as db:
            self.assertEqual(db.execute('SELECT * FROM "Every" ORDER BY id').fetchall(), EVERY_IN_SQLITE)
            self.assertEqual(db.execute(f'SELECT t FROM {TARGET_QUOTED["sqlite"]} ORDER BY id').fetchall(),
                             [(e[0],) for e in ESCAPES])

    def test_postgresql_reads_back_every_value(self):
        if pg_server is None or pg_server.missing_programs():
            self.skipTest("no PostgreSQL server programs here")
        escapes = self.inserts("E", "--insert=postgresql", "--table-name", TARGET)
        with pg_server.Server() as pg:
            rc, out, err = pg.psql("postgres", EVERY_DDL["postgresql"].format("Every") +
                                   self.inserts("Every", "--insert=postgresql") +
                                   f'CREATE TABLE {TARGET_QUOTED["postgresql"]} (id integer, t text);\n' + escapes +
                                   # The E'' literals mean the same under the old reading of backslashes.
                                   "SET standard_conforming_strings = off;\n" +
                                   escapes.replace("VALUES (", "VALUES (100 + ") +
                                   'SELECT * FROM "Every" ORDER BY id;\n'
                                   "SELECT encode(convert_to(t, 'UTF8'), 'hex') FROM "
                                   f'{TARGET_QUOTED["postgresql"]} ORDER BY id;\n')
            self.assertEqual(rc, 0, err)
            lines = out.splitlines()
            self.assertEqual(lines[:3], EVERY_IN_POSTGRESQL)
            self.assertEqual(lines[3:], [e[0].encode().hex() for e in ESCAPES] * 2)


if __name__ == "__main__":
    MDBTOOL = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
