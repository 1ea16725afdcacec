#!/usr/bin/env python3
"""Every table of a fixture written back through our engine, on a temp copy:
export it, delete every row, import the export, set every column to itself,
export again. The second export must hold the rows of the first (the
import keeps the Counter values it is given), `mdbtool check` must pass, and
mdbtools and the mdb-reader package must read the written file as we do.

Relationships may refuse a delete of a parent before its children or an
import of children before their parents, so deletes and imports go in passes
until nothing more goes through. Jet 3 files are read-only for our writer:
there every write must be refused with a message and leave the file as it
was.

usage: roundtrip_test.py MDBTOOL SHARED_DIR [FIXTURE ...]
FIXTURE is a path under SHARED_DIR/fixtures; without one, every .mdb there.
Exit 77 (skipped) when the fixtures are absent."""
import hashlib, os, re, shutil, subprocess, sys, tempfile
from collections import Counter
from csvcompare import parse, known_differences, compare_with_mdb_reader, READERS

# What our tool needs to open a fixture, as the other fixture tests pass it;
# a password goes in the environment, never on a command line.
OPTIONS = {
    "jet3/charsetGBK.mdb": ["--charset", "GBK"],
}
PASSWORDS = {
    "jet4/V2000_with-password.mdb": "password",
    "jet4/password.mdb": "ucanaccess",
}
FOLDERS = ("jet3", "jet4", "timetable", "written-elsewhere")

# Tables our writer cannot take yet: (fixture, table) -> (why, words of the
# failure). Strict: a listed table that passes, or fails otherwise, fails the
# test, so the list only ever shrinks.
EXPECTED_FAILURES = {}

CRASH_SIGNS = ("Sanitizer", "runtime error:", "terminate called")
# A fixture with more tables is written back in a sample of them, to keep
# the run short under the sanitizers.
SAMPLE_TABLES = 30


class Crash(Exception):
    pass


def run(cmd, stdin=None):
    p = subprocess.run(cmd, input=stdin, capture_output=True, timeout=900)
    err = p.stderr.decode("utf-8", "replace").strip()
    if p.returncode < 0 or any(s in err for s in CRASH_SIGNS):
        raise Crash(f"{os.path.basename(cmd[0])} {cmd[1]} crashed (exit {p.returncode}): {err[-1500:]}")
    return p.returncode, p.stdout, err


def quoted(name):
    if "]" in name:
        raise ValueError(f"the name {name!r} holds ']', which no bracketed SQL name can")
    return f"[{name}]"


def jet_version(path):
    with open(path, "rb") as f:
        f.seek(0x14)
        b = f.read(1)
    return 3 if b == b"\x00" else 4


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Fixture:
    def __init__(self, tool, fixture, mdb, opts, password):
        self.tool, self.fixture, self.mdb, self.opts, self.password = tool, fixture, mdb, opts, password
        self.problems = {}  # table -> first problem

    def mdbtool(self, command, *args, stdin=None):
        return run([self.tool, command] + self.opts + [self.mdb, *args], stdin)

    def fail(self, table, problem):
        self.problems.setdefault(table, problem)

    def tables(self):
        rc, out, err = self.mdbtool("tables")
        if rc != 0:
            raise RuntimeError(f"mdbtool tables failed: {err}")
        return [t for t in out.decode("utf-8").splitlines() if t]

    def columns(self, table):
        """The names of the columns, from `mdbtool schema`."""
        rc, out, err = self.mdbtool("schema", table)
        if rc != 0:
            raise RuntimeError(f"mdbtool schema {table} failed: {err}")
        lines = out.decode("utf-8").splitlines()
        return [l[2:].partition("\t")[0] for l in lines if l.startswith("  ") and "\t" in l and not l.startswith("  INDEX ")]

    def export(self, table):
        rc, out, err = self.mdbtool("export", table)
        if rc != 0:
            raise RuntimeError(f"export failed: {err}")
        return out

    def sql_in_passes(self, statements):
        """Runs (table, statement) pairs, retrying the refused ones while a pass
        gets any through. Returns {table: error} of those never done."""
        pending, errors, passes = list(statements), {}, 0
        while pending:
            refused, i, passes = [], 0, passes + 1
            while i < len(pending):
                batch = pending[i:]
                rc, _, err = self.mdbtool("sql", stdin="".join(s + "\n" for _, s in batch).encode())
                if rc == 0:
                    break
                m = re.search(r": line (\d+): ", err)
                if not m:
                    # Nothing to blame one statement on: the rest is not known done.
                    return {t: f"mdbtool sql failed: {err[-300:]}" for t, _ in batch}
                n = int(m.group(1)) - 1
                refused.append(batch[n])
                errors[batch[n]] = f"{batch[n][1]}: {err[m.end():][:300]}"
                i += n + 1
            for s in pending:
                if s not in refused:
                    errors.pop(s, None)
            if len(refused) == len(pending):
                break
            pending = refused
        if passes > 1:
            print(f"  {statements[0][1].split()[0]}: {passes} passes")
        out = {}
        for (t, _), e in errors.items():
            out.setdefault(t, e)
        return out

    def import_in_passes(self, files):
        pending, errors, passes = list(files), {}, 0
        while pending:
            retry, passes = [], passes + 1
            for table, path in pending:
                rc, _, err = self.mdbtool("import", table, path)
                if rc == 0:
                    errors.pop(table, None)
                else:
                    errors[table] = f"import failed: {err[-300:]}"
                    retry.append((table, path))
            if len(retry) == len(pending):
                break
            pending = retry
        if passes > 1:
            print(f"  import: {passes} passes")
        return errors

    def roundtrip(self, tmp):
        tables = every = self.tables()
        if len(every) > SAMPLE_TABLES:
            step = len(every) / SAMPLE_TABLES
            tables = [every[int(i * step)] for i in range(SAMPLE_TABLES)] + [every[-1]]
            print(f"  a sample of {len(tables)} tables of {len(every)}")
        first, files = {}, []
        for t in tables:
            first[t] = self.export(t)
            path = os.path.join(tmp, f"{len(files)}.csv")
            with open(path, "wb") as f:
                f.write(first[t])
            files.append((t, path))
        for t, e in self.sql_in_passes([(t, f"DELETE FROM {quoted(t)}") for t in tables]).items():
            self.fail(t, e)
        for t in tables:
            left = len(parse(self.export(t).decode("utf-8"))) - 1
            if t not in self.problems and left:
                self.fail(t, f"{left} rows left after DELETE")
        for t, e in self.import_in_passes([(t, p) for t, p in files if t not in self.problems]).items():
            self.fail(t, e)
        updates = [(t, f"UPDATE {quoted(t)} SET " + ", ".join(f"{quoted(c)} = {quoted(c)}" for c in self.columns(t)))
                   for t in tables if t not in self.problems]
        for t, e in self.sql_in_passes(updates).items():
            self.fail(t, e)
        for t in tables:
            if t in self.problems:
                continue
            a, b = parse(first[t].decode("utf-8")), parse(self.export(t).decode("utf-8"))
            if a[0] != b[0]:
                self.fail(t, f"header changed: {a[0]} -> {b[0]}")
            else:
                before, after = Counter(map(tuple, a[1:])), Counter(map(tuple, b[1:]))
                if before != after:
                    lost, new = list(before - after), list(after - before)
                    self.fail(t, f"rows changed: {len(a) - 1} -> {len(b) - 1}; lost {lost[:1]}, new {new[:1]}")
        rc, out, err = self.mdbtool("check")
        if rc != 0:
            report = (out.decode("utf-8", "replace") + err).strip()
            self.fail("(check)", f"mdbtool check: {report[:600]}")
        self.readers(tables)

    def readers(self, tables):
        if shutil.which("mdb-export"):
            self.mdbtools(tables)
        else:
            print("  mdbtools is not installed: the written file is not read by it")
        if os.path.isdir(os.path.join(READERS, "node_modules", "mdb-reader")) and shutil.which("node"):
            known = known_differences()
            for t in tables:
                if t in self.problems:
                    continue
                ignore = known.get((self.fixture, t), ([], ""))[0]
                problem = compare_with_mdb_reader(self.tool, self.mdb, t, self.opts, self.password, ignore)
                if problem:
                    self.fail(t, f"mdb-reader reads it otherwise: {problem}")
        else:
            print("  mdb-reader is not installed: the written file is not read by it")

    def mdbtools(self, tables):
        compare = os.path.join(SHARED, "tools", "compare-with-mdbtools")
        todo = [t for t in tables if t not in self.problems]
        if not todo:
            return
        _, out, _ = run([compare, self.tool, self.mdb] + todo)
        lines = out.decode("utf-8", "replace").splitlines()
        known = known_differences()
        for t in todo:
            line = next((l for l in lines if l.startswith(t + ": ")), f"{t}: no verdict")
            if ": ok" in line[len(t):len(t) + 5] or (self.fixture, t) in known:
                continue  # a known difference is judged by mdb-reader alone
            self.fail(t, f"mdb-export reads it otherwise: {line[len(t) + 2:][:300]}")

    def refused(self, tmp):
        """Jet 3: each kind of write is refused with a message, the file untouched."""
        before = digest(self.mdb)
        for t in self.tables():
            path = os.path.join(tmp, "rows.csv")
            with open(path, "wb") as f:
                f.write(self.export(t))
            for what, (rc, _, err) in (("DELETE", self.mdbtool("sql", stdin=f"DELETE FROM {quoted(t)}\n".encode())),
                                       ("import", self.mdbtool("import", t, path))):
                if rc == 0:
                    self.fail(t, f"{what} on a Jet 3 file reported success")
                elif "read-only" not in err:
                    self.fail(t, f"{what} on a Jet 3 file was not refused clearly: {err[-300:]}")
        if digest(self.mdb) != before:
            self.fail("(file)", "a refused write changed the file")
        left = [n for n in os.listdir(tmp) if n != "rows.csv" and n != os.path.basename(self.mdb)]
        if left:
            self.fail("(file)", f"a refused write left {left} beside the file")


def run_fixture(tool, fixture):
    src = os.path.join(SHARED, "fixtures", fixture)
    with tempfile.TemporaryDirectory() as tmp:
        mdb = os.path.join(tmp, os.path.basename(fixture))
        shutil.copyfile(src, mdb)
        os.chmod(mdb, 0o644)
        fx = Fixture(tool, fixture, mdb, OPTIONS.get(fixture, []), PASSWORDS.get(fixture))
        os.environ.pop("MDBTOOL_PASSWORD", None)
        if fx.password:
            os.environ["MDBTOOL_PASSWORD"] = fx.password  # our tool and compare-with-mdbtools' runs of it
        try:
            if jet_version(mdb) == 3:
                fx.refused(tmp)
            else:
                fx.roundtrip(tmp)
        except (RuntimeError, ValueError, Crash, subprocess.TimeoutExpired) as e:
            fx.fail("(fixture)", str(e))
    return fx.problems


def main(argv):
    global SHARED
    tool, SHARED = argv[:2]
    root = os.path.join(SHARED, "fixtures")
    if not os.path.isdir(root):
        print(f"SKIP: no fixtures under {SHARED}")
        return 77
    fixtures = argv[2:] or sorted(f"{d}/{n}" for d in FOLDERS if os.path.isdir(os.path.join(root, d))
                                  for n in os.listdir(os.path.join(root, d)) if n.endswith(".mdb"))
    failed = 0
    for fixture in fixtures:
        if not os.path.exists(os.path.join(root, fixture)):
            print(f"SKIP: {fixture} is not under {root}")
            return 77
        problems = run_fixture(tool, fixture)
        expected = {t: e for (f, t), e in EXPECTED_FAILURES.items() if f == fixture}
        for t, problem in sorted(problems.items()):
            if t in expected and expected[t][1] in problem:
                print(f"{fixture} {t}: expected failure ({expected[t][0]}): {problem}")
            else:
                also = f" (listed as failing otherwise: {expected[t][1]})" if t in expected else ""
                print(f"FAIL {fixture} {t}: {problem}{also}")
                failed += 1
        for t in sorted(set(expected) - set(problems)):
            print(f"FAIL {fixture} {t}: passes now; remove it from EXPECTED_FAILURES in {os.path.basename(__file__)}")
            failed += 1
        if not problems and not expected:
            print(f"{fixture}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
