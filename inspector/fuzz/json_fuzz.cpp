// The JSON reader and target selection on arbitrary bytes.
//  - A document that parses re-serialises to text that parses to an equal value.
//  - A failure names one of the reader's descriptions and ends in
//    " at line L column C", where L and C are a real position of the input
//    (C bytes into line L), and an end-of-input error points at the end.
//  - select_ws_target agrees with the parse: the same reader error under its
//    wrapper, or the target of the first element, or the body quoted whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "discovery.h"
#include "fuzz_check.h"
#include "json.h"

namespace {

using namespace varnel;

const std::set<std::string, std::less<>> DESCRIPTIONS = {
    "EOF while parsing a list", "EOF while parsing an object", "EOF while parsing a string",
    "EOF while parsing a value", "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
    "expected ident", "expected value", "expected `\"`", "invalid escape", "invalid number",
    "number out of range", "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string", "key must be a string",
    "lone leading surrogate in hex escape", "trailing comma", "trailing characters",
    "unexpected end of hex escape", "recursion limit exceeded",
};

// The byte offset that line `line`, column `column` names in `text`, if any.
std::optional<size_t> offset_of(std::string_view text, unsigned long line, unsigned long column) {
    size_t start = 0;
    for (unsigned long l = 1; l < line; ++l) {
        size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) return std::nullopt;
        start = lf + 1;
    }
    if (column > text.size() - start) return std::nullopt;
    if (text.substr(start, column).find('\n') != std::string_view::npos) return std::nullopt;
    return start + column;
}

void check_error_message(std::string_view text, const std::string& message) {
    static const std::regex shape("^(.*) at line ([0-9]+) column ([0-9]+)$");
    std::smatch m;
    FUZZ_CHECK(std::regex_match(message, m, shape), message);
    const std::string description = m[1];
    FUZZ_CHECK(DESCRIPTIONS.count(description) == 1, message);
    const unsigned long line = std::stoul(m[2]);
    const unsigned long column = std::stoul(m[3]);
    FUZZ_CHECK(line >= 1, message);
    auto offset = offset_of(text, line, column);
    FUZZ_CHECK(offset.has_value(), message);
    if (description.starts_with("EOF while parsing"))
        FUZZ_CHECK(*offset == text.size(), message);
    else
        FUZZ_CHECK(*offset >= 1, message);  // just past the offending byte
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto parsed = parse_json(text);
    if (parsed) {
        const std::string serialized = serialize_json(parsed.value());
        auto again = parse_json(serialized);
        FUZZ_CHECK(again.ok(), serialized + " -> " + (again ? "" : again.error().message()));
        FUZZ_CHECK(again.value() == parsed.value(), serialized);
        FUZZ_CHECK(serialize_json(again.value()) == serialized, serialized);
    } else {
        FUZZ_CHECK(parsed.error().causes().empty(), parsed.error().message());
        check_error_message(text, parsed.error().message());
    }

    auto target = select_ws_target(text);
    if (!parsed) {
        FUZZ_CHECK(!target.ok(), "selected a target from a document that does not parse");
        FUZZ_CHECK(target.error().message() == "inspector /json was not valid JSON", target.error().message());
        FUZZ_CHECK(target.error().causes().size() == 1 &&
                       target.error().causes()[0] == parsed.error().message(),
                   target.error().report());
        return 0;
    }
    const JsonValue* url = nullptr;
    if (const auto* list = std::get_if<JsonArray>(&parsed.value().data); list && !list->empty())
        url = (*list)[0].member("webSocketDebuggerUrl");
    if (url && url->is_string()) {
        const std::string& full = std::get<std::string>(url->data);
        FUZZ_CHECK(target.ok(), target.error().report());
        const std::string& got = target.value();
        // Exactly one known prefix removed, or none.
        if (full.starts_with("ws://"))
            FUZZ_CHECK(got == full.substr(5), got);
        else if (full.starts_with("wss://"))
            FUZZ_CHECK(got == full.substr(6), got);
        else
            FUZZ_CHECK(got == full, got);
    } else {
        FUZZ_CHECK(!target.ok(), "selected a target without a string webSocketDebuggerUrl");
        FUZZ_CHECK(target.error().message() ==
                       "no webSocketDebuggerUrl in inspector /json: " + std::string(text),
                   target.error().message());
        FUZZ_CHECK(target.error().causes().empty(), target.error().report());
    }
    return 0;
}
