#include "runtime/error_texts.hpp"

namespace zvenocal {

std::string_view error_text(int number) {
  switch (number) {
    case error::illegal_function_call:
      return "Illegal function call";
    case error::overflow:
      return "Overflow";
    case error::out_of_memory:
      return "Out of memory";
    case error::division_by_zero:
      return "Division by zero";
    case error::type_mismatch:
      return "Type mismatch";
    case error::out_of_string_space:
      return "Out of string space";
    case error::string_formula_too_complex:
      return "String formula too complex";
    case error::device_timeout:
      return "Device timeout";
    case error::device_fault:
      return "Device fault";
    case error::out_of_paper:
      return "Out of paper";
    case error::device_io_error:
      return "Device I/O error";
    case error::input_past_end:
      return "Input past end of file";
    case error::device_unavailable:
      return "Device unavailable";
    case error::permission_denied:
      return "Permission denied";
    case error::disk_not_ready:
      return "Disk not ready";
    case error::disk_media_error:
      return "Disk-media error";
    default:
      return "Unprintable error";
  }
}

int device_error_number(platform::DeviceError failure) {
  switch (failure) {
    case platform::DeviceError::none:
      return 0;
    case platform::DeviceError::timeout:
      return error::device_timeout;
    case platform::DeviceError::fault:
      return error::device_fault;
    case platform::DeviceError::out_of_paper:
      return error::out_of_paper;
    case platform::DeviceError::permission_denied:
      return error::permission_denied;
    case platform::DeviceError::unavailable:
      return error::device_unavailable;
    case platform::DeviceError::io_error:
      return error::device_io_error;
  }
  return error::device_io_error;  // not one of the enumerators
}

}  // namespace zvenocal
