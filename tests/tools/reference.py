#!/usr/bin/env python3
"""Independent high-precision evaluation of the datum shift, the Gauss-Krueger
series, one parameter-set evaluation and the grid axes of datumfit.

It shares no code with the C++ implementation: every formula is written out
here again from its source (GOST R 51794-2001 Molodensky form; the classical
Gauss-Krueger series for the Krassovsky ellipsoid in powers of cos^2 B) and
evaluated with mpmath at 256 bits. Values that the program holds as doubles
are rounded to the nearest double at the same points; everything else keeps
the full 256 bits. The program itself works in the 80-bit extended type, so
the two agree to well below a nanometre, not bit for bit.

The grid axes are computed exactly with fractions: each value is the previous
double plus the step (the 64-bit-significand value nearest to 0.01, 0.1 or
1), rounded first to 64 and then to 53 significant bits.

The geodesy test tables are the output of this script:

    python3 tests/tools/reference.py datum_shift   # datum_shift_test.cpp
    python3 tests/tools/reference.py gauss_kruger  # gauss_kruger_test.cpp
    python3 tests/tools/reference.py evaluation    # evaluation_test.cpp
    python3 tests/tools/reference.py grid          # grid_search_test.cpp

Requires mpmath (pip install mpmath).
"""

import sys
from fractions import Fraction

from mpmath import mp, mpf, sin, cos, tan, sqrt, power

mp.prec = 256

# ---------------------------------------------------------------- rounding


def to_double(x):
    """Nearest double (ties to even) of an mpf, as an mpf."""
    with mp.workprec(53):
        return +mpf(x)


def trunc(x):
    """Truncation toward zero, exact."""
    return mp.floor(x) if x >= 0 else mp.ceil(x)


def dbl(text):
    """The double that a C++ literal `text` denotes, as an mpf (exact)."""
    return mpf(float(text))


def lit(x):
    """Shortest C++ literal that denotes the double nearest to x."""
    v = float(to_double(x))
    if v == 0:
        return "0.0"
    s = repr(v)
    return s


def num(x, digits=17):
    """x to `digits` significant digits, for an expected value."""
    return mp.nstr(mpf(x), digits, strip_zeros=False, min_fixed=-30, max_fixed=30)


# ---------------------------------------------------------------- constants

DEG_TO_RAD = mpf("0.017453292519943295769")  # radians per degree
RAD_TO_DEG = mpf("57.295779513082320877")    # degrees per radian
RHO_SHIFT = mpf("206264.8062")               # arc-seconds per radian, datum shift
RHO_PROJECTION = mpf("206264.8000236063511")  # arc-seconds per radian, projection

# Ellipsoids: semi-major axis (metres) and flattening (the double nearest to
# the ratio, written as that double's shortest decimal).
WGS84 = (dbl("6378137"), dbl("0.003352810664747481"))      # 1/298.257223563
PZ90 = (dbl("6378136"), dbl("0.0033528037351842955"))      # 1/298.25784
KRASSOVSKY = (dbl("6378245"), dbl("0.003352329869259135"))  # 1/298.3

ELLIPSOID_NAMES = {WGS84: "WGS84", PZ90: "PZ90", KRASSOVSKY: "KRASSOVSKY"}


def check_flattenings():
    for (a, f), ratio in ((WGS84, "298.257223563"), (PZ90, "298.25784"), (KRASSOVSKY, "298.3")):
        assert to_double(1 / mpf(ratio)) == f, ratio


# ---------------------------------------------------------------- datum shift


def datum_shift(aA, aB, fA, fB, B, L, H, dX, dY, dZ, wx, wy, wz, m):
    """Molodensky corrections (dB, dL arc-seconds; dH metres)."""
    rho = RHO_SHIFT
    e2A = 2 * fA - fA * fA
    e2B = 2 * fB - fB * fB
    a = to_double((aA + aB) / 2)
    e2 = to_double((e2A + e2B) / 2)
    da = to_double(aB - aA)
    de2 = to_double(e2B - e2A)
    sB, cB, sL, cL = sin(B), cos(B), sin(L), cos(L)
    c2B = cos(2 * B)
    tB = tan(B)
    W = 1 - e2 * sB ** 2
    M = to_double(a * (1 - e2) * power(W, mpf(-1.5)))
    N = to_double(a * power(W, mpf(-0.5)))
    dB = (rho / (M + H) * ((N / a) * e2 * sB * cB * da
                           + (N ** 2 / a ** 2 + 1) * N * sB * cB * de2 / 2
                           - (dX * cL + dY * sL) * sB + dZ * cB)
          - wx * sL * (1 + e2 * c2B) + wy * cL * (1 + e2 * c2B)
          - rho * e2 * m * sB * cB)
    dL = (rho / ((N + H) * cB) * (-dX * sL + dY * cL)
          + tB * (1 - e2) * (wx * cL + wy * sL) - wz)
    dH = (-(a / N) * da + N * sB ** 2 * de2 / 2
          + (dX * cL + dY * sL) * cB + dZ * sB
          - N * e2 * sB * cB * (wx / rho * sL - wy / rho * cL)
          + (a ** 2 / N + H) * m)
    return to_double(dB), to_double(dL), to_double(dH)


def radians_of_degrees(deg):
    """The double nearest to deg degrees in radians (the tables' B and L)."""
    return to_double(mpf(deg) * mp.pi / 180)


# name, source, target, B (deg), L (deg), H, dX, dY, dZ, wx, wy, wz, m
DATUM_SHIFT_CASES = [
    ("WgsToPz90Example", WGS84, PZ90, "55", "37", "0", "1.08", "0.27", "0.9", "0", "0", "0.16", "0.12e-6"),
    ("Pz90ToKrassovskyExample", PZ90, KRASSOVSKY, "55", "37", "0", "-25", "141", "80", "0", "0.35", "0.66", "0"),
    ("WgsToPz90OnlyWz", WGS84, PZ90, "55", "37", "100", "0", "0", "0", "0", "0", "0.5", "0"),
    ("Pz90ToWgsSwapped", PZ90, WGS84, "55", "37", "0", "1.08", "0.27", "0.9", "0", "0", "0.16", "0.12e-6"),
    ("KrassovskyToPz90Swapped", KRASSOVSKY, PZ90, "55", "37", "0", "-25", "141", "80", "0", "0.35", "0.66", "0"),
    ("ZeroParametersWgsToPz90", WGS84, PZ90, "55", "37", "0", "0", "0", "0", "0", "0", "0", "0"),
    ("ZeroParametersPz90ToKrassovsky", PZ90, KRASSOVSKY, "55", "37", "0", "0", "0", "0", "0", "0", "0", "0"),
    ("OnlyDxSameEllipsoid", KRASSOVSKY, KRASSOVSKY, "48.5", "23.25", "250", "-30", "0", "0", "0", "0", "0", "0"),
    ("OnlyDySameEllipsoid", KRASSOVSKY, KRASSOVSKY, "48.5", "23.25", "250", "0", "140", "0", "0", "0", "0", "0"),
    ("OnlyDzSameEllipsoid", KRASSOVSKY, KRASSOVSKY, "48.5", "23.25", "250", "0", "0", "85", "0", "0", "0", "0"),
    ("OnlyWxSameEllipsoid", KRASSOVSKY, KRASSOVSKY, "48.5", "23.25", "250", "0", "0", "0", "0.42", "0", "0", "0"),
    ("OnlyWySameEllipsoid", KRASSOVSKY, KRASSOVSKY, "48.5", "23.25", "250", "0", "0", "0", "0", "-0.37", "0", "0"),
    ("OnlyMSameEllipsoid", KRASSOVSKY, KRASSOVSKY, "48.5", "23.25", "250", "0", "0", "0", "0", "0", "0", "2.5e-6"),
    ("AllSevenPz90ToKrassovsky", PZ90, KRASSOVSKY, "55.75", "37.6", "153.8", "-23", "143", "83", "0.1", "0.45", "0.76", "2.5e-7"),
    ("SouthWestAllSeven", WGS84, PZ90, "-33.87", "-70.6", "520", "-12", "8", "-5", "0.2", "-0.3", "0.4", "1.5e-6"),
    ("HighLatitudeEastAllSeven", PZ90, KRASSOVSKY, "79.5", "170.25", "30", "25", "-141", "-80", "-0.05", "0.35", "-0.66", "-0.22e-6"),
    ("EquatorAllSeven", KRASSOVSKY, WGS84, "0", "12.5", "10", "23.5", "-141.5", "-79.9", "0.3", "0.2", "-0.1", "0.5e-6"),
]


def table_datum_shift():
    print("// name, source, target, B (rad), L (rad), H (m), dX, dY, dZ (m), "
          "wx, wy, wz (arc-seconds), m, expected dB, dL (arc-seconds), dH (m)")
    for name, src, tgt, Bd, Ld, H, *p in DATUM_SHIFT_CASES:
        B = radians_of_degrees(Bd)
        L = radians_of_degrees(Ld)
        args = [dbl(H)] + [dbl(v) for v in p]
        dB, dL, dH = datum_shift(src[0], tgt[0], src[1], tgt[1], B, L, *args)
        print('    {"%s", %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s,' % (
            name, ELLIPSOID_NAMES[src], ELLIPSOID_NAMES[tgt], lit(B), lit(L), H, *p))
        print('     %s, %s, %s},' % (num(dB), num(dL), num(dH)))


# ---------------------------------------------------------------- Gauss-Krueger


def gauss_kruger(lat, latDms, lonDms, L0):
    """Northing X and easting Y (with the 500000 m false easting), metres."""
    rho = RHO_PROJECTION
    B = to_double(lat * DEG_TO_RAD)
    sB, cB = sin(B), cos(B)
    c = cB ** 2
    N = mpf("6399698.902") - c * (mpf("21562.267") - c * (mpf("108.973") - mpf("0.612") * c))
    a0 = mpf("32140.404") - c * (mpf("135.3302") - c * (mpf("0.7092") - mpf("0.004") * c))
    a4 = (mpf("0.25") + mpf("0.00252") * c) * c - mpf("0.04166")
    a6 = (mpf("0.166") * c - mpf("0.084")) * c
    a3 = (mpf("0.3333333") + mpf("0.001123") * c) * c - mpf("0.1666667")
    a5 = mpf("0.0083") - c * (mpf("0.1667") - c * (mpf("0.1968") + mpf("0.004") * c))
    l = to_double(((lonDms[0] - L0) * 3600 + lonDms[1] * 60 + lonDms[2]) / rho)
    Bsec = latDms[0] * 3600 + latDms[1] * 60 + latDms[2]
    X = to_double(mpf("6367558.4969") * Bsec / rho
                  - (a0 - (mpf("0.5") + (a4 + a6 * l ** 2) * l ** 2) * l ** 2 * N) * sB * cB)
    Y0 = to_double((1 + (a3 + a5 * l ** 2) * l ** 2) * l * N * cB)
    Y = to_double(Y0 + 500000)
    return X, Y


def decimal_degrees(d, m, s):
    """(s / 60 + m) / 60 + d, held as a double."""
    return to_double((s / 60 + m) / 60 + d)


def split_dms(v):
    """Degrees, minutes, seconds of decimal degrees v, each held as a double."""
    deg = trunc(v)
    frac = v - deg
    frac60 = frac * 60
    whole60 = trunc(frac60)
    return deg, whole60, to_double((frac60 - whole60) * 60)


# name, latitude parts, longitude parts, L0
GAUSS_KRUGER_CASES = [
    ("AxialMeridian55", ("55", "0", "0"), ("39", "0", "0"), "39"),
    ("TwoDegreesWest55", ("55", "0", "0"), ("37", "0", "0"), "39"),
    ("ThreeDegreesEast", ("55", "45", "20.5"), ("42", "0", "0"), "39"),
    ("ThreeDegreesWestNorth", ("60", "15", "0"), ("33", "0", "0"), "36"),
    ("ThreeDegreesWestFractionalSeconds", ("47", "12", "33.875"), ("27", "59", "59.999"), "31"),
    ("MidLatitudeEast", ("45", "30", "15.25"), ("40", "15", "30"), "39"),
    ("FractionalAxialMeridian", ("52", "10", "5"), ("36", "20", "40"), "37.25"),
    ("SouthernHemisphere", ("-33", "-52", "-10"), ("151", "12", "30"), "153"),
    ("LowLatitude", ("5", "30", "0"), ("100", "30", "0"), "99"),
    ("FarNorthThreeDegreesEast", ("70", "5", "45.123"), ("72", "0", "0"), "69"),
]


def table_gauss_kruger():
    print("// name, latitude (deg), latitude parts, longitude parts, L0 (deg), "
          "expected X, Y (m)")
    for name, latp, lonp, L0 in GAUSS_KRUGER_CASES:
        latParts = [dbl(v) for v in latp]
        lonParts = [dbl(v) for v in lonp]
        lat = decimal_degrees(*latParts)
        X, Y = gauss_kruger(lat, latParts, lonParts, dbl(L0))
        print('    {"%s", %s, {%s, %s, %s}, {%s, %s, %s}, %s, %s, %s},' % (
            name, lit(lat), *latp, *lonp, L0, num(X, 18), num(Y, 18)))


# ---------------------------------------------------------------- evaluation

START_SET = {
    "dx1": "-1.28", "dy1": "-0.47", "dz1": "-1.2", "wz1": "-0.17", "m1": "-1.8e-7",
    "dx2": "23", "dy2": "-143", "dz2": "-83", "wx2": "-0.1", "wy2": "-0.45", "wz2": "-0.76",
    "m2": "-2.5e-7",
}
FIELDS = ["dx1", "dy1", "dz1", "wz1", "m1", "dx2", "dy2", "dz2", "wx2", "wy2", "wz2", "m2"]


def evaluate(point, s):
    """The stages of one evaluation: (B1, L1, H1 degrees/metres, B2, L2, X, Y, d)."""
    latD, latM, latS, lonD, lonM, lonS, L0, H, Xc, Yc = point
    lat = decimal_degrees(latD, latM, latS)
    lon = decimal_degrees(lonD, lonM, lonS)
    Bw = to_double(lat * DEG_TO_RAD)
    Lw = to_double(lon * DEG_TO_RAD)
    r1 = datum_shift(WGS84[0], PZ90[0], WGS84[1], PZ90[1], Bw, Lw, H,
                     -s["dx1"], -s["dy1"], -s["dz1"], 0, 0, -s["wz1"], -s["m1"])
    dB1 = to_double(r1[0] / 3600)
    dL1 = to_double(r1[1] / 3600)
    B1 = to_double(Bw * RAD_TO_DEG + dB1)
    L1 = to_double(Lw * RAD_TO_DEG + dL1)
    H1 = to_double(H + r1[2])
    B1rad = to_double(B1 * DEG_TO_RAD)
    L1rad = to_double(L1 * DEG_TO_RAD)
    r2 = datum_shift(PZ90[0], KRASSOVSKY[0], PZ90[1], KRASSOVSKY[1], B1rad, L1rad, H1,
                     -s["dx2"], -s["dy2"], -s["dz2"], -s["wx2"], -s["wy2"], -s["wz2"], -s["m2"])
    dB2 = to_double(r2[0] / 3600)
    dL2 = to_double(r2[1] / 3600)
    B2 = to_double(B1rad * RAD_TO_DEG + dB2)
    L2 = to_double(L1rad * RAD_TO_DEG + dL2)
    X, Y = gauss_kruger(B2, split_dms(B2), split_dms(L2), L0)
    dx = to_double(Xc - X)
    dy = to_double(Yc - Y)
    d = to_double(sqrt(dx ** 2 + dy ** 2))
    return B1, L1, H1, B2, L2, X, Y, d


def parse_set(text_values):
    return {k: dbl(v) for k, v in text_values.items()}


EXAMPLE_POINT = ("55", "45", "20", "37", "37", "0", "39", "150", "6182315", "413267")

# name, point, parameter set (None: the start set; "zero": all twelve zero)
EVALUATION_CASES = [
    ("ExampleStartSet", EXAMPLE_POINT, None),
    ("ExampleAllZero", EXAMPLE_POINT, "zero"),
    ("SouthernStartSet", ("-33", "-52", "-10", "151", "12", "30", "153", "0", "-3750000", "345000"), None),
    ("SouthernAllZero", ("-0", "-0", "-3", "20", "0", "0", "21", "5", "-100", "390000"), "zero"),
]


def table_evaluation():
    print("// name, ten typed values, parameter set, expected B1, L1 (deg), H1 (m), "
          "B2, L2 (deg), X, Y, d (m)")
    for name, point, which in EVALUATION_CASES:
        if which is None:
            s = parse_set(START_SET)
        else:
            s = {k: mpf(0) for k in FIELDS}
        pt = [dbl(v) for v in point]
        vals = evaluate(pt, s)
        print('    {"%s", {%s}, %s,' % (name, ", ".join(point),
                                        "START" if which is None else "ZERO"))
        print('     %s, %s, %s,' % tuple(num(v) for v in vals[:3]))
        print('     %s, %s,' % tuple(num(v) for v in vals[3:5]))
        print('     %s, %s, %s},' % (num(vals[5], 18), num(vals[6], 18), num(vals[7])))
    print("// SplitDms: value (deg), expected parts (seconds held as a double)")
    for v in ("55.75", "-37.5", "55.75555178", "-33.86944444444444", "37.61666666666667", "-0.0008333333333333334",
              "10.999999999", "-179.99999999999997"):
        x = dbl(v)
        d, m, sec = split_dms(x)
        print("    {%s, %s, %s, %s}," % (v, lit(d), lit(m), lit(sec)))


# ---------------------------------------------------------------- grid


def round_bits(q, bits):
    """Fraction q rounded to `bits` significant bits, ties to even."""
    if q == 0:
        return q
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    scale = Fraction(2) ** (bits - 1 - e)
    t = q * scale
    n = t.numerator // t.denominator
    rem = t - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * Fraction(n) / scale


# field, start (double), step (decimal), count
AXES = [
    ("dx1", "-1.28", "0.01", 41), ("dy1", "-0.47", "0.01", 41), ("dz1", "-1.2", "0.01", 61),
    ("wz1", "-0.17", "0.01", 4), ("m1", "-1.8e-7", "0.01", 13), ("dx2", "23", "1", 5),
    ("dy2", "-143", "1", 35), ("dz2", "-83", "1", 3), ("wx2", "-0.1", "0.1", 21),
    ("wy2", "-0.45", "0.01", 21), ("wz2", "-0.76", "0.01", 51),
]


def axis_values(start, step, count):
    step64 = round_bits(Fraction(step), 64)
    v = Fraction(float(start))
    out = [v]
    for _ in range(count - 1):
        v = round_bits(round_bits(v + step64, 64), 53)
        out.append(v)
    return out


def table_grid():
    print("// axis, k, expected AxisValue(axis, k) (exact double)")
    values = []
    for i, (name, start, step, count) in enumerate(AXES):
        vs = axis_values(start, step, count)
        values.append(vs)
        extra = {"wy2": {9}, "wz2": {18}}.get(name, set())
        for k in sorted({1, 2, count // 2, count - 1} | extra):
            print("    {%d, %d, %s},  // %s" % (i, k, float(vs[k]).hex(), name))
    # The first 2000 combinations of the example point: least distance and where.
    s = parse_set(START_SET)
    point = [dbl(v) for v in EXAMPLE_POINT]
    best, best_k = None, None
    lines = []
    for k in range(2000):
        idx = []
        r = k
        for (_, _, _, count) in reversed(AXES):
            idx.append(r % count)
            r //= count
        idx.reverse()
        for a, (name, _, _, _) in enumerate(AXES):
            s[name] = mpf(values[a][idx[a]].numerator) / values[a][idx[a]].denominator
        X, Y, d = evaluate(point, s)[5:]
        if k < 5:
            lines.append((X, Y, d))
        if best is None or d < best:
            best, best_k = d, k
    print("// first five combinations of the example point: X, Y, d (m)")
    for X, Y, d in lines:
        print("    {%s, %s, %s}," % (num(X, 18), num(Y, 18), num(d)))
    print("// least distance of the first 2000 combinations: index %d, d = %s" % (best_k, num(best)))


def main():
    check_flattenings()
    tables = {"datum_shift": table_datum_shift, "gauss_kruger": table_gauss_kruger,
              "evaluation": table_evaluation, "grid": table_grid}
    names = sys.argv[1:] or list(tables)
    for n in names:
        print("// ---- %s" % n)
        tables[n]()


if __name__ == "__main__":
    main()
