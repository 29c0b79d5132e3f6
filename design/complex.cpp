#include "design/complex.hpp"

namespace design {

double log10_portable(double x) {
  if (!(x > 0)) return x == 0 ? -HUGE_VAL : NAN;
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  const double z = (m - 1) / (m + 1);  // |z| <= 0.1716 for m in [0.707, 1.414)
  const double z2 = z * z;
  // 2 (z + z^3/3 + ... + z^29/29): the next term is below 1e-23 of the sum.
  double sum = 0;
  for (int k = 29; k >= 1; k -= 2) sum = sum * z2 + 1.0 / k;
  const double ln_m = 2 * z * sum;
  // e log10(2) in two parts, the first with few enough bits that its product
  // with any exponent is exact.
  constexpr double log10_2_hi = 0x1.34413509f6p-2;
  constexpr double log10_2_lo = 0.30102999566398119521373889472449 - log10_2_hi;
  constexpr double inv_ln10 = 0.43429448190325182765112891891661;
  return e * log10_2_hi + (e * log10_2_lo + ln_m * inv_ln10);
}

}  // namespace design
