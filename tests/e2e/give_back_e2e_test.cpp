// The terminal as the calculator leaves it: after every kind of end the
// terminal modes, the cursor, the scroll region and the keyboard protocol are
// as they were before it started, and the signals that end it end it by
// themselves; resizes, stops and signals at random moments never crash it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "calc_texts.hpp"
#include "pty_harness.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

#define SKIP_WITHOUT_PTY() \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

PtyOptions calc_in(bool kitty, const char* term = "xterm-256color") {
  PtyOptions o;
  o.argv = {ZVENOCAL_EXE};
  o.kitty_keyboard = kitty;
  o.env.set = {std::string("TERM=") + term, "LANG=C.UTF-8"};
  return o;
}

void settle(PtySession& s, milliseconds d) {
  s.wait_until([] { return false; }, d);
}

void wait_for_menu(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text(24, t::menu_prompt, 5s)) << s.dump();
  ASSERT_TRUE(s.wait_until(
      [&] {
        return s.cursor_visible() && s.cursor() == Position{24, 10};
      },
      2s))
      << s.dump();
}

// The process state letter from /proc: 'T' when stopped.
char process_state(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// Keys as a kitty-protocol terminal sends them once the program has pushed
// its flags, or as plain bytes elsewhere.
std::string typed(bool kitty, std::string_view text) {
  if (!kitty) return std::string(text);
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const auto code = std::to_string(b);
    if (b == '\r')
      out += "\x1b[13u";
    else if (b < 0x20)
      out += "\x1b[" + std::to_string(b + 0x60) + ";5u";  // Ctrl with a letter
    else
      out += "\x1b[" + code + ";;" + code + "u";
  }
  return out;
}

void expect_given_back(const PtySession& s, const char* term = "xterm-256color") {
  EXPECT_EQ(s.terminal_given_back_problems(), "") << s.dump();
  // The shell's prompt starts at the cursor: nothing the program wrote
  // stands at or after it on its row.
  const Position at = s.cursor();
  std::string rest;
  for (int c = at.col; c <= s.cols(); ++c) rest += s.cell(at.row, c).utf8();
  EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << "row " << at.row << ": " << rest << "\n"
                                                            << s.dump();
  EXPECT_EQ(s.termios_changes(), "");
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_TRUE(s.scroll_region_reset());
  EXPECT_TRUE(s.kitty_flags_balanced());
  if (std::string_view(term) == "linux") {
    auto shape = s.last_csi('c', "", '?');
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->params, "0") << "the console's own cursor again";
  } else {
    auto shape = s.last_csi('q', " ");
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->params, "0") << "the terminal's own cursor shape again";
  }
}

TEST(GiveBack, AfterEveryOrderlyEnd) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    bool kitty;
    const char* term;
    std::vector<std::string> keys;  // the last one ends the program
    bool exit_prompt;
  };
  const Case cases[] = {
      {"q at the menu", true, "xterm-256color", {"q\r"}, false},
      {"q at the menu, no kitty protocol", false, "xterm-256color", {"q\r"}, false},
      {"q on the Linux console", false, "linux", {"q\r"}, false},
      {"variant 2's last answer", true, "xterm-256color", {"2\r100\r50\r600\r7\rx\r"}, false},
      {"a report", true, "xterm-256color", {"1\r50\r600\r5\r0\r", " "}, true},
      {"a report on the Linux console", false, "linux", {"1\r50\r600\r5\r0\r", " "}, true},
      {"a break at the prompt", true, "xterm-256color", {"12\x03", "x"}, true},
      {"a break in insert mode with the function-key line on",
       true,
       "xterm-256color",
       {"12\x12\x14\x03", "x"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtySession s(calc_in(c.kitty, c.term));
    wait_for_menu(s);
    EXPECT_EQ(s.kitty_pushes(), c.kitty ? 1 : 0);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      if (i + 1 == c.keys.size() && c.exit_prompt) {
        ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 3s)) << s.dump();
        s.wait_for_quiet(300ms, 2s);
        EXPECT_FALSE(s.exited());
      }
      s.send(typed(c.kitty, c.keys[i]));
    }
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    expect_given_back(s, c.term);
    EXPECT_EQ(s.kitty_pops(), c.kitty ? 1 : 0);
    std::string screen = s.screen_text();
    std::erase(screen, '\n');
    EXPECT_NE(screen.find_first_not_of(' '), std::string::npos) << "the screen's content stays";
  }
}

TEST(GiveBack, SignalsThatEndTheProgramEndItByThemselves) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    int sig;
    bool at_exit_prompt;
  };
  const Case cases[] = {
      {"SIGTERM at the prompt", SIGTERM, false},     {"SIGHUP at the prompt", SIGHUP, false},
      {"SIGQUIT at the prompt", SIGQUIT, false},     {"SIGTERM at the exit prompt", SIGTERM, true},
      {"SIGQUIT at the exit prompt", SIGQUIT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtySession s(calc_in(true));
    wait_for_menu(s);
    s.send(typed(true, "1\r50\r"));
    ASSERT_TRUE(s.wait_for_text(2, t::v1_prompt_r2, 3s)) << s.dump();
    if (c.at_exit_prompt) {
      s.send(typed(true, "\x03"));
      ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 3s)) << s.dump();
      settle(s, 100ms);
    }
    s.send_signal(c.sig);
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.killed_by(c.sig)) << st << s.dump();
    expect_given_back(s);
    EXPECT_EQ(s.kitty_pops(), 1);
  }
}

TEST(GiveBack, OtherFatalSignalsGiveTheTerminalBackAndEndByThemselves) {
  SKIP_WITHOUT_PTY();
  const int signals[] = {SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGXCPU,
                         SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    PtyOptions o = calc_in(true);
    // No core files from the signals that would write one.
    o.argv = {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\"", ZVENOCAL_EXE};
    PtySession s(o);
    wait_for_menu(s);
    s.send(typed(true, "ab"));
    ASSERT_TRUE(s.wait_until([&] { return s.cursor() == Position{24, 12}; }, 2s)) << s.dump();
    s.send_signal(sig);
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.killed_by(sig)) << st << s.dump();
    expect_given_back(s);
    EXPECT_EQ(s.kitty_pops(), 1);
  }
}

// Runs the calculator under a limit of its virtual memory.
std::vector<std::string> under_memory_limit(int kb) {
  return {"/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + "; exec \"$0\"", ZVENOCAL_EXE};
}

TEST(GiveBack, AMemoryLimitEndsWithOutOfMemoryAndTheTerminalGivenBack) {
  SKIP_WITHOUT_PTY();
  if (std::getenv("ZVENOCAL_SANITIZED") != nullptr)
    GTEST_SKIP() << "the sanitizers reserve far more address space than these limits";
  // From limits that fail before the terminal is taken (the event thread
  // cannot be made) to ones that fail on the largest screen after it.
  int before_taken = 0, after_taken = 0;
  for (int kb = 6144; kb <= 20480; kb += 2048) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    PtyOptions o = calc_in(true);
    o.kernel_cols = 1024;
    o.kernel_rows = 1024;
    o.argv = under_memory_limit(kb);
    PtySession s(o);
    if (s.wait_until([&] { return s.cursor_visible() && s.cursor().col == 10; }, 3s))
      s.send(typed(true, "q\r"));
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    if (s.find_text("Out of memory")) {
      // The start-up questions are asked once the terminal is the program's.
      ++(s.raw_output().find("\x1b[6n") == std::string::npos ? before_taken : after_taken);
    }
    EXPECT_EQ(s.terminal_given_back_problems(), "") << s.dump();
  }
  EXPECT_GT(before_taken, 0) << "no limit was tight enough";
  EXPECT_GT(after_taken, 0) << "no limit failed after the terminal was taken";
}

TEST(GiveBack, TheTerminalGoingAwayEndsTheProgramBySighup) {
  SKIP_WITHOUT_PTY();
  for (bool at_exit_prompt : {false, true}) {
    SCOPED_TRACE(at_exit_prompt ? "at the exit prompt" : "at the menu prompt");
    PtySession s(calc_in(false));
    wait_for_menu(s);
    if (at_exit_prompt) {
      s.send("\x03");
      ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 3s)) << s.dump();
    }
    s.hang_up();
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.killed_by(SIGHUP)) << st;
  }
}

TEST(GiveBack, TheTerminalGoingAwayEndsTheProgramWithoutASighupToo) {
  SKIP_WITHOUT_PTY();
  // Below a session leader that ignores SIGHUP (a shell under nohup) the
  // kernel's hang-up signal goes to the leader only: the program sees just
  // the terminal's end and must end as the signal would end it.
  enum class Where { key_wait, paused, exit_prompt };
  struct Case {
    const char* why;
    Where where;
  };
  const Case cases[] = {
      {"at the menu prompt", Where::key_wait},
      {"while paused", Where::paused},
      {"at the exit prompt", Where::exit_prompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtyOptions o = calc_in(false);
    o.argv = {"/bin/sh", "-c", "trap '' HUP; \"$0\"; exit $?", ZVENOCAL_EXE};
    PtySession s(o);
    wait_for_menu(s);
    if (c.where == Where::paused) {
      s.send("\x1b[1;5A");  // Ctrl+Up: the pause
      settle(s, 100ms);
    } else if (c.where == Where::exit_prompt) {
      s.send("\x03");
      ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 3s)) << s.dump();
    }
    s.hang_up();
    ExitStatus st = s.wait_exit(5s);
    EXPECT_TRUE(st.exited_with(128 + SIGHUP)) << st;
  }
}

TEST(GiveBack, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in(true));
  wait_for_menu(s);
  s.send(typed(true, "ab"));
  ASSERT_TRUE(s.wait_until(
      [&] {
        return s.cursor() == Position{24, 12} && s.cursor_visible();
      },
      2s))
      << s.dump();
  const size_t before = s.raw_output().size();
  s.send_signal(SIGTSTP);
  // Before it stops, the program gives the terminal back: the scroll region,
  // the cursor and the keyboard protocol. (A process group without a parent
  // in its session, as here, is not stopped by the kernel: the program then
  // takes the terminal again at once.)
  ASSERT_TRUE(s.wait_until(
      [&] {
        const std::string out = s.raw_output().substr(before);
        return out.find("\x1b[<u") != std::string::npos && out.find("\x1b[r") != std::string::npos &&
               out.find("\x1b[?25h") != std::string::npos;
      },
      3s))
      << s.dump();
  settle(s, 200ms);
  if (process_state(s.pid()) == 'T') expect_given_back(s);
  s.send_signal(SIGCONT);
  // Taken again: the flags pushed anew, the screen drawn as it was, the
  // line still being edited.
  ASSERT_TRUE(s.wait_until([&] { return s.kitty_pushes() == 2; }, 3s)) << s.dump();
  ASSERT_TRUE(s.wait_until(
      [&] {
        return s.cursor() == Position{24, 12} && s.cursor_visible();
      },
      3s))
      << s.dump();
  for (int r = 1; r <= 23; ++r) {
    std::string want(t::menu_rows[static_cast<size_t>(r - 1)]);
    want.resize(want.size() + 80 - t::width_of(want), ' ');
    EXPECT_EQ(s.row_text(r), want) << r;
  }
  EXPECT_NE(s.row_text(24).find("Вариант? ab"), std::string::npos) << s.dump();
  EXPECT_FALSE(s.termios_changes().empty()) << "raw mode again";
  s.send(typed(true, "\x15q\r"));
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  expect_given_back(s);
}

TEST(GiveBack, ResizesDoNotCrashAndTheProgramKeepsItsSize) {
  SKIP_WITHOUT_PTY();
  PtySession s(calc_in(false));
  wait_for_menu(s);
  s.send("ab");
  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == Position{24, 12}; }, 2s)) << s.dump();
  s.resize(100, 30);
  settle(s, 100ms);
  s.resize(40, 12);
  settle(s, 100ms);
  s.resize(20, 5);
  settle(s, 100ms);
  s.resize(80, 25);
  // Back at its own size, the whole screen is drawn again.
  ASSERT_TRUE(s.wait_until(
      [&] {
        return s.row_text(3).find("Программа расчета") != std::string::npos &&
               s.row_text(24).find("Вариант? ab") != std::string::npos && s.cursor() == Position{24, 12};
      },
      3s))
      << s.dump();
  for (int r = 1; r <= 23; ++r) {
    std::string want(t::menu_rows[static_cast<size_t>(r - 1)]);
    want.resize(want.size() + 80 - t::width_of(want), ' ');
    EXPECT_EQ(s.row_text(r), want) << r << "\n" << s.dump();
  }
  s.send("c\r");
  // Still 80 columns wide: the rejected answer scrolls the view by one row.
  ASSERT_TRUE(s.wait_for_text(23, "Вариант? abc", 3s)) << s.dump();
  s.send("q\r");
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  expect_given_back(s);
}

// The end of what the program wrote, with its control bytes visible.
std::string tail_of_output(const PtySession& s, size_t n = 400) {
  const std::string& raw = s.raw_output();
  std::string out;
  for (char c : raw.substr(raw.size() > n ? raw.size() - n : 0)) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0x1b)
      out += "\\e";
    else if (b < 0x20)
      out += "\\x" + std::to_string(b);
    else
      out += c;
  }
  return out;
}

// Signals at random moments of a run: each session types a fixed script while
// the seed decides when which signal comes. Whatever happens, the program
// ends in one of the defined ways and leaves the terminal as it found it.
TEST(GiveBack, SignalsAtRandomMomentsNeverLeaveTheTerminalRaw) {
  SKIP_WITHOUT_PTY();
  const std::string script = "1\r50\r600\r5\r7\ry\r50\r200\r3\r14\r\r56\r50\r50\r3.5\rn\r3\r";
  const int endings[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, 0, SIGUSR1, SIGALRM};
  const int noise[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGWINCH};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    PtyOptions o = calc_in(seed % 2 == 0);
    PtySession s(o);
    if (seed % 3 == 0) {
      // Signals even before the menu is drawn.
      settle(s, milliseconds(std::uniform_int_distribution<int>(0, 30)(rng)));
      s.send_signal(SIGWINCH);
    }
    ASSERT_TRUE(s.wait_for_text(0, t::menu_prompt, 5s)) << s.dump();
    size_t pos = 0;
    for (int round = 0; round < 8 && !s.exited(); ++round) {
      size_t n = std::uniform_int_distribution<size_t>(1, 6)(rng);
      std::string chunk = script.substr(pos % script.size(), n);
      pos += n;
      s.send(typed(o.kitty_keyboard, chunk));
      settle(s, milliseconds(std::uniform_int_distribution<int>(0, 25)(rng)));
      s.send_signal(noise[std::uniform_int_distribution<size_t>(0, std::size(noise) - 1)(rng)]);
    }
    s.send_signal(SIGCONT);
    const int ending = endings[seed % std::size(endings)];
    if (ending == SIGINT) {
      s.send_signal(SIGINT);
      ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 3s)) << s.dump();
      s.wait_for_quiet(300ms, 2s);
      s.send(typed(o.kitty_keyboard, " "));
    } else if (ending != 0) {
      s.send_signal(ending);
    } else {
      s.send(typed(o.kitty_keyboard, "\x15q\r"));
      // The script may have left the program in a variant: a break ends it there.
      if (!s.wait_until([&] { return s.exited(); }, 1s)) {
        s.send(typed(o.kitty_keyboard, "\x03"));
        ASSERT_TRUE(s.wait_for_text(0, "Hit any key to return to system", 3s)) << s.dump();
        s.wait_for_quiet(300ms, 2s);
        s.send(typed(o.kitty_keyboard, " "));
      }
    }
    ExitStatus st = s.wait_exit(5s);
    if (ending == SIGINT || ending == 0) {
      EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
    } else {
      EXPECT_TRUE(st.killed_by(ending)) << st << s.dump();
    }
    EXPECT_EQ(s.termios_changes(), "") << s.dump();
    EXPECT_TRUE(s.kitty_flags_balanced());
    EXPECT_FALSE(s.alt_screen_seen());
    EXPECT_EQ(s.terminal_given_back_problems(), "") << s.dump() << "\n" << tail_of_output(s);
  }
}

}  // namespace
