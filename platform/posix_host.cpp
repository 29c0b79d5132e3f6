// Terminal, signals, standard handles, printer and process exit on POSIX.
//
// With a terminal on either side, one event thread waits on a signalfd and,
// when standard input is the terminal, on the terminal: it hands the
// console's listener the typed bytes, the break (SIGINT), the end of a stop
// (SIGCONT) and a new size (SIGWINCH), and gives the terminal back itself on
// the signals that end or stop the process. The main thread sees only the
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ), whose handlers
// give the terminal back from bytes and modes prepared in advance; every
// other signal we handle is blocked before the thread starts, SIGPIPE is
// ignored.
//
// With no terminal at all there is nothing to read and nothing to give
// back, and a thread would only cost the start its longest step: the break
// comes through a handler that only sets the listener's flags and wakes the
// program, and the ends, the stop and the faults are the system's own
// actions, which then do exactly what the thread and the handlers would.
#include "platform/posix_host.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/posix_errors.hpp"
#include "platform/posix_io.hpp"

extern char** environ;

namespace platform {

namespace {

// How long the give-back at an end may wait for a terminal that takes
// nothing, and how long an end waits for the program's thread to finish
// what it writes: the process ends within a second whatever the terminal does.
constexpr int give_back_limit_ms = 400;
constexpr auto lock_limit = std::chrono::milliseconds(300);
// A printer that takes nothing for this long has timed out.
constexpr int printer_stall_ms = 5000;
// A poll that fails (memory short) is tried again this often before the
// program ends as memory running out ends it.
constexpr int poll_retries = 100;
constexpr auto poll_retry_pause = std::chrono::milliseconds(10);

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

// The C locale's character set, as the C library names it.
constexpr const char* c_codeset = "ANSI_X3.4-1968";

// The locale the environment names for the character classes, as
// setlocale(LC_CTYPE, "") reads it: LC_ALL, else LC_CTYPE, else LANG, the
// first that is set and not empty; empty when none is.
std::string_view ctype_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0') return name;
  }
  return {};
}

// Whether that names the C locale: none at all, "C" or "POSIX".
bool c_locale_named(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX";
}

// Whether it names the C locale with UTF-8 ("C.UTF-8", "C.utf8": the C
// library compares character set names in lower case and without
// punctuation) and that locale is installed where the C library looks for
// it, with no LOCPATH to look elsewhere. Its character set is then UTF-8 by
// the locale's definition, and since nothing else of a locale is used,
// nothing needs loading (loading it is most of what starting up costs).
// Where it is not installed, setlocale decides as for any other name.
bool installed_c_utf8_named(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "C.") return false;
  std::string codeset;
  for (const char c : name.substr(2)) {
    if (c >= 'A' && c <= 'Z') {
      codeset += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      codeset += c;
    } else if (c != '-' && c != '_' && c != '.') {
      return false;  // a modifier or anything else: the C library's way
    }
  }
  if (codeset != "utf8") return false;
  const char* elsewhere = std::getenv("LOCPATH");
  if (elsewhere != nullptr && *elsewhere != '\0') return false;
  struct stat st {};
  return ::stat("/usr/lib/locale/C.utf8/LC_CTYPE", &st) == 0 && S_ISREG(st.st_mode);
}

// What a fatal signal's handler needs to give the terminal back, prepared
// while the program runs: the handler only writes these bytes and sets these
// modes. The bytes are kept twice; a change goes into the copy not in use,
// which then becomes the current one, so a handler never reads a half-made
// copy.
struct Emergency {
  static constexpr std::size_t capacity = 4096;
  int out_fd = -1;
  // The terminal opened once more, non-blocking and for this program alone:
  // the give-back at an end goes through it, so that a terminal that takes
  // nothing cannot hold the end up. -1: none could be had, out_fd serves.
  std::atomic<int> quick_fd{-1};
  int modes_fd = -1;
  // An end is under way: waits for a terminal that takes nothing give up.
  std::atomic<bool> ending{false};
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

// The listener of a run without a terminal, for the handler below.
std::atomic<HostListener*> signal_listener{nullptr};

// The break in a run without a terminal. The listener's answer to it only
// sets its flags and wakes the program: async-signal-safe.
extern "C" void on_break_signal(int) {
  const int saved_errno = errno;
  if (HostListener* listener = signal_listener.load()) listener->on_break();
  errno = saved_errno;
}

// The signals of a run without a terminal, as the event thread would take
// them: the break through the handler, whatever the program was started
// with; SIGTERM, SIGHUP and SIGQUIT end the process and SIGTSTP stops it by
// their default actions, also when they were ignored at start; the other
// fatal signals end it too, unless ignored. The end of a stop and a new size
// would only ask to draw again a screen that no terminal shows: their own
// default actions do all that is left. None of them stays blocked (an
// ignored one comes to nothing either way).
void take_signals_without_thread(HostListener& listener) {
  signal_listener.store(&listener);
  struct sigaction sa {};
  sa.sa_handler = on_break_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGCONT, SIGWINCH}) sigaddset(&set, s);
  for (int s : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    ::signal(s, SIG_DFL);
    sigaddset(&set, s);
  }
  for (int s : other_fatal_signals) sigaddset(&set, s);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The give-back bytes at an end: only what goes out without holding the end
// up. Async-signal-safe.
void write_give_back(const char* data, std::size_t size) {
  const int quick = emergency.quick_fd.load();
  write_within(quick >= 0 ? quick : emergency.out_fd, data, size, give_back_limit_ms);
}

// The modes found at start, set again; tried again when a signal or a
// passing failure cuts the call short. Async-signal-safe.
void restore_modes(int fd, const termios& modes) {
  for (int attempt = 0; attempt < 8; ++attempt)
    if (::tcsetattr(fd, TCSANOW, &modes) == 0 || (errno != EINTR && errno != EAGAIN && errno != EIO)) return;
}

extern "C" void on_fatal_signal(int sig) {
  // Async-signal-safe only: write, tcsetattr, then the default action.
  emergency.dying.store(true);
  emergency.ending.store(true);
  if (emergency.taken.exchange(false)) {
    // The signal may have cut a control sequence short: CAN ends it, so the
    // terminal reads the give-back as it is meant.
    const auto slot = static_cast<std::size_t>(emergency.current.load());
    std::array<char, Emergency::capacity + 1> all;
    all[0] = '\x18';
    const std::size_t size = emergency.size[slot].load();
    std::memcpy(all.data() + 1, emergency.bytes[slot].data(), size);
    write_give_back(all.data(), size + 1);
    if (emergency.have_saved.load()) restore_modes(emergency.modes_fd, emergency.saved);
  }
  // The handler was reset on entry and the signal is not held: raising it
  // again takes the default action, so the shell and a core dump see it.
  ::raise(sig);
}

// A stack of the handlers' own for the thread that calls this: a fault
// from a stack that has run out still gives the terminal back.
// Two threads have them: the program's and the event thread.
void give_thread_a_signal_stack() {
  static constexpr std::size_t size = 64 * 1024;
  alignas(16) static unsigned char areas[2][size];
  static std::atomic<int> given{0};
  const int which = given.fetch_add(1);
  if (which >= 2) return;
  stack_t st{};
  st.ss_sp = areas[which];
  st.ss_size = size;
  st.ss_flags = 0;
  ::sigaltstack(&st, nullptr);
}

void install_fatal_signal_handlers() {
  give_thread_a_signal_stack();
  for (int sig : fault_signals) {
    if (ignored_at_start(sig)) continue;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Retries a termios call that a signal cut short.
template <typename Call>
int retried(Call call) {
  int r = -1;
  for (int attempt = 0; attempt < 5; ++attempt) {
    r = call();
    if (r == 0 || (errno != EINTR && errno != EAGAIN && errno != EIO)) break;
  }
  return r;
}

// Whether `fd` was opened for reading (a terminal opened write-only gives
// no input).
bool readable_descriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_WRONLY;
}

// The terminal behind `fd` opened once more, non-blocking, or -1.
int open_quick_copy(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int quick = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (quick < 0) {
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) == 0)
      quick = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (quick >= 0 && ::isatty(quick) != 1) {
    ::close(quick);
    quick = -1;
  }
  return quick;
}

class PosixHost final : public Host {
 public:
  PosixHost() {
    ::signal(SIGPIPE, SIG_IGN);
    // The wake-up: a counter the kernel keeps, one descriptor and cheaper to
    // make than a pipe.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A terminal as input must give input and modes: one opened write-only
    // is closed input, one whose modes cannot be read is read as redirected
    // input is (its lines end in LF, which ends a line there too).
    stdin_closed_ = !readable_descriptor(0);
    struct stat st {};
    stdin_is_file_ = !stdin_closed_ && ::fstat(0, &st) == 0 && S_ISREG(st.st_mode);
    const bool stdin_isatty = !stdin_closed_ && ::isatty(0) == 1;
    no_terminal_on_[0] = !stdin_closed_ && !stdin_isatty && errno == ENOTTY;
    stdin_tty_ = stdin_isatty && retried([&] { return ::tcgetattr(0, &saved_); }) == 0;
    stdout_tty_ = ::isatty(1) == 1;
    no_terminal_on_[1] = !stdout_tty_ && errno == ENOTTY;
    if (stdin_tty_) cooked_iflag_ = saved_.c_iflag;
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
    // The faults' handlers give back a terminal the program took; with
    // none to take, all they would do is the default action itself.
    if (term_modes_fd_ >= 0) install_fatal_signal_handlers();
    // The program starts in the C locale: one that names it again needs
    // nothing loaded, nor does an installed C.UTF-8.
    const std::string_view locale = ctype_locale_name();
    if (c_locale_named(locale)) {
      codeset_ = c_codeset;
    } else if (installed_c_utf8_named(locale)) {
      codeset_ = "UTF-8";
    } else {
      const char* ctype = std::setlocale(LC_CTYPE, "");
      codeset_ = ctype ? ::nl_langinfo(CODESET) : c_codeset;
    }
  }

  ConsoleFacts console_facts() override {
    ConsoleFacts f;
    f.stdin_is_terminal = stdin_tty_;
    f.stdout_is_terminal = stdout_tty_;
    // A descriptor found to be no terminal at all has no size to ask.
    if ((no_terminal_on_[1] || !window_size(1, f.columns, f.rows)) &&
        (no_terminal_on_[0] || !window_size(0, f.columns, f.rows))) {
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
    std::size_t count = 0;
    for (char** e = environ; e && *e; ++e) ++count;
    std::vector<std::string> env;
    env.reserve(count);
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

  void write_stderr(std::string_view bytes) override { write_all(2, bytes, &emergency.ending); }

  void write_stdout(std::string_view bytes) override { write_all(1, bytes, &emergency.ending); }

  void take_terminal() override {
    std::lock_guard<std::timed_mutex> lock(term_mutex_);
    if (term_modes_fd_ < 0) return;
    if (!have_saved_) {
      if (retried([&] { return ::tcgetattr(term_modes_fd_, &saved_); }) != 0) return;
      have_saved_ = true;
      emergency.saved = saved_;
      emergency.have_saved.store(true);
    }
    if (emergency.quick_fd.load() < 0 && term_out_ >= 0) emergency.quick_fd.store(open_quick_copy(term_out_));
    apply_raw_locked();
  }

  void set_terminal_sequences(std::string_view give_back, std::string_view take_again) override {
    std::lock_guard<std::timed_mutex> lock(term_mutex_);
    give_back_bytes_.assign(give_back);
    take_bytes_.assign(take_again);
    emergency.keep(give_back);
  }

  void give_back_terminal() override {
    std::lock_guard<std::timed_mutex> lock(term_mutex_);
    give_back_locked(false);
  }

  void write_terminal(std::string_view bytes) override {
    std::lock_guard<std::timed_mutex> lock(term_mutex_);
    // Nothing goes out after a fatal signal's handler gave the terminal back.
    if (term_out_ >= 0 && !emergency.dying.load()) write_all(term_out_, bytes, &emergency.ending);
  }

  void start_events(HostListener& listener) override {
    if (events_started_) return;
    // Without the wake-up no key would ever act, without the signalfd the
    // blocked signals would never be taken: a program that cannot have them
    // ends as one that runs out of memory does, never deaf.
    if (wake_fd_ < 0) {
      wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category());
    }
    listener_ = &listener;
    if (!stdin_tty_ && !stdout_tty_) {
      take_signals_without_thread(listener);
      events_started_ = true;
      return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
    for (int s : other_fatal_signals)
      if (!ignored_at_start(s)) sigaddset(&set, s);
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd_ < 0) {
      const int error = errno;
      ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
      throw std::system_error(error, std::generic_category());
    }
    signals_ = set;
    try {
      thread_ = std::thread([this] { event_loop(); });
    } catch (...) {
      ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
      throw;
    }
    thread_.detach();
    events_started_ = true;
  }

  bool input_never_waits() override { return stdin_is_file_; }

  WaitResult read_input(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    if (stdin_closed_) return end_of_input();
    int failures = 0;
    for (;;) {
      // A file's read never waits, so nothing is polled first: a break is
      // taken at the next statement, as while the program computes, and at
      // the file's end by end_of_input.
      if (!stdin_is_file_) {
        pollfd p[2] = {{0, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0) {
          if (errno != EINTR) poll_failed(failures);
          continue;
        }
        failures = 0;
        if (p[1].revents & POLLIN) {
          drain_wake();
          return WaitResult::woken;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      }
      ssize_t r = ::read(0, buffer.data(), buffer.size());
      if (r > 0) {
        got = static_cast<std::size_t>(r);
        return WaitResult::ready;
      }
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return end_of_input();
    }
  }

  void wake() override {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_fd_, &one, sizeof one);
  }

  WaitResult wait_for_wake(int timeout_ms) override {
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      pollfd p{wake_fd_, POLLIN, 0};
      int left = timeout_ms;
      if (timeout_ms > 0) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        left = std::max(0, timeout_ms - static_cast<int>(spent.count()));
      }
      int n = ::poll(&p, 1, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        poll_failed(failures);
        continue;
      }
      if (n == 0) return WaitResult::timeout;
      drain_wake();
      return WaitResult::woken;
    }
  }

  DeviceError printer_write(std::string_view bytes) override {
    if (printer_fd_ < 0) {
      // Non-blocking, so that neither a printer that takes nothing nor a
      // device that no one serves can hold the program: the wait is ours.
      printer_fd_ = ::open("/dev/lp0", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (printer_fd_ < 0) return device_error_for_errno(errno);
    }
    // A break acts while the printer makes the program wait.
    const DeviceWrite w = write_device(
        printer_fd_, bytes, printer_stall_ms,
        [](void* self) {
          HostListener* l = static_cast<PosixHost*>(self)->listener_;
          return l != nullptr && l->break_requested();
        },
        this);
    if (w.end == DeviceWrite::End::failed) return device_error_for_errno(w.error);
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
    // Keys typed before this went through the line discipline as it was:
    // what it holds now is taken as typed (its LF was the Enter key's CR).
    int queued = 0;
    if (stdin_tty_ && !raw_taken_.load() && ::ioctl(0, FIONREAD, &queued) != 0) queued = 0;
    const bool ok = retried([&] { return ::tcsetattr(term_modes_fd_, TCSANOW, &raw); }) == 0;
    if (stdin_tty_ && !raw_taken_.load()) {
      int now = 0;
      if (::ioctl(0, FIONREAD, &now) == 0 && now > queued) queued = now;
      cooked_left_.store(queued);
      // Modes that could not be set leave the line discipline cooking every key.
      if (ok) raw_taken_.store(true);
    }
    taken_ = true;
    emergency.taken.store(true);
  }

  // `at_end`: the process is about to end; the give-back must not hold it up.
  void give_back_locked(bool at_end) {
    if (!taken_) return;
    taken_ = false;
    // A fatal signal's handler on another thread may have done it already.
    if (!emergency.taken.exchange(false)) return;
    if (at_end)
      write_give_back(give_back_bytes_.data(), give_back_bytes_.size());
    else if (term_out_ >= 0)
      write_all(term_out_, give_back_bytes_, &emergency.ending);
    if (have_saved_) restore_modes(term_modes_fd_, saved_);
  }

  // The terminal lock for an end or a stop on the event thread: had at
  // once, or once the program's thread has written what it was writing, or
  // not at all when the terminal keeps it waiting (the program's thread then
  // sits in a write that nothing changes under).
  std::unique_lock<std::timed_mutex> lock_for_end() {
    std::unique_lock<std::timed_mutex> lock(term_mutex_, std::defer_lock);
    (void)lock.try_lock_for(lock_limit);
    return lock;
  }

  // The end of standard input is reported only when no signal is on its way
  // to the event thread: a signal sent before the end was seen wins.
  WaitResult end_of_input() {
    if (!events_started_) return WaitResult::end_of_input;
    bool signalled = false;
    for (int waited = 0; waited < 2000; waited += 5) {
      sigset_t pending;
      sigemptyset(&pending);
      ::sigpending(&pending);
      bool on_its_way = signals_in_flight_.load() != 0;
      for (int s = 1; s < NSIG && !on_its_way; ++s)
        if (sigismember(&signals_, s) == 1 && sigismember(&pending, s) == 1) on_its_way = true;
      if (!on_its_way) break;
      signalled = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pollfd p{wake_fd_, POLLIN, 0};
    if (signalled || ::poll(&p, 1, 0) > 0) {
      drain_wake();
      return WaitResult::woken;
    }
    return WaitResult::end_of_input;
  }

  // A poll that failed other than by a signal: memory short for the
  // moment, as a rule. Tried again for a while; then the program ends as
  // one that runs out of memory does.
  void poll_failed(int& failures) {
    if (++failures > poll_retries) throw std::system_error(errno, std::generic_category());
    std::this_thread::sleep_for(poll_retry_pause);
  }

  // The event thread cannot go on: the program ends as a resource failure
  // does, with the terminal given back first.
  [[noreturn]] void resource_failure() {
    emergency.ending.store(true);
    std::unique_lock<std::timed_mutex> lock = lock_for_end();
    give_back_locked(true);
    static constexpr char text[] = "\r\nOut of memory\r\n";
    write_within(1, text, sizeof text - 1, give_back_limit_ms);
    ::_exit(0);
  }

  // One read takes the whole count.
  void drain_wake() {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(wake_fd_, &count, sizeof count);
  }

  // The terminal hung up, or went away: the program ends as the hang-up
  // signal ends it.
  void hang_up() { end_by(SIGHUP); }

  // `sig` to its default action and unblocked in this thread, so that
  // raising it acts; the set of it alone, to block it again.
  static sigset_t default_action_unblocked(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    return one;
  }

  // Terminal given back, then the process ends by `sig` (its default action).
  void end_by(int sig) {
    // The lock is held to the end: nothing the main thread writes may come
    // between the give-back and the death. A terminal that takes nothing
    // does not hold the end up: the program's writes give up, and the
    // give-back goes out only if it can.
    emergency.ending.store(true);
    std::unique_lock<std::timed_mutex> lock = lock_for_end();
    give_back_locked(true);
    default_action_unblocked(sig);
    ::raise(sig);
    ::_exit(128 + sig);  // only if the signal did not end the process
  }

  // Terminal given back, the process stopped until SIGCONT, the terminal
  // taken again.
  void stop_and_resume() {
    std::unique_lock<std::timed_mutex> lock = lock_for_end();
    bool was_taken = taken_;
    give_back_locked(true);
    const sigset_t one = default_action_unblocked(SIGTSTP);
    ::raise(SIGTSTP);  // stops here until SIGCONT
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
    if (was_taken) retake_locked();
  }

  void retake_locked() {
    if (!have_saved_) return;
    apply_raw_locked();
    const int quick = emergency.quick_fd.load();
    write_within(quick >= 0 ? quick : term_out_, take_bytes_.data(), take_bytes_.size(), give_back_limit_ms);
  }

  // Bytes read while the line discipline still cooked them: its LF is the
  // Enter key's CR, when it turned CR into LF.
  void uncook(std::uint8_t* bytes, std::size_t size) {
    std::size_t cooked = size;
    if (raw_taken_.load()) {
      const int left = cooked_left_.load();
      if (left <= 0) return;
      cooked = std::min(size, static_cast<std::size_t>(left));
      cooked_left_.store(left - static_cast<int>(cooked));
    }
    const tcflag_t iflag = cooked_iflag_;
    if ((iflag & ICRNL) == 0 || (iflag & INLCR) != 0) return;
    for (std::size_t i = 0; i < cooked; ++i)
      if (bytes[i] == '\n') bytes[i] = '\r';
  }

  void event_loop() {
    give_thread_a_signal_stack();
    std::uint8_t buf[512];
    int failures = 0;
    for (;;) {
      pollfd p[2] = {{signal_fd_, POLLIN, 0}, {term_in_, POLLIN, 0}};
      int count = term_in_ >= 0 ? 2 : 1;
      int timeout = count == 2 ? listener_->idle_timeout_ms() : -1;
      int n = ::poll(p, static_cast<nfds_t>(count), timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Memory short for the moment: tried again, and at last the end a
        // resource failure makes; never a thread that has stopped listening.
        if (++failures > poll_retries) resource_failure();
        std::this_thread::sleep_for(poll_retry_pause);
        continue;
      }
      failures = 0;
      if (n == 0) {
        listener_->on_terminal_idle();
        continue;
      }
      if (p[0].revents & POLLIN) {
        // Marked before the read takes the signals off the pending set, so
        // that the end of input can tell one is on its way.
        signals_in_flight_.store(1);
        signalfd_siginfo info{};
        while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
          handle_signal(static_cast<int>(info.ssi_signo));
        signals_in_flight_.store(0);
      }
      if (count == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t r = ::read(term_in_, buf, sizeof buf);
        if (r > 0) {
          uncook(buf, static_cast<std::size_t>(r));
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
        std::unique_lock<std::timed_mutex> lock = lock_for_end();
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

  bool stdin_closed_ = false;
  bool stdin_is_file_ = false;
  bool stdin_tty_ = false;
  bool stdout_tty_ = false;
  // Descriptors 0 and 1 found at start to be no terminal (ENOTTY).
  std::array<bool, 2> no_terminal_on_{};
  int term_out_ = -1;
  int term_in_ = -1;
  int term_modes_fd_ = -1;
  int tty_fd_ = -1;
  int wake_fd_ = -1;
  int signal_fd_ = -1;
  int printer_fd_ = -1;
  std::string codeset_;

  std::timed_mutex term_mutex_;
  termios saved_{};
  bool have_saved_ = false;
  bool taken_ = false;
  std::string give_back_bytes_;
  std::string take_bytes_;

  std::atomic<bool> events_started_{false};
  sigset_t signals_{};
  std::atomic<int> signals_in_flight_{0};
  // Raw mode is set; until then, and for the bytes the line discipline held
  // when it was, typed bytes come cooked.
  std::atomic<bool> raw_taken_{false};
  std::atomic<int> cooked_left_{0};
  tcflag_t cooked_iflag_ = 0;  // the input modes found at start
  HostListener* listener_ = nullptr;
  std::thread thread_;
};

}  // namespace

void open_missing_standard_descriptors() {
  // One look at all three; each closed one is then opened in turn.
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (::poll(standard, 3, 0) >= 0 &&
      std::none_of(std::begin(standard), std::end(standard),
                   [](const pollfd& p) { return (p.revents & POLLNVAL) != 0; }))
    return;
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
