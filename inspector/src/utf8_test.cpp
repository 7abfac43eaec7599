#include "utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnel {
namespace {

TEST(Latin1Text, CarriesOnlyWhatLatin1Holds) {
    using namespace std::string_literals;
    const struct {
        std::string utf8;
        std::optional<std::string> latin1;
    } cases[] = {
        {"", ""},
        {"plain ASCII\ttab\r\n", "plain ASCII\ttab\r\n"},
        {"h\xC3\xA9llo \xC2\xA0\xC2\xBF\xC3\xBF", "h\xE9llo \xA0\xBF\xFF"},  // é, no-break space, ¿, ÿ
        {"\xC2\x80", "\x80"},                                              // the first above ASCII
        {"before\0after"s, std::nullopt},                                  // STRING holds no NUL
        {"\xC4\x80", std::nullopt},                                        // Ā, the first beyond Latin-1
        {"caf\xC3\xA9 \xE2\x82\xAC", std::nullopt},                        // €
        {"\xF0\x9F\x98\x80", std::nullopt},                                // an emoji
        {"\xC3", std::nullopt},                                            // cut short
        {"\xC1\xA9", std::nullopt},                                        // overlong
        {"\xED\xA0\x80", std::nullopt},                                    // a lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(latin1_text(c.utf8), c.latin1) << c.utf8;
}

}  // namespace
}  // namespace varnel
