/*
 * Drives a LineEditor through BIOS-style key codes and redirected input bytes, and checks the
 * text, cursor and insert mode it keeps as well as the EditResult it hands back for the screen.
 * Typed characters gather in a batch that goes into the line when it overflows, when put_batch is
 * called or when an editing key arrives, so many tests compare the state before and after that
 * point. Most tests build a line with editor_with, send one key and then inspect both the editor
 * and the result. Two table tests check the classify and insert_effect functions without an
 * editor, and the last groups cover how results merge and how raw bytes from redirected input are
 * handled.
 */
#include "terminal/line_editor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvenocal {
namespace {

using namespace std::string_literals;

// Puts the code in the scan part and zero in the character part, so the scan code alone tells such
// keys apart.
constexpr BiosKey ext(std::uint8_t code) {
  return bios_key(code, 0);
}
// Maps an upper-case letter to its control byte with a zero scan code: 'M' - 'A' + 1 = 13, that is
// 0Dh. ctrl('M') thus shares its character byte with k_enter but not its scan code, and tests that
// send both show that the two act alike. Lower-case letters would give wrong bytes.
constexpr BiosKey ctrl(char letter) {
  return bios_key(0, static_cast<std::uint8_t>(letter - 'A' + 1));
}

constexpr BiosKey k_enter = bios_key(scan::enter, 0x0D);
constexpr BiosKey k_backspace = bios_key(scan::backspace, 0x08);
// Shares the scan code of k_backspace and differs in the character byte, so a lookup by scan code
// alone would confuse a deletion with the ordinary character 7Fh.
constexpr BiosKey k_ctrl_backspace = bios_key(scan::backspace, 0x7F);
constexpr BiosKey k_tab = bios_key(scan::tab, 0x09);
constexpr BiosKey k_esc = bios_key(scan::escape, 0x1B);
// Both parts are zero. The redirected byte 00h has to be kept apart from this key, because there
// it stands for a character.
constexpr BiosKey k_break = 0x0000;
constexpr BiosKey k_left = ext(scan::left);
constexpr BiosKey k_right = ext(scan::right);
constexpr BiosKey k_home = ext(scan::home);
constexpr BiosKey k_end = ext(scan::end);
constexpr BiosKey k_ins = ext(scan::insert);
constexpr BiosKey k_del = ext(scan::del);
constexpr BiosKey k_ctrl_left = ext(scan::ctrl_left);
constexpr BiosKey k_ctrl_right = ext(scan::ctrl_right);
constexpr BiosKey k_ctrl_end = ext(scan::ctrl_end);
constexpr BiosKey k_up = ext(scan::up);

// «10 МГц» in code page 866.
const std::string mhz = "10 \x8C\x83\xE6";

// Types the bytes as quickly typed keys, then puts the batch in as the line input
// does when no further key is waiting.
EditResult type(LineEditor& ed, std::string_view bytes) {
  // Merges the result of each added byte as well as that of put_batch, because text longer than 16
  // bytes is put in piece by piece and the bells and redraws of the earlier pieces would otherwise
  // be lost.
  EditResult r;
  for (char c : bytes) r.merge(ed.add_to_batch(static_cast<std::uint8_t>(c)));
  r.merge(ed.put_batch());
  return r;
}

// A line with the editing cursor at `cursor`, overwrite mode, nothing pending.
LineEditor editor_with(std::string_view text, std::size_t cursor) {
  // The cursor must not exceed the text length. Right at the end of the line appends a blank, so a
  // larger value would lengthen the text and still pass the cursor check below. The text has to
  // stay within 255 bytes, or its last batches are dropped.
  LineEditor ed;
  type(ed, text);
  // Typing leaves the cursor behind the text, so it goes back to 0 first and is then stepped right
  // to the wanted place.
  ed.key(k_home);
  for (std::size_t i = 0; i < cursor; ++i) ed.key(k_right);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns an editor.
  EXPECT_EQ(ed.cursor(), cursor);
  return ed;
}

// Returns an independent copy, which stays valid when the editor is changed afterwards.
std::string line(const LineEditor& ed) {
  return std::string(ed.line());
}

// ---------------------------------------------------------------- classification

struct ClassCase {
  BiosKey key;
  KeyAction action;
};

// Pairs each editing key with its control-byte form, and sets codes just outside a range beside
// those inside it: 26h still rings while 27h is ignored. FEh counts as a character here, although
// the same byte from redirected input rings and is dropped.
TEST(LineEditorClassify, EveryRowOfTheKeyTable) {
  const ClassCase cases[] = {
      // ordinary characters: printable bytes, Cyrillic, 7Fh and the control bytes kept as glyphs
      {bios_key(0x39, ' '), KeyAction::character},
      {bios_key(0x1E, 'a'), KeyAction::character},
      {bios_key(0x02, '1'), KeyAction::character},
      {bios_key(0x00, 0x80), KeyAction::character},
      {bios_key(0x00, 0xE0), KeyAction::character},
      {bios_key(0x00, 0xFE), KeyAction::character},
      {bios_key(0x00, 0xFF), KeyAction::character},
      {k_ctrl_backspace, KeyAction::character},
      {ctrl('A'), KeyAction::character},
      {ctrl('D'), KeyAction::character},
      {ctrl('O'), KeyAction::character},
      {ctrl('P'), KeyAction::character},
      {ctrl('Q'), KeyAction::character},
      {ctrl('S'), KeyAction::character},
      {ctrl('V'), KeyAction::character},
      {ctrl('W'), KeyAction::character},
      {ctrl('X'), KeyAction::character},
      {ctrl('Y'), KeyAction::character},
      {ctrl('Z'), KeyAction::character},
      // editing keys and their Ctrl+letter equivalents
      {k_enter, KeyAction::enter},
      {ctrl('M'), KeyAction::enter},
      {k_backspace, KeyAction::backspace},
      {ctrl('H'), KeyAction::backspace},
      {k_del, KeyAction::del},
      {k_left, KeyAction::left},
      {bios_key(0, 0x1D), KeyAction::left},
      {k_right, KeyAction::right},
      {bios_key(0, 0x1C), KeyAction::right},
      {k_home, KeyAction::home},
      {ctrl('K'), KeyAction::home},
      {k_end, KeyAction::end},
      {ctrl('N'), KeyAction::end},
      {k_ctrl_left, KeyAction::word_left},
      {ctrl('B'), KeyAction::word_left},
      {k_ctrl_right, KeyAction::word_right},
      {ctrl('F'), KeyAction::word_right},
      {k_ctrl_end, KeyAction::delete_to_end},
      {ctrl('E'), KeyAction::delete_to_end},
      {k_esc, KeyAction::delete_line},
      {ctrl('U'), KeyAction::delete_line},
      {k_ins, KeyAction::toggle_insert},
      {ctrl('R'), KeyAction::toggle_insert},
      {k_tab, KeyAction::tab},
      {ctrl('I'), KeyAction::tab},
      {ctrl('T'), KeyAction::toggle_function_keys},
      {ctrl('J'), KeyAction::line_feed},
      {bios_key(scan::enter, 0x0A), KeyAction::line_feed},  // Ctrl+Enter
      {ctrl('C'), KeyAction::break_input},
      {k_break, KeyAction::break_input},
      // function keys have no text
      {ext(scan::f1), KeyAction::nothing},
      {ext(scan::f10), KeyAction::nothing},
      {ext(scan::f11), KeyAction::nothing},
      {ext(scan::f12), KeyAction::nothing},
      // bell keys
      {k_up, KeyAction::bell},
      {ext(scan::down), KeyAction::bell},
      {ext(scan::page_up), KeyAction::bell},
      {ext(scan::page_down), KeyAction::bell},
      {ext(scan::ctrl_home), KeyAction::bell},
      {ext(scan::ctrl_page_up), KeyAction::bell},
      {ext(scan::ctrl_page_down), KeyAction::bell},
      {ext(scan::tab), KeyAction::bell},     // Shift+Tab
      {ext(scan::digit2), KeyAction::bell},  // Ctrl+2
      {ctrl('G'), KeyAction::bell},
      {ctrl('L'), KeyAction::bell},
      {bios_key(0, 0x1E), KeyAction::bell},
      {bios_key(0, 0x1F), KeyAction::bell},
      {ext(0x10), KeyAction::bell},  // Alt+Q
      {ext(0x19), KeyAction::bell},  // Alt+P
      {ext(0x1E), KeyAction::bell},  // Alt+A
      {ext(0x26), KeyAction::bell},  // Alt+L
      {ext(0x2C), KeyAction::bell},  // Alt+Z
      {ext(0x32), KeyAction::bell},  // Alt+M
      {ext(0x78), KeyAction::bell},  // Alt+1
      {ext(0x81), KeyAction::bell},  // Alt+0
      {ext(scan::alt_minus), KeyAction::bell},
      {ext(scan::alt_equals), KeyAction::bell},
      {ext(scan::shift_f1), KeyAction::bell},
      {ext(scan::ctrl_f1 + 4), KeyAction::bell},
      {ext(scan::alt_f1 + 9), KeyAction::bell},  // Alt+F10
      {ext(scan::shift_f11), KeyAction::bell},
      {ext(scan::shift_f12), KeyAction::bell},
      {ext(scan::ctrl_f11), KeyAction::bell},
      {ext(scan::ctrl_f12), KeyAction::bell},
      {ext(scan::alt_f11), KeyAction::bell},
      {ext(scan::alt_f12), KeyAction::bell},
      // other extended keys: the neighbours of the ranges above, and keys the table leaves out
      {ext(0x01), KeyAction::ignored},  // Alt+Esc
      {ext(0x0E), KeyAction::ignored},  // Alt+Backspace
      {ext(0x1A), KeyAction::ignored},  // Alt+[
      {ext(0x1C), KeyAction::ignored},  // Alt+Enter
      {ext(0x27), KeyAction::ignored},  // Alt+;
      {ext(0x33), KeyAction::ignored},  // Alt+,
      {ext(0x4C), KeyAction::ignored},  // keypad 5
      {ext(0x72), KeyAction::ignored},  // Ctrl+PrtSc
      {ext(0x8D), KeyAction::ignored},  // Ctrl+Up
      {ext(0xFF), KeyAction::ignored},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.key), c.action) << std::hex << "key " << c.key;
}

// States for each action whether it leaves insert mode alone, ends it or flips it. Nothing here
// checks that the table is complete, so a new KeyAction needs its own row.
TEST(LineEditorClassify, InsertColumn) {
  const struct {
    KeyAction action;
    InsertEffect effect;
  } cases[] = {
      {KeyAction::character, InsertEffect::kept},
      {KeyAction::enter, InsertEffect::off},
      {KeyAction::backspace, InsertEffect::kept},
      {KeyAction::del, InsertEffect::kept},
      {KeyAction::left, InsertEffect::off},
      {KeyAction::right, InsertEffect::off},
      {KeyAction::home, InsertEffect::off},
      {KeyAction::end, InsertEffect::off},
      {KeyAction::word_left, InsertEffect::off},
      {KeyAction::word_right, InsertEffect::off},
      {KeyAction::delete_to_end, InsertEffect::off},
      {KeyAction::delete_line, InsertEffect::off},
      {KeyAction::toggle_insert, InsertEffect::toggled},
      {KeyAction::tab, InsertEffect::kept},
      {KeyAction::toggle_function_keys, InsertEffect::kept},
      {KeyAction::line_feed, InsertEffect::off},
      {KeyAction::break_input, InsertEffect::off},
      {KeyAction::nothing, InsertEffect::kept},
      {KeyAction::bell, InsertEffect::kept},
      {KeyAction::ignored, InsertEffect::kept},
  };
  for (const auto& c : cases)
    EXPECT_EQ(insert_effect(c.action), c.effect) << "action " << static_cast<int>(c.action);
}

// The insert-mode column as the editor applies it, key by key, from insert mode.
TEST(LineEditorModes, KeysSwitchInsertModeAsTheirRowSays) {
  // insert_after is the mode expected after the key when insert mode was on before it. That is why
  // the Ins and Ctrl+R rows say false: they toggle it off.
  const struct {
    BiosKey key;
    bool insert_after;
  } cases[] = {
      {k_enter, false}, {k_left, false},      {k_right, false},      {k_home, false},
      {k_end, false},   {k_ctrl_left, false}, {k_ctrl_right, false}, {k_ctrl_end, false},
      {k_esc, false},   {ctrl('U'), false},   {ctrl('J'), false},    {ctrl('C'), false},
      {k_break, false}, {k_ins, false},       {ctrl('R'), false},    {k_backspace, true},
      {k_del, true},    {k_tab, true},        {ctrl('T'), true},     {ext(scan::f1), true},
      {k_up, true},     {ctrl('G'), true},    {ext(0x4C), true},     {bios_key(0, 'x'), true},
  };
  for (const auto& c : cases) {
    // A fresh editor for each row keeps one key's effect out of the next. The cursor sits in the
    // middle of the text, so movement and deletion keys have something to act on.
    LineEditor ed = editor_with("abcdef", 3);
    // Ins has to come after editor_with, whose Home and Right keys switch insert mode off.
    ed.key(k_ins);
    // Stops the test here, since a row proves nothing unless the editor really starts in insert
    // mode.
    ASSERT_TRUE(ed.insert_mode());
    const EditResult r = ed.key(c.key);
    EXPECT_EQ(ed.insert_mode(), c.insert_after) << std::hex << "key " << c.key;
    // Each row starts in insert mode, so the mode has changed exactly when insert_after is false,
    // and only then may a new cursor shape be reported.
    EXPECT_EQ(r.cursor_shape, !c.insert_after) << std::hex << "key " << c.key;
  }
}

// A mode change asks for a new cursor shape but no redraw, because the text stays as it was.
TEST(LineEditorModes, StartsInOverwriteModeAndInsToggles) {
  LineEditor ed;
  EXPECT_FALSE(ed.insert_mode());
  EditResult r = ed.key(k_ins);
  EXPECT_TRUE(ed.insert_mode());
  EXPECT_TRUE(r.cursor_shape);
  EXPECT_FALSE(r.redisplay);
  r = ed.key(ctrl('R'));
  EXPECT_FALSE(ed.insert_mode());
  EXPECT_TRUE(r.cursor_shape);
}

// Left moves the cursor from 3 to 2 and ends insert mode, so X replaces c. Had insert mode
// survived, the line would read "abXc".
TEST(LineEditorModes, InsThenLeftReturnsToOverwrite) {
  LineEditor ed = editor_with("abc", 3);
  ed.key(k_ins);
  ed.key(k_left);
  EXPECT_FALSE(ed.insert_mode());
  type(ed, "X");
  EXPECT_EQ(line(ed), "abX");
}

// Backspace turns "abc" into "ac" with the cursor at 1, and X then goes in before c. In overwrite
// mode X would have replaced c and left "aX".
TEST(LineEditorModes, InsThenBackspaceStaysInInsert) {
  LineEditor ed = editor_with("abc", 2);
  ed.key(k_ins);
  ed.key(k_backspace);
  EXPECT_TRUE(ed.insert_mode());
  type(ed, "X");
  EXPECT_EQ(line(ed), "aXc");
  EXPECT_EQ(ed.cursor(), 2u);
}

// Gives the editor text, a moved cursor, insert mode and a waiting character, so that each part of
// the state has something to clear. A batch left over from before the reset would turn up in the
// next line.
TEST(LineEditorModes, ResetGivesAFreshLine) {
  LineEditor ed = editor_with("abc", 1);
  ed.key(k_ins);
  ed.add_to_batch('z');
  ed.reset();
  EXPECT_EQ(line(ed), "");
  EXPECT_EQ(ed.cursor(), 0u);
  EXPECT_FALSE(ed.insert_mode());
  EXPECT_EQ(ed.pending(), 0u);
}

// ---------------------------------------------------------------- characters and batches

TEST(LineEditorBatch, CharactersWaitInTheBatchUntilPutIn) {
  LineEditor ed;
  // The s suffix matters: looping over a plain literal would also visit its terminating zero byte,
  // and pending would then be 4.
  for (char c : "abc"s) {
    const EditResult r = ed.add_to_batch(static_cast<std::uint8_t>(c));
    // A waiting character must not ask for anything on the screen, as the line itself has not
    // changed yet.
    EXPECT_EQ(r, EditResult{});
  }
  EXPECT_EQ(line(ed), "");
  EXPECT_EQ(ed.pending(), 3u);
  const EditResult r = ed.put_batch();
  EXPECT_EQ(line(ed), "abc");
  EXPECT_EQ(ed.cursor(), 3u);
  EXPECT_EQ(ed.pending(), 0u);
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(r.redisplay_from, 0u);
  // old_length is the length before the change, which tells how many cells the old text took up on
  // the screen.
  EXPECT_EQ(r.old_length, 0u);
  EXPECT_TRUE(r.cursor_moved);
  // With the batch already empty, a second call must change nothing and report nothing.
  EXPECT_EQ(ed.put_batch(), EditResult{});
}

// A batch holds 16 characters. Reaching 16 does not put it in; the next character does, and then
// waits as the first of a new batch. After the 17th call the line holds 16 bytes and one is
// pending.
TEST(LineEditorBatch, SeventeenthCharacterPutsTheFirstSixteenIn) {
  LineEditor ed;
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(ed.add_to_batch('a').redisplay);
  EXPECT_EQ(ed.pending(), 16u);
  const EditResult r = ed.add_to_batch('b');
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(line(ed), std::string(16, 'a'));
  EXPECT_EQ(ed.pending(), 1u);
  ed.put_batch();
  std::string seventeen(16, 'a');
  seventeen += 'b';
  EXPECT_EQ(line(ed), seventeen);
}

// key() must send characters through the same batch as add_to_batch. 7Fh and 01h are included
// because they look like control codes yet are kept as text.
TEST(LineEditorBatch, KeyRoutesCharactersToTheBatch) {
  LineEditor ed;
  ed.key(bios_key(0x1E, 'a'));
  ed.key(k_ctrl_backspace);
  ed.key(ctrl('A'));
  ed.key(bios_key(0, 0xA0));
  EXPECT_EQ(ed.pending(), 4u);
  ed.put_batch();
  EXPECT_EQ(line(ed), "a\x7F\x01\xA0");
}

// Overwriting replaces bytes up to the end of the line and appends the rest: "xyz" at 2 in "123"
// replaces the 3 and adds two bytes, which gives "12xyz". Inserting shifts the tail to the right
// instead.
TEST(LineEditorBatch, InsertAndOverwritePlacement) {
  const struct {
    const char* name;
    std::string text;
    std::size_t cursor;
    bool insert;
    std::string typed;
    std::string line;
    std::size_t cursor_after;
  } cases[] = {
      {"overwrite inside", "12345", 1, false, "ab", "1ab45", 3},
      {"overwrite past the end", "123", 2, false, "xyz", "12xyz", 5},
      {"overwrite at the end", "123", 3, false, "4", "1234", 4},
      {"insert at the start", "12345", 0, true, "ab", "ab12345", 2},
      {"insert inside", "12345", 3, true, "ab", "123ab45", 5},
      {"insert at the end", "123", 3, true, "ab", "123ab", 5},
  };
  for (const auto& c : cases) {
    LineEditor ed = editor_with(c.text, c.cursor);
    if (c.insert) ed.key(k_ins);
    const EditResult r = type(ed, c.typed);
    EXPECT_EQ(line(ed), c.line) << c.name;
    EXPECT_EQ(ed.cursor(), c.cursor_after) << c.name;
    // Everything left of the old cursor is unchanged, so the redraw starts there in both modes.
    EXPECT_EQ(r.redisplay_from, c.cursor) << c.name;
    EXPECT_EQ(r.old_length, c.text.size()) << c.name;
  }
}

// The batch makes the line "abcde" with the cursor at 5, and Backspace then removes the e. If
// Backspace ran first, it would delete the c that was there before the typing.
TEST(LineEditorBatch, OtherKeysPutThePendingBatchInFirst) {
  LineEditor ed = editor_with("abc", 3);
  ed.add_to_batch('d');
  ed.add_to_batch('e');
  const EditResult r = ed.key(k_backspace);
  EXPECT_EQ(line(ed), "abcd");
  EXPECT_EQ(ed.cursor(), 4u);
  // One redraw covers both changes: from where the batch went in, over the
  // three cells the screen showed before.
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(r.redisplay_from, 3u);
  EXPECT_EQ(r.old_length, 3u);
  // The cursor went from 3 to 5 and back to 4, so it still counts as moved over the whole key.
  EXPECT_TRUE(r.cursor_moved);
}

// Putting the batch in moves the cursor from 0 to 2 and Home brings it back to 0. cursor_moved
// must describe the key as a whole; joining the flags of the two steps would wrongly give true.
TEST(LineEditorBatch, BatchThenCursorMove) {
  LineEditor ed;
  ed.add_to_batch('a');
  ed.add_to_batch('b');
  const EditResult r = ed.key(k_home);
  EXPECT_EQ(line(ed), "ab");
  EXPECT_EQ(ed.cursor(), 0u);
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(r.redisplay_from, 0u);
  EXPECT_FALSE(r.cursor_moved);  // back where it started, the redraw places it
}

// ---------------------------------------------------------------- limits

TEST(LineEditorLimits, FullLine) {
  // 255 bytes is the longest line. Inserting needs length plus batch to stay within that, whereas
  // overwriting needs cursor plus batch: at 252 three bytes end exactly at 255 and fit, at 253
  // they would reach 256 and are refused.
  const std::string full(255, 'x');
  const struct {
    const char* name;
    std::size_t cursor;
    bool insert;
    std::string typed;
    bool changes;
  } cases[] = {
      {"insert at the start", 0, true, "a", false},
      {"insert inside", 100, true, "a", false},
      {"insert at the end", 255, true, "a", false},
      {"overwrite at the end", 255, false, "a", false},
      {"overwrite inside", 10, false, "abc", true},
      {"overwrite up to the last byte", 252, false, "abc", true},
      {"overwrite one past the last byte", 253, false, "abc", false},
  };
  for (const auto& c : cases) {
    LineEditor ed = editor_with(full, c.cursor);
    if (c.insert) ed.key(k_ins);
    const EditResult r = type(ed, c.typed);
    EXPECT_EQ(ed.length(), 255u) << c.name;
    // A refused batch rings once however many characters it held, so the three bytes at 253 give
    // one bell.
    EXPECT_EQ(r.bells, c.changes ? 0 : 1) << c.name;
    EXPECT_EQ(r.redisplay, c.changes) << c.name;
    if (c.changes) {
      EXPECT_EQ(ed.line().substr(c.cursor, c.typed.size()), c.typed) << c.name;
      EXPECT_EQ(ed.cursor(), c.cursor + c.typed.size()) << c.name;
    } else {
      EXPECT_EQ(line(ed), full) << c.name;
      EXPECT_EQ(ed.cursor(), c.cursor) << c.name;
    }
  }
}

// 250 + 6 = 256 is one too many, so none of the six bytes goes in, while 250 + 5 = 255 just fits.
// At the end of the line both modes need the same room, so they must agree.
TEST(LineEditorLimits, ABatchThatDoesNotFitIsDroppedWhole) {
  const std::string text(250, 'x');
  for (bool insert : {false, true}) {
    LineEditor ed = editor_with(text, 250);
    if (insert) ed.key(k_ins);
    EditResult r = type(ed, "123456");
    EXPECT_EQ(r.bells, 1) << insert;
    EXPECT_EQ(line(ed), text) << insert;
    // The refused bytes are gone and do not wait, otherwise the five typed next would join them
    // and fail again.
    EXPECT_EQ(ed.pending(), 0u) << insert;
    r = type(ed, "12345");
    EXPECT_EQ(r.bells, 0) << insert;
    EXPECT_EQ(line(ed), text + "12345") << insert;
  }
}

// The cursor is at 0, so a check of cursor plus batch would accept the six bytes. Inserting
// lengthens the whole line, and 250 + 6 exceeds 255.
TEST(LineEditorLimits, InsertCountsTheWholeLineNotTheCursor) {
  LineEditor ed = editor_with(std::string(250, 'x'), 0);
  ed.key(k_ins);
  EXPECT_EQ(type(ed, "123456").bells, 1);
  EXPECT_EQ(ed.length(), 250u);
  EXPECT_EQ(type(ed, "12345").bells, 0);
  EXPECT_EQ(ed.line().substr(0, 6), "12345x");
}

// At 255 both keys want one blank, Right because it stands at the end and Tab because the next
// stop is 256. Neither may lengthen the line, so the blank is refused with a bell.
TEST(LineEditorLimits, KeysThatAddBlanksToAFullLine) {
  for (BiosKey k : {k_right, k_tab}) {
    LineEditor ed = editor_with(std::string(255, 'x'), 255);
    const EditResult r = ed.key(k);
    EXPECT_EQ(r.bells, 1) << std::hex << k;
    EXPECT_EQ(ed.length(), 255u) << std::hex << k;
    EXPECT_FALSE(r.redisplay) << std::hex << k;
  }
}

// The first bell comes from the batch that does not fit, the second from the Up key. Merging has
// to add the counts rather than keep a yes or no.
TEST(LineEditorLimits, DroppedBatchAndBellKeyRingTwice) {
  LineEditor ed = editor_with(std::string(255, 'x'), 255);
  ed.add_to_batch('a');
  EXPECT_EQ(ed.key(k_up).bells, 2);
}

// ---------------------------------------------------------------- deletion

TEST(LineEditorDelete, Keys) {
  // Backspace at 0 acts like Del and takes the first byte. Where nothing can be deleted, the key
  // reports no redraw and does not ring. The from column counts only in rows that expect a redraw.
  const struct {
    const char* name;
    std::string text;
    std::size_t cursor;
    BiosKey key;
    std::string line;
    std::size_t cursor_after;
    bool redisplay;
    std::size_t from;
  } cases[] = {
      {"backspace inside", "abcd", 2, k_backspace, "acd", 1, true, 1},
      {"backspace at the end", "abcd", 4, k_backspace, "abc", 3, true, 3},
      {"Ctrl+H", "abcd", 4, ctrl('H'), "abc", 3, true, 3},
      {"backspace at 0 deletes the first byte", "abcd", 0, k_backspace, "bcd", 0, true, 0},
      {"backspace on an empty line", "", 0, k_backspace, "", 0, false, 0},
      {"del inside", "abcd", 1, k_del, "acd", 1, true, 1},
      {"del at 0", "abcd", 0, k_del, "bcd", 0, true, 0},
      {"del at the end does nothing", "abcd", 4, k_del, "abcd", 4, false, 0},
      {"Ctrl+End inside", "abcd", 1, k_ctrl_end, "a", 1, true, 1},
      {"Ctrl+E", "abcd", 0, ctrl('E'), "", 0, true, 0},
      {"Ctrl+End at the end", "abcd", 4, k_ctrl_end, "abcd", 4, false, 0},
      {"Esc", "abcd", 2, k_esc, "", 0, true, 0},
      {"Ctrl+U", "abcd", 4, ctrl('U'), "", 0, true, 0},
      {"Esc on an empty line", "", 0, k_esc, "", 0, false, 0},
  };
  for (const auto& c : cases) {
    LineEditor ed = editor_with(c.text, c.cursor);
    const EditResult r = ed.key(c.key);
    EXPECT_EQ(line(ed), c.line) << c.name;
    EXPECT_EQ(ed.cursor(), c.cursor_after) << c.name;
    EXPECT_EQ(r.redisplay, c.redisplay) << c.name;
    // Start and old length describe a redraw, so they are compared only when one is asked for.
    if (c.redisplay) {
      EXPECT_EQ(r.redisplay_from, c.from) << c.name;
      EXPECT_EQ(r.old_length, c.text.size()) << c.name;
    }
    EXPECT_EQ(r.bells, 0) << c.name;
  }
}

// ---------------------------------------------------------------- movement

TEST(LineEditorMove, Keys) {
  // A key that cannot move the cursor reports no movement. Right at the end of the line is left
  // out of this table because it changes the text; the next two tests cover it.
  const struct {
    const char* name;
    std::string text;
    std::size_t cursor;
    BiosKey key;
    std::size_t cursor_after;
    bool moved;
  } cases[] = {
      {"left", "abc", 2, k_left, 1, true},
      {"Ctrl+]", "abc", 2, bios_key(0, 0x1D), 1, true},
      {"left at 0", "abc", 0, k_left, 0, false},
      {"right inside", "abc", 1, k_right, 2, true},
      {"Ctrl+backslash", "abc", 1, bios_key(0, 0x1C), 2, true},
      {"home", "abc", 2, k_home, 0, true},
      {"Ctrl+K", "abc", 2, ctrl('K'), 0, true},
      {"home at 0", "abc", 0, k_home, 0, false},
      {"end", "abc", 1, k_end, 3, true},
      {"Ctrl+N", "abc", 0, ctrl('N'), 3, true},
      {"end at the end", "abc", 3, k_end, 3, false},
  };
  for (const auto& c : cases) {
    LineEditor ed = editor_with(c.text, c.cursor);
    const EditResult r = ed.key(c.key);
    EXPECT_EQ(line(ed), c.text) << c.name;
    EXPECT_EQ(ed.cursor(), c.cursor_after) << c.name;
    EXPECT_EQ(r.cursor_moved, c.moved) << c.name;
    EXPECT_FALSE(r.redisplay) << c.name;
  }
}

TEST(LineEditorMove, RightAtTheEndAddsABlank) {
  LineEditor ed;
  type(ed, "y");
  // type() already returned the redraw for the y, so this result covers the blank alone: it starts
  // at cell 1 and the line was 1 long.
  const EditResult r = ed.key(k_right);
  EXPECT_EQ(line(ed), "y ");
  EXPECT_EQ(ed.cursor(), 2u);
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(r.redisplay_from, 1u);
  EXPECT_EQ(r.old_length, 1u);
}

// Right ends insert mode even when it appends a blank instead of just stepping over a character.
TEST(LineEditorMove, RightAtTheEndAppendsEvenFromInsertMode) {
  LineEditor ed = editor_with("ab", 2);
  ed.key(k_ins);
  ed.key(bios_key(0, 0x1C));
  EXPECT_EQ(line(ed), "ab ");
  EXPECT_FALSE(ed.insert_mode());
}

// ---------------------------------------------------------------- words

TEST(LineEditorWords, Movement) {
  // A word is a run of ASCII letters and digits; anything else, Cyrillic included, separates. Left
  // skips separators and then the word before them: in "abc def" from 4 it passes the blank and
  // stops at 0. Right skips the rest of the word and then the separators: from 1 it stops at 4. In
  // mhz only "10" is a word, so Right from 0 runs to the end.
  const struct {
    const char* name;
    std::string text;
    std::size_t cursor;
    BiosKey key;
    std::size_t cursor_after;
  } cases[] = {
      {"Cyrillic letters are not word characters", mhz, mhz.size(), k_ctrl_left, 0},
      {"from inside a Cyrillic word", mhz, 4, k_ctrl_left, 0},
      {"left from the end", "abc def", 7, k_ctrl_left, 4},
      {"left from a word start", "abc def", 4, k_ctrl_left, 0},
      {"left from inside a word", "abc def", 5, k_ctrl_left, 4},
      {"left over trailing blanks", "abc def  ", 9, k_ctrl_left, 4},
      {"left with only separators before", "  , abc", 4, k_ctrl_left, 0},
      {"left at 0", "abc", 0, k_ctrl_left, 0},
      {"digits are word characters", "x=12", 4, ctrl('B'), 2},
      {"a point separates", "x=12.5", 6, ctrl('B'), 5},
      {"underscore separates", "ab_cd", 5, k_ctrl_left, 3},
      {"right from a word start", "abc def", 0, k_ctrl_right, 4},
      {"right from inside a word", "abc def", 1, k_ctrl_right, 4},
      {"right from separators", "abc  def", 3, k_ctrl_right, 5},
      {"right from the last word", "abc def", 4, k_ctrl_right, 7},
      {"right over trailing separators", "abc ,;", 0, ctrl('F'), 6},
      {"right over Cyrillic", mhz, 0, k_ctrl_right, mhz.size()},
      {"right at the end", "abc", 3, k_ctrl_right, 3},
  };
  for (const auto& c : cases) {
    LineEditor ed = editor_with(c.text, c.cursor);
    const EditResult r = ed.key(c.key);
    EXPECT_EQ(ed.cursor(), c.cursor_after) << c.name;
    EXPECT_EQ(line(ed), c.text) << c.name;
    // Ctrl+Right at the end stays there and adds no blank, unlike plain Right.
    EXPECT_FALSE(r.redisplay) << c.name;
  }
}

// ---------------------------------------------------------------- Tab

TEST(LineEditorTab, BlanksToTheNextStop) {
  // Stops lie at multiples of 8, and Tab adds 8 - cursor % 8 blanks: 5 at 3, 1 at 7 and a full 8
  // at 8, so it adds at least one. In overwrite mode the blanks replace text, which turns "defgh"
  // into five blanks; in insert mode they push it right.
  const struct {
    const char* name;
    std::string text;
    std::size_t cursor;
    bool insert;
    std::string line;
    std::size_t cursor_after;
  } cases[] = {
      {"at 0", "", 0, false, std::string(8, ' '), 8},
      {"at 3", "abc", 3, false, "abc" + std::string(5, ' '), 8},
      {"at 7", "abcdefg", 7, false, "abcdefg ", 8},
      {"at 8", "abcdefgh", 8, false, "abcdefgh" + std::string(8, ' '), 16},
      {"overwrite inside", "abcdefghij", 3, false, "abc     ij", 8},
      {"insert inside", "abcdefghij", 3, true, "abc     defghij", 8},
  };
  for (const auto& c : cases) {
    LineEditor ed = editor_with(c.text, c.cursor);
    if (c.insert) ed.key(k_ins);
    const EditResult r = ed.key(k_tab);
    EXPECT_EQ(line(ed), c.line) << c.name;
    EXPECT_EQ(ed.cursor(), c.cursor_after) << c.name;
    // Tab goes in by the current mode and must leave that mode as it was.
    EXPECT_EQ(ed.insert_mode(), c.insert) << c.name;
    EXPECT_TRUE(r.redisplay) << c.name;
    EXPECT_EQ(r.redisplay_from, c.cursor) << c.name;
  }
}

// The batch has to go in before the blanks are counted. From column 2 that makes 6 blanks;
// counting from the old cursor at 0 would add 8 and end at column 10.
TEST(LineEditorTab, StopsCountAfterThePendingBatch) {
  LineEditor ed;
  ed.add_to_batch('a');
  ed.add_to_batch('b');
  ed.key(ctrl('I'));
  EXPECT_EQ(line(ed), "ab" + std::string(6, ' '));
}

// The blanks are treated like a typed batch: they are not cut down to the room that is left.
TEST(LineEditorTab, BlanksThatDoNotFitAreDroppedWhole) {
  LineEditor ed = editor_with(std::string(250, 'x'), 250);
  const EditResult r = ed.key(k_tab);  // 6 blanks wanted, 5 would fit
  EXPECT_EQ(r.bells, 1);
  EXPECT_EQ(ed.length(), 250u);
}

// ---------------------------------------------------------------- bell, ignored and reported keys

TEST(LineEditorBell, BellKeysRingAndChangeNothing) {
  // Sends the keys through the editor itself, so that a bell is rung exactly once and nothing else
  // happens. 1Fh and 7Ah lie within the Alt ranges and do not appear in the classification table.
  const BiosKey keys[] = {k_up,
                          ext(scan::down),
                          ext(scan::page_up),
                          ext(scan::page_down),
                          ext(scan::ctrl_home),
                          ext(scan::ctrl_page_up),
                          ext(scan::ctrl_page_down),
                          ext(scan::tab),
                          ext(scan::digit2),
                          ctrl('G'),
                          ctrl('L'),
                          bios_key(0, 0x1E),
                          bios_key(0, 0x1F),
                          ext(0x1F),
                          ext(0x7A),
                          ext(scan::alt_equals),
                          ext(scan::ctrl_f1),
                          ext(scan::alt_f12)};
  for (BiosKey k : keys) {
    LineEditor ed = editor_with("abc", 1);
    const EditResult r = ed.key(k);
    EXPECT_EQ(r.bells, 1) << std::hex << k;
    EXPECT_FALSE(r.redisplay) << std::hex << k;
    EXPECT_FALSE(r.cursor_moved) << std::hex << k;
    EXPECT_EQ(line(ed), "abc") << std::hex << k;
  }
}

// A bell key leaves the line alone itself, yet the redraw for the waiting character must still be
// reported along with the bell.
TEST(LineEditorBell, TheBatchGoesInBeforeTheBell) {
  LineEditor ed;
  ed.add_to_batch('a');
  const EditResult r = ed.key(k_up);
  EXPECT_EQ(line(ed), "a");
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(r.bells, 1);
}

// Comparing with an empty EditResult covers all its fields at once. Ctrl+J belongs here only
// because the editor is in overwrite mode: from insert mode it ends that mode and reports a new
// cursor shape.
TEST(LineEditorBell, QuietKeysDoNothing) {
  const BiosKey keys[] = {ext(scan::f1), ext(scan::f10), ext(scan::f11), ext(scan::f12),
                          ext(0x01),     ext(0x4C),      ext(0x72),      ctrl('J')};
  for (BiosKey k : keys) {
    LineEditor ed = editor_with("abc", 1);
    const EditResult r = ed.key(k);
    EXPECT_EQ(r, EditResult{}) << std::hex << k;
    EXPECT_EQ(line(ed), "abc") << std::hex << k;
    EXPECT_EQ(ed.cursor(), 1u) << std::hex << k;
  }
}

// The editor only reports this key. Turning insert mode on first shows that the toggle leaves the
// mode alone.
TEST(LineEditorReported, FunctionKeyLineToggle) {
  LineEditor ed = editor_with("abc", 1);
  ed.key(k_ins);
  const EditResult r = ed.key(ctrl('T'));
  EXPECT_TRUE(r.toggle_function_keys);
  EXPECT_FALSE(r.redisplay);
  EXPECT_TRUE(ed.insert_mode());
  EXPECT_EQ(line(ed), "abc");
}

// A break puts the waiting batch in as other keys do, but it must not count as an accepted line,
// so the caller can tell the two endings apart.
TEST(LineEditorReported, BreakKeys) {
  for (BiosKey k : {ctrl('C'), k_break}) {
    LineEditor ed;
    ed.add_to_batch('4');
    ed.add_to_batch('2');
    const EditResult r = ed.key(k);
    EXPECT_TRUE(r.break_requested) << std::hex << k;
    EXPECT_FALSE(r.accepted) << std::hex << k;
    // the typed text stays on the screen
    EXPECT_TRUE(r.redisplay) << std::hex << k;
    EXPECT_EQ(line(ed), "42") << std::hex << k;
  }
}

// The cursor goes from 1 to 3, the end of the text, while the text itself is kept.
TEST(LineEditorReported, BreakKeyInsideTheTextMovesTheCursorBehindIt) {
  for (BiosKey k : {ctrl('C'), k_break}) {
    LineEditor ed = editor_with("abc", 1);
    const EditResult r = ed.key(k);
    EXPECT_TRUE(r.break_requested) << std::hex << k;
    EXPECT_TRUE(r.cursor_moved) << std::hex << k;
    EXPECT_EQ(ed.cursor(), 3u) << std::hex << k;
    EXPECT_EQ(line(ed), "abc") << std::hex << k;
  }
}

// Enter does not cut the line at the cursor: all of "123" is taken although the cursor stands at
// 1. It also ends insert mode.
TEST(LineEditorReported, EnterInTheMiddleTakesTheWholeLine) {
  for (BiosKey k : {k_enter, ctrl('M')}) {
    LineEditor ed = editor_with("123", 1);
    ed.key(k_ins);
    const EditResult r = ed.key(k);
    EXPECT_TRUE(r.accepted) << std::hex << k;
    EXPECT_FALSE(r.break_requested) << std::hex << k;
    EXPECT_EQ(line(ed), "123") << std::hex << k;
    EXPECT_FALSE(ed.insert_mode()) << std::hex << k;
  }
}

// Without putting the batch in first, Enter would accept an empty line.
TEST(LineEditorReported, EnterPutsThePendingBatchIn) {
  LineEditor ed;
  ed.add_to_batch('7');
  EXPECT_TRUE(ed.key(k_enter).accepted);
  EXPECT_EQ(line(ed), "7");
}

// ---------------------------------------------------------------- results folded together

TEST(LineEditorResult, MergeKeepsTheFirstScreenLengthAndTheLowestStart) {
  // Here a is the earlier result and b the later. The merged redraw starts at the lower of 5 and
  // 2, but keeps 9 as the old length, because that is what the screen showed before both changes;
  // 12 is only a length in between. Bells add up, 1 + 1 = 2.
  EditResult a;
  a.redisplay = true;
  a.redisplay_from = 5;
  a.old_length = 9;
  a.bells = 1;
  EditResult b;
  b.redisplay = true;
  b.redisplay_from = 2;
  b.old_length = 12;
  b.bells = 1;
  b.accepted = true;
  a.merge(b);
  EXPECT_TRUE(a.redisplay);
  EXPECT_EQ(a.redisplay_from, 2u);
  EXPECT_EQ(a.old_length, 9u);
  EXPECT_EQ(a.bells, 2);
  EXPECT_TRUE(a.accepted);

  // A result without a redraw has no start or length worth keeping, so both must come from b.
  // Taking the minimum or the first length regardless would mix in values that describe nothing.
  EditResult quiet;
  quiet.merge(b);
  EXPECT_EQ(quiet.redisplay_from, 2u);
  EXPECT_EQ(quiet.old_length, 12u);
}

// Two presses bring the function key line back to where it was, so merging must flip the flag
// rather than set it. The object is merged with itself, so merge also has to cope with its
// argument being the object it changes.
TEST(LineEditorResult, TwoTogglesCancel) {
  EditResult a;
  a.toggle_function_keys = true;
  a.merge(a);
  EXPECT_FALSE(a.toggle_function_keys);
}

// ---------------------------------------------------------------- redirected input

struct Fed {
  EditResult result;
  bool ended = false;  // accepted or broken off
};

// Passes bytes one at a time and stops after the one that accepts or breaks off the line, leaving
// the rest unread. It does not put the batch in at the end, so text without a line end stays
// pending in the editor.
Fed feed(LineEditor& ed, std::string_view bytes) {
  Fed f;
  for (char c : bytes) {
    f.result.merge(ed.redirected_byte(static_cast<std::uint8_t>(c)));
    if (f.result.accepted || f.result.break_requested) {
      f.ended = true;
      break;
    }
  }
  return f;
}

TEST(LineEditorRedirected, Bytes) {
  const struct {
    const char* name;
    // Some literals are split because a hex escape swallows all hex digits that follow: "\xFEb"
    // would be read as one escape. The input holding a zero byte needs the s suffix, or the string
    // would end there.
    std::string input;
    // Control bytes act as keys here: 0Bh goes home, so 08h after it deletes the first byte and
    // leaves "bc", and 12h after it makes X go in before "abc". With no line end the expected line
    // is empty, because "abc" is still waiting in the batch.
    std::string line;
    bool accepted;
    bool broke;
    int bells;
  } cases[] = {
      {"plain line", "12\r", "12", true, false, 0},
      {"CR ends the line, the rest waits", "1\r2", "1", true, false, 0},
      {"FEh rings and is dropped",
       "a\xFE"
       "b\r",
       "ab", true, false, 1},
      {"00h is the character FEh", "a\0b\r"s,
       "a\xFE"
       "b",
       true, false, 0},
      {"LF is ignored", "\n1\n2\r", "12", true, false, 0},
      {"08h deletes backwards", "abc\b\r", "ab", true, false, 0},
      {"08h at 0 deletes the first byte", "abc\x0B\b\r", "bc", true, false, 0},
      {"09h adds blanks to the stop", "ab\tc\r", "ab      c", true, false, 0},
      {"1Bh deletes the line",
       "abc\x1B"
       "d\r",
       "d", true, false, 0},
      {"03h is the break",
       "ab\x03"
       "cd\r",
       "ab", false, true, 0},
      {"7Fh stays a character", "a\x7F\r", "a\x7F", true, false, 0},
      {"ordinary control bytes are characters", "\x01\x04\x1A\r", "\x01\x04\x1A", true, false, 0},
      {"07h rings", "a\x07\r", "a", true, false, 1},
      {"12h switches insert on", "abc\x0B\x12X\r", "Xabc", true, false, 0},
      {"no line end", "abc", "", false, false, 0},
  };
  for (const auto& c : cases) {
    LineEditor ed;
    const Fed f = feed(ed, c.input);
    EXPECT_EQ(f.result.accepted, c.accepted) << c.name;
    EXPECT_EQ(f.result.break_requested, c.broke) << c.name;
    EXPECT_EQ(f.result.bells, c.bells) << c.name;
    EXPECT_EQ(line(ed), c.line) << c.name;
  }
}

// The editor keeps its batch between the two feed calls. The first extra a makes 16 pending, the
// second puts those 16 in and waits alone.
TEST(LineEditorRedirected, TheBatchIsPutInOnlyWhenFull) {
  LineEditor ed;
  feed(ed, std::string(15, 'a'));
  EXPECT_EQ(ed.length(), 0u);
  EXPECT_EQ(ed.pending(), 15u);
  feed(ed, "aa");
  EXPECT_EQ(ed.length(), 16u);
  EXPECT_EQ(ed.pending(), 1u);
}

TEST(LineEditorRedirected, LongLineDropsWholeBatches) {
  // 300 characters make batches of 16: fifteen fit (240 bytes), the next
  // three are dropped with a bell each, and the last 12 fit again.
  LineEditor ed;
  const Fed f = feed(ed, std::string(300, 'a') + "\r");
  EXPECT_TRUE(f.result.accepted);
  EXPECT_EQ(f.result.bells, 3);
  // After 240 bytes a batch of 16 would reach 256, one over the limit, but the final 12 end at
  // 252. A dropped batch therefore does not stop later, shorter ones.
  EXPECT_EQ(ed.length(), 252u);
}

// Ordinary characters would go on waiting, but FEh puts "ab" in at once and is not added to the
// line itself.
TEST(LineEditorRedirected, FEhPutsTheBatchInBeforeItRings) {
  LineEditor ed;
  feed(ed, "ab");
  const EditResult r = ed.redirected_byte(0xFE);
  EXPECT_EQ(line(ed), "ab");
  EXPECT_TRUE(r.redisplay);
  EXPECT_EQ(r.bells, 1);
}

}  // namespace
}  // namespace zvenocal
