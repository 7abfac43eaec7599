/*
 * Both functions compare a setting with what the user already has and return the change to make,
 * or nullopt for none; the change carries the user's own value for putting it back.
 */
#include "engine_environment.h"

#include "engine_preload.h"

namespace varnel {

std::optional<EngineVariable> engine_default(std::string_view name, std::string_view value,
                                             std::optional<std::string_view> user) {
    if (user) return std::nullopt;
    return EngineVariable{std::string(name), std::string(value), std::nullopt};
}

std::optional<EngineVariable> engine_preload(std::string_view library, std::optional<std::string_view> user) {
    const std::string_view list = user.value_or("");
    if (preload_has(list, library)) return std::nullopt;
    std::string value = list.empty() ? std::string(library) : std::string(list) + ":" + std::string(library);
    // A list set but empty is kept as "", apart from nullopt.
    std::optional<std::string> had;
    if (user) had = std::string(*user);
    return EngineVariable{"LD_PRELOAD", std::move(value), std::move(had)};
}

}  // namespace varnel
