// The window's host rules on arbitrary text: URLs a page or a source map
// names, data: URLs and source maps themselves all come from outside.
//  - A resolved URL splits again and resolves to itself; a file key is an
//    absolute path without NUL or dot segments; a web key is an http(s) URL.
//  - Removing dot segments twice changes nothing the second time.
//  - A data: URL's size, found without decoding, is the decoded size.
//  - Text parts end on character boundaries and join back to the text.
//  - Reading a source map never fails on its names, and names only keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host_rules.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view first = text.substr(0, text.find('\n'));
    const std::string_view rest = first.size() < text.size() ? text.substr(first.size() + 1) : std::string_view{};
    switch (data[0] % 5) {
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
        default: {
            for (const char* map_url : {"file:///app/dist/m.map", "http://h/m.map", "data:application/json,{}"}) {
                if (auto names = source_map_names(text, map_url, true)) {
                    NamedSources named;
                    for (const auto& key : names->keys) FUZZ_CHECK(!key.empty(), key);
                    named.learn(std::move(*names));
                }
            }
            break;
        }
    }
    return 0;
}
