// A host for unit tests: no terminal, no process exit. Everything written is
// recorded; input comes from strings; exiting throws `ProcessExit`.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.hpp"
#include "runtime/console_policy.hpp"

namespace testing_support {

struct ProcessExit {
  int status;
};

class FakeHost : public platform::Host {
 public:
  platform::ConsoleFacts facts;
  std::vector<std::string> env;
  platform::DosVersion version{6, 1};
  std::size_t data_bytes = 65536;
  bool fpu_usable = true;
  // The character sets of a console a test sets up itself (`setup`).
  platform::Charset terminal_set{platform::Charset::Kind::utf8, {}};
  platform::Charset redirected_set{};

  std::string stdout_bytes;
  std::string stderr_bytes;
  // Calls of give_back_terminal, taken or not, and how many of them came
  // before standard error was last written.
  int give_back_calls = 0;
  int give_back_calls_before_stderr = -1;
  std::string terminal_bytes;
  int terminal_writes = 0;  // calls of write_terminal
  std::string printer_bytes;
  // Anything but none: every printer write fails with it.
  platform::DeviceError printer_error = platform::DeviceError::none;
  std::deque<std::string> input_chunks;
  // Standard input is a file: a read of it never waits.
  bool input_is_file = false;
  // What standard output and the terminal had been sent at each read of
  // standard input.
  std::vector<std::string> stdout_at_reads;
  std::vector<std::string> terminal_at_reads;
  bool terminal_taken = false;
  int give_backs = 0;
  std::string give_back_sequence;
  // Called when the program waits for a wake-up; may set flags, queue keys
  // or throw. Without it a wait is a test failure.
  std::function<void()> on_wait;
  int waits = 0;

  platform::ConsoleFacts console_facts() override { return facts; }
  std::vector<std::string> environment() override { return env; }
  platform::DosVersion dos_version() override { return version; }
  std::size_t data_area_bytes() override { return data_bytes; }
  bool floating_point_usable() override { return fpu_usable; }
  bool single_byte_set(std::string_view, std::array<char32_t, 256>&) override { return false; }
  void write_stdout(std::string_view b) override { stdout_bytes += b; }
  void write_stderr(std::string_view b) override {
    stderr_bytes += b;
    give_back_calls_before_stderr = give_back_calls;
  }
  void take_terminal() override { terminal_taken = true; }
  void set_terminal_sequences(std::string_view give_back, std::string_view) override {
    give_back_sequence = give_back;
  }
  void give_back_terminal() override {
    ++give_back_calls;
    if (terminal_taken) ++give_backs;
    terminal_taken = false;
  }
  void write_terminal(std::string_view b) override {
    terminal_bytes += b;
    ++terminal_writes;
  }
  void start_events(platform::HostListener&) override {}
  bool input_never_waits() override { return input_is_file; }
  platform::WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) override {
    stdout_at_reads.push_back(stdout_bytes);
    terminal_at_reads.push_back(terminal_bytes);
    got = 0;
    if (input_chunks.empty()) return platform::WaitResult::end_of_input;
    std::string& c = input_chunks.front();
    got = std::min(buffer.size(), c.size());
    std::copy(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin());
    c.erase(0, got);
    if (c.empty()) input_chunks.pop_front();
    return platform::WaitResult::ready;
  }
  void wake() override {}
  platform::WaitResult wait_for_wake(int) override {
    ++waits;
    if (!on_wait) throw std::runtime_error("the program would wait for ever");
    on_wait();
    return platform::WaitResult::woken;
  }
  platform::DeviceError printer_write(std::string_view b) override {
    if (printer_error != platform::DeviceError::none) return printer_error;
    printer_bytes += b;
    return platform::DeviceError::none;
  }
  [[noreturn]] void exit_process(int status) override { throw ProcessExit{status}; }

  // What a test that builds the console itself sets it up from: the facts
  // through the program's rules, and the two character sets above.
  zvenocal::ConsoleSetup setup() {
    zvenocal::ConsoleSetup s = zvenocal::console_setup(*this, facts);
    s.terminal_charset = terminal_set;
    s.redirected_charset = redirected_set;
    return s;
  }
};

}  // namespace testing_support
