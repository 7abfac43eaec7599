// Finds the WebView2 runtime and starts its environment, as the SDK's
// loader does: the WEBVIEW2_* variables first, then the Edge WebView2
// policy keys, then the installed runtime recorded by Edge's updater. The
// runtime's EmbeddedBrowserWebView.dll does the rest.
#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "webview2_win32.h"

namespace varnel::webview2 {

namespace {

// Resolves a browser folder, a user data folder and the browser options from several sources, then
// loads the runtime's DLL and passes the caller's handler to its entry point. The string lookups
// report "not set" and "failed" alike as an empty string, which sends the caller on to the next
// source. CreateCoreWebView2EnvironmentWithOptions runs the steps in order: the options are
// settled before the installed runtime is searched for, because the channel mask and search order
// come from them. No state is kept between calls apart from the loaded DLL.
constexpr HRESULT NO_RUNTIME = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::wstring environment(const wchar_t* name) {
    std::wstring value(512, L'\0');
    for (;;) {
        // On success the result is the length without the terminator; if the buffer is too small
        // it is the size needed with it. A 600-character value first gives 601, and the second
        // call, with 601 units, gives 600. The loop also covers a value that grows between the two
        // calls.
        const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

std::wstring registry_string(HKEY root, const wchar_t* key, const wchar_t* name, DWORD flags) {
    DWORD bytes = 0;
    // The first call asks only for the size in bytes. RRF_RT_REG_SZ makes a value of another type
    // fail, so it reads as not set.
    if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return {};
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return {};
    // The size counted the terminator: "1" takes 4 bytes, giving 2 units, cut here to 1. A null
    // left inside would end a path early once more text is appended, and would make an empty value
    // look set.
    value.resize(::wcsnlen(value.c_str(), value.size()));
    return value;
}

std::wstring exe_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off. The call does not say how
        // much it needs, so the buffer doubles: 260, 520, 1040.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring after_last_separator(const std::wstring& path) {
    const auto at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

std::wstring folder_of(const std::wstring& path) {
    const auto at = path.find_last_of(L"\\/");
    // C:\app\x.exe gives C:\app; a bare name gives the current folder.
    return at == std::wstring::npos ? std::wstring(L".") : path.substr(0, at);
}

// A policy value under Software\Policies\Microsoft\Edge\WebView2\<setting>,
// named for this program: its app user model ID, its exe name, then "*".
std::wstring policy(const wchar_t* setting) {
    const std::wstring key = std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + setting;
    std::vector<std::wstring> names;
    PWSTR app_id = nullptr;
    // Fails when the process has set no explicit ID; the search then begins with the exe name.
    if (SUCCEEDED(::GetCurrentProcessExplicitAppUserModelID(&app_id)) && app_id != nullptr) names.emplace_back(app_id);
    if (app_id != nullptr) ::CoTaskMemFree(app_id);
    names.push_back(after_last_separator(exe_path()));
    names.emplace_back(L"*");
    // The root is the outer loop, so a machine-wide value wins even when it is only the "*" one
    // and the user's key names this program exactly.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const auto& name : names)
            if (auto value = registry_string(root, key.c_str(), name.c_str(), 0); !value.empty()) return value;
    return {};
}

std::wstring setting(const wchar_t* variable, const wchar_t* policy_name) {
    std::wstring value = environment(variable);
    // A variable that is set but empty counts as unset and lets the policy decide.
    return value.empty() ? policy(policy_name) : value;
}

// An empty path would count as relative; the caller has ruled that out before asking.
bool is_relative(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return false;              // C:...
    if (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) return false;  // \\server, \root
    return true;
}

// The runtime folder's name for the architecture this program was built
// for. Not the machine's (GetNativeSystemInfo): Windows on ARM64 runs x64 and
// x86 programs emulated, and a process loads only DLLs of its own kind.
constexpr const wchar_t* PROCESS_ARCHITECTURE =
#if defined(_M_ARM64) || defined(__aarch64__)
    L"arm64";
#elif defined(_M_X64) || defined(__x86_64__)
    L"x64";
#elif defined(_M_IX86) || defined(__i386__)
    L"x86";
#else
#error "no WebView2 runtime for this architecture"
#endif

// The installed runtime's folder: stable, beta, dev, canary, filtered by the
// release-channel mask and reversed for "least stable first".
std::wstring installed_runtime(UINT32 channels, INT32 search_kind) {
    static const wchar_t* const CLIENTS[] = {
        L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
        L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
        L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
        L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
    };
    for (int k = 0; k < 4; ++k) {
        // i is both the index in CLIENTS and the bit in the mask, so the two orders must agree.
        // With mask 5 and kind 1, i runs 3, 2, 1, 0: canary is skipped, dev is tried, beta is
        // skipped, stable comes last.
        const int i = search_kind == 1 ? 3 - k : k;
        if ((channels & (1u << i)) == 0) continue;
        const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + CLIENTS[i];
        // The flag reads the 32-bit registry view, also from a 64-bit process.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            if (auto folder = registry_string(root, key.c_str(), L"EBWebView", RRF_SUBKEY_WOW6432KEY); !folder.empty())
                return folder;
    }
    return {};
}

// Takes ownership of a string a COM getter allocated: copies it, then frees it. Null becomes
// empty.
std::wstring take(LPWSTR text) {
    std::wstring value = text != nullptr ? text : L"";
    if (text != nullptr) ::CoTaskMemFree(text);
    return value;
}

UINT32 parse_unsigned(const std::wstring& text, UINT32 otherwise) {
    if (text.empty()) return otherwise;
    UINT32 value = 0;
    for (wchar_t c : text) {
        // One character that is not a digit rejects the whole text, so "12x" or "-1" leaves the
        // fallback in force.
        if (c < L'0' || c > L'9') return otherwise;
        value = value * 10 + static_cast<UINT32>(c - L'0');
    }
    return value;
}

using CreateInternalFn = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_type,
                                                      PCWSTR user_data_folder, IUnknown* options,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace

// Only joins text; whether the file exists is for the caller to check. In an x64 build C:\rt gives
// C:\rt\EBWebView\x64\EmbeddedBrowserWebView.dll.
std::wstring runtime_dll_path(std::wstring_view runtime_folder) {
    return std::wstring(runtime_folder) + L"\\EBWebView\\" + PROCESS_ARCHITECTURE + L"\\EmbeddedBrowserWebView.dll";
}

// The handler is used only by the runtime's entry point. When an earlier step returns an error,
// the handler has not been called and the HRESULT is the sole report.
HRESULT CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;

    std::wstring folder = setting(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder");
    if (folder.empty() && browser_executable_folder != nullptr) folder = browser_executable_folder;
    std::wstring data_folder = setting(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder");
    if (data_folder.empty() && user_data_folder != nullptr) data_folder = user_data_folder;

    // Extra arguments are appended to the caller's; channels replace its choice.
    if (options != nullptr) {
        // Without an options object there is nothing to carry extra arguments, so they are looked
        // up only when the caller gave one.
        if (auto extra = setting(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments");
            !extra.empty()) {
            LPWSTR current = nullptr;
            std::wstring arguments = SUCCEEDED(options->get_AdditionalBrowserArguments(&current)) ? take(current) : L"";
            arguments += arguments.empty() ? extra : L" " + extra;
            options->put_AdditionalBrowserArguments(arguments.c_str());
        }
    }
    // These defaults stand when there are no options or they lack the seventh interface; the
    // channel variables and policies are then not consulted.
    UINT32 channels = RELEASE_CHANNELS_ALL;
    INT32 search_kind = CHANNEL_SEARCH_KIND_MOST_STABLE;
    Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions7> options7;
    if (options != nullptr &&
        SUCCEEDED(options->QueryInterface(iid_of<ICoreWebView2EnvironmentOptions7>,
                                          reinterpret_cast<void**>(options7.GetAddressOf()))) &&
        options7) {
        options7->get_ReleaseChannels(&channels);
        options7->get_ChannelSearchKind(&search_kind);
        const auto env_channels = setting(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels");
        const auto env_kind = setting(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind");
        channels = parse_unsigned(env_channels, channels);
        search_kind = static_cast<INT32>(parse_unsigned(env_kind, static_cast<UINT32>(search_kind)));
        // The runtime receives this same object, so an override is written back to keep its view
        // equal to the one used for the search below. Malformed text writes back the value already
        // there.
        if (!env_channels.empty()) options7->put_ReleaseChannels(channels);
        if (!env_kind.empty()) options7->put_ChannelSearchKind(search_kind);
    }

    int runtime_type = 1;  // a folder named by the caller, a variable or a policy
    if (folder.empty()) {
        folder = installed_runtime(channels, search_kind);
        runtime_type = 0;
        if (folder.empty()) return NO_RUNTIME;
    }
    // Relative to the program, not to the current directory: "rt" beside C:\app\x.exe becomes
    // C:\app\rt.
    if (is_relative(folder)) folder = folder_of(exe_path()) + L"\\" + folder;

    const std::wstring dll = runtime_dll_path(folder);
    // Checked before loading so that a folder without the DLL gives the same code as no runtime at
    // all.
    if (::GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) return NO_RUNTIME;
    // Stays loaded for the life of the process, as the web view does.
    HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return HRESULT_FROM_WIN32(::GetLastError());
    // The cast checks nothing: CreateInternalFn has to match the export's real parameters and
    // calling convention.
    auto create = reinterpret_cast<CreateInternalFn>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (create == nullptr) return HRESULT_FROM_WIN32(::GetLastError());
    return create(true, runtime_type, data_folder.c_str(), options, handler);
}

}  // namespace varnel::webview2
