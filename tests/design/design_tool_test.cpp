// zvenocal-design as a program: its values against the calculator's printed
// ones, its errors (status 2, one line naming the option, nothing on
// standard output), its help, and every format on the edges of what it
// takes, none of which may print nan or inf.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/network.hpp"
#include "run_redirected.hpp"

using namespace std::chrono_literals;

namespace {

e2e::RunResult run_tool(const std::vector<std::string>& args) {
  e2e::RedirectedRun r;
  r.argv = {ZVENOCAL_DESIGN_EXE};
  r.argv.insert(r.argv.end(), args.begin(), args.end());
  r.stdin_kind = e2e::RedirectedRun::Stdin::dev_null;
  r.timeout = 30s;
  return e2e::run_redirected(r);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A strict JSON reader that only says whether the text is one JSON value.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& s) : s_(s) {}
  bool valid() {
    space();
    if (!value()) return false;
    space();
    return at_ == s_.size();
  }

 private:
  void space() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_])) ++at_;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (s_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool string() {
    if (s_[at_] != '"') return false;
    for (++at_; at_ < s_.size(); ++at_) {
      if (s_[at_] == '\\')
        ++at_;
      else if (s_[at_] == '"')
        return ++at_, true;
      else if (static_cast<unsigned char>(s_[at_]) < 0x20)
        return false;
    }
    return false;
  }
  bool number() {
    const char* begin = s_.c_str() + at_;
    if (*begin != '-' && !std::isdigit(static_cast<unsigned char>(*begin))) return false;
    char* end = nullptr;
    std::strtod(begin, &end);
    if (end == begin) return false;
    at_ += static_cast<std::size_t>(end - begin);
    return true;
  }
  bool value() {
    if (at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{':
        return members('}', true);
      case '[':
        return members(']', false);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
  bool members(char close, bool keyed) {
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == close) return ++at_, true;
    for (;;) {
      space();
      if (keyed) {
        if (!string()) return false;
        space();
        if (at_ >= s_.size() || s_[at_++] != ':') return false;
        space();
      }
      if (!value()) return false;
      space();
      if (at_ >= s_.size()) return false;
      if (s_[at_] == close) return ++at_, true;
      if (s_[at_++] != ',') return false;
    }
  }
  const std::string& s_;
  std::size_t at_ = 0;
};

TEST(DesignTool, HelpOnStandardOutput) {
  const e2e::RunResult r = run_tool({"--help"});
  EXPECT_TRUE(r.status.exited_with(0)) << r;
  EXPECT_EQ(r.out.rfind("Usage: zvenocal-design", 0), 0u) << r.out;
  for (const char* option : {"--r1", "--r2", "--f", "--q", "--c", "--l1", "--l2", "--power", "--coil-q",
                             "--cap-q", "--series", "--span", "--points", "--omega", "--ref", "--format"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  EXPECT_EQ(r.err, "");
}

TEST(DesignTool, BadInputNamesTheOption) {
  const std::vector<std::string> good = {"--r1", "50", "--r2", "600", "--f", "7"};
  auto with = [&](std::vector<std::string> extra, bool keep_good = true) {
    std::vector<std::string> a = keep_good ? good : std::vector<std::string>{};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const struct Case {
    std::vector<std::string> args;
    const char* option;  // named on the one line of standard error
  } cases[] = {
      // Values that are no numbers, or no usable ones.
      {with({"--q", "0"}), "--q"},
      {with({"--q", "-5"}), "--q"},
      {with({"--q", "nan"}), "--q"},
      {with({"--q", "inf"}), "--q"},
      {with({"--q", "5x"}), "--q"},
      {with({"--q", ""}), "--q"},
      {with({"--q", "0x10"}), "--q"},
      {with({"--q", "1e99999"}), "--q"},
      {with({"--r1", "1e300", "--r2", "600", "--f", "7", "--q", "5"}, false), "--r1"},
      {with({"--r1", "50", "--r2", "-600", "--f", "7", "--q", "5"}, false), "--r2"},
      {with({"--r1", "50", "--r2", "600", "--f", "1e-30", "--q", "5"}, false), "--f"},
      {with({"--r1", "50", "--r2", "600", "--f=0", "--q", "5"}, false), "--f"},
      {with({"--q", "5", "--power", "0"}), "--power"},
      {with({"--q", "5", "--power", "1e300"}), "--power"},
      {with({"--q", "5", "--coil-q", "-1"}), "--coil-q"},
      {with({"--q", "5", "--cap-q", "NaN"}), "--cap-q"},
      {with({"--q", "5", "--span", "100"}), "--span"},
      {with({"--q", "5", "--span", "0"}), "--span"},
      {with({"--q", "5", "--points", "2"}), "--points"},
      {with({"--q", "5", "--points", "60.5"}), "--points"},
      {with({"--q", "5", "--points", "-601"}), "--points"},
      {with({"--q", "5", "--ref", "0"}), "--ref"},
      {with({"--c", "1e300"}), "--c"},
      {with({"--l1", "1", "--l2", "2", "--c", "inf"}), "--c"},
      {with({"--l1", "0", "--l2", "2", "--c", "100"}), "--l1"},
      // Words that are none of the choices.
      {with({"--q", "5", "--series", "E7"}), "--series"},
      {with({"--q", "5", "--omega", "pi"}), "--omega"},
      {with({"--q", "5", "--format", "xml"}), "--format"},
      // Options missing, doubled, clashing or unknown.
      {{"--r2", "600", "--f", "7", "--q", "5"}, "--r1"},
      {{"--r1", "50", "--f", "7", "--q", "5"}, "--r2"},
      {{"--r1", "50", "--r2", "600", "--q", "5"}, "--f"},
      {with({}), "--q"},
      {with({"--q", "5", "--c", "100"}), "--q"},
      {with({"--q", "5", "--l1", "1"}), "--l1"},
      {with({"--l1", "1", "--c", "100"}), "--l2"},
      {with({"--l1", "1", "--l2", "1"}), "--c"},
      {with({"--q", "5", "--q", "6"}), "--q"},
      {with({"--q", "5", "--bogus", "1"}), "--bogus"},
      {with({"--q"}), "--q"},
      // No design: the limit is named.
      {with({"--q", "3"}), "--q"},
      {{"--r1", "50", "--r2", "200", "--f", "14", "--c", "200"}, "--c"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "'" + a + "' ";
    SCOPED_TRACE(joined);
    const e2e::RunResult r = run_tool(c.args);
    EXPECT_TRUE(r.status.exited_with(2)) << r;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.rfind("zvenocal-design: " + std::string(c.option), 0), 0u) << r.err;
  }
  // The limits, named with their values.
  EXPECT_NE(run_tool(with({"--q", "3"})).err.find("the least Q is 3.316625"), std::string::npos);
  EXPECT_NE(run_tool({"--r1", "50", "--r2", "200", "--f", "14", "--c", "200"}).err.find("at most 113.6"),
            std::string::npos);
}

// Every format at the edges of what the tool takes: no nan, no inf, valid
// JSON with the members the README names.
TEST(DesignTool, EveryFormatOnTheEdges) {
  const std::vector<std::vector<std::string>> inputs = {
      {"--r1", "50", "--r2", "600", "--f", "7", "--q", "5"},
      {"--r1", "50", "--r2", "600", "--f", "7", "--q", "3.3166248"},  // just above the least Q
      {"--r1", "1e7", "--r2", "0.001", "--f", "1e5", "--q", "1e4"},
      {"--r1", "1", "--r2", "1e7", "--f", "1e-6", "--q", "1e4"},
      {"--r1", "50", "--r2", "50", "--f", "3.5", "--c", "1e-6"},
      {"--r1", "50", "--r2", "200", "--f", "14", "--c", "113.6"},
      {"--r1", "50", "--r2", "50", "--f", "7", "--l1", "1e-9", "--l2", "1e9", "--c", "1e9"},
      {"--r1", "50", "--r2", "600", "--f", "7", "--q", "5", "--coil-q", "0.1", "--cap-q", "0.1", "--span",
       "95"},
      {"--r1", "50", "--r2", "600", "--f", "7", "--q", "5", "--coil-q", "1e9", "--span", "0.001", "--points",
       "3"},
      {"--r1", "50", "--r2", "600", "--f", "7", "--q", "5", "--power", "1e9", "--omega", "2pi", "--series",
       "E96"},
      {"--r1", "50", "--r2", "600", "--f", "7", "--q", "5", "--power", "1e-9", "--ref", "1e7", "--series",
       "e6"},
  };
  for (const auto& in : inputs) {
    for (const char* format : {"text", "json", "csv", "spice", "touchstone"}) {
      std::vector<std::string> args = in;
      args.insert(args.end(), {"--format", format});
      std::string joined;
      for (const auto& a : args) joined += a + " ";
      SCOPED_TRACE(joined);
      const e2e::RunResult r = run_tool(args);
      ASSERT_TRUE(r.status.exited_with(0)) << r;
      EXPECT_EQ(r.err, "");
      std::string lower = r.out;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(lower.find("nan"), std::string::npos);
      EXPECT_EQ(lower.find("inf"), std::string::npos);
      if (std::string(format) == "json") {
        EXPECT_TRUE(JsonCheck(r.out).valid()) << r.out.substr(0, 3000);
        for (const char* member : {"\"parts\":{\"l1_uh\":",
                                   "\"l2_uh\":",
                                   "\"c_pf\":",
                                   "\"at_f\":{",
                                   "\"zin_re\":",
                                   "\"zin_im\":",
                                   "\"swr\":",
                                   "\"return_loss_db\":",
                                   "\"transducer_loss_db\":",
                                   "\"best_match_mhz\":",
                                   "\"band\":{\"swr_1_5\":",
                                   "\"swr_2\":",
                                   "\"minus_3db\":",
                                   "\"stress\":{",
                                   "\"power_w\":",
                                   "\"load_v_rms\":",
                                   "\"efficiency\":",
                                   "\"l1\":{\"v_rms\":",
                                   "\"c\":{\"v_rms\":",
                                   "\"l2\":{\"v_rms\":",
                                   "\"v_peak\":",
                                   "\"i_rms\":",
                                   "\"loss_w\":",
                                   "\"standard\":{\"series\":",
                                   "\"swr_at_f\":",
                                   "\"sweep\":[{\"f_mhz\":"})
          EXPECT_NE(r.out.find(member), std::string::npos) << member;
      }
    }
  }
}

// The readable table: the parts, the figures at F, the bands, the stress
// and the standard values, each with its words; the losses shown beside the
// lossless figures.
TEST(DesignTool, TheTableSaysEachFigure) {
  const e2e::RunResult r = run_tool({"--r1", "50", "--r2", "600", "--q", "5", "--f", "7", "--coil-q", "200"});
  ASSERT_TRUE(r.status.exited_with(0)) << r;
  for (const char* text :
       {"Parts: L1 5.682283 uH, L2 14.73016 uH, C 106.3046 pF; coil Q 200, capacitor Q lossless",
        "At F = 7 MHz", "  lossless: Zin ", "Best match: 7.00", "Band SWR < 1.5: 6.7", "Band SWR < 2:   6.5",
        "Band -3 dB:     5.", "Stress at 100 W into the network", "  L1     ", "  C      ", "  L2     ",
        "efficiency 97.0", "  E12     5.6       15", "E12 best set: SWR < 2 ",
        "lossless best match lies 0.032 % above F"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST(DesignTool, AMillionPointsAreCapped) {
  const std::vector<std::string> base = {"--r1", "50",  "--r2", "600",      "--f",
                                         "7",    "--q", "5",    "--points", "1000000"};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--format", "csv"});
  e2e::RunResult r = run_tool(args);
  ASSERT_TRUE(r.status.exited_with(0)) << r.err;
  EXPECT_EQ(count_of(r.out, "\n"), 20002u);
  EXPECT_NE(r.err.find("capped at 20001"), std::string::npos) << r.err;
  args = base;
  args.insert(args.end(), {"--format", "json"});
  r = run_tool(args);
  ASSERT_TRUE(r.status.exited_with(0)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("capped at 20001"), std::string::npos);
  EXPECT_EQ(count_of(r.out, "\"swr_lossless\":"), 20001u);
  r = run_tool(base);
  EXPECT_NE(r.out.find("capped at 20001"), std::string::npos);
}

// --- the calculator's printed values ---------------------------------------

struct Random {
  std::mt19937_64 engine{20261224};
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(engine() >> 11) * 0x1p-53;
  }
  long whole(long lo, long hi) {
    return lo + static_cast<long>(engine() % static_cast<unsigned long>(hi - lo + 1));
  }
};

// A typed decimal number of a few significant digits, as a user would type
// it, without an exponent.
std::string typed(double x, int digits) {
  const int places = std::max(0, digits - 1 - static_cast<int>(std::floor(std::log10(x))));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, x);
  return buf;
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

// The number in a result row "prefix, number text, unit".
bool row_number(const std::string& line, const std::string& prefix, const std::string& unit,
                std::string* text) {
  if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + unit.size() + 3) return false;
  if (line.compare(line.size() - unit.size(), unit.size(), unit) != 0) return false;
  std::string t = line.substr(prefix.size(), line.size() - prefix.size() - unit.size());
  if (t.front() == ' ') t.erase(0, 1);
  if (t.back() == ' ') t.pop_back();
  *text = t;
  return true;
}

// Rounds a digit string half up to its first n digits; a carry out of the
// first digit makes the string "1000..." and raises the decimal exponent.
void round_half_up(std::string& digits, std::size_t n, int* exponent) {
  const bool up = digits[n] >= '5';
  digits.resize(n);
  if (!up) return;
  for (std::size_t i = n; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  digits.pop_back();
  ++*exponent;
}

// The number the calculator shows for a binary32 value, as a double: its
// exact decimal expansion rounded half up to 16 significant digits, and
// those rounded half up to 7 by the 8th digit alone.
double shown_by_calculator(float value) {
  if (value == 0) return 0;
  char buf[200];
  // Every binary32 value of these designs has fewer than 150 significant
  // decimal digits, so this is its exact expansion.
  std::snprintf(buf, sizeof buf, "%.149e", std::fabs(static_cast<double>(value)));
  std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 149);
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  round_half_up(digits, 16, &exponent);
  round_half_up(digits, 7, &exponent);
  const std::string text = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
  return std::copysign(std::strtod(text.c_str(), nullptr), value);
}

// The calculator writes .6837799 and 1.234567E-02; the same decimal number
// is the same double.
struct Agreement {
  int same = 0, total = 0;
};
void compare(Agreement& a, const std::string& printed, double value) {
  ++a.total;
  const float single = static_cast<float>(value);
  ASSERT_EQ(static_cast<double>(single), value) << "not a binary32 value: " << value;
  const double p = std::strtod(printed.c_str(), nullptr), m = shown_by_calculator(single);
  if (p == m) {
    ++a.same;
    return;
  }
  ADD_FAILURE() << "printed " << printed << ", designed " << value << ", shown as " << m;
}

// The number after "key": in the JSON's "parts" object.
double part_of_json(const std::string& json, const std::string& key) {
  const std::size_t parts = json.find("\"parts\":{");
  if (parts == std::string::npos) return NAN;
  const std::size_t at = json.find("\"" + key + "\":", parts);
  return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Random designs of both ways, typed into the calculator in one run and
// designed by program_design_from_q/_c (and, for every fiftieth, by the tool)
// from the same texts: the 7 digits shown are the same every time.
TEST(DesignTool, ValuesAreTheCalculatorsPrintedDigits) {
  Random rnd;
  const std::string uh = "\xAC\xAA\x83\xAD", pf = "\xAF\x94";  // мкГн, пФ in code page 866
  Agreement agreement, by_tool;
  for (int variant = 1; variant <= 2; ++variant) {
    std::vector<std::vector<std::string>> inputs;
    std::string in = std::to_string(variant) + "\r\n";
    for (int i = 0; i < 2000; ++i) {
      // Resistances from 0.05 ohm to 1 Mohm and frequencies from 10 kHz to
      // 1 GHz, typed with 1 to 7 digits; every fourth frequency a multiple of
      // 1/8 MHz, whose value in Hz can lie halfway between two binary32 ones.
      auto resistance = [&] {
        return typed(0.05 * std::pow(2e7, rnd.uniform(0, 1)), static_cast<int>(rnd.whole(1, 7)));
      };
      const std::string r1 = resistance(), r2 = resistance();
      const std::string f =
          i % 4 == 0 ? typed(static_cast<double>(rnd.whole(1, 8000)) / 8, 7)
                     : typed(0.01 * std::pow(1e5, rnd.uniform(0, 1)), static_cast<int>(rnd.whole(2, 7)));
      const double R1 = std::strtod(r1.c_str(), nullptr), R2 = std::strtod(r2.c_str(), nullptr),
                   F = std::strtod(f.c_str(), nullptr);
      std::vector<std::string> t;
      // Up to close to the limits, where the root amplifies every rounding,
      // but a typed value beyond its limit would end the calculator's run.
      if (variant == 1) {
        const double least = design::least_q(R1, R2);
        std::string q;
        do {
          q = typed(least + rnd.uniform(0.003, 20), static_cast<int>(rnd.whole(2, 8)));
        } while (std::strtod(q.c_str(), nullptr) < least * (1 + 1e-4) + 1e-3);
        t = {r1, r2, q, f};
      } else {
        const double largest = design::largest_c_pf(R1, R2, F, design::program_factor);
        std::string c;
        do {
          c = typed(largest * rnd.uniform(0.05, 0.998), static_cast<int>(rnd.whole(2, 8)));
        } while (std::strtod(c.c_str(), nullptr) > largest * 0.999);
        t = {c, r1, r2, f};
      }
      if (i > 0) in += "y\r\n";
      for (const auto& s : t) in += s + "\r\n";
      inputs.push_back(t);
    }
    in += "n\r\nq\r\n";
    e2e::RedirectedRun run;
    run.argv = {ZVENOCAL_EXE};
    run.env.set = {"LC_ALL=C"};
    run.stdin_bytes = in;
    run.timeout = 60s;
    const e2e::RunResult res = e2e::run_redirected(run);
    ASSERT_TRUE(res.status.exited_with(0)) << res;

    std::vector<std::vector<std::string>> printed(3);
    using Rows = std::array<std::pair<std::string, std::string>, 3>;
    const Rows rows = variant == 1 ? Rows{{{"   L1=", uh}, {"   L2=", uh}, {"   C= ", pf}}}
                                   : Rows{{{"L1=", uh}, {"L2=", uh}, {"", ""}}};
    for (const auto& line : lines_of(res.out))
      for (std::size_t k = 0; k < 3; ++k) {
        std::string text;
        if (!rows[k].first.empty() && row_number(line, rows[k].first, rows[k].second, &text))
          printed[k].push_back(text);
      }
    ASSERT_EQ(printed[0].size(), inputs.size())
        << res.out.substr(res.out.size() > 3000 ? res.out.size() - 3000 : 0);
    ASSERT_EQ(printed[1].size(), inputs.size());
    if (variant == 1) {
      ASSERT_EQ(printed[2].size(), inputs.size());
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto& t = inputs[i];
      SCOPED_TRACE("variant " + std::to_string(variant) + " pass " + std::to_string(i) + ": " + t[0] + " " +
                   t[1] + " " + t[2] + " " + t[3]);
      auto v = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
      const design::Design d = variant == 1
                                   ? design::program_design_from_q(v(t[0]), v(t[1]), v(t[2]), v(t[3]))
                                   : design::program_design_from_c(v(t[1]), v(t[2]), v(t[0]), v(t[3]));
      ASSERT_TRUE(d.parts);
      compare(agreement, printed[0][i], d.parts->l1_uh);
      compare(agreement, printed[1][i], d.parts->l2_uh);
      if (variant == 1) compare(agreement, printed[2][i], d.parts->c_pf);
      if (i % 50 != 0) continue;
      // The tool's JSON has 10 digits, enough to give back each binary32 value.
      const e2e::RunResult tool =
          variant == 1 ? run_tool({"--r1", t[0], "--r2", t[1], "--q", t[2], "--f", t[3], "--format", "json"})
                       : run_tool({"--c", t[0], "--r1", t[1], "--r2", t[2], "--f", t[3], "--format", "json"});
      ASSERT_TRUE(tool.status.exited_with(0)) << tool.err;
      auto part = [&](const char* key) {
        return static_cast<double>(static_cast<float>(part_of_json(tool.out, key)));
      };
      compare(by_tool, printed[0][i], part("l1_uh"));
      compare(by_tool, printed[1][i], part("l2_uh"));
      if (variant == 1) compare(by_tool, printed[2][i], part("c_pf"));
    }
  }
  std::printf("%d printed values: %d the same 7 digits; through the tool %d of %d\n", agreement.total,
              agreement.same, by_tool.same, by_tool.total);
  EXPECT_EQ(agreement.same, agreement.total);
  EXPECT_EQ(by_tool.same, by_tool.total);
}

}  // namespace
