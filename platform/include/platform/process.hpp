#pragma once

namespace platform {

// Ends the process at once with the status; nothing is flushed here, the
// console flushes its own buffers before it calls this.
[[noreturn]] void exit_process(int status);

}  // namespace platform
