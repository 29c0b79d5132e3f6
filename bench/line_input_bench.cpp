// Bytes sent to the terminal while a line is edited: one character typed at
// the end of the line, one Backspace in the middle of a 40-byte line, one
// Ctrl+T, edits of a line over two rows; and the time for a whole typed line.
#include <benchmark/benchmark.h>

#include <deque>
#include <optional>

#include "runtime/key_flags.hpp"
#include "runtime/line_input.hpp"
#include "runtime/output.hpp"
#include "runtime/run_time.hpp"
#include "runtime/string_space.hpp"
#include "support/fake_host.hpp"

namespace {

using testing_support::FakeHost;

class ScriptedKeys final : public zvenocal::KeySource {
 public:
  std::deque<zvenocal::BiosKey> pending;  // handed out one per wait
  std::optional<zvenocal::BiosKey> ready;
  bool key_waiting() override { return ready.has_value(); }
  std::optional<zvenocal::BiosKey> take_key() override {
    std::optional<zvenocal::BiosKey> k = ready;
    ready.reset();
    return k;
  }
  void discard_keys() override { ready.reset(); }
};

const zvenocal::StatementEntry table[] = {{0x30, 210}, {0, 0}};

// Runs one input of `keys`, typed one at a time as a person would (each
// key arrives while the program waits), and returns the terminal bytes the
// last key before Enter cost.
std::size_t bytes_for_last_key(const std::vector<zvenocal::BiosKey>& keys) {
  FakeHost host;
  host.facts.stdin_is_terminal = true;
  host.facts.stdout_is_terminal = true;
  platform::TerminalReplies replies;
  replies.cursor_known = true;
  replies.cursor_row = 24;
  replies.cursor_column = 1;
  zvenocal::KeyFlags flags;
  ScriptedKeys source;
  zvenocal::RunTime rt(host, flags, source);
  zvenocal::Console console(host, host.setup(), replies);
  rt.attach_console(console, true, true);
  rt.set_layout({"ZVENOCAL", 0x1A3F, table});
  zvenocal::StringSpace strings(1024);
  zvenocal::LineInput input(host, console, rt, source, nullptr, strings);

  source.pending.assign(keys.begin(), keys.end());
  source.pending.push_back(0x1C0D);
  std::size_t before_last = 0, after_last = 0;
  host.on_wait = [&] {
    // The cost of a key runs from the wait before it to the wait after it:
    // the cursor hidden, the change drawn, the cursor shown again.
    if (source.pending.size() == 2) before_last = host.terminal_bytes.size();
    if (source.pending.size() == 1) after_last = host.terminal_bytes.size();
    if (source.pending.empty()) return;
    source.ready = source.pending.front();
    source.pending.pop_front();
  };
  zvenocal::StringVar target;
  input.input_value("? ", target);
  return after_last - before_last;
}

std::vector<zvenocal::BiosKey> typed(std::string_view text) {
  std::vector<zvenocal::BiosKey> v;
  for (char c : text) v.push_back(static_cast<zvenocal::BiosKey>(static_cast<unsigned char>(c)));
  return v;
}

void BM_BytesTypedCharacterAtEnd(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_last_key(typed("hello world 12"));
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BytesTypedCharacterAtEnd);

void BM_BytesBackspaceInFortyByteLine(benchmark::State& state) {
  std::vector<zvenocal::BiosKey> keys = typed("0123456789012345678901234567890123456789");
  for (int i = 0; i < 20; ++i) keys.push_back(0x4B00);  // Left
  keys.push_back(0x0E08);                               // Backspace
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_last_key(keys);
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BytesBackspaceInFortyByteLine);

// Cursor moves and deletes at the end of a line: the changed cells plus a
// few bytes of cursor movement.
void BM_BytesEditAtEnd(benchmark::State& state) {
  std::vector<zvenocal::BiosKey> keys = typed("hello world 12");
  const auto key = static_cast<zvenocal::BiosKey>(state.range(0));
  keys.push_back(key);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_last_key(keys);
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
  state.SetLabel(key == 0x4B00 ? "Left" : key == 0x4700 ? "Home" : "Backspace");
}
BENCHMARK(BM_BytesEditAtEnd)->Arg(0x4B00)->Arg(0x4700)->Arg(0x0E08);

// The character that fills the row's last column: the wrap is made at once
// (a blank in column 1 of the next row), so two rows change.
void BM_BytesTypedCharacterIntoTheLastColumn(benchmark::State& state) {
  const std::vector<zvenocal::BiosKey> keys = typed(std::string(78, 'x'));  // after "? ": columns 3..80
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_last_key(keys);
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BytesTypedCharacterIntoTheLastColumn);

void BM_BytesCtrlT(benchmark::State& state) {
  std::vector<zvenocal::BiosKey> keys = typed("12");
  keys.push_back(0x1414);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_last_key(keys);
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BytesCtrlT);

// Edits of a line that runs over two rows (after "? " on the bottom row of
// the view: 78 bytes on the row above, the rest below): the changed cells
// plus a few bytes of moves.
void BM_BytesTwoRowEdit(benchmark::State& state) {
  std::vector<zvenocal::BiosKey> keys = typed(std::string(100, 'x'));
  const char* label = "";
  const auto lefts = [&](int n) {
    for (int i = 0; i < n; ++i) keys.push_back(0x4B00);
  };
  switch (state.range(0)) {
    case 0:
      lefts(50);
      keys.push_back(0x5200);  // Ins
      keys.push_back('y');
      label = "insert on the upper row";
      break;
    case 1:
      lefts(50);
      keys.push_back(0x5300);  // Del
      label = "Del on the upper row";
      break;
    case 2:
      lefts(50);
      keys.push_back(0x7500);  // Ctrl+End
      label = "Ctrl+End on the upper row";
      break;
    case 3:
      keys.push_back(0x011B);  // Esc
      label = "Esc";
      break;
    case 4:
      keys.push_back(0x4700);  // Home
      label = "Home";
      break;
    default:
      keys = typed(std::string(78, 'x'));
      keys.push_back(0x0E08);  // Backspace
      label = "Backspace from column 1 of the lower row";
      break;
  }
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_last_key(keys);
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
  state.SetLabel(label);
}
BENCHMARK(BM_BytesTwoRowEdit)->DenseRange(0, 5);

}  // namespace
