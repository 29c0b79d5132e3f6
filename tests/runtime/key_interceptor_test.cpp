// The key interceptor's table, row by row, what a handed-on key leaves in
// the BIOS buffer, and the whole way from a terminal's bytes to a request.
#include "runtime/key_interceptor.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "terminal/key_decoder.hpp"

namespace {

using zvenocal::Interception;
using zvenocal::KeyStroke;

// Short names for the modifier bits, so a table row can combine them with |, as C | A does for
// Ctrl and Alt held together.
constexpr std::uint8_t S = zvenocal::mod_shift;
constexpr std::uint8_t C = zvenocal::mod_ctrl;
constexpr std::uint8_t A = zvenocal::mod_alt;

// These values are filled by position: break request, pause request, echo request, swallowed. The
// empty braces stand for a key with no request that goes on to the program.
constexpr Interception handed_on{};
constexpr Interception swallowed{false, false, false, true};
constexpr Interception break_req{true, false, false, true};
constexpr Interception pause_req{false, true, false, true};
// The echo request leaves the last flag false, so the key is handed on as well as acted on. While
// paused, the same key takes the next value instead: both requests at once, and nothing handed on.
constexpr Interception echo_req{false, false, true, false};
constexpr Interception echo_and_pause{false, true, true, true};

// One call of intercept: the stroke and the two states it depends on. The expected value is
// compared whole, so a row also fails when a request it does not name is raised.
struct Row {
  const char* what;
  KeyStroke key;
  bool paused;
  bool network;
  Interception expect;
};

// Arguments follow the field order of KeyStroke. The defaults mean a press without modifiers, so
// k(0x1E, 'a') is a plain letter and a release has to be asked for with the fourth argument.
KeyStroke k(std::uint8_t scan, std::uint8_t ascii, std::uint8_t mods = 0, bool release = false) {
  return {scan, ascii, mods, release};
}

// Ctrl+Alt+Break is decided by the network alone: handed on with one, swallowed without, paused or
// not. Releases count differently by state. Unpaused they are handed on, but while paused the
// release of a letter ends the pause as its press does, and the release of Ctrl is still handed
// on.
TEST(KeyInterceptor, EveryRowOfTheTable) {
  // Scan codes are shared between keys, and the modifier tells them apart: 0x46 without Ctrl is
  // Scroll Lock, 0x45 without it is Num Lock. The ASCII byte is 0 in these strokes because they
  // carry no character.
  const KeyStroke ctrl_break = k(0x46, 0, C);
  const KeyStroke ctrl_alt_break = k(0x46, 0, C | A);
  const KeyStroke ctrl_num_lock = k(0x45, 0, C);
  const KeyStroke ctrl_prtsc = k(0x37, 0, C);
  const std::vector<Row> rows = {
      // Ctrl+Break
      {"Ctrl+Break", ctrl_break, false, false, break_req},
      {"Ctrl+Break with a network", ctrl_break, false, true, break_req},
      {"Ctrl+Shift+Break", k(0x46, 0, C | S), false, false, break_req},
      {"Ctrl+Break while paused ends the pause", ctrl_break, true, false, pause_req},
      {"Ctrl+Alt+Break with a network", ctrl_alt_break, false, true, handed_on},
      {"Ctrl+Alt+Break with a network, paused", ctrl_alt_break, true, true, handed_on},
      {"Ctrl+Alt+Break without a network", ctrl_alt_break, false, false, swallowed},
      {"Ctrl+Alt+Break without a network, paused", ctrl_alt_break, true, false, swallowed},
      // Ctrl+Num Lock (and the Pause key)
      {"Ctrl+Num Lock", ctrl_num_lock, false, false, pause_req},
      {"Ctrl+Num Lock while paused", ctrl_num_lock, true, false, swallowed},
      {"Ctrl+Alt+Num Lock", k(0x45, 0, C | A), false, false, swallowed},
      // Ctrl+PrtSc and Ctrl+keypad star
      {"Ctrl+PrtSc", ctrl_prtsc, false, false, echo_req},
      {"Ctrl+Alt+PrtSc", k(0x37, 0, C | A), false, false, echo_req},
      {"Ctrl+PrtSc while paused", ctrl_prtsc, true, false, echo_and_pause},
      // Paused: the lock keys, Ins and Alt pass silently
      {"Ins while paused", k(0x52, 0), true, false, swallowed},
      {"Ctrl+Ins while paused", k(0x92, 0, C), true, false, swallowed},
      {"Alt+Ins while paused", k(0xA2, 0, A), true, false, swallowed},
      {"keypad 0 while paused", k(0x52, '0'), true, false, swallowed},
      {"Caps Lock while paused", k(0x3A, 0), true, false, swallowed},
      {"Num Lock while paused", k(0x45, 0), true, false, swallowed},
      {"Scroll Lock while paused", k(0x46, 0), true, false, swallowed},
      {"Alt while paused", k(0x38, 0, A), true, false, swallowed},
      // Paused: Ctrl and the Shift keys are handed on
      {"Ctrl while paused", k(0x1D, 0, C), true, false, handed_on},
      {"left Shift while paused", k(0x2A, 0, S), true, false, handed_on},
      {"right Shift while paused", k(0x36, 0, S), true, false, handed_on},
      // Paused: any other key ends the pause and is swallowed
      {"a letter while paused", k(0x1E, 'a'), true, false, pause_req},
      {"Up while paused", k(0x48, 0), true, false, pause_req},
      {"Ctrl+C while paused", k(0x2E, 0x03, C), true, false, pause_req},
      {"keypad star while paused", k(0x37, '*'), true, false, pause_req},
      {"a key with no PC code while paused", k(0, 0), true, false, pause_req},
      {"release of a letter while paused", k(0x1E, 'a', 0, true), true, false, pause_req},
      {"release of Ctrl+Break while paused", k(0x46, 0, C, true), true, false, pause_req},
      {"release of Ctrl while paused", k(0x1D, 0, C, true), true, false, handed_on},
      // Not paused: everything else is handed on
      {"a letter", k(0x1E, 'a'), false, false, handed_on},
      {"Ctrl+C", k(0x2E, 0x03, C), false, false, handed_on},
      {"Ins", k(0x52, 0), false, false, handed_on},
      {"Num Lock alone", k(0x45, 0), false, false, handed_on},
      {"Scroll Lock alone", k(0x46, 0), false, false, handed_on},
      {"PrtSc alone", k(0x37, 0), false, false, handed_on},
      {"Alt", k(0x38, 0, A), false, false, handed_on},
      {"release of Ctrl+Break", k(0x46, 0, C, true), false, false, handed_on},
      {"release of Ctrl+Num Lock", k(0x45, 0, C, true), false, false, handed_on},
      {"release of Ctrl+PrtSc", k(0x37, 0, C, true), false, false, handed_on},
  };
  for (const Row& r : rows) EXPECT_EQ(zvenocal::intercept(r.key, r.paused, r.network), r.expect) << r.what;
}

// A BIOS key holds the scan code in its high byte and the character in its low byte: scan 0x1E
// with 'a' (0x61) gives 0x1E61. Scan 0x37 is the special one: with a character it is the star,
// 0x372A; with Alt it is 0x3700; with Ctrl it becomes 0x7200; alone or with Shift it leaves
// nothing.
TEST(KeyInterceptor, WhatAHandedOnKeyLeavesInTheBiosBuffer) {
  struct Case {
    const char* what;
    KeyStroke key;
    // No value means that nothing enters the buffer. That differs from the key 0x0000, which
    // Ctrl+Break does leave. Its row sets Alt too, since that is the form intercept hands on when
    // there is a network.
    std::optional<zvenocal::BiosKey> expect;
  };
  const std::vector<Case> cases = {
      {"a", k(0x1E, 'a'), 0x1E61},
      {"Enter", k(0x1C, 0x0D), 0x1C0D},
      {"Ctrl+Backspace", k(0x0E, 0x7F, C), 0x0E7F},
      {"Up", k(0x48, 0), 0x4800},
      {"Ctrl+Left", k(0x73, 0, C), 0x7300},
      {"Alt+A", k(0x1E, 0, A), 0x1E00},
      {"Ctrl+2", k(0x03, 0, C), 0x0300},
      {"a code-page-866 letter with no key", k(0, 0xE4), 0x00E4},
      {"keypad star", k(0x37, '*'), 0x372A},
      {"Alt+keypad star", k(0x37, 0, A), 0x3700},
      {"Ctrl+PrtSc", k(0x37, 0, C), 0x7200},
      {"Ctrl+Break", k(0x46, 0, C | A), 0x0000},
      {"PrtSc alone prints, types nothing", k(0x37, 0), std::nullopt},
      {"Shift+PrtSc", k(0x37, 0, S), std::nullopt},
      {"Scroll Lock", k(0x46, 0), std::nullopt},
      {"Num Lock", k(0x45, 0), std::nullopt},
      {"Caps Lock", k(0x3A, 0), std::nullopt},
      {"Ctrl", k(0x1D, 0, C), std::nullopt},
      {"left Shift", k(0x2A, 0, S), std::nullopt},
      {"right Shift", k(0x36, 0, S), std::nullopt},
      {"Alt", k(0x38, 0, A), std::nullopt},
      {"a key with no PC code", k(0, 0, C), std::nullopt},
      {"a release", k(0x1E, 'a', 0, true), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(zvenocal::bios_key_for(c.key), c.expect) << c.what;
}

// Receives what the decoder makes of the bytes. Replies are dropped, so a sequence taken for a
// reply leaves the list empty and fails the size check below.
class Collect final : public zvenocal::KeyEventSink {
 public:
  void key(const KeyStroke& stroke) override { keys.push_back(stroke); }
  void reply(const zvenocal::TerminalReply&) override {}
  std::vector<KeyStroke> keys;
};

// From the bytes a terminal sends to what the interceptor makes of them.
TEST(KeyInterceptor, TerminalKeysReachTheirRequests) {
  // In the kitty and xterm sequences the number after the semicolon is one plus the modifier bits:
  // 5 - 1 = 4, which is Ctrl.
  struct Case {
    const char* what;
    std::string_view bytes;
    bool kitty;
    bool paused;
    Interception expect;
    // Compared just when the key is not swallowed, so in the swallowed rows this value has no
    // effect.
    std::optional<zvenocal::BiosKey> typed;
    // Last and defaulted, so that the rows for other terminals can leave it out.
    bool linux_console = false;
  };
  const std::vector<Case> cases = {
      {"kitty Ctrl+Pause breaks", "\x1b[57362;5u", true, false, break_req, std::nullopt},
      {"kitty Pause pauses", "\x1b[57362u", true, false, pause_req, std::nullopt},
      {"kitty Pause while paused changes nothing", "\x1b[57362u", true, true, swallowed, std::nullopt},
      {"kitty Ctrl+Pause while paused ends the pause", "\x1b[57362;5u", true, true, pause_req, std::nullopt},
      {"kitty Ctrl+Num Lock pauses", "\x1b[57360;5u", true, false, pause_req, std::nullopt},
      {"kitty Ctrl+Print Screen echoes", "\x1b[57361;5u", true, false, echo_req, 0x7200},
      {"kitty Ctrl+keypad star echoes", "\x1b[57411;5u", true, false, echo_req, 0x7200},
      {"kitty left Ctrl while paused", "\x1b[57442;5u", true, true, handed_on, std::nullopt},
      {"Linux console Pause pauses", "\x1b[P", false, false, pause_req, std::nullopt, true},
      {"xterm Ctrl+Up pauses", "\x1b[1;5A", false, false, pause_req, std::nullopt},
      {"xterm Ctrl+Down echoes", "\x1b[1;5B", false, false, echo_req, 0x7200},
      {"rxvt Ctrl+Down echoes", "\x1bOb", false, false, echo_req, 0x7200},
      {"Ctrl+C is a key for the line input", "\x03", false, false, handed_on, 0x2E03},
      {"any typed key ends the pause", "x", false, true, pause_req, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new sink and decoder for each case keep a half-read sequence or a mode from reaching the
    // next one.
    Collect sink;
    zvenocal::KeyDecoder d(platform::Charset{}, sink);
    // Both modes are set before the first byte, because they are part of how the bytes are to be
    // read.
    d.set_kitty_protocol(c.kitty);
    d.set_linux_console(c.linux_console);
    // The cast keeps bytes from 80h up in the range 0 to 255 where char is signed.
    for (char ch : c.bytes) d.feed(static_cast<std::uint8_t>(ch));
    // Bytes that could still begin a longer sequence are held back; the timeout tells the decoder
    // that no more will come, so it must settle on a key.
    if (d.waiting()) d.timeout();
    // Stops the test here, since keys[0] below needs an element. More than one key would mean that
    // the sequence fell apart into separate characters.
    ASSERT_EQ(sink.keys.size(), 1u) << c.what;
    const Interception got = zvenocal::intercept(sink.keys[0], c.paused, false);
    EXPECT_EQ(got, c.expect) << c.what;
    // A key handed on may still type nothing: left Ctrl while paused is not swallowed, yet no BIOS
    // key is expected for it.
    if (!got.swallowed) {
      EXPECT_EQ(zvenocal::bios_key_for(sink.keys[0]), c.typed) << c.what;
    }
  }
}

}  // namespace
