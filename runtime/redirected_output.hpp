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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace zvenocal {

class RedirectedOutput {
 public:
  // The gathered bytes are sent in blocks of about this size even between
  // flushes, so that a long run without a wait keeps its memory bounded.
  static constexpr std::size_t block = 1 << 16;

  explicit RedirectedOutput(const platform::Charset& charset);
  RedirectedOutput(const RedirectedOutput&) = delete;
  RedirectedOutput& operator=(const RedirectedOutput&) = delete;

  // --- the screen writer's bytes --------------------------------------------------
  void put_char(std::uint8_t byte);
  // put_char of each byte in turn.
  void put_chars(std::string_view bytes);
  // print_text's fit rule on a screen `columns` wide, then the text.
  void print_text(std::string_view text, int columns);
  // The column the next byte of the screen writer goes to (1-based).
  int column() const { return column_; }

  // --- console output ---------------------------------------------------------------
  void write_console(std::string_view bytes);

  // --- what is gathered ----------------------------------------------------------------
  std::string_view pending() const { return buffer_.view(); }
  bool empty() const { return buffer_.empty(); }
  bool block_full() const { return buffer_.size() >= block; }
  void clear() { buffer_.clear(); }

 private:
  // The bytes as they gather: most appends are a few bytes, copied in place
  // without a call; room is made ahead of the copy.
  class ByteBuffer {
   public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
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

  int column_ = 1;
  ByteBuffer buffer_;
};

}  // namespace zvenocal
