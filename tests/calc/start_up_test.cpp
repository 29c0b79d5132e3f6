// Start-up through a fake host: every failure path with its text and exit
// status, the "NO87=" entry, the data area.
#include "runtime/start_up.hpp"

#include <gtest/gtest.h>

#include <new>
#include <system_error>

#include "calc/program.hpp"
#include "runtime/console_policy.hpp"
#include "support/fake_host.hpp"

namespace {

using testing_support::FakeHost;
using testing_support::ProcessExit;

// Puts start_up and run_program on a fake host whose version, memory, environment and terminal are
// chosen beforehand, then checks what was written and how the process ended. The end of the
// process arrives as a ProcessExit exception, so a failed start can be examined like a successful
// one. Tests of the start alone go through start; those that need the menu give run_program a
// function that runs MainProgram. All of them share this layout.
const zvenocal::ProgramLayout layout{calc::module_name, calc::code_segment, calc::statement_table()};

// string_space has a meaning only when exited is false; after an exit it keeps its 0.
struct Outcome {
  bool exited = false;
  int status = 0;
  std::size_t string_space = 0;
};

Outcome start(FakeHost& host) {
  Outcome o;
  try {
    // The machine lives only inside the try block, so its string space is read here, and the tests
    // look at the host after it is gone.
    zvenocal::MachinePtr m = zvenocal::start_up(host, layout);
    o.string_space = zvenocal::string_space_bytes(*m);
  } catch (const ProcessExit& e) {
    o.exited = true;
    o.status = e.status;
  }
  return o;
}

TEST(StartUp, FailurePathsInTheirOrder) {
  struct Case {
    const char* why;
    platform::DosVersion version;
    std::size_t memory;
    bool fpu;
    int status;
    std::string written;
  };
  // The memory sizes climb through the fixed part of the data area: 3872 is too little for the
  // stack, 3872 + 2046 + 2 = 5920 leaves nothing for strings, and 4 bytes more leave too little to
  // set them up. Only the two run-time errors end with status 255.
  const std::vector<Case> cases = {
      {"version below 2: ends at once, silent", {1, 9}, 65536, true, 0, ""},
      {"no room for the stack", {6, 1}, 3872, true, 255, "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
      {"floating point cannot be set up",
       {6, 1},
       65536,
       false,
       255,
       "\r\nrun-time error R6002\r\n- floating point not loaded\r\n"},
      {"version 2.09", {2, 9}, 65536, true, 0, "\r\nRequires DOS 2.10 or later\r\n"},
      {"no string space at all", {6, 1}, 3872 + 2046 + 2, true, 0, "\r\nOut of memory\r\n"},
      {"string space too small to set up",
       {6, 1},
       3872 + 2046 + 2 + 4,
       true,
       0,
       "\r\nOut of memory in module ZVENOCAL at address 1A3F:0000\r\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.version = c.version;
    host.data_bytes = c.memory;
    host.fpu_usable = c.fpu;
    Outcome o = start(host);
    EXPECT_TRUE(o.exited) << c.why;
    EXPECT_EQ(o.status, c.status) << c.why;
    EXPECT_EQ(host.stdout_bytes, c.written) << c.why;
  }
}

// A host on which one resource runs out: the event thread cannot be made, or
// memory runs out at the n-th write to the terminal (what it writes was
// just allocated).
class ExhaustedHost final : public FakeHost {
 public:
  bool no_thread = false;
  // The count is raised before it is compared, so 0 never matches and stands for no failure.
  int fail_at_terminal_write = 0;
  bool taken_when_text_came = false;

  void start_events(platform::HostListener&) override {
    // The same kind of exception std::thread throws when the system cannot make a thread.
    if (no_thread) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  void write_terminal(std::string_view b) override {
    if (++terminal_writes_ == fail_at_terminal_write) throw std::bad_alloc();
    FakeHost::write_terminal(b);
  }
  void write_stdout(std::string_view b) override {
    // Overwritten at each write, so it tells whether the terminal was still held when the last
    // text went out.
    taken_when_text_came = terminal_taken;
    FakeHost::write_stdout(b);
  }

 private:
  int terminal_writes_ = 0;
};

TEST(StartUp, AResourceThatRunsOutEndsWithOutOfMemory) {
  struct Case {
    const char* why;
    bool no_thread;
    int fail_at_terminal_write;
    bool stdin_terminal;
    int give_backs;
  };
  // Without a thread the terminal was never taken, so nothing is given back. With standard input
  // not a terminal the start-up questions do not come, and the first terminal write belongs to the
  // menu.
  const Case cases[] = {
      {"no thread, before the terminal is taken", true, 0, true, 0},
      {"no memory for the start-up questions: the terminal given back first", false, 1, true, 1},
      {"no memory while the menu is drawn", false, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ExhaustedHost host;
    host.no_thread = c.no_thread;
    host.fail_at_terminal_write = c.fail_at_terminal_write;
    host.facts.stdin_is_terminal = c.stdin_terminal;
    host.facts.stdout_is_terminal = true;
    // No expected status is -1, so a run that returns without ProcessExit fails the check below.
    int status = -1;
    try {
      zvenocal::run_program(host, layout, [](zvenocal::Services& services) {
        calc::MainProgram program(services);
        program.run();
      });
    } catch (const ProcessExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.stdout_bytes, "\r\nOut of memory\r\n");
    EXPECT_EQ(host.give_backs, c.give_backs);
    EXPECT_FALSE(host.taken_when_text_came);
  }
}

TEST(StartUp, DataAreaGivesTheStringSpaceTheRest) {
  struct Case {
    std::size_t memory;
    std::size_t string_space;
  };
  // The fixed part takes 5920 bytes: 65536 - 5920 = 59616. A megabyte gives the same, so the data
  // area stops at 64 KiB. A string space of 0 marks the case in which the start must fail.
  for (Case c : {Case{65536, 59616}, Case{1 << 20, 59616}, Case{40000, 40000 - 5920}, Case{2, 0}}) {
    FakeHost host;
    host.data_bytes = c.memory;
    Outcome o = start(host);
    if (c.string_space == 0) {
      EXPECT_TRUE(o.exited);
      continue;
    }
    EXPECT_FALSE(o.exited) << c.memory;
    EXPECT_EQ(o.string_space, c.string_space);
    EXPECT_EQ(host.stdout_bytes, "");
  }
}

TEST(StartUp, No87EntryEchoesItsValue) {
  struct Case {
    std::vector<std::string> env;
    std::string echoed;
    bool found;
  };
  // A long value with bytes outside ASCII, echoed whole (built with +=: a
  // chain of + here misleads GCC's stringop-overflow check at link time).
  std::string long_value(5000, 'z');
  long_value += "\xFF\x01";
  std::string long_entry = "NO87=";
  long_entry += long_value;
  std::string long_echo = long_value;
  long_echo += "\r\n";
  // Leading spaces are dropped but inner ones stay. An empty value counts as found yet echoes
  // nothing, not even a line end. The name must match exactly, including its case, and the first
  // entry wins.
  const std::vector<Case> cases = {
      {{"HOME=/root", "NO87=  x y", "TERM=xterm"}, "x y\r\n", true},
      {{"NO87="}, "", true},
      {{"NO87=    "}, "", true},
      {{"NO87=\t1"}, "\t1\r\n", true},  // only the space counts as a blank
      {{"no87=x"}, "", false},
      {{"NO87 =x"}, "", false},
      {{"XNO87=x"}, "", false},
      {{"NO87=first", "NO87=second"}, "first\r\n", true},
      {{long_entry}, long_echo, true},
  };
  for (const Case& c : cases) {
    // Asked directly as well, because an empty value and a missing entry look alike in the output.
    zvenocal::No87Entry e = zvenocal::find_no87(c.env);
    EXPECT_EQ(e.found, c.found);
    FakeHost host;
    host.env = c.env;
    Outcome o = start(host);
    // The entry only leads to an echo; the start goes on as without it.
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(host.stdout_bytes, c.echoed);
  }
}

}  // namespace

namespace {

// A host whose system cannot convert the locale's set.
TEST(StartUp, ASetThatCannotBeConvertedIsToldAfterTheGiveBack) {
  for (const bool stdout_terminal : {false, true}) {
    SCOPED_TRACE(stdout_terminal ? "output to the terminal" : "output redirected");
    FakeHost host;
    host.facts.codeset = "KOI8-U";
    host.facts.stdout_is_terminal = stdout_terminal;
    // A single "q" leaves the menu at once, so the run reaches its regular end and the notice.
    host.input_chunks = {"q\r"};
    int status = -1;
    try {
      zvenocal::run_program(host, layout, [](zvenocal::Services& services) {
        calc::MainProgram program(services);
        program.run();
      });
    } catch (const ProcessExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.stderr_bytes, zvenocal::charset_notice("KOI8-U", false, stdout_terminal));
    // Equal counts mean that no give-back came after the notice, which therefore did not go out
    // while the terminal was still held.
    EXPECT_EQ(host.give_back_calls_before_stderr, host.give_back_calls) << "after the give-back";
    if (!stdout_terminal) {
      // The program's own bytes, as in the C locale.
      EXPECT_NE(host.stdout_bytes.find("\x82\xa0\xe0\xa8\xa0\xad\xe2? q"), std::string::npos);
    }
  }
}

}  // namespace
