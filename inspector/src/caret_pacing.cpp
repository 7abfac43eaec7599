#include "caret_pacing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace varnel {

CaretPacing caret_pacing(const CaretSettings& settings) {
    // JavaScript's setTimeout fires at once for a delay past 2^31 - 1 ms.
    constexpr int64_t longest_ms = std::numeric_limits<int32_t>::max();
    CaretPacing pacing;
    pacing.blinks = settings.blinks && settings.blink_time_ms > 0 && settings.timeout_s > 0;
    pacing.timeout_ms =
        pacing.blinks ? static_cast<int>(std::min<int64_t>(int64_t{settings.timeout_s} * 1000, longest_ms)) : 0;
    // A blink of 24 days, each half longer than anyone leaves a window open.
    pacing.frozen_blink_time_ms = static_cast<int>(longest_ms);
    return pacing;
}

}  // namespace varnel
