// Does the network the program designs actually match? Random valid inputs of
// both variants go through one redirected run each; the printed L1, L2 and C
// are put into a circuit simulator (ngspice, batch mode), which measures the
// impedance seen from the source through R1 at the program's own angular
// frequency 6.2852e6 * F. A match is R1 within 0.05 %, with a reactance below
// 0.05 % of R1.
//
// How exact can the printed values be? Each is shown with 7 significant
// digits, a relative error of up to 5e-7, after a store into binary32 (up to
// 6e-8 more). A relative error e in one element's reactance moves the input
// impedance by e * R1 * s, where s is that element's sensitivity at the match:
//   L1: X1 / R1
//   C:  |R1 - jX1|^2 / (R1 * XC)
//   L2: |R1 - jX1|^2 * X2 / (R1 * |R2 + jX2|^2)
// (for variant 1 these are Q, Q + Q2 and Q2, with Q2 = X2 / R2). Where the sum
// S of the three exceeds 833, printed digits alone can move the impedance by
// 0.05 % of R1 even with exact formulas: such networks (very high loaded Q,
// e.g. R1 = 4000, R2 = 2, Q = 30) are left out of the 0.05 % check and held
// instead to the bound their printed digits allow, S * 6e-7.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_redirected.hpp"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr double tolerance = 5e-4;
constexpr double digit_error = 6e-7;  // 7 printed digits plus the binary32 store
constexpr double sensitivity_limit = tolerance / digit_error;
constexpr double angular_factor = 6.2852e6;  // rad/s per MHz, as the program has it
constexpr int passes_per_variant = 300;

const std::string unit_uh = "\xAC\xAA\x83\xAD";  // мкГн
const std::string unit_pf = "\xAF\x94";          // пФ

std::string find_ngspice() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/ngspice";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return ::access("/usr/bin/ngspice", X_OK) == 0 ? "/usr/bin/ngspice" : "";
}

// Uniform doubles from the raw 64-bit generator, whose output the standard
// fixes, so the cases are the same with every library.
struct Random {
  std::mt19937_64 engine{20240611};
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(engine() >> 11) * 0x1p-53;
  }
};

std::string decimals(double x, int places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, x);
  return buf;
}
std::string significant(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}
double value_of(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// The ideal reactances at the match, from the typed values in double.
struct Reactances {
  double x1, x2, xc;
};

double sensitivity(double r1, double r2, const Reactances& x) {
  const double zp2 = r1 * r1 + x.x1 * x.x1;
  return x.x1 / r1 + zp2 / (r1 * x.xc) + zp2 * x.x2 / (r1 * (r2 * r2 + x.x2 * x.x2));
}

struct Case {
  std::vector<std::string> typed;  // in the order the prompts ask
  double r1, r2, f;                // ohm, ohm, MHz
  double sensitivity;
  // From the program's output, in µH, µH and pF.
  double l1 = NAN, l2 = NAN, c = NAN;
};

// Variant 1 from its typed R1, R2, Q and F.
Case variant1_typed(const std::vector<std::string>& typed) {
  const double R1 = value_of(typed[0]), R2 = value_of(typed[1]), Q = value_of(typed[2]);
  const double q2 = std::sqrt((Q * Q + 1) * R1 / R2 - 1);
  const Reactances x{Q * R1, q2 * R2, (Q * Q + 1) * R1 / (q2 + Q)};
  return {typed, R1, R2, value_of(typed[3]), sensitivity(R1, R2, x)};
}

// Variant 2 from its typed C, R1, R2 and F.
Case variant2_typed(const std::vector<std::string>& typed) {
  const double R1 = value_of(typed[1]), R2 = value_of(typed[2]), F = value_of(typed[3]);
  const double b = angular_factor * F * value_of(typed[0]) * 1e-12;
  const Reactances x{(1 + std::sqrt(R1 / R2 - b * R1 * b * R1)) / b,
                     (1 + std::sqrt(R2 / R1 - b * R2 * b * R2)) / b, 1 / b};
  return {typed, R1, R2, F, sensitivity(R1, R2, x)};
}

// Variant 1: R1, R2 in 1..5000 ohm, F in 1.8..30 MHz, Q from just above the
// least Q that the resistances allow, sqrt(R2 / R1 - 1), up to 30 more.
Case variant1_random(Random& rnd) {
  for (;;) {
    const std::string r1 = decimals(rnd.uniform(1, 5000), 2);
    const std::string r2 = decimals(rnd.uniform(1, 5000), 2);
    const std::string f = decimals(rnd.uniform(1.8, 30), 4);
    const double R1 = value_of(r1), R2 = value_of(r2);
    const double q_least = std::sqrt(std::fmax(R2 / R1 - 1, 0));
    const std::string q = decimals(q_least + rnd.uniform(0.01, 30), 3);
    const double Q = value_of(q);
    // Keeps the root's operand clear of the binary32 rounding of the inputs.
    if ((Q * Q + 1) * R1 / R2 - 1 < 1e-4) continue;
    return variant1_typed({r1, r2, q, f});
  }
}

// Variant 2: R1, R2 and F as above, C from 5 % to 99.9 % of the largest value
// that the resistances allow, 1 / (w sqrt(R1 R2)).
Case variant2_random(Random& rnd) {
  for (;;) {
    const std::string r1 = decimals(rnd.uniform(1, 5000), 2);
    const std::string r2 = decimals(rnd.uniform(1, 5000), 2);
    const std::string f = decimals(rnd.uniform(1.8, 30), 4);
    const double R1 = value_of(r1), R2 = value_of(r2), F = value_of(f);
    const double w = angular_factor * F;
    const double c_bound_pf = 1e12 / (w * std::sqrt(R1 * R2));
    const std::string c = significant(c_bound_pf * rnd.uniform(0.05, 0.999), 5);
    const double b = w * value_of(c) * 1e-12;
    if (b * b * R1 * R2 > 1 - 1e-4) continue;
    return variant2_typed({c, r1, r2, f});
  }
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The number of a result row "prefix, number text, unit"; NAN when the row is
// not of that form. The number text is a sign position, the body and one blank.
double row_value(const std::string& line, const std::string& prefix, const std::string& unit) {
  if (line.size() < prefix.size() + unit.size() + 3) return NAN;
  if (line.compare(0, prefix.size(), prefix) != 0) return NAN;
  if (line.compare(line.size() - unit.size(), unit.size(), unit) != 0) return NAN;
  const std::string text = line.substr(prefix.size(), line.size() - prefix.size() - unit.size());
  if ((text.front() != ' ' && text.front() != '-') || text.back() != ' ') return NAN;
  const std::string body = text.substr(1, text.size() - 2);
  if (body.find_first_not_of("0123456789.E+-") != std::string::npos) return NAN;
  char* end = nullptr;
  const double v = std::strtod(body.c_str(), &end);
  if (end != body.c_str() + body.size()) return NAN;
  return text.front() == '-' ? -v : v;
}

// One run of the program through all cases: the variant's number at the menu,
// the inputs of each pass, "y" between passes, "n" and "q" at the end.
RunResult run_passes(const char* variant, const std::vector<Case>& cases) {
  std::string in = std::string(variant) + "\r\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) in += "y\r\n";
    for (const auto& t : cases[i].typed) in += t + "\r\n";
  }
  in += "n\r\nq\r\n";
  RedirectedRun r;
  r.argv = {ZVENOCAL_EXE};
  r.env.set = {"LC_ALL=C"};
  r.stdin_bytes = in;
  r.timeout = 60s;
  return run_redirected(r);
}

struct Impedance {
  double re = NAN, im = NAN;
};

std::string spice_number(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9e", x);
  return buf;
}

// One netlist for all cases: the elements are altered and the AC analysis run
// at the case's own frequency, one point each.
std::vector<Impedance> simulate(const std::string& ngspice, const std::vector<Case>& cases) {
  std::string net =
      "T network input impedance\n"
      "vs src 0 dc 0 ac 1\n"
      "r1 src n1 50\n"
      "l1 n1 n2 1u\n"
      "c1 n2 0 1p\n"
      "l2 n2 n3 1u\n"
      "r2 n3 0 50\n"
      ".control\n"
      "set numdgt=15\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string hz = spice_number(angular_factor * c.f / (2 * std::numbers::pi));
    net += "alter r1 = " + spice_number(c.r1) + "\n";
    net += "alter l1 = " + spice_number(c.l1 * 1e-6) + "\n";
    net += "alter c1 = " + spice_number(c.c * 1e-12) + "\n";
    net += "alter l2 = " + spice_number(c.l2 * 1e-6) + "\n";
    net += "alter r2 = " + spice_number(c.r2) + "\n";
    net += "ac lin 1 " + hz + " " + hz + "\n";
    net += "let z = v(n1) / (-i(vs))\n";
    net += "echo case " + std::to_string(i) + "\n";
    net += "print real(z) imag(z)\n";
  }
  // Batch mode without .print lines ends with status 1 unless told otherwise.
  net += "quit 0\n.endc\n.end\n";

  char dir_template[] = "/tmp/physics_e2e_XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  const std::string path = std::string(dir) + "/network.cir";
  std::ofstream(path) << net;

  RedirectedRun r;
  r.argv = {ngspice, "-b", path};
  r.env.set = {"LC_ALL=C"};
  r.stdin_kind = RedirectedRun::Stdin::dev_null;
  r.timeout = 120s;
  const RunResult res = run_redirected(r);
  std::remove(path.c_str());
  ::rmdir(dir);
  EXPECT_TRUE(res.status.exited_with(0)) << res.status << "\n" << res.err.substr(0, 2000);
  EXPECT_EQ((res.out + res.err).find("Error"), std::string::npos) << res.out.substr(0, 2000) << res.err;

  std::vector<Impedance> z(cases.size());
  long current = -1;
  for (const auto& line : lines_of(res.out)) {
    double v = 0;
    if (line.rfind("case ", 0) == 0) {
      current = std::strtol(line.c_str() + 5, nullptr, 10);
    } else if (current >= 0 && current < static_cast<long>(z.size()) &&
               std::sscanf(line.c_str(), "real(z) = %lf", &v) == 1) {
      z[static_cast<std::size_t>(current)].re = v;
    } else if (current >= 0 && current < static_cast<long>(z.size()) &&
               std::sscanf(line.c_str(), "imag(z) = %lf", &v) == 1) {
      z[static_cast<std::size_t>(current)].im = v;
    }
  }
  return z;
}

struct VariantSetup {
  const char* name;
  const char* menu_answer;
  // Result row prefixes and units in the order printed.
  std::vector<std::pair<std::string, std::string>> rows;
  Case (*typed)(const std::vector<std::string>&);
  Case (*random)(Random&);
  // Passes that run before the random ones: the worked examples, the edges of
  // the valid region, and networks beyond the sensitivity limit.
  std::vector<std::vector<std::string>> fixed;
};

void check_variant(const VariantSetup& v) {
  const std::string ngspice = find_ngspice();
  if (ngspice.empty()) GTEST_SKIP() << "ngspice is not installed";

  Random rnd;
  std::vector<Case> cases;
  for (const auto& typed : v.fixed) cases.push_back(v.typed(typed));
  for (int i = 0; i < passes_per_variant; ++i) cases.push_back(v.random(rnd));

  const RunResult res = run_passes(v.menu_answer, cases);
  ASSERT_TRUE(res.status.exited_with(0)) << res.status << "\n" << visible_bytes(res.out.substr(0, 400));

  // The rows of each kind, in pass order.
  std::vector<std::vector<double>> values(v.rows.size());
  for (const auto& line : lines_of(res.out)) {
    for (std::size_t k = 0; k < v.rows.size(); ++k) {
      if (line.rfind(v.rows[k].first, 0) != 0) continue;
      const double x = row_value(line, v.rows[k].first, v.rows[k].second);
      EXPECT_FALSE(std::isnan(x)) << "result row not of the form prefix, number text, unit: "
                                  << visible_bytes(line);
      values[k].push_back(x);
    }
  }
  for (std::size_t k = 0; k < v.rows.size(); ++k)
    ASSERT_EQ(values[k].size(), cases.size()) << "rows " << visible_bytes(v.rows[k].first);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cases[i].l1 = values[0][i];
    cases[i].l2 = values[1][i];
    // Variant 2 has no C row: the chosen capacitance is the first input.
    cases[i].c = v.rows.size() > 2 ? values[2][i] : value_of(cases[i].typed[0]);
  }

  const std::vector<Impedance> z = simulate(ngspice, cases);
  int high_q = 0;
  double worst = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string inputs;
    for (const auto& t : c.typed) inputs += t + " ";
    SCOPED_TRACE(std::string(v.name) + " pass " + std::to_string(i) + ", inputs " + inputs + "-> L1 " +
                 significant(c.l1, 7) + " L2 " + significant(c.l2, 7) + " C " + significant(c.c, 7) +
                 ", sensitivity " + significant(c.sensitivity, 4));
    ASSERT_FALSE(std::isnan(z[i].re) || std::isnan(z[i].im)) << "no impedance from the simulator";
    double allowed = tolerance;
    if (c.sensitivity > sensitivity_limit) {
      ++high_q;
      allowed = c.sensitivity * digit_error;
    } else {
      worst = std::fmax(worst, std::fmax(std::fabs(z[i].re - c.r1), std::fabs(z[i].im)) / c.r1);
    }
    EXPECT_LE(std::fabs(z[i].re - c.r1), allowed * c.r1) << "Z = " << z[i].re << " " << z[i].im << "j";
    EXPECT_LE(std::fabs(z[i].im), allowed * c.r1) << "Z = " << z[i].re << " " << z[i].im << "j";
  }
  // The high-Q region is rare in these ranges; if most cases fell there the
  // 0.05 % check would have tested nothing.
  EXPECT_LT(high_q, passes_per_variant / 10);
  std::printf("%s: %zu passes, %d of them beyond the sensitivity limit; largest deviation %.3g of R1\n",
              v.name, cases.size(), high_q, worst);
}

TEST(Physics, Variant1NetworkMatchesR1AtTheDesignFrequency) {
  check_variant({"variant 1",
                 "1",
                 {{"   L1=", unit_uh}, {"   L2=", unit_uh}, {"   C= ", unit_pf}},
                 variant1_typed,
                 variant1_random,
                 {
                     {"50", "600", "5", "7"},
                     {"50", "200", "3", "14"},
                     {"50", "50", "1", "3.5"},
                     {"50", "600", "3.3167", "7"},  // Q just above sqrt(600 / 50 - 1)
                     {"1", "5000", "70.75", "30"},  // Q just above sqrt(4999)
                     {"5000", "1", ".01", "1.8"},
                     {"4165.17", "1.76", "29.189", "15.3165"},
                     {"4000", "2", "60", "10"},  // loaded Q about 2700
                 }});
}

TEST(Physics, Variant2NetworkMatchesR1AtTheDesignFrequency) {
  check_variant({"variant 2",
                 "2",
                 {{"L1=", unit_uh}, {"L2=", unit_uh}},
                 variant2_typed,
                 variant2_random,
                 {
                     {"100", "50", "600", "7"},
                     {"56", "50", "50", "3.5"},
                     {"113.5", "50", "200", "14"},  // just below the bound of about 113.6
                     {"5000", "1", "1", "1.8"},
                     {"1", "2", "5000", "30"},   // 2 % of the bound: very high loaded Q
                     {".5", "4000", "3", "20"},  // under 1 % of the bound
                 }});
}

}  // namespace
