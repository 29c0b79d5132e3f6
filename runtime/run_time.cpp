#include "runtime/run_time.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/console_policy.hpp"
#include "runtime/error_texts.hpp"
#include "runtime/output.hpp"

namespace zvenocal {

namespace {

void append_hex4(std::string& out, std::uint16_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(value >> shift) & 0xF]);
}

}  // namespace

std::optional<std::uint16_t> statement_at(std::span<const StatementEntry> table, std::uint16_t offset) {
  std::optional<StatementEntry> best;
  for (const StatementEntry& e : table) {
    if (e.start == 0) break;
    if (e.start >= offset) continue;
    if (!best || e.start > best->start || (e.start == best->start && e.number > best->number)) best = e;
  }
  if (!best) return std::nullopt;
  return best->number;
}

std::string report_text(int number, const ProgramLayout& layout, std::uint16_t offset) {
  std::string out = "\r\n";
  out += error_text(number);
  if (std::optional<std::uint16_t> statement = statement_at(layout.table, offset)) {
    out += " in ";
    out += "line ";
    out += std::to_string(*statement);
    out += " of ";
  } else {
    out += " in ";
  }
  out += "module ";
  out += layout.module_name;
  out += " at address ";
  append_hex4(out, layout.segment);
  out.push_back(':');
  append_hex4(out, offset);
  out += "\r\n";
  return out;
}

std::string_view fatal_failure_text(int code) {
  switch (code) {
    case 0:
      return "\r\nrun-time error R6000\r\n- stack overflow\r\n";
    case 2:
      return "\r\nrun-time error R6002\r\n- floating point not loaded\r\n";
    default:
      return "\r\nrun-time error R6003\r\n- integer divide by 0\r\n";
  }
}

RunTime::RunTime(platform::Host& host, KeyFlags& flags, KeySource& keys)
    : host_(host), flags_(flags), keys_(&keys) {}

void RunTime::attach_console(Console& console, bool stdin_is_terminal, bool stdout_is_terminal) {
  console_ = &console;
  stdin_terminal_ = stdin_is_terminal;
  stdout_terminal_ = stdout_is_terminal;
}

void RunTime::slow_statement_hook() {
  poll_keys();
  if (break_pending_) {
    break_pending_ = false;
    break_program();
  }
}

void RunTime::poll_keys() {
  for (;;) {
    if (flags_.event_pending.exchange(0, std::memory_order_acq_rel) != 0) {
      if (flags_.redraw_request.exchange(0) != 0 && console_ != nullptr) {
        const ScreenSize size = screen_size(host_.console_facts());
        console_->redraw(size.columns, size.rows);
      }
      // The first request that is set is taken; the event flag is set again
      // first, so that the others are found on the next pass.
      if (flags_.echo_request.exchange(0) != 0) {
        flags_.event_pending.store(1);
        if (console_ != nullptr) console_->toggle_printer_echo();
        continue;
      }
      if (flags_.pause_request.exchange(0) != 0) {
        flags_.event_pending.store(1);
        paused_ = !paused_;
        flags_.paused.store(paused_ ? 1 : 0);
        continue;
      }
      if (flags_.break_request.exchange(0) != 0) {
        flags_.event_pending.store(1);
        break_pending_ = true;
        paused_ = false;
        flags_.paused.store(0);
      }
    }
    if (!paused_ || break_pending_) return;
    // Paused: stand still without spinning until the interceptor reports.
    if (console_ != nullptr) console_->flush();
    host_.wait_for_wake(-1);
  }
}

void RunTime::console_write(std::string_view bytes) {
  if (console_ != nullptr) {
    console_->console_write(bytes);
  } else {
    host_.write_stdout(bytes);
  }
}

void RunTime::flush_output() {
  if (console_ != nullptr) console_->flush();
}

void RunTime::raise_error(int number) {
  if (exiting_) exit_program(0);
  state_ = State::numbered_error;
  console_write(report_text(number, layout_, offset_));
  exit_program(0);
}

void RunTime::break_program() {
  keys_->discard_keys();
  state_ = State::break_key;
  console_write("*Break*");
  exit_program(0);
}

void RunTime::end_program() {
  state_ = State::none;
  exit_program(0);
}

void RunTime::fatal_failure(int code) {
  state_ = State::startup_failure;
  console_write(fatal_failure_text(code));
  if (code == 0) {
    if (console_ != nullptr) console_->flush();
    host_.exit_process(255);
    std::abort();
  }
  exit_program(255);
}

void RunTime::startup_failure(std::string_view text) {
  state_ = State::startup_failure;
  std::string out = "\r\n";
  out += text;
  out += "\r\n";
  console_write(out);
  exit_program(0);
}

void RunTime::exit_program(int status) {
  // A failure met on the way out (the printer failing under echo while the
  // exit prompt is written) must not start a second way out.
  if (!exiting_) {
    exiting_ = true;
    if (state_ != State::startup_failure && console_ != nullptr) {
      if (state_ != State::none && stdin_terminal_ && stdout_terminal_) exit_prompt();
      if (console_->has_terminal()) console_->give_back();
    }
  }
  if (console_ != nullptr) console_->flush();
  host_.give_back_terminal();
  if (!exit_notice_.empty()) {
    const std::string notice = std::move(exit_notice_);
    exit_notice_.clear();
    host_.write_stderr(notice);
  }
  host_.exit_process(status);
  std::abort();  // a host whose exit returned
}

void RunTime::exit_prompt() {
  console_write("\r\n");
  console_write("Hit any key to return to system");
  if (console_ != nullptr) console_->flush();
  // A moment for keys typed just before the prompt to arrive, so that they
  // are discarded with the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  keys_->discard_keys();
  wait_for_key();
  console_write("\r\n");
}

void RunTime::wait_for_key() {
  // Break, pause and echo are swallowed by the interceptor and never reach
  // the type-ahead buffer, so only a real key ends this wait.
  for (;;) {
    if (keys_->take_key()) return;
    if (console_ != nullptr) console_->flush();
    host_.wait_for_wake(-1);
  }
}

}  // namespace zvenocal
