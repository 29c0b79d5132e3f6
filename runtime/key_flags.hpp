// The one-byte flags through which the key interceptor, running beside the
// program, tells `poll_keys` what it saw. The interceptor sets a request and
// then the event flag; `poll_keys` takes the event flag with one exchange and
// clears a request only after it found the event flag set, so no request is
// lost.
#pragma once

#include <atomic>
#include <cstdint>

namespace zvenocal {

struct KeyFlags {
  std::atomic<std::uint8_t> event_pending{0};
  std::atomic<std::uint8_t> break_request{0};
  std::atomic<std::uint8_t> pause_request{0};
  std::atomic<std::uint8_t> echo_request{0};
  // The interceptor's own record of the pause, which `poll_keys` keeps in step.
  std::atomic<std::uint8_t> paused{0};
  // The screen should be drawn again (after a stop and continue, a resize).
  std::atomic<std::uint8_t> redraw_request{0};

  void request(std::atomic<std::uint8_t>& which) {
    which.store(1, std::memory_order_relaxed);
    event_pending.store(1, std::memory_order_release);
  }
};

}  // namespace zvenocal
