#pragma once

namespace simulator {

// One input record, and what outputX.csv receives for it.
struct XPair {
  double x1 = 0.0;
  double x2 = 0.0;
};

// Added to both model outputs.
inline constexpr double kZAddend = 5.0;

// The model outputs for one XPair, and what outputZ.csv receives for it.
struct ZPair {
  double z1 = 0.0;
  double z2 = 0.0;
};

// z1 = ((x1 - x2) + x2 * x2) + kZAddend and z2 = (x1 * x2) + kZAddend, in
// double precision and in exactly that order of operations.
ZPair compute_z(XPair x);

}  // namespace simulator
