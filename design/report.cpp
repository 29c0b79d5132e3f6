/*
 * Turns a finished Analysis into the texts the tool can give out: JSON, CSV, a SPICE netlist, a
 * Touchstone two-port and a report for reading. Values meant for other programs pass through
 * append_number, with up to ten digits; shown gives fewer, for the report and the heading lines.
 * The JSON is built by one Json writer handed from helper to helper, so each open needs its close
 * before take. The JSON and CSV walk the sweeps with and without losses by one index, so the
 * lossless sweep must be at least as long as the other. Only s_parameters does circuit work,
 * taking the loss resistances from respond.
 */
#include "design/report.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace design {

namespace {

// a * 10^k in one correctly rounded operation while 10^|k| is exact (up to
// 10^22), in two beyond.
double scaled_by_ten(double a, int k) {
  double p = 1;
  const int n = k < 0 ? -k : k;
  for (int i = 0; i < (n > 22 ? 22 : n); ++i) p *= 10;
  const double once = k < 0 ? a / p : a * p;
  // Each pass takes at most 22 off the size of k: k = 50 multiplies by 10^22, 10^22 and 10^6, with
  // one rounding each time.
  return n > 22 ? scaled_by_ten(once, k < 0 ? k + 22 : k - 22) : once;
}

}  // namespace

// Ten significant digits in printf's %g layout, from the basic operations
// alone: the same text in every C library, and some ten times faster than
// printf (the page's JSON holds about 6000 numbers). Written into `out`
// without a string of its own.
void append_number(std::string& out, double x) {
  // JSON has no infinity or NaN, so both become null. The CSV, the netlist and the Touchstone text
  // share this function and would show the same word.
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  // Zero, negative zero too, has to leave here: no power of ten lifts it to ten digits, so the
  // second scaling loop below would never end.
  if (x == 0) {
    out += '0';
    return;
  }
  const double a = std::fabs(x);
  // The decimal exponent from the binary one (within one), then put right
  // by the scaled value itself: 1e9 <= m < 1e10.
  int b = 0;
  // Only the exponent is wanted. a is at least 2^(b-1), so the floor gives the decimal exponent or
  // one less. For 10, b is 4 and 3 * 0.301 gives e = 0; the first loop then sees m = 1e10 and
  // raises e to 1.
  std::frexp(a, &b);
  int e = static_cast<int>(std::floor((b - 1) * 0.30102999566398119521));
  // The loops' bounds lie half a unit below 10^10 and 10^9 so that the rounding to come is already
  // counted. 0.99999999996 scales to 9999999999.6, which would round to eleven digits; e goes from
  // -1 to 0, m becomes 999999999.96, and this rounds to 1000000000, printed as 1.
  double m = scaled_by_ten(a, 9 - e);
  while (m >= 9999999999.5) m = scaled_by_ten(a, 9 - ++e);
  while (m < 999999999.5) m = scaled_by_ten(a, 9 - --e);
  // Adding a half and cutting rounds to the nearest whole number. Ten digits can pass the 32-bit
  // range, hence long long.
  auto n = static_cast<long long>(m + 0.5);
  // Guards the ten-place buffer: 10^10 would need an eleventh digit, so it is turned into
  // 1000000000 with the exponent one higher.
  if (n >= 10000000000LL) {
    n /= 10;
    ++e;
  }
  char digits[10];
  for (int i = 9; i >= 0; --i, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
  // Trailing zeros are dropped as %g does, but one digit stays in every case.
  int count = 10;
  while (count > 1 && digits[count - 1] == '0') --count;
  if (x < 0) out += '-';
  // The same limits as %.10g: exponents from -4 to 9 are written plainly, others with an e.
  if (e >= -4 && e < 10) {
    if (e >= 0) {
      // Dropped zeros before the point have to come back: 1500000 has e = 6 and the digits 15, so
      // five zeros follow them.
      for (int i = 0; i <= e; ++i) out += i < count ? digits[i] : '0';
      if (count > e + 1) {
        out += '.';
        out.append(digits + e + 1, static_cast<std::size_t>(count - e - 1));
      }
    } else {
      out += "0.";
      // With e = -4 three zeros come before the digits: 0.00047 is "0.", "000", "47".
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, static_cast<std::size_t>(count));
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  const int pe = e < 0 ? -e : e;
  out += e < 0 ? "e-" : "e+";
  // The exponent has at least two digits, as in printf, and a third only from 100 on: 4.7e-05,
  // 1e+100.
  if (pe >= 100) out += static_cast<char>('0' + pe / 100);
  out += static_cast<char>('0' + pe / 10 % 10);
  out += static_cast<char>('0' + pe % 10);
}

std::string number(double x) {
  std::string s;
  append_number(s, x);
  return s;
}

namespace {

// Fewer digits, for the table a person reads.
std::string shown(double x, int digits = 7) {
  if (!std::isfinite(x)) return "-";
  char buf[40];
  // Comparing with zero replaces negative zero by plain 0, which would otherwise print as "-0".
  std::snprintf(buf, sizeof buf, "%.*g", digits, x == 0 ? 0.0 : x);
  return buf;
}

std::string mode_name(Mode m) {
  switch (m) {
    case Mode::from_q:
      return "q";
    case Mode::from_c:
      return "c";
    case Mode::from_parts:
      return "parts";
  }
  // Reached only by a value that is none of the enumerators.
  return "q";
}

// A tiny JSON writer: members in the order written, commas placed for us.
class Json {
 public:
  Json& open(std::string_view key = {}) { return start(key, '{'); }
  Json& open_list(std::string_view key = {}) { return start(key, '['); }
  // The stack remembers which bracket was opened, so one close serves objects and lists. It must
  // not be called with nothing open. The closed item is now a member of the one around it, so the
  // next member there needs a comma.
  Json& close() {
    out_ += stack_.back() == '{' ? '}' : ']';
    stack_.pop_back();
    first_ = false;
    return *this;
  }
  // An empty key writes the bare value, as a list's elements need. Keys are not escaped.
  Json& num(std::string_view key, double x) {
    comma();
    if (!key.empty()) (out_ += '"').append(key) += "\":";
    append_number(out_, x);
    first_ = false;
    return *this;
  }
  Json& opt(std::string_view key, const std::optional<double>& x) {
    return raw(key, x ? number(*x) : "null");
  }
  // Only the quote and the backslash are escaped, so the text must hold no control characters such
  // as line breaks.
  Json& str(std::string_view key, std::string_view s) {
    std::string q = "\"";
    for (char ch : s) {
      if (ch == '"' || ch == '\\') q += '\\';
      q += ch;
    }
    return raw(key, q + "\"");
  }
  // The value goes in as it stands and so must already be valid JSON: a number, null, a quoted
  // string or a finished list.
  Json& raw(std::string_view key, std::string_view value) {
    comma();
    if (!key.empty()) (out_ += '"').append(key) += "\":";
    out_ += value;
    first_ = false;
    return *this;
  }
  void reserve(std::size_t n) { out_.reserve(n); }
  // Moves the buffer out, so this is the writer's last call, made when every bracket is closed.
  std::string take() { return std::move(out_) + "\n"; }

 private:
  Json& start(std::string_view key, char bracket) {
    comma();
    if (!key.empty()) (out_ += '"').append(key) += "\":";
    out_ += bracket;
    stack_.push_back(bracket);
    first_ = true;
    return *this;
  }
  void comma() {
    if (!first_) out_ += ',';
  }
  std::string out_;
  std::string stack_;
  // True only straight after an opening bracket. One flag serves all depths, because close sets it
  // to false for the outer level.
  bool first_ = true;
};

// A pair only when the band has both edges, since both are dereferenced; otherwise null. A single
// edge that was found still appears through edges_json.
void band_json(Json& j, std::string_view key, const Band& b) {
  if (b.inside())
    j.raw(key, "[" + number(*b.low_mhz) + "," + number(*b.high_mhz) + "]");
  else
    j.raw(key, "null");
}
void bands_json(Json& j, const Bands& b) {
  j.open("band");
  band_json(j, "swr_1_5", b.swr_1_5);
  band_json(j, "swr_2", b.swr_2);
  band_json(j, "minus_3db", b.minus_3db);
  j.close();
}
void edges_json(Json& j, const Bands& b) {
  j.open("edges");
  const std::pair<std::string_view, const Band*> all[] = {
      {"swr_1_5", &b.swr_1_5}, {"swr_2", &b.swr_2}, {"minus_3db", &b.minus_3db}};
  for (const auto& [key, band] : all) {
    j.open(key).opt("low_mhz", band->low_mhz).opt("high_mhz", band->high_mhz).close();
  }
  j.close();
}
void response_json(Json& j, std::string_view key, const Response& r) {
  j.open(key)
      .num("f_mhz", r.f_mhz)
      .num("zin_re", r.zin.re)
      .num("zin_im", r.zin.im)
      .num("gamma_re", r.gamma.re)
      .num("gamma_im", r.gamma.im)
      .num("swr", r.swr)
      .num("return_loss_db", r.return_loss_db)
      .num("transducer_loss_db", r.transducer_loss_db)
      .close();
}
void parts_json(Json& j, const Parts& p) {
  j.num("l1_uh", p.l1_uh).num("l2_uh", p.l2_uh).num("c_pf", p.c_pf);
}
void part_stress_json(Json& j, std::string_view key, const PartStress& p) {
  j.open(key)
      .num("v_rms", p.v_rms)
      .num("v_peak", p.v_peak)
      .num("i_rms", p.i_rms)
      .num("loss_w", p.loss_w)
      .close();
}
// Signed, in percent of centre, which must not be zero: 49 against 50 gives -2.
double offset_percent(double f, double centre) {
  return (f / centre - 1) * 100;
}

}  // namespace

std::string to_json(const Analysis& a) {
  const Request& r = a.request;
  Json j;
  // Room for about 300 characters per sweep point, to avoid repeated growth. It is an estimate and
  // no limit.
  j.reserve(4096 + 300 * a.figures.sweep.size());
  j.open();
  j.open("inputs")
      .num("r1_ohm", r.r1)
      .num("r2_ohm", r.r2)
      .num("f_mhz", r.f_mhz)
      .str("mode", mode_name(r.mode));
  // Only the inputs the mode really uses are listed: Q for a design from Q, C for the other two
  // modes, and the coils only when the parts were given.
  if (r.mode == Mode::from_q) j.num("q", r.q);
  if (r.mode != Mode::from_q) j.num("c_pf", r.c_pf);
  if (r.mode == Mode::from_parts) j.num("l1_uh", r.l1_uh).num("l2_uh", r.l2_uh);
  j.str("omega", r.program_omega ? "program" : "2pi")
      .num("factor", r.program_omega ? program_factor : two_pi)
      .raw("coil_q", r.losses.coil_q > 0 ? number(r.losses.coil_q) : "null")
      .raw("cap_q", r.losses.cap_q > 0 ? number(r.losses.cap_q) : "null")
      .num("power_w", r.power_w)
      .str("series", series_name(r.series))
      .num("span_percent", r.span_percent)
      .num("points", r.points)
      .num("ref_ohm", r.ref_ohm)
      .close();
  j.open("parts");
  parts_json(j, a.network.parts);
  j.close();
  response_json(j, "at_f", a.figures.at_f);
  j.num("best_match_mhz", a.figures.best_match_mhz)
      .num("best_match_offset_percent", offset_percent(a.figures.best_match_mhz, r.f_mhz));
  bands_json(j, a.figures.bands);
  edges_json(j, a.figures.bands);
  j.open("lossless");
  response_json(j, "at_f", a.lossless.at_f);
  j.num("best_match_mhz", a.lossless.best_match_mhz)
      .num("best_match_offset_percent", offset_percent(a.lossless.best_match_mhz, r.f_mhz));
  bands_json(j, a.lossless.bands);
  j.close();
  const Stress& s = a.stress;
  j.open("stress")
      .num("f_mhz", s.f_mhz)
      .num("power_w", s.power_w)
      .num("i1_rms", s.i1_rms)
      .num("load_v_rms", s.load_v_rms)
      .num("load_w", s.load_w)
      .num("efficiency", s.efficiency);
  part_stress_json(j, "l1", s.l1);
  part_stress_json(j, "c", s.c);
  part_stress_json(j, "l2", s.l2);
  j.close();
  j.open("standard").str("series", series_name(a.standard.series));
  parts_json(j, a.standard.best);
  j.num("swr_at_f", a.standard.best_swr);
  bands_json(j, a.standard.best_bands);
  j.open("nearest");
  parts_json(j, a.standard.nearest);
  j.num("swr_at_f", a.standard.nearest_swr).close();
  j.close();
  j.open_list("standard_series");
  for (const StandardSet& set : a.every_series) {
    j.open().str("series", series_name(set.series));
    j.open("nearest");
    parts_json(j, set.nearest);
    j.num("swr_at_f", set.nearest_swr).close();
    j.open("best");
    parts_json(j, set.best);
    j.num("swr_at_f", set.best_swr);
    bands_json(j, set.best_bands);
    j.close().close();
  }
  j.close();
  j.open_list("notes");
  // Notes are list elements, hence the empty key.
  for (const std::string& n : a.notes) j.str({}, n);
  j.close();
  j.open_list("sweep");
  for (std::size_t i = 0; i < a.figures.sweep.size(); ++i) {
    const Response& p = a.figures.sweep[i];
    // Here q is the lossless response at the same index, not a quality factor.
    const Response& q = a.lossless.sweep[i];
    j.open()
        .num("f_mhz", p.f_mhz)
        .num("swr", p.swr)
        .num("return_loss_db", p.return_loss_db)
        .num("zin_re", p.zin.re)
        .num("zin_im", p.zin.im)
        .num("transducer_loss_db", p.transducer_loss_db)
        .num("swr_lossless", q.swr)
        .num("return_loss_db_lossless", q.return_loss_db)
        .num("zin_re_lossless", q.zin.re)
        .num("zin_im_lossless", q.zin.im)
        .close();
  }
  j.close();
  j.close();
  return j.take();
}

std::string to_csv(const Analysis& a) {
  std::string out =
      "f_mhz,swr,return_loss_db,zin_re,zin_im,transducer_loss_db,swr_lossless,return_loss_db_lossless\n";
  for (std::size_t i = 0; i < a.figures.sweep.size(); ++i) {
    const Response& p = a.figures.sweep[i];
    const Response& q = a.lossless.sweep[i];
    for (double x : {p.f_mhz, p.swr, p.return_loss_db, p.zin.re, p.zin.im, p.transducer_loss_db, q.swr}) {
      append_number(out, x);
      out += ',';
    }
    // The last column stands outside the loop so that the row ends with a line break and not a
    // comma.
    append_number(out, q.return_loss_db);
    out += '\n';
  }
  return out;
}

namespace {

std::string losses_said(const Losses& l) {
  return std::string("coil Q ") + (l.coil_q > 0 ? shown(l.coil_q) : "lossless") + ", capacitor Q " +
         (l.cap_q > 0 ? shown(l.cap_q) : "lossless");
}

std::string header_said(const Analysis& a) {
  const Request& r = a.request;
  std::string s =
      "T network: R1 " + shown(r.r1) + " ohm, R2 " + shown(r.r2) + " ohm, F " + shown(r.f_mhz) + " MHz";
  if (r.mode == Mode::from_q) s += ", designed from Q " + shown(r.q);
  if (r.mode == Mode::from_c) s += ", designed from C " + shown(r.c_pf) + " pF";
  // Given parts were not designed, so no factor is named for them.
  if (r.mode != Mode::from_parts) s += r.program_omega ? " with the factor 6.2852" : " with 2 pi";
  return s;
}

}  // namespace

std::string to_spice(const Analysis& a) {
  const Network& n = a.network;
  const Request& r = a.request;
  // The sweep's ends in hertz: 10 percent around 100 MHz gives 90e6 and 110e6. The span must stay
  // below 100 percent for the lower end to be above zero.
  const double lo = r.f_mhz * (1 - r.span_percent / 100) * 1e6,
               hi = r.f_mhz * (1 + r.span_percent / 100) * 1e6;
  std::string s = "* " + header_said(a) + "\n";
  s += "* L1 " + shown(n.parts.l1_uh) + " uH, C " + shown(n.parts.c_pf) + " pF, L2 " + shown(n.parts.l2_uh) +
       " uH; " + losses_said(n.losses) + "\n";
  s += "* The source: 1 V behind R1. Zin = v(in) / i, the AC sweep F - " + shown(r.span_percent) +
       " % to F + " + shown(r.span_percent) + " %.\n";
  s += "* Each loss is a series resistance at constant Q: X / Q at every frequency.\n";
  s += "vs src 0 dc 0 ac 1\n";
  s += "rs src in " + number(n.r1) + "\n";
  const double l1 = n.parts.l1_uh * 1e-6, l2 = n.parts.l2_uh * 1e-6, c = n.parts.c_pf * 1e-12;
  // A lossy part gets an inner node (a1, a2 or b1) with its resistor behind it; a lossless one
  // connects directly. The coil resistors are written as ohms per hertz: 1 uH at Q 100 gives
  // 6.283185307e-08, which is 0.628 ohm at 10 MHz.
  const bool coil = n.losses.coil_q > 0, cap = n.losses.cap_q > 0;
  s += "l1 in " + std::string(coil ? "a1" : "mid") + " " + number(l1) + "\n";
  // max(hertz, 1): the operating point (hertz = 0) would see a resistor of
  // 0 ohms, a singular matrix; every AC frequency is above 1 Hz.
  if (coil) s += "rl1 a1 mid r={max(hertz,1)*" + number(two_pi * l1 / n.losses.coil_q) + "}\n";
  s += "c1 mid " + std::string(cap ? "b1" : "0") + " " + number(c) + "\n";
  // At the operating point the capacitor is open anyway.
  if (cap) s += "rc b1 0 r={" + number(1 / (two_pi * c * n.losses.cap_q)) + "/max(hertz,1)}\n";
  s += "l2 mid " + std::string(coil ? "a2" : "out") + " " + number(l2) + "\n";
  if (coil) s += "rl2 a2 out r={max(hertz,1)*" + number(two_pi * l2 / n.losses.coil_q) + "}\n";
  s += "rload out 0 " + number(n.r2) + "\n";
  s += ".ac lin " + std::to_string(r.points) + " " + number(lo) + " " + number(hi) + "\n";
  // SPICE counts a source's current as flowing into its positive terminal, so the minus sign gives
  // the current into the network.
  s += ".control\nset numdgt=12\nrun\nlet zin = v(in) / (-i(vs))\nlet zin_re = real(zin)\nlet zin_im = "
       "imag(zin)\n";
  // Batch mode (ngspice -b) ends with status 0; an interactive session stays.
  s += "print zin_re zin_im\nif $?batchmode\n  quit 0\nend\n.endc\n.end\n";
  return s;
}

// Both ports are referred to the one real resistance ref. respond is called only for the loss
// resistances, which do not depend on the network's R1 and R2, so source and load leave the result
// unchanged.
SParameters s_parameters(const Network& n, double f_mhz, double ref) {
  // The chain matrix: series L1, shunt C, series L2, each with its loss.
  const Response r = respond(n, f_mhz);
  const double w = two_pi * (f_mhz * 1e6);
  const Complex z1{r.r_l1, w * (n.parts.l1_uh * 1e-6)};
  const Complex z2{r.r_l2, w * (n.parts.l2_uh * 1e-6)};
  const Complex y = Complex{1, 0} / Complex{r.r_c, -1 / (w * (n.parts.c_pf * 1e-12))};
  const Complex one{1, 0};
  // [1 z1; 0 1] [1 0; y 1] [1 z2; 0 1]
  const Complex A = one + z1 * y;
  // The first two matrices multiply to [A z1; y 1], and the third adds z2 times the first column
  // to the second. That is why B and D reuse A and y.
  const Complex B = A * z2 + z1;
  const Complex C = y;
  const Complex D = y * z2 + one;
  // Scaling by ref makes all four terms pure numbers that can be added. With z1 = z2 = j50, y =
  // j0.02 and ref 50, A and D are 0, b and c are j and den is 2j, so s11 is 0 and s21 is -j.
  const Complex b = (1 / ref) * B, c = ref * C;
  const Complex den = A + b + c + D;
  SParameters s;
  s.s11 = (A + b - c - D) / den;
  s.s21 = Complex{2, 0} / den;
  // A D - B C is 1 for this passive chain, so s12 equals s21 apart from rounding.
  s.s12 = 2.0 * (A * D - B * C) / den;
  s.s22 = (D + b - c - A) / den;
  return s;
}

std::string to_touchstone(const Analysis& a) {
  const Network& n = a.network;
  const double ref = a.request.ref_ohm;
  std::string s = "! " + header_said(a) + "\n";
  s += "! L1 " + shown(n.parts.l1_uh) + " uH, C " + shown(n.parts.c_pf) + " pF, L2 " + shown(n.parts.l2_uh) +
       " uH; " + losses_said(n.losses) + "\n";
  s += "! Port 1 on R1's side, port 2 on R2's side; the load is not part of the two-port.\n";
  s += "# MHz S RI R " + number(ref) + "\n";
  for (const Response& p : a.figures.sweep) {
    const SParameters sp = s_parameters(n, p.f_mhz, ref);
    s += number(p.f_mhz);
    // Touchstone's order for a two-port puts S21 before S12. Each is a real and imaginary pair, as
    // RI in the option line declares.
    for (const Complex& x : {sp.s11, sp.s21, sp.s12, sp.s22}) s += " " + number(x.re) + " " + number(x.im);
    s += "\n";
  }
  return s;
}

namespace {

// A band with an edge missing is reported as not inside the sweep, along with the one edge that
// was found, if there is one.
std::string band_said(const Band& b) {
  if (b.inside()) return shown(*b.low_mhz) + " to " + shown(*b.high_mhz) + " MHz";
  std::string s = "none inside the sweep";
  if (b.low_mhz) s += " (lower edge " + shown(*b.low_mhz) + " MHz)";
  if (b.high_mhz) s += " (upper edge " + shown(*b.high_mhz) + " MHz)";
  return s;
}

// Longer text is left uncut and pushes the later columns to the right.
std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

void response_said(std::string& s, const Response& r) {
  // The sign is written apart from the size so that j can stand between them: "50 - j12".
  s += "  Zin " + shown(r.zin.re) + (r.zin.im < 0 ? " - j" : " + j") + shown(std::fabs(r.zin.im)) +
       " ohm, SWR " + shown(r.swr, 6) + ", return loss " + shown(r.return_loss_db, 5) +
       " dB, transducer loss " + shown(r.transducer_loss_db, 5) + " dB\n";
}

}  // namespace

std::string to_text(const Analysis& a) {
  const Request& r = a.request;
  const Network& n = a.network;
  std::string s = header_said(a) + "\n";
  s += "Parts: L1 " + shown(n.parts.l1_uh) + " uH, L2 " + shown(n.parts.l2_uh) + " uH, C " +
       shown(n.parts.c_pf) + " pF; " + losses_said(n.losses) + "\n\n";
  s += "At F = " + shown(r.f_mhz) + " MHz (2 pi f):\n";
  response_said(s, a.figures.at_f);
  // Without losses both responses would be the same, so the second line appears only when a Q was
  // given.
  if (!r.losses.lossless()) {
    s += "  lossless:";
    std::string t;
    response_said(t, a.lossless.at_f);
    // Drops one of the two leading spaces, so that a single space follows "lossless:".
    s += t.substr(1);
  }
  s += "Best match: " + shown(a.figures.best_match_mhz) + " MHz (" +
       shown(offset_percent(a.figures.best_match_mhz, r.f_mhz), 3) + " % from F)";
  if (!r.losses.lossless()) s += ", lossless " + shown(a.lossless.best_match_mhz) + " MHz";
  s += "\n";
  s += "Band SWR < 1.5: " + band_said(a.figures.bands.swr_1_5) + "\n";
  s += "Band SWR < 2:   " + band_said(a.figures.bands.swr_2) + "\n";
  s += "Band -3 dB:     " + band_said(a.figures.bands.minus_3db) + "\n\n";

  const Stress& st = a.stress;
  s += "Stress at " + shown(st.power_w) + " W into the network (I1 " + shown(st.i1_rms, 5) + " A rms):\n";
  s += "  part   V rms        V peak       I rms        loss W\n";
  const std::pair<const char*, const PartStress*> parts[] = {{"L1", &st.l1}, {"C", &st.c}, {"L2", &st.l2}};
  for (const auto& [name, p] : parts)
    s += "  " + padded(name, 7) + padded(shown(p->v_rms, 6), 13) + padded(shown(p->v_peak, 6), 13) +
         padded(shown(p->i_rms, 6), 13) + shown(p->loss_w, 6) + "\n";
  s += "  load " + shown(st.load_v_rms, 6) + " V rms, " + shown(st.load_w, 6) + " W; efficiency " +
       shown(st.efficiency * 100, 5) + " %\n\n";

  s += "Standard values (nearest; best of the neighbours by SWR at F):\n";
  s += "  series  L1 uH     L2 uH     C pF      SWR at F   best L1   best L2   best C    SWR at F\n";
  // Three digits show every member of the series in full, as E48 and E96 have no more than three.
  for (const StandardSet& set : a.every_series) {
    s += "  " + padded(std::string(series_name(set.series)), 8) + padded(shown(set.nearest.l1_uh, 3), 10) +
         padded(shown(set.nearest.l2_uh, 3), 10) + padded(shown(set.nearest.c_pf, 3), 10) +
         padded(shown(set.nearest_swr, 4), 11) + padded(shown(set.best.l1_uh, 3), 10) +
         padded(shown(set.best.l2_uh, 3), 10) + padded(shown(set.best.c_pf, 3), 10) + shown(set.best_swr, 4) +
         "\n";
  }
  s += "  " + std::string(series_name(a.standard.series)) + " best set: SWR < 2 " +
       band_said(a.standard.best_bands.swr_2) + "\n";
  for (const std::string& note : a.notes) s += "Note: " + note + "\n";
  return s;
}

}  // namespace design
