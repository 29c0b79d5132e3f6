#include "runtime/redirected_output.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/cp866.hpp"

namespace zvenocal {

namespace {

// Copies `n` bytes, `width` <= n <= 2 * width, with two overlapping moves
// of `width` bytes: both loaded before either is stored.
template <std::size_t width>
inline void copy_overlapping(char* to, const char* from, std::size_t n) {
  std::array<char, width> head, tail;
  std::memcpy(head.data(), from, width);
  std::memcpy(tail.data(), from + n - width, width);
  std::memcpy(to, head.data(), width);
  std::memcpy(to + n - width, tail.data(), width);
}

// Copies `n` bytes; the short ones, which are most, with two overlapping
// moves of a fixed size.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    copy_overlapping<16>(to, from, n);
  } else if (n >= 8) {
    copy_overlapping<8>(to, from, n);
  } else if (n >= 4) {
    copy_overlapping<4>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// The first byte below 20h at or after `from`, or the end: eight bytes at a
// time, the last ones in the word that ends the text. In a word the lowest
// flagged byte is the first one below 20h (a borrow only starts at such a
// byte, and only runs upwards).
[[gnu::always_inline]] inline std::size_t end_of_characters(std::string_view bytes, std::size_t from) {
  const std::size_t n = bytes.size();
  std::size_t at = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const auto flags = [](std::uint64_t word) { return (word - 0x20 * ones) & ~word & 0x80 * ones; };
    std::uint64_t word = 0;
    for (; at + 8 <= n; at += 8) {
      std::memcpy(&word, bytes.data() + at, 8);
      if (const std::uint64_t f = flags(word); f != 0)
        return at + static_cast<std::size_t>(std::countr_zero(f) / 8);
    }
    if (at == n) return n;
    if (n >= 8) {
      std::memcpy(&word, bytes.data() + n - 8, 8);
      // Only the bytes from `at` on count.
      const std::uint64_t f = flags(word) & (~std::uint64_t{0} << (8 * (8 - (n - at))));
      return f != 0 ? n - 8 + static_cast<std::size_t>(std::countr_zero(f) / 8) : n;
    }
  }
  while (at < n && static_cast<std::uint8_t>(bytes[at]) >= 0x20) ++at;
  return at;
}

// Whether no byte is below 20h (and with `ascii`, none above 7Fh either):
// whole words, the last one overlapping the one before. With no byte below
// 20h nothing borrows, so no byte is flagged.
template <bool ascii>
[[gnu::always_inline]] inline bool all_characters(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const char* const p = bytes.data();
  constexpr std::uint64_t ones = 0x0101010101010101;
  const auto flags = [](std::uint64_t word) {
    if constexpr (ascii)
      return ((word - 0x20 * ones) | word) & 0x80 * ones;
    else
      return (word - 0x20 * ones) & ~word & 0x80 * ones;
  };
  if (std::endian::native == std::endian::little && n >= 8) {
    std::uint64_t any = 0;
    std::uint64_t word = 0;
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      std::memcpy(&word, p + at, 8);
      any |= flags(word);
    }
    std::memcpy(&word, p + n - 8, 8);
    return (any | flags(word)) == 0;
  }
  if (n >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return flags(low | std::uint64_t{high} << 32) == 0;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const auto b = static_cast<std::uint8_t>(p[k]);
    if (b < 0x20 || (ascii && b >= 0x80)) return false;
  }
  return true;
}

}  // namespace

// --- RedirectedOutput::ByteBuffer ------------------------------------------------------

void RedirectedOutput::ByteBuffer::append(const char* bytes, std::size_t n) {
  copy_bytes(room(n), bytes, n);
  size_ += n;
}

void RedirectedOutput::ByteBuffer::grow(std::size_t n) {
  // A block and a little more to begin with: a run that sends at each full
  // block never grows again.
  std::size_t capacity = std::max<std::size_t>(capacity_ * 2, block + 4096);
  if (capacity - size_ < n) capacity = size_ + n;
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

// --- RedirectedOutput ----------------------------------------------------------------

RedirectedOutput::RedirectedOutput(const platform::Charset& charset) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::array<char, 4> bytes{static_cast<char>(byte)};
    std::size_t size = 1;
    if (byte >= 0x80) {
      const char32_t code_point = cp866_to_unicode(byte);
      switch (charset.kind) {
        case platform::Charset::Kind::raw:
          break;
        case platform::Charset::Kind::utf8:
          size = utf8_encode(code_point, bytes.data());
          break;
        case platform::Charset::Kind::single_byte:
          // A letter the set lacks becomes '?'.
          bytes[0] = '?';
          for (int x = 0x80; x < 256; ++x) {
            if (charset.to_unicode[static_cast<std::size_t>(x)] == code_point) {
              bytes[0] = static_cast<char>(x);
              break;
            }
          }
          break;
      }
    }
    std::uint64_t word = std::uint64_t{size} << 56;
    for (std::size_t k = 0; k < 4; ++k) word |= std::uint64_t{static_cast<std::uint8_t>(bytes[k])} << (8 * k);
    encoded_[byte] = word;
    if (byte < 0x20 || form_ == Form::longer) continue;
    if (size > 1)
      form_ = Form::longer;
    else if (bytes[0] != static_cast<char>(byte))
      form_ = Form::one_byte;
  }
}

void RedirectedOutput::put_control(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      break;
    case 0x0A:
    case 0x0D:
      buffer_.append("\r\n", 2);
      break;
    default:
      buffer_.push_back(static_cast<char>(byte));
      break;
  }
  switch (byte) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
      column_ = 1;
      break;
    case 0x09:
      column_ = (column_ - 1) / 8 * 8 + 9;
      break;
    default:
      ++column_;
      break;
  }
}

void RedirectedOutput::write_console(std::string_view bytes) {
  // Console output writes at the display cursor, not at the screen writer's
  // place: its column stays where it was.
  const int column = column_;
  encode(bytes, Controls::as_they_are);
  column_ = column;
}

void RedirectedOutput::keep_fixed_texts(std::span<const std::string_view> texts) {
  // Each text's bytes as the general way writes them, from the start of a
  // row, and its line end: what follows it is the same wherever it starts.
  const std::size_t pending = buffer_.size();
  const int column = column_;
  std::vector<FixedText> kept;
  std::string bytes;
  for (const FixedText& f : fixed_slots_)
    if (f.text != nullptr) kept.push_back(f);
  const std::size_t before = kept.size();
  for (const std::string_view text : texts) {
    // One text to a place: another length at the same place, as a part of
    // a fixed text, goes the general way.
    if (text.empty() ||
        std::any_of(kept.begin(), kept.end(), [&](const FixedText& f) { return f.text == text.data(); }))
      continue;
    FixedText f{text.data(), text.size()};
    bool tab_after_line_end = false;
    for (const char ch : text) {
      switch (static_cast<std::uint8_t>(ch)) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
          f.column = 1;
          f.from_line_end = true;
          tab_after_line_end = false;
          break;
        case 0x09:
          tab_after_line_end = true;
          break;
        default:
          ++f.column;
          break;
      }
    }
    if (tab_after_line_end) continue;
    column_ = 1;
    encode(text, Controls::screen_writer);
    const std::string_view converted = buffer_.view().substr(pending);
    f.at = static_cast<std::uint32_t>(fixed_bytes_.size() + bytes.size());
    f.length = static_cast<std::uint32_t>(converted.size());
    bytes += converted;
    bytes += "\r\n";
    buffer_.cut(pending);
    kept.push_back(f);
  }
  column_ = column;
  if (kept.size() == before) return;
  fixed_bytes_ += bytes;
  // Room for the last piece of 16 bytes of the last text.
  fixed_bytes_.reserve(fixed_bytes_.size() + 16);
  fixed_bytes_.append(16, '\0');

  // The smallest table, at least four slots a text, and the first of a
  // sequence of odd multipliers that gives every place a slot of its own;
  // failing that, a table of 4096 slots with the last multiplier, where a
  // text whose slot is taken goes the general way.
  int bits = 6;
  while ((std::size_t{1} << bits) < 4 * kept.size()) ++bits;
  std::vector<std::size_t> slots(kept.size());
  for (;; ++bits) {
    bool found = false;
    for (std::uint64_t k = 0; k < 64 && !found; ++k) {
      fixed_multiplier_ = (0x9E3779B97F4A7C15ULL + k * 0x632BE59BD9B4E019ULL) | 1;
      fixed_shift_ = 64 - bits;
      std::vector<bool> taken(std::size_t{1} << bits);
      found = true;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        slots[i] = fixed_slot(kept[i].text);
        found = found && !taken[slots[i]];
        taken[slots[i]] = true;
      }
    }
    if (found || bits == 12) break;
  }
  fixed_slots_.assign(std::size_t{1} << bits, FixedText{});
  fixed_count_ = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (fixed_slots_[slots[i]].text != nullptr) continue;
    fixed_slots_[slots[i]] = kept[i];
    ++fixed_count_;
  }
}

std::size_t RedirectedOutput::memo_slot(std::string_view text) {
  // The first, middle and last eight bytes and the length; texts of at
  // least 12 bytes. Rows that begin alike (their indent) and end alike (a
  // last word) still part in the middle.
  std::uint64_t head = 0;
  std::uint64_t middle = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&middle, text.data() + text.size() / 2 - 4, 8);
  std::memcpy(&tail, text.data() + text.size() - 8, 8);
  std::uint64_t mixed =
      (head + std::rotl(middle, 17) + std::rotl(tail, 29) + text.size()) * 0x9E3779B97F4A7C15;
  mixed ^= mixed >> 32;
  mixed *= 0xD6E8FEB86659FD93;
  return static_cast<std::size_t>(mixed >> 59);
}

std::size_t RedirectedOutput::convert_characters(std::string_view from, char*& to) const {
  // Each byte's 4 bytes are copied whole and `to` moves on by its length.
  // The test for a byte below 20h costs less here than a scan of its own
  // before.
  char* end = to;
  std::size_t k = 0;
  for (; k < from.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(from[k]);
    if (b < 0x20) break;
    const std::uint64_t word = encoded_[b];
    store_low_bytes(end, word);
    end += word >> 56;
  }
  to = end;
  return k;
}

void RedirectedOutput::encode(std::string_view bytes, Controls controls) {
  // A whole text's bytes, or the bytes it converts to, in one copy.
  const auto copy_whole = [&](const char* from, std::size_t n) {
    buffer_.append(from, n);
    column_ += static_cast<int>(bytes.size());
  };
  const bool same = form_ == Form::same;
  // A text of characters alone (20h and up), as nearly all are, is the
  // program's own bytes; ASCII (20h..7Fh) goes out as itself in every set.
  if (same ? all_characters<false>(bytes) : all_characters<true>(bytes)) {
    copy_whole(bytes.data(), bytes.size());
    return;
  }
  if (!same && bytes.size() >= memo_shortest && bytes.size() <= memo_longest) {
    ConvertedText& memo = converted_texts_[memo_slot(bytes)];
    const bool kept = memo.text == bytes;
    if (kept || all_characters<false>(bytes)) {
      if (!kept) {
        memo.converted.resize(4 * bytes.size());
        char* end = memo.converted.data();
        convert_characters(bytes, end);
        memo.converted.resize(static_cast<std::size_t>(end - memo.converted.data()));
        memo.text = bytes;
      }
      copy_whole(memo.converted.data(), memo.converted.size());
      return;
    }
  }
  // Runs of characters, each copied or converted whole, and the bytes below
  // 20h between them, each its own way.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = 0;
    if (same) {
      run = end_of_characters(bytes, i) - i;
      buffer_.append(bytes.data() + i, run);
    } else {
      char* const start = buffer_.room(4 * (bytes.size() - i));
      char* end = start;
      run = convert_characters(bytes.substr(i), end);
      buffer_.commit(static_cast<std::size_t>(end - start));
    }
    column_ += static_cast<int>(run);
    i += run;
    if (i == bytes.size()) break;
    const auto control = static_cast<std::uint8_t>(bytes[i++]);
    if (controls == Controls::screen_writer)
      put_control(control);
    else
      buffer_.push_back(static_cast<char>(control));
  }
}

}  // namespace zvenocal
