#!/bin/sh
# Makes the control points of examples/moscow-points.txt with an independent
# tool chain, PROJ's cct, by the rigorous seven-parameter path:
#
#   WGS-84 geodetic -> WGS-84 cartesian (ECEF)
#   -> Helmert, inverse of EPSG 1244 "PZ-90 to WGS 84 (2)": WGS-84 -> PZ-90
#   -> Helmert, inverse of EPSG 15844 "Pulkovo 1942 to PZ-90 (1)": PZ-90 -> SK-42
#   -> SK-42 geodetic on the Krassovsky ellipsoid
#   -> transverse Mercator (Krassovsky, scale 1, false easting 500000,
#      central meridian 39: the Gauss-Krueger zone from 36 to 42 degrees).
#
# Both EPSG transformations are published with the method "Coordinate Frame
# rotation" (EPSG 9607), the convention of GOST R 51794-2001, and both are
# given here with +convention=coordinate_frame and their published values
# (rotations in arc-seconds, scale in ppm). They are held, as datumfit holds
# its stage parameters, for the direction opposite to the one run, so each is
# applied with +inv. The PZ-90 ellipsoid does not enter: the two shifts
# follow one another in cartesian coordinates. The transverse Mercator is
# PROJ's exact series (Poder/Engsager), not the Gauss-Krueger series that
# datumfit evaluates. Only pipeline strings are used, no EPSG codes, so
# nothing depends on PROJ's database.
#
# Usage: tests/tools/make_points.sh > examples/moscow-points.txt
# Needs cct (Debian: apt-get install proj-bin) and awk.
set -eu
export LC_ALL=C  # full stops in awk and cct, whatever the locale

PIPELINE="+proj=pipeline
  +step +proj=cart +a=6378137 +rf=298.257223563
  +step +inv +proj=helmert +x=-1.08 +y=-0.27 +z=-0.9 +rx=0 +ry=0 +rz=-0.16 +s=-0.12 +convention=coordinate_frame
  +step +inv +proj=helmert +x=25 +y=-141 +z=-80 +rx=0 +ry=-0.35 +rz=-0.66 +s=0 +convention=coordinate_frame
  +step +inv +proj=cart +a=6378245 +rf=298.3
  +step +proj=tmerc +algo=poder_engsager +lat_0=0 +lon_0=39 +k_0=1 +x_0=500000 +y_0=0 +a=6378245 +rf=298.3"
MERIDIAN=39

# The points: name, then WGS-84 latitude and longitude as degrees, minutes
# and seconds (or one decimal-degree value each), then the height above the
# WGS-84 ellipsoid in metres. A name with a leading * is a check point.
POINTS='P01  55 45 20.000   37 37  0.000  150.000
P02  56 10 12.345   37  5 40.120  212.400
P03  56 12  3.500   38  2 11.800  168.900
P04  55 21 44.900   37  8 25.300  203.700
P05  55 19 30.250   38 10  5.750  157.200
P06  55 58 41.600   36 38 17.400  246.100
P07  55 33 10.800   38 35 52.100  131.500
P08  55 48  5.000   37 59 59.900  166.000
P09  55 39 57.700   37 15 12.200  194.300
P10  56.025         37.4175       185.000
*K01 55 52 33.300   37 45 48.800  172.600'

# Decimal degrees, longitude first, for cct.
to_degrees() {
  awk '{ if (NF == 8) printf "%.15f %.15f %s 0\n", $5 + $6 / 60 + $7 / 3600, $2 + $3 / 60 + $4 / 3600, $8;
         else printf "%.15f %.15f %s 0\n", $3, $2, $4 }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$POINTS" > "$work/points"
# shellcheck disable=SC2086
to_degrees < "$work/points" | cct -d 6 $PIPELINE > "$work/projected"
[ "$(wc -l < "$work/projected")" -eq "$(wc -l < "$work/points")" ] || { echo "cct failed" >&2; exit 1; }

printf '%s\n' "# Control points near Moscow in the point-file format of datumfit:
# name, WGS-84 latitude and longitude (degrees, minutes, seconds; or decimal
# degrees), axial meridian, height above the WGS-84 ellipsoid (m), SK-42
# Gauss-Krueger northing X and easting Y (m, 500000 false easting, no zone
# prefix). A leading * marks a check point.
#
# Made by tests/tools/make_points.sh with PROJ's cct from the WGS-84
# coordinates and heights, by the rigorous seven-parameter chain: EPSG 1244
# (PZ-90 to WGS 84) and EPSG 15844 (Pulkovo 1942 to PZ-90), both Coordinate
# Frame rotation, each applied in the inverse direction, then the exact
# transverse Mercator on the Krassovsky ellipsoid. The pipeline:
#"
printf '%s\n' "$PIPELINE" | sed 's/^ */#   /'
printf '%s\n' "#"
# cct writes easting, northing, height and time; a row carries northing X,
# then easting Y.
paste -d ' ' "$work/points" "$work/projected" | awk -v L0="$MERIDIAN" '{
  e = $(NF - 3); n = $(NF - 2); k = NF - 4
  if (k == 8) printf "%-5s %2s %2s %6s  %2s %2s %6s  %s  %7s  %.4f  %.4f\n", $1, $2, $3, $4, $5, $6, $7, L0, $8, n, e
  else printf "%-5s %-16s %-16s %s  %7s  %.4f  %.4f\n", $1, $2, $3, L0, $4, n, e
}'
