// The console's output side as the rest of the program uses it: the screen
// writer's operations, the output destination decided at start (the screen
// when standard output is a terminal, otherwise redirected output, in
// redirected_output.hpp), printer echo, the console output through the display cursor for reports, and the
// echo of the line being typed.
//
// All state lives in one `Console` object that the run-time and line-input
// modules hold by reference. Every byte leaves through the `platform::Host`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arith/bit_cast.hpp"
#include "platform/host.hpp"
#include "runtime/console_policy.hpp"
#include "runtime/redirected_output.hpp"
#include "terminal/line_mode_echo.hpp"
#include "terminal/renderer.hpp"
#include "terminal/screen.hpp"
#include "text/number_text.hpp"

namespace zvenocal {

// Called with the error number when the printer cannot take a byte. It writes
// the run-time error report and ends the program; it must not return.
using DeviceErrorHandler = std::function<void(int error_number)>;

class Console;

// The echo of one line being read, from the cell where the prompt ended. Each
// call updates the screen and sends the change to the terminal at once. With
// output redirected and input from the terminal, the terminal shows no screen
// of the program's: the line is drawn at the terminal's own cursor instead
// (LineModeEcho), and taken back at Enter for the copy that the output gets.
class LineEcho {
 public:
  void redisplay(std::string_view line, std::size_t first_changed, std::size_t old_length,
                 std::size_t edit_cursor);
  void place_cursor(std::size_t edit_cursor);
  // After Enter: the output that follows continues from the editing cursor's
  // row (the line end of the input is then made from there).
  void finish();
  Position cell_of(std::size_t position) const { return layout_.cell_of(position); }

 private:
  friend class Console;
  explicit LineEcho(Console& console);

  Console* console_;
  EchoLayout layout_;
};

class Console {
 public:
  // The destination, the size, the terminal's family and the character sets
  // come from `setup`, the cursor's start position from `replies` (unknown
  // counts as row H).
  Console(platform::Host& host, const ConsoleSetup& setup, const platform::TerminalReplies& replies);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Output goes to the screen (standard output is a terminal), or else to
  // standard output as a byte stream.
  bool output_is_screen() const { return to_screen_; }
  // Some terminal shows the screen: standard output or standard input is one.
  bool has_terminal() const { return has_terminal_; }
  const Screen& screen() const { return screen_; }
  int columns() const { return screen_.columns(); }
  // The cursor column, or on redirected output the output column.
  int column() const;

  // --- the screen writer's operations -----------------------------------------
  void clear_screen();
  void print_text(std::string_view text);
  void print_text_line(std::string_view text);
  void put_char(std::uint8_t byte);
  // put_char of each byte in turn, in one operation.
  void put_chars(std::string_view bytes);
  // A number's text: the fit rule for the whole text, then put_char of each byte.
  void print_number_text(std::string_view text);
  void print_number_text(const NumberText& number);
  // print_text of `prefix`, print_number_text of `value`'s text and
  // print_text_line of `unit`, `failure_offset` set to `number_offset` and
  // `unit_offset` before the second and third: on output no terminal shows
  // in one operation.
  void print_result_row(std::string_view prefix, float value, std::string_view unit,
                        std::uint16_t& failure_offset, std::uint16_t number_offset,
                        std::uint16_t unit_offset);
  // Texts that stay where they are, unchanged, for the whole run (the
  // program's rows and prompts): redirected output keeps them ready in the
  // form they go out in (RedirectedOutput::keep_fixed_texts).
  void keep_fixed_texts(std::span<const std::string_view> texts);

  // Sends everything buffered (redirected output, the printer, the terminal).
  // Called before every wait and on every way out.
  void flush();
  // What the screen shows next reaches the terminal only at the next flush,
  // in one write: after a typed line is taken, its line end, what the
  // program prints and the next prompt with its cursor go out together at
  // the next wait for a key. The printer and redirected output are sent as
  // before.
  void hold_terminal_writes() { terminal_held_ = true; }

  // Several operations sent to the terminal as one write: the changes are
  // held until the outermost batch ends.
  class Batch {
   public:
    // Only the outermost batch sends, so only it asks about exceptions.
    explicit Batch(Console& console)
        : console_(console),
          exceptions_(console.batch_depth_++ == 0 && console.has_terminal_ ? std::uncaught_exceptions() : 0) {
    }
    // Sending may fail (memory runs out, the printer ends the program): that
    // reaches the caller as from any other call.
    ~Batch() noexcept(false) {
      if (--console_.batch_depth_ != 0) return;
      // Left by an exception (memory ran out): nothing more is sent. Without
      // a terminal only a full block is sent, so the question is asked then.
      if (!console_.has_terminal_) {
        if (console_.redirected_.block_full() && std::uncaught_exceptions() == 0) console_.send_full_blocks();
      } else if (std::uncaught_exceptions() == exceptions_) {
        console_.end_operation();
      }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Console& console_;
    int exceptions_;
  };

  // --- printer echo --------------------------------------------------------
  bool printer_echo() const { return printer_echo_; }
  void set_printer_echo(bool on) { printer_echo_ = on; }
  void toggle_printer_echo() { printer_echo_ = !printer_echo_; }
  void set_device_error_handler(DeviceErrorHandler handler) { device_error_ = std::move(handler); }

  // --- console output, as reports, "*Break*" and the exit prompt use it ---------
  // Teletype-fashion through the display cursor on the screen, or to standard
  // output when it is redirected.
  void console_write(std::string_view bytes);
  // The console bell on the terminal (nothing when there is none).
  void sound_bell();
  // How many times the bell was asked for, heard or not (for tests).
  std::size_t bells_asked() const { return bells_asked_; }

  // --- line input --------------------------------------------------------------
  // Starts the echo of a line at the cursor; the wrap is made at once when the
  // prompt ended in the last column.
  LineEcho begin_line_echo();
  // The cursor shown while a key is awaited: underline in overwrite mode, the
  // lower half in insert mode.
  void show_cursor(bool insert_mode);
  void hide_cursor();
  void set_function_key_line(bool on);
  bool function_key_line() const { return screen_.function_key_line(); }
  // The accepted line written through to redirected output, or to the printer
  // while printer echo is on and output goes to the screen.
  void write_through_line(std::string_view line);
  // write_through_line, then put_char of the line end, in one operation.
  void write_through_line_end(std::string_view line);
  // A line end on the screen only (redirected output, input from the terminal).
  void screen_line_end();

  // --- the way out and back ------------------------------------------------------
  // Gives the terminal back as the normal exit does: everything buffered
  // sent, the function-key line switched off and its row blanked, the cursor
  // at the screen writer's cursor, shown with its usual shape, scroll region
  // and attributes reset, then the host's own give-back (modes).
  void give_back();
  // The same bytes without changing anything.
  std::string give_back_sequence() const;
  // Terminal bytes that belong to others but must be given back and taken
  // again together with the screen (the keyboard protocol): they follow the
  // console's own bytes in what the host keeps for its signal paths. The
  // console keeps the host's copy up to date after every change.
  void set_extra_terminal_sequences(std::string give_back, std::string take_again);
  // After the terminal was given back for a stop, or after a resize: takes it
  // again and draws the whole screen, as much as fits.
  void redraw(int terminal_columns, int terminal_rows);

 private:
  friend class LineEcho;

  // Where an operation's output goes: to redirected output that no terminal
  // shows, to redirected output while a terminal (standard input) shows the
  // screen and the line echo, or to the screen.
  enum class Destination : std::uint8_t { redirected_alone, redirected_beside_terminal, screen };
  // Runs one operation of the screen writer for the destination.
  template <class ToRedirected, class ToScreen>
  void operation(ToRedirected&& to_redirected, ToScreen&& to_screen);

  void screen_put_char(std::uint8_t byte);
  // print_text's fit rule and text on the screen.
  void screen_print_text(std::string_view text);
  void echo_to_printer(std::uint8_t byte);
  // Takes back the line echo at the terminal's cursor, when one is drawn,
  // for the copy that follows in the output (LineModeEcho::take_back); the
  // bytes go out with the next render.
  void take_back_line_echo(bool line_end_follows);
  void end_operation();
  void render();
  void send_printer();
  void send_redirected();
  // The gathered bytes up to the last whole block of the output.
  void send_full_blocks();
  void update_host_sequences();

  platform::Host& host_;
  bool to_screen_;
  bool has_terminal_;
  Destination destination_;
  Screen screen_;
  Renderer renderer_;
  RedirectedOutput redirected_;
  // The line being read, drawn at the terminal's own cursor
  // (Destination::redirected_beside_terminal).
  std::optional<LineModeEcho> line_mode_echo_;

  bool printer_echo_ = false;
  DeviceErrorHandler device_error_;
  int batch_depth_ = 0;
  bool terminal_held_ = false;
  std::size_t bells_asked_ = 0;

  std::string terminal_buffer_;
  std::string printer_buffer_;
  std::string extra_give_back_;
  std::string extra_take_again_;
  bool host_sequences_set_ = false;
  // What the kept give-back bytes depend on, to rebuild them only on a change.
  struct GiveBackKey {
    bool taken = false;
    bool used = false;
    bool function_keys = false;
    Renderer::GiveBackCursor at;
    friend bool operator==(const GiveBackKey&, const GiveBackKey&) = default;
  };
  GiveBackKey host_key_;
  std::string host_give_back_;
  std::string host_take_again_;
};

// The three destinations of an operation, in one place: output no terminal
// shows sends only whole blocks; with a terminal, what an operation changes
// goes out as one write at its end (`Batch`). Here with the operations that
// print, so that output no terminal shows costs them little more than its
// bytes.
template <class ToRedirected, class ToScreen>
inline void Console::operation(ToRedirected&& to_redirected, ToScreen&& to_screen) {
  if (destination_ == Destination::redirected_alone) {
    to_redirected();
    if (batch_depth_ == 0 && redirected_.block_full()) send_full_blocks();
    return;
  }
  Batch batch(*this);
  if (destination_ == Destination::screen) {
    to_screen();
  } else {
    to_redirected();
  }
}

inline void Console::put_chars(std::string_view bytes) {
  operation([&] { redirected_.put_chars(bytes); },
            [&] {
              for (char ch : bytes) screen_put_char(static_cast<std::uint8_t>(ch));
            });
}

inline void Console::put_char(std::uint8_t byte) {
  operation([&] { redirected_.put_char(byte); }, [&] { screen_put_char(byte); });
}

inline void Console::write_through_line_end(std::string_view line) {
  operation([&] { redirected_.put_chars_line(line); },
            [&] {
              for (char ch : line) echo_to_printer(static_cast<std::uint8_t>(ch));
              // As write_through_line: the whole line reaches the printer
              // before its line end is made.
              send_printer();
              screen_put_char(0x0D);
            });
}

inline void Console::print_text(std::string_view text) {
  operation([&] { redirected_.print_text(text, screen_.columns()); }, [&] { screen_print_text(text); });
}

inline void Console::print_text_line(std::string_view text) {
  operation([&] { redirected_.print_text_line(text, screen_.columns()); },
            [&] {
              screen_print_text(text);
              screen_put_char(0x0D);
            });
}

inline void Console::print_number_text(const NumberText& number) {
  operation([&] { redirected_.print_number_text(number, screen_.columns()); },
            [&] { screen_print_text(number.view()); });
}

inline void Console::print_result_row(std::string_view prefix, float value, std::string_view unit,
                                      std::uint16_t& failure_offset, std::uint16_t number_offset,
                                      std::uint16_t unit_offset) {
  if (destination_ != Destination::redirected_alone) {
    print_text(prefix);
    failure_offset = number_offset;
    print_number_text(number_text(value));
    failure_offset = unit_offset;
    print_text_line(unit);
    return;
  }
  // Each part's block sent where its own operation would send it.
  const int columns = screen_.columns();
  const auto send_full_block = [this] {
    if (batch_depth_ == 0 && redirected_.block_full()) send_full_blocks();
  };
  redirected_.print_text(prefix, columns);
  send_full_block();
  failure_offset = number_offset;
  redirected_.print_number_bits(zvenocal::bit_cast<std::uint32_t>(value), columns);
  send_full_block();
  failure_offset = unit_offset;
  redirected_.print_text_line(unit, columns);
  send_full_block();
}

}  // namespace zvenocal
