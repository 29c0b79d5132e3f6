#include "terminal/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "text/cp866.hpp"

namespace zvenocal {

namespace {

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view attribute_07 = "\x1b[0;37;40m";
constexpr std::string_view reset_attributes = "\x1b[0m";
constexpr std::string_view reset_region = "\x1b[r";
constexpr std::string_view erase_terminal = "\x1b[2J";
constexpr std::string_view save_cursor =
    "\x1b"
    "7";
constexpr std::string_view restore_cursor =
    "\x1b"
    "8";
// At a row's last cell, a move right stays there and ends the pending wrap
// (terminals differ in whether a restore of the cursor ends it: before a
// restore a CR ends it, in one byte).
constexpr std::string_view end_pending_wrap = "\x1b[C";
// A line up, one byte shorter than CSI A; at the region's top row it would
// scroll the region down instead, so it is sent only below it.
constexpr std::string_view reverse_index =
    "\x1b"
    "M";

// The cursor's shapes: the Linux console's own codes, and the shape codes
// (CSI n SP q) of the others; `usual` is the shape the terminal had.
struct CursorShapeCodes {
  std::string_view underline;
  std::string_view lower_half;
  std::string_view usual;
};
constexpr CursorShapeCodes linux_console_shapes{"\x1b[?2c", "\x1b[?4c", "\x1b[?0c"};
constexpr CursorShapeCodes shape_codes{"\x1b[4 q", "\x1b[2 q", "\x1b[0 q"};

const CursorShapeCodes& shape_codes_for(bool linux_console) {
  return linux_console ? linux_console_shapes : shape_codes;
}

// Clean cells this close between two damaged runs are sent again rather than
// jumping over them: a cursor movement costs more bytes than they do.
constexpr int bridge_limit = 4;

// Calls `run(first, last)` for each run of the cells `from`..`to` that
// `marked` picks, in order; clean cells between two marked ones are taken
// into the run while they are no more than bridge_limit.
template <typename Marked, typename Run>
void for_each_run(int from, int to, Marked marked, Run run) {
  int column = from;
  while (column <= to) {
    if (!marked(column)) {
      ++column;
      continue;
    }
    int last = column;
    for (int c = column + 1; c <= to && c - last <= bridge_limit + 1; ++c)
      if (marked(c)) last = c;
    run(column, last);
    column = last + 1;
  }
}

void append_number(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void append_region(std::string& out, int top, int bottom) {
  out += "\x1b[";
  append_number(out, top);
  out += ';';
  append_number(out, bottom);
  out += 'r';
}

// A parameter left out is 1: the home is CSI H, a cell of row 1 CSI ; c H.
void append_position(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 1 || column != 1) {
    if (row != 1) append_number(out, row);
    if (column != 1) {
      out += ';';
      append_number(out, column);
    }
  }
  out += 'H';
}

// A column of the cursor's row (CHA): CSI c G, CSI G for column 1.
void append_column(std::string& out, int column) {
  out += "\x1b[";
  if (column != 1) append_number(out, column);
  out += 'G';
}

bool is_blank(std::uint8_t byte) {
  return byte == 0x20 || byte == 0x00;
}

// The first of `shown` consecutive rows (or columns) out of `size` that a
// smaller terminal shows: those from the start while the cursor is among
// them, the last ones when it is there, else the ones that end at it.
int first_shown(int cursor, int size, int shown) {
  if (size <= shown || cursor <= shown) return 1;
  if (cursor > size - shown) return size - shown + 1;
  return cursor - shown + 1;
}

// Whether a row holds anything but blanks from `column` on.
bool holds_text(const Screen& screen, int row, int column) {
  return screen.last_text_column(row) >= std::max(column, 1);
}

// The dirty rows of the screen from `first` to `last`, top to bottom.
std::vector<int> dirty_rows_between(const Screen& screen, int first, int last) {
  std::vector<int> rows;
  for (const int r : screen.dirty_rows())
    if (r >= first && r <= last) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

Renderer::Renderer(int columns, int rows, const platform::Charset& charset, bool linux_console,
                   bool at_terminal_cursor)
    : columns_(std::max(columns, 2)),
      rows_(std::max(rows, 2)),
      terminal_columns_(columns_),
      terminal_rows_(rows_),
      linux_console_(linux_console),
      at_terminal_cursor_(at_terminal_cursor) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t code_point = cp866_glyph(byte);
    Encoded& e = glyphs_[byte];
    switch (charset.kind) {
      case platform::Charset::Kind::utf8:
        e.size = static_cast<std::uint8_t>(utf8_encode(code_point, e.bytes.data()));
        break;
      case platform::Charset::Kind::single_byte: {
        // Never a control code of the set: those would act, not show.
        e.bytes[0] = '?';
        for (int x = 0x20; x < 256; ++x) {
          if (x == 0x7F) continue;
          if (charset.to_unicode[static_cast<std::size_t>(x)] == code_point) {
            e.bytes[0] = static_cast<char>(x);
            break;
          }
        }
        e.size = 1;
        break;
      }
      case platform::Charset::Kind::raw:
        // The terminal is taken to show code page 866 itself; only the
        // pictures of the control codes have no byte there.
        if (code_point < 0x80)
          e.bytes[0] = static_cast<char>(code_point);
        else
          e.bytes[0] = byte >= 0x80 ? static_cast<char>(byte) : '?';
        e.size = 1;
        break;
    }
  }
}

bool Renderer::view_region_usable() const {
  return rows_ - 1 >= 2 && terminal_rows_ >= rows_;
}

void Renderer::take(std::string& out) {
  out += hide_cursor;
  cursor_shown_ = false;
  set_view_region(out);
  forget_position();
  attribute_set_ = false;
  taken_ = true;
}

void Renderer::set_view_region(std::string& out) const {
  // Without a usable region (a view of one row, or a terminal now too small
  // for the program's rows) scrolls are drawn as rows, over the whole screen.
  if (view_region_usable())
    append_region(out, 1, rows_ - 1);
  else
    out += reset_region;
}

int Renderer::last_shown_row() const {
  return std::min(rows_, top_ + terminal_rows_ - 1);
}

int Renderer::last_shown_column() const {
  return std::min(columns_, left_ + terminal_columns_ - 1);
}

void Renderer::known_at(int row, int column) {
  position_known_ = true;
  pending_wrap_ = false;
  at_row_ = row;
  at_column_ = column;
}

void Renderer::forget_position() {
  position_known_ = false;
  pending_wrap_ = false;
}

void Renderer::clear_terminal(std::string& out) {
  append_position(out, 1, 1);
  out += erase_terminal;
  known_at(1, 1);
}

void Renderer::set_attribute(std::string& out) {
  if (attribute_set_) return;
  out += attribute_07;
  attribute_set_ = true;
}

int Renderer::region_bottom() const {
  return view_region_usable() ? rows_ - 1 : terminal_rows_;
}

void Renderer::move_to(std::string& out, int row, int column) {
  // Screen coordinates; the terminal shows the viewport from (top_, left_).
  row -= top_ - 1;
  column -= left_ - 1;
  if (position_known_ && at_row_ == row && at_column_ == column) return;
  std::string absolute;
  append_position(absolute, row, column);
  // From a known place, or from a pending wrap through CR or along its row
  // the column's number alone, a relative move: along the row the shortest
  // of CR, BS, a move left or right and the column's number; to column
  // 1 of a row a few below CR and line feeds (which never scroll inside the
  // region); to other rows of the scroll region a move up or down first
  // (which never scrolls either), one row up a reverse index, which starts
  // below the region's top row (row 1) and so never scrolls. Taken when it
  // is no longer than the absolute position.
  const bool rows_in_region =
      at_row_ >= 1 && at_row_ <= region_bottom() && row >= 1 && row <= region_bottom();
  if ((position_known_ || pending_wrap_) && (at_row_ == row || rows_in_region)) {
    std::string relative;
    int from = at_column_;
    if (!position_known_ && row == at_row_ && column == terminal_columns_) {
      relative = end_pending_wrap;
      from = column;
    } else if (!position_known_) {
      relative += '\r';
      from = 1;
    }
    // To column 1 of a row below: CR and a line feed for each row, where
    // that is no longer than a move down and CR.
    const int down = row - at_row_;
    const int carriage_return = from != 1 ? 1 : 0;
    const int move_down_size = (down >= 10 ? 5 : 4) + carriage_return;
    if (down >= 1 && column == 1 && down + carriage_return <= move_down_size) {
      if (from != 1) relative += '\r';
      relative.append(static_cast<std::size_t>(down), '\n');
      from = 1;
    } else if (row == at_row_ - 1) {
      relative += reverse_index;
    } else if (row != at_row_) {
      relative += "\x1b[";
      const int distance = row < at_row_ ? at_row_ - row : row - at_row_;
      if (distance != 1) append_number(relative, distance);
      relative += row < at_row_ ? 'A' : 'B';
    }
    if (column != from) {
      if (column == 1) {
        relative += '\r';
      } else if (column == from - 1) {
        relative += '\b';
      } else {
        std::string along = "\x1b[";
        const int distance = column < from ? from - column : column - from;
        if (distance != 1) append_number(along, distance);
        along += column < from ? 'D' : 'C';
        std::string to_column;
        append_column(to_column, column);
        relative += to_column.size() < along.size() ? to_column : along;
      }
    }
    // From a pending wrap to a column of its row: the column's number alone
    // is an explicit position, which ends the wrap, where that is shorter.
    if (!position_known_ && row == at_row_) {
      std::string to_column;
      append_column(to_column, column);
      if (to_column.size() < relative.size()) relative = std::move(to_column);
    }
    if (relative.size() <= absolute.size()) absolute = std::move(relative);
  }
  out += absolute;
  known_at(row, column);
}

void Renderer::write_cells(const Screen& screen, std::string& out, int row, int first, int last, int shift) {
  move_to(out, row + shift, first);
  for (int c = first; c <= last; ++c) out += glyph(screen.cell(row, c).byte);
  // After the last column the terminal stands at its own pending wrap, where
  // the next character would wrap or scroll: the next run is placed anew.
  if (last - left_ + 1 >= terminal_columns_) {
    position_known_ = false;
    pending_wrap_ = true;
  } else {
    at_column_ = last - left_ + 2;
  }
}

void Renderer::draw_row(const Screen& screen, std::string& out, int row, bool whole, int shift) {
  if (whole) {
    set_attribute(out);
    write_cells(screen, out, row, left_, last_shown_column(), shift);
    return;
  }
  if (!screen.row_dirty(row)) return;
  // No cell outside the row's dirty columns is dirty.
  for_each_run(
      std::max(left_, screen.dirty_first(row)), std::min(last_shown_column(), screen.dirty_last(row)),
      [&](int column) { return screen.dirty(row, column); },
      [&](int first, int last) {
        set_attribute(out);
        write_cells(screen, out, row, first, last, shift);
      });
}

void Renderer::draw_damage(const Screen& screen, std::string& out, bool all_view, bool all_screen) {
  const int last_row = last_shown_row();
  if (all_screen || all_view) {
    for (int row = top_; row <= last_row; ++row)
      draw_row(screen, out, row, all_screen || (all_view && row < rows_), 0);
    return;
  }
  for (const int row : dirty_rows_between(screen, top_, last_row)) draw_row(screen, out, row, false, 0);
}

bool Renderer::within_cursor_row(const Screen& screen) const {
  // What a line edit on one row draws: the cursor, shown before and after
  // with the same shape, stays on its row, and the cells written there are
  // written where it stands as it moves along, as any terminal's own echo
  // does. Anything else (events, other rows, the last column with its
  // pending wrap) is drawn with the cursor hidden.
  if (!cursor_stays_shown(screen)) return false;
  if (!screen.events().empty()) return false;
  const Position at = screen.cursor();
  // at_row_ is a row of the terminal, which shows the screen from (top_, left_).
  const int last_column = last_shown_column();
  if (at.row - top_ + 1 != at_row_ || at.row - top_ + 1 > terminal_rows_ || at.column > last_column)
    return false;
  for (const int r : screen.dirty_rows())
    if (r != at.row) return false;
  return !screen.dirty(at.row, last_column);
}

bool Renderer::cursor_stays_shown(const Screen& screen) const {
  return position_known_ && screen.cursor_visible() && shape_known_ && shape_ == screen.cursor_shape();
}

Renderer::ShownDrawing Renderer::shown_drawing(const Screen& screen) const {
  if (within_cursor_row(screen)) return ShownDrawing::along_row;
  // The others, on a terminal that shows the whole screen, with the cursor
  // shown before and after in the same shape.
  if (!cursor_stays_shown(screen)) return ShownDrawing::none;
  if (top_ != 1 || left_ != 1 || terminal_rows_ < rows_ || terminal_columns_ < columns_ ||
      !view_region_usable())
    return ShownDrawing::none;
  const Position at = screen.cursor();
  if (at.column > columns_) return ShownDrawing::none;
  const std::span<const ScreenEvent> events = screen.events();
  const auto only_rows_dirty = [&](int a, int b) {
    for (const int r : screen.dirty_rows())
      if (r != a && r != b) return false;
    return true;
  };
  // Row H alone (the function-key line), the cursor still on its row: the
  // row is drawn aside, between a save and a restore of the cursor.
  if (events.empty() && at.row == at_row_ && at_row_ < rows_ && only_rows_dirty(rows_, rows_))
    return ShownDrawing::function_key_row;
  // The rest only for changes of the typed line itself.
  if (screen.written() || at_row_ >= rows_) return ShownDrawing::none;
  // A line that runs on from the cursor's row into the next one, the cursor
  // ending there: drawn as a terminal's echo goes, the cells of the row, a
  // line end (which scrolls the view at its bottom row), the cells of the
  // next row.
  if (events.size() == 1 && events.front().kind == ScreenEvent::Kind::scroll_view &&
      events.front().count == 1 && at_row_ == rows_ - 1 && at.row == at_row_ &&
      only_rows_dirty(at_row_ - 1, at_row_))
    return ShownDrawing::into_next_row;
  if (!events.empty() || screen.row_dirty(rows_)) return ShownDrawing::none;
  if (at.row == at_row_ + 1 && only_rows_dirty(at_row_, at.row)) return ShownDrawing::into_next_row;
  // Any other change of it, on rows of the text view.
  return ShownDrawing::line_edit;
}

void Renderer::draw_into_next_row(const Screen& screen, std::string& out) {
  // The row the cursor stood on, before the view's scroll if there is one:
  // its cells then move up with it.
  const int scrolled = screen.events().empty() ? 0 : 1;
  const int terminal_row = at_row_;
  set_attribute(out);
  draw_row(screen, out, terminal_row - scrolled, false, scrolled);
  // CR also ends a pending wrap after the row's last cell; the line feed is
  // never at the bottom-right cell, which is outside the scroll region.
  if (!position_known_ || at_column_ != 1) out += '\r';
  out += '\n';
  known_at(terminal_row + 1 - scrolled, 1);
  draw_row(screen, out, at_row_, false, 0);
}

void Renderer::line_edit_pass(const Screen& screen, std::string& out, const LineEditPass& pass) {
  const Position at = screen.cursor();
  bool saved = false;
  const auto write_piece = [&](int row, int first, int last) {
    if (pass.save && !saved && row == at.row && first <= at.column && at.column <= last) {
      if (at.column > first) write_cells(screen, out, row, first, at.column - 1, 0);
      move_to(out, row, at.column);
      out += save_cursor;
      saved = true;
      write_cells(screen, out, row, at.column, last, 0);
    } else {
      write_cells(screen, out, row, first, last, 0);
    }
  };
  std::vector<int> rows = dirty_rows_between(screen, 1, rows_ - 1);
  if (pass.bottom_up) std::reverse(rows.begin(), rows.end());
  for (const int row : rows) {
    for_each_run(
        screen.dirty_first(row), screen.dirty_last(row),
        [&](int column) { return screen.dirty(row, column); },
        [&](int first, int last) {
          // Split where the cursor, on another row, stands over the run: a
          // move straight up or down starts its rest, its start comes after.
          if (pass.split && position_known_ && at_row_ != row && first < at_column_ && at_column_ <= last) {
            const int middle = at_column_;
            write_piece(row, middle, last);
            write_piece(row, first, middle - 1);
          } else {
            write_piece(row, first, last);
          }
        });
  }
  if (saved) {
    // CR ends a pending wrap in one byte; the restore then places the cursor.
    if (pending_wrap_) out += '\r';
    out += restore_cursor;
    known_at(at.row, at.column);
  }
  move_to(out, at.row, at.column);
}

void Renderer::draw_line_edit(const Screen& screen, std::string& out) {
  // The rows from the top and from the bottom, each way with and without a
  // save of the cursor at the cell where it ends (a restore costs less than
  // a move back), and each of those again with a run split where the cursor
  // stands over it: the fewest bytes win, the first of equals.
  set_attribute(out);
  const bool known = position_known_;
  const bool pending = pending_wrap_;
  const int row = at_row_;
  const int column = at_column_;
  std::string best;
  bool chosen = false;
  for (const bool split : {false, true}) {
    for (const bool bottom_up : {false, true}) {
      for (const bool save : {false, true}) {
        position_known_ = known;
        pending_wrap_ = pending;
        at_row_ = row;
        at_column_ = column;
        std::string bytes;
        line_edit_pass(screen, bytes, {bottom_up, save, split});
        if (!chosen || bytes.size() < best.size()) best = std::move(bytes);
        chosen = true;
      }
    }
  }
  // Every pass ends with the cursor at its cell (the terminal shows the
  // whole screen from its first cell).
  known_at(screen.cursor().row, screen.cursor().column);
  out += best;
}

void Renderer::draw_function_key_row(const Screen& screen, std::string& out) {
  // The save takes the attribute too: set before it, it is still set after.
  set_attribute(out);
  const int row = at_row_;
  const int column = at_column_;
  out += save_cursor;
  draw_row(screen, out, rows_, false, 0);
  // CR ends a pending wrap in one byte; the restore then places the cursor.
  if (pending_wrap_) out += '\r';
  out += restore_cursor;
  known_at(row, column);
}

void Renderer::finish_cursor(const Screen& screen, std::string& out) {
  if (screen.cursor_visible()) {
    const Position at = screen.cursor();
    move_to(out, std::min(at.row, top_ + terminal_rows_ - 1),
            std::min(std::min(at.column, columns_), left_ + terminal_columns_ - 1));
  }
  finish_cursor_look(screen, out);
}

void Renderer::finish_cursor_look(const Screen& screen, std::string& out) {
  if (!screen.cursor_visible()) {
    if (cursor_shown_) out += hide_cursor;
    cursor_shown_ = false;
    return;
  }
  if (!shape_known_ || shape_ != screen.cursor_shape()) {
    const CursorShapeCodes& codes = shape_codes_for(linux_console_);
    switch (screen.cursor_shape()) {
      case CursorShape::underline:
        out += codes.underline;
        break;
      case CursorShape::lower_half:
        out += codes.lower_half;
        break;
    }
    shape_ = screen.cursor_shape();
    shape_known_ = true;
  }
  if (!cursor_shown_) out += show_cursor;
  cursor_shown_ = true;
}

bool Renderer::choose_viewport(const Screen& screen) {
  const Position at = screen.used() ? screen.cursor() : screen.display_cursor();
  const int top = first_shown(at.row, rows_, terminal_rows_);
  const int left = first_shown(std::min(at.column, columns_), columns_, terminal_columns_);
  if (top == top_ && left == left_) return false;
  top_ = top;
  left_ = left;
  forget_position();
  return true;
}

void Renderer::render_at_terminal_cursor(Screen& screen, std::string& out) {
  if (!taken_) {
    out += hide_cursor;
    cursor_shown_ = false;
    taken_ = true;
  }
  out.append(static_cast<std::size_t>(std::min(screen.bells(), 16)), '\a');
  finish_cursor_look(screen, out);
  screen.forget_changes();
}

void Renderer::render(Screen& screen, std::string& out) {
  if (!screen.changed()) return;
  if (at_terminal_cursor_) return render_at_terminal_cursor(screen, out);
  const bool drawing = !screen.events().empty() || screen.bells() > 0 || !screen.dirty_rows().empty();
  ShownDrawing shown = ShownDrawing::none;
  if (!taken_) {
    take(out);
  } else if (drawing && cursor_shown_) {
    shown = shown_drawing(screen);
    if (shown == ShownDrawing::none) {
      out += hide_cursor;
      cursor_shown_ = false;
    }
  }
  switch (shown) {
    case ShownDrawing::into_next_row:
      draw_into_next_row(screen, out);
      return finish_frame(screen, out);
    case ShownDrawing::function_key_row:
      draw_function_key_row(screen, out);
      return finish_frame(screen, out);
    case ShownDrawing::line_edit:
      draw_line_edit(screen, out);
      return finish_frame(screen, out);
    case ShownDrawing::none:
    case ShownDrawing::along_row:  // the general way, with nothing to hide
      break;
  }

  bool all_view = false;
  bool all_screen = false;
  if (choose_viewport(screen)) {
    // The terminal is smaller than the screen and now shows another part of it.
    if (cursor_shown_) out += hide_cursor;
    cursor_shown_ = false;
    all_screen = true;
  }
  for (const ScreenEvent& event : screen.events()) {
    switch (event.kind) {
      case ScreenEvent::Kind::clear:
        set_attribute(out);
        clear_terminal(out);
        all_view = all_screen = false;
        break;
      case ScreenEvent::Kind::scroll_view:
        if (all_view || all_screen) break;
        if (!view_region_usable()) {
          all_view = true;
          break;
        }
        // A line feed at the bottom of the scroll region moves rows 1..H-1.
        set_attribute(out);
        move_to(out, rows_ - 1, 1);
        out.append(static_cast<std::size_t>(std::min(event.count, rows_ - 1)), '\n');
        break;
      case ScreenEvent::Kind::scroll_screen:
        if (all_screen) break;
        if (terminal_rows_ < rows_) {
          all_screen = true;
          break;
        }
        set_attribute(out);
        append_region(out, 1, rows_);
        append_position(out, rows_, 1);
        out.append(static_cast<std::size_t>(std::min(event.count, rows_)), '\n');
        set_view_region(out);
        forget_position();
        break;
    }
  }
  draw_damage(screen, out, all_view, all_screen);
  finish_frame(screen, out);
}

void Renderer::finish_frame(Screen& screen, std::string& out) {
  out.append(static_cast<std::size_t>(std::min(screen.bells(), 16)), '\a');
  finish_cursor(screen, out);
  screen.forget_changes();
}

void Renderer::redraw(Screen& screen, std::string& out, int terminal_columns, int terminal_rows) {
  terminal_columns_ = std::max(terminal_columns, 1);
  terminal_rows_ = std::max(terminal_rows, 1);
  shape_known_ = false;
  if (at_terminal_cursor_) {
    // Nothing of the screen is on the terminal: only the cursor's look is
    // taken again.
    taken_ = false;
    return render_at_terminal_cursor(screen, out);
  }
  take(out);
  set_attribute(out);
  clear_terminal(out);
  choose_viewport(screen);
  const int last_row = last_shown_row();
  for (int row = top_; row <= last_row; ++row)
    for_each_run(
        left_, last_shown_column(), [&](int column) { return !is_blank(screen.cell(row, column).byte); },
        [&](int first, int last) { write_cells(screen, out, row, first, last, 0); });
  finish_cursor(screen, out);
  screen.forget_changes();
}

std::string Renderer::take_again() const {
  std::string out;
  if (!taken_) return out;
  out += hide_cursor;
  if (at_terminal_cursor_) return out;
  if (view_region_usable()) append_region(out, 1, rows_ - 1);
  out += attribute_07;
  return out;
}

std::string Renderer::give_back(const Screen& screen) const {
  std::string out;
  append_give_back(screen, out);
  return out;
}

Renderer::GiveBackCursor Renderer::give_back_cursor(const Screen& screen) const {
  const bool blank_row_h = screen.function_key_line() && rows_ - top_ + 1 <= terminal_rows_;
  Position at = screen.used() ? screen.cursor() : screen.display_cursor();
  // The shell's prompt follows on a row of its own: never on a row that
  // holds the program's text at or after the cursor, nor over a later row
  // that holds some.
  auto text_on = [&](int row, int column) {
    if (row == rows_ && blank_row_h) return false;
    return holds_text(screen, row, column);
  };
  if (text_on(at.row, at.column)) {
    at = {at.row + 1, 1};
    while (at.row <= rows_ && text_on(at.row, 1)) ++at.row;
  }
  const int row = at.row - top_ + 1;
  if (row > terminal_rows_) return {terminal_rows_, 1, true};
  const int shown_columns = std::min(columns_ - left_ + 1, terminal_columns_);
  return {row, std::clamp(at.column - left_ + 1, 1, shown_columns), false};
}

void Renderer::append_give_back(const Screen& screen, std::string& out) const {
  if (!taken_) return;
  if (at_terminal_cursor_) {
    out += shape_codes_for(linux_console_).usual;
    out += show_cursor;
    return;
  }
  // In terminal coordinates: the viewport's rows and columns.
  const int shown_columns = std::min(columns_ - left_ + 1, terminal_columns_);
  const bool row_h_shown = rows_ - top_ + 1 <= terminal_rows_;
  const bool blank_row_h = screen.function_key_line() && row_h_shown;
  if (blank_row_h) {
    out += attribute_07;
    append_position(out, rows_ - top_ + 1, 1);
    out.append(static_cast<std::size_t>(shown_columns), ' ');
  }
  out += reset_region;
  out += reset_attributes;
  const GiveBackCursor at = give_back_cursor(screen);
  if (at.line_feed) {
    // Below the terminal's last row: a line feed there scrolls it up.
    append_position(out, terminal_rows_, 1);
    out += '\n';
  } else {
    append_position(out, at.row, at.column);
  }
  out += shape_codes_for(linux_console_).usual;
  out += show_cursor;
}

}  // namespace zvenocal
