#include "runtime/output.hpp"

#include <algorithm>
#include <cstdlib>

#include "runtime/error_texts.hpp"

namespace zvenocal {

namespace {

Position start_position(const ConsoleSetup& setup, const platform::TerminalReplies& replies) {
  // A terminal that did not tell where its cursor is counts as standing on
  // the last row, where a new program's output usually begins.
  if (!replies.cursor_known) return {setup.size.rows, 1};
  return {replies.cursor_row, replies.cursor_column};
}

}  // namespace

// --- LineEcho ----------------------------------------------------------------

LineEcho::LineEcho(Console& console) : console_(&console), layout_(console.screen_) {
  if (console.destination_ == Console::Destination::redirected_beside_terminal)
    console.line_mode_echo_.emplace(console.screen_.columns(), console.redirected_.column());
  console.render();
}

void LineEcho::redisplay(std::string_view line, std::size_t first_changed, std::size_t old_length,
                         std::size_t edit_cursor) {
  layout_.redisplay(line, first_changed, old_length, edit_cursor);
  if (console_->line_mode_echo_)
    console_->line_mode_echo_->redisplay(line, first_changed, edit_cursor, console_->renderer_,
                                         console_->terminal_buffer_);
  console_->render();
}

void LineEcho::place_cursor(std::size_t edit_cursor) {
  layout_.place_cursor(edit_cursor);
  if (console_->line_mode_echo_)
    console_->line_mode_echo_->place_cursor(edit_cursor, console_->terminal_buffer_);
  console_->render();
}

void LineEcho::finish() {
  layout_.finish();
  // The accepted line and its line end follow the prompt in the output.
  console_->take_back_line_echo(true);
  console_->render();
}

// --- Console -------------------------------------------------------------------

Console::Console(platform::Host& host, const ConsoleSetup& setup, const platform::TerminalReplies& replies)
    : host_(host),
      to_screen_(setup.stdout_is_terminal),
      has_terminal_(setup.stdout_is_terminal || setup.stdin_is_terminal),
      destination_(!has_terminal_ ? Destination::redirected_alone
                   : to_screen_   ? Destination::screen
                                  : Destination::redirected_beside_terminal),
      screen_(setup.size.columns, setup.size.rows, start_position(setup, replies)),
      renderer_(setup.size.columns, setup.size.rows,
                has_terminal_ ? setup.terminal_charset : platform::Charset{}, setup.linux_console,
                destination_ == Destination::redirected_beside_terminal),
      redirected_(to_screen_ ? platform::Charset{} : setup.redirected_charset) {}

int Console::column() const {
  return to_screen_ ? screen_.cursor().column : redirected_.column();
}

void Console::take_back_line_echo(bool line_end_follows) {
  if (!line_mode_echo_) return;
  line_mode_echo_->take_back(line_end_follows, renderer_, terminal_buffer_);
  line_mode_echo_.reset();
}

void Console::render() {
  if (!has_terminal_) {
    if (screen_.changed()) screen_.forget_changes();
    return;
  }
  if (batch_depth_ > 0 || terminal_held_) return;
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
  if (redirected_.block_full()) send_full_blocks();
}

void Console::send_full_blocks() {
  const std::string_view blocks = redirected_.full_blocks();
  if (blocks.empty()) return;
  host_.write_stdout(blocks);
  redirected_.sent(blocks.size());
}

void Console::send_redirected() {
  if (redirected_.empty()) return;
  host_.write_stdout(redirected_.pending());
  redirected_.clear();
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
  terminal_held_ = false;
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

void Console::screen_print_text(std::string_view text) {
  const int c = screen_.cursor().column;
  const int room = screen_.columns() - (c - 1);
  if (c != 1 && text.size() > static_cast<std::size_t>(std::max(room, 0))) screen_put_char(0x0D);
  for (char ch : text) screen_put_char(static_cast<std::uint8_t>(ch));
}

void Console::clear_screen() {
  // The screen is cleared whoever shows it: with input on a terminal, the
  // line echo is drawn on it.
  operation([&] { screen_.clear_screen(); }, [&] { screen_.clear_screen(); });
}

void Console::print_number_text(std::string_view text) {
  print_text(text);
}

void Console::keep_fixed_texts(std::span<const std::string_view> texts) {
  if (!to_screen_) redirected_.keep_fixed_texts(texts);
}

void Console::console_write(std::string_view bytes) {
  if (!to_screen_) {
    // A report or "*Break*" while a line is read: what the output gets
    // follows the prompt, so the echo gives way to it.
    if (line_mode_echo_) {
      take_back_line_echo(false);
      render();
    }
    redirected_.write_console(bytes);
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
  operation([&] { redirected_.put_chars(line); },
            [&] {
              for (char ch : line) echo_to_printer(static_cast<std::uint8_t>(ch));
              // The whole line goes to the printer before the line end that
              // follows it is made: a printer that fails reports below the
              // typed row as it stands.
              send_printer();
            });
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
