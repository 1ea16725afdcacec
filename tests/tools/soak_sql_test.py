#!/usr/bin/env python3
"""Many mdbtool processes on one file at once, as users run them: writers
that insert, update and delete (one statement a run), one that creates and
drops tables, and `mdbtool check` in a loop beside them. At the end the file
holds every change that was reported done and nothing else, and no run failed
merely because others were writing (a lock wait that ran out, or a live
writer's journal taken for one left by a crash).

usage: soak_sql_test.py MDBTOOL
Environment: SOAK_SECONDS (default 3), SOAK_WRITERS (default 4); longer runs
by hand, e.g. SOAK_SECONDS=40 SOAK_WRITERS=6. The figures go to stdout."""
import csv
import io
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

SECONDS = float(os.environ.get("SOAK_SECONDS", "3"))
WRITERS = int(os.environ.get("SOAK_WRITERS", "4"))
LOCKED, NEEDS_RECOVERY = 3, 4  # mdbtool's exit statuses


class Runs:
    """What one process did: runs by outcome, the failures' texts, the longest run."""

    def __init__(self):
        self.done = 0
        self.failed = {}
        self.texts = []
        self.longest = 0.0

    def run(self, mdbtool, args, stdin=None):
        start = time.monotonic()
        p = subprocess.run([mdbtool, *args], input=stdin, capture_output=True, text=True)
        self.longest = max(self.longest, time.monotonic() - start)
        if p.returncode == 0:
            self.done += 1
        else:
            self.failed[p.returncode] = self.failed.get(p.returncode, 0) + 1
            self.texts.append(p.stderr.strip()[:300])
        return p


def writer(mdbtool, path, k, until, runs, rows):
    """Rows of writer k have ids k*1000000 + i; rows[id] is what the file must
    hold for each once every run has ended."""
    rng = random.Random(k)
    fresh = 0
    while time.monotonic() < until:
        op = rng.random()
        if op < 0.5 or not rows:
            fresh += 1
            rid, text = k * 1000000 + fresh, f"w{k} new {fresh}"
            sql = f"INSERT INTO t (id, w, txt) VALUES ({rid}, {k}, '{text}')"
        elif op < 0.8:
            rid = rng.choice(sorted(rows))
            text = f"w{k} upd {rng.randrange(10**6)}"
            sql = f"UPDATE t SET txt = '{text}' WHERE id = {rid}"
        else:
            rid, text = rng.choice(sorted(rows)), None
            sql = f"DELETE FROM t WHERE id = {rid}"
        if runs.run(mdbtool, ["sql", path], sql + "\n").returncode == 0:
            if text is None:
                del rows[rid]
            else:
                rows[rid] = text


def tables_maker(mdbtool, path, until, runs, tables):
    n = 0
    while time.monotonic() < until:
        if tables and n % 2:
            name = sorted(tables)[0]
            sql = f"DROP TABLE {name}"
        else:
            name = f"extra{n}"
            sql = f"CREATE TABLE {name} (a LONG, b TEXT(20))"
        n += 1
        if runs.run(mdbtool, ["sql", path], sql + "\n").returncode == 0:
            if sql.startswith("DROP"):
                tables.discard(name)
            else:
                tables.add(name)


def checker(mdbtool, path, until, runs):
    while time.monotonic() < until:
        p = runs.run(mdbtool, ["check", path])
        if p.returncode == 0 and "no damage found" not in p.stdout:
            runs.texts.append("check: " + p.stdout.strip()[:300])
            runs.failed[-1] = runs.failed.get(-1, 0) + 1


def main(argv):
    mdbtool = argv[0]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "soak.mdb")
        subprocess.run([mdbtool, "create", path], check=True, capture_output=True)
        subprocess.run([mdbtool, "sql", path], input="CREATE TABLE t (id LONG, w LONG, txt TEXT(50))\n",
                       text=True, check=True, capture_output=True)

        until = time.monotonic() + SECONDS
        rows = [dict() for _ in range(WRITERS)]
        tables = set()
        runs = {f"writer {k}": Runs() for k in range(WRITERS)}
        runs["tables"] = Runs()
        runs["check"] = Runs()
        threads = [threading.Thread(target=writer, args=(mdbtool, path, k + 1, until, runs[f"writer {k}"], rows[k]))
                   for k in range(WRITERS)]
        threads.append(threading.Thread(target=tables_maker, args=(mdbtool, path, until, runs["tables"], tables)))
        threads.append(threading.Thread(target=checker, args=(mdbtool, path, until, runs["check"])))
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - started

        faults = []
        total = sum(r.done for r in runs.values())
        print(f"{WRITERS} writers, one table maker, one checker, {elapsed:.1f} s: "
              f"{total} runs done, {total / elapsed:.1f} a second")
        for name, r in runs.items():
            print(f"  {name}: {r.done} done, failed by exit status {r.failed or 'none'}, longest run {r.longest:.2f} s")
            faults += [f"{name}: {t}" for t in r.texts]

        # Every change reported done is in the file, and nothing else.
        out = subprocess.run([mdbtool, "export", path, "t"], capture_output=True, text=True, check=True).stdout
        found = {int(r["id"]): r["txt"] for r in csv.DictReader(io.StringIO(out))}
        expected = {}
        for part in rows:
            expected.update(part)
        if found != expected:
            lost = sorted(set(expected) - set(found))[:5]
            extra = sorted(set(found) - set(expected))[:5]
            wrong = sorted(i for i in set(found) & set(expected) if found[i] != expected[i])[:5]
            faults.append(f"rows differ: lost {lost}, not committed {extra}, wrong text {wrong}")
        listed = subprocess.run([mdbtool, "tables", path], capture_output=True, text=True, check=True).stdout.split()
        if set(listed) != tables | {"t"}:
            faults.append(f"tables {sorted(listed)}, expected {sorted(tables | {'t'})}")
        check = subprocess.run([mdbtool, "check", path], capture_output=True, text=True)
        if check.returncode != 0 or "no damage found" not in check.stdout:
            faults.append("final check: " + (check.stdout + check.stderr).strip()[:300])
        if os.path.exists(path + "-journal"):
            faults.append("the journal outlived the last user")

    for f in faults[:20]:
        print("FAULT", f)
    if len(faults) > 20:
        print(f"... and {len(faults) - 20} more")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
