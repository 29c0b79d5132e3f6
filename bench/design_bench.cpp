// The design view's costs: one 601-point sweep, and the whole analysis with
// its JSON, which is what the page's panel does after each edit (the page
// adds its drawing on top).
#include <benchmark/benchmark.h>

#include "design/analysis.hpp"
#include "design/cli.hpp"
#include "design/report.hpp"

namespace {

design::Request request(bool lossy) {
  design::Request r;
  r.r1 = 50;
  r.r2 = 600;
  r.f_mhz = 7;
  r.q = 5;
  if (lossy) r.losses = {200, 1000};
  return r;
}

void BM_Sweep601(benchmark::State& state) {
  const design::Request r = request(state.range(0) != 0);
  const design::Network n{r.r1, r.r2, *design::parts_of(r).parts, r.losses};
  for (auto _ : state) benchmark::DoNotOptimize(design::sweep(n, {7, 30, 601}));
}
BENCHMARK(BM_Sweep601)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Analysis(benchmark::State& state) {
  const design::Request r = request(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(design::analyse(r, *design::parts_of(r).parts));
}
BENCHMARK(BM_Analysis)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AnalysisAndJson(benchmark::State& state) {
  const design::Request r = request(state.range(0) != 0);
  for (auto _ : state) {
    const design::Analysis a = design::analyse(r, *design::parts_of(r).parts);
    benchmark::DoNotOptimize(design::to_json(a));
  }
}
BENCHMARK(BM_AnalysisAndJson)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ToolJson(benchmark::State& state) {
  const std::vector<std::string> args = {"--r1", "50", "--r2",     "600", "--q",      "5",
                                         "--f",  "7",  "--coil-q", "200", "--format", "json"};
  for (auto _ : state) benchmark::DoNotOptimize(design::run_tool(args));
}
BENCHMARK(BM_ToolJson)->Unit(benchmark::kMicrosecond);

}  // namespace
