// The line editor behind `input_value`'s typed line (LineInput in
// runtime/line_input.cpp feeds it keys or redirected bytes): a pure state
// machine over the line buffer, the editing cursor, insert mode and the
// pending batch.
//
// It is fed key strokes (or, for redirected input, bytes) and answers what the
// caller has to show: which part of the line to write again, whether the
// cursor moved or changed shape, bells, and whether the input ended. It never
// touches a terminal, so every rule can be driven from a test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/keys.hpp"

namespace zvenocal {

// What a key does to the line, one value per row of the key table.
enum class KeyAction : std::uint8_t {
  character,             // goes into the line through the pending batch
  enter,                 // ends the line
  backspace,             // deletes before the cursor (under it at position 0)
  del,                   // deletes under the cursor
  left,                  // one place left
  right,                 // one place right; at the end a blank is added
  home,                  // to position 0
  end,                   // to the end of the line
  word_left,             // to the start of the word before the cursor
  word_right,            // to the start of the next word
  delete_to_end,         // deletes from the cursor to the end
  delete_line,           // deletes the whole line
  toggle_insert,         // overwrite <-> insert
  tab,                   // blanks up to the next multiple of 8
  toggle_function_keys,  // the function-key line on or off
  line_feed,             // nothing but insert mode off
  break_input,           // the input ends with the break
  nothing,               // function keys: no text, no effect
  bell,                  // bell, nothing else
  ignored,               // unknown extended key
};

// How a key treats insert mode before its action.
enum class InsertEffect : std::uint8_t { off, kept, toggled };

// The action of a key as the BIOS keyboard read reports it: a nonzero ascii
// byte decides by itself (Ctrl+letters act like the keys they stand for),
// ascii 0 is an extended key told by its scan code, and 0000h is Ctrl+Break.
KeyAction classify(BiosKey key);

// The insert-mode column of the key table.
InsertEffect insert_effect(KeyAction action);

// What the caller must do after one editor operation. Several effects of one
// operation are folded together (a batch put in, then the key's own change),
// so the line is drawn once, and then the bells are sounded.
struct EditResult {
  // Write the line again from `redisplay_from` to its new end and blank the
  // cells that the line used up to `old_length` beyond that end.
  bool redisplay = false;
  std::size_t redisplay_from = 0;
  std::size_t old_length = 0;
  // The editing cursor is at another position than before.
  bool cursor_moved = false;
  // Insert mode changed, so the cursor shape must change.
  bool cursor_shape = false;
  // Bells to sound after the line has been drawn.
  std::uint8_t bells = 0;
  // Ctrl+T: the caller switches the function-key line over.
  bool toggle_function_keys = false;
  // The input ended with the break; the line stays as it is on the screen.
  bool break_requested = false;
  // Enter: the line is taken whole.
  bool accepted = false;

  // Folds a later result into this one, as if both had been one operation.
  void merge(const EditResult& later);

  friend bool operator==(const EditResult&, const EditResult&) = default;
};

class LineEditor {
 public:
  static constexpr std::size_t max_length = 255;
  static constexpr std::size_t batch_capacity = 16;

  // An empty line, cursor 0, overwrite mode, no pending characters.
  void reset();

  // An ordinary character typed: it joins the pending batch, which is put in
  // first when it already holds `batch_capacity` characters.
  EditResult add_to_batch(std::uint8_t byte);

  // Puts the pending batch into the line; the caller does this whenever no
  // further key is waiting.
  EditResult put_batch();

  // Any key from the keyboard. Ordinary characters go to add_to_batch; every
  // other key puts the batch in first, switches insert mode off when its row
  // says so, then acts.
  EditResult key(BiosKey key);

  // One byte of redirected input. It acts as the key that types it, except
  // that FEh only sounds the bell and 00h stands for the character FEh.
  EditResult redirected_byte(std::uint8_t byte);

  // As reset left it: nothing typed, overwrite mode.
  bool is_fresh() const { return length_ == 0 && cursor_ == 0 && !insert_ && batch_length_ == 0; }
  // On a fresh editor, a line of ordinary characters of at most max_length
  // bytes typed and ended with Enter, taken in one go: the same line as the
  // bytes one by one, with no bell (no batch can overflow).
  void type_line(std::string_view bytes);

  std::string_view line() const { return {reinterpret_cast<const char*>(line_.data()), length_}; }
  std::size_t length() const { return length_; }
  std::size_t cursor() const { return cursor_; }
  bool insert_mode() const { return insert_; }
  std::size_t pending() const { return batch_length_; }

 private:
  // Bookkeeping of one public operation: its effects are collected here and
  // `finish` turns them into the caller's result.
  struct Op {
    std::size_t start_length;
    std::size_t start_cursor;
    bool start_insert;
    EditResult result;
  };

  Op begin() const;
  EditResult finish(Op& op) const;
  void changed_from(Op& op, std::size_t position) const;

  void put_pending(Op& op);
  void put_bytes(Op& op, const std::uint8_t* bytes, std::size_t count);
  void act(Op& op, KeyAction action);
  void erase(Op& op, std::size_t from, std::size_t count);

  std::array<std::uint8_t, max_length> line_{};
  std::size_t length_ = 0;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  std::array<std::uint8_t, batch_capacity> batch_{};
  std::size_t batch_length_ = 0;
};

}  // namespace zvenocal
