// The WebView2 interfaces the viewer uses, declared here rather than taken
// from the SDK: identifiers, bases and vtable slots as the runtime lays them
// out. Methods the viewer never calls stand as placeholders named after
// their absolute slot, so that every used method sits in its slot.
//
// Where the numbers come from: identifiers, bases and vtable order are
// Microsoft's published ones (its WebView2 IDL, cross-checked against
// bindings generated from Microsoft's metadata). add_ProcessFailed (slot 25)
// and Reload (slot 31) follow from ICoreWebView2's published method order
// like every other slot here. The ProcessFailed handler's and arguments'
// identifiers, get_ProcessFailedKind (slot 3) and the kinds' values were
// checked against Microsoft's WebView2 reference on learn.microsoft.com
// (ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs,
// COREWEBVIEW2_PROCESS_FAILED_KIND, whose values CoreWebView2ProcessFailedKind
// lists) and against type-library bindings of WebView2.idl, which agree.
// The same for what the host's channel needs: the WebMessageReceived
// arguments (0F99A40C-...: get_Source, get_WebMessageAsJson,
// TryGetWebMessageAsString at 3 to 5), the NavigationStarting handler
// (9ADBE429-...) and arguments (5B495469-...: get_Uri at 3, put_Cancel at 8),
// the ContentLoading handler (364471E7-...), add_NavigationStarting (7),
// add_ContentLoading (9), PostWebMessageAsJson (32) and the controller's
// get_ZoomFactor / put_ZoomFactor (7, 8): identifiers and order agree across
// Microsoft's WebView2.h as reproduced in several independent bindings (C++,
// Delphi, Rust, C#, AutoHotkey).
//
// Every interface that is asked for by QueryInterface has its identifier
// bound to its type (iid_of<I>), so that the identifier and the interface
// cannot be mixed up at a call.
//
// Also the loader entry, CreateCoreWebView2EnvironmentWithOptions
// (webview2_loader_win32.cpp), which finds the runtime as the SDK's does.
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

#include <string>
#include <string_view>

namespace varnel::webview2 {

// Takes one vtable entry. The number is pasted into the name, so slot_8 and slot_9 are distinct
// functions. That matters along a chain of bases: a placeholder with a name already used in a base
// would override that entry instead of adding one, and every method after it would move up a slot.
// The empty parameter list is not the real signature, so a placeholder must not be called.
#define VARNEL_WV2_SLOT(n) virtual HRESULT STDMETHODCALLTYPE slot_##n() = 0
// The method's place in the struct decides its slot; the runtime never sees the name. Parameter
// types and their order are part of the binary contract, and the compiler cannot check them
// against the runtime. The list may be empty, as for Reload and Complete.
#define VARNEL_WV2_METHOD(name, ...) virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0

// Takes the eight trailing bytes as separate arguments so that a whole identifier can pass through
// a macro's __VA_ARGS__ without braces. Being constexpr, it lets the identifiers be constants that
// need no start-up code.
constexpr IID make_iid(unsigned long a, unsigned short b, unsigned short c, unsigned char d0, unsigned char d1,
                       unsigned char d2, unsigned char d3, unsigned char d4, unsigned char d5, unsigned char d6,
                       unsigned char d7) {
    // The first three fields are native integers and the last eight bytes are kept in written
    // order: 0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6, 0xB5, 0x12 and so on is
    // 4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D.
    return IID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// The identifier of interface I; an interface without one does not compile.
template <class I>
struct InterfaceId;
// A reference to the specialisation's static member, not a copy, so it can be passed wherever COM
// wants a REFIID. InterfaceId is only declared above, which is why an unbound interface stops at
// an incomplete type.
template <class I>
inline constexpr const IID& iid_of = InterfaceId<I>::value;

// Use it at namespace scope, once for an interface and before the first iid_of of it. The match is
// on the exact type: a derived interface does not take over its base's identifier. ICoreWebView2,
// for one, has no binding here, so iid_of of it does not compile while iid_of of ICoreWebView2_4
// does.
#define VARNEL_WV2_IID(I, ...)                                   \
    template <>                                                  \
    struct InterfaceId<I> {                                      \
        static constexpr IID value = make_iid(__VA_ARGS__);      \
    }

// COREWEBVIEW2_PROCESS_FAILED_KIND (the kinds after these three: frame
// renderers, utility, sandbox helper, GPU and plug-in processes, which
// WebView2 recreates by itself).
enum : INT32 {
    // The fixed INT32 type lets these compare directly with what get_ProcessFailedKind writes.
    // Other values can arrive too, so code that tests the kind needs a path for the rest.
    PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

// Values from unrelated WebView2 enumerations share this unnamed enum, and all of them are 0. The
// compiler therefore cannot tell when one is passed in place of another.
enum : INT32 {
    WEB_RESOURCE_CONTEXT_ALL = 0,
    MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    SCROLLBAR_STYLE_DEFAULT = 0,
    CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
};
// Unsigned because these are bit masks, and 0xFFFFFFFF does not fit in an INT32.
enum : UINT32 {
    WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFFu,
    // One bit for each channel: 1 + 2 + 4 + 8 = 15 = 0xF.
    RELEASE_CHANNELS_ALL = 0xFu,  // stable | beta | dev | canary
};

// The handlers below name these types in pointer parameters before the definitions appear. A
// declaration is enough for that; calling a method or converting to IUnknown needs the full struct
// further down.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

// --- Handlers the viewer implements (slot 3: Invoke) -------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // IUnknown fills slots 0 to 2, so the first method declared in a direct child lands in slot 3.
    // Check the result before using the environment. The pointer is lent for the call, so a
    // handler that keeps it must add its own reference.
    VARNEL_WV2_METHOD(Invoke, HRESULT result, ICoreWebView2Environment* environment);
};
VARNEL_WV2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D);

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Both ways of creating a controller, with and without options, report through this one
    // handler type.
    VARNEL_WV2_METHOD(Invoke, HRESULT result, ICoreWebView2Controller* controller);
};
VARNEL_WV2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
               0x6C4819F3, 0xC9B7, 0x4260, 0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C);

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args);
};
VARNEL_WV2_IID(ICoreWebView2WebResourceRequestedEventHandler,
               0xAB00B74C, 0x15F1, 0x4646, 0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71);

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
};
VARNEL_WV2_IID(ICoreWebView2NewWindowRequestedEventHandler,
               0xD4C185FE, 0xC81C, 0x4989, 0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51);

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    // The event has no data of its own, so the argument is typed as plain IUnknown. Any interface
    // pointer has the same size, so the call still matches the runtime's.
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, IUnknown* args);
};
VARNEL_WV2_IID(ICoreWebView2WindowCloseRequestedEventHandler,
               0x5C19E9E0, 0x092F, 0x486B, 0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39);

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
};
VARNEL_WV2_IID(ICoreWebView2DownloadStartingEventHandler,
               0xEFEDC989, 0xC396, 0x41CA, 0x83, 0xF7, 0x07, 0xF8, 0x45, 0xA5, 0x57, 0x24);

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // The WebMessageReceived alias in webview2_services_win32.cpp repeats these parameter types
    // for its Handler, so a change here has to be made there as well.
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
};
VARNEL_WV2_IID(ICoreWebView2WebMessageReceivedEventHandler,
               0x57213F19, 0x00E6, 0x49FA, 0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2);

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // The id names the registered script. As an input string it belongs to the caller, so copy it
    // if it must outlast the call.
    VARNEL_WV2_METHOD(Invoke, HRESULT result, LPCWSTR id);
};
VARNEL_WV2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               0xB99369F3, 0x9B11, 0x47B5, 0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17);

// Not in windows-facts.md; see the top of this file for the sources.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
};
VARNEL_WV2_IID(ICoreWebView2ProcessFailedEventHandler,
               0x79E0AEA4, 0x990B, 0x42D9, 0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1);

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // A decision to cancel has to be made before Invoke returns. That is why
    // WindowHost::on_navigation_starting calls put_Cancel directly instead of posting the work to
    // its inbox.
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
};
VARNEL_WV2_IID(ICoreWebView2NavigationStartingEventHandler,
               0x9ADBE429, 0xF36D, 0x432B, 0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3);

// Its arguments (ICoreWebView2ContentLoadingEventArgs) are not read.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // WindowHost needs only the moment, not the details: the event tells it that a new document
    // has begun, and it cancels the old one's loads.
    VARNEL_WV2_METHOD(Invoke, ICoreWebView2* sender, IUnknown* args);
};
VARNEL_WV2_IID(ICoreWebView2ContentLoadingEventHandler,
               0x364471E7, 0xF2BE, 0x4910, 0xBD, 0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B);

// --- Environment options, implemented by the viewer ----------------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Here the direction is reversed: the loader or the runtime calls, and the viewer's object
    // answers. By COM's rule for returned strings, a getter hands out a fresh CoTaskMemAlloc copy
    // that the caller frees; returning a pointer to the object's own buffer would make the caller
    // free memory it does not own.
    VARNEL_WV2_METHOD(get_AdditionalBrowserArguments, LPWSTR* value);        // 3
    // The incoming string is only lent for the call, so an implementation has to copy it.
    VARNEL_WV2_METHOD(put_AdditionalBrowserArguments, LPCWSTR value);        // 4
    VARNEL_WV2_METHOD(get_Language, LPWSTR* value);                          // 5
    VARNEL_WV2_METHOD(put_Language, LPCWSTR value);                          // 6
    VARNEL_WV2_METHOD(get_TargetCompatibleBrowserVersion, LPWSTR* value);    // 7
    VARNEL_WV2_METHOD(put_TargetCompatibleBrowserVersion, LPCWSTR value);    // 8
    // BOOL is a 32-bit integer. Writing through the pointer as a C++ bool would fill one byte and
    // leave the other three as they were.
    VARNEL_WV2_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL* v);  // 9
    VARNEL_WV2_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL v);   // 10
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions,
               0x2FDE08A8, 0x1E9A, 0x4766, 0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5);

struct ICoreWebView2EnvironmentOptions2 : IUnknown {
    // This facet and the ones after it derive straight from IUnknown, not from the first options
    // interface, so their slots start at 3 again. A caller gets from one to another by
    // QueryInterface, and an object that implements several must give the same IUnknown identity
    // and share one reference count.
    VARNEL_WV2_METHOD(get_ExclusiveUserDataFolderAccess, BOOL* value);
    VARNEL_WV2_METHOD(put_ExclusiveUserDataFolderAccess, BOOL value);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions2,
               0xFF85C98A, 0x1BA7, 0x4A6B, 0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2);

struct ICoreWebView2EnvironmentOptions3 : IUnknown {
    VARNEL_WV2_METHOD(get_IsCustomCrashReportingEnabled, BOOL* value);
    VARNEL_WV2_METHOD(put_IsCustomCrashReportingEnabled, BOOL value);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions3,
               0x4A5C436E, 0xA9E3, 0x4A2E, 0x89, 0xC3, 0x91, 0x0D, 0x35, 0x13, 0xF5, 0xCC);

struct ICoreWebView2EnvironmentOptions4 : IUnknown {
    // Three levels of pointer: the callee returns an array, allocated for the caller, of interface
    // pointers that each carry a reference. The array has no terminator, so the count must be
    // written as well. IUnknown stands in for the registration interface, whose methods are not
    // needed here.
    VARNEL_WV2_METHOD(GetCustomSchemeRegistrations, UINT32* count, IUnknown*** schemes);
    // The array and its pointers are lent for the call: an implementation that keeps them copies
    // the array and adds a reference to each entry.
    VARNEL_WV2_METHOD(SetCustomSchemeRegistrations, UINT32 count, IUnknown** schemes);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions4,
               0xAC52D13F, 0x0D38, 0x475A, 0x9D, 0xCA, 0x87, 0x65, 0x80, 0xD6, 0x79, 0x3E);

struct ICoreWebView2EnvironmentOptions5 : IUnknown {
    VARNEL_WV2_METHOD(get_EnableTrackingPrevention, BOOL* value);
    VARNEL_WV2_METHOD(put_EnableTrackingPrevention, BOOL value);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions5,
               0x0AE35D64, 0xC47F, 0x4464, 0x81, 0x4E, 0x25, 0x9C, 0x34, 0x5D, 0x15, 0x01);

struct ICoreWebView2EnvironmentOptions6 : IUnknown {
    VARNEL_WV2_METHOD(get_AreBrowserExtensionsEnabled, BOOL* value);
    VARNEL_WV2_METHOD(put_AreBrowserExtensionsEnabled, BOOL value);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions6,
               0x57D29CC3, 0xC84F, 0x42A0, 0xB0, 0xE2, 0xEF, 0xFB, 0xD5, 0xE1, 0x79, 0xDE);

struct ICoreWebView2EnvironmentOptions7 : IUnknown {
    // A plain INT32 takes the place of the SDK's enumeration, which has the same size.
    // CHANNEL_SEARCH_KIND_MOST_STABLE is a value for this property, and RELEASE_CHANNELS_ALL one
    // for the mask below.
    VARNEL_WV2_METHOD(get_ChannelSearchKind, INT32* value);
    VARNEL_WV2_METHOD(put_ChannelSearchKind, INT32 value);
    VARNEL_WV2_METHOD(get_ReleaseChannels, UINT32* value);
    VARNEL_WV2_METHOD(put_ReleaseChannels, UINT32 value);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions7,
               0xC48D539F, 0xE39F, 0x441C, 0xAE, 0x68, 0x1F, 0x66, 0xE5, 0x70, 0xBD, 0xC5);

struct ICoreWebView2EnvironmentOptions8 : IUnknown {
    VARNEL_WV2_METHOD(get_ScrollBarStyle, INT32* value);
    VARNEL_WV2_METHOD(put_ScrollBarStyle, INT32 value);
};
VARNEL_WV2_IID(ICoreWebView2EnvironmentOptions8,
               0x7C7ECF51, 0xE918, 0x5CAF, 0x85, 0x3C, 0xE9, 0xA2, 0xBC, 0xC2, 0x77, 0x75);

// --- Environment and controller --------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    // The returned HRESULT tells only whether the request was taken. The controller, or the reason
    // there is none, comes later through the handler's Invoke.
    VARNEL_WV2_METHOD(CreateCoreWebView2Controller, HWND parent,
                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);  // 3
    // The response comes back with a reference that the caller must release, even after handing it
    // to put_Response.
    VARNEL_WV2_METHOD(CreateWebResourceResponse, IStream* content, int status_code, LPCWSTR reason_phrase,
                      LPCWSTR headers, ICoreWebView2WebResourceResponse** response);  // 4
    // Nothing here is called, yet these entries cannot go: they bring the base to 8 slots (0 to
    // 7), so that what Environment10 adds begins at slot 8.
    VARNEL_WV2_SLOT(5);
    VARNEL_WV2_SLOT(6);
    VARNEL_WV2_SLOT(7);
};
VARNEL_WV2_IID(ICoreWebView2Environment, 0xB96D755E, 0x0319, 0x4E92, 0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC);

// Environment2 to 9 add slots 8 to 19, which the viewer does not call.
struct ICoreWebView2Environment10 : ICoreWebView2Environment {
    // Twelve placeholders, 8 to 19, put the next method in slot 20. The interfaces between are not
    // declared as types, so they cannot be asked for by iid_of.
    VARNEL_WV2_SLOT(8);
    VARNEL_WV2_SLOT(9);
    VARNEL_WV2_SLOT(10);
    VARNEL_WV2_SLOT(11);
    VARNEL_WV2_SLOT(12);
    VARNEL_WV2_SLOT(13);
    VARNEL_WV2_SLOT(14);
    VARNEL_WV2_SLOT(15);
    VARNEL_WV2_SLOT(16);
    VARNEL_WV2_SLOT(17);
    VARNEL_WV2_SLOT(18);
    VARNEL_WV2_SLOT(19);
    VARNEL_WV2_METHOD(CreateCoreWebView2ControllerOptions, ICoreWebView2ControllerOptions** options);  // 20
    // The options come from the method above and must be filled in before this call, because the
    // controller is created from them.
    VARNEL_WV2_METHOD(CreateCoreWebView2ControllerWithOptions, HWND parent, ICoreWebView2ControllerOptions* options,
                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);  // 21
    VARNEL_WV2_SLOT(22);
};
// An environment is asked for this interface with QueryInterface. A runtime that predates it
// answers E_NOINTERFACE, so the caller has to allow for not getting one.
VARNEL_WV2_IID(ICoreWebView2Environment10,
               0xEE0EB9DF, 0x6F12, 0x46CE, 0xB5, 0x3F, 0x3F, 0x47, 0xB9, 0xC9, 0x28, 0xE0);

struct ICoreWebView2ControllerOptions : IUnknown {
    VARNEL_WV2_SLOT(3);
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_SLOT(5);
    VARNEL_WV2_METHOD(put_IsInPrivateModeEnabled, BOOL value);  // 6
};
VARNEL_WV2_IID(ICoreWebView2ControllerOptions,
               0x12AAE616, 0x8CCB, 0x44EC, 0xBC, 0xB3, 0xEB, 0x18, 0x31, 0x88, 0x16, 0x35);

struct ICoreWebView2Controller : IUnknown {
    VARNEL_WV2_SLOT(3);
    VARNEL_WV2_METHOD(put_IsVisible, BOOL value);  // 4
    VARNEL_WV2_SLOT(5);
    // The RECT travels by value, all 16 bytes of it. A pointer parameter would compile as well but
    // would not match the calling convention on 32-bit x86.
    VARNEL_WV2_METHOD(put_Bounds, RECT bounds);  // 6
    // A factor, not a percentage: 1.0 is the normal size. WindowHost::zoom sets its variable to
    // 1.0 before the call, so a failed read still leaves a usable number.
    VARNEL_WV2_METHOD(get_ZoomFactor, double* factor);  // 7
    VARNEL_WV2_METHOD(put_ZoomFactor, double factor);   // 8
    VARNEL_WV2_SLOT(9);
    VARNEL_WV2_SLOT(10);
    VARNEL_WV2_SLOT(11);
    VARNEL_WV2_METHOD(MoveFocus, INT32 reason);  // 12
    VARNEL_WV2_SLOT(13);
    VARNEL_WV2_SLOT(14);
    VARNEL_WV2_SLOT(15);
    VARNEL_WV2_SLOT(16);
    VARNEL_WV2_SLOT(17);
    VARNEL_WV2_SLOT(18);
    VARNEL_WV2_SLOT(19);
    VARNEL_WV2_SLOT(20);
    // A window handle is not a COM object, so unlike the interface getters this gives the caller
    // nothing to release.
    VARNEL_WV2_METHOD(get_ParentWindow, HWND* parent);  // 21
    VARNEL_WV2_SLOT(22);
    VARNEL_WV2_METHOD(NotifyParentWindowPositionChanged);  // 23
    VARNEL_WV2_SLOT(24);
    // Returns a counted reference. WindowHost stores a bare pointer to the web view, so whoever
    // calls this must hold the reference for as long as the host uses it.
    VARNEL_WV2_METHOD(get_CoreWebView2, ICoreWebView2** web_view);  // 25
};

// --- Core web view ------------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
    // Gives the base settings interface; the later ones, Settings4 to Settings9 below, are reached
    // from it by QueryInterface.
    VARNEL_WV2_METHOD(get_Settings, ICoreWebView2Settings** settings);  // 3
    // The string is allocated for the caller and freed with CoTaskMemFree. WindowHost::shown()
    // leaves that to CoTaskString and turns a failure or a null into an empty string.
    VARNEL_WV2_METHOD(get_Source, LPWSTR* uri);                          // 4
    // Returns before the page is loaded and leads to a NavigationStarting event.
    // WindowHost::open_front_end therefore sets own_navigation_ before calling, and clears it if
    // the call fails, so that the flag is not left over for some later navigation.
    VARNEL_WV2_METHOD(Navigate, LPCWSTR uri);  // 5
    VARNEL_WV2_SLOT(6);
    // The token is what a later removal would need. WindowHost::register_handlers removes none of
    // its handlers, so it lets one token variable be overwritten by each registration.
    VARNEL_WV2_METHOD(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler* handler,
                      EventRegistrationToken* token);  // 7
    VARNEL_WV2_SLOT(8);
    VARNEL_WV2_METHOD(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler* handler,
                      EventRegistrationToken* token);  // 9
    VARNEL_WV2_SLOT(10);
    VARNEL_WV2_SLOT(11);
    VARNEL_WV2_SLOT(12);
    VARNEL_WV2_SLOT(13);
    VARNEL_WV2_SLOT(14);
    VARNEL_WV2_SLOT(15);
    VARNEL_WV2_SLOT(16);
    VARNEL_WV2_SLOT(17);
    VARNEL_WV2_SLOT(18);
    VARNEL_WV2_SLOT(19);
    VARNEL_WV2_SLOT(20);
    VARNEL_WV2_SLOT(21);
    VARNEL_WV2_SLOT(22);
    VARNEL_WV2_SLOT(23);
    VARNEL_WV2_SLOT(24);
    // Slots 10 to 24 above are fifteen placeholders: 10 + 15 = 25. Dropping or adding one would
    // make this call, and all those after it, reach a different function without any compile
    // error.
    VARNEL_WV2_METHOD(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler* handler,
                      EventRegistrationToken* token);  // 25
    VARNEL_WV2_SLOT(26);
    // Registration finishes asynchronously. A document created before the handler reports may miss
    // the script, so the first navigation should wait for it.
    VARNEL_WV2_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR script,
                      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);  // 27
    VARNEL_WV2_SLOT(28);
    VARNEL_WV2_SLOT(29);
    VARNEL_WV2_SLOT(30);
    // Raises NavigationStarting as Navigate does. WindowHost::reload marks it as the host's own
    // first; a reload begun by the page lacks that mark and may be turned into a search for the
    // target.
    VARNEL_WV2_METHOD(Reload);                                // 31
    // The text must be valid JSON or the call fails. WindowHost::reply_value escapes the request
    // id but inserts the value as it is, so its callers pass finished JSON: request 7 with the
    // value null becomes {"varnelReply":{"request":"7","value":null}}.
    VARNEL_WV2_METHOD(PostWebMessageAsJson, LPCWSTR json);    // 32
    VARNEL_WV2_SLOT(33);
    VARNEL_WV2_METHOD(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler* handler,
                      EventRegistrationToken* token);  // 34
    VARNEL_WV2_SLOT(35);
    VARNEL_WV2_SLOT(36);
    VARNEL_WV2_SLOT(37);
    VARNEL_WV2_SLOT(38);
    VARNEL_WV2_SLOT(39);
    VARNEL_WV2_SLOT(40);
    VARNEL_WV2_SLOT(41);
    VARNEL_WV2_SLOT(42);
    VARNEL_WV2_SLOT(43);
    VARNEL_WV2_METHOD(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler* handler,
                      EventRegistrationToken* token);  // 44
    VARNEL_WV2_SLOT(45);
    VARNEL_WV2_SLOT(46);
    VARNEL_WV2_SLOT(47);
    VARNEL_WV2_SLOT(48);
    VARNEL_WV2_SLOT(49);
    VARNEL_WV2_SLOT(50);
    VARNEL_WV2_SLOT(51);
    VARNEL_WV2_SLOT(52);
    VARNEL_WV2_SLOT(53);
    VARNEL_WV2_SLOT(54);
    // Registering the handler is not enough: the event is raised only for requests that match a
    // filter added with one of the filter methods.
    VARNEL_WV2_METHOD(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler* handler,
                      EventRegistrationToken* token);  // 55
    VARNEL_WV2_SLOT(56);
    VARNEL_WV2_METHOD(AddWebResourceRequestedFilter, LPCWSTR uri, INT32 context);  // 57
    VARNEL_WV2_SLOT(58);
    VARNEL_WV2_METHOD(add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler* handler,
                      EventRegistrationToken* token);  // 59
    // The last slot of the base interface. It has to stay, because ICoreWebView2_4 counts on from
    // 61.
    VARNEL_WV2_SLOT(60);
};

// ICoreWebView2_2 and _3 add slots 61 to 72.
struct ICoreWebView2_4 : ICoreWebView2 {
    // Fourteen placeholders, 61 to 74, put add_DownloadStarting in slot 75. They also cover what
    // this interface itself adds before that method.
    VARNEL_WV2_SLOT(61);
    VARNEL_WV2_SLOT(62);
    VARNEL_WV2_SLOT(63);
    VARNEL_WV2_SLOT(64);
    VARNEL_WV2_SLOT(65);
    VARNEL_WV2_SLOT(66);
    VARNEL_WV2_SLOT(67);
    VARNEL_WV2_SLOT(68);
    VARNEL_WV2_SLOT(69);
    VARNEL_WV2_SLOT(70);
    VARNEL_WV2_SLOT(71);
    VARNEL_WV2_SLOT(72);
    VARNEL_WV2_SLOT(73);
    VARNEL_WV2_SLOT(74);
    VARNEL_WV2_METHOD(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler* handler,
                      EventRegistrationToken* token);  // 75
    VARNEL_WV2_SLOT(76);
};
VARNEL_WV2_IID(ICoreWebView2_4, 0x20D02D59, 0x6DF2, 0x42DC, 0xBD, 0x06, 0xF9, 0x8A, 0x69, 0x4B, 0x13, 0x02);

// ICoreWebView2_5 to _21 add slots 77 to 122.
#define VARNEL_WV2_SLOTS_10(t) \
    VARNEL_WV2_SLOT(t##0);     \
    VARNEL_WV2_SLOT(t##1);     \
    VARNEL_WV2_SLOT(t##2);     \
    VARNEL_WV2_SLOT(t##3);     \
    VARNEL_WV2_SLOT(t##4);     \
    VARNEL_WV2_SLOT(t##5);     \
    VARNEL_WV2_SLOT(t##6);     \
    VARNEL_WV2_SLOT(t##7);     \
    VARNEL_WV2_SLOT(t##8);     \
    VARNEL_WV2_SLOT(t##9)

struct ICoreWebView2_22 : ICoreWebView2_4 {
    // Counts on from slot 76, the last of ICoreWebView2_4. Three single slots, four blocks of ten
    // and three more singles make 46, and 77 + 46 = 123, the slot of the method below.
    VARNEL_WV2_SLOT(77);
    VARNEL_WV2_SLOT(78);
    VARNEL_WV2_SLOT(79);
    // The argument is the slot number without its last digit: 8 gives slot_80 to slot_89, and 10
    // gives slot_100 to slot_109. The digits are joined before VARNEL_WV2_SLOT is expanded, so it
    // receives the complete number.
    VARNEL_WV2_SLOTS_10(8);
    VARNEL_WV2_SLOTS_10(9);
    VARNEL_WV2_SLOTS_10(10);
    VARNEL_WV2_SLOTS_10(11);
    VARNEL_WV2_SLOT(120);
    VARNEL_WV2_SLOT(121);
    VARNEL_WV2_SLOT(122);
    // Adds a mask of request sources to the older filter method; matching requests still arrive
    // through add_WebResourceRequested. WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL sets all 32 bits of
    // the mask.
    VARNEL_WV2_METHOD(AddWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR uri, INT32 context,
                      UINT32 source_kinds);  // 123
    VARNEL_WV2_SLOT(124);
};
// Where QueryInterface does not give this interface, the filter method in slot 57 of ICoreWebView2
// is still there to use.
VARNEL_WV2_IID(ICoreWebView2_22, 0xDB75DFC7, 0xA857, 0x4632, 0xA3, 0x98, 0x69, 0x69, 0xDD, 0xE2, 0x6C, 0x0A);

// --- Settings -------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
    // Settings are laid out as a getter followed by its setter, so the setters used here and in
    // the later settings interfaces fall on even slots. The placeholder before a setter is its
    // getter.
    VARNEL_WV2_SLOT(3);
    VARNEL_WV2_METHOD(put_IsScriptEnabled, BOOL value);  // 4
    VARNEL_WV2_SLOT(5);
    VARNEL_WV2_SLOT(6);
    VARNEL_WV2_SLOT(7);
    VARNEL_WV2_SLOT(8);
    VARNEL_WV2_SLOT(9);
    VARNEL_WV2_METHOD(put_IsStatusBarEnabled, BOOL value);  // 10
    VARNEL_WV2_SLOT(11);
    VARNEL_WV2_METHOD(put_AreDevToolsEnabled, BOOL value);  // 12
    VARNEL_WV2_SLOT(13);
    VARNEL_WV2_METHOD(put_AreDefaultContextMenusEnabled, BOOL value);  // 14
    VARNEL_WV2_SLOT(15);
    VARNEL_WV2_SLOT(16);
    VARNEL_WV2_SLOT(17);
    // Governs zooming by the user's keys and wheel; put_ZoomFactor on the controller keeps working
    // when it is off.
    VARNEL_WV2_METHOD(put_IsZoomControlEnabled, BOOL value);  // 18
    VARNEL_WV2_SLOT(19);
    VARNEL_WV2_SLOT(20);
};

// Settings2 and 3 add slots 21 to 24.
struct ICoreWebView2Settings4 : ICoreWebView2Settings {
    // The base ends at slot 20. Seven placeholders, 21 to 27, bring the setter below to slot 28.
    VARNEL_WV2_SLOT(21);
    VARNEL_WV2_SLOT(22);
    VARNEL_WV2_SLOT(23);
    VARNEL_WV2_SLOT(24);
    VARNEL_WV2_SLOT(25);
    VARNEL_WV2_SLOT(26);
    VARNEL_WV2_SLOT(27);
    VARNEL_WV2_METHOD(put_IsGeneralAutofillEnabled, BOOL value);  // 28
};
VARNEL_WV2_IID(ICoreWebView2Settings4, 0xCB56846C, 0x4168, 0x4D53, 0xB0, 0x4F, 0x03, 0xB6, 0xD6, 0x79, 0x6F, 0xF2);

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    VARNEL_WV2_SLOT(29);
    // A separate switch from put_IsZoomControlEnabled: turning one off does not turn off the
    // other.
    VARNEL_WV2_METHOD(put_IsPinchZoomEnabled, BOOL value);  // 30
};
VARNEL_WV2_IID(ICoreWebView2Settings5, 0x183E7052, 0x1D03, 0x43A0, 0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39);

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    VARNEL_WV2_SLOT(31);
    VARNEL_WV2_METHOD(put_IsSwipeNavigationEnabled, BOOL value);  // 32
};
VARNEL_WV2_IID(ICoreWebView2Settings6, 0x11CB3ACD, 0x9BC8, 0x43B8, 0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87);

// Settings7 and 8 add slots 33 to 36.
struct ICoreWebView2Settings9 : ICoreWebView2Settings6 {
    // Settings6 ends at slot 32, so the two undeclared interfaces and this one's own getter need
    // five placeholders, 33 to 37, before slot 38.
    VARNEL_WV2_SLOT(33);
    VARNEL_WV2_SLOT(34);
    VARNEL_WV2_SLOT(35);
    VARNEL_WV2_SLOT(36);
    VARNEL_WV2_SLOT(37);
    VARNEL_WV2_METHOD(put_IsNonClientRegionSupportEnabled, BOOL value);  // 38
};
VARNEL_WV2_IID(ICoreWebView2Settings9, 0x0528A73B, 0xE92D, 0x49F4, 0x92, 0x7A, 0xE5, 0x47, 0xDD, 0xDA, 0xA3, 0x7D);

// --- Event arguments, requests, responses --------------------------------------------

struct ICoreWebView2Deferral : IUnknown {
    // A request whose deferral was taken stays open until this is called, so every path must reach
    // it, failures included.
    VARNEL_WV2_METHOD(Complete);  // 3
};

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
    // Valid only while the iterator stands on a header. Both strings are allocated for the caller,
    // who frees each one.
    VARNEL_WV2_METHOD(GetCurrentHeader, LPWSTR* name, LPWSTR* value);  // 3
    // Ask this before the first read: with no headers at all it is already false.
    VARNEL_WV2_METHOD(get_HasCurrentHeader, BOOL* has);                // 4
    // Steps forward and tells whether there is a header at the new position, so its result can
    // serve as the loop's condition.
    VARNEL_WV2_METHOD(MoveNext, BOOL* has_next);                       // 5
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
    VARNEL_WV2_SLOT(3);
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_SLOT(5);
    VARNEL_WV2_SLOT(6);
    VARNEL_WV2_SLOT(7);
    VARNEL_WV2_METHOD(GetIterator, ICoreWebView2HttpHeadersCollectionIterator** iterator);  // 8
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    VARNEL_WV2_METHOD(get_Uri, LPWSTR* uri);  // 3
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_METHOD(get_Method, LPWSTR* method);  // 5
    VARNEL_WV2_SLOT(6);
    // A request without a body may give a null stream together with a success code, so test the
    // pointer as well as the HRESULT.
    VARNEL_WV2_METHOD(get_Content, IStream** content);  // 7
    VARNEL_WV2_SLOT(8);
    VARNEL_WV2_METHOD(get_Headers, ICoreWebView2HttpRequestHeaders** headers);  // 9
};

// No method is declared because the viewer only passes the object from CreateWebResourceResponse
// to put_Response. The definition is still needed: a smart pointer can call Release only on a
// complete type.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    VARNEL_WV2_METHOD(get_Request, ICoreWebView2WebResourceRequest** request);  // 3
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_METHOD(put_Response, ICoreWebView2WebResourceResponse* response);  // 5
    // Lets the response be set after Invoke has returned. Without a deferral, put_Response has to
    // be called before the handler returns.
    VARNEL_WV2_METHOD(GetDeferral, ICoreWebView2Deferral** deferral);             // 6
    VARNEL_WV2_SLOT(7);
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    VARNEL_WV2_SLOT(3);
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_SLOT(5);
    // Setting TRUE without supplying a window of one's own keeps the runtime from opening one.
    VARNEL_WV2_METHOD(put_Handled, BOOL handled);  // 6
};

// Not in windows-facts.md; see the top of this file for the sources.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // Further methods of the real interface are left out. The runtime creates this object and the
    // viewer only calls it, so entries missing after the last used slot move nothing.
    VARNEL_WV2_METHOD(get_ProcessFailedKind, INT32* kind);  // 3
};
VARNEL_WV2_IID(ICoreWebView2ProcessFailedEventArgs,
               0x8155A9A4, 0x1474, 0x4A86, 0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA);

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    VARNEL_WV2_SLOT(3);
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_SLOT(5);
    VARNEL_WV2_METHOD(get_ResultFilePath, LPWSTR* path);   // 6
    VARNEL_WV2_METHOD(put_ResultFilePath, LPCWSTR path);   // 7
    VARNEL_WV2_SLOT(8);
    // TRUE hides the runtime's own download display; it does not stop the download.
    VARNEL_WV2_METHOD(put_Handled, BOOL handled);  // 9
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that posted the message. WindowHost::on_message compares it with
    // the front-end's origin before it parses the message.
    VARNEL_WV2_METHOD(get_Source, LPWSTR* source);                 // 3
    // Works for a message of any JSON type, so the receiver checks the shape itself: on_message
    // drops whatever is not an object.
    VARNEL_WV2_METHOD(get_WebMessageAsJson, LPWSTR* json);         // 4
    // Fails when the page posted something other than a string, which is the case for the objects
    // the host's channel expects.
    VARNEL_WV2_METHOD(TryGetWebMessageAsString, LPWSTR* message);  // 5
};
VARNEL_WV2_IID(ICoreWebView2WebMessageReceivedEventArgs,
               0x0F99A40C, 0xE962, 0x4207, 0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49);

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // When this fails or gives null, on_navigation_starting cancels the navigation, since it
    // cannot judge an address it does not have.
    VARNEL_WV2_METHOD(get_Uri, LPWSTR* uri);  // 3
    VARNEL_WV2_SLOT(4);
    VARNEL_WV2_SLOT(5);
    VARNEL_WV2_SLOT(6);
    VARNEL_WV2_SLOT(7);
    // Takes effect only if set during the event. When the target has to be found again,
    // on_navigation_starting cancels first and then starts the search, whose result is opened as a
    // new navigation.
    VARNEL_WV2_METHOD(put_Cancel, BOOL cancel);  // 8
    VARNEL_WV2_SLOT(9);
};

#undef VARNEL_WV2_SLOTS_10
#undef VARNEL_WV2_SLOT
#undef VARNEL_WV2_METHOD
#undef VARNEL_WV2_IID

// The loader entry, with the contract of the SDK's: the browser folder,
// user data folder, extra arguments and channels may come from WEBVIEW2_*
// variables or the Edge WebView2 policy keys; otherwise the installed
// runtime is used. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
HRESULT CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The runtime DLL the loader takes from a runtime folder:
// <folder>\EBWebView\<arch>\EmbeddedBrowserWebView.dll, where <arch> is the
// architecture this program was built for (x64, x86 or arm64), whatever the
// machine's: an x64 program on ARM64 Windows runs emulated and can load only
// the x64 DLL.
std::wstring runtime_dll_path(std::wstring_view runtime_folder);

}  // namespace varnel::webview2
