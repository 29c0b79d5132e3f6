// The native back-end: the x87 unit itself, one instruction per operation.
//
// Each operation runs under the working settings (nearest even, 64-bit
// precision) with every exception masked, loading them for the one instruction
// when the caller's differ; it clears the flags when one of those that count
// is still set, runs its instruction and reads the status word. The flags,
// read with the operand classes, say which fault the operation met.
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "arith/formula_bounded.hpp"
#include "arith/formula_estimate.hpp"
#include "arith/power.hpp"
#include "arith/x87_bounds.hpp"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define CONSOLE_HAVE_X87 1
#endif

namespace zvenocal {

#ifdef CONSOLE_HAVE_X87
namespace {

// 0x1332 with every exception masked: the faults are taken from the flags.
constexpr std::uint16_t masked_control = 0x133F;

constexpr std::uint16_t flag_invalid = 0x01;
constexpr std::uint16_t flag_divide_by_zero = 0x04;
constexpr std::uint16_t flag_overflow = 0x08;

struct X87Result {
  long double value;
  std::uint16_t status;
};

// The caller's settings usually are the working ones already (the process
// default differs from 0x1332 only in the ignored infinity bit and the
// masks); then the settings are left alone, which costs far less.
bool settings_ready() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return (control & 0x0F3F) == (masked_control & 0x0F3F);
}

// The flags are cleared only when one of the three that count is set: the
// clear costs more than a look at the status word.
#define X87_FAST(insn)                                               \
  "fnstsw %%ax\n\ttestb $0x0D, %%al\n\tjz 1f\n\tfnclex\n1:\n\t" insn \
  "\n\t"                                                             \
  "fnstsw %[status]"
#define X87_SLOW_ENTER "fnstcw %[saved]\n\tfldcw %[control]\n\tfnclex\n\t"
#define X87_SLOW_LEAVE "\n\tfnstsw %[status]\n\tfnclex\n\tfldcw %[saved]"
#define X87_SLOW(insn) X87_SLOW_ENTER insn X87_SLOW_LEAVE

// st(0) = a, st(1) = b; the non-popping forms with st(0) as destination keep
// the operand order of the mnemonic (st(0) op st(1)).
#define X87_BINARY(name, insn)                                                               \
  X87Result name(long double a, long double b) {                                             \
    long double r;                                                                           \
    std::uint16_t status = 0;                                                                \
    if (settings_ready()) {                                                                  \
      asm volatile(X87_FAST(insn) : "=t"(r), [status] "=m"(status) : "0"(a), "u"(b) : "ax"); \
    } else {                                                                                 \
      std::uint16_t saved = 0;                                                               \
      asm volatile(X87_SLOW(insn)                                                            \
                   : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)                     \
                   : "0"(a), "u"(b), [control] "m"(masked_control));                         \
    }                                                                                        \
    return {r, status};                                                                      \
  }

#define X87_UNARY(name, insn)                                                        \
  X87Result name(long double a) {                                                    \
    long double r;                                                                   \
    std::uint16_t status = 0;                                                        \
    if (settings_ready()) {                                                          \
      asm volatile(X87_FAST(insn) : "=t"(r), [status] "=m"(status) : "0"(a) : "ax"); \
    } else {                                                                         \
      std::uint16_t saved = 0;                                                       \
      asm volatile(X87_SLOW(insn)                                                    \
                   : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)             \
                   : "0"(a), [control] "m"(masked_control));                         \
    }                                                                                \
    return {r, status};                                                              \
  }

X87_BINARY(x87_add, "fadd %%st(1), %%st")
X87_BINARY(x87_subtract, "fsub %%st(1), %%st")
X87_BINARY(x87_multiply, "fmul %%st(1), %%st")
X87_BINARY(x87_divide, "fdiv %%st(1), %%st")
X87_BINARY(x87_scale, "fscale")
X87_UNARY(x87_sqrt, "fsqrt")
X87_UNARY(x87_round, "frndint")

struct X87Single {
  float value;
  std::uint16_t status;
};

X87Single x87_store_single(long double a) {
  float r = 0;
  std::uint16_t status = 0;
  if (settings_ready()) {
    asm volatile(X87_FAST("fsts %[out]") : [out] "=m"(r), [status] "=m"(status) : "t"(a) : "ax");
  } else {
    std::uint16_t saved = 0;
    asm volatile(X87_SLOW("fsts %[out]")
                 : [out] "=m"(r), [saved] "+m"(saved), [status] "=m"(status)
                 : "t"(a), [control] "m"(masked_control));
  }
  return {r, status};
}

#undef X87_BINARY
#undef X87_UNARY
#undef X87_FAST
#undef X87_SLOW
#undef X87_SLOW_ENTER
#undef X87_SLOW_LEAVE

// Invalid, division by zero and overflow, in that order: one instruction
// never raises two of them.
ArithFault fault_of(std::uint16_t status) {
  if ((status & flag_invalid) != 0) return ArithFault::invalid;
  if ((status & flag_divide_by_zero) != 0) return ArithFault::divide_by_zero;
  if ((status & flag_overflow) != 0) return ArithFault::overflow;
  return ArithFault::none;
}

// The instructions of a formula. The flags stay set once raised, so the
// status word is read once after the instructions instead of after each one
// (a read that waits for the unit to finish all of them).
inline long double fx_add(long double a, long double b) {
  long double r;
  asm volatile("fadd %%st(1), %%st" : "=t"(r) : "0"(a), "u"(b));
  return r;
}
inline long double fx_subtract(long double a, long double b) {
  long double r;
  asm volatile("fsub %%st(1), %%st" : "=t"(r) : "0"(a), "u"(b));
  return r;
}
inline long double fx_divide(long double a, long double b) {
  long double r;
  asm volatile("fdiv %%st(1), %%st" : "=t"(r) : "0"(a), "u"(b));
  return r;
}
inline long double fx_round(long double a) {
  long double r;
  asm volatile("frndint" : "=t"(r) : "0"(a));
  return r;
}
// a * 2^n for an integer-valued n.
inline long double fx_scale(long double a, long double n) {
  long double r;
  asm volatile("fscale" : "=t"(r) : "0"(a), "u"(n));
  return r;
}
inline std::uint16_t fx_status() {
  std::uint16_t status;
  asm volatile("fnstsw %%ax" : "=a"(status));
  return status;
}

constexpr std::uint16_t counting_flags = flag_invalid | flag_divide_by_zero | flag_overflow;

Checked<extended> checked(X87Result r) {
  return {from_long_double(r.value), fault_of(r.status)};
}

class HardwareArithmetic final : public Arithmetic {
 public:
  const char* name() const override { return "hardware"; }

  extended widen(float value) const override { return from_long_double(static_cast<long double>(value)); }
  extended widen(double value) const override { return from_long_double(static_cast<long double>(value)); }

  Checked<extended> add(extended a, extended b) const override {
    return checked(x87_add(to_long_double(a), to_long_double(b)));
  }
  Checked<extended> subtract(extended a, extended b) const override {
    return checked(x87_subtract(to_long_double(a), to_long_double(b)));
  }
  Checked<extended> multiply(extended a, extended b) const override {
    return checked(x87_multiply(to_long_double(a), to_long_double(b)));
  }
  Checked<extended> divide(extended a, extended b) const override {
    return checked(x87_divide(to_long_double(a), to_long_double(b)));
  }
  Checked<extended> square_root(extended x) const override {
    Checked<extended> r = checked(x87_sqrt(to_long_double(x)));
    // The unit reports a negative operand as an invalid operation like any
    // other; a NaN operand stays invalid.
    if (r.fault == ArithFault::invalid && sign_of(x) && !is_nan(x)) r.fault = ArithFault::negative_sqrt;
    return r;
  }
  Checked<extended> power(extended base, extended exponent) const override {
    return power_steps(*this, base, exponent);
  }
  bool evaluate_bounded(std::span<const FormulaStep> steps, float& value) const override {
    if (!settings_ready()) return Arithmetic::evaluate_bounded(steps, value);
    // The flags are read at the end: none may be set before.
    if ((fx_status() & counting_flags) != 0) asm volatile("fnclex");
    return bounded::evaluate(x87::BoundsOps{*this}, steps, value);
  }
  Checked<float> store_single(extended x) const override {
    // The unit stores infinities and quiet NaNs without a flag; neither may
    // reach a variable.
    switch (classify(x)) {
      case ExtendedClass::quiet_nan:
      case ExtendedClass::signaling_nan:
      case ExtendedClass::unsupported:
        return {0.0F, ArithFault::invalid};
      case ExtendedClass::infinity:
        return {0.0F, ArithFault::overflow};
      default:
        break;
    }
    const X87Single r = x87_store_single(to_long_double(x));
    const ArithFault fault = fault_of(r.status);
    return {fault == ArithFault::none ? r.value : 0.0F, fault};
  }
  Checked<extended> round_to_integer(extended x) const override {
    return checked(x87_round(to_long_double(x)));
  }
  Checked<extended> scale(extended x, extended n) const override {
    return checked(x87_scale(to_long_double(x), to_long_double(n)));
  }

  // The same instructions as the single operations, kept in the registers.
  // With |v| below 32767.5 only the scaling can raise a flag that counts.
  Checked<extended> power_from_log(extended v, extended (*exp2_minus_1)(extended)) const override {
    if (!settings_ready()) return Arithmetic::power_from_log(v, exp2_minus_1);
    const long double lv = to_long_double(v);
    const long double n = fx_round(lv);
    const long double f = fx_subtract(lv, n);
    long double r = fx_add(1.0L, to_long_double(exp2_minus_1(absolute(from_long_double(f)))));
    if (std::signbit(f) && f != 0) r = fx_divide(1.0L, r);
    if (n == 0) return {from_long_double(r), ArithFault::none};
    asm volatile("fnstsw %%ax\n\ttestb $0x0D, %%al\n\tjz 1f\n\tfnclex\n1:" ::: "ax");
    r = fx_scale(r, n);
    const ArithFault fault = (fx_status() & flag_overflow) != 0 ? ArithFault::overflow : ArithFault::none;
    return {from_long_double(r), fault};
  }

  // The formula on the unit's own register stack, which is the formula's
  // stack: a load pushes, a binary operation pops, a load followed by a
  // binary operation is that operation with the single as its memory operand.
  // No value of the formula passes through memory, and the status word is
  // read once, after the store. When a flag that counts is found set, the
  // formula is done again one operation at a time, which finds the operation
  // that faulted (all of them are pure). Whatever this way does not cover
  // (other settings, a NaN operand, a result that is no finite single) goes
  // the way of the single operations too. A power other than a square
  // comes from power's memo (the single operations put it there); at a
  // square the formula goes on the bounded way.
  //
  // While values stand on the register stack no code of the compiler's own
  // may touch the unit: everything between the instructions is integer code,
  // and the stack is emptied into memory before the bounded way goes on.
  FormulaResult evaluate(std::span<const FormulaStep> steps) const override {
    // A formula with a power goes the binary64 estimate's way first, which
    // costs less than the bounded way and a power's steps.
    float estimated = 0;
    if (bounded::has_power(steps) && estimate::evaluate(*this, steps, estimated))
      return {estimated, ArithFault::none, steps.size()};
    if (!settings_ready()) return Arithmetic::evaluate(steps);
    std::size_t depth = 0;  // values on the register stack
    const auto give_up = [&] {
      for (; depth > 0; --depth) asm volatile("fstp %%st(0)" ::: "st");
      return Arithmetic::evaluate(steps);
    };
    // At a power the bounded way goes on from the values on the register
    // stack, which are exact; the single operations decide what that way
    // leaves open.
    const auto bounded_way = [&](std::size_t at) {
      if ((fx_status() & counting_flags) != 0) return give_up();
      std::array<long double, formula_depth> spilled;
      const std::size_t spilled_depth = depth;
      for (; depth > 0; --depth) asm volatile("fstpt %0" : "=m"(spilled[depth - 1])::"st");
      float value = 0;
      if (bounded::evaluate(x87::BoundsOps{*this}, steps, value, at,
                            std::span<const long double>(spilled).first(spilled_depth)))
        return FormulaResult{value, ArithFault::none, steps.size()};
      return Arithmetic::evaluate(steps);
    };
    const std::size_t count = steps.size();
    for (std::size_t i = 0; i < count; ++i) {
      const FormulaStep& step = steps[i];
      switch (step.op) {
        case FormulaOp::load: {
          // A NaN operand raises the invalid flag on the load itself, where the
          // single operations would let it pass.
          const float& operand = *step.operand;
          if (std::isnan(operand)) return give_up();
          const FormulaOp next = i + 1 < count ? steps[i + 1].op : FormulaOp::load;
          if (next == FormulaOp::power) {
            // A square goes on the bounded way; any other power of a single
            // comes from power's memo, or the single operations compute it.
            const float exponent = *steps[i + 1].operand;
            if (exponent == 2.0F) return bounded_way(i);
            Checked<extended> p{};
            if (!recall_power(*this, widen(operand), widen(exponent), p) || p.fault != ArithFault::none)
              return give_up();
            asm volatile("fldt %0" ::"m"(p.value) : "st");
            ++depth;
            ++i;
            break;
          }
          if (depth > 0) {
            bool fused = true;
            switch (next) {
              case FormulaOp::add:
                asm volatile("fadds %0" ::"m"(operand) : "st");
                break;
              case FormulaOp::subtract:
                asm volatile("fsubs %0" ::"m"(operand) : "st");
                break;
              case FormulaOp::multiply:
                asm volatile("fmuls %0" ::"m"(operand) : "st");
                break;
              case FormulaOp::divide:
                asm volatile("fdivs %0" ::"m"(operand) : "st");
                break;
              case FormulaOp::divide_reversed:
                asm volatile("fdivrs %0" ::"m"(operand) : "st");
                break;
              default:
                fused = false;
                break;
            }
            if (fused) {
              ++i;
              break;
            }
          }
          asm volatile("flds %0" ::"m"(operand) : "st");
          ++depth;
          break;
        }
        case FormulaOp::square_root:
          asm volatile("fsqrt" ::: "st");
          break;
        case FormulaOp::power: {
          const float exponent = *step.operand;
          if (exponent == 2.0F) return bounded_way(i);
          extended base{};
          asm volatile("fstpt %0" : "=m"(base)::"st");
          --depth;
          Checked<extended> p{};
          if (!recall_power(*this, base, widen(exponent), p) || p.fault != ArithFault::none) return give_up();
          asm volatile("fldt %0" ::"m"(p.value) : "st");
          ++depth;
          break;
        }
        // In the assembler's operand order these pop forms leave below op top
        // (fsubrp, fdivrp) and top / below (fdivp) in the register below.
        case FormulaOp::add:
          asm volatile("faddp %%st, %%st(1)" ::: "st");
          --depth;
          break;
        case FormulaOp::subtract:
          asm volatile("fsubrp %%st, %%st(1)" ::: "st");
          --depth;
          break;
        case FormulaOp::multiply:
          asm volatile("fmulp %%st, %%st(1)" ::: "st");
          --depth;
          break;
        case FormulaOp::divide:
          asm volatile("fdivrp %%st, %%st(1)" ::: "st");
          --depth;
          break;
        case FormulaOp::divide_reversed:
          asm volatile("fdivp %%st, %%st(1)" ::: "st");
          --depth;
          break;
      }
    }
    // A flag that counts, set here or before (this way does not clear them
    // first), or a result that is no finite single: the single operations
    // decide.
    float value = 0;
    asm volatile("fstps %0" : "=m"(value)::"st");
    --depth;
    if ((fx_status() & counting_flags) != 0 || !std::isfinite(value)) return Arithmetic::evaluate(steps);
    return {value, ArithFault::none, steps.size()};
  }
};

}  // namespace

const Arithmetic* hardware_arithmetic() {
  static const HardwareArithmetic instance;
  return &instance;
}

#else

const Arithmetic* hardware_arithmetic() {
  return nullptr;
}

#endif

const Arithmetic& choose_arithmetic(bool no87_entry) {
  const Arithmetic* hardware = hardware_arithmetic();
  if (no87_entry || hardware == nullptr) return software_arithmetic();
  return *hardware;
}

int error_number(ArithFault fault) {
  switch (fault) {
    case ArithFault::none:
      return 0;
    case ArithFault::invalid:
    case ArithFault::overflow:
    case ArithFault::power_overflow:
      return 6;
    case ArithFault::divide_by_zero:
      return 11;
    case ArithFault::negative_sqrt:
    case ArithFault::power_domain:
    case ArithFault::power_pole:
      return 5;
  }
  return 0;
}

}  // namespace zvenocal
