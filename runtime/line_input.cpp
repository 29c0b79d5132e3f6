#include "runtime/line_input.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "runtime/error_texts.hpp"
#include "runtime/output.hpp"
#include "runtime/run_time.hpp"
#include "text/cp866.hpp"
#include "text/scan_number.hpp"
#include "text/string_item.hpp"

namespace zvenocal {

namespace {
constexpr std::string_view redo_text = "Redo from start";
}

// --- redirected input ----------------------------------------------------------

RedirectedInput::RedirectedInput(platform::Host& host, const platform::Charset& charset, RunTime& run_time)
    : host_(host), charset_(charset), run_time_(run_time) {}

bool RedirectedInput::refill() {
  // Whoever drives the program through pipes sees the prompt before the
  // program waits for the answer. A file as input never makes it wait, and
  // where no terminal shows anything the output then goes in whole blocks.
  if (!host_.input_never_waits() || run_time_.has_terminal()) run_time_.flush_output();
  while (!ended_) {
    std::size_t got = 0;
    platform::WaitResult r = host_.read_input(buffer_, got);
    if (r == platform::WaitResult::ready && got > 0) {
      at_ = 0;
      size_ = got;
      return true;
    }
    if (r == platform::WaitResult::woken) {
      // A break request interrupts the read and is honoured at once.
      run_time_.poll_keys();
      if (run_time_.break_pending()) run_time_.break_program();
      continue;
    }
    ended_ = true;
  }
  return false;
}

int RedirectedInput::raw_byte() {
  if (at_ == size_ && !refill()) return -1;
  return buffer_[at_++];
}

int RedirectedInput::decode_utf8(int first) {
  int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  std::array<std::uint8_t, 4> seq{static_cast<std::uint8_t>(first)};
  char32_t cp = static_cast<char32_t>(first & (0x3F >> extra));
  int n = 1;
  bool ok = first >= 0xC2 && first <= 0xF4;
  while (ok && n <= extra) {
    if (at_ == size_ && !refill()) {
      ok = false;
      break;
    }
    std::uint8_t b = buffer_[at_];
    if ((b & 0xC0) != 0x80) {
      ok = false;
      break;
    }
    ++at_;
    seq[static_cast<std::size_t>(n++)] = b;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (ok) {
    int byte = unicode_to_cp866(cp);
    if (byte >= 0) return byte;
  }
  // Not decodable: the raw bytes, one by one.
  held_ = seq;
  held_size_ = static_cast<std::size_t>(n);
  held_at_ = 1;
  return seq[0];
}

int RedirectedInput::next_byte() {
  int b;
  if (held_at_ < held_size_) {
    b = held_[held_at_++];
  } else {
    b = raw_byte();
    if (b < 0) return -1;
    if (b >= 0x80) {
      switch (charset_.kind) {
        case platform::Charset::Kind::utf8:
          b = decode_utf8(b);
          break;
        case platform::Charset::Kind::single_byte: {
          int mapped = unicode_to_cp866(charset_.to_unicode[static_cast<std::size_t>(b)]);
          if (mapped >= 0) b = mapped;
          break;
        }
        case platform::Charset::Kind::raw:
          break;
      }
    }
  }
  // A Unix text file ends its lines with LF alone: that LF ends the line as
  // CR would. The LF of a CR LF pair stays, and the editor ignores it.
  const bool was_cr = b == 0x0D;
  if (b == 0x0A && !after_cr_) b = 0x0D;
  after_cr_ = was_cr;
  return b;
}

bool RedirectedInput::take_plain_line(std::size_t max_length, std::string_view& line) {
  if (held_at_ < held_size_) return false;
  const std::uint8_t* const data = buffer_.data();
  const std::size_t size = size_;
  std::size_t from = at_;
  // The LF of a CR LF pair: for a fresh line it is Ctrl+J, which changes nothing.
  if (after_cr_ && from < size && data[from] == 0x0A) ++from;
  // The first byte that is no ASCII character (20h..7Fh) within the longest
  // line and its end: eight bytes at a time, then byte by byte. In a word the
  // lowest flagged byte is the first such byte (a borrow only starts at a
  // byte below 20h, and only runs upwards).
  const std::size_t limit = std::min(size, from + max_length + 1);
  std::size_t end = from;
  bool found = false;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    for (; end + 8 <= limit; end += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + end, 8);
      if (const std::uint64_t f = ((word - 0x20 * ones) | word) & 0x80 * ones; f != 0) {
        end += static_cast<std::size_t>(std::countr_zero(f) / 8);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    while (end < limit && data[end] >= 0x20 && data[end] <= 0x7F) ++end;
    // Up to the end of what was read, or longer than a line may be.
    if (end == limit) return false;
  }
  // A LF here follows no CR: it ends the line as CR does.
  const std::uint8_t line_end = data[end];
  if (line_end != 0x0D && line_end != 0x0A) return false;
  line = {reinterpret_cast<const char*>(data + from), end - from};
  at_ = end + 1;
  after_cr_ = line_end == 0x0D;
  return true;
}

// --- input_value -------------------------------------------------------------------

LineInput::LineInput(platform::Host& host, Console& console, RunTime& run_time, KeySource& keys,
                     RedirectedInput* redirected, StringSpace& strings)
    : host_(host),
      console_(console),
      run_time_(run_time),
      keys_(keys),
      redirected_(redirected),
      strings_(strings) {}

void LineInput::input_value(std::string_view prompt, float& target) {
  for (;;) {
    const ScanResult r = scan_number(prompt_and_read(prompt));
    switch (r.kind) {
      case ScanResult::Kind::value:
        target = r.value;
        return;
      case ScanResult::Kind::unusable:
        redo(0);
        break;
      case ScanResult::Kind::error:
        // The conversion's error is shown above "Redo from start".
        redo(r.error);
        break;
    }
  }
}

void LineInput::input_value(std::string_view prompt, StringVar& target) {
  for (;;) {
    StringItem item = string_item(prompt_and_read(prompt));
    if (!item.usable) {
      redo(0);
    } else if (!strings_.assign(target, item.value)) {
      redo(error::out_of_string_space);
    } else {
      return;
    }
  }
}

void LineInput::redo(int error_number) {
  Console::Batch batch(console_);
  if (error_number != 0) {
    console_.put_char(0x0D);
    console_.put_chars(error_text(error_number));
  }
  console_.put_char(0x0D);
  console_.put_chars(redo_text);
  console_.put_char(0x0D);
}

inline std::string_view LineInput::prompt_and_read(std::string_view prompt) {
  // The prompt goes out byte by byte: no fit rule, it may run on.
  console_.put_chars(prompt);
  const std::string_view line = redirected_ != nullptr ? read_from_redirected() : read_from_keyboard();
  if (!console_.has_terminal()) {
    // Only the output gets the line and its end: nothing to hold together
    // for a terminal, and the same bytes whether a full block goes out
    // before the line end or after it.
    console_.write_through_line_end(line);
    return line;
  }
  Console::Batch batch(console_);
  console_.write_through_line(line);
  console_.put_char(0x0D);
  if (!console_.output_is_screen()) console_.screen_line_end();
  return line;
}

namespace {

// Shows one editor result: the line drawn once, then the bells.
struct Shower {
  Console& console;
  std::optional<LineEcho>& echo;
  const LineEditor& editor;

  void show(const EditResult& r) {
    if (echo) {
      if (r.redisplay) {
        echo->redisplay(editor.line(), r.redisplay_from, r.old_length, editor.cursor());
      } else if (r.cursor_moved) {
        echo->place_cursor(editor.cursor());
      }
    }
    for (int i = 0; i < r.bells; ++i) console.sound_bell();
    if (r.toggle_function_keys) console.set_function_key_line(!console.function_key_line());
  }
};

}  // namespace

std::string_view LineInput::read_from_keyboard() {
  editor_.reset();
  std::optional<LineEcho> echo;
  echo.emplace(console_.begin_line_echo());
  Shower shower{console_, echo, editor_};
  // What the keys change reaches the terminal together with the cursor shown
  // again at the next wait: one write, and a line edit on the cursor's row
  // needs no hiding of the cursor.
  std::optional<Console::Batch> held;
  for (;;) {
    if (!keys_.key_waiting()) shower.show(editor_.put_batch());
    std::optional<BiosKey> key = keys_.take_key();
    if (!key) {
      console_.show_cursor(editor_.insert_mode());
      held.reset();
      for (;;) {
        run_time_.poll_keys();
        if (run_time_.break_pending()) {
          console_.hide_cursor();
          run_time_.break_program();
        }
        key = keys_.take_key();
        if (key) break;
        console_.flush();
        host_.wait_for_wake(-1);
      }
      held.emplace(console_);
      console_.hide_cursor();
    }
    EditResult r = classify(*key) == KeyAction::character
                       ? editor_.add_to_batch(static_cast<std::uint8_t>(*key & 0xFF))
                       : editor_.key(*key);
    shower.show(r);
    if (r.break_requested) {
      held.reset();
      run_time_.break_program();
    }
    if (r.accepted) {
      echo->finish();
      // The line end and what follows up to the next wait: one write.
      console_.hold_terminal_writes();
      return editor_.line();
    }
  }
}

std::string_view LineInput::read_from_redirected() {
  // Nothing to show and a plain line: taken as it stands in the input's
  // buffer, the line the editor would make of it byte by byte (no batch can
  // overflow, no byte is a key).
  std::string_view plain;
  if (plain_lines_ && !console_.has_terminal() && redirected_->take_plain_line(LineEditor::max_length, plain))
    return plain;
  return edit_redirected_line();
}

std::string_view LineInput::edit_redirected_line() {
  editor_.reset();
  std::optional<LineEcho> echo;
  if (console_.has_terminal()) echo.emplace(console_.begin_line_echo());
  Shower shower{console_, echo, editor_};
  for (;;) {
    int b = redirected_->next_byte();
    if (b < 0) {
      console_.flush();
      run_time_.raise_error(error::input_past_end);
    }
    EditResult r = editor_.redirected_byte(static_cast<std::uint8_t>(b));
    shower.show(r);
    if (r.break_requested) run_time_.break_program();
    if (r.accepted) {
      if (echo) echo->finish();
      return editor_.line();
    }
  }
}

}  // namespace zvenocal
