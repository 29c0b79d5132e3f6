// The native back-end: the x87 unit itself, one instruction per operation.
//
// Each operation loads the working settings (nearest even, 64-bit precision)
// with every exception masked, clears the flags, runs its instruction and reads
// the status word, then gives back the caller's settings. The flags, read with
// the operand classes, say which fault the operation met.
#include <cfloat>

#include "console/power.hpp"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define CONSOLE_HAVE_X87 1
#endif

namespace console {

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

#define X87_ENTER "fnstcw %[saved]\n\tfldcw %[control]\n\tfnclex\n\t"
#define X87_LEAVE "\n\tfnstsw %[status]\n\tfnclex\n\tfldcw %[saved]"

// st(0) = a, st(1) = b; the non-popping forms with st(0) as destination keep
// the operand order of the mnemonic (st(0) op st(1)).
X87Result x87_add(long double a, long double b) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fadd %%st(1), %%st" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), "u"(b), [control] "m"(masked_control));
  return {r, status};
}

X87Result x87_subtract(long double a, long double b) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fsub %%st(1), %%st" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), "u"(b), [control] "m"(masked_control));
  return {r, status};
}

X87Result x87_multiply(long double a, long double b) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fmul %%st(1), %%st" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), "u"(b), [control] "m"(masked_control));
  return {r, status};
}

X87Result x87_divide(long double a, long double b) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fdiv %%st(1), %%st" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), "u"(b), [control] "m"(masked_control));
  return {r, status};
}

X87Result x87_scale(long double a, long double n) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fscale" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), "u"(n), [control] "m"(masked_control));
  return {r, status};
}

X87Result x87_sqrt(long double a) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fsqrt" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), [control] "m"(masked_control));
  return {r, status};
}

X87Result x87_round(long double a) {
  long double r;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "frndint" X87_LEAVE
               : "=t"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "0"(a), [control] "m"(masked_control));
  return {r, status};
}

struct X87Single {
  float value;
  std::uint16_t status;
};

X87Single x87_store_single(long double a) {
  float r = 0;
  std::uint16_t saved = 0, status = 0;
  asm volatile(X87_ENTER "fsts %[out]" X87_LEAVE
               : [out] "=m"(r), [saved] "+m"(saved), [status] "=m"(status)
               : "t"(a), [control] "m"(masked_control));
  return {r, status};
}

#undef X87_ENTER
#undef X87_LEAVE

// Invalid, division by zero and overflow, in that order: one instruction
// never raises two of them.
ArithFault fault_of(std::uint16_t status) {
  if ((status & flag_invalid) != 0) return ArithFault::invalid;
  if ((status & flag_divide_by_zero) != 0) return ArithFault::divide_by_zero;
  if ((status & flag_overflow) != 0) return ArithFault::overflow;
  return ArithFault::none;
}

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

}  // namespace console
