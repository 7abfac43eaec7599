// Placeholder until the GTK back-end module lands.
#include <cstdlib>

#include "window.h"

namespace varnel {

struct UiLoop {};

UiLoop* create_ui_loop() {
    static UiLoop loop;
    return &loop;
}

Result<InspectorWindow*> create_inspector_window(UiLoop&) {
    return ChainedError("no window back-end in this build").context("failed to create inspector window");
}

Result<InspectorWebView*> attach_inspector_web_view(InspectorWindow&, const std::string&) {
    return ChainedError("WebKitGTK error: no back-end")
        .context("failed to create webview (is the WebKitGTK runtime installed?)");
}

void release_inspector_window(InspectorWindow*) {}
void release_ui_loop(UiLoop*) {}
[[noreturn]] void run_ui_loop(UiLoop*, UiEventHandler) { std::exit(0); }
void on_ui_event(const UiEvent&, LoopControl&) {}

}  // namespace varnel
