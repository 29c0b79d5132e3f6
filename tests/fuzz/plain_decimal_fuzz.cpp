// Lines of digits with at most one point, the ones scan_number reads its own
// quick way: whatever the digits, the length and the place of the point, the
// quick way gives the single the general way gives, to the bit. The first
// byte chooses the line: even, the bytes that follow as digits and points
// (a few as bytes of their own); odd, the middle between a single from the
// next four bytes and the single above it, written to some places, its last
// digit moved, where the two roundings of the quick way's double and the
// general way's are nearest to parting.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/scan_number.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void compare(std::string_view line) {
  const zvenocal::ScanResult quick = zvenocal::scan_number(line);
  const zvenocal::ScanResult general = zvenocal::scan_detail::scan_number_general(line);
  require(quick.kind == general.kind && quick.error == general.error &&
          std::bit_cast<std::uint32_t>(quick.value) == std::bit_cast<std::uint32_t>(general.value));
}

std::string digits_and_points(const std::uint8_t* data, std::size_t size) {
  std::string line;
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 20); ++i) {
    const std::uint8_t b = data[i];
    line += b >= 242 ? static_cast<char>(b - 242 + '/') : "0123456789."[b % 11];
  }
  return line;
}

std::string near_middle(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return {};
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, 4);
  // A positive single from 2^-46 to 2^24, the sizes a line of 18 bytes
  // writes with digits to spare.
  bits = (bits & 0x007FFFFF) | (static_cast<std::uint32_t>(81 + (bits >> 23) % 70) << 23);
  const float f = std::bit_cast<float>(bits);
  const double middle = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30F))) / 2;
  const int decimals = data[4] % 18;
  char text[80];
  const auto end = std::to_chars(text, text + sizeof text, middle, std::chars_format::fixed, decimals).ptr;
  std::string line(text, end);
  // The last digit moved by -4..4, carried through the digits before it.
  int step = data[5] % 9 - 4;
  for (std::size_t k = line.size(); k-- > 0 && step != 0;) {
    if (line[k] == '.') continue;
    const int d = line[k] - '0' + step;
    step = d < 0 ? -1 : d > 9 ? 1 : 0;
    line[k] = static_cast<char>('0' + (d + 10) % 10);
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string line =
      (data[0] & 1) == 0 ? digits_and_points(data + 1, size - 1) : near_middle(data + 1, size - 1);
  compare(line);
  // The same line with a point put in at each place it has none.
  if (line.find('.') == std::string::npos) {
    for (std::size_t at = 0; at <= line.size(); ++at) compare(line.substr(0, at) + "." + line.substr(at));
  }
  return 0;
}
