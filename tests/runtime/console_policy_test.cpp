// The program's rules on the facts a host reports: the size it takes, the
// terminal family, the character sets for the terminal and for redirected
// text.
#include "runtime/console_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_host.hpp"

namespace {

using platform::Charset;
using Kind = platform::Charset::Kind;
using testing_support::FakeHost;

// Tables a host may give for a set, as iconv would make them.
enum class Table { cyrillic, latin, cyrillic_but_one_letter, cyrillic_over_ascii };

std::array<char32_t, 256> table_of(Table kind) {
  std::array<char32_t, 256> t{};
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = static_cast<char32_t>(b);
  switch (kind) {
    case Table::latin:
      break;
    case Table::cyrillic:
    case Table::cyrillic_but_one_letter:
      // А..я from C0h on, box drawing below: a set of its own order.
      for (std::size_t b = 0xC0; b <= 0xFF; ++b) t[b] = static_cast<char32_t>(0x410 + (b - 0xC0));
      for (std::size_t b = 0x80; b < 0xC0; ++b) t[b] = static_cast<char32_t>(0x2500 + (b - 0x80));
      if (kind == Table::cyrillic_but_one_letter) t[0xFF] = 0;  // no я
      break;
    case Table::cyrillic_over_ascii:
      // A 7-bit set: the Cyrillic letters in place of the Latin ones.
      for (std::size_t b = 0x40; b < 0x80; ++b) t[b] = static_cast<char32_t>(0x410 + (b - 0x40));
      break;
  }
  return t;
}

// A host that converts the sets it is told of, each with its table.
class ConvertingHost final : public FakeHost {
 public:
  std::vector<std::pair<std::string, Table>> convertible;
  std::vector<std::string> asked;
  bool single_byte_set(std::string_view codeset, std::array<char32_t, 256>& to_unicode) override {
    asked.emplace_back(codeset);
    for (const auto& [name, kind] : convertible) {
      if (name != codeset) continue;
      to_unicode = table_of(kind);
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
    std::optional<Table> host_converts;  // none: the host cannot
    Charset::Kind redirected;
    Charset::Kind terminal;
    bool asked;
  };
  const Kind utf8 = Charset::Kind::utf8, single = Charset::Kind::single_byte, raw = Charset::Kind::raw;
  const Case cases[] = {
      {"UTF-8", Table::cyrillic, utf8, utf8, false},
      {"utf8", Table::cyrillic, utf8, utf8, false},
      // Any set the host converts that holds the letters, by its own name.
      {"KOI8-R", Table::cyrillic, single, single, true},
      {"CP1251", Table::cyrillic, single, single, true},
      {"windows-1251", Table::cyrillic, single, single, true},
      {"CP866", Table::cyrillic, single, single, true},
      {"IBM866", Table::cyrillic, single, single, true},
      {"ISO-8859-5", Table::cyrillic, single, single, true},
      {"KOI8-U", Table::cyrillic, single, single, true},
      {"PT154", Table::cyrillic, single, single, true},
      {"KOI8-T", Table::cyrillic, single, single, true},
      {"X-NAME-NO-LIST-KNOWS", Table::cyrillic, single, single, true},
      // Sets that cannot carry the texts: the program's own bytes
      // redirected, UTF-8 on the terminal.
      {"ISO-8859-1", Table::latin, raw, utf8, true},
      {"KOI8-R", Table::cyrillic_but_one_letter, raw, utf8, true},
      {"KOI-7", Table::cyrillic_over_ascii, raw, utf8, true},
      // A set the system cannot convert: the same, and the user is told.
      {"KOI8-U", std::nullopt, raw, utf8, true},
      // Plain ASCII, the C locale's, and no name: nothing to ask.
      {"ANSI_X3.4-1968", Table::cyrillic, raw, utf8, false},
      {"", Table::cyrillic, raw, utf8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + (c.host_converts ? "" : ", not convertible"));
    ConvertingHost host;
    host.facts.codeset = c.codeset;
    if (c.host_converts) host.convertible.emplace_back(c.codeset, *c.host_converts);
    const zvenocal::ConsoleSetup setup = zvenocal::console_setup(host, host.facts);
    EXPECT_EQ(setup.redirected_charset.kind, c.redirected);
    EXPECT_EQ(setup.terminal_charset.kind, c.terminal);
    EXPECT_EQ(host.asked, c.asked ? std::vector<std::string>{c.codeset} : std::vector<std::string>{});
    if (c.redirected == Charset::Kind::single_byte) {
      // The host's own table, for both.
      EXPECT_EQ(setup.redirected_charset.to_unicode[0xC1], char32_t{0x411});
      EXPECT_EQ(setup.terminal_charset.to_unicode[0x81], char32_t{0x2501});
    }
    if (c.host_converts) {
      EXPECT_EQ(setup.charset_notice, "");
    } else {
      EXPECT_NE(setup.charset_notice.find(c.codeset), std::string::npos) << setup.charset_notice;
    }
  }
}

TEST(ConsolePolicy, TheNoticeSaysWhichSetsWereUsed) {
  struct Case {
    bool stdin_terminal, stdout_terminal;
    const char* text;
  };
  const Case cases[] = {
      {true, true,
       "zvenocal: the locale's character set KOI8-U cannot be converted; the terminal got UTF-8\n"},
      {false, true,
       "zvenocal: the locale's character set KOI8-U cannot be converted; the terminal got UTF-8 and "
       "redirected text code page 866\n"},
      {true, false,
       "zvenocal: the locale's character set KOI8-U cannot be converted; the terminal got UTF-8 and "
       "redirected text code page 866\n"},
      {false, false,
       "zvenocal: the locale's character set KOI8-U cannot be converted; redirected text was code page "
       "866\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;  // converts nothing
    host.facts.codeset = "KOI8-U";
    host.facts.stdin_is_terminal = c.stdin_terminal;
    host.facts.stdout_is_terminal = c.stdout_terminal;
    EXPECT_EQ(zvenocal::console_setup(host, host.facts).charset_notice, c.text);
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
