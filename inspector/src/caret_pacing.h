// How the window's carets blink. Desktop text fields blink their caret for a
// while after the last key press, click or change of focus and then keep it
// lit; the editors' caret does the same, so that a window nobody touches
// draws nothing (each blink is a frame of the whole view).
#pragma once

namespace varnel {

// The desktop's caret settings, as the toolkit gives them.
struct CaretSettings {
    bool blinks = true;
    int blink_time_ms = 1200;  // one whole blink, on and off
    int timeout_s = 10;        // how long the caret blinks after the last input
};

struct CaretPacing {
    bool blinks = true;        // false: the caret never blinks
    int timeout_ms = 10000;    // within what a one-shot timer (GLib's, JavaScript's) can wait
    int frozen_blink_time_ms = 0; // a blink time so long that the engine's own caret stops blinking
};

CaretPacing caret_pacing(const CaretSettings& settings);

}  // namespace varnel
