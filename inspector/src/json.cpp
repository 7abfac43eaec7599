#include "json.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>

#include "utf8.h"

namespace varnel {

const JsonValue* JsonValue::member(std::string_view name) const {
    const auto* object = std::get_if<JsonObject>(&data);
    if (!object) return nullptr;
    for (const auto& [key, value] : *object)
        if (key == name) return &value;
    return nullptr;
}

namespace {

struct ParseFailure {
    const char* description;
    size_t position;  // byte offset the line and column are computed for
};

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text being read, the reading position, and where reading failed.
// Positions follow a well-known strict reader: an error points just past
// the offending byte, an end-of-input error at the end of the text.
struct Cursor {
    explicit Cursor(std::string_view text) : text(text) {}

    bool at_end() const { return index >= text.size(); }
    char peek() const { return text[index]; }
    bool next_is_digit() const { return !at_end() && is_digit(peek()); }

    // Skips whitespace; true when a byte follows.
    bool skip_whitespace() {
        while (!at_end() && is_json_whitespace(peek())) ++index;
        return !at_end();
    }

    bool fail_at(const char* description, size_t position) {
        failure = {description, position};
        return false;
    }
    // The byte at index is the offending one (or the input has ended).
    bool fail_at_peek(const char* description) {
        return fail_at(description, index < text.size() ? index + 1 : text.size());
    }
    // The offending byte has been consumed.
    bool fail_here(const char* description) { return fail_at(description, index); }
    bool fail_eof(const char* description) { return fail_at(description, text.size()); }

    std::string_view text;
    size_t index = 0;
    ParseFailure failure{"", 0};
};

// One number, from the '-' or digit at the cursor: its grammar first, then
// its value. The value comes from std::from_chars, correctly rounded and
// without a copy of the digits. A value out of its range is an overflow
// (infinity, an error) or an underflow (zero), told apart by what the
// grammar noted on the way: an all-zero significand and the power of ten of
// the leading significant digit.
class NumberReader {
public:
    explicit NumberReader(Cursor& cursor) : cursor_(cursor), start_(cursor.index) {}

    bool read(double& value) {
        if (!read_integer() || !read_fraction() || !read_exponent()) return false;
        if (exponent_beyond_int_) {
            value = signed_zero();
            return true;
        }
        return convert(value);
    }

private:
    bool read_integer() {
        Cursor& c = cursor_;
        if (c.peek() == '-') {
            negative_ = true;
            ++c.index;
        }
        if (c.at_end()) return c.fail_eof("EOF while parsing a value");
        const char first = c.text[c.index++];
        if (first == '0') {
            if (c.next_is_digit()) return c.fail_at_peek("invalid number");
            return true;
        }
        if (!is_digit(first)) return c.fail_here("invalid number");
        zero_significand_ = false;
        seen_significant_ = true;
        for (; c.next_is_digit(); ++c.index) ++magnitude_;
        return true;
    }

    bool read_fraction() {
        Cursor& c = cursor_;
        if (c.at_end() || c.peek() != '.') return true;
        ++c.index;
        size_t digits = 0;
        for (; c.next_is_digit(); ++c.index, ++digits) {
            const bool nonzero = c.peek() != '0';
            if (nonzero) zero_significand_ = false;
            if (!seen_significant_) {
                --magnitude_;
                seen_significant_ = nonzero;
            }
        }
        if (digits > 0) return true;
        if (c.at_end()) return c.fail_eof("EOF while parsing a value");
        return c.fail_at_peek("invalid number");
    }

    bool read_exponent() {
        Cursor& c = cursor_;
        if (c.at_end() || (c.peek() != 'e' && c.peek() != 'E')) return true;
        ++c.index;
        bool positive = true;
        if (!c.at_end() && (c.peek() == '+' || c.peek() == '-')) positive = c.text[c.index++] == '+';
        if (c.at_end()) return c.fail_eof("EOF while parsing a value");
        const char first = c.text[c.index++];
        if (!is_digit(first)) return c.fail_here("invalid number");
        long long exponent = first - '0';
        while (c.next_is_digit()) {
            exponent = exponent * 10 + (c.text[c.index++] - '0');
            if (exponent > 2147483647LL) return exponent_beyond_int(positive);
        }
        magnitude_ += positive ? exponent : -exponent;
        return true;
    }

    // An exponent past a 32-bit integer is out of every double's range:
    // reported at the digit where it overflows, or zero when the value is.
    bool exponent_beyond_int(bool positive) {
        Cursor& c = cursor_;
        if (!zero_significand_ && positive) return c.fail_here("number out of range");
        while (c.next_is_digit()) ++c.index;
        exponent_beyond_int_ = true;
        return true;
    }

    bool convert(double& value) {
        const char* begin = cursor_.text.data() + start_;
        const auto [end, error] = std::from_chars(begin, cursor_.text.data() + cursor_.index, value);
        (void)end;
        if (error != std::errc::result_out_of_range) return true;
        if (!zero_significand_ && magnitude_ > 0) return cursor_.fail_here("number out of range");
        value = signed_zero();
        return true;
    }

    double signed_zero() const { return negative_ ? -0.0 : 0.0; }

    Cursor& cursor_;
    const size_t start_;
    bool negative_ = false;
    bool zero_significand_ = true;
    bool seen_significant_ = false;
    long long magnitude_ = 0;  // of the leading significant digit, exponent included
    bool exponent_beyond_int_ = false;
};

// The grammar, by recursive descent. Every parse function takes a nullable
// output: with none it only checks, so that a document can be validated
// without holding more than its text. Arrays and objects are read by
// read_array and read_object, which own the brackets, separators and their
// errors and hand each element or member to a reader given by the caller:
// the tree below, or a reader that keeps less (FirstMemberKeeper).
class Reader : Cursor {
public:
    explicit Reader(std::string_view text, size_t longest_kept_string = std::string_view::npos)
        : Cursor(text), longest_kept_string_(longest_kept_string) {}

    const ParseFailure& failure() const { return Cursor::failure; }

    bool parse_value(JsonValue* out) {
        if (!skip_whitespace()) return fail_eof("EOF while parsing a value");
        switch (peek()) {
            case 'n': ++index; if (!parse_ident("ull")) return false; if (out) out->data = nullptr; return true;
            case 't': ++index; if (!parse_ident("rue")) return false; if (out) out->data = true; return true;
            case 'f': ++index; if (!parse_ident("alse")) return false; if (out) out->data = false; return true;
            case '"': return parse_string_value(out);
            case '[': return parse_array(out);
            case '{': return parse_object(out);
            default:
                if (peek() == '-' || is_digit(peek())) return parse_number(out);
                return fail_at_peek("expected value");
        }
    }

    // After the document's value: nothing but whitespace.
    bool parse_end_of_document() {
        if (skip_whitespace()) return fail_at_peek("trailing characters");
        return true;
    }

    // Whether the next byte after whitespace is `c`. Whitespace before a
    // value is skipped by its parse function anyway, so looking ahead
    // changes no error or position.
    bool next_is(char c) { return skip_whitespace() && peek() == c; }

    // At '['. Calls read_element(i) for the i-th element, with the position
    // at its first byte.
    template <class ReadElement>
    bool read_array(ReadElement&& read_element) {
        if (!enter_nesting()) return false;
        for (size_t i = 0;; ++i) {
            if (!skip_whitespace()) return fail_eof("EOF while parsing a list");
            if (peek() == ']') break;
            if (i > 0 && !take_separator(']', "expected `,` or `]`")) return false;
            if (!read_element(i)) return false;
        }
        leave_nesting();
        return true;
    }

    // At '{'. Calls read_member(name) for each member, with the position
    // after its ':'. Names are decoded only when asked for; otherwise
    // `name` is empty.
    template <class ReadMember>
    bool read_object(bool decode_names, ReadMember&& read_member) {
        if (!enter_nesting()) return false;
        for (bool first = true;; first = false) {
            if (!skip_whitespace()) return fail_eof("EOF while parsing an object");
            if (peek() == '}') break;
            if (!first && !take_separator('}', "expected `,` or `}`")) return false;
            if (peek() != '"') return fail_at_peek("key must be a string");
            std::string name;
            if (!parse_string(decode_names ? &name : nullptr)) return false;
            if (!skip_whitespace()) return fail_eof("EOF while parsing an object");
            if (peek() != ':') return fail_at_peek("expected `:`");
            ++index;
            if (!read_member(name)) return false;
        }
        leave_nesting();
        return true;
    }

    // At the opening quote; the decoded text is appended to `out`.
    bool parse_string(std::string* out) {
        ++index;
        return parse_string_rest(out);
    }

private:
    bool parse_ident(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (text[index++] != expected) return fail_here("expected ident");
        }
        return true;
    }

    bool parse_string_value(JsonValue* out) {
        if (!out) return parse_string(nullptr);
        if (longest_kept_string_ != std::string_view::npos) {
            // Checked once without keeping anything; kept on a second read
            // only when short enough.
            const size_t start = index;
            if (!parse_string(nullptr)) return false;
            if (index - start - 2 > longest_kept_string_) {
                out->data = std::string();
                return true;
            }
            index = start;
        }
        std::string s;
        if (!parse_string(&s)) return false;
        out->data = std::move(s);
        return true;
    }

    bool parse_number(JsonValue* out) {
        double value = 0;
        if (!NumberReader(*this).read(value)) return false;
        if (out) out->data = value;
        return true;
    }

    bool parse_array(JsonValue* out) {
        JsonArray items;
        if (!read_array([&](size_t) { return parse_value(out ? &items.emplace_back() : nullptr); })) return false;
        if (out) out->data = std::move(items);
        return true;
    }

    bool parse_object(JsonValue* out) {
        if (!out) return read_object(false, [&](std::string&) { return parse_value(nullptr); });
        JsonObject members;
        std::unordered_map<std::string, size_t> places;
        const bool read = read_object(true, [&](std::string& name) {
            JsonValue value;
            if (!parse_value(&value)) return false;
            set_member(members, places, std::move(name), std::move(value));
            return true;
        });
        if (!read) return false;
        out->data = std::move(members);
        return true;
    }

    // A repeated name keeps its first place and takes the new value. The
    // index of places spares a scan of the members for every new one, which
    // would make an object with many members quadratic.
    static void set_member(JsonObject& members, std::unordered_map<std::string, size_t>& places,
                           std::string key, JsonValue value) {
        auto [place, added] = places.try_emplace(key, members.size());
        if (!added) {
            members[place->second].second = std::move(value);
            return;
        }
        members.push_back({std::move(key), std::move(value)});
    }

    bool enter_nesting() {
        if (++depth_ > JSON_MAX_DEPTH) return fail_at_peek("recursion limit exceeded");
        ++index;
        return true;
    }

    // Past the closing bracket.
    void leave_nesting() {
        ++index;
        --depth_;
    }

    // The ',' before every element or member but the first; a ',' just
    // before the closing bracket is a trailing comma.
    bool take_separator(char closing, const char* expected) {
        if (peek() != ',') return fail_at_peek(expected);
        ++index;
        if (!skip_whitespace()) return fail_eof("EOF while parsing a value");
        if (peek() == closing) return fail_at_peek("trailing comma");
        return true;
    }

    // Escapes always decode to whole UTF-8 sequences, so the decoded text is
    // valid exactly when every raw run between escapes is: checking the runs
    // needs no copy.
    bool parse_string_rest(std::string* out) {
        bool valid = true;
        for (;;) {
            size_t start = index;
            while (!at_end() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20)
                ++index;
            const std::string_view run = text.substr(start, index - start);
            valid = valid && is_valid_utf8(run);
            if (out) out->append(run);
            if (at_end()) return fail_eof("EOF while parsing a string");
            char c = text[index++];
            if (c == '"') break;
            if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (!parse_escape(out)) return false;
        }
        if (!valid) return fail_here("invalid unicode code point");
        return true;
    }

    bool parse_escape(std::string* out) {
        if (at_end()) return fail_eof("EOF while parsing a string");
        char decoded;
        switch (text[index++]) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': return parse_unicode_escape(out);
            default: return fail_here("invalid escape");
        }
        if (out) *out += decoded;
        return true;
    }

    bool decode_hex_escape(unsigned& value) {
        if (text.size() - index < 4) {
            index = text.size();
            return fail_eof("EOF while parsing a string");
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_value(text[index++]);
            if (digit < 0) return fail_here("invalid escape");
            value = (value << 4) | static_cast<unsigned>(digit);
        }
        return true;
    }

    bool parse_unicode_escape(std::string* out) {
        unsigned high;
        if (!decode_hex_escape(high)) return false;
        if (high >= 0xDC00 && high <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        if (high < 0xD800 || high > 0xDBFF) {
            if (out) append_utf8(*out, high);
            return true;
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            if (text[index++] != expected) return fail_here("unexpected end of hex escape");
        }
        unsigned low;
        if (!decode_hex_escape(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        if (out) append_utf8(*out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
        return true;
    }

    int depth_ = 0;
    size_t longest_kept_string_;
};

// Reads a document with the reader's own checks but keeps, of all of it,
// only the member `name` of the first element of a top-level array, when
// that value is a string. It steers the reader only where that member can
// be: the top-level array, its first element when it is an object, and that
// object's own members; everything else is only checked.
class FirstMemberKeeper {
public:
    FirstMemberKeeper(Reader& reader, std::string_view name) : reader_(reader), name_(name) {}

    bool read_document() {
        const bool value_read = reader_.next_is('[') ? read_top_array() : reader_.parse_value(nullptr);
        return value_read && reader_.parse_end_of_document();
    }

    std::optional<std::string>& kept() { return kept_; }

private:
    bool read_top_array() {
        return reader_.read_array([&](size_t i) {
            if (i == 0 && reader_.next_is('{')) return read_first_element();
            return reader_.parse_value(nullptr);
        });
    }

    bool read_first_element() {
        return reader_.read_object(true, [&](const std::string& member) {
            if (member == name_) return keep_value();
            return reader_.parse_value(nullptr);
        });
    }

    // A string is kept; any other value, like any later repetition of the
    // name, replaces what was kept.
    bool keep_value() {
        kept_.reset();
        if (!reader_.next_is('"')) return reader_.parse_value(nullptr);
        std::string value;
        if (!reader_.parse_string(&value)) return false;
        kept_ = std::move(value);
        return true;
    }

    Reader& reader_;
    std::string_view name_;
    std::optional<std::string> kept_;
};

ChainedError located_error(std::string_view text, const ParseFailure& failure) {
    std::string_view before = text.substr(0, failure.position);
    size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t line = 1;
    for (size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
    return ChainedError(std::string(failure.description) + " at line " + std::to_string(line) +
                        " column " + std::to_string(failure.position - line_start));
}

void serialize_string(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void serialize_into(std::string& out, const JsonValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value.data)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&value.data)) {
        out += *b ? "true" : "false";
    } else if (const double* d = std::get_if<double>(&value.data)) {
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", *d);
        out += number;
    } else if (const auto* s = std::get_if<std::string>(&value.data)) {
        serialize_string(out, *s);
    } else if (const auto* array = std::get_if<JsonArray>(&value.data)) {
        out += '[';
        for (size_t i = 0; i < array->size(); ++i) {
            if (i) out += ',';
            serialize_into(out, (*array)[i]);
        }
        out += ']';
    } else {
        const auto& object = std::get<JsonObject>(value.data);
        out += '{';
        for (size_t i = 0; i < object.size(); ++i) {
            if (i) out += ',';
            serialize_string(out, object[i].first);
            out += ':';
            serialize_into(out, object[i].second);
        }
        out += '}';
    }
}

}  // namespace

Result<JsonValue> parse_json(std::string_view text) {
    Reader reader(text);
    JsonValue value;
    if (reader.parse_value(&value) && reader.parse_end_of_document()) return value;
    return located_error(text, reader.failure());
}

Result<JsonValue> parse_json_outline(std::string_view text, size_t longest_kept_string) {
    Reader reader(text, longest_kept_string);
    JsonValue value;
    if (reader.parse_value(&value) && reader.parse_end_of_document()) return value;
    return located_error(text, reader.failure());
}

Result<std::optional<std::string>> first_element_string_member(std::string_view text, std::string_view name) {
    Reader reader(text);
    if (name.empty()) {
        // No member is looked for under an empty name: the document is only checked.
        if (reader.parse_value(nullptr) && reader.parse_end_of_document()) return std::optional<std::string>();
        return located_error(text, reader.failure());
    }
    FirstMemberKeeper keeper(reader, name);
    if (!keeper.read_document()) return located_error(text, reader.failure());
    return std::move(keeper.kept());
}

std::string serialize_json(const JsonValue& value) {
    std::string out;
    serialize_into(out, value);
    return out;
}

}  // namespace varnel
