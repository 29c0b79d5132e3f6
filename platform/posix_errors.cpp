#include "platform/posix_errors.hpp"

#include <cerrno>

namespace platform {

DeviceError device_error_for_errno(int errno_value) {
  switch (errno_value) {
    case 0:
      return DeviceError::none;
    case ENOSPC:
      return DeviceError::out_of_paper;  // the lp driver's paper-out
    case ETIMEDOUT:
    case EBUSY:
    case EAGAIN:
      return DeviceError::timeout;
    case EIO:
      return DeviceError::fault;
    case EACCES:
    case EPERM:
    case EROFS:
      return DeviceError::permission_denied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return DeviceError::unavailable;
    default:
      return DeviceError::io_error;
  }
}

}  // namespace platform
