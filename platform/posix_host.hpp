// The Host on a POSIX system with a terminal.
#pragma once

#include <memory>

#include "platform/host.hpp"

namespace platform {

// The one host of a real run. Created once at start; its event thread and
// the terminal modes live until the process ends.
std::unique_ptr<Host> make_posix_host();

}  // namespace platform
