/*
 * Turns errno values into printer device errors through a table checked at compile time.
 */
#include "platform/posix_errors.hpp"

#include <cerrno>

#include "platform/device_errors.hpp"

namespace platform {

namespace {

constexpr DeviceErrorCodes<int> errno_meanings[] = {
    {DeviceError::none, {0}},
    {DeviceError::out_of_paper, {ENOSPC}},  // the lp driver's paper-out
    {DeviceError::timeout, {ETIMEDOUT, EBUSY, EAGAIN}},
    {DeviceError::fault, {EIO}},
    {DeviceError::permission_denied, {EACCES, EPERM, EROFS}},
    {DeviceError::unavailable, {ENOENT, ENODEV, ENXIO}},
};
// Lookup stops at the first match, so a code in two rows fails the build.
static_assert(each_code_once(errno_meanings));

}  // namespace

DeviceError device_error_for_errno(int errno_value) {
  // EINVAL, for one, is in no row and gives io_error.
  return device_error_of(errno_meanings, errno_value);
}

}  // namespace platform
