#!/bin/sh
# Bulk import through the command line: a CSV of timetable rows (100 000 by
# default) with `mdbtool import`, all in one transaction, into a table without
# an index and into a group's table (keyed by its counter); then the API
# figures of bench-write_rows for the same number of rows. Use a build without
# sanitizers for figures worth comparing.
#
#   bench/mdbtool_import.sh BUILD_DIR [ROWS]
set -eu
build=${1:?usage: bench/mdbtool_import.sh BUILD_DIR [ROWS]}
rows=${2:-100000}
mdbtool="$build/bin/mdbtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v n="$rows" 'BEGIN {
    split("Математический анализ|Программирование на C++|Физика|Операционные системы|Философия|Иностранный язык", s, "|")
    split("Петрова А.С.|Попова Н.Н.|Волков С.М.|Соколов М.Ю.", t, "|")
    split("Понедельник|Вторник|Среда|Четверг|Пятница|Суббота", d, "|")
    split("08:30:00|10:10:00|11:50:00|13:40:00|15:20:00", h, "|")
    print "NameDis,Prepod,WeekDay,DisTime"
    for (i = 0; i < n; i++)
        printf "%s,%s,%s,1899-12-30 %s\n", s[i % 6 + 1], t[i % 4 + 1], d[int(i / 7) % 6 + 1], h[i % 5 + 1]
}' > "$work/rows.csv"

"$mdbtool" create "$work/bench.mdb" > /dev/null
"$mdbtool" sql "$work/bench.mdb" <<'SQL'
CREATE TABLE Plain (NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, id Counter)
CREATE TABLE [ИВТ-21] (NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, id Counter PRIMARY KEY)
SQL
for table in Plain ИВТ-21; do
    start=$(date +%s.%N)
    "$mdbtool" import "$work/bench.mdb" "$table" "$work/rows.csv" > /dev/null
    end=$(date +%s.%N)
    awk -v t="$table" -v n="$rows" -v a="$start" -v b="$end" \
        'BEGIN { printf "mdbtool import into %s: %d rows in %.3f s = %.0f rows per second\n", t, n, b - a, n / (b - a) }'
done

"$build/bin/bench-write_rows" "$work" "$rows" "$rows"
