#!/usr/bin/env python3
"""Compares the end state of two ingests byte by byte.

    state_diff.py BASE_A BASE_B NEW

BASE_A and BASE_B are two runs of the same build (bench_ingest with
LV_INGEST_STATE set); bytes where they differ hold wall-clock values and are
masked, with the seven bytes on either side of each (a double's low bytes can
agree between the two runs while its high bytes differ, or the other way
round). NEW must equal BASE_A elsewhere.
"""
import sys

BLOCK = 1 << 16


def differing(x, y):
    """Offsets where x and y differ, found block by block."""
    for start in range(0, len(x), BLOCK):
        bx, by = x[start:start + BLOCK], y[start:start + BLOCK]
        if bx != by:
            for i, (p, q) in enumerate(zip(bx, by)):
                if p != q:
                    yield start + i


a, b, n = (open(p, "rb").read() for p in sys.argv[1:4])
if not (len(a) == len(b) == len(n)):
    sys.exit(f"sizes differ: {len(a)} {len(b)} {len(n)}")
masked = set()
for i in differing(a, b):
    masked.update(range(max(0, i - 7), min(len(a), i + 8)))
for i in differing(a, n):
    if i not in masked:
        sys.exit(f"first difference at byte {i} of {len(a)}:\n  {a[max(0,i-16):i+32].hex(' ')}\n  {n[max(0,i-16):i+32].hex(' ')}")
print(f"same state ({len(masked)} wall-clock bytes masked)")
