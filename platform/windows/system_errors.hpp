// What a Windows system error code means for the printer: the device error
// of the run-time's table. Pure, so that it builds and is tested on every
// build machine.
#pragma once

#include <cstdint>

#include "platform/device_errors.hpp"

namespace platform::windows {

// The system error codes (winerror.h's numbers, their ERROR_ names beside
// them) that opening or writing the printer can give, by what they mean.
// The Windows build checks each number against the system's name.
inline constexpr DeviceErrorCodes<std::uint32_t> system_error_meanings[] = {
    // A printer out of paper reports it as such; a full disk under a
    // printer file name is the nearest thing.
    {DeviceError::out_of_paper, {28, 112, 39}},    // OUT_OF_PAPER, DISK_FULL, HANDLE_DISK_FULL
    {DeviceError::timeout, {21, 121, 1460, 170}},  // NOT_READY, SEM_TIMEOUT, TIMEOUT, BUSY
    {DeviceError::fault, {29, 31, 1117}},          // WRITE_FAULT, GEN_FAILURE, IO_DEVICE
    // ACCESS_DENIED, WRITE_PROTECT, SHARING_VIOLATION, LOCK_VIOLATION
    {DeviceError::permission_denied, {5, 19, 32, 33}},
    // FILE_NOT_FOUND, PATH_NOT_FOUND, BAD_UNIT, BAD_NETPATH, DEV_NOT_EXIST,
    // BAD_NET_NAME, INVALID_NAME, DEVICE_NOT_CONNECTED, NO_MORE_DEVICES,
    // INVALID_PRINTER_NAME, PRINTER_NOT_FOUND
    {DeviceError::unavailable, {2, 3, 20, 53, 55, 67, 123, 1167, 1248, 1801, 3012}},
};
static_assert(each_code_once(system_error_meanings));

// `error` is what GetLastError() gave after CreateFileW or WriteFile failed
// on the printer.
constexpr DeviceError device_error_for_system_error(std::uint32_t error) {
  return device_error_of(system_error_meanings, error);
}

}  // namespace platform::windows
