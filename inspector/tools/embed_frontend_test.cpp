// The generator run on a folder of awkward names (made by the build in
// VARNEL_TEST_FIXTURE_DIR): the table it produced must list every file under
// its exact name, byte-wise sorted, with the file's exact bytes.
#include "assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(EmbedFrontend, BytesMatchTheFolder) {
    const fs::path root = VARNEL_TEST_FIXTURE_DIR;
    std::vector<std::string> on_disk;
    for (const auto& de : fs::recursive_directory_iterator(root)) {
        if (de.is_regular_file()) on_disk.push_back(de.path().lexically_relative(root).generic_string());
    }
    std::sort(on_disk.begin(), on_disk.end());
    ASSERT_EQ(table_paths(), on_disk);

    for (const FrontendAsset& e : frontend_assets().entries()) {
        std::ifstream in(root / std::string(e.path), std::ios::binary);
        ASSERT_TRUE(in) << e.path;
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(content.size(), e.bytes.size()) << e.path;
        EXPECT_EQ(std::memcmp(content.data(), e.bytes.data(), content.size()), 0) << e.path;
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
