// The POSIX host's printer failures: each errno the lp driver and the
// system give a failed write, as the device error the program reports.
#include "platform/posix_errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::DeviceError;

TEST(PosixPrinterErrors, ErrnoToDeviceError) {
  struct Case {
    int errno_value;
    DeviceError failure;
  };
  const Case cases[] = {
      {0, DeviceError::none},
      {ENOSPC, DeviceError::out_of_paper},  // the lp driver's paper-out
      {ETIMEDOUT, DeviceError::timeout},
      {EBUSY, DeviceError::timeout},
      {EAGAIN, DeviceError::timeout},
      {EIO, DeviceError::fault},
      {EACCES, DeviceError::permission_denied},
      {EPERM, DeviceError::permission_denied},
      {EROFS, DeviceError::permission_denied},
      {ENOENT, DeviceError::unavailable},
      {ENODEV, DeviceError::unavailable},
      {ENXIO, DeviceError::unavailable},
      {EINVAL, DeviceError::io_error},
      {EBADF, DeviceError::io_error},
      {0x7FFF, DeviceError::io_error},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(platform::device_error_for_errno(c.errno_value)), static_cast<int>(c.failure))
        << c.errno_value;
}

}  // namespace
