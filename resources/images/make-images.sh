#!/usr/bin/env bash
# Draws the menu images (16x16, indexes 0..8) and the program icon.
# Run by hand after changing a picture; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
c() { convert -size "${SIZE:-16x16}" xc:none "$@" -define png:exclude-chunks=date,time "$out"; }

# 0: about - a blue circle with a white "i"
out=menu-0.png c -fill '#2a6fd0' -stroke '#1b4a8c' -draw 'circle 7.5,7.5 7.5,0.5' \
  -stroke none -fill white -draw 'rectangle 7,6 8,12' -draw 'rectangle 7,3 8,4'
# 1: insert - a green plus
out=menu-1.png c -fill '#2e9b3a' -stroke '#1d6626' -draw 'rectangle 6,2 9,13' -draw 'rectangle 2,6 13,9' \
  -stroke none -draw 'rectangle 7,3 8,12' -draw 'rectangle 3,7 12,8'
# 2: save - a floppy disk
out=menu-2.png c -fill '#3a5fa8' -stroke '#203a6e' -draw 'rectangle 1,1 14,14' \
  -stroke none -fill '#f4f4f4' -draw 'rectangle 4,2 11,6' -fill '#203a6e' -draw 'rectangle 9,3 10,5' \
  -fill '#d8d8d8' -draw 'rectangle 3,9 12,14'
# 3: exit - an open door with an arrow
out=menu-3.png c -fill '#8a5a2b' -stroke '#5a3a1b' -draw 'rectangle 2,1 9,14' \
  -stroke none -fill '#f0c040' -draw 'rectangle 7,7 8,8' \
  -fill '#c02020' -draw 'rectangle 10,7 13,8' -draw 'polygon 12,4 15,7.5 12,11'
# 4: print - a printer
out=menu-4.png c -fill white -stroke '#505050' -draw 'rectangle 4,1 11,6' \
  -fill '#a0a0a0' -draw 'rectangle 1,6 14,11' -fill white -draw 'rectangle 4,10 11,14'
# 5: search - a magnifier
out=menu-5.png c -fill '#cfe6ff' -stroke '#303030' -strokewidth 1.5 -draw 'circle 6,6 6,1.5' \
  -strokewidth 2.5 -draw 'line 9.5,9.5 14,14'
# 6: delete - a red cross
out=menu-6.png c -stroke '#c81e1e' -strokewidth 3 -draw 'line 3,3 12,12' -draw 'line 12,3 3,12'
# 7: last record - an arrow down onto a bar
out=menu-7.png c -fill '#1f5fbf' -stroke none -draw 'rectangle 6,1 9,7' -draw 'polygon 2,7 13,7 7.5,12' \
  -draw 'rectangle 2,13 13,14'
# 8: first record - an arrow up from a bar
out=menu-8.png c -fill '#1f5fbf' -stroke none -draw 'rectangle 2,1 13,2' -draw 'polygon 2,8 13,8 7.5,3' \
  -draw 'rectangle 6,8 9,14'

# The program icon: a timetable sheet with a blue title row and ruled lines.
for s in 16 32 48; do
  k=$((s / 16))
  SIZE=${s}x${s} out=icon-$s.png c -fill white -stroke '#404040' -draw "rectangle 0,0 $((s-1)),$((s-1))" \
    -stroke none -fill '#a6caf0' -draw "rectangle 1,1 $((s-2)),$((4*k))" \
    -fill '#707070' -draw "rectangle 1,$((8*k)) $((s-2)),$((8*k))" -draw "rectangle 1,$((12*k)) $((s-2)),$((12*k))" \
    -draw "rectangle $((6*k)),$((4*k)) $((6*k)),$((s-2))"
done
