// The narrow interface through which the console reaches the operating
// system and the terminal. The real implementation is `PosixHost`
// (posix_host.hpp); unit tests use fakes, so every unit above this layer runs
// without a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a character set outside maps onto code points: UTF-8, or a table for a
// single-byte set (KOI8-R, CP1251, CP866, ISO-8859-5), or none at all (the
// program's own bytes go out unchanged, as in the C locale).
struct Charset {
  enum class Kind : std::uint8_t { raw, utf8, single_byte };
  Kind kind = Kind::raw;
  // For single_byte: the code point of every byte (0 where the byte has none).
  std::array<char32_t, 256> to_unicode{};
};

// The largest screen side the program takes from a terminal.
inline constexpr int max_screen_side = 1024;

// What start-up finds out about the process's standard handles and terminal.
struct ConsoleFacts {
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  int columns = 80;            // W, clamped to 2..max_screen_side
  int rows = 25;               // H, clamped to 2..max_screen_side
  bool linux_console = false;  // TERM=linux: its own cursor-shape codes, no kitty query
};

// Answers to the start-up questions asked of the terminal.
// Answers to the start-up questions asked of the terminal (the console asks
// them and reads the replies through its key decoder).
struct TerminalReplies {
  bool cursor_known = false;
  int cursor_row = 0;  // 1-based
  int cursor_column = 0;
  bool kitty_keyboard = false;
};

// Receives what the host's event thread sees. Called on that thread, never
// concurrently with itself.
class HostListener {
 public:
  virtual ~HostListener() = default;
  // Bytes typed at the terminal.
  virtual void on_terminal_bytes(std::span<const std::uint8_t> bytes) = 0;
  // How long the listener wants to wait for the next byte before it is told
  // that none came (-1: no limit); asked before every wait.
  virtual int idle_timeout_ms() = 0;
  virtual void on_terminal_idle() = 0;
  // SIGINT: Ctrl+Break (a break request, or the end of a pause).
  virtual void on_break_signal() = 0;
  // After SIGCONT or SIGWINCH: the screen should be drawn again.
  virtual void on_redraw() = 0;
};

// The result of waiting for input.
enum class WaitResult : std::uint8_t { ready, woken, timeout, end_of_input };

class Host {
 public:
  virtual ~Host() = default;

  // --- facts ---------------------------------------------------------------
  virtual ConsoleFacts console_facts() = 0;
  // The environment, as "NAME=value" entries in the process's order.
  virtual std::vector<std::string> environment() = 0;
  // The operating-system version as (major, minor).
  virtual std::pair<int, int> os_version() = 0;
  // Bytes of memory the program's data area can have (it takes at most 64 KB).
  virtual std::size_t data_area_bytes() { return 65536; }
  // Whether floating-point support can be set up at all.
  virtual bool floating_point_usable() { return true; }
  // The character set for the terminal and for redirected text.
  virtual Charset terminal_charset() = 0;
  virtual Charset redirected_charset() = 0;

  // --- standard output ---------------------------------------------------
  // Writes all bytes to standard output; failures (a full disk, EPIPE, EIO
  // after a hang-up) are ignored.
  virtual void write_stdout(std::string_view bytes) = 0;

  // --- terminal ------------------------------------------------------------
  // Raw mode on the terminal (when standard input is one; otherwise only the
  // output processing is switched off, so the interrupt key still sends
  // SIGINT). Keys typed ahead are kept.
  virtual void take_terminal() = 0;
  // The bytes that give the terminal back (cursor shown in its old shape,
  // scroll region reset, keyboard protocol popped) and those that take it
  // again after a stop; kept by the host for its signal paths.
  virtual void set_terminal_sequences(std::string_view give_back, std::string_view take_again) = 0;
  // Writes the give-back bytes and restores the modes found at start.
  // Idempotent; safe to call on every exit path.
  virtual void give_back_terminal() = 0;
  // Bytes for the terminal (standard output when it is one, else /dev/tty).
  virtual void write_terminal(std::string_view bytes) = 0;

  // --- events from the terminal and from signals ---------------------------
  // Starts the host's event thread: it delivers terminal input and the
  // break and redraw signals to the listener, and handles SIGTERM, SIGHUP,
  // SIGQUIT (terminal given back, then the process ends by that signal) and
  // SIGTSTP (given back, stopped, taken again on SIGCONT) itself.
  virtual void start_events(HostListener& listener) = 0;

  // --- redirected input ------------------------------------------------------
  // Reads what standard input has, up to buffer.size() bytes, waiting without
  // limit for the first. A wake() ends the wait early with WaitResult::woken.
  virtual WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  // Wakes the main thread in read_input or wait_for_wake (async-signal-safe,
  // callable from any thread).
  virtual void wake() = 0;
  // Waits until wake() is called or the timeout passes (-1: no limit).
  virtual WaitResult wait_for_wake(int timeout_ms) = 0;

  // --- printer ---------------------------------------------------------------
  // Writes bytes to the standard printer; 0 on success, else the errno.
  virtual int printer_write(std::string_view bytes) = 0;

  // --- process ---------------------------------------------------------------
  [[noreturn]] virtual void exit_process(int status) = 0;
};

// The host of a real run on the system this build is for: the POSIX one
// (posix_host.cpp), or the browser's (web/web_host.cpp).
std::unique_ptr<Host> make_host();

}  // namespace platform
