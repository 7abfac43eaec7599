// The WebView2 web view that fills the Windows inspector window, its private
// scheme served by handle_devtools_request.
//
// attach_inspector_web_view runs named steps in order: the host window, the
// environment, the controller, the settings, the events, the navigation, and
// following the window. Each step either succeeds or returns the error that
// names the call that failed, with that call's own HRESULT.
//
// Ownership: every COM reference is a ComPtr, held by the InspectorWebView or
// by the handler that needs it (the scheme handler keeps its own environment
// reference; the window subclass its own controller reference). A completion
// handler shares its state with the step waiting for it, so a completion
// that arrives after the wait gave up writes into state it owns, and what it
// brings is released with that state. A failed step releases everything by
// unwinding the InspectorWebView, the window subclass included.
//
// Everything runs on the main thread; handle_devtools_request answers before
// it returns. The host services (webview2_services_win32.h) hand some work
// to worker threads, whose results come back through the services' inbox.
#include <windows.h>

#include <commctrl.h>
#include <shlwapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "assets.h"
#include "os_win32.h"
#include "page_scripts.h"
#include "webview2_com_win32.h"
#include "webview2_options_win32.h"
#include "webview2_services_win32.h"
#include "webview2_win32.h"
#include "window.h"
#include "window_host_win32.h"
#include "window_win32.h"

namespace varnel {

using namespace webview2;

namespace {

constexpr const char* WEBVIEW_FAILED = "failed to create webview (is the WebView2 runtime installed?)";
constexpr const char* WINDOW_FAILED = "the inspector window failed";
constexpr const wchar_t* HOST_CLASS = L"varnel_inspector web view host";
constexpr UINT_PTR FOLLOW_SUBCLASS_ID = 1;
constexpr const wchar_t* IPC_SCRIPT =
    L"Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
    L"window.chrome.webview.postMessage(s) }) });";

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptCompleted = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using WindowCloseRequested = Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using DownloadStarting =
    Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using WebResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;

// --- Errors ------------------------------------------------------------------------

ChainedError webview_error(std::string_view call, HRESULT hr) {
    return ChainedError("WebView2 error: " + std::string(call) + " failed with " + hresult_text(hr))
        .context(WEBVIEW_FAILED);
}

Status check(std::string_view call, HRESULT hr) {
    if (FAILED(hr)) return webview_error(call, hr);
    return ok_status();
}

// A call that hands out an object: failing, or succeeding with none.
template <class T>
Status check(std::string_view call, HRESULT hr, const ComPtr<T>& out) {
    if (FAILED(hr)) return webview_error(call, hr);
    if (!out) return webview_error(call, E_POINTER);
    return ok_status();
}

Status check_win32(std::string_view call, bool succeeded) {
    if (succeeded) return ok_status();
    return webview_error(call, HRESULT_FROM_WIN32(::GetLastError()));
}

// --- Completions -----------------------------------------------------------------------

// What a completion handler reports, shared by the handler (which the
// runtime holds as long as it likes) and the step waiting for it.
struct Outcome {
    bool done = false;
    HRESULT result = E_FAIL;
};

template <class T>
struct Completion : Outcome {
    ComPtr<T> value;
    void finish(HRESULT hr, T* delivered) {
        result = hr;
        if (SUCCEEDED(hr)) value = delivered;
        done = true;
    }
};

// Runs the thread's messages until `done`; WebView2 completes only inside
// this dispatch. A WM_QUIT ends the wait and is put back for the outer loop.
HRESULT wait_for(const bool& done) {
    while (!done) {
        MSG message;
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return E_ABORT;
        }
        if (got == -1) return HRESULT_FROM_WIN32(::GetLastError());
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return S_OK;
}

// The wait, then the completion's own result, reported as `call`'s.
Status await(std::string_view call, const std::shared_ptr<Outcome>& outcome) {
    if (const HRESULT hr = wait_for(outcome->done); FAILED(hr)) return webview_error(call, hr);
    return check(call, outcome->result);
}

// --- Following the window ------------------------------------------------------------

void fit_to_client(ICoreWebView2Controller* controller, HWND parent, HWND host) {
    RECT client{};
    if (!::GetClientRect(parent, &client)) return;
    controller->put_Bounds(RECT{0, 0, client.right, client.bottom});
    ::SetWindowPos(host, nullptr, 0, 0, client.right, client.bottom,
                   SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER);
}

// Keeps the web view sized and focused with the top-level window: a
// subclass of that window holding a controller reference of its own. It is
// removed, and the reference released, when the window is destroyed or when
// this object goes (a creation that failed after it was installed).
class WindowFollower {
public:
    WindowFollower() = default;
    WindowFollower(const WindowFollower&) = delete;
    WindowFollower& operator=(const WindowFollower&) = delete;
    ~WindowFollower() { stop(); }

    // A subclass the system refuses is no error: the web view then keeps
    // its first size.
    void start(HWND window, ComPtr<ICoreWebView2Controller> controller) {
        stop();
        if (!::SetWindowSubclass(window, proc, FOLLOW_SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this))) return;
        window_ = window;
        controller_.Swap(controller);
    }

private:
    void stop() {
        if (window_ == nullptr) return;
        ::RemoveWindowSubclass(window_, proc, FOLLOW_SUBCLASS_ID);
        window_ = nullptr;
        controller_.Reset();
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<WindowFollower*>(data);
        ICoreWebView2Controller* controller = self->controller_.Get();
        switch (message) {
            case WM_SIZE:
                if (wparam != SIZE_MINIMIZED && controller != nullptr) {
                    HWND host = nullptr;
                    if (SUCCEEDED(controller->get_ParentWindow(&host))) fit_to_client(controller, hwnd, host);
                }
                break;
            case WM_MOVE:
            case WM_MOVING:
                if (controller != nullptr) controller->NotifyParentWindowPositionChanged();
                break;
            case WM_SETFOCUS:
            case WM_ENTERSIZEMOVE:
                if (controller != nullptr) controller->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
                break;
            case WM_DESTROY:
                self->stop();
                break;
            default:
                break;
        }
        return ::DefSubclassProc(hwnd, message, wparam, lparam);
    }

    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;
};

// --- The private scheme ------------------------------------------------------------------

void answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
            const std::string& headers, std::span<const std::byte> body) {
    const ComPtr<IStream> stream =
        body.empty() ? ComPtr<IStream>()
                     : adopt(::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                 static_cast<UINT>(body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const std::wstring reason = wide(reason_phrase(status));
    if (FAILED(environment->CreateWebResourceResponse(stream.Get(), status, reason.c_str(), wide(headers).c_str(),
                                                      response.ReleaseAndGetAddressOf())) ||
        !response)
        environment->CreateWebResourceResponse(nullptr, 400, L"Bad Request", L"", response.ReleaseAndGetAddressOf());
    if (response) args->put_Response(response.Get());
}

std::optional<DevtoolsRequest> read_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    CoTaskString method;
    if (FAILED(args->get_Request(request.GetAddressOf())) || !request || FAILED(request->get_Uri(uri.put())) ||
        FAILED(request->get_Method(method.put())))
        return std::nullopt;
    const std::string scheme(DEVTOOLS_SCHEME);
    DevtoolsRequest value;
    value.uri = replace_all(uri.utf8(), "http://" + scheme + ".", scheme + "://");
    value.method = method.utf8();
    return value;
}

HRESULT serve_request(ICoreWebView2Environment* environment, const std::string& id,
                      ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2Deferral> deferral;
    if (args == nullptr || FAILED(args->GetDeferral(deferral.GetAddressOf())) || !deferral) return E_FAIL;
    if (auto request = read_request(args)) {
        // The responder runs before handle_devtools_request returns.
        handle_devtools_request(id, std::move(*request), [&](DevtoolsResponse response) {
            answer(environment, args, response.status, response_headers(response.headers), response.body);
        });
    } else {
        answer(environment, args, 400, "", {});
    }
    deferral->Complete();
    return S_OK;
}

// --- Events ---------------------------------------------------------------------------------

// `exits` belongs to the web view's handler: the renderer exits it has seen.
HRESULT on_process_failed(RendererExits& exits, WindowHost& services, ICoreWebView2ProcessFailedEventArgs* args) {
    INT32 kind = -1;
    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (process_failed_action(kind)) {
        case ProcessFailedAction::Reload:
            if (exits.too_many(RendererExits::Clock::now())) {
                end_ui_loop_with_failure(ChainedError("WebView2 error: the renderer process exited " +
                                                      std::to_string(RendererExits::LIMIT) + " times within " +
                                                      std::to_string(RendererExits::WINDOW.count()) + " seconds")
                                             .context(WINDOW_FAILED));
                return S_OK;
            }
            return services.reload();
        case ProcessFailedAction::EndWithFailure:
            end_ui_loop_with_failure(ChainedError("WebView2 error: the browser process exited").context(WINDOW_FAILED));
            return S_OK;
        case ProcessFailedAction::Nothing:
            break;
    }
    return S_OK;
}

HRESULT on_download_starting(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    // Straight to the proposed file, with no dialog.
    CoTaskString path;
    if (SUCCEEDED(args->get_ResultFilePath(path.put())) && path.get() != nullptr) args->put_ResultFilePath(path.get());
    return args->put_Handled(TRUE);
}

// --- Settings ---------------------------------------------------------------------------------

// Writes one setting on the facet I of the settings, where the runtime
// offers it; a facet it does not offer is skipped without error.
template <class I, auto Put>
HRESULT put_setting(ICoreWebView2Settings* settings, BOOL value) {
    if constexpr (std::is_same_v<I, ICoreWebView2Settings>) {
        return (settings->*Put)(value);
    } else {
        const ComPtr<I> facet = query<I>(settings);
        return facet ? (facet.Get()->*Put)(value) : S_OK;
    }
}

struct Setting {
    const char* call;
    BOOL value;
    HRESULT (*put)(ICoreWebView2Settings* settings, BOOL value);
};

#define VARNEL_SETTING(I, NAME, VALUE) \
    Setting { "put_" #NAME, VALUE, put_setting<I, &I::put_##NAME> }

// In this order: the five every runtime has, then those of later facets.
const Setting SETTINGS[] = {
    VARNEL_SETTING(ICoreWebView2Settings, IsStatusBarEnabled, FALSE),
    VARNEL_SETTING(ICoreWebView2Settings, AreDefaultContextMenusEnabled, TRUE),
    VARNEL_SETTING(ICoreWebView2Settings, IsZoomControlEnabled, FALSE),
    VARNEL_SETTING(ICoreWebView2Settings, AreDevToolsEnabled, FALSE),
    VARNEL_SETTING(ICoreWebView2Settings, IsScriptEnabled, TRUE),
    VARNEL_SETTING(ICoreWebView2Settings4, IsGeneralAutofillEnabled, TRUE),
    VARNEL_SETTING(ICoreWebView2Settings5, IsPinchZoomEnabled, FALSE),
    VARNEL_SETTING(ICoreWebView2Settings6, IsSwipeNavigationEnabled, FALSE),
    VARNEL_SETTING(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled, TRUE),
};

#undef VARNEL_SETTING

std::wstring user_language() {
    wchar_t name[32] = {};
    const LCID lcid = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (::LCIDToLocaleName(lcid, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return L"";
    return name;
}

// The web view's host window: hands the focus to the web view, and takes
// the host services' timers and wake-ups (its user data, set while they
// exist).
LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) {
        if (HWND child = ::GetWindow(hwnd, GW_CHILD)) ::SetFocus(child);
        return 0;
    }
    if (auto* services = reinterpret_cast<WindowHost*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        if (services->on_window_message(message, wparam)) return 0;
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

struct InspectorWebView {
    HWND parent = nullptr;
    HWND host = nullptr;  // goes with the parent
    std::string id;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> web_view;
    std::shared_ptr<WindowHost> services;  // shared with the handlers registered on the web view
    WindowFollower follower;               // declared last: removed first
};

namespace {

// --- The steps ---------------------------------------------------------------------------------

Status create_host_window(InspectorWebView& view) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW host_class{};
    host_class.cbSize = sizeof host_class;
    host_class.style = CS_HREDRAW | CS_VREDRAW;
    host_class.lpfnWndProc = host_proc;
    host_class.hInstance = instance;
    host_class.lpszClassName = HOST_CLASS;
    (void)::RegisterClassExW(&host_class);

    RECT client{};
    if (auto s = check_win32("GetClientRect", ::GetClientRect(view.parent, &client)); !s) return s;
    view.host = ::CreateWindowExW(0, HOST_CLASS, L"", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, client.right,
                                  client.bottom, view.parent, nullptr, instance, nullptr);
    if (auto s = check_win32("CreateWindowExW", view.host != nullptr); !s) return s;
    if (auto s = check_win32("SetWindowPos", ::SetWindowPos(view.host, HWND_TOP, 0, 0, 0, 0,
                                                            SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE |
                                                                SWP_NOMOVE | SWP_NOSIZE));
        !s)
        return s;
    view.id = std::to_string(static_cast<long long>(reinterpret_cast<std::intptr_t>(view.host)));
    return ok_status();
}

Status create_environment(InspectorWebView& view) {
    constexpr std::string_view CALL = "CreateCoreWebView2EnvironmentWithOptions";
    const auto options = make_environment_options(wide(browser_arguments()), user_language());
    auto completion = std::make_shared<Completion<ICoreWebView2Environment>>();
    const auto handler = make_handler<EnvironmentCompleted>([completion](HRESULT hr, ICoreWebView2Environment* e) {
        completion->finish(hr, e);
        return S_OK;
    });
    if (auto s = check(CALL, CreateCoreWebView2EnvironmentWithOptions(nullptr, L"", options.Get(), handler.Get())); !s)
        return s;
    if (auto s = await(CALL, completion); !s) return s;
    if (!completion->value) return webview_error(CALL, E_POINTER);
    view.environment.Swap(completion->value);
    return ok_status();
}

// In a profile that is not private, where the runtime can say so.
Status create_controller(InspectorWebView& view) {
    auto completion = std::make_shared<Completion<ICoreWebView2Controller>>();
    const auto handler = make_handler<ControllerCompleted>([completion](HRESULT hr, ICoreWebView2Controller* c) {
        completion->finish(hr, c);
        return S_OK;
    });
    std::string_view call;
    if (const auto environment10 = query<ICoreWebView2Environment10>(view.environment.Get())) {
        ComPtr<ICoreWebView2ControllerOptions> options;
        if (auto s = check("CreateCoreWebView2ControllerOptions",
                           environment10->CreateCoreWebView2ControllerOptions(options.GetAddressOf()), options);
            !s)
            return s;
        if (auto s = check("put_IsInPrivateModeEnabled", options->put_IsInPrivateModeEnabled(FALSE)); !s) return s;
        call = "CreateCoreWebView2ControllerWithOptions";
        if (auto s = check(call, environment10->CreateCoreWebView2ControllerWithOptions(view.host, options.Get(),
                                                                                        handler.Get()));
            !s)
            return s;
    } else {
        call = "CreateCoreWebView2Controller";
        if (auto s = check(call, view.environment->CreateCoreWebView2Controller(view.host, handler.Get())); !s)
            return s;
    }
    if (auto s = await(call, completion); !s) return s;
    if (!completion->value) return webview_error(call, E_POINTER);
    view.controller.Swap(completion->value);
    return check("get_CoreWebView2", view.controller->get_CoreWebView2(view.web_view.GetAddressOf()), view.web_view);
}

Status apply_settings(InspectorWebView& view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto s = check("get_Settings", view.web_view->get_Settings(settings.GetAddressOf()), settings); !s) return s;
    for (const Setting& setting : SETTINGS)
        if (auto s = check(setting.call, setting.put(settings.Get(), setting.value)); !s) return s;
    return ok_status();
}

// A script run at the start of every document, once the runtime says it is
// in place.
Status add_document_script(ICoreWebView2* web_view, const std::wstring& script) {
    constexpr std::string_view CALL = "AddScriptToExecuteOnDocumentCreated";
    auto outcome = std::make_shared<Outcome>();
    const auto done = make_handler<ScriptCompleted>([outcome](HRESULT hr, LPCWSTR) {
        outcome->result = hr;
        outcome->done = true;
        return S_OK;
    });
    if (auto s = check(CALL, web_view->AddScriptToExecuteOnDocumentCreated(script.c_str(), done.Get())); !s) return s;
    return await(CALL, outcome);
}

// The registrations, in this order; the scheme's filter and handler last,
// just before the navigation, so that the first request is served.
// Handlers hold what they use: the host window's handle, and for the
// scheme an environment reference of its own.
Status register_events(InspectorWebView& view) {
    ICoreWebView2* web_view = view.web_view.Get();
    EventRegistrationToken token{};

    const HWND host = view.host;
    const auto close_requested = make_handler<WindowCloseRequested>([host](ICoreWebView2*, IUnknown*) {
        ::DestroyWindow(host);
        return S_OK;
    });
    if (auto s = check("add_WindowCloseRequested", web_view->add_WindowCloseRequested(close_requested.Get(), &token));
        !s)
        return s;

    const auto new_window =
        make_handler<NewWindowRequested>([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);  // and no window: nothing opens
        });
    if (auto s = check("add_NewWindowRequested", web_view->add_NewWindowRequested(new_window.Get(), &token)); !s)
        return s;

    const auto web_view4 = query<ICoreWebView2_4>(web_view);
    if (!web_view4) return webview_error("QueryInterface(ICoreWebView2_4)", E_NOINTERFACE);
    const auto download = make_handler<DownloadStarting>(on_download_starting);
    if (auto s = check("add_DownloadStarting", web_view4->add_DownloadStarting(download.Get(), &token)); !s) return s;

    // window.ipc in every page; then what the compiled-in front-end needs to
    // offer what Chromium's DevTools offers a Node developer (node's worker
    // threads, requests and http source maps, the preserved log kept across a restart of the
    // target), to keep the Console's newest line in view past 10,000,000 px
    // of lines, to show each Sources file's own toolbar and to label the Call
    // Stack's asynchronous steps as Chromium does; then its side of the
    // host's channel.
    for (const std::wstring& script :
         {std::wstring(IPC_SCRIPT), wide(page_script("node_workers.js")), wide(page_script("node_network.js")),
          wide(page_script("node_resource_loads.js")), wide(page_script("preserved_log.js")), wide(page_script("console_bottom.js")),
          wide(page_script("sources_toolbar.js")), wide(page_script("async_labels.js")),
          view.services->document_script()})
        if (auto s = add_document_script(web_view, script); !s) return s;
    if (auto s = view.services->register_handlers(); !s) return std::move(s).error().context(WEBVIEW_FAILED);
    ::SetWindowLongPtrW(view.host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.services.get()));

    const auto process_failed = make_handler<ProcessFailed>(
        [exits = RendererExits(), services = std::weak_ptr<WindowHost>(view.services)](
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) mutable {
            const auto host = services.lock();
            return host ? on_process_failed(exits, *host, args) : S_OK;
        });
    if (auto s = check("add_ProcessFailed", web_view->add_ProcessFailed(process_failed.Get(), &token)); !s) return s;

    const std::wstring filter = wide("http://" + std::string(DEVTOOLS_SCHEME) + ".*");
    if (const auto web_view22 = query<ICoreWebView2_22>(web_view)) {
        if (auto s = check("AddWebResourceRequestedFilterWithRequestSourceKinds",
                           web_view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                               filter.c_str(), WEB_RESOURCE_CONTEXT_ALL, WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));
            !s)
            return s;
    } else if (auto s = check("AddWebResourceRequestedFilter",
                              web_view->AddWebResourceRequestedFilter(filter.c_str(), WEB_RESOURCE_CONTEXT_ALL));
               !s) {
        return s;
    }
    const auto resource = make_handler<WebResourceRequested>(
        [environment = view.environment, id = view.id](ICoreWebView2*,
                                                        ICoreWebView2WebResourceRequestedEventArgs* args) {
            return serve_request(environment.Get(), id, args);
        });
    return check("add_WebResourceRequested", web_view->add_WebResourceRequested(resource.Get(), &token));
}

// The host services, which the events and the first navigation need.
Status create_services(InspectorWebView& view, const std::string& frontend_url) {
    const auto token = random_hex_token();
    if (!token)
        return ChainedError("WebView2 error: no random bytes for the host's token (RtlGenRandom failed)")
            .context(WEBVIEW_FAILED);
    view.services = std::make_shared<WindowHost>(view.host, view.parent, view.web_view.Get(), view.controller.Get(),
                                                 *token, navigation_url(frontend_url));
    return ok_status();
}

Status navigate(InspectorWebView& view) { return check("Navigate", view.services->open_front_end()); }

// Follow the window's size and focus; shown, focused and sized at once.
Status follow_window(InspectorWebView& view) {
    view.follower.start(view.parent, view.controller);
    ICoreWebView2Controller* controller = view.controller.Get();
    if (auto s = check("put_IsVisible", controller->put_IsVisible(TRUE)); !s) return s;
    if (auto s = check("MoveFocus", controller->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC)); !s) return s;
    RECT client{};
    if (auto s = check_win32("GetClientRect", ::GetClientRect(view.parent, &client)); !s) return s;
    if (auto s = check("put_Bounds", controller->put_Bounds(RECT{0, 0, client.right, client.bottom})); !s) return s;
    return check_win32("SetWindowPos", ::SetWindowPos(view.host, nullptr, 0, 0, client.right, client.bottom,
                                                      SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER));
}

}  // namespace

Result<InspectorWebView*> attach_inspector_web_view(InspectorWindow& window, const std::string& frontend_url) {
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto view = std::make_unique<InspectorWebView>();
    view->parent = window.hwnd;
    Status status = create_host_window(*view);
    if (status) status = create_environment(*view);
    if (status) status = create_controller(*view);
    if (status) status = apply_settings(*view);
    if (status) status = create_services(*view, frontend_url);
    if (status) status = register_events(*view);
    if (status) status = navigate(*view);
    if (status) status = follow_window(*view);
    if (!status) return std::move(status).error();  // `view` releases what exists
    return view.release();
}

}  // namespace varnel
