#!/usr/bin/env python3
# Checks the --json runs kept by JsonOutput.WritesRuns (run by ctest as
# JsonOutputCheck): every record parses with Python's json module (no NaN or
# Infinity, no duplicate keys), every number is written in the shortest form
# that reads back as its double, and each value equals the text output of
# the same run: the general rendering's 15 significant digits, the fixed
# decimals of the result lines and the residual table, the shortest form of
# --transform, the combination numbers and names exactly. It also writes the
# points of the plotted run in the form check_residual_map.py reads.
# Usage: check_json_output.py DIR
import json, math, os, re, sys

out_dir = sys.argv[1]
bad = []
checked = 0

GRID_COMBINATIONS = 62960614926300
AXES = ['dx1', 'dy1', 'dz1', 'wz1', 'm1', 'dx2', 'dy2', 'dz2', 'wx2', 'wy2', 'wz2']
PROMPTS = ('Input degree latitude Input min latitude Input sec latitude Input degree longitude '
           'Input min longitude Input sec longitude Input meridian zone Input meter height '
           'Input control X Input control Y ')


def digits(token):
    mantissa = re.split('[eE]', token)[0].lstrip('-').replace('.', '')
    return len(mantissa.strip('0')) or 1


def real(token):
    # The shortest form: no more significant digits than Python's repr,
    # itself the shortest text that reads back as the same double.
    v = float(token)
    if digits(token) > digits(repr(v)):
        bad.append(f'{token}: not the shortest form of {v!r}')
    return v


def no_constant(name):
    raise ValueError(f'{name} is not JSON')


def unique(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        bad.append(f'duplicate keys in {keys}')
    return dict(pairs)


def records(text):
    if not text.endswith('\n') or '\r' in text:
        bad.append('records must end each in a line feed, with no carriage return')
    return [json.loads(line, parse_float=real, parse_constant=no_constant, object_pairs_hook=unique)
            for line in text.split('\n')[:-1]]


def expect(what, ok):
    global checked
    checked += 1
    if not ok:
        bad.append(what)


def general(text, v, what):
    # The text's general rendering: 15 significant digits, rounded to nearest.
    expect(f'{what}: text {text}, JSON {v!r}', float(text) == float(f'{v:.15G}'))


def fixed(text, v, decimals, what):
    expect(f'{what}: text {text}, JSON {v!r}', text == f'{v:.{decimals}f}')


def labelled(line):
    return dict(re.findall(r'([A-Za-z0-9]+)=(\S+)', line))


def check_grid(grid, what):
    expect(f'{what}: grid keys {list(grid)}', list(grid) == AXES + ['m2'])
    expect(f'{what}: grid of {math.prod(a["count"] for a in grid.values())} combinations',
           math.prod(a['count'] for a in grid.values()) == GRID_COMBINATIONS)


def check_report_lines(report, best_line, j, what):
    values = {**labelled(report), **labelled(best_line)}
    expect(f'{what}: combination', int(values['combination']) == j['combination'])
    for name in AXES + ['m2']:
        general(values[name], j['parameters'][name], f'{what} {name}')
    expect(f'{what}: parameters {list(j["parameters"])}', list(j['parameters']) == AXES + ['m2'])
    check_grid(j['grid'], what)
    return values


def read(name):
    return (open(os.path.join(out_dir, name + '.txt'), encoding='utf-8', newline='').read(),
            open(os.path.join(out_dir, name + '.jsonl'), encoding='utf-8', newline='').read())


def dialogue(name, within):
    text, js = read(name)
    expect(f'{name}: prompts first', text.startswith(PROMPTS) and js.startswith(PROMPTS + '\n'))
    lines = text[len(PROMPTS):].split('\r\n')[:-1]
    rs = records(js[len(PROMPTS) + 1:])
    report, kept = rs[-1], rs[:-1]
    expect(f'{name}: mode', report['mode'] == ('within' if within else 'best'))
    values = check_report_lines(lines[-2], lines[-1], report, name)
    general(values['Min'], report['distance'], f'{name} Min')
    expect(f'{name}: {len(kept)} records for {len(lines) - 2} kept lines', len(kept) == len(lines) - 2)
    for line, k in zip(lines[:-2], kept):
        number, x, y, distance = re.fullmatch(r'(\d+) x=(\S+) (\S+) (\S+)', line).groups()
        expect(f'{name}: combination {number}', int(number) == k['combination'])
        fixed(x, k['x'], 2, f'{name} {number} x')
        fixed(y, k['y'], 2, f'{name} {number} y')
        general(distance, k['distance'], f'{name} {number} distance')
        expect(f'{name} {number}: within the limit', k['distance'] <= report['limit'])
        if k['combination'] == report['combination']:
            expect(f'{name}: the best record\'s parameters', k['parameters'] == report['parameters'])


def points(name, within, fit):
    text, js = read(name)
    lines = text.split('\n')[:-1]
    rs = records(js)
    report, kept = rs[-1], rs[:-1]
    expect(f'{name}: mode', report['mode'] == ('within' if within else 'best'))
    expect(f'{name}: fit', report['fit'] == fit)
    label = 'RMS' if fit == 'squares' else 'max'
    start = len(kept)
    values = check_report_lines(lines[start], lines[start + 1], report, name)
    general(values['RMS'], report['rms'], f'{name} RMS')
    general(values['max'], report['max'], f'{name} max')
    expect(f'{name}: objective', report['objective'] == report['rms' if fit == 'squares' else 'max'])
    for line, k in zip(lines[:start], kept):
        v = labelled(line)
        number = line.split(' ')[0]
        expect(f'{name}: combination {number}', int(number) == k['combination'] and k['fit'] == fit)
        general(v[label], k['objective'], f'{name} {number} {label}')
        for axis in AXES:
            general(v[axis], k['parameters'][axis], f'{name} {number} {axis}')
        expect(f'{name} {number}: within the limit', k['objective'] <= report['limit'])
    # The residual table: the fitted points, then the check points.
    rows = lines[start + 3:]
    check = False
    shown = []
    for row in rows:
        if row.startswith('check points'):
            check = True
            continue
        cells = row.split()
        if len(cells) < 6 or not re.fullmatch(r'-?\d+\.\d{4}', cells[1]):
            break  # the summary
        shown.append((cells, check))
    expect(f'{name}: {len(report["points"])} points for {len(shown)} rows', len(shown) == len(report['points']))
    for i, ((cells, is_check), p) in enumerate(zip(shown, report['points'])):
        what = f'{name} {p["name"]}'
        expect(f'{what}: name {cells[0]}', cells[0] == p['name'] and is_check == p['check'])
        for cell, key in zip(cells[1:6], ['x', 'y', 'dx', 'dy', 'distance']):
            fixed(cell, p[key], 4, f'{what} {key}')
        marks = cells[6:]
        beyond = marks[:1] == ['!']
        expect(f'{what}: beyond', beyond == p['beyond'] == (p['distance'] > report['tolerance']))
        expect(f'{what}: marked', (marks[1 if beyond else 0:] == ['<-', 'largest']) == (i == report['largest']))
        # x and X lie within a factor 2 of each other, so x - X is exact in
        # doubles (Sterbenz): the held difference is that double.
        expect(f'{what}: dx, dy', p['dx'] == p['x'] - p['X'] and p['dy'] == p['y'] - p['Y'])
    if within:
        summary = report['summary']
        at = start + 3 + len(shown) + (1 if any(c for _, c in shown) else 0)
        head = lines[at]
        expect(f'{name}: kept {head}', int(head.split(' ')[0]) == summary['kept'] == len(kept))
        table = lines[at + 2:at + 2 + len(AXES)]
        for row, axis in zip(table, AXES):
            cells = row.split()
            a = summary['axes'][axis]
            expect(f'{name}: summary axis {cells[0]}', cells[0] == axis)
            general(cells[1], a['least'], f'{name} summary {axis} least')
            general(cells[2], a['greatest'], f'{name} summary {axis} greatest')
            expect(f'{name}: summary {axis} values', cells[3:] == [str(a['values']), 'of', str(a['count'])])
            expect(f'{name}: summary {axis} count', a['count'] == report['grid'][axis]['count'])
    return report


def transform(name):
    text, js = read(name)
    lines = text.split('\n')[:-1]
    rs = records(js)
    expect(f'{name}: {len(rs)} records for {len(lines)} lines', len(rs) == len(lines))
    for line, r in zip(lines, rs):
        point, x, y = line.rsplit(' ', 2)
        expect(f'{name}: {line}', point == r['name'] and float(x) == r['x'] and float(y) == r['y'])
        expect(f'{name}: keys {list(r)}', list(r) == ['name', 'x', 'y'])


dialogue('dialogue_best', False)
dialogue('dialogue_within', True)
plotted = points('points_best', False, 'squares')
points('points_within', True, 'squares')
points('points_max_within', True, 'max')
transform('transform')

# The plotted run's points for check_residual_map.py: the control
# coordinates, and the largest residuals as the map marks them (of the
# fitted points, and apart of the check points; the first of equal lengths).
def largest_of(check):
    lengths = [(math.hypot(p['x'] - p['X'], p['y'] - p['Y']), i)
               for i, p in enumerate(plotted['points']) if p['check'] == check]
    return min(lengths, key=lambda t: (-t[0], t[1]))[1] if lengths else None
with open(os.path.join(out_dir, 'points_best_map.json'), 'w', encoding='utf-8') as f:
    json.dump({'largest': largest_of(False), 'largestCheck': largest_of(True),
               'points': [{'name': p['name'], 'x': p['X'], 'y': p['Y'], 'check': p['check']}
                          for p in plotted['points']]}, f)

print('\n'.join(bad) if bad else f'ok: {checked} values agree with the text output')
sys.exit(1 if bad else 0)
