#!/usr/bin/env python3
"""The demo timetable as the build makes it.

usage: demo_test.py MDBTOOL CMAKE BUILD_SCRIPT DEMO_DIR

Builds the demo into a new folder with the build's own script, then checks:
mdbtool check finds nothing wrong; mdbtools lists one table per group and
reads back every row of its CSV (with the counter numbering them from 1); a
second run leaves an existing file alone, even one a user changed; nothing
is left under a temporary name. Exits 77 (skip) without mdbtools.
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile


def run(cmd, **kw):
    p = subprocess.run(cmd, capture_output=True, **kw)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def main():
    mdbtool, cmake, script, demo = sys.argv[1:5]
    if not shutil.which("mdb-export") or not shutil.which("mdb-tables"):
        print("mdbtools is not installed")
        return 77
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)
            print("FAIL:", what)

    with open(os.path.join(demo, "groups.txt"), encoding="utf-8") as f:
        groups = [line.rstrip("\n").split("\t") for line in f if line.strip()]

    with tempfile.TemporaryDirectory() as tmp:
        dst = os.path.join(tmp, "Data", "Lekchii.mdb")
        build = [cmake, f"-DMDBTOOL={mdbtool}", f"-DSOURCE_DIR={demo}", f"-DDST={dst}", "-P", script]
        rc, out, err = run(build)
        if rc != 0 or not os.path.exists(dst):
            print("building the demo failed:", out, err)
            return 1
        expect(sorted(os.listdir(os.path.dirname(dst))) == ["Lekchii.mdb"], "only the demo file is left")

        rc, out, err = run([mdbtool, "check", dst])
        expect(rc == 0, f"mdbtool check: {out}{err}")

        rc, out, err = run(["mdb-tables", "-1", dst])
        expect(rc == 0 and sorted(out.splitlines()) == sorted(g for g, _ in groups),
               f"mdb-tables lists the groups: {out!r} {err}")

        for group, name in groups:
            with open(os.path.join(demo, name), encoding="utf-8", newline="") as f:
                source = list(csv.reader(f))
            expected = [source[0] + ["id"]] + [row + [str(i)] for i, row in enumerate(source[1:], 1)]
            rc, out, err = run(["mdb-export", "-T", "%Y-%m-%d %H:%M:%S", dst, group])
            got = list(csv.reader(io.StringIO(out, newline="")))
            expect(rc == 0 and got == expected, f"mdb-export {group}: {err}\n{out}")
            rc, out, err = run([mdbtool, "export", dst, group])
            got = list(csv.reader(io.StringIO(out, newline="")))
            expect(rc == 0 and got == expected, f"mdbtool export {group}: {err}\n{out}")

        # An existing demo is never replaced, whatever it holds.
        with open(dst, "rb") as f:
            built = f.read()
        rc, out, err = run(build)
        with open(dst, "rb") as f:
            expect(rc == 0 and f.read() == built, "a second build leaves the demo as it is")
        with open(dst, "ab") as f:
            f.write(b"a user's change")
        rc, out, err = run(build)
        with open(dst, "rb") as f:
            expect(rc == 0 and f.read() == built + b"a user's change", "a changed demo is kept")

    print("ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
