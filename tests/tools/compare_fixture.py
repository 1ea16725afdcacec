#!/usr/bin/env python3
"""Every table of one fixture: our `mdbtool export` against mdbtools' mdb-export
(the shared compare-with-mdbtools). Where mdb-export is known to print
something other than the file holds (known_differences.txt), the mdb-reader
package must agree with us instead.

usage: compare_fixture.py MDBTOOL SHARED_DIR FIXTURE [--password P] [--charset NAME]
Exit 77 (skipped) when the shared folder is absent."""
import os, shutil, stat, sys, tempfile
from csvcompare import run, known_differences, compare_with_mdb_reader, READERS


def main(argv):
    tool, shared, fixture = argv[:3]
    password = charset = None
    rest = argv[3:]
    while rest:
        if rest[0] == "--password":
            password = rest[1]
        elif rest[0] == "--charset":
            charset = rest[1]
        rest = rest[2:]
    mdb = os.path.join(shared, "fixtures", fixture)
    compare = os.path.join(shared, "tools", "compare-with-mdbtools")
    if not os.path.exists(mdb) or not os.path.exists(compare):
        print(f"SKIP: {mdb} or {compare} is not here")
        return 77
    if not shutil.which("mdb-export") or not shutil.which("mdb-tables"):
        print("SKIP: mdbtools is not installed (scripts/setup installs it)")
        return 77
    env = dict(os.environ)
    env.pop("MDBTOOL_PASSWORD", None)
    if password:
        # Our tool reads it from the environment, off every command line.
        os.environ["MDBTOOL_PASSWORD"] = env["MDBTOOL_PASSWORD"] = password
    extra = []
    with tempfile.TemporaryDirectory() as tmp:
        runner = tool
        if charset:
            # The oracle needs its own setting; we get the code page on the command line.
            env["MDB_JET3_CHARSET"] = charset
            extra = ["--charset", charset]
            runner = os.path.join(tmp, "mdbtool")
            with open(runner, "w") as f:
                f.write(f'#!/bin/sh\ncmd="$1"; shift\nexec "{tool}" "$cmd" --charset "{charset}" "$@"\n')
            os.chmod(runner, stat.S_IRWXU)
        rc, out, err = run(["mdb-tables", "-1", mdb], env)
        tables = [t for t in out.splitlines() if t]
        known = known_differences()
        failed = 0
        for t in tables:
            cmd = [compare, runner, mdb, t]
            rc, out, err = run(cmd, env)
            line = out.strip().splitlines()[0] if out.strip() else err.strip()
            if rc == 0:
                print(line)
                continue
            entry = known.get((fixture, t))
            if not entry:
                print(f"FAIL {line}")
                failed += 1
                continue
            ignore, why = entry
            if not os.path.isdir(os.path.join(READERS, "node_modules", "mdb-reader")):
                print(f"{t}: not checked: mdb-export is known to differ ({why}) and mdb-reader is not installed")
                continue
            problem = compare_with_mdb_reader(tool, mdb, t, extra, password, ignore)
            if problem:
                print(f"FAIL {t}: mdb-export differs ({why}) and mdb-reader differs too: {problem}")
                failed += 1
            else:
                print(f"{t}: ok by mdb-reader (mdb-export differs: {why})")
        print(f"{fixture}: {len(tables) - failed} of {len(tables)} tables agree")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
