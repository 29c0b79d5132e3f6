// The operations the main program calls, in one place. The main program
// holds a `Services&`; a run has the real ones (start_up.hpp), a test may put
// its own in to watch the calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "arith/extended.hpp"
#include "runtime/string_space.hpp"

namespace zvenocal {

class Services {
 public:
  virtual ~Services() = default;

  // Screen output.
  virtual void clear_screen() = 0;
  virtual void print_text(std::string_view text) = 0;
  virtual void print_text_line(std::string_view text) = 0;
  virtual void print_single(float value) = 0;
  // A result row in one call: print_text of `prefix`, print_single of
  // `value`, print_text_line of `unit`, the failure point moved on to
  // `value_offset` and `unit_offset` before the second and third.
  virtual void print_result_row(std::string_view prefix, float value, std::string_view unit,
                                std::uint16_t value_offset, std::uint16_t unit_offset) {
    print_text(prefix);
    place_failure(value_offset);
    print_single(value);
    place_failure(unit_offset);
    print_text_line(unit);
  }
  // The texts the main program prints, handed over once before it runs: they
  // stay where they are, unchanged, for the whole run, so the output may
  // keep each one ready in the form it goes out in. Nothing else changes.
  virtual void keep_fixed_texts(std::span<const std::string_view> /*texts*/) {}

  // Line input: returns only when the target holds the new value.
  virtual void input_value(std::string_view prompt, float& target) = 0;
  virtual void input_value(std::string_view prompt, StringVar& target) = 0;

  // Before every statement: the break, pause and echo keys act here.
  virtual void statement_hook() = 0;
  // Where in the main program's code the next failure would be reported: the
  // offset just past the operation about to run.
  virtual void set_failure_offset(std::uint16_t offset) = 0;
  // Where set_failure_offset keeps the offset, for a caller that writes it
  // there itself before each operation; none: it calls set_failure_offset.
  virtual std::uint16_t* failure_offset_slot() { return nullptr; }
  // The failure point moved on, in the slot or through set_failure_offset.
  void place_failure(std::uint16_t offset) {
    if (std::uint16_t* const slot = failure_offset_slot()) {
      *slot = offset;
    } else {
      set_failure_offset(offset);
    }
  }
  // What statement_hook tests before it does anything, for a caller that
  // tests it itself and calls only when one is set; none: it always calls.
  struct HookFlags {
    const std::atomic<std::uint8_t>* event_pending = nullptr;
    const bool* break_pending = nullptr;
  };
  virtual HookFlags statement_hook_flags() { return {}; }

  virtual const Arithmetic& arithmetic() = 0;

  [[noreturn]] virtual void raise_error(int number) = 0;
  [[noreturn]] virtual void end_program() = 0;
};

}  // namespace zvenocal
