#!/usr/bin/env python3
# Keeps examples/moscow-points.txt reproducible (run by ctest as
# ExamplePoints): runs tests/tools/make_points.sh, which needs PROJ's cct,
# and compares its output with the committed file. Comment lines and every
# field but the last two must match as text; the control X and Y (the last
# two fields, metres) within 1e-4 m, so a PROJ release that moves a value by
# rounding in the last printed decimal still passes. Without cct the check
# fails with a line that says so.
import os, shutil, subprocess, sys

TOLERANCE = 1e-4  # metres
root = sys.argv[1] if len(sys.argv) > 1 else '.'
if shutil.which('cct') is None:
    sys.exit('cct is not installed (Debian package proj-bin: apt-get install proj-bin); '
             'ctest -LE needs-tools leaves out the tests that need it')
made = subprocess.run(['sh', os.path.join(root, 'tests/tools/make_points.sh')],
                      check=True, capture_output=True, text=True).stdout.splitlines()
kept = open(os.path.join(root, 'examples/moscow-points.txt')).read().splitlines()
bad = []
if len(made) != len(kept):
    bad.append(f'{len(made)} lines made, {len(kept)} kept')
for number, (m, k) in enumerate(zip(made, kept), 1):
    if m.startswith('#') or k.startswith('#'):
        if m != k: bad.append(f'line {number}: comment differs:\n  made {m}\n  kept {k}')
        continue
    mf, kf = m.split(), k.split()
    if len(mf) != len(kf) or mf[:-2] != kf[:-2]:
        bad.append(f'line {number}: differs:\n  made {m}\n  kept {k}')
        continue
    for label, a, b in zip(('X', 'Y'), mf[-2:], kf[-2:]):
        if abs(float(a) - float(b)) > TOLERANCE:
            bad.append(f'line {number}: {label} made {a}, kept {b}')
print('\n'.join(bad) if bad else f'ok: {len(kept)} lines agree')
sys.exit(1 if bad else 0)
