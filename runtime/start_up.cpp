#include "runtime/start_up.hpp"

#include <cstdlib>
#include <new>
#include <system_error>

#include "arith/extended.hpp"
#include "runtime/console_policy.hpp"
#include "runtime/error_texts.hpp"
#include "runtime/machine.hpp"

namespace zvenocal {

namespace {

// Keyboard protocol flags pushed on kitty-protocol terminals: disambiguate
// (1), all keys as escape codes (8), associated text (16).
constexpr std::string_view kitty_push = "\x1b[>25u";
constexpr std::string_view kitty_pop = "\x1b[<u";
}  // namespace

No87Entry find_no87(const std::vector<std::string>& environment) {
  No87Entry entry;
  for (const std::string& e : environment) {
    if (e.compare(0, 5, "NO87=") != 0) continue;
    entry.found = true;
    std::size_t at = 5;
    while (at < e.size() && e[at] == ' ') ++at;
    entry.echo = e.substr(at);
    break;
  }
  return entry;
}

void Machine::start() {
  // The version: below 2 the program ends at once and says nothing; below
  // 2.10 it says so.
  const platform::DosVersion version = host_.dos_version();
  if (version.major < 2) host_.exit_process(0);

  // The data area: fixed data, then the stack, then the string space.
  std::size_t area = std::min(host_.data_area_bytes(), data_area_limit);
  // The stack goes above the fixed data; with no room for it at all the
  // program cannot even run its error handling.
  if (area <= fixed_data_bytes) run_time_.fatal_failure(0);

  No87Entry no87 = find_no87(host_.environment());
  if (!no87.echo.empty()) {
    host_.write_stdout(no87.echo);
    host_.write_stdout("\r\n");
  }
  if (!host_.floating_point_usable()) run_time_.fatal_failure(2);
  arithmetic_ = &choose_arithmetic(no87.found);

  if (version.major == 2 && version.minor < 10) run_time_.startup_failure("Requires DOS 2.10 or later");

  const ConsoleSetup setup = console_setup(host_, host_.console_facts());
  run_time_.set_exit_notice(setup.charset_notice);
  bool has_terminal = setup.stdin_is_terminal || setup.stdout_is_terminal;
  keyboard_.emplace(host_, flags_, setup.terminal_charset, setup.linux_console);
  host_.start_events(*keyboard_);
  platform::TerminalReplies replies;
  if (has_terminal) {
    host_.take_terminal();
    if (std::optional<platform::TerminalReplies> known = host_.known_terminal_replies();
        setup.stdin_is_terminal && known) {
      replies = *known;
    } else if (setup.stdin_is_terminal) {
      std::string ask = "\x1b[6n";
      if (!setup.linux_console) ask += "\x1b[?u";
      ask += "\x1b[c";
      host_.write_terminal(ask);
      replies = keyboard_->wait_for_replies(200);
      if (replies.kitty_keyboard) {
        // Kept with the host at once: a failure before the console exists
        // still pops the flags.
        host_.set_terminal_sequences(kitty_pop, kitty_push);
        host_.write_terminal(kitty_push);
      }
    }
  }
  console_.emplace(host_, setup, replies);
  console_->set_device_error_handler([this](int number) { run_time_.raise_error(number); });
  if (replies.kitty_keyboard)
    console_->set_extra_terminal_sequences(std::string(kitty_pop), std::string(kitty_push));
  run_time_.attach_console(*console_, setup.stdin_is_terminal, setup.stdout_is_terminal);
  run_time_.set_keys(*keyboard_);

  const std::size_t above_stack = fixed_data_bytes + stack_bytes + string_space_end_mark;
  if (area <= above_stack) run_time_.startup_failure("Out of memory");
  string_space_ = area - above_stack;

  if (!setup.stdin_is_terminal) {
    redirected_.emplace(host_, setup.redirected_charset, run_time_);
  }
  if (string_space_ < min_string_space) run_time_.raise_error(error::out_of_memory);
  strings_.emplace(string_space_);
  line_input_.emplace(host_, *console_, run_time_, *keyboard_, redirected_ ? &*redirected_ : nullptr,
                      *strings_);
}

MachinePtr start_up(platform::Host& host, const ProgramLayout& layout) {
  MachinePtr machine(new Machine(host, layout));
  machine->start();
  return machine;
}

void run_program(platform::Host& host, const ProgramLayout& layout,
                 void (*main_program)(Services& services)) {
  // Kept alive through the failure: the host's event thread still calls into it.
  MachinePtr machine;
  try {
    machine = start_up(host, layout);
    main_program(*machine);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  // Only a failure comes here.
  host.give_back_terminal();
  host.write_stdout("\r\nOut of memory\r\n");
  host.exit_process(0);
  std::abort();  // a host whose exit returned
}

}  // namespace zvenocal
