#!/usr/bin/env bash
# Makes a group of ROWS rows (1,000,000 unless told) whose names are mostly
# distinct, for bench-db-group_open: the rows of the 50,000-row fixture again
# and again, three in four of them with the row's number inside the name
# ("Физика 123456 7"), the fourth as it was; about 760,000 distinct names.
# Written with mdbtool create, sql and import, so it is a file of our own.
#   bench/db/distinct_names.sh OUT.mdb [ROWS]   (mdbtool from build-bench/)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: distinct_names.sh OUT.mdb [ROWS]}
rows=${2:-1000000}
tool=${MDBTOOL:-$here/build-bench/bin/mdbtool}
fixture=$here/../shared/fixtures/timetable/timetable-50k.mdb
table="ИВТ-21"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$tool" export "$fixture" "$table" >"$tmp/rows.csv"
python3 - "$tmp/rows.csv" "$tmp/names.csv" "$rows" <<'EOF'
import csv, sys
source, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(source, encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
header, rows = rows[0][:4], rows[1:]  # NameDis, Prepod, WeekDay, DisTime: id is the counter's
with open(target, "w", encoding="utf-8", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(header)
    for n in range(count):
        r = rows[n % len(rows)]
        name = r[0]
        if n % 4 != 3:
            head, _, tail = name.rpartition(" ")
            name = f"{head} {n} {tail}" if head else f"{name} {n}"
        w.writerow([name] + r[1:4])
EOF
rm -f "$out"
"$tool" create "$out"
echo "CREATE TABLE [$table] (NameDis TEXT(50), Prepod TEXT(20), WeekDay TEXT(15), DisTime DATETIME, id COUNTER PRIMARY KEY)" |
  "$tool" sql "$out"
"$tool" import "$out" "$table" "$tmp/names.csv"
