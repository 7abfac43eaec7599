// COM helpers of the WebView2 host: references held by ComPtr (mingw-w64's
// wrl/client.h), QueryInterface by type, one-method callback objects built
// from a function, and strings the callee allocates with CoTaskMemAlloc.
// Nothing here knows what the web view is for.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "os_win32.h"
#include "webview2_win32.h"

namespace varnel::webview2 {

// mingw-w64 10's ComPtr differs from Microsoft's in two ways that matter
// here: Attach adds a reference (Microsoft's takes over the caller's), and
// move assignment copies (the source keeps its reference; the converting
// one returns nothing). So a new object is taken over with adopt(), and a
// reference is handed from one ComPtr to another with Swap, never with
// Attach or a move assignment.
using Microsoft::WRL::ComPtr;

// Takes over the one reference `object` came with (a `new` COM object, or a
// system call that returns a referenced interface).
template <class T>
ComPtr<T> adopt(T* object) {
    ComPtr<T> out;
    *out.GetAddressOf() = object;
    return out;
}

// `object`'s interface I (a reference of its own), or empty when `object`
// does not offer it.
template <class I>
ComPtr<I> query(IUnknown* object) {
    ComPtr<I> out;
    if (object == nullptr ||
        FAILED(object->QueryInterface(iid_of<I>, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()))))
        out.Reset();
    return out;
}

// A COM object for a one-method WebView2 handler interface, whose Invoke
// calls `fn`. It lives as long as anyone holds a reference, and so do the
// values `fn` captured: a handler is given what it needs by ownership
// (ComPtr or shared state), never by reference into a caller's frame.
template <class Interface, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_of<Interface>) {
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

// A new handler of type H (a Handler<...>), held by the returned reference.
template <class H, class F>
ComPtr<H> make_handler(F&& fn) {
    return adopt(new H(std::forward<F>(fn)));
}

// A string a WebView2 getter hands over; freed with CoTaskMemFree.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { ::CoTaskMemFree(value_); }

    // For the getter's out parameter; frees what was held before.
    LPWSTR* put() {
        ::CoTaskMemFree(value_);
        value_ = nullptr;
        return &value_;
    }
    LPCWSTR get() const { return value_; }
    // Unpaired surrogates become U+FFFD; a null string is empty.
    std::string utf8() const { return value_ != nullptr ? utf16_to_utf8_lossy(value_) : std::string(); }

private:
    LPWSTR value_ = nullptr;
};

// A copy of `text` allocated with CoTaskMemAlloc, as a getter hands it out;
// null when out of memory.
inline LPWSTR co_task_copy(std::wstring_view text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out == nullptr) return nullptr;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    return out;
}

// UTF-16 for a WebView2 call; empty for text that is not valid UTF-8.
inline std::wstring wide(std::string_view text) { return utf8_to_utf16(text).value_or(std::wstring()); }

}  // namespace varnel::webview2
