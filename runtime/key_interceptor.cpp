#include "runtime/key_interceptor.hpp"

#include <array>

namespace zvenocal {

namespace {

enum class Keys : std::uint8_t {
  ctrl_break,     // Ctrl + Scroll Lock/Break (46h)
  ctrl_num_lock,  // Ctrl + Num Lock (45h)
  ctrl_prtsc,     // Ctrl + PrtSc or keypad star (37h)
  locks_and_alt,  // Ins, Caps Lock, Num Lock, Scroll Lock, Alt
  ctrl_shift,     // Ctrl, left Shift, right Shift on their own
  any,
};

enum class When : std::uint8_t { any, yes, no };

struct Row {
  Keys keys;
  When alt;
  When paused;
  When network;
  Interception verdict;
};

// The verdicts.
constexpr Interception handed_on{};
constexpr Interception swallowed{.swallowed = true};
constexpr Interception break_request{.break_request = true, .swallowed = true};
constexpr Interception pause_toggle{.pause_toggle = true, .swallowed = true};
// Ctrl+PrtSc reaches the BIOS, which leaves 7200h in its buffer.
constexpr Interception echo_toggle{.echo_toggle = true};
// While paused it also ends the pause, and is swallowed with it.
constexpr Interception echo_toggle_ending_pause{.pause_toggle = true, .echo_toggle = true, .swallowed = true};

// First matching row wins.
constexpr std::array<Row, 12> table = {{
    {.keys = Keys::ctrl_break,
     .alt = When::no,
     .paused = When::no,
     .network = When::any,
     .verdict = break_request},
    // Break while paused only ends the pause.
    {.keys = Keys::ctrl_break,
     .alt = When::no,
     .paused = When::yes,
     .network = When::any,
     .verdict = pause_toggle},
    // Ctrl+Alt+Break belongs to a network when one is installed.
    {.keys = Keys::ctrl_break,
     .alt = When::yes,
     .paused = When::any,
     .network = When::yes,
     .verdict = handed_on},
    {.keys = Keys::ctrl_break,
     .alt = When::yes,
     .paused = When::any,
     .network = When::no,
     .verdict = swallowed},
    {.keys = Keys::ctrl_num_lock,
     .alt = When::no,
     .paused = When::no,
     .network = When::any,
     .verdict = pause_toggle},
    {.keys = Keys::ctrl_num_lock,
     .alt = When::any,
     .paused = When::any,
     .network = When::any,
     .verdict = swallowed},
    {.keys = Keys::ctrl_prtsc,
     .alt = When::any,
     .paused = When::no,
     .network = When::any,
     .verdict = echo_toggle},
    {.keys = Keys::ctrl_prtsc,
     .alt = When::any,
     .paused = When::yes,
     .network = When::any,
     .verdict = echo_toggle_ending_pause},
    // While paused the lock keys and Alt are swallowed without ending the
    // pause; Ctrl and the Shift keys are handed on, also without ending it.
    {.keys = Keys::locks_and_alt,
     .alt = When::any,
     .paused = When::yes,
     .network = When::any,
     .verdict = swallowed},
    {.keys = Keys::ctrl_shift,
     .alt = When::any,
     .paused = When::yes,
     .network = When::any,
     .verdict = handed_on},
    // Any other key ends the pause and is not typed.
    {.keys = Keys::any, .alt = When::any, .paused = When::yes, .network = When::any, .verdict = pause_toggle},
    {.keys = Keys::any, .alt = When::any, .paused = When::any, .network = When::any, .verdict = handed_on},
}};

// The make code of the key: Ctrl+Ins and Alt+Ins are still the Ins key.
std::uint8_t make_code(const KeyStroke& s) {
  if (s.ascii == 0 && (s.scan == scan::ctrl_insert || s.scan == scan::alt_insert)) return scan::insert;
  return s.scan;
}

bool matches(Keys keys, const KeyStroke& s) {
  const std::uint8_t code = make_code(s);
  const bool ctrl = (s.mods & mod_ctrl) != 0;
  switch (keys) {
    case Keys::ctrl_break:
      return ctrl && code == scan::scroll_lock;
    case Keys::ctrl_num_lock:
      return ctrl && code == scan::num_lock;
    case Keys::ctrl_prtsc:
      return ctrl && code == scan::prtsc_star;
    case Keys::locks_and_alt:
      return code == scan::insert || code == scan::caps_lock || code == scan::num_lock ||
             code == scan::scroll_lock || code == scan::alt;
    case Keys::ctrl_shift:
      return code == scan::ctrl || code == scan::left_shift || code == scan::right_shift;
    case Keys::any:
      return true;
  }
  return false;
}

bool holds(When when, bool value) {
  return when == When::any || (when == When::yes) == value;
}

}  // namespace

Interception intercept(const KeyStroke& stroke, bool paused, bool network_installed) {
  if (stroke.release && !paused) return handed_on;
  const bool alt = (stroke.mods & mod_alt) != 0;
  for (const Row& row : table)
    if (matches(row.keys, stroke) && holds(row.alt, alt) && holds(row.paused, paused) &&
        holds(row.network, network_installed))
      return row.verdict;
  return handed_on;
}

std::optional<BiosKey> bios_key_for(const KeyStroke& s) {
  if (s.release) return std::nullopt;
  if (s.ascii == 0) {
    switch (s.scan) {
      case scan::none:
      case scan::ctrl:
      case scan::left_shift:
      case scan::right_shift:
      case scan::alt:
      case scan::caps_lock:
      case scan::num_lock:
        return std::nullopt;
      case scan::scroll_lock:
        if (s.mods & mod_ctrl) return bios_key(0, 0);
        return std::nullopt;
      case scan::prtsc_star:
        if (s.mods & mod_ctrl) return bios_key(scan::ctrl_prtsc, 0);
        if (s.mods & mod_alt) return bios_key(scan::prtsc_star, 0);
        return std::nullopt;  // PrtSc alone prints the screen; nothing is typed
      default:
        break;
    }
  }
  return bios_key(s.scan, s.ascii);
}

}  // namespace zvenocal
