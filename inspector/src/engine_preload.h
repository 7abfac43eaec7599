// The small library preloaded into WebKit's processes (engine_preload.cpp),
// and the rules it and the GTK module share. Header-only and free of
// allocation: the library is loaded into the sandbox's launcher too, and
// brings in nothing but the C library.
//
// Why it exists: on Linux, WebKit's allocator follows every release of
// memory to the system with madvise(MADV_DONTDUMP), and every reuse with
// MADV_DODUMP, to keep core files small. The flag belongs to a whole kernel
// mapping, so each such call on part of one splits it, and a heap of a few
// gigabytes with live objects scattered through it ends at the kernel's
// limit of 65,530 mappings a process. Past it the kernel refuses the split
// with EAGAIN, which the allocator retries for ever: the engine's process
// spins in madvise, its page stops answering and none of its memory goes
// back. A 300 MB node heap's snapshot gets there. Without those two calls
// the mappings stay as they are and the memory is still given back.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <string_view>

namespace varnel {

// File name of the library; the GTK module looks for it in its "preload"
// folder.
inline constexpr std::string_view engine_preload_name = "engine_preload.so";

// Only the core-file advice is dropped; every other madvise goes through.
constexpr bool drops_advice(int advice) { return advice == MADV_DONTDUMP || advice == MADV_DODUMP; }

// WebKit's own programs: WebKitWebProcess, WebKitNetworkProcess and the like.
constexpr bool is_engine_program(std::string_view name) {
    return name.starts_with("WebKit") && name.ends_with("Process");
}

// The last part of a path: "/usr/bin/bwrap" -> "bwrap".
constexpr std::string_view base_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : std::string_view(path.data() + slash + 1, path.size() - slash - 1);
}

// The program a sandbox launcher's command line runs: the argument after
// "--" ("bwrap --args 26 -- /usr/lib/.../WebKitWebProcess 4 14 18", its
// arguments separated by NULs as /proc/self/cmdline has them), or "" when
// it names none.
constexpr std::string_view sandboxed_program(std::string_view command_line) {
    bool after_options = false;
    size_t start = 0;
    while (start < command_line.size()) {
        size_t end = command_line.find('\0', start);
        if (end == std::string_view::npos) end = command_line.size();
        const std::string_view argument(command_line.data() + start, end - start);
        if (after_options) return argument;
        after_options = argument == "--";
        start = end + 1;
    }
    return {};
}

// Whether a program keeps the library in LD_PRELOAD for what it runs: the
// engine's own programs do, and bwrap, the launcher of its sandboxes, when
// it runs one of them (or names nothing it runs). Anything else (the
// sandbox of the engine's D-Bus proxy, which cannot see the library; a
// browser the viewer starts for a link) gets it once, unused, and takes it
// out for its own children.
constexpr bool passes_preload_on(std::string_view name, std::string_view command_line) {
    if (is_engine_program(name)) return true;
    if (name != "bwrap") return false;
    const std::string_view runs = sandboxed_program(command_line);
    return runs.empty() || is_engine_program(base_name(runs));
}

// Calls each(entry) for each entry of an LD_PRELOAD value; the loader
// separates them with spaces or colons. (No substr: it may throw, and the
// library links no C++ runtime.)
template <typename Each>
constexpr void for_each_preload(std::string_view list, Each each) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(" :", start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) each(std::string_view(list.data() + start, end - start));
        start = end + 1;
    }
}

// Whether the loader takes `path` as one LD_PRELOAD entry naming that file:
// it splits the list at every space and colon, with no way to escape one,
// and looks a name without a slash up in the library path.
constexpr bool holds_as_preload_entry(std::string_view path) {
    return path.find('/') != std::string_view::npos && path.find_first_of(" :") == std::string_view::npos;
}

constexpr bool preload_has(std::string_view list, std::string_view path) {
    bool found = false;
    for_each_preload(list, [&](std::string_view entry) { found = found || entry == path; });
    return found;
}

// Writes `list` without the entries equal to `path` into out (capacity
// `cap`, terminated); returns the length, or cap when it does not fit.
constexpr size_t preload_without(std::string_view list, std::string_view path, char* out, size_t cap) {
    size_t length = 0;
    bool fits = cap > 0;
    for_each_preload(list, [&](std::string_view entry) {
        if (entry == path || !fits) return;
        const size_t need = length + (length > 0 ? 1 : 0) + entry.size();
        if (need >= cap) {
            fits = false;
            return;
        }
        if (length > 0) out[length++] = ':';
        for (char c : entry) out[length++] = c;
    });
    if (!fits) return cap;
    out[length] = '\0';
    return length;
}

}  // namespace varnel
