// The boundary between the executable and a GUI back-end module.
//
// The back-end (GTK 4 + WebKitGTK in window_gtk.cpp) is a shared module that
// the executable loads with dlopen only when a window is needed, so that the
// executable itself links no GUI library. Everything crosses this boundary as
// plain C: the module exports one entry point, varnel_window_backend(), that
// returns its table of functions; the executable hands the module a table of
// its own (VarnelHost) with the scheme handler, the download naming rule,
// discovery and what the host services may read, which stay in the
// executable. Neither side relies on the other's
// symbols.
//
// Strings are UTF-8 and NUL-terminated unless a length is given. Error texts
// returned by the module are malloc'd; the caller frees them with free().
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Bumped whenever a table below changes shape.
#define VARNEL_BACKEND_ABI 6

// Name of the function the module exports.
#define VARNEL_BACKEND_ENTRY "varnel_window_backend"

struct VarnelHeader {
    const char* name;
    const char* value;
};

// One request on the private scheme, as the web view made it. Valid only for
// the duration of the serve_scheme call.
struct VarnelSchemeRequest {
    const char* method;
    const char* uri;
    const VarnelHeader* headers;
    size_t header_count;
    const unsigned char* body;
    size_t body_size;
};

// The answer. `body` points into storage that lives as long as the process
// (the compiled-in front-end), so the module may hand it on without a copy.
struct VarnelSchemeResponse {
    int status;
    const VarnelHeader* headers;
    size_t header_count;
    const unsigned char* body;
    size_t body_size;
};

typedef void (*VarnelRespondFn)(void* respond_context, const VarnelSchemeResponse* response);

// What the executable offers the module.
struct VarnelHost {
    uint32_t abi_version;
    // Serves one request; calls `respond` exactly once before returning.
    void (*serve_scheme)(const char* webview_id, const VarnelSchemeRequest* request,
                         VarnelRespondFn respond, void* respond_context);
    // Full path for a download named `suggested`, in the user's Downloads
    // folder: `xdg_download_dir` (NULL when the user has none), else
    // <home>/Downloads when it exists, else `home`. The name replaces no
    // existing file ("name (1).ext" and so on) and is reserved: the file is
    // created there, empty, so that downloads started together never share
    // it; the engine writes over it. malloc'd; never NULL.
    char* (*download_path)(const char* xdg_download_dir, const char* home, const char* suggested);
    // One attempt at finding the inspector's target again, on the address
    // the program started with: the URL the web view should open for the
    // target found (the user's front-end template applied again), malloc'd,
    // or NULL when no target answers now; `*local_files` says, as the field
    // below does for the first target, whether the page connected to it may
    // have local files read. Blocks for up to a few seconds; safe to call
    // from any thread.
    char* (*rediscover)(int* local_files);
    // What the target found last runs (its /json "url", for node the main
    // script's file: URL), malloc'd; empty when the inspector names nothing.
    // Quick; safe to call from any thread.
    char* (*target_url)(void);
    // Nonzero when the inspector and the target the window opens first are
    // both on this machine: only then may source maps and their sources be
    // read from local files.
    int local_files;
};

// Kinds of UI event the module reports to the executable.
enum VarnelUiEventKind {
    VARNEL_UI_EVENT_OTHER = 0,           // loop start, loop end and the like
    VARNEL_UI_EVENT_CLOSE_REQUESTED = 1,  // the window was asked to close
};

// Called by the module's loop for each event. Returns nonzero once the loop
// should end; the exit status is the executable's to keep.
typedef int (*VarnelEventFn)(void* context, int kind);

struct VarnelLoop;
struct VarnelWindow;
struct VarnelWebView;

// What the module offers the executable. Functions that can fail return a
// malloc'd error text (the cause, without the caller's top message) and NULL
// on success.
struct VarnelBackend {
    uint32_t abi_version;
    // Prepares the loop. Never NULL; a display that cannot be opened is kept
    // in the loop and reported by create_window. `host` outlives the loop.
    VarnelLoop* (*create_loop)(const VarnelHost* host);
    char* (*create_window)(VarnelLoop* loop, const char* title, VarnelWindow** window);
    // `language` is a BCP 47 tag such as "en-US".
    char* (*attach_web_view)(VarnelWindow* window, const char* url, const char* language,
                             VarnelWebView** web_view);
    void (*release_window)(VarnelWindow* window);
    void (*release_loop)(VarnelLoop* loop);
    // Runs until the event function asks to end.
    void (*run_loop)(VarnelLoop* loop, VarnelEventFn on_event, void* context);
};

typedef const VarnelBackend* (*VarnelBackendEntryFn)(void);

}  // extern "C"
