// The design view's physics without a simulator: the two ways of designing
// against the calculator's worked examples, the network's response against
// laws it must obey (a matched design, energy kept), the band edges against
// a fine grid, the standard series against IEC 60063, and the exports read
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "design/analysis.hpp"
#include "design/cli.hpp"
#include "design/complex.hpp"
#include "design/e_series.hpp"
#include "design/network.hpp"
#include "design/report.hpp"

using namespace design;

namespace {

std::string seven(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7g", x);
  return buf;
}

struct Random {
  std::mt19937_64 engine{20261225};
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(engine() >> 11) * 0x1p-53;
  }
  double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, uniform(0, 1)); }
};

// A random matched design from Q or from C, at the given factor.
Network random_design(Random& rnd, double factor, bool from_c, double* f_out) {
  for (;;) {
    const double r1 = rnd.log_uniform(2, 3000), r2 = rnd.log_uniform(2, 3000), f = rnd.uniform(1.8, 30);
    Design d;
    if (from_c)
      d = design_from_c(r1, r2, largest_c_pf(r1, r2, f, factor) * rnd.uniform(0.1, 0.95), f, factor);
    else
      d = design_from_q(r1, r2, least_q(r1, r2) + rnd.uniform(0.2, 10), f, factor);
    if (!d.parts) continue;
    *f_out = f;
    return Network{r1, r2, *d.parts, {}};
  }
}

}  // namespace

// The calculator's own worked examples: its statements in binary32 give its
// 7 printed digits exactly; double precision throughout comes within its
// rounding of each statement (as its C of 96.02478 where double precision
// gives 96.0247855).
TEST(DesignValues, WorkedExamplesOfBothWays) {
  struct Case {
    bool from_c;
    double r1, r2, qc, f;
    const char *l1, *l2, *c;
  } cases[] = {
      {false, 50, 600, 5, 7, "5.682283", "14.73016", "106.3046"},
      {false, 50, 200, 3, 14, "1.704685", "2.783739", "96.02478"},
      {false, 50, 50, 1, 3.5, "2.272913", "2.272913", "909.1653"},
      {true, 50, 600, 100, 7, "6.131818", "16.75434", "100"},
      {true, 50, 50, 56, 3.5, "73.73186", "73.73186", "56"},
  };
  for (const Case& c : cases) {
    const Design single = c.from_c ? program_design_from_c(c.r1, c.r2, c.qc, c.f)
                                   : program_design_from_q(c.r1, c.r2, c.qc, c.f);
    const Design wide = c.from_c ? design_from_c(c.r1, c.r2, c.qc, c.f, program_factor)
                                 : design_from_q(c.r1, c.r2, c.qc, c.f, program_factor);
    ASSERT_TRUE(single.parts);
    ASSERT_TRUE(wide.parts);
    const double singles[] = {single.parts->l1_uh, single.parts->l2_uh, single.parts->c_pf};
    const double wides[] = {wide.parts->l1_uh, wide.parts->l2_uh, wide.parts->c_pf};
    const char* printed[] = {c.l1, c.l2, c.c};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(static_cast<double>(static_cast<float>(singles[k])), singles[k]) << printed[k];
      EXPECT_EQ(seven(singles[k]), printed[k]);
      EXPECT_NEAR(wides[k], singles[k], 4e-7 * singles[k]) << printed[k];
    }
  }
  // The single nearest 5.682283, as the calculator's value (5.68228292465209).
  EXPECT_EQ(program_design_from_q(50, 600, 5, 7).parts->l1_uh, static_cast<double>(5.682283f));
  // Typed values are binary32 to the calculator: 0.1 ohm is 0.100000001490116.
  EXPECT_EQ(program_design_from_q(0.1, 1, 3.5, 7).parts->l1_uh,
            static_cast<double>(static_cast<float>(static_cast<double>(0.1f) * static_cast<double>(3.5f) /
                                                   (static_cast<double>(6.2852f) * 7))));
  // The reactances the calculator's worked example gives.
  const Design d = design_from_q(50, 600, 5, 7, program_factor);
  EXPECT_NEAR(d.parts->l2_uh * program_factor * 7, 648.0741, 5e-5);
  EXPECT_NEAR(1e6 / (d.parts->c_pf * program_factor * 7), 213.8114, 5e-5);
}

TEST(DesignValues, NoDesignNamesTheLimit) {
  const Design q = design_from_q(50, 600, 3, 7, program_factor);
  EXPECT_FALSE(q.parts);
  EXPECT_DOUBLE_EQ(q.limit, std::sqrt(11.0));
  EXPECT_TRUE(design_from_q(50, 600, std::sqrt(11.0) * (1 + 1e-12), 7, program_factor).parts);
  // A step-down network exists for every Q.
  EXPECT_TRUE(design_from_q(600, 50, 0.01, 7, program_factor).parts);

  const Design c = design_from_c(50, 200, 200, 14, program_factor);
  EXPECT_FALSE(c.parts);
  EXPECT_NEAR(c.limit, 113.6, 0.05);  // the calculator's own bound for these values
  EXPECT_TRUE(design_from_c(50, 200, c.limit * (1 - 1e-12), 14, program_factor).parts);
  EXPECT_FALSE(design_from_c(50, 200, c.limit * (1 + 1e-9), 14, program_factor).parts);

  // The calculator's statements refuse the same designs and name the same limits.
  const Design pq = program_design_from_q(50, 600, 3, 7);
  EXPECT_FALSE(pq.parts);
  EXPECT_DOUBLE_EQ(pq.limit, std::sqrt(11.0));
  EXPECT_TRUE(program_design_from_q(50, 600, 3.3167, 7).parts);
  EXPECT_TRUE(program_design_from_q(600, 50, 0.01, 7).parts);
  const Design pc = program_design_from_c(50, 200, 200, 14);
  EXPECT_FALSE(pc.parts);
  EXPECT_DOUBLE_EQ(pc.limit, c.limit);
  EXPECT_TRUE(program_design_from_c(50, 200, 113.5, 14).parts);
  EXPECT_FALSE(program_design_from_c(50, 200, 113.7, 14).parts);
}

// Designed with 2 pi, a lossless network is matched at F exactly; with the
// program's factor, at F * 6.2852 / 2 pi, 0.032 % above F.
TEST(DesignAnalysis, LosslessDesignMatchesAtItsFrequency) {
  Random rnd;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    double f = 0;
    const bool from_c = i % 2 == 1;
    const Network n = random_design(rnd, two_pi, from_c, &f);
    const Response r = respond(n, f);
    EXPECT_NEAR(r.zin.re, n.r1, 1e-9 * n.r1 * (1 + n.parts.l1_uh));
    EXPECT_NEAR(r.zin.im, 0, 1e-9 * n.r1 * (1 + n.parts.l1_uh));

    const Network p = random_design(rnd, program_factor, from_c, &f);
    const std::vector<Response> grid = sweep(p, {f, 30, 601});
    const double best = best_match_mhz(p, grid);
    EXPECT_NEAR(best / f, program_factor / two_pi, 1e-9);
    EXPECT_LT(respond(p, best).swr, 1 + 1e-6);
  }
  EXPECT_NEAR((program_factor / two_pi - 1) * 100, 0.032, 0.0005);
}

// What the source gives up is what the load and the losses take: with a
// lossless network the transducer gain is 1 - |Gamma|^2 at every frequency
// (two ways of reaching it: the load's current and the input's reflection),
// and at any Q the stress's powers add up to P.
TEST(DesignAnalysis, PowerIsKept) {
  Random rnd;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    double f = 0;
    Network n = random_design(rnd, program_factor, i % 2 == 1, &f);
    for (const Response& r : sweep(n, {f, 50, 41}))
      EXPECT_NEAR(r.transducer_gain, 1 - norm(r.gamma), 1e-9) << r.f_mhz;

    n.losses = {rnd.uniform(20, 500), i % 3 == 0 ? 0 : rnd.uniform(100, 3000)};
    const double p = rnd.log_uniform(1, 2000);
    const Stress s = stress_at(n, f, p);
    EXPECT_NEAR(s.load_w + s.l1.loss_w + s.c.loss_w + s.l2.loss_w, p, 1e-9 * p);
    EXPECT_GT(s.efficiency, 0);
    EXPECT_LT(s.efficiency, 1);
    EXPECT_NEAR(s.l1.v_peak, s.l1.v_rms * std::sqrt(2.0), 1e-12 * s.l1.v_peak);
    // The input's power, from the current into Re Zin.
    EXPECT_NEAR(s.i1_rms * s.i1_rms * respond(n, f).zin.re, p, 1e-9 * p);
    // Losses lower the gain at every frequency: 1 - |Gamma|^2 is what enters,
    // and less than that reaches the load.
    for (const Response& r : sweep(n, {f, 30, 21}))
      EXPECT_LT(r.transducer_gain, 1 - norm(r.gamma)) << r.f_mhz;
  }
}

// Each edge against a grid of 400001 points: the crossing lies between two
// neighbouring points of the fine grid, and the figure at the edge is its
// limit.
TEST(DesignAnalysis, BandEdgesAgreeWithAFineGrid) {
  Random rnd;
  int edges_checked = 0;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    double f = 0;
    Network n = random_design(rnd, program_factor, i % 2 == 1, &f);
    if (i % 3 == 0) n.losses = {rnd.uniform(30, 300), rnd.uniform(200, 2000)};
    const SweepPlan plan{f, 60, 301};
    const std::vector<Response> grid = sweep(n, plan);
    const Bands b = bands(n, grid, best_match_mhz(n, grid));
    const std::vector<Response> fine = sweep(n, {f, 60, 400001});
    const double step = fine[1].f_mhz - fine[0].f_mhz;
    double peak = 0;
    for (const Response& r : fine) peak = std::fmax(peak, r.transducer_gain);

    // Crossings of the fine grid, nearest to each edge.
    auto check = [&](const std::optional<double>& edge, auto value, double limit) {
      if (!edge) return;
      ++edges_checked;
      double nearest = 1e300;
      for (std::size_t k = 1; k < fine.size(); ++k) {
        const double a = value(fine[k - 1]) - limit, c = value(fine[k]) - limit;
        if ((a < 0) != (c < 0)) {
          const double at = fine[k - 1].f_mhz;
          if (std::fabs(at - *edge) < std::fabs(nearest - *edge)) nearest = at;
        }
      }
      EXPECT_LE(std::fabs(nearest - *edge), step * 1.01) << *edge;
      const Response r = respond(n, *edge);
      EXPECT_NEAR(value(r), limit, 1e-8 * limit);
    };
    auto swr = [](const Response& r) { return r.swr; };
    auto gain = [](const Response& r) { return r.transducer_gain; };
    check(b.swr_1_5.low_mhz, swr, 1.5);
    check(b.swr_1_5.high_mhz, swr, 1.5);
    check(b.swr_2.low_mhz, swr, 2);
    check(b.swr_2.high_mhz, swr, 2);
    check(b.minus_3db.low_mhz, gain, peak / 2);
    check(b.minus_3db.high_mhz, gain, peak / 2);
    // The 1.5 band lies inside the 2 band.
    if (b.swr_1_5.inside() && b.swr_2.inside()) {
      EXPECT_LT(*b.swr_2.low_mhz, *b.swr_1_5.low_mhz);
      EXPECT_GT(*b.swr_2.high_mhz, *b.swr_1_5.high_mhz);
    }
  }
  EXPECT_GT(edges_checked, 40);
}

// A band reaching past the sweep's end has that edge empty, and no band when
// the figure is never inside its limit.
TEST(DesignAnalysis, BandsBeyondTheSweep) {
  const Network n{50, 600, *design_from_q(50, 600, 5, 7, two_pi).parts, {}};
  const std::vector<Response> narrow = sweep(n, {7, 1, 21});
  const Bands b = bands(n, narrow, best_match_mhz(n, narrow));
  EXPECT_FALSE(b.swr_2.low_mhz);
  EXPECT_FALSE(b.swr_2.high_mhz);
  EXPECT_FALSE(b.swr_2.inside());

  // The parts of a 7 MHz design seen around 20 MHz: the SWR never gets down
  // to 2 there.
  const std::vector<Response> far = sweep(n, {20, 10, 101});
  const Band none = swr_band(n, far, best_match_mhz(n, far), 2);
  EXPECT_FALSE(none.low_mhz);
  EXPECT_FALSE(none.high_mhz);
}

TEST(ESeries, CountsAndMembersOfIec60063) {
  const std::pair<Series, std::size_t> counts[] = {
      {Series::e6, 6}, {Series::e12, 12}, {Series::e24, 24}, {Series::e48, 48}, {Series::e96, 96}};
  for (const auto& [s, n] : counts) {
    const auto v = decade_values(s);
    EXPECT_EQ(v.size(), n) << series_name(s);
    for (std::size_t i = 1; i < v.size(); ++i) EXPECT_LT(v[i - 1], v[i]);
    EXPECT_EQ(v.front(), 1.0);
    EXPECT_EQ(series_named(series_name(s)), s);
  }
  // E48 and E96 are 10^(k/n) to three digits, every member.
  for (const auto& [s, n] : {std::pair{Series::e48, 48}, std::pair{Series::e96, 96}}) {
    const auto v = decade_values(s);
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(v[static_cast<std::size_t>(k)],
                std::round(100 * std::pow(10.0, k / static_cast<double>(n))) / 100)
          << series_name(s) << " member " << k;
  }
  // The two-digit series: the members that differ from 10^(k/n) rounded, and
  // each series holds the one before it.
  const auto e24 = decade_values(Series::e24);
  for (double m : {2.7, 3.0, 3.3, 3.6, 3.9, 4.3, 4.7, 8.2, 9.1})
    EXPECT_NE(std::find(e24.begin(), e24.end(), m), e24.end()) << m;
  const Series chain[] = {Series::e6, Series::e12, Series::e24};
  for (std::size_t c = 1; c < 3; ++c)
    for (double m : decade_values(chain[c - 1])) {
      const auto v = decade_values(chain[c]);
      EXPECT_NE(std::find(v.begin(), v.end(), m), v.end()) << series_name(chain[c]) << " lacks " << m;
    }
  EXPECT_EQ(decade_values(Series::e96)[static_cast<std::size_t>(47)], 3.09);
}

TEST(ESeries, Neighbours) {
  struct Case {
    Series s;
    double x, below, above, nearest;
  } cases[] = {
      {Series::e12, 5.682283, 5.6, 6.8, 5.6},
      {Series::e12, 106.3046, 100, 120, 100},
      {Series::e24, 106.3046, 100, 110, 110},
      {Series::e12, 100, 100, 100, 100},  // a member is its own neighbour
      {Series::e12, 9.99, 8.2, 10, 10},   // across the decade
      {Series::e6, 0.05, 0.047, 0.068, 0.047},
      {Series::e96, 14.73016, 14.7, 15.0, 14.7},
      {Series::e48, 0.0001, 0.0001, 0.0001, 0.0001},
      {Series::e6, 1.8, 1.5, 2.2, 1.5},  // 1.8 / 1.5 = 1.2 < 2.2 / 1.8 = 1.22
  };
  for (const Case& c : cases) {
    const Neighbours n = neighbours(c.s, c.x);
    EXPECT_DOUBLE_EQ(n.below, c.below) << c.x;
    EXPECT_DOUBLE_EQ(n.above, c.above) << c.x;
    EXPECT_DOUBLE_EQ(n.nearest, c.nearest) << c.x;
  }
}

// The best set is the least SWR at F of the eight, found here by its own
// loop, and never worse than the nearest set (one of the eight).
TEST(ESeries, BestNeighbouringSet) {
  Random rnd;
  for (int i = 0; i < 50; ++i) {
    double f = 0;
    Network n = random_design(rnd, program_factor, i % 2 == 1, &f);
    if (i % 2 == 0) n.losses = {150, 1000};
    const Series s = all_series[i % 5];
    const StandardSet set = standard_set(n, s, {f, 30, 61});
    EXPECT_LE(set.best_swr, set.nearest_swr);
    double least = 1e300;
    const Neighbours a = neighbours(s, n.parts.l1_uh), b = neighbours(s, n.parts.l2_uh),
                     c = neighbours(s, n.parts.c_pf);
    for (double l1 : {a.below, a.above})
      for (double l2 : {b.below, b.above})
        for (double cp : {c.below, c.above}) {
          Network m = n;
          m.parts = {l1, l2, cp};
          least = std::fmin(least, respond(m, f).swr);
        }
    EXPECT_EQ(set.best_swr, least);
  }
}

TEST(DesignLog, AgreesWithTheLibrary) {
  Random rnd;
  for (int i = 0; i < 100000; ++i) {
    const double x = std::exp(rnd.uniform(-700, 700));
    EXPECT_NEAR(log10_portable(x), std::log10(x), 1e-15 * std::fmax(1, std::fabs(std::log10(x)))) << x;
  }
  EXPECT_EQ(log10_portable(1), 0);
  for (double x : {1e-10, 0.5, 2.0, 1000.0, 1e10})
    EXPECT_NEAR(log10_portable(x), std::log10(x), 1e-15 * std::fmax(1, std::fabs(std::log10(x)))) << x;
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

Analysis analysis_of(const Request& r) {
  return analyse(r, *parts_of(r).parts);
}

}  // namespace

// The Touchstone file read back as a reader would: its option line, then
// per frequency S11 S21 S12 S22; the input impedance with the load R2 at
// port 2 is the analysis's own.
TEST(DesignExports, TouchstoneReadBack) {
  for (double ref : {50.0, 75.0, 600.0}) {
    Request r;
    r.r1 = 50;
    r.r2 = 600;
    r.f_mhz = 7;
    r.q = 5;
    r.losses = {180, 900};
    r.points = 31;
    r.ref_ohm = ref;
    const Analysis a = analysis_of(r);
    const std::vector<std::string> lines = lines_of(to_touchstone(a));
    std::size_t k = 0;
    while (k < lines.size() && lines[k][0] == '!') ++k;
    ASSERT_LT(k, lines.size());
    char want[64];
    std::snprintf(want, sizeof want, "# MHz S RI R %g", ref);
    EXPECT_EQ(lines[k], want);
    std::size_t rows = 0;
    for (++k; k < lines.size(); ++k, ++rows) {
      double f, v[8];
      ASSERT_EQ(std::sscanf(lines[k].c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &f, &v[0], &v[1], &v[2],
                            &v[3], &v[4], &v[5], &v[6], &v[7]),
                9)
          << lines[k];
      const Complex s11{v[0], v[1]}, s21{v[2], v[3]}, s12{v[4], v[5]}, s22{v[6], v[7]};
      const Complex gl{(r.r2 - ref) / (r.r2 + ref), 0};
      const Complex one{1, 0};
      const Complex gin = s11 + s12 * s21 * gl / (one - s22 * gl);
      const Complex zin = ref * ((one + gin) / (one - gin));
      const Complex want_z = respond(a.network, f).zin;
      EXPECT_NEAR(zin.re, want_z.re, 1e-7 * abs(want_z)) << f;
      EXPECT_NEAR(zin.im, want_z.im, 1e-7 * abs(want_z)) << f;
      // Reciprocal and passive.
      EXPECT_NEAR(s12.re, s21.re, 1e-9);
      EXPECT_NEAR(s12.im, s21.im, 1e-9);
      EXPECT_LE(norm(s11) + norm(s21), 1 + 1e-9);
    }
    EXPECT_EQ(rows, 31u);
  }
}

TEST(DesignExports, CsvColumns) {
  Request r;
  r.r1 = 50;
  r.r2 = 200;
  r.f_mhz = 14;
  r.mode = Mode::from_c;
  r.c_pf = 80;
  r.points = 11;
  const Analysis a = analysis_of(r);
  const auto lines = lines_of(to_csv(a));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0].rfind("f_mhz,swr,return_loss_db,zin_re,zin_im", 0), 0u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    double f, swr, rl, re, im;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf,%lf,%lf,%lf,%lf", &f, &swr, &rl, &re, &im), 5);
    const Response& p = a.figures.sweep[i - 1];
    EXPECT_NEAR(f, p.f_mhz, 1e-9 * f);
    EXPECT_NEAR(swr, p.swr, 1e-9 * swr);
    EXPECT_NEAR(rl, -20 * std::log10((swr - 1) / (swr + 1)), 1e-6 * rl);
    EXPECT_NEAR(re, p.zin.re, 1e-9 * std::fabs(re));
  }
  EXPECT_NEAR(a.figures.sweep.front().f_mhz, 14 * 0.7, 1e-12);
  EXPECT_NEAR(a.figures.sweep.back().f_mhz, 14 * 1.3, 1e-12);
}

// The exports' numbers: %.10g's text, from the basic operations alone. At
// the last digit a tie may round the other way; nothing else may differ.
TEST(DesignExports, NumbersAsPrintfLaysThemOut) {
  std::mt19937_64 engine{42};
  int differing = 0;
  for (int i = 0; i < 200000; ++i) {
    double x = 0;
    switch (i % 4) {
      case 0:
        x = std::ldexp(static_cast<double>(engine() >> 11), static_cast<int>(engine() % 200) - 150);
        break;
      case 1:
        x = static_cast<double>(engine() % 100000) / 1000;
        break;  // short decimals
      case 2:
        x = static_cast<double>(engine() % 1000000) * std::pow(10.0, static_cast<int>(engine() % 40) - 20);
        break;
      default:
        x = std::bit_cast<double>(engine());
        break;
    }
    if (!std::isfinite(x)) continue;
    if (engine() % 2) x = -x;
    char want[40];
    std::snprintf(want, sizeof want, "%.10g", x);
    const std::string got = number(x);
    if (got == want) continue;
    ++differing;
    EXPECT_NEAR(std::strtod(got.c_str(), nullptr), std::strtod(want, nullptr), std::fabs(x) * 1.01e-9) << x;
  }
  EXPECT_LT(differing, 200);
  for (const auto& [x, text] :
       std::vector<std::pair<double, std::string>>{{0, "0"},
                                                   {50, "50"},
                                                   {7, "7"},
                                                   {0.1, "0.1"},
                                                   {-0.5, "-0.5"},
                                                   {6.2852, "6.2852"},
                                                   {1e10, "1e+10"},
                                                   {123456789.0, "123456789"},
                                                   {1234567890.0, "1234567890"},
                                                   {0.0001, "0.0001"},
                                                   {0.00001, "1e-05"},
                                                   {1e-300, "1e-300"},
                                                   {1.7976931348623157e308, "1.797693135e+308"},
                                                   {99999999999.0, "1e+11"},
                                                   {NAN, "null"},
                                                   {INFINITY, "null"}})
    EXPECT_EQ(number(x), text) << x;
}
