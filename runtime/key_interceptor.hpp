// What the keyboard interceptor does with each key stroke, as a pure table.
//
// The interceptor sees every stroke before the type-ahead buffer does. It
// turns the break, pause and printer-echo combinations into requests for
// poll_keys, swallows them, and hands every other key on. While the program
// is paused almost any key ends the pause and is swallowed; only the shift
// keys and the lock keys pass without ending it.
#pragma once

#include <cstdint>
#include <optional>

#include "terminal/keys.hpp"

namespace zvenocal {

struct Interception {
  bool break_request = false;
  bool pause_toggle = false;
  bool echo_toggle = false;
  bool swallowed = false;  // else handed on to the type-ahead buffer

  friend bool operator==(const Interception&, const Interception&) = default;
};

// The verdict of key_interceptor for one stroke. `paused` is the
// interceptor's own record of the pause; `network_installed` tells whether
// Ctrl+Alt+Break belongs to a network (then it is handed on untouched).
// Releases act only while paused, where they count like presses.
Interception intercept(const KeyStroke& stroke, bool paused, bool network_installed);

// What a stroke that was handed on puts into the BIOS keyboard buffer: none
// for releases, for the shift and lock keys on their own, for PrtSc without
// Ctrl and for keys the PC keyboard has no code for; 0000h for Ctrl+Break,
// 7200h for Ctrl+PrtSc (and Ctrl+keypad star).
std::optional<BiosKey> bios_key_for(const KeyStroke& stroke);

}  // namespace zvenocal
