/*
 * These tests check the two decisions about the engine's environment: whether a variable changes,
 * and that the user's former value comes back with the change, with unset, empty and filled values
 * told apart.
 */
#include "engine_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnel {
namespace {

using Maybe = std::optional<std::string_view>;

TEST(EngineEnvironment, AUsersSettingStandsAndOursIsUndoneForTheUser) {
    EXPECT_EQ(engine_default("JSC_gcMaxHeapSize", "33554432", "1000"), std::nullopt);
    EXPECT_EQ(engine_default("JSC_gcMaxHeapSize", "33554432", ""), std::nullopt);  // set, if empty
    const auto ours = engine_default("JSC_gcMaxHeapSize", "33554432", std::nullopt);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->name, "JSC_gcMaxHeapSize");
    EXPECT_EQ(ours->engine_value, "33554432");
    EXPECT_EQ(ours->user_value, std::nullopt);
}

TEST(EngineEnvironment, TheLibraryGoesAfterTheUsersPreloadAndTheUsersComesBack) {
    const std::string lib = "/opt/v/lib/varnel_inspector/preload/engine_preload.so";
    struct Case {
        std::optional<std::string> user;
        std::optional<std::string> engine;  // nullopt: nothing to change
    };
    const Case cases[] = {
        {std::nullopt, lib},
        {"", lib},
        {"libm.so.6", "libm.so.6:" + lib},
        {"libm.so.6 /x/libz.so", "libm.so.6 /x/libz.so:" + lib},
        {"libm.so.6:" + lib, std::nullopt},  // the viewer started from one of its own engine's processes
        {lib + ".old", lib + ".old:" + lib},
    };
    for (const Case& c : cases) {
        // Maybe only views the text, which the case array keeps alive during the call.
        const auto change = engine_preload(lib, c.user ? Maybe(*c.user) : std::nullopt);
        // The assertion ends the test on a mismatch, so below it a change means c.engine holds a
        // value too.
        ASSERT_EQ(change.has_value(), c.engine.has_value()) << c.user.value_or("(unset)");
        if (!change) continue;
        EXPECT_EQ(change->name, "LD_PRELOAD");
        EXPECT_EQ(change->engine_value, *c.engine);
        // For the case "" this expects an empty string, not nullopt: the variable was set.
        EXPECT_EQ(change->user_value, c.user);
    }
}

}  // namespace
}  // namespace varnel
