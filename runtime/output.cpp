#include "runtime/output.hpp"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/error_texts.hpp"
#include "text/cp866.hpp"

namespace zvenocal {

namespace {

// Copies `n` bytes; the short ones, which are most, with two overlapping
// moves of a fixed size.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    std::array<char, 16> a, b;
    std::memcpy(a.data(), from, 16);
    std::memcpy(b.data(), from + n - 16, 16);
    std::memcpy(to, a.data(), 16);
    std::memcpy(to + n - 16, b.data(), 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// The four low bytes of `word`, lowest first, at `to`.
inline void store_low_bytes(char* to, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto low = static_cast<std::uint32_t>(word);
    std::memcpy(to, &low, 4);
  } else {
    for (int k = 0; k < 4; ++k) to[k] = static_cast<char>(word >> (8 * k));
  }
}

Position start_position(const ConsoleSetup& setup, const platform::TerminalReplies& replies) {
  // A terminal that did not tell where its cursor is counts as standing on
  // the last row, where a new program's output usually begins.
  if (!replies.cursor_known) return {setup.size.rows, 1};
  return {replies.cursor_row, replies.cursor_column};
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

// --- LineEcho ----------------------------------------------------------------

LineEcho::LineEcho(Console& console) : console_(&console), layout_(console.screen_) {
  console.render();
}

void LineEcho::redisplay(std::string_view line, std::size_t first_changed, std::size_t old_length,
                         std::size_t edit_cursor) {
  layout_.redisplay(line, first_changed, old_length, edit_cursor);
  console_->render();
}

void LineEcho::place_cursor(std::size_t edit_cursor) {
  layout_.place_cursor(edit_cursor);
  console_->render();
}

void LineEcho::finish() {
  layout_.finish();
  console_->render();
}

// --- Console::ByteBuffer ------------------------------------------------------

void Console::ByteBuffer::append(const char* bytes, std::size_t n) {
  copy_bytes(room(n), bytes, n);
  size_ += n;
}

void Console::ByteBuffer::grow(std::size_t n) {
  // A block and a little more to begin with: a run that sends at each full
  // block never grows again.
  std::size_t capacity = std::max<std::size_t>(capacity_ * 2, redirected_block + 4096);
  if (capacity - size_ < n) capacity = size_ + n;
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

// --- Console -------------------------------------------------------------------

Console::Console(platform::Host& host, const ConsoleSetup& setup, const platform::TerminalReplies& replies)
    : host_(host),
      to_screen_(setup.stdout_is_terminal),
      has_terminal_(setup.stdout_is_terminal || setup.stdin_is_terminal),
      screen_(setup.size.columns, setup.size.rows, start_position(setup, replies)),
      renderer_(setup.size.columns, setup.size.rows,
                has_terminal_ ? setup.terminal_charset : platform::Charset{}, setup.linux_console) {
  const platform::Charset charset = to_screen_ ? platform::Charset{} : setup.redirected_charset;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    Encoded& e = redirected_[byte];
    e.size = 1;
    e.bytes[0] = static_cast<char>(byte);
    if (byte < 0x80) continue;
    const char32_t code_point = cp866_to_unicode(byte);
    if (charset.kind == platform::Charset::Kind::utf8) {
      e.size = static_cast<std::uint8_t>(utf8_encode(code_point, e.bytes.data()));
    } else if (charset.kind == platform::Charset::Kind::single_byte) {
      e.bytes[0] = '?';
      for (int x = 0x80; x < 256; ++x) {
        if (charset.to_unicode[static_cast<std::size_t>(x)] == code_point) {
          e.bytes[0] = static_cast<char>(x);
          break;
        }
      }
    }
  }
  for (std::size_t b = 0; b < redirected_.size(); ++b) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word |= std::uint64_t{static_cast<std::uint8_t>(redirected_[b].bytes[k])} << (8 * k);
    redirected_word_[b] = word | std::uint64_t{redirected_[b].size} << 56;
  }
  for (int b = 0x20; b < 256; ++b) {
    const Encoded& e = redirected_[static_cast<std::size_t>(b)];
    if (e.size > 1) {
      redirected_form_ = RedirectedForm::longer;
      break;
    }
    if (e.bytes[0] != static_cast<char>(b)) redirected_form_ = RedirectedForm::one_byte;
  }
}

int Console::column() const {
  return to_screen_ ? screen_.cursor().column : output_column_;
}

void Console::render() {
  if (!has_terminal_) {
    if (screen_.changed()) screen_.forget_changes();
    return;
  }
  if (batch_depth_ > 0) return;
  renderer_.render(screen_, terminal_buffer_);
  if (!terminal_buffer_.empty()) {
    // The host keeps the give-back for the new state before it is shown: a
    // signal that ends the program just after the write finds it up to date.
    update_host_sequences();
    host_.write_terminal(terminal_buffer_);
    terminal_buffer_.clear();
  }
}

void Console::update_host_sequences() {
  const GiveBackKey key{renderer_.taken(), screen_.used(), screen_.function_key_line(),
                        renderer_.give_back_cursor(screen_)};
  if (host_sequences_set_ && key == host_key_) return;
  host_give_back_.clear();
  renderer_.append_give_back(screen_, host_give_back_);
  host_give_back_ += extra_give_back_;
  if (!host_sequences_set_ || key.taken != host_key_.taken) {
    host_take_again_ = renderer_.take_again();
    host_take_again_ += extra_take_again_;
  }
  host_.set_terminal_sequences(host_give_back_, host_take_again_);
  host_key_ = key;
  host_sequences_set_ = true;
}

void Console::set_extra_terminal_sequences(std::string give_back, std::string take_again) {
  extra_give_back_ = std::move(give_back);
  extra_take_again_ = std::move(take_again);
  host_sequences_set_ = false;
  if (has_terminal_) update_host_sequences();
}

void Console::end_operation() {
  render();
  send_printer();
  if (redirected_buffer_.size() >= redirected_block) send_redirected();
}

void Console::send_redirected() {
  if (redirected_buffer_.empty()) return;
  host_.write_stdout(redirected_buffer_.view());
  redirected_buffer_.clear();
}

void Console::send_printer() {
  if (printer_buffer_.empty()) return;
  const platform::DeviceError failure = host_.printer_write(printer_buffer_);
  printer_buffer_.clear();
  if (failure == platform::DeviceError::none) return;
  // The report that follows goes to the console, not to the printer again.
  printer_echo_ = false;
  send_redirected();
  if (device_error_) device_error_(device_error_number(failure));
  std::abort();
}

void Console::flush() {
  const int depth = batch_depth_;
  batch_depth_ = 0;
  render();
  send_redirected();
  send_printer();
  batch_depth_ = depth;
}

void Console::echo_to_printer(std::uint8_t byte) {
  if (!printer_echo_ || !to_screen_) return;
  printer_buffer_ += static_cast<char>(byte);
  if (byte == 0x0D) printer_buffer_ += '\n';
}

void Console::screen_put_char(std::uint8_t byte) {
  screen_.put_char(byte);
  echo_to_printer(byte);
}

void Console::redirected_put_char(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      break;
    case 0x0A:
    case 0x0D:
      redirected_buffer_.append("\r\n", 2);
      break;
    default:
      if (redirected_[byte].size == 1) {
        redirected_buffer_.push_back(redirected_[byte].bytes[0]);
      } else {
        redirected_buffer_.append(redirected_[byte].bytes.data(), redirected_[byte].size);
      }
      break;
  }
  switch (byte) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
      output_column_ = 1;
      break;
    case 0x09:
      output_column_ = (output_column_ - 1) / 8 * 8 + 9;
      break;
    default:
      ++output_column_;
      break;
  }
}

std::size_t Console::memo_slot(std::string_view text) {
  // The first and last eight bytes and the length; texts of at least 12 bytes.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&tail, text.data() + text.size() - 8, 8);
  std::uint64_t mixed = (head + std::rotl(tail, 29) + text.size()) * 0x9E3779B97F4A7C15;
  mixed ^= mixed >> 32;
  mixed *= 0xD6E8FEB86659FD93;
  return static_cast<std::size_t>(mixed >> 59);
}

std::size_t Console::convert_characters(std::string_view from, char*& to) const {
  // Each byte's 4 bytes are copied whole and `to` moves on by its length.
  // The test for a byte below 20h costs less here than a scan of its own
  // before.
  char* end = to;
  std::size_t k = 0;
  for (; k < from.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(from[k]);
    if (b < 0x20) break;
    const std::uint64_t word = redirected_word_[b];
    store_low_bytes(end, word);
    end += word >> 56;
  }
  to = end;
  return k;
}

void Console::redirected_put_chars(std::string_view bytes) {
  // A whole text's bytes, or the bytes it converts to, in one copy.
  const auto copy_whole = [&](const char* from, std::size_t n) {
    redirected_buffer_.append(from, n);
    output_column_ += static_cast<int>(bytes.size());
  };
  const bool same = redirected_form_ == RedirectedForm::same;
  // A text of characters alone (20h and up), as nearly all are, is the
  // program's own bytes; ASCII (20h..7Fh) goes out as itself in every set.
  if (same ? all_characters<false>(bytes) : all_characters<true>(bytes)) {
    copy_whole(bytes.data(), bytes.size());
    return;
  }
  if (!same && bytes.size() >= memo_shortest && bytes.size() <= memo_longest) {
    ConvertedText& memo = converted_texts_[memo_slot(bytes)];
    const bool kept =
        memo.size == bytes.size() && std::memcmp(memo.text.data(), bytes.data(), bytes.size()) == 0;
    if (kept || all_characters<false>(bytes)) {
      if (!kept) {
        char* end = memo.converted.data();
        convert_characters(bytes, end);
        memo.converted_size = static_cast<std::uint8_t>(end - memo.converted.data());
        std::memcpy(memo.text.data(), bytes.data(), bytes.size());
        memo.size = static_cast<std::uint8_t>(bytes.size());
      }
      copy_whole(memo.converted.data(), memo.converted_size);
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
      redirected_buffer_.append(bytes.data() + i, run);
    } else {
      char* const start = redirected_buffer_.room(4 * (bytes.size() - i));
      char* end = start;
      run = convert_characters(bytes.substr(i), end);
      redirected_buffer_.commit(static_cast<std::size_t>(end - start));
    }
    output_column_ += static_cast<int>(run);
    i += run;
    if (i < bytes.size()) redirected_put_char(static_cast<std::uint8_t>(bytes[i++]));
  }
}

void Console::put_chars(std::string_view bytes) {
  if (!has_terminal_) {
    redirected_put_chars(bytes);
    end_redirected_operation();
    return;
  }
  Batch batch(*this);
  if (!to_screen_) {
    redirected_put_chars(bytes);
    return;
  }
  for (char ch : bytes) screen_put_char(static_cast<std::uint8_t>(ch));
}

void Console::put_char(std::uint8_t byte) {
  if (!has_terminal_) {
    redirected_put_char(byte);
    end_redirected_operation();
    return;
  }
  Batch batch(*this);
  if (to_screen_)
    screen_put_char(byte);
  else
    redirected_put_char(byte);
}

void Console::clear_screen() {
  // A screen no terminal shows has nothing to send.
  if (!has_terminal_) {
    screen_.clear_screen();
    return;
  }
  Batch batch(*this);
  screen_.clear_screen();
}

void Console::redirected_print_text(std::string_view text) {
  const int room = screen_.columns() - (output_column_ - 1);
  if (output_column_ != 1 && text.size() > static_cast<std::size_t>(std::max(room, 0)))
    redirected_put_char(0x0D);
  redirected_put_chars(text);
}

void Console::print_text(std::string_view text) {
  if (!has_terminal_) {
    redirected_print_text(text);
    end_redirected_operation();
    return;
  }
  Batch batch(*this);
  const int c = column();
  const int room = screen_.columns() - (c - 1);
  if (c != 1 && text.size() > static_cast<std::size_t>(std::max(room, 0))) put_char(0x0D);
  put_chars(text);
}

void Console::print_text_line(std::string_view text) {
  if (!has_terminal_) {
    redirected_print_text(text);
    redirected_put_char(0x0D);
    end_redirected_operation();
    return;
  }
  Batch batch(*this);
  print_text(text);
  put_char(0x0D);
}

void Console::print_number_text(std::string_view text) {
  print_text(text);
}

void Console::console_write(std::string_view bytes) {
  if (!to_screen_) {
    for (char ch : bytes) {
      const auto byte = static_cast<std::uint8_t>(ch);
      redirected_buffer_.append(redirected_[byte].bytes.data(), redirected_[byte].size);
    }
    send_redirected();
    return;
  }
  for (char ch : bytes) screen_.teletype(static_cast<std::uint8_t>(ch));
  render();
}

void Console::sound_bell() {
  ++bells_asked_;
  if (!has_terminal_) return;
  screen_.teletype(0x07);
  render();
}

LineEcho Console::begin_line_echo() {
  return LineEcho(*this);
}

void Console::show_cursor(bool insert_mode) {
  screen_.show_cursor(insert_mode ? CursorShape::lower_half : CursorShape::underline);
  render();
}

void Console::hide_cursor() {
  screen_.hide_cursor();
  render();
}

void Console::set_function_key_line(bool on) {
  screen_.set_function_key_line(on);
  render();
}

void Console::write_through_line(std::string_view line) {
  if (!has_terminal_) {
    redirected_put_chars(line);
    end_redirected_operation();
    return;
  }
  Batch batch(*this);
  if (!to_screen_) {
    redirected_put_chars(line);
    return;
  }
  for (char ch : line) echo_to_printer(static_cast<std::uint8_t>(ch));
  // The whole line goes to the printer before the line end that follows it
  // is made: a printer that fails reports below the typed row as it stands.
  send_printer();
}

void Console::screen_line_end() {
  screen_.line_end();
  render();
}

void Console::give_back() {
  flush();
  if (has_terminal_) {
    update_host_sequences();
    screen_.set_function_key_line(false);
    screen_.forget_changes();
  }
  host_.give_back_terminal();
}

std::string Console::give_back_sequence() const {
  if (!has_terminal_) return {};
  return renderer_.give_back(screen_);
}

void Console::redraw(int terminal_columns, int terminal_rows) {
  if (!has_terminal_) return;
  flush();
  renderer_.redraw(screen_, terminal_buffer_, terminal_columns, terminal_rows);
  update_host_sequences();
  host_.write_terminal(terminal_buffer_);
  terminal_buffer_.clear();
}

}  // namespace zvenocal
