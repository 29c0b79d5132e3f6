/*
 * Ends the process at once, with no cleanup in user space.
 */
#include "platform/process.hpp"

#include <unistd.h>

namespace platform {

// `_exit` skips atexit handlers and static destructors; unflushed stdio output is lost.
void exit_process(int status) { ::_exit(status); }

}  // namespace platform
