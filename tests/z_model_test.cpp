#include "model/z_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace simulator {
namespace {

using testing::text_of;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ComputeZTest, EvaluatesTheModel) {
  struct Case {
    XPair x;
    const char* x_row;
    const char* z_row;
  };
  // The rows fit z1 = x2^2 + x1 - x2 + 5 and z2 = x1 * x2 + 5: for 2,-3 that is 9 + 5 + 5 = 19 and
  // -6 + 5 = -1. Infinite inputs make z1 NaN through inf - inf, while z2 stays infinite.
  const std::vector<Case> cases = {
      {{1, 2}, "1,2", "8,7"},
      {{3, 4}, "3,4", "20,17"},
      {{0, 0}, "0,0", "5,5"},
      {{2, -3}, "2,-3", "19,-1"},
      {{-1, 0.5}, "-1,0.5", "3.75,4.5"},
      {{0.5, 0.5}, "0.5,0.5", "5.25,5.25"},
      {{0.1, 0.2}, "0.1,0.2", "4.94,5.02"},
      {{1e7, 0}, "1e+07,0", "1e+07,5"},
      {{1e200, 1e200}, "1e+200,1e+200", "inf,inf"},
      {{kInf, kInf}, "inf,inf", "nan,inf"},
  };
  for (const Case& c : cases) {
    const ZPair z = compute_z(c.x);
    EXPECT_EQ(text_of(c.x.x1) + "," + text_of(c.x.x2), c.x_row);
    EXPECT_EQ(text_of(z.z1) + "," + text_of(z.z2), c.z_row) << c.x_row;
  }
}

TEST(ComputeZTest, RoundsTheProductBeforeTheAddition) {
  // a * a is 1 + 2^-51 + 2^-104; rounded first it is 1 + 2^-51, and adding 5
  // lands on a tie that goes to 6. A fused multiply-add would keep 2^-104
  // and round up instead.
  const double a = std::nextafter(1.0, 2.0);
  EXPECT_EQ(compute_z({a, a}).z2, 6.0);
  EXPECT_EQ(compute_z({a, a}).z1, 6.0);
}

}  // namespace
}  // namespace simulator
