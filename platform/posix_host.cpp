// Terminal, signals, standard handles, printer and process exit on POSIX.
//
// One event thread waits on a signalfd and, when standard input is a
// terminal, on the terminal: it hands the console's listener the typed
// bytes, the break (SIGINT), the end of a stop (SIGCONT) and a new size
// (SIGWINCH), and gives the terminal back itself on the signals that end or
// stop the process. The main thread sees only the faults (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ), whose handlers give the terminal
// back from bytes and modes prepared in advance; every other signal we handle
// is blocked before the thread starts, SIGPIPE is ignored.
#include "platform/posix_host.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix_errors.hpp"

extern char** environ;

namespace platform {

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0) continue;
    }
    return;  // a failed write is dropped: EPIPE, EIO after a hang-up, a full disk
  }
}

bool window_size(int fd, int& columns, int& rows) {
  winsize ws{};
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

// The code points of a single-byte set, through iconv.
bool single_byte_table(const char* codeset, std::array<char32_t, 256>& table) {
  iconv_t cd = ::iconv_open("UTF-32LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    unsigned char out[8] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 1, outleft = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) || outleft != 4) {
      table[static_cast<std::size_t>(b)] = 0;
      continue;
    }
    table[static_cast<std::size_t>(b)] =
        static_cast<char32_t>(static_cast<unsigned>(out[0]) | (static_cast<unsigned>(out[1]) << 8) |
                              (static_cast<unsigned>(out[2]) << 16) | (static_cast<unsigned>(out[3]) << 24));
  }
  ::iconv_close(cd);
  return true;
}

// What a fatal signal's handler needs to give the terminal back, prepared
// while the program runs: the handler only writes these bytes and sets these
// modes. The bytes are kept twice; a change goes into the copy not in use,
// which then becomes the current one, so a handler never reads a half-made
// copy.
struct Emergency {
  static constexpr std::size_t capacity = 4096;
  int out_fd = -1;
  int modes_fd = -1;
  termios saved{};
  std::atomic<bool> have_saved{false};
  std::atomic<bool> taken{false};
  std::atomic<bool> dying{false};
  std::array<std::array<char, capacity>, 2> bytes{};
  std::array<std::atomic<std::size_t>, 2> size{};
  std::atomic<int> current{0};

  void keep(std::string_view give_back) {
    const int next = 1 - current.load();
    const std::size_t n = std::min(give_back.size(), capacity);
    std::memcpy(bytes[static_cast<std::size_t>(next)].data(), give_back.data(), n);
    size[static_cast<std::size_t>(next)].store(n);
    current.store(next);
  }
};

Emergency emergency;

// Fatal signals that arrive on the thread that caused them (faults, abort, a
// write beyond the file-size limit): they cannot wait for the event thread,
// so they have handlers.
constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXFSZ};
// The other fatal signals come to the process as a whole: the event thread
// takes them, as it takes SIGTERM, in step with everything else it does to
// the terminal.
constexpr int other_fatal_signals[] = {SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

// A signal the program was started with ignored stays ignored.
bool ignored_at_start(int sig) {
  struct sigaction old {};
  return ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// write() until done or failed: async-signal-safe.
void write_fully(int fd, const char* data, std::size_t left) {
  while (left > 0 && fd >= 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void on_fatal_signal(int sig) {
  // Async-signal-safe only: write, tcsetattr, then the default action.
  emergency.dying.store(true);
  if (emergency.taken.exchange(false)) {
    // The signal may have cut a control sequence short: CAN ends it, so the
    // terminal reads the give-back as it is meant.
    write_fully(emergency.out_fd, "\x18", 1);
    const auto slot = static_cast<std::size_t>(emergency.current.load());
    write_fully(emergency.out_fd, emergency.bytes[slot].data(), emergency.size[slot].load());
    if (emergency.have_saved.load()) ::tcsetattr(emergency.modes_fd, TCSANOW, &emergency.saved);
  }
  // The handler was reset on entry and the signal is not held: raising it
  // again takes the default action, so the shell and a core dump see it.
  ::raise(sig);
}

void install_fatal_signal_handlers() {
  for (int sig : fault_signals) {
    if (ignored_at_start(sig)) continue;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    ::sigaction(sig, &sa, nullptr);
  }
}

class PosixHost final : public Host {
 public:
  PosixHost() {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wake_read_ = fds[0];
      wake_write_ = fds[1];
    }
    stdin_tty_ = ::isatty(0) == 1;
    stdout_tty_ = ::isatty(1) == 1;
    if (stdout_tty_) {
      term_out_ = 1;
    } else if (stdin_tty_) {
      tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      term_out_ = tty_fd_ >= 0 ? tty_fd_ : 0;
    }
    if (stdin_tty_) {
      term_in_ = 0;
    }
    term_modes_fd_ = stdin_tty_ ? 0 : (stdout_tty_ ? 1 : -1);
    emergency.out_fd = term_out_;
    emergency.modes_fd = term_modes_fd_;
    install_fatal_signal_handlers();
    const char* ctype = std::setlocale(LC_CTYPE, "");
    codeset_ = ctype ? ::nl_langinfo(CODESET) : "ANSI_X3.4-1968";
  }

  ConsoleFacts console_facts() override {
    ConsoleFacts f;
    f.stdin_is_terminal = stdin_tty_;
    f.stdout_is_terminal = stdout_tty_;
    if (!window_size(1, f.columns, f.rows) && !window_size(0, f.columns, f.rows)) {
      int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) {
        window_size(fd, f.columns, f.rows);
        ::close(fd);
      }
    }
    if (const char* term = std::getenv("TERM")) f.terminal_type = term;
    f.codeset = codeset_;
    return f;
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
  }

  // A Linux system stands for the DOS version of its kernel's release,
  // major.minor: every kernel since 3.0 passes the program's checks.
  DosVersion dos_version() override {
    utsname u{};
    if (::uname(&u) != 0) return {};
    DosVersion v;
    const char* p = u.release;
    while (*p >= '0' && *p <= '9') v.major = v.major * 10 + (*p++ - '0');
    if (*p == '.') ++p;
    while (*p >= '0' && *p <= '9') v.minor = v.minor * 10 + (*p++ - '0');
    return v;
  }

  bool single_byte_set(std::string_view codeset, std::array<char32_t, 256>& to_unicode) override {
    return single_byte_table(std::string(codeset).c_str(), to_unicode);
  }

  void write_stdout(std::string_view bytes) override { write_all(1, bytes.data(), bytes.size()); }

  void take_terminal() override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    if (term_modes_fd_ < 0) return;
    if (!have_saved_) {
      if (::tcgetattr(term_modes_fd_, &saved_) != 0) return;
      have_saved_ = true;
      emergency.saved = saved_;
      emergency.have_saved.store(true);
    }
    apply_raw_locked();
  }

  void set_terminal_sequences(std::string_view give_back, std::string_view take_again) override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    give_back_bytes_.assign(give_back);
    take_bytes_.assign(take_again);
    emergency.keep(give_back);
  }

  void give_back_terminal() override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    give_back_locked();
  }

  void write_terminal(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(term_mutex_);
    // Nothing goes out after a fatal signal's handler gave the terminal back.
    if (term_out_ >= 0 && !emergency.dying.load()) write_all(term_out_, bytes.data(), bytes.size());
  }

  void start_events(HostListener& listener) override {
    if (events_started_) return;
    events_started_ = true;
    listener_ = &listener;
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
    for (int s : other_fatal_signals)
      if (!ignored_at_start(s)) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    thread_ = std::thread([this] { event_loop(); });
    thread_.detach();
  }

  WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    for (;;) {
      pollfd p[2] = {{0, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      int n = ::poll(p, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return WaitResult::end_of_input;
      }
      if (p[1].revents & POLLIN) {
        drain_wake();
        return WaitResult::woken;
      }
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        ssize_t r = ::read(0, buffer.data(), buffer.size());
        if (r > 0) {
          got = static_cast<std::size_t>(r);
          return WaitResult::ready;
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return WaitResult::end_of_input;
      }
    }
  }

  void wake() override {
    if (wake_write_ < 0) return;
    char b = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_write_, &b, 1);
  }

  WaitResult wait_for_wake(int timeout_ms) override {
    for (;;) {
      pollfd p{wake_read_, POLLIN, 0};
      int n = ::poll(&p, 1, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return WaitResult::timeout;
      drain_wake();
      return WaitResult::woken;
    }
  }

  DeviceError printer_write(std::string_view bytes) override {
    if (printer_fd_ < 0) {
      printer_fd_ = ::open("/dev/lp0", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (printer_fd_ < 0) return device_error_for_errno(errno);
    }
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      ssize_t n = ::write(printer_fd_, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return device_error_for_errno(n < 0 ? errno : EIO);
      }
    }
    return DeviceError::none;
  }

  [[noreturn]] void exit_process(int status) override { ::_exit(status); }

 private:
  void apply_raw_locked() {
    // After a fault's handler gave the terminal back, nothing takes it again.
    if (emergency.dying.load()) return;
    termios raw = saved_;
    if (!stdin_tty_) {
      // Output on the terminal, input from elsewhere: the screen is still the
      // program's, so typed keys are not echoed onto it; the interrupt key
      // still sends SIGINT (the break), without its echo, and without the
      // kernel throwing away output on its way to the terminal.
      raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
      raw.c_lflag |= NOFLSH;
    } else {
      raw.c_iflag &=
          static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
      raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
      raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
      raw.c_cflag |= CS8;
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
    }
    // The renderer places the cursor itself; no newline translation.
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    ::tcsetattr(term_modes_fd_, TCSANOW, &raw);
    taken_ = true;
    emergency.taken.store(true);
  }

  void give_back_locked() {
    if (!taken_) return;
    taken_ = false;
    // A fatal signal's handler on another thread may have done it already.
    if (!emergency.taken.exchange(false)) return;
    if (term_out_ >= 0) write_all(term_out_, give_back_bytes_.data(), give_back_bytes_.size());
    if (have_saved_) ::tcsetattr(term_modes_fd_, TCSANOW, &saved_);
  }

  void drain_wake() {
    char buf[64];
    while (::read(wake_read_, buf, sizeof buf) > 0) {
    }
  }

  // The terminal hung up, or went away: the program ends as the hang-up
  // signal ends it.
  void hang_up() { end_by(SIGHUP); }

  // Terminal given back, then the process ends by `sig` (its default action).
  void end_by(int sig) {
    // The lock is held to the end: nothing the main thread writes may come
    // between the give-back and the death.
    std::lock_guard<std::mutex> lock(term_mutex_);
    give_back_locked();
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // only if the signal did not end the process
  }

  // Terminal given back, the process stopped until SIGCONT, the terminal
  // taken again.
  void stop_and_resume() {
    std::lock_guard<std::mutex> lock(term_mutex_);
    bool was_taken = taken_;
    give_back_locked();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(SIGTSTP);  // stops here until SIGCONT
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
    if (was_taken) retake_locked();
  }

  void retake_locked() {
    if (!have_saved_) return;
    apply_raw_locked();
    if (term_out_ >= 0) write_all(term_out_, take_bytes_.data(), take_bytes_.size());
  }

  void event_loop() {
    std::uint8_t buf[512];
    for (;;) {
      pollfd p[2] = {{signal_fd_, POLLIN, 0}, {term_in_, POLLIN, 0}};
      int count = term_in_ >= 0 ? 2 : 1;
      int timeout = count == 2 ? listener_->idle_timeout_ms() : -1;
      int n = ::poll(p, static_cast<nfds_t>(count), timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (n == 0) {
        listener_->on_terminal_idle();
        continue;
      }
      if (p[0].revents & POLLIN) {
        signalfd_siginfo info{};
        while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
          handle_signal(static_cast<int>(info.ssi_signo));
      }
      if (count == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t r = ::read(term_in_, buf, sizeof buf);
        if (r > 0) {
          listener_->on_terminal_bytes(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(r)));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          // The terminal went away. Below a session leader that ignores
          // SIGHUP no signal comes, yet nothing can be typed any more: a
          // hang-up all the same.
          hang_up();
        }
      }
    }
  }

  void handle_signal(int sig) {
    switch (sig) {
      case SIGINT:
        // The interrupt request: the break.
        listener_->on_break();
        break;
      case SIGHUP:
        hang_up();
        break;
      case SIGTERM:
      case SIGQUIT:
      case SIGXCPU:
      case SIGALRM:
      case SIGUSR1:
      case SIGUSR2:
      case SIGVTALRM:
      case SIGPROF:
        end_by(sig);
        break;
      case SIGTSTP:
        stop_and_resume();
        listener_->on_resumed();
        break;
      case SIGCONT: {
        // Stopped from outside (SIGSTOP): the shell may have changed the modes.
        std::lock_guard<std::mutex> lock(term_mutex_);
        if (taken_) apply_raw_locked();
      }
        listener_->on_resumed();
        break;
      case SIGWINCH:
        listener_->on_size_changed();
        break;
      default:
        break;
    }
  }

  bool stdin_tty_ = false;
  bool stdout_tty_ = false;
  int term_out_ = -1;
  int term_in_ = -1;
  int term_modes_fd_ = -1;
  int tty_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int signal_fd_ = -1;
  int printer_fd_ = -1;
  std::string codeset_;

  std::mutex term_mutex_;
  termios saved_{};
  bool have_saved_ = false;
  bool taken_ = false;
  std::string give_back_bytes_;
  std::string take_bytes_;

  bool events_started_ = false;
  HostListener* listener_ = nullptr;
  std::thread thread_;
};

}  // namespace

void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the ones below it are open.
    int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::unique_ptr<Host> make_posix_host() {
  return std::make_unique<PosixHost>();
}

std::unique_ptr<Host> make_host() {
  // Before anything opens a file, so that nothing lands on 0, 1 or 2.
  open_missing_standard_descriptors();
  return make_posix_host();
}

}  // namespace platform
