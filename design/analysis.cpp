/*
 * Samples a network's response over frequency and draws from the samples the frequency of least
 * reflection, the band edges, the stress on the parts and the figures for standard values. The
 * grid only locates a feature; a golden section search or a bisection then calls respond() at
 * frequencies between its points. A grid handed to these functions must therefore come from the
 * same network, hold at least one point and rise in frequency. figures() runs sweep, best match
 * and bands in that order, as each needs the one before, and analyse() gathers the results into
 * one Analysis.
 */
#include "design/analysis.hpp"

#include <cmath>
#include <cstdio>

namespace design {

std::vector<Response> sweep(const Network& n, const SweepPlan& s) {
  std::vector<Response> out;
  // A count below 2 becomes 2, which keeps the divisor count - 1 from being zero.
  const int count = s.points < 2 ? 2 : s.points;
  out.reserve(static_cast<std::size_t>(count));
  const double lo = s.f_mhz * (1 - s.span_percent / 100);
  const double hi = s.f_mhz * (1 + s.span_percent / 100);
  for (int i = 0; i < count; ++i) {
    // The last point takes hi itself, so rounding cannot shift the end of the sweep. With F 10,
    // span 30 and 601 points, lo is 7, hi is 13 and the step is 6 / 600 = 0.01 MHz.
    const double f = i == count - 1 ? hi : lo + (hi - lo) * i / (count - 1);
    out.push_back(respond(n, f));
  }
  return out;
}

namespace {

// The golden section search for the least of `cost` in [a, b].
template <typename Cost>
double golden_least(double a, double b, Cost cost) {
  // The square of ratio equals 1 - ratio, so one inner point can be reused and each step costs a
  // single new call. From [0, 1] with c at 0.382 and d at 0.618, keeping the left side gives [0,
  // 0.618], where the old c serves as d and the new c is 0.236.
  constexpr double ratio = 0.61803398874989484820;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = cost(c), fd = cost(d);
  // The width is judged relative to b, close to the last bits of a double; the limit of 200 ends
  // the loop if rounding stops the interval from shrinking that far.
  for (int i = 0; i < 200 && b - a > 1e-15 * std::fabs(b); ++i) {
    if (fc <= fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = cost(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = cost(d);
    }
  }
  return fc <= fd ? c : d;
}

// The grid's index of the least cost.
template <typename Cost>
std::size_t least_index(const std::vector<Response>& grid, Cost cost) {
  std::size_t best = 0;
  // The first point is read unchecked, so the grid must not be empty. The strict comparison below
  // keeps the earliest of equal costs.
  double best_cost = cost(grid[0]);
  for (std::size_t i = 1; i < grid.size(); ++i) {
    const double c = cost(grid[i]);
    if (c < best_cost) {
      best = i;
      best_cost = c;
    }
  }
  return best;
}

// Bisection between a frequency outside the band and one inside it.
template <typename Inside>
double edge_between(double outside, double inside, Inside is_inside) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (outside + inside);
    // Once the ends are neighbouring doubles, the midpoint rounds to one of them and halving can
    // go no further.
    if (mid == outside || mid == inside) break;
    (is_inside(mid) ? inside : outside) = mid;
  }
  return 0.5 * (outside + inside);
}

// The band's edges around `centre` (inside the band, within the sweep): the
// grid is walked outwards from it to the first point outside on each side.
// `inside` judges a response: the grid's own, or one at a refined frequency.
template <typename Inside>
Band band_around(const Network& n, const std::vector<Response>& grid, double centre, Inside inside) {
  Band b;
  auto inside_at = [&](double f) { return inside(respond(n, f)); };
  // Without a centre inside the band there is nothing to bracket an edge with, so both edges stay
  // empty.
  if (!inside_at(centre)) return b;
  std::size_t k = 0;  // the first grid point above the centre
  while (k < grid.size() && grid[k].f_mhz <= centre) ++k;
  // inner trails the walk as the last frequency found inside, so the first failing grid point and
  // inner enclose the edge. Starting at the centre covers a band so narrow that the nearest grid
  // point is already outside.
  double inner = centre;
  for (std::size_t i = k; i-- > 0;) {
    if (!inside(grid[i])) {
      b.low_mhz = edge_between(grid[i].f_mhz, inner, inside_at);
      break;
    }
    inner = grid[i].f_mhz;
  }
  // The upward walk must start from the centre again, because inner may now hold a frequency far
  // below it.
  inner = centre;
  for (std::size_t i = k; i < grid.size(); ++i) {
    if (!inside(grid[i])) {
      b.high_mhz = edge_between(grid[i].f_mhz, inner, inside_at);
      break;
    }
    inner = grid[i].f_mhz;
  }
  return b;
}

// The search between the neighbours of grid point `at`; the refined point is
// kept only when it is no worse than the grid's.
double refined(const Network& n, const std::vector<Response>& grid, std::size_t at, bool least_gamma) {
  // At an end of the grid the point stands in for its missing neighbour, which keeps the search
  // within the sweep.
  const std::size_t lo = at == 0 ? 0 : at - 1;
  const std::size_t hi = at + 1 < grid.size() ? at + 1 : at;
  auto cost = [&](double f) {
    const Response r = respond(n, f);
    // The gain is negated so that a search for the least cost finds its peak.
    return least_gamma ? r.gamma_mag : -r.transducer_gain;
  };
  const double f = golden_least(grid[lo].f_mhz, grid[hi].f_mhz, cost);
  return cost(f) <= cost(grid[at].f_mhz) ? f : grid[at].f_mhz;
}

}  // namespace

double best_match_mhz(const Network& n, const std::vector<Response>& grid) {
  const std::size_t at = least_index(grid, [](const Response& r) { return r.gamma_mag; });
  return refined(n, grid, at, true);
}

Band swr_band(const Network& n, const std::vector<Response>& grid, double centre_mhz, double swr_limit) {
  return band_around(n, grid, centre_mhz, [&](const Response& r) { return r.swr < swr_limit; });
}

Band half_gain_band(const Network& n, const std::vector<Response>& grid) {
  const std::size_t at = least_index(grid, [](const Response& r) { return -r.transducer_gain; });
  const double peak_f = refined(n, grid, at, false);
  const double half = respond(n, peak_f).transducer_gain / 2;
  return band_around(n, grid, peak_f, [&](const Response& r) { return r.transducer_gain > half; });
}

Bands bands(const Network& n, const std::vector<Response>& grid, double best_mhz) {
  return {swr_band(n, grid, best_mhz, 1.5), swr_band(n, grid, best_mhz, 2), half_gain_band(n, grid)};
}

Stress stress_at(const Network& n, double f_mhz, double power_w) {
  const Response r = respond(n, f_mhz);
  Stress s;
  s.f_mhz = f_mhz;
  s.power_w = power_w;
  s.i1_rms = std::sqrt(power_w / r.zin.re);
  // respond() is for a 1 V source; every current scales by the same factor.
  const double scale = s.i1_rms / abs(r.i1);
  const double w = two_pi * (f_mhz * 1e6);
  const double x1 = w * (n.parts.l1_uh * 1e-6), x2 = w * (n.parts.l2_uh * 1e-6);
  const double xc = 1 / (w * (n.parts.c_pf * 1e-12));
  auto part = [](double i_rms, double r_loss, double x) {
    PartStress p;
    p.i_rms = i_rms;
    // The voltages across resistance and reactance are a quarter cycle apart, so they add as
    // squares: 2 A through 3 ohms and 4 ohms gives 2 * 5 = 10 V.
    p.v_rms = i_rms * std::sqrt(r_loss * r_loss + x * x);
    p.v_peak = p.v_rms * 1.4142135623730950488;
    p.loss_w = i_rms * i_rms * r_loss;
    return p;
  };
  s.l1 = part(s.i1_rms, r.r_l1, x1);
  s.c = part(scale * abs(r.i_c), r.r_c, xc);
  s.l2 = part(scale * abs(r.i_l2), r.r_l2, x2);
  s.load_v_rms = s.l2.i_rms * n.r2;
  s.load_w = s.l2.i_rms * s.l2.i_rms * n.r2;
  s.efficiency = s.load_w / power_w;
  return s;
}

Figures figures(const Network& n, const SweepPlan& s) {
  Figures f;
  f.sweep = sweep(n, s);
  f.at_f = respond(n, s.f_mhz);
  f.best_match_mhz = best_match_mhz(n, f.sweep);
  f.bands = bands(n, f.sweep, f.best_match_mhz);
  return f;
}

StandardSet standard_set(const Network& n, Series s, const SweepPlan& plan) {
  StandardSet set;
  set.series = s;
  const Neighbours l1 = neighbours(s, n.parts.l1_uh), l2 = neighbours(s, n.parts.l2_uh),
                   c = neighbours(s, n.parts.c_pf);
  Network rounded = n;
  // Each call leaves its trial parts in rounded, so the chosen set has to be put back before the
  // sweep below.
  auto swr_with = [&](const Parts& p) {
    rounded.parts = p;
    return respond(rounded, plan.f_mhz).swr;
  };
  set.nearest = {l1.nearest, l2.nearest, c.nearest};
  set.nearest_swr = swr_with(set.nearest);
  bool first = true;
  // Bits 0, 1 and 2 of i pick the upper value for L1, L2 and C. For example, i = 5 is binary 101:
  // L1 above, L2 below, C above.
  for (int i = 0; i < 8; ++i) {
    const Parts p{i & 1 ? l1.above : l1.below, i & 2 ? l2.above : l2.below, i & 4 ? c.above : c.below};
    const double swr = swr_with(p);
    if (first || swr < set.best_swr) {
      set.best = p;
      set.best_swr = swr;
      first = false;
    }
  }
  rounded.parts = set.best;
  const std::vector<Response> grid = sweep(rounded, plan);
  set.best_bands = bands(rounded, grid, best_match_mhz(rounded, grid));
  return set;
}

Design parts_of(const Request& r) {
  switch (r.mode) {
    case Mode::from_q:
      return r.program_omega ? program_design_from_q(r.r1, r.r2, r.q, r.f_mhz)
                             : design_from_q(r.r1, r.r2, r.q, r.f_mhz, two_pi);
    case Mode::from_c:
      return r.program_omega ? program_design_from_c(r.r1, r.r2, r.c_pf, r.f_mhz)
                             : design_from_c(r.r1, r.r2, r.c_pf, r.f_mhz, two_pi);
    case Mode::from_parts:
      break;
  }
  Design d;
  d.parts = Parts{r.l1_uh, r.l2_uh, r.c_pf};
  return d;
}

Analysis analyse(const Request& r, const Parts& parts) {
  Analysis a;
  a.request = r;
  a.network = {r.r1, r.r2, parts, r.losses};
  const SweepPlan plan{r.f_mhz, r.span_percent, r.points};
  a.figures = figures(a.network, plan);
  Network ideal = a.network;
  ideal.losses = {};
  // Without losses both networks are the same, so the figures are copied and a second sweep is
  // saved.
  a.lossless = r.losses.lossless() ? a.figures : figures(ideal, plan);
  a.stress = stress_at(a.network, r.f_mhz, r.power_w);
  for (Series s : all_series) {
    a.every_series.push_back(standard_set(a.network, s, plan));
    if (s == r.series) a.standard = a.every_series.back();
  }

  char line[200];
  if (r.points_capped) {
    std::snprintf(line, sizeof line, "points: %lld asked, the sweep is capped at %d", r.points_asked,
                  max_points);
    a.notes.push_back(line);
  }
  if (r.mode != Mode::from_parts && r.program_omega) {
    // The factor ratio 6.2852 / 6.283185 is about 1.00032, so the offset to expect is near 0.032
    // percent.
    const double offset = (a.lossless.best_match_mhz / r.f_mhz - 1) * 100;
    std::snprintf(line, sizeof line,
                  "the parts follow the factor 6.2852 per MHz (not 2 pi), so the lossless best match "
                  "lies %.3f %% above F",
                  offset);
    a.notes.push_back(line);
  }
  if (!a.figures.bands.swr_2.inside() || !a.figures.bands.swr_1_5.inside() ||
      !a.figures.bands.minus_3db.inside())
    a.notes.push_back("a band is given only when both its edges lie inside the sweep");
  return a;
}

}  // namespace design
