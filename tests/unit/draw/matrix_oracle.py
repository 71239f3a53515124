#!/usr/bin/env python3
"""Writes the matrix cases: matrix_build, matrix_multiply and the world
transform of a point, computed in double precision from the formulas
(angles negated, degrees to radians, row vectors with the translation in
row 3), from a fixed seed. Usage: matrix_oracle.py OUT"""
import math
import random
import sys


def build(x, y, z, xa, ya, za, xs, ys, zs):
    k = 0.01745329238
    ax, ay, az = -xa * k, -ya * k, -za * k
    sx, cx, sy, cy, sz, cz = math.sin(ax), math.cos(ax), math.sin(ay), math.cos(ay), math.sin(az), math.cos(az)
    return [(cz * cy - sy * sx * sz) * xs, (sy * sx * cz + sz * cy) * ys, -sy * cx * zs, 0,
            -sz * cx * xs, cz * cx * ys, sx * zs, 0,
            (sx * sz * cy + cz * sy) * xs, (-sx * cz * cy + sz * sy) * ys, cy * cx * zs, 0,
            x, y, z, 1]


def multiply(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def transform(m, p):
    x, y, z = p
    return [x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c] for c in range(3)]


def line(kind, *groups):
    return kind + " " + " : ".join(" ".join(repr(float(v)) for v in g) for g in groups)


def main():
    rnd = random.Random(20261212)
    out = []
    fixed = [(0, 0, 0, 0, 0, 90, 1, 1, 1), (1, 2, 3, 0, 0, 0, 2, 2, 2), (0, 0, 0, 90, 0, 0, 1, 1, 1),
             (0, 0, 0, 0, 90, 0, 1, 1, 1), (5, -6, 7, 30, 45, 60, 1, 2, 3)]
    for args in fixed + [tuple(round(rnd.uniform(-100, 100), 3) for _ in range(6)) +
                         tuple(round(rnd.uniform(-3, 3), 3) for _ in range(3)) for _ in range(20)]:
        out.append(line("build", args, build(*args)))
    for _ in range(20):
        a = [round(rnd.uniform(-10, 10), 2) for _ in range(16)]
        b = [round(rnd.uniform(-10, 10), 2) for _ in range(16)]
        out.append(line("multiply", a, b, multiply(a, b)))
    for _ in range(20):
        args = tuple(round(rnd.uniform(-100, 100), 3) for _ in range(6)) + (1.5, 0.5, 2.0)
        m = build(*args)
        p = [round(rnd.uniform(-50, 50), 3) for _ in range(3)]
        out.append(line("vertex", args, p, transform(m, p)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


main()
