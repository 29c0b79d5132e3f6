// The key decoder: what each terminal family sends for a key, and the PC
// stroke that must come out of it.
#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::Charset;
using zvenocal::KeyDecoder;
using zvenocal::KeyStroke;
using zvenocal::TerminalReply;

// Short names keep the table rows readable. Modifiers held together are ORed, so Ctrl+Shift+Left
// is expected with C | S.
constexpr std::uint8_t S = zvenocal::mod_shift;
constexpr std::uint8_t C = zvenocal::mod_ctrl;
constexpr std::uint8_t A = zvenocal::mod_alt;

// Keeps what the decoder hands out, in order of arrival, so a test can compare whole sequences of
// strokes. Keys and replies go to separate lists, so the order of a key relative to a reply is not
// recorded.
class Collect final : public zvenocal::KeyEventSink {
 public:
  void key(const KeyStroke& stroke) override { keys.push_back(stroke); }
  void reply(const TerminalReply& r) override { replies.push_back(r); }
  std::vector<KeyStroke> keys;
  std::vector<TerminalReply> replies;
};

// An expected key press. An ascii of 0 stands for a key that gives no character, such as an arrow
// or an Alt combination.
KeyStroke press(std::uint8_t scan, std::uint8_t ascii, std::uint8_t mods = 0) {
  return {scan, ascii, mods, false};
}
// The same stroke with the release flag set. It is expected only in tables run with the kitty
// protocol on, where the event number 3 marks a release.
KeyStroke release(std::uint8_t scan, std::uint8_t ascii, std::uint8_t mods = 0) {
  return {scan, ascii, mods, true};
}

// The default-constructed charset. Under it the tables expect a high byte to pass through as a
// code page 866 character: E4h comes out with ascii E4h, on the A key.
Charset raw_charset() {
  return {};
}
Charset utf8_charset() {
  Charset c;
  c.kind = Charset::Kind::utf8;
  return c;
}

// The Cyrillic half of KOI8-R and of CP1251, as the locale tables give them.
Charset koi8r_charset() {
  // Entries not filled in below keep the table's default. Byte 81h is one of them, and
  // SingleByteSets expects it to type nothing.
  Charset c;
  c.kind = Charset::Kind::single_byte;
  for (std::size_t i = 0; i < 0x80; ++i) c.to_unicode[i] = static_cast<char32_t>(i);
  // KOI8-R orders its letters by their Latin counterparts, not by the Cyrillic alphabet, so the
  // two rows are spelled out. Position 6 is ф, which puts it at C6h; position 16 of the upper row
  // is П, at F0h. Changing the order of these strings changes which byte means which letter.
  const std::u32string lower = U"юабцдефгхийклмнопярстужвьызшэщчъ";
  const std::u32string upper = U"ЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";
  for (std::size_t i = 0; i < 32; ++i) {
    c.to_unicode[0xC0 + i] = lower[i];
    c.to_unicode[0xE0 + i] = upper[i];
  }
  c.to_unicode[0xA3] = U'ё';
  c.to_unicode[0xB3] = U'Ё';
  c.to_unicode[0x9A] = 0x00A0;  // no-break space
  c.to_unicode[0x9C] = 0x00B0;  // degree sign
  c.to_unicode[0x80] = 0x2320;  // top half integral, which code page 866 has not got
  return c;
}

Charset cp1251_charset() {
  Charset c;
  c.kind = Charset::Kind::single_byte;
  for (std::size_t i = 0; i < 0x80; ++i) c.to_unicode[i] = static_cast<char32_t>(i);
  for (std::size_t i = 0; i < 32; ++i) {
    // CP1251 keeps the alphabet's own order, capitals first, so an offset is enough: F4h is E0h +
    // 14h, which gives 0430h + 14h = 0444h, ф. Ё and ё lie outside that Unicode run and are set
    // one by one below.
    c.to_unicode[0xC0 + i] = static_cast<char32_t>(0x0410 + i);
    c.to_unicode[0xE0 + i] = static_cast<char32_t>(0x0430 + i);
  }
  c.to_unicode[0xA8] = U'Ё';
  c.to_unicode[0xB8] = U'ё';
  c.to_unicode[0xB9] = U'№';
  // Code page 866 has no euro sign, so this entry gives the test a character that is known to the
  // charset and still has to be dropped.
  c.to_unicode[0x88] = U'€';
  return c;
}

// One table row: the bytes sent and the complete list of strokes expected, in order. An empty list
// means that nothing may be typed. The bytes are a std::string because the input may hold a NUL,
// which would end a plain C string; the Ctrl+2 row relies on this.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<KeyStroke> keys;
};

struct Decoded {
  std::vector<KeyStroke> keys;
  std::vector<TerminalReply> replies;
};

// Feeds the bytes as one burst; then the input goes quiet.
Decoded decode(std::string_view bytes, const Charset& charset = raw_charset(), bool kitty = false,
               bool linux_console = false) {
  // Declared before the decoder, so that it outlives it; the strokes are read from here once the
  // feeding is done.
  Collect sink;
  KeyDecoder d(charset, sink);
  d.set_kitty_protocol(kitty);
  d.set_linux_console(linux_console);
  // A fresh decoder expects the terminal's start-up answers. That is switched off here because CSI
  // 1 ; n R would otherwise be taken as a cursor report and not as F3 with a modifier.
  d.expect_replies(false);
  // The cast keeps bytes from 80h up positive where char is signed.
  for (char ch : bytes) d.feed(static_cast<std::uint8_t>(ch));
  // The timeout stands for the quiet line after the burst. It settles input that could still go
  // on, such as a lone ESC or ESC [. An unfinished UTF-8 character does not count as waiting, so
  // for that one no timeout is given.
  if (d.waiting()) d.timeout();
  // Checked for each table row: one timeout must be enough to settle whatever was pending.
  EXPECT_FALSE(d.waiting());
  return {sink.keys, sink.replies};
}

// Runs each row through a decoder of its own, so that half-read input or a learned protocol cannot
// leak from one row into the next. The rows must also produce no terminal reply. The expectations
// are non-fatal and carry the row's name, so one run shows all the failing rows.
void check_table(const std::vector<Case>& cases, const Charset& charset = raw_charset(), bool kitty = false,
                 bool linux_console = false) {
  for (const Case& c : cases) {
    const Decoded r = decode(c.bytes, charset, kitty, linux_console);
    EXPECT_EQ(r.keys, c.keys) << c.what;
    EXPECT_TRUE(r.replies.empty()) << c.what;
  }
}

}  // namespace

namespace zvenocal {
// GoogleTest finds this through argument-dependent lookup, which is why it sits in KeyStroke's own
// namespace and not in the unnamed one. A failed comparison then shows the codes in hex, as the
// tables write them.
void PrintTo(const KeyStroke& k, std::ostream* os) {
  char buf[64];
  // The longest text with a one-digit mods value is 38 characters, and snprintf would cut a longer
  // one off at the buffer's end.
  std::snprintf(buf, sizeof buf, "{scan %02Xh, ascii %02Xh, mods %d%s}", k.scan, k.ascii, k.mods,
                k.release ? ", release" : "");
  *os << buf;
}
}  // namespace zvenocal

namespace {

// What a terminal in raw mode sends as plain bytes: the characters and the
// control bytes, each the key the PC would have read.
TEST(KeyDecoderRaw, ControlBytesAreThePcKeys) {
  // Bytes 01h to 1Ah are Ctrl with a letter, so 03h is Ctrl+C on scan code 2Eh. The exceptions are
  // 08h, 09h and 0Dh, which are taken as Backspace, Tab and Enter without Ctrl. 0Ah stays Ctrl+J,
  // since Enter sends 0Dh in raw mode. DEL and BS both become ascii 08h, because terminals differ
  // in what their Backspace key sends.
  check_table({
      {"DEL from Backspace", "\x7f", {press(0x0E, 0x08)}},
      {"BS from Backspace", "\x08", {press(0x0E, 0x08)}},
      {"Ctrl+C", "\x03", {press(0x2E, 0x03, C)}},
      {"Enter", "\r", {press(0x1C, 0x0D)}},
      {"Ctrl+J", "\n", {press(0x24, 0x0A, C)}},
      {"Tab", "\t", {press(0x0F, 0x09)}},
      {"NUL is Ctrl+2", std::string(1, '\0'), {press(0x03, 0x00, C)}},
      {"Ctrl+A", "\x01", {press(0x1E, 0x01, C)}},
      {"Ctrl+Z", "\x1a", {press(0x2C, 0x1A, C)}},
      {"Ctrl+backslash", "\x1c", {press(0x2B, 0x1C, C)}},
      {"Ctrl+]", "\x1d", {press(0x1B, 0x1D, C)}},
      {"Ctrl+^", "\x1e", {press(0x07, 0x1E, C)}},
      {"Ctrl+_", "\x1f", {press(0x0C, 0x1F, C)}},
      {"lone ESC after the pause", "\x1b", {press(0x01, 0x1B)}},
  });
}

TEST(KeyDecoderRaw, CharactersCarryTheirKeysScanCode) {
  // The scan code is that of the key which types the character, so 1 and ! share 02h. The
  // modifiers stay 0 even for A, as a plain byte does not tell that Shift was held. The star gets
  // 09h, the 8 key, and not the keypad's 37h. A character found on no key keeps its ascii with
  // scan code 0.
  check_table({
      {"a", "a", {press(0x1E, 'a')}},
      {"A", "A", {press(0x1E, 'A')}},
      {"1 and !", "1!", {press(0x02, '1'), press(0x02, '!')}},
      {"blank", " ", {press(0x39, ' ')}},
      {"tilde", "~", {press(0x29, '~')}},
      {"star of the main block", "*", {press(0x09, '*')}},
      {"plus", "+", {press(0x0D, '+')}},
      {"code-page-866 letter ф on A's key", "\xe4", {press(0x1E, 0xE4)}},
      {"code-page-866 letter Ё on the backquote key", "\xf0", {press(0x29, 0xF0)}},
      {"box line: no key", "\xc4", {press(0x00, 0xC4)}},
  });
}

// ESC in front of a character is Alt with it; the BIOS gives Alt's code of
// the key, ascii 0.
TEST(KeyDecoderRaw, EscapeBeforeACharacterIsAlt) {
  // Digits get Alt codes of their own: Alt+1 is 78h, not 02h, and the row runs on to 81h for 0. A
  // capital letter implies Shift. ESC [ and ESC O also open sequences, so they become Alt keys
  // only after the pause or before a byte that cannot continue them. Literals such as "\x1b" "a"
  // are split because a hex escape would otherwise take the a as another digit.
  check_table({
      {"Alt+a",
       "\x1b"
       "a",
       {press(0x1E, 0, A)}},
      {"Alt+Shift+a",
       "\x1b"
       "A",
       {press(0x1E, 0, A | S)}},
      {"Alt+1",
       "\x1b"
       "1",
       {press(0x78, 0, A)}},
      {"Alt+0",
       "\x1b"
       "0",
       {press(0x81, 0, A)}},
      {"Alt+-", "\x1b-", {press(0x82, 0, A)}},
      {"Alt+=", "\x1b=", {press(0x83, 0, A)}},
      {"Alt+Enter", "\x1b\r", {press(0x1C, 0, A)}},
      {"Alt+Backspace", "\x1b\x7f", {press(0x0E, 0, A)}},
      {"Alt+Tab", "\x1b\t", {press(0xA5, 0, A)}},
      {"Alt+blank keeps its blank", "\x1b ", {press(0x39, ' ', A)}},
      {"Alt+[ after the pause", "\x1b[", {press(0x1A, 0, A)}},
      {"Alt+Shift+O after the pause", "\x1bO", {press(0x18, 0, A | S)}},
      {"Alt+[ before Enter", "\x1b[\r", {press(0x1A, 0, A), press(0x1C, 0x0D)}},
      {"Alt+Shift+O before Enter", "\x1bO\r", {press(0x18, 0, A | S), press(0x1C, 0x0D)}},
      {"Alt with a Cyrillic letter is Alt with its key", "\x1b\xe4", {press(0x1E, 0, A)}},
      {"Alt with a character no key types", "\x1b\xc4", {press(0, 0, A)}},
      {"two ESC are two Esc keys", "\x1b\x1b", {press(0x01, 0x1B), press(0x01, 0x1B)}},
      {"ESC ESC x: Esc, then Alt+x", "\x1b\x1bx", {press(0x01, 0x1B), press(0x2D, 0, A)}},
  });
}

TEST(KeyDecoderTiming, LoneEscapeNeedsTheTimeout) {
  Collect sink;
  KeyDecoder d(raw_charset(), sink);
  d.feed(0x1B);
  // The byte may be the Esc key, Alt with the next character or the start of a sequence, so no
  // stroke may come out yet.
  EXPECT_TRUE(d.waiting());
  EXPECT_TRUE(sink.keys.empty());
  d.timeout();
  EXPECT_FALSE(d.waiting());
  // Fed without the timeout in between, this byte would make Alt+a, which is 1Eh with ascii 0.
  // After the timeout Esc has been given out and the a is a plain key.
  d.feed('a');
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x01, 0x1B), press(0x1E, 'a')}));
}

TEST(KeyDecoderTiming, SequenceSplitAcrossReadsStillDecodes) {
  Collect sink;
  KeyDecoder d(raw_charset(), sink);
  d.expect_replies(false);
  // Ctrl+Left cut at awkward places, including right after ESC. No timeout is given between the
  // parts, since it would end the sequence.
  const std::string_view parts[] = {"\x1b", "[1", ";", "5", "D"};
  for (std::string_view p : parts) {
    // Runs before each part is fed, so it proves that none of the earlier parts typed anything by
    // itself.
    EXPECT_TRUE(sink.keys.empty());
    for (char ch : p) d.feed(static_cast<std::uint8_t>(ch));
  }
  EXPECT_FALSE(d.waiting());
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x73, 0, C)}));
}

TEST(KeyDecoderTiming, TimeoutInsideASequenceDropsItAndKeepsTheNextKey) {
  Collect sink;
  KeyDecoder d(raw_charset(), sink);
  for (char ch : std::string_view("\x1b[1;5")) d.feed(static_cast<std::uint8_t>(ch));
  EXPECT_TRUE(d.waiting());
  // An unfinished sequence with parameters is thrown away here. This differs from ESC [ with
  // nothing after it, which becomes Alt+[.
  d.timeout();
  EXPECT_FALSE(d.waiting());
  EXPECT_TRUE(sink.keys.empty());
  // This D would have completed Ctrl+Left. After the timeout it must be the letter D, with no
  // trace of the dropped parameters.
  d.feed('D');
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x20, 'D')}));
}

TEST(KeyDecoderXterm, CursorEditingAndFunctionKeys) {
  // Cursor keys come as CSI or, in application mode, as SS3 with the same final letter, and both
  // forms must give one stroke. The numbers before ~ have gaps: F5 is 15 and F6 is 17. The PC
  // codes have one too: F10 is 44h, while F11 and F12 are 85h and 86h.
  check_table({
      {"Up", "\x1b[A", {press(0x48, 0)}},
      {"Down", "\x1b[B", {press(0x50, 0)}},
      {"Right", "\x1b[C", {press(0x4D, 0)}},
      {"Left", "\x1b[D", {press(0x4B, 0)}},
      {"Home", "\x1b[H", {press(0x47, 0)}},
      {"End", "\x1b[F", {press(0x4F, 0)}},
      {"Up in application mode", "\x1bOA", {press(0x48, 0)}},
      {"Home in application mode", "\x1bOH", {press(0x47, 0)}},
      {"End in application mode", "\x1bOF", {press(0x4F, 0)}},
      {"keypad 5 (Begin)", "\x1b[E", {press(0x4C, 0)}},
      {"F1", "\x1bOP", {press(0x3B, 0)}},
      {"F2", "\x1bOQ", {press(0x3C, 0)}},
      {"F3", "\x1bOR", {press(0x3D, 0)}},
      {"F4", "\x1bOS", {press(0x3E, 0)}},
      {"F5", "\x1b[15~", {press(0x3F, 0)}},
      {"F6", "\x1b[17~", {press(0x40, 0)}},
      {"F10", "\x1b[21~", {press(0x44, 0)}},
      {"F11", "\x1b[23~", {press(0x85, 0)}},
      {"F12", "\x1b[24~", {press(0x86, 0)}},
      {"Ins", "\x1b[2~", {press(0x52, 0)}},
      {"Del", "\x1b[3~", {press(0x53, 0)}},
      {"PgUp", "\x1b[5~", {press(0x49, 0)}},
      {"PgDn", "\x1b[6~", {press(0x51, 0)}},
      {"Shift+Tab", "\x1b[Z", {press(0x0F, 0, S)}},
  });
}

TEST(KeyDecoderXterm, ModifierParameter) {
  // The parameter is 1 plus a bit sum: Shift 1, Alt 2, Ctrl 4, Meta 8. So 6 is Ctrl+Shift, and 13
  // is 1 + 4 + 8, Ctrl with a Meta that is dropped. Where several are held, the scan code follows
  // Alt before Ctrl and Ctrl before Shift, while the mods field keeps all the PC modifiers: 7 with
  // D gives 9Bh and C | A.
  check_table({
      {"Ctrl+Left", "\x1b[1;5D", {press(0x73, 0, C)}},
      {"Ctrl+Right", "\x1b[1;5C", {press(0x74, 0, C)}},
      {"Ctrl+Home", "\x1b[1;5H", {press(0x77, 0, C)}},
      {"Ctrl+End", "\x1b[1;5F", {press(0x75, 0, C)}},
      {"Shift+Left is Left", "\x1b[1;2D", {press(0x4B, 0, S)}},
      {"Alt+Left", "\x1b[1;3D", {press(0x9B, 0, A)}},
      {"Ctrl+Shift+Left: Ctrl wins", "\x1b[1;6D", {press(0x73, 0, C | S)}},
      {"Ctrl+Alt+Left: Alt wins", "\x1b[1;7D", {press(0x9B, 0, C | A)}},
      {"Shift+F1", "\x1b[1;2P", {press(0x54, 0, S)}},
      {"Ctrl+F1", "\x1b[1;5P", {press(0x5E, 0, C)}},
      {"Alt+F1", "\x1b[1;3P", {press(0x68, 0, A)}},
      {"Ctrl+F5", "\x1b[15;5~", {press(0x62, 0, C)}},
      {"Shift+F12", "\x1b[24;2~", {press(0x88, 0, S)}},
      {"Ctrl+F11", "\x1b[23;5~", {press(0x89, 0, C)}},
      {"Alt+F12", "\x1b[24;3~", {press(0x8C, 0, A)}},
      {"Ctrl+Del", "\x1b[3;5~", {press(0x93, 0, C)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {press(0x84, 0, C)}},
      {"Ctrl+PgDn", "\x1b[6;5~", {press(0x76, 0, C)}},
      {"Meta bit has no PC key: Ctrl+Left still", "\x1b[1;13D", {press(0x73, 0, C)}},
      {"older form with the modifier first", "\x1b[5D", {press(0x73, 0, C)}},
      {"modifier in SS3 form", "\x1bO5D", {press(0x73, 0, C)}},
  });
}

TEST(KeyDecoderXterm, ModifyOtherKeys) {
  // The form is CSI 27 ; modifier ; character ~. Ctrl with a letter gives its control byte, so 97
  // becomes 01h, with or without Shift. Shift is applied to the character sent, which turns 49
  // into an exclamation mark. Ctrl+1 is not dropped: it comes out as a stroke with scan code 0 and
  // ascii 0 that still carries Ctrl.
  check_table({
      {"Ctrl+Tab", "\x1b[27;5;9~", {press(0x94, 0, C)}},
      {"Ctrl+Enter", "\x1b[27;5;13~", {press(0x1C, 0x0A, C)}},
      {"Shift+Enter", "\x1b[27;2;13~", {press(0x1C, 0x0D, S)}},
      {"Ctrl+a", "\x1b[27;5;97~", {press(0x1E, 0x01, C)}},
      {"Ctrl+Shift+A", "\x1b[27;6;65~", {press(0x1E, 0x01, C | S)}},
      {"Alt+a", "\x1b[27;3;97~", {press(0x1E, 0, A)}},
      {"Ctrl+Backspace", "\x1b[27;5;127~", {press(0x0E, 0x7F, C)}},
      {"Ctrl+2", "\x1b[27;5;50~", {press(0x03, 0, C)}},
      {"Ctrl+1 has no PC code", "\x1b[27;5;49~", {press(0, 0, C)}},
      {"Shift+1 typed as !", "\x1b[27;2;49~", {press(0x02, '!', S)}},
      {"the CSI u form of the same", "\x1b[9;5u", {press(0x94, 0, C)}},
  });
}

TEST(KeyDecoderTmuxScreen, NumberedKeys) {
  // Here Home and End are the numbers 1 and 4 with a final ~, and a modifier follows as a second
  // parameter: 1;5~ is Ctrl+Home. The lettered forms must keep working beside them.
  check_table({
      {"Home", "\x1b[1~", {press(0x47, 0)}},
      {"End", "\x1b[4~", {press(0x4F, 0)}},
      {"Ins", "\x1b[2~", {press(0x52, 0)}},
      {"Del", "\x1b[3~", {press(0x53, 0)}},
      {"Ctrl+Home", "\x1b[1;5~", {press(0x77, 0, C)}},
      {"Ctrl+Left passed through", "\x1b[1;5D", {press(0x73, 0, C)}},
      {"F1", "\x1bOP", {press(0x3B, 0)}},
      {"Down in application mode", "\x1bOB", {press(0x50, 0)}},
  });
}

TEST(KeyDecoderLinuxConsole, FunctionKeysAndPause) {
  // F1 to F5 come as CSI [ and one more letter, so the second [ is no final byte: in the
  // unknown-key row the Z belongs to the dropped key and x is the next one. Numbers 25 to 34 stand
  // for shifted function keys. 23 is read as F11, although Shift+F1 sends it here as well. The
  // last argument switches the console reading on, which the Pause row needs.
  check_table(
      {
          {"F1", "\x1b[[A", {press(0x3B, 0)}},
          {"F2", "\x1b[[B", {press(0x3C, 0)}},
          {"F5", "\x1b[[E", {press(0x3F, 0)}},
          {"F6", "\x1b[17~", {press(0x40, 0)}},
          {"F11 (Shift+F1)", "\x1b[23~", {press(0x85, 0)}},
          {"Shift+F3", "\x1b[25~", {press(0x56, 0, S)}},
          {"Shift+F6", "\x1b[29~", {press(0x59, 0, S)}},
          {"Shift+F10", "\x1b[34~", {press(0x5D, 0, S)}},
          {"Home", "\x1b[1~", {press(0x47, 0)}},
          {"End", "\x1b[4~", {press(0x4F, 0)}},
          {"keypad 5", "\x1b[G", {press(0x4C, 0)}},
          {"Pause is the PC's Ctrl+Num Lock", "\x1b[P", {press(0x45, 0, C)}},
          {"unknown CSI [ key dropped, next kept", "\x1b[[Zx", {press(0x2D, 'x')}},
          {"Delete", "\x1b[3~", {press(0x53, 0)}},
      },
      raw_charset(), false, true);
}

// st outside keypad-transmit mode: editing codes for the editing keys.
TEST(KeyDecoderSt, EditingKeys) {
  // These are editing controls used as keys, and the parameter decides: K is Shift+End, 2K is
  // Shift+Delete and 3K is nothing; 4h is Insert, but 20h and ?4h are not. CSI M also opens an X10
  // mouse report, so it counts as Ctrl+Delete only when the pause or a control byte such as Enter
  // follows.
  check_table({
      {"Delete", "\x1b[P", {press(0x53, 0)}},
      {"Delete then a key", "\x1b[Px", {press(0x53, 0), press(0x2D, 'x')}},
      {"Insert", "\x1b[4h", {press(0x52, 0)}},
      {"Shift+Insert", "\x1b[4l", {press(0x52, 0, S)}},
      {"Ctrl+Insert", "\x1b[L", {press(0x92, 0, C)}},
      {"Ctrl+Delete", "\x1b[M", {press(0x93, 0, C)}},
      {"Ctrl+Delete then Enter", "\x1b[M\r", {press(0x93, 0, C), press(0x1C, 0x0D)}},
      {"Shift+Delete", "\x1b[2K", {press(0x53, 0, S)}},
      {"Ctrl+End", "\x1b[J", {press(0x75, 0, C)}},
      {"Shift+End", "\x1b[K", {press(0x4F, 0, S)}},
      {"Shift+Home", "\x1b[2J", {press(0x47, 0, S)}},
      {"Home", "\x1b[H", {press(0x47, 0)}},
      {"End", "\x1b[4~", {press(0x4F, 0)}},
      {"Ctrl+Delete in keypad-transmit mode", "\x1b[3;5~", {press(0x93, 0, C)}},
      {"other mode settings are no keys",
       "\x1b[20hx\x1b[?4hx\x1b[3Kx\x1b[1Jx",
       {press(0x2D, 'x'), press(0x2D, 'x'), press(0x2D, 'x'), press(0x2D, 'x')}},
  });
}

// The one code three families send for different keys.
TEST(KeyDecoderFamilies, CsiPByTerminal) {
  // The bytes are the same in each row, so the result depends on the two flags alone.
  const struct {
    const char* what;
    bool kitty, linux_console;
    KeyStroke key;
  } cases[] = {
      {"st (any terminal not the console): Delete", false, false, press(0x53, 0)},
      {"Linux console: Pause, as the PC's Ctrl+Num Lock", false, true, press(0x45, 0, C)},
      {"kitty protocol: F1", true, false, press(0x3B, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode("\x1b[P", raw_charset(), c.kitty, c.linux_console).keys, std::vector<KeyStroke>{c.key})
        << c.what;
}

TEST(KeyDecoderRxvt, SuffixModifiersAndSs3CursorKeys) {
  // The final byte carries the modifier: ~ none, ^ Ctrl, $ Shift, @ both. So 11^ is Ctrl+F1 and
  // 11@ adds Shift. Arrows use small letters instead: SS3 d is Ctrl+Left, CSI d is Shift+Left. One
  // ESC in front of a whole sequence means Alt, so ESC ESC [ D is a single stroke, unlike ESC ESC
  // x, which is two.
  check_table({
      {"Home", "\x1b[7~", {press(0x47, 0)}},
      {"End", "\x1b[8~", {press(0x4F, 0)}},
      {"Ctrl+Home", "\x1b[7^", {press(0x77, 0, C)}},
      {"Ctrl+End", "\x1b[8^", {press(0x75, 0, C)}},
      {"Shift+Ins", "\x1b[2$", {press(0x52, 0, S)}},
      {"Ctrl+Del", "\x1b[3^", {press(0x93, 0, C)}},
      {"Ctrl+PgUp", "\x1b[5^", {press(0x84, 0, C)}},
      {"F1", "\x1b[11~", {press(0x3B, 0)}},
      {"F4", "\x1b[14~", {press(0x3E, 0)}},
      {"Ctrl+F1", "\x1b[11^", {press(0x5E, 0, C)}},
      {"Ctrl+Shift+F1", "\x1b[11@", {press(0x5E, 0, C | S)}},
      {"Shift+F11", "\x1b[23$", {press(0x87, 0, S)}},
      {"Ctrl+F12", "\x1b[24^", {press(0x8A, 0, C)}},
      {"Ctrl+Left", "\x1bOd", {press(0x73, 0, C)}},
      {"Ctrl+Right", "\x1bOc", {press(0x74, 0, C)}},
      {"Shift+Up", "\x1b[a", {press(0x48, 0, S)}},
      {"Shift+Left", "\x1b[d", {press(0x4B, 0, S)}},
      {"Alt+Left as ESC ESC [ D", "\x1b\x1b[D", {press(0x9B, 0, A)}},
      {"Alt+F1 as ESC ESC [ 11 ~", "\x1b\x1b[11~", {press(0x68, 0, A)}},
  });
}

TEST(KeyDecoderRxvt, ApplicationKeypad) {
  // Each final letter is the key's character plus 40h: j is 6Ah for the star 2Ah, y is 79h for 9,
  // and M is 4Dh for Enter's 0Dh. The scan codes are those of the keypad, so the star is 37h here
  // and not 09h.
  check_table({
      {"star", "\x1bOj", {press(0x37, '*')}},
      {"plus", "\x1bOk", {press(0x4E, '+')}},
      {"minus", "\x1bOm", {press(0x4A, '-')}},
      {"slash", "\x1bOo", {press(0x35, '/')}},
      {"point", "\x1bOn", {press(0x53, '.')}},
      {"0", "\x1bOp", {press(0x52, '0')}},
      {"9", "\x1bOy", {press(0x49, '9')}},
      {"Enter", "\x1bOM", {press(0x1C, 0x0D)}},
  });
}

// Ctrl+Up / Alt+Up stand for the pause key and Ctrl+Down / Alt+Down for the
// printer-echo key, in every spelling the terminals use for them.
TEST(KeyDecoderFallback, SpareKeysStandForPauseAndPrinterEcho) {
  // Expected with Ctrl even where Alt was the key held, because the stroke is that of Ctrl+Num
  // Lock and not of the arrow.
  const KeyStroke pause = press(0x45, 0, C);
  // The stroke of Ctrl+Print Screen, the same one the kitty tables expect for that key.
  const KeyStroke echo = press(0x37, 0, C);
  check_table({
      {"xterm Ctrl+Up", "\x1b[1;5A", {pause}},
      {"xterm Alt+Up", "\x1b[1;3A", {pause}},
      {"xterm Ctrl+Alt+Up", "\x1b[1;7A", {pause}},
      {"rxvt Ctrl+Up", "\x1bOa", {pause}},
      {"rxvt Alt+Up", "\x1b\x1b[A", {pause}},
      {"xterm Ctrl+Down", "\x1b[1;5B", {echo}},
      {"xterm Alt+Down", "\x1b[1;3B", {echo}},
      {"rxvt Ctrl+Down", "\x1bOb", {echo}},
      {"rxvt Alt+Down", "\x1b\x1b[B", {echo}},
      {"Shift+Up stays an arrow", "\x1b[1;2A", {press(0x48, 0, S)}},
  });
  check_table({{"kitty Ctrl+Up", "\x1b[1;5A", {pause}},
               {"kitty Ctrl+Down release", "\x1b[1;5:3B", {release(0x37, 0, C)}}},
              raw_charset(), true);
}

TEST(KeyDecoderKitty, TextKeysWithAssociatedText) {
  // The form is CSI key ; modifiers ; text u. Given text decides the characters, one stroke for
  // each code point, all with the pressed key's scan code: 97:98 gives a and b, both on 1Eh. Text
  // that code page 866 lacks gives no stroke at all. Without text the character is worked out from
  // the key, Shift and Caps Lock: 65 is 1 + 64, Caps Lock alone, so A comes out with no modifier.
  check_table(
      {
          {"a", "\x1b[97;;97u", {press(0x1E, 'a')}},
          {"Shift+a gives the text A", "\x1b[97;2;65u", {press(0x1E, 'A', S)}},
          {"blank", "\x1b[32;;32u", {press(0x39, ' ')}},
          {"Cyrillic ф on A's key", "\x1b[1092;;1092u", {press(0x1E, 0xE4)}},
          {"Cyrillic Shift+ф", "\x1b[1092;2;1060u", {press(0x1E, 0x94, S)}},
          {"two code points of text", "\x1b[97;;97:98u", {press(0x1E, 'a'), press(0x1E, 'b')}},
          {"text code page 866 cannot hold is dropped", "\x1b[101;;233u", {}},
          {"without text: a", "\x1b[97u", {press(0x1E, 'a')}},
          {"without text: Shift+a", "\x1b[97;2u", {press(0x1E, 'A', S)}},
          {"without text: Caps Lock a", "\x1b[97;65u", {press(0x1E, 'A')}},
          {"without text: Shift+1", "\x1b[49;2u", {press(0x02, '!', S)}},
          {"without text: Shift+ф", "\x1b[1092;2u", {press(0x1E, 0x94, S)}},
      },
      raw_charset(), true);
}

TEST(KeyDecoderKitty, ControlAndAltCombinations) {
  // Ctrl goes by the place of the key, not by its letter: 1089 is the Cyrillic letter on the C
  // key, so the result is 03h. A base-layout key in the third subfield, 99 here, leads to the same
  // stroke. The modifier 9 is 1 + 8, Super, which is dropped and leaves a plain a.
  check_table(
      {
          {"Ctrl+a", "\x1b[97;5u", {press(0x1E, 0x01, C)}},
          {"Ctrl+c", "\x1b[99;5u", {press(0x2E, 0x03, C)}},
          {"Alt+a", "\x1b[97;3u", {press(0x1E, 0, A)}},
          {"Ctrl with the Cyrillic letter on the C key", "\x1b[1089;5u", {press(0x2E, 0x03, C)}},
          {"Ctrl with a base-layout key given", "\x1b[1089::99;5u", {press(0x2E, 0x03, C)}},
          {"Alt+Cyrillic ф", "\x1b[1092;3u", {press(0x1E, 0, A)}},
          {"Enter", "\x1b[13u", {press(0x1C, 0x0D)}},
          {"Ctrl+Enter", "\x1b[13;5u", {press(0x1C, 0x0A, C)}},
          {"Tab", "\x1b[9u", {press(0x0F, 0x09)}},
          {"Shift+Tab", "\x1b[9;2u", {press(0x0F, 0, S)}},
          {"Backspace", "\x1b[127u", {press(0x0E, 0x08)}},
          {"Ctrl+Backspace is the character 7Fh", "\x1b[127;5u", {press(0x0E, 0x7F, C)}},
          {"Esc", "\x1b[27u", {press(0x01, 0x1B)}},
          {"Super is not a PC modifier", "\x1b[97;9;97u", {press(0x1E, 'a')}},
      },
      raw_charset(), true);
}

TEST(KeyDecoderKitty, FunctionalKeys) {
  // Keys without a character have numbers of their own. Pause alone comes out with Ctrl though
  // none was held, as the PC's pause is Ctrl+Num Lock; with Ctrl it is Break, 46h. 129 is 1 + 128,
  // Num Lock on, which comes with the text 0 for keypad 0; without it that key is Ins. The media
  // key still gives a stroke, with both codes 0.
  check_table(
      {
          {"Up", "\x1b[A", {press(0x48, 0)}},
          {"Ctrl+Left", "\x1b[1;5D", {press(0x73, 0, C)}},
          {"F1 is CSI P here", "\x1b[P", {press(0x3B, 0)}},
          {"Ctrl+F1", "\x1b[1;5P", {press(0x5E, 0, C)}},
          {"F3", "\x1b[13~", {press(0x3D, 0)}},
          {"Ins", "\x1b[2~", {press(0x52, 0)}},
          {"Pause alone is Ctrl+Num Lock", "\x1b[57362u", {press(0x45, 0, C)}},
          {"Ctrl+Pause is Ctrl+Break", "\x1b[57362;5u", {press(0x46, 0, C)}},
          {"Ctrl+Num Lock", "\x1b[57360;5u", {press(0x45, 0, C)}},
          {"Num Lock", "\x1b[57360u", {press(0x45, 0)}},
          {"Ctrl+Print Screen", "\x1b[57361;5u", {press(0x37, 0, C)}},
          {"Print Screen", "\x1b[57361u", {press(0x37, 0)}},
          {"Ctrl+keypad star", "\x1b[57411;5u", {press(0x37, 0, C)}},
          {"keypad star", "\x1b[57411;;42u", {press(0x37, '*')}},
          {"Ctrl+Scroll Lock", "\x1b[57359;5u", {press(0x46, 0, C)}},
          {"Caps Lock", "\x1b[57358u", {press(0x3A, 0)}},
          {"keypad 0 with Num Lock", "\x1b[57399;129;48u", {press(0x52, '0')}},
          {"keypad 0 without Num Lock is Ins", "\x1b[57399u", {press(0x52, 0)}},
          {"Ctrl+keypad 5", "\x1b[57404;5u", {press(0x8F, 0, C)}},
          {"keypad minus", "\x1b[57412;;45u", {press(0x4A, '-')}},
          {"keypad Enter", "\x1b[57414u", {press(0x1C, 0x0D)}},
          {"keypad Up", "\x1b[57419u", {press(0x48, 0)}},
          {"left Shift", "\x1b[57441;2u", {press(0x2A, 0, S)}},
          {"left Ctrl", "\x1b[57442;5u", {press(0x1D, 0, C)}},
          {"right Alt", "\x1b[57449;3u", {press(0x38, 0, A)}},
          {"a media key has no PC key", "\x1b[57428u", {press(0, 0)}},
      },
      raw_charset(), true);
}

// The browser's page sends these codes for keys that have no byte form
// (and for Esc, so that no wait tells it apart), on a terminal that never
// said it speaks the protocol.
TEST(KeyDecoderKitty, FunctionalKeysWithoutTheProtocolAnnounced) {
  // Run with the kitty flag off, so CSI u must be understood regardless of it. Esc in this form is
  // complete at its u, and the 5 that follows is a key of its own; a bare ESC before the 5 would
  // have made Alt+5.
  check_table({
      {"Esc", "\x1b[27u", {press(0x01, 0x1B)}},
      {"Esc then 5 is no Alt+5", "\x1b[27u5", {press(0x01, 0x1B), press(0x06, '5')}},
      {"Ctrl+Backspace", "\x1b[127;5u", {press(0x0E, 0x7F, C)}},
      {"Pause alone is Ctrl+Num Lock", "\x1b[57362u", {press(0x45, 0, C)}},
      {"Ctrl+Pause is Ctrl+Break", "\x1b[57362;5u", {press(0x46, 0, C)}},
      {"Ctrl+Print Screen", "\x1b[57361;5u", {press(0x37, 0, C)}},
      {"Ctrl+Scroll Lock", "\x1b[57359;5u", {press(0x46, 0, C)}},
      {"Ctrl+Num Lock", "\x1b[57360;5u", {press(0x45, 0, C)}},
  });
}

TEST(KeyDecoderKitty, PressRepeatAndReleaseEvents) {
  // The event follows the modifiers after a colon: 2 is a repeat, 3 a release. A release here
  // brings no text, so its character is worked out again from key and modifiers, and 97;2:3
  // releases A. Pause must keep its added Ctrl on release, so that the release matches the press.
  check_table(
      {
          {"release of a", "\x1b[97;1:3u", {release(0x1E, 'a')}},
          {"repeat is a press", "\x1b[97;1:2;97u", {press(0x1E, 'a')}},
          {"release of Shift+a", "\x1b[97;2:3u", {release(0x1E, 'A', S)}},
          {"release of Up", "\x1b[1;1:3A", {release(0x48, 0)}},
          {"release of F5", "\x1b[15;1:3~", {release(0x3F, 0)}},
          {"release of Pause", "\x1b[57362;1:3u", {release(0x45, 0, C)}},
          {"release of left Ctrl", "\x1b[57442;5:3u", {release(0x1D, 0, C)}},
          {"release of Ctrl+a", "\x1b[97;5:3u", {release(0x1E, 0x01, C)}},
      },
      raw_charset(), true);
}

TEST(KeyDecoderKitty, CsiPMeansF1OnlyOnKittyTerminals) {
  EXPECT_EQ(decode("\x1b[P", raw_charset(), false, true).keys, (std::vector<KeyStroke>{press(0x45, 0, C)}));
  // With both flags set the kitty meaning wins over the console's.
  EXPECT_EQ(decode("\x1b[P", raw_charset(), true, true).keys, (std::vector<KeyStroke>{press(0x3B, 0)}));

  // The flags reply tells the decoder by itself.
  Collect sink;
  KeyDecoder d(raw_charset(), sink);
  d.set_linux_console(true);
  // The reply counts even though its flags are 0: that the terminal answers at all shows that it
  // knows the protocol. The CSI P fed straight after must already be read as F1.
  for (char ch : std::string_view("\x1b[?0u\x1b[?62c\x1b[P")) d.feed(static_cast<std::uint8_t>(ch));
  EXPECT_TRUE(d.kitty_protocol());
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x3B, 0)}));
}

TEST(KeyDecoderReplies, StartUpAnswersAreNotKeys) {
  Collect sink;
  KeyDecoder d(utf8_charset(), sink);
  // This is the state of a new decoder. The test depends on it and therefore makes no
  // expect_replies call.
  EXPECT_TRUE(d.replies_expected());
  // The three answers come between two typed characters, as when the user types during start-up.
  // Both characters must survive.
  for (char ch : std::string_view("x\x1b[12;40R\x1b[?1u\x1b[?64;1;2;6;22cy"))
    d.feed(static_cast<std::uint8_t>(ch));
  // An assertion and not an expectation, because the lines below index into the list.
  ASSERT_EQ(sink.replies.size(), 3u);
  EXPECT_EQ(sink.replies[0].kind, TerminalReply::Kind::cursor_position);
  EXPECT_EQ(sink.replies[0].row, 12);
  EXPECT_EQ(sink.replies[0].column, 40);
  EXPECT_EQ(sink.replies[1].kind, TerminalReply::Kind::kitty_flags);
  EXPECT_EQ(sink.replies[1].flags, 1u);
  EXPECT_EQ(sink.replies[2].kind, TerminalReply::Kind::device_attributes);
  EXPECT_TRUE(d.kitty_protocol());
  // The device attributes answer ends the waiting for replies. The next test shows what depends on
  // this.
  EXPECT_FALSE(d.replies_expected());
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x2D, 'x'), press(0x15, 'y')}));
}

TEST(KeyDecoderReplies, RowOneReportVersusShiftedF3) {
  Collect sink;
  KeyDecoder d(raw_charset(), sink);
  // These bytes have two meanings: a cursor report for row 1, column 5, or F3 with modifier 5,
  // which is Ctrl+F3.
  const std::string_view seq = "\x1b[1;5R";
  for (char ch : seq) d.feed(static_cast<std::uint8_t>(ch));
  ASSERT_EQ(sink.replies.size(), 1u);
  EXPECT_EQ(sink.replies[0].row, 1);
  EXPECT_EQ(sink.replies[0].column, 5);
  EXPECT_TRUE(sink.keys.empty());

  // The device attributes answer closes the reply phase, so the same bytes fed again must now be
  // the key, 60h.
  for (char ch : std::string_view("\x1b[?6c")) d.feed(static_cast<std::uint8_t>(ch));
  for (char ch : seq) d.feed(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x60, 0, C)}));
  // A report for any other row is still a report.
  for (char ch : std::string_view("\x1b[7;1R")) d.feed(static_cast<std::uint8_t>(ch));
  // The three are the first cursor report, the device attributes and this report. Row 7 cannot be
  // a modified F3, whose first parameter is 1, so it needs no reply phase to be told apart.
  ASSERT_EQ(sink.replies.size(), 3u);
  EXPECT_EQ(sink.replies[2].row, 7);
  EXPECT_EQ(sink.keys.size(), 1u);
}

TEST(KeyDecoderCharsets, Utf8Input) {
  // A character is decoded to Unicode and then looked up in code page 866: D1h 84h is 0444h, ф, so
  // E4h. Valid characters without a place there are dropped. Bytes that do not form a valid
  // character are passed on raw, each with the key its code page 866 letter has: AFh is п on the G
  // key, 22h, while D1h is a box line with scan code 0.
  check_table(
      {
          {"ф", "\xd1\x84", {press(0x1E, 0xE4)}},
          {"Ё", "\xd0\x81", {press(0x29, 0xF0)}},
          {"numero sign", "\xe2\x84\x96", {press(0, 0xFC)}},
          {"no-break space", "\xc2\xa0", {press(0, 0xFF)}},
          {"é has no code-page-866 byte", "\xc3\xa9", {}},
          {"euro sign dropped", "\xe2\x82\xac", {}},
          {"four-byte character dropped", "\xf0\x9f\x98\x80", {}},
          {"C1 control dropped", "\xc2\x9b", {}},
          {"Alt+ф", "\x1b\xd1\x84", {press(0x1E, 0, A)}},
          {"broken sequence: raw byte, then the next character",
           "\xd1"
           "a",
           {press(0, 0xD1), press(0x1E, 'a')}},
          {"overlong form taken as raw bytes", "\xc0\xaf", {press(0, 0xC0), press(0x22, 0xAF)}},
          {"surrogate taken as raw bytes",
           "\xed\xa0\x80",
           {press(0x28, 0xED), press(0x21, 0xA0), press(0x21, 0x80)}},
          {"unfinished at the pause: waited for, nothing typed yet", "\xd1", {}},
          {"ESC breaks a character", "\xd1\x1b[A", {press(0, 0xD1), press(0x48, 0)}},
      },
      utf8_charset());
}

// A character's bytes split by a slow link: no timeout is due for them, and
// one that falls due all the same (an Esc's) does not cut the character.
TEST(KeyDecoderCharsets, Utf8CharacterSplitAcrossReads) {
  const struct {
    const char* what;
    std::string_view before, after;
    std::vector<KeyStroke> keys;
  } cases[] = {
      {"two bytes", "\xd0", "\x96", {press(0x27, 0x86)}},                      // Ж
      {"three bytes, split after one", "\xe2", "\x84\x96", {press(0, 0xFC)}},  // numero sign
      {"three bytes, split after two", "\xe2\x84", "\x96", {press(0, 0xFC)}},
      {"Alt with a split character", "\x1b\xd1", "\x84", {press(0x1E, 0, A)}},
      {"a byte that cannot continue it", "\xd0", "a", {press(0, 0xD0), press(0x1E, 'a')}},
      {"ESC after it", "\xd0", "\x1b[A", {press(0, 0xD0), press(0x48, 0)}},
  };
  for (const auto& c : cases) {
    Collect sink;
    KeyDecoder d(utf8_charset(), sink);
    for (char ch : c.before) d.feed(static_cast<std::uint8_t>(ch));
    // A half-read character is held without asking for a timeout, and this is true after ESC as
    // well: Alt stays attached to the character still to come.
    EXPECT_FALSE(d.waiting()) << c.what;
    // Given although none was asked for. It must neither type the held bytes nor forget them, or
    // the bytes still to come could not complete the character.
    d.timeout();
    EXPECT_TRUE(sink.keys.empty()) << c.what;
    for (char ch : c.after) d.feed(static_cast<std::uint8_t>(ch));
    EXPECT_FALSE(d.waiting()) << c.what;
    EXPECT_EQ(sink.keys, c.keys) << c.what;
  }
}

TEST(KeyDecoderCharsets, SingleByteSets) {
  // Each byte goes through the charset to Unicode and from there to code page 866: C6h is ф, which
  // comes out as E4h on the A key. A byte is dropped when either step has no entry: 81h lacks the
  // first, 80h the second.
  check_table(
      {
          {"ф", "\xc6", {press(0x1E, 0xE4)}},
          {"П", "\xf0", {press(0x22, 0x8F)}},
          {"ё", "\xa3", {press(0x29, 0xF1)}},
          {"no-break space", "\x9a", {press(0, 0xFF)}},
          {"degree sign", "\x9c", {press(0, 0xF8)}},
          {"a character code page 866 has not got", "\x80", {}},
          {"a byte with no character", "\x81", {}},
          {"ASCII unchanged", "a\r", {press(0x1E, 'a'), press(0x1C, 0x0D)}},
          {"Alt+ф", "\x1b\xc6", {press(0x1E, 0, A)}},
      },
      koi8r_charset());
  // The same letters arrive as other bytes, ф as F4h instead of C6h, and must end as the same
  // strokes.
  check_table(
      {
          {"ф", "\xf4", {press(0x1E, 0xE4)}},
          {"Ё", "\xa8", {press(0x29, 0xF0)}},
          {"numero sign", "\xb9", {press(0, 0xFC)}},
          {"euro sign dropped", "\x88", {}},
      },
      cp1251_charset());
}

TEST(KeyDecoderGarbage, MalformedSequencesAreDroppedAndTheNextKeyKept) {
  // The x after each bad sequence shows exactly where it ended. A control byte breaks the sequence
  // off and is itself the key, and an ESC starts a new one. Paste brackets vanish while the text
  // between them is typed. A number too large for a key is dropped before ~, but before u it gives
  // a stroke with both codes 0.
  check_table({
      {"too many parameters", "\x1b[1;2;3;4;5;6;7;8;9Ax", {press(0x2D, 'x')}},
      {"too many subparameters", "\x1b[1:2:3:4:5:6:7:8:9:1ux", {press(0x2D, 'x')}},
      {"unknown final byte", "\x1b[5zx", {press(0x2D, 'x')}},
      {"private mode setting", "\x1b[?25hx", {press(0x2D, 'x')}},
      {"intermediate byte", "\x1b[2 qx", {press(0x2D, 'x')}},
      {"private marker after parameters", "\x1b[1?Ax", {press(0x2D, 'x')}},
      {"unknown key number", "\x1b[99~x", {press(0x2D, 'x')}},
      {"huge number", "\x1b[99999999999999999999~x", {press(0x2D, 'x')}},
      {"huge code point", "\x1b[99999999999999999999u", {press(0, 0)}},
      {"control byte inside a sequence", "\x1b[1;5\rx", {press(0x1C, 0x0D), press(0x2D, 'x')}},
      {"ESC inside a sequence", "\x1b[1;\x1b[A", {press(0x48, 0)}},
      {"paste brackets", "\x1b[200~ab\x1b[201~", {press(0x1E, 'a'), press(0x30, 'b')}},
      {"focus report", "\x1b[Ix", {press(0x2D, 'x')}},
      {"unknown SS3 key", "\x1bOzx", {press(0x2D, 'x')}},
      {"high byte inside a sequence", "\x1b[1\xd1\x84", {press(0, 0xD1), press(0x26, 0x84)}},
  });
}

// A sequence longer than any key is no key, and none of it is typed.
TEST(KeyDecoderGarbage, OverlongSequenceIsSwallowedWhole) {
  for (std::size_t length : {129u, 130u, 200u, 5000u}) {
    for (std::string_view inside : {"1", "1;", "?1;"}) {
      // The loop adds whole pieces until at least the wanted number of bytes follows ESC [, so it
      // can run over slightly: 129 with "1;" gives 130.
      std::string bytes = "\x1b[";
      while (bytes.size() < length + 2) bytes += inside;
      // The A is the final byte that would otherwise make an arrow key. Enter after it must be the
      // one stroke left, which shows that the swallowing ends at the final byte and not earlier or
      // later.
      bytes += "A\r";
      EXPECT_EQ(decode(bytes).keys, (std::vector<KeyStroke>{press(0x1C, 0x0D)}))
          << length << " bytes of " << inside;
    }
  }
}

// Strings a terminal sends late or on its own: OSC (colour replies), DCS
// (setting and version reports), APC, PM, SOS. Ended by ST or BEL, never
// typed; cut short by a control byte, which is then the key it is.
TEST(KeyDecoderGarbage, TerminalStringsAreSwallowed) {
  // ESC ], P, _, ^ and X are also Alt keys. With nothing after them at the pause, or with a
  // control byte straight after, they are typed as such. The end mark ST is itself ESC and a
  // backslash, so an ESC inside a string has to wait for its next byte: a backslash closes even an
  // empty string, while ESC [ A cuts the string short and is the Up key.
  check_table({
      {"OSC colour reply with ST", "\x1b]11;rgb:0000/0000/0000\x1b\\x", {press(0x2D, 'x')}},
      {"OSC colour reply with BEL", "\x1b]10;rgb:ffff/ffff/ffff\ax", {press(0x2D, 'x')}},
      {"DCS setting report", "\x1bP1$r0m\x1b\\x", {press(0x2D, 'x')}},
      {"DCS version report", "\x1bP>|xterm(390)\x1b\\x", {press(0x2D, 'x')}},
      {"APC", "\x1b_Gi=1;OK\x1b\\x", {press(0x2D, 'x')}},
      {"PM", "\x1b^private\x1b\\x", {press(0x2D, 'x')}},
      {"SOS", "\x1bXstart of string\x1b\\x", {press(0x2D, 'x')}},
      {"empty OSC", "\x1b]\x1b\\x", {press(0x2D, 'x')}},
      {"UTF-8 inside a string", "\x1b]l\xd1\x84\x1b\\x", {press(0x2D, 'x')}},
      {"a long string", "\x1b]" + std::string(3000, 'z') + "\ax", {press(0x2D, 'x')}},
      {"two replies back to back", "\x1b]11;rgb:0/0/0\a\x1bP1$r0m\x1b\\\x1b[A", {press(0x48, 0)}},
      {"cut short by Enter", "\x1b]11;rgb\rx", {press(0x1C, 0x0D), press(0x2D, 'x')}},
      {"cut short by a key's ESC", "\x1b]11;rgb\x1b[Ax", {press(0x48, 0), press(0x2D, 'x')}},
      {"Alt+] typed alone", "\x1b]", {press(0x1B, 0, A)}},
      {"Alt+Shift+P typed alone", "\x1bP", {press(0x19, 0, A | S)}},
      {"Alt+_ before Enter", "\x1b_\r", {press(0x82, 0, A | S), press(0x1C, 0x0D)}},
      {"Alt+Shift+X then Up", "\x1bX\x1b[A", {press(0x2D, 0, A | S), press(0x48, 0)}},
  });
}

// A string split across reads is waited for: a reply that comes slowly over
// a link is not typed.
TEST(KeyDecoderGarbage, StringSplitAcrossReads) {
  Collect sink;
  KeyDecoder d(utf8_charset(), sink);
  d.expect_replies(false);
  for (char ch : std::string_view("\x1b]11;rgb:00")) d.feed(static_cast<std::uint8_t>(ch));
  // Inside a string the decoder asks for no timeout, and the one given next must not end the
  // string, or the rest of the colour value would be typed.
  EXPECT_FALSE(d.waiting());
  d.timeout();
  // This read ends between the two bytes of ST. The backslash of the next read must close the
  // string and not become a key of its own.
  for (char ch : std::string_view("00/0000/0000\x1b")) d.feed(static_cast<std::uint8_t>(ch));
  for (char ch : std::string_view("\\x")) d.feed(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(sink.keys, (std::vector<KeyStroke>{press(0x2D, 'x')}));
}

// X10 mouse reports, left on by a program that did not switch them off.
TEST(KeyDecoderGarbage, MouseReportsAreSwallowed) {
  // After CSI M exactly three bytes belong to the report, whatever their values: button, column
  // and row, each with 32 added. A blank is button 0 and ! is 1, so the first row is a click at
  // column 1, row 1. The SGR and urxvt forms carry decimal parameters and end at M or m, so
  // nothing more may be swallowed after those.
  check_table({
      {"a click", "\x1b[M !!x", {press(0x2D, 'x')}},
      {"a release far right", "\x1b[M#\xff\x80x", {press(0x2D, 'x')}},
      {"two reports", "\x1b[M !!\x1b[M#!!\r", {press(0x1C, 0x0D)}},
      {"SGR report", "\x1b[<0;12;5Mx\x1b[<0;12;5mx", {press(0x2D, 'x'), press(0x2D, 'x')}},
      {"urxvt report", "\x1b[32;12;5Mx", {press(0x2D, 'x')}},
  });
  // The three bytes are counted raw, before any UTF-8 decoding. The character after the report
  // must then start cleanly.
  check_table({{"in UTF-8 too", "\x1b[M !!\xd1\x84", {press(0x1E, 0xE4)}}}, utf8_charset());
}

TEST(KeyDecoderGarbage, EveryByteStreamLeavesTheDecoderReadyForTheNextKey) {
  // Every byte after ESC, ESC [, ESC O and ESC [ [, each followed by the
  // pause and one typed character: that character always comes out last,
  // after the raw byte of a UTF-8 character it cut short.
  const std::string_view prefixes[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[1;", "\x1b\x1b", "\xd1"};
  for (const Charset& cs : {raw_charset(), utf8_charset(), koi8r_charset()})
    for (std::string_view prefix : prefixes)
      for (int b = 0; b < 256; ++b) {
        Collect sink;
        KeyDecoder d(cs, sink);
        d.expect_replies(false);
        for (char ch : prefix) d.feed(static_cast<std::uint8_t>(ch));
        d.feed(static_cast<std::uint8_t>(b));
        if (d.waiting()) d.timeout();
        ASSERT_FALSE(d.waiting());
        const std::size_t before = sink.keys.size();
        // A bound on how many strokes a prefix, one byte and the pause may produce between them.
        ASSERT_LE(before, 4u);
        d.feed('q');
        // C2h to F4h can begin a UTF-8 character, which is held without a timeout. The q then
        // breaks it, so two strokes come out: the raw byte and the q. C0h, C1h and F5h upwards can
        // begin no valid character and are not held; in the other charsets a byte is complete by
        // itself.
        const bool held = cs.kind == Charset::Kind::utf8 && b >= 0xC2 && b <= 0xF4;
        ASSERT_EQ(sink.keys.size(), before + (held ? 2 : 1)) << "prefix " << prefix.size() << " byte " << b;
        // The character must come out plain, with no Alt or other modifier left over from the
        // stream before it.
        ASSERT_EQ(sink.keys.back(), press(0x10, 'q'));
      }
}

}  // namespace
