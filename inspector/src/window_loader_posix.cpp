// Loads the GUI back-end module with dlopen and forwards the window calls to
// its table. The module sits beside the program, in lib/varnel_inspector/
// under the executable's own folder (the build tree) or under its parent
// (an installed bin/ next to lib/). The front-end table, the scheme handler
// and the other host services stay in the executable and reach the module
// through the VarnelHost table (window_host_posix.cpp).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window.h"
#include "window_backend.h"
#include "window_host_posix.h"

namespace varnel {

namespace {

constexpr const char* MODULE_NAME = "window_gtk.so";
constexpr const char* WINDOW_FAILED = "failed to create inspector window";
constexpr const char* WEBVIEW_FAILED = "failed to create webview (is the WebKitGTK runtime installed?)";

// readlink writes no terminating NUL, so the path is built from the returned length.
// "/opt/v/bin/app" gives "/opt/v/bin"; a failed read gives ".", the current folder.
std::string executable_dir() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    std::string path(buffer.data(), static_cast<size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes ownership of an error string the module allocated with malloc, and frees it once copied.
std::string take_error(char* text) {
    std::string s = text != nullptr ? text : "unknown error";
    std::free(text);
    return s;
}

// Lives on run_ui_loop's stack for the whole loop; its address is the context the module hands
// back to deliver_event.
struct LoopRun {
    UiEventHandler handler;
    LoopControl control;
};

// Called by the module for each event. Kinds other than a close request are passed on as Other,
// and the result turns 1 once the handler has set control.exit.
int deliver_event(void* context, int kind) {
    auto& run = *static_cast<LoopRun*>(context);
    UiEvent event;
    event.kind = kind == VARNEL_UI_EVENT_CLOSE_REQUESTED ? UiEventKind::CloseRequested : UiEventKind::Other;
    dispatch_ui_event(run.handler, event, run.control);
    return run.control.exit ? 1 : 0;
}

}  // namespace

// A null backend marks a failed load, with load_error saying why; module may be set even then,
// when the entry point or the version did not fit.
struct UiLoop {
    void* module = nullptr;
    const VarnelBackend* backend = nullptr;
    VarnelLoop* loop = nullptr;
    std::string load_error;  // why the back-end is missing, if it is
};

// The loop is borrowed and must outlive the window, since release_inspector_window reaches the
// back-end through it.
struct InspectorWindow {
    UiLoop* loop;
    VarnelWindow* window;
};

struct InspectorWebView {
    VarnelWebView* web_view;
};

// Never returns null: a failed load is kept in load_error and reported by create_inspector_window,
// the first call that can return an error.
UiLoop* create_ui_loop() {
    auto* ui = new UiLoop;
    const std::string dir = executable_dir();
    const std::string candidates[] = {dir + "/lib/varnel_inspector/" + MODULE_NAME,
                                      dir + "/../lib/varnel_inspector/" + MODULE_NAME};
    // With neither file present the first candidate is still tried, so that dlopen supplies the
    // error text.
    std::string path = candidates[0];
    for (const auto& c : candidates)
        if (is_file(c)) {
            path = c;
            break;
        }

    // Clears any older error, so that the text read below belongs to this load.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of at a
    // later call. RTLD_LOCAL keeps the module's symbols from resolving references in libraries
    // loaded afterwards.
    ui->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (ui->module == nullptr) {
        const char* why = dlerror();
        ui->load_error = why != nullptr ? why : "cannot load " + path;
        return ui;
    }
    auto entry = reinterpret_cast<VarnelBackendEntryFn>(dlsym(ui->module, VARNEL_BACKEND_ENTRY));
    if (entry == nullptr) {
        const char* why = dlerror();
        ui->load_error = why != nullptr ? why : path + ": no " + VARNEL_BACKEND_ENTRY;
        return ui;
    }
    const VarnelBackend* backend = entry();
    // The version is compared before any function in the table is called, because a different
    // version may lay the table out differently. On a mismatch backend stays null.
    if (backend == nullptr || backend->abi_version != VARNEL_BACKEND_ABI) {
        ui->load_error = path + ": back-end interface version does not match this program";
        return ui;
    }
    ui->backend = backend;
    // module_host fills its static table from the host services at this moment, so those must be
    // set up before the loop is created; the pointer stays valid for the process.
    ui->loop = backend->create_loop(&module_host());
    return ui;
}

Result<InspectorWindow*> create_inspector_window(UiLoop& loop) {
    if (loop.backend == nullptr) return ChainedError(loop.load_error).context(WINDOW_FAILED);
    VarnelWindow* window = nullptr;
    const std::string title(INSPECTOR_WINDOW_TITLE);
    // A null return means success and a filled window; anything else is an error string that
    // take_error must free.
    if (char* error = loop.backend->create_window(loop.loop, title.c_str(), &window))
        return ChainedError(take_error(error)).context(WINDOW_FAILED);
    return new InspectorWindow{&loop, window};
}

// Needs a window from create_inspector_window, which exists only when the back-end loaded, so
// backend is not checked again.
Result<InspectorWebView*> attach_inspector_web_view(InspectorWindow& window,
                                                    const std::string& frontend_url) {
    const std::string url = web_view_url(frontend_url);
    const std::string language = preferred_language_tag([](const char* name) { return std::getenv(name); });
    VarnelWebView* web_view = nullptr;
    if (char* error = window.loop->backend->attach_web_view(window.window, url.c_str(), language.c_str(),
                                                            &web_view))
        return ChainedError(take_error(error)).context(WEBVIEW_FAILED);
    return new InspectorWebView{web_view};
}

// Call before release_ui_loop, which deletes the UiLoop used here.
void release_inspector_window(InspectorWindow* window) {
    if (window == nullptr) return;
    window->loop->backend->release_window(window->window);
    delete window;
}

void release_ui_loop(UiLoop* loop) {
    if (loop == nullptr) return;
    if (loop->backend != nullptr) loop->backend->release_loop(loop->loop);
    // The module stays mapped: GUI libraries cannot be unloaded safely.
    delete loop;
}

// Does not return: the process exits with the status the handler left in control. Without a
// back-end no event is delivered, and the status is LoopControl's initial one. std::exit does not
// unwind the callers' stacks, so their local objects are not destroyed.
void run_ui_loop(UiLoop* loop, UiEventHandler handler) {
    LoopRun run{handler, LoopControl{}};
    if (loop != nullptr && loop->backend != nullptr) loop->backend->run_loop(loop->loop, deliver_event, &run);
    std::fflush(stdout);
    std::exit(run.control.exit_status);
}

}  // namespace varnel
