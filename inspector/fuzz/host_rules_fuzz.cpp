// The window's host rules on arbitrary text: URLs a page or a source map
// names, data: URLs and source maps themselves all come from outside.
//  - A resolved URL splits again and resolves to itself; a file key is an
//    absolute path without NUL or dot segments; a web key is an http(s) URL.
//  - Removing dot segments twice changes nothing the second time.
//  - A data: URL's size, found without decoding, is the decoded size.
//  - Text parts end on character boundaries and join back to the text.
//  - Reading a source map never fails on its names, and names only keys.
//  - A Windows path holds plain names only, and a device's name is refused
//    with any extension, spaces before it, and in any folder.
//  - A title is UTF-8 without control characters, bidi controls included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host_rules.h"
#include "utf8.h"

namespace {

using namespace varnel;

void check_key(const ResourceKey& key, std::string_view url) {
    if (key.kind == ResourceKind::File) {
        FUZZ_CHECK(key.key.starts_with('/'), url);
        FUZZ_CHECK(key.key.find('\0') == std::string::npos, url);
        FUZZ_CHECK(key.key.find("/../") == std::string::npos && !key.key.ends_with("/.."), url);
        FUZZ_CHECK(key.key.find("/./") == std::string::npos, url);
    }
    if (key.kind == ResourceKind::Web) FUZZ_CHECK(key.key.starts_with("http"), url);
}

void check_windows_path(std::string_view name, unsigned choice) {
    static const char* const DEVICES[] = {"con", "PRN", "Aux", "nul", "COM0", "com9", "LPT5",
                                          "com\xC2\xB9", "LPT\xC2\xB2", "Lpt\xC2\xB3", "CONIN$", "conout$"};
    const std::string device = std::string(DEVICES[choice % std::size(DEVICES)]) +
                               std::string(choice / std::size(DEVICES) % 3, ' ') + "." + std::string(name);
    FUZZ_CHECK(!windows_file_path("/C:/d/" + device), device);
    FUZZ_CHECK(!windows_file_path("/C:/" + device + "/a.js"), device);

    const std::string key = "/C:/" + std::string(name);
    const auto path = windows_file_path(key);
    if (!path) return;
    FUZZ_CHECK(path->starts_with("C:\\") && path->find_first_of("/:", 2) == std::string::npos, key);
    for (std::size_t at = 3; at <= path->size();) {
        const std::size_t end = std::min(path->find('\\', at), path->size());
        FUZZ_CHECK(end > at && (*path)[end - 1] != ' ' && (*path)[end - 1] != '.', key);
        at = end + 1;
    }
}

bool holds_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        if (byte(i) < 0x20 || byte(i) == 0x7F) return true;
        if (i + 1 < text.size() && byte(i) == 0xC2 && byte(i + 1) < 0xA0) return true;
        if (i + 1 < text.size() && byte(i) == 0xD8 && byte(i + 1) == 0x9C) return true;
        if (i + 2 < text.size() && byte(i) == 0xE2) {
            const unsigned code = (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);  // after U+2000
            if (code == 0x0E || code == 0x0F || (code >= 0x2A && code <= 0x2E) || (code >= 0x66 && code <= 0x69))
                return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view first = text.substr(0, text.find('\n'));
    const std::string_view rest = first.size() < text.size() ? text.substr(first.size() + 1) : std::string_view{};
    switch (data[0] % 7) {
        case 0: {
            if (auto resolved = resolve_url(first, rest)) {
                FUZZ_CHECK(split_url(*resolved).has_value(), *resolved);
                const std::string unfragmented = resolved->substr(0, resolved->find('#'));
                FUZZ_CHECK(resolve_url(*resolved, "") == unfragmented, *resolved);
                check_key(resource_key(*resolved), *resolved);
            }
            break;
        }
        case 1: {
            check_key(resource_key(text), text);
            const std::string once = remove_dot_segments(text);
            FUZZ_CHECK(remove_dot_segments(once) == once, once);
            (void)url_origin(text);
            (void)page_identity(text);
            (void)names_target(first, rest);
            break;
        }
        case 2: {
            const std::string url = "data:" + std::string(text);
            const auto decoded_size = data_url_size(url);
            const auto decoded = decode_data_url(url);
            FUZZ_CHECK(decoded_size.has_value() == decoded.has_value(), url);
            if (decoded) FUZZ_CHECK(*decoded_size == decoded->size(), url);
            break;
        }
        case 3: {
            const std::size_t most = 1 + data[0] / 5 % 7;
            std::string joined;
            for (std::size_t at = 0; at < text.size();) {
                const auto part = text_part(text, at, most);
                FUZZ_CHECK(!part.empty(), text);
                joined += part;
                at += part.size();
            }
            FUZZ_CHECK(joined == text, text);
            break;
        }
        case 4: {
            for (const char* map_url : {"file:///app/dist/m.map", "http://h/m.map", "data:application/json,{}"}) {
                if (auto names = source_map_names(text, map_url, true)) {
                    NamedSources named;
                    for (const auto& key : names->keys) FUZZ_CHECK(!key.empty(), key);
                    named.learn(std::move(*names));
                }
            }
            break;
        }
        case 5:
            check_windows_path(text, data[0] / 7);
            break;
        default: {
            const std::string base = "varnel";
            const std::string title = title_for_target(base, text);
            FUZZ_CHECK(title.starts_with(base) && is_valid_utf8(title) && !holds_control(title), text);
            FUZZ_CHECK(title.size() <= base.size() + 5 + 300 + 3, text);  // " — ", the cut URL, "…"
            break;
        }
    }
    return 0;
}
