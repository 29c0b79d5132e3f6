// Random redirected input through input_value, alternating number and string
// targets until the input ends or breaks: nothing crashes, the line never
// passes 255 bytes, and a target changes only when a line is accepted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::FakeHost host;
  // The first byte chooses the character set the input is decoded from.
  if (size > 0) {
    host.redirected_set.kind = (data[0] & 1) ? platform::Charset::Kind::utf8 : platform::Charset::Kind::raw;
    ++data;
    --size;
  }
  if (size > 0) host.input_chunks.emplace_back(reinterpret_cast<const char*>(data), size);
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

  float number = 12345.0f;
  float number_before = number;
  zvenocal::StringVar text;
  std::string text_before;
  bool number_in_progress = true;
  try {
    for (int round = 0;; ++round) {
      number_in_progress = round % 2 == 0;
      if (number_in_progress) {
        number_before = number;
        input.input_value("N=", number);
        if (number != number) std::abort();  // a NaN was stored
      } else {
        text_before.assign(text.view());
        input.input_value("S? ", text);
        if (text.size() > 255) std::abort();
      }
      if (input.editor().length() > 255) std::abort();
    }
  } catch (const testing_support::ProcessExit&) {
    // The input ended (error 62) or broke (03h): the target of the input that
    // was cut short keeps what it held.
    if (number_in_progress && std::memcmp(&number, &number_before, sizeof number) != 0) std::abort();
    if (!number_in_progress && text.view() != std::string_view(text_before)) std::abort();
  }
  if (input.editor().length() > 255) std::abort();
  return 0;
}
