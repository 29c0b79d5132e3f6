// The design view's physics against a circuit simulator: the exported SPICE
// netlist run by ngspice as it is, its Zin over the sweep against the
// analysis to 1e-6 (lossless and lossy, every way of giving the parts), and
// the stress at a power against ngspice's own currents and voltages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "design/analysis.hpp"
#include "design/report.hpp"
#include "run_redirected.hpp"

using namespace design;
using namespace std::chrono_literals;

namespace {

// Looks for an executable ngspice along PATH; an empty result means none was found, and both tests
// then skip. Each test draws its cases from a fixed-seed generator, turns a request into parts,
// and hands a netlist to a fresh ngspice process through a temporary directory. One test reads
// back a table of Zin rows in sweep order. The other solves a single frequency, reads named node
// voltages and branch currents, and scales them to the requested power before comparing.
std::string find_ngspice() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry would otherwise give the candidate "/ngspice" in the root directory.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/ngspice";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The standard fixes the output of mt19937_64 but not that of its distributions, so the scaling is
// done here. The order of draws matters: an added or removed draw changes the values that follow
// it.
struct Random {
  std::mt19937_64 engine{7002245};
  double uniform(double lo, double hi) {
    // The top 53 bits times 2^-53 give a fraction from 0 up to but not including 1, exact in a
    // double.
    return lo + (hi - lo) * static_cast<double>(engine() >> 11) * 0x1p-53;
  }
  // Gives each octave equal weight; both bounds must be positive. A draw of 0.5 between 5 and 2000
  // gives 5 * sqrt(400) = 100.
  double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, uniform(0, 1)); }
};

// ngspice -b on a netlist; its standard output.
std::string run_ngspice(const std::string& ngspice, const std::string& netlist) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char dir_template[] = "/tmp/design_spice_XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  const std::string path = std::string(dir) + "/network.cir";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ngspice opens it.
  std::ofstream(path) << netlist;
  e2e::RedirectedRun r;
  r.argv = {ngspice, "-b", path};
  // Keeps the decimal point a dot, as the sscanf calls on the output expect.
  r.env.set = {"LC_ALL=C"};
  r.stdin_kind = e2e::RedirectedRun::Stdin::dev_null;
  r.timeout = 60s;
  const e2e::RunResult res = e2e::run_redirected(r);
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path.c_str());
  ::rmdir(dir);
  EXPECT_TRUE(res.status.exited_with(0)) << res.status << "\n" << res.err.substr(0, 2000);
  // Matches both "Error" and "error". The exit status alone is not enough, since the stress
  // netlist ends with an explicit "quit 0".
  EXPECT_EQ((res.out + res.err).find("rror"), std::string::npos) << res.out.substr(0, 2000) << res.err;
  EXPECT_EQ(res.err.find("singular"), std::string::npos) << res.err.substr(0, 2000);
  return res.out;
}

// The index fixes the kind of case: i % 3 the way the parts are given, i % 4 the omega, and odd i
// the losses. The numbers come from rnd.
Request random_request(Random& rnd, int i) {
  Request r;
  r.r1 = rnd.log_uniform(5, 2000);
  r.r2 = rnd.log_uniform(5, 2000);
  r.f_mhz = rnd.log_uniform(0.5, 150);
  r.points = 41;
  r.span_percent = rnd.uniform(5, 60);
  switch (i % 3) {
    case 0:
      r.mode = Mode::from_q;
      // The margin of at least 0.3 above the least Q keeps the request designable.
      r.q = least_q(r.r1, r.r2) + rnd.uniform(0.3, 8);
      break;
    case 1:
      r.mode = Mode::from_c;
      // The limit is computed with program_factor even when program_omega ends up false; staying
      // at or below 0.9 of it leaves ample room for the small difference between the factors.
      r.c_pf = largest_c_pf(r.r1, r.r2, r.f_mhz, program_factor) * rnd.uniform(0.1, 0.9);
      break;
    default:
      r.mode = Mode::from_parts;
      r.l1_uh = rnd.log_uniform(0.1, 50);
      r.l2_uh = rnd.log_uniform(0.1, 50);
      r.c_pf = rnd.log_uniform(10, 2000);
      // Replaces the frequency drawn above with one from a narrower range.
      r.f_mhz = rnd.log_uniform(1, 30);
      break;
  }
  r.program_omega = i % 4 != 3;
  // Half of the cases with losses: coils alone, the capacitor alone, both.
  if (i % 2 == 1) {
    // i = 1 gives kind 0, coils alone; i = 3 gives kind 1, the capacitor alone; i = 5 gives kind
    // 2, both. A Q of 0 stands for a lossless part.
    const int kind = (i / 2) % 3;
    r.losses.coil_q = kind == 1 ? 0 : rnd.uniform(20, 400);
    r.losses.cap_q = kind == 0 ? 0 : rnd.uniform(100, 3000);
  }
  return r;
}

TEST(DesignSpice, ExportedNetlistZinOverTheSweep) {
  const std::string ngspice = find_ngspice();
  if (ngspice.empty()) GTEST_SKIP() << "ngspice is not installed";
  Random rnd;
  double worst_lossless = 0, worst_lossy = 0;
  for (int i = 0; i < 36; ++i) {
    const Request r = random_request(rnd, i);
    const Design d = parts_of(r);
    ASSERT_TRUE(d.parts);
    const Analysis a = analyse(r, *d.parts);
    const std::string netlist = to_spice(a);
    SCOPED_TRACE("case " + std::to_string(i) + "\n" + netlist);
    const std::string out = run_ngspice(ngspice, netlist);
    std::istringstream lines(out);
    std::string line;
    std::size_t rows = 0;
    while (std::getline(lines, line)) {
      long index = 0;
      double f = 0, re = 0, im = 0;
      // Only table rows begin with an index and three numbers; titles and headings fail the match
      // and are skipped.
      if (std::sscanf(line.c_str(), "%ld %lf %lf %lf", &index, &f, &re, &im) != 4) continue;
      // Requires the rows to be consecutive from 0, with none lost or repeated. The next check
      // stops the test before the sweep is indexed past its end.
      ASSERT_EQ(static_cast<std::size_t>(index), rows);
      ASSERT_LT(rows, a.figures.sweep.size());
      const Response& p = a.figures.sweep[rows];
      EXPECT_NEAR(f, p.f_mhz * 1e6, 1e-9 * f);
      // The distance in the complex plane is taken relative to |Zin|, so a reactance near zero at
      // the match is not held to its own tiny size.
      const double dev = std::hypot(re - p.zin.re, im - p.zin.im) / abs(p.zin);
      EXPECT_LE(dev, 1e-6) << "at " << p.f_mhz << " MHz: ngspice " << re << " " << im << "j, analysis "
                           << p.zin.re << " " << p.zin.im << "j";
      double& worst = r.losses.lossless() ? worst_lossless : worst_lossy;
      worst = std::fmax(worst, dev);
      ++rows;
    }
    // Catches output that stops early or holds no table at all, where the loop would have compared
    // too little.
    EXPECT_EQ(rows, a.figures.sweep.size());
  }
  std::printf("largest deviation of Zin from ngspice: lossless %.3g, lossy %.3g (relative)\n", worst_lossless,
              worst_lossy);
}

// A netlist of the test's own at F alone, with 0 V sources as ammeters in
// the capacitor's and L2's branches; each part's loss resistor at its value
// X / Q for F.
struct Phasor {
  double re = 0, im = 0;
};
Phasor operator-(Phasor a, Phasor b) {
  return {a.re - b.re, a.im - b.im};
}
double mag(Phasor a) {
  return std::hypot(a.re, a.im);
}
double real_power(Phasor v, Phasor i) {
  // There is no factor of 1/2, so the result is a power in watts only once the phasors are scaled
  // to rms.
  return v.re * i.re + v.im * i.im;
}  // Re(v conj(i))

TEST(DesignSpice, StressAgainstNgspiceCurrentsAndVoltages) {
  const std::string ngspice = find_ngspice();
  if (ngspice.empty()) GTEST_SKIP() << "ngspice is not installed";
  Random rnd;
  for (int i = 0; i < 24; ++i) {
    Request r = random_request(rnd, i);
    r.power_w = rnd.log_uniform(1, 1500);
    const Design d = parts_of(r);
    ASSERT_TRUE(d.parts);
    const Network n{r.r1, r.r2, *d.parts, r.losses};
    const Stress s = stress_at(n, r.f_mhz, r.power_w);

    // The simulator works with the true angular frequency, so this is 2 pi even for parts designed
    // with the program's factor.
    const double w = 2 * std::numbers::pi * r.f_mhz * 1e6;
    const double l1 = d.parts->l1_uh * 1e-6, l2 = d.parts->l2_uh * 1e-6, c = d.parts->c_pf * 1e-12;
    // The series resistance is X / Q: 5.682283 uH at 7 MHz has about 249.9 ohm, so a Q of 200
    // gives about 1.25 ohm. A Q of 0 yields 0, which selects the short below.
    const double rl1 = r.losses.coil_q > 0 ? w * l1 / r.losses.coil_q : 0;
    const double rl2 = r.losses.coil_q > 0 ? w * l2 / r.losses.coil_q : 0;
    const double rc = r.losses.cap_q > 0 ? 1 / (w * c * r.losses.cap_q) : 0;
    // A lossless part's loss resistor is a 0 V source (a short): ngspice
    // does not solve a 1e-12 ohm resistor faithfully.
    auto loss = [](const char* name, const char* nodes, double ohms) {
      char line[200];
      if (ohms > 0)
        std::snprintf(line, sizeof line, "r%s %s %.15g\n", name, nodes, ohms);
      else
        std::snprintf(line, sizeof line, "v%s %s dc 0 ac 0\n", name, nodes);
      return std::string(line);
    };
    char head[600], tail[200];
    // The first line is the title, which SPICE does not read as an element. Nodes a1, b1 and a2
    // separate each reactance from its loss, so the loss voltage can be read alone. The ammeters
    // have mid as their positive node, so their currents count as flowing out of mid.
    std::snprintf(head, sizeof head,
                  "stress\n"
                  "vs src 0 dc 0 ac 1\n"
                  "rs src in %.15g\n"
                  "l1 in a1 %.15g\n"
                  "vmc mid m2 dc 0 ac 0\n"
                  "c1 m2 b1 %.15g\n"
                  "vml mid m3 dc 0 ac 0\n"
                  "l2 m3 a2 %.15g\n"
                  "rload out 0 %.15g\n",
                  r.r1, l1, c, l2, r.r2);
    // One analysis point at F. The extra printed digits are needed for a comparison to 1e-6.
    std::snprintf(tail, sizeof tail, ".control\nset numdgt=15\nac lin 1 %.15g %.15g\n", r.f_mhz * 1e6,
                  r.f_mhz * 1e6);
    const std::string net =
        head + loss("l1", "a1 mid", rl1) + loss("c", "b1 0", rc) + loss("l2", "a2 out", rl2) + tail;
    std::string netlist = net;
    const char* names[] = {"v(in)", "v(mid)", "v(out)", "v(a1)", "v(a2)",
                           "v(b1)", "i(vs)",  "i(vmc)", "i(vml)"};
    for (int k = 0; k < 9; ++k) {
      // Plain names such as q0re make print write "q0re = value", which the parser below can
      // split.
      netlist += "let q" + std::to_string(k) + "re = real(" + names[k] + ")\n";
      netlist += "let q" + std::to_string(k) + "im = imag(" + names[k] + ")\n";
      netlist += "print q" + std::to_string(k) + "re q" + std::to_string(k) + "im\n";
    }
    netlist += "quit 0\n.endc\n.end\n";
    SCOPED_TRACE("case " + std::to_string(i) + "\n" + netlist);
    const std::string out = run_ngspice(ngspice, netlist);

    std::map<std::string, double> value;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      char name[32];
      double x = 0;
      if (std::sscanf(line.c_str(), "%31s = %lf", name, &x) == 2) value[name] = x;
    }
    Phasor v[9];
    for (int k = 0; k < 9; ++k) {
      const std::string q = "q" + std::to_string(k);
      // Checked before reading, because operator[] on the map would quietly insert 0 for a missing
      // name.
      ASSERT_TRUE(value.count(q + "re") && value.count(q + "im")) << names[k] << "\n" << out;
      v[k] = {value[q + "re"], value[q + "im"]};
    }
    const Phasor vin = v[0], vmid = v[1], vout = v[2], va1 = v[3], va2 = v[4], vb1 = v[5];
    // SPICE counts a source's current as entering its positive terminal, so a delivering source
    // reads negative; the sign is turned to give the current into the network.
    const Phasor i1{-v[6].re, -v[6].im}, ic = v[7], il2 = v[8];
    // Scaled from the 1 V source to P into the network, as rms values.
    const double re_zin = real_power(vin, i1) / (mag(i1) * mag(i1));
    // From P = I^2 Re Zin. With R1 = Zin = 50 ohm the 1 V source drives 0.01 A; 100 W needs 1.414
    // A, so the scale is 141.4 and powers grow by its square, 20000.
    const double scale = std::sqrt(r.power_w / re_zin) / mag(i1);
    const double k2 = scale * scale;
    auto near = [&](double got, double want, const char* what) {
      // The absolute term gives room where the wanted value is 0, as the loss of a lossless part
      // is.
      EXPECT_NEAR(got, want, 1e-6 * std::fabs(want) + 1e-12 * r.power_w) << what;
    };
    near(s.i1_rms, mag(i1) * scale, "I1");
    near(s.l1.i_rms, mag(i1) * scale, "L1 current");
    // The coil's voltage spans its reactance and its loss resistor together, while the loss below
    // uses the resistor's part only.
    near(s.l1.v_rms, mag(vin - vmid) * scale, "L1 voltage");
    near(s.l1.loss_w, real_power(va1 - vmid, i1) * k2, "L1 loss");
    near(s.c.i_rms, mag(ic) * scale, "C current");
    near(s.c.v_rms, mag(vmid) * scale, "C voltage");
    near(s.c.loss_w, real_power(vb1, ic) * k2, "C loss");
    near(s.l2.i_rms, mag(il2) * scale, "L2 current");
    near(s.l2.v_rms, mag(vmid - vout) * scale, "L2 voltage");
    near(s.l2.loss_w, real_power(va2 - vout, il2) * k2, "L2 loss");
    near(s.load_v_rms, mag(vout) * scale, "load voltage");
    near(s.efficiency, mag(vout) * mag(vout) * k2 / r.r2 / r.power_w, "efficiency");
    near(s.c.v_peak, mag(vmid) * scale * std::sqrt(2.0), "C peak voltage");
  }
}

}  // namespace
