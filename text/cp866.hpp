// Code page 866: the program's one character set inside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvenocal {

// The glyph the PC screen shows for a byte in a cell: 00h is a blank,
// 01h..1Fh and 7Fh are the PC's pictures (U+263A ... U+25BC, U+2302).
char32_t cp866_glyph(std::uint8_t byte);

// The character a byte stands for as text: bytes below 80h are themselves
// (control bytes stay control bytes), 80h..FFh the Cyrillic and box letters.
char32_t cp866_to_unicode(std::uint8_t byte);

// The code-page-866 byte for a code point, or -1 when the page has none.
// Code points below 80h map to themselves.
int unicode_to_cp866(char32_t code_point);

// UTF-8 bytes of one code point into `out` (room for 4); returns the count.
std::size_t utf8_encode(char32_t code_point, char* out);

}  // namespace zvenocal
