#!/usr/bin/env bash
# Draws the About window's three pictures as JPEG at the sizes they are shown:
# the banner behind the title (345x57), the separator strip (345x7) and the
# footer behind the OK button (345x49). Run by hand after changing a picture;
# the JPEGs are committed. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
jpeg() { convert "$@" -strip -quality 90 "$out"; }

# Banner: light blue fading to white from the left, under a faint timetable
# grid on the right, so that the black title over it stays easy to read.
out=about-banner.jpg jpeg -size 57x345 gradient:'#bcd4f0'-'#ffffff' -rotate -90 \
  -stroke '#d4e2f3' -strokewidth 1 \
  -draw 'line 230,8 340,8' -draw 'line 230,20 340,20' -draw 'line 230,32 340,32' -draw 'line 230,44 340,44' \
  -draw 'line 250,4 250,50' -draw 'line 290,4 290,50' -draw 'line 320,4 320,50' \
  -stroke '#2a5da8' -strokewidth 2 -draw 'line 0,55 345,55'

# Separator: a dark blue strip lit from above.
out=about-separator.jpg jpeg -size 345x7 gradient:'#6e98d0'-'#1f4a86'

# Footer: pale blue-grey, darker at the bottom, with a light top edge.
out=about-footer.jpg jpeg -size 345x49 gradient:'#f2f6fb'-'#c8d6e8' \
  -stroke '#ffffff' -strokewidth 1 -draw 'line 0,0 345,0'
