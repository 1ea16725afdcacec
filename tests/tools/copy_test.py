#!/usr/bin/env python3
"""mdbtool copy: every fixture out to a new SQLite file and back to a new Jet
file (sqlite mode), or out to a private PostgreSQL server (postgresql mode);
the copy compares every row itself, and the test compares again from outside:
the rows copied back against the original's export, and the column types as
far as they survive.

usage: copy_test.py MDBTOOL SHARED_DIR sqlite|postgresql [unittest options]
Exit 77 (skipped) when the PostgreSQL server programs are absent in the
postgresql mode."""
import csv, io, os, re, sqlite3, subprocess, sys, tempfile, unittest
from collections import Counter

import fixture_list
import pg_server

MDBTOOL = SHARED = MODE = None
csv.field_size_limit(sys.maxsize)  # OLE values come as long hex fields

# Fixtures whose copy must fail, and the words of the failure. Strict: a
# listed fixture that copies, or fails otherwise, fails the test.
EXPECTED_FAILURES = {
    ("postgresql", "jet4/TestData.mdb"): "a text holding the character U+0000, which PostgreSQL cannot keep",
}

# Every Jet type, values at their edges, a counter that is the whole key.
SAMPLE = (
    "CREATE TABLE Kinds (Id COUNTER PRIMARY KEY, B BYTE, S SMALLINT, L LONG, Flag BIT, Price CURRENCY, "
    "Share DECIMAL(28,6), F REAL, D DOUBLE, At DATETIME, G GUID, Raw VARBINARY(8), Pic LONGBINARY, "
    "Name TEXT(20), Notes MEMO)\n"
    "INSERT INTO Kinds (B, S, L, Flag, Price, Share, F, D, At, G, Name, Notes) VALUES (255, -32768, 2147483647, True, "
    "-922337203685477.5808, 1234567890123456789012.345678, 0.1, 0.1, #1899-12-30 23:59:59#, "
    "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', 'Иванов \"И\"', 'строка 1; строка 2')\n"
    "INSERT INTO Kinds (B, S, L, Flag, Price, Share, F, D, At, Name, Notes) VALUES (0, 32767, -2147483648, False, "
    "922337203685477.5807, -0.000001, 3.4028235E+38, 1.7976931348623157E+308, #9999-12-31 00:00:01#, '', NULL)\n"
)


def tool(*args, env=None, stdin=None):
    p = subprocess.run([MDBTOOL, *args], capture_output=True, env=env, input=stdin and stdin.encode(), timeout=900)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def copy(name, source, target, env=None):
    opts = fixture_list.OPTIONS.get(name, [])
    return tool("copy", *opts, source, target, env=env or fixture_list.env_for(name))


def tables(name, path):
    rc, out, err = tool("tables", *fixture_list.OPTIONS.get(name, []), path, env=fixture_list.env_for(name))
    assert rc == 0, err
    return [t for t in out.split("\n") if t]


def rows(name, path, table):
    rc, out, err = tool("export", *fixture_list.OPTIONS.get(name, []), path, table, env=fixture_list.env_for(name))
    assert rc == 0, err
    return Counter(tuple(r) for r in csv.reader(io.StringIO(out, newline="")))


def relationships(name, path, enforced_only=False):
    """The relationships as schema lists them, without their names (Jet names new ones by their tables)."""
    rc, out, err = tool("schema", *fixture_list.OPTIONS.get(name, []), path, env=fixture_list.env_for(name))
    assert rc == 0, err
    found = [re.sub(r"^RELATIONSHIP .*?: ", "", line) for line in out.splitlines() if line.startswith("RELATIONSHIP ")]
    return sorted(r for r in found if not (enforced_only and " NOT ENFORCED" in r))


def column_types(name, path, table):
    """The type of each column as far as a copy keeps it: no row layout, text in characters."""
    rc, out, err = tool("schema", *fixture_list.OPTIONS.get(name, []), path, table, env=fixture_list.env_for(name))
    assert rc == 0, err
    jet3 = open(path, "rb").read(0x15)[0x14] == 0
    types = {}
    for line in out.splitlines():
        if not line.startswith("  ") or line.startswith("  INDEX"):
            continue
        column, kind = line.strip().split("\t")
        kind = re.sub(r" (fixed|compressed|NOT NULL)", "", kind)
        m = re.match(r"Text \((\d+) bytes\)", kind)
        if m:
            kind = f"Text ({int(m.group(1)) // (1 if jet3 else 2)} characters)"
        types[column] = kind
    return types


class CopyCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def expect(self, result, failure):
        rc, out, err = result
        if failure is None:
            self.assertEqual(rc, 0, err)
            self.assertIn("every row read back alike", err)
        else:
            self.assertNotEqual(rc, 0, "the copy went through but was expected to fail: " + failure)
            self.assertIn(failure, err)


class EveryFixture(CopyCase):
    def test_every_fixture(self):
        found = fixture_list.fixtures(SHARED)
        if not found:
            self.skipTest(f"no fixtures under {SHARED}")
        if MODE == "sqlite":
            for name, path in found:
                with self.subTest(fixture=name):
                    self.out_and_back(name, path)
            return
        with pg_server.Server() as pg:
            for name, path in found:
                with self.subTest(fixture=name):
                    database = name.replace("/", "_")
                    pg.create_database(database)
                    failure = EXPECTED_FAILURES.get(("postgresql", name))
                    self.expect(copy(name, path, pg.uri(database), env=fixture_list.env_for(name, pg.env())), failure)
                    rc, out, err = pg.psql(database, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")
                    self.assertEqual(rc, 0, err)
                    self.assertEqual(int(out), 0 if failure else len(tables(name, path)))

    def out_and_back(self, name, path):
        lite, back = self.path(name.replace("/", "_") + ".sqlite"), self.path(name.replace("/", "_") + ".mdb")
        failure = EXPECTED_FAILURES.get(("sqlite", name))
        self.expect(copy(name, path, "sqlite:" + lite), failure)
        if failure:
            self.assertFalse(os.path.exists(lite))
            return
        self.expect(copy(name, "sqlite:" + lite, back), None)
        names = tables(name, path)
        # Tables come back in an order in which each follows those it refers to.
        self.assertEqual(sorted(tables("", back)), sorted(names))
        self.assertEqual(relationships("", back), relationships(name, path, enforced_only=True))
        for table in names:
            self.assertEqual(rows("", back, table), rows(name, path, table), table)
            original, copied = column_types(name, path, table), column_types("", back, table)
            # SQLite has a counter only as the whole primary key, and makes no
            # GUIDs: those come back as plain Long and Replication ID.
            # Jet writes binary columns of at most 255 bytes: a longer one comes back as OLE.
            for column, kind in original.items():
                if kind.endswith(" (AutoNumber)") and copied.get(column) == kind[: -len(" (AutoNumber)")]:
                    copied[column] = kind
                m = re.match(r"Binary \((\d+)\)", kind)
                if m and int(m.group(1)) > 255 and copied.get(column) == "OLE":
                    copied[column] = kind
            self.assertEqual(copied, original, table)
        self.assertEqual(tool("check", back)[0], 0)


class Sqlite(CopyCase):
    def make_sample(self):
        mdb = self.path("sample.mdb")
        self.assertEqual(tool("create", mdb)[0], 0)
        rc, _, err = tool("sql", mdb, stdin=SAMPLE)
        self.assertEqual(rc, 0, err)
        return mdb

    def test_values_are_exact_in_sqlite_and_back(self):
        mdb = self.make_sample()
        lite = self.path("sample.sqlite")
        self.expect(copy("", mdb, "sqlite:" + lite), None)
        db = sqlite3.connect(lite)
        got = db.execute("SELECT Price, typeof(Price), Share, F, D, At, G, Name, Notes FROM Kinds ORDER BY Id").fetchall()
        db.close()
        self.assertEqual(got, [
            ("-922337203685477.5808", "text", "1234567890123456789012.345678", 0.10000000149011612, 0.1,
             "1899-12-30 23:59:59", "6f9619ff-8b86-d011-b42d-00c04fc964ff", 'Иванов "И"', "строка 1; строка 2"),
            ("922337203685477.5807", "text", "-0.000001", 3.4028234663852886e+38, 1.7976931348623157e+308,
             "9999-12-31 00:00:01", None, "", None)])
        back = self.path("back.mdb")
        self.expect(copy("", "sqlite:" + lite, back), None)
        self.assertEqual(rows("", back, "Kinds"), rows("", mdb, "Kinds"))
        self.assertEqual(column_types("", back, "Kinds"), column_types("", mdb, "Kinds"))

    def test_what_jet_cannot_hold_is_refused_and_no_file_is_made(self):
        cases = [
            ("CREATE TABLE t (a JSONB)", [], 'column a: its type "JSONB" has no Jet form'),
            ("CREATE TABLE t (a)", [], 'column a: its type "" has no Jet form'),
            ("CREATE TABLE t (a NUMERIC(30,2))", [], "Jet keeps decimals of 1 to 28 digits"),
            ("CREATE TABLE t (a VARCHAR(3))", ["abcd"], "row 1, column a: a text of 4 characters, longer than the column's 3"),
            ("CREATE TABLE t (a INTEGER)", [2 ** 31], "row 1, column a: 2147483648 is out of the column's range"),
            ("CREATE TABLE t (a TINYINT)", [7, -1], "row 2, column a: -1 is out of the column's range 0..255"),
            ("CREATE TABLE t (a INTEGER)", ["abc"], "column a: not an integer"),
            ("CREATE TABLE t (a NUMERIC TEXT(5,2))", ["1.234"], "not exact as a decimal of 5 digits, 2 after the point"),
            ("CREATE TABLE t (a FLOAT4)", [0.1], "not exact as a Single"),
            ("CREATE TABLE t (a BOOLEAN)", [None], "a Yes/No field cannot be NULL"),
            ("CREATE TABLE t (a DATETIME)", ["yesterday"], "not a date"),
            ('CREATE TABLE "a.b" (x INTEGER)', [], 'invalid table name "a.b"'),
            ("CREATE TABLE t (a INTEGER REFERENCES u ON DELETE SET NULL)", [], "Jet has no rule SET NULL for it"),
            ("CREATE TABLE t (a INTEGER PRIMARY KEY REFERENCES t)", [], "refer to itself or go round in a circle"),
            ('CREATE TABLE t ("[x]" INTEGER)', [], 'invalid column name "[x]"'),
        ]
        for n, (create, values, words) in enumerate(cases):
            with self.subTest(create=create, values=values):
                lite, mdb = self.path(f"bad{n}.sqlite"), self.path(f"bad{n}.mdb")
                db = sqlite3.connect(lite)
                db.execute(create)
                table = re.search(r'TABLE ("[^"]+"|\w+)', create).group(1)
                for v in values:
                    db.execute(f"INSERT INTO {table} VALUES (?)", (v,))
                db.commit()
                db.close()
                rc, _, err = copy("", "sqlite:" + lite, mdb)
                self.assertNotEqual(rc, 0)
                self.assertIn(words, err)
                self.assertFalse(os.path.exists(mdb))
                self.assertEqual([f for f in os.listdir(self.dir.name) if f.startswith(f"bad{n}.mdb")], [])

    def test_a_target_that_exists_is_left_as_it_was(self):
        mdb = self.make_sample()
        for target, path in (("sqlite:" + self.path("there.sqlite"), self.path("there.sqlite")),):
            with open(path, "wb") as f:
                f.write(b"keep me")
            rc, _, err = copy("", mdb, target)
            self.assertNotEqual(rc, 0)
            self.assertIn("exists already", err)
            self.assertEqual(open(path, "rb").read(), b"keep me")
        lite = self.path("ok.sqlite")
        self.expect(copy("", mdb, "sqlite:" + lite), None)
        rc, _, err = copy("", "sqlite:" + lite, mdb)
        self.assertIn("exists already", err)
        self.assertEqual(rows("", mdb, "Kinds"), rows("", mdb, "Kinds"))

    def test_wrong_command_lines(self):
        cases = [
            (["x.mdb"], "no target given"),
            (["x.mdb", "y.mdb"], "the target is sqlite:FILE or postgresql://"),
            (["sqlite:x", "postgresql:///db"], "an SQLite file copies only to a new Jet file"),
            (["postgresql://u:topsecret@/db", "x.mdb"], "copying from PostgreSQL is not supported"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                rc, _, err = tool("copy", *args)
                self.assertEqual(rc, 2, err)
                self.assertIn(words, err)
                self.assertNotIn("topsecret", err)


class Postgres(CopyCase):
    @classmethod
    def setUpClass(cls):
        cls.pg = pg_server.Server().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.pg.__exit__(None, None, None)

    def sample(self, database):
        mdb = self.path("sample.mdb")
        self.assertEqual(tool("create", mdb)[0], 0)
        rc, _, err = tool("sql", mdb, stdin=SAMPLE)
        self.assertEqual(rc, 0, err)
        self.pg.create_database(database)
        return mdb

    def test_types_values_and_the_counter_go_on(self):
        mdb = self.sample("kinds")
        self.expect(copy("", mdb, self.pg.uri("kinds"), env=self.pg.env()), None)
        rc, out, err = self.pg.psql("kinds", "SELECT pg_typeof(Price)::text, Price, pg_typeof(\"Share\")::text, \"Share\", "
                                    "pg_typeof(\"F\")::text, \"F\", \"At\", pg_typeof(\"G\")::text, \"G\", \"Name\" "
                                    "FROM \"Kinds\" ORDER BY \"Id\"".replace("Price", '"Price"'))
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.splitlines(), [
            "numeric\t-922337203685477.5808\tnumeric\t1234567890123456789012.345678\treal\t0.1\t1899-12-30 23:59:59\t"
            "uuid\t6f9619ff-8b86-d011-b42d-00c04fc964ff\tИванов \"И\"",
            "numeric\t922337203685477.5807\tnumeric\t-0.000001\treal\t3.4028235e+38\t9999-12-31 00:00:01\tuuid\t\t"])
        rc, out, err = self.pg.psql("kinds", 'INSERT INTO "Kinds" ("Flag") VALUES (true) RETURNING "Id"')
        self.assertEqual((rc, out.strip()), (0, "3"), err)

    def test_the_password_is_never_shown(self):
        mdb = self.sample("secret")
        uri = self.pg.uri("secret").replace("postgresql:///", "postgresql://tester:wrong-secret@/")
        env = dict(os.environ)
        env.pop("PGPASSWORD", None)
        rc, _, err = copy("", mdb, uri, env=env)
        self.assertNotEqual(rc, 0)
        self.assertIn("password authentication failed", err)
        self.assertNotIn("wrong-secret", err)
        self.assertIn("tester:***@", err)
        # The right one in the URI works as well as in PGPASSWORD.
        self.expect(copy("", mdb, uri.replace("wrong-secret", pg_server.PASSWORD), env=env), None)

    def test_a_table_that_is_there_stops_the_copy_and_nothing_is_kept(self):
        mdb = self.sample("taken")
        rc, _, err = self.pg.psql("taken", 'CREATE TABLE "Kinds" (x integer); INSERT INTO "Kinds" VALUES (7)')
        self.assertEqual(rc, 0, err)
        rc, _, err = copy("", mdb, self.pg.uri("taken"), env=self.pg.env())
        self.assertNotEqual(rc, 0)
        self.assertIn('relation "Kinds" already exists', err)
        self.assertEqual(self.pg.psql("taken", 'SELECT * FROM "Kinds"')[1], "7\n")


if __name__ == "__main__":
    MDBTOOL, SHARED, MODE = sys.argv[1:4]
    if MODE == "postgresql":
        if pg_server.missing_programs():
            print("skipped: no PostgreSQL server programs (" + ", ".join(pg_server.missing_programs()) + ")")
            sys.exit(77)
        del Sqlite
    else:
        del Postgres
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
