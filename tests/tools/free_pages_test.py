#!/usr/bin/env python3
"""Freed pages, end to end through mdbtool: a table grown past the first 512
pages is dropped, or emptied, and written again. The global usage map (page 1,
decoded here on its own) lists the freed pages, the file does not grow when
the same rows come back, and mdbtools and mdb-reader read what we wrote as
our own export does.

usage: free_pages_test.py MDBTOOL SHARED_DIR
Exit 77 (skipped) when mdbtools or the shared tools are absent."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from csvcompare import compare_with_mdb_reader, READERS

PAGE = 4096
LAYOUT = "a TEXT(255), b TEXT(255), c TEXT(255), notes MEMO, id COUNTER PRIMARY KEY"
ROWS = 1400


def tool(mdbtool, *args, stdin=None):
    p = subprocess.run([mdbtool, *args], input=stdin.encode() if stdin is not None else None, capture_output=True)
    if p.returncode != 0:
        raise AssertionError(f"mdbtool {' '.join(args[:1])} failed: {p.stderr.decode(errors='replace')[:300]}")
    return p.stdout.decode()


def free_pages(path):
    """The pages page 1's inline map marks free, inside the file."""
    data = open(path, "rb").read()
    count = len(data) // PAGE
    page = data[PAGE:2 * PAGE]
    rows = struct.unpack_from("<H", page, 12)[0]
    start = struct.unpack_from("<H", page, 14)[0] & 0x1FFF
    row = page[start:PAGE]  # row 0 ends at the page's end
    assert row[0] == 0, "expected an inline map"
    first = struct.unpack_from("<I", row, 1)[0]
    bits = row[5:]
    assert rows >= 1 and first == 0, f"map starts at {first}"
    assert len(bits) == max(64, (count + 63) // 64 * 8), f"{len(bits)} bytes of bits for {count} pages"
    marked = {first + i for i in range(len(bits) * 8) if bits[i // 8] >> (i % 8) & 1}
    assert all(p in marked for p in range(count, len(bits) * 8)), "pages past the end must be marked free"
    return {p for p in marked if p < count}


def pages(path):
    return os.path.getsize(path) // PAGE


def bitmap_pages(path):
    """Pages of usage-map bits (type 0x05)."""
    data = open(path, "rb").read()
    return sum(1 for at in range(0, len(data), PAGE) if data[at] == 0x05)


def main(argv):
    mdbtool, shared = argv[:2]
    compare = os.path.join(shared, "tools", "compare-with-mdbtools")
    if not os.path.exists(compare) or not shutil.which("mdb-export"):
        print("SKIP: mdbtools or the shared comparison tool is absent")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "grown.mdb")
        csv = os.path.join(tmp, "rows.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("a,b,c,notes\n")
            for i in range(ROWS):
                text = "ж" * 200 + f" ряд {i}"
                notes = "щ" * 5000 if i % 10 == 0 else ""
                f.write(f"{text},{text},{text},{notes}\n")
        tool(mdbtool, "create", db)
        tool(mdbtool, "sql", db, stdin=f"CREATE TABLE [Группа] ({LAYOUT})\n")
        before = pages(db)
        tool(mdbtool, "import", db, "Группа", csv)
        grown = pages(db)
        assert grown > 700, f"only {grown} pages"

        tool(mdbtool, "sql", db, stdin="DROP TABLE [Группа]\n")
        free = free_pages(db)
        missing = [p for p in range(before, grown) if p not in free]
        assert not missing, f"pages the dropped table held are not free: {missing[:10]}"
        print(f"dropped: {len(free)} of {grown} pages free")

        tool(mdbtool, "sql", db, stdin=f"CREATE TABLE [Группа] ({LAYOUT})\n")
        tool(mdbtool, "import", db, "Группа", csv)
        assert pages(db) == grown, f"grew from {grown} to {pages(db)} pages"

        bitmaps = bitmap_pages(db)
        tool(mdbtool, "sql", db, stdin="DELETE FROM [Группа]\n")
        tool(mdbtool, "import", db, "Группа", csv)
        # Emptied, the table has room on pages too far apart for an inline
        # map: its map of pages with room takes a bitmap page, and only that.
        grown += bitmap_pages(db) - bitmaps
        assert pages(db) == grown, f"grew from {grown} to {pages(db)} pages"
        print(f"written again twice: still {grown} pages")

        report = tool(mdbtool, "check", db)
        assert "no damage found" in report, report

        p = subprocess.run([compare, mdbtool, db, "Группа"], capture_output=True, text=True)
        assert p.returncode == 0, f"mdbtools reads otherwise: {p.stdout[:300]} {p.stderr[:300]}"
        print("mdbtools: same rows")
        if os.path.isdir(os.path.join(READERS, "node_modules", "mdb-reader")) and shutil.which("node"):
            problem = compare_with_mdb_reader(mdbtool, db, "Группа", [])
            assert problem is None, f"mdb-reader reads otherwise: {problem}"
            print("mdb-reader: same rows")
        else:
            print("mdb-reader is not installed: not compared")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
