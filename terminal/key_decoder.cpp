#include "terminal/key_decoder.hpp"

#include "text/cp866.hpp"

namespace zvenocal {

namespace {

constexpr std::uint16_t no_key = 0xFFFF;

// What the BIOS puts in its buffer for one key: plain, with Shift, with Ctrl,
// with Alt (no_key where it puts nothing). Alt wins over Ctrl, Ctrl over Shift.
struct PcKey {
  std::uint16_t plain = no_key;
  std::uint16_t shift = no_key;
  std::uint16_t ctrl = no_key;
  std::uint16_t alt = no_key;
};

// A key is named by its make code (keys.hpp); F11 and F12, whose BIOS codes
// are not their make codes, and the keypad's / and Enter, which share their
// make codes with main-block keys, get ids of their own.
constexpr std::uint8_t key_f11 = 0x57;
constexpr std::uint8_t key_f12 = 0x58;
constexpr std::uint8_t key_kp_slash = 0x59;
constexpr std::uint8_t key_kp_enter = 0x5A;
constexpr std::size_t key_count = 0x5B;

constexpr std::uint16_t word(int scan_code, int ascii) {
  return static_cast<std::uint16_t>(scan_code << 8 | ascii);
}

// A key that gives its own make code in all four states, with these
// characters (-1: the BIOS puts nothing).
constexpr PcKey own_code(int scan_code, int plain, int shift, int ctrl, int alt) {
  const auto code = [&](int ascii) { return ascii < 0 ? no_key : word(scan_code, ascii); };
  return {code(plain), code(shift), code(ctrl), code(alt)};
}

constexpr std::array<PcKey, key_count> make_pc_keys() {
  std::array<PcKey, key_count> k{};
  k[scan::escape] = own_code(scan::escape, 0x1B, 0x1B, 0x1B, 0);
  // The digit row; Ctrl gives a character with 2, 6 and -, the control codes
  // 00h, 1Eh and 1Fh.
  constexpr char digits[] = "1234567890-=";
  constexpr char shifted[] = "!@#$%^&*()_+";
  constexpr int digit_ctrl[] = {-1, 0x00, -1, -1, -1, 0x1E, -1, -1, -1, -1, 0x1F, -1};
  for (int i = 0; i < 12; ++i) {
    const int s = scan::digit1 + i;
    k[static_cast<std::size_t>(s)] = {word(s, digits[i]), word(s, shifted[i]),
                                      digit_ctrl[i] < 0 ? no_key : word(s, digit_ctrl[i]),
                                      word(scan::alt_digit1 + i, 0)};
  }
  k[scan::backspace] = own_code(scan::backspace, 0x08, 0x08, 0x7F, 0);
  k[scan::tab] = {word(scan::tab, 0x09), word(scan::tab, 0), word(scan::ctrl_tab, 0), word(scan::alt_tab, 0)};
  constexpr struct {
    int first;
    const char* letters;
  } rows[] = {{scan::letter_q, "qwertyuiop"}, {scan::letter_a, "asdfghjkl"}, {scan::letter_z, "zxcvbnm"}};
  for (const auto& row : rows)
    for (int i = 0; row.letters[i] != 0; ++i) {
      const int s = row.first + i;
      const int c = row.letters[i];
      k[static_cast<std::size_t>(s)] = own_code(s, c, c - 0x20, c - 0x60, 0);
    }
  constexpr struct {
    int scan_code;
    char plain, shift;
    int ctrl;
  } punctuation[] = {{0x1A, '[', '{', 0x1B},     {scan::right_bracket, ']', '}', 0x1D},
                     {0x27, ';', ':', -1},       {0x28, '\'', '"', -1},
                     {0x29, '`', '~', -1},       {scan::backslash, '\\', '|', 0x1C},
                     {0x33, ',', '<', -1},       {0x34, '.', '>', -1},
                     {scan::slash, '/', '?', -1}};
  for (const auto& p : punctuation)
    k[static_cast<std::size_t>(p.scan_code)] = own_code(p.scan_code, p.plain, p.shift, p.ctrl, 0);
  k[scan::enter] = own_code(scan::enter, 0x0D, 0x0D, 0x0A, 0);
  k[scan::prtsc_star] = {word(scan::prtsc_star, '*'), word(scan::prtsc_star, '*'),
                         word(scan::ctrl_keypad_star, 0), word(scan::prtsc_star, 0)};
  k[scan::space] = own_code(scan::space, ' ', ' ', ' ', ' ');
  for (int i = 0; i < 10; ++i)
    k[static_cast<std::size_t>(scan::f1 + i)] = {word(scan::f1 + i, 0), word(scan::shift_f1 + i, 0),
                                                 word(scan::ctrl_f1 + i, 0), word(scan::alt_f1 + i, 0)};
  k[key_f11] = {word(scan::f11, 0), word(scan::shift_f11, 0), word(scan::ctrl_f11, 0),
                word(scan::alt_f11, 0)};
  k[key_f12] = {word(scan::f12, 0), word(scan::shift_f12, 0), word(scan::ctrl_f12, 0),
                word(scan::alt_f12, 0)};
  // The cursor keys as the grey block gives them: Shift changes nothing.
  constexpr struct {
    std::uint8_t key;
    int ctrl, alt;
  } cursor[] = {{scan::home, scan::ctrl_home, scan::alt_home},
                {scan::up, scan::ctrl_up, scan::alt_up},
                {scan::page_up, scan::ctrl_page_up, scan::alt_page_up},
                {scan::left, scan::ctrl_left, scan::alt_left},
                {scan::right, scan::ctrl_right, scan::alt_right},
                {scan::end, scan::ctrl_end, scan::alt_end},
                {scan::down, scan::ctrl_down, scan::alt_down},
                {scan::page_down, scan::ctrl_page_down, scan::alt_page_down},
                {scan::insert, scan::ctrl_insert, scan::alt_insert},
                {scan::del, scan::ctrl_del, scan::alt_del}};
  for (const auto& c : cursor) k[c.key] = {word(c.key, 0), word(c.key, 0), word(c.ctrl, 0), word(c.alt, 0)};
  k[scan::keypad_minus] = {word(scan::keypad_minus, '-'), word(scan::keypad_minus, '-'),
                           word(scan::ctrl_keypad_minus, 0), word(scan::keypad_minus, 0)};
  k[scan::keypad_5] = {word(scan::keypad_5, 0), word(scan::keypad_5, 0), word(scan::ctrl_keypad_5, 0),
                       no_key};
  k[scan::keypad_plus] = {word(scan::keypad_plus, '+'), word(scan::keypad_plus, '+'),
                          word(scan::ctrl_keypad_plus, 0), word(scan::keypad_plus, 0)};
  k[key_kp_slash] = {word(scan::slash, '/'), word(scan::slash, '/'), word(scan::ctrl_keypad_slash, 0),
                     word(scan::alt_keypad_slash, 0)};
  k[key_kp_enter] = {word(scan::enter, 0x0D), word(scan::enter, 0x0D), word(scan::enter, 0x0A),
                     word(scan::alt_keypad_enter, 0)};
  return k;
}

constexpr std::array<PcKey, key_count> pc_keys = make_pc_keys();

constexpr std::uint8_t low(std::uint16_t w) {
  return static_cast<std::uint8_t>(w & 0xFF);
}
constexpr std::uint8_t high(std::uint16_t w) {
  return static_cast<std::uint8_t>(w >> 8);
}

// The key that types each ASCII character, the main block before the keypad.
constexpr std::array<std::uint8_t, 128> make_ascii_keys() {
  std::array<std::uint8_t, 128> a{};
  for (std::size_t id = 1; id < key_count; ++id)
    for (std::uint16_t w : {pc_keys[id].plain, pc_keys[id].shift})
      if (w != no_key && low(w) != 0 && low(w) < 0x80 && a[low(w)] == 0)
        a[low(w)] = static_cast<std::uint8_t>(id);
  return a;
}

constexpr std::array<std::uint8_t, 128> ascii_keys = make_ascii_keys();

// The key whose Ctrl gives each control byte, among the keys that type a
// character (Ctrl+J is 0Ah, which Ctrl+Enter gives too).
constexpr std::array<std::uint8_t, 0x20> make_ctrl_keys() {
  std::array<std::uint8_t, 0x20> a{};
  for (std::size_t id = 1; id < key_count; ++id) {
    const PcKey& k = pc_keys[id];
    if (k.plain == no_key || low(k.plain) < 0x20 || k.ctrl == no_key) continue;
    if (low(k.ctrl) < 0x20 && a[low(k.ctrl)] == 0) a[low(k.ctrl)] = static_cast<std::uint8_t>(id);
  }
  return a;
}

constexpr std::array<std::uint8_t, 0x20> ctrl_keys = make_ctrl_keys();

// The Russian typewriter layout: the Latin key under each Cyrillic letter,
// for а..я in code-page-866 order.
constexpr char cyrillic_keys[] = "f,dult;pbqrkvyjghcnea[wxio]sm'.z";

bool is_lower_letter(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xA0 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF) || c == 0xF1;
}

bool is_upper_letter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0x80 && c <= 0x9F) || c == 0xF0;
}

std::uint8_t to_upper(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<std::uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<std::uint8_t>(c - 0x50);
  if (c == 0xF1) return 0xF0;
  return c;
}

// The key that types a code-page-866 character, 0 if none does.
std::uint8_t key_for_char(std::uint8_t c) {
  if (c < 0x80) return ascii_keys[c];
  std::size_t index;
  if (c >= 0x80 && c <= 0x9F)
    index = static_cast<std::size_t>(c - 0x80);
  else if (c >= 0xA0 && c <= 0xAF)
    index = static_cast<std::size_t>(c - 0xA0);
  else if (c >= 0xE0 && c <= 0xEF)
    index = static_cast<std::size_t>(c - 0xE0 + 16);
  else if (c == 0xF0 || c == 0xF1)
    return ascii_keys['`'];
  else
    return 0;
  return ascii_keys[static_cast<std::uint8_t>(cyrillic_keys[index])];
}

int to_cp866(std::uint32_t code_point) {
  if (code_point > 0x10FFFF) return -1;
  return unicode_to_cp866(static_cast<char32_t>(code_point));
}

std::uint8_t key_for_code_point(std::uint32_t code_point) {
  const int c = to_cp866(code_point);
  return c < 0 ? 0 : key_for_char(static_cast<std::uint8_t>(c));
}

std::uint8_t scan_of(std::uint8_t key) {
  return key == 0 ? 0 : high(pc_keys[key].plain);
}

bool is_shifted_char(std::uint8_t key, std::uint8_t c) {
  if (is_upper_letter(c)) return true;
  return key != 0 && c < 0x80 && pc_keys[key].shift != pc_keys[key].plain && low(pc_keys[key].shift) == c;
}

KeyStroke stroke_for(std::uint8_t key, std::uint8_t mods, bool release) {
  const PcKey& k = pc_keys[key];
  const std::uint16_t w = (mods & mod_alt)     ? k.alt
                          : (mods & mod_ctrl)  ? k.ctrl
                          : (mods & mod_shift) ? k.shift
                                               : k.plain;
  if (key == 0 || w == no_key) return {0, 0, mods, release};
  return {high(w), low(w), mods, release};
}

struct Modifiers {
  std::uint8_t mods = 0;
  bool caps = false;
  bool num = false;
};

// The xterm modifier parameter, 1 + bits: Shift 1, Alt 2, Ctrl 4; kitty adds
// Super, Hyper and Meta, which the PC has not, and the lock states.
Modifiers decode_mods(std::uint32_t value) {
  const std::uint32_t bits = value == 0 ? 0 : value - 1;
  Modifiers m;
  if (bits & 1) m.mods |= mod_shift;
  if (bits & 2) m.mods |= mod_alt;
  if (bits & 4) m.mods |= mod_ctrl;
  m.caps = (bits & 64) != 0;
  m.num = (bits & 128) != 0;
  return m;
}

// Keys of the kitty keyboard protocol in the private-use area.
namespace kitty {
constexpr std::uint32_t caps_lock = 57358;
constexpr std::uint32_t scroll_lock = 57359;
constexpr std::uint32_t num_lock = 57360;
constexpr std::uint32_t print_screen = 57361;
constexpr std::uint32_t pause = 57362;
constexpr std::uint32_t kp_0 = 57399;
constexpr std::uint32_t kp_decimal = 57409;
constexpr std::uint32_t kp_divide = 57410;
constexpr std::uint32_t kp_multiply = 57411;
constexpr std::uint32_t kp_subtract = 57412;
constexpr std::uint32_t kp_add = 57413;
constexpr std::uint32_t kp_enter = 57414;
constexpr std::uint32_t kp_equal = 57415;
constexpr std::uint32_t kp_separator = 57416;
constexpr std::uint32_t kp_left = 57417;
constexpr std::uint32_t kp_begin = 57427;
constexpr std::uint32_t left_shift = 57441;
constexpr std::uint32_t iso_level5_shift = 57454;
constexpr std::uint32_t private_first = 0xE000;
constexpr std::uint32_t private_last = 0xF8FF;
}  // namespace kitty

// Make codes of the keypad digits 0..9 (Ins, End, Down, ..., PgUp).
constexpr std::uint8_t keypad_digit_keys[10] = {scan::insert, scan::end,      scan::down,  scan::page_down,
                                                scan::left,   scan::keypad_5, scan::right, scan::home,
                                                scan::up,     scan::page_up};

// kitty's KP_LEFT .. KP_BEGIN.
constexpr std::uint8_t kitty_keypad_cursor[11] = {scan::left,    scan::right,     scan::up,      scan::down,
                                                  scan::page_up, scan::page_down, scan::home,    scan::end,
                                                  scan::insert,  scan::del,       scan::keypad_5};

// The shift keys in kitty's order: left Shift, Control, Alt, Super, Hyper,
// Meta, then the right ones, then ISO level 3 (AltGr) and level 5.
constexpr std::uint8_t kitty_modifier_keys[14] = {scan::left_shift,  scan::ctrl, scan::alt, 0, 0, 0,
                                                  scan::right_shift, scan::ctrl, scan::alt, 0, 0, 0,
                                                  scan::alt,         0};

// The number keys of CSI n ~ (vt220, xterm, tmux, the Linux console, rxvt):
// the key and the Shift that rxvt and the Linux console build into F13..F20,
// for runs of numbers that stand for consecutive keys.
struct NumberedKey {
  std::uint8_t key;
  std::uint8_t mods;
};
constexpr struct {
  std::uint8_t first, last;
  NumberedKey key;
} numbered_keys[] = {
    {1, 1, {scan::home, 0}},  // Find on the vt220 keypad
    {2, 2, {scan::insert, 0}},
    {3, 3, {scan::del, 0}},
    {4, 4, {scan::end, 0}},  // Select
    {5, 5, {scan::page_up, 0}},
    {6, 6, {scan::page_down, 0}},
    {7, 7, {scan::home, 0}},  // rxvt
    {8, 8, {scan::end, 0}},   // rxvt
    {11, 15, {scan::f1, 0}},
    {17, 21, {scan::f1 + 5, 0}},
    {23, 23, {key_f11, 0}},
    {24, 24, {key_f12, 0}},
    {25, 26, {scan::f1 + 2, mod_shift}},
    {28, 29, {scan::f1 + 4, mod_shift}},
    {31, 34, {scan::f1 + 6, mod_shift}},
};

NumberedKey numbered_key(std::uint32_t n) {
  for (const auto& run : numbered_keys)
    if (n >= run.first && n <= run.last)
      return {static_cast<std::uint8_t>(run.key.key + (n - run.first)), run.key.mods};
  return {0, 0};
}

// The keys of the sequences that end in a letter (CSI A, SS3 P, CSI 1;5D):
// the cursor keys, xterm's Begin and the Linux console's keypad 5, F1..F4.
constexpr struct {
  char final_byte;
  std::uint8_t key;
} letter_keys[] = {{'A', scan::up},   {'B', scan::down},   {'C', scan::right},    {'D', scan::left},
                   {'H', scan::home}, {'F', scan::end},    {'E', scan::keypad_5}, {'G', scan::keypad_5},
                   {'P', scan::f1},   {'Q', scan::f1 + 1}, {'R', scan::f1 + 2},   {'S', scan::f1 + 3}};

std::uint8_t letter_final_key(std::uint8_t final_byte) {
  for (const auto& k : letter_keys)
    if (k.final_byte == final_byte) return k.key;
  return 0;
}

// rxvt's cursor keys with Shift (CSI a..d) or Ctrl (SS3 a..d).
constexpr std::uint8_t rxvt_cursor_keys[4] = {scan::up, scan::down, scan::right, scan::left};

constexpr std::uint32_t param_cap = 0x7FFFFFFF;

constexpr std::uint8_t with(std::uint8_t mods, std::uint8_t more) {
  return static_cast<std::uint8_t>(mods | more);
}

}  // namespace

KeyStroke stroke_for_pc_key(const platform::PcKeyStroke& pc) {
  std::uint8_t mods = 0;
  if (pc.shifts & platform::pc_shift) mods |= mod_shift;
  if (pc.shifts & platform::pc_ctrl) mods |= mod_ctrl;
  if (pc.shifts & platform::pc_alt) mods |= mod_alt;
  const bool release = pc.release;
  // A character with no key behind it (an input method's, Alt with keypad
  // digits): typed with no scan code, as the PC types a composed one.
  if (pc.scan == 0) {
    const int c = to_cp866(pc.character);
    if (c < 0x20 || c == 0x7F) return {0, 0, mods, release};
    return {0, static_cast<std::uint8_t>(c), 0, release};
  }
  // The keys only the interceptor acts on: their make codes.
  if (is_shift_or_lock_key(pc.scan) || pc.scan == scan::scroll_lock) return {pc.scan, 0, mods, release};
  if (pc.scan == scan::prtsc_star) {
    // Print Screen, and Ctrl with the keypad star: the PC's Ctrl+PrtSc.
    if (pc.grey || (mods & (mod_ctrl | mod_alt))) return {scan::prtsc_star, 0, mods, release};
    return {scan::prtsc_star, '*', mods, release};
  }
  std::uint8_t key = pc.scan;
  if (pc.grey && key == scan::slash) key = key_kp_slash;
  if (pc.grey && key == scan::enter) key = key_kp_enter;
  if (key >= key_count || pc_keys[key].plain == no_key) return {0, 0, mods, release};
  // Without Ctrl and Alt the character is the one the layout typed (Shift,
  // Caps Lock and Num Lock already applied); the control characters of
  // Enter, Backspace, Tab and Esc, the keys that type none, and every key
  // with Ctrl or Alt come from the key table.
  if ((mods & (mod_ctrl | mod_alt)) == 0 && pc.character >= 0x20) {
    const int c = to_cp866(pc.character);
    if (c < 0x20 || c == 0x7F) return {0, 0, mods, release};
    return {scan_of(key), static_cast<std::uint8_t>(c), mods, release};
  }
  return stroke_for(key, mods, release);
}

KeyDecoder::KeyDecoder(const platform::Charset& charset, KeyEventSink& sink)
    : sink_(sink), kind_(charset.kind), to_unicode_(charset.to_unicode) {}

std::uint32_t KeyDecoder::param(int index, int sub) const {
  if (index >= param_count() || sub >= sub_count_[static_cast<std::size_t>(index)]) return 0;
  return params_[static_cast<std::size_t>(index)][static_cast<std::size_t>(sub)];
}

void KeyDecoder::feed(std::uint8_t b) {
  switch (state_) {
    case State::ground:
      return ground(b, false);
    case State::escape:
      return after_escape(b);
    case State::escape_escape:
      return after_double_escape(b);
    case State::csi:
      return csi_byte(b);
    case State::ss3:
      return ss3_byte(b);
    case State::linux_fkey:
      return linux_fkey_byte(b);
    case State::mouse:
      return mouse_byte(b);
    case State::string:
      return string_byte(b);
    case State::string_escape:
      return string_escape_byte(b);
  }
}

void KeyDecoder::timeout() {
  const State was = state_;
  state_ = State::ground;
  switch (was) {
    case State::ground:
      // An unfinished UTF-8 character is not cut: a slow link may bring
      // its other bytes later.
      return;
    case State::escape:
      emit_escape_key();
      return;
    case State::escape_escape:
      emit_escape_key();
      emit_escape_key();
      return;
    case State::csi:
    case State::ss3:
      if (seq_len_ == 0) introducer_typed(was);
      return;
    case State::linux_fkey:
      return;
    case State::mouse:
      // CSI M that no report follows is st's Ctrl+Delete.
      if (seq_len_ == 0) emit_key(scan::del, with(mod_ctrl, seq_alt_ ? mod_alt : 0));
      return;
    case State::string:
      if (seq_len_ == 0) {
        character(string_introducer_, true);
      } else {
        state_ = State::string;  // a string already begun waits for its end
      }
      return;
    case State::string_escape:
      // The string is given up; the ESC was the Esc key.
      emit_escape_key();
      return;
  }
}

void KeyDecoder::emit_escape_key() {
  emit(stroke_for(scan::escape, 0, false));
}

void KeyDecoder::introducer_typed(State introducer) {
  // ESC [ or ESC O that nothing continues was Alt with that character (and,
  // as ESC ESC [ or ESC ESC O, an Esc before it).
  state_ = State::ground;
  if (seq_alt_) emit_escape_key();
  character(introducer == State::csi ? '[' : 'O', true);
}

void KeyDecoder::ground(std::uint8_t b, bool alt) {
  if (utf8_need_ != 0) {
    if ((b & 0xC0) == 0x80) {
      utf8_bytes_[utf8_len_++] = b;
      if (--utf8_need_ == 0) finish_utf8();
      return;
    }
    flush_utf8_raw();
  }
  if (b == 0x1B) {
    state_ = State::escape;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    control(b, alt);
    return;
  }
  if (b < 0x80 || kind_ == platform::Charset::Kind::raw) {
    character(b, alt);
    return;
  }
  if (kind_ == platform::Charset::Kind::single_byte) {
    const char32_t cp = to_unicode_[b];
    const int c = cp == 0 ? -1 : unicode_to_cp866(cp);
    if (c >= 0x20 && c != 0x7F) character(static_cast<std::uint8_t>(c), alt);
    return;
  }
  std::uint8_t need = 0;
  if (b >= 0xC2 && b <= 0xDF)
    need = 1;
  else if (b >= 0xE0 && b <= 0xEF)
    need = 2;
  else if (b >= 0xF0 && b <= 0xF4)
    need = 3;
  if (need == 0) {
    character(b, alt);
    return;
  }
  utf8_bytes_[0] = b;
  utf8_len_ = 1;
  utf8_need_ = need;
  utf8_alt_ = alt;
}

void KeyDecoder::finish_utf8() {
  std::uint32_t cp = utf8_bytes_[0] & (utf8_len_ == 2 ? 0x1Fu : utf8_len_ == 3 ? 0x0Fu : 0x07u);
  for (std::uint8_t i = 1; i < utf8_len_; ++i) cp = cp << 6 | (utf8_bytes_[i] & 0x3Fu);
  const bool valid = (utf8_len_ == 2 && cp >= 0x80) ||
                     (utf8_len_ == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                     (utf8_len_ == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
  if (!valid) {
    flush_utf8_raw();
    return;
  }
  utf8_len_ = 0;
  const int c = to_cp866(cp);
  if (c >= 0x20 && c != 0x7F) character(static_cast<std::uint8_t>(c), utf8_alt_);
}

void KeyDecoder::flush_utf8_raw() {
  const std::uint8_t len = utf8_len_;
  const bool alt = utf8_alt_;
  utf8_len_ = 0;
  utf8_need_ = 0;
  for (std::uint8_t i = 0; i < len; ++i) character(utf8_bytes_[i], alt && i == 0);
}

void KeyDecoder::character(std::uint8_t c, bool alt) {
  const std::uint8_t key = key_for_char(c);
  if (!alt) {
    emit({scan_of(key), c, 0, false});
    return;
  }
  // ESC before a character is the Alt key: the BIOS gives Alt's code of the
  // key that types it, whatever the layout.
  const auto mods = static_cast<std::uint8_t>(mod_alt | (is_shifted_char(key, c) ? mod_shift : 0));
  emit_key(key, mods);
}

void KeyDecoder::control(std::uint8_t b, bool alt) {
  const std::uint8_t alt_mods = alt ? mod_alt : 0;
  // Backspace (the terminal's key sends 08h or 7Fh), Tab and Enter are keys
  // of their own; any other control byte is Ctrl with the key that gives it.
  if (b == 0x08 || b == 0x7F) return emit_key(scan::backspace, alt_mods);
  if (b == 0x09) return emit_key(scan::tab, alt_mods);
  if (b == 0x0D) return emit_key(scan::enter, alt_mods);
  emit_key(ctrl_keys[b], static_cast<std::uint8_t>(mod_ctrl | alt_mods));
}

void KeyDecoder::emit_key(std::uint8_t key, std::uint8_t mods, bool release) {
  // Stand-ins on terminals that send nothing for Pause and PrtSc.
  if ((mods & (mod_ctrl | mod_alt)) != 0 && (key == scan::up || key == scan::down)) {
    emit({key == scan::up ? scan::num_lock : scan::prtsc_star, 0, mod_ctrl, release});
    return;
  }
  emit(stroke_for(key, mods, release));
}

void KeyDecoder::after_escape(std::uint8_t b) {
  if (b == '[') {
    start_sequence(State::csi, false);
  } else if (b == 'O') {
    start_sequence(State::ss3, false);
  } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
    // OSC, DCS, APC, PM, SOS
    start_string(b);
  } else if (b == 0x1B) {
    state_ = State::escape_escape;
  } else {
    state_ = State::ground;
    ground(b, true);
  }
}

void KeyDecoder::after_double_escape(std::uint8_t b) {
  // ESC ESC [ ... is Alt with a key (rxvt); otherwise the first ESC was Esc.
  if (b == '[') {
    start_sequence(State::csi, true);
  } else if (b == 'O') {
    start_sequence(State::ss3, true);
  } else {
    emit_escape_key();
    state_ = State::escape;
    after_escape(b);
  }
}

void KeyDecoder::start_sequence(State state, bool alt) {
  state_ = state;
  seq_alt_ = alt;
  malformed_ = false;
  has_params_ = false;
  private_ = 0;
  intermediate_ = 0;
  seq_len_ = 0;
  param_count_ = 1;
  sub_count_.fill(0);
  sub_count_[0] = 1;
  for (auto& p : params_) p.fill(0);
}

void KeyDecoder::abort_and_refeed(std::uint8_t b) {
  state_ = State::ground;
  feed(b);
}

void KeyDecoder::csi_byte(std::uint8_t b) {
  if (b < 0x20 || b > 0x7E) {
    // A byte that cannot continue a sequence.
    if (seq_len_ == 0) introducer_typed(State::csi);
    abort_and_refeed(b);
    return;
  }
  // A sequence longer than any key is no key, but it is read to its end all
  // the same: none of it is typed.
  if (seq_len_ > max_sequence)
    malformed_ = true;
  else
    ++seq_len_;
  if (seq_len_ == 1 && b == '[') {
    state_ = State::linux_fkey;
    return;
  }
  if (seq_len_ == 1 && b == 'M') {
    state_ = State::mouse;
    seq_len_ = 0;
    return;
  }
  if (b >= 0x30 && b <= 0x3F) {
    if (intermediate_ != 0) malformed_ = true;
    const auto index = static_cast<std::size_t>(param_count_ - 1);
    if (b <= '9') {
      has_params_ = true;
      auto& v = params_[index][static_cast<std::size_t>(sub_count_[index] - 1)];
      v = v > (param_cap - 9) / 10 ? param_cap : v * 10 + static_cast<std::uint32_t>(b - '0');
    } else if (b == ';') {
      has_params_ = true;
      if (param_count_ == max_params) {
        malformed_ = true;
      } else {
        sub_count_[static_cast<std::size_t>(param_count_)] = 1;
        ++param_count_;
      }
    } else if (b == ':') {
      has_params_ = true;
      if (sub_count_[index] == max_subparams)
        malformed_ = true;
      else
        ++sub_count_[index];
    } else if (seq_len_ == 1) {
      private_ = b;
    } else {
      malformed_ = true;
    }
    return;
  }
  if (b <= 0x2F) {
    // rxvt ends Shift+key with '$', which elsewhere is an intermediate byte.
    if (b == '$' && private_ == 0 && intermediate_ == 0) {
      dispatch_csi(b);
      return;
    }
    intermediate_ = b;
    return;
  }
  dispatch_csi(b);
}

void KeyDecoder::dispatch_csi(std::uint8_t final_byte) {
  state_ = State::ground;
  if (malformed_) return;
  if (private_ != 0) {
    if (private_ == '?') dispatch_reply(final_byte);
    return;
  }
  if (intermediate_ != 0) return;
  const std::uint8_t extra = seq_alt_ ? mod_alt : 0;
  switch (final_byte) {
    case 'P':
      if (!has_params_ && !kitty_) {
        if (linux_console_)
          emit({scan::num_lock, 0, mod_ctrl, false});  // the Pause key, as the PC's Ctrl+Num Lock
        else
          emit_key(scan::del, extra);  // st's Delete
        return;
      }
      letter_key(scan::f1, extra);
      return;
    case 'R':
      // Row 1's report is also F3 with modifiers: a report while replies are expected.
      if ((expect_replies_ || param(0) != 1) && cursor_position_reply()) return;
      letter_key(letter_final_key(final_byte), extra);
      return;
    case 'Z':
      emit_key(scan::tab, static_cast<std::uint8_t>(mod_shift | extra));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      // rxvt: Shift with the cursor keys
      emit_key(rxvt_cursor_keys[final_byte - 'a'], static_cast<std::uint8_t>(mod_shift | extra));
      return;
    case '~':
    case '^':
    case '$':
    case '@':
      tilde_key(final_byte);
      return;
    case 'u':
      kitty_key();
      return;
    default:
      break;
  }
  if (st_key(final_byte, extra)) return;
  if (const std::uint8_t key = letter_final_key(final_byte); key != 0) letter_key(key, extra);
}

bool KeyDecoder::st_key(std::uint8_t final_byte, std::uint8_t extra) {
  // st outside keypad-transmit mode sends editing codes for some keys:
  // CSI 4h Insert, CSI 4l Shift+Insert, CSI L Ctrl+Insert, CSI 2K
  // Shift+Delete, CSI J Ctrl+End, CSI K Shift+End, CSI 2J Shift+Home.
  // Nothing else sends them as keys.
  const int n = param_count();
  const std::uint32_t p = param(0);
  std::uint8_t key = 0;
  std::uint8_t mods = 0;
  if ((final_byte == 'h' || final_byte == 'l') && n == 1 && p == 4) {
    key = scan::insert;
    mods = final_byte == 'l' ? mod_shift : 0;
  } else if (final_byte == 'L' && n == 0) {
    key = scan::insert;
    mods = mod_ctrl;
  } else if (final_byte == 'K' && (n == 0 || (n == 1 && p == 2))) {
    key = n == 0 ? scan::end : scan::del;
    mods = mod_shift;
  } else if (final_byte == 'J' && (n == 0 || (n == 1 && p == 2))) {
    key = n == 0 ? scan::end : scan::home;
    mods = n == 0 ? mod_ctrl : mod_shift;
  } else {
    return false;
  }
  emit_key(key, with(mods, extra));
  return true;
}

void KeyDecoder::dispatch_reply(std::uint8_t final_byte) {
  TerminalReply r;
  switch (final_byte) {
    case 'u':
      r.kind = TerminalReply::Kind::kitty_flags;
      r.flags = param(0);
      kitty_ = true;
      break;
    case 'c':
      r.kind = TerminalReply::Kind::device_attributes;
      expect_replies_ = false;
      break;
    case 'R':
      cursor_position_reply();
      return;
    default:
      return;
  }
  sink_.reply(r);
}

bool KeyDecoder::cursor_position_reply() {
  if (param_count() < 2) return false;
  TerminalReply r;
  r.kind = TerminalReply::Kind::cursor_position;
  r.row = static_cast<int>(param(0));
  r.column = static_cast<int>(param(1));
  sink_.reply(r);
  return true;
}

void KeyDecoder::letter_key(std::uint8_t key, std::uint8_t extra_mods) {
  // CSI 1;m X carries the modifiers second; some older terminals sent CSI m X.
  std::uint32_t m = 1;
  if (param_count() >= 2)
    m = param(1);
  else if (param_count() == 1 && param(0) > 1)
    m = param(0);
  emit_key(key, static_cast<std::uint8_t>(decode_mods(m).mods | extra_mods), released());
}

void KeyDecoder::tilde_key(std::uint8_t final_byte) {
  const Modifiers m = decode_mods(param_count() >= 2 ? param(1) : 1);
  if (final_byte == '~' && param(0) == 27 && param_count() >= 3) {
    // xterm modifyOtherKeys: CSI 27;mods;code ~
    codepoint_key(param(2), 0, with(m.mods, seq_alt_ ? mod_alt : 0), false, false, {});
    return;
  }
  if (final_byte == '~' && (param(0) == 200 || param(0) == 201)) return;  // paste brackets
  const NumberedKey k = numbered_key(param(0));
  if (k.key == 0) return;
  std::uint8_t mods = static_cast<std::uint8_t>(m.mods | k.mods | (seq_alt_ ? mod_alt : 0));
  if (final_byte == '^') mods |= mod_ctrl;  // rxvt's Ctrl
  if (final_byte == '$') mods |= mod_shift;
  if (final_byte == '@') mods |= mod_ctrl | mod_shift;
  emit_key(k.key, mods, released());
}

void KeyDecoder::kitty_key() {
  const std::uint32_t code = param(0);
  const std::uint32_t base = param(0, 2);
  const Modifiers m = decode_mods(param(1));
  const std::uint8_t mods = static_cast<std::uint8_t>(m.mods | (seq_alt_ ? mod_alt : 0));
  const bool release = released();
  std::array<std::uint32_t, max_subparams> text{};
  std::size_t text_len = 0;
  if (param_count() >= 3)
    for (int i = 0; i < subparam_count(2); ++i)
      if (param(2, i) != 0) text[text_len++] = param(2, i);

  switch (code) {
    case kitty::caps_lock:
      emit({scan::caps_lock, 0, mods, release});
      return;
    case kitty::scroll_lock:
      emit({scan::scroll_lock, 0, mods, release});
      return;
    case kitty::num_lock:
      emit({scan::num_lock, 0, mods, release});
      return;
    case kitty::print_screen:
      // Alt+PrtSc is SysRq, which the program has no use for.
      if (mods & mod_alt)
        emit({0, 0, mods, release});
      else
        emit({scan::prtsc_star, 0, mods, release});
      return;
    case kitty::pause:
      // Ctrl+Pause is Break; Pause alone reaches the PC as Ctrl+Num Lock.
      if (mods & mod_ctrl)
        emit({scan::scroll_lock, 0, mods, release});
      else
        emit({scan::num_lock, 0, static_cast<std::uint8_t>(mods | mod_ctrl), release});
      return;
    case kitty::kp_decimal:
      keypad_key(scan::del, '.', mods, release, text_len > 0 || m.num);
      return;
    case kitty::kp_divide:
      keypad_key(key_kp_slash, '/', mods, release, true);
      return;
    case kitty::kp_multiply:
      keypad_star(mods, release);
      return;
    case kitty::kp_subtract:
      keypad_key(scan::keypad_minus, '-', mods, release, true);
      return;
    case kitty::kp_add:
      keypad_key(scan::keypad_plus, '+', mods, release, true);
      return;
    case kitty::kp_enter:
      emit_key(key_kp_enter, mods, release);
      return;
    case kitty::kp_equal:
      codepoint_key('=', 0, mods, false, release, {});
      return;
    case kitty::kp_separator:
      codepoint_key(',', 0, mods, false, release, {});
      return;
    default:
      break;
  }
  if (code >= kitty::kp_0 && code < kitty::kp_0 + 10) {
    const std::uint32_t digit = code - kitty::kp_0;
    keypad_key(keypad_digit_keys[digit], static_cast<std::uint8_t>('0' + digit), mods, release,
               text_len > 0 || m.num);
    return;
  }
  if (code >= kitty::kp_left && code <= kitty::kp_begin) {
    emit_key(kitty_keypad_cursor[code - kitty::kp_left], mods, release);
    return;
  }
  if (code >= kitty::left_shift && code <= kitty::iso_level5_shift) {
    emit({kitty_modifier_keys[code - kitty::left_shift], 0, mods, release});
    return;
  }
  if (code >= kitty::private_first && code <= kitty::private_last) {
    emit({0, 0, mods, release});  // media keys, F13 and up, Menu: no PC key
    return;
  }
  codepoint_key(code, base, mods, m.caps, release, std::span<const std::uint32_t>(text.data(), text_len));
}

void KeyDecoder::codepoint_key(std::uint32_t code, std::uint32_t base, std::uint8_t mods, bool caps,
                               bool release, std::span<const std::uint32_t> text) {
  switch (code) {
    case 0x0D:
      emit_key(scan::enter, mods, release);
      return;
    case 0x09:
      emit_key(scan::tab, mods, release);
      return;
    case 0x1B:
      emit_key(scan::escape, mods, release);
      return;
    case 0x08:
    case 0x7F:
      emit_key(scan::backspace, mods, release);
      return;
    default:
      break;
  }
  if (code < 0x20) return;
  // With Ctrl or Alt the BIOS code depends on the key, not on the letter the
  // layout puts on it; a Cyrillic key counts as the Latin key it shares.
  const std::uint8_t key = key_for_code_point(base != 0 ? base : code);
  if (mods & (mod_ctrl | mod_alt)) {
    emit_key(key, mods, release);
    return;
  }
  const std::uint8_t scan_code = scan_of(key);
  if (!text.empty() && !release) {
    for (std::uint32_t t : text) {
      const int c = to_cp866(t);
      if (c >= 0x20 && c != 0x7F) emit({scan_code, static_cast<std::uint8_t>(c), mods, false});
    }
    return;
  }
  const int ci = to_cp866(code);
  if (ci < 0x20 || ci == 0x7F) {
    emit({0, 0, mods, release});
    return;
  }
  auto c = static_cast<std::uint8_t>(ci);
  const bool shift = (mods & mod_shift) != 0;
  if (is_lower_letter(c)) {
    if (shift != caps) c = to_upper(c);
  } else if (shift && key != 0 && c == low(pc_keys[key].plain) && pc_keys[key].shift != no_key) {
    c = low(pc_keys[key].shift);
  }
  emit({scan_code, c, mods, release});
}

void KeyDecoder::keypad_key(std::uint8_t key, std::uint8_t ch, std::uint8_t mods, bool release,
                            bool as_char) {
  if ((mods & (mod_ctrl | mod_alt)) == 0 && as_char)
    emit({scan_of(key), ch, mods, release});
  else
    emit_key(key, mods, release);
}

void KeyDecoder::keypad_star(std::uint8_t mods, bool release) {
  // Ctrl with the keypad star is the PC's Ctrl+PrtSc.
  if (mods & (mod_ctrl | mod_alt))
    emit({scan::prtsc_star, 0, mods, release});
  else
    emit({scan::prtsc_star, '*', mods, release});
}

void KeyDecoder::ss3_byte(std::uint8_t b) {
  if (b >= '0' && b <= '9' && seq_len_ < 3) {
    ++seq_len_;
    has_params_ = true;
    params_[0][0] = params_[0][0] * 10 + static_cast<std::uint32_t>(b - '0');
    return;
  }
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
    dispatch_ss3(b);
    return;
  }
  // Something that ends no SS3 sequence.
  if (seq_len_ == 0) introducer_typed(State::ss3);
  abort_and_refeed(b);
}

void KeyDecoder::dispatch_ss3(std::uint8_t final_byte) {
  state_ = State::ground;
  auto mods = static_cast<std::uint8_t>((has_params_ ? decode_mods(params_[0][0]).mods : 0) |
                                        (seq_alt_ ? mod_alt : 0));
  switch (final_byte) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      // rxvt: Ctrl with the cursor keys
      emit_key(rxvt_cursor_keys[final_byte - 'a'], with(mods, mod_ctrl));
      return;
    // The keypad in application mode.
    case 'j':
      keypad_star(mods, false);
      return;
    case 'k':
      keypad_key(scan::keypad_plus, '+', mods, false, true);
      return;
    case 'l':
      codepoint_key(',', 0, mods, false, false, {});
      return;
    case 'm':
      keypad_key(scan::keypad_minus, '-', mods, false, true);
      return;
    case 'n':
      keypad_key(scan::del, '.', mods, false, true);
      return;
    case 'o':
      keypad_key(key_kp_slash, '/', mods, false, true);
      return;
    case 'M':
      emit_key(key_kp_enter, mods);
      return;
    case 'X':
      codepoint_key('=', 0, mods, false, false, {});
      return;
    case 'I':
      emit_key(scan::tab, mods);
      return;
    default:
      break;
  }
  if (final_byte >= 'p' && final_byte <= 'y') {
    const int digit = final_byte - 'p';
    keypad_key(keypad_digit_keys[digit], static_cast<std::uint8_t>('0' + digit), mods, false, true);
    return;
  }
  if (const std::uint8_t key = letter_final_key(final_byte); key != 0) emit_key(key, mods);
}

void KeyDecoder::mouse_byte(std::uint8_t b) {
  // An X10 mouse report: CSI M and three bytes from 20h up (button, column,
  // row), left on by a program that did not switch it off. A control byte
  // in its place means none came: then CSI M was st's Ctrl+Delete.
  if (b < 0x20 || b == 0x7F) {
    if (seq_len_ == 0) emit_key(scan::del, with(mod_ctrl, seq_alt_ ? mod_alt : 0));
    abort_and_refeed(b);
    return;
  }
  if (++seq_len_ == 3) state_ = State::ground;
}

void KeyDecoder::start_string(std::uint8_t introducer) {
  state_ = State::string;
  string_introducer_ = introducer;
  seq_len_ = 0;
}

void KeyDecoder::string_byte(std::uint8_t b) {
  // A string ends at BEL or ST (ESC \). Its contents are printable; a
  // control byte is a key typed after a string cut short.
  if (b == 0x07) {
    state_ = State::ground;
    return;
  }
  if (b == 0x1B) {
    state_ = State::string_escape;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    if (seq_len_ == 0) character(string_introducer_, true);
    abort_and_refeed(b);
    return;
  }
  if (seq_len_ < max_sequence) ++seq_len_;
}

void KeyDecoder::string_escape_byte(std::uint8_t b) {
  if (b == '\\') {
    state_ = State::ground;
    return;
  }
  // ESC and anything else ends the string and starts what follows.
  if (seq_len_ == 0) character(string_introducer_, true);
  state_ = State::escape;
  after_escape(b);
}

void KeyDecoder::linux_fkey_byte(std::uint8_t b) {
  state_ = State::ground;
  if (b >= 'A' && b <= 'E') {
    emit_key(static_cast<std::uint8_t>(scan::f1 + (b - 'A')), seq_alt_ ? mod_alt : 0);
    return;
  }
  if (b < 0x20 || b > 0x7E) feed(b);
}

}  // namespace zvenocal
