// Random lines for both conversions: whatever the bytes and the length, each
// ends in one of its outcomes, never with a NaN, an infinity, an error other
// than 6 or 13, or a string value outside the line. The number's quick way
// for plain lines gives what the general way gives, to the bit, and so does
// the quick quotient of digits by a power of ten (digits and scale taken from
// the first bytes).
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "text/scan_number.hpp"
#include "text/string_item.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_number(std::string_view line) {
  const zvenocal::ScanResult r = zvenocal::scan_number(line);
  const zvenocal::ScanResult general = zvenocal::scan_detail::scan_number_general(line);
  require(r.kind == general.kind && r.error == general.error &&
          std::bit_cast<std::uint32_t>(r.value) == std::bit_cast<std::uint32_t>(general.value));
  switch (r.kind) {
    case zvenocal::ScanResult::Kind::value:
      require(std::isfinite(r.value));
      break;
    case zvenocal::ScanResult::Kind::unusable:
      break;
    case zvenocal::ScanResult::Kind::error:
      require(r.error == 6 || r.error == 13);
      break;
    default:
      require(false);
  }
}

void check_string(std::string_view line) {
  const zvenocal::StringItem item = zvenocal::string_item(line);
  if (!item.usable) {
    require(item.value.empty());
    return;
  }
  require(item.value.size() <= line.size());
  if (!item.value.empty()) {
    require(item.value.data() >= line.data());
    require(item.value.data() + item.value.size() <= line.data() + line.size());
  }
  require(zvenocal::strings_equal(item.value, item.value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_number(line);
  check_string(line);
  if (size >= 10) {
    std::uint64_t digits = 0;
    std::memcpy(&digits, data, 8);
    digits >>= 11 + data[9] % 53;  // below 2^53, where the quick way starts
    const auto scale = static_cast<std::int32_t>(data[8] / 16 % 2 == 0 ? -(data[8] % 23) : data[8] % 40 - 20);
    require(std::bit_cast<std::uint64_t>(zvenocal::scan_detail::scale_decimal(digits, scale)) ==
            std::bit_cast<std::uint64_t>(zvenocal::scan_detail::scale_decimal_general(digits, scale)));
  }
  return 0;
}
