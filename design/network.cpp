#include "design/network.hpp"

#include <cmath>

namespace design {

double least_q(double r1, double r2) {
  return r2 > r1 ? std::sqrt(r2 / r1 - 1) : 0;
}

double largest_c_pf(double r1, double r2, double f_mhz, double factor) {
  return 1e12 / (factor * f_mhz * 1e6 * std::sqrt(r1 * r2));
}

Design design_from_q(double r1, double r2, double q, double f_mhz, double factor) {
  Design d;
  const double q21 = q * q + 1;
  const double t = q21 * r1 / r2 - 1;
  if (!(t >= 0)) {
    d.limit = least_q(r1, r2);
    return d;
  }
  const double root = std::sqrt(t);
  const double xl1 = r1 * q;
  const double xl2 = root * r2;
  const double xc = q21 * r1 / (root + q);
  const double w = factor * f_mhz;
  d.parts = Parts{xl1 / w, xl2 / w, 1e6 / (w * xc)};
  return d;
}

Design design_from_c(double r1, double r2, double c_pf, double f_mhz, double factor) {
  Design d;
  const double w = factor * (f_mhz * 1e6);
  const double cf = c_pf * 1e-12;
  const double b = w * cf;
  const double a1 = r1 / r2 - (b * r1) * (b * r1);
  const double a2 = r2 / r1 - (b * r2) * (b * r2);
  if (!(a1 >= 0) || !(a2 >= 0)) {
    d.limit = largest_c_pf(r1, r2, f_mhz, factor);
    return d;
  }
  const double wwc = (w * w) * cf;
  d.parts = Parts{(std::sqrt(a1) + 1) / wwc * 1e6, (std::sqrt(a2) + 1) / wwc * 1e6, c_pf};
  return d;
}

namespace {

// The calculator's statements compute in a format wider than double; double
// is wide enough for its binary32 operands that a result rounds to the same
// binary32 value (each statement is a few roundings of 2^-53 deep, far from
// the 2^-24 steps of the stored result), and it is the same in the page's
// WebAssembly, where long double is another format.
using Wide = double;

// A statement's store into binary32. Through a volatile, because GCC 12 at
// -O2 pairs two neighbouring stores (L1 and L2) into one vector division and
// drops their rounding to binary32; the design test checks the values are
// binary32.
float stored(Wide x) {
  volatile float s = static_cast<float>(x);
  return s;
}

// The product of a binary32 value and 10^6 as the calculator stores it. The
// product is exact in double; the calculator's own 10^6 comes out of its
// power operation a few units of its last place above 10^6, so a product
// that lies exactly halfway between two binary32 values goes to the larger
// magnitude (F = 257.625 MHz is 257625008 Hz, not 257624992).
float stored_times_million(float x) {
  const double exact = 1e6 * static_cast<double>(x);
  const float nearest = stored(exact);
  if (static_cast<double>(nearest) == exact) return nearest;
  const float other = std::nextafter(nearest, exact < static_cast<double>(nearest) ? -INFINITY : INFINITY);
  const bool halfway = (static_cast<double>(nearest) + static_cast<double>(other)) / 2 == exact;
  return halfway && std::fabs(other) > std::fabs(nearest) ? other : nearest;
}

// The calculator's factor of angular frequency per MHz, a binary32 constant.
constexpr float program_k = 6.2852f;

}  // namespace

Design program_design_from_q(double r1, double r2, double q, double f_mhz) {
  Design d;
  const float R1 = stored(r1), R2 = stored(r2), Q = stored(q), F = stored(f_mhz);
  // Q^2 + 1, then times R1, over R2, less 1: the root's operand, which both
  // XL2 and XC compute afresh.
  const Wide q21 = Wide{Q} * Q + 1;
  const Wide t = q21 * R1 / R2 - 1;
  if (!(t >= 0)) {
    d.limit = least_q(r1, r2);
    return d;
  }
  const float XL1 = stored(Wide{R1} * Q);
  const float XL2 = stored(std::sqrt(t) * R2);
  const float XC = stored(q21 * R1 / (std::sqrt(t) + Q));
  const Wide w = Wide{program_k} * F;
  const float L1 = stored(XL1 / w);
  const float L2 = stored(XL2 / w);
  const float C = stored(Wide{1e6} / (w * XC));
  d.parts = Parts{L1, L2, C};
  return d;
}

Design program_design_from_c(double r1, double r2, double c_pf, double f_mhz) {
  Design d;
  const float C = stored(c_pf), R1 = stored(r1), R2 = stored(r2), F = stored(f_mhz);
  const float FHZ = stored_times_million(F);
  const float CF = stored(Wide{1e-12} * C);
  const Wide w = Wide{program_k} * FHZ;
  // (R1 / R2 - (w CF R1)^2), and the same with R1 and R2 exchanged.
  const Wide b1 = w * CF * R1, b2 = w * CF * R2;
  const Wide a1 = Wide{R1} / R2 - b1 * b1;
  const Wide a2 = Wide{R2} / R1 - b2 * b2;
  if (!(a1 >= 0) || !(a2 >= 0)) {
    d.limit = largest_c_pf(r1, r2, f_mhz, program_factor);
    return d;
  }
  const Wide wwc = w * w * CF;
  const float L1 = stored((std::sqrt(a1) + 1) / wwc * 1e6);
  const float L2 = stored((std::sqrt(a2) + 1) / wwc * 1e6);
  d.parts = Parts{L1, L2, c_pf};
  return d;
}

Response respond(const Network& n, double f_mhz) {
  Response r;
  r.f_mhz = f_mhz;
  const double w = two_pi * (f_mhz * 1e6);
  const double x1 = w * (n.parts.l1_uh * 1e-6);
  const double x2 = w * (n.parts.l2_uh * 1e-6);
  const double xc = 1 / (w * (n.parts.c_pf * 1e-12));
  r.r_l1 = n.losses.coil_q > 0 ? x1 / n.losses.coil_q : 0;
  r.r_l2 = n.losses.coil_q > 0 ? x2 / n.losses.coil_q : 0;
  r.r_c = n.losses.cap_q > 0 ? xc / n.losses.cap_q : 0;
  const Complex z1{r.r_l1, x1};
  const Complex zc{r.r_c, -xc};
  const Complex z2{r.r_l2 + n.r2, x2};  // L2 and the load
  const Complex zp = zc * z2 / (zc + z2);
  r.zin = z1 + zp;
  const Complex r1{n.r1, 0};
  r.gamma = (r.zin - r1) / (r.zin + r1);
  // Below 1e-10 the figures would only show rounding; a passive network with
  // a resistive load keeps |Gamma| under 1, and so the SWR finite.
  r.gamma_mag = std::fmin(abs(r.gamma), 1 - 1e-15);
  const double g = std::fmax(r.gamma_mag, 1e-10);
  r.swr = (1 + r.gamma_mag) / (1 - r.gamma_mag);
  r.return_loss_db = -20 * log10_portable(g);
  // A source of 1 V peak behind R1: its available power is 1 / (8 R1).
  r.i1 = Complex{1, 0} / (r1 + r.zin);
  r.v_junction = r.i1 * zp;
  r.i_c = r.v_junction / zc;
  r.i_l2 = r.v_junction / z2;
  r.transducer_gain = 4 * n.r1 * n.r2 * norm(r.i_l2);
  r.transducer_loss_db = -10 * log10_portable(std::fmax(r.transducer_gain, 1e-30));
  return r;
}

}  // namespace design
