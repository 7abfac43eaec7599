// Source maps and the sources they name, for the front-end (see
// window_gtk_host.h for who may ask). What is handed back is bounded by
// host_rules.h: a document that is a source map, or a source that a map the
// host read earlier names; regular files only, never a folder listing;
// http(s) without cookies and with redirects checked; at most
// MAX_RESOURCE_BYTES each, and only a few loads at a time (the rest wait,
// within MAX_WAITING_LOAD_BYTES); one deadline for each whole load.
#pragma once

#include <webkit/webkit.h>

#include "window_gtk_host.h"

namespace varnel_gtk {

// Loads `url` on a worker thread and answers `reply` with the id of the
// text, or with an error saying why not. The page then reads the text a
// part at a time (read_answer), so that no string of the whole text is ever
// made here; an answer the page leaves unread for a while is dropped.
void start_load(HostView& host_view, const char* url, JSCContext* context, WebKitScriptMessageReply* reply);

// Answers `reply` with the next part of the text of load `id` (at most a few
// MiB, whole characters), or null once it has all been read.
void read_answer(HostView& host_view, const std::string& id, JSCContext* context, WebKitScriptMessageReply* reply);

// Ends every load of the document the view showed until now: running ones
// are cancelled (their slots come back when their workers stop), waiting
// ones are refused, and unread answers are dropped. Called when the view
// commits a new document and when it goes.
void cancel_loads(HostView& host_view);

}  // namespace varnel_gtk
