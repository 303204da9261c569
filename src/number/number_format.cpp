#include "number/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "number/digit_text.h"
#include "number/exact_decimal.h"
#include "number/uint128.h"
#include "platform/line_break.h"
#include "platform/processor.h"

#if SIMULATOR_AVX2
#include <immintrin.h>
#endif

namespace simulator {
namespace {

using namespace digit_words;
constexpr std::uint64_t kLowest = 100000;   // 10^(kDigits - 1)
constexpr std::uint64_t kBeyond = 1000000;  // 10^kDigits

// 10^-308 to 10^308 as the nearest doubles (the compiler rounds each
// literal correctly): each is within a relative 2^-53 of its power, and
// those of 10^0 to 10^22 are exact.
constexpr int kMaxPower = 308;
constexpr double kDoublePowers[] = {
    1e-308, 1e-307, 1e-306, 1e-305, 1e-304, 1e-303, 1e-302, 1e-301, 1e-300,
    1e-299, 1e-298, 1e-297, 1e-296, 1e-295, 1e-294, 1e-293, 1e-292, 1e-291,
    1e-290, 1e-289, 1e-288, 1e-287, 1e-286, 1e-285, 1e-284, 1e-283, 1e-282,
    1e-281, 1e-280, 1e-279, 1e-278, 1e-277, 1e-276, 1e-275, 1e-274, 1e-273,
    1e-272, 1e-271, 1e-270, 1e-269, 1e-268, 1e-267, 1e-266, 1e-265, 1e-264,
    1e-263, 1e-262, 1e-261, 1e-260, 1e-259, 1e-258, 1e-257, 1e-256, 1e-255,
    1e-254, 1e-253, 1e-252, 1e-251, 1e-250, 1e-249, 1e-248, 1e-247, 1e-246,
    1e-245, 1e-244, 1e-243, 1e-242, 1e-241, 1e-240, 1e-239, 1e-238, 1e-237,
    1e-236, 1e-235, 1e-234, 1e-233, 1e-232, 1e-231, 1e-230, 1e-229, 1e-228,
    1e-227, 1e-226, 1e-225, 1e-224, 1e-223, 1e-222, 1e-221, 1e-220, 1e-219,
    1e-218, 1e-217, 1e-216, 1e-215, 1e-214, 1e-213, 1e-212, 1e-211, 1e-210,
    1e-209, 1e-208, 1e-207, 1e-206, 1e-205, 1e-204, 1e-203, 1e-202, 1e-201,
    1e-200, 1e-199, 1e-198, 1e-197, 1e-196, 1e-195, 1e-194, 1e-193, 1e-192,
    1e-191, 1e-190, 1e-189, 1e-188, 1e-187, 1e-186, 1e-185, 1e-184, 1e-183,
    1e-182, 1e-181, 1e-180, 1e-179, 1e-178, 1e-177, 1e-176, 1e-175, 1e-174,
    1e-173, 1e-172, 1e-171, 1e-170, 1e-169, 1e-168, 1e-167, 1e-166, 1e-165,
    1e-164, 1e-163, 1e-162, 1e-161, 1e-160, 1e-159, 1e-158, 1e-157, 1e-156,
    1e-155, 1e-154, 1e-153, 1e-152, 1e-151, 1e-150, 1e-149, 1e-148, 1e-147,
    1e-146, 1e-145, 1e-144, 1e-143, 1e-142, 1e-141, 1e-140, 1e-139, 1e-138,
    1e-137, 1e-136, 1e-135, 1e-134, 1e-133, 1e-132, 1e-131, 1e-130, 1e-129,
    1e-128, 1e-127, 1e-126, 1e-125, 1e-124, 1e-123, 1e-122, 1e-121, 1e-120,
    1e-119, 1e-118, 1e-117, 1e-116, 1e-115, 1e-114, 1e-113, 1e-112, 1e-111,
    1e-110, 1e-109, 1e-108, 1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102,
    1e-101, 1e-100, 1e-99,  1e-98,  1e-97,  1e-96,  1e-95,  1e-94,  1e-93,
    1e-92,  1e-91,  1e-90,  1e-89,  1e-88,  1e-87,  1e-86,  1e-85,  1e-84,
    1e-83,  1e-82,  1e-81,  1e-80,  1e-79,  1e-78,  1e-77,  1e-76,  1e-75,
    1e-74,  1e-73,  1e-72,  1e-71,  1e-70,  1e-69,  1e-68,  1e-67,  1e-66,
    1e-65,  1e-64,  1e-63,  1e-62,  1e-61,  1e-60,  1e-59,  1e-58,  1e-57,
    1e-56,  1e-55,  1e-54,  1e-53,  1e-52,  1e-51,  1e-50,  1e-49,  1e-48,
    1e-47,  1e-46,  1e-45,  1e-44,  1e-43,  1e-42,  1e-41,  1e-40,  1e-39,
    1e-38,  1e-37,  1e-36,  1e-35,  1e-34,  1e-33,  1e-32,  1e-31,  1e-30,
    1e-29,  1e-28,  1e-27,  1e-26,  1e-25,  1e-24,  1e-23,  1e-22,  1e-21,
    1e-20,  1e-19,  1e-18,  1e-17,  1e-16,  1e-15,  1e-14,  1e-13,  1e-12,
    1e-11,  1e-10,  1e-9,   1e-8,   1e-7,   1e-6,   1e-5,   1e-4,   1e-3,
    1e-2,   1e-1,   1e0,    1e1,    1e2,    1e3,    1e4,    1e5,    1e6,
    1e7,    1e8,    1e9,    1e10,   1e11,   1e12,   1e13,   1e14,   1e15,
    1e16,   1e17,   1e18,   1e19,   1e20,   1e21,   1e22,   1e23,   1e24,
    1e25,   1e26,   1e27,   1e28,   1e29,   1e30,   1e31,   1e32,   1e33,
    1e34,   1e35,   1e36,   1e37,   1e38,   1e39,   1e40,   1e41,   1e42,
    1e43,   1e44,   1e45,   1e46,   1e47,   1e48,   1e49,   1e50,   1e51,
    1e52,   1e53,   1e54,   1e55,   1e56,   1e57,   1e58,   1e59,   1e60,
    1e61,   1e62,   1e63,   1e64,   1e65,   1e66,   1e67,   1e68,   1e69,
    1e70,   1e71,   1e72,   1e73,   1e74,   1e75,   1e76,   1e77,   1e78,
    1e79,   1e80,   1e81,   1e82,   1e83,   1e84,   1e85,   1e86,   1e87,
    1e88,   1e89,   1e90,   1e91,   1e92,   1e93,   1e94,   1e95,   1e96,
    1e97,   1e98,   1e99,   1e100,  1e101,  1e102,  1e103,  1e104,  1e105,
    1e106,  1e107,  1e108,  1e109,  1e110,  1e111,  1e112,  1e113,  1e114,
    1e115,  1e116,  1e117,  1e118,  1e119,  1e120,  1e121,  1e122,  1e123,
    1e124,  1e125,  1e126,  1e127,  1e128,  1e129,  1e130,  1e131,  1e132,
    1e133,  1e134,  1e135,  1e136,  1e137,  1e138,  1e139,  1e140,  1e141,
    1e142,  1e143,  1e144,  1e145,  1e146,  1e147,  1e148,  1e149,  1e150,
    1e151,  1e152,  1e153,  1e154,  1e155,  1e156,  1e157,  1e158,  1e159,
    1e160,  1e161,  1e162,  1e163,  1e164,  1e165,  1e166,  1e167,  1e168,
    1e169,  1e170,  1e171,  1e172,  1e173,  1e174,  1e175,  1e176,  1e177,
    1e178,  1e179,  1e180,  1e181,  1e182,  1e183,  1e184,  1e185,  1e186,
    1e187,  1e188,  1e189,  1e190,  1e191,  1e192,  1e193,  1e194,  1e195,
    1e196,  1e197,  1e198,  1e199,  1e200,  1e201,  1e202,  1e203,  1e204,
    1e205,  1e206,  1e207,  1e208,  1e209,  1e210,  1e211,  1e212,  1e213,
    1e214,  1e215,  1e216,  1e217,  1e218,  1e219,  1e220,  1e221,  1e222,
    1e223,  1e224,  1e225,  1e226,  1e227,  1e228,  1e229,  1e230,  1e231,
    1e232,  1e233,  1e234,  1e235,  1e236,  1e237,  1e238,  1e239,  1e240,
    1e241,  1e242,  1e243,  1e244,  1e245,  1e246,  1e247,  1e248,  1e249,
    1e250,  1e251,  1e252,  1e253,  1e254,  1e255,  1e256,  1e257,  1e258,
    1e259,  1e260,  1e261,  1e262,  1e263,  1e264,  1e265,  1e266,  1e267,
    1e268,  1e269,  1e270,  1e271,  1e272,  1e273,  1e274,  1e275,  1e276,
    1e277,  1e278,  1e279,  1e280,  1e281,  1e282,  1e283,  1e284,  1e285,
    1e286,  1e287,  1e288,  1e289,  1e290,  1e291,  1e292,  1e293,  1e294,
    1e295,  1e296,  1e297,  1e298,  1e299,  1e300,  1e301,  1e302,  1e303,
    1e304,  1e305,  1e306,  1e307,  1e308,
};
static_assert(std::size(kDoublePowers) == 2 * kMaxPower + 1);

double power_of_ten(int k) { return kDoublePowers[k + kMaxPower]; }

// `quotient` rounded up by a remainder of `twice_remainder / 2` out of
// `divisor`, to nearest with ties to even.
template <typename Unsigned>
std::uint64_t round_half_even(std::uint64_t quotient, Unsigned twice_remainder,
                              Unsigned divisor) {
  if (twice_remainder > divisor ||
      (twice_remainder == divisor && (quotient & 1U) != 0)) {
    ++quotient;
  }
  return quotient;
}

// m * 2^q * 10^k rounded to an integer, ties to even, or 0 when this
// function does not handle that range. Every step is exact integer
// arithmetic on the exact binary value m * 2^q, so the rounding is exact.
[[gnu::noinline, gnu::cold]] std::uint64_t exactly_scaled(std::uint64_t m,
                                                          int q, int k) {
  if (k >= 0) {
    // Only reached for values below 10^7, where q <= -30.
    if (k >= 20 || q >= 0 || q < -120) return 0;
    const Uint128 product =
        full_product(m, kPowersOfTen[static_cast<std::size_t>(k)]);
    const int shift = -q;
    // The remainder, moved up to the top of 128 bits, against half the
    // divisor 2^shift moved up with it, 2^127: the comparison of twice the
    // remainder with the divisor that round_half_even makes.
    return round_half_even(shift_right(product, shift).low,
                           shift_left(product, 128 - shift),
                           Uint128{std::uint64_t{1} << 63, 0});
  }
  const int j = -k;
  if (q >= 0) {
    // An integer: m * 2^q / 10^j, when m * 2^q fits in 64 bits.
    if (q > 11 || j >= 20) return 0;
    const std::uint64_t whole = m << q;
    const std::uint64_t divisor = kPowersOfTen[static_cast<std::size_t>(j)];
    return round_half_even(whole / divisor, (whole % divisor) << 1, divisor);
  }
  // m / (10^j * 2^-q). The quotient is at least 10^5 and m < 2^53, so the
  // divisor is below 2^37 whenever this is reached for a 6-digit result;
  // the check only keeps the shift in range.
  if (j >= 20 ||
      std::countl_zero(kPowersOfTen[static_cast<std::size_t>(j)]) <= -q)
    return 0;
  const std::uint64_t divisor = kPowersOfTen[static_cast<std::size_t>(j)] << -q;
  return round_half_even(m / divisor, (m % divisor) << 1, divisor);
}

struct Rounded {
  std::uint64_t digits = 0;  // kLowest to kBeyond - 1; 0: not handled
  int exponent = 0;          // decimal exponent of the first digit
};

// Far enough from a rounding boundary: the error of a scaled value (below
// 2^-31, see round_to_six_digits) cannot carry it across.
constexpr double kMargin = 0x1p-28;

// The digits of value = m * 2^q at the decimal exponent `exponent`, by
// exact integer arithmetic: for near-ties.
[[gnu::noinline]] Rounded exactly_rounded(std::uint64_t m, int q,
                                          int exponent) {
  std::uint64_t digits = exactly_scaled(m, q, kDigits - 1 - exponent);
  if (digits >= kBeyond) {
    // The rounding carried into a seventh digit: one more exponent.
    ++exponent;
    digits = exactly_scaled(m, q, kDigits - 1 - exponent);
  }
  if (digits < kLowest || digits >= kBeyond) return {};
  return {digits, exponent};
}

// `value` (positive, finite) rounded to 6 significant digits.
Rounded round_to_six_digits(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int q = biased - 1075;
  // floor(binary_exponent * log10(2)), exact for |binary_exponent| < 1650.
  // value lies in [2^binary_exponent, 2^(binary_exponent + 1)), so
  // 10^floor <= value < 2 * 10^(floor + 1): its decimal exponent is floor
  // or floor + 1.
  const int floor = ((biased - 1023) * 78913) >> 18;
  // Below 10^-303 the power 10^(5 - floor) is past the table (and past the
  // doubles); above, floor is at most 307, so both powers are in it.
  if (biased == 0 || floor < kDigits - 1 - kMaxPower) {
    return {};  // subnormal or tiny: left to the general conversion
  }
  // The value scaled for both exponents, by one multiplication each with
  // the double nearest the power of ten. Both lie below 2 * 10^6 < 2^21,
  // where rounding adds at most 2^-33 and the power's own error at most
  // 2^21 * 2^-53 = 2^-32: each is within 2^-31 of the exact value.
  const double at_floor = value * power_of_ten(kDigits - 1 - floor);
  const double above = value * power_of_ten(kDigits - 2 - floor);
  // Each rounded to the nearest integer: adding 2^52 to a value below 2^21
  // leaves no bits below the units, so the sum is the integer nearest it,
  // found without a conversion instruction; its low bits are that integer.
  // The distance to it, value - nearest, is exact.
  constexpr double kUnits = 0x1p52;
  const double floor_sum = at_floor + kUnits;
  const double above_sum = above + kUnits;
  const double floor_off = at_floor - (floor_sum - kUnits);
  const double above_off = above - (above_sum - kUnits);
  constexpr std::uint64_t kLowBits = (std::uint64_t{1} << 52) - 1;
  const std::uint64_t floor_digits =
      std::bit_cast<std::uint64_t>(floor_sum) & kLowBits;
  // Rounded at `floor`, the value keeps six digits up to 999999; from
  // 999999.5 on it rounds to 10^6, whose exponent is floor + 1. A value at
  // or near a half-integer (within kMargin, where y may round otherwise
  // than the exact value, and where ties go to even) is left to exact
  // arithmetic, also when it decides that carry.
  if (std::abs(floor_off) >= 0.5 - kMargin) {
    return exactly_rounded(m, q, floor);
  }
  if (floor_digits < kBeyond) {
    // Never below 10^5, as value >= 10^floor; the test only keeps a slip
    // from writing wrong digits.
    return floor_digits >= kLowest ? Rounded{floor_digits, floor} : Rounded{};
  }
  if (std::abs(above_off) >= 0.5 - kMargin) {
    return exactly_rounded(m, q, floor + 1);
  }
  return {std::bit_cast<std::uint64_t>(above_sum) & kLowBits, floor + 1};
}

// Subnormals, tiny values and near-ties beyond the exact arithmetic above:
// to_chars with a precision is defined as printf's %g in the "C" locale.
// Out of line: rare, and apart it keeps the fast path small.
[[gnu::noinline, gnu::cold]] char* general_text(double value, char* out) {
  return std::to_chars(out, out + kNumberTextSize - 1, value,
                       std::chars_format::general, kDigits)
      .ptr;
}

}  // namespace

char* format_number(double value, char* out) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t kMagnitude = ~std::uint64_t{0} >> 1;
  constexpr std::uint64_t kInfinity = 0x7FF0000000000000ULL;
  const std::uint64_t magnitude = bits & kMagnitude;
  // Zero, infinities and NaN in one test: they are the magnitudes 0 and
  // from kInfinity on.
  if (magnitude - 1 >= kInfinity - 1) {
    if (magnitude > kInfinity) return std::copy_n("nan", 3, out);
    *out = '-';
    out += static_cast<int>(bits >> 63);
    if (magnitude == 0) {
      *out = '0';
      return out + 1;
    }
    return std::copy_n("inf", 3, out);
  }
  *out = '-';
  out += static_cast<int>(bits >> 63);
  const auto positive = std::bit_cast<double>(magnitude);
  const Rounded rounded = round_to_six_digits(positive);
  if (rounded.digits != 0) {
    return write_digit_text(digit_text(rounded.digits), rounded.exponent, out);
  }
  return general_text(positive, out);
}

#if SIMULATOR_AVX2

bool avx2_rounding_available() noexcept { return processor_has_avx2(); }

// round_to_six_digits for four values at once, lane by lane the same
// operations on the same doubles (the same products, sums and
// differences), so the same digits and exponents wherever it gives them on
// its fast path. A lane it would not give there is declined.
FourRoundings round_four_avx2(double first, double second, double third,
                              double fourth) noexcept {
  const __m256i bits =
      _mm256_castpd_si256(_mm256_set_pd(fourth, third, second, first));
  const __m256i magnitude =
      _mm256_and_si256(bits, _mm256_set1_epi64x(INT64_MAX));
  const __m256i biased = _mm256_srli_epi64(magnitude, 52);
  // floor = ((biased - 1023) * 78913) >> 18. The product lies within
  // +-2^27, so it is whole in the low half of each lane and the high half is
  // its sign; shifting both halves arithmetically keeps the lane the 64-bit
  // floor.
  const __m256i product =
      _mm256_mul_epi32(_mm256_sub_epi64(biased, _mm256_set1_epi64x(1023)),
                       _mm256_set1_epi64x(78913));
  const __m256i floor = _mm256_srai_epi32(product, 18);
  // Subnormal and tiny values (floor below kDigits - 1 - kMaxPower, which
  // takes in biased == 0), infinities and NaN (biased 2047).
  const __m256i beyond = _mm256_or_si256(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(kDigits - 1 - kMaxPower), floor),
      _mm256_cmpeq_epi64(biased, _mm256_set1_epi64x(2047)));
  // The index of 10^(kDigits - 1 - floor) in kDoublePowers, with floor held
  // at or above kDigits - 1 - kMaxPower so that every lane reads within the
  // table (a lane held so is in `beyond`). The halves of each lane are both
  // raised to the bound, which keeps the high half the sign of the low.
  const __m256i held =
      _mm256_max_epi32(floor, _mm256_set1_epi64x(kDigits - 1 - kMaxPower));
  const __m256i at_index =
      _mm256_sub_epi64(_mm256_set1_epi64x(kDigits - 1 + kMaxPower), held);
  // The powers loaded one by one: a gather is slower here than four
  // loads of each and the moves that put them together.
  alignas(32) std::array<std::int64_t, 4> index{};
  _mm256_store_si256(reinterpret_cast<__m256i*>(index.data()), at_index);
  const auto power_pair = [&](std::size_t lane, int offset) {
    return _mm_loadh_pd(_mm_load_sd(&kDoublePowers[index[lane] + offset]),
                        &kDoublePowers[index[lane + 1] + offset]);
  };
  const __m256d at_power = _mm256_set_m128d(power_pair(2, 0), power_pair(0, 0));
  const __m256d above_power =
      _mm256_set_m128d(power_pair(2, -1), power_pair(0, -1));
  const __m256d positive = _mm256_castsi256_pd(magnitude);
  const __m256d at_floor = _mm256_mul_pd(positive, at_power);
  const __m256d above = _mm256_mul_pd(positive, above_power);
  const __m256d units = _mm256_set1_pd(0x1p52);
  const __m256d floor_sum = _mm256_add_pd(at_floor, units);
  const __m256d above_sum = _mm256_add_pd(above, units);
  const __m256d floor_off =
      _mm256_sub_pd(at_floor, _mm256_sub_pd(floor_sum, units));
  const __m256d above_off =
      _mm256_sub_pd(above, _mm256_sub_pd(above_sum, units));
  const __m256i low_bits = _mm256_set1_epi64x((std::int64_t{1} << 52) - 1);
  const __m256i floor_digits =
      _mm256_and_si256(_mm256_castpd_si256(floor_sum), low_bits);
  const __m256i above_digits =
      _mm256_and_si256(_mm256_castpd_si256(above_sum), low_bits);

  // As in round_to_six_digits: the digits at `floor` unless they reach
  // kBeyond, then those at floor + 1.
  const __m256i carried = _mm256_cmpgt_epi64(
      floor_digits, _mm256_set1_epi64x(static_cast<std::int64_t>(kBeyond - 1)));
  const __m256i digits =
      _mm256_blendv_epi8(floor_digits, above_digits, carried);
  const __m256i exponent = _mm256_sub_epi64(floor, carried);
  const __m256d sign_off = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  const __m256d tie_bound = _mm256_set1_pd(0.5 - kMargin);
  const __m256d floor_tie =
      _mm256_cmp_pd(_mm256_and_pd(floor_off, sign_off), tie_bound, _CMP_GE_OQ);
  const __m256d above_tie = _mm256_and_pd(
      _mm256_cmp_pd(_mm256_and_pd(above_off, sign_off), tie_bound, _CMP_GE_OQ),
      _mm256_castsi256_pd(carried));
  const __m256i short_digits = _mm256_andnot_si256(
      carried,
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<std::int64_t>(kLowest)),
                         floor_digits));
  // Zero, which lies beyond the range above, takes the digits 0 at the
  // exponent 0, which write_digit_text writes as "0": a column of counts or
  // of measurements is often 0, and a declined number costs a branch.
  const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
  const __m256i declined = _mm256_andnot_si256(
      zero,
      _mm256_or_si256(_mm256_or_si256(beyond, short_digits),
                      _mm256_castpd_si256(_mm256_or_pd(floor_tie, above_tie))));

  FourRoundings numbers;
  numbers.values = {first, second, third, fourth};
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(numbers.digits.data()),
                      _mm256_andnot_si256(zero, digits));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(numbers.exponents.data()),
                      _mm256_andnot_si256(zero, exponent));
  numbers.declined =
      static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(declined)));
  return numbers;
}

#else

bool avx2_rounding_available() noexcept { return false; }

FourRoundings round_four_avx2(double first, double second, double third,
                              double fourth) noexcept {
  FourRoundings numbers;
  numbers.values = {first, second, third, fourth};
  return numbers;  // every lane declined
}

#endif

#if SIMULATOR_AVX512

bool avx512_rows_available() noexcept {
  return __builtin_cpu_supports("avx512f") != 0 &&
         __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512cd") != 0 &&
         __builtin_cpu_supports("avx512vbmi2") != 0;
}

namespace {

// Where texts_of_rows puts a number's characters in the 16 bytes it makes
// for it: the six digits (bytes 0 to 5, or "inf" or "nan" in 0 to 2), then
// '0', ',', '.', '-', 'e', the sign of the exponent and the exponent's two
// or three digits (12 on).
constexpr int kZeroAt = 6;
constexpr int kCommaAt = 7;
constexpr int kPointAt = 8;
constexpr int kMinusAt = 9;
constexpr int kExponentAt = 10;

// The layouts of a number's text, as write_digit_text writes it: fixed
// notation at each decimal exponent from -4 to 5 with 1 to 6 significant
// digits (6 * (exponent + 4) + digits - 1), then scientific notation with 1
// to 6 digits and an exponent of two digits or three (kFixedLayouts +
// 2 * (digits - 1) + (three digits)); then, as format_number writes
// infinities and NaN, a word of three letters (kWordLayout).
constexpr int kFixedLayouts = 60;
constexpr int kWordLayout = kFixedLayouts + 12;
constexpr int kLayouts = kWordLayout + 1;

// For each layout, unsigned and signed, and as the second number of a row
// and as its first (after the row separator, and before a comma): the
// number's bytes, of the 16 of texts_of_rows, that make its text, in
// order, and 0x80 before (the separator's place) and after, which vpshufb
// makes a zero byte.
constexpr std::size_t kShapes = 4 * kLayouts;
alignas(64) constexpr auto kPicks = [] {
  std::array<std::array<std::uint8_t, 16>, kShapes> picks{};
  for (std::size_t shape = 0; shape < kShapes; ++shape) {
    std::array<std::uint8_t, 16>& pick = picks[shape];
    pick.fill(0x80);
    const int layout = static_cast<int>(shape % kLayouts);
    const bool first_of_row = shape >= 2 * kLayouts;
    std::size_t n = first_of_row ? kRowSeparator.size() : 0;
    const auto put = [&](int at) { pick[n++] = static_cast<std::uint8_t>(at); };
    if ((shape / kLayouts) % 2 != 0) put(kMinusAt);
    if (layout == kWordLayout) {
      for (int i = 0; i < 3; ++i) put(i);
    } else if (layout < kFixedLayouts) {
      const int exponent = layout / 6 - 4;
      const int digits = layout % 6 + 1;
      if (exponent < 0) {
        // "0.", -exponent - 1 zeros, the digits.
        put(kZeroAt);
        put(kPointAt);
        for (int i = 1; i < -exponent; ++i) put(kZeroAt);
        for (int i = 0; i < digits; ++i) put(i);
      } else {
        // exponent + 1 digits (zeros past the last significant one), and
        // the point and the rest when there are more.
        for (int i = 0; i <= exponent; ++i) put(i);
        if (digits > exponent + 1) put(kPointAt);
        for (int i = exponent + 1; i < digits; ++i) put(i);
      }
    } else {
      const int scientific = layout - kFixedLayouts;
      const int digits = scientific / 2 + 1;
      put(0);
      if (digits > 1) put(kPointAt);
      for (int i = 1; i < digits; ++i) put(i);
      // 'e', the sign and two digits, or three.
      for (int i = 0; i < 4 + scientific % 2; ++i) put(kExponentAt + i);
    }
    if (first_of_row) put(kCommaAt);
  }
  return picks;
}();

// The 16-byte entries of kPicks at shapes[lane] for lanes `kFirst` to
// `kFirst + 3`, in that order.
template <std::size_t kFirst>
SIMULATOR_AVX512_FUNCTION __m512i
picks_of(const std::array<std::int64_t, 8>& shapes) {
  const auto entry = [&shapes](std::size_t lane) {
    return reinterpret_cast<const __m128i*>(
        kPicks[static_cast<std::size_t>(shapes[lane])].data());
  };
  __m512i picks = _mm512_castsi128_si512(_mm_load_si128(entry(kFirst)));
  picks = _mm512_inserti32x4(picks, _mm_load_si128(entry(kFirst + 1)), 1);
  picks = _mm512_inserti32x4(picks, _mm_load_si128(entry(kFirst + 2)), 2);
  return _mm512_inserti32x4(picks, _mm_load_si128(entry(kFirst + 3)), 3);
}

// The row separator at the start of each 32-byte row.
alignas(64) constexpr auto kSeparators = [] {
  std::array<char, 64> separators{};
  for (std::size_t k = 0; k < kRowSeparator.size(); ++k) {
    separators[k] = kRowSeparator[k];
    separators[32 + k] = kRowSeparator[k];
  }
  return separators;
}();
constexpr __mmask64 kSeparatorBytes =
    0x0000000100000001ULL * ((1ULL << kRowSeparator.size()) - 1);

// The rows of texts_of_rows_avx512 for first[0..3] and last[0..3]. The
// rounding is round_four_avx2's in eight lanes, the same operations on the
// same doubles, so the same digits and exponents, and the same lanes
// declined but for infinities and NaN, whose words are written here. The
// texts are then write_digits' (and format_number's words) by other means:
// the same digits, sign, point, zeros and exponent text in the same
// places, picked by one byte shuffle per four numbers from their
// characters, by the entry of kPicks of each number's shape.
SIMULATOR_AVX512_FUNCTION inline void texts_of_rows(const double* first,
                                                    const double* last,
                                                    FourRowTexts& rows) {
  const __m512i bits = _mm512_castpd_si512(
      _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(first)),
                         _mm256_loadu_pd(last), 1));
  const __m512i magnitude =
      _mm512_and_si512(bits, _mm512_set1_epi64(INT64_MAX));
  const __m512i biased = _mm512_srli_epi64(magnitude, 52);
  // floor = ((biased - 1023) * 78913) >> 18, a signed 32-bit product.
  const __m512i floor = _mm512_srai_epi64(
      _mm512_mul_epi32(_mm512_sub_epi64(biased, _mm512_set1_epi64(1023)),
                       _mm512_set1_epi64(78913)),
      18);
  const __m512i lowest_floor = _mm512_set1_epi64(kDigits - 1 - kMaxPower);
  // Infinities and NaN (biased 2047) are written here, as words.
  const __mmask8 word =
      _mm512_cmpeq_epi64_mask(biased, _mm512_set1_epi64(2047));
  const __mmask8 nan =
      _mm512_cmpgt_epi64_mask(magnitude, _mm512_set1_epi64(0x7FF0000000000000));
  const __mmask8 beyond = _mm512_cmplt_epi64_mask(floor, lowest_floor) | word;
  // The powers loaded one by one, as in round_four_avx2 (here too faster
  // than gathers), with floor held within the table.
  alignas(64) std::array<std::int64_t, 8> index{};
  _mm512_store_si512(
      index.data(), _mm512_sub_epi64(_mm512_set1_epi64(kDigits - 1 + kMaxPower),
                                     _mm512_max_epi64(floor, lowest_floor)));
  const auto power = [&index](std::size_t lane, int offset) {
    return kDoublePowers[index[lane] + offset];
  };
  const __m512d at_power =
      _mm512_set_pd(power(7, 0), power(6, 0), power(5, 0), power(4, 0),
                    power(3, 0), power(2, 0), power(1, 0), power(0, 0));
  const __m512d above_power =
      _mm512_set_pd(power(7, -1), power(6, -1), power(5, -1), power(4, -1),
                    power(3, -1), power(2, -1), power(1, -1), power(0, -1));
  const __m512d positive = _mm512_castsi512_pd(magnitude);
  const __m512d at_floor = _mm512_mul_pd(positive, at_power);
  const __m512d above = _mm512_mul_pd(positive, above_power);
  const __m512d units = _mm512_set1_pd(0x1p52);
  const __m512d floor_sum = _mm512_add_pd(at_floor, units);
  const __m512d above_sum = _mm512_add_pd(above, units);
  const __m512d floor_off =
      _mm512_sub_pd(at_floor, _mm512_sub_pd(floor_sum, units));
  const __m512d above_off =
      _mm512_sub_pd(above, _mm512_sub_pd(above_sum, units));
  const __m512i low_bits = _mm512_set1_epi64((std::int64_t{1} << 52) - 1);
  const __m512i floor_digits =
      _mm512_and_si512(_mm512_castpd_si512(floor_sum), low_bits);
  const __m512i above_digits =
      _mm512_and_si512(_mm512_castpd_si512(above_sum), low_bits);
  const __mmask8 carried = _mm512_cmpgt_epi64_mask(
      floor_digits, _mm512_set1_epi64(static_cast<std::int64_t>(kBeyond - 1)));
  const __m512d tie_bound = _mm512_set1_pd(0.5 - kMargin);
  const __mmask8 floor_tie =
      _mm512_cmp_pd_mask(_mm512_abs_pd(floor_off), tie_bound, _CMP_GE_OQ);
  const __mmask8 above_tie = _mm512_mask_cmp_pd_mask(
      carried, _mm512_abs_pd(above_off), tie_bound, _CMP_GE_OQ);
  const __mmask8 short_digits = _mm512_mask_cmplt_epi64_mask(
      static_cast<__mmask8>(~carried), floor_digits,
      _mm512_set1_epi64(static_cast<std::int64_t>(kLowest)));
  // Zero takes the digits 0 at the exponent 0, as in round_four_avx2.
  const __mmask8 nonzero =
      _mm512_cmpneq_epi64_mask(magnitude, _mm512_setzero_si512());
  const auto declined = static_cast<__mmask8>(
      nonzero & ~word & (beyond | short_digits | floor_tie | above_tie));
  const __m512i digits = _mm512_maskz_mov_epi64(
      nonzero, _mm512_mask_blend_epi64(carried, floor_digits, above_digits));
  const __m512i exponent = _mm512_maskz_mov_epi64(
      nonzero,
      _mm512_mask_add_epi64(floor, carried, floor, _mm512_set1_epi64(1)));

  // The six digits, and two zeros after them, one a byte in memory order:
  // 100 * digits (below 10^8) cut into two halves of four digits, each
  // into two of two, each into two digits, by products with the
  // reciprocals of 10^4, 100 and 10, exact on those ranges.
  const __m512i eight = _mm512_mul_epu32(digits, _mm512_set1_epi64(100));
  const __m512i high_four = _mm512_srli_epi64(
      _mm512_mul_epu32(eight, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i fours = _mm512_or_si512(
      high_four,
      _mm512_slli_epi64(
          _mm512_sub_epi64(
              eight, _mm512_mul_epu32(high_four, _mm512_set1_epi64(10000))),
          32));
  // In each 32 bits, x / 100 in the low half and x % 100 in the high one:
  // x << 16 + (x / 100) * (1 - 100 * 2^16), modulo 2^32.
  const __m512i high_two =
      _mm512_srli_epi32(_mm512_mullo_epi32(fours, _mm512_set1_epi32(5243)), 19);
  const __m512i twos = _mm512_add_epi32(
      _mm512_slli_epi32(fours, 16),
      _mm512_mullo_epi32(high_two, _mm512_set1_epi32(1 - 100 * 65536)));
  // Likewise in each 16 bits, by 10.
  const __m512i tens =
      _mm512_srli_epi16(_mm512_mullo_epi16(twos, _mm512_set1_epi16(103)), 10);
  const __m512i ones = _mm512_add_epi16(
      _mm512_slli_epi16(twos, 8),
      _mm512_mullo_epi16(tens, _mm512_set1_epi16(1 - 10 * 256)));
  // As in write_digit_text: the digits up to the last that is not 0 (1 in
  // zero).
  const __m512i significant = _mm512_max_epi64(
      _mm512_sub_epi64(_mm512_set1_epi64(8),
                       _mm512_srli_epi64(_mm512_lzcnt_epi64(ones), 3)),
      _mm512_set1_epi64(1));

  // The exponent's digits, as kExponentTexts has them: of its magnitude
  // (below 1000) by the reciprocals of 100 and 10, exact there.
  const __m512i magnitude_e = _mm512_abs_epi64(exponent);
  const __m512i hundreds_e = _mm512_srli_epi64(
      _mm512_mul_epu32(magnitude_e, _mm512_set1_epi64(41)), 12);
  const __m512i below_100 = _mm512_sub_epi64(
      magnitude_e, _mm512_mul_epu32(hundreds_e, _mm512_set1_epi64(100)));
  const __m512i tens_e = _mm512_srli_epi64(
      _mm512_mul_epu32(below_100, _mm512_set1_epi64(103)), 10);
  const __m512i two_digits = _mm512_or_si512(
      tens_e,
      _mm512_slli_epi64(
          _mm512_sub_epi64(below_100,
                           _mm512_mul_epu32(tens_e, _mm512_set1_epi64(10))),
          8));
  const __mmask8 three =
      _mm512_cmpge_epi64_mask(magnitude_e, _mm512_set1_epi64(100));
  const __m512i exponent_digits = _mm512_mask_blend_epi64(
      three, two_digits,
      _mm512_or_si512(hundreds_e, _mm512_slli_epi64(two_digits, 8)));
  const __m512i exponent_sign = _mm512_mask_blend_epi64(
      _mm512_cmplt_epi64_mask(exponent, _mm512_setzero_si512()),
      _mm512_set1_epi64('+'), _mm512_set1_epi64('-'));

  // Each number's shape, its entry in kPicks (0 where it is declined).
  const __m512i from_lowest = _mm512_add_epi64(exponent, _mm512_set1_epi64(4));
  const __mmask8 fixed =
      _mm512_cmplt_epu64_mask(from_lowest, _mm512_set1_epi64(10));
  const __m512i fixed_layout =
      _mm512_add_epi64(_mm512_mul_epu32(from_lowest, _mm512_set1_epi64(6)),
                       _mm512_sub_epi64(significant, _mm512_set1_epi64(1)));
  const __m512i twice = _mm512_add_epi64(significant, significant);
  const __m512i scientific_layout = _mm512_mask_add_epi64(
      _mm512_add_epi64(twice, _mm512_set1_epi64(kFixedLayouts - 2)), three,
      twice, _mm512_set1_epi64(kFixedLayouts - 1));
  const __m512i layout = _mm512_mask_mov_epi64(
      _mm512_mask_blend_epi64(fixed, scientific_layout, fixed_layout), word,
      _mm512_set1_epi64(kWordLayout));
  // Every NaN is "nan", whatever its sign.
  const __m512i sign =
      _mm512_maskz_srli_epi64(static_cast<__mmask8>(~nan), bits, 63);
  // Lanes 0, 2, 4 and 6 hold the first numbers of the rows.
  const __m512i shape = _mm512_add_epi64(
      _mm512_add_epi64(layout,
                       _mm512_mul_epu32(sign, _mm512_set1_epi64(kLayouts))),
      _mm512_set_epi64(0, 2 * kLayouts, 0, 2 * kLayouts, 0, 2 * kLayouts, 0,
                       2 * kLayouts));
  alignas(64) std::array<std::int64_t, 8> shapes{};
  _mm512_store_si512(
      shapes.data(),
      _mm512_maskz_mov_epi64(static_cast<__mmask8>(~declined), shape));

  // Each number's characters: the digits as characters, '0' and ','
  // (bytes 0 to 7), then '.', '-', 'e' and the exponent's sign and digits
  // (past them, its two digits give a '0').
  const __m512i low_half = _mm512_mask_blend_epi64(
      word, _mm512_add_epi64(ones, _mm512_set1_epi64(0x2C30303030303030)),
      _mm512_mask_blend_epi64(nan, _mm512_set1_epi64(0x2C00000000666E69),
                              _mm512_set1_epi64(0x2C000000006E616E)));
  const __m512i high_half = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi64(exponent_sign, 24),
                      _mm512_slli_epi64(exponent_digits, 32)),
      _mm512_set1_epi64('.' | '-' << 8 | 'e' << 16 | 0x303030LL << 32));
  const __m512i first_chars = _mm512_permutex2var_epi64(
      low_half, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), high_half);
  const __m512i last_chars = _mm512_permutex2var_epi64(
      low_half, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), high_half);
  const __m512i separators = _mm512_load_si512(kSeparators.data());
  _mm512_storeu_si512(rows.rows[0].data(),
                      _mm512_mask_mov_epi8(
                          _mm512_shuffle_epi8(first_chars, picks_of<0>(shapes)),
                          kSeparatorBytes, separators));
  _mm512_storeu_si512(
      rows.rows[2].data(),
      _mm512_mask_mov_epi8(_mm512_shuffle_epi8(last_chars, picks_of<4>(shapes)),
                           kSeparatorBytes, separators));
  rows.declined = declined;
}

}  // namespace

void texts_of_rows_avx512(const double* first, const double* last,
                          std::size_t count, FourRowTexts* rows) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    texts_of_rows(first + 4 * k, last + 4 * k, rows[k]);
  }
}

#else

bool avx512_rows_available() noexcept { return false; }

void texts_of_rows_avx512(const double*, const double*, std::size_t count,
                          FourRowTexts* rows) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    rows[k].declined = 0xFFU;  // every number declined
  }
}

#endif

}  // namespace simulator
