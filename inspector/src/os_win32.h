// Windows text conversions the platform units share: the system speaks
// UTF-16, the viewer UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The system's text for a Windows or Winsock error code, without its line
// break; Microsoft's English text for the socket errors where the system has
// none (Wine lacks several). nullopt when neither has one.
std::optional<std::string> system_message(unsigned long code);

// Strict: nullopt when `text` holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::wstring_view text);

// Lenient: every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::wstring_view text);

// nullopt when `text` is not valid UTF-8.
std::optional<std::wstring> utf8_to_utf16(std::string_view text);

// How many UTF-16 units of `text` the next console write takes: all of
// them when they fit in `limit`, else `limit`, or one less where `limit`
// would cut a surrogate pair in two. Never 0 for a non-empty text and a
// limit of 2 or more.
size_t console_chunk_length(std::wstring_view text, size_t limit);

// The program's arguments from a full command line, split by the system's
// rules (CommandLineToArgvW) and converted lossily, the program name dropped.
std::vector<std::string> utf8_arguments(const wchar_t* command_line);

}  // namespace varnel
