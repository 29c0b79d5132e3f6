#include "terminal/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/cp866.hpp"

namespace zvenocal {
namespace {

// A small terminal of the xterm kind, enough to apply what the renderer sends:
// UTF-8 text with autowrap at the right margin, CR, LF, BS, BEL, CUP, CUU, CUD, CUF, CUB,
// CHA, RI, ED 2, DECSTBM, SU, SGR, DECTCEM, DECSCUSR, DECSC, DECRC and the Linux
// console's cursor codes. It notes the rows on which it printed while its
// cursor showed, and whether the cursor was saved aside then. It counts
// everything that the renderer must never cause (an autowrap, a reverse
// index at the top margin, which scrolls the region down, an unknown
// sequence, a control byte it does not expect).
class FakeTerminal {
 public:
  FakeTerminal(int columns, int rows, char32_t fill = U'x')
      : columns_(columns),
        rows_(rows),
        bottom_(rows),
        cells_(static_cast<std::size_t>(columns * rows), fill) {}

  void feed(std::string_view bytes) {
    shown_prints_.clear();
    shown_line_feeds_ = 0;
    for (char ch : bytes) feed_byte(static_cast<unsigned char>(ch));
  }
  // The rows printed on with the cursor shown, during the last feed.
  struct ShownPrint {
    int row;
    bool aside;  // between a save of the cursor and its restore
  };
  const std::vector<ShownPrint>& shown_prints() const { return shown_prints_; }
  // Line feeds that moved the shown cursor down a row, during the last feed.
  int shown_line_feeds() const { return shown_line_feeds_; }

  char32_t at(int row, int column) const { return cells_[index(row, column)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  const std::string& shape() const { return shape_; }
  int top() const { return top_; }
  int bottom() const { return bottom_; }
  int bells() const { return bells_; }
  int autowraps() const { return autowraps_; }
  int reverse_scrolls() const { return reverse_scrolls_; }
  int faults() const { return faults_; }
  int erases() const { return erases_; }
  const std::string& attribute() const { return sgr_; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
  }

  void scroll_up(int top, int bottom) {
    for (int r = top; r < bottom; ++r)
      for (int c = 1; c <= columns_; ++c) cells_[index(r, c)] = cells_[index(r + 1, c)];
    for (int c = 1; c <= columns_; ++c) cells_[index(bottom, c)] = U' ';
  }

  void scroll_down(int top, int bottom) {
    for (int r = bottom; r > top; --r)
      for (int c = 1; c <= columns_; ++c) cells_[index(r, c)] = cells_[index(r - 1, c)];
    for (int c = 1; c <= columns_; ++c) cells_[index(top, c)] = U' ';
  }

  void reverse_index() {
    pending_wrap_ = false;
    if (row_ == top_) {
      ++reverse_scrolls_;
      scroll_down(top_, bottom_);
    } else if (row_ > 1) {
      --row_;
    }
  }

  void line_feed() {
    if (row_ == bottom_) {
      scroll_up(top_, bottom_);
    } else if (row_ < rows_) {
      ++row_;
      if (cursor_visible_) ++shown_line_feeds_;
    }
  }

  void print(char32_t code_point) {
    if (pending_wrap_) {
      ++autowraps_;
      column_ = 1;
      line_feed();
      pending_wrap_ = false;
    }
    cells_[index(row_, column_)] = code_point;
    if (cursor_visible_) shown_prints_.push_back({row_, saved_.has_value()});
    if (column_ == columns_)
      pending_wrap_ = true;
    else
      ++column_;
  }

  int param(std::size_t i, int fallback) const {
    if (i >= params_.size() || params_[i] == 0) return fallback;
    return params_[i];
  }

  void csi(char final) {
    const bool question = prefix_ == '?';
    switch (final) {
      case 'H':
        row_ = std::clamp(param(0, 1), 1, rows_);
        column_ = std::clamp(param(1, 1), 1, columns_);
        pending_wrap_ = false;
        return;
      case 'A':  // up, never past the top margin from inside the region
        row_ = std::max(row_ - param(0, 1), row_ >= top_ ? top_ : 1);
        pending_wrap_ = false;
        return;
      case 'B':  // down, never past the bottom margin from inside the region
        row_ = std::min(row_ + param(0, 1), row_ <= bottom_ ? bottom_ : rows_);
        pending_wrap_ = false;
        return;
      case 'C':
        column_ = std::min(column_ + param(0, 1), columns_);
        pending_wrap_ = false;
        return;
      case 'D':
        column_ = std::max(column_ - param(0, 1), 1);
        pending_wrap_ = false;
        return;
      case 'G':
        column_ = std::clamp(param(0, 1), 1, columns_);
        pending_wrap_ = false;
        return;
      case 'J':
        if (param(0, 0) != 2) break;
        std::fill(cells_.begin(), cells_.end(), U' ');
        ++erases_;
        return;
      case 'r': {
        const int top = param(0, 1);
        const int bottom = param(1, rows_);
        if (top < bottom && bottom <= rows_) {
          top_ = top;
          bottom_ = bottom;
        }
        row_ = column_ = 1;
        pending_wrap_ = false;
        return;
      }
      case 'S':
        for (int i = 0; i < param(0, 1); ++i) scroll_up(top_, bottom_);
        return;
      case 'm':
        sgr_ = raw_;
        return;
      case 'h':
      case 'l':
        if (question && param(0, 0) == 25) {
          cursor_visible_ = final == 'h';
          return;
        }
        break;
      case 'q':
        if (intermediate_ == ' ') {
          shape_ = "decscusr " + std::to_string(param(0, 0));
          return;
        }
        break;
      case 'c':
        if (question) {
          shape_ = "linux " + std::to_string(param(0, 0));
          return;
        }
        break;
      default:
        break;
    }
    ++faults_;
  }

  void feed_byte(unsigned char b) {
    switch (state_) {
      case State::escape:
        if (b == '7') {
          saved_ = Saved{row_, column_, sgr_};
          state_ = State::ground;
        } else if (b == '8') {
          if (saved_) {
            row_ = saved_->row;
            column_ = saved_->column;
            sgr_ = saved_->sgr;
            saved_.reset();
          } else {
            ++faults_;
          }
          // As some terminals do: a restore to the last column keeps a
          // pending wrap.
          if (column_ != columns_) pending_wrap_ = false;
          state_ = State::ground;
        } else if (b == 'M') {
          reverse_index();
          state_ = State::ground;
        } else if (b == '[') {
          state_ = State::csi;
          params_.assign(1, 0);
          prefix_ = intermediate_ = 0;
          raw_.clear();
        } else {
          ++faults_;
          state_ = State::ground;
        }
        return;
      case State::csi:
        raw_ += static_cast<char>(b);
        if (b >= '0' && b <= '9') {
          params_.back() = params_.back() * 10 + (b - '0');
        } else if (b == ';') {
          params_.push_back(0);
        } else if (b == '?' || b == '>') {
          prefix_ = static_cast<char>(b);
        } else if (b >= 0x20 && b <= 0x2F) {
          intermediate_ = static_cast<char>(b);
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::ground;
          csi(static_cast<char>(b));
        } else {
          ++faults_;
          state_ = State::ground;
        }
        return;
      case State::ground:
        break;
    }
    if (utf8_left_ > 0) {
      if ((b & 0xC0) != 0x80) ++faults_;
      code_point_ = (code_point_ << 6) | (b & 0x3F);
      if (--utf8_left_ == 0) print(code_point_);
      return;
    }
    if (b == 0x1B) {
      state_ = State::escape;
    } else if (b == '\r') {
      column_ = 1;
      pending_wrap_ = false;
    } else if (b == '\n') {
      pending_wrap_ = false;
      line_feed();
    } else if (b == '\b') {
      column_ = std::max(column_ - 1, 1);
      pending_wrap_ = false;
    } else if (b == '\a') {
      ++bells_;
    } else if (b < 0x20 || b == 0x7F) {
      ++faults_;
    } else if (b < 0x80) {
      print(b);
    } else if ((b & 0xE0) == 0xC0) {
      code_point_ = b & 0x1F;
      utf8_left_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code_point_ = b & 0x0F;
      utf8_left_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
      code_point_ = b & 0x07;
      utf8_left_ = 3;
    } else {
      ++faults_;
    }
  }

  enum class State { ground, escape, csi };
  int columns_;
  int rows_;
  int top_ = 1;
  int bottom_;
  std::vector<char32_t> cells_;
  int row_ = 1;
  int column_ = 1;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;
  std::string shape_;
  std::string sgr_;
  int bells_ = 0;
  int autowraps_ = 0;
  int reverse_scrolls_ = 0;
  int faults_ = 0;
  int erases_ = 0;
  State state_ = State::ground;
  std::vector<int> params_;
  char prefix_ = 0;
  char intermediate_ = 0;
  std::string raw_;
  char32_t code_point_ = 0;
  int utf8_left_ = 0;
  std::vector<ShownPrint> shown_prints_;
  int shown_line_feeds_ = 0;
  struct Saved {
    int row;
    int column;
    std::string sgr;
  };
  std::optional<Saved> saved_;
};

platform::Charset utf8() {
  platform::Charset c;
  c.kind = platform::Charset::Kind::utf8;
  return c;
}

// A single-byte set with ASCII, its own control codes, and one Cyrillic
// letter at E1h (as KOI8-R has А there).
platform::Charset single_byte_with_a() {
  platform::Charset c;
  c.kind = platform::Charset::Kind::single_byte;
  for (int b = 0; b < 0x80; ++b) c.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  c.to_unicode[0xE1] = 0x0410;
  return c;
}

// Screen, renderer and terminal side by side.
struct Rig {
  Rig(int w, int h, bool linux_console = false, Position start = {1, 1})
      : screen(w, h, start), renderer(w, h, utf8(), linux_console), terminal(w, h) {}

  std::string render() {
    std::string out;
    written = screen.written();
    renderer.render(screen, out);
    terminal.feed(out);
    return out;
  }

  // Every cell of the terminal shows the glyph of the model's cell.
  ::testing::AssertionResult in_step(int rows_shown = 0, int columns_shown = 0) const {
    const int rows = rows_shown ? rows_shown : screen.rows();
    const int columns = columns_shown ? columns_shown : screen.columns();
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= columns; ++c)
        if (terminal.at(r, c) != cp866_glyph(screen.cell(r, c).byte))
          return ::testing::AssertionFailure() << "cell " << r << "," << c << " shows U+" << std::hex
                                               << static_cast<unsigned>(terminal.at(r, c)) << " for byte "
                                               << static_cast<unsigned>(screen.cell(r, c).byte);
    if (terminal.autowraps() != 0) return ::testing::AssertionFailure() << "the terminal wrapped by itself";
    if (terminal.reverse_scrolls() != 0)
      return ::testing::AssertionFailure() << "a reverse index at the top margin scrolled the region down";
    if (terminal.faults() != 0) return ::testing::AssertionFailure() << "unexpected bytes";
    if (terminal.cursor_visible() != screen.cursor_visible())
      return ::testing::AssertionFailure() << "cursor visibility differs";
    if (screen.cursor_visible()) {
      const Position at = screen.cursor();
      if (terminal.row() != at.row || terminal.column() != std::min(at.column, screen.columns()))
        return ::testing::AssertionFailure() << "cursor at " << terminal.row() << "," << terminal.column();
    }
    // Written with the cursor shown: a change of the typed line alone (no
    // output), or a line edit on the cursor's own row, or on the row it left
    // by a line feed for the next, as a terminal's echo goes; row H only with
    // the cursor saved aside.
    for (const FakeTerminal::ShownPrint& print : terminal.shown_prints()) {
      const bool along =
          !print.aside && (!written || print.row == terminal.row() ||
                           (print.row == terminal.row() - 1 && terminal.shown_line_feeds() > 0));
      const bool aside = print.aside && (!written || print.row == screen.rows());
      if (!terminal.cursor_visible() || !(along || aside))
        return ::testing::AssertionFailure() << "written on row " << print.row
                                             << (print.aside ? " (aside)" : "") << " with the cursor shown";
    }
    return ::testing::AssertionSuccess();
  }

  void put(std::string_view text) {
    for (char ch : text) screen.put_char(static_cast<std::uint8_t>(ch));
  }

  Screen screen;
  Renderer renderer;
  FakeTerminal terminal;
  bool written = false;  // the screen had more than the typed line's changes at the last render
};

// --- the terminal follows the model -----------------------------------------------------

class RandomOperations : public ::testing::TestWithParam<std::pair<int, int>> {};

// Random mixtures of every operation, rendered after each one: the terminal
// must show exactly the model, never wrap on its own, and show the cursor only
// where and when the model does.
TEST_P(RandomOperations, TerminalAlwaysShowsTheModel) {
  const auto [w, h] = GetParam();
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Rig rig(w, h, false, {h, 1});
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    rig.screen.clear_screen();
    rig.render();
    for (int step = 0; step < 300; ++step) {
      const int what = pick(100);
      if (what < 30) {
        rig.screen.put_char(static_cast<std::uint8_t>(0x20 + pick(0xE0)));
      } else if (what < 45) {
        // The typed line's own changes: cells stored anywhere in the view,
        // the cursor placed after them, now and then a scroll.
        for (int n = pick(3 * w); n >= 0; --n)
          rig.screen.store({1 + pick(h - 1), 1 + pick(w)}, static_cast<std::uint8_t>(pick(256)));
        if (pick(8) == 0) rig.screen.scroll_view();
        rig.screen.place_cursor({1 + pick(h - 1), 1 + pick(w)});
      } else if (what < 60) {
        static constexpr std::uint8_t controls[] = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0D,
                                                    0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x01, 0x7F};
        rig.screen.put_char(controls[pick(sizeof controls)]);
      } else if (what < 68) {
        const std::string text(static_cast<std::size_t>(pick(2 * w)), static_cast<char>('a' + pick(26)));
        rig.screen.fit(text.size());
        rig.put(text);
      } else if (what < 70) {
        rig.screen.clear_screen();
      } else if (what < 73) {
        rig.screen.set_function_key_line(pick(2) == 1);
      } else if (what < 83) {
        static constexpr std::string_view pieces[] = {"\r\n", "Overflow", "*Break*", "\r", "\n"};
        for (char ch : pieces[pick(5)]) rig.screen.teletype(static_cast<std::uint8_t>(ch));
      } else if (what < 90) {
        rig.screen.show_cursor(pick(2) ? CursorShape::underline : CursorShape::lower_half);
      } else if (what < 95) {
        rig.screen.hide_cursor();
      } else {
        rig.screen.place_cursor({1 + pick(h - 1), 1 + pick(w + 1)});
      }
      rig.render();
      ASSERT_TRUE(rig.in_step()) << "seed " << seed << " step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RandomOperations,
                         ::testing::Values(std::pair{2, 2}, std::pair{3, 3}, std::pair{10, 4},
                                           std::pair{40, 12}, std::pair{80, 25}, std::pair{132, 50}));

TEST(Renderer, LineEchoThroughTheViewsBottomStaysInStep) {
  Rig rig(12, 5);
  rig.screen.clear_screen();
  rig.screen.place_cursor({4, 1});
  rig.put("Prompt? ");
  EchoLayout echo(rig.screen);
  std::string line;
  for (int i = 0; i < 40; ++i) {
    line += static_cast<char>(i % 3 == 0 ? 0x01 + i % 0x1F : 'a' + i % 26);
    echo.redisplay(line, line.size() - 1, line.size() - 1, line.size());
    rig.screen.show_cursor(CursorShape::underline);
    rig.render();
    ASSERT_TRUE(rig.in_step()) << "after " << line.size() << " bytes";
  }
  echo.redisplay("", 0, line.size(), 0);
  rig.render();
  EXPECT_TRUE(rig.in_step());
}

// Random edits of a typed line that runs over several rows and scrolls the
// view: inserts, deletes and changes anywhere, cursor moves, a shape change
// now and then. The terminal must show the model after each one.
TEST(Renderer, RandomEditsOfALongTypedLineStayInStep) {
  for (const auto& [w, h] : {std::pair{20, 6}, std::pair{80, 25}}) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
      Rig rig(w, h);
      std::mt19937 random(seed);
      auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
      rig.screen.clear_screen();
      rig.screen.place_cursor({h - 1 - static_cast<int>(pick(3)), 1});
      rig.put("? ");
      EchoLayout echo(rig.screen);
      rig.screen.show_cursor(CursorShape::underline);
      rig.render();
      std::string line;
      std::size_t cursor = 0;
      for (int step = 0; step < 200; ++step) {
        const std::size_t old_length = line.size();
        std::size_t first_changed = line.size();
        const std::size_t what = pick(10);
        if (what < 4 && line.size() < 255) {
          cursor = pick(line.size() + 1);
          line.insert(cursor, 1, static_cast<char>(0x20 + pick(0xE0)));
          first_changed = cursor++;
        } else if (what < 6 && !line.empty()) {
          cursor = pick(line.size());
          line.erase(cursor, 1);
          first_changed = cursor;
        } else if (what < 7 && !line.empty()) {
          cursor = pick(line.size());
          line[cursor] = static_cast<char>(0x20 + pick(0xE0));
          first_changed = cursor;
        } else if (what < 8) {
          first_changed = 0;
          line.clear();
          cursor = 0;
        } else {
          cursor = pick(line.size() + 1);
        }
        if (first_changed < std::max(line.size(), old_length))
          echo.redisplay(line, first_changed, old_length, cursor);
        else
          echo.place_cursor(cursor);
        if (pick(10) == 0) rig.screen.show_cursor(pick(2) ? CursorShape::underline : CursorShape::lower_half);
        rig.render();
        ASSERT_TRUE(rig.in_step()) << w << "x" << h << " seed " << seed << " step " << step;
      }
    }
  }
}

// --- what goes out ---------------------------------------------------------------------

TEST(Renderer, TerminalIsTakenAsFound) {
  Rig rig(80, 25, false, {25, 1});
  rig.put("a");
  const std::string out = rig.render();
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  EXPECT_EQ(rig.terminal.erases(), 0);
  EXPECT_EQ(rig.terminal.top(), 1);
  EXPECT_EQ(rig.terminal.bottom(), 24);
  EXPECT_FALSE(rig.terminal.cursor_visible());
  EXPECT_EQ(rig.terminal.attribute(), "0;37;40m");
  // The first scroll moved the old content of the view up; row 25 kept its own.
  EXPECT_EQ(rig.terminal.at(23, 1), U'x');
  EXPECT_EQ(rig.terminal.at(24, 1), U'a');
  EXPECT_EQ(rig.terminal.at(24, 2), U' ');
  EXPECT_EQ(rig.terminal.at(25, 1), U'x');
}

struct ByteCase {
  const char* why;
  std::uint8_t byte;
  const char* utf8;
};

TEST(Renderer, CellsShowThePcGlyphsInUtf8) {
  const ByteCase cases[] = {
      {"00h shows blank", 0x00, " "},         {"01h smiley", 0x01, "\u263A"},
      {"08h inverse bullet", 0x08, "\u25D8"}, {"0Dh note", 0x0D, "\u266A"},
      {"1Bh left arrow", 0x1B, "\u2190"},     {"1Fh down triangle", 0x1F, "\u25BC"},
      {"7Fh house", 0x7F, "\u2302"},          {"80h capital A", 0x80, "\u0410"},
      {"FFh no-break space", 0xFF, "\u00A0"}, {"ASCII as itself", 'Q', "Q"},
  };
  const Renderer r(80, 25, utf8(), false);
  for (const ByteCase& c : cases) EXPECT_EQ(r.glyph(c.byte), c.utf8) << c.why;
}

TEST(Renderer, SingleByteAndRawSetsUseQuestionMarkForWhatTheyCannotShow) {
  const Renderer one(80, 25, single_byte_with_a(), false);
  EXPECT_EQ(one.glyph(0x80), "\xE1");
  EXPECT_EQ(one.glyph('A'), "A");
  EXPECT_EQ(one.glyph(0x01), "?") << "never the set's own control code";
  EXPECT_EQ(one.glyph(0x81), "?");
  EXPECT_EQ(one.glyph(0x00), " ");
  const Renderer raw(80, 25, platform::Charset{}, false);
  EXPECT_EQ(raw.glyph(0x80), "\x80");
  EXPECT_EQ(raw.glyph(0x01), "?");
  EXPECT_EQ(raw.glyph(0x7F), "?");
  EXPECT_EQ(raw.glyph('z'), "z");
}

TEST(Renderer, OnlyTheChangeIsSent) {
  Rig rig(80, 25);
  rig.screen.clear_screen();
  rig.put("menu");
  rig.render();
  rig.put("a");
  EXPECT_EQ(rig.render(), "a") << "the terminal's cursor already stands there";
  rig.screen.put_char(0x0D);
  EXPECT_EQ(rig.render(), "") << "a line end that does not scroll moves nothing visible";
  rig.put("b");
  EXPECT_EQ(rig.render(), "\r\nb") << "to column 1 of the next row: CR LF";
  rig.screen.place_cursor({2, 30});
  rig.put("c");
  EXPECT_EQ(rig.render(), "\x1b[28Cc") << "along the row: a relative move";
  rig.screen.place_cursor({2, 5});
  rig.put("d");
  EXPECT_EQ(rig.render(), "\x1b[5Gd") << "by the column's number, shorter than the move";
  rig.screen.place_cursor({4, 30});
  rig.put("e");
  EXPECT_EQ(rig.render(), "\x1b[4;30He");
  EXPECT_TRUE(rig.in_step());
}

TEST(Renderer, ScrollOfTheViewIsOneLineFeedAtTheRegionsBottom) {
  Rig rig(80, 25);
  rig.screen.clear_screen();
  rig.screen.set_function_key_line(true);
  for (int r = 1; r <= 24; ++r) rig.put(std::to_string(r) + "\r");
  rig.render();
  EXPECT_EQ(rig.screen.cursor(), (Position{24, 1}));
  rig.screen.put_char(0x0D);
  const std::string out = rig.render();
  EXPECT_EQ(out, "\x1b[24H\n");
  EXPECT_TRUE(rig.in_step());
  EXPECT_EQ(rig.terminal.at(25, 1), U'1') << "the function-key line stays";
}

TEST(Renderer, ManyScrollsAreBounded) {
  Rig rig(40, 12);
  rig.screen.clear_screen();
  rig.render();
  rig.screen.place_cursor({11, 1});
  for (int i = 0; i < 500; ++i) rig.screen.put_char(0x0A);
  const std::string out = rig.render();
  EXPECT_LE(out.size(), 30u);
  EXPECT_TRUE(rig.in_step());
}

TEST(Renderer, WholeScreenScrollMovesRowHAndRestoresTheRegion) {
  Rig rig(40, 12);
  rig.screen.clear_screen();
  rig.screen.set_function_key_line(true);
  rig.screen.place_cursor({11, 1});
  rig.put("bottom");
  rig.render();
  for (char ch : std::string_view("\r\n\r\nText")) rig.screen.teletype(static_cast<std::uint8_t>(ch));
  rig.render();
  EXPECT_TRUE(rig.in_step());
  EXPECT_EQ(rig.terminal.at(11, 1), U'1');
  EXPECT_EQ(rig.terminal.at(12, 1), U'T');
  EXPECT_EQ(rig.terminal.top(), 1);
  EXPECT_EQ(rig.terminal.bottom(), 11);
}

TEST(Renderer, BottomRightCellIsWrittenWithoutAWrap) {
  Rig rig(20, 5);
  rig.screen.clear_screen();
  rig.screen.place_cursor({4, 1});
  rig.put(std::string(20, '#'));
  rig.put("!");                                           // wraps in the model, scrolls the view
  for (int i = 0; i < 20; ++i) rig.screen.teletype('@');  // row H to its last cell
  rig.render();
  EXPECT_TRUE(rig.in_step());
}

TEST(Renderer, BellIsSentAs07h) {
  Rig rig(20, 5);
  rig.screen.clear_screen();
  rig.render();
  rig.screen.put_char(0x07);
  EXPECT_EQ(rig.render(), "\a");
  EXPECT_EQ(rig.terminal.bells(), 1);
}

struct ShapeCase {
  bool linux_console;
  CursorShape shape;
  const char* expected;
};

TEST(Renderer, CursorShapes) {
  const ShapeCase cases[] = {
      {false, CursorShape::underline, "decscusr 4"},
      {false, CursorShape::lower_half, "decscusr 2"},
      {true, CursorShape::underline, "linux 2"},
      {true, CursorShape::lower_half, "linux 4"},
  };
  for (const ShapeCase& c : cases) {
    Rig rig(80, 25, c.linux_console);
    rig.screen.clear_screen();
    rig.render();
    rig.screen.place_cursor({3, 7});
    rig.screen.show_cursor(c.shape);
    const std::string out = rig.render();
    EXPECT_EQ(rig.terminal.shape(), c.expected);
    EXPECT_TRUE(rig.terminal.cursor_visible());
    EXPECT_EQ(out.find(" q") != std::string::npos, !c.linux_console) << "no DECSCUSR on the Linux console";
    EXPECT_TRUE(rig.in_step());
    rig.screen.show_cursor(c.shape);
    EXPECT_EQ(rig.render(), "") << "nothing changed";
    rig.screen.hide_cursor();
    EXPECT_EQ(rig.render(), "\x1b[?25l");
  }
}

// On an 80x25 screen with the cursor shown at `before`: `change` made with
// the cursor hidden, then the cursor shown again at `after`. The change is
// drawn as `expected`, or (empty) with the cursor hidden while it is written
// and shown again; either way the terminal shows the model.
void expect_change_drawn(const char* what, Position before, const std::function<void(Screen&)>& change,
                         Position after, std::string_view expected) {
  Rig rig(80, 25);
  rig.screen.clear_screen();
  rig.screen.place_cursor(before);
  rig.screen.show_cursor(CursorShape::underline);
  rig.render();
  rig.screen.hide_cursor();
  change(rig.screen);
  rig.screen.place_cursor(after);
  rig.screen.show_cursor(CursorShape::underline);
  const std::string out = rig.render();
  if (expected.empty()) {
    EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u) << what << ": " << out;
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos) << what << ": " << out;
  } else {
    EXPECT_EQ(out, expected) << what;
  }
  EXPECT_TRUE(rig.in_step()) << what;
}

TEST(Renderer, TheTypedLinesChangesAreDrawnWithTheCursorShown) {
  // The typed line's cells (stored) are drawn with the cursor shown, in the
  // fewest bytes: the changed cells and a few bytes of moves. Output (the
  // screen writer) is drawn with the cursor hidden.
  struct Case {
    const char* what;
    Position cursor_before;
    Position write_at;
    std::string_view text;
    Position cursor_after;
    bool output;                // written as output, not stored
    std::string_view expected;  // empty: hidden while written, shown again
  };
  const Case cases[] = {
      {"a character typed at the cursor", {5, 10}, {5, 10}, "x", {5, 11}, false, "x"},
      {"a Cyrillic letter typed at the cursor", {5, 10}, {5, 10}, "\x8F", {5, 11}, false, "\xD0\x9F"},
      {"Backspace at the end", {5, 10}, {5, 9}, " ", {5, 9}, false, "\b \b"},
      {"an insert inside the line", {5, 10}, {5, 10}, "xabc", {5, 11}, false, "xabc\x1b[3D"},
      {"a delete at the start of the row", {5, 3}, {5, 1}, "bc ", {5, 1}, false, "\rbc \r"},
      {"a cell on the next row, the cursor back", {5, 10}, {6, 1}, "x", {5, 10}, false, "\r\nx\x1bM\x1b[8C"},
      {"into the last column, the cursor on to the next row",
       {5, 79},
       {5, 79},
       "xy",
       {6, 1},
       false,
       "xy\r\n"},
      {"into the last column, the cursor two rows on", {5, 79}, {5, 79}, "xy", {7, 1}, false, "xy\r\n\n"},
      {"the last column of the row above, the cursor there",
       {6, 1},
       {5, 80},
       "x",
       {5, 80},
       false,
       "\x1bM\x1b[79Cx\x1b[C"},
      {"into the last column, the cursor stays there", {5, 79}, {5, 79}, "xy", {5, 80}, false, "xy\x1b[C"},
      // From the pending wrap the column's number alone, an explicit position.
      {"into the last column, the cursor back along the row",
       {5, 79},
       {5, 79},
       "xy",
       {5, 12},
       false,
       "xy\x1b[12G"},
      {"a cell far left on the row above", {6, 75}, {5, 5}, "x", {5, 6}, false, "\x1bM\x1b[5Gx"},
      // Row 1 left out of the position: CSI ; column H.
      {"a cell of row 1, the cursor back", {5, 10}, {1, 30}, "x", {5, 10}, false, "\x1b[;30Hx\x1b[5;10H"},
      {"output on another row", {5, 10}, {6, 1}, "x", {5, 10}, true, ""},
      {"output into the last column", {5, 79}, {5, 79}, "xy", {6, 1}, true, ""},
  };
  for (const Case& c : cases) {
    const auto change = [&](Screen& screen) {
      if (c.output) {
        screen.place_cursor(c.write_at);
        for (char ch : c.text) screen.put_char(static_cast<std::uint8_t>(ch));
      } else {
        for (std::size_t k = 0; k < c.text.size(); ++k)
          screen.store({c.write_at.row, c.write_at.column + static_cast<int>(k)},
                       static_cast<std::uint8_t>(c.text[k]));
      }
    };
    expect_change_drawn(c.what, c.cursor_before, change, c.cursor_after, c.expected);
  }
}

TEST(Renderer, TwoRowChangesWithTheCursorShown) {
  // A line that runs on into the next row, at the view's bottom row too, and
  // the function-key row drawn aside: written with the cursor shown, the
  // changed cells and a few bytes of control. With other changes beside
  // them, or a scroll that is not the line's, they are drawn hidden.
  const std::string keys_row =
      "\x1b"
      "7\x1b[25H1       2       3       4       5       6       7       8       9       10      \r\x1b"
      "8";
  const auto typed_into_last_column = [](int row) {
    return [row](Screen& s) {
      s.store({row, 80}, 'x');
      if (row == 24) s.scroll_view();
      s.store({row == 24 ? 24 : row + 1, 1}, ' ');
    };
  };
  struct Case {
    const char* what;
    Position cursor_before;
    std::function<void(Screen&)> change;
    Position cursor_after;
    std::string expected;  // empty: hidden while written, shown again
  };
  const Case cases[] = {
      {"the last column of the view's bottom row: the view scrolls",
       {24, 80},
       typed_into_last_column(24),
       {24, 1},
       "x\r\n \r"},
      {"the last column of a row above it", {10, 80}, typed_into_last_column(10), {11, 1}, "x\r\n \r"},
      {"a scroll with the cursor on another row", {10, 80}, [](Screen& s) { s.scroll_view(); }, {11, 1}, ""},
      {"the same, and output on a third row",
       {10, 80},
       [&](Screen& s) {
         typed_into_last_column(10)(s);
         s.place_cursor({3, 1});
         s.put_char('y');
       },
       {11, 1},
       ""},
      {"row H", {24, 5}, [](Screen& s) { s.set_function_key_line(true); }, {24, 5}, keys_row},
      {"row H, the cursor along its row",
       {24, 5},
       [](Screen& s) { s.set_function_key_line(true); },
       {24, 7},
       keys_row + "\x1b[2C"},
      {"row H, the cursor to another row",
       {24, 5},
       [](Screen& s) { s.set_function_key_line(true); },
       {23, 5},
       ""},
      {"row H and the cursor's row",
       {24, 5},
       [](Screen& s) {
         s.set_function_key_line(true);
         s.store({24, 5}, 'z');
       },
       {24, 5},
       ""},
  };
  for (const Case& c : cases)
    expect_change_drawn(c.what, c.cursor_before, c.change, c.cursor_after, c.expected);
}

// Esc on a line of 100 typed bytes, over two rows of an 80x25 screen: the
// 100 blanks and no more, and few bytes of control, wherever the line
// stands. The cursor starts at the lower row's column start + 20 and ends
// at the line's start, column s. From the bottom up: CR, the lower row's
// cells, a reverse index to the upper row's cell above, its cells to the
// row's end, the column s by its number (CSI s G, which ends the pending
// wrap there), a save, the upper row's first 20 cells, the restore:
// 1+2+(3+digits of s)+2+2, 11 for a start in columns 3..9, 12 in 10..99.
// Without the save, to the start first and back by CSI s G: 1+2+(3+d)*2, 11
// for columns 3..9. On rows 1-2 CSI ;3H (5) is the shorter way to the start.
// The line's upper row on row 1, the region's top, and its lower row on the
// region's bottom row (24) are among the places.
TEST(Renderer, EscOnALineOverTwoRowsCostsFewBytesOfControl) {
  struct Case {
    const char* where;
    int row;     // of the line's upper row
    int column;  // where the line starts
    std::size_t most_control;
  };
  const Case cases[] = {
      {"rows 1-2, column 3", 1, 3, 10},      {"rows 1-2, column 13", 1, 13, 12},
      {"rows 5-6, column 3", 5, 3, 11},      {"rows 5-6, column 13", 5, 13, 12},
      {"rows 12-13, column 3", 12, 3, 11},   {"rows 12-13, column 10", 12, 10, 12},
      {"rows 23-24, column 3", 23, 3, 11},   {"rows 23-24, column 10", 23, 10, 12},
      {"rows 23-24, column 13", 23, 13, 12}, {"rows 23-24, column 40", 23, 40, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Rig rig(80, 25);
    rig.screen.clear_screen();
    rig.screen.place_cursor({c.row, 1});
    rig.put(std::string(static_cast<std::size_t>(c.column - 3), '=') + "? ");
    EchoLayout echo(rig.screen);
    rig.screen.show_cursor(CursorShape::underline);
    rig.render();
    std::string line;
    for (int i = 0; i < 100; ++i) {
      line += static_cast<char>('a' + i % 26);
      echo.redisplay(line, line.size() - 1, line.size() - 1, line.size());
      rig.render();
    }
    ASSERT_EQ(rig.screen.cursor(), (Position{c.row + 1, c.column + 20}));
    ASSERT_TRUE(rig.in_step());
    echo.redisplay("", 0, line.size(), 0);
    const std::string out = rig.render();
    EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 100) << "only the line's cells: " << out;
    EXPECT_LE(out.size() - 100, c.most_control) << out;
    EXPECT_EQ(rig.terminal.row(), c.row);
    EXPECT_EQ(rig.terminal.column(), c.column);
    EXPECT_TRUE(rig.in_step());
  }
}

// A move one row up is a reverse index (ESC M) only below the region's top
// row, where it cannot scroll: a cell stored on each row in turn from the
// bottom up, the cursor then on it, with a scroll region (on a terminal of
// the screen's size and on a taller one) and without one (on a terminal
// smaller than the screen). The terminal counts a reverse index at its top
// margin.
TEST(Renderer, AReverseIndexNeverStartsAtTheRegionsTopRow) {
  struct Case {
    const char* why;
    int columns;
    int rows;
    int terminal_rows;  // 0: the screen's
    int bottom;         // the row the cursor starts on
  };
  const Case cases[] = {
      {"the region over rows 1..24", 80, 25, 0, 24},
      {"the same region on a taller terminal", 80, 25, 30, 24},
      {"no region: a terminal of 8 rows", 40, 12, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int shown = c.terminal_rows ? c.terminal_rows : c.rows;
    ASSERT_LE(c.bottom, shown);
    Screen screen(c.columns, c.rows, {1, 1});
    Renderer renderer(c.columns, c.rows, utf8(), false);
    FakeTerminal terminal(c.columns, shown);
    screen.clear_screen();
    std::string out;
    if (c.terminal_rows) renderer.redraw(screen, out, c.columns, c.terminal_rows);
    const int bottom = c.bottom;
    screen.place_cursor({bottom, 5});
    screen.show_cursor(CursorShape::underline);
    renderer.render(screen, out);
    terminal.feed(out);
    int reverse_indexes = 0;
    for (int row = bottom; row >= 1; --row) {
      // A cell a row up in the cursor's column, the cursor then on it; on
      // row 1 the cursor stays.
      if (row > 1) screen.store({row - 1, 5}, 'u');
      screen.place_cursor({std::max(row - 1, 1), 5});
      out.clear();
      renderer.render(screen, out);
      terminal.feed(out);
      for (std::size_t at = out.find("\x1bM"); at != std::string::npos; at = out.find("\x1bM", at + 1))
        ++reverse_indexes;
      ASSERT_EQ(terminal.reverse_scrolls(), 0) << "from row " << row << ": " << out;
      ASSERT_EQ(terminal.faults(), 0);
      ASSERT_EQ(terminal.row(), std::max(row - 1, 1));
      ASSERT_EQ(terminal.column(), 5);
      for (int r = std::max(row - 1, 1); r <= bottom; ++r)
        ASSERT_EQ(terminal.at(r, 5), r == bottom ? U' ' : U'u') << "row " << r;
    }
    EXPECT_GT(reverse_indexes, 0) << "one row up is a reverse index below the top row";
  }
}

// --- redraw and give-back ------------------------------------------------------------------

TEST(Renderer, ASmallerTerminalShowsThePartThatHoldsTheCursor) {
  Screen screen(80, 25, {1, 1});
  Renderer renderer(80, 25, utf8(), false);
  screen.clear_screen();
  for (int r = 1; r <= 24; ++r)
    for (int c = 0; c < 80; ++c) screen.put_char(static_cast<std::uint8_t>('A' + (r + c) % 26));
  std::string out;
  renderer.render(screen, out);

  FakeTerminal small(40, 10);
  auto expect_shown = [&](int top, int left) {
    for (int r = 1; r <= 10; ++r)
      for (int c = 1; c <= 40; ++c)
        ASSERT_EQ(small.at(r, c), cp866_glyph(screen.cell(top + r - 1, left + c - 1).byte)) << r << "," << c;
    EXPECT_EQ(small.autowraps(), 0);
    EXPECT_EQ(small.faults(), 0);
  };
  // The cursor at the end of row 24: the bottom rows, the right half.
  out.clear();
  renderer.redraw(screen, out, 40, 10);
  small.feed(out);
  expect_shown(16, 41);

  // A scroll with the cursor back in column 1: the left half of the bottom
  // rows, redrawn (a region of 24 rows cannot be set).
  screen.put_char(0x0D);
  out.clear();
  renderer.render(screen, out);
  small.feed(out);
  expect_shown(16, 1);

  // A line typed near the top: the top rows, with the cursor behind the text.
  screen.place_cursor({3, 5});
  screen.show_cursor(CursorShape::underline);
  out.clear();
  renderer.render(screen, out);
  small.feed(out);
  expect_shown(1, 1);
  EXPECT_EQ(small.row(), 3);
  EXPECT_EQ(small.column(), 5);
  EXPECT_TRUE(small.cursor_visible());
}

TEST(Renderer, RedrawIntoALargerTerminalKeepsTheProgramsSize) {
  Screen screen(40, 12, {1, 1});
  Renderer renderer(40, 12, utf8(), false);
  screen.clear_screen();
  screen.put_char('k');
  std::string out;
  renderer.render(screen, out);
  FakeTerminal big(100, 30, U'.');
  out.clear();
  renderer.redraw(screen, out, 100, 30);
  screen.place_cursor({11, 1});
  screen.put_char(0x0D);
  renderer.render(screen, out);
  big.feed(out);
  EXPECT_EQ(big.at(1, 41), U' ') << "cleared as a whole";
  EXPECT_EQ(big.bottom(), 11);
  EXPECT_EQ(big.autowraps(), 0);
  EXPECT_EQ(big.faults(), 0);
}

TEST(Renderer, GiveBackIsEmptyBeforeTheTerminalWasTaken) {
  const Screen screen(80, 25, {3, 3});
  const Renderer renderer(80, 25, utf8(), false);
  EXPECT_EQ(renderer.give_back(screen), "");
}

TEST(Renderer, GiveBackShowsTheCursorAtTheScreenWritersCursor) {
  for (bool linux_console : {false, true}) {
    Rig rig(80, 25, linux_console);
    rig.screen.clear_screen();
    rig.screen.set_function_key_line(true);
    rig.put("abc\rde");
    rig.render();
    rig.terminal.feed(rig.renderer.give_back(rig.screen));
    EXPECT_TRUE(rig.terminal.cursor_visible());
    EXPECT_EQ(rig.terminal.row(), 2);
    EXPECT_EQ(rig.terminal.column(), 3);
    EXPECT_EQ(rig.terminal.shape(), linux_console ? "linux 0" : "decscusr 0");
    EXPECT_EQ(rig.terminal.top(), 1);
    EXPECT_EQ(rig.terminal.bottom(), 25) << "scroll region reset";
    EXPECT_EQ(rig.terminal.attribute(), "0m");
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(rig.terminal.at(25, c), U' ') << "function-key row blanked";
    EXPECT_EQ(rig.terminal.faults(), 0);
  }
}

TEST(Renderer, GiveBackLeavesTheShellARowOfItsOwn) {
  // The terminal's cursor never stays on a row that holds the program's text
  // at or after it: it goes to column 1 of the next row without text, and a
  // line feed on the last row makes one.
  struct Case {
    const char* why;
    Position cursor;
    bool bottom_row_text;  // a report's text on row H, written teletype-fashion
    Position expected;     // where the terminal's cursor ends up
  };
  const Case cases[] = {
      {"text only before the cursor: it stays", {2, 3}, false, {2, 3}},
      {"text at the cursor: the next row", {2, 1}, false, {3, 1}},
      {"text after the cursor: the next row", {1, 2}, false, {3, 1}},
      {"the view's bottom row, row H blank", {24, 1}, false, {25, 1}},
      {"the view's bottom row and row H hold text: a new row", {24, 1}, true, {25, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig(80, 25);
    rig.screen.clear_screen();
    rig.put("abc\rde");
    rig.screen.place_cursor({24, 1});
    rig.put("Hit");
    if (c.bottom_row_text)
      for (char ch : std::string_view("\r\nzz")) rig.screen.teletype(static_cast<std::uint8_t>(ch));
    rig.screen.place_cursor(c.cursor);
    rig.render();
    rig.terminal.feed(rig.renderer.give_back(rig.screen));
    EXPECT_EQ(rig.terminal.row(), c.expected.row);
    EXPECT_EQ(rig.terminal.column(), c.expected.column);
    if (c.bottom_row_text) {
      EXPECT_EQ(rig.terminal.at(23, 1), U'H') << "scrolled up by the line feed";
      EXPECT_EQ(rig.terminal.at(24, 1), U'z');
      EXPECT_EQ(rig.terminal.at(25, 1), U' ');
    } else {
      EXPECT_EQ(rig.terminal.at(24, 1), U'H') << "nothing scrolled";
    }
    EXPECT_EQ(rig.terminal.faults(), 0);
  }
}

TEST(Renderer, GiveBackWithoutScreenOperationsUsesTheDisplayCursor) {
  Rig rig(80, 25, false, {25, 1});
  for (char ch : std::string_view("\r\nrun-time error ")) rig.screen.teletype(static_cast<std::uint8_t>(ch));
  rig.render();
  ASSERT_FALSE(rig.screen.used());
  rig.terminal.feed(rig.renderer.give_back(rig.screen));
  EXPECT_EQ(rig.terminal.row(), 25);
  EXPECT_EQ(rig.terminal.column(), 16);
  EXPECT_EQ(rig.terminal.at(25, 1), U'r');
  EXPECT_EQ(rig.terminal.at(24, 1), U'x') << "the screen's old content moved up, untouched";
}

TEST(Renderer, TakeAgainHidesTheCursorAndSetsTheRegion) {
  Rig rig(80, 25);
  EXPECT_EQ(rig.renderer.take_again(), "");
  rig.screen.clear_screen();
  rig.render();
  EXPECT_EQ(rig.renderer.take_again(), "\x1b[?25l\x1b[1;24r\x1b[0;37;40m");
}

}  // namespace
}  // namespace zvenocal
