// The calculator in a pseudo-terminal, read cell by cell through the
// emulated screen: the menu, the line editor's keys, the function-key line,
// the break, result and report screens, the pause and printer-echo keys, and
// what the program asks of the terminal at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "calc_texts.hpp"
#include "pty_harness.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

#define SKIP_WITHOUT_PTY() \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

// xterm's codes for the PC keys that have no byte of their own.
namespace key {
constexpr const char* left = "\x1b[D";
constexpr const char* right = "\x1b[C";
constexpr const char* up = "\x1b[A";
constexpr const char* home = "\x1b[H";
constexpr const char* end = "\x1b[F";
constexpr const char* ins = "\x1b[2~";
constexpr const char* del = "\x1b[3~";
constexpr const char* ctrl_left = "\x1b[1;5D";
constexpr const char* ctrl_right = "\x1b[1;5C";
constexpr const char* ctrl_end = "\x1b[1;5F";
constexpr const char* f1 = "\x1bOP";
constexpr const char* backspace = "\x7f";
constexpr const char* pause_fallback = "\x1b[1;5A";  // Ctrl+Up
constexpr const char* echo_fallback = "\x1b[1;5B";   // Ctrl+Down
}  // namespace key

PtyOptions calc_in(int cols = 80, int rows = 25) {
  PtyOptions o;
  o.argv = {ZVENOCAL_EXE};
  o.cols = cols;
  o.rows = rows;
  return o;
}

std::string padded(std::string_view utf8, int cols) {
  std::string s(utf8);
  for (size_t w = t::width_of(utf8); w < static_cast<size_t>(cols); ++w) s += ' ';
  return s;
}

std::string blank_row(int cols) {
  return std::string(static_cast<size_t>(cols), ' ');
}

// Waits for the menu prompt and the cursor behind it.
void wait_for_menu(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text(0, t::menu_prompt, 5s)) << s.dump();
  ASSERT_TRUE(s.wait_until([&] { return s.cursor_visible() && s.cursor().col == 10; }, 2s)) << s.dump();
}

// Waits until the exit prompt is written and its wait for a key has begun:
// keys that come before are discarded.
void wait_for_exit_prompt(PtySession& s, int row = 0) {
  ASSERT_TRUE(s.wait_for_text(row, "Hit any key to return to system", 3s)) << s.dump();
  s.wait_for_quiet(300ms, 2s);
}

// Waits until the cursor is visible at the given place: the line editor
// waits for a key there.
bool wait_for_cursor(PtySession& s, Position p, milliseconds timeout = 3s) {
  return s.wait_until([&] { return s.cursor_visible() && s.cursor() == p; }, timeout);
}

// Lets the program act on what was sent: keeps reading its output for d.
void settle(PtySession& s, milliseconds d) {
  s.wait_until([] { return false; }, d);
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(ScreenMenu, EveryCellOfTheMenuAt80x25) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(s.row_text(r), padded(t::menu_rows[static_cast<size_t>(r - 1)], 80)) << r;
  EXPECT_EQ(s.row_text(24), padded(t::menu_prompt, 80));
  EXPECT_EQ(s.row_text(25), blank_row(80));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      Cell cell = s.cell(r, c);
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      EXPECT_EQ(cell.fg, Color::indexed_color(7));
      EXPECT_EQ(cell.bg, Color::indexed_color(0));
      EXPECT_FALSE(cell.bold || cell.reverse || cell.underline || cell.blink);
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(s.cursor(), (Position{24, 10}));
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_shape(), CursorShape::underline);
  EXPECT_FALSE(s.alt_screen_seen());
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

// The rows that the menu leaves on a screen of any size: each text wraps onto
// as many rows as it needs (an empty text is one row), and the text view,
// rows 1 to H - 1, shows the last of them with the prompt on its bottom row.
std::vector<std::string> menu_layout(int cols, int rows) {
  std::vector<std::string> out;
  auto lay = [&](std::string_view text) {
    std::string cur;
    size_t width = 0;
    if (text.empty()) out.push_back("");
    for (size_t i = 0; i < text.size();) {
      size_t len = 1;
      auto b = static_cast<unsigned char>(text[i]);
      if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      cur += text.substr(i, len);
      i += len;
      if (++width == static_cast<size_t>(cols)) {
        out.push_back(cur);
        cur.clear();
        width = 0;
      }
    }
    if (!cur.empty()) out.push_back(cur);
  };
  for (auto r : t::menu_rows) lay(r);
  lay(t::menu_prompt);
  const size_t view = static_cast<size_t>(rows - 1);
  if (out.size() > view) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(view));
  while (out.size() < view) out.push_back("");
  return out;
}

TEST(ScreenMenu, OtherScreenSizes) {
  SKIP_WITHOUT_PTY();
  struct Size {
    int cols, rows;
  };
  for (Size z : {Size{100, 30}, Size{40, 12}}) {
    SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
    PtySession s(calc_in(z.cols, z.rows));
    wait_for_menu(s);
    std::vector<std::string> want = menu_layout(z.cols, z.rows);
    const int prompt_row = std::min(24, z.rows - 1);
    for (int r = 1; r < z.rows; ++r)
      EXPECT_EQ(s.row_text(r), padded(want[static_cast<size_t>(r - 1)], z.cols)) << "row " << r << "\n"
                                                                                 << s.dump();
    EXPECT_EQ(s.row_text(z.rows), blank_row(z.cols)) << s.dump();
    EXPECT_EQ(s.cursor(), (Position{prompt_row, 10}));
    EXPECT_EQ(s.cursor_shape(), CursorShape::underline);
    s.send("q\r");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  }
}

// The peak resident memory of a running process, in KB (VmHWM).
long peak_memory_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

TEST(ScreenMenu, AbsurdTerminalSizesCostNoMoreThanTheLargestScreen) {
  SKIP_WITHOUT_PTY();
  struct Case {
    int cols, rows;
  };
  // The program takes at most 1024 x 1024 and uses the top-left part of the
  // terminal; the emulator here shows 80 x 25 of it.
  for (Case c : {Case{65535, 65535}, Case{30000, 2}, Case{2, 30000}}) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    PtyOptions o = calc_in();
    o.kernel_cols = c.cols;
    o.kernel_rows = c.rows;
    PtySession s(o);
    // The line editor shows its cursor: the menu prompt waits for a key.
    ASSERT_TRUE(s.wait_until([&] { return s.last_csi('q', " ").has_value(); }, 5s)) << s.dump();
    if (c.cols > 80) {
      ASSERT_TRUE(s.wait_for_text(0, t::menu_prompt, 3s)) << s.dump();
      EXPECT_EQ(s.cursor().col, 10) << s.dump();
    }
    const long peak = peak_memory_kb(s.pid());
    // A few MB at most; the screens of the terminal's own size took gigabytes.
    const long limit = std::getenv("ZVENOCAL_SANITIZED") != nullptr ? 200 * 1024 : 40 * 1024;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, limit) << "KB at the prompt";
    s.send("q\r");
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

TEST(ScreenMenu, EachRejectedAnswerScrollsTheViewByOneRow) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send("3\r");
  ASSERT_TRUE(s.wait_for_text(23, "Вариант? 3", 3s)) << s.dump();
  ASSERT_TRUE(wait_for_cursor(s, {24, 10})) << s.dump();
  for (int r = 1; r <= 22; ++r)
    EXPECT_EQ(s.row_text(r), padded(t::menu_rows[static_cast<size_t>(r)], 80)) << r;
  EXPECT_EQ(s.row_text(24), padded(t::menu_prompt, 80));
  EXPECT_EQ(s.row_text(25), blank_row(80)) << "the bottom row does not scroll";

  s.send("  qq \r");
  ASSERT_TRUE(s.wait_for_text(23, "Вариант?   qq", 3s)) << s.dump();
  ASSERT_TRUE(wait_for_cursor(s, {24, 10})) << s.dump();
  EXPECT_EQ(s.row_text(22), padded("Вариант? 3", 80));
  for (int r = 1; r <= 21; ++r)
    EXPECT_EQ(s.row_text(r), padded(t::menu_rows[static_cast<size_t>(r + 1)], 80)) << r;
  EXPECT_EQ(s.row_text(25), blank_row(80));
  s.send("Q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

struct EditCase {
  const char* why;
  std::vector<std::string> keys;  // each sent after the previous one took effect
  const char* line;               // what row 24 shows after the prompt
  int cursor_col;
  CursorShape shape;
};

TEST(ScreenEditing, KeysOfTheLineEditor) {
  SKIP_WITHOUT_PTY();
  const CursorShape ul = CursorShape::underline, block = CursorShape::block;
  const EditCase cases[] = {
      {"typing moves the cursor", {"abc"}, "abc", 13, ul},
      {"Left twice", {"abc", key::left, key::left}, "abc", 11, ul},
      {"Left at the start does nothing", {"a", key::left, key::left}, "a", 10, ul},
      {"Home, then End", {"abc", key::home, key::end}, "abc", 13, ul},
      {"Home", {"abc", key::home}, "abc", 10, ul},
      {"Del under the cursor", {"abc", key::home, key::del}, "bc", 10, ul},
      {"Del at the end does nothing", {"abc", key::del}, "abc", 13, ul},
      {"Backspace", {"abc", key::backspace}, "ab", 12, ul},
      {"Backspace inside the line", {"abc", key::left, key::backspace}, "ac", 11, ul},
      {"Backspace at the start deletes the first byte", {"abc", key::home, key::backspace}, "bc", 10, ul},
      {"overwrite is the start mode", {"abc", key::home, "X"}, "Xbc", 11, ul},
      {"Ins inserts, with a block cursor", {"abc", key::home, key::ins, "X"}, "Xabc", 11, block},
      {"Ins then Left is overwrite again", {"abc", key::ins, key::left, "X"}, "abX", 13, ul},
      {"Ins then Backspace stays in insert mode",
       {"abc", key::left, key::ins, key::backspace, "Z"},
       "aZc",
       12,
       block},
      {"Ctrl+R is Ins", {"abc", key::home, "\x12", "Y"}, "Yabc", 11, block},
      {"Ctrl+Left skips a word", {"ab cd", key::ctrl_left}, "ab cd", 13, ul},
      {"Ctrl+Left twice", {"ab cd", key::ctrl_left, key::ctrl_left}, "ab cd", 10, ul},
      {"Cyrillic letters are no word characters", {"10 МГц", key::ctrl_left}, "10 МГц", 10, ul},
      {"Ctrl+Right to the next word", {"ab cd", key::home, key::ctrl_right}, "ab cd", 13, ul},
      {"Ctrl+B and Ctrl+F", {"ab cd ef", "\x02", "\x02", "\x06"}, "ab cd ef", 16, ul},
      {"Ctrl+End deletes to the end",
       {"abcdef", key::left, key::left, key::left, key::ctrl_end},
       "abc",
       13,
       ul},
      {"Esc deletes the line", {"abc", "\x1b"}, "", 10, ul},
      {"Ctrl+U deletes the line", {"abc", key::left, "\x15"}, "", 10, ul},
      {"Right at the end adds a blank", {"y", key::right}, "y ", 12, ul},
      {"Tab to the next stop of the line", {"abc", "\t"}, "abc", 18, ul},
      {"Tab at a stop adds eight", {"abcdefgh", "\t"}, "abcdefgh", 26, ul},
      {"Tab in insert mode inserts", {"abcd", key::home, key::ins, "\t"}, "        abcd", 18, block},
      {"F1 does nothing", {"ab", key::f1}, "ab", 12, ul},
      {"a Ctrl letter shows its glyph", {"a\x01"}, "a☺", 12, ul},
  };
  PtySession s(calc_in());
  wait_for_menu(s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const auto& k : c.keys) {
      s.send(k);
      // A lone Esc is told from the start of a key's code by a pause after it.
      settle(s, k == "\x1b" ? 100ms : 10ms);
    }
    EXPECT_TRUE(
        s.wait_until([&] { return s.row_text(24) == padded(std::string(t::menu_prompt) + c.line, 80); }, 2s))
        << s.dump();
    EXPECT_TRUE(wait_for_cursor(s, {24, c.cursor_col})) << s.dump();
    EXPECT_EQ(s.cursor_shape(), c.shape) << s.dump();
    // Clear the line for the next case; Esc also leaves insert mode.
    s.send(key::home);
    s.send("\x05");
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(24) == padded(t::menu_prompt, 80); }, 2s)) << s.dump();
    ASSERT_TRUE(wait_for_cursor(s, {24, 10})) << s.dump();
    ASSERT_TRUE(s.wait_until([&] { return s.cursor_shape() == CursorShape::underline; }, 1s)) << s.dump();
  }
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

TEST(ScreenEditing, BellKeysAndEnterInTheMiddleOfTheLine) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  const int bells = s.bell_count();
  s.send("q1");
  s.send(key::up);
  ASSERT_TRUE(s.wait_until([&] { return s.bell_count() == bells + 1; }, 2s)) << s.dump();
  s.send("\x07");  // Ctrl+G
  ASSERT_TRUE(s.wait_until([&] { return s.bell_count() == bells + 2; }, 2s)) << s.dump();
  EXPECT_EQ(rtrim(s.row_text(24)), "Вариант? q1");
  // Enter with the cursor at the start takes the whole line: q1 is no answer.
  s.send(key::home);
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(23, "Вариант? q1", 3s)) << s.dump();
  ASSERT_TRUE(wait_for_cursor(s, {24, 10})) << s.dump();
  // "q1", Home, Del leaves "1": variant 1 starts on a cleared screen.
  s.send("q1");
  s.send(key::home);
  s.send(key::del);
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(1, t::v1_prompt_r1, 3s)) << s.dump();
  EXPECT_EQ(s.row_text(1), padded(t::v1_prompt_r1, 80));
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(s.row_text(r), blank_row(80)) << r;
  EXPECT_TRUE(wait_for_cursor(s, {1, 24})) << s.dump();
}

std::string function_key_line(int cols) {
  std::string s;
  for (int k = 1; k <= cols / 8; ++k) {
    std::string field = std::to_string(k);
    field.resize(8, ' ');
    s += field;
  }
  s.resize(static_cast<size_t>(cols), ' ');
  return s;
}

TEST(ScreenFunctionKeyLine, CtrlTShowsAndHidesItOnTheBottomRow) {
  SKIP_WITHOUT_PTY();
  struct Size {
    int cols, rows;
  };
  for (Size z : {Size{80, 25}, Size{100, 30}}) {
    SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
    PtySession s(calc_in(z.cols, z.rows));
    wait_for_menu(s);
    const int prompt_row = std::min(24, z.rows - 1);
    s.send("ab");
    s.send(key::left);
    s.send("\x14");
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(z.rows) == function_key_line(z.cols); }, 2s))
        << s.dump();
    if (z.cols == 80) {
      EXPECT_EQ(s.row_text(25),
                "1       2       3       4       5       6       7       8       9       10      ");
    }
    EXPECT_TRUE(wait_for_cursor(s, {prompt_row, 11})) << "the edited text is not disturbed\n" << s.dump();
    EXPECT_EQ(rtrim(s.row_text(prompt_row)), "Вариант? ab");
    for (int c = 1; c <= z.cols; ++c) {
      EXPECT_EQ(s.cell(z.rows, c).fg, Color::indexed_color(7)) << c;
      EXPECT_EQ(s.cell(z.rows, c).bg, Color::indexed_color(0)) << c;
    }
    s.send("\x14");
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(z.rows) == blank_row(z.cols); }, 2s)) << s.dump();
    EXPECT_TRUE(wait_for_cursor(s, {prompt_row, 11})) << s.dump();
    // On again: the screen of variant 1, cleared, keeps it.
    s.send("\x14");
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(z.rows) == function_key_line(z.cols); }, 2s))
        << s.dump();
    s.send(
        "\x15"
        "1\r");
    ASSERT_TRUE(s.wait_for_text(1, t::v1_prompt_r1, 3s)) << s.dump();
    EXPECT_EQ(s.row_text(z.rows), function_key_line(z.cols)) << s.dump();
    // The end of the program takes it away.
    s.send("\x03");
    wait_for_exit_prompt(s);
    s.send("x");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
    EXPECT_EQ(s.find_text("10      "), std::nullopt) << s.dump();
  }
}

TEST(ScreenEditing, ALineRunsOnPastTheLastColumnAndTheViewScrolls) {
  // Each key typed on its own, as a person types: the character into the
  // row's last column wraps the line and, on the view's bottom row, scrolls
  // the view; the function-key row stays and the cursor keeps its shape.
  SKIP_WITHOUT_PTY();
  for (const bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "insert mode" : "overwrite mode");
    PtySession s(calc_in());
    wait_for_menu(s);
    const std::string row_23_before = s.row_text(23);
    s.send("\x14");
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(25) == function_key_line(80); }, 2s)) << s.dump();
    if (insert) s.send(key::ins);
    std::string typed;
    for (int k = 0; k < 72; ++k) {
      const std::string ch(1, static_cast<char>('a' + k % 26));
      typed += ch;
      s.send(ch);
      const int column = 10 + k + 1;
      const Position at = column <= 80 ? Position{24, column} : Position{24, column - 80};
      ASSERT_TRUE(wait_for_cursor(s, at)) << k << "\n" << s.dump();
    }
    EXPECT_EQ(s.row_text(22), row_23_before) << "the view scrolled by one row\n" << s.dump();
    EXPECT_EQ(s.row_text(23), std::string(t::menu_prompt) + typed.substr(0, 71)) << s.dump();
    EXPECT_EQ(s.row_text(24), padded(typed.substr(71), 80)) << s.dump();
    EXPECT_EQ(s.row_text(25), function_key_line(80)) << s.dump();
    EXPECT_EQ(s.cursor_shape(), insert ? CursorShape::block : CursorShape::underline) << s.dump();
    // An edit on the upper row moves the rest of the line across the row
    // boundary (in insert mode); Esc then blanks both rows.
    for (int k = 0; k < 10; ++k) s.send(key::left);
    ASSERT_TRUE(wait_for_cursor(s, {23, 72})) << s.dump();
    if (insert) s.send(key::ins);  // a cursor move ended insert mode
    s.send("Z");
    std::string edited = typed;
    if (insert)
      edited.insert(62, "Z");
    else
      edited[62] = 'Z';
    ASSERT_TRUE(wait_for_cursor(s, {23, 73})) << s.dump();
    EXPECT_EQ(s.row_text(23), std::string(t::menu_prompt) + edited.substr(0, 71)) << s.dump();
    EXPECT_EQ(s.row_text(24), padded(edited.substr(71), 80)) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(wait_for_cursor(s, {23, 10})) << s.dump();
    EXPECT_EQ(s.row_text(23), padded(t::menu_prompt, 80)) << s.dump();
    EXPECT_EQ(s.row_text(24), padded("", 80)) << s.dump();
    EXPECT_EQ(s.row_text(25), function_key_line(80)) << s.dump();
    // Backspace from column 1 of the lower row puts the cursor on the upper
    // row's last cell; what is typed there stays there.
    if (insert) s.send(key::ins);
    s.send(std::string(71, 'w'));
    ASSERT_TRUE(wait_for_cursor(s, {24, 1})) << s.dump();
    s.send(key::backspace);
    ASSERT_TRUE(wait_for_cursor(s, {23, 80})) << s.dump();
    s.send("Q");
    ASSERT_TRUE(wait_for_cursor(s, {24, 1})) << s.dump();
    EXPECT_EQ(s.row_text(23), std::string(t::menu_prompt) + std::string(70, 'w') + "Q") << s.dump();
    EXPECT_EQ(s.row_text(24), padded("", 80)) << s.dump();
    s.send("\x03");
    wait_for_exit_prompt(s);
    s.send("x");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  }
}

TEST(ScreenEditing, RandomKeysDrawWhatARedrawDraws) {
  // Random editing keys at the menu prompt, one to three at a time, a line
  // of up to four rows that scrolls the view, Ctrl+T among them. Now and then
  // SIGWINCH makes the program draw its whole screen anew from its own
  // model: the keys' drawing must have left exactly that on the terminal.
  SKIP_WITHOUT_PTY();
  static const char* const keys[] = {
      key::left,      key::right,      key::home,     key::end, key::ins, key::del, key::backspace,
      key::ctrl_left, key::ctrl_right, key::ctrl_end, key::up,  "\t",     "\x15",   "\x12",
      "\x02",         "\x06",          "\x01",        "Ж",      "\x14"};
  for (const unsigned seed : {11u, 12u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PtySession s(calc_in());
    wait_for_menu(s);
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int burst = 0; burst < 45; ++burst) {
      const std::size_t output_before = s.raw_output().size();
      for (std::size_t k = 1 + pick(3); k > 0; --k) {
        if (pick(2) == 0) {
          s.send(std::string(1 + pick(12), static_cast<char>('!' + pick(94))));
        } else {
          const char* const k_bytes = keys[pick(std::size(keys))];
          // Ctrl+T seldom: each one redraws row H.
          if (std::string_view(k_bytes) == "\x14" && pick(4) != 0) continue;
          s.send(k_bytes);
        }
      }
      // Some keys draw nothing (a move at the end of the line).
      s.wait_until([&] { return s.raw_output().size() > output_before; }, 150ms);
      s.wait_for_quiet(30ms, 2s);
      if (burst % 15 != 14) continue;
      const std::string drawn = s.screen_text();
      const Position cursor = s.cursor();
      const CursorShape shape = s.cursor_shape();
      s.send_signal(SIGWINCH);
      ASSERT_TRUE(s.wait_for_quiet(100ms, 3s)) << s.dump();
      if (s.screen_text() != drawn) {
        std::string differences;
        std::istringstream before(drawn);
        std::istringstream after(s.screen_text());
        std::string a, b;
        for (int row = 1; std::getline(before, a) && std::getline(after, b); ++row)
          if (a != b)
            differences += "row " + std::to_string(row) + " drawn:\n  " + a + "\nredrawn:\n  " + b + "\n";
        FAIL() << "burst " << burst << ": the keys left another screen than the redraw\n"
               << differences << s.dump();
      }
      ASSERT_EQ(s.cursor(), cursor) << "burst " << burst << "\n" << s.dump();
      ASSERT_EQ(s.cursor_shape(), shape) << "burst " << burst << "\n" << s.dump();
      ASSERT_TRUE(s.cursor_visible()) << s.dump();
    }
    s.send("\x03");
    wait_for_exit_prompt(s);
    s.send("x");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  }
}

TEST(ScreenBreak, AtThePromptThenAnyKey) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    bool kitty;
    const char* keys;  // nullptr: SIGINT instead
  };
  const Case cases[] = {
      {"Ctrl+C", false, "\x03"},
      {"SIGINT is Ctrl+Break", false, nullptr},
      {"Ctrl+Pause on a kitty terminal", true, "\x1b[57362;5u"},
      {"Ctrl+C on a kitty terminal", true, "\x1b[99;5u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtyOptions o = calc_in();
    o.kitty_keyboard = c.kitty;
    PtySession s(o);
    wait_for_menu(s);
    s.send("12");
    ASSERT_TRUE(wait_for_cursor(s, {24, 12})) << s.dump();
    if (c.keys != nullptr)
      s.send(c.keys);
    else
      s.send_signal(SIGINT);
    wait_for_exit_prompt(s, 25);
    EXPECT_EQ(s.row_text(24), padded("Вариант? 12*Break*", 80));
    EXPECT_EQ(s.row_text(25), padded("Hit any key to return to system", 80));
    EXPECT_EQ(s.row_text(23), padded(t::menu_rows[22], 80)) << "the menu stays";
    EXPECT_FALSE(s.exited()) << "the program waits for a key";
    s.send(c.kitty ? "\x1b[122;;122u" : "z");
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    // The line end after the key scrolls the whole screen up by one row.
    EXPECT_EQ(s.row_text(23), padded("Вариант? 12*Break*", 80)) << s.dump();
    EXPECT_EQ(s.row_text(24), padded("Hit any key to return to system", 80)) << s.dump();
    EXPECT_EQ(s.row_text(25), blank_row(80)) << s.dump();
    // The program's cursor stays on row 24, which holds the exit prompt: the
    // shell's prompt gets the blank row below it.
    EXPECT_EQ(s.cursor(), (Position{25, 1})) << s.dump();
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

TEST(ScreenBreak, KeysTypedAheadAreKeptAndABreakAmongThemWaitsItsTurn) {
  SKIP_WITHOUT_PTY();
  PtyOptions o = calc_in();
  PtySession s(o);
  // Typed as soon as the program has asked its start-up questions, before the
  // menu is drawn: the answers and a break for the R2 prompt. (Earlier, the
  // terminal itself would still turn Ctrl+C into a signal.)
  ASSERT_TRUE(s.wait_until([&] { return !s.answers_sent().empty(); }, 3s)) << s.dump();
  s.send("1\r50\r6\x03");
  ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 5s)) << s.dump();
  EXPECT_EQ(rtrim(s.row_text(1)), "   Введите значение R1=50") << s.dump();
  EXPECT_EQ(rtrim(s.row_text(2)), "   Введите значение R2=6*Break*") << s.dump();
  EXPECT_EQ(rtrim(s.row_text(3)), "Hit any key to return to system") << s.dump();
  settle(s, 300ms);
  s.send("\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

TEST(ScreenBreak, CtrlCInsideTheTypedTextGoesBehindIt) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    std::vector<std::string> keys;
    Position cursor;  // where the cursor stands before the break
  };
  const Case cases[] = {
      {"two places left", {"abc", key::left, key::left}, {24, 11}},
      {"at the start of a longer text", {"1234567890", key::home, key::right, key::right}, {24, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtySession s(calc_in());
    wait_for_menu(s);
    for (const std::string& k : c.keys) s.send(k);
    ASSERT_TRUE(wait_for_cursor(s, c.cursor)) << s.dump();
    s.send("\x03");
    wait_for_exit_prompt(s, 25);
    std::string typed;
    for (const std::string& k : c.keys)
      if (k[0] != '\x1b') typed += k;
    EXPECT_EQ(rtrim(s.row_text(24)), "Вариант? " + typed + "*Break*") << s.dump();
    s.send("\r");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  }
}

TEST(ScreenResults, Variant1ResultScreen) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send("1\r");
  ASSERT_TRUE(wait_for_cursor(s, {1, 24})) << s.dump();
  s.send("50\r");
  ASSERT_TRUE(wait_for_cursor(s, {2, 24})) << s.dump();
  s.send("600\r");
  ASSERT_TRUE(wait_for_cursor(s, {3, 24})) << s.dump();
  s.send("5\r");
  ASSERT_TRUE(wait_for_cursor(s, {4, 25})) << s.dump();
  s.send("7\r");
  ASSERT_TRUE(wait_for_cursor(s, {10, 20})) << s.dump();
  const std::string want[] = {
      "   Введите значение R1=50",
      "   Введите значение R2=600",
      "   Введите добротность:5",
      "   Введите частоту, МГц 7",
      "   L1= 5.682283 мкГн",
      "   L2= 14.73016 мкГн",
      "   C=  106.3046 пФ",
      "",
      "",
      "Новый расчет? (y/n)",
  };
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(s.row_text(r), padded(want[r - 1], 80)) << r;
  for (int r = 11; r <= 25; ++r) EXPECT_EQ(s.row_text(r), blank_row(80)) << r;
  EXPECT_EQ(s.cursor_shape(), CursorShape::underline);
  s.send("n\r");
  wait_for_menu(s);
  EXPECT_EQ(s.row_text(3), padded(t::menu_rows[2], 80));
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

TEST(ScreenResults, Variant2ResultScreen) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send("2\r");
  ASSERT_TRUE(wait_for_cursor(s, {6, 33})) << s.dump();
  for (const char* v : {"100\r", "50\r", "600\r", "7\r"}) {
    s.send(v);
    settle(s, 50ms);
  }
  ASSERT_TRUE(wait_for_cursor(s, {14, 20})) << s.dump();
  const std::string want[] = {
      "",
      std::string(t::v2_hint_rows[0]),
      std::string(t::v2_hint_rows[1]),
      std::string(t::v2_hint_rows[2]),
      "",
      "  Выберите емкость конденсатора:100",
      "  R1=50",
      "  R2=600",
      "  Частота, МГц 7",
      "",
      "L1= 6.131818 мкГн",
      "L2= 16.75434 мкГн",
      "",
      "Новый расчет? (y/n)",
  };
  for (int r = 1; r <= 14; ++r) EXPECT_EQ(s.row_text(r), padded(want[r - 1], 80)) << r;
  s.send("end\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

const std::regex address_re("[0-9A-F]{4}:[0-9A-F]{4}");

TEST(ScreenReport, BelowTheInputRowThenABlankRowThenTheExitPrompt) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    std::vector<const char*> keys;
    int input_row;
    const char* report;
  };
  const Case cases[] = {
      {"variant 2 above the capacitance bound",
       {"2\r", "200\r", "50\r", "200\r", "14\r"},
       9,
       "Illegal function call in line 1050 of module ZVENOCAL at address "},
      {"variant 1 with F = 0",
       {"1\r", "50\r", "600\r", "5\r", "0\r"},
       4,
       "Division by zero in line 570 of module ZVENOCAL at address "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtySession s(calc_in());
    wait_for_menu(s);
    for (const char* k : c.keys) {
      s.send(k);
      settle(s, 50ms);
    }
    wait_for_exit_prompt(s, c.input_row + 3);
    const std::string report = rtrim(s.row_text(c.input_row + 1));
    ASSERT_EQ(report.substr(0, std::string(c.report).size()), c.report) << s.dump();
    EXPECT_TRUE(std::regex_match(report.substr(std::string(c.report).size()), address_re)) << report;
    EXPECT_EQ(s.row_text(c.input_row + 2), blank_row(80));
    EXPECT_EQ(s.row_text(c.input_row + 3), padded("Hit any key to return to system", 80));
    EXPECT_FALSE(s.exited());
    s.send("k");
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st;
    EXPECT_EQ(s.cursor(), (Position{c.input_row + 5, 1})) << s.dump();
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

TEST(ScreenReport, KeysTypedBeforeTheExitPromptDoNotEndIt) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  // The keys after F = 0 arrive while the report is written: discarded.
  s.send("1\r50\r600\r5\r0\rabc");
  ASSERT_TRUE(s.wait_for_text(7, "Hit any key to return to system", 3s)) << s.dump();
  s.wait_for_quiet(300ms, 2s);
  EXPECT_FALSE(s.exited()) << s.dump();
  // Neither the pause key nor a break ends the wait.
  s.send(key::pause_fallback);
  settle(s, 200ms);
  EXPECT_FALSE(s.exited()) << s.dump();
  s.send_signal(SIGINT);
  settle(s, 200ms);
  EXPECT_FALSE(s.exited()) << s.dump();
  s.send(" ");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

// ---------------------------------------------------------------------------
// Pause and printer echo

// Kitty keyboard protocol codes with flags 1|8|16: every key as CSI ... u.
std::string kitty_key(int code, const char* text = nullptr) {
  if (text == nullptr) return "\x1b[" + std::to_string(code) + "u";
  return "\x1b[" + std::to_string(code) + ";;" + text + "u";
}

TEST(ScreenPause, KittyPauseKeyHoldsUntilAKeyThatIsNotTyped) {
  SKIP_WITHOUT_PTY();
  PtyOptions o = calc_in();
  o.kitty_keyboard = true;
  PtySession s(o);
  wait_for_menu(s);
  ASSERT_EQ(s.kitty_pushes(), 1) << s.dump();
  s.send(kitty_key(57362));  // Pause
  settle(s, 100ms);
  s.send(kitty_key(116, "116"));  // t: ends the pause, is not typed
  settle(s, 100ms);
  s.send(kitty_key(49, "49"));  // 1
  ASSERT_TRUE(s.wait_until([&] { return rtrim(s.row_text(24)) == "Вариант? 1"; }, 2s)) << s.dump();
  // Ctrl+T while paused ends the pause and does not reach the editor.
  s.send(kitty_key(57362));
  settle(s, 100ms);
  s.send("\x1b[116;5u");
  settle(s, 150ms);
  EXPECT_EQ(s.row_text(25), blank_row(80)) << s.dump();
  s.send("\x1b[116;5u");
  EXPECT_TRUE(s.wait_until([&] { return s.row_text(25) == function_key_line(80); }, 2s)) << s.dump();
  s.send(kitty_key(13));
  ASSERT_TRUE(s.wait_for_text(1, t::v1_prompt_r1, 3s)) << s.dump();
  s.send("\x1b[99;5u");  // Ctrl+C
  wait_for_exit_prompt(s);
  s.send(kitty_key(32, "32"));
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  EXPECT_EQ(s.kitty_pops(), 1);
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

TEST(ScreenPause, FallbackPauseKeyOnAnXtermStopsTheProgram) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send(key::pause_fallback);
  settle(s, 100ms);
  // A second pause key while paused changes nothing; any other key ends it.
  s.send(key::pause_fallback);
  settle(s, 100ms);
  s.send("x");
  settle(s, 100ms);
  EXPECT_EQ(rtrim(s.row_text(24)), "Вариант?") << s.dump();
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

TEST(ScreenPause, SigintWhilePausedOnlyEndsThePause) {
  SKIP_WITHOUT_PTY();
  for (bool during_start_up : {false, true}) {
    SCOPED_TRACE(during_start_up ? "paused during start-up" : "paused at the menu prompt");
    PtyOptions o = calc_in();
    // A terminal that never answers holds the start-up for its timeout: the
    // pause key typed meanwhile stops the program at its first statement.
    o.answer_queries = !during_start_up;
    PtySession s(o);
    if (during_start_up) {
      ASSERT_TRUE(s.wait_until([&] { return s.raw_output().find("\x1b[c") != std::string::npos; }, 3s))
          << s.dump();
      s.send(key::pause_fallback);
      settle(s, 300ms);
      EXPECT_EQ(s.find_text(t::menu_prompt), std::nullopt) << s.dump();
    } else {
      wait_for_menu(s);
      s.send(key::pause_fallback);
      settle(s, 100ms);
    }
    s.send_signal(SIGINT);
    if (during_start_up) wait_for_menu(s);
    settle(s, 200ms);
    EXPECT_EQ(s.find_text("*Break*"), std::nullopt) << s.dump();
    EXPECT_FALSE(s.exited());
    // The pause is over: keys are typed again.
    s.send("q\r");
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    EXPECT_EQ(s.find_text("*Break*"), std::nullopt) << s.dump();
  }
}

TEST(ScreenPrinterEcho, EchoOnWithoutAPrinterEndsWithDeviceUnavailable) {
  SKIP_WITHOUT_PTY();
  struct stat st {};
  if (stat("/dev/lp0", &st) == 0) GTEST_SKIP() << "a printer device is present: echo would print";
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send("ab");
  s.send(key::echo_fallback);
  settle(s, 100ms);
  s.send("\r");
  wait_for_exit_prompt(s, 25);
  // The printer failed on the typed line, before Enter's line end: the
  // report went to the row below it, row 25; its line end and the exit
  // prompt's each scrolled the whole screen by one row.
  EXPECT_EQ(rtrim(s.row_text(22)), "Вариант? ab") << s.dump();
  const std::string report = rtrim(s.row_text(23));
  const std::string head = "Device unavailable in line 210 of module ZVENOCAL at address ";
  EXPECT_EQ(report.substr(0, head.size()), head) << s.dump();
  EXPECT_TRUE(std::regex_match(report.substr(std::min(head.size(), report.size())), address_re)) << report;
  EXPECT_EQ(s.row_text(24), blank_row(80)) << s.dump();
  EXPECT_EQ(s.row_text(25), padded("Hit any key to return to system", 80)) << s.dump();
  s.send(" ");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

TEST(ScreenPrinterEcho, EchoSwitchedOnAndOffSendsNothing) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send(key::echo_fallback);
  settle(s, 100ms);
  s.send(key::echo_fallback);
  settle(s, 100ms);
  s.send("q\r");
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  EXPECT_EQ(s.find_text("Device"), std::nullopt) << s.dump();
}

// ---------------------------------------------------------------------------
// What the program asks of the terminal

TEST(ScreenTerminal, KittyProtocolDetectedPushedAndPopped) {
  SKIP_WITHOUT_PTY();
  for (bool kitty : {true, false}) {
    SCOPED_TRACE(kitty ? "kitty terminal" : "xterm");
    PtyOptions o = calc_in();
    o.kitty_keyboard = kitty;
    PtySession s(o);
    wait_for_menu(s);
    EXPECT_EQ(s.kitty_queries(), 1);
    EXPECT_EQ(s.kitty_pushes(), kitty ? 1 : 0);
    if (kitty) {
      auto push = s.last_csi('u', "", '>');
      ASSERT_TRUE(push.has_value());
      EXPECT_EQ(push->params, "25");
    }
    s.send(kitty ? kitty_key(113, "113") + kitty_key(13) : "q\r");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
    EXPECT_EQ(s.kitty_pops(), kitty ? 1 : 0);
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

TEST(ScreenTerminal, LinuxConsoleGetsItsOwnCursorSequencesAndNoKittyQuery) {
  SKIP_WITHOUT_PTY();
  PtyOptions o = calc_in();
  o.env.set = {"TERM=linux", "LANG=C.UTF-8"};
  o.kitty_keyboard = true;
  PtySession s(o);
  wait_for_menu(s);
  EXPECT_EQ(s.kitty_queries(), 0);
  EXPECT_EQ(s.kitty_pushes(), 0);
  auto shape = s.last_csi('c', "", '?');
  ASSERT_TRUE(shape.has_value()) << s.dump();
  EXPECT_EQ(shape->params, "2");
  s.send(key::ins);
  ASSERT_TRUE(s.wait_until([&] { return s.last_csi('c', "", '?')->params == "4"; }, 2s)) << s.dump();
  EXPECT_FALSE(s.last_csi('q', " ").has_value()) << "no DECSCUSR on the Linux console";
  s.send("\x15q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
}

TEST(ScreenTerminal, ATerminalThatNeverAnswersStillGetsTheMenu) {
  SKIP_WITHOUT_PTY();
  for (bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "slow terminal" : "silent terminal");
    PtyOptions o = calc_in();
    o.answer_queries = answers;
    o.answer_delay = answers ? 100ms : 0ms;
    o.kitty_keyboard = answers;
    PtySession s(o);
    wait_for_menu(s);
    for (int r = 1; r <= 23; ++r)
      EXPECT_EQ(s.row_text(r), padded(t::menu_rows[static_cast<size_t>(r - 1)], 80)) << r;
    EXPECT_EQ(s.cursor(), (Position{24, 10}));
    EXPECT_EQ(s.kitty_pushes(), answers ? 1 : 0);
    // No answer that arrives late is taken as typed keys.
    s.send("q\r");
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

// ---------------------------------------------------------------------------
// One standard stream redirected, the other on the terminal

// The first `columns` cells of a row of single-width text.
std::string first_columns(std::string_view utf8, int columns) {
  std::string out;
  int n = 0;
  for (size_t i = 0; i < utf8.size() && n < columns; ++n) {
    size_t len = 1;
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0xF0)
      len = 4;
    else if (b >= 0xE0)
      len = 3;
    else if (b >= 0xC0)
      len = 2;
    out += utf8.substr(i, len);
    i += len;
  }
  return padded(out, columns);
}

TEST(ScreenResize, AWindowShrunkUnderAPromptShowsThePromptAndTheCursor) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in());
  wait_for_menu(s);
  s.send("ab");
  ASSERT_TRUE(wait_for_cursor(s, {24, 12})) << s.dump();
  // 40 x 12 shows the bottom rows 14 to 25, where the cursor is.
  s.resize(40, 12);
  ASSERT_TRUE(s.wait_until([&] { return rtrim(s.row_text(11)) == "Вариант? ab"; }, 3s)) << s.dump();
  ASSERT_TRUE(wait_for_cursor(s, {11, 12})) << s.dump();
  for (int r = 1; r <= 10; ++r)
    EXPECT_EQ(s.row_text(r), first_columns(t::menu_rows[static_cast<size_t>(r + 12)], 40)) << r << "\n"
                                                                                           << s.dump();
  EXPECT_EQ(s.row_text(12), blank_row(40));
  // Typing goes on where it can be seen.
  s.send("c");
  ASSERT_TRUE(wait_for_cursor(s, {11, 13})) << s.dump();
  EXPECT_EQ(rtrim(s.row_text(11)), "Вариант? abc") << s.dump();
  // After the end the shell's prompt has a blank row of its own.
  s.send("\x15q\r");
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  EXPECT_EQ(rtrim(s.row_text(10)), "Вариант? q") << s.dump();
  EXPECT_EQ(s.cursor(), (Position{11, 1})) << s.dump();
  EXPECT_EQ(s.row_text(11), blank_row(40)) << s.dump();
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

TEST(ScreenMixed, InputFromAFileOutputOnTheScreen) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    const char* fixture;
    bool report;
  };
  const Case cases[] = {
      {"a report, and no exit prompt", "variant1_f0_crlf.txt", true},
      {"FEh sounds the bell and is dropped; q ends", "bell_then_q.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtyOptions o = calc_in();
    o.stdin_source = StdinSource::file;
    o.stdin_path = std::string(E2E_SOURCE_DIR) + "/fixtures/" + c.fixture;
    PtySession s(o);
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    EXPECT_EQ(s.find_text("Hit any key"), std::nullopt) << s.dump();
    if (c.report) {
      EXPECT_EQ(rtrim(s.row_text(4)), "   Введите частоту, МГц 0") << s.dump();
      const std::string head = "Division by zero in line 570 of module ZVENOCAL at address ";
      EXPECT_EQ(rtrim(s.row_text(5)).substr(0, head.size()), head) << s.dump();
    } else {
      EXPECT_EQ(s.bell_count(), 1) << s.dump();
      EXPECT_EQ(rtrim(s.row_text(23)), "Вариант? q") << "echoed on the screen, then Enter's line end\n"
                                                     << s.dump();
    }
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

TEST(ScreenMixed, InputFromAPipeOutputOnTheScreenOwnsTheTerminalsModes) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    const char* keys;      // typed at the terminal while the program reads the pipe
    bool break_by_ctrl_c;  // else the pipe's "q" ends it
  };
  const Case cases[] = {
      {"typed keys do not reach the screen", "hello", false},
      {"Ctrl+C breaks, without its echo", "\x03", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtyOptions o = calc_in();
    o.stdin_source = StdinSource::pipe;
    o.close_stdin_pipe = false;
    PtySession s(o);
    ASSERT_TRUE(s.wait_for_text(24, t::menu_prompt, 5s)) << s.dump();
    s.send(c.keys);
    settle(s, 200ms);
    if (c.break_by_ctrl_c) {
      ASSERT_TRUE(s.wait_for_text(24, "*Break*", 3s)) << s.dump();
      EXPECT_EQ(rtrim(s.row_text(24)), "Вариант? *Break*") << s.dump();
      EXPECT_EQ(s.find_text("^C"), std::nullopt) << s.dump();
    } else {
      EXPECT_EQ(rtrim(s.row_text(24)), "Вариант?") << s.dump();
      s.write_stdin_pipe("abc\nq\n");
      s.close_stdin_pipe();
    }
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    EXPECT_EQ(s.find_text("hello"), std::nullopt) << s.dump();
    EXPECT_EQ(s.find_text("Hit any key"), std::nullopt) << "no exit prompt with input from a pipe";
    EXPECT_EQ(s.terminal_given_back_problems(), "");
  }
}

TEST(ScreenMixed, OutputToAPipeInputFromTheKeyboard) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    const char* keys;
    std::string tail;  // the end of what reaches the pipe
  };
  const Case cases[] = {
      {"the answer goes to the pipe at Enter", "q\r", std::string(t::menu_prompt) + "q\r\n"},
      {"a break is the last thing written, with no exit prompt", "12\x03",
       std::string(t::menu_prompt) + "*Break*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtyOptions o = calc_in();
    o.stdout_sink = OutputSink::pipe;
    PtySession s(o);
    ASSERT_TRUE(s.wait_until([&] { return s.stdout_bytes().find(t::menu_prompt) != std::string::npos; }, 5s))
        << s.stdout_bytes();
    settle(s, 100ms);
    s.send(c.keys);
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    const std::string& out = s.stdout_bytes();
    std::string menu;
    for (auto r : t::menu_rows) menu += std::string(r) + "\r\n";
    EXPECT_EQ(out, menu + c.tail);
    EXPECT_EQ(s.find_text("Hit any key"), std::nullopt) << s.dump();
    EXPECT_EQ(s.termios_changes(), "");
  }
}

}  // namespace
