#!/usr/bin/env python3
"""Point files for the search benchmarks: control points with catalogue
noise and blunders, made by PROJ's cct along the rigorous chain of
tests/tools/make_points.sh (so no datumfit arithmetic enters them).

  bench/noisy_points.py --count 25 --noise 0.05 [--blunder 1.0 ...]
      [--lat 55.75 --lon 37.6 --spread 0.35 --meridian 39 --draw 1]

writes a point file on standard output: COUNT points spread at random over
a square of +-SPREAD degrees about (LAT, LON), each control X and Y moved
by a normal error of NOISE metres (per coordinate), and the first points'
X moved by each --blunder in turn. Needs cct (Debian: proj-bin).
"""
import argparse
import random
import subprocess


def pipeline(meridian):
    return ("+proj=pipeline"
            " +step +proj=cart +a=6378137 +rf=298.257223563"
            " +step +inv +proj=helmert +x=-1.08 +y=-0.27 +z=-0.9 +rx=0 +ry=0 +rz=-0.16 +s=-0.12"
            " +convention=coordinate_frame"
            " +step +inv +proj=helmert +x=25 +y=-141 +z=-80 +rx=0 +ry=-0.35 +rz=-0.66 +s=0"
            " +convention=coordinate_frame"
            " +step +inv +proj=cart +a=6378245 +rf=298.3"
            f" +step +proj=tmerc +algo=poder_engsager +lat_0=0 +lon_0={meridian} +k_0=1 +x_0=500000"
            " +y_0=0 +a=6378245 +rf=298.3")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--noise", type=float, default=0.0)
    ap.add_argument("--blunder", type=float, action="append", default=[])
    ap.add_argument("--lat", type=float, default=55.75)
    ap.add_argument("--lon", type=float, default=37.6)
    ap.add_argument("--spread", type=float, default=0.35)
    ap.add_argument("--meridian", type=int, default=39)
    ap.add_argument("--draw", type=int, default=1)  # which random draw
    a = ap.parse_args()
    rnd = random.Random(a.draw)
    pts = []
    for i in range(a.count):
        lat = max(-89.999, min(89.999, a.lat + rnd.uniform(-a.spread, a.spread)))
        lon = a.lon + rnd.uniform(-a.spread, a.spread)
        pts.append((f"P{i + 1:02d}", lat, lon, 150.0 + rnd.uniform(0, 100)))
    text = "".join(f"{lon:.12f} {lat:.12f} {h:.3f} 0\n" for _, lat, lon, h in pts)
    out = subprocess.run(["cct", "-d", "6"] + pipeline(a.meridian).split(), input=text, capture_output=True,
                         text=True, check=True, env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"}).stdout.split("\n")
    print(f"# {a.count} points, noise {a.noise} m, blunders {a.blunder}, draw {a.draw}")
    for k, (name, lat, lon, h) in enumerate(pts):
        f = out[k].split()
        y, x = float(f[0]), float(f[1])  # cct writes easting, northing
        x += rnd.gauss(0, a.noise) if a.noise else 0.0
        y += rnd.gauss(0, a.noise) if a.noise else 0.0
        if k < len(a.blunder):
            x += a.blunder[k]
        print(f"{name} {lat:.10f} {lon:.10f} {a.meridian} {h:.3f} {x:.4f} {y:.4f}")


if __name__ == "__main__":
    main()
