// Turning a typed line into a string value, and the equality of string
// values.
#pragma once

#include <string_view>

namespace zvenocal {

struct StringItem {
  bool usable;
  std::string_view value;  // points into the line; empty when !usable
};

// Leading blanks are skipped. A value in double quotes keeps everything up to
// the closing quote (or the end of the line), and only blanks may follow it.
// Otherwise the value runs to the end of the line without its trailing
// blanks, and a comma anywhere makes the line unusable text.
StringItem string_item(std::string_view line);

// Byte for byte, case-sensitive, with equal lengths; nothing trimmed.
bool strings_equal(std::string_view a, std::string_view b);

}  // namespace zvenocal
