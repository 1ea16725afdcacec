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

# The program icon: a timetable sheet with a blue title row and ruled lines,
# at every size the desktop's icon theme asks for, and once as SVG. Positions
# are in sixteenths of the side, rounded to whole pixels, so 16, 32 and 48
# stay the pictures the window has always shown; lines thicken on big icons.
sheet() {  # SIDE: prints "x0 y0 x1 y1 colour" per rectangle, back to front, pixels inclusive
  local s=$1 w=$(( $1 / 48 > 1 ? $1 / 48 : 1 ))
  at() { echo $(( ($1 * s + 8) / 16 )); }
  local title=$(at 4) rule1=$(at 8) rule2=$(at 12) column=$(at 6)
  echo "0 0 $((s-1)) $((s-1)) #404040"
  echo "$w $w $((s-1-w)) $((s-1-w)) white"
  echo "$w $w $((s-1-w)) $title #a6caf0"
  echo "$w $rule1 $((s-1-w)) $((rule1+w-1)) #707070"
  echo "$w $rule2 $((s-1-w)) $((rule2+w-1)) #707070"
  echo "$column $title $((column+w-1)) $((s-1-w)) #707070"
}
for s in 16 22 24 32 48 64 128 256; do
  draw=()
  while read -r x0 y0 x1 y1 colour; do
    draw+=(-fill "$colour" -draw "rectangle $x0,$y0 $x1,$y1")
  done < <(sheet "$s")
  SIZE=${s}x${s} out=icon-$s.png c "${draw[@]}"
done
{
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
  while read -r x0 y0 x1 y1 colour; do
    echo "  <rect x=\"$x0\" y=\"$y0\" width=\"$((x1-x0+1))\" height=\"$((y1-y0+1))\" fill=\"$colour\"/>"
  done < <(sheet 256)
  echo '</svg>'
} > icon.svg
