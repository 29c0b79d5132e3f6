// The echo of the line being typed on a terminal that shows the program's
// output only through some other program (standard output is redirected,
// standard input is the terminal: `zvenocal | tee log`). The terminal is no
// screen of the program's then: its cursor stands wherever that output left
// it. So the line is drawn as a line-mode program's echo stands, from the
// terminal's own cursor, with relative moves only (CR, BS, LF, cursor left,
// right and up): no position on the screen, no clear, no scroll region.
//
// The line's cells follow each other from the start, wrapping at the
// terminal's last column as the terminal wraps the output it is shown. After
// a character in the last column the next row is reached by CR LF, never by
// the terminal's pending wrap, whose moves differ between terminals.
//
// The program writes each accepted line after its prompt into its output, so
// the echo is only a stand-in for that copy: at Enter (and when the program
// ends while a line is read) the echo is taken back, its cells blanked and
// the cursor put where it began, and the copy that comes through the other
// program stands in its place, once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal/renderer.hpp"

namespace zvenocal {

class LineModeEcho {
 public:
  // `columns`: the terminal's width; `start_column` (1-based): the output
  // column at which the prompt ended, as counted along the output stream
  // (without wraps: it may exceed `columns`).
  LineModeEcho(int columns, int start_column);

  // The line after a change: bytes from `first_changed` to the end drawn
  // again (each as a character, through `glyphs`), the cells the echo showed
  // beyond the new end blanked, then the cursor at the editing cursor.
  void redisplay(std::string_view line, std::size_t first_changed, std::size_t edit_cursor,
                 const Renderer& glyphs, std::string& out);
  // The cursor to the editing cursor, the line being unchanged.
  void place_cursor(std::size_t edit_cursor, std::string& out);
  // The cells the echo shows blanked, the cursor where the copy that takes
  // the echo's place will start: the line shown and a line end
  // (`line_end_follows`), or text straight after the prompt.
  void take_back(bool line_end_follows, const Renderer& glyphs, std::string& out);

 private:
  // Cell positions count along the rows from column 1 of the row the
  // terminal's cursor stood on at the start.
  long long cell_of(std::size_t position) const { return start_ + static_cast<long long>(position); }
  void move_to(long long cell, std::string& out);
  void write_glyph(std::string_view glyph, std::string& out);

  long long columns_;
  long long start_;
  // The cell the terminal's cursor stands on; with `pending_`, it stands on
  // the last column of the row before, with the wrap pending.
  long long at_;
  bool pending_;
  // The line's cells the echo shows (blanks beyond them).
  std::size_t shown_ = 0;
};

}  // namespace zvenocal
