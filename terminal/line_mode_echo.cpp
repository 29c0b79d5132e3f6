#include "terminal/line_mode_echo.hpp"

#include <algorithm>
#include <charconv>

namespace zvenocal {

namespace {

void append_move(std::string& out, long long distance, char final_byte) {
  out += "\x1b[";
  if (distance != 1) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, distance);
    out.append(digits, result.ptr);
  }
  out += final_byte;
}

}  // namespace

LineModeEcho::LineModeEcho(int columns, int start_column) : columns_(std::max(columns, 1)) {
  const long long column = std::max(start_column, 1) - 1;
  start_ = column % columns_;
  // A prompt that filled its row's last column leaves the terminal at its
  // pending wrap: the line starts in column 1 of the next row.
  pending_ = column > 0 && start_ == 0;
  if (pending_) start_ = columns_;
  at_ = start_;
}

void LineModeEcho::move_to(long long cell, std::string& out) {
  if (pending_) {
    if (cell == at_) {
      // Onto the row after, as the wrap would go (scrolling at the bottom).
      out += "\r\n";
      pending_ = false;
      return;
    }
    // CR ends the pending wrap on every terminal.
    out += '\r';
    pending_ = false;
    at_ -= columns_;
  }
  if (cell == at_) return;
  const long long row = cell / columns_;
  const long long from_row = at_ / columns_;
  if (row < from_row) append_move(out, from_row - row, 'A');
  // Down by line feeds: a row of the line not yet reached is made the way
  // the terminal's wrap makes it, by a scroll at the bottom.
  if (row > from_row) out.append(static_cast<std::size_t>(row - from_row), '\n');
  const long long column = cell % columns_;
  const long long from = at_ % columns_;
  if (column != from) {
    if (column == 0)
      out += '\r';
    else if (column == from - 1)
      out += '\b';
    else if (column < from)
      append_move(out, from - column, 'D');
    else
      append_move(out, column - from, 'C');
  }
  at_ = cell;
}

void LineModeEcho::write_glyph(std::string_view glyph, std::string& out) {
  if (pending_) {
    out += "\r\n";
    pending_ = false;
  }
  out += glyph;
  ++at_;
  if (at_ % columns_ == 0) pending_ = true;
}

void LineModeEcho::redisplay(std::string_view line, std::size_t first_changed, std::size_t edit_cursor,
                             const Renderer& glyphs, std::string& out) {
  const std::size_t from = std::min(first_changed, shown_);
  const std::size_t end = std::max(line.size(), shown_);
  if (from < end) {
    move_to(cell_of(from), out);
    for (std::size_t i = from; i < end; ++i)
      write_glyph(glyphs.glyph(i < line.size() ? static_cast<std::uint8_t>(line[i]) : std::uint8_t{' '}),
                  out);
  }
  shown_ = line.size();
  move_to(cell_of(edit_cursor), out);
}

void LineModeEcho::place_cursor(std::size_t edit_cursor, std::string& out) {
  move_to(cell_of(edit_cursor), out);
}

void LineModeEcho::take_back(bool line_end_follows, const Renderer& glyphs, std::string& out) {
  const bool line_empty = shown_ == 0;
  if (shown_ > 0) {
    move_to(cell_of(0), out);
    for (std::size_t i = 0; i < shown_; ++i) write_glyph(glyphs.glyph(' '), out);
    shown_ = 0;
  }
  // After a prompt that filled its row the line's copy starts on the next
  // row, where the wrap takes it: unless no line but its end follows, which
  // goes from the prompt's own row.
  if (line_end_follows && line_empty && start_ == columns_) {
    if (pending_) return;
    move_to(cell_of(0), out);
    append_move(out, 1, 'A');
    at_ -= columns_;
    return;
  }
  move_to(cell_of(0), out);
}

}  // namespace zvenocal
