// Redirected output with fixed texts and its quick ways (short texts, number
// texts, a text and its line end in one) against the same output written byte by byte through put_char, with
// print_text's fit rule before each text: the same operations on the same
// texts must write the same bytes and leave the same column, whatever the
// texts, the character set, the row width, the column each text starts at
// and when the texts are handed over.
//
// The input: a byte for the set, one for the row width, one for the number
// of texts and one for when the second half of them is handed over; then two
// bytes (place, length) for each text, which lies in the input itself; then
// operations of two bytes each (what, which), the numbers taking four more.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/redirected_output.hpp"
#include "text/number_text.hpp"

namespace {

platform::Charset charset_for(std::uint8_t choice) {
  platform::Charset c;
  switch (choice % 3) {
    case 0:
      break;
    case 1:
      c.kind = platform::Charset::Kind::utf8;
      break;
    default:
      // A single-byte set with ASCII and a few letters of code page 866's.
      c.kind = platform::Charset::Kind::single_byte;
      for (int b = 0; b < 0x80; ++b) c.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
      for (int b = 0; b < 16; ++b)
        c.to_unicode[static_cast<std::size_t>(0xC0 + b)] = static_cast<char32_t>(0x0410 + b);
      break;
  }
  return c;
}

// The general way: each byte by itself.
void bytewise(zvenocal::RedirectedOutput& out, std::string_view text) {
  for (const char ch : text) out.put_char(static_cast<std::uint8_t>(ch));
}

// print_text's fit rule: a line end first when the text does not fit in what
// is left of the row, unless the row is still empty.
void fit(zvenocal::RedirectedOutput& out, std::size_t size, int columns) {
  const int room = columns - (out.column() - 1);
  if (out.column() != 1 && size > static_cast<std::size_t>(std::max(room, 0))) out.put_char(0x0D);
}

void same_or_abort(const zvenocal::RedirectedOutput& fixed, const zvenocal::RedirectedOutput& general) {
  if (fixed.pending() != general.pending() || fixed.column() != general.column()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const char* const bytes = reinterpret_cast<const char*>(data);
  const platform::Charset charset = charset_for(data[0]);
  const int columns = 1 + data[1] % 100;
  const std::size_t text_count = 1 + data[2] % 12;
  const std::size_t second_half_at = data[3] % 16;
  std::size_t at = 4;

  std::vector<std::string_view> texts;
  for (std::size_t k = 0; k < text_count && at + 2 <= size; ++k, at += 2) {
    const std::size_t place = data[at] % size;
    const std::size_t length = std::min<std::size_t>(data[at + 1] % 96, size - place);
    texts.emplace_back(bytes + place, length);
  }
  if (texts.empty()) return 0;
  const std::size_t half = texts.size() / 2;
  const std::span<const std::string_view> first(texts.data(), half);
  const std::span<const std::string_view> second(texts.data() + half, texts.size() - half);

  zvenocal::RedirectedOutput fixed(charset);
  zvenocal::RedirectedOutput general(charset);
  fixed.keep_fixed_texts(first);
  for (std::size_t step = 0; at + 2 <= size; ++step, at += 2) {
    if (step == second_half_at) {
      fixed.keep_fixed_texts(second);
      same_or_abort(fixed, general);
    }
    const std::uint8_t what = data[at];
    const std::uint8_t which = data[at + 1];
    const std::string_view text = texts[which % texts.size()];
    // Some of the texts' bytes elsewhere: the general way in both.
    const std::string copy = what & 0x80 ? std::string(text) : std::string();
    const std::string_view given = what & 0x80 ? std::string_view(copy) : text;
    switch ((what & 0x7F) % 7) {
      case 0:
        fixed.put_chars(given);
        bytewise(general, given);
        break;
      case 1:
        fixed.print_text(given, columns);
        fit(general, given.size(), columns);
        bytewise(general, given);
        break;
      case 2:
        fixed.print_text_line(given, columns);
        fit(general, given.size(), columns);
        bytewise(general, given);
        general.put_char(0x0D);
        break;
      case 3:
        fixed.put_char(which);
        general.put_char(which);
        break;
      case 4: {
        std::uint32_t bits = 0;
        if (at + 6 <= size) {
          std::memcpy(&bits, data + at + 2, 4);
          at += 4;
        }
        const zvenocal::NumberText number = zvenocal::number_text(bits);
        // The text made apart and copied, or made where it goes.
        if (which & 1) {
          fixed.print_number_bits(bits, columns);
        } else {
          fixed.print_number_text(number, columns);
        }
        fit(general, number.length, columns);
        bytewise(general, number.view());
        break;
      }
      case 5:
        fixed.put_chars_line(given);
        bytewise(general, given);
        general.put_char(0x0D);
        break;
      default:
        fixed.write_console(given);
        general.write_console(given);
        break;
    }
    same_or_abort(fixed, general);
    if (fixed.block_full()) {
      fixed.clear();
      general.clear();
    }
  }
  return 0;
}
