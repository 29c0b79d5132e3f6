// The bits of one value as another type of the same size. zvenocal::bit_cast
// where the library has it; the compiler's builtin (which it rests on)
// where it does not, as in older libc++.
#pragma once

#include <type_traits>
#if __has_include(<bit>)
#include <bit>
#endif

namespace zvenocal {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace zvenocal
