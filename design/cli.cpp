/*
 * Turns the argument list into a ToolResult holding either the report text or one line of error.
 * The arguments are first split into a map of option names and values, which parse() then checks
 * and converts into a Request and a chosen Format. run_tool() derives the parts from that Request,
 * and only when no fault has been recorded does it run the analysis and call the format's writer.
 * A single Fault is passed through all the steps and keeps the first problem reported.
 */
#include "design/cli.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "design/analysis.hpp"
#include "design/report.hpp"

namespace design {

// The defaults, the limit of 20001 points and the lists of names are plain text here, so a change
// to Request, max_points or the tables below has to be repeated by hand.
std::string usage() {
  return "Usage: zvenocal-design --r1 OHMS --r2 OHMS --f MHZ (--q Q | --c PF | --l1 UH --l2 UH --c PF)\n"
         "                       [--power W] [--coil-q Q] [--cap-q Q] [--series E6|E12|E24|E48|E96]\n"
         "                       [--span PERCENT] [--points N] [--omega program|2pi] [--ref OHMS]\n"
         "                       [--format text|json|csv|spice|touchstone]\n"
         "\n"
         "Designs a T network (series L1, shunt C, series L2) from R1 to R2 at F, from a loaded Q or a\n"
         "chosen C as the calculator does, or takes L1, L2 and C as given, and shows what it does:\n"
         "Zin, SWR, return and transducer loss at F and over a sweep, the best match, the bands of\n"
         "SWR 1.5 and 2 and of -3 dB, the stress on each part at a power, and standard part values.\n"
         "\n"
         "  --r1, --r2     source and load resistance, ohms\n"
         "  --f            design frequency, MHz\n"
         "  --q            loaded Q (the first way of designing)\n"
         "  --c            capacitance, pF (the second way; or with --l1 and --l2, parts as given)\n"
         "  --l1, --l2     inductances, uH\n"
         "  --power        power into the network, W (default 100)\n"
         "  --coil-q       Q of both coils (default: lossless)\n"
         "  --cap-q        Q of the capacitor (default: lossless)\n"
         "  --series       standard values, IEC 60063 (default E12)\n"
         "  --span         sweep of F minus to F plus this many percent (default 30)\n"
         "  --points       points of the sweep, ends included (default 601, at most 20001)\n"
         "  --omega        the design's factor per MHz: program (6.2852, as the calculator has it,\n"
         "                 default) or 2pi; the analysis always uses 2 pi f\n"
         "  --ref          reference resistance of the Touchstone file, ohms (default 50)\n"
         "  --format       text (default), json, csv (the sweep), spice (an ngspice netlist),\n"
         "                 touchstone (.s2p in MHz)\n"
         "  --help         this text\n"
         "\n"
         "Bad input ends with status 2 and one line on standard error naming the option.\n";
}

namespace {

// Seven significant digits without trailing zeros, for messages: 0.001 stays 0.001, while 1e7
// becomes 1e+07.
std::string shown(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7g", x);
  return buf;
}

// Both bounds are themselves allowed. An empty unit marks a pure number, and the range message
// then leaves the unit out.
struct Field {
  const char* name;  // as written, "--r1"
  double lo, hi;
  const char* unit;
};
constexpr Field r1_field{"--r1", 1e-3, 1e7, "ohms"};
constexpr Field r2_field{"--r2", 1e-3, 1e7, "ohms"};
constexpr Field f_field{"--f", 1e-6, 1e5, "MHz"};
constexpr Field q_field{"--q", 1e-6, 1e4, ""};
constexpr Field c_field{"--c", 1e-6, 1e9, "pF"};
constexpr Field l1_field{"--l1", 1e-9, 1e9, "uH"};
constexpr Field l2_field{"--l2", 1e-9, 1e9, "uH"};
constexpr Field power_field{"--power", 1e-9, 1e9, "W"};
constexpr Field coil_q_field{"--coil-q", 0.1, 1e9, ""};
constexpr Field cap_q_field{"--cap-q", 0.1, 1e9, ""};
// The top of 95 keeps the whole sweep above zero frequency: at 95 percent it starts at 0.05 F.
constexpr Field span_field{"--span", 1e-3, 95, "percent"};
constexpr Field ref_field{"--ref", 1e-3, 1e7, "ohms"};

// Bad input: the first fault found, "--option: what is wrong".
struct Fault {
  std::string text;
  // Returns false in every case, so a checking function can record the fault and fail in one
  // return statement. A later call leaves the earlier text as it is.
  bool set(std::string_view option, const std::string& what) {
    if (text.empty()) text = std::string(option) + ": " + what;
    return false;
  }
};

// A decimal number, nothing else: no hexadecimal form, no nan, no inf.
bool number_of(const Field& field, const std::string& text, double* out, Fault& fault) {
  if (text.empty()) return fault.set(field.name, "needs a number");
  // This has to come before strtod, which would accept "nan", "inf" and "0x10" as numbers.
  if (text.find_first_not_of("0123456789+-.eE") != std::string::npos)
    return fault.set(field.name, "'" + text + "' is not a number");
  char* end = nullptr;
  const double x = std::strtod(text.c_str(), &end);
  // Text made only of allowed characters can still be malformed: for "1e" or "1-2" strtod stops
  // after the 1, short of the end.
  if (end != text.c_str() + text.size()) return fault.set(field.name, "'" + text + "' is not a number");
  // "1e999" passes the tests above but overflows to infinity, which is caught here.
  if (!std::isfinite(x)) return fault.set(field.name, text + " is out of range");
  // Zero and negative values lie below every field's range too; testing them first gives a plainer
  // message than the range would.
  if (x == 0) return fault.set(field.name, "must not be zero");
  if (x < 0) return fault.set(field.name, "must not be negative");
  if (x < field.lo || x > field.hi)
    return fault.set(field.name, text + " is out of range (" + shown(field.lo) + " to " + shown(field.hi) +
                                     (*field.unit ? std::string(" ") + field.unit : std::string()) + ")");
  *out = x;
  return true;
}

// An option that parse() reads must also be listed here, or options_of() refuses it as unknown
// before parse() can look for it.
const char* const known[] = {"--r1",     "--r2",    "--f",      "--q",     "--c",      "--l1",
                             "--l2",     "--power", "--coil-q", "--cap-q", "--series", "--span",
                             "--points", "--omega", "--ref",    "--format"};

bool options_of(const std::vector<std::string>& args, std::map<std::string, std::string>* given,
                Fault& fault) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Everything must start with an option name, so a stray word, a single-dash option and a bare
    // "--" all end here. The text is set directly because there is no option to name in front of
    // it.
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      fault.text = "unexpected argument '" + a + "' (see --help)";
      return false;
    }
    const std::size_t eq = a.find('=');
    // Without an equals sign eq is npos, and substr then takes the whole argument as the name.
    const std::string name = a.substr(0, eq);
    bool is_known = false;
    for (const char* k : known) is_known = is_known || name == k;
    if (!is_known) return fault.set(name, "unknown option (see --help)");
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else {
      if (i + 1 >= args.size()) return fault.set(name, "needs a value");
      // The next argument is taken whatever it looks like, and the increment keeps the loop from
      // reading it as an option. Thus "--q -5" reaches number_of() and is refused as negative, and
      // "--q --f" makes "--f" the value of --q.
      value = args[++i];
    }
    // emplace does not replace an existing entry, so a repeated option is reported instead of the
    // last one silently winning.
    if (!given->emplace(name, value).second) return fault.set(name, "given twice");
  }
  return true;
}

// The output formats: the name --format takes, the writer, and whether a
// capped sweep is told on standard error (the formats for other programs say
// nothing of it in their own text).
struct Format {
  const char* name;
  std::string (*write)(const Analysis&);
  bool cap_on_standard_error;
};
// The first entry is the default that run_tool() starts from, and the order here is also the order
// of the names in the --format error.
const Format formats[] = {
    {"text", to_text, false},
    {"json", to_json, false},
    {"csv", to_csv, true},
    {"spice", to_spice, true},
    {"touchstone", to_touchstone, true},
};

// Options that are not given leave the defaults in r and format untouched. On failure r may be
// partly filled, so the caller must not use it.
bool parse(const std::vector<std::string>& args, Request& r, const Format*& format, Fault& fault) {
  std::map<std::string, std::string> given;
  if (!options_of(args, &given, fault)) return false;
  auto has = [&](const char* name) { return given.count(name) != 0; };
  // given.at() throws for a missing name, so has() must have confirmed the option before value()
  // is called.
  auto value = [&](const Field& f, double* out) { return number_of(f, given.at(f.name), out, fault); };
  for (const Field* f : {&r1_field, &r2_field, &f_field})
    if (!has(f->name)) return fault.set(f->name, "is required");
  if (!value(r1_field, &r.r1) || !value(r2_field, &r.r2) || !value(f_field, &r.f_mhz)) return false;
  // The conflicts with --q are settled first, so the mode can be chosen below by simple presence.
  if (has("--q") && has("--c")) return fault.set("--q", "cannot be given together with --c");
  if (has("--q") && (has("--l1") || has("--l2")))
    return fault.set(has("--l1") ? "--l1" : "--l2", "cannot be given together with --q");
  // This case must be tested before --c alone, because --c belongs to both: with a coil option it
  // is one of three given parts, without one it is the starting point of a design.
  if (has("--l1") || has("--l2")) {
    for (const char* name : {"--l1", "--l2", "--c"})
      if (!has(name))
        return fault.set(name, "is required with --l1 and --l2 (all three of --l1, --l2 and --c)");
    r.mode = Mode::from_parts;
    if (!value(l1_field, &r.l1_uh) || !value(l2_field, &r.l2_uh) || !value(c_field, &r.c_pf)) return false;
  } else if (has("--q")) {
    r.mode = Mode::from_q;
    if (!value(q_field, &r.q)) return false;
  } else if (has("--c")) {
    r.mode = Mode::from_c;
    if (!value(c_field, &r.c_pf)) return false;
  } else {
    return fault.set("--q", "one of --q, --c, or all three of --l1 --l2 --c is required");
  }
  const std::pair<const Field*, double*> optional[] = {{&power_field, &r.power_w},
                                                       {&coil_q_field, &r.losses.coil_q},
                                                       {&cap_q_field, &r.losses.cap_q},
                                                       {&span_field, &r.span_percent},
                                                       {&ref_field, &r.ref_ohm}};
  // An absent option is skipped and keeps its default; a present one has to pass its range check.
  for (const auto& [f, out] : optional)
    if (has(f->name) && !value(*f, out)) return false;
  if (has("--series")) {
    std::string name = given.at("--series");
    // Only the leading letter is folded, so "e12" is looked up as "E12"; the error message still
    // quotes what was typed.
    if (!name.empty() && name[0] == 'e') name[0] = 'E';
    const auto s = series_named(name);
    if (!s) return fault.set("--series", "'" + given.at("--series") + "' is none of E6, E12, E24, E48, E96");
    r.series = *s;
  }
  if (has("--points")) {
    const std::string& t = given.at("--points");
    // Allowing digits alone rules out signs and fractions, and with the length limit below it
    // means std::stoll can neither fail nor overflow.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
      return fault.set("--points", "'" + t + "' is not a whole number");
    // Digits beyond what a long long holds are a very large number, capped.
    const long long n = t.size() > 15 ? 1000000000000000LL : std::stoll(t);
    if (n < 3) return fault.set("--points", "must be at least 3");
    // Too few points are an error, but too many are only capped: 50000 sets points to 20001, while
    // points_asked keeps 50000 for the messages.
    r.points_asked = n;
    r.points_capped = n > max_points;
    r.points = static_cast<int>(r.points_capped ? max_points : n);
  }
  if (has("--omega")) {
    const std::string& o = given.at("--omega");
    if (o != "program" && o != "2pi") return fault.set("--omega", "'" + o + "' is neither program nor 2pi");
    r.program_omega = o == "program";
  }
  if (has("--format")) {
    const std::string& f = given.at("--format");
    const Format* chosen = nullptr;
    std::string names;
    for (const Format& each : formats) {
      if (f == each.name) chosen = &each;
      names += names.empty() ? each.name : std::string(", ") + each.name;
    }
    if (chosen == nullptr) return fault.set("--format", "'" + f + "' is none of " + names);
    format = chosen;
  }
  return true;
}

// Inputs within their ranges can still lead a design formula to overflow or to a value that is not
// a number. Zero inductance passes, but C must be above zero because the stress calculation
// divides by it.
bool usable(const Parts& p) {
  return std::isfinite(p.l1_uh) && std::isfinite(p.l2_uh) && std::isfinite(p.c_pf) && p.l1_uh >= 0 &&
         p.l2_uh >= 0 && p.c_pf > 0 && p.c_pf < 1e300;
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& args) {
  ToolResult result;
  // Help is looked for before any parsing, so it wins wherever it stands, even beside faulty
  // options or in the place of a value.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      result.out = usage();
      return result;
    }
  }
  Request r;
  const Format* format = &formats[0];
  Fault fault;
  Design d;
  if (parse(args, r, format, fault)) {
    d = parts_of(r);
    // parts_of() always gives parts in from_parts mode, so missing parts mean a design from Q or
    // from C. The limit is then the least Q or the greatest C, in that order of the branches.
    if (!d.parts && r.mode == Mode::from_q)
      fault.set("--q", "no design with Q " + shown(r.q) + " for R1 " + shown(r.r1) + " and R2 " +
                           shown(r.r2) + " ohms: the least Q is " + shown(d.limit));
    else if (!d.parts)
      fault.set("--c", "no design with C " + shown(r.c_pf) + " pF for R1 " + shown(r.r1) + " and R2 " +
                           shown(r.r2) + " ohms at " + shown(r.f_mhz) + " MHz: C must be at most " +
                           shown(d.limit) + " pF");
    else if (!usable(*d.parts))
      fault.set(r.mode == Mode::from_q ? "--q" : "--c", "the parts are beyond any usable value");
  }
  // This return guards the dereference of d.parts below: a failed parse, a missing design and
  // unusable parts have each recorded a fault by now.
  if (!fault.text.empty()) {
    result.status = 2;
    result.err = "zvenocal-design: " + fault.text + "\n";
    return result;
  }
  const Analysis a = analyse(r, *d.parts);
  result.out = format->write(a);
  // A capped sweep is a notice and not a failure: the report is still written and the status is
  // left alone.
  if (r.points_capped && format->cap_on_standard_error)
    result.err = "zvenocal-design: --points: " + std::to_string(r.points_asked) +
                 " asked, the sweep is capped at " + std::to_string(max_points) + "\n";
  return result;
}

}  // namespace design
