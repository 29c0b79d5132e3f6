// The calculator run as `zvenocal | tee log` in a terminal: standard output
// is a pipe, standard input the terminal, and what the program writes reaches
// the terminal only through tee. The terminal must then look as the log
// reads: each typed value once, after its prompt; no clears, no jumps to the
// top; the shell's prompt after the last row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "calc_texts.hpp"
#include "pty_harness.hpp"
#include "temp_dir.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

#define SKIP_WITHOUT_PTY() \
  if (!PtySession::pty_available()) GTEST_SKIP() << "this machine gives out no pseudo-terminals"

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shell runs the pipeline in the terminal: the calculator's output goes
// through tee to the terminal and into the log.
PtyOptions tee_session(const std::filesystem::path& log, int cols, int rows) {
  PtyOptions o;
  o.argv = {"/bin/sh", "-c", std::string("exec ") + ZVENOCAL_EXE + " | tee '" + log.string() + "'"};
  o.cols = cols;
  o.rows = rows;
  return o;
}

bool tee_available() {
  return ::access("/bin/sh", X_OK) == 0 && std::system("command -v tee >/dev/null 2>&1") == 0;
}

#define SKIP_WITHOUT_TEE() \
  if (!tee_available()) GTEST_SKIP() << "no /bin/sh or tee on this machine"

// The terminal's rows, those scrolled off the top first, without the blank
// rows at the end and each without its trailing blanks.
std::vector<std::string> terminal_lines(const PtySession& s) {
  std::vector<std::string> lines;
  for (const std::string& r : s.scrollback()) lines.push_back(rtrim(r));
  for (int r = 1; r <= s.rows(); ++r) lines.push_back(rtrim(s.row_text(r)));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The log's lines as a terminal `cols` wide shows them: CR LF ends a line,
// a longer line wraps onto the next row.
std::vector<std::string> log_lines(const std::string& log, int cols) {
  std::vector<std::string> lines;
  std::string cur;
  int width = 0;
  bool pending = false;  // a character in the last column, the line not ended
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') {
      lines.push_back(rtrim(cur));
      cur.clear();
      width = 0;
      pending = false;
      ++i;
      continue;
    }
    const bool starts_character = (static_cast<unsigned char>(log[i]) & 0xC0) != 0x80;
    if (starts_character && pending) {
      lines.push_back(rtrim(cur));
      cur.clear();
      width = 0;
      pending = false;
    }
    cur += log[i];
    if (starts_character && ++width == cols) pending = true;
  }
  if (!cur.empty()) lines.push_back(rtrim(cur));
  return lines;
}

std::string menu_bytes() {
  std::string menu;
  for (auto r : t::menu_rows) menu += std::string(r) + "\r\n";
  return menu;
}

// Waits for the prompt's last row in the terminal and the cursor shown
// behind it: the line editor waits for a key there.
void wait_for_prompt(PtySession& s, std::string_view prompt) {
  ASSERT_TRUE(s.wait_until(
      [&] {
        const Position c = s.cursor();
        return s.cursor_visible() && c.col == static_cast<int>(t::width_of(prompt)) % s.cols() + 1 &&
               s.row_text(c.row).find(prompt) != std::string::npos;
      },
      5s))
      << s.dump();
}

TEST(Tee, TheTerminalShowsWhatTheLogHolds) {
  SKIP_WITHOUT_PTY();
  SKIP_WITHOUT_TEE();
  TempDir dir("zvenocal-tee-");
  const auto log = dir.path() / "log";
  PtySession s(tee_session(log, 80, 25));
  wait_for_prompt(s, t::menu_prompt);
  // The menu came through tee alone: 23 rows and the prompt, from the top
  // of a terminal that was blank, nothing cleared, nothing moved.
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(rtrim(s.row_text(r)), rtrim(std::string(t::menu_rows[static_cast<size_t>(r - 1)]))) << r;
  s.send("1");
  ASSERT_TRUE(s.wait_until([&] { return rtrim(s.row_text(24)) == "Вариант? 1"; }, 3s)) << s.dump();
  EXPECT_EQ(s.cursor(), (Position{24, 11})) << "the echo at the terminal's own cursor";
  s.send("\r");
  wait_for_prompt(s, t::v1_prompt_r1);
  // Editing keys: the echo follows them where the terminal's cursor stands.
  s.send("5x\x7f");  // Backspace: "5"
  s.send("\x1b[D");  // Left
  s.send("0");       // overwrite mode: replaces the 5
  ASSERT_TRUE(
      s.wait_until([&] { return rtrim(s.row_text(s.cursor().row)) == "   Введите значение R1=0"; }, 3s))
      << s.dump();
  s.send("\x1b[D\x1b[2~5\r");  // Left, Insert, then a 5 in front of the 0: "50"
  for (const auto& [prompt, answer] : {std::pair{t::v1_prompt_r2, "600\r"}, std::pair{t::v1_prompt_q, "5\r"},
                                       std::pair{t::v1_prompt_f, "7\r"}, std::pair{t::again_prompt, "n\r"},
                                       std::pair{t::menu_prompt, "q\r"}}) {
    wait_for_prompt(s, prompt);
    s.send(answer);
  }
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  s.wait_for_quiet(200ms, 2s);

  const std::string out = read_file(log);
  // What goes into the pipe is as before: the typed lines after their
  // prompts, each with CR LF.
  ASSERT_EQ(out.substr(0, menu_bytes().size() + t::menu_prompt.size() + 3),
            menu_bytes() + std::string(t::menu_prompt) + "1\r\n");
  EXPECT_NE(out.find(std::string(t::v1_prompt_r1) + "50\r\n" + std::string(t::v1_prompt_r2) + "600\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - t::menu_prompt.size() - 3), std::string(t::menu_prompt) + "q\r\n");

  // The terminal, scrolled-off rows and all, reads as the log does.
  EXPECT_EQ(terminal_lines(s), log_lines(out, s.cols())) << s.dump();
  // No clear, no absolute position, no scroll region reached the terminal.
  for (const CsiSequence& c : s.csi_sequences()) {
    if (c.leader != 0) continue;
    EXPECT_TRUE(c.final_byte != 'J' && c.final_byte != 'H' && c.final_byte != 'r' && c.final_byte != 'f')
        << c.text();
  }
  // The shell's prompt follows on the row after the last one, in column 1.
  const Position end = s.cursor();
  EXPECT_EQ(end.col, 1) << s.dump();
  EXPECT_EQ(rtrim(s.row_text(end.row)), "") << s.dump();
  EXPECT_EQ(rtrim(s.row_text(end.row - 1)), "Вариант? q") << s.dump();
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

TEST(Tee, ALongLineWrapsAndIsEditedAcrossTheRowEnd) {
  SKIP_WITHOUT_PTY();
  SKIP_WITHOUT_TEE();
  TempDir dir("zvenocal-tee-");
  const auto log = dir.path() / "log";
  // 40 columns: the menu's long rows wrap, the prompt stands on the bottom row.
  PtySession s(tee_session(log, 40, 12));
  wait_for_prompt(s, t::menu_prompt);
  s.send("1\r");
  wait_for_prompt(s, t::v1_prompt_r1);
  const int row = s.cursor().row;
  // 23 columns of prompt and 25 digits: 17 on the prompt's row, 8 on the next.
  s.send("1234567890123456789012345");
  ASSERT_TRUE(s.wait_until([&] { return s.cursor().col == 9; }, 3s)) << s.dump();
  const int next = s.cursor().row;
  EXPECT_EQ(next, std::min(row + 1, s.rows())) << s.dump();
  EXPECT_EQ(rtrim(s.row_text(next - 1)), "   Введите значение R1=12345678901234567") << s.dump();
  EXPECT_EQ(rtrim(s.row_text(next)), "89012345") << s.dump();
  // Back across the row end, and a deletion there.
  s.send("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f");  // 9 Backspaces: "1234567890123456"
  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == Position{next - 1, 40}; }, 3s)) << s.dump();
  EXPECT_EQ(rtrim(s.row_text(next - 1)), "   Введите значение R1=1234567890123456") << s.dump();
  EXPECT_EQ(rtrim(s.row_text(next)), "") << s.dump();
  s.send("\x1b[H");  // Home: the line's start, on the prompt's row
  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == Position{next - 1, 24}; }, 3s)) << s.dump();
  s.send("\x1b[F");  // End
  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == Position{next - 1, 40}; }, 3s)) << s.dump();
  s.send("78\r");
  wait_for_prompt(s, t::v1_prompt_r2);
  // The copy through tee stands where the echo stood, once.
  EXPECT_EQ(rtrim(s.row_text(s.cursor().row - 2)), "   Введите значение R1=12345678901234567") << s.dump();
  EXPECT_EQ(rtrim(s.row_text(s.cursor().row - 1)), "8") << s.dump();
  s.send("\x03");  // the break
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  s.wait_for_quiet(200ms, 2s);
  EXPECT_EQ(terminal_lines(s), log_lines(read_file(log), s.cols())) << s.dump();
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

TEST(Tee, TheBreakLeavesTheTerminalAsTheLog) {
  SKIP_WITHOUT_PTY();
  SKIP_WITHOUT_TEE();
  TempDir dir("zvenocal-tee-");
  const auto log = dir.path() / "log";
  PtySession s(tee_session(log, 80, 25));
  wait_for_prompt(s, t::menu_prompt);
  s.send("12");
  ASSERT_TRUE(s.wait_until([&] { return rtrim(s.row_text(24)) == "Вариант? 12"; }, 3s)) << s.dump();
  s.send("\x03");
  ExitStatus st = s.wait_exit(5s);
  EXPECT_TRUE(st.exited_with(0)) << st << s.dump();
  s.wait_for_quiet(200ms, 2s);
  const std::string out = read_file(log);
  EXPECT_EQ(out, menu_bytes() + std::string(t::menu_prompt) + "*Break*");
  EXPECT_EQ(rtrim(s.row_text(24)), "Вариант? *Break*") << s.dump();
  EXPECT_EQ(s.cursor(), (Position{24, 17})) << "where the log's last byte left it";
  EXPECT_EQ(s.terminal_given_back_problems(), "");
}

}  // namespace
