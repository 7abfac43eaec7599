// Strict UTF-8 validation: shortest forms only, no surrogates, nothing above
// U+10FFFF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

bool is_valid_utf8(std::string_view bytes);

// `utf8` in ISO 8859-1, the encoding of X11's STRING, when every character
// is U+0001..U+00FF; otherwise none, as that target cannot carry the text
// (STRING holds no NUL).
std::optional<std::string> latin1_text(std::string_view utf8);

}  // namespace varnel
