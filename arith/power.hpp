// power(base, exponent) as 2^(exponent * log2|base|), and the two
// transcendental steps it needs.
//
// Both back-ends take the two transcendental steps from the same integer
// routines, so power gives the same bits on every machine; the remaining steps
// (rounding to an integer, 1 + e, 1/r, the scaling by 2^n) run in the back-end's
// own extended arithmetic.
#pragma once

#include <string>

#include "arith/extended.hpp"

namespace zvenocal {

// y * log2(x) as one operation, rounded once to 64 bits (nearest even).
// For finite nonzero y and finite positive x; an overflow of the product gives
// an infinity without a fault.
extended y_log2_x(extended y, extended x);

// 2^f - 1 rounded once to 64 bits (nearest even), for finite f with |f| <= 1.
extended exp2_minus_1(extended f);

// The same two steps the long way only, through the 192-bit series; the
// quick way above gives the same bits and is checked against these.
extended y_log2_x_long(extended y, extended x);
extended exp2_minus_1_long(extended f);

// The program carries the tables of the quick way and the constants of both
// ways as values; whether those are the values their definitions give, and
// the carried text as the definitions give it.
bool power_tables_are_derived();
std::string derived_power_tables();

// The two steps as a pair, so that a measurement can put others in their place.
struct Transcendentals {
  extended (*y_log2_x)(extended y, extended x);
  extended (*exp2_minus_1)(extended f);
};
const Transcendentals& shared_transcendentals();

// The whole power operation on top of a back-end's basic operations:
// - a base or exponent that is not finite and nonzero (a subnormal counts as
//   zero) takes its result or fault from a fixed table;
// - a negative base needs an integer exponent below 2^64 in magnitude, and an
//   odd one negates the result;
// - v = exponent*log2|base|; |v| >= 32767.5 overflows for v > 0 and gives +0
//   for v < 0; otherwise n = v rounded to nearest even, f = v - n,
//   r = 1 + (2^|f| - 1), inverted when f < 0, then scaled by 2^n.
// A scaling beyond the extended range is a power overflow; one below it
// underflows silently.
Checked<extended> power_steps(const Arithmetic& arithmetic, extended base, extended exponent,
                              const Transcendentals& steps = shared_transcendentals());

// power's result for the operands from the memo of recent results, when it
// holds them (the shared transcendental steps only).
bool recall_power(const Arithmetic& arithmetic, extended base, extended exponent, Checked<extended>& out);

}  // namespace zvenocal
