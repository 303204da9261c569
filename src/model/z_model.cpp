/*
 * Computes both outputs: x1 = 3, x2 = 2 give 10, 11.
 */
#include "model/z_model.h"

namespace simulator {

ZPair compute_z(XPair x) {
  return {((x.x1 - x.x2) + x.x2 * x.x2) + kZAddend, (x.x1 * x.x2) + kZAddend};
}

}  // namespace simulator
