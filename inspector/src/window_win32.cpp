// The inspector window on Windows: a Win32 top-level window, the thread's
// message loop, and a WebView2 web view filling the window, its private
// scheme served by handle_devtools_request. Everything runs on the main
// thread, a COM single-threaded apartment once the window exists.
#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <ole2.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "assets.h"
#include "os.h"
#include "os_win32.h"
#include "webview2_win32.h"
#include "window.h"
#include "window_win32.h"

namespace varnel {

using namespace webview2;

namespace {

constexpr const char* WINDOW_FAILED = "failed to create inspector window";
constexpr const char* WEBVIEW_FAILED = "failed to create webview (is the WebView2 runtime installed?)";
constexpr const wchar_t* WINDOW_CLASS = L"Window Class";
constexpr const wchar_t* HOST_CLASS = L"varnel_inspector web view host";
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES;
constexpr UINT_PTR FOLLOW_SUBCLASS_ID = 1;

// --- The loop's state: main thread only ---------------------------------------

struct LoopState {
    UiEventHandler handler = nullptr;
    LoopControl control;
    bool close_pending = false;  // a close request that came before the loop ran
};
LoopState loop_state;

void deliver(UiEventKind kind) {
    if (loop_state.handler == nullptr) {
        if (kind == UiEventKind::CloseRequested) loop_state.close_pending = true;
        return;
    }
    dispatch_ui_event(loop_state.handler, UiEvent{kind}, loop_state.control);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
        // Closing ends the process through the handler; the window itself
        // is never destroyed by it.
        deliver(UiEventKind::CloseRequested);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// Files may be dragged onto the window; it takes none.
class DropTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static lifetime
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
};
DropTarget drop_target;

// Per-monitor v2, else v1, else the Windows 8.1 call, else the Vista one;
// looked up at run time so that older systems still start.
void become_dpi_aware() {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    if (auto set_context = reinterpret_cast<SetContextFn>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
        if (!set_context(reinterpret_cast<HANDLE>(-4)))   // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
            set_context(reinterpret_cast<HANDLE>(-3));    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
        return;
    }
    if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
        using SetAwarenessFn = HRESULT(WINAPI*)(int);
        if (auto set_awareness = reinterpret_cast<SetAwarenessFn>(
                reinterpret_cast<void*>(::GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
            set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
            return;
        }
    }
    using SetAwareFn = BOOL(WINAPI*)();
    if (auto set_aware = reinterpret_cast<SetAwareFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDPIAware"))))
        set_aware();
}

// Lets window frames follow a dark theme. The switch has no documented
// entry point: uxtheme's ordinal 135 (SetPreferredAppMode, 1 = allow dark)
// from Windows 10 1809 on; older systems are left alone, since the ordinal
// means something else there.
void allow_dark_mode() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto get_version = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (get_version == nullptr || get_version(&version) != 0 || version.dwMajorVersion < 10 ||
        version.dwBuildNumber < 17763)
        return;
    HMODULE uxtheme = ::LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (uxtheme == nullptr) return;
    using SetPreferredAppModeFn = int(WINAPI*)(int);
    if (auto set_mode = reinterpret_cast<SetPreferredAppModeFn>(
            reinterpret_cast<void*>(::GetProcAddress(uxtheme, MAKEINTRESOURCEA(135)))))
        set_mode(1);
}

bool user_prefers_dark() {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return false;
    HIGHCONTRASTW contrast{sizeof contrast, 0, nullptr};
    const bool high_contrast = ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                               (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    return light == 0 && !high_contrast;
}

void apply_frame_theme(HWND hwnd) {
    const BOOL dark = user_prefers_dark() ? TRUE : FALSE;
    // DWMWA_USE_IMMERSIVE_DARK_MODE; systems without dark frames refuse it.
    ::DwmSetWindowAttribute(hwnd, 20, &dark, sizeof dark);
}

void add_taskbar_button(HWND hwnd) {
    ITaskbarList* taskbar = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                  reinterpret_cast<void**>(&taskbar))))
        return;
    if (SUCCEEDED(taskbar->HrInit())) taskbar->AddTab(hwnd);
    taskbar->Release();
}

ChainedError last_error_cause() { return ChainedError(os_error_text(static_cast<int>(::GetLastError()))); }

}  // namespace

struct UiLoop {};

struct InspectorWindow {
    HWND hwnd = nullptr;
};

UiLoop* create_ui_loop() {
    static std::atomic<bool> dpi_set{false};
    if (!dpi_set.exchange(true)) {
        become_dpi_aware();
        allow_dark_mode();
    }
    return new UiLoop;
}

Result<InspectorWindow*> create_inspector_window(UiLoop&) {
    const HRESULT ole = ::OleInitialize(nullptr);
    if (FAILED(ole)) return ChainedError(hresult_text(ole)).context(WINDOW_FAILED);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = WINDOW_CLASS;
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return last_error_cause().context(WINDOW_FAILED);

    RECT outer{0, 0, 800, 600};
    ::AdjustWindowRectEx(&outer, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE);
    const std::wstring title = utf8_to_utf16(INSPECTOR_WINDOW_TITLE).value_or(L"varnel");
    HWND hwnd = ::CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, title.c_str(), WINDOW_STYLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                  instance, nullptr);
    if (hwnd == nullptr) return last_error_cause().context(WINDOW_FAILED);

    apply_frame_theme(hwnd);
    add_taskbar_button(hwnd);
    ::RegisterDragDrop(hwnd, &drop_target);
    ::ShowWindow(hwnd, SW_SHOW);
    return new InspectorWindow{hwnd};
}

void release_inspector_window(InspectorWindow* window) {
    if (window == nullptr) return;
    ::RevokeDragDrop(window->hwnd);
    ::DestroyWindow(window->hwnd);
    delete window;
}

void release_ui_loop(UiLoop* loop) { delete loop; }

void run_ui_loop(UiLoop* loop, UiEventHandler handler) {
    loop_state.handler = handler;
    deliver(UiEventKind::Other);  // start-up
    if (loop_state.close_pending) deliver(UiEventKind::CloseRequested);
    int status = 0;
    for (;;) {
        if (loop_state.control.exit) {
            status = loop_state.control.exit_status;
            break;
        }
        MSG message;
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;  // WM_QUIT: status 0
        if (got == -1) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    deliver(UiEventKind::Other);  // the loop is gone
    delete loop;
    std::fflush(stdout);
    std::exit(status);
}

// --- The web view ------------------------------------------------------------------

std::string hresult_text(long hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;
    // HRESULT_FROM_WIN32 values carry the Windows error code in their low word.
    const unsigned long value = static_cast<unsigned long>(hr);
    const unsigned long lookup = (value & 0xFFFF0000ul) == 0x80070000ul ? (value & 0xFFFFul) : value;
    if (auto message = system_message(lookup)) text += " (" + *message + ")";
    return text;
}

std::string navigation_url(std::string_view frontend_url) {
    const std::string scheme(DEVTOOLS_SCHEME);
    const auto separator = frontend_url.find("://");
    if (separator == std::string_view::npos || frontend_url.substr(0, separator) != scheme)
        return std::string(frontend_url);
    return replace_all(frontend_url, scheme + "://", "http://" + scheme + ".");
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
        out += text.substr(at, found - at);
        out += to;
    }
    out += text.substr(at);
    return out;
}

std::string browser_arguments() {
    return "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
}

std::string response_headers(const std::vector<HttpHeader>& headers) {
    std::string out;
    for (const auto& header : headers) {
        bool printable = true;
        for (unsigned char c : header.value)
            if (c != '\t' && (c < 0x20 || c > 0x7E)) printable = false;
        if (!printable) continue;
        for (char c : header.name) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        out += ": ";
        out += header.value;
        out += '\n';
    }
    return out;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        default: return "OK";
    }
}

namespace {

ChainedError webview_error(const std::string& call, HRESULT hr) {
    return ChainedError("WebView2 error: " + call + " failed with " + hresult_text(hr)).context(WEBVIEW_FAILED);
}

std::wstring wide(std::string_view text) { return utf8_to_utf16(text).value_or(std::wstring()); }

std::string narrow(LPCWSTR text) { return text != nullptr ? utf16_to_utf8_lossy(text) : std::string(); }

std::string take_string(LPWSTR text) {
    std::string out = narrow(text);
    if (text != nullptr) ::CoTaskMemFree(text);
    return out;
}

LPWSTR co_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

template <class T>
void release(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// A COM callback object for a one-method WebView2 handler interface.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == Iid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

private:
    std::function<HRESULT(Args...)> fn_;
    ULONG refs_ = 1;
};

using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     IID_EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    IID_ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptCompleted = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                IID_AddScriptCompletedHandler, HRESULT, LPCWSTR>;
using WindowCloseRequested = Handler<ICoreWebView2WindowCloseRequestedEventHandler,
                                     IID_WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_NewWindowRequestedEventHandler,
                                   ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using DownloadStarting = Handler<ICoreWebView2DownloadStartingEventHandler, IID_DownloadStartingEventHandler,
                                 ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;
using WebMessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_WebMessageReceivedEventHandler,
                                   ICoreWebView2*, IUnknown*>;
using WebResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                     IID_WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;

// The options the environment is created with; answers every options
// interface from this one object.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2,
                                 public ICoreWebView2EnvironmentOptions3,
                                 public ICoreWebView2EnvironmentOptions4,
                                 public ICoreWebView2EnvironmentOptions5,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions7,
                                 public ICoreWebView2EnvironmentOptions8 {
public:
    std::wstring arguments;
    std::wstring language;
    std::wstring target_version = L"143.0.3650.58";
    BOOL single_sign_on = FALSE;
    BOOL exclusive_user_data = FALSE;
    BOOL custom_crash_reporting = FALSE;
    BOOL tracking_prevention = TRUE;
    BOOL extensions = FALSE;
    INT32 channel_search_kind = CHANNEL_SEARCH_KIND_MOST_STABLE;
    UINT32 release_channels = RELEASE_CHANNELS_ALL;
    INT32 scroll_bar_style = SCROLLBAR_STYLE_DEFAULT;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_EnvironmentOptions)
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (riid == IID_EnvironmentOptions2)
            *out = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
        else if (riid == IID_EnvironmentOptions3)
            *out = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
        else if (riid == IID_EnvironmentOptions4)
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else if (riid == IID_EnvironmentOptions5)
            *out = static_cast<ICoreWebView2EnvironmentOptions5*>(this);
        else if (riid == IID_EnvironmentOptions6)
            *out = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else if (riid == IID_EnvironmentOptions7)
            *out = static_cast<ICoreWebView2EnvironmentOptions7*>(this);
        else if (riid == IID_EnvironmentOptions8)
            *out = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return get(arguments, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return put(arguments, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return get(language, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return put(language, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return get(target_version, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return put(target_version, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override { return get(single_sign_on, v); }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL v) override { return put(single_sign_on, v); }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* v) override { return get(exclusive_user_data, v); }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL v) override { return put(exclusive_user_data, v); }
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* v) override { return get(custom_crash_reporting, v); }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL v) override { return put(custom_crash_reporting, v); }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, IUnknown*** schemes) override {
        if (count == nullptr || schemes == nullptr) return E_POINTER;
        *count = 0;
        *schemes = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* v) override { return get(tracking_prevention, v); }
    HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL v) override { return put(tracking_prevention, v); }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* v) override { return get(extensions, v); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL v) override { return put(extensions, v); }
    HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(INT32* v) override { return get(channel_search_kind, v); }
    HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(INT32 v) override { return put(channel_search_kind, v); }
    HRESULT STDMETHODCALLTYPE get_ReleaseChannels(UINT32* v) override { return get(release_channels, v); }
    HRESULT STDMETHODCALLTYPE put_ReleaseChannels(UINT32 v) override { return put(release_channels, v); }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(INT32* v) override { return get(scroll_bar_style, v); }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(INT32 v) override { return put(scroll_bar_style, v); }

private:
    static HRESULT get(const std::wstring& field, LPWSTR* out) {
        if (out == nullptr) return E_POINTER;
        *out = co_string(field);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT put(std::wstring& field, LPCWSTR value) {
        field = value != nullptr ? value : L"";
        return S_OK;
    }
    template <class T>
    static HRESULT get(T field, T* out) {
        if (out == nullptr) return E_POINTER;
        *out = field;
        return S_OK;
    }
    template <class T>
    static HRESULT put(T& field, T value) {
        field = value;
        return S_OK;
    }
    ULONG refs_ = 1;
};

std::wstring user_language() {
    wchar_t name[32] = {};
    const LCID lcid = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (::LCIDToLocaleName(lcid, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return L"";
    return name;
}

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

UINT work_message() {
    static const UINT message = ::RegisterWindowMessageW(L"varnel_inspector run work");
    return message;
}

DWORD main_thread_id = 0;

// The web view's host window: hands the focus to the web view, and runs
// work that another thread posted to it.
LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) {
        if (HWND child = ::GetWindow(hwnd, GW_CHILD)) ::SetFocus(child);
        return 0;
    }
    if (message == work_message() && message != 0) {
        auto* work = reinterpret_cast<std::function<void()>*>(lparam);
        (*work)();
        delete work;
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INTERNALPAINT);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void fit_to_client(ICoreWebView2Controller* controller, HWND parent, HWND host) {
    RECT client{};
    if (!::GetClientRect(parent, &client)) return;
    controller->put_Bounds(RECT{0, 0, client.right, client.bottom});
    ::SetWindowPos(host, nullptr, 0, 0, client.right, client.bottom,
                   SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER);
}

LRESULT CALLBACK follow_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data) {
    auto* controller = reinterpret_cast<ICoreWebView2Controller*>(data);
    switch (message) {
        case WM_SIZE:
            if (wparam != SIZE_MINIMIZED) {
                HWND host = nullptr;
                if (SUCCEEDED(controller->get_ParentWindow(&host))) fit_to_client(controller, hwnd, host);
            }
            break;
        case WM_MOVE:
        case WM_MOVING:
            controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
        case WM_ENTERSIZEMOVE:
            controller->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
            break;
        case WM_DESTROY:
            ::RemoveWindowSubclass(hwnd, follow_proc, id);
            controller->Release();
            break;
        default:
            break;
    }
    return ::DefSubclassProc(hwnd, message, wparam, lparam);
}

void answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
            ICoreWebView2Deferral* deferral, int status, const std::string& headers, std::span<const std::byte> body) {
    IStream* stream = nullptr;
    if (!body.empty())
        stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    ICoreWebView2WebResourceResponse* response = nullptr;
    const std::wstring reason = wide(reason_phrase(status));
    if (FAILED(environment->CreateWebResourceResponse(stream, status, reason.c_str(), wide(headers).c_str(),
                                                      &response)) ||
        response == nullptr) {
        release(response);
        environment->CreateWebResourceResponse(nullptr, 400, L"Bad Request", L"", &response);
    }
    if (response != nullptr) args->put_Response(response);
    release(response);
    release(stream);
    deferral->Complete();
}

HRESULT serve_request(ICoreWebView2Environment* environment, HWND host, const std::string& id,
                      ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->GetDeferral(&deferral)) || deferral == nullptr) return E_FAIL;
    ICoreWebView2WebResourceRequest* request = nullptr;
    LPWSTR uri = nullptr;
    LPWSTR method = nullptr;
    if (FAILED(args->get_Request(&request)) || request == nullptr || FAILED(request->get_Uri(&uri)) ||
        FAILED(request->get_Method(&method))) {
        if (uri != nullptr) ::CoTaskMemFree(uri);
        release(request);
        answer(environment, args, deferral, 400, "", {});
        release(deferral);
        return S_OK;
    }
    release(request);
    DevtoolsRequest value;
    const std::string prefix = "http://" + std::string(DEVTOOLS_SCHEME) + ".";
    value.uri = replace_all(take_string(uri), prefix, std::string(DEVTOOLS_SCHEME) + "://");
    value.method = take_string(method);

    environment->AddRef();
    args->AddRef();
    handle_devtools_request(id, std::move(value), [=](DevtoolsResponse response) {
        auto work = [=] {
            answer(environment, args, deferral, response.status, response_headers(response.headers), response.body);
            environment->Release();
            args->Release();
            deferral->Release();
        };
        if (::GetCurrentThreadId() == main_thread_id) {
            work();
        } else {
            // The web view's objects belong to the main thread: its host
            // window runs the work there.
            ::PostMessageW(host, work_message(), 0,
                           reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
        }
    });
    return S_OK;
}

}  // namespace

struct InspectorWebView {
    HWND host = nullptr;
    HWND parent = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* web_view = nullptr;
    std::string id;
};

Result<InspectorWebView*> attach_inspector_web_view(InspectorWindow& window, const std::string& frontend_url) {
    main_thread_id = ::GetCurrentThreadId();
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW host_class{};
    host_class.cbSize = sizeof host_class;
    host_class.style = CS_HREDRAW | CS_VREDRAW;
    host_class.lpfnWndProc = host_proc;
    host_class.hInstance = instance;
    host_class.lpszClassName = HOST_CLASS;
    (void)::RegisterClassExW(&host_class);

    auto view = std::make_unique<InspectorWebView>();
    view->parent = window.hwnd;
    ICoreWebView2Settings* settings = nullptr;
    ICoreWebView2_4* web_view4 = nullptr;
    // Every failure below releases what exists so far; the host window goes
    // with the top-level window.
    auto fail = [&](const std::string& call, HRESULT hr) -> ChainedError {
        release(settings);
        release(web_view4);
        release(view->web_view);
        release(view->controller);
        release(view->environment);
        return webview_error(call, hr);
    };
    auto last_error = [] { return HRESULT_FROM_WIN32(::GetLastError()); };

    RECT client{};
    if (!::GetClientRect(window.hwnd, &client)) return fail("GetClientRect", last_error());
    view->host = ::CreateWindowExW(0, HOST_CLASS, L"", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, client.right,
                                   client.bottom, window.hwnd, nullptr, instance, nullptr);
    if (view->host == nullptr) return fail("CreateWindowExW", last_error());
    if (!::SetWindowPos(view->host, HWND_TOP, 0, 0, 0, 0,
                        SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE))
        return fail("SetWindowPos", last_error());
    view->id = std::to_string(static_cast<long long>(reinterpret_cast<std::intptr_t>(view->host)));

    // Environment.
    auto* options = new EnvironmentOptions;
    options->arguments = wide(browser_arguments());
    options->language = user_language();
    bool done = false;
    HRESULT completion = E_FAIL;
    auto* environment_done = new EnvironmentCompleted([&](HRESULT hr, ICoreWebView2Environment* environment) {
        completion = hr;
        if (SUCCEEDED(hr) && environment != nullptr) {
            environment->AddRef();
            view->environment = environment;
        }
        done = true;
        return S_OK;
    });
    HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, L"", options, environment_done);
    environment_done->Release();
    options->Release();
    if (FAILED(hr)) return fail("CreateCoreWebView2EnvironmentWithOptions", hr);
    if (FAILED(hr = wait_for(done))) return fail("CreateCoreWebView2EnvironmentWithOptions", hr);
    if (FAILED(completion)) return fail("CreateCoreWebView2EnvironmentWithOptions", completion);
    if (view->environment == nullptr) return fail("CreateCoreWebView2EnvironmentWithOptions", E_POINTER);

    // Controller, in a profile that is not private where the runtime can say so.
    done = false;
    completion = E_FAIL;
    auto* controller_done = new ControllerCompleted([&](HRESULT result, ICoreWebView2Controller* controller) {
        completion = result;
        if (SUCCEEDED(result) && controller != nullptr) {
            controller->AddRef();
            view->controller = controller;
        }
        done = true;
        return S_OK;
    });
    ICoreWebView2Environment10* environment10 = nullptr;
    if (SUCCEEDED(view->environment->QueryInterface(IID_Environment10, reinterpret_cast<void**>(&environment10))) &&
        environment10 != nullptr) {
        ICoreWebView2ControllerOptions* controller_options = nullptr;
        hr = environment10->CreateCoreWebView2ControllerOptions(&controller_options);
        if (SUCCEEDED(hr) && controller_options != nullptr) {
            hr = controller_options->put_IsInPrivateModeEnabled(FALSE);
            if (SUCCEEDED(hr))
                hr = environment10->CreateCoreWebView2ControllerWithOptions(view->host, controller_options,
                                                                            controller_done);
            else
                hr = E_FAIL;
        } else if (SUCCEEDED(hr)) {
            hr = E_POINTER;
        }
        release(controller_options);
        release(environment10);
    } else {
        hr = view->environment->CreateCoreWebView2Controller(view->host, controller_done);
    }
    controller_done->Release();
    if (FAILED(hr)) return fail("CreateCoreWebView2Controller", hr);
    if (FAILED(hr = wait_for(done))) return fail("CreateCoreWebView2Controller", hr);
    if (FAILED(completion)) return fail("CreateCoreWebView2Controller", completion);
    if (view->controller == nullptr) return fail("CreateCoreWebView2Controller", E_POINTER);

    // Core web view and settings.
    if (FAILED(hr = view->controller->get_CoreWebView2(&view->web_view))) return fail("get_CoreWebView2", hr);
    if (view->web_view == nullptr) return fail("get_CoreWebView2", E_POINTER);
    if (FAILED(hr = view->web_view->get_Settings(&settings)) || settings == nullptr)
        return fail("get_Settings", FAILED(hr) ? hr : E_POINTER);
    if (FAILED(hr = settings->put_IsStatusBarEnabled(FALSE))) return fail("put_IsStatusBarEnabled", hr);
    if (FAILED(hr = settings->put_AreDefaultContextMenusEnabled(TRUE))) return fail("put_AreDefaultContextMenusEnabled", hr);
    if (FAILED(hr = settings->put_IsZoomControlEnabled(FALSE))) return fail("put_IsZoomControlEnabled", hr);
    if (FAILED(hr = settings->put_AreDevToolsEnabled(FALSE))) return fail("put_AreDevToolsEnabled", hr);
    if (FAILED(hr = settings->put_IsScriptEnabled(TRUE))) return fail("put_IsScriptEnabled", hr);
    ICoreWebView2Settings4* settings4 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_Settings4, reinterpret_cast<void**>(&settings4))) && settings4) {
        hr = settings4->put_IsGeneralAutofillEnabled(TRUE);
        release(settings4);
        if (FAILED(hr)) return fail("put_IsGeneralAutofillEnabled", hr);
    }
    ICoreWebView2Settings5* settings5 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_Settings5, reinterpret_cast<void**>(&settings5))) && settings5) {
        hr = settings5->put_IsPinchZoomEnabled(FALSE);
        release(settings5);
        if (FAILED(hr)) return fail("put_IsPinchZoomEnabled", hr);
    }
    ICoreWebView2Settings6* settings6 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_Settings6, reinterpret_cast<void**>(&settings6))) && settings6) {
        hr = settings6->put_IsSwipeNavigationEnabled(FALSE);
        release(settings6);
        if (FAILED(hr)) return fail("put_IsSwipeNavigationEnabled", hr);
    }
    ICoreWebView2Settings9* settings9 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_Settings9, reinterpret_cast<void**>(&settings9))) && settings9) {
        hr = settings9->put_IsNonClientRegionSupportEnabled(TRUE);
        release(settings9);
        if (FAILED(hr)) return fail("put_IsNonClientRegionSupportEnabled", hr);
    }
    release(settings);

    // Registrations, in this order.
    EventRegistrationToken token{};
    HWND host = view->host;
    auto* close_requested = new WindowCloseRequested([host](ICoreWebView2*, IUnknown*) {
        ::DestroyWindow(host);
        return S_OK;
    });
    hr = view->web_view->add_WindowCloseRequested(close_requested, &token);
    close_requested->Release();
    if (FAILED(hr)) return fail("add_WindowCloseRequested", hr);

    auto* new_window = new NewWindowRequested([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);  // and no window: nothing opens
    });
    hr = view->web_view->add_NewWindowRequested(new_window, &token);
    new_window->Release();
    if (FAILED(hr)) return fail("add_NewWindowRequested", hr);

    (void)work_message();  // the host window runs posted work under this message

    if (FAILED(hr = view->web_view->QueryInterface(IID_CoreWebView2_4, reinterpret_cast<void**>(&web_view4))) ||
        web_view4 == nullptr)
        return fail("QueryInterface(ICoreWebView2_4)", FAILED(hr) ? hr : E_NOINTERFACE);
    auto* download = new DownloadStarting([](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        // Straight to the proposed file, with no dialog.
        LPWSTR path = nullptr;
        if (SUCCEEDED(args->get_ResultFilePath(&path)) && path != nullptr) {
            args->put_ResultFilePath(path);
            ::CoTaskMemFree(path);
        }
        return args->put_Handled(TRUE);
    });
    hr = web_view4->add_DownloadStarting(download, &token);
    download->Release();
    release(web_view4);
    if (FAILED(hr)) return fail("add_DownloadStarting", hr);

    done = false;
    completion = E_FAIL;
    auto* script_done = new ScriptCompleted([&](HRESULT result, LPCWSTR) {
        completion = result;
        done = true;
        return S_OK;
    });
    hr = view->web_view->AddScriptToExecuteOnDocumentCreated(
        L"Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
        L"window.chrome.webview.postMessage(s) }) });",
        script_done);
    script_done->Release();
    if (FAILED(hr)) return fail("AddScriptToExecuteOnDocumentCreated", hr);
    if (FAILED(hr = wait_for(done))) return fail("AddScriptToExecuteOnDocumentCreated", hr);
    if (FAILED(completion)) return fail("AddScriptToExecuteOnDocumentCreated", completion);

    auto* message = new WebMessageReceived([](ICoreWebView2*, IUnknown*) { return S_OK; });
    hr = view->web_view->add_WebMessageReceived(message, &token);
    message->Release();
    if (FAILED(hr)) return fail("add_WebMessageReceived", hr);

    const std::wstring filter = wide("http://" + std::string(DEVTOOLS_SCHEME) + ".*");
    ICoreWebView2_22* web_view22 = nullptr;
    if (SUCCEEDED(view->web_view->QueryInterface(IID_CoreWebView2_22, reinterpret_cast<void**>(&web_view22))) &&
        web_view22 != nullptr) {
        hr = web_view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), WEB_RESOURCE_CONTEXT_ALL, WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        release(web_view22);
        if (FAILED(hr)) return fail("AddWebResourceRequestedFilterWithRequestSourceKinds", hr);
    } else if (FAILED(hr = view->web_view->AddWebResourceRequestedFilter(filter.c_str(), WEB_RESOURCE_CONTEXT_ALL))) {
        return fail("AddWebResourceRequestedFilter", hr);
    }
    ICoreWebView2Environment* environment = view->environment;
    const std::string id = view->id;
    auto* resource = new WebResourceRequested(
        [environment, host, id](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return serve_request(environment, host, id, args);
        });
    hr = view->web_view->add_WebResourceRequested(resource, &token);
    resource->Release();
    if (FAILED(hr)) return fail("add_WebResourceRequested", hr);

    // Navigation.
    if (FAILED(hr = view->web_view->Navigate(wide(navigation_url(frontend_url)).c_str()))) return fail("Navigate", hr);

    // Follow the window's size and focus.
    view->controller->AddRef();
    if (!::SetWindowSubclass(window.hwnd, follow_proc, FOLLOW_SUBCLASS_ID,
                             reinterpret_cast<DWORD_PTR>(view->controller))) {
        view->controller->Release();
    }

    if (FAILED(hr = view->controller->put_IsVisible(TRUE))) return fail("put_IsVisible", hr);
    if (FAILED(hr = view->controller->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC))) return fail("MoveFocus", hr);
    if (!::GetClientRect(window.hwnd, &client)) return fail("GetClientRect", last_error());
    if (FAILED(hr = view->controller->put_Bounds(RECT{0, 0, client.right, client.bottom}))) return fail("put_Bounds", hr);
    if (!::SetWindowPos(view->host, nullptr, 0, 0, client.right, client.bottom,
                        SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER))
        return fail("SetWindowPos", last_error());
    return view.release();
}

}  // namespace varnel
