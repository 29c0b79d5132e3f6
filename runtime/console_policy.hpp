// What the program makes of the facts its host reports about the console:
// the screen's size, the terminal's family, the character sets. The rules
// are the program's, the same on every host; a host only says what it finds.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace zvenocal {

// The largest screen side the program takes from a terminal.
inline constexpr int max_screen_side = 1024;

struct ScreenSize {
  int columns = 80;
  int rows = 25;
};

// W x H: the terminal's size, clamped to 2..max_screen_side (an absurd size
// is clamped, not obeyed: the program uses the top-left part of a larger
// terminal); 80 x 25 when the host knows no size.
ScreenSize screen_size(const platform::ConsoleFacts& facts);

// The Linux console (TERM=linux) has cursor-shape codes of its own and is
// never asked about the kitty keyboard protocol, which its older kernels
// misread.
bool is_linux_console(const platform::ConsoleFacts& facts);

// The set redirected text is read and written in: the locale's when it is
// UTF-8, or any single-byte set the host converts that holds ASCII and code
// page 866's Cyrillic letters (KOI8-R, KOI8-U, CP1251, CP866, ISO-8859-5,
// PT154, KOI8-T, ...); else none (the program's own bytes), as in the C
// locale. `unconvertible`, when given, tells whether the host could not
// convert the locale's set at all.
platform::Charset locale_charset(platform::Host& host, const platform::ConsoleFacts& facts,
                                 bool* unconvertible = nullptr);

// What the user is told, once, on standard error after the terminal is given
// back, when the locale's set `codeset` cannot be converted: which sets were
// used instead.
std::string charset_notice(std::string_view codeset, bool stdin_is_terminal, bool stdout_is_terminal);

// A terminal always gets readable text: the locale's set, UTF-8 when that is
// none.
platform::Charset terminal_charset(const platform::Charset& locale);

// Everything the console is set up from, decided once at start-up.
struct ConsoleSetup {
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  ScreenSize size;
  bool linux_console = false;
  platform::Charset terminal_charset;
  platform::Charset redirected_charset;
  // Empty, or charset_notice's text for a set that cannot be converted.
  std::string charset_notice;
};
ConsoleSetup console_setup(platform::Host& host, const platform::ConsoleFacts& facts);

}  // namespace zvenocal
