// A program under test in a pseudo-terminal whose other side is a terminal
// emulator (libvterm): tests type keys, send signals and read the emulated
// screen cell by cell, then check what the program left the terminal in.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"

namespace e2e {

struct Color {
  enum class Kind { default_color, indexed, rgb };
  Kind kind = Kind::default_color;
  uint8_t index = 0;
  uint8_t red = 0, green = 0, blue = 0;

  static Color indexed_color(uint8_t i) { return {Kind::indexed, i, 0, 0, 0}; }
  static Color rgb_color(uint8_t r, uint8_t g, uint8_t b) { return {Kind::rgb, 0, r, g, b}; }
  static Color default_color() { return {}; }
  bool operator==(const Color& o) const;
  std::string describe() const;
};
std::ostream& operator<<(std::ostream& os, const Color& c);

struct Cell {
  char32_t ch = 0;           // first code point; 0 for a cell never written or erased
  std::u32string combining;  // code points combined onto ch
  int width = 1;             // 2 for the left half of a wide character
  Color fg, bg;
  bool bold = false, underline = false, italic = false, blink = false, reverse = false;
  std::string utf8() const;  // the cell's text; a blank for an empty cell
};

enum class CursorShape { block, underline, bar };
std::ostream& operator<<(std::ostream& os, CursorShape shape);

struct Position {
  int row = 1;  // 1-based, like the program's own rows and columns
  int col = 1;
  bool operator==(const Position& o) const { return row == o.row && col == o.col; }
};
std::ostream& operator<<(std::ostream& os, const Position& p);

// One control sequence ESC [ ... seen in what the program wrote.
struct CsiSequence {
  char leader = 0;            // '?', '>', '<' or '=' right after ESC [, else 0
  std::string params;         // parameter bytes after the leader, e.g. "1;24"
  std::string intermediates;  // e.g. " " in ESC [ 4 SP q
  char final_byte = 0;
  size_t offset = 0;         // where its ESC stands in raw_output()
  std::string text() const;  // printable form, e.g. "CSI ?25l"
};

enum class StdinSource { pty, file, pipe, dev_null, closed };
enum class OutputSink { pty, file, pipe };

struct PtyOptions {
  std::vector<std::string> argv;
  // A UTF-8 terminal like the emulator, unless the test says otherwise.
  Environment env{true, {"TERM=xterm-256color", "LANG=C.UTF-8"}};
  int cols = 80;
  int rows = 25;
  // The size the kernel reports for the pseudo-terminal, when it is to differ
  // from the emulator's (an absurd size that no emulator could hold); 0: the same.
  int kernel_cols = 0;
  int kernel_rows = 0;
  std::string working_dir;

  // The terminal's answers to the program's queries (cursor position, device
  // attributes): like a real terminal, or none at all.
  bool answer_queries = true;
  // Answer CSI ? u with the current keyboard flags, as a terminal with the
  // kitty keyboard protocol does, before the device-attributes answer.
  bool kitty_keyboard = false;
  // A slow terminal: every answer is held back this long. Bytes sent by the
  // test after an answer was queued wait behind it.
  milliseconds answer_delay{0};

  StdinSource stdin_source = StdinSource::pty;
  std::string stdin_path;        // for StdinSource::file
  std::string stdin_bytes;       // for StdinSource::pipe, written as the child reads
  bool close_stdin_pipe = true;  // close the pipe once stdin_bytes are written
  OutputSink stdout_sink = OutputSink::pty;
  std::string stdout_path;  // for OutputSink::file
  OutputSink stderr_sink = OutputSink::pty;
  std::string stderr_path;
};

class PtySession {
 public:
  // Throws std::runtime_error when no pseudo-terminal can be had or the
  // program cannot be started.
  explicit PtySession(PtyOptions options);
  ~PtySession();  // kills and reaps the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Whether this machine gives out pseudo-terminals at all; tests skip without.
  static bool pty_available();

  pid_t pid() const;
  int rows() const;
  int cols() const;

  // Input. Bytes are written in order; whatever the terminal cannot take at
  // once is written by later pumping.
  void send(std::string_view bytes);
  void send_signal(int sig);
  void write_stdin_pipe(std::string_view bytes);
  void close_stdin_pipe();
  // New terminal size: the emulator and the pty change, the kernel sends SIGWINCH.
  void resize(int cols, int rows);
  // The terminal goes away: master and the kept slave are closed.
  void hang_up();

  // Output. Every wait pumps the program's output into the emulator and
  // returns when the condition holds, the timeout runs out, or the child has
  // ended and nothing more can change.
  void pump(milliseconds max_wait);
  bool wait_until(const std::function<bool()>& pred, milliseconds timeout);
  // Row 0 means any row; the text is UTF-8 and may stand anywhere in the row.
  bool wait_for_text(int row, std::string_view text, milliseconds timeout);
  // Until the program has written nothing for `quiet`.
  bool wait_for_quiet(milliseconds quiet, milliseconds timeout);
  ExitStatus wait_exit(milliseconds timeout);
  bool exited() const;

  // The screen, 1-based rows and columns.
  std::string row_text(int row) const;  // UTF-8, cols() cells wide, blanks kept
  std::string screen_text() const;      // all rows, each ended by '\n'
  Cell cell(int row, int col) const;
  std::optional<Position> find_text(std::string_view text) const;
  Position cursor() const;
  bool cursor_visible() const;
  CursorShape cursor_shape() const;
  bool cursor_blink() const;
  int bell_count() const;
  bool alt_screen_seen() const;
  const std::vector<std::string>& scrollback() const;  // rows scrolled off the top, oldest first
  std::string dump() const;                            // for failure messages

  // What the program wrote, and what the terminal answered.
  const std::string& raw_output() const;
  const std::vector<CsiSequence>& csi_sequences() const;
  std::optional<CsiSequence> last_csi(char final_byte, std::string_view intermediates = "",
                                      char leader = 0) const;
  const std::string& answers_sent() const;
  const std::string& stdout_bytes() const;  // with OutputSink::pipe
  const std::string& stderr_bytes() const;  // with OutputSink::pipe
  int kitty_queries() const;
  int kitty_pushes() const;
  int kitty_pops() const;  // counting the entries that each pop removes

  // The terminal given back: termios as at start, cursor visible, the scroll
  // region reset by a final CSI r, every pushed keyboard flag set popped.
  const termios& termios_at_start() const;
  std::optional<termios> termios_now() const;
  std::string termios_changes() const;  // empty when nothing that matters differs
  bool scroll_region_reset() const;
  bool kitty_flags_balanced() const;
  std::string terminal_given_back_problems() const;  // empty when all is given back

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
