#!/usr/bin/env bash
# make_sample.sh -- rebuilds the bundled sample's data files from the
# shared DEM collection: the gzip-compressed DEM, the GIF photograph made
# from the DEM's shaded relief, and the palette raster.
#
#   sample/make_sample.sh [DEM]      (default: the Brownfield, PA quadrangle)
#
# Needs gzip, gdal-bin (gdaldem, gdal_translate) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dem=${1:-/work/shared/data/dem/39079G6_truncated.dem}
if [ ! -f "$dem" ]; then
  echo "usage: sample/make_sample.sh DEM    (the ASCII DEM 39079G6, uncompressed)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The DEM, compressed so that the job's gzip path runs; -n keeps the name
# and time out of the file, so a rebuild gives the same bytes.
gzip -9 -n -c "$dem" > "$here/39079G6.dem.gz"

# The photograph: the shaded relief of the same DEM (there is no aerial
# photograph of the area at hand), as a 256-grey GIF of 300 x 300 pixels.
# Its name is the texture URL format's result for the quadrangle's centre.
gdaldem hillshade -q -compute_edges -az 315 -alt 45 "$dem" "$work/hillshade.tif"
gdal_translate -q -of GIF -outsize 300 300 -r bilinear "$work/hillshade.tif" "$work/texture.gif"
cp "$work/texture.gif" "$here/texture_-79.6875_39.8125.gif"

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
