// The engine's processes given engine_preload.so (see window_gtk_engine_preload.h).
#include <dlfcn.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_preload.h"
#include "window_gtk_engine_preload.h"
#include "window_gtk_environment.h"

namespace varnel_gtk {
namespace {

std::string preload_folder() {
    const std::string folder = module_folder();
    return folder.empty() ? folder : folder + "/preload";
}

// This run's link to the library and its folder, when the library's own
// path cannot stand in LD_PRELOAD; plain characters, so that a signal
// handler can remove them.
struct LinkPaths {
    char link[PATH_MAX] = "";
    char folder[PATH_MAX] = "";
};
LinkPaths link_paths;

void remove_link() {
    if (link_paths.folder[0] == '\0') return;
    unlink(link_paths.link);
    rmdir(link_paths.folder);
    link_paths.folder[0] = '\0';
}

// Ended by a signal (Ctrl+C in its terminal, a kill, the session closing),
// the viewer takes the link with it, then ends as the signal would have
// ended it (the handler is reset as it runs). A signal the viewer was
// started ignoring (nohup) stays ignored.
void on_ending_signal(int number) {
    remove_link();
    raise(number);
}

void remove_link_at_exit() {
    std::atexit(remove_link);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ending {};
        ending.sa_handler = on_ending_signal;
        ending.sa_flags = SA_RESETHAND;
        sigemptyset(&ending.sa_mask);
        sigaction(number, &ending, nullptr);
    }
}

// A name for `library` that LD_PRELOAD can hold, whatever folder the viewer
// is installed in: a link in a folder of this run's own, made with a name
// nobody can guess and for this user only (mkdtemp), in the user's runtime
// folder or else the temporary one. It stays while the viewer runs, since
// the engine may start a process at any time, and goes when the viewer
// ends, at exit or by a signal. "" when no such folder could be made.
std::string linked_name(const std::string& library) {
    const std::string name(varnel::engine_preload_name);
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const std::string bases[] = {runtime != nullptr && g_path_is_absolute(runtime) ? runtime : "", g_get_tmp_dir(),
                                 "/tmp"};
    for (const std::string& base : bases) {
        std::string folder = base + "/varnel_inspector-XXXXXX";
        if (base.empty() || !varnel::holds_as_preload_entry(folder + "/" + name)) continue;
        if (g_mkdtemp_full(folder.data(), 0700) == nullptr) continue;
        const std::string link = folder + "/" + name;
        if (link.size() >= sizeof link_paths.link || symlink(library.c_str(), link.c_str()) != 0) {
            g_rmdir(folder.c_str());
            continue;
        }
        std::memcpy(link_paths.link, link.c_str(), link.size() + 1);
        std::memcpy(link_paths.folder, folder.c_str(), folder.size() + 1);
        remove_link_at_exit();
        return link;
    }
    return {};
}

}  // namespace

std::string module_folder() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&module_folder), &self) == 0 || self.dli_fname == nullptr) return {};
    char* folder = g_path_get_dirname(self.dli_fname);
    std::string result = folder;
    g_free(folder);
    return result;
}

void preload_into_engine() {
    const std::string folder = preload_folder();
    if (folder.empty()) return;
    const std::string library = folder + "/" + std::string(varnel::engine_preload_name);
    if (access(library.c_str(), R_OK) != 0) return;
    const std::string entry = varnel::holds_as_preload_entry(library) ? library : linked_name(library);
    if (!entry.empty()) add_engine_preload(entry);
}

void show_preload_to_sandbox(WebKitWebContext* context) {
    for (const std::string& folder : {preload_folder(), std::string(link_paths.folder)})
        if (!folder.empty() && access(folder.c_str(), R_OK) == 0)
            webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
}

}  // namespace varnel_gtk
