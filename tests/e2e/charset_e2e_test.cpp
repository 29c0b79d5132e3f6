// The locale's character set, with locales made for the test by localedef
// in a directory of their own (LOCPATH): the Cyrillic single-byte sets of
// the Ukrainian, Kazakh and Tajik locales besides the Russian ones, plain
// ASCII, UTF-8, a locale that is not installed, and a set that the system
// cannot convert, which the user is told of after the terminal is given
// back.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "calc_texts.hpp"
#include "pty_harness.hpp"
#include "run_redirected.hpp"
#include "temp_dir.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

#define SKIP_WITHOUT_PTY() \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

// Locales compiled into a temporary directory, removed at the end.
class Locales {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Compiles the locale `name` from the source `input` and the character
  // map `charmap` (a name, or a file); false when localedef or its sources
  // are missing.
  bool make(const std::string& name, const std::string& input, const std::string& charmap) {
    const std::string command = "localedef --no-archive -c -i '" + input + "' -f '" + charmap + "' '" +
                                (dir() / name).string() + "' >/dev/null 2>&1";
    std::system(command.c_str());
    return std::filesystem::exists(dir() / name / "LC_CTYPE");
  }

  // A character map like KOI8-U's under a name that no converter knows.
  bool make_unconvertible(const std::string& name, const std::string& set_name) {
    const std::string map = (dir() / "charmap").string();
    const std::string command =
        "zcat /usr/share/i18n/charmaps/KOI8-U.gz 2>/dev/null | sed 's/^<code_set_name> .*/" +
        std::string("<code_set_name> ") + set_name + "/' > '" + map + "'";
    if (std::system(command.c_str()) != 0 || std::filesystem::file_size(map) == 0) return false;
    return make(name, "uk_UA", map);
  }

 private:
  TempDir dir_{"zvenocal-locales-"};
};

// UTF-8 text in the set `codeset`, by the system's own converter.
std::string converted(const std::string& utf8, const std::string& codeset) {
  iconv_t cd = ::iconv_open(codeset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter to " + codeset);
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  const std::size_t r = ::iconv(cd, &in, &in_left, &to, &out_left);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("the text does not fit " + codeset);
  out.resize(out.size() - out_left);
  return out;
}

// What a session that answers "q" at the menu writes, in UTF-8.
std::string menu_session() {
  std::string s;
  for (auto r : t::menu_rows) s += std::string(r) + "\r\n";
  return s + std::string(t::menu_prompt) + "q\r\n";
}

std::string notice_for(const std::string& set_name, const std::string& what) {
  return "zvenocal: the locale's character set " + set_name + " cannot be converted; " + what + "\n";
}

TEST(Charset, RedirectedTextInTheLocalesSet) {
  Locales locales;
  struct Case {
    const char* why;
    const char* locale;       // LC_ALL
    const char* source;       // localedef's input; null: none to make
    const char* charmap;      // and its character map
    const char* written_set;  // the set the output is in; null: code page 866
  };
  const Case cases[] = {
      {"Ukrainian", "uk_UA.KOI8-U", "uk_UA", "KOI8-U", "KOI8-U"},
      {"Kazakh", "kk_KZ.PT154", "kk_KZ", "PT154", "PT154"},
      {"Tajik", "tg_TJ.KOI8-T", "tg_TJ", "KOI8-T", "KOI8-T"},
      {"Russian, KOI8-R", "ru_RU.KOI8-R", "ru_RU", "KOI8-R", "KOI8-R"},
      {"Russian, CP1251", "ru_RU.CP1251", "ru_RU", "CP1251", "CP1251"},
      {"Russian, ISO-8859-5", "ru_RU.ISO-8859-5", "ru_RU", "ISO-8859-5", "ISO-8859-5"},
      {"Russian, IBM866", "ru_RU.IBM866", "ru_RU", "IBM866", "IBM866"},
      {"a Latin set: the program's own bytes", "de_DE.ISO-8859-1", "de_DE", "ISO-8859-1", nullptr},
      {"UTF-8", "C.UTF-8", nullptr, nullptr, "UTF-8"},
      {"the C locale", "C", nullptr, nullptr, nullptr},
      {"a locale that is not installed", "xx_YY.KOI8-U", nullptr, nullptr, nullptr},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.source != nullptr && !locales.make(c.locale, c.source, c.charmap)) continue;
    made += c.source != nullptr;
    RedirectedRun r;
    r.argv = {ZVENOCAL_EXE};
    r.env.set = {std::string("LC_ALL=") + c.locale, "LOCPATH=" + locales.dir().string()};
    r.stdin_bytes = "q\r";
    const RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    const std::string want =
        c.written_set != nullptr ? converted(menu_session(), c.written_set) : t::cp866(menu_session());
    EXPECT_EQ(res.out, want) << visible_bytes(res.out);
    EXPECT_EQ(res.err, "") << "no notice for a set that converts, or needs no converter";
  }
  if (made == 0) GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
}

// The locale's name is found as the system finds it: LC_ALL, else LC_CTYPE,
// else LANG, the first that is set and not empty; the C locale by any of its
// names, or by none at all, gives the program's own bytes.
TEST(Charset, TheLocaleIsNamedAsTheSystemReadsIt) {
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  };
  const Case cases[] = {
      {{}, false},
      {{"LANG=C.UTF-8"}, true},
      {{"LANG=C"}, false},
      {{"LANG=POSIX"}, false},
      {{"LC_ALL=C", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=", "LANG=C.UTF-8"}, true},
      {{"LC_CTYPE=C", "LANG=C.UTF-8"}, false},
      {{"LC_CTYPE=POSIX", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=C.UTF-8", "LC_CTYPE=C"}, true},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, true},
      {{"LC_MESSAGES=C.UTF-8", "LANG=C"}, false},
      {{"LC_ALL=", "LC_CTYPE=", "LANG="}, false},
  };
  for (const Case& c : cases) {
    std::string why;
    for (const std::string& e : c.env) why += e + " ";
    SCOPED_TRACE(why);
    RedirectedRun r;
    r.argv = {ZVENOCAL_EXE};
    r.env.set = c.env;
    r.stdin_bytes = "q\r";
    const RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    EXPECT_EQ(res.out, c.utf8 ? menu_session() : t::cp866(menu_session())) << visible_bytes(res.out);
  }
}

// C.UTF-8 by any of the names the system takes for it gives UTF-8, and only
// where it is installed: with nothing where the system keeps its locales (a
// private mount over them), the name gives the C locale's bytes, as every
// locale that is not installed does.
TEST(Charset, CWithUtf8ByAnyOfItsNamesOnlyWhereInstalled) {
  if (!std::filesystem::exists("/usr/lib/locale/C.utf8/LC_CTYPE"))
    GTEST_SKIP() << "C.UTF-8 is not installed (Debian's libc-bin installs it)";
  for (const char* name : {"C.UTF-8", "C.utf8", "C.UTF8", "C.utf-8"}) {
    SCOPED_TRACE(name);
    RedirectedRun r;
    r.argv = {ZVENOCAL_EXE};
    r.env.set = {std::string("LC_ALL=") + name};
    r.stdin_bytes = "q\r";
    const RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    EXPECT_EQ(res.out, menu_session()) << visible_bytes(res.out);
  }
  if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no right to make a mount namespace here, for the case of a locale not installed";
  RedirectedRun r;
  r.argv = {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
            "mount -t tmpfs tmpfs /usr/lib/locale && exec \"$0\"", ZVENOCAL_EXE};
  r.env.set = {"LC_ALL=C.UTF-8"};
  r.stdin_bytes = "q\r";
  const RunResult res = run_redirected(r);
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  EXPECT_EQ(res.out, t::cp866(menu_session())) << visible_bytes(res.out);
}

TEST(Charset, TheTerminalGetsTheLocalesSet) {
  SKIP_WITHOUT_PTY();
  Locales locales;
  if (!locales.make("uk_UA.KOI8-U", "uk_UA", "KOI8-U"))
    GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
  PtyOptions o;
  o.argv = {ZVENOCAL_EXE};
  o.env.set = {"TERM=xterm-256color", "LC_ALL=uk_UA.KOI8-U", "LOCPATH=" + locales.dir().string()};
  PtySession s(o);
  const std::string prompt = converted(std::string(t::menu_prompt), "KOI8-U");
  ASSERT_TRUE(s.wait_until(
      [&] { return s.raw_output().find(prompt) != std::string::npos && s.cursor_visible(); }, 5s))
      << visible_bytes(s.raw_output());
  // Not a byte of UTF-8's Cyrillic (D0h or D1h before a continuation byte).
  EXPECT_EQ(s.raw_output().find(converted("Вариант", "UTF-8")), std::string::npos);
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

TEST(Charset, ASetThatCannotBeConvertedIsToldOnce) {
  Locales locales;
  const std::string set_name = "X-ZVENOCAL-NO-CONVERTER";
  const std::string locale = "uk_UA." + set_name;
  if (!locales.make_unconvertible(locale, set_name))
    GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
  {
    SCOPED_TRACE("redirected");
    RedirectedRun r;
    r.argv = {ZVENOCAL_EXE};
    r.env.set = {"LC_ALL=" + locale, "LOCPATH=" + locales.dir().string()};
    r.stdin_bytes = "q\r";
    const RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    EXPECT_EQ(res.out, t::cp866(menu_session())) << "the program's own bytes" << visible_bytes(res.out);
    EXPECT_EQ(res.err, notice_for(set_name, "redirected text was code page 866"));
  }
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals";
  SCOPED_TRACE("in the terminal");
  PtyOptions o;
  o.argv = {ZVENOCAL_EXE};
  o.env.set = {"TERM=xterm-256color", "LC_ALL=" + locale, "LOCPATH=" + locales.dir().string()};
  PtySession s(o);
  // UTF-8 on the terminal meanwhile, and nothing told yet.
  ASSERT_TRUE(s.wait_until([&] { return s.find_text(t::menu_prompt) && s.cursor_visible(); }, 5s))
      << s.dump();
  const std::string notice = notice_for(set_name, "the terminal got UTF-8");
  EXPECT_EQ(s.raw_output().find("cannot be converted"), std::string::npos);
  s.send("q\r");
  EXPECT_TRUE(s.wait_exit(5s).exited_with(0)) << s.dump();
  s.wait_for_quiet(200ms, 2s);
  const std::string& out = s.raw_output();
  const std::size_t at = out.find(notice.substr(0, notice.size() - 1));
  ASSERT_NE(at, std::string::npos) << visible_bytes(out);
  EXPECT_EQ(out.find("cannot be converted", at + 1 + notice.find("cannot")), std::string::npos)
      << "told once";
  // After the give-back: the cursor shown again, the scroll region reset.
  EXPECT_LT(out.rfind("\x1b[?25h"), at);
  EXPECT_LT(out.rfind("\x1b[r"), at);
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

}  // namespace
