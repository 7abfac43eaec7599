// What the viewer puts in its environment for the engine's processes, and
// what it keeps of the user's so that a program started for the user (the
// browser for a link) gets the environment the viewer was started with.
//
// WebKit starts its processes with this process's environment, whenever it
// needs one (the first page, a process that crashed, a process swap), and
// gives no way to hand them an environment of their own; so the settings
// stay in the environment for the viewer's whole life, and what the user
// starts through the viewer gets each variable back as it was. This unit
// decides the values; it neither reads nor writes an environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// A variable the viewer changed: what the engine's processes get, and what
// the user had (nullopt: the user had no such variable).
struct EngineVariable {
    std::string name;
    std::string engine_value;
    std::optional<std::string> user_value;
};

// A setting of the viewer's that the user may make instead: `value` when
// the user has none, else nothing to change (the user's value stands).
std::optional<EngineVariable> engine_default(std::string_view name, std::string_view value,
                                             std::optional<std::string_view> user);

// LD_PRELOAD with `library` after what the user preloads; nothing to change
// when the user's list already holds it.
std::optional<EngineVariable> engine_preload(std::string_view library, std::optional<std::string_view> user);

}  // namespace varnel
