"""Shared helpers of the fixture comparisons: run the readers, compare CSV by column type."""
import csv, io, math, os, subprocess, sys
from decimal import Decimal, InvalidOperation

csv.field_size_limit(sys.maxsize)
HERE = os.path.dirname(os.path.abspath(__file__))
READERS = os.path.join(HERE, "..", "readers")


def run(cmd, env=None):
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=600)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def parse(text):
    return list(csv.reader(io.StringIO(text, newline="")))


def known_differences():
    out = {}
    with open(os.path.join(HERE, "known_differences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            path, table, cols, why = [p.strip() for p in line.split("|", 3)]
            out[(path, table)] = ([] if cols == "-" else [c.strip() for c in cols.split(",")], why)
    return out


def column_types(tool, mdb, table, extra):
    """Type names from `mdbtool schema`, by column."""
    rc, out, err = run([tool, "schema"] + extra + [mdb, table])
    if rc != 0:
        raise RuntimeError(err.strip())
    types = {}
    for line in out.splitlines():
        if line.startswith("  ") and not line.startswith("  INDEX "):
            name, _, rest = line[2:].partition("\t")
            types[name] = rest.split(" ")[0]
    return types


def _num(s):
    try:
        return Decimal(s.strip())
    except (InvalidOperation, ValueError):
        return None


def _f32(x):
    import struct
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def same_cell(ours, theirs, kind):
    if ours == theirs:
        return True
    if kind == "DateTime":
        # mdb-reader drops the fraction of a second; we round to the nearest.
        from datetime import datetime
        try:
            fmt = "%Y-%m-%d %H:%M:%S"
            return abs((datetime.strptime(ours, fmt) - datetime.strptime(theirs, fmt)).total_seconds()) <= 1
        except ValueError:
            return False
    if kind == "Replication":
        return ours.strip("{}").lower() == theirs.strip("{}").lower()
    a, b = _num(ours), _num(theirs)
    if a is None or b is None:
        return kind in ("Binary", "OLE") and ours.lower() == theirs.lower()
    if a == b:
        return True
    if kind == "Single":
        return _f32(a) == _f32(b)
    if kind in ("Double", "DateTime"):
        x, y = float(a), float(b)
        return math.isclose(x, y, rel_tol=1e-15, abs_tol=0.0)
    return False


def mdb_reader_csv(mdb, table, password=None):
    cmd = ["node", os.path.join(READERS, "dump.mjs")] + (["--password", password] if password else []) + [mdb, table]
    return run(cmd)


def compare_with_mdb_reader(tool, mdb, table, extra, password=None, ignore=()):
    """None when mdb-reader and our export agree (rows as multisets), else the first difference."""
    rc, ours, err = run([tool, "export"] + extra + [mdb, table])
    if rc != 0:
        return f"mdbtool failed: {err.strip()[:200]}"
    rc, theirs, err = mdb_reader_csv(mdb, table, password)
    if rc != 0:
        return f"mdb-reader failed: {err.strip().splitlines()[-1][:200] if err.strip() else rc}"
    g, r = parse(ours), parse(theirs)
    if not g or not r or g[0] != r[0]:
        return f"header differs: {g[0] if g else None} vs {r[0] if r else None}"
    if len(g) != len(r):
        return f"{len(g) - 1} rows vs {len(r) - 1}"
    types = column_types(tool, mdb, table, extra)
    kinds = [types.get(name, "") for name in g[0]]
    keep = [i for i, name in enumerate(g[0]) if name not in ignore]
    key = lambda row: [row[i] for i in keep[:1]] + [row[i] for i in keep[1:]]
    # Physical order first; both readers walk the table's pages in the same order.
    gg, rr = g[1:], r[1:]
    for attempt in (0, 1):
        bad = None
        for n, (x, y) in enumerate(zip(gg, rr)):
            for i in keep:
                if i >= len(x) or i >= len(y) or not same_cell(x[i], y[i], kinds[i]):
                    bad = f"row {n + 1} column {g[0][i]}: {x[i][:60]!r} vs {y[i][:60]!r}"
                    break
            if bad:
                break
        if not bad:
            return None
        gg, rr = sorted(gg, key=key), sorted(rr, key=key)
    return bad
