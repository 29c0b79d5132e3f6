// An analysis written out: a readable table, JSON, the sweep as CSV, a SPICE
// netlist for ngspice and a Touchstone two-port file. Every number goes
// through one formatter, so no output ever holds nan or inf.
#pragma once

#include <string>

#include "design/analysis.hpp"

namespace design {

std::string to_text(const Analysis& a);
std::string to_json(const Analysis& a);
std::string to_csv(const Analysis& a);
std::string to_spice(const Analysis& a);
std::string to_touchstone(const Analysis& a);

// The two-port's S parameters against `ref` ohms at both ports, port 1 on
// R1's side; the load R2 is not part of the two-port.
struct SParameters {
  Complex s11, s21, s12, s22;
};
SParameters s_parameters(const Network& n, double f_mhz, double ref_ohm);

// Ten significant digits as %.10g lays them out (the same text in every
// build), or "null" for a value that is not finite.
std::string number(double x);
void append_number(std::string& out, double x);

}  // namespace design
