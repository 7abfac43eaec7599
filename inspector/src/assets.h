// The DevTools front-end compiled into the program, and the handler that
// serves it to the web view on the private "devtools" scheme.
//
// The table is generated at build time from the front-end directory, sorted
// byte-wise by path; its bytes live in read-only data for the whole process.
// Nothing is loaded or indexed at start-up. The handler is stateless and
// knows nothing about any web-view engine: the back-end converts its own
// request and response types to and from the small values below.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct FrontendAsset {
    std::string_view path;             // "entrypoints/js_app/js_app.js"
    std::span<const std::byte> bytes;  // the file, unchanged; static storage
};

class AssetTable {
public:
    explicit constexpr AssetTable(std::span<const FrontendAsset> entries) : entries_(entries) {}

    // The entry whose path equals `key` once every '\' is turned into '/';
    // nothing else is normalised. nullptr on a miss.
    const FrontendAsset* find(std::string_view key) const;

    std::span<const FrontendAsset> entries() const { return entries_; }

private:
    std::span<const FrontendAsset> entries_;
};

// The table built into this program.
const AssetTable& frontend_assets();

// The scheme name shared by the URL composition, the registration and the handler.
inline constexpr std::string_view DEVTOOLS_SCHEME = "devtools";

struct HttpHeader {
    std::string name;
    std::string value;
};

struct DevtoolsRequest {
    std::string method;
    std::string uri;  // "devtools://localhost/js_app.html?ws=..."
    std::vector<HttpHeader> headers;
    std::vector<std::byte> body;
};

struct DevtoolsResponse {
    int status = 0;                    // 200 or 404
    std::vector<HttpHeader> headers;   // exactly one: "content-type"
    std::span<const std::byte> body;   // borrowed from static storage
};

// Called exactly once per request, before handle_devtools_request returns.
using DevtoolsResponder = std::function<void(DevtoolsResponse)>;

// Serves one request from frontend_assets(). `webview_id` is ignored.
void handle_devtools_request(std::string_view webview_id, DevtoolsRequest request,
                             const DevtoolsResponder& responder);

// "text/javascript; charset=utf-8" for "a/b.js", and so on; static text.
std::string_view content_type_for(std::string_view name);

}  // namespace varnel
