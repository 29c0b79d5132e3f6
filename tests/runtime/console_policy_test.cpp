// The program's rules on the facts a host reports: the size it takes, the
// terminal family, the character sets for the terminal and for redirected
// text.
#include "runtime/console_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_host.hpp"

namespace {

using platform::Charset;
using testing_support::FakeHost;

// A host that converts the sets it is told of, with a table that gives every
// byte its own value as code point (so a test can see whose table it got).
class ConvertingHost final : public FakeHost {
 public:
  std::vector<std::string> convertible;
  std::vector<std::string> asked;
  bool single_byte_set(std::string_view codeset, std::array<char32_t, 256>& to_unicode) override {
    asked.emplace_back(codeset);
    for (const std::string& name : convertible) {
      if (name != codeset) continue;
      for (std::size_t b = 0; b < to_unicode.size(); ++b) to_unicode[b] = static_cast<char32_t>(0x400 + b);
      return true;
    }
    return false;
  }
};

TEST(ConsolePolicy, ScreenSizeIsClampedAndDefaultsToThePcScreen) {
  struct Case {
    const char* why;
    int columns, rows;
    int want_columns, want_rows;
  };
  const Case cases[] = {
      {"no size known", 0, 0, 80, 25},
      {"a side unknown counts as no size", 132, 0, 80, 25},
      {"as found", 132, 43, 132, 43},
      {"the smallest taken", 2, 2, 2, 2},
      {"below 2 x 2", 1, 1, 2, 2},
      {"above 1024 x 1024: the top-left part", 5000, 2000, 1024, 1024},
      {"one side absurd", 80, 70000, 80, 1024},
  };
  for (const Case& c : cases) {
    platform::ConsoleFacts facts;
    facts.columns = c.columns;
    facts.rows = c.rows;
    const zvenocal::ScreenSize size = zvenocal::screen_size(facts);
    EXPECT_EQ(size.columns, c.want_columns) << c.why;
    EXPECT_EQ(size.rows, c.want_rows) << c.why;
  }
}

TEST(ConsolePolicy, OnlyTermLinuxIsTheLinuxConsole) {
  for (const auto& [type, linux_console] :
       {std::pair{"linux", true}, std::pair{"", false}, std::pair{"xterm", false},
        std::pair{"linux-16color", false}, std::pair{"screen.linux", false}}) {
    platform::ConsoleFacts facts;
    facts.terminal_type = type;
    EXPECT_EQ(zvenocal::is_linux_console(facts), linux_console) << type;
  }
}

TEST(ConsolePolicy, CharacterSetsFromTheLocalesCodeset) {
  struct Case {
    const char* codeset;
    bool host_converts;
    Charset::Kind redirected;
    Charset::Kind terminal;
  };
  const Case cases[] = {
      {"UTF-8", true, Charset::Kind::utf8, Charset::Kind::utf8},
      {"utf8", true, Charset::Kind::utf8, Charset::Kind::utf8},
      {"KOI8-R", true, Charset::Kind::single_byte, Charset::Kind::single_byte},
      {"CP1251", true, Charset::Kind::single_byte, Charset::Kind::single_byte},
      {"windows-1251", true, Charset::Kind::single_byte, Charset::Kind::single_byte},
      {"CP866", true, Charset::Kind::single_byte, Charset::Kind::single_byte},
      {"IBM866", true, Charset::Kind::single_byte, Charset::Kind::single_byte},
      {"ISO-8859-5", true, Charset::Kind::single_byte, Charset::Kind::single_byte},
      // A Cyrillic set the system cannot convert: the program's own bytes
      // redirected, UTF-8 on the terminal.
      {"KOI8-R", false, Charset::Kind::raw, Charset::Kind::utf8},
      // No Cyrillic in the set: never asked of the host.
      {"ISO-8859-1", true, Charset::Kind::raw, Charset::Kind::utf8},
      {"ANSI_X3.4-1968", true, Charset::Kind::raw, Charset::Kind::utf8},
      {"", true, Charset::Kind::raw, Charset::Kind::utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + (c.host_converts ? "" : ", not convertible"));
    ConvertingHost host;
    host.facts.codeset = c.codeset;
    if (c.host_converts) host.convertible.emplace_back(c.codeset);
    const zvenocal::ConsoleSetup setup = zvenocal::console_setup(host, host.facts);
    EXPECT_EQ(setup.redirected_charset.kind, c.redirected);
    EXPECT_EQ(setup.terminal_charset.kind, c.terminal);
    if (c.redirected == Charset::Kind::single_byte) {
      // The host's own table, for both, asked by the locale's own name.
      EXPECT_EQ(setup.redirected_charset.to_unicode[0xC1], char32_t{0x4C1});
      EXPECT_EQ(setup.terminal_charset.to_unicode[0xC1], char32_t{0x4C1});
      EXPECT_EQ(host.asked, std::vector<std::string>{c.codeset});
    }
    if (c.redirected == Charset::Kind::raw && c.host_converts) {
      EXPECT_TRUE(host.asked.empty());
    }
  }
}

TEST(ConsolePolicy, SetupCarriesTheHandlesAndTheFamily) {
  FakeHost host;
  host.facts.stdin_is_terminal = false;
  host.facts.stdout_is_terminal = true;
  host.facts.columns = 100;
  host.facts.rows = 30;
  host.facts.terminal_type = "linux";
  const zvenocal::ConsoleSetup setup = zvenocal::console_setup(host, host.facts);
  EXPECT_FALSE(setup.stdin_is_terminal);
  EXPECT_TRUE(setup.stdout_is_terminal);
  EXPECT_EQ(setup.size.columns, 100);
  EXPECT_EQ(setup.size.rows, 30);
  EXPECT_TRUE(setup.linux_console);
}

}  // namespace
