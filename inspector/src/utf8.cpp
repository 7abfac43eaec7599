/*
 * Validates UTF-8 and, building on that, narrows text to one byte per character. latin1_text
 * validates first because its loop reads each second byte without a bounds check.
 */
#include "utf8.h"

namespace varnel {

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the rejection.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Counts the lead byte too: a lone 0xC3 has 1 byte left and needs 1 extra, so 1 <= 1 fails
        // before p[1] is read.
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= extra; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += extra + 1;
    }
    return true;
}

std::optional<std::string> latin1_text(std::string_view utf8) {
    if (!is_valid_utf8(utf8)) return std::nullopt;
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0 || c > 0xC3) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {  // 0xC2 or 0xC3 (valid UTF-8 leaves no other lead below 0xC4)
            // For 0xC3 0xA9 the lead gives 0xC0 and the second byte 0x29, together 0xE9; ++i
            // consumes that second byte.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        }
    }
    return out;
}

}  // namespace varnel
