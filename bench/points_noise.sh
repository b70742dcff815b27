#!/bin/bash
# Whole-grid fits of point files with catalogue noise and blunders, for two
# builds in one sitting: the wall seconds of one run of BEFORE (cut at
# LIMIT s) and the median of three of AFTER, both fits.
#
#   bench/points_noise.sh BEFORE AFTER [LIMIT]
#
# The point files: the example, the example with P05's X off by 1, 10 and
# 100 m, with P05 1 m and P02's Y 3 m off, and 10, 25 and 50 points with
# 1, 5 and 20 cm of noise (bench/noisy_points.py, which needs cct).
set -eu
before=$1 after=$2 limit=${3:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex=$here/examples/moscow-points.txt
cp "$ex" "$work/example.txt"
for b in 1 10 100; do
  awk -v b="$b" '$1 == "P05" { $10 = sprintf("%.4f", $10 + b) } { print }' "$ex" > "$work/blunder-$b-m.txt"
done
awk '$1 == "P05" { $10 = sprintf("%.4f", $10 + 1) } $1 == "P02" { $11 = sprintf("%.4f", $11 - 3) } { print }' \
  "$ex" > "$work/two-blunders.txt"
for n in 10 25 50; do
  for s in 0.01 0.05 0.2; do python3 "$here/bench/noisy_points.py" --count $n --noise $s > "$work/$n-points-$s-m.txt"; done
done
seconds() {  # command... -> wall seconds, or ">LIMIT"
  local s e
  s=$(date +%s.%N)
  if timeout "$limit" "$@" > /dev/null 2>&1; then
    e=$(date +%s.%N)
    echo "$e - $s" | bc | awk '{ printf "%.2f", $1 }'
  else
    echo ">$limit"
  fi
}
printf '| point file | fit | before (s) | after (s, median of 3) |\n|---|---|---|---|\n'
for f in example blunder-1-m blunder-10-m blunder-100-m two-blunders \
         10-points-0.01-m 10-points-0.05-m 10-points-0.2-m 25-points-0.01-m 25-points-0.05-m 25-points-0.2-m \
         50-points-0.01-m 50-points-0.05-m 50-points-0.2-m; do
  for fit in squares max; do
    b=$(seconds "$before" --points "$work/$f.txt" --fit $fit)
    a=$( (for r in 1 2 3; do seconds "$after" --points "$work/$f.txt" --fit $fit; echo; done) | sort -g | sed -n 2p)
    printf '| %s | %s | %s | %s |\n' "$f" "$fit" "$b" "${a:->$limit}"
  done
done
