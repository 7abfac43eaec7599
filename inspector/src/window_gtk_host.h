// The host services of the GTK back-end, as a DevTools window's host gives
// them to its front-end: source maps and the sources they name, read from
// disk or fetched over http(s) (window_gtk_loads.cpp); finding the target
// again when the connection drops (window_gtk_reconnect.cpp); the clipboard
// and links (window_gtk_page.cpp); download destinations that never collide
// (window_gtk_downloads.cpp); and ending the engine with the window.
//
// Who is answered: the page reaches the services through one message
// handler, "varnelHost". It answers only the top frame while that shows the
// front-end's own document (the origin of the URL the viewer opened), told
// apart from any other frame by a token that only the viewer's own
// document-start script in that frame holds. The window is never navigated
// away from that origin. The rules themselves are plain C++ (host_rules.h).
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "host_rules.h"
#include "window_backend.h"
#include "window_gtk_loads.h"
#include "window_gtk_reconnect.h"

namespace varnel_gtk {

// 128 random bits as hex: unguessable by any page. Nothing, with `failure`
// saying why when given, when the system has no random bytes to give.
std::optional<std::string> random_token(std::string* failure = nullptr);

// One web view's host: lives as long as the process, so that callbacks
// never outlive it.
struct HostView {
    const VarnelHost* host = nullptr;
    WebKitWebView* view = nullptr;  // weak: cleared when the view goes
    std::string token;              // held by the front-end's script only
    std::string front_end;          // page_identity() of the front-end's URL
    std::string front_end_url;      // the URL last opened as the front-end
    std::string base_title;         // the window's own title, before any target
    bool reopened = false;          // the front-end was opened again; not shown yet
    // The document shown may have local files read: the inspector and the
    // target it was opened for are on this machine. The value for the URL
    // being opened takes over when its document arrives.
    bool local_files = false;
    bool opening_local_files = false;
    // The host itself opened front_end_url and its document has not come
    // yet: the only way a new document gets into the top frame.
    bool opening = false;
    std::unique_ptr<TargetSearch> search;
    Loads loads{random_token};  // those of the document shown
};

// The host view of `view`, or null.
HostView* host_view_of(WebKitWebView* view);

// Before the web view is made: the message handler and the page-side script.
// Null, with `failure` saying why, when either cannot be made. `host`
// outlives the view.
HostView* prepare_host_content(const VarnelHost* host, WebKitUserContentManager* content, const char* url,
                               std::string& failure);

// Once the web view exists: navigations are watched, and `url` is opened.
void attach_host(HostView* host_view, WebKitWebView* view, const char* url);

// Opens `url` as the front-end: the services answer its origin from now on,
// and once its document is shown, it may have local files read when
// `local_files` says so.
void open_front_end(HostView& host_view, const std::string& url, bool local_files);

// When the loop has ended: ends the engine's web processes now rather than
// when they notice the window is gone, and removes the folders the engine
// made for this run.
void shut_down_host();

// Replies to a page's request.
void reply_error(WebKitScriptMessageReply* reply, const char* message);
void reply_undefined(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace varnel_gtk
