// The key interceptor beside the program: it takes the bytes the terminal
// sends (on the host's event thread) and decodes them into PC key strokes, or
// takes the strokes themselves from a host that has them; it acts
// on the break, pause and printer-echo combinations by setting request flags,
// and queues every other key in the type-ahead buffer that the line input
// reads. Terminal replies to the start-up questions are kept apart.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/host.hpp"
#include "runtime/key_flags.hpp"
#include "runtime/run_time.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/keys.hpp"

namespace zvenocal {

class Keyboard final : public platform::HostListener, public KeySource, private KeyEventSink {
 public:
  // `linux_console`: the terminal is the Linux console, whose Pause key
  // sends what st sends for Delete.
  Keyboard(platform::Host& host, KeyFlags& flags, const platform::Charset& charset,
           bool linux_console = false);

  // --- the host's event thread ---------------------------------------------------
  void on_terminal_bytes(std::span<const std::uint8_t> bytes) override;
  int idle_timeout_ms() override;
  void on_terminal_idle() override;
  void on_pc_key(const platform::PcKeyStroke& stroke) override;
  void on_break() override;
  void on_resumed() override;
  void on_size_changed() override;
  bool break_requested() override;

  // --- the program's side ------------------------------------------------------------
  bool key_waiting() override;
  std::optional<BiosKey> take_key() override;
  void discard_keys() override;

  // The replies to the start-up questions; waits at most `timeout_ms` for the
  // device-attributes answer that ends them.
  platform::TerminalReplies wait_for_replies(int timeout_ms);

  // Keys in the type-ahead buffer at the most; more are dropped, as a full
  // keyboard buffer drops them.
  static constexpr std::size_t capacity = 256;

 private:
  // What the decoder delivers, and every key stroke, on the event thread.
  void key(const KeyStroke& stroke) override;
  void reply(const TerminalReply& reply) override;
  // The screen is to be drawn again at the next poll.
  void request_redraw();

  platform::Host& host_;
  KeyFlags& flags_;
  KeyDecoder decoder_;

  std::mutex mutex_;
  std::array<BiosKey, capacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  platform::TerminalReplies replies_;
  bool replies_done_ = false;
};

}  // namespace zvenocal
