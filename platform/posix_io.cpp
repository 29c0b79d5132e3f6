#include "platform/posix_io.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

long long now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

void write_all(int fd, std::string_view bytes, const std::atomic<bool>* stop) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    if (stop != nullptr && stop->load()) return;
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) {
      // Where a blocking write would sleep, so does this one.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) >= 0 || errno == EINTR) continue;
    }
    return;  // a failed write is dropped: EPIPE, EIO after a hang-up, a full disk
  }
}

bool write_within(int fd, const char* data, std::size_t size, int limit_ms) {
  const long long deadline = now_ms() + limit_ms;
  while (size > 0 && fd >= 0) {
    const long long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((p.revents & POLLOUT) == 0) return false;  // POLLERR, POLLHUP: nobody takes it
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || would_block(errno))) continue;
    return false;
  }
  return size == 0;
}

DeviceWrite write_device(int fd, std::string_view bytes, int stall_ms, bool (*interrupted)(void* context),
                         void* context) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  long long last_taken = now_ms();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      last_taken = now_ms();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || !would_block(errno)) return {DeviceWrite::End::failed, n < 0 ? errno : EIO};
    // The device takes nothing now: wait for room, in short steps so that
    // the caller can end the wait, until the device counts as timed out.
    const long long left = last_taken + stall_ms - now_ms();
    if (left <= 0) return {DeviceWrite::End::failed, ETIMEDOUT};
    // A device whose driver cannot be polled says it is ready at once: then
    // a short sleep, so that the wait does not spin.
    pollfd p{fd, POLLOUT, 0};
    const int step = static_cast<int>(left < 50 ? left : 50);
    if (::poll(&p, 1, step) > 0) {
      const timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    if (interrupted != nullptr && interrupted(context)) return {DeviceWrite::End::interrupted, 0};
  }
  return {};
}

}  // namespace platform
