// The harness tested on stand-in programs (sh, printf, cat, term_probe), so
// that a failing end-to-end test of the calculator points at the calculator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pty_harness.hpp"
#include "run_redirected.hpp"
#include "screen_png.hpp"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so has
// to stand in the test body itself.
#define SKIP_WITHOUT_PTY() \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

// Escapes such as \033 in the raw strings passed here reach the shell as typed; its printf turns
// them into bytes, not the C++ compiler.
PtyOptions shell(const std::string& script, int cols = 80, int rows = 25) {
  PtyOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.cols = cols;
  o.rows = rows;
  return o;
}

PtyOptions probe(std::vector<std::string> args) {
  PtyOptions o;
  o.argv = {TERM_PROBE_EXE};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

// Rows come padded to the screen's width. For an all-blank row find_last_not_of gives npos, npos +
// 1 wraps to 0, and the whole string is erased.
std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Runs the script to its end and returns the session for inspection.
std::unique_ptr<PtySession> run_to_end(const PtyOptions& o) {
  auto s = std::make_unique<PtySession>(o);
  ExitStatus st = s->wait_exit(5s);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one. The caller gets the session even after a bad exit.
  EXPECT_TRUE(st.exited_with(0)) << st << "\n" << s->dump();
  return s;
}

// The five seconds bound a child that hangs; a test that needs another limit overwrites the field,
// as TimeoutAndSignal does.
RedirectedRun cmd(std::vector<std::string> argv) {
  RedirectedRun r;
  r.argv = std::move(argv);
  r.timeout = 5s;
  return r;
}

// Each printf places its text by an absolute cursor move, so one wrong row or column shows in a
// single case without shifting the rest. The final move to 12;20 writes nothing and checks the
// cursor alone.
TEST(PtyScreen, CellsTextAndCursorAfterPrintfAndCursorMoves) {
  SKIP_WITHOUT_PTY();
  auto s = run_to_end(shell(R"(printf '\033[2J\033[Hplain')"
                            R"(; printf '\033[3;10H\033[0;37;40mgrey\033[0m')"
                            R"(; printf '\033[5;1H\033[1mB\033[7mR\033[0m')"
                            R"(; printf '\033[7;78Hxyz')"
                            R"(; printf '\033[10;1H\320\227\320\262\320\265\320\275\320\276 \342\230\272')"
                            R"(; printf '\033[12;20H')"));

  struct Expect {
    const char* why;
    int row, col;
    char32_t ch;
    Color fg, bg;
    bool bold, reverse;
  };
  const Color dflt = Color::default_color();
  // Columns follow from the start of each text: grey at column 10 ends at 13, so 14 must have
  // default colours again; xyz from column 78 puts z in column 80. The Cyrillic word is ten bytes
  // but five cells, which with the space puts the glyph in column 7. SGR 37 and 40 must be kept as
  // palette entries 7 and 0, distinct from the default colours.
  const Expect cases[] = {
      {"home then text", 1, 1, U'p', dflt, dflt, false, false},
      {"last byte of the text", 1, 5, U'n', dflt, dflt, false, false},
      {"never written", 1, 6, 0, dflt, dflt, false, false},
      {"absolute move, light grey on black", 3, 10, U'g', Color::indexed_color(7), Color::indexed_color(0),
       false, false},
      {"attributes end with the text", 3, 14, 0, dflt, dflt, false, false},
      {"bold", 5, 1, U'B', dflt, dflt, true, false},
      {"bold stays, reverse added", 5, 2, U'R', dflt, dflt, true, true},
      {"last column filled", 7, 80, U'z', dflt, dflt, false, false},
      {"Cyrillic from UTF-8", 10, 1, U'\u0417', dflt, dflt, false, false},
      {"glyph outside the letters", 10, 7, U'\u263A', dflt, dflt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Cell cell = s->cell(c.row, c.col);
    EXPECT_EQ(cell.ch, c.ch);
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.reverse, c.reverse);
  }
  // A cell never written holds character 0, yet row_text shows it as a space, so the row is 80
  // bytes long whatever was printed.
  EXPECT_EQ(s->row_text(1).size(), 80u);
  EXPECT_EQ(rtrim(s->row_text(1)), "plain");
  EXPECT_EQ(rtrim(s->row_text(10)), "Звено ☺");
  EXPECT_EQ(s->find_text("grey"), (Position{3, 10}));
  EXPECT_EQ(s->find_text("☺"), (Position{10, 7}));
  EXPECT_FALSE(s->find_text("absent").has_value());
  EXPECT_EQ(s->cursor(), (Position{12, 20})) << s->dump();
}

TEST(PtyScreen, SizeSessionAndStandardStreamsOfTheChild) {
  SKIP_WITHOUT_PTY();
  struct Case {
    int cols, rows;
  };
  for (Case c : {Case{80, 25}, Case{40, 12}}) {
    PtyOptions o = probe({"info"});
    o.cols = c.cols;
    o.rows = c.rows;
    PtySession s(o);
    // The line is 57 characters at 80x25 and at 40x12 alike. On 40 columns it breaks after the
    // 40th character, so size= starts on the second row and is not split itself.
    std::string want = "leader=yes foreground=yes stdin=tty stdout=tty size=" + std::to_string(c.cols) + "x" +
                       std::to_string(c.rows);
    // On 40 columns the line wraps: the rows joined hold it whole.
    EXPECT_TRUE(s.wait_for_text(0, "size=", 5s)) << s.dump();
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0));
    std::string joined = s.screen_text();
    // The row breaks are removed because the wrapped row is full: its 40th character is followed
    // directly by the first one of the next row.
    std::erase(joined, '\n');
    EXPECT_NE(joined.find(want), std::string::npos) << s.dump();
    EXPECT_EQ(s.rows(), c.rows);
    EXPECT_EQ(s.cols(), c.cols);
  }
}

TEST(PtyScreen, CursorShapeAndVisibilitySequences) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    const char* script;
    CursorShape shape;
    bool visible;
  };
  // The number before the space and q picks the shape: 2 is the steady block, 4 the underline, 6
  // the bar. Hiding and showing the cursor must not reset the shape, which the last case checks.
  const Case cases[] = {
      {"untouched: the terminal's block", "printf x", CursorShape::block, true},
      {"steady underline", R"(printf '\033[4 q')", CursorShape::underline, true},
      {"underline, then steady block", R"(printf '\033[4 q\033[2 q')", CursorShape::block, true},
      {"bar", R"(printf '\033[6 q')", CursorShape::bar, true},
      {"hidden", R"(printf '\033[?25l')", CursorShape::block, false},
      {"hidden, then shown again", R"(printf '\033[4 q\033[?25l\033[?25h')", CursorShape::underline, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto s = run_to_end(shell(c.script));
    EXPECT_EQ(s->cursor_shape(), c.shape);
    EXPECT_EQ(s->cursor_visible(), c.visible);
  }
  // Two shape sequences are sent so that the lookup has to return the later one. It goes by final
  // byte, intermediate characters and private marker, and the marker is not part of params: CSI
  // ?25l gives "25".
  auto s = run_to_end(shell(R"(printf '\033[4 q\033[2 q\033[?25l')"));
  ASSERT_TRUE(s->last_csi('q', " ").has_value());
  EXPECT_EQ(s->last_csi('q', " ")->text(), "CSI 2 SP q");
  ASSERT_TRUE(s->last_csi('l', "", '?').has_value());
  EXPECT_EQ(s->last_csi('l', "", '?')->params, "25");
}

TEST(PtyTerminalGivenBack, ProblemsFoundInWhatTheProgramLeftBehind) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    PtyOptions opts;
    // Only a part is compared, since a program that leaves raw mode behind can have changed
    // several settings at once and the report may list them all.
    const char* problem;  // part of the report, or "" when all is given back
  };
  // The cases pair each kind of leftover with its proper undoing. A scroll region counts as reset
  // with no fields or with empty ones, and pops are counted by their parameter, so one CSI <2u
  // balances two pushes. The alternate screen is a problem even when it was left again.
  const Case cases[] = {
      {"nothing changed", shell("printf ok"), ""},
      {"raw mode entered and left again", probe({"query", "\\e[c", "1000"}), ""},
      {"raw mode left behind", probe({"raw-exit"}), "ICANON off (was on)"},
      {"echo left off", shell("stty -echo"), "ECHO off (was on)"},
      {"signals left off", shell("stty -isig"), "ISIG off (was on)"},
      {"output processing left off", shell("stty -opost"), "OPOST off (was on)"},
      {"cursor left hidden", shell(R"(printf '\033[?25l')"), "cursor left hidden"},
      {"scroll region left set", shell(R"(printf '\033[1;24r')"), "scroll region left set by CSI 1;24r"},
      {"scroll region reset at the end", shell(R"(printf '\033[1;24r\033[r')"), ""},
      {"reset with default fields", shell(R"(printf '\033[1;24r\033[;r')"), ""},
      {"keyboard flags pushed, never popped", shell(R"(printf '\033[>25u')"), "pushed 1 times, popped 0"},
      {"keyboard flags pushed and popped", shell(R"(printf '\033[>25u\033[<u')"), ""},
      {"two pushes, one pop of two", shell(R"(printf '\033[>1u\033[>25u\033[<2u')"), ""},
      {"alternate screen", shell(R"(printf '\033[?1049h\033[?1049l')"), "alternate screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The child must also exit with 0, so an stty that failed to change its setting cannot pass
    // for a case with nothing to report.
    auto s = run_to_end(c.opts);
    std::string problems = s->terminal_given_back_problems();
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problems, "");
    } else {
      EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    }
  }
}

TEST(PtyAnswers, QueriesAnsweredLikeATerminal) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    // The double backslash leaves a backslash and an e in the argument, so no raw escape byte is
    // on the command line; the probe prints its reply in the same notation.
    const char* query;
    bool kitty;
    const char* reply;
  };
  // Each query ends with CSI c, whose answer comes last. A program can thus tell that the keyboard
  // protocol is missing when only the device attributes arrive, without waiting for a timeout.
  const Case cases[] = {
      {"cursor position, then device attributes", "\\e[5;7H\\e[6n\\e[c", false, "reply: \\e[5;7R\\e[?1;2c"},
      {"no keyboard protocol: only the device attributes", "\\e[?u\\e[c", false, "reply: \\e[?1;2c"},
      {"keyboard flags before the device attributes", "\\e[?u\\e[c", true, "reply: \\e[?0u\\e[?1;2c"},
      {"pushed flags are the current ones", "\\e[>25u\\e[?u\\e[c", true, "reply: \\e[?25u\\e[?1;2c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtyOptions o = probe({"query", c.query, "2000"});
    o.kitty_keyboard = c.kitty;
    PtySession s(o);
    EXPECT_TRUE(s.wait_for_text(0, c.reply, 5s)) << s.dump();
    EXPECT_TRUE(s.wait_exit(5s).exited_with(0));
    // The comparison counts as 1 when the query lacks "?u", giving 1 - 1 = 0, and as 0 when it has
    // it, giving 1. The query is counted even where the terminal has no keyboard protocol and
    // stays silent, as in the second case.
    EXPECT_EQ(s.kitty_queries(), 1 - (std::string(c.query).find("?u") == std::string::npos));
  }
}

TEST(PtyAnswers, TerminalThatNeverAnswersTimesOutCleanly) {
  SKIP_WITHOUT_PTY();
  {
    PtyOptions o = probe({"query", "\\e[6n\\e[c", "300"});
    o.answer_queries = false;
    PtySession s(o);
    EXPECT_TRUE(s.wait_for_text(1, "reply: none", 5s)) << s.dump();
    // Exit status 3 is how the probe ends when no reply came in its 300 ms.
    EXPECT_TRUE(s.wait_exit(5s).exited_with(3));
    EXPECT_EQ(s.answers_sent(), "");
  }
  // A program that waits for the answer for ever: every wait ends at its
  // timeout and the destructor takes the child away.
  pid_t pid;
  // Started before the session so that the time bound below covers both 300 ms waits and the
  // destructor. The child would sit in read for ever, so a destructor that waited for it to end by
  // itself would never return.
  auto start = Clock::now();
  {
    PtyOptions o = shell(R"(printf '\033[6n'; read answer; printf 'got it')");
    o.answer_queries = false;
    PtySession s(o);
    pid = s.pid();
    EXPECT_FALSE(s.wait_for_text(0, "got it", 300ms));
    ExitStatus st = s.wait_exit(300ms);
    EXPECT_TRUE(st.timed_out()) << st;
    EXPECT_FALSE(s.exited());
  }
  EXPECT_LT(Clock::now() - start, 3s);
  // Cleared so that the ECHILD checked below can only come from the waitpid.
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the child was not reaped";
  // Signal 0 delivers nothing and only asks whether the pid exists. A child killed but not reaped
  // would still exist as a zombie, so this too depends on the reaping.
  EXPECT_EQ(kill(pid, 0), -1) << "the child still runs";
}

TEST(PtyAnswers, SlowTerminalAnswersAfterTheDelay) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* wait_ms;
    const char* reply;
  };
  // The answer comes after 400 ms: a probe that waits 100 ms has given up by then, one that waits
  // 2000 ms still gets it.
  for (Case c : {Case{"100", "reply: none"}, Case{"2000", "reply: \\e[?1;2c"}}) {
    SCOPED_TRACE(c.wait_ms);
    PtyOptions o = probe({"query", "\\e[c", c.wait_ms});
    o.answer_delay = 400ms;
    // Taken before the session exists, so the measured time can only be longer than the delay, and
    // the lower bound below cannot fail through slow start-up.
    auto start = Clock::now();
    PtySession s(o);
    EXPECT_TRUE(s.wait_for_text(1, c.reply, 5s)) << s.dump();
    if (std::string(c.reply) != "reply: none") {
      EXPECT_GE(Clock::now() - start, 400ms);
    }
  }
}

TEST(PtyInput, BytesTypedReachTheProgramUnchanged) {
  SKIP_WITHOUT_PTY();
  PtySession s(probe({"keys", "6"}));
  // The keys must not be sent earlier: on a terminal still in its cooked mode \x03 would become a
  // SIGINT and \r a newline.
  ASSERT_TRUE(s.wait_for_text(1, "ready", 5s)) << s.dump();
  // The explicit length 7 covers the whole literal and substr drops the final A, leaving the six
  // bytes that the probe was told to read. They include an escape sequence cut short, which must
  // arrive as it is.
  s.send(std::string("a\x03\x7f\r\x1b[A", 7).substr(0, 6));
  EXPECT_TRUE(s.wait_for_text(2, "keys: a\\x03\\x7f\\x0d\\e[", 5s)) << s.dump();
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0));
}

TEST(PtyInput, ResizeReachesTheProgram) {
  SKIP_WITHOUT_PTY();
  PtySession s(probe({"winch"}));
  // The first size has to be on the screen before the resize, or the probe could start at 40x12
  // and have no change to report.
  ASSERT_TRUE(s.wait_for_text(1, "size=80x25", 5s)) << s.dump();
  s.resize(40, 12);
  EXPECT_TRUE(s.wait_for_text(0, "resized=40x12", 5s)) << s.dump();
  EXPECT_EQ(s.rows(), 12);
  EXPECT_EQ(s.cols(), 40);
}

TEST(PtyExit, StatusOrTerminatingSignal) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* why;
    const char* script;
    // Null for scripts that end by themselves; otherwise it runs once the script has printed
    // ready.
    std::function<void(PtySession&)> act;
    ExitStatus::Kind kind;
    int value;
  };
  // exec replaces the shell with sleep under the same pid, so the signal and the wait status
  // belong to the session's direct child. Ctrl+C is turned into SIGINT by the terminal's line
  // discipline, and hanging up makes the kernel send SIGHUP to the session leader.
  const Case cases[] = {
      {"normal exit", "exit 0", nullptr, ExitStatus::Kind::exited, 0},
      {"exit status", "exit 3", nullptr, ExitStatus::Kind::exited, 3},
      {"status 255", "exit 255", nullptr, ExitStatus::Kind::exited, 255},
      {"killed itself", "kill -TERM $$", nullptr, ExitStatus::Kind::signaled, SIGTERM},
      {"signal from the test", "printf ready; exec sleep 30", [](PtySession& s) { s.send_signal(SIGQUIT); },
       ExitStatus::Kind::signaled, SIGQUIT},
      {"Ctrl+C typed at a cooked terminal", "printf ready; exec sleep 30",
       [](PtySession& s) { s.send("\x03"); }, ExitStatus::Kind::signaled, SIGINT},
      {"terminal hung up", "printf ready; exec sleep 30", [](PtySession& s) { s.hang_up(); },
       ExitStatus::Kind::signaled, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PtySession s(shell(c.script));
    if (c.act) {
      ASSERT_TRUE(s.wait_for_text(1, "ready", 5s)) << s.dump();
      c.act(s);
    }
    ExitStatus st = s.wait_exit(5s);
    EXPECT_EQ(st.kind, c.kind) << st;
    // value is an exit status or a signal number, depending on the kind.
    EXPECT_EQ(c.kind == ExitStatus::Kind::exited ? st.code : st.signal, c.value) << st;
  }
}

TEST(PtyRedirection, MixedTerminalAndRedirectedStreams) {
  SKIP_WITHOUT_PTY();
  {
    PtyOptions o = shell("printf out; printf tty >&2");
    // Only standard output leaves the terminal here; standard error still shows on the screen.
    o.stdout_sink = OutputSink::pipe;
    auto s = run_to_end(o);
    EXPECT_EQ(s->stdout_bytes(), "out");
    EXPECT_EQ(rtrim(s->row_text(1)), "tty");
  }
  {
    PtyOptions o = probe({"info"});
    o.stdin_source = StdinSource::pipe;
    PtySession s(o);
    EXPECT_TRUE(s.wait_for_text(1, "stdin=other stdout=tty size=80x25", 5s)) << s.dump();
  }
  {
    PtyOptions o = shell("cat");
    o.stdin_source = StdinSource::pipe;
    // cat ends only at end of file, so the run finishing at all shows that the pipe was closed
    // after these bytes.
    o.stdin_bytes = "typed ahead\n";
    auto s = run_to_end(o);
    EXPECT_EQ(rtrim(s->row_text(1)), "typed ahead");
  }
  {
    PtyOptions o = shell("cat; printf done");
    o.stdin_source = StdinSource::pipe;
    // With the write end kept open cat cannot see its end, so done must stay away until
    // close_stdin_pipe is called. The 100 ms wait in between is expected to run out.
    o.close_stdin_pipe = false;
    PtySession s(o);
    s.write_stdin_pipe("later\n");
    EXPECT_TRUE(s.wait_for_text(1, "later", 5s)) << s.dump();
    EXPECT_FALSE(s.wait_for_text(0, "done", 100ms));
    s.close_stdin_pipe();
    EXPECT_TRUE(s.wait_for_text(2, "done", 5s)) << s.dump();
  }
  {
    char path[] = "/tmp/e2e_stdout_XXXXXX";
    // mkstemp writes the final name into the array, which is why path is not a pointer to a
    // literal. Only the name is needed, so the descriptor is closed at once.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    PtyOptions o = probe({"info"});
    o.stdout_sink = OutputSink::file;
    o.stdout_path = path;
    auto s = run_to_end(o);
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    // Standard output is a file, yet the size is still the terminal's.
    EXPECT_EQ(line, "leader=yes foreground=yes stdin=tty stdout=other size=80x25");
    EXPECT_EQ(rtrim(s->row_text(1)), "");
    unlink(path);
  }
}

int open_fds() {
  int n = 0;
  // F_GETFD fails with -1 on a number that is not open, and each comparison adds 0 or 1.
  // Descriptors from 1024 up are not counted.
  for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

TEST(PtyHarness, SessionsLeaveNoDescriptorsBehind) {
  SKIP_WITHOUT_PTY();
  int before = open_fds();
  // These sessions are destroyed while sleep still runs, so the destructor has to clean up after a
  // live child; the block below covers one that has already ended.
  for (auto stdin_source : {StdinSource::pty, StdinSource::pipe, StdinSource::dev_null}) {
    PtyOptions o = shell("sleep 30");
    o.stdin_source = stdin_source;
    o.stdout_sink = OutputSink::pipe;
    o.stderr_sink = OutputSink::pipe;
    PtySession s(o);
  }
  {
    PtySession s(shell("exit 0"));
    s.wait_exit(5s);
  }
  run_redirected(cmd({"cat"}));
  // Equality catches a descriptor closed by mistake as well as one left open.
  EXPECT_EQ(open_fds(), before);
}

TEST(PtyHarness, ProgramThatCannotBeStartedIsReported) {
  SKIP_WITHOUT_PTY();
  PtyOptions o;
  o.argv = {"/nonexistent/program"};
  try {
    PtySession s(o);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // The word comes from step_name: the child got as far as execve, and its errno came back
    // through the report pipe.
    EXPECT_NE(std::string(e.what()).find("exec"), std::string::npos) << e.what();
  }
}

TEST(Redirected, BytesPassExactly) {
  // The length 17 is given because the literal holds a NUL, at which a string built from the
  // pointer alone would end after 11 bytes.
  const std::string all_kinds("A\r\nB\nC\r\x80\xA0\xEF\xFF\x00Z\x1b[A\x7f", 17);
  struct Case {
    const char* why;
    std::string in;
  };
  // The last case exceeds the 64 KB a Linux pipe holds by default. If the runner wrote all the
  // input before reading, cat would block on its full output, the runner on its full input, and
  // neither would go on.
  const Case cases[] = {
      {"CR LF, LF alone and CR alone", "one\r\ntwo\nthree\r"},
      {"bytes from 80h up", "\x80\x8f\xa0\xaf\xe0\xef\xf0\xff"},
      {"NUL, escape and delete", std::string("\x00\x1b\x7f\x08", 4)},
      {"all of them", all_kinds},
      {"more than a pipe holds", std::string(200000, '\xfe')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RedirectedRun r = cmd({"cat"});
    r.stdin_bytes = c.in;
    RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res.status;
    EXPECT_EQ(res.out.size(), c.in.size());
    // Compared inside EXPECT_TRUE so that a failure prints 80 readable bytes and not two strings
    // of 200000.
    EXPECT_TRUE(res.out == c.in) << visible_bytes(res.out.substr(0, 80));
    EXPECT_EQ(res.err, "");
  }
}

TEST(Redirected, StandardErrorApartFromStandardOutput) {
  // \351 is octal for E9h. No terminal stands between, so the CR LF must come back as written,
  // without an added CR.
  RunResult res = run_redirected(cmd({"/bin/sh", "-c", R"(printf 'e\r\n\351' >&2; printf 'o\r\n'; exit 4)"}));
  EXPECT_TRUE(res.status.exited_with(4)) << res;
  EXPECT_EQ(res.out, "o\r\n");
  EXPECT_EQ(res.err, "e\r\n\xe9");
}

TEST(Redirected, KindsOfStandardInput) {
  char path[] = "/tmp/e2e_stdin_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // 14 is the eleven letters and spaces, CR, LF and the byte FFh; the array's closing NUL is not
  // written.
  ASSERT_EQ(write(fd, "from a file\r\n\xff", 14), 14);
  close(fd);
  struct Case {
    const char* why;
    RedirectedRun::Stdin kind;
    std::string out;
    int status;
  };
  // End of input is no error for cat, hence 0 for the null device, while a read from a closed
  // descriptor fails and gives 1.
  const Case cases[] = {
      {"a file", RedirectedRun::Stdin::file, "from a file\r\n\xff", 0},
      {"the null device: at once at its end", RedirectedRun::Stdin::dev_null, "", 0},
      {"closed: reading fails", RedirectedRun::Stdin::closed, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RedirectedRun r = cmd({"cat"});
    r.stdin_kind = c.kind;
    r.stdin_path = path;
    RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(c.status)) << res;
    EXPECT_EQ(res.out, c.out);
  }
  unlink(path);
}

TEST(Redirected, StandardOutputIntoAFileOrAFullDevice) {
  char path[] = "/tmp/e2e_out_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The doubled backslashes reach printf as escapes, which it turns into four bytes: x, CR, LF and
  // FFh.
  RedirectedRun r = cmd({"/usr/bin/printf", "x\\r\\n\\377"});
  r.stdout_path = path;
  RunResult res = run_redirected(r);
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  EXPECT_EQ(res.out, "x\r\n\xff");
  unlink(path);

  // Every write to /dev/full fails with ENOSPC, so printf has to report the error and exit with 1.
  r.stdout_path = "/dev/full";
  res = run_redirected(r);
  EXPECT_TRUE(res.status.exited_with(1)) << res;
  EXPECT_NE(res.err.find("No space left"), std::string::npos) << res;
}

TEST(Redirected, EnvironmentControl) {
  struct Case {
    const char* why;
    Environment env;
    std::string out;
  };
  // The fields are inherit, set and unset, and a case that gives its own unset replaces the
  // default list. That is why LANG comes through as C.UTF-8 in the second and third cases but is
  // missing in the first.
  const Case cases[] = {
      {"locale and the like not inherited by default", {}, "unset|unset|kept"},
      {"set one, unset another", {true, {"LC_ALL=C"}, {"E2E_KEPT"}}, "C|C.UTF-8|unset"},
      {"set replaces the inherited value", {true, {"E2E_KEPT=new"}, {}}, "unset|C.UTF-8|new"},
      {"set wins over unset", {true, {"LANG=C"}, {"LANG"}}, "unset|C|kept"},
      {"nothing inherited", {false, {"LC_ALL=POSIX"}, {}}, "POSIX|unset|unset"},
  };
  // The parent's own environment is fixed first, so the results do not depend on the machine.
  // LC_ALL is removed because the cases with their own unset list would inherit it.
  setenv("E2E_KEPT", "kept", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // ${NAME-unset} without a colon substitutes only when the variable does not exist, so one set
    // to an empty value would show as empty.
    RedirectedRun r =
        cmd({"/bin/sh", "-c", R"(printf '%s|%s|%s' "${LC_ALL-unset}" "${LANG-unset}" "${E2E_KEPT-unset}")"});
    r.env = c.env;
    RunResult res = run_redirected(r);
    EXPECT_EQ(res.out, c.out) << res;
  }
  unsetenv("E2E_KEPT");
}

TEST(Redirected, NoTerminalAtAll) {
  // /dev/tty can be opened only by a process with a controlling terminal. The parentheses keep a
  // failed exec redirection from ending the whole script, so the else branch can still print.
  RunResult res = run_redirected(
      cmd({"/bin/sh", "-c", "if (exec 3</dev/tty) 2>/dev/null; then echo terminal; else echo none; fi"}));
  EXPECT_EQ(res.out, "none\n") << res;
}

TEST(Redirected, TimeoutAndSignal) {
  auto start = Clock::now();
  RedirectedRun r = cmd({"sleep", "30"});
  r.timeout = 300ms;
  RunResult res = run_redirected(r);
  EXPECT_TRUE(res.status.timed_out()) << res;
  EXPECT_LT(Clock::now() - start, 3s);

  // A reader blocked on a pipe that stays open, interrupted by a signal.
  RedirectedRun blocked = cmd({"cat"});
  blocked.stdin_bytes = "partial";
  // cat copies partial and then blocks, because the open pipe gives it neither data nor an end.
  // The 200 ms leave time for the copy before SIGINT, and output written before the signal must
  // still be returned.
  blocked.keep_stdin_open = true;
  blocked.signal = SIGINT;
  blocked.signal_after = 200ms;
  res = run_redirected(blocked);
  EXPECT_TRUE(res.status.killed_by(SIGINT)) << res;
  EXPECT_EQ(res.out, "partial");
}

// An independent PNG reader (Python's zlib) answers with the size and the
// colours at the given points.
const char* const kPngReader = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, plte = 8, b'', None
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0], kind
    if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    if kind == b'PLTE': plte = body
    if kind == b'IDAT': idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
bpp = 3 if ctype == 2 else 1
stride = w * bpp + 1
assert len(raw) == h * stride
print(w, h)
for arg in sys.argv[2:]:
    x, y = map(int, arg.split(','))
    assert raw[y * stride] == 0
    o = y * stride + 1 + x * bpp
    px = raw[o:o + 3] if ctype == 2 else plte[raw[o] * 3:raw[o] * 3 + 3]
    print('%d,%d,%d' % tuple(px))
)";

// The size line and one "r,g,b" line per point, or nothing without Python.
std::optional<std::vector<std::string>> read_png(const std::string& path,
                                                 const std::vector<std::string>& points) {
  if (access("/usr/bin/python3", X_OK) != 0) return std::nullopt;
  // After -c and the script, path is sys.argv[1] and the points follow it. The script asserts the
  // signature, the chunk checksums and the unpacked length, so a malformed picture shows as a
  // non-zero exit status.
  RedirectedRun r = cmd({"/usr/bin/python3", "-c", kPngReader, path});
  r.argv.insert(r.argv.end(), points.begin(), points.end());
  RunResult res = run_redirected(r);
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  std::vector<std::string> lines;
  std::istringstream in(res.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ScreenPng, ColoursGlyphsAndCursorOfTheEmulatedScreen) {
  SKIP_WITHOUT_PTY();
  // Row 1 holds a blue blank and a red X, row 2 two horizontal line glyphs, and the cursor ends on
  // the blank third column of row 1.
  auto s = run_to_end(
      shell(R"(printf '\033[44m \033[0m\033[31mX\033[0m\033[2;1H\342\224\200\342\224\200\033[1;3H')"));
  char path[] = "/tmp/e2e_png_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  write_png(render_screen(*s), path);
  struct Point {
    const char* why;
    int x, y;
    const char* rgb;
  };
  // A cell is 8 by 16 pixels, so column 3 starts at x = 16 and row 2 at y = 16. The line glyph
  // lies at pixel row 7 of its cell, y = 23; x = 7 and x = 8 are the two sides of the cell border,
  // and both must be lit for the line to be unbroken.
  const Point points[] = {
      {"blue background, top left", 0, 0, "0,0,170"},
      {"blue background, bottom right of the cell", 7, 15, "0,0,170"},
      {"red glyph's background stays black", 8, 0, "0,0,0"},
      {"block cursor on a blank cell: light grey", 16, 8, "170,170,170"},
      {"behind the cursor, black", 24, 8, "0,0,0"},
      {"line across the right edge of a cell", 7, 16 + 7, "170,170,170"},
      {"joins the next cell's line", 8, 16 + 7, "170,170,170"},
      {"above the line, black", 8, 16 + 5, "0,0,0"},
  };
  std::vector<std::string> args;
  for (const Point& p : points) args.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
  auto lines = read_png(path, args);
  unlink(path);
  if (!lines) GTEST_SKIP() << "no python3 to read the PNG back";
  ASSERT_EQ(lines->size(), std::size(points) + 1);
  // 80 columns of 8 pixels by 25 rows of 16.
  EXPECT_EQ((*lines)[0], "640 400");
  for (size_t i = 0; i < std::size(points); ++i) EXPECT_EQ((*lines)[i + 1], points[i].rgb) << points[i].why;

  // The red X has pixels of full glyph colour somewhere in its cell.
  ScreenImage img = render_screen(*s);
  bool red = false;
  // Column 2 covers x from 8 to 15. One pixel of full colour is enough, so the check does not
  // depend on the shape of the glyph.
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 8; x < 16; ++x) red = red || img.at(x, y) == Rgb{170, 0, 0};
  EXPECT_TRUE(red);
}

TEST(ScreenPng, PictureWithMoreColoursThanAPaletteHolds) {
  ScreenImage img;
  img.width = 30;
  img.height = 20;
  // x * 8 reaches at most 232 and y * 12 at most 228, so neither wraps in a byte and each of the
  // 600 pixels has its own colour, more than the 256 a PNG palette can hold.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.pixels.push_back(
          {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 12), static_cast<uint8_t>(x ^ y)});
  char path[] = "/tmp/e2e_png_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  write_png(img, path);
  auto lines = read_png(path, {"0,0", "29,19", "13,7"});
  unlink(path);
  if (!lines) GTEST_SKIP() << "no python3 to read the PNG back";
  ASSERT_EQ(lines->size(), 4u);
  EXPECT_EQ((*lines)[0], "30 20");
  EXPECT_EQ((*lines)[1], "0,0,0");
  // For the point 29,19: 29 * 8 = 232, 19 * 12 = 228 and 29 ^ 19 = 14. A swap of x and y or of two
  // channels would change the numbers.
  EXPECT_EQ((*lines)[2], "232,228,14");
  EXPECT_EQ((*lines)[3], "104,84,10");
}

// Needs no pseudo-terminal, so unlike its PtyHarness counterpart it is not skipped where none are
// available.
TEST(Redirected, ProgramThatCannotBeStartedIsReported) {
  EXPECT_THROW(run_redirected(cmd({"/nonexistent/program"})), std::runtime_error);
}

}  // namespace
