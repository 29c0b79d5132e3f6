// How the program stops: the error state, the run-time error report with its
// statement number and address, the break and pause keys as `poll_keys` acts
// on them, and the common way out with its exit prompt and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host.hpp"
#include "runtime/key_flags.hpp"
#include "terminal/keys.hpp"

namespace zvenocal {

class Console;

// One entry of the main program's statement table: where the statement's
// code starts (the position of its call of `statement_hook`) and its number.
// The table ends with an entry whose start is 0.
struct StatementEntry {
  std::uint16_t start;
  std::uint16_t number;
};

// The statement of a failure point: of all entries whose start lies strictly
// below the offset, the one with the greatest start; equal starts go to the
// larger number. The whole table is scanned. Empty when none lies below.
std::optional<std::uint16_t> statement_at(std::span<const StatementEntry> table, std::uint16_t offset);

// The program's failure points: the code segment, the statement table and
// the module name the report shows.
struct ProgramLayout {
  std::string_view module_name;
  std::uint16_t segment = 0;
  std::span<const StatementEntry> table;
};

// The report of a numbered error, byte for byte, from its leading CR LF to
// its closing CR LF. Without a statement (an error before the first
// statement) the location part names only the module and the address.
std::string report_text(int number, const ProgramLayout& layout, std::uint16_t offset);

// The text `fatal_failure` writes for its code (0, 2 or 3).
std::string_view fatal_failure_text(int code);

// Where the type-ahead keys come from; the key interceptor's side.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool key_waiting() = 0;
  virtual std::optional<BiosKey> take_key() = 0;
  virtual void discard_keys() = 0;
};

class RunTime {
 public:
  enum class State : std::uint8_t { none, numbered_error, break_key, startup_failure };

  RunTime(platform::Host& host, KeyFlags& flags, KeySource& keys);
  RunTime(const RunTime&) = delete;
  RunTime& operator=(const RunTime&) = delete;

  // Set once start-up has them; before, reports go straight to standard
  // output and nothing of the console is given back.
  void attach_console(Console& console, bool stdin_is_terminal, bool stdout_is_terminal);
  void set_layout(const ProgramLayout& layout) { layout_ = layout; }
  void set_keys(KeySource& keys) { keys_ = &keys; }
  void set_failure_offset(std::uint16_t offset) { offset_ = offset; }
  // A notice for the user (a character set that cannot be converted),
  // written once on standard error after the terminal is given back, on
  // every way out the program takes itself.
  void set_exit_notice(std::string text) { exit_notice_ = std::move(text); }
  std::uint16_t* failure_offset_slot() { return &offset_; }
  // statement_hook acts when one of these is set.
  const std::atomic<std::uint8_t>* event_pending_flag() const { return &flags_.event_pending; }
  const bool* break_pending_flag() const { return &break_pending_; }

  // Before every statement: one exchange and a test when nothing is pending.
  void statement_hook() {
    if (flags_.event_pending.load(std::memory_order_relaxed) != 0 || break_pending_) slow_statement_hook();
  }
  // Acts on the interceptor's requests, and redraws the screen when the host
  // reported a new size or the end of a stop; holds while paused. Returns
  // when a pass finds nothing, or has just taken a break request.
  void poll_keys();
  bool break_pending() const { return break_pending_; }
  bool paused() const { return paused_; }
  State state() const { return state_; }

  [[noreturn]] void raise_error(int number);
  [[noreturn]] void break_program();
  [[noreturn]] void end_program();
  [[noreturn]] void fatal_failure(int code);
  // A start-up check that failed: line end, the text, line end, status 0.
  [[noreturn]] void startup_failure(std::string_view text);
  [[noreturn]] void exit_program(int status);

  // The bytes of console output: teletype through the display cursor, or to
  // standard output when it is redirected (or no console exists yet).
  void console_write(std::string_view bytes);
  // Sends what the console holds buffered; before every wait.
  void flush_output();
  // Whether standard input or output is a terminal.
  bool has_terminal() const { return stdin_terminal_ || stdout_terminal_; }

 private:
  void slow_statement_hook();
  void exit_prompt();
  void wait_for_key();

  platform::Host& host_;
  KeyFlags& flags_;
  KeySource* keys_;
  Console* console_ = nullptr;
  bool stdin_terminal_ = false;
  bool stdout_terminal_ = false;
  ProgramLayout layout_;
  std::uint16_t offset_ = 0;
  State state_ = State::none;
  bool break_pending_ = false;
  bool paused_ = false;
  bool exiting_ = false;
  std::string exit_notice_;
};

}  // namespace zvenocal
