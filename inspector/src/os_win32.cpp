// Process facilities on Windows: error texts, the environment, the console,
// and the UTF-16 conversions behind them.
#include <windows.h>

#include <shellapi.h>

#include <utility>

#include "os.h"
#include "os_win32.h"

namespace varnel {

namespace {

// Microsoft's English texts for the socket errors the viewer can meet, used
// where the system has none of its own (Wine lacks several), so that the
// report reads as it would on Windows.
constexpr std::pair<int, const char*> FALLBACK_TEXTS[] = {
    {2, "The system cannot find the file specified."},
    {5, "Access is denied."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10049, "The requested address is not valid in its context."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10058,
     "A request to send or receive data was disallowed because the socket had already been shut down in "
     "that direction with a previous shutdown call."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of "
     "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {11001, "No such host is known."},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the local server did "
     "not receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

// Asks the system first and turns to FALLBACK_TEXTS only when that gives nothing, or nothing but
// trailing blanks and line breaks.
std::optional<std::string> system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to memory of its own in buffer, hence the
    // cast of the pointer's address. IGNORE_INSERTS leaves placeholders such as %1 as they are,
    // since no arguments are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) text = utf16_to_utf8_lossy(std::wstring_view(buffer, length));
    // The text has been copied into a string by now, so the system's buffer can go back through
    // LocalFree, which FormatMessageW's allocation calls for.
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return text;
    for (const auto& [known, fallback] : FALLBACK_TEXTS)
        if (static_cast<unsigned long>(known) == code) return std::string(fallback);
    return std::nullopt;
}

namespace {

// The console takes UTF-16 (WriteConsoleW), in chunks of at most this many
// units; pipes and files get the UTF-8 bytes unchanged, with no line-end
// translation.
constexpr size_t CONSOLE_CHUNK = 8192;

// Sends text either to a console as UTF-16 or to a pipe or file as bytes, looping in both cases
// because one call may take less than it is given. Empty text succeeds without a write, provided
// the handle is valid.
Status write_handle(DWORD which, std::string_view text) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return ChainedError::from_errno(static_cast<int>(ERROR_INVALID_HANDLE));
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so its result tells a console from a
    // redirected stream.
    if (::GetConsoleMode(handle, &mode)) {
        // Text that is not valid UTF-8 is still written, one unit for each byte, rather than
        // refused.
        const std::wstring wide = utf8_to_utf16(text).value_or(std::wstring(text.begin(), text.end()));
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(console_chunk_length(rest, CONSOLE_CHUNK));
            // A call that succeeds but writes nothing also counts as a failure; otherwise rest
            // would never shrink and the loop would not end.
            if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0)
                return ChainedError::from_errno(static_cast<int>(::GetLastError()));
            rest.remove_prefix(written);
        }
        return ok_status();
    }
    while (!text.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length. Capping a chunk at 0x40000000 bytes (1 GiB) keeps the
        // cast from cutting off the high bits of a larger size; the loop sends the remainder.
        const DWORD chunk = text.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(text.size());
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr))
            return ChainedError::from_errno(static_cast<int>(::GetLastError()));
        // No progress without an error would repeat for ever, so it is reported with a message of
        // its own.
        if (written == 0) return ChainedError("failed to write whole buffer");
        text.remove_prefix(written);
    }
    return ok_status();
}

// Converts in two passes, the first to measure and the second to fill. Both callers pass only
// well-formed UTF-16, one having checked it and the other repaired it; with flags 0 the system
// would replace a bad unit without saying so.
std::string convert_to_utf8(std::wstring_view text) {
    // The system call rejects a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A code point above U+FFFF takes two units, a high half in D800 to DBFF followed by a low half in
// DC00 to DFFF. Either one without its partner is unpaired.
bool is_high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

size_t console_chunk_length(std::wstring_view text, size_t limit) {
    // This return also keeps text[limit] below within bounds: past it, the text has at least limit
    // + 1 units.
    if (text.size() <= limit) return text.size();
    // A pair cut after its high half would reach the console as two
    // unpaired surrogates; the pair goes whole into the next chunk instead.
    if (limit >= 2 && is_high(text[limit - 1]) && is_low(text[limit])) return limit - 1;
    return limit;
}

// Steps over whole pairs, so any surrogate met on its own is unpaired and ends the conversion. A
// low half before a high half fails too, as order matters.
std::optional<std::string> utf16_to_utf8(std::wstring_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_high(text[i]) && i + 1 < text.size() && is_low(text[i + 1])) {
            ++i;
        } else if (is_high(text[i]) || is_low(text[i])) {
            return std::nullopt;
        }
    }
    return convert_to_utf8(text);
}

std::string utf16_to_utf8_lossy(std::wstring_view text) {
    std::wstring repaired(text);
    for (size_t i = 0; i < repaired.size(); ++i) {
        if (is_high(repaired[i]) && i + 1 < repaired.size() && is_low(repaired[i + 1])) {
            ++i;
        } else if (is_high(repaired[i]) || is_low(repaired[i])) {
            // U+FFFD is a single unit, so the replacement happens in place and the positions of
            // the other units stay the same.
            repaired[i] = 0xFFFD;
        }
    }
    return convert_to_utf8(repaired);
}

std::optional<std::wstring> utf8_to_utf16(std::string_view text) {
    // Empty text is valid, but the call below returns 0 for a length of 0 just as it does for an
    // error, so it has to be told apart first.
    if (text.empty()) return std::wstring();
    // MB_ERR_INVALID_CHARS makes malformed bytes fail the call with 0, instead of having them
    // replaced; that is how invalid UTF-8 is detected.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::vector<std::string> utf8_arguments(const wchar_t* command_line) {
    std::vector<std::string> args;
    int count = 0;
    // The pointers and the strings they point to share one block, so a single LocalFree releases
    // them, after each string has been converted. A failed split gives an empty list.
    wchar_t** argv = ::CommandLineToArgvW(command_line, &count);
    if (argv == nullptr) return args;
    // Element 0 is the program name, so copying starts at 1.
    for (int i = 1; i < count; ++i) args.push_back(utf16_to_utf8_lossy(argv[i]));
    ::LocalFree(argv);
    return args;
}

std::string os_error_text(int code) {
    // A code that neither the system nor the table knows still gets a readable line: "Unknown
    // error (os error N)", with its number.
    std::string result = system_message(static_cast<unsigned long>(code)).value_or("Unknown error");
    result += " (os error ";
    result += std::to_string(code);
    result += ')';
    return result;
}

std::optional<std::string> environment_value(const char* name) {
    const auto wide_name = utf8_to_utf16(name);
    // A name that is not valid UTF-8 cannot be looked up and is reported as unset.
    if (!wide_name) return std::nullopt;
    // 256 units are a first guess. A value of 5000 units makes the first call return 5001, the
    // buffer grows to that, and the second call returns 5000. It is a loop because the value could
    // grow again between two calls.
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
        // 0 comes back both for a missing variable and for an empty one; only the last error
        // separates them, which is why it is cleared before the call.
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set, and empty
        }
        // On success n leaves out the terminating null and is therefore below the buffer size; any
        // other n is the size needed.
        if (n < value.size()) {
            value.resize(n);
            return utf16_to_utf8(value);  // an unpaired surrogate counts as unset
        }
        value.resize(n);  // n counts the terminating null here
    }
}

Status write_stdout(std::string_view text) { return write_handle(STD_OUTPUT_HANDLE, text); }

void write_stderr(std::string_view text) { (void)write_handle(STD_ERROR_HANDLE, text); }

// Windows raises no signal for a closed pipe: the write fails with an error.
void ignore_broken_pipe() {}

}  // namespace varnel
