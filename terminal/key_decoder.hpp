// Terminal bytes to PC key strokes.
//
// One decoder for every common terminal, whatever TERM says: xterm and VTE
// (CSI A, SS3 P, CSI 1;5D, CSI 15;5~, modifyOtherKeys CSI 27;m;c~), tmux and
// screen (CSI 1~, CSI 4~), the Linux console (CSI [A .. CSI [E, CSI P for
// Pause), rxvt (CSI 7~, SS3 d, CSI 11^, CSI 2$), st outside keypad-transmit
// mode (CSI P for Delete, CSI 4h for Insert, CSI M for Ctrl+Delete) and the
// kitty keyboard protocol (CSI code;mods:event;text u). It is pure: it is fed bytes and told
// when the input has been quiet for a while, and hands what it recognised to
// a sink. It never blocks, never allocates, and keeps a fixed amount of state
// whatever it is fed.
//
// Keys come out as the PC keyboard would have produced them (keys.hpp): the
// (scan, ascii) pair a BIOS keyboard read returns, or, for the keys only the
// interceptor acts on (Break, Pause, Num Lock, PrtSc, the shift keys), their
// make code and the shift state. Two spare keys stand in for the ones that
// legacy terminals do not send at all: Ctrl+Up or Alt+Up is the pause key
// (delivered as Ctrl+Num Lock) and Ctrl+Down or Alt+Down the printer-echo key
// (delivered as Ctrl+PrtSc). The line editor ignores both keys, so nothing is
// lost by taking them.
//
// Terminal replies to the start-up questions (cursor position, kitty keyboard
// flags, primary device attributes) are recognised and passed on separately;
// they never become keys. Nor do the strings a terminal sends on its own or
// late (OSC, DCS, APC, PM and SOS, ended by ST or BEL), X10 mouse reports
// (CSI M and three bytes) or a CSI sequence of any length that is not a key.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/host.hpp"
#include "terminal/keys.hpp"

namespace zvenocal {

struct TerminalReply {
  enum class Kind : std::uint8_t {
    cursor_position,    // CSI row;col R (or CSI ? row;col R)
    kitty_flags,        // CSI ? flags u
    device_attributes,  // CSI ? ... c, the answer that closes the start-up questions
  };
  Kind kind = Kind::device_attributes;
  int row = 0;  // cursor_position, 1-based
  int column = 0;
  unsigned flags = 0;  // kitty_flags

  friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

// Where the decoder delivers what it recognised. Called from inside feed()
// and timeout(), in input order.
class KeyEventSink {
 public:
  virtual ~KeyEventSink() = default;
  virtual void key(const KeyStroke& stroke) = 0;
  virtual void reply(const TerminalReply& reply) = 0;
};

// The stroke of a key from a console that reports PC keys (platform::PcKeyStroke):
// the BIOS's (scan, ascii) pair for the key with its shift state, or, for the
// keys only the interceptor acts on, their make code and the shift state.
KeyStroke stroke_for_pc_key(const platform::PcKeyStroke& key);

class KeyDecoder {
 public:
  // How long the input must be quiet before timeout() is due.
  static constexpr int timeout_ms = 30;

  // `charset` is how the terminal encodes typed characters: UTF-8, a
  // single-byte table, or raw code-page-866 bytes. Characters that code page
  // 866 cannot hold are dropped.
  KeyDecoder(const platform::Charset& charset, KeyEventSink& sink);

  void feed(std::uint8_t byte);
  void feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) feed(b);
  }

  // The input has been quiet for about timeout_ms while waiting() was true:
  // a lone ESC is the Esc key, ESC [ and ESC O are Alt+[ and Alt+O (ESC ],
  // ESC P, ESC _, ESC ^ and ESC X, which open strings, Alt with their
  // characters), CSI M alone is st's Ctrl+Delete, an unfinished sequence is
  // dropped. Afterwards waiting() is false.
  void timeout();

  // True while the quiet of the input decides what the bytes seen so far
  // are: a lone ESC, or an introducer that nothing has followed yet. A UTF-8
  // character whose bytes are split across reads, and a string the terminal
  // has begun, are waited for without a timeout: the byte that cannot
  // continue them ends them.
  bool waiting() const {
    if (state_ == State::ground) return false;
    if (state_ == State::string) return seq_len_ == 0;
    return true;
  }

  // Whether the terminal speaks the kitty keyboard protocol. It decides the
  // one sequence that two families send for different keys: CSI P is F1 from
  // a kitty-protocol terminal and the Pause key from the Linux console. A
  // kitty flags reply switches it on by itself.
  void set_kitty_protocol(bool on) { kitty_ = on; }
  bool kitty_protocol() const { return kitty_; }

  // Whether the terminal is the Linux console (as TERM says): there CSI P
  // is the Pause key. Elsewhere, outside the kitty protocol, it is st's
  // Delete.
  void set_linux_console(bool on) { linux_console_ = on; }

  // Whether a cursor position report may arrive. CSI 1;m R is both the
  // report for row 1 and xterm's F3 with modifiers; while replies are
  // expected it is taken as the report. On at construction; the device
  // attributes reply, which ends the start-up questions, switches it off.
  void expect_replies(bool on) { expect_replies_ = on; }
  bool replies_expected() const { return expect_replies_; }

 private:
  enum class State : std::uint8_t {
    ground,
    escape,
    escape_escape,
    csi,
    ss3,
    linux_fkey,
    mouse,          // CSI M: three bytes of an X10 mouse report follow
    string,         // inside OSC, DCS, APC, PM or SOS
    string_escape,  // ESC inside a string: ST if '\\' follows
  };

  static constexpr int max_params = 6;
  static constexpr int max_subparams = 8;
  static constexpr int max_sequence = 128;

  void ground(std::uint8_t b, bool alt);
  void after_escape(std::uint8_t b);
  void after_double_escape(std::uint8_t b);
  void start_sequence(State state, bool alt);
  void csi_byte(std::uint8_t b);
  void ss3_byte(std::uint8_t b);
  void linux_fkey_byte(std::uint8_t b);
  void mouse_byte(std::uint8_t b);
  void start_string(std::uint8_t introducer);
  void string_byte(std::uint8_t b);
  void string_escape_byte(std::uint8_t b);
  // An st key that is an editing code elsewhere (CSI 4h, CSI 2K, CSI J ...);
  // false if the sequence is none of them.
  bool st_key(std::uint8_t final_byte, std::uint8_t extra_mods);
  void abort_and_refeed(std::uint8_t b);
  // ESC [ or ESC O that no sequence follows: Alt with '[' or 'O'.
  void introducer_typed(State introducer);

  void dispatch_csi(std::uint8_t final_byte);
  void dispatch_reply(std::uint8_t final_byte);
  // CSI row;col R: passed on as the cursor position report when it holds
  // both numbers.
  bool cursor_position_reply();
  void dispatch_ss3(std::uint8_t final_byte);
  void letter_key(std::uint8_t key, std::uint8_t extra_mods);
  void tilde_key(std::uint8_t final_byte);
  void kitty_key();
  void codepoint_key(std::uint32_t code, std::uint32_t base, std::uint8_t mods, bool caps, bool release,
                     std::span<const std::uint32_t> text);
  void keypad_key(std::uint8_t key, std::uint8_t ch, std::uint8_t mods, bool release, bool as_char);
  void keypad_star(std::uint8_t mods, bool release);

  void character(std::uint8_t cp866, bool alt);
  void control(std::uint8_t byte, bool alt);
  void flush_utf8_raw();
  void finish_utf8();
  void emit_key(std::uint8_t key, std::uint8_t mods, bool release = false);
  void emit(KeyStroke stroke) { sink_.key(stroke); }
  void emit_escape_key();

  std::uint32_t param(int index, int sub = 0) const;
  // The event type after the modifiers (CSI code;mods:event ...) says release.
  bool released() const { return param(1, 1) == 3; }
  int param_count() const { return has_params_ ? param_count_ : 0; }
  int subparam_count(int index) const {
    return index < param_count() ? sub_count_[static_cast<std::size_t>(index)] : 0;
  }

  KeyEventSink& sink_;
  platform::Charset::Kind kind_;
  std::array<char32_t, 256> to_unicode_;

  State state_ = State::ground;
  bool kitty_ = false;
  bool linux_console_ = false;
  bool expect_replies_ = true;

  // The sequence being read (CSI or SS3).
  bool seq_alt_ = false;  // introduced by ESC ESC: the key comes with Alt
  bool malformed_ = false;
  bool has_params_ = false;
  std::uint8_t private_ = 0;
  std::uint8_t intermediate_ = 0;
  int seq_len_ = 0;  // also the bytes of a mouse report or a string seen so far (capped)
  std::uint8_t string_introducer_ = 0;
  int param_count_ = 1;
  std::array<std::uint8_t, max_params> sub_count_{};
  std::array<std::array<std::uint32_t, max_subparams>, max_params> params_{};

  // A UTF-8 character being read.
  std::array<std::uint8_t, 4> utf8_bytes_{};
  std::uint8_t utf8_len_ = 0;
  std::uint8_t utf8_need_ = 0;
  bool utf8_alt_ = false;
};

}  // namespace zvenocal
