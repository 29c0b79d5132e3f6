// Turns the changes that the screen model recorded into terminal bytes.
//
// The terminal is taken as found (no alternate screen). On first use it gets a
// scroll region over the text view, so that a scroll of rows 1..H-1 is one line
// feed at the region's bottom and row H stays put; the cursor is hidden while
// anything is written and shown only while a line is read, with these
// exceptions, all while the cursor stays shown in the same shape and a typed
// key costs little more than the cells it changes: an edit of the line on the
// cursor's own row, whose cells are written where the cursor stands as it
// moves along the row; a line that runs on into the next row, written as a
// terminal's echo goes (the cells, CR LF, which scrolls the view at its
// bottom row, the cells of the next row); any other change of the typed line
// alone (Screen::written() false), rows from the top or from the bottom, with
// or without a save of the cursor (ESC 7) at the cell where it ends and a
// restore (ESC 8) after, whichever costs least; and row H alone, written
// between a save and a restore. Cells go out as the PC's glyphs in the
// terminal's character set; only damaged cells are sent, and the cursor is
// positioned only where a run of output does not already start at it, by a
// relative move (CR, BS, CR LF, up, a reverse index for one row up from
// below the region's top row, down, left, right, a column of the row by its
// number) inside the scroll region where that is no longer than an absolute
// position. Nothing is ever written straight after a row's last cell but a
// CR, a move right or an explicit position (of a cell, or of a column of
// the row), which end the terminal's pending wrap there; a restore of the
// cursor comes only after one of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.hpp"
#include "terminal/screen.hpp"

namespace zvenocal {

class Renderer {
 public:
  // `columns` x `rows` is the model's size; the terminal is assumed to be the
  // same size until told otherwise by `redraw`. `linux_console` selects the
  // Linux console's own cursor-shape codes. `at_terminal_cursor`: the
  // terminal is no screen of the program's (its output goes elsewhere, and
  // only the typed line is drawn there, by LineModeEcho): of the screen's
  // changes only the bells and the cursor's visibility and shape are sent,
  // never a position, a cell, a clear or a scroll region, and the give-back
  // leaves the cursor where it stands.
  Renderer(int columns, int rows, const platform::Charset& charset, bool linux_console,
           bool at_terminal_cursor = false);

  // Appends the bytes that bring the terminal up to date with `screen` and
  // makes the screen forget its recorded changes. Appends nothing when there
  // is nothing to do.
  void render(Screen& screen, std::string& out);

  // Appends a redraw from scratch, for a terminal whose content is unknown
  // (after a stop and continue, or a resize): the program keeps its own size.
  // A terminal of `terminal_columns` x `terminal_rows` smaller than the screen
  // shows the part of the screen that holds the cursor, from now on.
  void redraw(Screen& screen, std::string& out, int terminal_columns, int terminal_rows);

  // The bytes that give the terminal back: the function-key row blanked when
  // it is shown, scroll region and attributes reset, the cursor placed at the
  // screen writer's cursor (the display cursor while the screen writer has
  // not been used), or below it when its row holds text at or after it, and
  // shown with its usual shape. Empty when the terminal was never taken.
  std::string give_back(const Screen& screen) const;
  // The same, appended to `out`.
  void append_give_back(const Screen& screen, std::string& out) const;

  // Where the give-back leaves the terminal's cursor, in the terminal's
  // rows and columns; `line_feed`: on its last row after a line feed there.
  struct GiveBackCursor {
    int row = 1;
    int column = 1;
    bool line_feed = false;
    friend bool operator==(const GiveBackCursor&, const GiveBackCursor&) = default;
  };
  GiveBackCursor give_back_cursor(const Screen& screen) const;

  // The bytes that take the terminal again after it was given back for a
  // stop; a redraw follows them.
  std::string take_again() const;

  // Whether the terminal has been taken (something was rendered).
  bool taken() const { return taken_; }
  // The terminal bytes for the glyph of a code-page-866 cell byte.
  std::string_view glyph(std::uint8_t byte) const { return {glyphs_[byte].bytes.data(), glyphs_[byte].size}; }

 private:
  struct Encoded {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
  };

  bool view_region_usable() const;
  // The scroll region over the text view, or none where it is not usable.
  void set_view_region(std::string& out) const;
  // The last screen row and column the terminal shows.
  int last_shown_row() const;
  int last_shown_column() const;
  // The scroll region's bottom row in the terminal (its top is row 1).
  int region_bottom() const;
  // Picks the part of the screen that a smaller terminal shows, the part
  // that holds the cursor; true when it changed.
  bool choose_viewport(const Screen& screen);
  void take(std::string& out);
  // The terminal's cursor stands at (row, column) of the terminal, or where
  // it stands is not known.
  void known_at(int row, int column);
  void forget_position();
  // Home and erase the whole terminal (in the attribute set).
  void clear_terminal(std::string& out);
  void move_to(std::string& out, int row, int column);
  void set_attribute(std::string& out);
  // Cells of screen row `row` go to terminal row `row + shift` (before the
  // viewport's offset).
  void write_cells(const Screen& screen, std::string& out, int row, int first, int last, int shift);
  void draw_row(const Screen& screen, std::string& out, int row, bool whole, int shift);
  void draw_damage(const Screen& screen, std::string& out, bool all_view, bool all_screen);
  void finish_cursor(const Screen& screen, std::string& out);
  // The cursor's shape and visibility as the screen has them, where it stands.
  void finish_cursor_look(const Screen& screen, std::string& out);
  void render_at_terminal_cursor(Screen& screen, std::string& out);
  // The bells, the cursor, and the screen's changes forgotten.
  void finish_frame(Screen& screen, std::string& out);
  // The cursor is shown where the renderer knows, in the screen's shape.
  bool cursor_stays_shown(const Screen& screen) const;
  bool within_cursor_row(const Screen& screen) const;
  // How a change is drawn while the cursor stays shown, if it can be.
  enum class ShownDrawing : std::uint8_t { none, along_row, into_next_row, function_key_row, line_edit };
  ShownDrawing shown_drawing(const Screen& screen) const;
  void draw_into_next_row(const Screen& screen, std::string& out);
  void draw_function_key_row(const Screen& screen, std::string& out);
  void draw_line_edit(const Screen& screen, std::string& out);
  // One way of drawing the typed line's changes: the rows from the bottom
  // up, a save of the cursor at the cell where it ends, runs split where
  // the cursor stands over them from another row.
  struct LineEditPass {
    bool bottom_up = false;
    bool save = false;
    bool split = false;
  };
  void line_edit_pass(const Screen& screen, std::string& out, const LineEditPass& pass);

  int columns_;
  int rows_;
  int terminal_columns_;
  int terminal_rows_;
  // The screen's cell shown in the terminal's top-left corner.
  int top_ = 1;
  int left_ = 1;
  bool linux_console_;
  bool at_terminal_cursor_;
  std::array<Encoded, 256> glyphs_{};

  bool taken_ = false;
  bool attribute_set_ = false;
  bool position_known_ = false;
  // At the pending wrap after the last column of row at_row_.
  bool pending_wrap_ = false;
  int at_row_ = 1;
  int at_column_ = 1;
  bool cursor_shown_ = false;
  bool shape_known_ = false;
  CursorShape shape_ = CursorShape::underline;
};

}  // namespace zvenocal
