/*
 * Checks caret_pacing() row by row: whether the caret blinks, its timeout in milliseconds and the
 * length of the frozen blink.
 */
#include "caret_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

TEST(CaretPacing, BlinksForTheDesktopsTimeoutWithinATimersReach) {
    struct Case {
        CaretSettings settings;
        bool blinks;
        int timeout_ms;
    };
    // 2147483 s times 1000 still fits under 2147483647, while 2147484 s would give 2147484000 and
    // is held at the bound. A zero blink time or a timeout of zero or less turns blinking off, and
    // the timeout is then 0.
    const std::vector<Case> cases = {
        {{true, 1200, 10}, true, 10000},                 // GTK's defaults
        {{true, 500, 3}, true, 3000},
        {{true, 1200, 2147483}, true, 2147483000},       // just within 2^31 - 1 ms
        {{true, 1200, 2147484}, true, 2147483647},       // past it: held at the bound
        {{true, 1200, 2147483647}, true, 2147483647},    // the toolkit's largest
        {{false, 1200, 10}, false, 0},                   // the desktop turned blinking off
        {{true, 0, 10}, false, 0},
        {{true, 1200, 0}, false, 0},
        {{true, 1200, -5}, false, 0},
    };
    for (const Case& c : cases) {
        const CaretPacing pacing = caret_pacing(c.settings);
        EXPECT_EQ(pacing.blinks, c.blinks) << c.settings.blink_time_ms << " " << c.settings.timeout_s;
        EXPECT_EQ(pacing.timeout_ms, c.timeout_ms) << c.settings.timeout_s;
        // Half of 2147483647 is 1073741823 ms, far above the 86400000 ms of one day required here.
        // Rows that don't blink must meet it too.
        EXPECT_GE(pacing.frozen_blink_time_ms / 2, 24 * 3600 * 1000) << c.settings.timeout_s;
    }
}

}  // namespace
}  // namespace varnel
