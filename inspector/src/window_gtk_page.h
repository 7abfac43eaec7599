// What the DevTools front-end's page gets from the GTK back-end beyond a
// plain web page: the document-start scripts (page_scripts/*.js, compiled
// into the module) that keep the front-end on its paths for a Chromium
// engine, and the clipboard and links, which the host's channel
// (window_gtk_host.cpp) hands here.
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace varnel_gtk {

// Adds `source` to run at document start in `frames`.
void add_document_start_script(WebKitUserContentManager* content, const std::string& source,
                               WebKitUserContentInjectedFrames frames);

// Adds the scripts every frame gets: window.ipc (whose messages go
// nowhere), the CSS rule stand-in and the engine fixes.
void add_page_scripts(WebKitUserContentManager* content);

// Puts `text` (UTF-8, NULs and all) on the system clipboard.
void copy_text(std::string_view text);

// Hands an http(s) URL to the desktop's browser; any other is ignored.
void open_link(const std::string& url);

}  // namespace varnel_gtk
