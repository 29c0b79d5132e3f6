// The Host on a POSIX system with a terminal.
#pragma once

#include <memory>

#include "platform/host.hpp"

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing the program opens later lands there and is taken for a standard
// stream. `make_host` calls it before it makes the host, so before anything
// of the program opens a file.
void open_missing_standard_descriptors();

// The one host of a real run. Created once at start; its event thread and
// the terminal modes live until the process ends.
std::unique_ptr<Host> make_posix_host();

}  // namespace platform
