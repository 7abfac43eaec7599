// Lookup in the compiled-in front-end table and the "devtools" scheme handler.
// The table itself (frontend_assets) is generated at build time.
#include "assets.h"

#include <algorithm>
#include <string>
#include <utility>

namespace varnel {

namespace {

// Paths are compared as unsigned bytes; std::string_view does exactly that
// (char_traits<char> orders like memcmp), which is the order the table was
// sorted in.
const FrontendAsset* search(std::span<const FrontendAsset> entries, std::string_view key) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const FrontendAsset& e, std::string_view k) { return e.path < k; });
    if (it == entries.end() || it->path != key) return nullptr;
    return &*it;
}

// The path component of a URI: after the scheme and the authority, up to the
// query or fragment. Not percent-decoded.
std::string_view uri_path(std::string_view uri) {
    std::string_view rest = uri;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!rest.empty() && is_alpha(rest.front())) {
        std::size_t i = 1;
        while (i < rest.size() && (is_alpha(rest[i]) || (rest[i] >= '0' && rest[i] <= '9') ||
                                   rest[i] == '+' || rest[i] == '-' || rest[i] == '.')) {
            ++i;
        }
        if (i < rest.size() && rest[i] == ':') rest.remove_prefix(i + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

constexpr std::string_view DEFAULT_DOCUMENT = "js_app.html";
constexpr std::string_view NOT_FOUND_TYPE = "text/plain; charset=utf-8";
constexpr char NOT_FOUND_BODY[] = "Not Found";

}  // namespace

const FrontendAsset* AssetTable::find(std::string_view key) const {
    if (key.find('\\') == std::string_view::npos) {
        // Nothing to normalise: search with the key itself and spare the copy.
        return search(entries_, key);
    }
    std::string normalised(key);
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    return search(entries_, normalised);
}

std::string_view content_type_for(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
    struct Row {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Row TYPES[] = {
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"avif", "image/avif"},
        {"wasm", "application/wasm"},
        {"woff2", "font/woff2"},
    };
    for (const Row& row : TYPES) {
        if (row.ext == ext) return row.type;
    }
    return "application/octet-stream";
}

void handle_devtools_request(std::string_view /*webview_id*/, DevtoolsRequest request,
                             const DevtoolsResponder& responder) {
    std::string_view name = uri_path(request.uri);
    name.remove_prefix(std::min(name.find_first_not_of('/'), name.size()));
    if (name.empty()) name = DEFAULT_DOCUMENT;

    DevtoolsResponse response;
    if (const FrontendAsset* asset = frontend_assets().find(name)) {
        response.status = 200;
        response.headers.push_back({"content-type", std::string(content_type_for(name))});
        response.body = asset->bytes;
    } else {
        response.status = 404;
        response.headers.push_back({"content-type", std::string(NOT_FOUND_TYPE)});
        response.body = std::as_bytes(std::span(NOT_FOUND_BODY, sizeof NOT_FOUND_BODY - 1));
    }

    // `name` points into the request: it is not used past this point.
    { DevtoolsRequest released = std::move(request); }
    responder(std::move(response));
}

}  // namespace varnel
