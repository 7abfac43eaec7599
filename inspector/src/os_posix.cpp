/*
 * Formats system error codes, reads environment variables and writes to the standard streams
 * through POSIX calls. Both writers go through one loop that carries on until the text is used up
 * or a write fails. Turning SIGPIPE off first lets a closed pipe reach that loop as an ordinary
 * error.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <unistd.h>

#include "os.h"

namespace varnel {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string result = text;
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    result += " (os error ";
    result += std::to_string(code);
    result += ')';
    return result;
}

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
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            return ChainedError::from_errno(errno);
        }
        // write may take only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(written));
    }
    return ok_status();
}

}  // namespace

Status write_stdout(std::string_view text) { return write_fd(STDOUT_FILENO, text); }

void write_stderr(std::string_view text) { (void)write_fd(STDERR_FILENO, text); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace varnel
