// The interceptor beside the program: terminal bytes become type-ahead keys
// or request flags, replies to the start-up questions never become keys.
#include "runtime/keyboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "support/fake_host.hpp"

namespace {

using testing_support::FakeHost;

// The host and the flags are declared before the keyboard because its constructor is given them,
// and members are built in declaration order. The table of the character set stays empty, as UTF-8
// needs none.
struct Rig {
  FakeHost host;
  zvenocal::KeyFlags flags;
  zvenocal::Keyboard keyboard{host, flags, platform::Charset{platform::Charset::Kind::utf8, {}}};
  // Hands over the whole text in one call, so a single call can carry several keys, replies, or
  // the unfinished start of a sequence.
  void type(std::string_view bytes) {
    keyboard.on_terminal_bytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Empties the buffer, oldest key first. A second call therefore returns just what was typed
  // since the first.
  std::vector<zvenocal::BiosKey> drain() {
    std::vector<zvenocal::BiosKey> keys;
    while (auto k = keyboard.take_key()) keys.push_back(*k);
    return keys;
  }
};

// Seven bytes make four keys: the two UTF-8 bytes D0 AF become the one code-page-866 character
// 9Fh, and ESC [ D becomes Left. The mask leaves the character byte, so scan codes go unchecked
// for the first three. Plain typing must not raise event_pending.
TEST(Keyboard, CharactersAndKeysGoToTheTypeAheadBuffer) {
  Rig rig;
  rig.type("1\r\xD0\xAF\x1b[D");  // 1, Enter, Я, Left
  std::vector<zvenocal::BiosKey> keys = rig.drain();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0] & 0xFF, '1');
  EXPECT_EQ(keys[1] & 0xFF, 0x0D);
  EXPECT_EQ(keys[2] & 0xFF, 0x9F);
  EXPECT_EQ(keys[3], 0x4B00);
  EXPECT_EQ(rig.flags.event_pending.load(), 0);
}

// An ESC byte may be the key or the start of a sequence, so it is held and no key is waiting yet.
// A positive idle timeout asks for on_terminal_idle after that silence; -1 means nothing is held.
TEST(Keyboard, LoneEscapeWaitsForTheTimeout) {
  Rig rig;
  rig.type("\x1b");
  EXPECT_FALSE(rig.keyboard.key_waiting());
  EXPECT_GT(rig.keyboard.idle_timeout_ms(), 0);
  rig.keyboard.on_terminal_idle();
  std::vector<zvenocal::BiosKey> keys = rig.drain();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0] & 0xFF, 0x1B);
  EXPECT_EQ(rig.keyboard.idle_timeout_ms(), -1);
}

TEST(Keyboard, FallbackPauseAndEchoKeysSetRequests) {
  Rig rig;
  rig.type("\x1b[1;5A");  // Ctrl+Up: pause, swallowed
  EXPECT_EQ(rig.flags.pause_request.load(), 1);
  EXPECT_EQ(rig.flags.event_pending.load(), 1);
  EXPECT_TRUE(rig.drain().empty());
  // Here the flag and the key both appear, unlike the pause above, which leaves the buffer empty.
  rig.type("\x1b[1;5B");  // Ctrl+Down: printer echo, handed on as Ctrl+PrtSc
  EXPECT_EQ(rig.flags.echo_request.load(), 1);
  EXPECT_EQ(rig.drain(), std::vector<zvenocal::BiosKey>{0x7200});
}

TEST(Keyboard, WhilePausedAnyKeyEndsThePauseAndIsNotTyped) {
  Rig rig;
  // The test sets the paused state itself. The request raised below is the same flag that starts a
  // pause; the state at the time decides which is meant.
  rig.flags.paused.store(1);
  rig.type("x");
  EXPECT_EQ(rig.flags.pause_request.load(), 1);
  EXPECT_TRUE(rig.drain().empty());
}

// on_break carries no stroke, yet has to give the results that the interceptor's table has for
// Ctrl+Break in both states, and to raise event_pending either way.
TEST(Keyboard, BreakIsCtrlBreak) {
  struct Case {
    const char* why;
    bool paused;
    int break_request, pause_request;
  };
  const Case cases[] = {
      {"a break request", false, 1, 0},
      {"while paused it only ends the pause", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig;
    rig.flags.paused.store(c.paused ? 1 : 0);
    rig.keyboard.on_break();
    EXPECT_EQ(rig.flags.break_request.load(), c.break_request);
    EXPECT_EQ(rig.flags.pause_request.load(), c.pause_request);
    EXPECT_EQ(rig.flags.event_pending.load(), 1);
    EXPECT_TRUE(rig.drain().empty());
  }
}

TEST(Keyboard, PcKeyStrokesTakeTheInterceptorsPath) {
  // A host with the PC keyboard's own strokes hands them over whole: each is
  // intercepted, or typed ahead, as the same key decoded from a terminal is.
  struct Case {
    const char* why;
    platform::PcKeyStroke stroke;
    int break_request, pause_request, echo_request;
    // The keys expected in the buffer, in order. An empty list is a check too: the stroke must
    // type nothing.
    std::vector<zvenocal::BiosKey> typed;
  };
  const Case cases[] = {
      {"a character key, scan code beside it", {0x1E, 'a', 0, false}, 0, 0, 0, {0x1E61}},
      {"an extended key", {0x4B, 0, 0, false}, 0, 0, 0, {0x4B00}},
      {"Shift+Tab", {0x0F, 0, platform::pc_shift, false}, 0, 0, 0, {0x0F00}},
      {"Ctrl+Break: a request, swallowed", {0x46, 0, platform::pc_ctrl, false}, 1, 0, 0, {}},
      {"Ctrl+Alt+Break without a network: swallowed, nothing asked",
       {0x46, 0, platform::pc_ctrl | platform::pc_alt, false},
       0,
       0,
       0,
       {}},
      {"Ctrl+Num Lock: the pause", {0x45, 0, platform::pc_ctrl, false}, 0, 1, 0, {}},
      {"Ctrl+PrtSc: printer echo, handed on", {0x37, 0, platform::pc_ctrl, false}, 0, 0, 1, {0x7200}},
      {"a release types nothing", {0x1E, 'a', 0, true}, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The flags stay set once raised, so each case needs its own rig.
    Rig rig;
    rig.keyboard.on_pc_key(c.stroke);
    EXPECT_EQ(rig.flags.break_request.load(), c.break_request);
    EXPECT_EQ(rig.flags.pause_request.load(), c.pause_request);
    EXPECT_EQ(rig.flags.echo_request.load(), c.echo_request);
    EXPECT_EQ(rig.drain(), c.typed);
  }
}

// Both notices end in the same redraw request, with no key typed and no break raised.
TEST(Keyboard, ResumedAndSizeChangedAskForARedraw) {
  for (bool resumed : {true, false}) {
    SCOPED_TRACE(resumed ? "after a stop" : "a new size");
    Rig rig;
    if (resumed)
      rig.keyboard.on_resumed();
    else
      rig.keyboard.on_size_changed();
    EXPECT_EQ(rig.flags.redraw_request.load(), 1);
    EXPECT_EQ(rig.flags.event_pending.load(), 1);
    EXPECT_EQ(rig.flags.break_request.load(), 0);
    EXPECT_TRUE(rig.drain().empty());
  }
}

// The replies stand between two typed characters, which must come through in order with nothing of
// the replies among them. The device attributes end the wait, so the kitty answer has to be noted
// before they arrive.
TEST(Keyboard, StartUpRepliesAreConsumedAndKittyIsSeenBeforeTheAttributes) {
  Rig rig;
  rig.type("7\x1b[12;5R\x1b[?0u\x1b[?62;22c8");
  // A wait of 0 ms is enough because the replies were delivered before the call.
  platform::TerminalReplies r = rig.keyboard.wait_for_replies(0);
  EXPECT_TRUE(r.cursor_known);
  EXPECT_EQ(r.cursor_row, 12);
  EXPECT_EQ(r.cursor_column, 5);
  EXPECT_TRUE(r.kitty_keyboard);
  std::vector<zvenocal::BiosKey> keys = rig.drain();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0] & 0xFF, '7');
  EXPECT_EQ(keys[1] & 0xFF, '8');
}

TEST(Keyboard, NoAnswerMeansCursorUnknownAndNoKitty) {
  Rig rig;
  // Makes each of the host's waits take real time, so the 10 ms limit is reached after a few
  // turns.
  rig.host.on_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  auto start = std::chrono::steady_clock::now();
  platform::TerminalReplies r = rig.keyboard.wait_for_replies(10);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
  EXPECT_GE(rig.host.waits, 1);
  EXPECT_FALSE(r.cursor_known);
  EXPECT_FALSE(r.kitty_keyboard);
}

// A host with no event thread of its own (the browser's) hands over the
// terminal's bytes while the program waits in it: the wait must go through
// the host and end as soon as the device attributes are in.
TEST(Keyboard, RepliesDeliveredDuringTheHostsWaitEndIt) {
  Rig rig;
  // Counts the host's waits; each turn delivers the next part of the answer.
  int step = 0;
  rig.host.on_wait = [&] {
    ++step;
    if (step == 1) rig.type("\x1b[3;9R");
    // The q arrives in the same batch behind the attributes. It must still be typed: scan code 10h
    // and 'q' (71h) give 0x1071.
    if (step == 2) rig.type("\x1b[?62;22cq");
    if (step > 2) FAIL() << "waited on after the attributes";
  };
  // With a limit of a minute, a return after two steps shows that the attributes ended the wait
  // and not the clock.
  platform::TerminalReplies r = rig.keyboard.wait_for_replies(60000);
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(r.cursor_known);
  EXPECT_EQ(r.cursor_row, 3);
  EXPECT_EQ(r.cursor_column, 9);
  EXPECT_FALSE(r.kitty_keyboard);
  EXPECT_EQ(rig.drain(), std::vector<zvenocal::BiosKey>{0x1071});
}

TEST(Keyboard, AFullBufferDropsFurtherKeys) {
  Rig rig;
  // Fifty keys more than fit. The letters are alike, so the check is on the count kept, not on
  // which ones were dropped.
  rig.type(std::string(zvenocal::Keyboard::capacity + 50, 'a'));
  EXPECT_EQ(rig.drain().size(), zvenocal::Keyboard::capacity);
  // The drain above left the buffer empty, so a key is typed to give discard_keys something to
  // remove.
  rig.type("b");
  rig.keyboard.discard_keys();
  EXPECT_FALSE(rig.keyboard.key_waiting());
}

}  // namespace
