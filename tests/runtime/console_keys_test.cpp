// The Windows console's key events, as ReadConsoleInputW reports them, all
// the way to what the program sees: the key interceptor's requests and the
// type-ahead buffer's BIOS codes, for every key of the PC key table.
#include "platform/windows/console_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/keyboard.hpp"
#include "support/fake_host.hpp"

namespace {

namespace win = platform::windows;
using testing_support::FakeHost;

// Short names for the modifier bits of a key event, so that a table row reads like the key
// combination it stands for. They are combined with |, as in grey | ctrl for Ctrl with a grey
// arrow key.
constexpr std::uint32_t shift = win::control_key::shift;
constexpr std::uint32_t ctrl = win::control_key::left_ctrl;
// The console has separate bits for the two Ctrl keys, and either must act as Ctrl.
constexpr std::uint32_t rctrl = win::control_key::right_ctrl;
constexpr std::uint32_t alt = win::control_key::left_alt;
// Windows reports AltGr as the right Alt together with the left Ctrl, so a character typed with it
// arrives looking like Ctrl+Alt.
constexpr std::uint32_t altgr = win::control_key::right_alt | win::control_key::left_ctrl;
// The bit that tells the grey keys from the keypad keys that share their scan codes: Left is 0x4B
// on both.
constexpr std::uint32_t grey = win::control_key::enhanced;
// Num Lock and Caps Lock here are states that come along with another key's event, not presses of
// the lock keys themselves.
constexpr std::uint32_t num = win::control_key::num_lock;
constexpr std::uint32_t caps = win::control_key::caps_lock;

// A press with a repeat count of 1. A ch of 0 means that the console gave no character, as for the
// arrows and function keys.
win::KeyEventRecord down(std::uint16_t vk, std::uint16_t scan, char16_t ch, std::uint32_t state = 0) {
  return {true, 1, vk, scan, ch, state};
}
// The matching release. The state is the one after the key went up, so the release of Shift, Ctrl
// or Alt alone is written without its own bit.
win::KeyEventRecord up(std::uint16_t vk, std::uint16_t scan, char16_t ch, std::uint32_t state = 0) {
  return {false, 1, vk, scan, ch, state};
}

// The whole path of a key: a console record goes through the filter, the strokes that come out go
// to the keyboard, and the results are read from the flags and the type-ahead buffer. The keyboard
// is built from host and flags, so those two must stay declared before it.
struct Rig {
  FakeHost host;
  zvenocal::KeyFlags flags;
  zvenocal::Keyboard keyboard{host, flags, platform::Charset{platform::Charset::Kind::utf8, {}}};
  win::KeyEventFilter filter;

  void event(const win::KeyEventRecord& r) {
    // One record can give no stroke, when it is dropped, or several, as when Alt's release also
    // carries a composed character. Each stroke is handed on as often as the repeat count asks.
    const win::KeyEventFilter::Strokes s = filter.filter(r);
    for (std::size_t i = 0; i < s.count; ++i)
      for (int n = 0; n < s.repeat; ++n) keyboard.on_pc_key(s.stroke[i]);
  }
  // A press and its release, as the console reports a key typed.
  void press(const win::KeyEventRecord& r) {
    event(r);
    // Only the direction changes; the character and modifiers stay as they were at the press.
    win::KeyEventRecord release = r;
    release.key_down = false;
    event(release);
  }
  // Takes the keys out as it reads them, so a second call in the same test sees only what was
  // typed since the first.
  std::vector<zvenocal::BiosKey> drain() {
    std::vector<zvenocal::BiosKey> keys;
    while (auto k = keyboard.take_key()) keys.push_back(*k);
    return keys;
  }
};

// One row: a name for the failure message, the press, and the code expected. A BIOS code has the
// scan code in its high byte and the character, in code page 866, in its low byte: the A key
// typing a gives 0x1E and 0x61, so 0x1E61.
struct Typed {
  const char* key;
  win::KeyEventRecord record;
  zvenocal::BiosKey bios;
};

// Every key of the line editor's table and the keys that only sound the
// bell: the BIOS code each puts into the buffer, as on the PC.
TEST(ConsoleKeys, EveryKeyOfTheTableGivesItsBiosCode) {
  // The high byte is not always the scan code received. Keys without a character have 0 in the low
  // byte, and some combinations have a code of their own: Left is 0x4B00 but Ctrl+Left 0x7300, and
  // F11 arrives as 0x57 and gives 0x8500. A character with no key behind it has 0 in the high
  // byte.
  const Typed cases[] = {
      // Editing a line.
      {"Enter", down(0x0D, 0x1C, u'\r'), 0x1C0D},
      {"Ctrl+M", down('M', 0x32, u'\r', ctrl), 0x320D},
      {"Backspace", down(0x08, 0x0E, u'\b'), 0x0E08},
      {"Ctrl+H", down('H', 0x23, u'\b', ctrl), 0x2308},
      {"Ctrl+Backspace", down(0x08, 0x0E, 0x7F, ctrl), 0x0E7F},
      {"Del, grey", down(0x2E, 0x53, 0, grey), 0x5300},
      {"Del, keypad with Num Lock off", down(0x2E, 0x53, 0), 0x5300},
      {"Left", down(0x25, 0x4B, 0, grey), 0x4B00},
      {"Ctrl+]", down(0xDD, 0x1B, 0x1D, ctrl), 0x1B1D},
      {"Right", down(0x27, 0x4D, 0, grey), 0x4D00},
      {"Ctrl+\\", down(0xDC, 0x2B, 0x1C, ctrl), 0x2B1C},
      {"Home", down(0x24, 0x47, 0, grey), 0x4700},
      {"Ctrl+K", down('K', 0x25, 0x0B, ctrl), 0x250B},
      {"End", down(0x23, 0x4F, 0, grey), 0x4F00},
      {"Ctrl+N", down('N', 0x31, 0x0E, ctrl), 0x310E},
      {"Ctrl+Left", down(0x25, 0x4B, 0, grey | ctrl), 0x7300},
      {"Ctrl+B", down('B', 0x30, 0x02, ctrl), 0x3002},
      {"Ctrl+Right, the right Ctrl", down(0x27, 0x4D, 0, grey | rctrl), 0x7400},
      {"Ctrl+F", down('F', 0x21, 0x06, ctrl), 0x2106},
      {"Ctrl+End", down(0x23, 0x4F, 0, grey | ctrl), 0x7500},
      {"Ctrl+E", down('E', 0x12, 0x05, ctrl), 0x1205},
      {"Esc", down(0x1B, 0x01, 0x1B), 0x011B},
      {"Ctrl+U", down('U', 0x16, 0x15, ctrl), 0x1615},
      {"Ins", down(0x2D, 0x52, 0, grey), 0x5200},
      {"Ctrl+R", down('R', 0x13, 0x12, ctrl), 0x1312},
      {"Tab", down(0x09, 0x0F, u'\t'), 0x0F09},
      {"Ctrl+I", down('I', 0x17, u'\t', ctrl), 0x1709},
      {"Ctrl+T", down('T', 0x14, 0x14, ctrl), 0x1414},
      {"Ctrl+J", down('J', 0x24, u'\n', ctrl), 0x240A},
      {"Ctrl+Enter", down(0x0D, 0x1C, u'\n', ctrl), 0x1C0A},
      {"Ctrl+C", down('C', 0x2E, 0x03, ctrl), 0x2E03},
      {"F1", down(0x70, 0x3B, 0), 0x3B00},
      {"F10", down(0x79, 0x44, 0), 0x4400},
      {"F11", down(0x7A, 0x57, 0), 0x8500},
      {"F12", down(0x7B, 0x58, 0), 0x8600},
      // Keys that only sound the bell.
      {"Up", down(0x26, 0x48, 0, grey), 0x4800},
      {"Down", down(0x28, 0x50, 0, grey), 0x5000},
      {"PgUp", down(0x21, 0x49, 0, grey), 0x4900},
      {"PgDn", down(0x22, 0x51, 0, grey), 0x5100},
      {"Ctrl+Home", down(0x24, 0x47, 0, grey | ctrl), 0x7700},
      {"Ctrl+PgUp", down(0x21, 0x49, 0, grey | ctrl), 0x8400},
      {"Ctrl+PgDn", down(0x22, 0x51, 0, grey | ctrl), 0x7600},
      {"Ctrl+Up: the PC's own code, no stand-in here", down(0x26, 0x48, 0, grey | ctrl), 0x8D00},
      {"Alt+Down", down(0x28, 0x50, 0, grey | alt), 0xA000},
      {"Shift+Tab", down(0x09, 0x0F, u'\t', shift), 0x0F00},
      {"Ctrl+2", down('2', 0x03, 0, ctrl), 0x0300},
      {"Ctrl+6", down('6', 0x07, 0x1E, ctrl), 0x071E},
      {"Ctrl+-", down(0xBD, 0x0C, 0x1F, ctrl), 0x0C1F},
      {"Ctrl+G", down('G', 0x22, 0x07, ctrl), 0x2207},
      {"Ctrl+L", down('L', 0x26, 0x0C, ctrl), 0x260C},
      {"Alt+A", down('A', 0x1E, u'a', alt), 0x1E00},
      {"Alt+1", down('1', 0x02, u'1', alt), 0x7800},
      {"Alt+0", down('0', 0x0B, u'0', alt), 0x8100},
      {"Alt+-", down(0xBD, 0x0C, u'-', alt), 0x8200},
      {"Alt+=", down(0xBB, 0x0D, u'=', alt), 0x8300},
      {"Shift+F1", down(0x70, 0x3B, 0, shift), 0x5400},
      {"Ctrl+F1", down(0x70, 0x3B, 0, ctrl), 0x5E00},
      {"Alt+F10", down(0x79, 0x44, 0, alt), 0x7100},
      {"Shift+F11", down(0x7A, 0x57, 0, shift), 0x8700},
      {"Ctrl+F12", down(0x7B, 0x58, 0, ctrl), 0x8A00},
      {"Alt+F12", down(0x7B, 0x58, 0, alt), 0x8C00},
      // Characters.
      {"a", down('A', 0x1E, u'a'), 0x1E61},
      {"A with Shift", down('A', 0x1E, u'A', shift), 0x1E41},
      {"A with Caps Lock: the console's character", down('A', 0x1E, u'A', caps), 0x1E41},
      {"5", down('5', 0x06, u'5'), 0x0635},
      {"!", down('1', 0x02, u'!', shift), 0x0221},
      {"space", down(0x20, 0x39, u' '), 0x3920},
      {"ф on the Russian layout", down('A', 0x1E, u'ф'), 0x1EE4},
      {"Ф", down('A', 0x1E, u'Ф', shift), 0x1E94},
      {"ё", down(0xC0, 0x29, u'ё'), 0x29F1},
      {"Ctrl+с on the Russian layout is Ctrl+C", down('C', 0x2E, 0x03, ctrl), 0x2E03},
      {"Alt+ф is Alt+A", down('A', 0x1E, u'ф', alt), 0x1E00},
      {"AltGr+Q typing @ (German layout)", down('Q', 0x10, u'@', altgr), 0x1040},
      // The keypad.
      {"keypad 7 with Num Lock", down(0x67, 0x47, u'7', num), 0x4737},
      {"keypad 7 without Num Lock: Home", down(0x24, 0x47, 0), 0x4700},
      {"keypad . with Num Lock", down(0x6E, 0x53, u'.', num), 0x532E},
      {"keypad 5 without Num Lock", down(0x0C, 0x4C, 0), 0x4C00},
      {"Ctrl+keypad 5", down(0x0C, 0x4C, 0, ctrl), 0x8F00},
      {"keypad /", down(0x6F, 0x35, u'/', grey), 0x352F},
      {"Ctrl+keypad /", down(0x6F, 0x35, 0, grey | ctrl), 0x9500},
      {"keypad Enter", down(0x0D, 0x1C, u'\r', grey), 0x1C0D},
      {"Alt+keypad Enter", down(0x0D, 0x1C, 0, grey | alt), 0xA600},
      {"keypad *", down(0x6A, 0x37, u'*'), 0x372A},
      {"keypad -", down(0x6D, 0x4A, u'-'), 0x4A2D},
      {"Ctrl+keypad -", down(0x6D, 0x4A, 0, ctrl), 0x8E00},
      {"keypad +", down(0x6B, 0x4E, u'+'), 0x4E2B},
      // Characters with no key behind them.
      {"Ж from an input method", down(0xE7, 0, u'Ж'), 0x0086},
      {"a box-drawing character pasted", down(0xE7, 0, u'╬'), 0x00CE},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.key);
    // A new rig for each row, so that no held key, buffered code or request is left over from the
    // row before.
    Rig rig;
    rig.press(c.record);
    // The release has been sent as well, so exactly one code also shows that a release types
    // nothing.
    EXPECT_EQ(rig.drain(), std::vector<zvenocal::BiosKey>{c.bios});
    // This holds for Ctrl+C too: it is typed as 0x2E03 and raises no request, unlike Ctrl+Break in
    // the next test.
    EXPECT_EQ(rig.flags.event_pending.load(), 0) << "no request";
  }
}

// The PC's combinations for break, pause and printer echo are real keys in
// the console.
TEST(ConsoleKeys, PauseBreakPrinterEchoAndTheLocksActAsOnThePc) {
  struct Case {
    const char* key;
    std::vector<win::KeyEventRecord> events;
    // The expected value of each request flag after all the events, followed by what is left in
    // the buffer.
    int break_request, pause_request, echo_request;
    std::vector<zvenocal::BiosKey> typed;
  };
  // The same action can arrive under different virtual keys, so both forms are listed: Ctrl+Num
  // Lock as 0x13 or 0x90, Ctrl+Break as 0x03 or 0x91. Printer echo is the one request here that
  // also leaves a code, 0x7200. It does so once, whether the press and the release both come or
  // the release alone.
  const Case cases[] = {
      {"Pause", {down(0x13, 0x45, 0), up(0x13, 0x45, 0)}, 0, 1, 0, {}},
      {"Ctrl+Num Lock, as the console reports it (Pause with Ctrl)",
       {down(0x13, 0x45, 0, ctrl), up(0x13, 0x45, 0, ctrl)},
       0,
       1,
       0,
       {}},
      {"Ctrl+Num Lock, as a Num Lock key event", {down(0x90, 0x45, 0, ctrl | grey)}, 0, 1, 0, {}},
      {"Ctrl+Break", {down(0x03, 0x46, 0, ctrl | grey), up(0x03, 0x46, 0, ctrl | grey)}, 1, 0, 0, {}},
      {"Ctrl+Scroll Lock, as a Scroll Lock key event", {down(0x91, 0x46, 0, ctrl)}, 1, 0, 0, {}},
      {"Ctrl+Alt+Break without a network: swallowed", {down(0x03, 0x46, 0, ctrl | alt | grey)}, 0, 0, 0, {}},
      {"Ctrl+PrtSc: printer echo, handed on",
       {down(0x2C, 0x37, 0, ctrl | grey), up(0x2C, 0x37, 0, ctrl | grey)},
       0,
       0,
       1,
       {0x7200}},
      {"Ctrl+PrtSc whose press the system kept: the release stands for it",
       {up(0x2C, 0x37, 0, ctrl | grey)},
       0,
       0,
       1,
       {0x7200}},
      {"PrtSc alone types nothing", {down(0x2C, 0x37, 0, grey)}, 0, 0, 0, {}},
      {"Alt+PrtSc (SysRq): nothing", {down(0x2C, 0x37, 0, alt | grey)}, 0, 0, 0, {}},
      {"Ctrl+keypad *: printer echo", {down(0x6A, 0x37, 0, ctrl)}, 0, 0, 1, {0x7200}},
      {"Scroll Lock alone", {down(0x91, 0x46, 0), up(0x91, 0x46, 0)}, 0, 0, 0, {}},
      {"Num Lock alone", {down(0x90, 0x45, 0, grey), up(0x90, 0x45, 0, grey)}, 0, 0, 0, {}},
      {"Caps Lock alone", {down(0x14, 0x3A, 0), up(0x14, 0x3A, 0)}, 0, 0, 0, {}},
      {"Shift, Ctrl and Alt alone",
       {down(0x10, 0x2A, 0, shift), up(0x10, 0x2A, 0), down(0x11, 0x1D, 0, ctrl), up(0x11, 0x1D, 0),
        down(0x12, 0x38, 0, alt), up(0x12, 0x38, 0)},
       0,
       0,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Rig rig;
    // The rows list their own releases, so the events go in one by one and not through press,
    // which would add another.
    for (const win::KeyEventRecord& r : c.events) rig.event(r);
    EXPECT_EQ(rig.flags.break_request.load(), c.break_request);
    EXPECT_EQ(rig.flags.pause_request.load(), c.pause_request);
    EXPECT_EQ(rig.flags.echo_request.load(), c.echo_request);
    EXPECT_EQ(rig.drain(), c.typed);
  }
}

TEST(ConsoleKeys, WhilePausedAKeyEndsThePauseAndTheShiftsAndLocksPass) {
  struct Case {
    const char* key;
    win::KeyEventRecord record;
    // 1 when the key asks for the pause to end, 0 when the pause goes on.
    int pause_request;
  };
  // Ins is among the keys that pass, although outside a pause it types 0x5200. Ctrl+Break only
  // ends the pause, and Pause itself, which would start one otherwise, does nothing.
  const Case cases[] = {
      {"a letter ends it", down('A', 0x1E, u'a'), 1},
      {"Enter ends it", down(0x0D, 0x1C, u'\r'), 1},
      {"Shift passes", down(0x10, 0x2A, 0, shift), 0},
      {"the right Shift passes", down(0x10, 0x36, 0, shift), 0},
      {"Ctrl passes", down(0x11, 0x1D, 0, ctrl), 0},
      {"Alt passes", down(0x12, 0x38, 0, alt), 0},
      {"Caps Lock passes", down(0x14, 0x3A, 0), 0},
      {"Ins passes", down(0x2D, 0x52, 0, grey), 0},
      {"Ctrl+Break ends it without a break", down(0x03, 0x46, 0, ctrl | grey), 1},
      {"a second Pause changes nothing", down(0x13, 0x45, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Rig rig;
    // The paused state is set directly, so a request seen below can only come from the key under
    // test and not from the Pause that would have begun it.
    rig.flags.paused.store(1);
    rig.event(c.record);
    // The flag that asks for a pause while the program runs asks for its end while it is paused.
    EXPECT_EQ(rig.flags.pause_request.load(), c.pause_request);
    EXPECT_EQ(rig.flags.break_request.load(), 0);
    // The key that ends the pause is used up by it: the letter a does not turn up afterwards as
    // typed input.
    EXPECT_TRUE(rig.drain().empty());
  }
}

// Key events the PC would never have seen change nothing.
TEST(ConsoleKeys, EventsThePcWouldNotSeeAreDropped) {
  struct Case {
    const char* why;
    std::vector<win::KeyEventRecord> events;
  };
  // Characters arrive as UTF-16 units, while a BIOS code has one byte for them. Half of a
  // surrogate pair, or a character outside code page 866, therefore has no code to give, and the
  // key is dropped whole instead of being typed without its character. The Alt rows send keypad 1
  // both ways it can arrive, as a digit and as End.
  const Case cases[] = {
      {"a release without its press (the Enter that started the program)", {up(0x0D, 0x1C, u'\r')}},
      {"the Windows keys and the menu key",
       {down(0x5B, 0x5B, 0, grey), down(0x5C, 0x5C, 0, grey), down(0x5D, 0x5D, 0, grey)}},
      {"both halves of a surrogate pair", {down(0xE7, 0, 0xD83D), down(0xE7, 0, 0xDE00)}},
      {"a key whose character is a surrogate half", {down('A', 0x1E, 0xD83D)}},
      {"a character code page 866 has not", {down(0xE7, 0, u'€'), down('E', 0x12, u'€', altgr)}},
      {"an input method at work, no character yet", {down(0xE5, 0, 0)}},
      {"a key with neither scan code nor character", {down(0xFF, 0, 0)}},
      {"Alt with keypad digits types nothing each", {down(0x61, 0x4F, 0, alt), down(0x23, 0x4F, 0, alt)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig;
    // All events of a row go through one filter, so the second half of the surrogate pair is met
    // by a filter that has just seen the first.
    for (const win::KeyEventRecord& r : c.events) rig.event(r);
    EXPECT_TRUE(rig.drain().empty());
    EXPECT_EQ(rig.flags.event_pending.load(), 0);
  }
}

TEST(ConsoleKeys, AltWithKeypadDigitsTypesTheComposedCharacterAtAltsRelease) {
  Rig rig;
  // The digits must type nothing by themselves. The console composes the character and delivers it
  // in the record of Alt's release, so one code is expected in all. It has no key of its own,
  // hence the high byte 0, and Ч is 0x97 in code page 866.
  rig.event(down(0x12, 0x38, 0, alt));
  rig.event(down(0x62, 0x50, 0, alt | num));  // keypad 2 with Num Lock
  rig.event(up(0x62, 0x50, 0, alt | num));
  rig.event(down(0x63, 0x51, 0, alt | num));  // keypad 3
  rig.event(up(0x63, 0x51, 0, alt | num));
  rig.event(up(0x12, 0x38, u'Ч', num));  // Alt's release carries the character
  EXPECT_EQ(rig.drain(), std::vector<zvenocal::BiosKey>{0x0097});

  // Alt's own release still counts as one while paused: it ends no pause.
  win::KeyEventFilter filter;
  filter.filter(down(0x12, 0x38, 0, alt));
  // The filter is used alone here to see the strokes themselves: the character comes first, with
  // scan code 0, and then the release of Alt with its scan code 0x38. Without that second stroke
  // the keyboard would not learn that Alt had gone up.
  const win::KeyEventFilter::Strokes s = filter.filter(up(0x12, 0x38, u'Ч', 0));
  // An assertion that stops the test, because the lines below read both strokes.
  ASSERT_EQ(s.count, 2u);
  EXPECT_EQ(s.stroke[0], (platform::PcKeyStroke{0, U'Ч', 0, false, false}));
  EXPECT_EQ(s.stroke[1], (platform::PcKeyStroke{0x38, 0, 0, true, false}));
}

TEST(ConsoleKeys, ARepeatCountTypesTheKeyThatManyTimes) {
  Rig rig;
  win::KeyEventRecord held = down('A', 0x1E, u'a');
  // A console may report a held key as one record with a count instead of as several records.
  held.repeat_count = 3;
  rig.event(held);
  EXPECT_EQ(rig.drain(), (std::vector<zvenocal::BiosKey>{0x1E61, 0x1E61, 0x1E61}));
  // A count of 0, which no console sends, is still one key.
  held.repeat_count = 0;
  // No release has come in between, so this also shows that a further press of a key already down
  // is typed and not dropped as a duplicate.
  rig.event(held);
  EXPECT_EQ(rig.drain(), std::vector<zvenocal::BiosKey>{0x1E61});
}

TEST(ConsoleKeys, AReleaseFollowsItsPressOnceAndIsTheSameKey) {
  win::KeyEventFilter filter;
  // The filter remembers this press, which is what lets the release after it through.
  EXPECT_EQ(filter.filter(down(0x25, 0x4B, 0, grey)).count, 1u);
  const win::KeyEventFilter::Strokes release = filter.filter(up(0x25, 0x4B, 0, grey));
  ASSERT_EQ(release.count, 1u);
  // The release has the scan code and the grey mark of its press, so the keyboard can tell which
  // key went up.
  EXPECT_EQ(release.stroke[0], (platform::PcKeyStroke{0x4B, 0, 0, true, true}));
  // The first release used up the remembered press, so this one counts as a release without a
  // press.
  EXPECT_EQ(filter.filter(up(0x25, 0x4B, 0, grey)).count, 0u) << "a second release";
  // The grey Left and the keypad's Left are two keys.
  filter.filter(down(0x25, 0x4B, 0, grey));
  // Scan code 0x4B matches but the grey bit does not, so this release has no press of its own and
  // is dropped.
  EXPECT_EQ(filter.filter(up(0x25, 0x4B, 0)).count, 0u);
}

}  // namespace
