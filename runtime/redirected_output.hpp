// Output when standard output is not a terminal: the bytes the program
// writes, in the locale's character set (or as its own code-page-866 bytes),
// gathered for standard output.
//
// One encoder turns the program's bytes into the set's bytes. Two rules sit
// on top of it: the screen writer's (`put_char` and the texts: its line end
// 0Dh, and a stray 0Ah, go out as CR LF, 00h as nothing, and the output
// column follows), and console output's (`write_console`: reports and
// "*Break*", every byte as it is, the column untouched).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.hpp"
#include "text/number_text.hpp"

namespace zvenocal {

class RedirectedOutput {
 public:
  // The gathered bytes are sent in blocks of this size even between flushes,
  // so that a long run without a wait keeps its memory bounded; each ends at
  // a multiple of the size from the output's first byte (`full_blocks`).
  // A quarter of a megabyte: a long run into a file then takes a few
  // hundred writes, and its memory stays well under two megabytes.
  static constexpr std::size_t block = 1 << 18;

  explicit RedirectedOutput(const platform::Charset& charset);
  RedirectedOutput(const RedirectedOutput&) = delete;
  RedirectedOutput& operator=(const RedirectedOutput&) = delete;

  // --- the screen writer's bytes --------------------------------------------------
  void put_char(std::uint8_t byte) {
    if (byte == 0x0D) {
      line_end();
    } else if (byte < 0x20) {
      put_control(byte);
    } else {
      put_character(byte);
    }
  }
  // put_char of each byte in turn.
  void put_chars(std::string_view bytes) {
    if (const FixedText* fixed = fixed_text(bytes)) {
      write_fixed(*fixed, false);
      return;
    }
    if (bytes.size() - 1 < 16 && put_short_characters(bytes)) return;
    encode(bytes, Controls::screen_writer);
  }
  // put_chars, then the line end: a typed line and its end as the output
  // gets them, in one operation.
  void put_chars_line(std::string_view bytes) {
    if (bytes.size() - 1 < 16 && put_short_characters(bytes)) {
      line_end();
      return;
    }
    if (const FixedText* fixed = fixed_text(bytes)) {
      write_fixed(*fixed, true);
      return;
    }
    encode(bytes, Controls::screen_writer);
    line_end();
  }
  // print_text's fit rule on a screen `columns` wide, then the text.
  void print_text(std::string_view text, int columns) {
    fit(text.size(), columns);
    put_chars(text);
  }
  // print_text, then the line end.
  void print_text_line(std::string_view text, int columns) {
    fit(text.size(), columns);
    if (const FixedText* fixed = fixed_text(text)) {
      write_fixed(*fixed, true);
      return;
    }
    if (!text.empty()) encode(text, Controls::screen_writer);
    line_end();
  }
  // print_text of a number's text, which is ASCII alone and the same in
  // every set: its 16 bytes copied whole, its length counted.
  void print_number_text(const NumberText& number, int columns) {
    fit(number.length, columns);
    std::memcpy(buffer_.room(sizeof number.bytes), number.bytes, sizeof number.bytes);
    buffer_.commit(number.length);
    column_ += number.length;
  }
  // print_number_text of the text of the single with `bits`, made in place:
  // room for a line end before it is kept, and used when the text does not
  // fit, the rare case, by moving it along.
  void print_number_bits(std::uint32_t bits, int columns) {
    char* const to = buffer_.room(2 + sizeof(NumberText{}.bytes));
    const std::size_t n = write_number_text(bits, to);
    if (needs_line_end(n, columns)) {
      std::memmove(to + 2, to, n);
      std::memcpy(to, "\r\n", 2);
      buffer_.commit(2);
      column_ = 1;
    }
    buffer_.commit(n);
    column_ += static_cast<int>(n);
  }
  // The column the next byte of the screen writer goes to (1-based).
  int column() const { return column_; }

  // --- fixed texts --------------------------------------------------------------------
  // Texts that stay where they are, unchanged, for the whole run, as the
  // program's rows and prompts do. Each is converted here once, together with
  // what it does to the column; when put_chars, print_text or print_text_line
  // is handed the same bytes at the same place later, they go out as one copy
  // of what the general way would write. A text whose effect on the column
  // depends on the column it starts at (a tab after its last line end) is
  // left to the general way.
  void keep_fixed_texts(std::span<const std::string_view> texts);
  // How many texts are kept as fixed (for tests).
  std::size_t fixed_texts() const { return fixed_count_; }

  // --- console output ---------------------------------------------------------------
  void write_console(std::string_view bytes);

  // --- what is gathered ----------------------------------------------------------------
  std::string_view pending() const { return buffer_.view(); }
  bool empty() const { return buffer_.empty(); }
  bool block_full() const { return buffer_.size() >= block; }
  // The gathered bytes up to the last block boundary of the whole output,
  // counted from its first byte: sent in such pieces, a long output reaches
  // a file in whole, aligned blocks, which the system stores for less.
  std::string_view full_blocks() const {
    const std::size_t past = static_cast<std::size_t>((sent_ + buffer_.size()) % block);
    return buffer_.view().substr(0, buffer_.size() - std::min(past, buffer_.size()));
  }
  // The first `n` gathered bytes have been sent.
  void sent(std::size_t n) {
    sent_ += n;
    buffer_.drop_front(n);
  }
  void clear() {
    sent_ += buffer_.size();
    buffer_.clear();
  }

 private:
  // The bytes as they gather: most appends are a few bytes, copied in place
  // without a call; room is made ahead of the copy.
  class ByteBuffer {
   public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Drops what follows the first `n` bytes.
    void cut(std::size_t n) { size_ = n; }
    // Drops the first `n` bytes.
    void drop_front(std::size_t n) {
      if (n < size_) std::memmove(data_.get(), data_.get() + n, size_ - n);
      size_ -= std::min(n, size_);
    }
    // Room for `n` more bytes at the end; `commit` then counts those written.
    char* room(std::size_t n) {
      if (capacity_ - size_ < n) grow(n);
      return data_.get() + size_;
    }
    void commit(std::size_t n) { size_ += n; }
    void push_back(char c) {
      *room(1) = c;
      ++size_;
    }
    void append(const char* bytes, std::size_t n);

   private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  // What a byte below 20h becomes: the screen writer's rule, or itself.
  enum class Controls : std::uint8_t { screen_writer, as_they_are };

  // A fixed text, found by where it is and its length: its converted bytes at
  // `at` in fixed_bytes_, followed there by CR LF, and the column after it.
  struct FixedText {
    // An empty slot has no place and a size no text has.
    const char* text = nullptr;
    std::size_t size = SIZE_MAX;
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    // The column after the text: `column` itself when the text has a line
    // end, else the column it starts at plus `column`.
    int column = 0;
    bool from_line_end = false;
  };

  // The screen writer's line end: CR LF, and the column back at 1.
  void line_end() {
    std::memcpy(buffer_.room(2), "\r\n", 2);
    buffer_.commit(2);
    column_ = 1;
  }
  // print_text's fit rule for a text of `size` bytes: a line end first when
  // the text does not fit in what is left of the row (the row's start
  // excepted).
  void fit(std::size_t size, int columns) {
    if (needs_line_end(size, columns)) line_end();
  }
  bool needs_line_end(std::size_t size, int columns) const {
    const int room = columns - (column_ - 1);
    return column_ != 1 && size > static_cast<std::size_t>(room < 0 ? 0 : room);
  }
  void put_character(std::uint8_t byte) {
    const std::uint64_t word = encoded_[byte];
    store_low_bytes(buffer_.room(4), word);
    buffer_.commit(static_cast<std::size_t>(word >> 56));
    ++column_;
  }
  // The four low bytes of `word`, lowest first, at `to`.
  static void store_low_bytes(char* to, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
      const auto low = static_cast<std::uint32_t>(word);
      std::memcpy(to, &low, 4);
    } else {
      for (int k = 0; k < 4; ++k) to[k] = static_cast<char>(word >> (8 * k));
    }
  }
  // A text of 1 to 16 bytes that go out as themselves, as a typed line
  // mostly is: characters alone, and in a set other than the program's own
  // ASCII alone. Its bytes are read in two overlapping words, tested
  // together and stored as they were read. Writes nothing and returns false
  // for any other text.
  bool put_short_characters(std::string_view bytes) {
    const std::size_t n = bytes.size();
    const char* const p = bytes.data();
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      head = low | std::uint64_t{high} << 32;
      tail = 0x20 * ones;
    } else {
      // The first, middle and last bytes; blanks for the rest of the word.
      head = static_cast<std::uint8_t>(p[0]) | std::uint64_t{static_cast<std::uint8_t>(p[n / 2])} << 8 |
             std::uint64_t{static_cast<std::uint8_t>(p[n - 1])} << 16 | 0x2020202020000000ULL;
      tail = 0x20 * ones;
    }
    // As in the general way's test: a byte below 20h borrows, and unless
    // the set is the program's own a byte from 80h is flagged too.
    const bool same = form_ == Form::same;
    const auto flags = [same](std::uint64_t word) {
      return (same ? (word - 0x20 * ones) & ~word : (word - 0x20 * ones) | word) & 0x80 * ones;
    };
    if ((flags(head) | flags(tail)) != 0) return false;
    char* const to = buffer_.room(16);
    if (n >= 8) {
      std::memcpy(to, p, 8);
      std::memcpy(to + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, p, 4);
      std::memcpy(to + n - 4, p + n - 4, 4);
    } else {
      to[0] = p[0];
      to[n / 2] = p[n / 2];
      to[n - 1] = p[n - 1];
    }
    buffer_.commit(n);
    column_ += static_cast<int>(n);
    return true;
  }

  // The fixed text that `text` is, or none: the one slot its place hashes
  // to holds it or not (no two fixed texts share a slot).
  const FixedText* fixed_text(std::string_view text) const {
    const FixedText& f = fixed_slots_[fixed_slot(text.data())];
    return f.text == text.data() && f.size == text.size() ? &f : nullptr;
  }
  std::size_t fixed_slot(const char* place) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(place) * fixed_multiplier_) >>
                                    fixed_shift_);
  }
  // The converted bytes of `fixed`, with its line end when `line_end`, in
  // pieces of 16 bytes (the bytes kept have room for the last piece).
  void write_fixed(const FixedText& fixed, bool line_end) {
    const std::size_t n = fixed.length + (line_end ? 2 : 0);
    char* const to = buffer_.room(n + 15);
    const char* const from = fixed_bytes_.data() + fixed.at;
    for (std::size_t k = 0; k < n; k += 16) std::memcpy(to + k, from + k, 16);
    buffer_.commit(n);
    column_ = line_end ? 1 : fixed.from_line_end ? fixed.column : column_ + fixed.column;
  }

  // The encoder: `bytes` into the set's bytes, a byte below 20h by `controls`.
  void encode(std::string_view bytes, Controls controls);
  // The screen writer's rule for one byte below 20h; the column follows.
  void put_control(std::uint8_t byte);
  // Converts the characters at the start of `from` through the table, up to
  // the first byte below 20h: writes their bytes at `to`, moves `to` past
  // them and returns how many characters there were.
  std::size_t convert_characters(std::string_view from, char*& to) const;
  static std::size_t memo_slot(std::string_view text);

  // The bytes of each character (20h..FFh; below, the byte itself) in one
  // word: up to four bytes in the low four bytes (first byte lowest), the
  // length in the top byte.
  // Bytes sent so far, for the block boundaries.
  std::uint64_t sent_ = 0;
  std::array<std::uint64_t, 256> encoded_{};
  // How the characters 20h..FFh go out: as themselves (the program's own
  // bytes), one byte each, or some of them longer.
  enum class Form : std::uint8_t { same, one_byte, longer };
  Form form_ = Form::same;
  // Texts converted before, for the rows, prompts and result rows a batch
  // prints again and again: a text of characters only, found by its bytes,
  // goes out as one copy of its converted bytes. Each slot holds as much as
  // its text needs, so only the texts printed take memory.
  static constexpr std::size_t memo_shortest = 12;
  static constexpr std::size_t memo_longest = 256;
  struct ConvertedText {
    std::string text;  // empty: an empty slot
    std::string converted;
  };
  std::array<ConvertedText, 32> converted_texts_{};

  // The fixed texts by their places, in a table of 2^(64 - fixed_shift_)
  // slots and a multiplier chosen so that each has a slot of its own.
  std::vector<FixedText> fixed_slots_ = std::vector<FixedText>(2);
  std::uint64_t fixed_multiplier_ = 0x9E3779B97F4A7C15ULL;
  int fixed_shift_ = 63;
  std::size_t fixed_count_ = 0;
  std::string fixed_bytes_;

  int column_ = 1;
  ByteBuffer buffer_;
};

}  // namespace zvenocal
