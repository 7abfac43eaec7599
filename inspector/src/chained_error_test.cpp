/*
 * Pins the order of an error's chain and the exact text of its report. The chain() helper turns a
 * list written in report order into nested context() calls, so the tables read like the output
 * they expect.
 */
#include "chained_error.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// The list must not be empty, because back() seeds the error with the deepest cause. For {"top",
// "c0", "c1"} the error starts as c1, then c0 and last top are put over it.
ChainedError chain(std::vector<std::string> messages) {
    // messages: top first, then causes nearest first.
    ChainedError error(messages.back());
    // The test compares before it decrements, so the body sees size - 2 down to 0, and a single
    // message skips the loop.
    for (size_t i = messages.size() - 1; i-- > 0;) error = std::move(error).context(messages[i]);
    return error;
}

TEST(ChainedErrorTest, ContextPushesFormerTopToFirstCause) {
    ChainedError error = ChainedError("refused").context("connect").context("failed");
    EXPECT_EQ(error.message(), "failed");
    EXPECT_EQ(error.causes(), (std::vector<std::string>{"connect", "refused"}));
}

TEST(ChainedErrorTest, ReportLayouts) {
    struct Case {
        std::vector<std::string> chain;
        std::string report;
    };
    // One cause is printed without an index; numbering starts with two. Blank lines inside a cause
    // still get the indent, while later lines of the top message get none.
    const Case cases[] = {
        {{"usage: x"}, "Error: usage: x\n"},
        {{""}, "Error: \n"},
        {{"top\nsecond"}, "Error: top\nsecond\n"},
        {{"top", "cause"}, "Error: top\n\nCaused by:\n    cause\n"},
        {{"top", "a\nb\n\nc"}, "Error: top\n\nCaused by:\n    a\n    b\n    \n    c\n"},
        {{"", "cause"}, "Error: \n\nCaused by:\n    cause\n"},
        {{"top", "c0", "c1"}, "Error: top\n\nCaused by:\n    0: c0\n    1: c1\n"},
        {{"top", "c0", "x\ny"}, "Error: top\n\nCaused by:\n    0: c0\n    1: x\n       y\n"},
        {{"top", "a\r\nb", ""}, "Error: top\n\nCaused by:\n    0: a\r\n       b\n    1: \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(chain(c.chain).report(), c.report);
}

TEST(ChainedErrorTest, IndexIsRightAlignedInFiveColumns) {
    std::vector<std::string> messages{"top"};
    for (int i = 0; i < 12; ++i) messages.push_back("c" + std::to_string(i));
    std::string report = chain(messages).report();
    // The leading line feed makes the search count the blanks too: four before 9, three before 10.
    EXPECT_NE(report.find("\n    9: c9\n   10: c10\n   11: c11\n"), std::string::npos) << report;
}

#ifndef _WIN32  // the texts of Windows: os_win32_test.cpp
// These numbers and texts are those of Linux.
TEST(ChainedErrorTest, OsErrorText) {
    EXPECT_EQ(os_error_text(111), "Connection refused (os error 111)");
    EXPECT_EQ(os_error_text(11), "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(ChainedError::from_errno(9).message(), "Bad file descriptor (os error 9)");
}
#endif

}  // namespace
}  // namespace varnel
