// The engine's settings and the user's environment (window_gtk_environment.h).
#include "window_gtk_environment.h"

#include <glib.h>

#include <optional>
#include <string_view>
#include <vector>

#include "engine_environment.h"

namespace varnel_gtk {
namespace {

// What was changed, in order; written before the loop starts, read on the
// main thread only.
std::vector<varnel::EngineVariable>& changed() {
    static std::vector<varnel::EngineVariable> variables;
    return variables;
}

std::optional<std::string_view> user_value(const char* name) {
    const char* value = g_getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

void apply(std::optional<varnel::EngineVariable> change) {
    if (!change) return;
    g_setenv(change->name.c_str(), change->engine_value.c_str(), TRUE);
    for (varnel::EngineVariable& known : changed())
        if (known.name == change->name) {
            known.engine_value = change->engine_value;  // the user's value stays the first one seen
            return;
        }
    changed().push_back(std::move(*change));
}

}  // namespace

void set_engine_default(const char* name, const char* value) {
    apply(varnel::engine_default(name, value, user_value(name)));
}

void add_engine_preload(const std::string& library) {
    apply(varnel::engine_preload(library, user_value("LD_PRELOAD")));
}

void give_user_environment(GAppLaunchContext* context) {
    for (const varnel::EngineVariable& variable : changed()) {
        if (variable.user_value)
            g_app_launch_context_setenv(context, variable.name.c_str(), variable.user_value->c_str());
        else
            g_app_launch_context_unsetenv(context, variable.name.c_str());
    }
}

}  // namespace varnel_gtk
