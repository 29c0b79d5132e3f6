// The console, standard handles, breaks and endings, printer and process
// exit in the Windows console.
//
// Keys come from ReadConsoleInputW as PC key strokes (console_keys.hpp), on
// an event thread of the host's own; the screen goes out through the
// console's virtual terminal mode with the same renderer as on a terminal,
// written as UTF-16, so the PC's glyphs show whatever the console's code
// page. Ctrl+C and Ctrl+Break sent to the process, closing the window,
// logging off and shutting down come through the console control handler.
// Redirected streams are read and written as bytes, never through the C
// library's text mode: the bytes are those of the POSIX build in the C
// locale.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host.hpp"
#include "platform/windows/console_keys.hpp"
#include "platform/windows/system_errors.hpp"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace platform {

namespace {

namespace win = platform::windows;

// The mirrors of the system's constants are the system's.
static_assert(win::control_key::right_alt == RIGHT_ALT_PRESSED &&
              win::control_key::left_alt == LEFT_ALT_PRESSED &&
              win::control_key::right_ctrl == RIGHT_CTRL_PRESSED &&
              win::control_key::left_ctrl == LEFT_CTRL_PRESSED && win::control_key::shift == SHIFT_PRESSED &&
              win::control_key::num_lock == NUMLOCK_ON && win::control_key::scroll_lock == SCROLLLOCK_ON &&
              win::control_key::caps_lock == CAPSLOCK_ON && win::control_key::enhanced == ENHANCED_KEY);
static_assert(win::virtual_key::cancel == VK_CANCEL && win::virtual_key::pause == VK_PAUSE &&
              win::virtual_key::snapshot == VK_SNAPSHOT && win::virtual_key::num_lock == VK_NUMLOCK &&
              win::virtual_key::scroll == VK_SCROLL && win::virtual_key::menu == VK_MENU &&
              win::virtual_key::packet == VK_PACKET && win::virtual_key::process_key == VK_PROCESSKEY &&
              win::virtual_key::apps == VK_APPS && win::virtual_key::right_menu == VK_RMENU);
// The numbers of the printer's error table are the system's.
constexpr bool means(DWORD error, DeviceError failure) {
  return win::device_error_for_system_error(error) == failure;
}
static_assert(means(ERROR_OUT_OF_PAPER, DeviceError::out_of_paper) &&
              means(ERROR_DISK_FULL, DeviceError::out_of_paper) &&
              means(ERROR_HANDLE_DISK_FULL, DeviceError::out_of_paper) &&
              means(ERROR_NOT_READY, DeviceError::timeout) &&
              means(ERROR_SEM_TIMEOUT, DeviceError::timeout) && means(ERROR_TIMEOUT, DeviceError::timeout) &&
              means(ERROR_BUSY, DeviceError::timeout) && means(ERROR_WRITE_FAULT, DeviceError::fault) &&
              means(ERROR_GEN_FAILURE, DeviceError::fault) && means(ERROR_IO_DEVICE, DeviceError::fault) &&
              means(ERROR_ACCESS_DENIED, DeviceError::permission_denied) &&
              means(ERROR_WRITE_PROTECT, DeviceError::permission_denied) &&
              means(ERROR_SHARING_VIOLATION, DeviceError::permission_denied) &&
              means(ERROR_LOCK_VIOLATION, DeviceError::permission_denied) &&
              means(ERROR_FILE_NOT_FOUND, DeviceError::unavailable) &&
              means(ERROR_PATH_NOT_FOUND, DeviceError::unavailable) &&
              means(ERROR_BAD_UNIT, DeviceError::unavailable) &&
              means(ERROR_BAD_NETPATH, DeviceError::unavailable) &&
              means(ERROR_DEV_NOT_EXIST, DeviceError::unavailable) &&
              means(ERROR_BAD_NET_NAME, DeviceError::unavailable) &&
              means(ERROR_INVALID_NAME, DeviceError::unavailable) &&
              means(ERROR_DEVICE_NOT_CONNECTED, DeviceError::unavailable) &&
              means(ERROR_NO_MORE_DEVICES, DeviceError::unavailable) &&
              means(ERROR_INVALID_PRINTER_NAME, DeviceError::unavailable) &&
              means(ERROR_PRINTER_NOT_FOUND, DeviceError::unavailable));
constexpr std::size_t codes_in_table() {
  std::size_t n = 0;
  for (const auto& row : win::system_error_meanings) n += row.codes.size();
  return n;
}
static_assert(codes_in_table() == 25, "each code of the table is checked above");

// The status of an ending that is a hang-up on POSIX (the console closed,
// the user logged off, the system shut down): 128 + SIGHUP, as a shell
// reports a process the hang-up ended.
constexpr UINT hang_up_status = 128 + 1;
// The console cannot take virtual terminal sequences.
constexpr UINT no_vt_status = 1;

// The environment entry that names the printer (a device such as LPT2, a
// shared printer \\host\name, or a file); PRN without it.
constexpr wchar_t printer_entry[] = L"ZVENOCAL_PRINTER";

constexpr char no_vt_message[] =
    "zvenocal needs the console of Windows 10 or later (virtual terminal sequences); "
    "this console has none.\r\n";

bool valid(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// A standard handle that is missing (closed, or never given to a program
// started without a console) counts as the null device.
HANDLE standard_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (valid(h)) {
    ::SetLastError(NO_ERROR);
    // A handle of a kind the system does not name is still open; one that
    // was closed fails.
    if (::GetFileType(h) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR) return h;
  }
  h = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (valid(h)) ::SetStdHandle(which, h);
  return h;
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return valid(h) && ::GetConsoleMode(h, &mode) != 0;
}

void write_file_all(HANDLE h, const char* data, std::size_t size) {
  while (size > 0 && valid(h)) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!::WriteFile(h, data, chunk, &n, nullptr) || n == 0) return;  // a full disk, a closed pipe
    data += n;
    size -= n;
  }
}

void write_console_all(HANDLE h, const wchar_t* data, std::size_t size) {
  while (size > 0 && valid(h)) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 8192));
    if (!::WriteConsoleW(h, data, chunk, &n, nullptr) || n == 0) return;
    data += n;
    size -= n;
  }
}

// A console handle and the mode it was found in, when it had one.
struct FoundMode {
  HANDLE handle = nullptr;
  DWORD mode = 0;
  bool known = false;

  void find(HANDLE console) {
    handle = console;
    known = console != nullptr && ::GetConsoleMode(console, &mode);
  }
  void restore() const {
    if (known) ::SetConsoleMode(handle, mode);
  }
};

// The console as it was found, and as much as a fault's filter needs to
// give it back. Kept twice, as on POSIX: a change goes into the copy not in
// use, which then becomes the current one.
struct Emergency {
  static constexpr std::size_t capacity = 4096;
  FoundMode out;
  FoundMode in;
  UINT input_cp = 0;
  UINT output_cp = 0;
  std::atomic<bool> taken{false};
  std::atomic<bool> ended{false};
  std::array<std::array<wchar_t, capacity>, 2> text{};
  std::array<std::atomic<std::size_t>, 2> size{};
  std::atomic<int> current{0};

  void keep(const std::wstring& give_back) {
    const int next = 1 - current.load();
    const std::size_t n = std::min(give_back.size(), capacity);
    std::copy_n(give_back.data(), n, text[static_cast<std::size_t>(next)].data());
    size[static_cast<std::size_t>(next)].store(n);
    current.store(next);
  }

  // The modes and code pages found at start, back in place.
  void restore() const {
    in.restore();
    out.restore();
    if (input_cp != 0 && ::GetConsoleCP() != input_cp) ::SetConsoleCP(input_cp);
    if (output_cp != 0 && ::GetConsoleOutputCP() != output_cp) ::SetConsoleOutputCP(output_cp);
  }

  // From a fault's filter: the give-back text, then the modes.
  void give_back_now() {
    if (taken.exchange(false)) {
      // The fault may have cut a control sequence short: CAN ends it.
      write_console_all(out.handle, L"\x18", 1);
      const auto slot = static_cast<std::size_t>(current.load());
      write_console_all(out.handle, text[slot].data(), size[slot].load());
    }
    restore();
  }
};

Emergency emergency;

std::wstring widen(UINT code_page, std::string_view bytes) {
  std::wstring out;
  if (bytes.empty()) return out;
  const int n = ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

// The length of the longest prefix of `bytes` that ends on a whole UTF-8
// character; the rest waits for the next write.
std::size_t whole_utf8(std::string_view bytes) {
  std::size_t end = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    std::size_t need = 1;
    if ((b & 0xE0) == 0xC0)
      need = 2;
    else if ((b & 0xF0) == 0xE0)
      need = 3;
    else if ((b & 0xF8) == 0xF0)
      need = 4;
    if (need > back) end = bytes.size() - back;
    break;
  }
  return end;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS*) {
  emergency.ended.store(true);
  emergency.give_back_now();
  // The system ends the process with the exception's code.
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void on_abort_signal(int) {
  emergency.ended.store(true);
  emergency.give_back_now();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

class WindowsHost;
WindowsHost* the_host = nullptr;
BOOL WINAPI on_console_control(DWORD type);

class WindowsHost final : public Host {
 public:
  WindowsHost() {
    // No text mode in the C library: nothing it writes or reads is changed.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    in_ = standard_handle(STD_INPUT_HANDLE);
    out_ = standard_handle(STD_OUTPUT_HANDLE);
    standard_handle(STD_ERROR_HANDLE);
    stdin_console_ = is_console(in_);
    stdout_console_ = is_console(out_);
    if (stdout_console_) {
      con_out_ = out_;
    } else if (stdin_console_) {
      // Output elsewhere, keys from the console: the echo goes to the
      // console's screen.
      con_out_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
      if (!is_console(con_out_)) con_out_ = nullptr;
    }
    if (stdin_console_) con_in_ = in_;
    emergency.input_cp = ::GetConsoleCP();
    emergency.output_cp = ::GetConsoleOutputCP();
    emergency.out.find(con_out_);
    emergency.in.find(con_in_);
    wake_event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    the_host = this;
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
    ::SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort_signal);
  }

  ConsoleFacts console_facts() override {
    ConsoleFacts f;
    f.stdin_is_terminal = stdin_console_;
    f.stdout_is_terminal = stdout_console_;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (con_out_ && ::GetConsoleScreenBufferInfo(con_out_, &info)) {
      // The window, not the buffer with its history: what the user sees.
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
      if (columns > 0 && rows > 0) {
        f.columns = columns;
        f.rows = rows;
      }
    }
    // No terminal type and no locale's character set: the console takes its
    // text as UTF-16 (the program's UTF-8 turned into it here), and
    // redirected text is the program's own bytes, as in the C locale.
    return f;
  }

  std::optional<TerminalReplies> known_terminal_replies() override {
    TerminalReplies r;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (con_out_ && ::GetConsoleScreenBufferInfo(con_out_, &info)) {
      const int row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
      const int column = info.dwCursorPosition.X - info.srWindow.Left + 1;
      // A cursor outside the window (the user scrolled the history) is not
      // known: it counts as on the bottom row, as with a terminal that does
      // not answer.
      if (row >= 1 && column >= 1 && row <= info.srWindow.Bottom - info.srWindow.Top + 1 &&
          column <= info.srWindow.Right - info.srWindow.Left + 1) {
        r.cursor_known = true;
        r.cursor_row = row;
        r.cursor_column = column;
      }
    }
    return r;
  }

  std::vector<std::string> environment() override {
    // The entries as code page 866 bytes, the program's own character set.
    std::vector<std::string> env;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return env;
    for (const wchar_t* e = block; *e != 0; e += std::wcslen(e) + 1) {
      const int len = static_cast<int>(std::wcslen(e));
      const int n = ::WideCharToMultiByte(866, 0, e, len, nullptr, 0, nullptr, nullptr);
      std::string entry(static_cast<std::size_t>(std::max(n, 0)), '\0');
      if (n > 0) ::WideCharToMultiByte(866, 0, e, len, entry.data(), n, nullptr, nullptr);
      env.push_back(std::move(entry));
    }
    ::FreeEnvironmentStringsW(block);
    return env;
  }

  // Windows stands for the DOS version of its own, major.minor (10.0 for
  // Windows 10 and 11): every version passes the program's checks.
  DosVersion dos_version() override {
    // GetVersionEx answers what the program's manifest allows; the kernel's
    // own call tells the truth.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<RtlGetVersion>(
                           reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (get == nullptr || get(&v) != 0) return {6, 0};
    return {static_cast<int>(v.dwMajorVersion), static_cast<int>(v.dwMinorVersion)};
  }

  // The console names no locale's character set (console_facts), so none is
  // ever asked for.
  bool single_byte_set(std::string_view, std::array<char32_t, 256>&) override { return false; }

  void write_stdout(std::string_view bytes) override {
    if (stdout_console_) {
      // The program's own bytes on the console: code page 866, shown as such
      // whatever the console's code page.
      std::lock_guard<std::mutex> lock(term_mutex_);
      const std::wstring text = widen(866, bytes);
      write_console_all(out_, text.data(), text.size());
      return;
    }
    write_file_all(out_, bytes.data(), bytes.size());
  }

  void take_terminal() override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    if (emergency.ended.load()) return;
    if (emergency.out.known) {
      const DWORD vt = emergency.out.mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                       ENABLE_VIRTUAL_TERMINAL_PROCESSING;
      // The delayed wrap at the last column, as a terminal has it; a console
      // that does not know the flag still takes the sequences.
      if (!::SetConsoleMode(con_out_, vt | DISABLE_NEWLINE_AUTO_RETURN) && !::SetConsoleMode(con_out_, vt))
        no_virtual_terminal_locked();
    }
    if (emergency.in.known) {
      // Keys as key events, Ctrl+C among them; no echo, no line editing, no
      // mouse; window size events. Quick edit stays as the user set it.
      DWORD mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (emergency.in.mode & ENABLE_QUICK_EDIT_MODE);
      mode &= ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT);
      ::SetConsoleMode(con_in_, mode);
    }
    taken_ = true;
    emergency.taken.store(true);
  }

  void set_terminal_sequences(std::string_view give_back, std::string_view take_again) override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    give_back_ = widen(CP_UTF8, give_back);
    take_again_ = widen(CP_UTF8, take_again);
    emergency.keep(give_back_);
  }

  void give_back_terminal() override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    give_back_locked();
  }

  void write_terminal(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    if (!con_out_ || emergency.ended.load()) return;
    pending_utf8_.append(bytes);
    const std::size_t whole = whole_utf8(pending_utf8_);
    const std::wstring text = widen(CP_UTF8, std::string_view(pending_utf8_).substr(0, whole));
    pending_utf8_.erase(0, whole);
    write_console_all(con_out_, text.data(), text.size());
  }

  void start_events(HostListener& listener) override {
    if (listener_ != nullptr) return;
    {
      std::lock_guard<std::mutex> lock(listener_mutex_);
      listener_ = &listener;
    }
    if (con_in_) {
      std::thread([this] { event_loop(); }).detach();
    }
  }

  WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    start_reader();
    HANDLE events[2] = {data_event_, wake_event_};
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(read_mutex_);
        if (chunk_at_ < chunk_.size()) {
          got = std::min(buffer.size(), chunk_.size() - chunk_at_);
          std::memcpy(buffer.data(), chunk_.data() + chunk_at_, got);
          chunk_at_ += got;
          if (chunk_at_ == chunk_.size()) {
            ::ResetEvent(data_event_);
            ::SetEvent(taken_event_);
          }
          return WaitResult::ready;
        }
        if (input_ended_) return WaitResult::end_of_input;
      }
      const DWORD w = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (w == WAIT_OBJECT_0 + 1) return WaitResult::woken;
      if (w != WAIT_OBJECT_0) return WaitResult::end_of_input;
    }
  }

  void wake() override { ::SetEvent(wake_event_); }

  WaitResult wait_for_wake(int timeout_ms) override {
    const DWORD w =
        ::WaitForSingleObject(wake_event_, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return w == WAIT_OBJECT_0 ? WaitResult::woken : WaitResult::timeout;
  }

  DeviceError printer_write(std::string_view bytes) override {
    if (!valid(printer_)) {
      const DWORD n = ::GetEnvironmentVariableW(printer_entry, nullptr, 0);
      std::wstring name = L"PRN";
      if (n > 1) {
        name.assign(n, L'\0');
        name.resize(::GetEnvironmentVariableW(printer_entry, name.data(), n));
      }
      printer_ = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
      if (!valid(printer_)) return win::device_error_for_system_error(::GetLastError());
    }
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      DWORD n = 0;
      if (!::WriteFile(printer_, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 16)), &n,
                       nullptr))
        return win::device_error_for_system_error(::GetLastError());
      if (n == 0) return DeviceError::fault;
      data += n;
      size -= n;
    }
    return DeviceError::none;
  }

  [[noreturn]] void exit_process(int status) override {
    {
      std::lock_guard<std::mutex> lock(term_mutex_);
      emergency.ended.store(true);
      emergency.restore();
    }
    ::ExitProcess(static_cast<UINT>(status));
  }

  // From the console control handler's thread.
  BOOL control(DWORD type) {
    switch (type) {
      case CTRL_C_EVENT:
      case CTRL_BREAK_EVENT: {
        // Ctrl+Break, and Ctrl+C sent to the process group: the break.
        // Before the listener is there the system's own ending stands.
        std::lock_guard<std::mutex> lock(listener_mutex_);
        if (listener_ == nullptr) return FALSE;
        listener_->on_break();
        return TRUE;
      }
      case CTRL_CLOSE_EVENT:
      case CTRL_LOGOFF_EVENT:
      case CTRL_SHUTDOWN_EVENT:
      default:
        end_as_hang_up();
    }
  }

 private:
  void give_back_locked() {
    if (!taken_) return;
    taken_ = false;
    if (emergency.taken.exchange(false)) write_console_all(con_out_, give_back_.data(), give_back_.size());
    emergency.restore();
  }

  [[noreturn]] void no_virtual_terminal_locked() {
    emergency.ended.store(true);
    emergency.restore();
    const std::wstring text = widen(CP_UTF8, no_vt_message);
    write_console_all(con_out_, text.data(), text.size());
    ::ExitProcess(no_vt_status);
  }

  // The console went away or the session ends: the console given back and
  // the process ended as a hang-up ends it on POSIX. The lock is held to the
  // end: nothing the main thread writes comes after the give-back.
  [[noreturn]] void end_as_hang_up() {
    term_mutex_.lock();
    give_back_locked();
    emergency.ended.store(true);
    emergency.restore();
    ::ExitProcess(hang_up_status);
  }

  void event_loop() {
    win::KeyEventFilter filter;
    INPUT_RECORD records[64];
    for (;;) {
      int timeout = -1;
      {
        std::lock_guard<std::mutex> lock(listener_mutex_);
        timeout = listener_->idle_timeout_ms();
      }
      const DWORD w = ::WaitForSingleObject(con_in_, timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
      if (w == WAIT_TIMEOUT) {
        std::lock_guard<std::mutex> lock(listener_mutex_);
        listener_->on_terminal_idle();
        continue;
      }
      DWORD n = 0;
      if (w != WAIT_OBJECT_0 || !::ReadConsoleInputW(con_in_, records, 64, &n)) end_as_hang_up();
      for (DWORD i = 0; i < n; ++i) handle_record(filter, records[i]);
    }
  }

  void handle_record(win::KeyEventFilter& filter, const INPUT_RECORD& record) {
    switch (record.EventType) {
      case KEY_EVENT: {
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        // Ctrl+Break comes through the control handler, which the console
        // calls for it whatever its input mode; its key event is not a
        // second one.
        if (k.wVirtualKeyCode == VK_CANCEL) return;
        win::KeyEventRecord r;
        r.key_down = k.bKeyDown != FALSE;
        r.repeat_count = k.wRepeatCount;
        r.virtual_key_code = k.wVirtualKeyCode;
        r.virtual_scan_code = k.wVirtualScanCode;
        r.unicode_char = static_cast<char16_t>(k.uChar.UnicodeChar);
        r.control_key_state = k.dwControlKeyState;
        const win::KeyEventFilter::Strokes strokes = filter.filter(r);
        std::lock_guard<std::mutex> lock(listener_mutex_);
        for (std::size_t s = 0; s < strokes.count; ++s)
          for (int i = 0; i < strokes.repeat; ++i) listener_->on_pc_key(strokes.stroke[s]);
        return;
      }
      case WINDOW_BUFFER_SIZE_EVENT: {
        std::lock_guard<std::mutex> lock(listener_mutex_);
        listener_->on_size_changed();
        return;
      }
      default:
        return;  // mouse, focus and menu events: nothing on the PC
    }
  }

  // Standard input is read by a thread of its own, a block at a time, so
  // that a wait for it can be ended by wake(): a pipe cannot be waited on.
  void start_reader() {
    if (reader_started_) return;
    reader_started_ = true;
    data_event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    taken_event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread([this] { reader_loop(); }).detach();
  }

  void reader_loop() {
    std::string block(65536, '\0');
    for (;;) {
      DWORD n = 0;
      const BOOL ok = ::ReadFile(in_, block.data(), static_cast<DWORD>(block.size()), &n, nullptr);
      {
        std::lock_guard<std::mutex> lock(read_mutex_);
        if (!ok || n == 0) {
          // The end of a file, a pipe closed (in the middle of a line, say),
          // or a handle that cannot be read: the end of the input.
          input_ended_ = true;
          ::SetEvent(data_event_);
          return;
        }
        chunk_.assign(block.data(), n);
        chunk_at_ = 0;
        ::SetEvent(data_event_);
      }
      ::WaitForSingleObject(taken_event_, INFINITE);
    }
  }

  HANDLE in_ = nullptr;
  HANDLE out_ = nullptr;
  HANDLE con_in_ = nullptr;
  HANDLE con_out_ = nullptr;
  bool stdin_console_ = false;
  bool stdout_console_ = false;
  HANDLE wake_event_ = nullptr;
  HANDLE printer_ = nullptr;

  std::mutex term_mutex_;
  bool taken_ = false;
  std::wstring give_back_;
  std::wstring take_again_;
  std::string pending_utf8_;

  std::mutex listener_mutex_;
  HostListener* listener_ = nullptr;

  bool reader_started_ = false;
  HANDLE data_event_ = nullptr;
  HANDLE taken_event_ = nullptr;
  std::mutex read_mutex_;
  std::string chunk_;
  std::size_t chunk_at_ = 0;
  bool input_ended_ = false;
};

BOOL WINAPI on_console_control(DWORD type) {
  return the_host != nullptr ? the_host->control(type) : FALSE;
}

}  // namespace

std::unique_ptr<Host> make_host() {
  return std::make_unique<WindowsHost>();
}

}  // namespace platform
