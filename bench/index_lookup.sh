#!/bin/sh
# Statements that an index answers, against the same statements answered by a
# scan (an OR of a term with itself, which no index narrows), on a group's
# table of ROWS rows (1 000 000 by default) keyed by its counter. Each line:
# the statement, the plan EXPLAIN shows, and the median of RUNS runs of
# `mdbtool sql` (the open of the file included). Use a build without
# sanitizers for figures worth comparing.
#
#   bench/index_lookup.sh BUILD_DIR [ROWS] [RUNS]
set -eu
build=${1:?usage: bench/index_lookup.sh BUILD_DIR [ROWS] [RUNS]}
rows=${2:-1000000}
runs=${3:-7}
mdbtool="$build/bin/mdbtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v n="$rows" 'BEGIN {
    print "NameDis,Prepod,WeekDay,DisTime"
    for (i = 0; i < n; i++) printf "Предмет %d,Преподаватель %d,День %d,1899-12-30 08:30:00\n", i % 97, i % 13, i % 6
}' > "$work/rows.csv"
"$mdbtool" create "$work/bench.mdb" > /dev/null
echo "CREATE TABLE G (NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, id Counter PRIMARY KEY)" |
    "$mdbtool" sql "$work/bench.mdb"
"$mdbtool" import "$work/bench.mdb" G "$work/rows.csv" > /dev/null

middle=$((rows / 2))
median() {  # the median wall time of $runs runs of one statement, in ms
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        echo "$1" | "$mdbtool" sql "$work/bench.mdb" > /dev/null
        end=$(date +%s%N)
        echo $(((end - start) / 1000))
    done | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] / 1000 }'
}
measure() {
    plan=$(echo "EXPLAIN $1" | "$mdbtool" sql "$work/bench.mdb")
    printf '%-62s %9s ms   %s\n' "$1" "$(median "$1")" "$plan"
}
echo "$rows rows, median of $runs runs"
measure "SELECT * FROM G WHERE id = $middle"
measure "SELECT * FROM G WHERE id = $middle OR id = $middle"
measure "SELECT * FROM G WHERE id BETWEEN $middle AND $((middle + 99))"
measure "SELECT * FROM G WHERE id BETWEEN $middle AND $((middle + 99)) OR id = 0"
measure "SELECT id FROM G WHERE id > $((rows - 1000)) ORDER BY id"
measure "SELECT id FROM G WHERE id > $((rows - 1000)) OR id = 0 ORDER BY id"
measure "SELECT id FROM G WHERE id > 0 ORDER BY id"
measure "SELECT id FROM G WHERE id > 0 OR id = 0 ORDER BY id"
