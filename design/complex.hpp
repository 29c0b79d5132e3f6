// A complex number with its operations written out. std::complex's division
// and magnitude go through library routines (scaled division, hypot) whose
// last bits differ between C libraries; these use the four basic operations
// and the square root alone, which IEEE 754 rounds the same everywhere.
#pragma once

#include <cmath>

namespace design {

struct Complex {
  double re = 0;
  double im = 0;
};

inline Complex operator+(Complex a, Complex b) {
  return {a.re + b.re, a.im + b.im};
}
inline Complex operator-(Complex a, Complex b) {
  return {a.re - b.re, a.im - b.im};
}
inline Complex operator*(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex operator*(double s, Complex a) {
  return {s * a.re, s * a.im};
}
inline Complex operator/(Complex a, Complex b) {
  const double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
inline double norm(Complex a) {
  return a.re * a.re + a.im * a.im;
}
inline double abs(Complex a) {
  return std::sqrt(norm(a));
}

// log10 from the basic operations: frexp splits off the binary exponent
// exactly, and the mantissa's logarithm is 2 atanh((m - 1) / (m + 1)) as a
// series. Agrees with the library's log10 to a few units in the last place,
// and gives the same bits in every build.
double log10_portable(double x);

}  // namespace design
