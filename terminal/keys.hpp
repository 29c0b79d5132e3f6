// PC keyboard strokes, as the key decoder produces them from terminal bytes
// and as the key interceptor and the line editor consume them.
//
// A stroke carries the PC scan code of the key, the character code the BIOS
// would have put beside it (0 for extended keys), and the shift state. The
// line editor works on the (scan, ascii) pair exactly as a BIOS keyboard read
// returns it; the interceptor looks at the scan code and the shift state.
#pragma once

#include <cstdint>

namespace zvenocal {

// Shift-state bits of a stroke.
enum : std::uint8_t {
  mod_shift = 1,
  mod_ctrl = 2,
  mod_alt = 4,
};

// PC scan codes the program names (set 1, as the BIOS reports them).
namespace scan {
inline constexpr std::uint8_t none = 0x00;

// The keys' make codes, which the BIOS reports beside most of their
// characters. The letter rows run Q..P, A..L and Z..M.
inline constexpr std::uint8_t escape = 0x01;
inline constexpr std::uint8_t digit1 = 0x02;  // 1..9, 0: 02h..0Bh
inline constexpr std::uint8_t digit2 = 0x03;  // Ctrl+2 gives ascii 0 with this scan code
inline constexpr std::uint8_t backspace = 0x0E;
inline constexpr std::uint8_t tab = 0x0F;  // Shift+Tab: ascii 0, scan 0Fh
inline constexpr std::uint8_t letter_q = 0x10;
inline constexpr std::uint8_t letter_p = 0x19;
inline constexpr std::uint8_t right_bracket = 0x1B;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t ctrl = 0x1D;
inline constexpr std::uint8_t letter_a = 0x1E;
inline constexpr std::uint8_t letter_l = 0x26;
inline constexpr std::uint8_t left_shift = 0x2A;
inline constexpr std::uint8_t backslash = 0x2B;
inline constexpr std::uint8_t letter_z = 0x2C;
inline constexpr std::uint8_t letter_m = 0x32;
inline constexpr std::uint8_t slash = 0x35;  // also the keypad's / with a shift state
inline constexpr std::uint8_t right_shift = 0x36;
inline constexpr std::uint8_t prtsc_star = 0x37;  // PrtSc / keypad *
inline constexpr std::uint8_t alt = 0x38;
inline constexpr std::uint8_t space = 0x39;
inline constexpr std::uint8_t caps_lock = 0x3A;
inline constexpr std::uint8_t f1 = 0x3B;  // F1..F10 are 3Bh..44h
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t num_lock = 0x45;
inline constexpr std::uint8_t scroll_lock = 0x46;  // Scroll Lock / Break
// The cursor keys, the grey block's and the keypad's alike.
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t keypad_minus = 0x4A;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t keypad_5 = 0x4C;  // keypad centre with Num Lock off
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t keypad_plus = 0x4E;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;

// The codes the BIOS reports, with ascii 0, where they are not the make
// code: keys with a shift state, and F11 and F12 even without one.
inline constexpr std::uint8_t shift_f1 = 0x54;    // Shift+F1..F10: 54h..5Dh
inline constexpr std::uint8_t ctrl_f1 = 0x5E;     // Ctrl+F1..F10: 5Eh..67h
inline constexpr std::uint8_t alt_f1 = 0x68;      // Alt+F1..F10: 68h..71h
inline constexpr std::uint8_t ctrl_prtsc = 0x72;  // what Ctrl+PrtSc leaves in the BIOS buffer
inline constexpr std::uint8_t ctrl_left = 0x73;
inline constexpr std::uint8_t ctrl_right = 0x74;
inline constexpr std::uint8_t ctrl_end = 0x75;
inline constexpr std::uint8_t ctrl_page_down = 0x76;
inline constexpr std::uint8_t ctrl_home = 0x77;
inline constexpr std::uint8_t alt_digit1 = 0x78;  // Alt+1..Alt+0: 78h..81h
inline constexpr std::uint8_t alt_minus = 0x82;
inline constexpr std::uint8_t alt_equals = 0x83;
inline constexpr std::uint8_t ctrl_page_up = 0x84;
inline constexpr std::uint8_t f11 = 0x85;  // make codes 57h, 58h
inline constexpr std::uint8_t f12 = 0x86;
inline constexpr std::uint8_t shift_f11 = 0x87;  // Shift/Ctrl/Alt F11, F12: 87h..8Ch
inline constexpr std::uint8_t shift_f12 = 0x88;
inline constexpr std::uint8_t ctrl_f11 = 0x89;
inline constexpr std::uint8_t ctrl_f12 = 0x8A;
inline constexpr std::uint8_t alt_f11 = 0x8B;
inline constexpr std::uint8_t alt_f12 = 0x8C;
inline constexpr std::uint8_t ctrl_up = 0x8D;
inline constexpr std::uint8_t ctrl_keypad_minus = 0x8E;
inline constexpr std::uint8_t ctrl_keypad_5 = 0x8F;
inline constexpr std::uint8_t ctrl_keypad_plus = 0x90;
inline constexpr std::uint8_t ctrl_down = 0x91;
inline constexpr std::uint8_t ctrl_insert = 0x92;
inline constexpr std::uint8_t ctrl_del = 0x93;
inline constexpr std::uint8_t ctrl_tab = 0x94;
inline constexpr std::uint8_t ctrl_keypad_slash = 0x95;
inline constexpr std::uint8_t ctrl_keypad_star = 0x96;
inline constexpr std::uint8_t alt_home = 0x97;
inline constexpr std::uint8_t alt_up = 0x98;
inline constexpr std::uint8_t alt_page_up = 0x99;
inline constexpr std::uint8_t alt_left = 0x9B;
inline constexpr std::uint8_t alt_right = 0x9D;
inline constexpr std::uint8_t alt_end = 0x9F;
inline constexpr std::uint8_t alt_down = 0xA0;
inline constexpr std::uint8_t alt_page_down = 0xA1;
inline constexpr std::uint8_t alt_insert = 0xA2;
inline constexpr std::uint8_t alt_del = 0xA3;
inline constexpr std::uint8_t alt_keypad_slash = 0xA4;
inline constexpr std::uint8_t alt_tab = 0xA5;
inline constexpr std::uint8_t alt_keypad_enter = 0xA6;
}  // namespace scan

// The shift keys and the Caps Lock and Num Lock keys, which change the shift
// state and put nothing in the BIOS buffer.
constexpr bool is_shift_or_lock_key(std::uint8_t code) {
  return code == scan::ctrl || code == scan::left_shift || code == scan::right_shift || code == scan::alt ||
         code == scan::caps_lock || code == scan::num_lock;
}

// One key press (or, from terminals that report them, release).
//
// For a character key, `ascii` is its code-page-866 byte (Ctrl+letter gives
// the control byte 01h..1Ah, Ctrl+Backspace 7Fh) and `scan` may be 0 when the
// terminal does not tell which physical key it was. For an extended key
// (arrows, F-keys, Alt+letter ...), `ascii` is 0 and `scan` the BIOS extended
// code from the table above (e.g. Ctrl+Left is scan 73h). Keys that only the
// interceptor cares about (Pause, Break, Print Screen, Num Lock, modifiers on
// their own) carry the plain make code in `scan` and the modifiers in `mods`.
struct KeyStroke {
  std::uint8_t scan = 0;
  std::uint8_t ascii = 0;
  std::uint8_t mods = 0;
  bool release = false;

  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// What the BIOS keyboard buffer holds: (scan << 8) | ascii.
using BiosKey = std::uint16_t;

constexpr BiosKey bios_key(std::uint8_t scan_code, std::uint8_t ascii) {
  return static_cast<BiosKey>((scan_code << 8) | ascii);
}

}  // namespace zvenocal
