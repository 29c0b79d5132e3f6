// Run-time error numbers and their texts.
#pragma once

#include <string_view>

#include "platform/host.hpp"

namespace zvenocal {

namespace error {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int division_by_zero = 11;
inline constexpr int type_mismatch = 13;
inline constexpr int out_of_string_space = 14;
inline constexpr int string_formula_too_complex = 16;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int device_io_error = 57;
inline constexpr int input_past_end = 62;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
}  // namespace error

// The message of an error number; "Unprintable error" for a number that has
// none.
std::string_view error_text(int number);

// The error number of a device failure (0 for none).
int device_error_number(platform::DeviceError failure);

}  // namespace zvenocal
