// The typed line drawn at the terminal's own cursor: the bytes are played on
// a small model of a terminal (autowrap with its pending wrap, CR, LF with a
// scroll at the bottom, BS, cursor up, left and right), after a prompt that
// another program wrote there, and the cells and cursor are checked after
// every edit.
#include "terminal/line_mode_echo.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zvenocal {
namespace {

// Knows ASCII, CR, LF, BS and CSI n A / C / D; anything else fails the test.
class ModelTerminal {
 public:
  ModelTerminal(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        cells_(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), ' ')) {}

  void play(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        column_ = 0;
        pending_ = false;
      } else if (c == '\n') {
        line_feed();
      } else if (c == '\b') {
        ASSERT_FALSE(pending_) << "BS at the pending wrap differs between terminals";
        if (column_ > 0) --column_;
      } else if (c == '\x1b') {
        ASSERT_LT(i + 2, bytes.size());
        ASSERT_EQ(bytes[++i], '[');
        int n = 0;
        bool digits = false;
        while (i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9') {
          n = n * 10 + (bytes[++i] - '0');
          digits = true;
        }
        if (!digits) n = 1;
        const char final_byte = bytes[++i];
        pending_ = false;
        switch (final_byte) {
          case 'A':
            row_ = std::max(0, row_ - n);
            break;
          case 'C':
            column_ = std::min(columns_ - 1, column_ + n);
            break;
          case 'D':
            column_ = std::max(0, column_ - n);
            break;
          default:
            FAIL() << "a sequence that is no relative move: CSI " << final_byte;
        }
      } else {
        ASSERT_GE(static_cast<unsigned char>(c), 0x20) << "control byte " << int(c);
        print(c);
      }
    }
  }

  void print(char c) {
    if (pending_) {
      column_ = 0;
      line_feed();
    }
    cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
    if (column_ == columns_ - 1)
      pending_ = true;
    else
      ++column_;
  }

  // The cell `linear` places after column 1 of row `row0`, as the rows are
  // now (after `scrolls()` scrolls since row0 was taken).
  char cell(int row0, long long linear, int scrolls_then) const {
    const int row = row0 + static_cast<int>(linear / columns_) - (scrolls_ - scrolls_then);
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(linear % columns_)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool pending() const { return pending_; }
  int scrolls() const { return scrolls_; }

 private:
  void line_feed() {
    pending_ = false;
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<std::size_t>(columns_), ' ');
    ++scrolls_;
  }

  int columns_, rows_;
  std::vector<std::string> cells_;
  int row_ = 0, column_ = 0;
  bool pending_ = false;
  int scrolls_ = 0;
};

platform::Charset utf8() {
  platform::Charset c;
  c.kind = platform::Charset::Kind::utf8;
  return c;
}

struct Session {
  int columns, rows;
  ModelTerminal terminal;
  Renderer glyphs;
  int row0;
  int scrolls0;
  long long prompt;
  LineModeEcho echo;
  std::string line;
  std::size_t shown_max = 0;

  // A prompt of `prompt_length` cells written from row `start_row`'s start.
  Session(int columns_, int rows_, int start_row, int prompt_length)
      : columns(columns_),
        rows(rows_),
        terminal(columns_, rows_),
        glyphs(80, 25, utf8(), false),
        row0(start_row),
        scrolls0(0),
        prompt(prompt_length),
        echo(columns_, prompt_length + 1) {
    terminal.play(std::string(static_cast<std::size_t>(start_row), '\n'));
    scrolls0 = terminal.scrolls();
    terminal.play(std::string(static_cast<std::size_t>(prompt_length), 'p'));
  }

  // After a prompt that filled its row, the line starts on the next.
  long long cell_of(std::size_t position) const { return prompt + static_cast<long long>(position); }

  // The prompt intact, the line at its cells, blanks after it, the cursor
  // on the editing cursor's cell.
  void check(std::size_t cursor, const std::string& why) {
    SCOPED_TRACE(why + " line \"" + line + "\" cursor " + std::to_string(cursor));
    for (long long i = 0; i < prompt; ++i)
      ASSERT_EQ(terminal.cell(row0, i, scrolls0), 'p') << "prompt cell " << i;
    for (std::size_t i = 0; i < std::max(line.size(), shown_max); ++i)
      ASSERT_EQ(terminal.cell(row0, cell_of(i), scrolls0), i < line.size() ? line[i] : ' ') << "cell " << i;
    const long long at = cell_of(cursor);
    ASSERT_FALSE(terminal.pending()) << "the cursor at a pending wrap";
    ASSERT_EQ(terminal.row(), row0 + static_cast<int>(at / columns) - (terminal.scrolls() - scrolls0));
    ASSERT_EQ(terminal.column(), at % columns);
  }

  void redisplay(std::size_t first_changed, std::size_t cursor) {
    std::string out;
    echo.redisplay(line, first_changed, cursor, glyphs, out);
    terminal.play(out);
    shown_max = std::max(shown_max, line.size());
  }
};

TEST(LineModeEcho, EditsAreDrawnWhereTheTerminalsCursorStands) {
  struct Case {
    const char* why;
    int columns, rows, start_row, prompt;
  };
  const Case cases[] = {
      {"mid-row, room to spare", 80, 25, 3, 9},
      {"on the bottom row: the line's wrap scrolls", 20, 6, 5, 9},
      {"the prompt ends in the last column but one", 10, 6, 5, 9},
      {"the prompt fills its row: the line starts on the next", 10, 6, 5, 10},
      {"the prompt fills two rows", 8, 6, 2, 16},
      {"an empty prompt at a row's start", 7, 4, 3, 0},
      {"two columns", 2, 4, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::mt19937 random(12345);
    // The longest line whose rows, and the row after, stay on the terminal
    // with the prompt's first row.
    const std::size_t longest =
        static_cast<std::size_t>(std::min(40, (c.rows - 1) * c.columns - 1 - c.prompt));
    for (int run = 0; run < 40; ++run) {
      Session s(c.columns, c.rows, c.start_row, c.prompt);
      std::size_t cursor = 0;
      for (int step = 0; step < 60; ++step) {
        const auto action = random() % 10;
        std::string why;
        if (action < 5 && s.line.size() < longest) {
          // A character typed at the cursor, inserted.
          s.line.insert(cursor, 1, static_cast<char>('a' + random() % 26));
          s.redisplay(cursor, cursor + 1);
          ++cursor;
          why = "insert";
        } else if (action < 7 && cursor > 0) {
          // Backspace.
          s.line.erase(cursor - 1, 1);
          --cursor;
          s.redisplay(cursor, cursor);
          why = "backspace";
        } else if (action < 8 && !s.line.empty()) {
          // The whole line wiped (Esc).
          s.line.clear();
          cursor = 0;
          s.redisplay(0, 0);
          why = "wipe";
        } else {
          cursor = random() % (s.line.size() + 1);
          std::string out;
          s.echo.place_cursor(cursor, out);
          s.terminal.play(out);
          why = "cursor move";
        }
        s.check(cursor, why + " at step " + std::to_string(step));
        if (HasFatalFailure()) return;
      }
      // Taken back for the copy of the line and its line end.
      std::string out;
      s.echo.take_back(true, s.glyphs, out);
      s.terminal.play(out);
      const std::string typed = s.line;
      s.line.clear();
      for (std::size_t i = 0; i < s.shown_max; ++i)
        ASSERT_EQ(s.terminal.cell(s.row0, s.cell_of(i), s.scrolls0), ' ') << "blanked " << i;
      // The copy then stands where the echo stood, and its line end leads
      // to the row after it, as after the prompt and the line alone.
      for (char ch : typed) s.terminal.print(ch);
      s.terminal.play("\r\n");
      ModelTerminal alone(c.columns, c.rows);
      alone.play(std::string(static_cast<std::size_t>(c.start_row), '\n'));
      alone.play(std::string(static_cast<std::size_t>(c.prompt), 'p'));
      for (char ch : typed) alone.print(ch);
      alone.play("\r\n");
      // Rows counted from the first, scrolled off or not: a longer line
      // may have scrolled the terminal further, onto rows still blank.
      EXPECT_EQ(s.terminal.row() + s.terminal.scrolls(), alone.row() + alone.scrolls())
          << "typed \"" << typed << "\"";
      EXPECT_EQ(s.terminal.column(), 0);
      for (std::size_t i = 0; i < typed.size(); ++i)
        ASSERT_EQ(s.terminal.cell(s.row0, s.cell_of(i), s.scrolls0), typed[i]);
    }
  }
}

TEST(LineModeEcho, TakenBackForTextStraightAfterThePrompt) {
  // "*Break*" while "12" is shown: the text goes where the line began.
  for (const int prompt : {9, 10}) {
    SCOPED_TRACE(prompt);
    Session s(10, 6, 5, prompt);
    s.line = "12";
    s.redisplay(0, 2);
    std::string out;
    s.echo.take_back(false, s.glyphs, out);
    s.terminal.play(out);
    for (char ch : std::string("*B")) s.terminal.print(ch);
    ModelTerminal alone(10, 6);
    alone.play(std::string(5, '\n'));
    alone.play(std::string(static_cast<std::size_t>(prompt), 'p'));
    for (char ch : std::string("*B")) alone.print(ch);
    EXPECT_EQ(s.terminal.row() + s.terminal.scrolls(), alone.row() + alone.scrolls());
    EXPECT_EQ(s.terminal.column(), alone.column());
  }
}

TEST(LineModeEcho, AFewBytesPerKey) {
  // A character typed at the end is its own byte; Backspace there is BS,
  // blank, BS, as a terminal's own echo erases.
  Session s(80, 25, 3, 9);
  s.line = "5";
  std::string out;
  s.echo.redisplay(s.line, 0, 1, s.glyphs, out);
  EXPECT_EQ(out, "5");
  out.clear();
  s.line.clear();
  s.echo.redisplay(s.line, 0, 0, s.glyphs, out);
  EXPECT_EQ(out, "\b \b");
}

}  // namespace
}  // namespace zvenocal
