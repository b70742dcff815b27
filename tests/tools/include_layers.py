#!/usr/bin/env python3
# Include-direction check of the source tree (run by ctest as IncludeLayers):
# every #include "..." between project files must go to the same or a lower
# layer, and the include graph must have no cycle.
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else '.'
LAYERS = [('geodesy/', 0), ('calibration/text/', 1), ('calibration/platform/', 2),
          ('calibration/model/', 3), ('calibration/output/', 4), ('calibration/console/', 5),
          ('calibration/evaluation', 6), ('calibration/proj_pipeline', 6),
          ('calibration/inverse_transform', 6),
          # the search wing: the entry above the techniques, the walk and the
          # tables side by side (neither includes the other), both above the
          # bounds, the bounds above the stream, all above the shared records
          ('calibration/search/exact_search', 7.5), ('calibration/search/walk/', 7.4),
          ('calibration/search/tables/', 7.4), ('calibration/search/bound/', 7.3),
          ('calibration/search/stream/', 7.2), ('calibration/search/', 7.1), ('calibration/status/', 8),
          ('calibration/grid_search', 9), ('calibration/dialogue', 10),
          ('calibration/points_run', 10), ('app/', 11)]
def layer(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix): return rank
    return None
graph, bad = {}, []
for top in ('geodesy', 'calibration', 'app'):
    for d, _, files in os.walk(os.path.join(root, top)):
        for f in files:
            if not f.endswith(('.hpp', '.cpp')): continue
            rel = os.path.relpath(os.path.join(d, f), root)
            deps = re.findall(r'#include "([^"]+)"', open(os.path.join(root, rel)).read())
            graph[rel] = deps
            for dep in deps:
                if layer(dep) is None: bad.append(f'{rel}: unknown {dep}'); continue
                if layer(dep) > layer(rel): bad.append(f'{rel} (layer {layer(rel)}) includes {dep} (layer {layer(dep)})')
                # techniques of one rank are siblings: a folder includes only its own
                elif layer(dep) == layer(rel) and os.path.dirname(dep) != os.path.dirname(rel) and \
                        os.path.dirname(rel).startswith('calibration/search/'):
                    bad.append(f'{rel} includes its sibling {dep}')
# cycles among headers/sources (a .cpp and its .hpp count as one unit)
unit = lambda p: re.sub(r'\.(hpp|cpp)$', '', p)
ug = {}
for f, deps in graph.items():
    ug.setdefault(unit(f), set()).update(unit(d) for d in deps if unit(d) != unit(f))
state = {}
def visit(u, stack):
    state[u] = 1
    for v in ug.get(u, ()):
        if state.get(v) == 1: bad.append('cycle: ' + ' -> '.join(stack + [u, v]))
        elif v not in state: visit(v, stack + [u])
    state[u] = 2
for u in list(ug): 
    if u not in state: visit(u, [])
print('\n'.join(bad) if bad else f'ok: {len(graph)} files, no upward include, no cycle')
sys.exit(1 if bad else 0)
