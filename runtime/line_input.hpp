// `input_value`: the prompt, one edited line, its conversion, and the rounds
// of "Redo from start" until the line gives a value of the target's kind.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.hpp"
#include "runtime/string_space.hpp"
#include "terminal/line_editor.hpp"

namespace zvenocal {

class Console;
class RunTime;
class KeySource;

// Redirected standard input, read from the kernel in blocks and handed out a
// byte at a time. Text in the locale's character set comes out as code page
// 866 (a sequence that does not decode stays as its raw bytes), and a Unix
// line end, LF without CR before it, reads as CR.
class RedirectedInput {
 public:
  RedirectedInput(platform::Host& host, const platform::Charset& charset, RunTime& run_time);
  // The next byte, or -1 at the end of the input.
  int next_byte();
  // The next line when it is plain text already read: at most `max_length`
  // bytes 20h..7Fh (which every character set leaves as they are) and its
  // line end, a CR or a LF that ends a line, with the LF of a CR LF pair
  // before it passed over. The line end is taken with it; the line's bytes
  // stay in the buffer until the next read. Anything else (a
  // control byte, a longer line, a line not yet read in whole) gives false
  // and takes nothing: those bytes go through next_byte.
  bool take_plain_line(std::size_t max_length, std::string_view& line);

 private:
  bool refill();
  int raw_byte();
  int decode_utf8(int first);

  platform::Host& host_;
  platform::Charset charset_;
  RunTime& run_time_;
  // Big enough that a long run of redirected input takes few system calls.
  std::array<std::uint8_t, 32768> buffer_{};
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool after_cr_ = false;
  // Bytes of a sequence that did not decode, given out one by one.
  std::array<std::uint8_t, 4> held_{};
  std::size_t held_at_ = 0;
  std::size_t held_size_ = 0;
};

class LineInput {
 public:
  LineInput(platform::Host& host, Console& console, RunTime& run_time, KeySource& keys,
            RedirectedInput* redirected, StringSpace& strings);

  void input_value(std::string_view prompt, float& target);
  void input_value(std::string_view prompt, StringVar& target);

  // The editor of the line being read (for tests).
  const LineEditor& editor() const { return editor_; }
  // Plain redirected lines are taken whole when no terminal shows the echo;
  // off, every byte goes through the editor (for tests).
  void set_plain_lines(bool on) { plain_lines_ = on; }

 private:
  enum class Outcome : std::uint8_t { accepted, unusable, error };
  // Writes the prompt and reads one line; returns its bytes, which stay as
  // they are until the next line is read. Put in line in its two callers,
  // which then keep one frame for a line.
  [[gnu::always_inline]] std::string_view prompt_and_read(std::string_view prompt);
  std::string_view read_from_keyboard();
  std::string_view read_from_redirected();
  // A redirected line byte by byte through the editor (and the echo), kept
  // apart so that taking a plain line stays small.
  [[gnu::noinline]] std::string_view edit_redirected_line();
  // After an unusable line or a conversion error: the rows before the next round.
  void redo(int error_number);

  platform::Host& host_;
  Console& console_;
  RunTime& run_time_;
  KeySource& keys_;
  RedirectedInput* redirected_;
  StringSpace& strings_;
  LineEditor editor_;
  bool plain_lines_ = true;
};

}  // namespace zvenocal
