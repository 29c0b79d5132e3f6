// The Windows console's key events as PC key strokes.
//
// ReadConsoleInputW reports each key as the keyboard sent it: the make code
// (scan code set 1, as the PC's BIOS saw it), whether it came with the E0
// prefix of the grey keys, the character the keyboard layout typed, and the
// shift state. That is a PC key stroke already; no terminal decoder stands
// between. What is left to do here is what the console does differently
// from the PC: Pause, Ctrl+Break, Print Screen and the locks get their PC
// meanings, Alt with keypad digits composes a character that the console
// hands over with Alt's release, AltGr is no Ctrl+Alt, key events that the
// PC would not see (a release without its press, the Windows and menu keys,
// characters outside the BMP) are dropped.
//
// Pure and free of <windows.h>: a mirror of KEY_EVENT_RECORD goes in, so
// that the translation builds and is tested on every build machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/host.hpp"

namespace platform::windows {

// The fields of a KEY_EVENT_RECORD.
struct KeyEventRecord {
  bool key_down = false;
  std::uint16_t repeat_count = 1;
  std::uint16_t virtual_key_code = 0;
  std::uint16_t virtual_scan_code = 0;
  char16_t unicode_char = 0;
  std::uint32_t control_key_state = 0;
};

// dwControlKeyState bits (wincon.h).
namespace control_key {
inline constexpr std::uint32_t right_alt = 0x0001;
inline constexpr std::uint32_t left_alt = 0x0002;
inline constexpr std::uint32_t right_ctrl = 0x0004;
inline constexpr std::uint32_t left_ctrl = 0x0008;
inline constexpr std::uint32_t shift = 0x0010;
inline constexpr std::uint32_t num_lock = 0x0020;
inline constexpr std::uint32_t scroll_lock = 0x0040;
inline constexpr std::uint32_t caps_lock = 0x0080;
inline constexpr std::uint32_t enhanced = 0x0100;
}  // namespace control_key

// The virtual-key codes the translation names (winuser.h).
namespace virtual_key {
inline constexpr std::uint16_t cancel = 0x03;  // Ctrl+Break
inline constexpr std::uint16_t shift = 0x10;
inline constexpr std::uint16_t control = 0x11;
inline constexpr std::uint16_t menu = 0x12;  // Alt
inline constexpr std::uint16_t pause = 0x13;
inline constexpr std::uint16_t capital = 0x14;
inline constexpr std::uint16_t snapshot = 0x2C;  // Print Screen
inline constexpr std::uint16_t left_windows = 0x5B;
inline constexpr std::uint16_t right_windows = 0x5C;
inline constexpr std::uint16_t apps = 0x5D;  // the menu key
inline constexpr std::uint16_t num_lock = 0x90;
inline constexpr std::uint16_t scroll = 0x91;
inline constexpr std::uint16_t left_shift = 0xA0;
inline constexpr std::uint16_t right_shift = 0xA1;
inline constexpr std::uint16_t left_control = 0xA2;
inline constexpr std::uint16_t right_control = 0xA3;
inline constexpr std::uint16_t left_menu = 0xA4;
inline constexpr std::uint16_t right_menu = 0xA5;
inline constexpr std::uint16_t process_key = 0xE5;  // an input method at work
inline constexpr std::uint16_t packet = 0xE7;       // a character with no key (input method, paste)
}  // namespace virtual_key

// The PC key stroke of one key event, or none when the PC would not have
// seen it. The stroke stands for wRepeatCount strokes.
std::optional<PcKeyStroke> translate_key_event(const KeyEventRecord& record);

// Which keys are down, so that a release is handed on only after its press:
// the release of the Enter that started the program, or of a key pressed in
// another window, is not the program's. Print Screen is the exception: the
// system keeps its press for itself and the console sees only the release,
// which then stands for the press.
class KeyEventFilter {
 public:
  // The strokes of one key event, in order: none, one, or (for Print
  // Screen's lone release) a press and its release.
  struct Strokes {
    std::array<PcKeyStroke, 2> stroke{};
    std::size_t count = 0;
    int repeat = 1;  // each stroke this many times
  };
  Strokes filter(const KeyEventRecord& record);

 private:
  static std::size_t slot(const PcKeyStroke& key) { return key.scan | (key.grey ? 0x80u : 0u); }
  std::array<bool, 256> down_{};
};

}  // namespace platform::windows
