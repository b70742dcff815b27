#!/usr/bin/env python3
# Checks the residual map written by ResidualMap.WritesFixtureFile (run by
# ctest as ResidualMapCheck): it parses as XML; it is self-contained (no
# scripts, links, images or style sheets; generic font families only); each
# point's marker lies where the map's stated transform puts its control
# coordinates, with its name beside it; exactly the largest fitted residual is
# marked, the largest check point apart; and an SVG renderer turns it into
# an 800 x 800 PNG without error.
# Usage: check_residual_map.py MAP.svg POINTS.json OUT.png
# Without rsvg-convert the check fails with a line that says so.
import json, shutil, struct, subprocess, sys
import xml.etree.ElementTree as ET

svg_path, points_path, png_path = sys.argv[1:4]
SVG = '{http://www.w3.org/2000/svg}'
MAP = '{urn:datumfit:residual-map}'
TOLERANCE = 0.006  # user units: coordinates are written with two decimals
bad = []

root = ET.parse(svg_path).getroot()
points = json.load(open(points_path, encoding='utf-8'))

if root.tag != SVG + 'svg':
    bad.append(f'root element {root.tag}')
generic = {'serif', 'sans-serif', 'monospace'}
for e in root.iter():
    name = e.tag.split('}')[-1]
    if name in ('script', 'image', 'style', 'foreignObject', 'a', 'use'):
        bad.append(f'element {name}: the map must be self-contained')
    for attribute, value in e.attrib.items():
        if attribute.split('}')[-1] == 'href' or 'url(' in value:
            bad.append(f'{name} {attribute}={value!r}: a link')
        if attribute == 'font-family' and value not in generic:
            bad.append(f'{name} font-family={value!r}: not a generic family')
        if attribute.startswith('on'):
            bad.append(f'{name} {attribute}: an event handler')

transform = root.find(f'{SVG}metadata/{MAP}transform')
if transform is None:
    sys.exit('no transform in the metadata')
t = {k: float(v) for k, v in transform.attrib.items()}
groups = [g for g in root.iter(SVG + 'g') if 'point' in g.get('class', '').split()]
if len(groups) != len(points['points']):
    bad.append(f'{len(groups)} point groups for {len(points["points"])} points')
for i, (g, p) in enumerate(zip(groups, points['points'])):
    classes = g.get('class').split()
    markers = [c for c in g.iter(SVG + 'circle') if c.get('class') == 'marker']
    if len(markers) != 1:
        bad.append(f'point {i}: {len(markers)} markers')
        continue
    cx, cy = float(markers[0].get('cx')), float(markers[0].get('cy'))
    x = t['left'] + (p['y'] - t['east-min']) * t['scale']
    y = t['top'] + (t['north-max'] - p['x']) * t['scale']
    if abs(cx - x) > TOLERANCE or abs(cy - y) > TOLERANCE:
        bad.append(f'point {i}: marker at ({cx}, {cy}), its coordinates put it at ({x:.4f}, {y:.4f})')
    names = [s.text for s in g.iter(SVG + 'tspan') if s.get('class') == 'name']
    if names != [p['name']]:
        bad.append(f'point {i}: name {names!r}, expected {p["name"]!r}')
    if ('check' in classes) != p['check']:
        bad.append(f'point {i}: classes {classes}, check point {p["check"]}')
    if ('largest' in classes) != (i == points['largest']):
        bad.append(f'point {i}: classes {classes}, largest is point {points["largest"]}')
    if ('largest-check' in classes) != (i == points.get('largestCheck')):
        bad.append(f'point {i}: classes {classes}, largest check point is {points.get("largestCheck")}')

rsvg = shutil.which('rsvg-convert')
if rsvg is None:
    bad.append('rsvg-convert is not installed (Debian package librsvg2-bin: apt-get install librsvg2-bin); '
               'ctest -LE needs-tools leaves out the tests that need it')
    print('\n'.join(bad))
    sys.exit(1)
r = subprocess.run([rsvg, '-w', '800', '-h', '800', '-f', 'png', '-o', png_path, svg_path],
                   capture_output=True, text=True)
if r.returncode != 0 or r.stderr.strip():
    bad.append(f'rsvg-convert exit {r.returncode}: {r.stderr.strip()}')
else:
    head = open(png_path, 'rb').read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        bad.append('rsvg-convert wrote no PNG')
    elif struct.unpack('>II', head[16:24]) != (800, 800):
        bad.append(f'PNG of {struct.unpack(">II", head[16:24])}, expected 800 x 800')
print('\n'.join(bad) if bad else f'ok: {len(groups)} markers where their coordinates put them; rendered to {png_path}')
sys.exit(1 if bad else 0)
