// Loads the GUI back-end module with dlopen and forwards the window calls to
// its table. The module sits beside the program, in lib/varnel_inspector/
// under the executable's own folder (the build tree) or under its parent
// (an installed bin/ next to lib/). The front-end table and the scheme
// handler stay here and reach the module through the VarnelHost table.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "window.h"
#include "window_backend.h"

namespace varnel {

namespace {

constexpr const char* MODULE_NAME = "window_gtk.so";
constexpr const char* WINDOW_FAILED = "failed to create inspector window";
constexpr const char* WEBVIEW_FAILED = "failed to create webview (is the WebKitGTK runtime installed?)";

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

std::string take_error(char* text) {
    std::string s = text != nullptr ? text : "unknown error";
    std::free(text);
    return s;
}

void serve_scheme(const char* webview_id, const VarnelSchemeRequest* request, VarnelRespondFn respond,
                  void* respond_context) {
    DevtoolsRequest value;
    value.method = request->method != nullptr ? request->method : "";
    value.uri = request->uri != nullptr ? request->uri : "";
    for (size_t i = 0; i < request->header_count; ++i)
        value.headers.push_back({request->headers[i].name, request->headers[i].value});
    const auto* body = reinterpret_cast<const std::byte*>(request->body);
    value.body.assign(body, body + request->body_size);

    handle_devtools_request(webview_id != nullptr ? webview_id : "", std::move(value),
                            [&](DevtoolsResponse response) {
                                std::vector<VarnelHeader> headers;
                                for (const auto& h : response.headers)
                                    headers.push_back({h.name.c_str(), h.value.c_str()});
                                const VarnelSchemeResponse out{
                                    response.status, headers.data(), headers.size(),
                                    reinterpret_cast<const unsigned char*>(response.body.data()),
                                    response.body.size()};
                                respond(respond_context, &out);
                            });
}

char* download_path(const char* xdg_download_dir, const char* home, const char* suggested) {
    const std::string directory = download_directory(xdg_download_dir, home != nullptr ? home : "/",
                                                     [](const std::string& p) {
                                                         struct stat st {};
                                                         return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                                                     });
    // The name is reserved by creating the file: another download choosing
    // a name a moment later sees it taken. A folder where nothing can be
    // created ends the search; the engine then reports why it cannot write.
    const std::string path = unique_download_path(directory, suggested, [](const std::string& p) {
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return false;
        }
        return errno == EEXIST;
    });
    return strdup(path.c_str());
}

char* rediscover() {
    const TargetRediscovery* rediscovery = target_rediscovery();
    if (rediscovery == nullptr) return nullptr;
    const std::optional<std::string> url = (*rediscovery)();
    return url ? strdup(web_view_url(*url).c_str()) : nullptr;
}

const VarnelHost HOST = {VARNEL_BACKEND_ABI, serve_scheme, download_path, rediscover};

struct LoopRun {
    UiEventHandler handler;
    LoopControl control;
};

int deliver_event(void* context, int kind) {
    auto& run = *static_cast<LoopRun*>(context);
    UiEvent event;
    event.kind = kind == VARNEL_UI_EVENT_CLOSE_REQUESTED ? UiEventKind::CloseRequested : UiEventKind::Other;
    dispatch_ui_event(run.handler, event, run.control);
    return run.control.exit ? 1 : 0;
}

}  // namespace

struct UiLoop {
    void* module = nullptr;
    const VarnelBackend* backend = nullptr;
    VarnelLoop* loop = nullptr;
    std::string load_error;  // why the back-end is missing, if it is
};

struct InspectorWindow {
    UiLoop* loop;
    VarnelWindow* window;
};

struct InspectorWebView {
    VarnelWebView* web_view;
};

UiLoop* create_ui_loop() {
    auto* ui = new UiLoop;
    const std::string dir = executable_dir();
    const std::string candidates[] = {dir + "/lib/varnel_inspector/" + MODULE_NAME,
                                      dir + "/../lib/varnel_inspector/" + MODULE_NAME};
    std::string path = candidates[0];
    for (const auto& c : candidates)
        if (is_file(c)) {
            path = c;
            break;
        }

    dlerror();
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
    if (backend == nullptr || backend->abi_version != VARNEL_BACKEND_ABI) {
        ui->load_error = path + ": back-end interface version does not match this program";
        return ui;
    }
    ui->backend = backend;
    ui->loop = backend->create_loop(&HOST);
    return ui;
}

Result<InspectorWindow*> create_inspector_window(UiLoop& loop) {
    if (loop.backend == nullptr) return ChainedError(loop.load_error).context(WINDOW_FAILED);
    VarnelWindow* window = nullptr;
    const std::string title(INSPECTOR_WINDOW_TITLE);
    if (char* error = loop.backend->create_window(loop.loop, title.c_str(), &window))
        return ChainedError(take_error(error)).context(WINDOW_FAILED);
    return new InspectorWindow{&loop, window};
}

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

void run_ui_loop(UiLoop* loop, UiEventHandler handler) {
    LoopRun run{handler, LoopControl{}};
    if (loop != nullptr && loop->backend != nullptr) loop->backend->run_loop(loop->loop, deliver_event, &run);
    std::fflush(stdout);
    std::exit(run.control.exit_status);
}

}  // namespace varnel
