#!/bin/sh
# Statements that an index answers, against the same statements answered by a
# scan (an OR of a term with itself, which no index narrows), on a group's
# table of ROWS rows (1 000 000 by default) keyed by its counter. Each line:
# the statement, the plan EXPLAIN shows, and the median of RUNS runs of
# `mdbtool sql` (the open of the file included). A second table of as many
# rows, keyed by a name (made of Cyrillic letters, about one row per name),
# is searched by LIKE and =. Use a build without sanitizers for figures worth
# comparing.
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
# Names: a capital and three letters spelling the row's number in base 32, in
# the order of the alphabet (the index's), so that the import appends.
awk -v n="$rows" 'BEGIN {
    split("а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я", l, " ")
    split("А Б В Г Д Е Ж З И Й К Л М Н О П Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я", u, " ")
    print "Name"
    for (i = 0; i < n; i++)
        print u[int(i / 32768) % 32 + 1] l[int(i / 1024) % 32 + 1] l[int(i / 32) % 32 + 1] l[i % 32 + 1]
}' > "$work/names.csv"
echo "CREATE TABLE N (Name Text(50), id Counter, PRIMARY KEY (Name, id))" | "$mdbtool" sql "$work/bench.mdb"
"$mdbtool" import "$work/bench.mdb" N "$work/names.csv" > /dev/null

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
# One name (row 508 136), the names of 1 024 rows, each
# through the index and through a scan (the OR), and = (a scan).
measure "SELECT * FROM N WHERE Name LIKE 'Прзи%'"
measure "SELECT * FROM N WHERE Name LIKE 'Прзи%' OR id = 0"
measure "SELECT * FROM N WHERE Name LIKE 'Пр%'"
measure "SELECT * FROM N WHERE Name LIKE 'Пр%' OR id = 0"
measure "SELECT * FROM N WHERE Name = 'Прзи'"
