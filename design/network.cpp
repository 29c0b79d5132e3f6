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
