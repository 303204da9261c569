#!/usr/bin/env python3
"""Writes src/powers_of_five.cpp, the table of nearest_double().

For every q from -342 to 308 the entry holds T = floor(5^q * 2^-b), the
first 128 bits of 5^q, and b, chosen so that 2^127 <= T < 2^128. Python's
integers are exact, so every entry is exact to its last bit.

Usage: python3 src/number/powers_of_five.py > src/number/powers_of_five.cpp
"""

SMALLEST = -342
LARGEST = 308


def entry(q):
    num, den = (5**q, 1) if q >= 0 else (1, 5**-q)
    b = num.bit_length() - den.bit_length() - 127
    while True:
        t = num // (den << b) if b >= 0 else (num << -b) // den
        if t < 2**127:
            b -= 1
        elif t >= 2**128:
            b += 1
        else:
            return t >> 64, t & (2**64 - 1), b


def main():
    print("// Written by src/number/powers_of_five.py; do not edit.")
    print()
    print('#include "number/powers_of_five.h"')
    print()
    print("namespace simulator {")
    print()
    print("const std::array<PowerOfFive, kPowersOfFiveCount> kPowersOfFive = {{")
    lines = []
    for q in range(SMALLEST, LARGEST + 1):
        high, low, b = entry(q)
        lines.append((f"    {{0x{high:016X}ULL, 0x{low:016X}ULL, {b}}},", q))
    # The comments aligned as clang-format aligns them.
    width = max(len(code) for code, _ in lines)
    for code, q in lines:
        print(f"{code:<{width}}  // 5^{q}")
    print("}};")
    print()
    print("}  // namespace simulator")


if __name__ == "__main__":
    main()
