// Strict UTF-8 validation: shortest forms only, no surrogates, nothing above
// U+10FFFF.
#pragma once

#include <string_view>

namespace varnel {

bool is_valid_utf8(std::string_view bytes);

}  // namespace varnel
