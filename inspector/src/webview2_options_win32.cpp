// The environment options object (webview2_options_win32.h).
#include "webview2_options_win32.h"

#include <utility>

namespace varnel::webview2 {

namespace {

// Holds the environment options in memory and offers them through eight COM interfaces on one
// object. The creator receives it with one reference, and a single counter serves all eight bases,
// so the object lives until the last pointer of any kind is released. The loader reads and may
// rewrite the arguments, channels and search kind through it before passing it to the runtime.
// Apart from the custom scheme pair, the property methods forward to the private get and put
// overloads, which hold the rules for null pointers and string ownership.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2,
                                 public ICoreWebView2EnvironmentOptions3,
                                 public ICoreWebView2EnvironmentOptions4,
                                 public ICoreWebView2EnvironmentOptions5,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions7,
                                 public ICoreWebView2EnvironmentOptions8 {
public:
    EnvironmentOptions(std::wstring arguments, std::wstring language)
        : arguments_(std::move(arguments)), language_(std::move(language)) {}
    // A copy would duplicate the reference count along with the values, though no one holds
    // references to the copy.
    EnvironmentOptions(const EnvironmentOptions&) = delete;
    EnvironmentOptions& operator=(const EnvironmentOptions&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // Each base has its own address within the object, so the cast must name the interface
        // asked for. IUnknown goes through the first base every time, because COM compares that
        // pointer to tell whether two interfaces belong to one object.
        if (riid == IID_IUnknown || riid == iid_of<ICoreWebView2EnvironmentOptions>)
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions2>)
            *out = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions3>)
            *out = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions4>)
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions5>)
            *out = static_cast<ICoreWebView2EnvironmentOptions5*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions6>)
            *out = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions7>)
            *out = static_cast<ICoreWebView2EnvironmentOptions7*>(this);
        else if (riid == iid_of<ICoreWebView2EnvironmentOptions8>)
            *out = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        else {
            *out = nullptr;
            // The out pointer is cleared first, so a caller that tests the pointer rather than the
            // result sees null.
            return E_NOINTERFACE;
        }
        // The pointer handed out counts as a reference, which the receiver must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied because refs_ no longer exists after the delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // The caller owns the returned copy and frees it with CoTaskMemFree, as the loader's take()
    // does.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return get(arguments_, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return put(arguments_, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return get(language_, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return put(language_, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return get(target_version_, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return put(target_version_, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override { return get(single_sign_on_, v); }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL v) override { return put(single_sign_on_, v); }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* v) override { return get(exclusive_user_data_, v); }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL v) override { return put(exclusive_user_data_, v); }
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* v) override { return get(custom_crash_reporting_, v); }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL v) override { return put(custom_crash_reporting_, v); }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, IUnknown*** schemes) override {
        // Both outputs are needed to report an empty list: a count of 0 and a null array, which
        // leaves the caller nothing to free.
        if (count == nullptr || schemes == nullptr) return E_POINTER;
        *count = 0;
        *schemes = nullptr;
        return S_OK;
    }
    // Refused rather than ignored, which agrees with the getter reporting no schemes.
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* v) override { return get(tracking_prevention_, v); }
    HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL v) override { return put(tracking_prevention_, v); }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* v) override { return get(extensions_, v); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL v) override { return put(extensions_, v); }
    // The loader reads this and the channel mask through the seventh interface to choose among
    // installed runtimes.
    HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(INT32* v) override { return get(channel_search_kind_, v); }
    HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(INT32 v) override { return put(channel_search_kind_, v); }
    HRESULT STDMETHODCALLTYPE get_ReleaseChannels(UINT32* v) override { return get(release_channels_, v); }
    HRESULT STDMETHODCALLTYPE put_ReleaseChannels(UINT32 v) override { return put(release_channels_, v); }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(INT32* v) override { return get(scroll_bar_style_, v); }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(INT32 v) override { return put(scroll_bar_style_, v); }

private:
    // String fields land here and not in the template below, where T would have to be both
    // std::wstring and LPWSTR.
    static HRESULT get(const std::wstring& field, LPWSTR* out) {
        if (out == nullptr) return E_POINTER;
        *out = co_task_copy(field);
        // Null means the copy could not be allocated; an empty field is still expected to give a
        // non-null, empty string.
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT put(std::wstring& field, LPCWSTR value) {
        // Null is stored as empty, so a later get returns an empty string and not null.
        field = value != nullptr ? value : L"";
        return S_OK;
    }
    // T is deduced from both arguments, so a field must have exactly the type its interface uses:
    // a UINT32 field with an INT32 pointer does not compile.
    template <class T>
    static HRESULT get(T field, T* out) {
        if (out == nullptr) return E_POINTER;
        *out = field;
        return S_OK;
    }
    template <class T>
    static HRESULT put(T& field, T value) {
        // Stored as given, with no range check; a bad number is found only by whoever reads it.
        field = value;
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    // Not a constructor argument: this stands until put_TargetCompatibleBrowserVersion replaces
    // it.
    std::wstring target_version_ = L"143.0.3650.58";
    BOOL single_sign_on_ = FALSE;
    BOOL exclusive_user_data_ = FALSE;
    BOOL custom_crash_reporting_ = FALSE;
    // The one switch that starts on.
    BOOL tracking_prevention_ = TRUE;
    BOOL extensions_ = FALSE;
    // This and the mask below start from the same constants the loader falls back to, so an
    // untouched object searches just as no object would.
    INT32 channel_search_kind_ = CHANNEL_SEARCH_KIND_MOST_STABLE;
    UINT32 release_channels_ = RELEASE_CHANNELS_ALL;
    INT32 scroll_bar_style_ = SCROLLBAR_STYLE_DEFAULT;
    // Starts at 1 for the creator's own reference. From 0, the first AddRef and Release pair would
    // delete the object while the creator still held it.
    ULONG refs_ = 1;
};

}  // namespace

// Both strings are taken by value and moved through to the fields, so a caller that passes
// temporaries pays for no copy.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring arguments, std::wstring language) {
    // The new object already carries its one reference, which passes to the returned pointer; an
    // extra AddRef here would keep the object from ever being deleted.
    return adopt<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions(std::move(arguments), std::move(language)));
}

}  // namespace varnel::webview2
