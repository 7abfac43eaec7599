// A strict JSON reader: one value per document, at most 127 open arrays and
// objects, and on failure a message naming the first problem with its byte
// line and column ("expected value at line 1 column 1"). Numbers are held as
// doubles; object members keep their order and a repeated name keeps the
// last value. There is no writer beyond the serialiser that tests use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chained_error.h"

namespace varnel {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> data;

    bool is_array() const { return std::holds_alternative<JsonArray>(data); }
    bool is_object() const { return std::holds_alternative<JsonObject>(data); }
    bool is_string() const { return std::holds_alternative<std::string>(data); }
    // The member's value, or nullptr; only for objects.
    const JsonValue* member(std::string_view name) const;

    friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// One object member, name then value (a plain struct rather than std::pair,
// whose traits clang cannot evaluate for a type that contains it).
struct JsonMember {
    std::string first;
    JsonValue second;

    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline constexpr int JSON_MAX_DEPTH = 127;

// The error's message is the reader's text with " at line L column C".
Result<JsonValue> parse_json(std::string_view text);

// parse_json for documents whose long strings are not needed (a source map's
// mappings and sourcesContent): every string is checked, but one whose
// text in the document is longer than `longest_kept_string` bytes is kept
// as an empty string, so that the tree stays small whatever the document.
Result<JsonValue> parse_json_outline(std::string_view text, size_t longest_kept_string);

// Reads `text` with exactly the checks and errors of parse_json but keeps
// only one value: the member `name` of the first element of a top-level
// array (the last one when the name repeats), when it is a string. Memory
// beyond the text stays small whatever the document's shape. An empty name
// is never looked for.
Result<std::optional<std::string>> first_element_string_member(std::string_view text, std::string_view name);

// Compact JSON text that parse_json reads back to an equal value
// (numbers printed with 17 significant digits).
std::string serialize_json(const JsonValue& value);

}  // namespace varnel
