// A system's error codes as the printer's device errors: each device error
// with the codes that mean it. Both hosts read their own table with this.
#pragma once

#include <initializer_list>

#include "platform/host.hpp"

namespace platform {

template <class Code>
struct DeviceErrorCodes {
  DeviceError error;
  std::initializer_list<Code> codes;
};

// The device error of the row that names `code`; a code no row names is an
// I/O error.
template <class Code, std::size_t N>
constexpr DeviceError device_error_of(const DeviceErrorCodes<Code> (&table)[N], Code code) {
  for (const DeviceErrorCodes<Code>& row : table)
    for (const Code each : row.codes)
      if (each == code) return row.error;
  return DeviceError::io_error;
}

// No code stands in two rows, as no value stands in two cases of a switch.
template <class Code, std::size_t N>
constexpr bool each_code_once(const DeviceErrorCodes<Code> (&table)[N]) {
  for (const DeviceErrorCodes<Code>& row : table)
    for (const Code each : row.codes)
      if (device_error_of(table, each) != row.error) return false;
  return true;
}

}  // namespace platform
