// The calculator where the system is short of something or the terminal
// misbehaves: a terminal that takes no output, descriptors nearly used up,
// system calls that fail, a stack that runs out, a signal racing the end of
// input, signals the parent left ignored or blocked, keys typed before the
// program starts, a terminal it cannot read.
// It never runs deaf, never hangs at an end, and gives the terminal back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "calc_texts.hpp"
#include "child_process.hpp"
#include "pty_harness.hpp"
#include "run_redirected.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

#define SKIP_WITHOUT_PTY() \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

PtyOptions calc_with(std::vector<std::string> argv) {
  PtyOptions o;
  o.argv = std::move(argv);
  o.env.set = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  return o;
}

// The calculator started by the shell after `setup`.
std::vector<std::string> after_shell(const std::string& setup) {
  return {"/bin/sh", "-c", setup + "; exec \"$0\"", ZVENOCAL_EXE};
}

bool wait_for_menu(PtySession& s) {
  return s.wait_for_text(24, t::menu_prompt, 5s) &&
         s.wait_until(
             [&] {
               return s.cursor_visible() && s.cursor() == Position{24, 10};
             },
             2s);
}

// The program's terminal as a descriptor of the test's own.
int open_programs_terminal(pid_t pid) {
  char path[PATH_MAX] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/1";
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return -1;
  return ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// A terminal that stops taking output (Ctrl+S held by the terminal, a link
// that has stalled): the signals that end the program end it at once all
// the same, and the modes are given back.
TEST(StalledTerminal, EndingSignalsEndTheProgramWithinASecond) {
  SKIP_WITHOUT_PTY();
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    PtySession s(calc_with({ZVENOCAL_EXE}));
    ASSERT_TRUE(wait_for_menu(s)) << s.dump();
    const int tty = open_programs_terminal(s.pid());
    ASSERT_GE(tty, 0);
    ASSERT_EQ(::tcflow(tty, TCOOFF), 0);
    // Keys whose echo the terminal does not take: the program's writes wait.
    s.send("1");
    s.pump(300ms);
    s.send("2");
    s.pump(300ms);
    const auto sent = Clock::now();
    s.send_signal(sig);
    const ExitStatus st = s.wait_exit(3s);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
    ::tcflow(tty, TCOON);
    ::close(tty);
    EXPECT_TRUE(st.killed_by(sig)) << st;
    EXPECT_LT(took.count(), 1500) << "the end waited for the terminal";
    EXPECT_EQ(s.termios_changes(), "") << "the modes are given back even when the bytes cannot be";
  }
}

// A parent that leaves the terminal non-blocking, and a terminal that holds
// the output back for longer than a second: nothing of the echo is lost.
TEST(NonBlockingStreams, OutputWaitsAsABlockingWriteWould) {
  SKIP_WITHOUT_PTY();
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  PtySession s(
      calc_with({"python3", "-c",
                 "import fcntl, os, sys\n"
                 "for fd in (0, 1, 2):\n"
                 "    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)\n"
                 "os.execv(sys.argv[1], sys.argv[1:])",
                 ZVENOCAL_EXE}));
  ASSERT_TRUE(wait_for_menu(s)) << s.dump();
  s.send("1\r");
  ASSERT_TRUE(s.wait_for_text(1, t::v1_prompt_r1, 3s)) << s.dump();
  const int tty = open_programs_terminal(s.pid());
  ASSERT_GE(tty, 0);
  ASSERT_EQ(::tcflow(tty, TCOOFF), 0);
  for (char digit : std::string("12345")) {
    s.send(std::string(1, digit));
    s.wait_until([] { return false; }, 400ms);
  }
  ::tcflow(tty, TCOON);
  ::close(tty);
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(2, t::v1_prompt_r2, 3s)) << s.dump();
  EXPECT_NE(s.row_text(1).find(std::string(t::v1_prompt_r1) + "12345"), std::string::npos) << s.dump();
  s.send_signal(SIGTERM);
  EXPECT_TRUE(s.wait_exit(3s).killed_by(SIGTERM));
  EXPECT_EQ(s.termios_changes(), "");
  EXPECT_TRUE(s.scroll_region_reset()) << "the give-back was dropped";
}

// A parent that leaves few descriptors free: the program either has all it
// needs to hear keys and signals, or ends at once as a resource failure
// does ("Out of memory", status 0), the terminal as it was.
TEST(FewDescriptors, NeverDeaf) {
  SKIP_WITHOUT_PTY();
  if (std::getenv("ZVENOCAL_SANITIZED") != nullptr)
    GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own";
  // Under a limit of 64, the shell opens descriptors 3 and up and closes
  // the last few, whatever the test's own parent left open.
  for (int free_fds = 1; free_fds <= 4; ++free_fds) {
    SCOPED_TRACE(std::to_string(free_fds) + " free");
    const int limit = 64;
    const std::string setup = "fill=$(seq 3 " + std::to_string(limit - 1 - free_fds) + "); free=$(seq " +
                              std::to_string(limit - free_fds) + " " + std::to_string(limit - 1) +
                              "); ulimit -n " + std::to_string(limit) +
                              "; for fd in $fill; do eval \"exec $fd</dev/null\"; done" +
                              "; for fd in $free; do eval \"exec $fd<&-\"; done";
    PtySession s(calc_with({"/bin/bash", "-c", setup + "; exec \"$0\"", ZVENOCAL_EXE}));
    if (wait_for_menu(s)) {
      // It runs: keys act and the signals still end it.
      s.send("1");
      ASSERT_TRUE(s.wait_for_text(24, std::string(t::menu_prompt) + "1", 3s)) << s.dump();
      s.send_signal(SIGTERM);
      const ExitStatus st = s.wait_exit(3s);
      EXPECT_TRUE(st.killed_by(SIGTERM)) << st << s.dump();
    } else {
      const ExitStatus st = s.wait_exit(3s);
      EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
      EXPECT_TRUE(s.find_text("Out of memory").has_value()) << s.dump();
    }
    EXPECT_EQ(s.termios_changes(), "");
    EXPECT_TRUE(s.cursor_visible());
  }
}

// The first child of `pid` (the program strace runs), or -1.
pid_t child_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  long child = -1;
  f >> child;
  return static_cast<pid_t>(child);
}

bool strace_works() {
  return std::system("strace -f -qq -o /dev/null -e trace=none true >/dev/null 2>&1") == 0;
}

// Polls that fail for want of memory, on every thread: they are tried
// again, so keys still act and signals still end the program.
TEST(FailingPolls, AreTriedAgain) {
  SKIP_WITHOUT_PTY();
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  for (const char* when : {"1..3", "2..4"}) {
    SCOPED_TRACE(when);
    PtySession s(calc_with({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=poll,ppoll", "-e",
                            std::string("inject=poll,ppoll:error=ENOMEM:when=") + when, ZVENOCAL_EXE}));
    ASSERT_TRUE(wait_for_menu(s)) << s.dump();
    s.send("1");
    ASSERT_TRUE(s.wait_for_text(24, std::string(t::menu_prompt) + "1", 3s)) << "keys do not act\n"
                                                                            << s.dump();
    const pid_t program = child_of(s.pid());
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    const ExitStatus st = s.wait_exit(3s);
    // strace ends as the program did.
    EXPECT_TRUE(st.killed_by(SIGTERM) || st.exited_with(128 + SIGTERM)) << st << s.dump();
    EXPECT_EQ(s.termios_changes(), "");
  }
}

bool private_mounts_work() {
  return std::system("unshare -m --propagation private true >/dev/null 2>&1") == 0;
}

// A printer that takes nothing: a pseudo-terminal whose output is stopped,
// standing as /dev/lp0 in a mount namespace of the program's own.
struct StalledPrinter {
  int master = -1;
  int slave = -1;
  std::string slave_path;
  StalledPrinter() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0)
      return;
    slave_path = name;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) ::tcflow(slave, TCOOFF);
  }
  ~StalledPrinter() {
    if (slave >= 0) {
      ::tcflow(slave, TCOON);
      ::close(slave);
    }
    if (master >= 0) ::close(master);
  }
  // The calculator in a namespace where /dev/lp0 is this printer.
  std::vector<std::string> argv() const {
    // The old /dev stays within reach under /mnt, itself a tmpfs of the
    // namespace's own: nothing outside changes.
    const std::string setup =
        "set -e; mount -t tmpfs tmpfs /mnt; mkdir /mnt/dev; mount --rbind /dev /mnt/dev; "
        "mount -t tmpfs tmpfs /dev; : > /dev/lp0; mount --bind /mnt" +
        slave_path + " /dev/lp0; exec \"$0\"";
    return {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", setup, ZVENOCAL_EXE};
  }
};

// With printer echo on, the printer stops taking data: a break acts while
// the program waits for it, and a printer that takes nothing for a while
// is a device timeout.
TEST(StalledPrinter, BreakActsAndTheWaitTimesOut) {
  SKIP_WITHOUT_PTY();
  if (!private_mounts_work()) GTEST_SKIP() << "no right to make a mount namespace here";
  for (bool break_it : {true, false}) {
    SCOPED_TRACE(break_it ? "break" : "timeout");
    StalledPrinter printer;
    ASSERT_GE(printer.slave, 0);
    PtySession s(calc_with(printer.argv()));
    ASSERT_TRUE(wait_for_menu(s)) << s.dump();
    s.send("\x1b[1;5B");  // Ctrl+Down: printer echo
    s.wait_until([] { return false; }, 200ms);
    s.send("1\r");  // the line and the screen after it wait for the printer
    s.wait_until([] { return false; }, 500ms);
    ASSERT_FALSE(s.exited()) << s.dump();
    if (break_it) {
      s.send_signal(SIGINT);
      ASSERT_TRUE(s.wait_for_text(0, "*Break*", 2s)) << "the break waited for the printer\n" << s.dump();
    } else {
      ASSERT_TRUE(s.wait_for_text(0, "Device timeout", 10s)) << s.dump();
    }
    // The report goes to the printer too, which times out in its turn.
    ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 15s)) << s.dump();
    s.wait_until([] { return false; }, 300ms);  // keys typed before the prompt are thrown away
    s.send(" ");
    const ExitStatus st = s.wait_exit(3s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    EXPECT_EQ(s.termios_changes(), "");
  }
}

// A terminal whose modes cannot be read (every try of the read after the
// terminal test fails): it is read as redirected input, so an answer typed
// with Enter is still an answer.
TEST(ModesNotTaken, UnreadableModesReadAsRedirectedInput) {
  SKIP_WITHOUT_PTY();
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  // The first TCGETS is the terminal test of standard input, the next ones
  // the reads of its modes (strace counts each thread's calls apart: the
  // event thread's give-back meets failures too, and tries again).
  PtySession s(calc_with({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=ioctl", "-e",
                          "inject=ioctl:error=EIO:when=2..6", ZVENOCAL_EXE}));
  ASSERT_TRUE(s.wait_for_text(24, t::menu_prompt, 5s)) << s.dump();
  s.send("1\r50\r");
  ASSERT_TRUE(s.wait_for_text(0, t::v1_prompt_r2, 3s)) << "no answer could be entered\n" << s.dump();
  EXPECT_TRUE(s.find_text(std::string(t::v1_prompt_r1) + "50").has_value()) << s.dump();
  const pid_t program = child_of(s.pid());
  ASSERT_GT(program, 0);
  ::kill(program, SIGTERM);
  const ExitStatus st = s.wait_exit(3s);
  EXPECT_TRUE(st.killed_by(SIGTERM) || st.exited_with(128 + SIGTERM)) << st << s.dump();
  EXPECT_EQ(s.termios_changes(), "");
}

// A stack too small for the program: the fault's handler has a stack of its
// own, gives the terminal back, and the fault ends the program.
TEST(SmallStack, TheFaultGivesTheTerminalBack) {
  SKIP_WITHOUT_PTY();
  if (std::getenv("ZVENOCAL_SANITIZED") != nullptr)
    GTEST_SKIP() << "the sanitizers' own stack checks take the fault first";
  int faulted = 0;
  for (int kb : {16, 24, 32, 48}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    PtySession s(calc_with(after_shell("ulimit -s " + std::to_string(kb))));
    if (wait_for_menu(s)) {
      s.send("q\r");
    }
    const ExitStatus st = s.wait_exit(5s);
    if (st.killed_by(SIGSEGV)) ++faulted;
    EXPECT_FALSE(st.timed_out()) << s.dump();
    EXPECT_EQ(s.termios_changes(), "") << st << s.dump();
  }
  if (faulted == 0) GTEST_SKIP() << "no stack limit made the program fault here";
}

// Keys typed before the program takes the terminal went through the line
// discipline, which made Enter's CR a LF: they are taken as typed.
TEST(TypedAhead, KeysTypedBeforeRawModeCountAsTyped) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_with(after_shell("sleep 0.5")));
  s.send("1\r50\r");
  ASSERT_TRUE(s.wait_for_text(2, t::v1_prompt_r2, 5s)) << s.dump();
  EXPECT_NE(s.row_text(1).find(std::string(t::v1_prompt_r1) + "50"), std::string::npos) << s.dump();
  s.send_signal(SIGTERM);
  EXPECT_TRUE(s.wait_exit(3s).killed_by(SIGTERM));
}

// A terminal opened write-only as standard input gives nothing to read:
// closed input, as the redirected input's end.
TEST(WriteOnlyInput, IsClosedInput) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_with({"/bin/sh", "-c", "exec \"$0\" 0>/dev/tty", ZVENOCAL_EXE}));
  const ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  EXPECT_TRUE(s.find_text("Input past end of file").has_value()) << s.dump();
  EXPECT_EQ(s.termios_changes(), "");
}

// The input pipe closed a moment after a signal was sent: the signal, sent
// first, wins over the end of input every time.
struct Race {
  int sig;
  std::string out;
  ExitStatus status;
};

Race signal_then_end_of_input(int sig) {
  int in[2], out[2];
  make_pipe(in);
  make_pipe(out);
  SpawnRequest req;
  req.argv = {ZVENOCAL_EXE};
  req.envp = build_environment(Environment{});
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  req.fds = {{0, in[0]}, {1, out[1]}, {2, null_fd}};
  const pid_t pid = spawn(req);
  close_fd(in[0]);
  ::close(out[1]);
  ::close(null_fd);
  Race r{sig, {}, {}};
  auto read_some = [&](milliseconds wait) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) return false;
    r.out.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  // At the first prompt of variant 1, waiting for its answer.
  [[maybe_unused]] ssize_t w = ::write(in[1], "1\r", 2);
  const auto deadline = Clock::now() + 5s;
  while (r.out.find("R1=") == std::string::npos && Clock::now() < deadline) read_some(100ms);
  ::kill(pid, sig);
  close_fd(in[1]);
  while (Clock::now() < deadline && read_some(1000ms)) {
  }
  ::close(out[0]);
  if (auto st = wait_within(pid, 5s)) {
    r.status = ExitStatus::from_wait_status(*st);
  } else {
    kill_and_reap(pid);
  }
  return r;
}

TEST(SignalAndEndOfInput, TheSignalSentFirstWins) {
  for (int run = 0; run < 30; ++run) {
    const Race brk = signal_then_end_of_input(SIGINT);
    ASSERT_TRUE(brk.status.exited_with(0)) << brk.status << " run " << run;
    ASSERT_NE(brk.out.find("*Break*"), std::string::npos) << visible_bytes(brk.out) << " run " << run;
    ASSERT_EQ(brk.out.find("Input past end of file"), std::string::npos) << " run " << run;
    const Race term = signal_then_end_of_input(SIGTERM);
    ASSERT_TRUE(term.status.killed_by(SIGTERM)) << term.status << visible_bytes(term.out) << " run " << run;
  }
}

// A parent that leaves a signal ignored or blocked, in a run without a
// terminal: the break still breaks, the ends still end and the other fatal
// signals act unless ignored, as they would with nothing left to them; a
// fault's signal ends the run by that signal.
enum class AtStart { as_is, ignored, blocked };

constexpr const char* leave_signal =
    "import os, resource, signal, sys\n"
    "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"
    "how, sig = sys.argv[1], int(sys.argv[2])\n"
    "if how == 'ignored': signal.signal(sig, signal.SIG_IGN)\n"
    "if how == 'blocked': signal.pthread_sigmask(signal.SIG_BLOCK, {sig})\n"
    "os.execv(sys.argv[3], sys.argv[3:])\n";

// The calculator waiting for R1 with its input still open, `sig` left as
// `at_start` says; `sig` sent once it waits there (none: 0).
RunResult signal_at_first_prompt(int sig, AtStart at_start, milliseconds timeout) {
  const char* how = at_start == AtStart::ignored   ? "ignored"
                    : at_start == AtStart::blocked ? "blocked"
                                                   : "as_is";
  RedirectedRun r;
  r.argv = {"python3", "-c", leave_signal, how, std::to_string(sig == 0 ? SIGUSR2 : sig), ZVENOCAL_EXE};
  r.env.set = {"LC_ALL=C"};
  r.stdin_bytes = "1\r\n5";
  r.keep_stdin_open = true;
  if (sig != 0) r.signal = sig;
  r.signal_after_output = t::cp866(t::v1_prompt_r1);
  r.timeout = timeout;
  return run_redirected(r);
}

TEST(SignalsLeftByTheParent, ActInARunWithoutATerminal) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  // Still running when the time runs out: what it wrote without any signal.
  const RunResult waiting = signal_at_first_prompt(0, AtStart::as_is, 1s);
  ASSERT_TRUE(waiting.status.timed_out()) << waiting;
  ASSERT_NE(waiting.out.find(t::cp866(t::v1_prompt_r1)), std::string::npos) << waiting;
  enum class Then { breaks, killed, runs_on };
  struct Case {
    int sig;
    AtStart at_start;
    Then then;
  };
  const Case cases[] = {
      {SIGINT, AtStart::as_is, Then::breaks},     {SIGINT, AtStart::ignored, Then::breaks},
      {SIGINT, AtStart::blocked, Then::breaks},   {SIGTERM, AtStart::ignored, Then::killed},
      {SIGTERM, AtStart::blocked, Then::killed},  {SIGHUP, AtStart::ignored, Then::killed},
      {SIGHUP, AtStart::blocked, Then::killed},   {SIGQUIT, AtStart::ignored, Then::killed},
      {SIGQUIT, AtStart::blocked, Then::killed},  {SIGUSR1, AtStart::as_is, Then::killed},
      {SIGUSR1, AtStart::blocked, Then::killed},  {SIGALRM, AtStart::blocked, Then::killed},
      {SIGSEGV, AtStart::as_is, Then::killed},    {SIGABRT, AtStart::as_is, Then::killed},
      {SIGUSR1, AtStart::ignored, Then::runs_on}, {SIGWINCH, AtStart::blocked, Then::runs_on},
      {SIGCONT, AtStart::blocked, Then::runs_on},
  };
  // The sanitizers' run-time takes a fault's signal itself and reports it.
  const bool sanitized = std::getenv("ZVENOCAL_SANITIZED") != nullptr;
  for (const Case& c : cases) {
    if (sanitized && c.sig == SIGSEGV) continue;
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " " +
                 (c.at_start == AtStart::ignored   ? "ignored"
                  : c.at_start == AtStart::blocked ? "blocked"
                                                   : "as is"));
    const RunResult res = signal_at_first_prompt(c.sig, c.at_start, c.then == Then::runs_on ? 1s : 5s);
    switch (c.then) {
      case Then::breaks: {
        EXPECT_TRUE(res.status.exited_with(0)) << res;
        const std::string tail = t::cp866(t::v1_prompt_r1) + "*Break*";
        ASSERT_GE(res.out.size(), tail.size()) << res;
        EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail) << res;
        break;
      }
      case Then::killed:
        EXPECT_TRUE(res.status.killed_by(c.sig)) << res;
        EXPECT_EQ(res.out, waiting.out) << res;
        break;
      case Then::runs_on:
        EXPECT_TRUE(res.status.timed_out()) << res;
        EXPECT_EQ(res.out, waiting.out) << res;
        break;
    }
  }
}

}  // namespace
