// Writes to POSIX descriptors that never wait longer than they may: for as
// long as a blocking write would (also on a descriptor a parent left
// non-blocking), for a bounded time, or until a device that takes nothing
// counts as timed out.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace platform {

// Writes all of `bytes` to `fd`, waiting for room as a blocking write does,
// also when the descriptor is non-blocking. Gives up when a write fails
// (EPIPE, EIO after a hang-up, a full disk), and once `stop` is set: it is
// looked at, while the descriptor takes nothing, at least every 100 ms.
void write_all(int fd, std::string_view bytes, const std::atomic<bool>* stop = nullptr);

// Writes what of `bytes` goes out within `limit_ms`, and no more; true when
// all went. It waits only in poll(), so a non-blocking `fd` never holds it
// longer (a blocking one may, by one write). Async-signal-safe.
bool write_within(int fd, const char* bytes, std::size_t size, int limit_ms);

// How a write to a device ended.
struct DeviceWrite {
  enum class End : unsigned char { done, interrupted, failed };
  End end = End::done;
  int error = 0;  // for failed: the errno; ETIMEDOUT when the device took nothing for stall_ms
};

// Writes `bytes` to a device opened non-blocking. While the device takes
// nothing the wait goes on for at most `stall_ms` since it last took a
// byte, and ends early once `interrupted(context)` says so (asked every
// 50 ms of the wait).
DeviceWrite write_device(int fd, std::string_view bytes, int stall_ms, bool (*interrupted)(void* context),
                         void* context);

}  // namespace platform
