#!/usr/bin/env bash
# mdbtool export against mdb-export: median time and peak memory on the
# largest fixture tables, and on copies of the 50 000-row table made 2, 10 and
# 20 times larger (memory must stay flat: the export streams a page at a
# time). The 100 000- and 1 000 000-row copies are also read by mdb-reader
# (the npm reader scripts/setup installs in tests/readers) when node and it
# are there. A large table is exported on several threads (see export
# --threads); the same tables on one thread are shown beside.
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

compare() {  # file table [export options]
  echo "== $(basename "$1") / $2${3:+ (${*:3})}"
  "$measure" --runs "$runs" "$tool" export "${@:3}" "$1" "$2" --vs mdb-export "$1" "$2" |
    sed -e 's#^second/first#mdb-export/mdbtool#' -e 's/^first /mdbtool   /' -e 's/^second/mdb-export/'
}

compare "$fixtures/timetable/timetable-50k.mdb" "ИВТ-21"
compare "$fixtures/jet4/Northwind-Database-Example__Northwind.mdb" "Order Details"
compare "$fixtures/jet3/nwind.mdb" "Order Details"
compare "$fixtures/jet3/nwind.mdb" "Employees"
compare "$fixtures/jet4/testAccess2_2000.mdb" "Table1"

reader=$here/bench/mdb_reader_export.mjs
compare_reader() {  # file table
  if ! command -v node >/dev/null || [ ! -d "$here/tests/readers/node_modules/mdb-reader" ]; then
    echo "(mdb-reader: not installed; cd tests/readers && npm ci)"
    return
  fi
  "$measure" --runs "$runs" "$tool" export "$1" "$2" --vs node "$reader" "$1" "$2" |
    sed -e 's#^second/first#mdb-reader/mdbtool#' -e 's/^first /mdbtool   /' -e 's/^second/mdb-reader/'
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for times in 2 10 20; do
  "$build/bin/bench-make_bigger_table" "$fixtures/timetable/timetable-50k.mdb" "ИВТ-21" "$times" "$tmp/x$times.mdb" >/dev/null
  echo "rows: $("$tool" export "$tmp/x$times.mdb" "ИВТ-21" | tail -n +2 | wc -l) in the ${times}x copy"
done
runs=${BIG_RUNS:-7} compare "$tmp/x2.mdb" "ИВТ-21"
runs=${BIG_RUNS:-7} compare "$tmp/x2.mdb" "ИВТ-21" --threads 1
runs=${BIG_RUNS:-7} compare_reader "$tmp/x2.mdb" "ИВТ-21"
runs=${BIG_RUNS:-3} compare "$tmp/x10.mdb" "ИВТ-21"
runs=${BIG_RUNS:-5} compare "$tmp/x20.mdb" "ИВТ-21"
runs=${BIG_RUNS:-5} compare "$tmp/x20.mdb" "ИВТ-21" --threads 1
runs=${BIG_RUNS:-3} compare_reader "$tmp/x20.mdb" "ИВТ-21"
