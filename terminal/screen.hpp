// The text screen as the program sees it: W x H cells of a code-page-866 byte
// and an attribute, the text view (rows 1..H-1) in which all printing and
// scrolling happen, row H for the function-key line, the cursor of the screen
// writer with its pending wrap, and the display cursor at which reports are
// written teletype-fashion.
//
// The model is pure: it never writes a byte anywhere. It records what changed
// since the renderer last looked (damaged cells, scrolls, clears, bells) so
// that only the difference is sent to the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zvenocal {

// Light grey on black: the colour of every cell the program writes or clears.
inline constexpr std::uint8_t default_attribute = 0x07;

struct Cell {
  std::uint8_t byte = 0x20;
  std::uint8_t attribute = default_attribute;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// A screen position, 1-based. For the cursor the column may be W + 1: the
// pending wrap after a character filled the last cell of a row.
struct Position {
  int row = 1;
  int column = 1;

  friend bool operator==(const Position&, const Position&) = default;
};

// The two shapes of the visible cursor while a line is read.
enum class CursorShape : std::uint8_t {
  underline,   // overwrite mode
  lower_half,  // insert mode
};

// A change that moves or wipes many cells at once, in the order it happened.
// Cell damage recorded after it is already expressed in the moved positions.
struct ScreenEvent {
  enum class Kind : std::uint8_t {
    clear,          // every cell blank with the default attribute
    scroll_view,    // rows 1..H-1 up by `count`, row H untouched
    scroll_screen,  // rows 1..H up by `count`
  };
  Kind kind = Kind::clear;
  int count = 1;

  friend bool operator==(const ScreenEvent&, const ScreenEvent&) = default;
};

class Screen {
 public:
  // `start` is where the terminal's cursor was found; a start on row H puts
  // the cursor on row H-1 and scrolls the text view once at the first screen
  // operation. Sizes below 2 x 2 are raised to 2 x 2.
  Screen(int columns, int rows, Position start);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int view_rows() const { return rows_ - 1; }

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  Position cursor() const { return cursor_; }
  Position display_cursor() const { return display_; }
  // Whether any screen operation has run yet.
  bool used() const { return used_; }

  // --- the screen writer ---------------------------------------------------
  // Writes a character or interprets a control byte at the cursor.
  void put_char(std::uint8_t byte);
  // The line end: column 1, next row, scrolling the view on its bottom row.
  void line_end();
  void clear_screen();
  // Before an item of `length` bytes: a line end when it does not fit in the
  // room left on the row and the cursor is not in column 1.
  void fit(std::size_t length);

  // --- the function-key line on row H ---------------------------------------
  void set_function_key_line(bool on);
  bool function_key_line() const { return function_keys_; }

  // --- cursor placement, as the line input needs it --------------------------
  // Puts the cursor at `at` (a text-view cell); the display cursor follows.
  void place_cursor(Position at);
  void show_cursor(CursorShape shape);
  void hide_cursor();
  bool cursor_visible() const { return cursor_visible_; }
  CursorShape cursor_shape() const { return shape_; }
  // Stores `byte` as a character in a text-view cell without moving the
  // cursor; the display cursor goes just after it.
  void store(Position at, std::uint8_t byte);
  // One scroll of the text view.
  void scroll_view();
  // How often the text view has scrolled since the start; lets a caller that
  // remembers positions follow the text up.
  std::uint64_t view_scrolls() const { return view_scrolls_; }

  // --- console output through the display cursor ----------------------------
  // A character into the cell at the display cursor, keeping that cell's
  // colour; 0Dh to column 1; 0Ah one row down (the whole screen scrolls on row
  // H) and the cursor to column 1 of the next text-view row; 07h the bell.
  void teletype(std::uint8_t byte);

  // --- recorded changes -----------------------------------------------------
  bool dirty(int row, int column) const { return dirty_[index(row, column)] != 0; }
  bool row_dirty(int row) const { return row_dirty_[static_cast<std::size_t>(row - 1)] != 0; }
  // The dirty rows, in the order they became dirty: a change looks at these
  // alone, whatever the size of the screen.
  std::span<const int> dirty_rows() const { return dirty_rows_; }
  // The first and last dirty columns of a dirty row: no cell outside them is.
  int dirty_first(int row) const { return dirty_first_[static_cast<std::size_t>(row - 1)]; }
  int dirty_last(int row) const { return dirty_last_[static_cast<std::size_t>(row - 1)]; }
  // The last column of a row that holds a character other than a blank or
  // 00h (0: none).
  int last_text_column(int row) const { return last_text_[static_cast<std::size_t>(row - 1)]; }
  std::span<const ScreenEvent> events() const { return events_; }
  int bells() const { return bells_; }
  // Something for the renderer: damage, an event, a bell, or a change of the
  // cursor's visibility, shape or (while visible) position.
  bool changed() const { return changed_; }
  // Whether anything but cursor placement and stored cells (the typed line's
  // own changes) happened: the screen writer, console output, a clear, the
  // function-key line, a redraw; a bell does not count.
  bool written() const { return written_; }
  void forget_changes();
  // Every cell counts as damaged (a redraw from scratch).
  void damage_all();

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  void begin_operation();
  void set_cell(int row, int column, std::uint8_t byte, std::uint8_t attribute);
  void write_character(std::uint8_t byte);
  void draw_row_h();
  void teletype_wrap();
  void scroll_rows(int last_row, ScreenEvent::Kind kind);
  // The lists of dirty and inked rows made again from the rows' marks.
  void list_marked_rows();
  void add_event(ScreenEvent::Kind kind);

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  std::vector<std::uint8_t> dirty_;
  std::vector<std::uint8_t> row_dirty_;
  std::vector<int> dirty_rows_;
  std::vector<int> dirty_first_;
  std::vector<int> dirty_last_;
  std::vector<int> last_text_;
  // The last column of each row written since the row was last blank: the
  // cells after it still hold blanks.
  std::vector<int> written_end_;
  // Rows that may hold something other than blanks in attribute 07h, and
  // the list of them (a clear looks at these alone).
  std::vector<std::uint8_t> row_inked_;
  std::vector<int> inked_rows_;
  std::vector<ScreenEvent> events_;
  int bells_ = 0;
  bool changed_ = false;
  bool written_ = false;

  Position cursor_;
  Position display_;
  bool used_ = false;
  bool start_scroll_ = false;
  bool function_keys_ = false;
  bool cursor_visible_ = false;
  CursorShape shape_ = CursorShape::underline;
  std::uint64_t view_scrolls_ = 0;
};

// Where the line being typed is shown and how it is drawn again: byte i of the
// line stands i cells after the cell where the prompt ended, running on from
// column W of a row to column 1 of the next; when the line runs past the
// bottom of the text view, the view scrolls and the start moves up with it.
// Every byte is shown as a character; no control byte is interpreted.
class EchoLayout {
 public:
  // Starts at the cursor. When the prompt ended in column W (the cursor is at
  // the pending wrap), the wrap is made at once: a blank in column 1 of the
  // next row, and the line starts on that cell.
  explicit EchoLayout(Screen& screen);

  // The line after a change: bytes from `first_changed` to the end written
  // again, the cells the old line used beyond the new end blanked, then the
  // cursor at the editing cursor's cell.
  void redisplay(std::string_view line, std::size_t first_changed, std::size_t old_length,
                 std::size_t edit_cursor);
  // The cursor to the editing cursor's cell, the line being unchanged.
  void place_cursor(std::size_t edit_cursor);
  // After Enter: the cursor stays at the editing cursor's cell, from whose row
  // the following output continues.
  void finish();

  // The cell of line position `position` now (the row may lie above the view
  // after scrolls, never below it once the cell has been shown).
  Position cell_of(std::size_t position) const;

 private:
  long long linear(std::size_t position) const;
  // Scrolls the view until the cell of `position` lies inside it.
  void bring_into_view(std::size_t position);
  void write_at(std::size_t position, std::uint8_t byte);

  Screen* screen_;
  long long start_;  // (row - 1) * W + column - 1 of byte 0 when view_scrolls() was `scrolls_`
  std::uint64_t scrolls_;
  std::vector<std::uint8_t> shown_;
  std::size_t edit_cursor_ = 0;
};

}  // namespace zvenocal
