#include "runtime/keyboard.hpp"

#include <chrono>

#include "runtime/key_interceptor.hpp"

namespace zvenocal {

Keyboard::Keyboard(platform::Host& host, KeyFlags& flags, const platform::Charset& charset,
                   bool linux_console)
    : host_(host), flags_(flags), decoder_(charset, *this) {
  decoder_.set_linux_console(linux_console);
}

void Keyboard::on_terminal_bytes(std::span<const std::uint8_t> bytes) {
  decoder_.feed(bytes);
}

int Keyboard::idle_timeout_ms() {
  return decoder_.waiting() ? KeyDecoder::timeout_ms : -1;
}

void Keyboard::on_terminal_idle() {
  decoder_.timeout();
}

void Keyboard::on_pc_key(const platform::PcKeyStroke& stroke) {
  key(stroke_for_pc_key(stroke));
}

void Keyboard::on_break() {
  // Ctrl+Break, with the interceptor's rules: while paused it only ends the
  // pause. Either way the stroke is swallowed and nothing goes into the
  // type-ahead ring, so no lock is taken: a host calls this from its signal
  // handler.
  key(KeyStroke{scan::scroll_lock, 0, mod_ctrl});
}

void Keyboard::on_resumed() {
  request_redraw();
}

void Keyboard::on_size_changed() {
  request_redraw();
}

bool Keyboard::break_requested() {
  return flags_.break_request.load() != 0;
}

void Keyboard::request_redraw() {
  flags_.request(flags_.redraw_request);
  host_.wake();
}

void Keyboard::key(const KeyStroke& stroke) {
  Interception what = intercept(stroke, flags_.paused.load() != 0, false);
  if (what.break_request) flags_.request(flags_.break_request);
  if (what.pause_toggle) flags_.request(flags_.pause_request);
  if (what.echo_toggle) flags_.request(flags_.echo_request);
  if (!what.swallowed) {
    if (std::optional<BiosKey> k = bios_key_for(stroke)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ < capacity) {
        ring_[(head_ + count_) % capacity] = *k;
        ++count_;
      }
    }
  }
  host_.wake();
}

void Keyboard::reply(const TerminalReply& r) {
  std::unique_lock<std::mutex> lock(mutex_);
  switch (r.kind) {
    case TerminalReply::Kind::cursor_position:
      replies_.cursor_known = true;
      replies_.cursor_row = r.row;
      replies_.cursor_column = r.column;
      break;
    case TerminalReply::Kind::kitty_flags:
      // A flags answer before the device attributes: the terminal speaks the
      // kitty keyboard protocol.
      if (!replies_done_) {
        replies_.kitty_keyboard = true;
        decoder_.set_kitty_protocol(true);
      }
      break;
    case TerminalReply::Kind::device_attributes:
      replies_done_ = true;
      decoder_.expect_replies(false);
      break;
  }
  host_.wake();
}

platform::TerminalReplies Keyboard::wait_for_replies(int timeout_ms) {
  // The wait goes through the host: a host without an event thread (the
  // browser's) delivers the replies while the program waits there.
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!replies_done_) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) break;
    lock.unlock();
    platform::WaitResult woke = host_.wait_for_wake(static_cast<int>(left));
    lock.lock();
    if (woke == platform::WaitResult::timeout) break;
  }
  // Late answers are still consumed by the decoder, never taken as keys.
  return replies_;
}

bool Keyboard::key_waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_ != 0;
}

std::optional<BiosKey> Keyboard::take_key() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return std::nullopt;
  BiosKey k = ring_[head_];
  head_ = (head_ + 1) % capacity;
  --count_;
  return k;
}

void Keyboard::discard_keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  count_ = 0;
}

}  // namespace zvenocal
