// Everything between the process starting and the main program's first
// statement: the version and memory checks, the arithmetic chosen (with the
// "NO87=" echo), the terminal taken as found, the break key armed. Builds the
// services the main program runs on.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.hpp"
#include "runtime/run_time.hpp"
#include "runtime/services.hpp"

namespace zvenocal {

// Sizes of the data area: the fixed data, the stack above it and the string
// space over the rest, at most 64 KB in all.
inline constexpr std::size_t data_area_limit = 65536;
inline constexpr std::size_t fixed_data_bytes = 3872;
inline constexpr std::size_t stack_bytes = 2046;
// The string space ends with a two-byte end mark.
inline constexpr std::size_t string_space_end_mark = 2;
// The smallest string space that can be set up: room for one descriptor.
inline constexpr std::size_t min_string_space = 8;

// The "NO87=" entry of the environment: whether one was found, and the text
// it echoes (its value without the leading blanks; empty when nothing is left).
struct No87Entry {
  bool found = false;
  std::string echo;
};
No87Entry find_no87(const std::vector<std::string>& environment);

class Machine;
struct MachineDeleter {
  void operator()(Machine* machine) const;
};
using MachinePtr = std::unique_ptr<Machine, MachineDeleter>;

// The running program's console (machine.hpp), built by start-up: it owns
// every part and hands the main program its services. Start-up failures end
// the process inside `start_up`.
MachinePtr start_up(platform::Host& host, const ProgramLayout& layout);

// Start-up, then `main_program` (which never returns) on the services it
// built. A memory or resource failure anywhere on the way (an allocation, a
// thread that cannot be made) ends the process as the start-up check "Out of
// memory" does, with status 0; once the terminal was taken it is given back
// first. Never by an abort.
[[noreturn]] void run_program(platform::Host& host, const ProgramLayout& layout,
                              void (*main_program)(Services& services));

Services& services(Machine& machine);
// The string space's size after start-up.
std::size_t string_space_bytes(const Machine& machine);

}  // namespace zvenocal
