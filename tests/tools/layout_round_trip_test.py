#!/usr/bin/env python3
"""Tables whose column layouts Access made, written back through mdbtool: on
a temporary copy every row is deleted, the export imported again and each
column updated to itself. The table must export as before, check clean, and
read alike in mdbtools and mdb-reader.

usage: layout_round_trip_test.py MDBTOOL SHARED_DIR
Exit 77 (skipped) when the fixtures, mdbtools or mdb-reader are absent."""
import os, shutil, subprocess, sys, tempfile
from csvcompare import run, parse, compare_with_mdb_reader, known_differences, READERS

CASES = [
    # fixture, table, what its layout holds
    ("jet4/fixedTextTestV2000.mdb", "users", "fixed-length text, NOT NULL columns, six indexes"),
    ("jet4/functionsV2000.mdb", "t_funcs", "a decimal in the variable part, hyperlink memo"),
    ("jet4/fixedNumericTestV2000.mdb", "test", "decimals in the fixed part, memo"),
    ("jet4/testV2000.mdb", "Table1", "byte, integer, long, currency, double, date, yes/no, GUID, text"),
    ("jet4/test2V2000.mdb", "MSP_PROJECTS", "nine memos and an OLE value over several pages"),
    ("jet4/testAccess2_2000.mdb", "Table1", "hyperlink and rich-text memo, currency, OLE"),
    ("jet4/TestData.mdb", "DataTypeTest", "replication IDs in the variable part, binary, single, decimal"),
    ("jet4/TestData.mdb", "TestMerge1", "fixed text, a replication ID in the variable part, extreme reals"),
    ("jet4/TestData.mdb", "AllTypes", "fixed text and fixed binary columns, mostly null"),
]


def tool(mdbtool, *args, stdin=None):
    p = subprocess.run([mdbtool, *args], input=stdin.encode() if stdin is not None else None, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def columns(mdbtool, mdb, table):
    rc, out, err = tool(mdbtool, "schema", mdb, table)
    if rc != 0:
        raise RuntimeError(err.strip())
    return [line[2:].split("\t")[0] for line in out.splitlines()
            if line.startswith("  ") and not line.startswith("  INDEX ")]


def quoted(name):
    return "[" + name.replace("]", "]]") + "]"


def round_trip(mdbtool, shared, compare, fixture, table, tmp):
    mdb = os.path.join(tmp, os.path.basename(fixture))
    shutil.copyfile(os.path.join(shared, "fixtures", fixture), mdb)
    rc, before, err = tool(mdbtool, "export", mdb, table)
    if rc != 0:
        return f"export failed: {err.strip()}"
    csv_path = os.path.join(tmp, "before.csv")
    with open(csv_path, "w", encoding="utf-8", newline="") as f:
        f.write(before)
    steps = [("sql", [mdb], f"DELETE FROM {quoted(table)}\n"), ("import", [mdb, table, csv_path], None)]
    updates = "".join(f"UPDATE {quoted(table)} SET {quoted(c)} = {quoted(c)}\n" for c in columns(mdbtool, mdb, table))
    steps.append(("sql", [mdb], updates))
    for command, args, stdin in steps:
        rc, out, err = tool(mdbtool, command, *args, stdin=stdin)
        if rc != 0:
            return f"{command} failed: {err.strip()[:300]}"
    rc, after, err = tool(mdbtool, "export", mdb, table)
    a, b = parse(before), parse(after)
    if rc != 0 or a[0] != b[0] or sorted(a[1:]) != sorted(b[1:]):
        return "the table reads otherwise after the round trip"
    rc, out, err = tool(mdbtool, "check", mdb)
    if rc != 0:
        return f"check: {(out + err).strip()[:300]}"
    if (fixture, table) in known_differences():
        # mdb-export misprints some of these values: it must at least read the
        # copy as it reads the original.
        original = os.path.join(shared, "fixtures", fixture)
        exports = [run(["mdb-export", "-b", "hex", m, table]) for m in (original, mdb)]
        if any(rc != 0 for rc, _, _ in exports) or sorted(parse(exports[0][1])) != sorted(parse(exports[1][1])):
            return "mdbtools reads the copy otherwise than the original"
    else:
        rc, out, err = run([compare, mdbtool, mdb, table])
        if rc != 0:
            return f"mdbtools reads otherwise: {out.strip()[:300]}"
    return compare_with_mdb_reader(mdbtool, mdb, table, [])


def main(argv):
    mdbtool, shared = argv[:2]
    compare = os.path.join(shared, "tools", "compare-with-mdbtools")
    if not os.path.isdir(os.path.join(shared, "fixtures")) or not os.path.exists(compare):
        print(f"SKIP: no fixtures or compare-with-mdbtools under {shared}")
        return 77
    if not shutil.which("mdb-export"):
        print("SKIP: mdbtools is not installed (scripts/setup installs it)")
        return 77
    if not shutil.which("node") or not os.path.isdir(os.path.join(READERS, "node_modules", "mdb-reader")):
        print("SKIP: node or mdb-reader is not installed (scripts/setup runs npm ci in tests/readers)")
        return 77
    failed = 0
    for fixture, table, holds in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            problem = round_trip(mdbtool, shared, compare, fixture, table, tmp)
        print(f"{fixture} {table} ({holds}): {'ok' if not problem else 'FAIL ' + problem}")
        failed += bool(problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
