// The executable's side of the GUI module's boundary: the table of services
// it hands the module (window_host_posix.cpp).
#pragma once

#include "window_backend.h"

namespace varnel {

// Filled from the run's host services (host_services.h) when called; lives
// as long as the process.
const VarnelHost& module_host();

}  // namespace varnel
