// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the
// tests under Wine where no real runtime exists. It is written from the
// published interface tables only: every object is a vtable of function
// pointers placed by absolute slot number, so a method the program declares
// in the wrong slot lands on the wrong function here and the test sees it.
//
// It records every call it receives, with its values, one line each, in the
// file named by VARNEL_FAKE_WEBVIEW2_LOG, completes creation only through a
// thread timer (so inside the caller's message loop, as the real runtime
// does), and once the page has been navigated drives the events the viewer
// handles: two resource requests, a new-window request, a download and a
// window-close request. Response bodies are written beside the log
// (<log>.body1, <log>.body2, ...).
//
// References. Every object counts the references the program holds on it:
// one for each object handed out through an out parameter or
// QueryInterface, none for one passed in (event arguments, a completion's
// result), which the program must AddRef to keep. A Release below zero is
// logged as UNEXPECTED. When the program has released both the controller
// and the core web view, the web view is closed and the fake releases the
// event handlers registered on it, as the runtime would. When the process
// ends, one line "exit references: <object>=<count> ..." (or "none") lists
// what the program still holds.
//
// VARNEL_FAKE_WEBVIEW2_FAIL=<call>[,<call>...] makes those calls fail with E_UNEXPECTED
// (0x8000FFFF): a call is named as it is logged ("Settings.put_IsZoomControlEnabled",
// "CoreWebView2.Navigate"), a completion as "complete environment",
// "complete controller" or "complete script" (which then deliver no object),
// the entry itself as "CreateWebViewEnvironmentWithOptionsInternal".
// =no-environment10 offers no ICoreWebView2Environment10 and no
// ICoreWebView2_22, so the program's fallbacks run.
//
// VARNEL_FAKE_WEBVIEW2_LATE=controller: asked for a controller, the fake
// posts WM_QUIT (as any code on the thread might) and holds the completion
// back until the program releases its environment, then delivers it with a
// controller: the program has given up waiting by then.
//
// VARNEL_FAKE_WEBVIEW2_POKE=work-message: before the events, posts the
// registered message "varnel_inspector run work" to the web view's host
// window with an lparam that points nowhere, as any process on the desktop
// could (a registered message's number is the same for every process), and
// WM_APP + 17, the host's wake-up, with parameters that point nowhere.
//
// Navigations: Navigate raises NavigationStarting (the program may cancel
// it) and then ContentLoading, as the runtime does for every top-level
// navigation; get_Source answers the last URI that was not cancelled.
//
// VARNEL_FAKE_WEBVIEW2_PAGE=<file>: the page's side of the host's channel.
// Instead of the new-window, download and close events, the fake runs the
// file's lines one at a time, as the front-end's document would:
//   post <source> <json>   raise WebMessageReceived from <source> ("front-end"
//                          is the URI shown) with <json>, where $TOKEN is the
//                          token the program's document script holds, $PAGE
//                          the URI shown and $WS the ws:// URL of its ws=
//   load <url>             as the page's bridge: ask for the load, then read
//                          its parts until the end; logs "page load <url>
//                          text <bytes> <start>", "page load <url> error <why>"
//                          or, after 90 s without a reply, "page load <url> no reply"
//   start <url>            the same, but the next step goes on meanwhile
//   navigate <url>         the page navigates the top level to <url>
//   reload                 the user reloads the page
//   wait <ms>
// Every PostWebMessageAsJson is logged (cut after 200 characters).
//
// VARNEL_FAKE_WEBVIEW2_THEN=<step>,<step>... once the events are done, one
// step at a time from the thread's timers: quit (posts WM_QUIT),
// renderer-exited, renderer-unresponsive, browser-exited (raise ProcessFailed
// with COREWEBVIEW2_PROCESS_FAILED_KIND 1, 2 or 0). A Reload asks for the
// page again, as the reloaded front-end would.
#include <windows.h>

#include <objidl.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_webview2_com.h"

namespace {

using namespace fake_webview2;

// --- State ---------------------------------------------------------------------

const char* const IID_ENVIRONMENT[] = {
    "B96D755E-0319-4E92-A296-23436F46A1FC", "41F3632B-5EF4-404F-AD82-2D606C5A9A21",
    "80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB", "20944379-6DCF-41D6-A0A0-ABC0FC50DE0D",
    "319E423D-E0D7-4B8D-9254-AE9475DE9B17", "E59EE362-ACBD-4857-9A8E-D3644D9459A9",
    "43C22296-3BBD-43A4-9C00-5C0DF6DD29A2", "D6EB91DD-C3D2-45E5-BD29-6DC2BC4DE9CF",
    "F06F41BF-4B5A-49D8-B9F6-FA16CD29F274"};
const char* const IID_ENVIRONMENT10 = "EE0EB9DF-6F12-46CE-B53F-3F47B9C928E0";
const char* const IID_WEBVIEW[] = {"76ECEACB-0462-4D94-AC83-423A6793775E", "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C",
                                   "A0D6DF20-3B92-416D-AA0C-437A9C727857", "20D02D59-6DF2-42DC-BD06-F98A694B1302"};
const char* const IID_WEBVIEW22 = "DB75DFC7-A857-4632-A398-6969DDE26C0A";
const char* const IID_SETTINGS[] = {
    "E562E4F0-D7FA-43AC-8D71-C05150499F00", "EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A",
    "FDB5AB74-AF33-4854-84F0-0A631DEB5EBA", "CB56846C-4168-4D53-B04F-03B6D6796FF2",
    "183E7052-1D03-43A0-AB99-98E043B66B39", "11CB3ACD-9BC8-43B8-83BF-F40753714F87",
    "488DC902-35EF-42D2-BC7D-94B65C4BC49C", "9E6B0E8F-86AD-4E81-8147-A9B5EDB68650",
    "0528A73B-E92D-49F4-927A-E547DDDAA37D"};

// The event handlers the program registered on the web view, by event;
// each holds a reference of the fake's until the web view is closed.
std::map<std::string, void*> handlers;
void* environment_completed = nullptr;
void* controller_completed = nullptr;
void* script_completed = nullptr;
bool controller_held_back = false;
bool web_view_closed = false;

Object environment_object{nullptr, "Environment", {}};
Object controller_options_object{nullptr, "ControllerOptions", {"12AAE616-8CCB-44EC-BCB3-EB1831881635"}};
Object controller_object{nullptr, "Controller", {"4D00C0D1-9434-4EB6-8078-8697A560334F"}};
Object webview_object{nullptr, "CoreWebView2", {}};
Object settings_object{nullptr, "Settings", {}};
Object args_object{nullptr, "WebResourceRequestedEventArgs", {"453E667F-12C7-49D4-BE6D-DDBE7956F57A"}};
Object request_object{nullptr, "WebResourceRequest", {"97055CD4-512C-4264-8B5F-E3F446CEA6A5"}};
Object deferral_object{nullptr, "Deferral", {"C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0"}};
Object new_window_args_object{nullptr, "NewWindowRequestedEventArgs", {"34ACB11C-FC37-4418-9132-F9C21D1EAFB9"}};
Object download_args_object{nullptr, "DownloadStartingEventArgs", {"E99BBE21-43E9-4544-A732-282764EAFA60"}};
Object process_failed_args_object{nullptr, "ProcessFailedEventArgs", {"8155A9A4-1474-4A86-8CAE-151B0FA6B8CA"}};
Object message_args_object{nullptr, "WebMessageReceivedEventArgs", {"0F99A40C-E962-4207-9E92-E3D542EFF849"}};
Object navigation_args_object{nullptr, "NavigationStartingEventArgs", {"5B495469-E119-438A-9B18-7604F25F2E49"}};
std::wstring shown_uri;        // the top level's document
std::wstring message_source;   // of the message being raised
std::wstring message_json;
std::wstring navigation_uri;   // of the navigation being raised
bool navigation_cancelled = false;
std::string page_token;        // from the program's document script
std::map<std::string, std::string> replies;  // by the request they name
double zoom_factor = 1.0;
std::vector<Object*> responses;
std::wstring current_uri;
HWND parent_window = nullptr;
int body_count = 0;
INT32 failed_kind = 0;

LPWSTR co_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return out;
}

// Completions and events run from thread timers: inside the caller's loop.
std::vector<void (*)()> pending;
void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (pending.empty()) return;
    auto next = pending.front();
    pending.erase(pending.begin());
    next();
}
void later(void (*work)()) {
    pending.push_back(work);
    ::SetTimer(nullptr, 0, 10, on_timer);
}

void deliver_controller(HRESULT result) {
    void* handler = std::exchange(controller_completed, nullptr);
    if (handler == nullptr) return;
    log(std::string("complete controller ") + (SUCCEEDED(result) ? "S_OK" : hex(static_cast<unsigned long>(result))));
    call<HRESULT>(handler, 3, result, SUCCEEDED(result) ? &controller_object : nullptr);
    release_program(handler);
}

// The web view is closed once the program holds neither its controller nor
// the web view itself: the handlers registered on it are let go.
void close_web_view() {
    if (web_view_closed) return;
    web_view_closed = true;
    log("web view closed");
    auto held = std::move(handlers);
    handlers.clear();
    for (auto& [event, handler] : held) release_program(handler);
}

}  // namespace

// Called by the objects' Release when the program's last reference goes.
void fake_webview2::on_released(Object* self) {
    if (self == &environment_object && controller_held_back) {
        controller_held_back = false;
        log("environment released with a controller pending");
        deliver_controller(S_OK);
    }
    if ((self == &controller_object || self == &webview_object) && controller_object.refs == 0 &&
        webview_object.refs == 0 && !handlers.empty())
        close_web_view();
}

namespace {

// --- Environment -----------------------------------------------------------------

void complete_controller() { deliver_controller(failing("complete controller") ? FAKE_FAILURE : S_OK); }

HRESULT controller_requested(void* handler) {
    add_ref_program(handler);
    controller_completed = handler;
    if (env("VARNEL_FAKE_WEBVIEW2_LATE") == "controller") {
        controller_held_back = true;
        ::PostQuitMessage(0);
    } else {
        later(complete_controller);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_create_controller(Object*, HWND parent, void* handler) {
    const HRESULT hr =
        called("Environment.CreateCoreWebView2Controller", "parent=" + std::string(parent ? "set" : "null"));
    if (FAILED(hr)) return hr;
    parent_window = parent;
    return controller_requested(handler);
}

HRESULT STDMETHODCALLTYPE env_create_response(Object*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                             void** out) {
    if (environment_object.refs == 0) log("UNEXPECTED Environment used without a reference");
    std::string body;
    if (content != nullptr) {
        char buffer[65536];
        ULONG got = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    const std::string file = env("VARNEL_FAKE_WEBVIEW2_LOG") + ".body" + std::to_string(++body_count);
    write_file(file, body, false);
    log("Environment.CreateWebResourceResponse status=" + std::to_string(status) + " reason=" + utf8(reason) +
        " headers=" + utf8(headers) + " stream=" + (content ? "yes" : "none") + " bytes=" + std::to_string(body.size()) +
        " body=" + file);
    auto* response = track(new Object{nullptr, "WebResourceResponse", {"AAFCC94F-FA27-48FD-97DF-830EF75AAEC9"}});
    static std::vector<Slot> table = make_vtable(10);
    response->vtable = table.data();
    responses.push_back(response);
    return hand_out(response, out);
}

HRESULT STDMETHODCALLTYPE env_create_controller_options(Object*, void** out) {
    if (const HRESULT hr = called("Environment10.CreateCoreWebView2ControllerOptions"); FAILED(hr)) return hr;
    return hand_out(&controller_options_object, out);
}

HRESULT STDMETHODCALLTYPE env_create_controller_with_options(Object*, HWND parent, Object* options, void* handler) {
    const HRESULT hr = called("Environment10.CreateCoreWebView2ControllerWithOptions",
                              "parent=" + std::string(parent ? "set" : "null") +
                                  " options=" + (options == &controller_options_object ? "ours" : "other"));
    if (FAILED(hr)) return hr;
    parent_window = parent;
    return controller_requested(handler);
}

HRESULT STDMETHODCALLTYPE options_put_private(Object*, BOOL value) {
    return called("ControllerOptions.put_IsInPrivateModeEnabled", std::to_string(value));
}

// --- Controller --------------------------------------------------------------------

std::string rect_text(RECT r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL value) {
    return called("Controller.put_IsVisible", std::to_string(value));
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT bounds) {
    return called("Controller.put_Bounds", rect_text(bounds));
}
HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, INT32 reason) {
    return called("Controller.MoveFocus", std::to_string(reason));
}
HRESULT STDMETHODCALLTYPE controller_get_parent(Object*, HWND* out) {
    *out = parent_window;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) {
    return called("Controller.NotifyParentWindowPositionChanged");
}
HRESULT STDMETHODCALLTYPE controller_get_webview(Object*, void** out) {
    if (const HRESULT hr = called("Controller.get_CoreWebView2"); FAILED(hr)) return hr;
    return hand_out(&webview_object, out);
}

// --- Settings -------------------------------------------------------------------------

template <int N>
HRESULT STDMETHODCALLTYPE settings_put(Object*, BOOL value) {
    static const char* const NAMES[39] = {
        nullptr, nullptr, nullptr, nullptr, "IsScriptEnabled", nullptr, nullptr, nullptr, nullptr, nullptr,
        "IsStatusBarEnabled", nullptr, "AreDevToolsEnabled", nullptr, "AreDefaultContextMenusEnabled", nullptr,
        "AreHostObjectsAllowed", nullptr, "IsZoomControlEnabled", nullptr, "IsBuiltInErrorPageEnabled", nullptr,
        nullptr, nullptr, "AreBrowserAcceleratorKeysEnabled", nullptr, "IsPasswordAutosaveEnabled", nullptr,
        "IsGeneralAutofillEnabled", nullptr, "IsPinchZoomEnabled", nullptr, "IsSwipeNavigationEnabled", nullptr,
        nullptr, nullptr, "IsReputationCheckingRequired", nullptr, "IsNonClientRegionSupportEnabled"};
    return called(std::string("Settings.put_") + NAMES[N], std::to_string(value));
}

// --- Core web view --------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE webview_get_settings(Object*, void** out) {
    if (const HRESULT hr = called("CoreWebView2.get_Settings"); FAILED(hr)) return hr;
    return hand_out(&settings_object, out);
}

void drive_events();
void* handler_for(const char* event);
std::wstring pending_navigation;

// NavigationStarting, then ContentLoading unless the program cancelled it;
// false when it was cancelled.
bool raise_navigation(const std::wstring& uri) {
    void* handler = handler_for("NavigationStarting");
    if (handler != nullptr) {
        navigation_uri = uri;
        navigation_cancelled = false;
        call<HRESULT>(handler, 3, &webview_object, &navigation_args_object);
        log("event NavigationStarting " + utf8(uri.c_str()) + (navigation_cancelled ? " cancelled" : ""));
        if (navigation_cancelled) return false;
    }
    shown_uri = uri;
    if (void* loading = handler_for("ContentLoading")) call<HRESULT>(loading, 3, &webview_object, nullptr);
    return true;
}

HRESULT STDMETHODCALLTYPE webview_navigate(Object*, LPCWSTR uri) {
    if (const HRESULT hr = called("CoreWebView2.Navigate", utf8(uri)); FAILED(hr)) return hr;
    static bool first = true;
    const std::wstring target = uri;
    if (std::exchange(first, false)) {
        later([] {
            if (raise_navigation(pending_navigation)) drive_events();
        });
    } else {
        later([] { raise_navigation(pending_navigation); });
    }
    pending_navigation = target;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_get_source(Object*, LPWSTR* out) {
    *out = co_string(shown_uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_post_json(Object*, LPCWSTR json) {
    std::string text = utf8(json);
    // The reply's request, where it names one, for the page's steps.
    const std::string marker = "{\"varnelReply\":{\"request\":\"";
    if (text.rfind(marker, 0) == 0) {
        const size_t end = text.find('"', marker.size());
        if (end != std::string::npos) replies[text.substr(marker.size(), end - marker.size())] = text;
    }
    log("CoreWebView2.PostWebMessageAsJson " + (text.size() > 200 ? text.substr(0, 200) + "..." : text));
    return S_OK;
}

void complete_script() {
    void* handler = std::exchange(script_completed, nullptr);
    const bool fail = failing("complete script");
    log(std::string("complete script") + (fail ? " " + hex(static_cast<unsigned long>(FAKE_FAILURE)) : ""));
    call<HRESULT>(handler, 3, fail ? FAKE_FAILURE : S_OK, fail ? nullptr : static_cast<LPCWSTR>(L"script-1"));
    release_program(handler);
}
HRESULT STDMETHODCALLTYPE webview_add_script(Object*, LPCWSTR script, void* handler) {
    // A script of many lines is named by its first.
    std::string text = utf8(script);
    // The token of the host's channel, which only that script holds.
    const std::string marker = "({ token: \"";
    if (const size_t at = text.rfind(marker); at != std::string::npos)
        page_token = text.substr(at + marker.size(), text.find('"', at + marker.size()) - at - marker.size());
    if (const auto end = text.find('\n'); end != std::string::npos) text = text.substr(0, end) + " ...";
    const HRESULT hr = called("CoreWebView2.AddScriptToExecuteOnDocumentCreated",
                              text + " length=" + std::to_string(std::wcslen(script)));
    if (FAILED(hr)) return hr;
    add_ref_program(handler);
    script_completed = handler;
    later(complete_script);
    return S_OK;
}

void request(const wchar_t* uri);

HRESULT STDMETHODCALLTYPE webview_reload(Object*) {
    if (const HRESULT hr = called("CoreWebView2.Reload"); FAILED(hr)) return hr;
    later([] {
        if (raise_navigation(shown_uri))
            request(L"http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/x&experiments=true&v8only=true");
    });
    return S_OK;
}

template <int Slot>
HRESULT STDMETHODCALLTYPE webview_add(Object*, void* handler, INT64* token) {
    const char* event = "";
    switch (Slot) {
        case 7: event = "NavigationStarting"; break;
        case 9: event = "ContentLoading"; break;
        case 25: event = "ProcessFailed"; break;
        case 34: event = "WebMessageReceived"; break;
        case 44: event = "NewWindowRequested"; break;
        case 55: event = "WebResourceRequested"; break;
        case 59: event = "WindowCloseRequested"; break;
        case 75: event = "DownloadStarting"; break;
        default: break;
    }
    if (const HRESULT hr = called(std::string("CoreWebView2.add_") + event); FAILED(hr)) return hr;
    add_ref_program(handler);
    if (void* before = std::exchange(handlers[event], handler)) release_program(before);
    *token = Slot;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_filter(Object*, LPCWSTR uri, INT32 context) {
    return called("CoreWebView2.AddWebResourceRequestedFilter", utf8(uri) + " context=" + std::to_string(context));
}
HRESULT STDMETHODCALLTYPE webview_add_filter_kinds(Object*, LPCWSTR uri, INT32 context, UINT32 kinds) {
    return called("CoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds",
                  utf8(uri) + " context=" + std::to_string(context) + " kinds=" + hex(kinds));
}

// --- Event arguments -------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE args_get_request(Object*, void** out) { return hand_out(&request_object, out); }
HRESULT STDMETHODCALLTYPE args_put_response(Object*, Object* response) {
    bool ours = false;
    for (Object* r : responses) ours = ours || r == response;
    log(std::string("WebResourceRequestedEventArgs.put_Response ") + (ours ? "created" : "unknown"));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_deferral(Object*, void** out) {
    log("WebResourceRequestedEventArgs.GetDeferral");
    return hand_out(&deferral_object, out);
}
HRESULT STDMETHODCALLTYPE deferral_complete(Object*) {
    log("Deferral.Complete");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE request_get_uri(Object*, LPWSTR* out) {
    *out = co_string(current_uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE request_get_method(Object*, LPWSTR* out) {
    *out = co_string(L"GET");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_handled(Object*, BOOL value) {
    log("NewWindowRequestedEventArgs.put_Handled " + std::to_string(value));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_new_window(Object*, void*) {
    log("NewWindowRequestedEventArgs.put_NewWindow");
    return S_OK;
}
const wchar_t* const PROPOSED_PATH = L"C:\\users\\fake\\Downloads\\report.txt";
HRESULT STDMETHODCALLTYPE download_get_path(Object*, LPWSTR* out) {
    *out = co_string(PROPOSED_PATH);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_path(Object*, LPCWSTR path) {
    log("DownloadStartingEventArgs.put_ResultFilePath " + utf8(path));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_cancel(Object*, BOOL value) {
    log("DownloadStartingEventArgs.put_Cancel " + std::to_string(value));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_handled(Object*, BOOL value) {
    log("DownloadStartingEventArgs.put_Handled " + std::to_string(value));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE message_get_source(Object*, LPWSTR* out) {
    *out = co_string(message_source);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE message_get_json(Object*, LPWSTR* out) {
    *out = co_string(message_json);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_get_uri(Object*, LPWSTR* out) {
    *out = co_string(navigation_uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_put_cancel(Object*, BOOL value) {
    navigation_cancelled = value != FALSE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_zoom(Object*, double* out) {
    *out = zoom_factor;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_zoom(Object*, double value) {
    zoom_factor = value;
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return called("Controller.put_ZoomFactor", text);
}
HRESULT STDMETHODCALLTYPE process_failed_get_kind(Object*, INT32* out) {
    *out = failed_kind;
    return S_OK;
}

// --- Events ------------------------------------------------------------------------------

void* handler_for(const char* event) {
    const auto found = handlers.find(event);
    return found != handlers.end() ? found->second : nullptr;
}

void request(const wchar_t* uri) {
    void* handler = handler_for("WebResourceRequested");
    if (handler == nullptr) return;
    current_uri = uri;
    log("event WebResourceRequested " + utf8(uri));
    const HRESULT hr = call<HRESULT>(handler, 3, &webview_object, &args_object);
    log("handler returned " + hex(static_cast<unsigned long>(hr)));
}

void raise_process_failed(INT32 kind) {
    void* handler = handler_for("ProcessFailed");
    log("event ProcessFailed kind=" + std::to_string(kind) + (handler != nullptr ? "" : " (no handler)"));
    if (handler == nullptr) return;
    failed_kind = kind;
    const HRESULT hr = call<HRESULT>(handler, 3, &webview_object, &process_failed_args_object);
    log("handler returned " + hex(static_cast<unsigned long>(hr)));
}

// VARNEL_FAKE_WEBVIEW2_THEN, one step per timer.
std::vector<std::string> then_steps;
void next_step() {
    if (then_steps.empty()) return;
    const std::string step = then_steps.front();
    then_steps.erase(then_steps.begin());
    if (step == "quit") {
        log("then quit");
        // As any program on the thread might: a quit message for its loop.
        ::PostQuitMessage(0);
    } else if (step == "renderer-exited") {
        raise_process_failed(1);
    } else if (step == "renderer-unresponsive") {
        raise_process_failed(2);
    } else if (step == "browser-exited") {
        raise_process_failed(0);
    } else {
        log("UNEXPECTED step " + step);
    }
    later(next_step);
}

void drive_events_after_poke();

void drive_events() {
    if (env("VARNEL_FAKE_WEBVIEW2_POKE") == "work-message") {
        const UINT message = ::RegisterWindowMessageW(L"varnel_inspector run work");
        const BOOL posted = ::PostMessageW(parent_window, message, 0, static_cast<LPARAM>(0x10));
        log(std::string("poke work-message ") + (posted ? "posted" : "refused"));
        // And the message with which the host's workers wake its window,
        // which carries nothing they made.
        const BOOL woken = ::PostMessageW(parent_window, WM_APP + 17, static_cast<WPARAM>(0x10), static_cast<LPARAM>(0x10));
        log(std::string("poke wake-message ") + (woken ? "posted" : "refused"));
        // The rest after the program's loop has taken the message.
        later(drive_events_after_poke);
        return;
    }
    drive_events_after_poke();
}

// --- The page's side of the host's channel (VARNEL_FAKE_WEBVIEW2_PAGE) -------------------

std::vector<std::string> page_steps;
int last_request = 0;

std::string replaced(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
        text.replace(at, name.size(), value);
    return text;
}

std::string ws_of_shown() {
    const std::string page = utf8(shown_uri.c_str());
    const size_t at = page.find("ws=");
    return at == std::string::npos ? "" : "ws://" + page.substr(at + 3, page.find('&', at) - at - 3);
}

std::wstring wide_text(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

void post_message(const std::string& source, const std::string& json) {
    void* handler = handler_for("WebMessageReceived");
    message_source = source == "front-end" ? shown_uri : wide_text(source);
    message_json = wide_text(json);
    log("page post " + source + " " + (json.size() > 200 ? json.substr(0, 200) + "..." : json));
    if (handler != nullptr) call<HRESULT>(handler, 3, &webview_object, &message_args_object);
}

// The text of the JSON string that starts at `at` (its opening quote).
std::string json_string_at(const std::string& json, size_t at) {
    std::string out;
    for (size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\') {
            out += json[i];
            continue;
        }
        const char c = json[++i];
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c == 'b') out += '\b';
        else if (c == 'f') out += '\f';
        else if (c == 'u') {
            const unsigned unit = std::stoul(json.substr(i + 1, 4), nullptr, 16);
            i += 4;
            // Enough for the texts the tests read: the Basic Multilingual Plane.
            if (unit < 0x80) out += static_cast<char>(unit);
            else if (unit < 0x800) out += {static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 63))};
            else out += {static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | ((unit >> 6) & 63)),
                         static_cast<char>(0x80 | (unit & 63))};
        } else out += c;
    }
    return out;
}

void next_page_step();

std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A load as the page's bridge does it: ask, then read until the end. The
// page may have several under way; each is polled until it has ended.
struct PageLoad {
    std::string url;
    bool blocks = true;  // the page's next step waits for it
    std::string request;
    std::string answer;
    std::string text;
    ULONGLONG waiting_since = ::GetTickCount64();
};
std::list<PageLoad> page_loads;
constexpr ULONGLONG PAGE_LOAD_PATIENCE_MS = 90000;

std::string ask(const std::string& json_fields) {
    const std::string request = "fake:" + std::to_string(++last_request);
    post_message("front-end", "{" + json_fields + ",\"token\":\"" + page_token + "\",\"request\":\"" + request + "\"}");
    return request;
}

// One step of `load`; true once it has ended, and is logged.
bool poll_page_load(PageLoad& load) {
    const auto reply = replies.find(load.request);
    if (reply == replies.end()) {
        if (::GetTickCount64() - load.waiting_since <= PAGE_LOAD_PATIENCE_MS) return false;
        log("page load " + load.url + " no reply");
        return true;
    }
    const std::string json = reply->second;
    replies.erase(reply);
    if (const size_t at = json.find("\"error\":"); at != std::string::npos) {
        log("page load " + load.url + " error " + json_string_at(json, at + 8));
        return true;
    }
    const size_t at = json.find("\"value\":") + 8;
    if (json.compare(at, 4, "null") == 0) {
        std::string start = load.text.substr(0, 60);
        for (char& c : start) if (c == '\n') c = ' ';
        log("page load " + load.url + " text " + std::to_string(load.text.size()) + " " + start);
        return true;
    }
    const std::string value = json_string_at(json, at);
    // The first reply is the answer's id; the others are its parts.
    if (load.answer.empty())
        load.answer = value;
    else
        load.text += value;
    load.waiting_since = ::GetTickCount64();
    load.request = ask("\"kind\":\"read\",\"id\":\"" + load.answer + "\"");
    return false;
}

void poll_page_loads() {
    bool resume = false;
    for (auto load = page_loads.begin(); load != page_loads.end();) {
        if (!poll_page_load(*load)) {
            ++load;
            continue;
        }
        resume = resume || load->blocks;
        load = page_loads.erase(load);
    }
    if (!page_loads.empty())
        ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(nullptr, id);
            poll_page_loads();
        });
    if (resume) later(next_page_step);
}

void start_page_load(const std::string& url, bool blocks) {
    const bool polling = !page_loads.empty();
    PageLoad& load = page_loads.emplace_back(PageLoad{url, blocks});
    load.request = ask("\"kind\":\"load\",\"url\":" + json_quoted(url));
    if (!polling) poll_page_loads();
}

void next_page_step() {
    if (page_steps.empty()) {
        log("page done");
        return;
    }
    const std::string step = page_steps.front();
    page_steps.erase(page_steps.begin());
    const size_t space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
    if (verb == "post") {
        const size_t split = rest.find(' ');
        std::string json = replaced(rest.substr(split + 1), "$TOKEN", page_token);
        json = replaced(json, "$PAGE", utf8(shown_uri.c_str()));
        json = replaced(json, "$WS", ws_of_shown());
        post_message(rest.substr(0, split), json);
    } else if (verb == "load") {
        return start_page_load(rest, true);
    } else if (verb == "start") {
        start_page_load(rest, false);
    } else if (verb == "navigate") {
        raise_navigation(wide_text(rest));
    } else if (verb == "reload") {
        raise_navigation(shown_uri);
    } else if (verb == "wait") {
        ::SetTimer(nullptr, 0, static_cast<UINT>(std::stoul(rest)), [](HWND, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(nullptr, id);
            next_page_step();
        });
        return;
    } else {
        log("UNEXPECTED page step " + step);
    }
    later(next_page_step);
}

void run_page(const std::string& file) {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return log("UNEXPECTED page file " + file);
    // Lines of any length: a copy step may carry megabytes.
    std::string step;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c != '\n') {
            step += static_cast<char>(c);
            continue;
        }
        while (!step.empty() && step.back() == '\r') step.pop_back();
        if (!step.empty()) page_steps.push_back(step);
        step.clear();
    }
    if (!step.empty()) page_steps.push_back(step);
    std::fclose(in);
    later(next_page_step);
}

void drive_events_after_poke() {
    request(L"http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/x&experiments=true&v8only=true");
    request(L"http://devtools.localhost/no/such/file.js");
    if (const std::string page = env("VARNEL_FAKE_WEBVIEW2_PAGE"); !page.empty()) return run_page(page);
    if (void* handler = handler_for("NewWindowRequested")) {
        log("event NewWindowRequested");
        call<HRESULT>(handler, 3, &webview_object, &new_window_args_object);
    }
    if (void* handler = handler_for("DownloadStarting")) {
        log("event DownloadStarting");
        call<HRESULT>(handler, 3, &webview_object, &download_args_object);
    }
    if (void* handler = handler_for("WindowCloseRequested")) {
        const HWND top_level = ::GetAncestor(parent_window, GA_ROOT);
        log(std::string("event WindowCloseRequested host=") + (::IsWindow(parent_window) ? "alive" : "gone"));
        call<HRESULT>(handler, 3, &webview_object, static_cast<void*>(nullptr));
        log(std::string("after WindowCloseRequested host=") + (::IsWindow(parent_window) ? "alive" : "gone") +
            " top-level=" + (top_level != parent_window && ::IsWindow(top_level) ? "alive" : "gone"));
    }
    log("events done");
    const std::string then = env("VARNEL_FAKE_WEBVIEW2_THEN");
    for (size_t at = 0; at < then.size();) {
        const size_t comma = then.find(',', at);
        then_steps.push_back(then.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? then.size() : comma + 1;
    }
    later(next_step);
}

// --- Set-up ------------------------------------------------------------------------------

void build_objects() {
    static std::vector<Slot> environment = make_vtable(23);
    set(environment, 3, &env_create_controller);
    set(environment, 4, &env_create_response);
    set(environment, 20, &env_create_controller_options);
    set(environment, 21, &env_create_controller_with_options);
    environment_object.vtable = environment.data();
    for (const char* iid : IID_ENVIRONMENT) environment_object.iids.emplace_back(iid);
    if (!failing("no-environment10")) environment_object.iids.emplace_back(IID_ENVIRONMENT10);

    static std::vector<Slot> options = make_vtable(7);
    set(options, 6, &options_put_private);
    controller_options_object.vtable = options.data();

    static std::vector<Slot> controller = make_vtable(26);
    set(controller, 4, &controller_put_visible);
    set(controller, 6, &controller_put_bounds);
    set(controller, 7, &controller_get_zoom);
    set(controller, 8, &controller_put_zoom);
    set(controller, 12, &controller_move_focus);
    set(controller, 21, &controller_get_parent);
    set(controller, 23, &controller_notify_moved);
    set(controller, 25, &controller_get_webview);
    controller_object.vtable = controller.data();

    static std::vector<Slot> webview = make_vtable(125);
    set(webview, 3, &webview_get_settings);
    set(webview, 4, &webview_get_source);
    set(webview, 5, &webview_navigate);
    set(webview, 7, &webview_add<7>);
    set(webview, 9, &webview_add<9>);
    set(webview, 32, &webview_post_json);
    set(webview, 25, &webview_add<25>);
    set(webview, 27, &webview_add_script);
    set(webview, 31, &webview_reload);
    set(webview, 34, &webview_add<34>);
    set(webview, 44, &webview_add<44>);
    set(webview, 55, &webview_add<55>);
    set(webview, 57, &webview_add_filter);
    set(webview, 59, &webview_add<59>);
    set(webview, 75, &webview_add<75>);
    set(webview, 123, &webview_add_filter_kinds);
    webview_object.vtable = webview.data();
    for (const char* iid : IID_WEBVIEW) webview_object.iids.emplace_back(iid);
    if (!failing("no-environment10")) webview_object.iids.emplace_back(IID_WEBVIEW22);

    static std::vector<Slot> settings = make_vtable(39);
    set(settings, 4, &settings_put<4>);
    set(settings, 10, &settings_put<10>);
    set(settings, 12, &settings_put<12>);
    set(settings, 14, &settings_put<14>);
    set(settings, 16, &settings_put<16>);
    set(settings, 18, &settings_put<18>);
    set(settings, 20, &settings_put<20>);
    set(settings, 24, &settings_put<24>);
    set(settings, 26, &settings_put<26>);
    set(settings, 28, &settings_put<28>);
    set(settings, 30, &settings_put<30>);
    set(settings, 32, &settings_put<32>);
    set(settings, 36, &settings_put<36>);
    set(settings, 38, &settings_put<38>);
    settings_object.vtable = settings.data();
    for (const char* iid : IID_SETTINGS) settings_object.iids.emplace_back(iid);

    static std::vector<Slot> args = make_vtable(8);
    set(args, 3, &args_get_request);
    set(args, 5, &args_put_response);
    set(args, 6, &args_get_deferral);
    args_object.vtable = args.data();

    static std::vector<Slot> request_table = make_vtable(10);
    set(request_table, 3, &request_get_uri);
    set(request_table, 5, &request_get_method);
    request_object.vtable = request_table.data();

    static std::vector<Slot> deferral = make_vtable(4);
    set(deferral, 3, &deferral_complete);
    deferral_object.vtable = deferral.data();

    static std::vector<Slot> new_window = make_vtable(11);
    set(new_window, 4, &new_window_put_new_window);
    set(new_window, 6, &new_window_put_handled);
    new_window_args_object.vtable = new_window.data();

    static std::vector<Slot> download = make_vtable(11);
    set(download, 5, &download_put_cancel);
    set(download, 6, &download_get_path);
    set(download, 7, &download_put_path);
    set(download, 9, &download_put_handled);
    download_args_object.vtable = download.data();

    static std::vector<Slot> message_args = make_vtable(6);
    set(message_args, 3, &message_get_source);
    set(message_args, 4, &message_get_json);
    message_args_object.vtable = message_args.data();

    static std::vector<Slot> navigation_args = make_vtable(10);
    set(navigation_args, 3, &navigation_get_uri);
    set(navigation_args, 8, &navigation_put_cancel);
    navigation_args_object.vtable = navigation_args.data();

    static std::vector<Slot> process_failed = make_vtable(4);
    set(process_failed, 3, &process_failed_get_kind);
    process_failed_args_object.vtable = process_failed.data();

    for (Object* object : {&environment_object, &controller_options_object, &controller_object, &webview_object,
                           &settings_object, &args_object, &request_object, &deferral_object,
                           &new_window_args_object, &download_args_object, &process_failed_args_object,
                           &message_args_object, &navigation_args_object})
        track(object);
}

void complete_environment() {
    void* handler = std::exchange(environment_completed, nullptr);
    const bool fail = failing("complete environment");
    log(std::string("complete environment ") + (fail ? hex(static_cast<unsigned long>(FAKE_FAILURE)) : "S_OK"));
    call<HRESULT>(handler, 3, fail ? FAKE_FAILURE : S_OK, fail ? nullptr : &environment_object);
    release_program(handler);
}

std::string option_string(void* options, int slot) {
    LPWSTR value = nullptr;
    const HRESULT hr = call<HRESULT>(options, slot, &value);
    std::string out = SUCCEEDED(hr) ? utf8(value) : "failed " + hex(static_cast<unsigned long>(hr));
    if (value != nullptr) ::CoTaskMemFree(value);
    return out;
}

std::string option_int(IUnknown* options, const IID& iid, int slot) {
    void* facet = nullptr;
    if (FAILED(options->QueryInterface(iid, &facet)) || facet == nullptr) return "not offered";
    INT32 value = -1;
    const HRESULT hr = call<HRESULT>(facet, slot, &value);
    release_program(facet);
    return SUCCEEDED(hr) ? std::to_string(value) : "failed";
}

constexpr IID make_iid(unsigned long a, unsigned short b, unsigned short c, std::initializer_list<unsigned char> d) {
    IID iid{a, b, c, {}};
    int i = 0;
    for (unsigned char x : d) iid.Data4[i++] = x;
    return iid;
}

// What the program still holds when the process ends, by object name.
void log_exit_references() {
    std::map<std::string, LONG> held;
    for (const Object* object : all_objects())
        if (object->refs != 0) held[object->name] += object->refs;
    std::string line = "exit references:";
    for (const auto& [name, refs] : held) line += " " + name + "=" + std::to_string(refs);
    if (held.empty()) line += " none";
    log(line);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) log_exit_references();
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options, void* handler) {
    build_objects();
    const HRESULT hr = called("CreateWebViewEnvironmentWithOptionsInternal",
                              "check=" + std::to_string(check_running_instance) + " runtimeType=" +
                                  std::to_string(runtime_type) + " userDataFolder=" + utf8(user_data_folder));
    if (FAILED(hr)) return hr;
    void* base = nullptr;
    const IID options_iid = make_iid(0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5});
    if (options != nullptr && SUCCEEDED(options->QueryInterface(options_iid, &base)) && base != nullptr) {
        log("Options.AdditionalBrowserArguments " + option_string(base, 3));
        log("Options.Language " + option_string(base, 5));
        log("Options.TargetCompatibleBrowserVersion " + option_string(base, 7));
        BOOL sso = -1;
        call<HRESULT>(base, 9, &sso);
        log("Options.AllowSingleSignOnUsingOSPrimaryAccount " + std::to_string(sso));
        release_program(base);
    } else {
        log("Options not offered");
    }
    if (options != nullptr) {
        log("Options6.AreBrowserExtensionsEnabled " +
            option_int(options, make_iid(0x57D29CC3, 0xC84F, 0x42A0, {0xB0, 0xE2, 0xEF, 0xFB, 0xD5, 0xE1, 0x79, 0xDE}), 3));
        log("Options8.ScrollBarStyle " +
            option_int(options, make_iid(0x7C7ECF51, 0xE918, 0x5CAF, {0x85, 0x3C, 0xE9, 0xA2, 0xBC, 0xC2, 0x77, 0x75}), 3));
    }
    add_ref_program(handler);
    environment_completed = handler;
    later(complete_environment);
    return S_OK;
}
