/*
 * Grows an error's chain one context at a time and lays it out as text, the top message first and
 * then the causes in stored order.
 */
#include "chained_error.h"

#include <cstdio>

namespace varnel {

ChainedError ChainedError::from_errno(int code) { return ChainedError(os_error_text(code)); }

ChainedError ChainedError::context(std::string message) && {
    // The old top has to move into causes_ before message_ is overwritten. Inserting at the front
    // keeps the nearest cause first.
    causes_.insert(causes_.begin(), std::move(message_));
    message_ = std::move(message);
    return std::move(*this);
}

namespace {

// Appends `text`, indenting every line after the first by `indent`.
void append_indented(std::string& out, const std::string& text, std::string_view indent) {
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
}

}  // namespace

std::string ChainedError::report() const {
    std::string out = "Error: " + message_;
    if (!causes_.empty()) {
        out += "\n\nCaused by:";
        if (causes_.size() == 1) {
            out += "\n    ";
            append_indented(out, causes_.front(), "    ");
        } else {
            for (size_t i = 0; i < causes_.size(); ++i) {
                char label[32];
                // The five-column index, the colon and the blank take seven columns, the same as
                // the indent for a cause's later lines.
                std::snprintf(label, sizeof label, "\n%5zu: ", i);
                out += label;
                append_indented(out, causes_[i], "       ");
            }
        }
    }
    out += '\n';
    return out;
}

}  // namespace varnel
