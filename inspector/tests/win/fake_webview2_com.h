// The fake WebView2 runtime's machinery (fake_webview2.cpp): its log, the
// failures asked for, and COM objects as vtables placed by absolute slot
// that count the references the program holds on them.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace fake_webview2 {

// --- Log ---------------------------------------------------------------------

inline std::string env(const char* name) {
    char buffer[1024];
    const DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

inline std::string utf8(LPCWSTR text) {
    if (text == nullptr) return "(null)";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Plain Win32 file calls: the last line is written while the process ends
// (DLL_PROCESS_DETACH), when the C runtime's streams may be gone.
inline void write_file(const std::string& path, const std::string& bytes, bool append) {
    const HANDLE file = ::CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

inline void log(const std::string& line) {
    const std::string path = env("VARNEL_FAKE_WEBVIEW2_LOG");
    if (path.empty()) return;
    std::string escaped;
    for (char c : line) {
        if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
    }
    write_file(path, escaped + "\n", true);
}

inline std::string hex(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
    return buffer;
}

inline std::string guid_text(REFIID iid) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return buffer;
}

// --- Failures on demand --------------------------------------------------------

inline constexpr HRESULT FAKE_FAILURE = static_cast<HRESULT>(0x8000FFFFL);  // E_UNEXPECTED

// VARNEL_FAKE_WEBVIEW2_FAIL holds one name or several, separated by commas.
inline bool failing(const std::string& call) {
    const std::string names = "," + env("VARNEL_FAKE_WEBVIEW2_FAIL") + ",";
    return names.find("," + call + ",") != std::string::npos;
}

// Logs the call; its result: FAKE_FAILURE when the test asked for it.
inline HRESULT called(const std::string& call, const std::string& values = "") {
    log(values.empty() ? call : call + " " + values);
    return failing(call) ? FAKE_FAILURE : S_OK;
}

// --- Objects: a vtable pointer, a name, the IIDs answered, the references ------

struct Object {
    void** vtable;
    const char* name;
    std::vector<std::string> iids;  // answered by QueryInterface, besides IUnknown
    LONG refs = 0;                  // held by the program
};

inline std::vector<Object*>& all_objects() {
    static auto* objects = new std::vector<Object*>;  // never freed: read at process exit
    return *objects;
}

inline Object* track(Object* object) {
    all_objects().push_back(object);
    return object;
}

// An object handed to the program through an out parameter.
template <class T>
inline HRESULT hand_out(Object* object, T** out) {
    ++object->refs;
    *out = reinterpret_cast<T*>(object);
    return S_OK;
}

using Slot = void*;

void on_released(Object* self);

inline HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
    const std::string text = guid_text(iid);
    bool known = text == "00000000-0000-0000-C000-000000000046";
    for (const auto& offered : self->iids) known = known || offered == text;
    if (!known) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return hand_out(self, out);
}
inline ULONG STDMETHODCALLTYPE add_ref(Object* self) { return static_cast<ULONG>(++self->refs); }
inline ULONG STDMETHODCALLTYPE release(Object* self) {
    if (self->refs <= 0) {
        log(std::string("UNEXPECTED Release of ") + self->name + " without a reference");
        return 0;
    }
    const LONG left = --self->refs;
    if (left == 0) on_released(self);
    return static_cast<ULONG>(left);
}

// A slot nobody should call records itself.
template <int N>
inline HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
    log(std::string("UNEXPECTED ") + self->name + " slot " + std::to_string(N));
    return E_NOTIMPL;
}

template <int... N>
inline void fill_unexpected(std::vector<Slot>& table, std::integer_sequence<int, N...>) {
    ((table[N] = reinterpret_cast<Slot>(&unexpected<N>)), ...);
}

inline std::vector<Slot> make_vtable(size_t slots) {
    std::vector<Slot> table(160);
    fill_unexpected(table, std::make_integer_sequence<int, 160>{});
    table.resize(slots);
    table[0] = reinterpret_cast<Slot>(&query_interface);
    table[1] = reinterpret_cast<Slot>(&add_ref);
    table[2] = reinterpret_cast<Slot>(&release);
    return table;
}

template <class F>
inline void set(std::vector<Slot>& table, int slot, F* fn) {
    table[static_cast<size_t>(slot)] = reinterpret_cast<Slot>(fn);
}

// Calls slot `slot` of a COM object of the program.
template <class R, class... Args>
R call(void* object, int slot, Args... args) {
    auto fn = reinterpret_cast<R(STDMETHODCALLTYPE*)(void*, Args...)>((*static_cast<void***>(object))[slot]);
    return fn(object, args...);
}
inline void add_ref_program(void* object) { call<ULONG>(object, 1); }
inline void release_program(void* object) { call<ULONG>(object, 2); }

}  // namespace fake_webview2
