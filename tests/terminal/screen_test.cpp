/*
 * Checks a character screen and the line echo built on it by writing bytes and then reading back
 * cells, cursors and recorded events. Rows and columns count from 1. Rows 1 to H-1 form the text
 * view that scrolls, while row H holds the function key line. Column W+1 is a valid cursor
 * position, the pending wrap, reached after a byte lands in column W. Text output moves the text
 * cursor, and teletype output writes at a separate display cursor. Most tests start from a cleared
 * screen with an empty event list, so what they find there comes from their own steps.
 */
#include "terminal/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zvenocal {
namespace {

// Reads one cell per column, so the result always has the full width, with trailing blanks kept.
// Comparisons must therefore pad to the width or cut with substr, whose index is one less than the
// column.
std::string row_text(const Screen& s, int row) {
  std::string out;
  for (int c = 1; c <= s.columns(); ++c) out += static_cast<char>(s.cell(row, c).byte);
  return out;
}

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// Goes through put_char, so control bytes in the text act as controls and are not stored. The cast
// keeps bytes from 80h up from turning negative where char is signed.
void put(Screen& s, std::string_view text) {
  for (char ch : text) s.put_char(static_cast<std::uint8_t>(ch));
}

// fit has to come before the bytes: it decides from the whole length whether the text starts on a
// new row, which can no longer be changed once the first byte is stored.
void text_line(Screen& s, std::string_view text) {
  s.fit(text.size());
  put(s, text);
  s.put_char(0x0D);
}

// A screen that has been cleared, with the cursor moved to `at`.
Screen cleared(int w, int h, Position at = {1, 1}) {
  // Starting in row 1 matters, because a start on row H makes the first operation scroll the view.
  // The changes are forgotten last, so that clearing and placing leave no events for a test to
  // trip over.
  Screen s(w, h, {1, 1});
  s.clear_screen();
  s.place_cursor(at);
  s.forget_changes();
  return s;
}

// --- sizes and the menu ---------------------------------------------------------

class ScreenSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

// Writing H-2 lines brings the cursor from row 1 to the view's bottom row without a scroll: with H
// = 25, 23 lines fill rows 1 to 23 and the cursor ends on row 24. The next line end must then
// scroll by exactly one. With H = 2 the view is a single row and no line is written.
TEST_P(ScreenSizes, MenuFillsTheViewAndLineEndsScrollOnlyTheView) {
  const auto [w, h] = GetParam();
  Screen s = cleared(w, h);
  s.set_function_key_line(true);
  const std::string row_h = row_text(s, h);
  // One row of text per view row but the last, as the menu does on 80 x 25.
  for (int r = 1; r <= h - 2; ++r) text_line(s, std::string(1, static_cast<char>('A' + r % 26)));
  EXPECT_EQ(s.cursor(), (Position{h - 1, 1}));
  // The minimum keeps the row inside the view when H is 2. The value is compared only for larger
  // screens, where row 2 must turn up in row 1 after the scroll.
  const std::string second = row_text(s, std::min(2, h - 1));

  s.forget_changes();
  s.put_char(0x0D);
  EXPECT_EQ(s.cursor(), (Position{h - 1, 1}));
  if (h > 2) {
    EXPECT_EQ(row_text(s, 1), second);
  }
  EXPECT_EQ(row_text(s, h - 1), blanks(w));
  EXPECT_EQ(row_text(s, h), row_h) << "row H never scrolls with the view";
  ASSERT_EQ(s.events().size(), 1u);
  EXPECT_EQ(s.events()[0], (ScreenEvent{ScreenEvent::Kind::scroll_view, 1}));
}

// The division drops a partial field: 132 columns give 16 fields in 128 columns and four blanks,
// and 2 columns give no field, so the row stays blank.
TEST_P(ScreenSizes, FunctionKeyLineHasOneFieldPerEightColumns) {
  const auto [w, h] = GetParam();
  Screen s = cleared(w, h, {1, 3});
  s.set_function_key_line(true);
  std::string expected;
  for (int key = 1; key <= w / 8; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    expected += field;
  }
  expected.resize(static_cast<std::size_t>(w), ' ');
  EXPECT_EQ(row_text(s, h), expected);
  EXPECT_EQ(s.cursor(), (Position{1, 3})) << "drawn without moving the cursor";
  s.set_function_key_line(false);
  EXPECT_EQ(row_text(s, h), blanks(w));
}

// 2 x 2 is the smallest size a screen can have, and 132 is not a multiple of 8, so both ends of
// the key field arithmetic are covered.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSizes,
                         ::testing::Values(std::pair{2, 2}, std::pair{40, 12}, std::pair{80, 25},
                                           std::pair{132, 50}));

TEST(Screen, FunctionKeyLineOn80ColumnsEndsWithTen) {
  Screen s = cleared(80, 25);
  s.set_function_key_line(true);
  EXPECT_EQ(row_text(s, 25).substr(0, 16), "1       2       ");
  EXPECT_EQ(row_text(s, 25).substr(72), "10      ");
}

// Clearing blanks the text but not the setting: row H comes back as long as the function key line
// is on, and stays blank once it has been turned off.
TEST(Screen, ClearScreenDrawsTheFunctionKeyLineAgain) {
  Screen s = cleared(80, 25);
  s.set_function_key_line(true);
  const std::string row_h = row_text(s, 25);
  put(s, "abc");
  s.put_char(0x0C);
  EXPECT_EQ(row_text(s, 1), blanks(80));
  EXPECT_EQ(row_text(s, 25), row_h);
  EXPECT_EQ(s.cursor(), (Position{1, 1}));
  s.set_function_key_line(false);
  s.clear_screen();
  EXPECT_EQ(row_text(s, 25), blanks(80));
}

// --- the fit rule and wrapping ---------------------------------------------------------

struct FitCase {
  const char* why;
  int column;
  std::size_t length;
  bool line_end;
};

// The room left is 80 - column + 1 cells: 6 from column 75, 10 from column 71 and 0 from column
// 81. A longer item moves to the next row, except from column 1, where a new row would gain
// nothing. Length 0 fits even with no room left.
TEST(Screen, FitRule) {
  const FitCase cases[] = {
      {"14 bytes do not fit in columns 75..80", 75, 14, true},
      {"10 bytes fit exactly in columns 71..80", 71, 10, false},
      {"11 bytes from column 71 do not fit", 71, 11, true},
      {"column 1 never starts a new row, even for 100 bytes", 1, 100, false},
      {"the empty item fits anywhere", 50, 0, false},
      {"the empty item at the pending wrap", 81, 0, false},
      {"one byte at the pending wrap does not fit", 81, 1, true},
  };
  for (const FitCase& c : cases) {
    Screen s = cleared(80, 25, {5, c.column});
    s.fit(c.length);
    const Position expected = c.line_end ? Position{6, 1} : Position{5, c.column};
    EXPECT_EQ(s.cursor(), expected) << c.why;
  }
}

TEST(Screen, FourteenByteTextAtColumn75GoesToTheNextRow) {
  Screen s = cleared(80, 25, {3, 75});
  const std::string text = " 1.234567E+12 ";
  ASSERT_EQ(text.size(), 14u);
  s.fit(text.size());
  put(s, text);
  EXPECT_EQ(row_text(s, 4).substr(0, 14), text);
  EXPECT_EQ(row_text(s, 3), blanks(80));
  EXPECT_EQ(s.cursor(), (Position{4, 15}));
}

// Filling column 80 does not wrap yet; the cursor waits at column 81 of the same row. The
// following byte causes the wrap, so it lands in row 4, column 1.
TEST(Screen, TenByteTextAtColumn71LeavesThePendingWrap) {
  Screen s = cleared(80, 25, {3, 71});
  s.fit(10);
  put(s, "0123456789");
  EXPECT_EQ(row_text(s, 3).substr(70), "0123456789");
  EXPECT_EQ(s.cursor(), (Position{3, 81}));
  s.put_char('x');
  EXPECT_EQ(s.cell(4, 1).byte, 'x');
  EXPECT_EQ(s.cursor(), (Position{4, 2}));
}

// The pending wrap and the line end must not add up. From row 2, column 81 the carriage return
// leads to row 3; wrapping first and then ending the line would leave an empty row and reach row
// 4.
TEST(Screen, FullRowThenLineEndMovesDownOnce) {
  Screen s = cleared(80, 25, {2, 1});
  put(s, std::string(80, '='));
  s.put_char(0x0D);
  EXPECT_EQ(s.cursor(), (Position{3, 1}));
  put(s, "next");
  EXPECT_EQ(row_text(s, 3).substr(0, 4), "next");
}

TEST(Screen, HundredBytesWrapOntoTheNextRow) {
  Screen s = cleared(80, 25, {7, 1});
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  s.fit(text.size());
  put(s, text);
  EXPECT_EQ(row_text(s, 7), text.substr(0, 80));
  EXPECT_EQ(row_text(s, 8).substr(0, 20), text.substr(80));
  EXPECT_EQ(s.cursor(), (Position{8, 21}));
}

// With 12 rows the view ends at row 11. The first byte fills column 40 there, and the second needs
// a new row, so the view scrolls, the first byte moves to row 10 and the second goes to column 1
// of row 11.
TEST(Screen, WrapOnTheBottomRowScrollsTheView) {
  Screen s = cleared(40, 12, {11, 40});
  put(s, "ab");
  EXPECT_EQ(s.cell(10, 40).byte, 'a');
  EXPECT_EQ(s.cell(11, 1).byte, 'b');
  EXPECT_EQ(s.cursor(), (Position{11, 2}));
}

// --- put_char of every byte ----------------------------------------------------------

TEST(Screen, BytesBelow20hThatAreNotInterpretedAreCharacters) {
  for (int b = 0; b < 0x20; ++b) {
    // The bytes left out are the ones put_char acts on: bell, tab, line ends, home, clear and the
    // four cursor moves. They have their own tests.
    if (b == 0x07 || b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b >= 0x1C) continue;
    Screen s = cleared(80, 25, {4, 10});
    s.put_char(static_cast<std::uint8_t>(b));
    EXPECT_EQ(s.cell(4, 10).byte, b) << "byte " << b;
    EXPECT_EQ(s.cursor(), (Position{4, 11})) << "byte " << b;
  }
}

TEST(Screen, HighBytesAnd7FhAreCharacters) {
  for (int b : {0x7F, 0x80, 0xAE, 0xE0, 0xFF}) {
    Screen s = cleared(80, 25, {4, 10});
    s.put_char(static_cast<std::uint8_t>(b));
    EXPECT_EQ(s.cell(4, 10).byte, b);
    EXPECT_EQ(s.cell(4, 10).attribute, default_attribute);
    EXPECT_EQ(s.cursor(), (Position{4, 11}));
  }
}

struct ControlCase {
  const char* why;
  std::uint8_t byte;
  Position from;
  Position to;
};

// No case puts a line end on row 11, so none may scroll. The moves stop at the corners of the
// view, and from the pending wrap a move left goes to column 40 while a move right goes to the
// next row.
TEST(Screen, ControlBytesMoveTheCursor) {
  // 40 x 12: the text view is rows 1..11.
  const ControlCase cases[] = {
      {"bell does not move", 0x07, {5, 7}, {5, 7}},
      {"line feed is a line end", 0x0A, {5, 7}, {6, 1}},
      {"carriage return is a line end", 0x0D, {5, 7}, {6, 1}},
      {"line end at the pending wrap moves down once", 0x0D, {5, 41}, {6, 1}},
      {"0Bh goes home", 0x0B, {9, 30}, {1, 1}},
      {"0Ch clears and goes home", 0x0C, {9, 30}, {1, 1}},
      {"1Ch right", 0x1C, {5, 7}, {5, 8}},
      {"1Ch from column W to the next row", 0x1C, {5, 40}, {6, 1}},
      {"1Ch in column W of the view's bottom row stays", 0x1C, {11, 40}, {11, 40}},
      {"1Ch at the pending wrap goes to the next row", 0x1C, {5, 41}, {6, 1}},
      {"1Dh left", 0x1D, {5, 7}, {5, 6}},
      {"1Dh from column 1 to column W above", 0x1D, {5, 1}, {4, 40}},
      {"1Dh in column 1 of row 1 stays", 0x1D, {1, 1}, {1, 1}},
      {"1Dh at the pending wrap", 0x1D, {5, 41}, {5, 40}},
      {"1Eh up", 0x1E, {5, 7}, {4, 7}},
      {"1Eh on row 1 stays", 0x1E, {1, 7}, {1, 7}},
      {"1Fh down", 0x1F, {5, 7}, {6, 7}},
      {"1Fh on the view's bottom row stays and never scrolls", 0x1F, {11, 7}, {11, 7}},
  };
  for (const ControlCase& c : cases) {
    Screen s = cleared(40, 12, c.from);
    put(s, "");
    s.put_char(c.byte);
    EXPECT_EQ(s.cursor(), c.to) << c.why;
    const bool scrolled = !s.events().empty() && s.events()[0].kind == ScreenEvent::Kind::scroll_view;
    EXPECT_FALSE(scrolled) << c.why;
    // A start at the pending wrap has no cell of its own, so column 41 is checked as column 40.
    EXPECT_EQ(s.cell(c.from.row, std::min(c.from.column, 40)).byte, ' ') << c.why << ": nothing stored";
  }
}

TEST(Screen, BellIsRecorded) {
  Screen s = cleared(80, 25, {3, 3});
  s.put_char(0x07);
  s.put_char(0x07);
  EXPECT_EQ(s.bells(), 2);
}

TEST(Screen, LineEndOnTheBottomRowScrollsButBelowItMovesDown) {
  Screen s = cleared(40, 12, {10, 5});
  s.put_char(0x0A);
  EXPECT_EQ(s.cursor(), (Position{11, 1}));
  EXPECT_TRUE(s.events().empty());
  s.put_char(0x0A);
  EXPECT_EQ(s.cursor(), (Position{11, 1}));
  EXPECT_EQ(s.view_scrolls(), 1u);
}

// The count of blanks covers the whole view, so it also catches blanks written on the next row
// after a wrap.
struct TabCase {
  const char* why;
  int width;
  Position from;
  Position to;
  int blanks_written;
};

// Stops are at columns 1, 9, 17 and so on, and a tab writes blanks up to the next one. At width 42
// a tab from column 41 blanks columns 41 and 42, wraps, then blanks columns 1 to 8 of the next
// row: 10 in all. At width 5 no stop lies ahead, so columns 2 to 5 are blanked and the cursor is
// left at the pending wrap, column 6.
TEST(Screen, TabWritesBlanksToTheNextStop) {
  const TabCase cases[] = {
      {"column 1 to 9", 80, {2, 1}, {2, 9}, 8},
      {"column 8 writes one blank", 80, {2, 8}, {2, 9}, 1},
      {"column 9 goes on to 17", 80, {2, 9}, {2, 17}, 8},
      {"column 73 ends at the pending wrap", 80, {2, 73}, {2, 81}, 8},
      {"from the pending wrap: line end, then to 9", 80, {2, 81}, {3, 9}, 8},
      {"a width that is no multiple of 8 wraps to the next row's stop", 42, {2, 41}, {3, 9}, 10},
      {"a row narrower than 8 has no stop: the tab ends with the row", 5, {2, 2}, {2, 6}, 4},
  };
  for (const TabCase& c : cases) {
    Screen s(c.width, 25, {1, 1});
    s.clear_screen();
    // Fill with dots so that the blanks show.
    for (int r = 1; r <= 24; ++r)
      for (int col = 1; col <= c.width; ++col) s.store({r, col}, '.');
    // The cursor is set after the fill, so the start position holds whatever the fill did to it.
    // Row 25 gets no dots and is not counted, since its cleared blanks would spoil the count.
    s.place_cursor(c.from);
    s.put_char(0x09);
    EXPECT_EQ(s.cursor(), c.to) << c.why;
    int count = 0;
    for (int r = 1; r <= 24; ++r)
      for (int col = 1; col <= c.width; ++col) count += s.cell(r, col).byte == ' ';
    EXPECT_EQ(count, c.blanks_written) << c.why;
  }
}

TEST(Screen, BackspaceIsAGlyphAndMovesRight) {
  Screen s = cleared(80, 25, {6, 6});
  s.put_char(0x08);
  EXPECT_EQ(s.cell(6, 6).byte, 0x08);
  EXPECT_EQ(s.cursor(), (Position{6, 7}));
}

// --- the start state -------------------------------------------------------------------

TEST(Screen, StartOnRowHMovesUpAndScrollsAtTheFirstOperation) {
  Screen s(80, 25, {25, 5});
  EXPECT_EQ(s.cursor(), (Position{24, 5}));
  EXPECT_FALSE(s.used());
  EXPECT_TRUE(s.events().empty()) << "nothing happens before the first operation";
  s.put_char('z');
  EXPECT_TRUE(s.used());
  ASSERT_FALSE(s.events().empty());
  EXPECT_EQ(s.events()[0], (ScreenEvent{ScreenEvent::Kind::scroll_view, 1}));
  EXPECT_EQ(s.cell(24, 5).byte, 'z');
  s.put_char('y');
  EXPECT_EQ(s.view_scrolls(), 1u) << "only once";
}

TEST(Screen, StartInsideTheViewKeepsThePosition) {
  Screen s(80, 25, {12, 40});
  s.put_char('q');
  EXPECT_EQ(s.cell(12, 40).byte, 'q');
  EXPECT_EQ(s.view_scrolls(), 0u);
}

// Both sizes are raised to 2, which leaves a view of row 1 alone. The start at row 5, column 5 is
// then pulled in to row 1, column 2.
TEST(Screen, SizesBelowTwoAreRaised) {
  Screen s(0, 1, {5, 5});
  EXPECT_EQ(s.columns(), 2);
  EXPECT_EQ(s.rows(), 2);
  EXPECT_EQ(s.cursor(), (Position{1, 2}));
}

// --- the display cursor and teletype output ------------------------------------------------

TEST(Screen, DisplayCursorStaysBehindTheLastCharacterWritten) {
  Screen s = cleared(80, 25, {5, 1});
  put(s, "abc");
  EXPECT_EQ(s.display_cursor(), (Position{5, 4}));
  s.put_char(0x0D);
  s.put_char(0x1F);
  EXPECT_EQ(s.display_cursor(), (Position{5, 4})) << "line ends and moves leave it";
  put(s, std::string(79, 'x'));
  EXPECT_EQ(s.display_cursor(), (Position{7, 80}));
  s.put_char('!');
  EXPECT_EQ(s.display_cursor(), (Position{7, 81})) << "may stand after the last column";
  s.show_cursor(CursorShape::underline);
  EXPECT_EQ(s.display_cursor(), s.cursor());
  s.clear_screen();
  EXPECT_EQ(s.display_cursor(), (Position{1, 1}));
}

TEST(Screen, ReportAfterAScrollingLineEndGoesToRowH) {
  Screen s = cleared(80, 25, {24, 1});
  put(s, "Variant? 1");
  s.put_char(0x0D);  // scrolls the view; the display cursor stays on row 24
  EXPECT_EQ(s.display_cursor(), (Position{24, 11}));
  // Teletype output starts at the display cursor in row 24, column 11. The carriage return goes to
  // column 1 and the line feed to row 25, so the text lands on row H although the view has just
  // scrolled. The text cursor cannot leave the view and stays on row 24.
  for (char ch : std::string_view("\r\nOverflow")) s.teletype(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(row_text(s, 25).substr(0, 8), "Overflow");
  EXPECT_EQ(s.display_cursor(), (Position{25, 9}));
  EXPECT_EQ(s.cursor(), (Position{24, 1})) << "stays on the view's bottom row";
  EXPECT_EQ(s.view_scrolls(), 1u) << "the report never scrolls the text view";
}

// The two cursors start apart, the display cursor on row 10 and the text cursor on row 11. The
// four line ends move each down four rows, to 14 and 15, so the words appear on rows 11 and 13.
TEST(Screen, ReportBelowAnInputRowMovesTheCursorPerLineEnd) {
  Screen s = cleared(80, 25, {10, 1});
  put(s, "F=14");
  s.hide_cursor();
  s.put_char(0x0D);
  EXPECT_EQ(s.cursor(), (Position{11, 1}));
  for (char ch : std::string_view("\r\nError\r\n\r\nHit\r\n")) s.teletype(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(row_text(s, 11).substr(0, 5), "Error");
  EXPECT_EQ(row_text(s, 12), blanks(80));
  EXPECT_EQ(row_text(s, 13).substr(0, 3), "Hit");
  EXPECT_EQ(s.display_cursor(), (Position{14, 1}));
  EXPECT_EQ(s.cursor(), (Position{15, 1})) << "four line ends from row 11";
}

// Past row H teletype scrolls all rows, unlike text output, which scrolls the view alone. The key
// line therefore moves up into row 11 and row 12 is left blank, and the event has a different
// kind.
TEST(Screen, TeletypeLineFeedOnRowHScrollsTheWholeScreen) {
  Screen s = cleared(40, 12);
  s.set_function_key_line(true);
  put(s, "top");
  s.place_cursor({11, 1});
  put(s, "bottom");
  s.forget_changes();
  for (char ch : std::string_view("\r\n\r\n")) s.teletype(static_cast<std::uint8_t>(ch));
  // From row 11: one line feed to row 12, the next scrolls everything.
  ASSERT_EQ(s.events().size(), 1u);
  EXPECT_EQ(s.events()[0], (ScreenEvent{ScreenEvent::Kind::scroll_screen, 1}));
  EXPECT_EQ(row_text(s, 10).substr(0, 6), "bottom");
  EXPECT_EQ(row_text(s, 11).substr(0, 2), "1 ") << "row H moved up too";
  EXPECT_EQ(row_text(s, 12), blanks(40));
  EXPECT_EQ(s.display_cursor(), (Position{12, 1}));
  EXPECT_EQ(s.cursor(), (Position{11, 1}));
}

TEST(Screen, TeletypeWrapsAfterTheLastColumnAndKeepsCarriageReturnOnTheRow) {
  Screen s = cleared(10, 5, {2, 1});
  put(s, "12345678");  // display cursor at column 9
  // Teletype wraps as soon as column W is filled, without a pending wrap. After the second byte
  // fills column 10 the display cursor is already in row 3, so the carriage return stays in that
  // row and the last byte goes to its column 1, not over the start of row 2.
  for (char ch : std::string_view("ab\rc")) s.teletype(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(row_text(s, 2), "12345678ab");
  EXPECT_EQ(s.cell(3, 1).byte, 'c') << "after column W the next row";
  EXPECT_EQ(s.display_cursor(), (Position{3, 2}));
}

TEST(Screen, TeletypeFromThePendingWrapStartsTheNextRow) {
  Screen s = cleared(10, 5, {2, 1});
  put(s, "1234567890");
  EXPECT_EQ(s.display_cursor(), (Position{2, 11}));
  s.teletype('*');
  EXPECT_EQ(s.cell(3, 1).byte, '*');
}

// --- line echo -------------------------------------------------------------------------

TEST(EchoLayout, LineStartsWhereThePromptEnded) {
  Screen s = cleared(80, 25, {24, 1});
  put(s, "Variant? ");
  EchoLayout echo(s);
  echo.redisplay("12", 0, 0, 2);
  EXPECT_EQ(s.cell(24, 10).byte, '1');
  EXPECT_EQ(s.cell(24, 11).byte, '2');
  EXPECT_EQ(s.cursor(), (Position{24, 12}));
  EXPECT_EQ(s.view_scrolls(), 0u);
}

// An input line cannot start at a pending wrap, so the constructor carries the wrap out itself by
// writing a blank on the next row. The mark stored there beforehand makes that write visible.
TEST(EchoLayout, PromptEndingInColumnWWrapsAtOnce) {
  Screen s = cleared(20, 6, {3, 1});
  s.store({4, 1}, '#');
  s.place_cursor({3, 1});
  put(s, std::string(20, 'p'));
  ASSERT_EQ(s.cursor(), (Position{3, 21}));
  EchoLayout echo(s);
  EXPECT_EQ(s.cell(4, 1).byte, ' ') << "a blank written in column 1 of the next row";
  EXPECT_EQ(s.cursor(), (Position{4, 1}));
  echo.redisplay("x", 0, 0, 1);
  EXPECT_EQ(s.cell(4, 1).byte, 'x');
}

// The same wrap on the view's bottom row, 5 of 6, has to scroll. The prompt moves up to row 4 and
// the input line starts in column 1 of row 5.
TEST(EchoLayout, PromptEndingInColumnWOfTheBottomRowScrolls) {
  Screen s = cleared(20, 6, {5, 1});
  put(s, std::string(20, 'p'));
  EchoLayout echo(s);
  EXPECT_EQ(s.view_scrolls(), 1u);
  EXPECT_EQ(s.cursor(), (Position{5, 1}));
  EXPECT_EQ(row_text(s, 4), std::string(20, 'p'));
}

// Ten prompt bytes and ten line bytes fill the row exactly, so the cursor behind the last byte
// belongs in column 1 of the next row. The blank written there replaces the old mark.
TEST(EchoLayout, CursorAtTheEndOnThePendingWrapWritesABlankOnTheNextRow) {
  Screen s = cleared(20, 6, {2, 1});
  s.store({3, 1}, '#');
  s.place_cursor({2, 1});
  put(s, "0123456789");
  EchoLayout echo(s);
  const std::string line = "abcdefghij";  // ends in column 20
  echo.redisplay(line, 0, 0, line.size());
  EXPECT_EQ(row_text(s, 2), "0123456789abcdefghij");
  EXPECT_EQ(s.cell(3, 1).byte, ' ');
  EXPECT_EQ(s.cursor(), (Position{3, 1}));
}

// Index 10 lies 10 + 10 = 20 cells from the start of row 2, which is column 1 of row 3. Moving
// there must write the line's own byte, since a blank would erase it from the display.
TEST(EchoLayout, CursorInsideOnTheWrapCellWritesTheByteUnderItAgain) {
  Screen s = cleared(20, 6, {2, 1});
  put(s, "0123456789");
  EchoLayout echo(s);
  const std::string line = "abcdefghijKLM";
  echo.redisplay(line, 0, 0, line.size());
  s.store({3, 1}, '?');  // something else in the cell, to see the rewrite
  echo.place_cursor(10);
  EXPECT_EQ(s.cell(3, 1).byte, 'K');
  EXPECT_EQ(s.cursor(), (Position{3, 1}));
  echo.place_cursor(9);
  EXPECT_EQ(s.cursor(), (Position{2, 20})) << "left from column 1 is column W above";
}

// The line needs 16 cells in rows of 10, so it runs one row past the view. The layout has to
// follow the scroll: index 0 moves from row 3 to row 2, and later cursor positions are worked out
// from there.
TEST(EchoLayout, TypingPastTheBottomScrollsAndTheStartMovesUp) {
  Screen s = cleared(10, 4, {3, 1});  // view rows 1..3
  put(s, "ab?");
  EchoLayout echo(s);
  const std::string line = "0123456789XYZ";  // 3 + 13 = 16 cells: rows 3 and 4
  echo.redisplay(line, 0, 0, line.size());
  EXPECT_EQ(s.view_scrolls(), 1u);
  EXPECT_EQ(row_text(s, 2), "ab?0123456");
  EXPECT_EQ(row_text(s, 3).substr(0, 6), "789XYZ");
  EXPECT_EQ(echo.cell_of(0), (Position{2, 4}));
  EXPECT_EQ(s.cursor(), (Position{3, 7}));
  EXPECT_EQ(row_text(s, 4), blanks(10)) << "row H untouched";
}

// The new line shares 5 bytes with the old one, which was 11 long, so indexes 5 to 10 must be
// blanked. The cursor must not be left behind the blanks: index 3 after a prompt of two cells is
// column 6.
TEST(EchoLayout, ShorterLineBlanksTheOldCellsAndKeepsTheCursor) {
  Screen s = cleared(20, 6, {2, 1});
  put(s, "> ");
  EchoLayout echo(s);
  echo.redisplay("hello world", 0, 0, 11);
  echo.redisplay("hello", 5, 11, 3);
  EXPECT_EQ(row_text(s, 2), "> hello" + blanks(13));
  EXPECT_EQ(s.cursor(), (Position{2, 6}));
}

// Echoed bytes are stored as they are, one cell each. If they were acted on as in put_char, the
// bell would count and the carriage return would break the line, and the cell for an index could
// no longer be computed.
TEST(EchoLayout, ControlBytesAreShownNotInterpreted) {
  Screen s = cleared(20, 6, {2, 1});
  EchoLayout echo(s);
  const std::string line = "\x01\x0D\x0A\x07\x1B";
  echo.redisplay(line, 0, 0, line.size());
  for (std::size_t i = 0; i < line.size(); ++i)
    EXPECT_EQ(s.cell(2, static_cast<int>(i) + 1).byte, static_cast<std::uint8_t>(line[i]));
  EXPECT_EQ(s.bells(), 0);
  EXPECT_EQ(s.cursor(), (Position{2, 6}));
}

// The prompt leaves 13 cells on row 2, so the last 7 bytes stand on row 3. Finishing keeps the
// cursor at index 2 on row 2 and does not move it to the end of the line, so the line end goes to
// row 3, which still holds text, and not to row 4.
TEST(EchoLayout, EnterOnTheFirstOfTwoRowsContinuesFromThatRow) {
  Screen s = cleared(20, 6, {2, 1});
  put(s, "prompt ");
  EchoLayout echo(s);
  const std::string line(20, 'w');
  echo.redisplay(line, 0, 0, line.size());
  echo.place_cursor(2);
  echo.finish();
  s.put_char(0x0D);
  EXPECT_EQ(s.cursor(), (Position{3, 1})) << "the second row of the text";
}

}  // namespace
}  // namespace zvenocal
