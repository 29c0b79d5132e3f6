// The Windows console edition (scripts/windows.sh builds it into build-win/)
// under wine, headless: every redirected fixture gives the bytes and the
// exit status of the native program in the C locale, with either
// arithmetic; the ends of odd streams match too; and a session in wine's
// console, which wine draws in a pseudo-terminal, is typed through to its
// results and ends. Without the cross build or wine every case reports
// itself skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "calc_texts.hpp"
#include "pty_harness.hpp"
#include "run_redirected.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

std::string win_build() {
  const char* dir = std::getenv("ZVENOCAL_WIN_BUILD");
  return dir != nullptr && *dir != 0 ? dir : ZVENOCAL_WIN_BUILD;
}
std::string win_exe() {
  return win_build() + "/zvenocal.exe";
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

#define SKIP_WITHOUT_WINE()                                                         \
  if (std::string(WINE_PROGRAM).empty()) GTEST_SKIP() << "no wine on this machine"; \
  if (!file_exists(win_exe())) GTEST_SKIP() << win_exe() << " is not built (scripts/windows.sh)"

// Wine without a display and without the questions of a first start, in a
// prefix of the build's own.
std::vector<std::string> wine_env() {
  return {"WINEPREFIX=" + win_build() + "/wine-prefix", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

Environment wine_environment(std::vector<std::string> extra) {
  Environment env;
  env.set = wine_env();
  env.set.insert(env.set.end(), extra.begin(), extra.end());
  env.unset.push_back("DISPLAY");
  env.unset.push_back("WAYLAND_DISPLAY");
  return env;
}

// One wine server for all the runs, and wine's own service processes,
// started with no stream of ours open: those the first run would start hold
// that run's output pipe open after it has ended, for as long as they last.
class WineServer : public testing::Environment {
 public:
  void SetUp() override {
    if (std::string(WINE_PROGRAM).empty() || !file_exists(win_exe())) return;
    for (const std::string& entry : wine_env()) {
      const std::size_t eq = entry.find('=');
      ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    ::unsetenv("DISPLAY");
    // Kept for ten seconds after the last program ends.
    const std::string start = "wineserver -p10 </dev/null >/dev/null 2>&1; \"" + std::string(WINE_PROGRAM) +
                              "\" cmd /c exit </dev/null >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) std::fprintf(stderr, "wine's services did not start at once\n");
  }
};
const testing::Environment* const wine_server = testing::AddGlobalTestEnvironment(new WineServer);

std::vector<std::string> input_fixtures() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(E2E_SOURCE_DIR) + "/fixtures"))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Wine itself, not the program, fails now and then on a loaded machine: its
// server kills a process that is slow to go once it has ended (SIGKILL, the
// exit status lost), or the loader gives up before the program has run (a
// failing status, not a byte written). Such a run is made again, up to twice;
// whatever the program itself does is compared on the last run as on the
// first, and a fault of the program's own shows on every run.
bool wine_failed_itself(const RunResult& r) {
  return r.status.killed_by(SIGKILL) ||
         (r.status.kind == ExitStatus::Kind::exited && r.status.code != 0 && r.out.empty());
}

RunResult run_under_wine(const RedirectedRun& run) {
  RunResult r = run_redirected(run);
  for (int again = 0; again < 2 && wine_failed_itself(r); ++again) {
    std::fprintf(stderr, "wine failed by itself (%s), so the run is made again\n",
                 r.status.killed_by(SIGKILL) ? "killed" : "nothing written");
    r = run_redirected(run);
  }
  return r;
}

struct Pair {
  RunResult native;
  RunResult windows;
};

// The same run of both programs: the native one in the C locale.
Pair run_both(RedirectedRun run, const std::vector<std::string>& extra_env) {
  RedirectedRun native = run;
  native.argv = {ZVENOCAL_EXE};
  native.env.set = {"LC_ALL=C"};
  native.env.set.insert(native.env.set.end(), extra_env.begin(), extra_env.end());
  RedirectedRun windows = run;
  windows.argv = {WINE_PROGRAM, win_exe()};
  windows.env = wine_environment(extra_env);
  windows.timeout = 30s;
  return {run_redirected(native), run_under_wine(windows)};
}

void expect_same(const Pair& p) {
  ASSERT_TRUE(p.native.status.kind == ExitStatus::Kind::exited) << p.native;
  EXPECT_TRUE(p.windows.status.exited_with(p.native.status.code))
      << "native " << p.native.status << ", windows " << p.windows.status << "\nwindows standard error:\n"
      << visible_bytes(p.windows.err);
  EXPECT_EQ(p.windows.out.size(), p.native.out.size());
  EXPECT_TRUE(p.windows.out == p.native.out) << "windows:\n"
                                             << visible_bytes(p.windows.out) << "\nnative:\n"
                                             << visible_bytes(p.native.out);
}

TEST(WineRedirected, EveryFixtureByteForByteWithEitherArithmetic) {
  SKIP_WITHOUT_WINE();
  const std::vector<std::string> names = input_fixtures();
  ASSERT_GE(names.size(), 5u);
  for (const std::string& name : names) {
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"NO87=software arithmetic"}}) {
      SCOPED_TRACE(name + (env.empty() ? "" : ", " + env[0]));
      RedirectedRun r;
      r.stdin_kind = RedirectedRun::Stdin::file;
      r.stdin_path = std::string(E2E_SOURCE_DIR) + "/fixtures/" + name;
      const Pair p = run_both(r, env);
      expect_same(p);
      if (!env.empty()) {
        EXPECT_EQ(p.windows.out.rfind("software arithmetic\r\n", 0), 0u);
      }
    }
  }
}

// The same program through a pipe, with the cases that end oddly: a pipe
// closed in the middle of a line, a failing case's report, no input at all,
// a closed standard input.
TEST(WineRedirected, OddStreamsEndAsOnLinux) {
  SKIP_WITHOUT_WINE();
  struct Case {
    const char* why;
    RedirectedRun::Stdin kind;
    std::string bytes;
  };
  const Case cases[] = {
      {"a pipe closed in the middle of a line", RedirectedRun::Stdin::bytes, "1\r\n50\r\n60"},
      {"a division by zero's report", RedirectedRun::Stdin::bytes, "1\n50\n600\n5\n0\n"},
      {"a negative square root's report", RedirectedRun::Stdin::bytes, "1\n50\n600\n1\n7\n"},
      {"Redo from start, then the break byte", RedirectedRun::Stdin::bytes, "1\n5x\n\x03"},
      {"variant 2 and a quit", RedirectedRun::Stdin::bytes, "2\n100\n50\n600\n7\nn\nq\n"},
      {"the null device", RedirectedRun::Stdin::dev_null, ""},
      {"a closed standard input", RedirectedRun::Stdin::closed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RedirectedRun r;
    r.stdin_kind = c.kind;
    r.stdin_bytes = c.bytes;
    expect_same(run_both(r, {}));
  }
}

// An interrupt from outside while the program waits for a line from a pipe:
// on Linux SIGINT, under wine the console's Ctrl+C event that wine makes of
// it, through the control handler. Both are Ctrl+Break: "*Break*", status 0.
TEST(WineRedirected, AnInterruptFromOutsideIsTheBreak) {
  SKIP_WITHOUT_WINE();
  RedirectedRun r;
  r.stdin_bytes = "1\n50\n";
  r.keep_stdin_open = true;
  r.signal = SIGINT;
  // Once the program asks for R2 and waits for it, however long wine took
  // to start.
  r.signal_after = 300ms;
  r.signal_after_output = "R2=";
  const Pair p = run_both(r, {});
  expect_same(p);
  EXPECT_NE(p.windows.out.find("*Break*"), std::string::npos) << visible_bytes(p.windows.out);
}

// Standard output closed, or a file on a full disk: the program runs to its
// end as on Linux, with the same status.
TEST(WineRedirected, AClosedOrFullStandardOutputChangesNothingButTheBytes) {
  SKIP_WITHOUT_WINE();
  const std::string input = std::string(E2E_SOURCE_DIR) + "/fixtures/variant1_lf.txt";
  for (const char* redirect : {">&-", ">/dev/full"}) {
    SCOPED_TRACE(redirect);
    RedirectedRun r;
    r.stdin_kind = RedirectedRun::Stdin::file;
    r.stdin_path = input;
    const std::string script = std::string("exec \"$@\" ") + redirect;
    RedirectedRun native = r;
    native.argv = {"/bin/sh", "-c", script, "sh", ZVENOCAL_EXE};
    native.env.set = {"LC_ALL=C"};
    RedirectedRun windows = r;
    windows.argv = {"/bin/sh", "-c", script, "sh", WINE_PROGRAM, win_exe()};
    windows.env = wine_environment({});
    windows.timeout = 30s;
    const RunResult n = run_redirected(native);
    const RunResult w = run_under_wine(windows);
    ASSERT_TRUE(n.status.kind == ExitStatus::Kind::exited) << n;
    EXPECT_TRUE(w.status.exited_with(n.status.code)) << "native " << n.status << ", windows " << w.status;
  }
}

PtyOptions wine_console(int cols = 80, int rows = 25) {
  PtyOptions o;
  o.argv = {WINE_PROGRAM, win_exe()};
  o.env = wine_environment({"TERM=xterm-256color", "LANG=C.UTF-8"});
  o.cols = cols;
  o.rows = rows;
  return o;
}

// Wine switches the pseudo-terminal out of its line mode a moment after the
// program takes the console; keys typed before that are the kernel's, not
// the console's.
bool wait_for_console(PtySession& s) {
  return s.wait_for_text(0, t::menu_prompt, 30s) && s.wait_until(
                                                        [&] {
                                                          const std::optional<termios> now = s.termios_now();
                                                          return now && (now->c_lflag & ICANON) == 0;
                                                        },
                                                        10s);
}

// Until `text` stands in what the console wrote at or after `from`; `from`
// then points behind it.
// Blanks at its end are left out: wine writes them as an erase.
bool wait_for_output(PtySession& s, std::string_view text, std::size_t& from) {
  text = text.substr(0, text.find_last_not_of(' ') + 1);
  std::size_t at = std::string::npos;
  const bool found = s.wait_until(
      [&] {
        at = s.raw_output().find(text, from);
        return at != std::string::npos;
      },
      10s);
  if (found) from = at + text.size();
  return found;
}

// Keys typed before the exit prompt's wait has begun are discarded.
void wait_for_exit_prompt(PtySession& s, std::size_t& from) {
  ASSERT_TRUE(wait_for_output(s, "Hit any key to return to system", from)) << s.dump();
  s.wait_for_quiet(500ms, 3s);
}

#define SKIP_WITHOUT_CONSOLE() \
  SKIP_WITHOUT_WINE();         \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

// Wine draws its console in the pseudo-terminal from its own screen buffer:
// the cells are the console's, the keys reach the program as key events.
TEST(WineConsole, AVariantOnePassIsTypedAndTheProgramEnds) {
  SKIP_WITHOUT_CONSOLE();
  PtySession s(wine_console());
  ASSERT_TRUE(wait_for_console(s)) << s.dump();
  std::size_t from = s.raw_output().size();
  s.send("1\r");
  ASSERT_TRUE(wait_for_output(s, t::v1_prompt_r1, from)) << s.dump();
  const std::pair<std::string_view, const char*> answers[] = {
      {t::v1_prompt_r2, "600\r"}, {t::v1_prompt_q, "5\r"}, {t::v1_prompt_f, "7\r"}};
  s.send("50\r");
  for (const auto& [prompt, answer] : answers) {
    ASSERT_TRUE(wait_for_output(s, prompt, from)) << s.dump();
    s.send(answer);
  }
  // Wine's drawing of a screen that changes fast can lose a control
  // sequence under load, so the results are looked for in what it wrote, in
  // order, rather than in the cells.
  for (std::string_view text : {"5.682283", "14.73016", "106.3046", "(y/n)"})
    ASSERT_TRUE(wait_for_output(s, text, from)) << "no " << text << " after byte " << from << "\n"
                                                << s.dump();
  s.wait_for_quiet(300ms, 3s);
  s.send("n\r");
  ASSERT_TRUE(wait_for_output(s, "Вариант?", from)) << s.dump();
  s.wait_for_quiet(300ms, 3s);
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(20s).exited_with(0)) << s.dump();
  // The console given back: wine passes the give-back's sequences on.
  EXPECT_EQ(s.terminal_given_back_problems(), "") << s.dump();
}

TEST(WineConsole, CtrlCAtAPromptIsTheBreak) {
  SKIP_WITHOUT_CONSOLE();
  PtySession s(wine_console());
  ASSERT_TRUE(wait_for_console(s)) << s.dump();
  std::size_t from = s.raw_output().size();
  s.send("1\r");
  ASSERT_TRUE(wait_for_output(s, t::v1_prompt_r1, from)) << s.dump();
  s.send("12\x03");
  ASSERT_TRUE(wait_for_output(s, "*Break*", from)) << s.dump();
  wait_for_exit_prompt(s, from);
  s.send("x");
  EXPECT_TRUE(s.wait_exit(20s).exited_with(0)) << s.dump();
  EXPECT_EQ(s.terminal_given_back_problems(), "") << s.dump();
}

// Output to a file, keys from wine's console: the file holds the bytes the
// native program writes for the same keys, the echo goes to the console.
TEST(WineConsole, OutputToAFileWithKeysFromTheConsoleIsTheNativeProgramsOutput) {
  SKIP_WITHOUT_CONSOLE();
  const std::string dir = ::testing::TempDir();
  std::string outputs[2];
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "native" : "windows");
    PtyOptions o = which == 0 ? PtyOptions{} : wine_console();
    if (which == 0) {
      o.argv = {ZVENOCAL_EXE};
      o.env.set.push_back("LC_ALL=C");
    }
    o.stdout_sink = OutputSink::file;
    o.stdout_path = dir + "/wine_console_output_" + std::to_string(which) + ".txt";
    PtySession s(o);
    if (which == 1) {
      ASSERT_TRUE(s.wait_until(
          [&] {
            const std::optional<termios> now = s.termios_now();
            return now && (now->c_lflag & ICANON) == 0;
          },
          30s));
    }
    for (const char* line : {"1\r", "50\r", "600\r", "5\r", "7\r", "n\r", "q\r"}) {
      s.wait_for_quiet(400ms, 5s);
      s.send(line);
    }
    ASSERT_TRUE(s.wait_exit(20s).exited_with(0)) << s.dump();
    std::ifstream in(o.stdout_path, std::ios::binary);
    outputs[which] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(outputs[0].find("5.682283"), std::string::npos) << visible_bytes(outputs[0]);
  EXPECT_TRUE(outputs[1] == outputs[0]) << "windows:\n"
                                        << visible_bytes(outputs[1]) << "\nnative:\n"
                                        << visible_bytes(outputs[0]);
}

// A console twice as wide and then much smaller: the program keeps working
// and is drawn again.
TEST(WineConsole, ASizeChangeNeverStopsTheProgram) {
  SKIP_WITHOUT_CONSOLE();
  PtySession s(wine_console());
  ASSERT_TRUE(wait_for_console(s)) << s.dump();
  s.resize(160, 40);
  s.wait_for_quiet(300ms, 3s);
  s.resize(40, 12);
  s.wait_for_quiet(300ms, 3s);
  s.resize(80, 25);
  s.wait_for_quiet(300ms, 3s);
  std::size_t from = s.raw_output().size();
  s.send("1\r");
  ASSERT_TRUE(wait_for_output(s, t::v1_prompt_r1, from)) << s.dump();
  s.send("\x03");
  wait_for_exit_prompt(s, from);
  s.send("x");
  EXPECT_TRUE(s.wait_exit(20s).exited_with(0)) << s.dump();
}

}  // namespace

namespace {

// A console as wide as the system allows (32,766 columns): the program
// takes 1024 of them and works.
TEST(WineConsole, AnAbsurdlyWideConsoleIsClamped) {
  SKIP_WITHOUT_CONSOLE();
  PtyOptions o = wine_console();
  o.kernel_cols = 32766;
  o.kernel_rows = 25;
  PtySession s(o);
  std::size_t from = 0;
  ASSERT_TRUE(wait_for_output(s, t::menu_prompt, from)) << s.dump();
  ASSERT_TRUE(s.wait_until(
      [&] {
        const std::optional<termios> now = s.termios_now();
        return now && (now->c_lflag & ICANON) == 0;
      },
      10s));
  s.wait_for_quiet(300ms, 3s);
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(20s).exited_with(0)) << s.dump();
}

// The console going away ends the program, with no wait: in a Windows
// console by the control handler, status 128 + 1 as a hang-up; under wine
// the kernel's hang-up signal may end wine's own process first.
TEST(WineConsole, TheConsoleGoingAwayEndsTheProgramAsAHangUp) {
  SKIP_WITHOUT_CONSOLE();
  PtySession s(wine_console());
  ASSERT_TRUE(wait_for_console(s)) << s.dump();
  std::size_t from = s.raw_output().size();
  s.send("1\r");
  ASSERT_TRUE(wait_for_output(s, t::v1_prompt_r1, from)) << s.dump();
  s.hang_up();
  const ExitStatus status = s.wait_exit(20s);
  EXPECT_FALSE(status.timed_out()) << status;
  EXPECT_TRUE(status.exited_with(129) || status.killed_by(SIGHUP)) << status;
}

}  // namespace
