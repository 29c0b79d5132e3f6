// What a T network does around its design frequency: the sweep, the best
// match, the band edges, the stress at a power, and the nearest standard
// parts. Built on respond() (network.hpp), always at the physical 2 pi f.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "design/e_series.hpp"
#include "design/network.hpp"

namespace design {

// Linear, ends included: F (1 - span) to F (1 + span).
struct SweepPlan {
  double f_mhz = 0;
  double span_percent = 30;
  int points = 601;
};
std::vector<Response> sweep(const Network& n, const SweepPlan& s);

// The frequency of least SWR: the grid's least point, refined by a golden
// section search between its two neighbours.
double best_match_mhz(const Network& n, const std::vector<Response>& grid);

// The two edges of the band around `centre` inside which a figure stays
// within its limit; an edge that lies outside the sweep (or a band that does
// not exist) is empty. Each edge is bracketed by the grid and refined by
// bisection to the last bits of the frequency.
struct Band {
  std::optional<double> low_mhz;
  std::optional<double> high_mhz;
  bool inside() const { return low_mhz && high_mhz; }
};
Band swr_band(const Network& n, const std::vector<Response>& grid, double centre_mhz, double swr_limit);
// The transducer gain at least half of its own peak over the sweep.
Band half_gain_band(const Network& n, const std::vector<Response>& grid);

struct Bands {
  Band swr_1_5, swr_2, minus_3db;
};
Bands bands(const Network& n, const std::vector<Response>& grid, double best_mhz);

// Stress with P going into the network: I1 = sqrt(P / Re Zin). A part's
// voltage includes its loss resistance; currents and voltages are rms.
struct PartStress {
  double v_rms = 0, v_peak = 0, i_rms = 0, loss_w = 0;
};
struct Stress {
  double f_mhz = 0;
  double power_w = 0;
  double i1_rms = 0;
  PartStress l1, c, l2;
  double load_v_rms = 0;
  double load_w = 0;
  double efficiency = 0;  // load power over P, 0 to 1
};
Stress stress_at(const Network& n, double f_mhz, double power_w);

// How the parts were given.
enum class Mode { from_q, from_c, from_parts };

// Everything the tool is asked, already checked (cli.hpp checks it).
struct Request {
  double r1 = 0, r2 = 0, f_mhz = 0;
  Mode mode = Mode::from_q;
  double q = 0, c_pf = 0, l1_uh = 0, l2_uh = 0;
  bool program_omega = true;  // 6.2852 in the design's formulas, else 2 pi
  Losses losses;
  double power_w = 100;
  Series series = Series::e12;
  double span_percent = 30;
  int points = 601;
  double ref_ohm = 50;
  bool points_capped = false;  // the asked number of points was above max_points
  long long points_asked = 601;
};
inline constexpr int max_points = 20001;

// One network's figures.
struct Figures {
  Response at_f;
  double best_match_mhz = 0;
  Bands bands;
  std::vector<Response> sweep;
};
Figures figures(const Network& n, const SweepPlan& s);

// The standard parts of one series: each part's nearest member, and the best
// of the eight sets of the members below and above each part, by SWR at F.
struct StandardSet {
  Series series = Series::e12;
  Parts nearest;
  double nearest_swr = 0;
  Parts best;
  double best_swr = 0;
  Bands best_bands;
};
StandardSet standard_set(const Network& n, Series s, const SweepPlan& plan);

struct Analysis {
  Request request;
  Network network;
  Figures figures;                        // with the losses given
  Figures lossless;                       // the same parts without losses
  Stress stress;                          // at F
  StandardSet standard;                   // the series asked
  std::vector<StandardSet> every_series;  // E6 to E96
  std::vector<std::string> notes;
};

// The request's parts by its mode; none when no design exists.
Design parts_of(const Request& r);
// Needs parts (parts_of gave some).
Analysis analyse(const Request& r, const Parts& parts);

}  // namespace design
