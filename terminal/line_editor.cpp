#include "terminal/line_editor.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zvenocal {

namespace {

using A = KeyAction;

// Control bytes 00h..1Fh as typed: the Ctrl+letter of each key-table row.
constexpr std::array<KeyAction, 32> control_actions = {
    A::break_input,           // 00h: never reached, 0000h is decided first
    A::character,             // 01h Ctrl+A
    A::word_left,             // 02h Ctrl+B
    A::break_input,           // 03h Ctrl+C
    A::character,             // 04h Ctrl+D
    A::delete_to_end,         // 05h Ctrl+E
    A::word_right,            // 06h Ctrl+F
    A::bell,                  // 07h Ctrl+G
    A::backspace,             // 08h Backspace, Ctrl+H
    A::tab,                   // 09h Tab, Ctrl+I
    A::line_feed,             // 0Ah Ctrl+J
    A::home,                  // 0Bh Ctrl+K
    A::bell,                  // 0Ch Ctrl+L
    A::enter,                 // 0Dh Enter, Ctrl+M
    A::end,                   // 0Eh Ctrl+N
    A::character,             // 0Fh Ctrl+O
    A::character,             // 10h Ctrl+P
    A::character,             // 11h Ctrl+Q
    A::toggle_insert,         // 12h Ctrl+R
    A::character,             // 13h Ctrl+S
    A::toggle_function_keys,  // 14h Ctrl+T
    A::delete_line,           // 15h Ctrl+U
    A::character,             // 16h Ctrl+V
    A::character,             // 17h Ctrl+W
    A::character,             // 18h Ctrl+X
    A::character,             // 19h Ctrl+Y
    A::character,             // 1Ah Ctrl+Z
    A::delete_line,           // 1Bh Esc
    A::right,                 // 1Ch Ctrl+backslash
    A::left,                  // 1Dh Ctrl+]
    A::bell,                  // 1Eh Ctrl+^
    A::bell,                  // 1Fh Ctrl+_
};

bool is_alt_letter(std::uint8_t code) {
  return (code >= scan::letter_q && code <= scan::letter_p) ||
         (code >= scan::letter_a && code <= scan::letter_l) ||
         (code >= scan::letter_z && code <= scan::letter_m);
}

// Extended keys that only sound the bell, besides the shifted function keys,
// Alt with a digit and Alt with a letter: the cursor keys the editor has no
// use for, Shift+Tab, Ctrl+2, Alt+- and Alt+=.
constexpr std::uint8_t bell_keys[] = {
    scan::up,        scan::down,         scan::page_up,        scan::page_down,
    scan::ctrl_home, scan::ctrl_page_up, scan::ctrl_page_down, scan::tab,
    scan::digit2,    scan::alt_minus,    scan::alt_equals};

// The extended keys with an action of their own, by their BIOS codes; code 0
// is Ctrl+Break reaching the input as a key.
constexpr struct {
  std::uint8_t code;
  KeyAction action;
} extended_keys[] = {{scan::none, A::break_input},
                     {scan::home, A::home},
                     {scan::end, A::end},
                     {scan::left, A::left},
                     {scan::right, A::right},
                     {scan::insert, A::toggle_insert},
                     {scan::del, A::del},
                     {scan::ctrl_left, A::word_left},
                     {scan::ctrl_right, A::word_right},
                     {scan::ctrl_end, A::delete_to_end},
                     {scan::f11, A::nothing},
                     {scan::f12, A::nothing}};

KeyAction extended_action(std::uint8_t code) {
  for (const auto& k : extended_keys)
    if (k.code == code) return k.action;
  if (code >= scan::f1 && code <= scan::f10) return A::nothing;
  if (std::find(std::begin(bell_keys), std::end(bell_keys), code) != std::end(bell_keys)) return A::bell;
  if (code >= scan::shift_f1 && code <= scan::alt_f1 + 9) return A::bell;  // Shift/Ctrl/Alt+F1..F10
  if (code >= scan::shift_f11 && code <= scan::alt_f12) return A::bell;
  if (code >= scan::alt_digit1 && code <= scan::alt_digit1 + 9) return A::bell;
  if (is_alt_letter(code)) return A::bell;
  return A::ignored;
}

// Words are made of ASCII letters and digits only; the code-page-866 letters
// separate words like blanks do.
bool is_word_byte(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

KeyAction classify(BiosKey key) {
  const auto ascii = static_cast<std::uint8_t>(key & 0xFF);
  if (ascii == 0) return extended_action(static_cast<std::uint8_t>(key >> 8));
  if (ascii < control_actions.size()) return control_actions[ascii];
  return A::character;  // 20h..FFh, Ctrl+Backspace (7Fh) among them
}

InsertEffect insert_effect(KeyAction action) {
  switch (action) {
    case A::enter:
    case A::left:
    case A::right:
    case A::home:
    case A::end:
    case A::word_left:
    case A::word_right:
    case A::delete_to_end:
    case A::delete_line:
    case A::line_feed:
    case A::break_input:
      return InsertEffect::off;
    case A::toggle_insert:
      return InsertEffect::toggled;
    case A::character:
    case A::backspace:
    case A::del:
    case A::tab:
    case A::toggle_function_keys:
    case A::nothing:
    case A::bell:
    case A::ignored:
      return InsertEffect::kept;
  }
  return InsertEffect::kept;
}

void EditResult::merge(const EditResult& later) {
  if (later.redisplay) {
    if (redisplay) {
      redisplay_from = std::min(redisplay_from, later.redisplay_from);
    } else {
      redisplay = true;
      redisplay_from = later.redisplay_from;
      old_length = later.old_length;
    }
  }
  cursor_moved = cursor_moved || later.cursor_moved;
  cursor_shape = cursor_shape || later.cursor_shape;
  bells = static_cast<std::uint8_t>(std::min(255, bells + later.bells));
  toggle_function_keys = toggle_function_keys != later.toggle_function_keys;
  break_requested = break_requested || later.break_requested;
  accepted = accepted || later.accepted;
}

void LineEditor::reset() {
  // The bytes beyond the length are never read: only the counts start again.
  length_ = 0;
  cursor_ = 0;
  insert_ = false;
  batch_length_ = 0;
}

LineEditor::Op LineEditor::begin() const {
  return Op{length_, cursor_, insert_, {}};
}

EditResult LineEditor::finish(Op& op) const {
  op.result.cursor_moved = cursor_ != op.start_cursor;
  op.result.cursor_shape = insert_ != op.start_insert;
  return op.result;
}

void LineEditor::changed_from(Op& op, std::size_t position) const {
  EditResult& r = op.result;
  if (!r.redisplay) {
    r.redisplay = true;
    r.redisplay_from = position;
    r.old_length = op.start_length;
  } else {
    r.redisplay_from = std::min(r.redisplay_from, position);
  }
}

void LineEditor::put_bytes(Op& op, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  // A batch that does not fit is dropped whole, even the part that would fit.
  if (insert_) {
    if (length_ + count > max_length) {
      ++op.result.bells;
      return;
    }
    std::memmove(line_.data() + cursor_ + count, line_.data() + cursor_, length_ - cursor_);
    length_ += count;
  } else {
    if (cursor_ + count > max_length) {
      ++op.result.bells;
      return;
    }
    length_ = std::max(length_, cursor_ + count);
  }
  std::memcpy(line_.data() + cursor_, bytes, count);
  changed_from(op, cursor_);
  cursor_ += count;
}

void LineEditor::put_pending(Op& op) {
  put_bytes(op, batch_.data(), batch_length_);
  batch_length_ = 0;
}

void LineEditor::erase(Op& op, std::size_t from, std::size_t count) {
  std::memmove(line_.data() + from, line_.data() + from + count, length_ - from - count);
  length_ -= count;
  changed_from(op, from);
}

void LineEditor::act(Op& op, KeyAction action) {
  switch (action) {
    case A::enter:
      op.result.accepted = true;
      break;
    case A::backspace:
      if (cursor_ > 0) {
        --cursor_;
        erase(op, cursor_, 1);
      } else if (length_ > 0) {
        erase(op, 0, 1);
      }
      break;
    case A::del:
      if (cursor_ < length_) erase(op, cursor_, 1);
      break;
    case A::left:
      if (cursor_ > 0) --cursor_;
      break;
    case A::right:
      if (cursor_ < length_) {
        ++cursor_;
      } else {
        const std::uint8_t blank = ' ';
        put_bytes(op, &blank, 1);
      }
      break;
    case A::home:
      cursor_ = 0;
      break;
    case A::end:
      cursor_ = length_;
      break;
    case A::word_left:
      while (cursor_ > 0 && !is_word_byte(line_[cursor_ - 1])) --cursor_;
      while (cursor_ > 0 && is_word_byte(line_[cursor_ - 1])) --cursor_;
      break;
    case A::word_right:
      while (cursor_ < length_ && is_word_byte(line_[cursor_])) ++cursor_;
      while (cursor_ < length_ && !is_word_byte(line_[cursor_])) ++cursor_;
      break;
    case A::delete_to_end:
      if (cursor_ < length_) {
        changed_from(op, cursor_);
        length_ = cursor_;
      }
      break;
    case A::delete_line:
      if (length_ > 0) changed_from(op, 0);
      length_ = 0;
      cursor_ = 0;
      break;
    case A::toggle_insert:
      insert_ = !insert_;
      break;
    case A::tab: {
      // Tab stops count from the start of the line, not from the screen column.
      static constexpr std::uint8_t blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      put_bytes(op, blanks, 8 - cursor_ % 8);
      break;
    }
    case A::toggle_function_keys:
      op.result.toggle_function_keys = true;
      break;
    case A::break_input:
      // A typed break first moves the cursor behind the typed text, where
      // "*Break*" is then written.
      cursor_ = length_;
      op.result.break_requested = true;
      break;
    case A::bell:
      ++op.result.bells;
      break;
    case A::character:
    case A::line_feed:
    case A::nothing:
    case A::ignored:
      break;
  }
}

EditResult LineEditor::add_to_batch(std::uint8_t byte) {
  Op op = begin();
  if (batch_length_ == batch_capacity) put_pending(op);
  batch_[batch_length_++] = byte;
  return finish(op);
}

EditResult LineEditor::put_batch() {
  Op op = begin();
  put_pending(op);
  return finish(op);
}

EditResult LineEditor::key(BiosKey key) {
  const KeyAction action = classify(key);
  if (action == A::character) return add_to_batch(static_cast<std::uint8_t>(key & 0xFF));
  Op op = begin();
  put_pending(op);
  if (insert_effect(action) == InsertEffect::off) insert_ = false;
  act(op, action);
  return finish(op);
}

void LineEditor::type_line(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), max_length);
  std::memcpy(line_.data(), bytes.data(), n);
  length_ = n;
  cursor_ = n;
}

EditResult LineEditor::redirected_byte(std::uint8_t byte) {
  // FEh cannot be typed through a redirected stream: it only rings, after
  // what was gathered so far is in, like any other bell key.
  if (byte == 0xFE) {
    Op op = begin();
    put_pending(op);
    ++op.result.bells;
    return finish(op);
  }
  if (byte == 0x00) return add_to_batch(0xFE);
  return key(bios_key(0, byte));
}

}  // namespace zvenocal
