// Process facilities: the environment and the console. One implementation
// per platform (os_posix.cpp here).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chained_error.h"

namespace varnel {

// The variable's value; nullopt when it is not set.
std::optional<std::string> environment_value(const char* name);

// Writes every byte to standard output, or fails with the system error.
Status write_stdout(std::string_view text);

// Best effort: there is nowhere left to report a failure of standard error.
void write_stderr(std::string_view text);

// A closed pipe on standard output must come back as a write error, not
// end the process.
void ignore_broken_pipe();

}  // namespace varnel
