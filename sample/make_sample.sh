#!/usr/bin/env bash
# make_sample.sh -- rebuilds every file of the bundled sample from the DEM of
# the Jacksboro quadrangle: the gzip-compressed DEM, the photograph-like GIF
# made from the same terrain, the rectification record computed from the
# photograph's georeference, and the palette raster.  Two runs give the same
# bytes.
#
#   sample/make_sample.sh [DEM.gz]
#
# DEM.gz defaults to utm30m_7p5min_jacksboro.dem.gz in the shared data
# folder beside the checkout (../shared/data/dem).  Needs gzip, gdal-bin
# (gdalwarp, gdaldem, gdal_calc.py, rgb2pct.py, gdal_translate, gdaltransform,
# gdalinfo) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dem=${1:-$here/../../shared/data/dem/utm30m_7p5min_jacksboro.dem.gz}
if [ ! -f "$dem" ]; then
  echo "usage: sample/make_sample.sh [DEM.gz]    (utm30m_7p5min_jacksboro.dem.gz, gzip-compressed)" >&2
  exit 2
fi
dem=$(cd "$(dirname "$dem")" && pwd)/$(basename "$dem")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The quadrangle: upper-left corner 84.25 W 36.625 N, 0.125 degrees a side
# (SV_IMAGEWIDTH).  The photograph covers it with a margin of 45 arc-seconds
# all round, in pixels of 0.75 arc-seconds: 720 x 720, north up, in
# geographic coordinates (NAD83).
west=-84.25
north=36.625
side=0.125
margin=0.0125
pixel=0.000208333333333333

# The DEM, recompressed with -n (no name, no time), so the bytes depend
# only on the content.
gzip -dc "$dem" > "$work/jacksboro.dem"
gzip -9 -n -c "$work/jacksboro.dem" > "$here/jacksboro.dem.gz"

# The photograph.  No aerial photograph of the area is at hand, so it is the
# terrain itself: the DEM resampled to geographic coordinates, coloured by
# elevation and shaded from the north-west; outside the DEM's area it is the
# light grey of a scanned photograph's margin.
read -r xmin ymin xmax ymax < <(python3 -c "
w, n, s, m = $west, $north, $side, $margin
print(w - m, n - s - m, w + s + m, n + m)")
gdalwarp -q -t_srs EPSG:4269 -te "$xmin" "$ymin" "$xmax" "$ymax" -tr "$pixel" "$pixel" \
  -r cubic -ot Float32 -dstnodata -32768 "$work/jacksboro.dem" "$work/geographic.tif"
gdaldem hillshade -q -s 111120 -az 315 -alt 45 -compute_edges "$work/geographic.tif" "$work/shade.tif"
cat > "$work/colours.txt" <<'COLOURS'
nv 236 232 222
250 70 110 60
450 95 125 65
600 120 135 80
750 140 130 90
900 165 150 115
1050 210 205 195
COLOURS
gdaldem color-relief -q "$work/geographic.tif" "$work/colours.txt" "$work/colours.tif"
gdal_calc.py --quiet -A "$work/colours.tif" --allBands=A -B "$work/shade.tif" --type=Byte --hideNoData \
  --calc="where(B == 0, A, minimum(255, A * (0.25 + B / 170.0)))" --outfile="$work/photo.tif"
rgb2pct.py "$work/photo.tif" "$work/photo-256.tif" > /dev/null
gdal_translate -q -of GIF -co WORLDFILE=NO "$work/photo-256.tif" "$work/photo.gif"
# Its name is what the texture URL format gives for the quadrangle's centre.
cp "$work/photo.gif" "$here/texture_-84.1875_36.5625.gif"

# The rectification record: the photograph's pixels (x from the left
# counted from 0, y from the top counted from 1, as warp counts rows) that
# hold the four corners of the area the DEM's profiles cover, as relief
# finds them: the last post of the first and of the last profile (upper
# corners) and the second post of each (relief takes its lower corners one
# post above the lowest).  gdaltransform turns the DEM's pixel and line
# positions of those posts (a post lies in the middle of its cell) into the
# photograph's, through both georeferences.  x is the nearest pixel.  y is
# rounded towards the middle: relief's rectification spreads the 473 post
# spacings from its upper to its lower corners over 474 rows, each row
# taking the nearest post, so its rows lie up to half a post north of their
# place in the upper half and south in the lower half; the upper corners'
# y rounded up and the lower corners' rounded down shift the photograph the
# same way (by 0.2 pixels or less in each quarter, where the nearest pixel
# leaves up to 0.5).  The rectified width keeps the area's proportions at
# the height of 600 pixels, which tells the job that the DEM is a 30-metre
# UTM file.
read -r columns rows < <(gdalinfo -json "$work/jacksboro.dem" |
  python3 -c 'import json, sys; print(*json.load(sys.stdin)["size"])')
last_column=$((columns - 1)).5
second_line=$((rows - 2)).5
printf '%s\n' "0.5 0.5" "$last_column 0.5" "0.5 $second_line" "$last_column $second_line" |
  gdaltransform "$work/jacksboro.dem" "$work/geographic.tif" > "$work/corners.txt"
python3 - "$work/corners.txt" "$columns" "$rows" "$north" > "$here/rectification.txt" <<'PY'
import math, sys
points = [line.split()[:2] for line in open(sys.argv[1])]
record = []
for corner, (pixel, line) in enumerate(points):
    y = float(line) + 0.5
    record += [math.floor(float(pixel)), math.ceil(y) if corner < 2 else math.floor(y)]
columns, rows = int(sys.argv[2]), int(sys.argv[3])
# The posts span columns - 1 spacings across and rows - 2 from the second
# post to the last; the spacing is the same both ways.
height = 600
width = round(height * (columns - 1) / (rows - 2))
print(sys.argv[4], *record, width, height)
PY

# The palette: one row of 256 colours from low green over brown to white,
# stored blue, green, red, after the 18-byte TGA header.
python3 - "$here/palette.tga" <<'PY'
import struct, sys
stops = [(0.0, (40, 110, 40)), (0.45, (150, 160, 70)), (0.75, (140, 100, 60)), (1.0, (250, 250, 250))]
width = 256
header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, 1, 24, 0)
row = bytearray()
for i in range(width):
    t = i / (width - 1)
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t0 <= t <= t1:
            f = (t - t0) / (t1 - t0)
            r, g, b = (int(round(a + (b_ - a) * f)) for a, b_ in zip(c0, c1))
            break
    row += bytes((b, g, r))
open(sys.argv[1], 'wb').write(header + bytes(row))
PY
echo "Sample files rebuilt in $here"
