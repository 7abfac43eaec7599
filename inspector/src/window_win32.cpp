// The inspector window on Windows: a Win32 top-level window and the
// thread's message loop. The web view that fills the window is
// webview2_host_win32.cpp's. Everything runs on the main thread, a COM
// single-threaded apartment once the window exists.
#include <windows.h>

#include <dwmapi.h>
#include <ole2.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os.h"
#include "os_win32.h"
#include "window.h"
#include "window_host_win32.h"
#include "window_win32.h"

namespace varnel {

namespace {

constexpr const char* WINDOW_FAILED = "failed to create inspector window";
constexpr const wchar_t* WINDOW_CLASS = L"Window Class";
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES;

// --- The loop's state: main thread only ---------------------------------------

struct LoopState {
    UiEventHandler handler = nullptr;
    LoopControl control;
    bool close_pending = false;            // a close request that came before the loop ran
    std::optional<ChainedError> failure;  // what ended the loop with status 1, reported at its end
};
LoopState loop_state;

void deliver(UiEventKind kind) {
    if (loop_state.handler == nullptr) {
        if (kind == UiEventKind::CloseRequested) loop_state.close_pending = true;
        return;
    }
    dispatch_ui_event(loop_state.handler, UiEvent{kind}, loop_state.control);
}

void apply_frame_theme(HWND hwnd);

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The user switched between light and dark apps: the frame follows (the
    // web view follows by itself).
    if (message == WM_SETTINGCHANGE && lparam != 0 &&
        std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet")
        apply_frame_theme(hwnd);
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
    Microsoft::WRL::ComPtr<ITaskbarList> taskbar;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                  reinterpret_cast<void**>(taskbar.GetAddressOf()))))
        return;
    if (SUCCEEDED(taskbar->HrInit())) taskbar->AddTab(hwnd);
}

ChainedError last_error_cause() { return ChainedError(os_error_text(static_cast<int>(::GetLastError()))); }

}  // namespace

struct UiLoop {};

void end_ui_loop_with_failure(ChainedError error) {
    if (loop_state.control.exit) return;
    loop_state.failure = std::move(error);
    loop_state.control.exit = true;
    loop_state.control.exit_status = 1;
}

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
    if (loop_state.failure) write_stderr(loop_state.failure->report());
    std::exit(status);
}

}  // namespace varnel
