/*
 * These tests run the preload rules as plain functions, with nothing preloaded. They cover which
 * madvise advice is dropped, which programs keep the library in LD_PRELOAD, and how a list is
 * searched, rewritten and bounded. Command lines are built with embedded NULs, as
 * /proc/self/cmdline has them.
 */
#include "engine_preload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EnginePreload, DropsOnlyTheCoreFileAdvice) {
    EXPECT_TRUE(varnel::drops_advice(MADV_DONTDUMP));
    EXPECT_TRUE(varnel::drops_advice(MADV_DODUMP));
    // MADV_DONTNEED and MADV_FREE are how memory goes back to the system, so dropping them would
    // defeat the library's purpose.
    for (int kept : {MADV_DONTNEED, MADV_FREE, MADV_NORMAL, MADV_WILLNEED, MADV_HUGEPAGE, MADV_DONTFORK})
        EXPECT_FALSE(varnel::drops_advice(kept)) << kept;
}

TEST(EnginePreload, WhichProgramsPassItOn) {
    using namespace std::string_view_literals;
    // The literal is split before the digits because "\026" would be read as one octal escape. The
    // sv suffix keeps the whole length; a conversion from a plain char pointer would stop at the
    // first NUL.
    const std::string_view web = "/usr/bin/bwrap\0--args\0" "26\0--\0/usr/lib/webkitgtk-6.0/WebKitWebProcess\0" "4\0"sv;
    const std::string_view proxy = "/usr/bin/bwrap\0--args\0" "30\0--\0/usr/bin/xdg-dbus-proxy\0--args=26\0"sv;
    struct Case {
        const char* path;
        std::string_view command_line;
        bool engine, passes;
    };
    const Case cases[] = {
        {"/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/WebKitWebProcess", "", true, true},
        {"/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/WebKitNetworkProcess", "", true, true},
        {"WebKitWebProcess", "", true, true},
        {"/usr/bin/bwrap", web, false, true},
        {"/usr/bin/bwrap", proxy, false, false},                         // its sandbox cannot see the library
        {"/usr/bin/bwrap", "/usr/bin/bwrap\0--version\0"sv, false, true},  // runs nothing named
        {"/usr/bin/bwrap", "", false, true},
        {"/usr/bin/xdg-dbus-proxy", "", false, false},
        {"/usr/bin/firefox", "", false, false},
        {"/opt/WebKitWebProcess/run", "", false, false},  // the folder's name does not count
        {"", "", false, false},
    };
    for (const Case& c : cases) {
        const std::string_view name = varnel::base_name(c.path);
        EXPECT_EQ(varnel::is_engine_program(name), c.engine) << c.path;
        EXPECT_EQ(varnel::passes_preload_on(name, c.command_line), c.passes) << c.path << " " << c.command_line.size();
    }
}

TEST(EnginePreload, FindsTheProgramASandboxRuns) {
    using namespace std::string_view_literals;
    EXPECT_EQ(varnel::sandboxed_program("bwrap\0--\0/usr/bin/x\0-a\0"sv), "/usr/bin/x");
    EXPECT_EQ(varnel::sandboxed_program("bwrap\0--\0/usr/bin/x"sv), "/usr/bin/x");  // no final NUL
    // Only the first "--" ends the launcher's options; the argument after it is the program, and a
    // later "--" belongs to that program.
    EXPECT_EQ(varnel::sandboxed_program("bwrap\0--bind\0/a\0/b\0--\0y\0--\0z\0"sv), "y");
    EXPECT_EQ(varnel::sandboxed_program("bwrap\0--\0"sv), "");
    EXPECT_EQ(varnel::sandboxed_program("bwrap\0--args\0" "3\0"sv), "");
    EXPECT_EQ(varnel::sandboxed_program(""), "");
}

TEST(EnginePreload, LeavesTheListWithoutItself) {
    const std::string self = "/opt/v/lib/varnel_inspector/preload/engine_preload.so";
    struct Case {
        std::string list, rest;
        bool has;
    };
    // Kept entries come back joined by single colons, whatever separated them before, and empty
    // entries vanish.
    const Case cases[] = {
        {self, "", true},
        {"libm.so.6:" + self, "libm.so.6", true},
        {self + " libm.so.6  /x/libz.so", "libm.so.6:/x/libz.so", true},
        {"::" + self + "::", "", true},
        {"libm.so.6", "libm.so.6", false},
        {self + ".old", self + ".old", false},  // a whole entry, not a prefix
        {"", "", false},
    };
    for (const Case& c : cases) {
        char out[256];
        const size_t length = varnel::preload_without(c.list, self, out, sizeof out);
        // A length equal to the capacity means the rest did not fit, and then out holds no
        // finished string to compare.
        ASSERT_LT(length, sizeof out) << c.list;
        EXPECT_EQ(std::string(out, length), c.rest) << c.list;
        EXPECT_EQ(varnel::preload_has(c.list, self), c.has) << c.list;
    }
}

TEST(EnginePreload, WhichPathsTheLoadersListHoldsAsTheyAre) {
    struct Case {
        const char* path;
        bool holds;
    };
    const Case cases[] = {
        {"/usr/lib/varnel_inspector/preload/engine_preload.so", true},
        {"/opt/v-1.2_x+y/lib/engine_preload.so", true},
        {"/home/me/my apps/lib/engine_preload.so", false},
        {"/opt/varnel:2/lib/engine_preload.so", false},
        {"/opt/a\tb/engine_preload.so", true},  // only spaces and colons part entries
        {"engine_preload.so", false},             // looked up in the library path
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(varnel::holds_as_preload_entry(c.path), c.holds) << c.path;
}

TEST(EnginePreload, ReportsARestThatDoesNotFit) {
    // Eight bytes hold seven characters and the terminator. "a.so:b.so" needs 4 + 1 + 4 = 9, so it
    // fails at its second entry, while "a.so:x.so" loses x.so and leaves 4.
    char out[8];
    EXPECT_EQ(varnel::preload_without("libm.so.6", "x.so", out, sizeof out), sizeof out);
    EXPECT_EQ(varnel::preload_without("a.so:b.so", "x.so", out, sizeof out), sizeof out);
    EXPECT_EQ(varnel::preload_without("a.so:x.so", "x.so", out, sizeof out), 4u);
    // With no capacity even the terminator is not written, and the 0 returned is the capacity,
    // that is, "does not fit".
    EXPECT_EQ(varnel::preload_without("a.so", "x.so", out, 0), 0u);
}

}  // namespace
