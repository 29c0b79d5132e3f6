// The console's output side as the rest of the program uses it: the screen
// writer's operations, the output destination decided at start (the screen
// when standard output is a terminal, otherwise redirected output), printer
// echo, the console output through the display cursor for reports, and the
// echo of the line being typed.
//
// All state lives in one `Console` object that the run-time and line-input
// modules hold by reference. Every byte leaves through the `platform::Host`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.hpp"
#include "runtime/console_policy.hpp"
#include "terminal/renderer.hpp"
#include "terminal/screen.hpp"

namespace zvenocal {

// Called with the error number when the printer cannot take a byte. It writes
// the run-time error report and ends the program; it must not return.
using DeviceErrorHandler = std::function<void(int error_number)>;

class Console;

// The echo of one line being read, from the cell where the prompt ended. Each
// call updates the screen and sends the change to the terminal at once.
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
  // Redirected output is written out in blocks of about this size even
  // between flushes, so that a long run without a wait keeps its memory
  // bounded.
  static constexpr std::size_t redirected_block = 1 << 16;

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

  // Sends everything buffered (redirected output, the printer, the terminal).
  // Called before every wait and on every way out.
  void flush();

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
        if (console_.redirected_buffer_.size() >= redirected_block && std::uncaught_exceptions() == 0)
          console_.send_redirected();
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
  // Redirected output as it gathers: most appends are a few bytes, copied
  // in place without a call; room is made ahead of the copy.
  class ByteBuffer {
   public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Room for `n` more bytes at the end; `commit` then counts those written.
    char* room(std::size_t n) {
      if (capacity_ - size_ < n) grow(n);
      return data_.get() + size_;
    }
    void commit(std::size_t n) { size_ += n; }
    void push_back(char c) {
      *room(1) = c;
      ++size_;
    }
    void append(const char* bytes, std::size_t n);

   private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };
  struct Encoded {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
  };

  void screen_put_char(std::uint8_t byte);
  void redirected_put_char(std::uint8_t byte);
  void redirected_put_chars(std::string_view bytes);
  // print_text's fit rule and text on redirected output.
  void redirected_print_text(std::string_view text);
  void echo_to_printer(std::uint8_t byte);
  void end_operation();
  // After an operation on output that no terminal shows: only a full block
  // is sent.
  void end_redirected_operation() {
    if (batch_depth_ == 0 && redirected_buffer_.size() >= redirected_block) send_redirected();
  }
  void render();
  void send_printer();
  void send_redirected();
  void update_host_sequences();

  platform::Host& host_;
  bool to_screen_;
  bool has_terminal_;
  Screen screen_;
  Renderer renderer_;
  std::array<Encoded, 256> redirected_{};
  // The same bytes and length in one word each, for the loop that converts
  // runs of characters: the bytes in the low four bytes (first byte lowest),
  // the length in the top byte.
  std::array<std::uint64_t, 256> redirected_word_{};
  // How the characters 20h..FFh go out on redirected output: as themselves
  // (the program's own bytes), one byte each, or some of them longer.
  enum class RedirectedForm : std::uint8_t { same, one_byte, longer };
  RedirectedForm redirected_form_ = RedirectedForm::same;
  // Texts converted before, for the prompts and result rows a batch prints
  // again and again: a text of characters only, found by its bytes, goes out
  // as one copy of its converted bytes.
  static constexpr std::size_t memo_shortest = 12;
  static constexpr std::size_t memo_longest = 48;
  struct ConvertedText {
    std::uint8_t size = 0;  // 0: an empty slot
    std::uint8_t converted_size = 0;
    std::array<char, memo_longest> text{};
    std::array<char, 4 * memo_longest> converted{};
  };
  std::array<ConvertedText, 32> converted_texts_{};
  static std::size_t memo_slot(std::string_view text);
  // Converts the characters at the start of `from` through the tables, up
  // to the first byte below 20h: writes their bytes at `to`, moves `to` past
  // them and returns how many characters there were.
  std::size_t convert_characters(std::string_view from, char*& to) const;

  int output_column_ = 1;
  bool printer_echo_ = false;
  DeviceErrorHandler device_error_;
  int batch_depth_ = 0;
  std::size_t bells_asked_ = 0;

  std::string terminal_buffer_;
  ByteBuffer redirected_buffer_;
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

}  // namespace zvenocal
