// The engine's settings in this process's environment, where WebKit's
// processes find them, and the user's environment for the programs the
// viewer starts for the user (see engine_environment.h for why both).
#pragma once

#include <gio/gio.h>

#include <string>

namespace varnel_gtk {

// `name` = `value` for the engine's processes, unless the user set `name`.
// Call before anything starts a thread or a process.
void set_engine_default(const char* name, const char* value);

// `library` in LD_PRELOAD for the engine's processes, after the user's.
// Same timing.
void add_engine_preload(const std::string& library);

// Gives a program launched through `context` the user's environment: each
// variable set above as the user had it, or absent.
void give_user_environment(GAppLaunchContext* context);

}  // namespace varnel_gtk
