// The T network's physics: element values from the two ways of designing it,
// and the network's response at one frequency. Plain functions of double
// precision numbers; complex arithmetic is written out (complex.hpp) so that
// the native tool and the page's WebAssembly give the same digits.
#pragma once

#include <optional>

#include "design/complex.hpp"

namespace design {

// The factor of angular frequency per MHz: the program's 6.2852 (the
// calculator's own constant, which its printed values follow) or 2 pi.
inline constexpr double program_factor = 6.2852;
inline constexpr double two_pi = 6.283185307179586476925286766559;

// L1 and L2 in microhenries, C in picofarads.
struct Parts {
  double l1_uh = 0;
  double l2_uh = 0;
  double c_pf = 0;
};

// Element values, or none with the limit that was passed: the least Q (from
// Q), or the largest C in pF (from C).
struct Design {
  std::optional<Parts> parts;
  double limit = 0;
};

// From R1, R2 (ohms), the loaded Q and F (MHz): XL1 = Q R1,
// XL2 = R2 sqrt((Q^2 + 1) R1 / R2 - 1), XC = (Q^2 + 1) R1 / (sqrt(...) + Q),
// each divided by (or, for C, multiplied into) factor * F.
Design design_from_q(double r1, double r2, double q, double f_mhz, double factor);
// From a chosen C (pF), R1, R2 and F: with w = factor * F * 1e6 and
// B = w C, L1 = (1 + sqrt(R1/R2 - (B R1)^2)) / (w^2 C), L2 likewise.
Design design_from_c(double r1, double r2, double c_pf, double f_mhz, double factor);
// The same two ways as the calculator itself computes them, for its factor
// 6.2852: every input, constant and stored result is a binary32 value (R1,
// R2, Q, F and C as typed; XL1, XL2, XC, L1, L2 and C from Q; the frequency
// in Hz, C in farads, L1 and L2 from C), and each of its statements works out
// its one expression in wider precision before it rounds the result once to
// binary32. The values are then exactly the ones the calculator prints. The
// limit, when no design exists, is the double precision one of the functions
// above.
Design program_design_from_q(double r1, double r2, double q, double f_mhz);
Design program_design_from_c(double r1, double r2, double c_pf, double f_mhz);
// The least Q for which a design exists: sqrt(R2 / R1 - 1) when R2 > R1.
double least_q(double r1, double r2);
// The largest C for which a design exists, in pF: 1 / (w sqrt(R1 R2)).
double largest_c_pf(double r1, double r2, double f_mhz, double factor);

// A part's Q; 0 is a lossless part. Each loss is a series resistance at
// constant Q: r = X / Q at every frequency.
struct Losses {
  double coil_q = 0;
  double cap_q = 0;
  bool lossless() const { return coil_q == 0 && cap_q == 0; }
};

struct Network {
  double r1 = 50;  // source, ohms
  double r2 = 50;  // load, ohms
  Parts parts;
  Losses losses;
};

// What the network does at one frequency, fed from a source of R1 with the
// load R2. Zin is seen from the source's side of L1 (R1 excluded).
struct Response {
  double f_mhz = 0;
  Complex zin;
  Complex gamma;  // against R1
  double gamma_mag = 0;
  double swr = 1;
  double return_loss_db = 0;
  double transducer_gain = 1;  // load power over the source's available power
  double transducer_loss_db = 0;
  // Currents and voltages for a source of 1 V (peak): the branch currents,
  // the junction's voltage and the load's.
  Complex i1, i_c, i_l2, v_junction;
  // Each part's series loss resistance at this frequency.
  double r_l1 = 0, r_c = 0, r_l2 = 0;
};

// Always at the physical angular frequency 2 pi f.
Response respond(const Network& n, double f_mhz);

// The largest return loss shown: |Gamma| is taken as at least 1e-10.
inline constexpr double return_loss_cap_db = 200;

}  // namespace design
