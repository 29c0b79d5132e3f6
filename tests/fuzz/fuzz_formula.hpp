// A fuzz input read as a formula: each record one byte for the operation; a
// load takes the next four bytes as its single; a power takes one byte, below
// 192 for the exponent 2, else the next four bytes as its exponent.
// Operations the stack cannot take are skipped, and the formula is closed
// with additions down to one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arith/extended.hpp"

struct FuzzFormula {
  std::vector<float> operands;  // the steps point into it
  std::vector<zvenocal::FormulaStep> steps;
};

inline FuzzFormula read_fuzz_formula(const std::uint8_t* data, std::size_t size) {
  using zvenocal::FormulaOp;
  FuzzFormula f;
  f.operands.reserve(size + 1);  // no reallocation: the steps point into it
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
      f.operands.push_back(v);
      f.steps.push_back({op, &f.operands.back()});
      ++depth;
    } else if (op == FormulaOp::power) {
      if (at >= size) break;
      float v = 2.0F;
      if (data[at++] >= 192 && !single(v)) break;
      if (depth == 0) continue;
      f.operands.push_back(v);
      f.steps.push_back({op, &f.operands.back()});
    } else if (op == FormulaOp::square_root) {
      if (depth == 0) continue;
      f.steps.push_back({op});
    } else {
      if (depth < 2) continue;
      f.steps.push_back({op});
      --depth;
    }
  }
  if (depth == 0) {
    f.operands.push_back(1.0F);
    f.steps.push_back({FormulaOp::load, &f.operands.back()});
    depth = 1;
  }
  for (; depth > 1; --depth) f.steps.push_back({FormulaOp::add});
  return f;  // moved: the operands' storage, and so the steps' pointers, stay
}
