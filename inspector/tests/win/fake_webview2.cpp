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
// (<log>.body1, <log>.body2).
//
// VARNEL_FAKE_WEBVIEW2_FAIL=environment|controller makes that completion fail
// with E_FAIL (0x80004005); =no-environment10 offers no ICoreWebView2Environment10
// and no ICoreWebView2_22, so the program's fallbacks run.
// VARNEL_FAKE_WEBVIEW2_THEN=quit posts WM_QUIT to the thread once the events are done.
#include <windows.h>

#include <objidl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- Log ---------------------------------------------------------------------

std::string env(const char* name) {
    char buffer[1024];
    const DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string utf8(LPCWSTR text) {
    if (text == nullptr) return "(null)";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void log(std::string line) {
    const std::string path = env("VARNEL_FAKE_WEBVIEW2_LOG");
    if (path.empty()) return;
    std::string escaped;
    for (char c : line) {
        if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
    }
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fprintf(f, "%s\n", escaped.c_str());
        std::fclose(f);
    }
}

std::string hex(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
    return buffer;
}

std::string guid_text(REFIID iid) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return buffer;
}

// --- Objects: a vtable pointer, a name, the IIDs answered --------------------

struct Object {
    void** vtable;
    const char* name;
    std::vector<std::string> iids;  // answered by QueryInterface, besides IUnknown
    LONG refs = 1;
};

using Slot = void*;

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
    const std::string text = guid_text(iid);
    if (text == "00000000-0000-0000-C000-000000000046") {
        *out = self;
        ++self->refs;
        return S_OK;
    }
    for (const auto& known : self->iids)
        if (known == text) {
            *out = self;
            ++self->refs;
            return S_OK;
        }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(Object* self) { return static_cast<ULONG>(++self->refs); }
ULONG STDMETHODCALLTYPE release(Object* self) { return static_cast<ULONG>(--self->refs); }  // never freed

// A slot nobody should call records itself.
template <int N>
HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
    log(std::string("UNEXPECTED ") + self->name + " slot " + std::to_string(N));
    return E_NOTIMPL;
}

template <int... N>
void fill_unexpected(std::vector<Slot>& table, std::integer_sequence<int, N...>) {
    ((table[N] = reinterpret_cast<Slot>(&unexpected<N>)), ...);
}

std::vector<Slot> make_vtable(size_t slots) {
    std::vector<Slot> table(160);
    fill_unexpected(table, std::make_integer_sequence<int, 160>{});
    table.resize(slots);
    table[0] = reinterpret_cast<Slot>(&query_interface);
    table[1] = reinterpret_cast<Slot>(&add_ref);
    table[2] = reinterpret_cast<Slot>(&release);
    return table;
}

template <class F>
void set(std::vector<Slot>& table, int slot, F* fn) {
    table[static_cast<size_t>(slot)] = reinterpret_cast<Slot>(fn);
}

// Calls slot `slot` of a COM object of the program.
template <class R, class... Args>
R call(void* object, int slot, Args... args) {
    auto fn = reinterpret_cast<R(STDMETHODCALLTYPE*)(void*, Args...)>((*static_cast<void***>(object))[slot]);
    return fn(object, args...);
}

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

struct Handlers {
    void* environment_completed = nullptr;
    void* controller_completed = nullptr;
    void* web_resource_requested = nullptr;
    void* new_window_requested = nullptr;
    void* window_close_requested = nullptr;
    void* download_starting = nullptr;
    void* web_message_received = nullptr;
} handlers;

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
std::vector<Object*> responses;
std::wstring current_uri;
HWND parent_window = nullptr;
int body_count = 0;

LPWSTR co_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return out;
}

bool failing(const char* what) { return env("VARNEL_FAKE_WEBVIEW2_FAIL") == what; }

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

// --- Environment -----------------------------------------------------------------

void complete_controller() {
    const bool fail = failing("controller");
    log(std::string("complete controller ") + (fail ? "E_FAIL" : "S_OK"));
    call<HRESULT>(handlers.controller_completed, 3, fail ? E_FAIL : S_OK, fail ? nullptr : &controller_object);
    call<ULONG>(handlers.controller_completed, 2);
}

HRESULT STDMETHODCALLTYPE env_create_controller(Object*, HWND parent, void* handler) {
    log("Environment.CreateCoreWebView2Controller parent=" + std::string(parent ? "set" : "null"));
    parent_window = parent;
    call<ULONG>(handler, 1);
    handlers.controller_completed = handler;
    later(complete_controller);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_create_response(Object*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                             Object** out) {
    std::string body;
    if (content != nullptr) {
        char buffer[65536];
        ULONG got = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    const std::string file = env("VARNEL_FAKE_WEBVIEW2_LOG") + ".body" + std::to_string(++body_count);
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    log("Environment.CreateWebResourceResponse status=" + std::to_string(status) + " reason=" + utf8(reason) +
        " headers=" + utf8(headers) + " stream=" + (content ? "yes" : "none") + " bytes=" + std::to_string(body.size()) +
        " body=" + file);
    auto* response = new Object{nullptr, "WebResourceResponse", {"AAFCC94F-FA27-48FD-97DF-830EF75AAEC9"}};
    static std::vector<Slot> table = make_vtable(10);
    response->vtable = table.data();
    responses.push_back(response);
    *out = response;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_create_controller_options(Object*, Object** out) {
    log("Environment10.CreateCoreWebView2ControllerOptions");
    *out = &controller_options_object;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_create_controller_with_options(Object*, HWND parent, Object* options, void* handler) {
    log("Environment10.CreateCoreWebView2ControllerWithOptions parent=" + std::string(parent ? "set" : "null") +
        " options=" + (options == &controller_options_object ? "ours" : "other"));
    parent_window = parent;
    call<ULONG>(handler, 1);
    handlers.controller_completed = handler;
    later(complete_controller);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE options_put_private(Object*, BOOL value) {
    log("ControllerOptions.put_IsInPrivateModeEnabled " + std::to_string(value));
    return S_OK;
}

// --- Controller --------------------------------------------------------------------

std::string rect_text(RECT r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL value) {
    log("Controller.put_IsVisible " + std::to_string(value));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT bounds) {
    log("Controller.put_Bounds " + rect_text(bounds));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, INT32 reason) {
    log("Controller.MoveFocus " + std::to_string(reason));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_parent(Object*, HWND* out) {
    *out = parent_window;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) {
    log("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_webview(Object*, Object** out) {
    log("Controller.get_CoreWebView2");
    ++webview_object.refs;
    *out = &webview_object;
    return S_OK;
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
    log(std::string("Settings.put_") + NAMES[N] + " " + std::to_string(value));
    return S_OK;
}

// --- Core web view --------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE webview_get_settings(Object*, Object** out) {
    log("CoreWebView2.get_Settings");
    *out = &settings_object;
    return S_OK;
}

void drive_events();

HRESULT STDMETHODCALLTYPE webview_navigate(Object*, LPCWSTR uri) {
    log("CoreWebView2.Navigate " + utf8(uri));
    later(drive_events);
    return S_OK;
}

void complete_script();
void* script_handler = nullptr;
HRESULT STDMETHODCALLTYPE webview_add_script(Object*, LPCWSTR script, void* handler) {
    log("CoreWebView2.AddScriptToExecuteOnDocumentCreated " + utf8(script) + " length=" +
        std::to_string(std::wcslen(script)));
    call<ULONG>(handler, 1);
    script_handler = handler;
    later(complete_script);
    return S_OK;
}
void complete_script() {
    log("complete script");
    call<HRESULT>(script_handler, 3, S_OK, static_cast<LPCWSTR>(L"script-1"));
    call<ULONG>(script_handler, 2);
}

template <int Slot>
HRESULT STDMETHODCALLTYPE webview_add(Object*, void* handler, INT64* token) {
    const char* name = "";
    void** target = nullptr;
    switch (Slot) {
        case 34: name = "add_WebMessageReceived"; target = &handlers.web_message_received; break;
        case 44: name = "add_NewWindowRequested"; target = &handlers.new_window_requested; break;
        case 55: name = "add_WebResourceRequested"; target = &handlers.web_resource_requested; break;
        case 59: name = "add_WindowCloseRequested"; target = &handlers.window_close_requested; break;
        case 75: name = "add_DownloadStarting"; target = &handlers.download_starting; break;
        default: break;
    }
    log(std::string("CoreWebView2.") + name);
    call<ULONG>(handler, 1);
    *target = handler;
    *token = Slot;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_filter(Object*, LPCWSTR uri, INT32 context) {
    log("CoreWebView2.AddWebResourceRequestedFilter " + utf8(uri) + " context=" + std::to_string(context));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_filter_kinds(Object*, LPCWSTR uri, INT32 context, UINT32 kinds) {
    log("CoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds " + utf8(uri) +
        " context=" + std::to_string(context) + " kinds=" + hex(kinds));
    return S_OK;
}

// --- Event arguments -------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE args_get_request(Object*, Object** out) {
    ++request_object.refs;
    *out = &request_object;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(Object*, Object* response) {
    bool ours = false;
    for (Object* r : responses) ours = ours || r == response;
    log(std::string("WebResourceRequestedEventArgs.put_Response ") + (ours ? "created" : "unknown"));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_deferral(Object*, Object** out) {
    log("WebResourceRequestedEventArgs.GetDeferral");
    ++deferral_object.refs;
    *out = &deferral_object;
    return S_OK;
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

void request(const wchar_t* uri) {
    current_uri = uri;
    log("event WebResourceRequested " + utf8(uri));
    const HRESULT hr = call<HRESULT>(handlers.web_resource_requested, 3, &webview_object, &args_object);
    log("handler returned " + hex(static_cast<unsigned long>(hr)));
}

void drive_events() {
    if (handlers.web_resource_requested != nullptr) {
        request(L"http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/x&experiments=true&v8only=true");
        request(L"http://devtools.localhost/no/such/file.js");
    }
    if (handlers.new_window_requested != nullptr) {
        log("event NewWindowRequested");
        call<HRESULT>(handlers.new_window_requested, 3, &webview_object, &new_window_args_object);
    }
    if (handlers.download_starting != nullptr) {
        log("event DownloadStarting");
        call<HRESULT>(handlers.download_starting, 3, &webview_object, &download_args_object);
    }
    if (handlers.window_close_requested != nullptr) {
        const HWND top_level = ::GetAncestor(parent_window, GA_ROOT);
        log(std::string("event WindowCloseRequested host=") + (::IsWindow(parent_window) ? "alive" : "gone"));
        call<HRESULT>(handlers.window_close_requested, 3, &webview_object, static_cast<void*>(nullptr));
        log(std::string("after WindowCloseRequested host=") + (::IsWindow(parent_window) ? "alive" : "gone") +
            " top-level=" + (top_level != parent_window && ::IsWindow(top_level) ? "alive" : "gone"));
    }
    log("events done");
    // As any program on the thread might: a quit message for its loop.
    if (env("VARNEL_FAKE_WEBVIEW2_THEN") == "quit") ::PostQuitMessage(0);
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
    set(controller, 12, &controller_move_focus);
    set(controller, 21, &controller_get_parent);
    set(controller, 23, &controller_notify_moved);
    set(controller, 25, &controller_get_webview);
    controller_object.vtable = controller.data();

    static std::vector<Slot> webview = make_vtable(125);
    set(webview, 3, &webview_get_settings);
    set(webview, 5, &webview_navigate);
    set(webview, 27, &webview_add_script);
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
}

void complete_environment() {
    const bool fail = failing("environment");
    log(std::string("complete environment ") + (fail ? "E_FAIL" : "S_OK"));
    call<HRESULT>(handlers.environment_completed, 3, fail ? E_FAIL : S_OK, fail ? nullptr : &environment_object);
    call<ULONG>(handlers.environment_completed, 2);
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
    call<ULONG>(facet, 2);
    return SUCCEEDED(hr) ? std::to_string(value) : "failed";
}

constexpr IID make_iid(unsigned long a, unsigned short b, unsigned short c, std::initializer_list<unsigned char> d) {
    IID iid{a, b, c, {}};
    int i = 0;
    for (unsigned char x : d) iid.Data4[i++] = x;
    return iid;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options, void* handler) {
    build_objects();
    log("CreateWebViewEnvironmentWithOptionsInternal check=" + std::to_string(check_running_instance) +
        " runtimeType=" + std::to_string(runtime_type) + " userDataFolder=" + utf8(user_data_folder));
    void* base = nullptr;
    const IID options_iid = make_iid(0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5});
    if (options != nullptr && SUCCEEDED(options->QueryInterface(options_iid, &base)) && base != nullptr) {
        log("Options.AdditionalBrowserArguments " + option_string(base, 3));
        log("Options.Language " + option_string(base, 5));
        log("Options.TargetCompatibleBrowserVersion " + option_string(base, 7));
        BOOL sso = -1;
        call<HRESULT>(base, 9, &sso);
        log("Options.AllowSingleSignOnUsingOSPrimaryAccount " + std::to_string(sso));
        call<ULONG>(base, 2);
    } else {
        log("Options not offered");
    }
    if (options != nullptr) {
        log("Options6.AreBrowserExtensionsEnabled " +
            option_int(options, make_iid(0x57D29CC3, 0xC84F, 0x42A0, {0xB0, 0xE2, 0xEF, 0xFB, 0xD5, 0xE1, 0x79, 0xDE}), 3));
        log("Options8.ScrollBarStyle " +
            option_int(options, make_iid(0x7C7ECF51, 0xE918, 0x5CAF, {0x85, 0x3C, 0xE9, 0xA2, 0xBC, 0xC2, 0x77, 0x75}), 3));
    }
    call<ULONG>(handler, 1);
    handlers.environment_completed = handler;
    later(complete_environment);
    return S_OK;
}
