// Random formulas on random singles: each back-end's evaluation of the whole
// formula against the same formula done one operation at a time, and the two
// back-ends against each other. Value bits, fault and failing step must agree.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arith/extended.hpp"

namespace {

using zvenocal::FormulaOp;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

bool same(const FormulaResult& a, const FormulaResult& b) {
  return std::memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.fault == b.fault &&
         a.failed_step == b.failed_step;
}

}  // namespace

// Each record: one byte for the operation; a load or a power takes the next
// four bytes as its single. Operations the stack cannot take are skipped, and
// the formula is closed with additions down to one value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<float> operands;
  operands.reserve(size);  // no reallocation: the steps point into it
  std::vector<FormulaStep> steps;
  std::size_t depth = 0;
  std::size_t at = 0;
  auto single = [&](float& out) {
    if (at + 4 > size) return false;
    std::memcpy(&out, data + at, 4);
    at += 4;
    return true;
  };
  while (at < size) {
    const auto op = static_cast<FormulaOp>(data[at++] % 8);
    if (op == FormulaOp::load || op == FormulaOp::power) {
      float v = 0;
      if (!single(v)) break;
      if (op == FormulaOp::load && depth == zvenocal::formula_depth) continue;
      if (op == FormulaOp::power && depth == 0) continue;
      operands.push_back(v);
      steps.push_back({op, &operands.back()});
      if (op == FormulaOp::load) ++depth;
    } else if (op == FormulaOp::square_root) {
      if (depth == 0) continue;
      steps.push_back({op});
    } else {
      if (depth < 2) continue;
      steps.push_back({op});
      --depth;
    }
  }
  if (depth == 0) {
    operands.push_back(1.0F);
    steps.push_back({FormulaOp::load, &operands.back()});
    depth = 1;
  }
  for (; depth > 1; --depth) steps.push_back({FormulaOp::add});

  const zvenocal::Arithmetic& software = zvenocal::software_arithmetic();
  const FormulaResult soft_whole = software.evaluate(steps);
  if (!same(soft_whole, software.zvenocal::Arithmetic::evaluate(steps))) std::abort();
  if (const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic()) {
    const FormulaResult hard_whole = hardware->evaluate(steps);
    if (!same(hard_whole, hardware->zvenocal::Arithmetic::evaluate(steps))) std::abort();
    if (!same(hard_whole, soft_whole)) std::abort();
  }
  return 0;
}
