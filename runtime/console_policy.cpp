#include "runtime/console_policy.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace zvenocal {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The single-byte sets that hold Cyrillic, as locales name them.
constexpr std::string_view cyrillic_sets[] = {"koi8-r", "cp1251", "windows-1251",
                                              "cp866",  "ibm866", "iso-8859-5"};

}  // namespace

ScreenSize screen_size(const platform::ConsoleFacts& facts) {
  ScreenSize size;
  if (facts.columns > 0 && facts.rows > 0) {
    size.columns = std::clamp(facts.columns, 2, max_screen_side);
    size.rows = std::clamp(facts.rows, 2, max_screen_side);
  }
  return size;
}

bool is_linux_console(const platform::ConsoleFacts& facts) {
  return facts.terminal_type == "linux";
}

platform::Charset locale_charset(platform::Host& host, const platform::ConsoleFacts& facts) {
  platform::Charset c;
  const std::string name = lower(facts.codeset);
  if (name == "utf-8" || name == "utf8") {
    c.kind = platform::Charset::Kind::utf8;
    return c;
  }
  for (std::string_view cyrillic : cyrillic_sets) {
    if (name == cyrillic && host.single_byte_set(facts.codeset, c.to_unicode)) {
      c.kind = platform::Charset::Kind::single_byte;
      return c;
    }
  }
  return c;  // raw: the program's own bytes
}

platform::Charset terminal_charset(const platform::Charset& locale) {
  platform::Charset c = locale;
  if (c.kind == platform::Charset::Kind::raw) c.kind = platform::Charset::Kind::utf8;
  return c;
}

ConsoleSetup console_setup(platform::Host& host, const platform::ConsoleFacts& facts) {
  ConsoleSetup setup;
  setup.stdin_is_terminal = facts.stdin_is_terminal;
  setup.stdout_is_terminal = facts.stdout_is_terminal;
  setup.size = screen_size(facts);
  setup.linux_console = is_linux_console(facts);
  setup.redirected_charset = locale_charset(host, facts);
  setup.terminal_charset = terminal_charset(setup.redirected_charset);
  return setup;
}

}  // namespace zvenocal
