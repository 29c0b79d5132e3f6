// What a failed printer write's errno means for the program.
#pragma once

#include "platform/host.hpp"

namespace platform {

// The device error for the errno a write to the printer (the lp driver's
// device) failed with.
DeviceError device_error_for_errno(int errno_value);

}  // namespace platform
