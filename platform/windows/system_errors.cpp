#include "platform/windows/system_errors.hpp"

namespace platform::windows {

DeviceError device_error_for_system_error(std::uint32_t error) {
  using namespace error_code;
  switch (error) {
    // A printer out of paper reports it as such; a full disk under a
    // printer file name is the nearest thing.
    case out_of_paper:
    case disk_full:
    case handle_disk_full:
      return DeviceError::out_of_paper;
    case not_ready:
    case sem_timeout:
    case timeout:
    case busy:
      return DeviceError::timeout;
    case write_fault:
    case gen_failure:
    case io_device:
      return DeviceError::fault;
    case access_denied:
    case write_protect:
    case sharing_violation:
    case lock_violation:
      return DeviceError::permission_denied;
    case file_not_found:
    case path_not_found:
    case bad_unit:
    case bad_netpath:
    case bad_net_name:
    case dev_not_exist:
    case invalid_name:
    case device_not_connected:
    case no_more_devices:
    case printer_not_found:
    case invalid_printer_name:
      return DeviceError::unavailable;
    default:
      return DeviceError::io_error;
  }
}

}  // namespace platform::windows
