// The "devtools" scheme handler on arbitrary requests.
//  - The responder is called exactly once, before the handler returns, with
//    status 200 or 404 and exactly one header, "content-type".
//  - A 200 body is exactly the bytes of a table entry (the same static
//    range, not a copy) and its type is that of the entry's name; a 404 body
//    is "Not Found" as text/plain.
//  - For URIs built as devtools://<host>/<path>[?query][#fragment], the
//    entry is the one named by the path without its leading slashes
//    (js_app.html for none), backslashes read as "/".
//  - AssetTable::find agrees with a plain scan of the table.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets.h"
#include "fuzz_check.h"

namespace {

using namespace varnel;

const FrontendAsset* scan(std::string_view key) {
    std::string normalised(key);
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    for (const FrontendAsset& entry : frontend_assets().entries())
        if (entry.path == normalised) return &entry;
    return nullptr;
}

struct Served {
    int calls = 0;
    DevtoolsResponse response;
};

Served serve(const std::string& uri, std::string method, std::string body) {
    Served served;
    DevtoolsRequest request{std::move(method), uri, {{"accept", "*/*"}}, {}};
    for (char c : body) request.body.push_back(static_cast<std::byte>(c));
    handle_devtools_request("1", std::move(request), [&](DevtoolsResponse response) {
        ++served.calls;
        served.response = std::move(response);
    });
    const DevtoolsResponse& r = served.response;
    FUZZ_CHECK(served.calls == 1, uri + ": responder called " + std::to_string(served.calls) + " times");
    FUZZ_CHECK(r.status == 200 || r.status == 404, uri + ": status " + std::to_string(r.status));
    FUZZ_CHECK(r.headers.size() == 1 && r.headers[0].name == "content-type", uri);
    if (r.status == 200) {
        const FrontendAsset* owner = nullptr;
        for (const FrontendAsset& entry : frontend_assets().entries())
            if (entry.bytes.data() == r.body.data() && entry.bytes.size() == r.body.size()) owner = &entry;
        FUZZ_CHECK(owner != nullptr, uri + ": a 200 body that is no table entry");
        FUZZ_CHECK(r.headers[0].value == content_type_for(owner->path), uri + ": " + r.headers[0].value);
    } else {
        const std::string_view text(reinterpret_cast<const char*>(r.body.data()), r.body.size());
        FUZZ_CHECK(text == "Not Found", uri);
        FUZZ_CHECK(r.headers[0].value == "text/plain; charset=utf-8", uri);
    }
    return served;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const auto entries = frontend_assets().entries();
    FUZZ_CHECK(!entries.empty(), "empty table");

    switch (provider.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {  // Any URI at all.
            const std::string uri = provider.ConsumeRemainingBytesAsString();
            serve(uri, "GET", "");
            auto found = frontend_assets().find(uri);
            FUZZ_CHECK(found == scan(uri), uri);
            break;
        }
        case 1: {  // devtools://host/path?query#fragment, with a known expected answer.
            std::string host = provider.ConsumeRandomLengthString(16);
            host.erase(std::remove_if(host.begin(), host.end(),
                                      [](char c) { return c == '/' || c == '?' || c == '#' || c == '\\'; }),
                       host.end());
            std::string name;
            if (provider.ConsumeBool()) {
                // A real entry, possibly with backslashes and a changed byte.
                name = std::string(entries[provider.ConsumeIntegralInRange<size_t>(0, entries.size() - 1)].path);
                if (provider.ConsumeBool()) std::replace(name.begin(), name.end(), '/', '\\');
                if (provider.ConsumeBool() && !name.empty())
                    name[provider.ConsumeIntegralInRange<size_t>(0, name.size() - 1)] = provider.ConsumeIntegral<char>();
            } else {
                name = provider.ConsumeRandomLengthString(64);
            }
            name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '?' || c == '#'; }),
                       name.end());
            const std::string slashes(provider.ConsumeIntegralInRange<size_t>(0, 3), '/');
            std::string tail;
            if (provider.ConsumeBool()) tail += "?" + provider.ConsumeRandomLengthString(32);
            if (provider.ConsumeBool()) tail += "#" + provider.ConsumeRandomLengthString(8);
            const std::string method = provider.ConsumeRandomLengthString(8);
            const std::string body = provider.ConsumeRemainingBytesAsString();

            std::string path = slashes + name;
            if (!path.empty() && path.front() != '/') path.insert(0, "/");  // else it joins the host
            std::string expected_name = path.substr(std::min(path.find_first_not_of('/'), path.size()));
            if (expected_name.empty()) expected_name = "js_app.html";
            const FrontendAsset* expected = scan(expected_name);
            const std::string uri = "devtools://" + host + path + tail;
            const Served served = serve(uri, method, body);
            if (expected) {
                FUZZ_CHECK(served.response.status == 200, uri + " should find " + std::string(expected->path));
                FUZZ_CHECK(served.response.body.data() == expected->bytes.data() &&
                               served.response.body.size() == expected->bytes.size(),
                           uri + ": not the bytes of " + std::string(expected->path));
                FUZZ_CHECK(served.response.headers[0].value == content_type_for(expected_name), uri);
            } else {
                FUZZ_CHECK(served.response.status == 404, uri + " should not be found");
            }
            break;
        }
        default: {  // Lookups of arbitrary keys.
            const std::string key = provider.ConsumeRemainingBytesAsString();
            FUZZ_CHECK(frontend_assets().find(key) == scan(key), key);
        }
    }
    return 0;
}
