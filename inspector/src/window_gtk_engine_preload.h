// The engine's processes start with engine_preload.so (preload/ beside this
// module) in LD_PRELOAD; see engine_preload.h for why.
#pragma once

#include <webkit/webkit.h>

#include <string>

namespace varnel_gtk {

// The folder this module was loaded from, or "" when it cannot be told.
std::string module_folder();

// Adds the library to LD_PRELOAD, after what the user has there, when it is
// installed: under its own path, or a link to it when that path holds a
// space or a colon. Call before GTK starts, so that every process the engine
// launches inherits it.
void preload_into_engine();

// Lets the engine's sandbox see the library's folder (and the link's).
// Call once per context, before the first web view.
void show_preload_to_sandbox(WebKitWebContext* context);

}  // namespace varnel_gtk
