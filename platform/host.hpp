// The narrow interface through which the console reaches the system it runs
// on: what stands in for DOS and the PC (the version, the standard handles,
// the display and keyboard, the printer, the end of the process). Each system
// has its host beside this file (the POSIX one, the browser's in web/, the
// Windows console's in windows/); unit
// tests use fakes, so every unit above this layer runs without a terminal.
//
// A host reports facts and carries out requests; it decides nothing the
// program's rules decide. The size the program takes, which terminal family
// it talks to and which character set the terminal gets are chosen above this
// layer, from the facts (runtime/console_policy.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// What the system says about the process's standard handles and terminal,
// as it says it.
struct ConsoleFacts {
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  // The terminal's size; 0 where there is no terminal or it does not say.
  int columns = 0;
  int rows = 0;
  // The terminal's type as its environment names it ("xterm-256color",
  // "linux"); empty when nothing names it.
  std::string terminal_type;
  // The name of the character set of the user's locale, as the system names
  // it ("UTF-8", "KOI8-R", "ANSI_X3.4-1968" for the C locale).
  std::string codeset;
};

// Answers to the start-up questions asked of the terminal (the console asks
// them and reads the replies through its key decoder).
struct TerminalReplies {
  bool cursor_known = false;
  int cursor_row = 0;  // 1-based
  int cursor_column = 0;
  bool kitty_keyboard = false;
};

// The DOS version the system stands for in the program's version checks.
struct DosVersion {
  int major = 0;
  int minor = 0;
};

// Why a write to the printer failed: the device failures of the run-time's
// error table that a printer can meet (none of them on a disk).
enum class DeviceError : std::uint8_t {
  none,               // the bytes were written
  timeout,            // not ready: "Device timeout"
  fault,              // write fault: "Device fault"
  out_of_paper,       // "Out of paper"
  permission_denied,  // write protection, a lock: "Permission denied"
  unavailable,        // no such unit: "Device unavailable"
  io_error,           // any other cause: "Device I/O error"
};

// Shift-state bits of a PC key stroke.
enum : std::uint8_t {
  pc_shift = 1,
  pc_ctrl = 2,
  pc_alt = 4,
};

// One PC key stroke, for a host whose system delivers the keyboard's keys
// themselves rather than a terminal's bytes (the Windows console), as the
// system reports it: the key's make code (scan code set 1; 0 for a character
// that came with no key, such as an input method's or one composed with Alt
// and the keypad), whether it is a grey key (the E0-prefixed ones: the
// cursor block, the keypad's / and Enter, the right Ctrl and Alt, Print
// Screen), the character the keyboard layout typed with it (a code point, 0
// for none), the shift state (pc_shift, pc_ctrl, pc_alt) and whether the key
// went up. Pause comes as the PC's keyboard sends it, Ctrl+Num Lock, and
// Ctrl+Break as Ctrl+Scroll Lock. What the BIOS makes of the stroke (an
// extended code with Ctrl or Alt, the code-page-866 byte) is decided above
// this layer, by the PC's key table.
struct PcKeyStroke {
  std::uint8_t scan = 0;
  char32_t character = 0;
  std::uint8_t shifts = 0;
  bool release = false;
  bool grey = false;

  friend bool operator==(const PcKeyStroke&, const PcKeyStroke&) = default;
};

// Receives what the host sees happen at the console. Called on the host's
// event thread (or, for a host without one, on the program's thread while it
// waits), never concurrently with itself.
class HostListener {
 public:
  virtual ~HostListener() = default;
  // Bytes typed at the terminal.
  virtual void on_terminal_bytes(std::span<const std::uint8_t> bytes) = 0;
  // How long the listener wants to wait for the next byte before it is told
  // that none came (-1: no limit); asked before every wait.
  virtual int idle_timeout_ms() = 0;
  virtual void on_terminal_idle() = 0;
  // A key stroke of the PC keyboard, from a host that has them.
  virtual void on_pc_key(const PcKeyStroke& stroke) = 0;
  // The break from outside the keyboard's keys (an interrupt request, the
  // page's break button): Ctrl+Break. A host may call it from a signal
  // handler: it only sets flags and wakes the program, taking no lock.
  virtual void on_break() = 0;
  // The program runs again after a stop; the terminal was given back
  // meanwhile and may show something else.
  virtual void on_resumed() = 0;
  // The terminal's size changed.
  virtual void on_size_changed() = 0;
  // Whether a break waits to be acted on. Asked from the program's thread
  // while a device makes it wait, so that the break ends the wait.
  virtual bool break_requested() { return false; }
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
  virtual DosVersion dos_version() = 0;
  // Bytes of memory the program's data area can have (it takes at most 64 KB).
  virtual std::size_t data_area_bytes() { return 65536; }
  // Whether floating-point support can be set up at all.
  virtual bool floating_point_usable() { return true; }
  // The code point of every byte of the single-byte character set `codeset`
  // names (0 where a byte has none); false when the system cannot convert
  // that set.
  virtual bool single_byte_set(std::string_view codeset, std::array<char32_t, 256>& to_unicode) = 0;

  // The answers to the start-up questions, where the console tells them
  // itself (the Windows console: the cursor's place is asked of it directly,
  // and it has no kitty keyboard protocol); then no question is sent.
  virtual std::optional<TerminalReplies> known_terminal_replies() { return std::nullopt; }

  // --- standard output ---------------------------------------------------
  // Writes all bytes to standard output; failures (a full disk, a reader
  // gone, a terminal hung up) are ignored.
  virtual void write_stdout(std::string_view bytes) = 0;
  // Writes a notice for the user to standard error, the same way; a host
  // that has none drops it.
  virtual void write_stderr(std::string_view bytes) { static_cast<void>(bytes); }

  // --- terminal ------------------------------------------------------------
  // Raw mode on the terminal (when standard input is one; otherwise only the
  // output processing is switched off, so the interrupt key still breaks).
  // Keys typed ahead are kept.
  virtual void take_terminal() = 0;
  // The bytes that give the terminal back (cursor shown in its old shape,
  // scroll region reset, keyboard protocol popped) and those that take it
  // again after a stop; kept by the host for the ends it handles itself.
  virtual void set_terminal_sequences(std::string_view give_back, std::string_view take_again) = 0;
  // Writes the give-back bytes and restores the modes found at start.
  // Idempotent; safe to call on every exit path.
  virtual void give_back_terminal() = 0;
  // Bytes for the terminal (standard output when it is one, else the
  // process's terminal).
  virtual void write_terminal(std::string_view bytes) = 0;

  // --- events ----------------------------------------------------------------
  // Starts delivering what happens at the console to the listener: typed
  // bytes or key strokes, the break, the end of a stop, a new size. The ends
  // that come from outside the program (termination, a hang-up: the terminal
  // given back, then the process ends as the system ends it) and a stop (the
  // terminal given back, the process stopped, the terminal taken again, then
  // `on_resumed`) the host handles itself.
  virtual void start_events(HostListener& listener) = 0;

  // --- redirected input ------------------------------------------------------
  // Reads what standard input has, up to buffer.size() bytes, waiting without
  // limit for the first. A wake() ends the wait early with WaitResult::woken.
  virtual WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  // True when a read of standard input never waits (it is a file): no one
  // on the other side waits for what the program wrote first.
  virtual bool input_never_waits() { return false; }
  // Wakes the main thread in read_input or wait_for_wake (async-signal-safe,
  // callable from any thread).
  virtual void wake() = 0;
  // Waits until wake() is called or the timeout passes (-1: no limit).
  virtual WaitResult wait_for_wake(int timeout_ms) = 0;

  // --- printer ---------------------------------------------------------------
  // Writes bytes to the standard printer.
  virtual DeviceError printer_write(std::string_view bytes) = 0;

  // --- process ---------------------------------------------------------------
  [[noreturn]] virtual void exit_process(int status) = 0;
};

// The host of a real run on the system this build is for: the POSIX one
// (posix_host.cpp), the browser's (web/web_host.cpp) or the Windows
// console's (windows/windows_host.cpp).
std::unique_ptr<Host> make_host();

}  // namespace platform
