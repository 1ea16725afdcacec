#!/bin/sh
# Bulk import through the command line at growing sizes, side by side: a CSV
# of timetable rows with `mdbtool import`, all in one transaction, into a
# table without an index and into a group's table (keyed by its counter),
# each into a new file, with the rate and the peak memory of the import, and
# into a table keyed by a text that arrives in no order; then
# the API figures of bench-write_rows for 100 000 rows. Use a build without
# sanitizers for figures worth comparing. --big adds 10 000 000 rows (a file
# of about 1 GB in a temporary folder, removed afterwards; TMPDIR picks it).
#
#   bench/mdbtool_import.sh BUILD_DIR [--big] [ROWS...]
set -eu
usage="usage: bench/mdbtool_import.sh BUILD_DIR [--big] [ROWS...]"
build=${1:?$usage}
shift
sizes=""
big=false
for a in "$@"; do
    case $a in
    --big) big=true ;;
    *[!0-9]* | '') echo "$usage" >&2; exit 2 ;;
    *) sizes="$sizes $a" ;;
    esac
done
[ -n "$sizes" ] || sizes="100000 1000000"
if $big; then sizes="$sizes 10000000"; fi
mdbtool="$build/bin/mdbtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Peak memory from GNU time where it is installed.
timer=""
if [ -x /usr/bin/time ] && /usr/bin/time -f %M true > /dev/null 2>&1; then timer=/usr/bin/time; fi

rows_csv() {
    awk -v n="$1" 'BEGIN {
        split("Математический анализ|Программирование на C++|Физика|Операционные системы|Философия|Иностранный язык", s, "|")
        split("Петрова А.С.|Попова Н.Н.|Волков С.М.|Соколов М.Ю.", t, "|")
        split("Понедельник|Вторник|Среда|Четверг|Пятница|Суббота", d, "|")
        split("08:30:00|10:10:00|11:50:00|13:40:00|15:20:00", h, "|")
        print "NameDis,Prepod,WeekDay,DisTime"
        for (i = 0; i < n; i++)
            printf "%s,%s,%s,1899-12-30 %s\n", s[i % 6 + 1], t[i % 4 + 1], d[int(i / 7) % 6 + 1], h[i % 5 + 1]
    }'
}

printf '%-10s %9s %9s %11s %8s %9s\n' table rows seconds rows/s "peak MB" "file MB"
for rows in $sizes; do
    rows_csv "$rows" > "$work/rows.csv"
    for table in Plain ИВТ-21; do
        rm -f "$work/bench.mdb"
        "$mdbtool" create "$work/bench.mdb" > /dev/null
        "$mdbtool" sql "$work/bench.mdb" > /dev/null <<'SQL'
CREATE TABLE Plain (NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, id Counter)
CREATE TABLE [ИВТ-21] (NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, id Counter PRIMARY KEY)
SQL
        start=$(date +%s.%N)
        if [ -n "$timer" ]; then
            $timer -o "$work/peak" -f %M "$mdbtool" import "$work/bench.mdb" "$table" "$work/rows.csv" > /dev/null
        else
            "$mdbtool" import "$work/bench.mdb" "$table" "$work/rows.csv" > /dev/null
            echo 0 > "$work/peak"
        fi
        end=$(date +%s.%N)
        awk -v t="$table" -v n="$rows" -v a="$start" -v b="$end" -v kb="$(tail -n 1 "$work/peak")" \
            -v bytes="$(wc -c < "$work/bench.mdb")" \
            'BEGIN { printf "%-10s %9d %9.2f %11.0f %8s %9.0f\n", t, n, b - a, n / (b - a), kb ? sprintf("%.0f", kb / 1024) : "-", bytes / 1048576 }'
    done
done
rm -f "$work/rows.csv" "$work/bench.mdb"

# Keys in no order: a text primary key fed distinct codes in hashed order, so
# every insert lands somewhere inside the index rather than at its end.
shuffled_csv() {
    awk -v n="$1" 'BEGIN { print "Code,n"; for (i = 0; i < n; i++) printf "K%010.0f,%d\n", (i * 2654435761) % 4294967296, i }'
}
for rows in $sizes; do
    [ "$rows" -le 1000000 ] || continue
    shuffled_csv "$rows" > "$work/rows.csv"
    rm -f "$work/bench.mdb"
    "$mdbtool" create "$work/bench.mdb" > /dev/null
    echo "CREATE TABLE Shuffled (Code Text(20), n Long, PRIMARY KEY (Code))" | "$mdbtool" sql "$work/bench.mdb" > /dev/null
    start=$(date +%s.%N)
    "$mdbtool" import "$work/bench.mdb" Shuffled "$work/rows.csv" > /dev/null
    end=$(date +%s.%N)
    awk -v n="$rows" -v a="$start" -v b="$end" -v bytes="$(wc -c < "$work/bench.mdb")" \
        'BEGIN { printf "%-10s %9d %9.2f %11.0f %8s %9.0f\n", "Shuffled", n, b - a, n / (b - a), "-", bytes / 1048576 }'
done
rm -f "$work/rows.csv" "$work/bench.mdb"

"$build/bin/bench-write_rows" "$work" 100000 100000
