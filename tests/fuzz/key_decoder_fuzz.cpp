// Random terminal input for the key decoder, with the quiet-input timeout
// at random places: no crash, a bounded number of events per byte, and after
// every timeout the decoder is back at rest, so the next key is never lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/key_interceptor.hpp"
#include "terminal/key_decoder.hpp"

namespace {

class Count final : public zvenocal::KeyEventSink {
 public:
  void key(const zvenocal::KeyStroke& stroke) override {
    ++events;
    last = stroke;
    // Every stroke must go through the interceptor and the BIOS mapping.
    (void)zvenocal::intercept(stroke, stroke.mods & 1, stroke.mods & 2);
    (void)zvenocal::bios_key_for(stroke);
  }
  void reply(const zvenocal::TerminalReply&) override { ++events; }
  std::size_t events = 0;
  zvenocal::KeyStroke last;
};

platform::Charset charset_for(std::uint8_t selector) {
  platform::Charset c;
  switch (selector % 3) {
    case 0:
      break;
    case 1:
      c.kind = platform::Charset::Kind::utf8;
      break;
    default:
      c.kind = platform::Charset::Kind::single_byte;
      for (std::size_t i = 0; i < 256; ++i)
        c.to_unicode[i] = i < 0x80 ? char32_t(i) : char32_t(0x0400 + (i & 0x5F));
      break;
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the character set, the kitty protocol and the
  // Linux console, the second how often the input goes quiet.
  Count sink;
  zvenocal::KeyDecoder d(charset_for(data[0]), sink);
  d.set_kitty_protocol((data[0] & 0x80) != 0);
  d.set_linux_console((data[0] & 0x40) != 0);
  const std::size_t every = (data[1] & 0x3F) + 1;
  for (std::size_t i = 2; i < size; ++i) {
    const std::size_t before = sink.events;
    d.feed(data[i]);
    // The most one byte can release: a broken UTF-8 character of three raw
    // bytes and the byte itself, or a kitty key with all its text.
    if (sink.events - before > 8) std::abort();
    if ((i - 2) % every == every - 1 && d.waiting()) {
      const std::size_t at = sink.events;
      d.timeout();
      if (sink.events - at > 4 || d.waiting()) std::abort();
      const std::size_t rested = sink.events;
      d.feed('q');
      if (sink.events != rested + 1 || sink.last != zvenocal::KeyStroke{0x10, 'q', 0, false}) std::abort();
    }
  }
  d.timeout();
  if (d.waiting()) std::abort();
  return 0;
}
