// The host in a web page, for the WebAssembly build.
//
// The page (page/page.js) owns the terminal (xterm.js), the printer pane, the
// scripting box and the settings, and keeps what reaches the program in
// queues of its own. There is one thread: the program waits for input by
// suspending (Asyncify) in `zv_wait`, which gives the page back to the
// browser until a key, a button or the time-out resolves it. On waking, the
// host takes the page's queued bytes and requests and hands them to the
// listener itself, so the listener sees what the POSIX host's event thread
// would have given it, only on the program's own thread.
//
// Why suspending and not a worker: a worker that blocks in its reads needs
// SharedArrayBuffer and Atomics.wait, so cross-origin isolation, which a page
// opened from a file (or from a host that sends no such headers) does not
// have; the program's waits are few and short-lived, and suspending costs
// only the unwinding of the stack at each wait.
#include <emscripten.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/host.hpp"

// --- the page's side (Module.zv, set up by page.js) ---------------------------
// The bodies are JavaScript, which clang-format would take for C++.
// clang-format off

// Settles when the page has something for the program (a key, a button, a
// request) or after timeout_ms (-1: no limit). It returns nothing; the host
// asks the page for what came.
EM_ASYNC_JS(void, zv_wait, (int timeout_ms), { await Module.zv.wait(timeout_ms); });

// Gives the browser one turn (its drawing, its input, the page's buttons) and
// settles at once after it: a message, not a timer, which a browser clamps.
EM_ASYNC_JS(void, zv_yield, (), { await Module.zv.yieldTurn(); });

// 1 when a key or a tap waits for the browser (where it says so).
EM_JS(int, zv_input_pending, (), {
  const s = typeof navigator !== 'undefined' ? navigator.scheduling : undefined;
  return s && s.isInputPending && s.isInputPending() ? 1 : 0;
});

// Copies up to `size` queued terminal bytes; returns the count.
EM_JS(int, zv_take_keys, (std::uint8_t * buffer, int size), { return Module.zv.takeKeys(buffer, size); });

// 1 when the break button was pressed since the last call.
EM_JS(int, zv_take_break, (), { return Module.zv.takeBreak() ? 1 : 0; });

// Copies up to `size` bytes of the answer file; returns the count, or -1 at its end.
EM_JS(int, zv_read_script, (std::uint8_t * buffer, int size), { return Module.zv.readScript(buffer, size); });

EM_JS(void, zv_write_terminal, (const char* data, int size), {
  Module.zv.writeTerminal(HEAPU8.slice(data, data + size));
});
EM_JS(void, zv_write_stdout, (const char* data, int size), { Module.zv.writeStdout(data, size); });
EM_JS(void, zv_write_printer, (const char* data, int size), {
  Module.zv.writePrinter(HEAPU8.slice(data, data + size));
});

// 1: the page's terminal is standard input and output; 0: a scripted run.
EM_JS(int, zv_interactive, (), { return Module.zv.interactive ? 1 : 0; });
// 1: redirected text in UTF-8; 0: the program's own bytes (code page 866).
EM_JS(int, zv_utf8, (), { return Module.zv.utf8 ? 1 : 0; });
// The "NO87=" entry's value, or null for none.
EM_JS(char*, zv_no87, (), {
  const v = Module.zv.no87;
  if (v === null || v === undefined) return 0;
  const size = lengthBytesUTF8(v) + 1;
  const p = _malloc(size);
  stringToUTF8(v, p, size);
  return p;
});

// Tells the page the status, then never settles: the program's stack stays
// suspended until the page drops this instance (a restart makes a new one).
EM_ASYNC_JS(void, zv_end, (int status), {
  Module.zv.ended(status);
  await new Promise(() => {});
});
// clang-format on

namespace platform {

namespace {

class WebHost final : public Host {
 public:
  WebHost() : interactive_(zv_interactive() != 0) {}

  ConsoleFacts console_facts() override {
    ConsoleFacts f;
    f.stdin_is_terminal = interactive_;
    f.stdout_is_terminal = interactive_;
    // The page's screen has the PC's size; nothing names its terminal.
    f.columns = 80;
    f.rows = 25;
    // The page's setting for redirected text stands for the locale: UTF-8, or
    // the C locale's set, in which the program's own bytes go out. xterm.js
    // gets UTF-8 either way.
    f.codeset = zv_utf8() != 0 ? "UTF-8" : "ANSI_X3.4-1968";
    return f;
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> env;
    if (char* v = zv_no87()) {
      env.push_back(std::string("NO87=") + v);
      std::free(v);
    }
    return env;
  }

  // The checks on the system's version have nothing to check in a page: it
  // stands for a DOS that passes them.
  DosVersion dos_version() override { return {3, 30}; }

  // The page offers no single-byte set.
  bool single_byte_set(std::string_view, std::array<char32_t, 256>&) override { return false; }

  void write_stdout(std::string_view bytes) override {
    if (interactive_)
      write_terminal(bytes);
    else
      zv_write_stdout(bytes.data(), static_cast<int>(bytes.size()));
  }

  void take_terminal() override { taken_ = true; }
  void set_terminal_sequences(std::string_view give_back, std::string_view) override {
    give_back_.assign(give_back);
  }
  void give_back_terminal() override {
    if (!taken_) return;
    taken_ = false;
    write_terminal(give_back_);
  }
  void write_terminal(std::string_view bytes) override {
    if (interactive_) zv_write_terminal(bytes.data(), static_cast<int>(bytes.size()));
  }

  void start_events(HostListener& listener) override { listener_ = &listener; }

  WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    // The page gets a turn once a time slice is spent, or at once when a key
    // waits: its buttons (break), its keys and its drawing go on while a long
    // answer file is read, and a short read costs no trip through the browser.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_turn_ >= turn_slice || zv_input_pending() != 0) {
      zv_yield();
      last_turn_ = std::chrono::steady_clock::now();
    }
    pump();
    if (woken_) {
      woken_ = false;
      return WaitResult::woken;
    }
    int n = zv_read_script(buffer.data(), static_cast<int>(buffer.size()));
    if (n < 0) return WaitResult::end_of_input;
    got = static_cast<std::size_t>(n);
    return WaitResult::ready;
  }

  void wake() override { woken_ = true; }

  WaitResult wait_for_wake(int timeout_ms) override {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (woken_) {
        woken_ = false;
        return WaitResult::woken;
      }
      int wait = -1;
      if (timeout_ms >= 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return WaitResult::timeout;
        wait = static_cast<int>(left);
      }
      // A lone Esc is told apart from a sequence by a short quiet time.
      const int idle = listener_ ? listener_->idle_timeout_ms() : -1;
      const bool idle_bounded = idle >= 0 && (wait < 0 || idle < wait);
      if (idle_bounded) wait = idle;
      zv_wait(wait);
      if (!pump() && idle_bounded && listener_) listener_->on_terminal_idle();
    }
  }

  DeviceError printer_write(std::string_view bytes) override {
    zv_write_printer(bytes.data(), static_cast<int>(bytes.size()));
    return DeviceError::none;  // the pane never fails
  }

  [[noreturn]] void exit_process(int status) override {
    zv_end(status);
    std::abort();  // not reached: zv_end never settles
  }

 private:
  // Hands what the page queued to the listener; true when anything came.
  bool pump() {
    if (!listener_) return false;
    bool any = false;
    if (zv_take_break() != 0) {
      listener_->on_break();
      any = true;
    }
    std::uint8_t buffer[512];
    for (;;) {
      int n = zv_take_keys(buffer, static_cast<int>(sizeof buffer));
      if (n <= 0) break;
      any = true;
      listener_->on_terminal_bytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    return any;
  }

  // Half a frame at 60 frames a second: keys stay within one frame.
  static constexpr std::chrono::milliseconds turn_slice{8};

  const bool interactive_;
  std::chrono::steady_clock::time_point last_turn_ = std::chrono::steady_clock::now();
  bool taken_ = false;
  bool woken_ = false;
  std::string give_back_;
  HostListener* listener_ = nullptr;
};

}  // namespace

std::unique_ptr<Host> make_host() {
  return std::make_unique<WebHost>();
}

}  // namespace platform
