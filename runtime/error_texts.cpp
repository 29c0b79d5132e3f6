#include "runtime/error_texts.hpp"

namespace zvenocal {

namespace {

using platform::DeviceError;

// Each error number with its message, and for the device errors the
// failure that reports it.
struct ErrorEntry {
  int number;
  std::string_view text;
  DeviceError failure = DeviceError::none;
};
constexpr ErrorEntry error_table[] = {
    {error::illegal_function_call, "Illegal function call"},
    {error::overflow, "Overflow"},
    {error::out_of_memory, "Out of memory"},
    {error::division_by_zero, "Division by zero"},
    {error::type_mismatch, "Type mismatch"},
    {error::out_of_string_space, "Out of string space"},
    {error::string_formula_too_complex, "String formula too complex"},
    {error::device_timeout, "Device timeout", DeviceError::timeout},
    {error::device_fault, "Device fault", DeviceError::fault},
    {error::out_of_paper, "Out of paper", DeviceError::out_of_paper},
    {error::device_io_error, "Device I/O error", DeviceError::io_error},
    {error::input_past_end, "Input past end of file"},
    {error::device_unavailable, "Device unavailable", DeviceError::unavailable},
    {error::permission_denied, "Permission denied", DeviceError::permission_denied},
    {error::disk_not_ready, "Disk not ready"},
    {error::disk_media_error, "Disk-media error"},
};

// Every failure but none (io_error, any other cause, is the last) has its
// error in the table, and only one.
constexpr bool each_failure_once() {
  for (int f = 1; f <= static_cast<int>(DeviceError::io_error); ++f) {
    int rows = 0;
    for (const ErrorEntry& e : error_table) rows += static_cast<int>(e.failure) == f ? 1 : 0;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(each_failure_once());

}  // namespace

std::string_view error_text(int number) {
  for (const ErrorEntry& e : error_table)
    if (e.number == number) return e.text;
  return "Unprintable error";
}

int device_error_number(DeviceError failure) {
  if (failure == DeviceError::none) return 0;
  for (const ErrorEntry& e : error_table)
    if (e.failure == failure) return e.number;
  return error::device_io_error;  // not one of the enumerators
}

}  // namespace zvenocal
