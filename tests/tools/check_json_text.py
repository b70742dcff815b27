#!/usr/bin/env python3
# Reads the JSON text written by JsonText.WritesSampleFile with Python's json
# module (run by ctest as JsonTextParse): every real must parse as a float
# with the very bit pattern written beside it, every count as the same
# integer, every string as the same code points.
import json, math, struct, sys

with open(sys.argv[1], 'rb') as f:
    raw = f.read()
doc = json.loads(raw.decode('utf-8'))  # strict UTF-8: the writer never emits ill-formed bytes
bad = []
for i, r in enumerate(doc['reals']):
    value, bits = r['value'], r['bits']
    expected = struct.unpack('<d', struct.pack('<Q', bits))[0]
    if type(value) is not float:
        bad.append(f'real {i}: parsed as {type(value).__name__} {value!r}, expected float {expected.hex()}')
    elif value.hex() != expected.hex() or math.copysign(1, value) != math.copysign(1, expected):
        bad.append(f'real {i}: {value.hex()} != {expected.hex()}')
for i, n in enumerate(doc['counts']):
    if type(n) is not int:
        bad.append(f'count {i}: parsed as {type(n).__name__} {n!r}')
if doc['counts'][-1] != 2**64 - 1:
    bad.append(f'largest count {doc["counts"][-1]} != 2^64 - 1')
for i, s in enumerate(doc['strings']):
    if [ord(c) for c in s['value']] != s['code_points']:
        bad.append(f'string {i}: {s["value"]!r} has code points {[hex(ord(c)) for c in s["value"]]}')
print('\n'.join(bad) if bad else f'ok: {len(doc["reals"])} reals bit for bit, '
      f'{len(doc["counts"])} counts, {len(doc["strings"])} strings')
sys.exit(1 if bad else 0)
