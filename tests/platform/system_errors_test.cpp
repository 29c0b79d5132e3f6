// The Windows console host's printer failures: each system error code that
// opening or writing the printer can give, as the device error the program
// reports. The codes are winerror.h's numbers; the cross build checks that
// the names here are the system's.
#include "platform/windows/system_errors.hpp"

#include <gtest/gtest.h>

namespace {

using platform::DeviceError;

TEST(WindowsPrinterErrors, SystemErrorToDeviceError) {
  struct Case {
    std::uint32_t error;
    DeviceError failure;
  };
  const Case cases[] = {
      {28, DeviceError::out_of_paper},       // ERROR_OUT_OF_PAPER
      {112, DeviceError::out_of_paper},      // ERROR_DISK_FULL: a printer file on a full disk
      {39, DeviceError::out_of_paper},       // ERROR_HANDLE_DISK_FULL
      {21, DeviceError::timeout},            // ERROR_NOT_READY
      {121, DeviceError::timeout},           // ERROR_SEM_TIMEOUT
      {1460, DeviceError::timeout},          // ERROR_TIMEOUT
      {170, DeviceError::timeout},           // ERROR_BUSY
      {29, DeviceError::fault},              // ERROR_WRITE_FAULT
      {31, DeviceError::fault},              // ERROR_GEN_FAILURE
      {1117, DeviceError::fault},            // ERROR_IO_DEVICE
      {5, DeviceError::permission_denied},   // ERROR_ACCESS_DENIED
      {19, DeviceError::permission_denied},  // ERROR_WRITE_PROTECT
      {32, DeviceError::permission_denied},  // ERROR_SHARING_VIOLATION
      {33, DeviceError::permission_denied},  // ERROR_LOCK_VIOLATION
      {2, DeviceError::unavailable},         // ERROR_FILE_NOT_FOUND
      {3, DeviceError::unavailable},         // ERROR_PATH_NOT_FOUND
      {20, DeviceError::unavailable},        // ERROR_BAD_UNIT
      {53, DeviceError::unavailable},        // ERROR_BAD_NETPATH
      {55, DeviceError::unavailable},        // ERROR_DEV_NOT_EXIST
      {67, DeviceError::unavailable},        // ERROR_BAD_NET_NAME
      {123, DeviceError::unavailable},       // ERROR_INVALID_NAME
      {1167, DeviceError::unavailable},      // ERROR_DEVICE_NOT_CONNECTED
      {1248, DeviceError::unavailable},      // ERROR_NO_MORE_DEVICES
      {1801, DeviceError::unavailable},      // ERROR_INVALID_PRINTER_NAME
      {3012, DeviceError::unavailable},      // ERROR_PRINTER_NOT_FOUND
      {6, DeviceError::io_error},            // ERROR_INVALID_HANDLE
      {87, DeviceError::io_error},           // ERROR_INVALID_PARAMETER
      {0xFFFFFFFF, DeviceError::io_error},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(platform::windows::device_error_for_system_error(c.error)),
              static_cast<int>(c.failure))
        << c.error;
}

}  // namespace
