// Soak runs: many passes through redirected input in one run, with valid and
// unusable lines mixed (text that is no number, overflow, unsuitable type
// suffixes, blanks, quotes, editing bytes, huge and tiny values, both
// variants, every kind of menu and new-calculation answer). A model predicts
// every output line from the generated input; the result rows come from an
// evaluation of the formulas of its own: the x87 unit's own instructions for
// the arithmetic (the program computes power with integer routines) and a
// number text built from the exact decimal expansion.
//
// The default run makes 10^3 passes over five runs, one for each way a run can
// end, and one more run with the LF line ends of a Unix text file. SOAK_PASSES=N makes the long run: N passes
// in one run, and the peak resident set of that run compared with that of a 10^3-pass run (bench/soak.sh sets
// this up). SOAK_SEED changes the cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_redirected.hpp"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
constexpr bool have_x87 = true;
#else
constexpr bool have_x87 = false;
#endif

// --- Texts ------------------------------------------------------------------

// UTF-8 to code page 866 for ASCII and the Russian letters the texts use.
std::string cp866(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const unsigned cp = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
    i += 2;
    if (cp >= 0x410 && cp <= 0x42F)
      out += static_cast<char>(0x80 + (cp - 0x410));
    else if (cp >= 0x430 && cp <= 0x43F)
      out += static_cast<char>(0xA0 + (cp - 0x430));
    else if (cp >= 0x440 && cp <= 0x44F)
      out += static_cast<char>(0xE0 + (cp - 0x440));
    else
      throw std::runtime_error("no code page 866 letter for this text");
  }
  return out;
}

struct Texts {
  std::string menu_prompt = cp866("Вариант? ");
  std::string v1_prompts[4] = {cp866("   Введите значение R1="), cp866("   Введите значение R2="),
                               cp866("   Введите добротность:"), cp866("   Введите частоту, МГц ")};
  std::string v2_prompts[4] = {cp866("  Выберите емкость конденсатора:"),
                               "  R1=", "  R2=", cp866("  Частота, МГц ")};
  std::string again = cp866("Новый расчет? (y/n)");
  std::string uh = cp866("мкГн");
  std::string pf = cp866("пФ");
};
const Texts& texts() {
  static const Texts t;
  return t;
}

constexpr int v1_statements[4] = {510, 520, 530, 535};
constexpr int v2_statements[4] = {1010, 1020, 1030, 1040};

const char* error_text(int error) {
  switch (error) {
    case 5:
      return "Illegal function call";
    case 6:
      return "Overflow";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 62:
      return "Input past end of file";
  }
  return "?";
}

// --- The arithmetic ---------------------------------------------------------

using ext = long double;

struct ArithFault {
  int error;
};

ext fyl2x(ext y, ext x) {
  ext r = 0;
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
  __asm__("fyl2x" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
#else
  (void)y;
  (void)x;
#endif
  return r;
}
ext f2xm1(ext x) {
  ext r = 0;
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
  __asm__("f2xm1" : "=t"(r) : "0"(x));
#else
  (void)x;
#endif
  return r;
}

ext quotient(ext a, ext b) {
  if (b == 0) throw ArithFault{a == 0 ? 6 : 11};
  return a / b;
}
ext root(ext x) {
  if (x < 0) throw ArithFault{5};
  return std::sqrt(x);
}
// base^exponent as 2^(exponent * log2 |base|) for the exponents 2, 6 and -12.
ext power(ext base, ext exponent) {
  if (std::fabs(base) < LDBL_MIN) {
    if (exponent > 0) return 0.0L;
    throw ArithFault{5};
  }
  const bool odd = base < 0 && std::fmod(exponent, 2.0L) != 0;
  const ext v = fyl2x(exponent, std::fabs(base));
  if (std::fabs(v) >= 32767.5L) {
    if (v > 0) throw ArithFault{6};
    return 0.0L;
  }
  const ext n = std::nearbyint(v);
  const ext f = v - n;
  ext r = 1 + f2xm1(std::fabs(f));
  if (f < 0) r = 1 / r;
  r = std::scalbn(r, static_cast<int>(n));
  return odd ? -r : r;
}
float store(ext x) {
  if (std::fabs(x) >= 0x1p128L - 0x1p103L) throw ArithFault{6};
  return static_cast<float>(x);
}

constexpr ext K = static_cast<float>(6.2852);

struct Fault {
  int statement;
  int error;
};
// The rows a pass prints, in order, and the fault that ends it, if any.
struct PassResult {
  std::vector<float> rows;
  std::optional<Fault> fault;
};

// Runs one statement; a fault in it becomes the pass's end.
template <class F>
bool statement(PassResult& r, int number, F&& body) {
  try {
    body();
    return true;
  } catch (const ArithFault& f) {
    r.fault = Fault{number, f.error};
    return false;
  }
}

PassResult variant1(float R1, float R2, float Q, float F) {
  PassResult r;
  float XL1 = 0, XL2 = 0, XC = 0, L1 = 0, L2 = 0, C = 0;
  const bool ok = statement(r, 540, [&] { XL1 = store(ext{R1} * Q); }) &&
                  statement(r, 550,
                            [&] {
                              ext t = power(Q, 2);
                              t = t + 1;
                              t = t * R1;
                              t = quotient(t, R2);
                              t = t - 1;
                              t = root(t);
                              t = t * R2;
                              XL2 = store(t);
                            }) &&
                  statement(r, 560,
                            [&] {
                              ext n = power(Q, 2);
                              n = n + 1;
                              n = n * R1;
                              ext d = power(Q, 2);
                              d = d + 1;
                              d = d * R1;
                              d = quotient(d, R2);
                              d = d - 1;
                              d = root(d);
                              d = d + Q;
                              XC = store(quotient(n, d));
                            }) &&
                  statement(r, 570, [&] { L1 = store(quotient(XL1, K * F)); }) &&
                  statement(r, 580, [&] { L2 = store(quotient(XL2, K * F)); }) && statement(r, 590, [&] {
                    const ext p = power(10, 6);
                    ext q = K * F;
                    q = q * XC;
                    C = store(quotient(p, q));
                  });
  if (ok) r.rows = {L1, L2, C};
  return r;
}

PassResult variant2(float C, float R1, float R2, float F) {
  PassResult r;
  float FHZ = 0, CF = 0, L1 = 0, L2 = 0;
  auto inductance = [&](float ra, float rb) {
    ext a = quotient(ra, rb);
    ext b = K * FHZ;
    b = b * CF;
    b = b * ra;
    b = power(b, 2);
    a = a - b;
    a = root(a);
    a = a + 1;
    ext c = K * FHZ;
    c = power(c, 2);
    c = c * CF;
    a = quotient(a, c);
    a = a * power(10, 6);
    return store(a);
  };
  if (!statement(r, 1042, [&] { FHZ = store(power(10, 6) * F); })) return r;
  if (!statement(r, 1044, [&] { CF = store(power(10, -12) * C); })) return r;
  if (!statement(r, 1050, [&] { L1 = inductance(R1, R2); })) return r;
  r.rows.push_back(L1);
  if (!statement(r, 1080, [&] { L2 = inductance(R2, R1); })) return r;
  r.rows.push_back(L2);
  return r;
}

// --- Number text ------------------------------------------------------------

// Sign position, body, blank: 16 digits rounded half up, then 7 by the 8th
// digit alone, fixed notation within 7 places either side of the point.
std::string number_text(float value) {
  if (value == 0) return " 0 ";
  const std::string sign = std::signbit(value) ? "-" : " ";
  char buf[200];
  // A binary32 value has far fewer than 130 significant decimal digits, so
  // this is its exact expansion.
  std::snprintf(buf, sizeof buf, "%.130e", std::fabs(static_cast<double>(value)));
  std::string all = std::string(1, buf[0]) + std::string(buf + 2, buf + 132);
  int top = std::atoi(buf + 133);  // decimal exponent of the first digit

  std::string d = all.substr(0, 16);
  if (all[16] >= '5') {
    int i = 15;
    while (i >= 0 && d[static_cast<std::size_t>(i)] == '9') d[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      d = "1" + d.substr(0, 15);
      ++top;
    } else {
      ++d[static_cast<std::size_t>(i)];
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int e = top - static_cast<int>(d.size()) + 1;
  if (d.size() > 7) {
    e += static_cast<int>(d.size()) - 7;
    std::uint64_t n = std::stoull(d.substr(0, 7));
    if (d[7] >= '5') ++n;
    d = std::to_string(n);
    if (d.size() > 7) {  // 9999999 became 10000000
      d = "1";
      e += 7;
    }
  }
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++e;
  }
  const int n = static_cast<int>(d.size());
  std::string body;
  if (e >= -7 && e + n <= 7) {
    const int k = e + n;
    if (k >= n)
      body = d + std::string(static_cast<std::size_t>(k - n), '0');
    else if (k > 0)
      body = d.substr(0, static_cast<std::size_t>(k)) + "." + d.substr(static_cast<std::size_t>(k));
    else
      body = "." + std::string(static_cast<std::size_t>(-k), '0') + d;
  } else {
    const int p = e + n - 1;
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", p < 0 ? '-' : '+', std::abs(p));
    body = d.substr(0, 1) + (n > 1 ? "." + d.substr(1) : "") + exp;
  }
  return sign + body + " ";
}

// --- Input lines ------------------------------------------------------------

struct Rng {
  std::mt19937_64 engine;
  explicit Rng(std::uint64_t seed) : engine(seed) {}
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(engine() >> 11) * 0x1p-53;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
  bool chance(double p) { return uniform(0, 1) < p; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
};

// A line as the bytes typed (editing bytes included) and as the line editor
// ends up holding it, which the program echoes.
struct Line {
  std::string typed;
  std::string edited;
};

// Plain, or reached through editing bytes: Esc after junk, Backspace after an
// extra byte, or a Tab (blanks to the next stop) where trailing blanks change
// nothing.
Line with_editing(Rng& rng, const std::string& line, bool trailing_blanks_harmless) {
  const double roll = rng.uniform(0, 1);
  if (roll < 0.04) return {"zz9" + std::string("\x1b") + line, line};
  if (roll < 0.08) return {line + "x\b", line};
  if (roll < 0.12 && trailing_blanks_harmless) {
    return {line + "\t", line + std::string(8 - line.size() % 8, ' ')};
  }
  return {line, line};
}

struct NumberLine {
  std::string text;
  float value;
};

std::string format(const char* fmt, double x) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, x);
  return buf;
}
std::string format(const char* fmt, int precision, double x) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, precision, x);
  return buf;
}

// A text that the program reads as x (to binary32), in one of the forms the
// conversion accepts: plain, fixed, exponent with E, e, D or d, a sign, blanks
// around and inside, leading zeros, a ! or # suffix, a % or & suffix on whole
// numbers, the radix forms, and more than 18 digits.
NumberLine number_line(Rng& rng, double x) {
  const bool whole = x == std::floor(x) && std::fabs(x) < 1e9;
  if (whole && x >= 0 && x <= 32767 && rng.chance(0.1)) {
    const auto n = static_cast<unsigned>(x);
    static const char* const forms[] = {"&H%X", "&h%x", "&O%o", "&o%o", "&%o"};
    char buf[32];
    std::snprintf(buf, sizeof buf, rng.pick(forms), n);
    return {buf, static_cast<float>(n)};
  }
  std::string clean;
  const double roll = rng.uniform(0, 1);
  if (whole && roll < 0.1) {
    clean = format("%.0f", x);
  } else if (roll < 0.4) {
    clean = format("%.*g", static_cast<int>(3 + rng.below(7)), x);
  } else if (roll < 0.7 && std::fabs(x) < 1e7) {
    clean = format("%.*f", static_cast<int>(rng.below(5)), x);
  } else {
    clean = format("%.*E", static_cast<int>(rng.below(8)), x);
  }
  if (clean.find_first_of("123456789") == std::string::npos) clean = "0";
  float value = static_cast<float>(std::strtod(clean.c_str(), nullptr));
  if (value == 0)
    value = std::signbit(value) && clean.find_first_of("123456789") != std::string::npos ? -0.0f : 0.0f;

  std::string text = clean;
  const bool plain_integer = clean.find_first_of(".Ee") == std::string::npos;
  if (plain_integer && clean.size() < 10 && rng.chance(0.1)) {
    // More than 18 digits: the ones past the 18th are dropped, not rounded.
    const std::size_t digits = clean.size() - (clean[0] == '-' ? 1 : 0);
    if (clean != "0") {
      const std::size_t total = 20 + rng.below(5);
      std::string tail;
      while (digits + tail.size() < total) tail += static_cast<char>('0' + rng.below(10));
      text = clean + tail;
      const std::string kept = clean + tail.substr(0, 18 - digits) + std::string(total - 18, '0');
      value = static_cast<float>(std::strtod(kept.c_str(), nullptr));
    }
  }
  if (rng.chance(0.2)) {
    const std::size_t e = text.find_first_of("Ee");
    if (e != std::string::npos) text[e] = rng.pick({'E', 'e', 'D', 'd'});
  }
  if (text[0] != '-' && rng.chance(0.1)) text = "+" + text;
  if (rng.chance(0.1)) {
    // A blank inside the digits before any exponent.
    const std::size_t end = std::min(text.find_first_of("EeDd"), text.size());
    if (end > 1) text.insert(1 + rng.below(end - 1), " ");
  }
  if (plain_integer && text.find(' ') == std::string::npos && rng.chance(0.05)) {
    const std::size_t at = text.find_first_of("0123456789");
    text.insert(at, "00");
  }
  const bool fits16 = plain_integer && std::fabs(x) <= 32767 && text.size() < 10;
  const bool fits32 = plain_integer && std::fabs(x) <= 2147483647 && text.size() < 12;
  const double suffix = rng.uniform(0, 1);
  if (suffix < 0.05)
    text += "!";
  else if (suffix < 0.1)
    text += " #";
  else if (suffix < 0.15 && fits16)
    text += "%";
  else if (suffix < 0.2 && fits32)
    text += "&";
  if (rng.chance(0.1)) text = "  " + text;
  if (rng.chance(0.1)) text += "   ";
  return {text, value};
}

// The forms of zero: nothing, blanks, a sign, a point or an exponent alone.
NumberLine zero_line(Rng& rng) {
  static const char* const forms[] = {"",   "   ",   "0",    "-0", "-",  ".",
                                      "E5", "0.000", "+0e7", "&H", "..", " - 0"};
  return {rng.pick(forms), 0.0f};
}

struct BadLine {
  std::string text;
  int error;  // 0: unusable text
};

BadLine bad_number_line(Rng& rng) {
  static const BadLine fixed[] = {
      {"12abc", 0},        {"1,5", 0},          {"1.2.3", 0},   {"0..", 0},
      {"1-2", 0},          {"&H1G", 0},         {"&H 10", 0},   {"abc", 0},
      {"5!#", 0},          {"\"5\"", 0},        {",", 0},       {"x", 0},
      {"3.5E38", 6},       {"-3.5E38", 6},      {"1E99999", 6}, {"1E309", 6},
      {"4e38", 6},         {"5.5%", 13},        {"40000%", 13}, {"-40000%", 13},
      {"1E2%", 13},        {"3000000000&", 13}, {"1.5&", 13},   {"&H10000%", 13},
      {"&H80000000&", 13}, {"-32769%", 13},
  };
  const double roll = rng.uniform(0, 1);
  if (roll < 0.5) return rng.pick(fixed);
  if (roll < 0.7) {
    static const char* const junk[] = {"x", "z9", "?", ",3", ";", "\"", "$"};
    return {format("%.*g", 4, rng.uniform(-1000, 1000)) + rng.pick(junk), 0};
  }
  if (roll < 0.85) {
    return {format("%.*g", 3, rng.uniform(1, 9.9)) + "E" + std::to_string(39 + rng.below(300)), 6};
  }
  return {format("%.*f", 1 + static_cast<int>(rng.below(3)), rng.uniform(-100, 100)) + "%", 13};
}

// --- The model of a run -----------------------------------------------------

// Lines expected from the program, split at CR LF. Two stand-ins are filled
// from the program's own first menu and first hint block, which every later one
// must repeat; a report line is matched up to the address.
const std::string menu_block = "\x01menu";
const std::string hint_block = "\x01hint";
const std::string report_mark = "\x01report ";
constexpr std::size_t menu_rows = 23;
constexpr std::size_t hint_rows = 5;  // blank, three hint rows, blank

enum class Ending { quit, variant2_other, end_of_input, fault, break_key };
const char* name_of(Ending e) {
  switch (e) {
    case Ending::quit:
      return "q at the menu";
    case Ending::variant2_other:
      return "other answer after variant 2";
    case Ending::end_of_input:
      return "end of input";
    case Ending::fault:
      return "arithmetic fault";
    case Ending::break_key:
      return "Ctrl+C";
  }
  return "?";
}

class RunModel {
 public:
  // `unix_lines`: every line ends in LF alone, as in a Unix text file.
  RunModel(std::uint64_t seed, int passes, Ending ending, bool unix_lines = false)
      : rng_(seed), passes_(passes), ending_(ending), unix_lines_(unix_lines) {}

  void build() {
    enum class State { menu, v1, v2 } state = State::menu;
    int done = 0;
    for (;;) {
      if (state == State::menu) {
        expect_.push_back(menu_block);
        if (done >= passes_ && ending_ == Ending::quit) {
          menu_answer(rng_.chance(0.5) ? "q" : "Q");
          expect_.push_back("");
          return;
        }
        if (done >= passes_ && ending_ == Ending::end_of_input && rng_.chance(0.3)) return end_of_input(210);
        state = menu_answer(rng_.chance(0.5) ? "1" : "2") == "1" ? State::v1 : State::v2;
        continue;
      }
      const bool last = done >= passes_;
      if (last && ending_ == Ending::end_of_input) {
        const int* statements = state == State::v1 ? v1_statements : v2_statements;
        if (state == State::v2) expect_.push_back(hint_block);
        const std::size_t at = rng_.below(4);
        const std::string* prompts = state == State::v1 ? texts().v1_prompts : texts().v2_prompts;
        for (std::size_t i = 0; i < at; ++i) {
          const NumberLine n = number_line(rng_, typical(state == State::v1, i));
          number_input(prompts[i], with_editing(rng_, n.text, true));
        }
        return end_of_input(statements[at]);
      }
      if (last && ending_ == Ending::break_key) {
        if (state == State::v2) expect_.push_back(hint_block);
        const std::string& prompt = state == State::v1 ? texts().v1_prompts[0] : texts().v2_prompts[0];
        const std::string partial = rng_.chance(0.5) ? "" : "12";
        input_ += partial + "\x03";
        // No line end: the input stopped inside the line, and the report
        // stands right after the prompt.
        expect_.push_back(prompt + "*Break*");
        return;
      }
      if (!run_pass(state == State::v1, last && ending_ == Ending::fault)) return;
      ++done;
      if (state == State::v1) {
        const double roll = rng_.uniform(0, 1);
        if (done >= passes_ && ending_ == Ending::variant2_other) {
          again_answer(other_answer());
          state = State::v2;
        } else if (done >= passes_ && ending_ == Ending::quit) {
          again_answer(no_answer());
          state = State::menu;
        } else if (roll < 0.75) {
          again_answer(yes_answer());
        } else if (roll < 0.88) {
          again_answer(no_answer());
          state = State::menu;
        } else {
          again_answer(other_answer());
          state = State::v2;
        }
      } else {
        if (done >= passes_ && ending_ == Ending::variant2_other) {
          again_answer(other_answer());
          expect_.push_back("");
          return;
        }
        if (done >= passes_ && ending_ == Ending::quit) {
          again_answer(no_answer());
          state = State::menu;
        } else if (rng_.chance(0.8)) {
          again_answer(yes_answer());
        } else {
          again_answer(no_answer());
          state = State::menu;
        }
      }
    }
  }

  const std::string& input() const { return input_; }
  const std::vector<std::string>& expected() const { return expect_; }
  int passes_made() const { return passes_made_; }

 private:
  // One line of input with a line end: CR LF mostly, sometimes CR or LF
  // alone. A LF right after a lone CR would be taken as part of that line end.
  void type(const Line& line) {
    const double roll = rng_.uniform(0, 1);
    std::string end = "\r\n";
    if (unix_lines_)
      end = "\n";
    else if (roll < 0.1)
      end = "\r";
    else if (roll < 0.2 && !(last_end_cr_ && line.typed.empty()))
      end = "\n";
    input_ += line.typed + end;
    last_end_cr_ = end == "\r";
  }

  void redo(int error) {
    expect_.push_back("");
    if (error != 0) expect_.push_back(error_text(error));
    expect_.push_back("Redo from start");
  }

  // Unusable answers before the one that is taken, for a string prompt.
  void bad_string_lines(const std::string& prompt) {
    static const char* const bad[] = {"1,2", "y,n", "\"y\"x", "a,", " , ", "\"1\" 2"};
    while (rng_.chance(0.08)) {
      const Line l = with_editing(rng_, rng_.pick(bad), false);
      type(l);
      expect_.push_back(prompt + l.edited);
      redo(0);
    }
  }

  // The menu: answers that only ask again, then one that counts; returns it.
  std::string menu_answer(const std::string& choice) {
    static const char* const again[] = {"", "0", "3", "11", "1.", "qq", " x ", "\"\"", "\"1 \"", "2 2", "q1"};
    for (;;) {
      bad_string_lines(texts().menu_prompt);
      // A text file of answers often has empty lines; at the menu they only
      // ask again.
      const bool empty = unix_lines_ && rng_.chance(0.5);
      if (!empty && !rng_.chance(0.15)) break;
      const Line l = empty ? Line{"", ""} : with_editing(rng_, rng_.pick(again), false);
      type(l);
      expect_.push_back(texts().menu_prompt + l.edited);
    }
    const double roll = rng_.uniform(0, 1);
    std::string text = choice;
    if (roll < 0.1)
      text = "  " + choice + " ";
    else if (roll < 0.2)
      text = "\"" + choice + "\"";
    const Line l = with_editing(rng_, text, true);
    type(l);
    expect_.push_back(texts().menu_prompt + l.edited);
    return choice;
  }

  std::string yes_answer() {
    static const char* const forms[] = {"y", "Y", "y", "Y", " y ", "\"y\"", "\"Y\"  "};
    return rng_.pick(forms);
  }
  std::string no_answer() {
    static const char* const forms[] = {"n", "N", " n", "\"N\""};
    return rng_.pick(forms);
  }
  std::string other_answer() {
    static const char* const forms[] = {"", "yes", "x", "\"y \"", "no", "q", "  ", "y\"", "\"\""};
    return rng_.pick(forms);
  }

  void again_answer(const std::string& answer) {
    bad_string_lines(texts().again);
    const Line l = with_editing(rng_, answer, true);
    type(l);
    expect_.push_back(texts().again + l.edited);
  }

  // A number prompt: unusable lines and conversion errors first, then the
  // line that is taken.
  void number_input(const std::string& prompt, const Line& good) {
    while (rng_.chance(0.1)) {
      const BadLine bad = bad_number_line(rng_);
      const Line l = with_editing(rng_, bad.text, true);
      type(l);
      expect_.push_back(prompt + l.edited);
      redo(bad.error);
    }
    type(good);
    expect_.push_back(prompt + good.edited);
  }

  double typical(bool v1, std::size_t which) {
    if (v1) {
      if (which == 2) return std::round(rng_.uniform(0.5, 30) * 1000) / 1000;
      if (which == 3) return rng_.uniform(1.8, 30);
      return rng_.uniform(1, 5000);
    }
    if (which == 0) return rng_.uniform(5, 200);
    if (which == 3) return rng_.uniform(1.8, 30);
    return rng_.uniform(1, 5000);
  }

  // Four proposed inputs of a pass: mostly the ranges users type, sometimes
  // zero, negative, huge or tiny.
  void propose(bool v1, double (&x)[4]) {
    for (std::size_t i = 0; i < 4; ++i) {
      x[i] = typical(v1, i);
      const double roll = rng_.uniform(0, 1);
      if (roll < 0.03)
        x[i] = 0;
      else if (roll < 0.06)
        x[i] = -x[i];
      else if (roll < 0.09)
        x[i] = std::pow(10.0, rng_.uniform(10, 38.4)) * (rng_.chance(0.5) ? 1 : -1);
      else if (roll < 0.12)
        x[i] = std::pow(10.0, -rng_.uniform(10, 50)) * (rng_.chance(0.5) ? 1 : -1);
    }
    if (v1 && x[0] > 0 && x[1] > 0 && x[0] < 1e9 && x[1] < 1e9 && std::fabs(x[2]) < 1e9) {
      // Q above the least the resistances allow, keeping its sign.
      const double least = std::sqrt(std::fmax(x[1] / x[0] - 1, 0));
      if (std::fabs(x[2]) < least + 0.01)
        x[2] = std::copysign(least + rng_.uniform(0.01, 30), x[2] == 0 ? 1 : x[2]);
    }
    if (!v1 && x[1] > 0 && x[2] > 0 && x[3] > 0 && x[1] < 1e9 && x[2] < 1e9 && x[3] < 1e9 && x[0] > 0 &&
        x[0] < 1e9) {
      const double bound = 1e12 / (6.2852e6 * x[3] * std::sqrt(x[1] * x[2]));
      if (x[0] >= bound) x[0] = bound * rng_.uniform(0.05, 0.95);
    }
  }

  // One pass: hint rows for variant 2, the four inputs, the rows. With
  // `want_fault` the values are chosen so that the pass faults, which ends the
  // run; otherwise so that it does not. Returns whether the run goes on.
  bool run_pass(bool v1, bool want_fault) {
    std::vector<Line> lines;
    PassResult result;
    for (int attempt = 0;; ++attempt) {
      double x[4];
      if (want_fault) {
        for (std::size_t i = 0; i < 4; ++i) x[i] = typical(v1, i);
        static const int recipes = 6;
        const std::size_t r1 = v1 ? 0 : 1, r2 = v1 ? 1 : 2;
        switch (rng_.below(recipes)) {
          case 0:  // no frequency
            x[3] = 0;
            break;
          case 1:  // no load
            x[r2] = 0;
            break;
          case 2:  // 0 / 0
            x[r1] = 0;
            x[r2] = 0;
            break;
          case 3:  // a negative root: Q too small, or C above its bound
            if (v1) {
              x[1] = x[0] * 1e4;
              x[2] = 1;
            } else {
              x[0] = 1e6;
            }
            break;
          case 4:  // a store beyond the binary32 range
            if (v1) {
              x[0] = 3e38;
              x[2] = 10;
            } else {
              x[3] = 1e33;
            }
            break;
          default:  // a zero divisor: Q = 0 with R1 = R2, or C = 0
            x[v1 ? 2 : 0] = 0;
            if (v1) x[0] = x[1];
            break;
        }
      } else if (attempt < 40) {
        propose(v1, x);
      } else {
        for (std::size_t i = 0; i < 4; ++i) x[i] = typical(v1, i);
        if (v1) x[2] = std::sqrt(std::fmax(x[1] / x[0] - 1, 0)) + 1;
        if (!v1) x[0] = 1;
      }
      lines.clear();
      float values[4];
      for (std::size_t i = 0; i < 4; ++i) {
        const NumberLine n = x[i] == 0 && rng_.chance(0.7) ? zero_line(rng_) : number_line(rng_, x[i]);
        values[i] = n.value;
        lines.push_back(with_editing(rng_, n.text, true));
      }
      result = v1 ? variant1(values[0], values[1], values[2], values[3])
                  : variant2(values[0], values[1], values[2], values[3]);
      if (result.fault.has_value() == want_fault) break;
      if (attempt > 200) throw std::runtime_error("no pass of the wanted kind found");
    }

    if (!v1) expect_.push_back(hint_block);
    const std::string* prompts = v1 ? texts().v1_prompts : texts().v2_prompts;
    for (std::size_t i = 0; i < 4; ++i) number_input(prompts[i], lines[i]);
    ++passes_made_;

    if (v1) {
      if (!result.fault) {
        expect_.push_back("   L1=" + number_text(result.rows[0]) + texts().uh);
        expect_.push_back("   L2=" + number_text(result.rows[1]) + texts().uh);
        expect_.push_back("   C= " + number_text(result.rows[2]) + texts().pf);
        expect_.push_back("");
        expect_.push_back("");
      }
    } else {
      if (!result.rows.empty()) {
        expect_.push_back("");
        expect_.push_back("L1=" + number_text(result.rows[0]) + texts().uh);
      }
      if (result.rows.size() > 1) {
        expect_.push_back("L2=" + number_text(result.rows[1]) + texts().uh);
        expect_.push_back("");
      }
    }
    if (result.fault) {
      expect_.push_back("");
      expect_.push_back(report_mark + error_text(result.fault->error) + " in line " +
                        std::to_string(result.fault->statement) + " of module ZVENOCAL at address ");
      expect_.push_back("");
      return false;
    }
    return true;
  }

  // The input stops at a prompt, maybe in the middle of a line.
  void end_of_input(int statement_number) {
    const std::string* prompt = &texts().menu_prompt;
    for (std::size_t i = 0; i < 4; ++i) {
      if (v1_statements[i] == statement_number) prompt = &texts().v1_prompts[i];
      if (v2_statements[i] == statement_number) prompt = &texts().v2_prompts[i];
    }
    if (rng_.chance(0.5)) input_ += "12";
    expect_.push_back(report_mark + *prompt + "\x02" + error_text(62) + " in line " +
                      std::to_string(statement_number) + " of module ZVENOCAL at address ");
    expect_.push_back("");
  }

  Rng rng_;
  int passes_;
  Ending ending_;
  bool unix_lines_;
  std::string input_;
  std::vector<std::string> expect_;
  bool last_end_cr_ = false;
  int passes_made_ = 0;
};

// --- Comparison -------------------------------------------------------------

std::vector<std::string> split_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start));
      return lines;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
}

bool is_address(const std::string& s) {
  if (s.size() != 9 || s[4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i)
    if (i != 4 && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return s.find_first_of("abcdef") == std::string::npos;
}

// The first difference between the expected and the actual lines, or "".
std::string first_difference(const RunModel& model, const std::string& out) {
  const std::vector<std::string> got = split_lines(out);
  const std::vector<std::string>& want = model.expected();
  std::vector<std::string> menu, hint;
  std::size_t g = 0;
  auto context = [&](std::size_t at) {
    std::string c;
    for (std::size_t i = at >= 4 ? at - 4 : 0; i < std::min(at + 2, got.size()); ++i)
      c += "  " + std::to_string(i) + ": " + visible_bytes(got[i]) + "\n";
    return c;
  };
  for (std::size_t w = 0; w < want.size(); ++w) {
    const std::string& line = want[w];
    if (line == menu_block || line == hint_block) {
      std::vector<std::string>& block = line == menu_block ? menu : hint;
      const std::size_t rows = line == menu_block ? menu_rows : hint_rows;
      if (g + rows > got.size())
        return "output ends inside a " + line.substr(1) + " block at line " + std::to_string(g);
      const std::vector<std::string> seen(got.begin() + static_cast<long>(g),
                                          got.begin() + static_cast<long>(g + rows));
      if (block.empty()) {
        // The first one is the pattern for the rest; it starts with a blank
        // row, and the menu ends with the drawing's bottom line.
        if (!seen.front().empty() || !seen.back().empty() != (line == menu_block) ||
            (line == menu_block && seen.back() != "         ---------------------------"))
          return "first " + line.substr(1) + " block at line " + std::to_string(g) + " is not one\n" +
                 context(g);
        block = seen;
      }
      if (seen != block)
        return line.substr(1) + " block at line " + std::to_string(g) + " differs\n" + context(g);
      g += rows;
      continue;
    }
    if (g >= got.size())
      return "output ends at line " + std::to_string(g) + "; expected " + visible_bytes(line);
    if (line.rfind(report_mark, 0) == 0) {
      std::string prefix = line.substr(report_mark.size());
      const std::size_t split = prefix.find('\x02');
      if (split != std::string::npos) {
        // End of input: the prompt, then the report's own line end.
        const std::string prompt = prefix.substr(0, split);
        if (got[g] != prompt)
          return "line " + std::to_string(g) + ": expected the prompt " + visible_bytes(prompt) + "\n" +
                 context(g);
        ++g;
        if (g >= got.size()) return "no report after the prompt";
        prefix = prefix.substr(split + 1);
      }
      if (got[g].rfind(prefix, 0) != 0 || !is_address(got[g].substr(prefix.size())))
        return "line " + std::to_string(g) + ": expected the report " + visible_bytes(prefix) +
               "XXXX:XXXX\n" + context(g);
      ++g;
      continue;
    }
    if (got[g] != line)
      return "line " + std::to_string(g) + ": expected " + visible_bytes(line) + "\n" + context(g + 1);
    ++g;
  }
  if (g != got.size()) return "more output than expected from line " + std::to_string(g) + "\n" + context(g);
  return "";
}

struct Measured {
  RunResult result;
  long peak_kb = -1;
};

Measured run_model(const RunModel& model, bool measure_memory) {
  RedirectedRun r;
  r.argv = {ZVENOCAL_EXE};
  r.env.set = {"LC_ALL=C"};
  r.stdin_bytes = model.input();
  r.timeout = 300s;
  char path[] = "/tmp/soak_rss_XXXXXX";
  int fd = -1;
  if (measure_memory) {
    fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    r.argv = {"/usr/bin/time", "-f", "%M", "-o", path, ZVENOCAL_EXE};
  }
  Measured m{run_redirected(r)};
  if (measure_memory) {
    std::ifstream(path) >> m.peak_kb;
    std::remove(path);
  }
  return m;
}

std::uint64_t seed_from_environment() {
  const char* s = std::getenv("SOAK_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 20240611;
}

void check_run(Ending ending, int passes, std::uint64_t seed, bool measure_memory, long* peak_kb = nullptr,
               bool unix_lines = false) {
  SCOPED_TRACE(std::string("ending: ") + name_of(ending) + ", seed " + std::to_string(seed) + ", " +
               std::to_string(passes) + " passes" + (unix_lines ? ", LF line ends" : ""));
  RunModel model(seed, passes, ending, unix_lines);
  model.build();
  const Measured m = run_model(model, measure_memory);
  EXPECT_TRUE(m.result.status.exited_with(0)) << m.result.status << "\n" << visible_bytes(m.result.err);
  EXPECT_EQ(first_difference(model, m.result.out), "");
  EXPECT_GE(model.passes_made(), passes);
  if (peak_kb) *peak_kb = m.peak_kb;
}

// --- Tests ------------------------------------------------------------------

TEST(SoakModel, NumberTextAndFormulasOnKnownValues) {
  if (!have_x87) GTEST_SKIP() << "the model's arithmetic needs the x87 unit";
  const struct {
    float value;
    const char* text;
  } texts_table[] = {
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {-1.0f, "-1 "},
      {0.5f, " .5 "},
      {0.01f, " .01 "},
      {0.000001f, " .000001 "},
      {1.2e-7f, " 1.2E-07 "},
      {0.01234567f, " 1.234567E-02 "},
      {1.0078125f, " 1.007813 "},
      {1200000.0f, " 1200000 "},
      {9999999.5f, " 1E+07 "},
      {99999997952.0f, " 1E+11 "},
      {FLT_MAX, " 3.402823E+38 "},
      {FLT_TRUE_MIN, " 1.401298E-45 "},
      {-2.0f / 3.0f, "-.6666667 "},
  };
  for (const auto& c : texts_table) EXPECT_EQ(number_text(c.value), c.text) << c.text;

  const PassResult a = variant1(50, 600, 5, 7);
  ASSERT_EQ(a.rows.size(), 3u);
  EXPECT_EQ(number_text(a.rows[0]) + number_text(a.rows[1]) + number_text(a.rows[2]),
            " 5.682283  14.73016  106.3046 ");
  const PassResult b = variant2(100, 50, 600, 7);
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(number_text(b.rows[0]) + number_text(b.rows[1]), " 6.131818  16.75434 ");
  const PassResult c = variant2(200, 50, 200, 14);
  ASSERT_TRUE(c.fault.has_value());
  EXPECT_EQ(c.fault->statement, 1050);
  EXPECT_EQ(c.fault->error, 5);
  const PassResult d = variant1(50, 600, 5, 0);
  ASSERT_TRUE(d.fault.has_value());
  EXPECT_EQ(d.fault->statement, 570);
  EXPECT_EQ(d.fault->error, 11);
}

TEST(Soak, ThousandMixedPassesEndingEveryWay) {
  if (!have_x87) GTEST_SKIP() << "the model's arithmetic needs the x87 unit";
  const std::uint64_t seed = seed_from_environment();
  const Ending endings[] = {Ending::quit, Ending::variant2_other, Ending::end_of_input, Ending::fault,
                            Ending::break_key};
  std::uint64_t n = 0;
  for (Ending e : endings) check_run(e, 200, seed + n++, false);
}

// Answers kept in a Unix text file: empty lines (an empty answer, a zero)
// follow one another's LF and each must count as a line of its own.
TEST(Soak, AnswersFromAUnixTextFile) {
  if (!have_x87) GTEST_SKIP() << "the model's arithmetic needs the x87 unit";
  check_run(Ending::quit, 200, seed_from_environment() + 100, false, nullptr, true);
}

TEST(Soak, LongRunMemoryStaysFlat) {
  if (!have_x87) GTEST_SKIP() << "the model's arithmetic needs the x87 unit";
  const char* passes_text = std::getenv("SOAK_PASSES");
  if (passes_text == nullptr) GTEST_SKIP() << "long run: set SOAK_PASSES (bench/soak.sh does)";
  if (::access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/time for the peak resident set";
  const int passes = std::atoi(passes_text);
  const std::uint64_t seed = seed_from_environment();
  long short_kb = -1, long_kb = -1;
  check_run(Ending::quit, 1000, seed, true, &short_kb);
  check_run(Ending::quit, passes, seed + 1, true, &long_kb);
  ASSERT_GT(short_kb, 0);
  ASSERT_GT(long_kb, 0);
  std::printf("peak resident set: %ld KB after 1000 passes, %ld KB after %d passes\n", short_kb, long_kb,
              passes);
  // A leak of 10 bytes a pass shows as 1 MB over 10^5 passes.
  EXPECT_LE(long_kb, short_kb + 1024);
}

}  // namespace
