// The report of a numbered error, the break and the way out with its exit
// status, and poll_keys acting on the interceptor's flags.
#include "runtime/run_time.hpp"

#include <gtest/gtest.h>

#include "runtime/error_texts.hpp"
#include "runtime/output.hpp"
#include "support/fake_host.hpp"
#include "support/fake_keys.hpp"

namespace {

using testing_support::FakeHost;
using testing_support::ProcessExit;

using testing_support::FakeKeys;

// Each entry pairs a code offset with a line number, and {0, 0} ends the table. The entries are
// out of order and 0x60 appears twice on purpose: the lookup must neither rely on sorting nor stop
// at the first match.
const zvenocal::StatementEntry table[] = {{0x30, 10}, {0x80, 570}, {0x60, 550}, {0x60, 560}, {0, 0}};
const zvenocal::ProgramLayout layout{"ZVENOCAL", 0x1A3F, table};

TEST(ErrorTexts, KnownNumbersAndUnprintable) {
  struct Case {
    int number;
    std::string_view text;
  };
  // 1 and 255 have no text of their own, so they show the fallback at both ends of the range.
  for (Case c :
       {Case{5, "Illegal function call"}, Case{6, "Overflow"}, Case{7, "Out of memory"},
        Case{11, "Division by zero"}, Case{13, "Type mismatch"}, Case{14, "Out of string space"},
        Case{24, "Device timeout"}, Case{25, "Device fault"}, Case{27, "Out of paper"},
        Case{57, "Device I/O error"}, Case{62, "Input past end of file"}, Case{68, "Device unavailable"},
        Case{70, "Permission denied"}, Case{71, "Disk not ready"}, Case{72, "Disk-media error"},
        Case{1, "Unprintable error"}, Case{255, "Unprintable error"}}) {
    EXPECT_EQ(zvenocal::error_text(c.number), c.text) << c.number;
  }
}

TEST(Report, ByteForByte) {
  // The line comes from the entry with the largest offset not above the failure: for 0x0095 that
  // is 0x80, hence 570, though 0x60 stands later in the table.
  EXPECT_EQ(zvenocal::report_text(11, layout, 0x0095),
            "\r\nDivision by zero in line 570 of module ZVENOCAL at address 1A3F:0095\r\n");
  // Equal starts: the larger number wins.
  EXPECT_EQ(zvenocal::report_text(5, layout, 0x0061),
            "\r\nIllegal function call in line 560 of module ZVENOCAL at address 1A3F:0061\r\n");
  EXPECT_EQ(zvenocal::report_text(200, layout, 0x0031),
            "\r\nUnprintable error in line 10 of module ZVENOCAL at address 1A3F:0031\r\n");
  // Before any statement (the string space at start-up): no line to name.
  EXPECT_EQ(zvenocal::report_text(7, layout, 0),
            "\r\nOut of memory in module ZVENOCAL at address 1A3F:0000\r\n");
}

// `rt` is built from the three members above it and the tests go on changing them through the
// fixture, so it has to stay declared after them. No console is attached, which is why texts end
// up in `stdout_bytes`.
struct Fixture {
  FakeHost host;
  zvenocal::KeyFlags flags;
  FakeKeys keys;
  zvenocal::RunTime rt{host, flags, keys};
  Fixture() { rt.set_layout(layout); }
};

// Runs `f` up to the fake host's exit, which arrives here as a thrown ProcessExit. If `f` returns
// instead, the test fails and -1 comes back, a status no test expects. Other exceptions, such as
// the host's complaint about an endless wait, pass through.
int exit_status(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProcessExit& e) {
    return e.status;
  }
  ADD_FAILURE() << "did not exit";
  return -1;
}

TEST(WayOut, StatusesAndTextsWithoutAConsole) {
  struct Case {
    const char* why;
    std::function<void(zvenocal::RunTime&)> act;
    int status;
    std::string written;
  };
  std::vector<Case> cases = {
      {"end", [](zvenocal::RunTime& r) { r.end_program(); }, 0, ""},
      {"error",
       [](zvenocal::RunTime& r) {
         r.set_failure_offset(0x85);
         r.raise_error(6);
       },
       0, "\r\nOverflow in line 570 of module ZVENOCAL at address 1A3F:0085\r\n"},
      {"break", [](zvenocal::RunTime& r) { r.break_program(); }, 0, "*Break*"},
      {"start-up failure", [](zvenocal::RunTime& r) { r.startup_failure("Requires DOS 2.10 or later"); }, 0,
       "\r\nRequires DOS 2.10 or later\r\n"},
      {"fatal 0", [](zvenocal::RunTime& r) { r.fatal_failure(0); }, 255,
       "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
      {"fatal 2", [](zvenocal::RunTime& r) { r.fatal_failure(2); }, 255,
       "\r\nrun-time error R6002\r\n- floating point not loaded\r\n"},
      {"fatal 3", [](zvenocal::RunTime& r) { r.fatal_failure(3); }, 255,
       "\r\nrun-time error R6003\r\n- integer divide by 0\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so that neither output nor exit state carries over from the
    // one before.
    Fixture f;
    EXPECT_EQ(exit_status([&] { c.act(f.rt); }), c.status) << c.why;
    EXPECT_EQ(f.host.stdout_bytes, c.written) << c.why;
  }
}

TEST(WayOut, TheNoticeFollowsTheGiveBackOnce) {
  Fixture f;
  f.rt.set_exit_notice("zvenocal: a notice\n");
  EXPECT_EQ(exit_status([&] { f.rt.end_program(); }), 0);
  EXPECT_EQ(f.host.stderr_bytes, "zvenocal: a notice\n");
  // The count starts at -1 and is set only by a write to standard error, so at least 1 proves both
  // that the notice was written and that a give-back came first.
  EXPECT_GE(f.host.give_back_calls_before_stderr, 1);
  EXPECT_EQ(f.host.give_back_calls_before_stderr, f.host.give_back_calls) << "written after the give-back";
  EXPECT_EQ(f.host.stdout_bytes, "") << "never into the output";
  // A second way out (a host whose exit came back) tells nothing again.
  EXPECT_EQ(exit_status([&] { f.rt.exit_program(0); }), 0);
  EXPECT_EQ(f.host.stderr_bytes, "zvenocal: a notice\n");
}

TEST(WayOut, BreakDiscardsTypedKeys) {
  Fixture f;
  f.keys.keys = {0x1E61, 0x1C0D};
  // The status is checked elsewhere; the helper is used here to catch the exit so the state left
  // behind can be examined.
  exit_status([&] { f.rt.break_program(); });
  EXPECT_TRUE(f.keys.keys.empty());
  EXPECT_EQ(f.rt.state(), zvenocal::RunTime::State::break_key);
}

TEST(PollKeys, NothingPendingCostsNothing) {
  Fixture f;
  f.rt.statement_hook();
  EXPECT_FALSE(f.rt.break_pending());
  // The fixture sets no `on_wait`, so a wait would also throw.
  EXPECT_EQ(f.host.waits, 0);
}

TEST(PollKeys, BreakRequestEndsTheProgramAtTheNextStatement) {
  Fixture f;
  f.flags.request(f.flags.break_request);
  EXPECT_EQ(exit_status([&] { f.rt.statement_hook(); }), 0);
  EXPECT_EQ(f.host.stdout_bytes, "*Break*");
}

TEST(PollKeys, PauseHoldsUntilTheNextToggleWithoutSpinning) {
  Fixture f;
  f.flags.request(f.flags.pause_request);
  int rounds = 0;
  // Stands in for the key interceptor: each wait is one round, and the third asks for the pause
  // again, which ends it. Without that second request the hook would go on waiting.
  f.host.on_wait = [&] {
    ++rounds;
    EXPECT_EQ(f.flags.paused.load(), 1);
    if (rounds == 3) f.flags.request(f.flags.pause_request);
  };
  f.rt.statement_hook();
  EXPECT_FALSE(f.rt.paused());
  EXPECT_EQ(f.flags.paused.load(), 0);
  EXPECT_EQ(rounds, 3);
}

TEST(PollKeys, BreakWhilePausedEndsThePauseAndBreaks) {
  Fixture f;
  f.flags.request(f.flags.pause_request);
  f.host.on_wait = [&] { f.flags.request(f.flags.break_request); };
  EXPECT_EQ(exit_status([&] { f.rt.statement_hook(); }), 0);
  EXPECT_EQ(f.host.stdout_bytes, "*Break*");
  // The break is requested during the first wait, so a second one would mean the pause outlived
  // it.
  EXPECT_EQ(f.host.waits, 1);
}

TEST(PollKeys, AllRequestsOfOnePassAreTaken) {
  FakeHost host;
  // The size must be filled in before `setup()`, which works out the console's settings from these
  // facts.
  host.facts.columns = 80;
  host.facts.rows = 25;
  zvenocal::Console console(host, host.setup(), platform::TerminalReplies{});
  zvenocal::KeyFlags flags;
  FakeKeys keys;
  zvenocal::RunTime rt(host, flags, keys);
  rt.attach_console(console, false, false);
  // Two echo presses before the poll count once; a pause and its end in the
  // same pass leave the program running.
  flags.request(flags.echo_request);
  // A request is a flag and not a count: two presses before one poll switch the echo once, from
  // off to on. Counted singly they would cancel out and leave it off.
  flags.request(flags.echo_request);
  rt.poll_keys();
  EXPECT_TRUE(console.printer_echo());
  EXPECT_EQ(flags.event_pending.load(), 0);
  // After a poll has taken the earlier request, a new one counts as a separate press and switches
  // the echo back off.
  flags.request(flags.echo_request);
  rt.poll_keys();
  EXPECT_FALSE(console.printer_echo());
}

}  // namespace
