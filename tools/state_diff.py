#!/usr/bin/env python3
"""Compares the end state of two ingests byte by byte.

    state_diff.py BASE_A BASE_B NEW

BASE_A and BASE_B are two runs of the same build (bench_ingest with
LV_INGEST_STATE set); bytes where they differ hold wall-clock values and are
masked, with the seven bytes before each. NEW must equal BASE_A elsewhere.
"""
import sys

a, b, n = (open(p, "rb").read() for p in sys.argv[1:4])
if not (len(a) == len(b) == len(n)):
    sys.exit(f"sizes differ: {len(a)} {len(b)} {len(n)}")
masked = bytearray(len(a))
for i in range(len(a)):
    if a[i] != b[i]:
        masked[max(0, i - 7):i + 1] = b"\x01" * (i + 1 - max(0, i - 7))
for i in range(len(a)):
    if not masked[i] and a[i] != n[i]:
        sys.exit(f"first difference at byte {i} of {len(a)}:\n  {a[max(0,i-16):i+32].hex(' ')}\n  {n[max(0,i-16):i+32].hex(' ')}")
print(f"same state ({sum(masked)} wall-clock bytes masked)")
