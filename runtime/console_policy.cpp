#include "runtime/console_policy.hpp"

#include <algorithm>
#include <array>
#include <iterator>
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

// Names of plain ASCII, the C locale's set: nothing to convert, and no host
// is asked about it.
constexpr std::string_view ascii_names[] = {"ansi_x3.4-1968", "ascii", "us-ascii"};

// Whether a single-byte set can carry the program's texts: ASCII's printable
// characters as themselves (the texts' Latin letters, digits and the control
// sequences' bytes) and every Cyrillic letter of code page 866, А to я, on
// some byte.
bool holds_cyrillic(const std::array<char32_t, 256>& to_unicode) {
  for (std::size_t b = 0x20; b < 0x7F; ++b)
    if (to_unicode[b] != b) return false;
  std::array<bool, 64> letters{};
  for (std::size_t b = 0x80; b < to_unicode.size(); ++b) {
    const char32_t c = to_unicode[b];
    if (c >= 0x410 && c <= 0x44F) letters[c - 0x410] = true;
  }
  return std::all_of(letters.begin(), letters.end(), [](bool held) { return held; });
}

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

platform::Charset locale_charset(platform::Host& host, const platform::ConsoleFacts& facts,
                                 bool* unconvertible) {
  platform::Charset c;
  if (unconvertible != nullptr) *unconvertible = false;
  const std::string name = lower(facts.codeset);
  if (name == "utf-8" || name == "utf8") {
    c.kind = platform::Charset::Kind::utf8;
    return c;
  }
  if (name.empty() ||
      std::find(std::begin(ascii_names), std::end(ascii_names), name) != std::end(ascii_names))
    return c;  // raw: the program's own bytes
  if (!host.single_byte_set(facts.codeset, c.to_unicode)) {
    if (unconvertible != nullptr) *unconvertible = true;
    c.to_unicode = {};
    return c;
  }
  // Any set the host converts will do when it holds the texts' letters;
  // one that does not (a Latin set, a set of several bytes a character)
  // gets the program's own bytes.
  if (holds_cyrillic(c.to_unicode)) {
    c.kind = platform::Charset::Kind::single_byte;
  } else {
    c.to_unicode = {};
  }
  return c;
}

std::string charset_notice(std::string_view codeset, bool stdin_is_terminal, bool stdout_is_terminal) {
  std::string text = "zvenocal: the locale's character set ";
  text += codeset;
  text += " cannot be converted; ";
  const bool terminal = stdin_is_terminal || stdout_is_terminal;
  const bool redirected = !stdin_is_terminal || !stdout_is_terminal;
  if (terminal) text += "the terminal got UTF-8";
  if (terminal && redirected) text += " and ";
  if (redirected) text += terminal ? "redirected text code page 866" : "redirected text was code page 866";
  text += '\n';
  return text;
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
  bool unconvertible = false;
  setup.redirected_charset = locale_charset(host, facts, &unconvertible);
  setup.terminal_charset = terminal_charset(setup.redirected_charset);
  if (unconvertible)
    setup.charset_notice = charset_notice(facts.codeset, facts.stdin_is_terminal, facts.stdout_is_terminal);
  return setup;
}

}  // namespace zvenocal
