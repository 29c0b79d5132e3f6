/*
 * Models a text screen as a grid of cells and records what changed since it was last drawn, so
 * that a renderer need send only the difference. Cell writes mark damage, with column bounds for
 * each damaged row, while scrolls and clears become events and forget_changes starts a new record.
 * Two cursors share the grid: cursor_ stays in the rows above row H, and display_ follows the
 * output and can reach row H through teletype. EchoLayout sits on top and maps positions in a
 * typed line to cells, correcting for view scrolls since the line began.
 */
#include "terminal/screen.hpp"

#include <algorithm>

namespace zvenocal {

namespace {
constexpr std::uint8_t blank = 0x20;
}

// Both sizes are raised to at least 2, so a view row exists beside row H. A start on row H leaves
// display_ there but puts cursor_ one row up, with a scroll owed to the first operation.
Screen::Screen(int columns, int rows, Position start)
    : columns_(std::max(columns, 2)),
      rows_(std::max(rows, 2)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      dirty_(cells_.size(), 0),
      row_dirty_(static_cast<std::size_t>(rows_), 0),
      dirty_first_(static_cast<std::size_t>(rows_), 0),
      dirty_last_(static_cast<std::size_t>(rows_), 0),
      last_text_(static_cast<std::size_t>(rows_), 0),
      written_end_(static_cast<std::size_t>(rows_), 0),
      row_inked_(static_cast<std::size_t>(rows_), 0) {
  display_.row = std::clamp(start.row, 1, rows_);
  display_.column = std::clamp(start.column, 1, columns_);
  cursor_ = display_;
  if (cursor_.row == rows_) {
    cursor_.row = rows_ - 1;
    start_scroll_ = true;
  }
}

// The text view scrolled once more if the terminal's cursor was found on row
// H; that scroll belongs to the first screen operation, not to the start.
void Screen::begin_operation() {
  used_ = true;
  // An operation may move the cursor without touching a cell, so a visible cursor alone is reason
  // to draw again.
  if (cursor_visible_) changed_ = true;
  if (start_scroll_) {
    start_scroll_ = false;
    scroll_view();
  }
}

// Row and column count from 1 and must lie inside the screen, as no check is made here.
// written_end_ only grows until the row is blanked or scrolled, which lets clear_screen blank just
// that stretch.
void Screen::set_cell(int row, int column, std::uint8_t byte, std::uint8_t attribute) {
  const std::size_t i = index(row, column);
  const auto ri = static_cast<std::size_t>(row - 1);
  cells_[i] = Cell{byte, attribute};
  written_end_[ri] = std::max(written_end_[ri], column);
  if (row_inked_[ri] == 0) {
    row_inked_[ri] = 1;
    inked_rows_.push_back(row);
  }
  dirty_[i] = 1;
  if (row_dirty_[ri] == 0) {
    row_dirty_[ri] = 1;
    dirty_rows_.push_back(row);
    // The first mark sets both bounds afresh, because forget_changes and clear_screen reset the
    // row's flag but leave old bounds behind.
    dirty_first_[ri] = dirty_last_[ri] = column;
  } else {
    dirty_first_[ri] = std::min(dirty_first_[ri], column);
    dirty_last_[ri] = std::max(dirty_last_[ri], column);
  }
  if (byte != blank && byte != 0x00) {
    last_text_[ri] = std::max(last_text_[ri], column);
  } else if (column == last_text_[ri]) {
    // Blanking the last text cell means searching left for the new end. With text in columns 1, 2
    // and 5, a blank written to column 5 starts c at 4, passes the blanks in 4 and 3, and stops at
    // 2. A row without text gets 0.
    int c = column - 1;
    const std::size_t start = index(row, 1);
    while (c > 0 && (cells_[start + static_cast<std::size_t>(c - 1)].byte == blank ||
                     cells_[start + static_cast<std::size_t>(c - 1)].byte == 0x00))
      --c;
    last_text_[ri] = c;
  }
  changed_ = true;
}

// Rebuilds both lists from the per-row flags; after a scroll has shifted the flags, the row
// numbers listed before are stale.
void Screen::list_marked_rows() {
  dirty_rows_.clear();
  inked_rows_.clear();
  for (int r = 1; r <= rows_; ++r) {
    if (row_dirty_[static_cast<std::size_t>(r - 1)] != 0) dirty_rows_.push_back(r);
    if (row_inked_[static_cast<std::size_t>(r - 1)] != 0) inked_rows_.push_back(r);
  }
}

void Screen::add_event(ScreenEvent::Kind kind) {
  changed_ = true;
  // A clear makes earlier scrolls pointless, so they are dropped. Otherwise equal neighbours
  // merge, so three view scrolls in a row become one event with count 3, and different kinds keep
  // their order.
  if (kind == ScreenEvent::Kind::clear) {
    events_.clear();
    events_.push_back({kind, 1});
    return;
  }
  if (!events_.empty() && events_.back().kind == kind) {
    ++events_.back().count;
    return;
  }
  events_.push_back({kind, 1});
}

// Rows 2..last move up to 1..last-1; the damage moves with the cells, since
// the terminal moves what it already shows the same way.
void Screen::scroll_rows(int last_row, ScreenEvent::Kind kind) {
  const auto width = static_cast<std::ptrdiff_t>(columns_);
  const auto end = static_cast<std::ptrdiff_t>(last_row) * width;
  std::move(cells_.begin() + width, cells_.begin() + end, cells_.begin());
  std::move(dirty_.begin() + width, dirty_.begin() + end, dirty_.begin());
  std::move(row_dirty_.begin() + 1, row_dirty_.begin() + last_row, row_dirty_.begin());
  std::move(row_inked_.begin() + 1, row_inked_.begin() + last_row, row_inked_.begin());
  std::move(dirty_first_.begin() + 1, dirty_first_.begin() + last_row, dirty_first_.begin());
  std::move(dirty_last_.begin() + 1, dirty_last_.begin() + last_row, dirty_last_.begin());
  std::move(last_text_.begin() + 1, last_text_.begin() + last_row, last_text_.begin());
  std::move(written_end_.begin() + 1, written_end_.begin() + last_row, written_end_.begin());
  // The row that opens at the bottom is blank and undamaged, since the terminal's own scroll opens
  // it too. With 25 rows, scroll_view moves rows 2..24 to 1..23, empties row 24 and leaves row 25
  // alone.
  written_end_[static_cast<std::size_t>(last_row - 1)] = 0;
  row_inked_[static_cast<std::size_t>(last_row - 1)] = 0;
  last_text_[static_cast<std::size_t>(last_row - 1)] = 0;
  std::fill(cells_.begin() + end - width, cells_.begin() + end, Cell{});
  std::fill(dirty_.begin() + end - width, dirty_.begin() + end, std::uint8_t{0});
  row_dirty_[static_cast<std::size_t>(last_row - 1)] = 0;
  list_marked_rows();
  add_event(kind);
}

void Screen::scroll_view() {
  scroll_rows(rows_ - 1, ScreenEvent::Kind::scroll_view);
  // EchoLayout compares this running count with the one it saved to learn how far its line has
  // moved up.
  ++view_scrolls_;
}

void Screen::line_end() {
  begin_operation();
  written_ = true;
  cursor_.column = 1;
  // On the view's bottom row the text moves instead of the cursor, which keeps cursor_ off row H.
  if (cursor_.row >= rows_ - 1) {
    cursor_.row = rows_ - 1;
    scroll_view();
  } else {
    ++cursor_.row;
  }
}

void Screen::write_character(std::uint8_t byte) {
  // The wrap waits for the next character. On 80 columns the 80th character leaves the cursor at
  // column 81, so a line end that follows moves down one row, not two.
  if (cursor_.column > columns_) line_end();
  set_cell(cursor_.row, cursor_.column, byte, default_attribute);
  ++cursor_.column;
  display_ = cursor_;
}

void Screen::put_char(std::uint8_t byte) {
  begin_operation();
  if (byte != 0x07) written_ = true;
  switch (byte) {
    case 0x07:  // BEL
      ++bells_;
      changed_ = true;
      return;
    case 0x09:  // HT: blanks up to the next stop at 9, 17, 25, ...
      // A row narrower than 8 columns has no stop; there the end of the row
      // ends the tab, which would otherwise never stop.
      do {
        // At least one blank is written, even at a stop: from column 3 the blanks fill 3..8 and
        // end at 9, and from column 9 they run on to 17.
        write_character(blank);
      } while ((cursor_.column - 1) % 8 != 0 && !(columns_ < 8 && cursor_.column > columns_));
      return;
    case 0x0A:
    case 0x0D:
      line_end();
      return;
    case 0x0B:  // home
      cursor_ = {1, 1};
      return;
    case 0x0C:
      clear_screen();
      return;
    case 0x1C:  // right, on to the next row except on the view's bottom row
      if (cursor_.column < columns_) {
        ++cursor_.column;
      } else if (cursor_.row < rows_ - 1) {
        cursor_ = {cursor_.row + 1, 1};
      } else {
        // On the bottom row this also pulls a cursor waiting past the last column back onto it.
        cursor_.column = columns_;
      }
      return;
    case 0x1D:  // left, back to the row above except on row 1
      if (cursor_.column > columns_) {
        cursor_.column = columns_;
      } else if (cursor_.column > 1) {
        --cursor_.column;
      } else if (cursor_.row > 1) {
        cursor_ = {cursor_.row - 1, columns_};
      }
      return;
    case 0x1E:  // up
      if (cursor_.row > 1) --cursor_.row;
      return;
    case 0x1F:  // down, never scrolling
      if (cursor_.row < rows_ - 1) ++cursor_.row;
      return;
    default:
      write_character(byte);
      return;
  }
}

void Screen::fit(std::size_t length) {
  // On 80 columns with the cursor at 75 the room is 6, so a length of 6 stays and 7 starts a new
  // row. At column 1 no break is made, as a new row would offer no more room.
  const int room = columns_ - (cursor_.column - 1);
  if (cursor_.column != 1 && length > static_cast<std::size_t>(std::max(room, 0))) put_char(0x0D);
}

void Screen::draw_row_h() {
  for (int c = 1; c <= columns_; ++c) set_cell(rows_, c, blank, default_attribute);
  if (!function_keys_) return;
  // One field of 8 columns per key: its number, then blanks.
  for (int key = 1; key <= columns_ / 8; ++key) {
    const int at = (key - 1) * 8 + 1;
    if (key >= 10) {
      set_cell(rows_, at, static_cast<std::uint8_t>('0' + key / 10), default_attribute);
      set_cell(rows_, at + 1, static_cast<std::uint8_t>('0' + key % 10), default_attribute);
    } else {
      set_cell(rows_, at, static_cast<std::uint8_t>('0' + key), default_attribute);
    }
  }
}

void Screen::clear_screen() {
  begin_operation();
  written_ = true;
  // Only rows written since they were last blank need blanking; on
  // redirected output, where nothing is written here, a clear costs nothing.
  const auto width = static_cast<std::ptrdiff_t>(columns_);
  // A row can be inked but no longer dirty after forget_changes, or dirty but never inked after
  // damage_all, so both lists are walked. A row on both is blanked once, because the first pass
  // resets its flags.
  const auto blank_row = [&](int row) {
    const auto ri = static_cast<std::size_t>(row - 1);
    const auto r = static_cast<std::ptrdiff_t>(row - 1);
    // Only the cells written since the row was last blank, and its dirty ones.
    if (row_inked_[ri] != 0) std::fill_n(cells_.begin() + r * width, written_end_[ri], Cell{});
    if (row_dirty_[ri] != 0)
      std::fill(dirty_.begin() + r * width + (dirty_first_[ri] - 1),
                dirty_.begin() + r * width + dirty_last_[ri], std::uint8_t{0});
    row_inked_[ri] = 0;
    row_dirty_[ri] = 0;
    last_text_[ri] = 0;
    written_end_[ri] = 0;
  };
  // The rows marked inked or dirty, from their lists: the rest hold blanks.
  for (const int row : inked_rows_) blank_row(row);
  for (const int row : dirty_rows_) blank_row(row);
  inked_rows_.clear();
  dirty_rows_.clear();
  add_event(ScreenEvent::Kind::clear);
  // Row H is drawn after the old marks are wiped, so its cells count as fresh damage on top of the
  // clear.
  if (function_keys_) draw_row_h();
  cursor_ = {1, 1};
  display_ = cursor_;
}

void Screen::set_function_key_line(bool on) {
  begin_operation();
  written_ = true;
  function_keys_ = on;
  // Turning the line off draws too: row H is then filled with blanks.
  draw_row_h();
}

void Screen::place_cursor(Position at) {
  begin_operation();
  cursor_.row = std::clamp(at.row, 1, rows_ - 1);
  // Column columns_ + 1 is allowed and means a full row whose wrap is still to come.
  cursor_.column = std::clamp(at.column, 1, columns_ + 1);
  display_ = cursor_;
  if (cursor_visible_) changed_ = true;
}

void Screen::show_cursor(CursorShape shape) {
  begin_operation();
  if (!cursor_visible_ || shape_ != shape) changed_ = true;
  cursor_visible_ = true;
  shape_ = shape;
  display_ = cursor_;
}

// Unlike show_cursor, this does not begin an operation, so a scroll owed from the start stays
// owed.
void Screen::hide_cursor() {
  if (cursor_visible_) changed_ = true;
  cursor_visible_ = false;
  display_ = cursor_;
}

// Writes a cell without moving cursor_ and without setting written_, which is how the renderer can
// tell an edit of the typed line from other output.
void Screen::store(Position at, std::uint8_t byte) {
  begin_operation();
  set_cell(at.row, at.column, byte, default_attribute);
  display_ = {at.row, at.column + 1};
}

// Writes at display_, row H included, and scrolls the whole screen from there. CR changes only the
// column and LF only the row of display_, whereas put_char treats either as a full line end.
void Screen::teletype(std::uint8_t byte) {
  if (byte != 0x07) written_ = true;
  switch (byte) {
    case 0x07:
      ++bells_;
      changed_ = true;
      return;
    case 0x0D:
      display_.column = 1;
      return;
    case 0x0A:
      if (display_.row == rows_) {
        scroll_rows(rows_, ScreenEvent::Kind::scroll_screen);
      } else {
        ++display_.row;
      }
      // A report's line end also takes the screen writer's cursor to the next
      // row of the text view, without scrolling it.
      cursor_.column = 1;
      cursor_.row = std::min(cursor_.row + 1, rows_ - 1);
      if (cursor_visible_) changed_ = true;
      return;
    default:
      break;
  }
  // Other operations can leave display_ past the last column, so that wrap is made first. After
  // its own character teletype wraps at once, without waiting for the next one as write_character
  // does.
  if (display_.column > columns_) {
    display_.column = 1;
    teletype_wrap();
  }
  const std::size_t i = index(display_.row, display_.column);
  // The cell keeps the attribute it already had.
  set_cell(display_.row, display_.column, byte, cells_[i].attribute);
  if (++display_.column > columns_) {
    display_.column = 1;
    teletype_wrap();
  }
}

void Screen::teletype_wrap() {
  if (display_.row == rows_) {
    scroll_rows(rows_, ScreenEvent::Kind::scroll_screen);
  } else {
    ++display_.row;
  }
}

void Screen::forget_changes() {
  for (const int row : dirty_rows_) {
    const auto ri = static_cast<std::size_t>(row - 1);
    row_dirty_[ri] = 0;
    // The bounds are inclusive, hence the + 1. Ink marks and text ends stay, because they describe
    // the content and not the changes.
    std::fill(dirty_.begin() + static_cast<std::ptrdiff_t>(index(row, dirty_first_[ri])),
              dirty_.begin() + static_cast<std::ptrdiff_t>(index(row, dirty_last_[ri])) + 1, std::uint8_t{0});
  }
  dirty_rows_.clear();
  events_.clear();
  bells_ = 0;
  changed_ = false;
  written_ = false;
}

void Screen::damage_all() {
  std::fill(dirty_.begin(), dirty_.end(), std::uint8_t{1});
  std::fill(row_dirty_.begin(), row_dirty_.end(), std::uint8_t{1});
  std::fill(dirty_first_.begin(), dirty_first_.end(), 1);
  std::fill(dirty_last_.begin(), dirty_last_.end(), columns_);
  list_marked_rows();
  changed_ = true;
  // Marked as written so that a full repaint is not taken for an edit of the typed line.
  written_ = true;
}

// --- EchoLayout ---------------------------------------------------------------

EchoLayout::EchoLayout(Screen& screen) : screen_(&screen), scrolls_(screen.view_scrolls()) {
  Position at = screen.cursor();
  // A line cannot start past the last column, so the wrap is made now. That may scroll the view,
  // so the scroll count taken on entry is read again.
  if (at.column > screen.columns()) {
    screen.line_end();
    at = screen.cursor();
    screen.store(at, blank);
    screen.place_cursor(at);
    scrolls_ = screen.view_scrolls();
  }
  start_ = static_cast<long long>(at.row - 1) * screen.columns() + (at.column - 1);
}

long long EchoLayout::linear(std::size_t position) const {
  const long long width = screen_->columns();
  // Each scroll lifts the line by one row's width. On 80 columns a start at row 3, column 5 is
  // 164; after one scroll position 0 is 84, which is row 2, column 5.
  const auto moved = static_cast<long long>(screen_->view_scrolls() - scrolls_);
  return start_ - moved * width + static_cast<long long>(position);
}

Position EchoLayout::cell_of(std::size_t position) const {
  const long long width = screen_->columns();
  const long long at = linear(position);
  // Floor division: a cell that scrolled above row 1 keeps its column.
  long long row = at >= 0 ? at / width : -((-at + width - 1) / width);
  // On 80 columns, at = -76 gives row -1 and column 4, so the result is row 0, column 5. Plain
  // division would give row 0 and a negative column.
  long long column = at - row * width;
  return {static_cast<int>(row + 1), static_cast<int>(column + 1)};
}

void EchoLayout::bring_into_view(std::size_t position) {
  while (cell_of(position).row > screen_->view_rows()) screen_->scroll_view();
}

void EchoLayout::write_at(std::size_t position, std::uint8_t byte) {
  bring_into_view(position);
  const Position at = cell_of(position);
  // Cells that have scrolled off the top are skipped, since store needs a row on the screen.
  if (at.row >= 1) screen_->store(at, byte);
}

void EchoLayout::redisplay(std::string_view line, std::size_t first_changed, std::size_t old_length,
                           std::size_t edit_cursor) {
  for (std::size_t i = first_changed; i < line.size(); ++i) write_at(i, static_cast<std::uint8_t>(line[i]));
  // Blanks what a longer old line left behind: going from 8 characters to 5, positions 5..7 are
  // blanked. shown_ must be replaced before place_cursor, which limits the cursor by it and reads
  // the byte under it.
  for (std::size_t i = std::max(first_changed, line.size()); i < old_length; ++i) write_at(i, blank);
  shown_.assign(line.begin(), line.end());
  place_cursor(edit_cursor);
}

void EchoLayout::place_cursor(std::size_t edit_cursor) {
  edit_cursor_ = std::min(edit_cursor, shown_.size());
  bring_into_view(edit_cursor_);
  Position at = cell_of(edit_cursor_);
  // The cell after column W is the pending wrap; the wrap is made at once by
  // writing the byte under the cursor again (a blank past the end) in column
  // 1 of the next row.
  if (at.column == 1 && edit_cursor_ > 0 && at.row >= 1) {
    const std::uint8_t under = edit_cursor_ < shown_.size() ? shown_[edit_cursor_] : blank;
    screen_->store(at, under);
  }
  // When the cursor's own cell has scrolled off the top, the cursor waits in the top-left corner.
  if (at.row < 1) at = {1, 1};
  screen_->place_cursor(at);
}

void EchoLayout::finish() {
  place_cursor(edit_cursor_);
}

}  // namespace zvenocal
