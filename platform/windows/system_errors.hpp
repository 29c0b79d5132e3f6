// What a Windows system error code means for the printer: the device error
// of the run-time's table. Pure, so that it builds and is tested on every
// build machine.
#pragma once

#include <cstdint>

#include "platform/host.hpp"

namespace platform::windows {

// `error` is what GetLastError() gave after CreateFileW or WriteFile failed
// on the printer.
DeviceError device_error_for_system_error(std::uint32_t error);

// The system error codes this mapping names (winerror.h).
namespace error_code {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t write_protect = 19;
inline constexpr std::uint32_t bad_unit = 20;
inline constexpr std::uint32_t not_ready = 21;
inline constexpr std::uint32_t write_fault = 29;
inline constexpr std::uint32_t gen_failure = 31;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t lock_violation = 33;
inline constexpr std::uint32_t handle_disk_full = 39;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t dev_not_exist = 55;
inline constexpr std::uint32_t out_of_paper = 28;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t sem_timeout = 121;
inline constexpr std::uint32_t invalid_name = 123;
inline constexpr std::uint32_t busy = 170;
inline constexpr std::uint32_t no_more_devices = 1248;
inline constexpr std::uint32_t io_device = 1117;
inline constexpr std::uint32_t device_not_connected = 1167;
inline constexpr std::uint32_t timeout = 1460;
inline constexpr std::uint32_t printer_not_found = 3012;
inline constexpr std::uint32_t invalid_printer_name = 1801;
}  // namespace error_code

}  // namespace platform::windows
