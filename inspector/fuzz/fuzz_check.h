// A failed invariant in a fuzz target: print what broke and abort, so that
// libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition, what)                                                        \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n  (%s)\n", __FILE__,     \
                         __LINE__, #condition, std::string(what).c_str());                 \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
