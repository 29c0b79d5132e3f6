// Random formulas, most of their powers squares, on random singles: where the
// bounded way decides a formula, each back-end's operations one by one give the
// same single with no fault; and the whole evaluation, which goes the bounded
// way first, gives what the operations one by one give.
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

void check(const zvenocal::Arithmetic& arith, const std::vector<FormulaStep>& steps) {
  const FormulaResult single = arith.zvenocal::Arithmetic::evaluate(steps);
  float value = 0;
  if (arith.evaluate_bounded(steps, value)) {
    if (single.fault != zvenocal::ArithFault::none) std::abort();
    if (std::memcmp(&value, &single.value, sizeof value) != 0) std::abort();
  }
  if (!same(arith.evaluate(steps), single)) std::abort();
}

}  // namespace

// Each record: one byte for the operation; a load takes the next four bytes as
// its single; a power takes one byte, below 192 for the exponent 2, else the
// next four bytes as its exponent. Operations the stack cannot take are
// skipped, and the formula is closed with additions down to one value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<float> operands;
  operands.reserve(size + 1);  // no reallocation: the steps point into it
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
    if (op == FormulaOp::load) {
      float v = 0;
      if (!single(v)) break;
      if (depth == zvenocal::formula_depth) continue;
      operands.push_back(v);
      steps.push_back({op, &operands.back()});
      ++depth;
    } else if (op == FormulaOp::power) {
      if (at >= size) break;
      float v = 2.0F;
      if (data[at++] >= 192 && !single(v)) break;
      if (depth == 0) continue;
      operands.push_back(v);
      steps.push_back({op, &operands.back()});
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

  check(zvenocal::software_arithmetic(), steps);
  if (const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic()) check(*hardware, steps);
  return 0;
}
