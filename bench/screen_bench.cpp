// What the screen costs: terminal bytes for the typical screens and the time
// of the byte and string operations, through the whole console (model,
// renderer, one write per operation) into a host that only counts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/output.hpp"

namespace {

// Counts the bytes a console sends out, in place of a real terminal, so that the benchmarks can
// report output size and time the console's own work. Each benchmark creates a host, builds a
// Console on it from the host's facts and a cursor position, and then drives the console. The byte
// counters grow through the whole run. Benchmarks that want the cost of one operation take the
// difference around it, and others divide the total by the iterations. Input ends at once and
// waits time out, as nothing is ever typed.
class CountingHost : public platform::Host {
 public:
  platform::ConsoleFacts console_facts() override { return facts; }
  std::vector<std::string> environment() override { return {}; }
  platform::DosVersion dos_version() override { return {6, 1}; }
  bool single_byte_set(std::string_view, std::array<char32_t, 256>&) override { return false; }
  void write_stdout(std::string_view bytes) override { stdout_bytes += bytes.size(); }
  void take_terminal() override {}
  void set_terminal_sequences(std::string_view, std::string_view) override {}
  void give_back_terminal() override {}
  void write_terminal(std::string_view bytes) override {
    terminal_bytes += bytes.size();
    ++writes;
  }
  void start_events(platform::HostListener&) override {}
  platform::WaitResult read_input(std::span<std::uint8_t>, std::size_t& got) override {
    got = 0;
    return platform::WaitResult::end_of_input;
  }
  void wake() override {}
  platform::WaitResult wait_for_wake(int) override { return platform::WaitResult::timeout; }
  platform::DeviceError printer_write(std::string_view) override { return platform::DeviceError::none; }
  // _Exit does not return, as the signature demands, and runs no destructors or exit handlers.
  [[noreturn]] void exit_process(int status) override { std::_Exit(status); }

  // An 80 by 25 UTF-8 terminal on both streams. Console setup reads these facts, so a benchmark
  // that changes them must do so before it builds the Console.
  platform::ConsoleFacts facts{true, true, 80, 25, "xterm", "UTF-8"};
  std::size_t terminal_bytes = 0;
  std::size_t stdout_bytes = 0;
  std::size_t writes = 0;
};

// Stands for a terminal that has answered the cursor query; rows and columns count from 1, so
// at(1, 1) is the top left corner.
platform::TerminalReplies at(int row, int column) {
  platform::TerminalReplies r;
  r.cursor_known = true;
  r.cursor_row = row;
  r.cursor_column = column;
  return r;
}

// 23 rows of up to 70 characters, Cyrillic and box drawing as the menu has.
std::vector<std::string> menu_rows() {
  std::vector<std::string> rows;
  for (int r = 0; r < 23; ++r) {
    std::string row;
    // Lengths run from 40 to 70 and differ from row to row: row 0 has 40 characters, row 4 has 68
    // and row 5 has 44.
    const int length = 40 + (r * 7) % 31;
    for (int c = 0; c < length; ++c) {
      const int k = (r + c) % 5;
      // Of five neighbouring characters one is a blank, one a line-drawing byte, one a Cyrillic
      // letter and two are digits. The row number shifts the pattern, so adjacent rows differ in
      // each column.
      row += k == 0 ? ' ' : k == 1 ? '\xC4' : k == 2 ? '\xA0' : static_cast<char>('0' + c % 10);
    }
    rows.push_back(row);
  }
  return rows;
}

void BM_MenuScreen(benchmark::State& state) {
  CountingHost host;
  zvenocal::Console console(host, zvenocal::console_setup(host, host.facts), at(1, 1));
  const std::vector<std::string> rows = menu_rows();
  std::size_t before = 0;
  for (auto _ : state) {
    // Taken afresh in each iteration, so the counter reports the last redraw alone, over a screen
    // that is already full, and not the sum of the run.
    before = host.terminal_bytes;
    console.clear_screen();
    for (const std::string& row : rows) console.print_text_line(row);
  }
  state.counters["terminal_bytes"] = static_cast<double>(host.terminal_bytes - before);
}
BENCHMARK(BM_MenuScreen);

void BM_ScrollAtTheBottomRow(benchmark::State& state) {
  CountingHost host;
  zvenocal::Console console(host, zvenocal::console_setup(host, host.facts), at(1, 1));
  console.clear_screen();
  // 23 line ends take the cursor from row 1 to row 24, so that the line ends in the loop scroll
  // the view.
  for (int r = 0; r < 23; ++r) console.print_text_line("row");
  std::size_t before = 0;
  for (auto _ : state) {
    before = host.terminal_bytes;
    console.put_char(0x0D);
  }
  state.counters["terminal_bytes"] = static_cast<double>(host.terminal_bytes - before);
}
BENCHMARK(BM_ScrollAtTheBottomRow);

void BM_LineEndInsideTheView(benchmark::State& state) {
  CountingHost host;
  zvenocal::Console console(host, zvenocal::console_setup(host, host.facts), at(1, 1));
  console.clear_screen();
  std::size_t before = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Clearing and writing the text again keeps the cursor near the top, so the line end under
    // test does not scroll. That preparation stays out of both the time and the byte count.
    state.PauseTiming();
    console.clear_screen();
    console.print_text("text");
    before = host.terminal_bytes;
    state.ResumeTiming();
    console.put_char(0x0D);
    console.print_text("x");  // the move shows only with the next character
    bytes = host.terminal_bytes - before;
  }
  state.counters["terminal_bytes_line_end_and_char"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LineEndInsideTheView);

void BM_PutChar(benchmark::State& state) {
  CountingHost host;
  zvenocal::Console console(host, zvenocal::console_setup(host, host.facts), at(1, 1));
  console.clear_screen();
  std::uint8_t byte = 0x20;
  for (auto _ : state) {
    console.put_char(byte);
    // Cycles through 0x20 to 0xFE, leaving out control codes and 0xFF. No line ends are sent, so
    // the average includes the wraps at the right edge and the scrolling that follows.
    byte = static_cast<std::uint8_t>(byte == 0xFE ? 0x20 : byte + 1);
  }
  state.counters["bytes_per_call"] =
      benchmark::Counter(static_cast<double>(host.terminal_bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PutChar);

void BM_PrintText(benchmark::State& state) {
  CountingHost host;
  zvenocal::Console console(host, zvenocal::console_setup(host, host.facts), at(1, 1));
  console.clear_screen();
  const std::string text = "   \x82\xa2\xa5\xa4\xa8\xe2\xa5 \xa7\xad\xa0\xe7\xa5\xad\xa8\xa5 R1=";
  for (auto _ : state) console.print_text_line(text);
  // kAvgIterations divides the total by the iterations. The total includes the first clear, whose
  // share fades as the run gets longer.
  state.counters["bytes_per_call"] =
      benchmark::Counter(static_cast<double>(host.terminal_bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PrintText);

void BM_PrintTextRedirected(benchmark::State& state) {
  CountingHost host;
  // Both streams count as redirected, so no cursor reply is supplied to the console either.
  host.facts.stdout_is_terminal = false;
  host.facts.stdin_is_terminal = false;
  zvenocal::Console console(host, zvenocal::console_setup(host, host.facts), {});
  const std::string text = "   L1= 5.682283 \xac\xaa\x83\xad";
  for (auto _ : state) console.print_text_line(text);
  // Sends out what the console may still hold, after the loop and so outside the measured time.
  console.flush();
}
BENCHMARK(BM_PrintTextRedirected);

}  // namespace
