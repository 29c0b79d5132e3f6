#include "platform/windows/console_keys.hpp"

namespace platform::windows {

namespace {

// Make codes the translation gives itself.
constexpr std::uint8_t make_ctrl = 0x1D;
constexpr std::uint8_t make_left_shift = 0x2A;
constexpr std::uint8_t make_right_shift = 0x36;
constexpr std::uint8_t make_prtsc = 0x37;
constexpr std::uint8_t make_alt = 0x38;
constexpr std::uint8_t make_caps_lock = 0x3A;
constexpr std::uint8_t make_num_lock = 0x45;
constexpr std::uint8_t make_scroll_lock = 0x46;

std::uint8_t shifts_of(std::uint32_t state) {
  std::uint8_t m = 0;
  if (state & control_key::shift) m |= pc_shift;
  if (state & (control_key::left_ctrl | control_key::right_ctrl)) m |= pc_ctrl;
  if (state & (control_key::left_alt | control_key::right_alt)) m |= pc_alt;
  return m;
}

std::uint8_t with(std::uint8_t shifts, std::uint8_t more) {
  return static_cast<std::uint8_t>(shifts | more);
}

// The keypad's digit keys (Home, Up, PgUp, Left, 5, Right, End, Down, PgDn,
// Ins, Del without the E0 prefix): with Alt held they build a character code
// on the PC and type nothing each.
bool keypad_digit_key(std::uint8_t make, bool grey) {
  if (grey) return false;
  return (make >= 0x47 && make <= 0x53) && make != 0x4A && make != 0x4E;
}

bool surrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

bool alt_key(std::uint16_t vk) {
  return vk == virtual_key::menu || vk == virtual_key::left_menu || vk == virtual_key::right_menu;
}

}  // namespace

std::optional<PcKeyStroke> translate_key_event(const KeyEventRecord& r) {
  PcKeyStroke k;
  k.release = !r.key_down;
  k.shifts = shifts_of(r.control_key_state);
  k.grey = (r.control_key_state & control_key::enhanced) != 0;
  k.scan = static_cast<std::uint8_t>(r.virtual_scan_code & 0x7F);
  const char16_t c = r.unicode_char;
  // Nothing in code page 866 lies outside the BMP: both halves of a
  // surrogate pair, and the key that typed them, are dropped.
  if (surrogate(c)) return std::nullopt;

  switch (r.virtual_key_code) {
    case virtual_key::pause:
      // The Pause key is the PC's Ctrl+Num Lock, as its keyboard sends it.
      return PcKeyStroke{make_num_lock, 0, with(k.shifts, pc_ctrl), k.release, false};
    case virtual_key::cancel:
      // Ctrl+Pause and Ctrl+Scroll Lock: Ctrl+Break.
      return PcKeyStroke{make_scroll_lock, 0, with(k.shifts, pc_ctrl), k.release, false};
    case virtual_key::snapshot:
      // Alt+Print Screen is SysRq, which the program has no use for.
      if (k.shifts & pc_alt) return std::nullopt;
      return PcKeyStroke{make_prtsc, 0, k.shifts, k.release, true};
    case virtual_key::num_lock:
      return PcKeyStroke{make_num_lock, 0, k.shifts, k.release, false};
    case virtual_key::scroll:
      return PcKeyStroke{make_scroll_lock, 0, k.shifts, k.release, false};
    case virtual_key::capital:
      return PcKeyStroke{make_caps_lock, 0, k.shifts, k.release, false};
    case virtual_key::shift:
    case virtual_key::left_shift:
    case virtual_key::right_shift: {
      std::uint8_t make = k.scan;
      if (make != make_left_shift && make != make_right_shift)
        make = r.virtual_key_code == virtual_key::right_shift ? make_right_shift : make_left_shift;
      return PcKeyStroke{make, 0, k.shifts, k.release, false};
    }
    case virtual_key::control:
    case virtual_key::left_control:
    case virtual_key::right_control:
      return PcKeyStroke{make_ctrl, 0, k.shifts, k.release,
                         r.virtual_key_code == virtual_key::right_control || k.grey};
    case virtual_key::menu:
    case virtual_key::left_menu:
    case virtual_key::right_menu:
      // Alt's release carries the character that Alt with keypad digits
      // composed: the PC types it then, with no scan code.
      if (k.release && c >= 0x20) return PcKeyStroke{0, c, 0, false, false};
      return PcKeyStroke{make_alt, 0, k.shifts, k.release,
                         r.virtual_key_code == virtual_key::right_menu || k.grey};
    case virtual_key::left_windows:
    case virtual_key::right_windows:
    case virtual_key::apps:
      return std::nullopt;  // keys the PC keyboard has not
    case virtual_key::packet:
    case virtual_key::process_key:
      // A character with no key behind it: an input method's, or a paste.
      if (c == 0 || k.release) return std::nullopt;
      return PcKeyStroke{0, c, 0, false, false};
    default:
      break;
  }

  // AltGr is reported as the right Alt with the left Ctrl; with a character
  // it is the layout's third shift level, not Ctrl+Alt.
  if ((r.control_key_state & control_key::right_alt) && (r.control_key_state & control_key::left_ctrl) &&
      c >= 0x20)
    k.shifts = static_cast<std::uint8_t>(k.shifts & ~(pc_ctrl | pc_alt));
  if ((k.shifts & pc_alt) && !(k.shifts & pc_ctrl) && keypad_digit_key(k.scan, k.grey)) return std::nullopt;
  k.character = c;
  if (k.scan == 0 && k.character == 0) return std::nullopt;
  return k;
}

KeyEventFilter::Strokes KeyEventFilter::filter(const KeyEventRecord& record) {
  Strokes out;
  out.repeat = record.repeat_count == 0 ? 1 : record.repeat_count;
  const std::optional<PcKeyStroke> key = translate_key_event(record);
  if (!key) return out;
  if (key->scan == 0) {
    // A character with no key: a press alone. Alt's composing release comes
    // after it, if Alt's press was seen.
    out.stroke[out.count++] = *key;
    out.repeat = 1;
    if (alt_key(record.virtual_key_code) && !record.key_down) {
      const bool grey = record.virtual_key_code == virtual_key::right_menu ||
                        (record.control_key_state & control_key::enhanced);
      const PcKeyStroke alt{make_alt, 0, 0, true, grey};
      if (down_[slot(alt)]) {
        down_[slot(alt)] = false;
        out.stroke[out.count++] = alt;
      }
    }
    return out;
  }
  const std::size_t s = slot(*key);
  if (!key->release) {
    down_[s] = true;
    out.stroke[out.count++] = *key;
    return out;
  }
  out.repeat = 1;
  if (down_[s]) {
    down_[s] = false;
    out.stroke[out.count++] = *key;
  } else if (record.virtual_key_code == virtual_key::snapshot) {
    PcKeyStroke press = *key;
    press.release = false;
    out.stroke[out.count++] = press;
    out.stroke[out.count++] = *key;
  }
  return out;
}

}  // namespace platform::windows
