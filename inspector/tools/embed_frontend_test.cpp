// The generator run on a folder of awkward names (made by the build in
// VARNEL_TEST_FIXTURE_DIR): the table it produced must list every file under
// its exact name, byte-wise sorted, with the file's exact bytes.
#include "assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> table_paths() {
    std::vector<std::string> out;
    for (const FrontendAsset& e : frontend_assets().entries()) out.emplace_back(e.path);
    return out;
}

TEST(EmbedFrontend, NamesAreKeptAndSortedAsUnsignedBytes) {
    const std::vector<std::string> expected = {
        "%41 percent.txt",
        "Z.js",
        "_.js",
        "a-b.js",
        "a.b/c.js",
        "a.js",
        "a/b.js",
        "empty.txt",
        "hash#and$dollar.md",
        "js_app.html",
        "nested/deep/er/bytes.bin",
        "q?uestion.js",
        "quote\"d.js",
        "with space.js",
        "\xC3\xA9" "1.js",
        "\xC3\xA9t\xC3\xA9/\xC3\xBCn\xC3\xAF" "code.svg",
    };
    EXPECT_EQ(table_paths(), expected);
}

// Windows can name no file with '"' or '?': those entries (listed above)
// cannot be read back from the folder there.
bool nameable_here(std::string_view path) {
#ifdef _WIN32
    return path.find_first_of("\"?") == std::string_view::npos;
#else
    (void)path;
    return true;
#endif
}

// The C++ library of the Windows build opens files by their ANSI name; the
// wide call reaches every name.
std::optional<std::string> read_file(const fs::path& file) {
#ifdef _WIN32
    FILE* f = _wfopen(file.c_str(), L"rb");
#else
    FILE* f = std::fopen(file.c_str(), "rb");
#endif
    if (f == nullptr) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, n);
    std::fclose(f);
    return content;
}

TEST(EmbedFrontend, BytesMatchTheFolder) {
    const fs::path root = VARNEL_TEST_FIXTURE_DIR;
    std::vector<std::string> on_disk;
    for (const auto& de : fs::recursive_directory_iterator(root)) {
        if (de.is_regular_file()) on_disk.push_back(de.path().lexically_relative(root).generic_string());
    }
    std::sort(on_disk.begin(), on_disk.end());
    std::vector<std::string> expected = table_paths();
    std::erase_if(expected, [](const std::string& p) { return !nameable_here(p); });
    ASSERT_EQ(expected, on_disk);

    for (const FrontendAsset& e : frontend_assets().entries()) {
        if (!nameable_here(e.path)) continue;
        const auto content = read_file(root / fs::path(std::u8string(e.path.begin(), e.path.end())));
        ASSERT_TRUE(content) << e.path;
        ASSERT_EQ(content->size(), e.bytes.size()) << e.path;
        EXPECT_EQ(std::memcmp(content->data(), e.bytes.data(), content->size()), 0) << e.path;
    }
    const FrontendAsset* bin = frontend_assets().find("nested\\deep\\er\\bytes.bin");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->bytes.size(), 4u);
    EXPECT_EQ(frontend_assets().find("empty.txt")->bytes.size(), 0u);
}

TEST(EmbedFrontend, ServedThroughTheHandler) {
    int status = 0;
    std::string type;
    handle_devtools_request("", {"GET", "devtools://localhost/with space.js", {}, {}},
                            [&](DevtoolsResponse r) {
                                status = r.status;
                                type = r.headers.at(0).value;
                            });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(type, "text/javascript; charset=utf-8");
    handle_devtools_request("", {"GET", "devtools://localhost/q?uestion.js", {}, {}},
                            [&](DevtoolsResponse r) { status = r.status; });
    EXPECT_EQ(status, 404);  // the query starts at '?'
}

}  // namespace
}  // namespace varnel
