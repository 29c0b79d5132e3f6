// The same redirected input through input_value twice: once with plain lines
// taken whole, once with every byte through the line editor. Both runs must
// take the same values, write the same bytes, ask for the same bells and end
// the same way, whatever the bytes, the character set and where the reads
// split the input.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/key_flags.hpp"
#include "runtime/line_input.hpp"
#include "runtime/output.hpp"
#include "runtime/run_time.hpp"
#include "runtime/string_space.hpp"
#include "support/fake_host.hpp"

namespace {

struct NoKeys final : zvenocal::KeySource {
  bool key_waiting() override { return false; }
  std::optional<zvenocal::BiosKey> take_key() override { return std::nullopt; }
  void discard_keys() override {}
};

const zvenocal::StatementEntry table[] = {{0x30, 510}, {0, 0}};

struct Run {
  std::string taken;  // every value taken, in order
  std::string stdout_bytes;
  std::string terminal_bytes;
  std::size_t bells = 0;
  int status = -1;
};

Run run(const std::uint8_t* data, std::size_t size, platform::Charset::Kind charset, std::size_t chunk,
        bool plain_lines) {
  testing_support::FakeHost host;
  host.redirected_set.kind = charset;
  for (std::size_t at = 0; at < size; at += chunk)
    host.input_chunks.emplace_back(reinterpret_cast<const char*>(data + at), std::min(chunk, size - at));
  zvenocal::KeyFlags flags;
  NoKeys keys;
  zvenocal::RunTime rt(host, flags, keys);
  zvenocal::Console console(host, host.setup(), platform::TerminalReplies{});
  rt.attach_console(console, false, false);
  rt.set_layout({"ZVENOCAL", 0x1A3F, table});
  rt.set_failure_offset(0x40);
  zvenocal::RedirectedInput redirected(host, host.redirected_set, rt);
  zvenocal::StringSpace strings(600);
  zvenocal::LineInput input(host, console, rt, keys, &redirected, strings);
  input.set_plain_lines(plain_lines);

  Run r;
  try {
    for (int round = 0;; ++round) {
      if (round % 3 == 2) {
        zvenocal::StringVar text;
        input.input_value("S? ", text);
        r.taken += "S:" + std::string(text.view()) + "\n";
      } else {
        float number = 0;
        input.input_value("N=", number);
        r.taken += "N:" + std::to_string(std::bit_cast<std::uint32_t>(number)) + "\n";
      }
    }
  } catch (const testing_support::ProcessExit& e) {
    r.status = e.status;
  }
  r.stdout_bytes = host.stdout_bytes;
  r.terminal_bytes = host.terminal_bytes;
  r.bells = console.bells_asked();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the character set and how the reads split the input.
  platform::Charset::Kind charset = platform::Charset::Kind::raw;
  std::size_t chunk = 4096;
  if (size > 0) {
    charset = (data[0] & 1) ? platform::Charset::Kind::utf8 : platform::Charset::Kind::raw;
    if ((data[0] & 2) != 0) chunk = 1 + (data[0] >> 2);
    ++data;
    --size;
  }
  const Run whole = run(data, size, charset, chunk, true);
  const Run bytewise = run(data, size, charset, chunk, false);
  if (whole.taken != bytewise.taken || whole.stdout_bytes != bytewise.stdout_bytes ||
      whole.terminal_bytes != bytewise.terminal_bytes || whole.bells != bytewise.bells ||
      whole.status != bytewise.status)
    std::abort();
  return 0;
}
