#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "os.h"

namespace varnel {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

namespace {

Status write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return ChainedError::from_errno(errno);
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return ok_status();
}

}  // namespace

Status write_stdout(std::string_view text) { return write_fd(STDOUT_FILENO, text); }

void write_stderr(std::string_view text) { (void)write_fd(STDERR_FILENO, text); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace varnel
