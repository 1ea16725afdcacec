#!/usr/bin/env bash
# mdbtool export against mdb-export: median time and peak memory on the
# largest fixture tables, and on a copy of the 50 000-row table made ten times
# larger (memory must stay flat: the export streams a page at a time).
#   bench/export_speed.sh [FIXTURES_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fixtures=${1:-$here/../shared/fixtures}
build=$here/build-bench
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_SANITIZE=OFF -DTIMETABLE_GUI=OFF \
  -DTIMETABLE_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target mdbtool bench-measure bench-make_bigger_table >/dev/null
tool=$build/bin/mdbtool
measure=$build/bin/bench-measure
runs=${RUNS:-9}

compare() {  # file table
  echo "== $(basename "$1") / $2"
  "$measure" --runs "$runs" "$tool" export "$1" "$2" --vs mdb-export "$1" "$2" |
    sed -e 's/^first /mdbtool   /' -e 's/^second/mdb-export/' -e 's#second/first#mdb-export/mdbtool#'
}

compare "$fixtures/timetable/timetable-50k.mdb" "ИВТ-21"
compare "$fixtures/jet4/Northwind-Database-Example__Northwind.mdb" "Order Details"
compare "$fixtures/jet3/nwind.mdb" "Order Details"
compare "$fixtures/jet3/nwind.mdb" "Employees"
compare "$fixtures/jet4/testAccess2_2000.mdb" "Table1"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bin/bench-make_bigger_table" "$fixtures/timetable/timetable-50k.mdb" "ИВТ-21" 10 "$tmp/big.mdb"
echo "rows: $("$tool" export "$tmp/big.mdb" "ИВТ-21" | tail -n +2 | wc -l) in the 10x copy"
RUNS=3 runs=3 compare "$tmp/big.mdb" "ИВТ-21"
